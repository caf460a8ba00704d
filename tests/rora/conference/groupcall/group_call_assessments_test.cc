// The once-a-second assessments of the group call controller on the fake clock: the partner's
// network level in its counters and histories, the receive flags in the quality level, and the
// bandwidth meter's kbit/s in the statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_group_peer.h"

namespace rora {
namespace groupcall {
namespace {

using testing_support::FakeGroupPeer;
using testing_support::RecordingGroupApp;
using C = GroupCallController;

constexpr int kAssessWait = 5000;

class AssessmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    peer.reset(new FakeGroupPeer(&app));
  }
  void TearDown() override { peer.reset(); }
  C& c() { return peer->controller(); }
  void confirm(const std::string& engineJson = "{}") {
    peer->prepare(7, true, "s", engineJson, "[]");
    ASSERT_TRUE(c().setCallState(C::CALLING));
    ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  }
  // One second; each partner in `talking` sends its audio of that second (fifty 20 ms frames).
  void second() {
    for (uint32_t id : talking)
      for (int i = 0; i < 50; ++i) c().updatePartnerAudio(static_cast<int32_t>(id), 0, 20);
    clock.AdvanceTimeMillis(1000);
    c().wakeTimers();
    ASSERT_TRUE(app.waitFor("onCallStatsText", ++ticks, kAssessWait));
    ASSERT_TRUE(c().flushJobs(kAssessWait));
  }
  std::shared_ptr<PartnerStats> addPartner(uint32_t id) {
    auto p = std::make_shared<PartnerStats>(id);
    p->videoState.set(-1);
    p->cameraState.set(-1);
    peer->stats().addPartner(p);
    return p;
  }
  std::vector<int> counts(const AtomicCounter* c, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(c[i].get());
    return out;
  }
  std::vector<int> levelEvents(int32_t id) {
    std::vector<int> out;
    for (const auto& e : app.events("onCallQualityChanged"))
      if (e.a == id) out.push_back(e.b);
    return out;
  }

  rtc::ScopedFakeClock clock;
  RecordingGroupApp app;
  std::unique_ptr<FakeGroupPeer> peer;
  int ticks = 0;
  std::vector<uint32_t> talking;
};

TEST_F(AssessmentsTest, NetworkLevelsAreCountedAndKeptInTwoBoundedHistories) {
  confirm();
  auto p = addPartner(8);
  talking = {8};
  // Clean link (level 5) twice, then four seconds whose receive report shows loss: the run of
  // lossy seconds (1, 2, 3, 4) leaves the level, then makes it 4, 3 and 2; then 10 % loss over
  // the call (score 0.67, scaled 3.35: level 4) with a clean report, then five clean seconds.
  second();
  second();
  p->audioFractionLost.set(26);  // 10 %
  for (int i = 0; i < 4; ++i) second();
  EXPECT_EQ(p->lossRate, 10);
  EXPECT_EQ(p->lossBurst, 4);
  p->audioFractionLost.set(0);
  p->audioRx.expected.set(100);
  p->audioRx.lost.set(10);
  second();
  EXPECT_EQ(p->lossBurst, 0);
  EXPECT_NEAR(p->scaledScore, 5 * 0.67032f, 1e-3);
  EXPECT_EQ(p->networkLevel, 4);
  p->audioRx.expected.set(0);
  p->audioRx.lost.set(0);
  for (int i = 0; i < 5; ++i) second();

  const std::vector<int> all{5, 5, 5, 4, 3, 2, 4, 5, 5, 5, 5, 5};
  EXPECT_EQ(p->networkLevelsLong.values(), all);
  EXPECT_EQ(p->networkLevelsShort.values(), std::vector<int>(all.begin() + 2, all.end()));  // ten kept
  // The six counters hold the network levels (1 × 2, 1 × 3, 2 × 4, 8 × 5) and the quality
  // buckets (5 in the first two seconds, then 5, 4, 1, 1, 4 and five times 5).
  EXPECT_EQ(counts(p->qualityStats, 6), (std::vector<int>{0, 2, 1, 1, 4, 16}));
  EXPECT_EQ(p->recentQualities(12), (std::vector<int>{5, 5, 5, 5, 5, 4, 1, 1, 4, 5, 5, 5}));
  EXPECT_EQ(levelEvents(8), (std::vector<int>{5, 4, 3, 2, 4, 5}));

  // Own side: 5 during the first three seconds, then the ping level, 1 without any ping reply.
  std::vector<int> own{5, 5, 5};
  own.resize(12, 1);
  EXPECT_EQ(peer->stats().ownQualityHistory.values(), own);
  EXPECT_EQ(counts(peer->stats().ownQualityCounts, 6), (std::vector<int>{0, 9, 0, 0, 0, 3}));
  c().stop();
}

// The meeting's partner levels: the last second's loss, jitter against 500 ms and the audio round
// trip against 1 s; seconds without audio cap the level; a partner whose microphone is off, or
// changed less than 2 s ago, is not judged by its audio.
TEST_F(AssessmentsTest, MeetingPartnerLevelsFollowTheMeetingsScoreAndAudioGaps) {
  peer.reset(new FakeGroupPeer(&app, 2, C::Flavor::Meeting));
  // A meeting runs its jobs on the worker its join made (here one without a server to ask).
  peer->prepare(7, true, "s", "{}", "[]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  c().setCallState(C::INCOMING);
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  auto p = addPartner(8);
  p->cameraState.set(0);
  p->jitterMs = 100;
  peer->stats().audioRtt.add(500);
  // (1 - 0.3 x 100/500) x (1 - 0.8 x 500/1000) = 0.564: scaled 2.82, level 3. Then no audio for
  // 2, 3 and 4 seconds: at most 4 (the level stays 3), 3, then 2.
  second();
  EXPECT_NEAR(p->scaledScore, 5 * 0.564f, 1e-3);
  std::vector<int> levels{p->networkLevel};
  for (int i = 0; i < 3; ++i) {
    second();
    levels.push_back(p->networkLevel);
  }
  EXPECT_EQ(levels, (std::vector<int>{3, 3, 3, 2}));
  EXPECT_EQ(p->qualityLevel.load(), 2);  // judged by its audio from the third second
  // The microphone goes off: the audio no longer counts, also after it comes back for 2 s.
  p->micState.store(0);
  p->micStateChangedMs.set(currentTimeMs());
  second();
  EXPECT_EQ(p->qualityLevel.load(), 5);
  p->micState.store(1);
  p->micStateChangedMs.set(currentTimeMs());
  second();
  EXPECT_EQ(p->qualityLevel.load(), 5);  // 1000 ms after the change
  second();
  EXPECT_EQ(p->qualityLevel.load(), 2);  // 2000 ms after
  // The last second's loss, not the meeting's: 10 of 100 lost in one second, then none of 100.
  p->jitterMs = 0;
  p->audioRx.expected.set(100);
  p->audioRx.received.set(90);
  p->audioRx.lost.set(10);
  second();
  EXPECT_NEAR(p->scaledScore, 5 * 0.6f * std::exp(-0.4f), 1e-3);
  p->audioRx.expected.set(200);
  p->audioRx.received.set(190);
  second();
  EXPECT_NEAR(p->scaledScore, 5 * 0.6f, 1e-3);
  c().stop();
}

// The meeting's call quality and "qualityOverall" read the partner's audio quality levels only;
// its network-level classes are counted apart. A partner without audio whose microphone is off:
// its audio levels fall to 2, its network level stays 5 (the microphone is off).
TEST_F(AssessmentsTest, MeetingCallQualityReadsTheAudioLevelsAndCountsTheClassesApart) {
  peer.reset(new FakeGroupPeer(&app, 2, C::Flavor::Meeting));
  peer->prepare(7, true, "s", "{}", "[]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  c().setCallState(C::INCOMING);
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  auto p = addPartner(8);
  p->cameraState.set(0);
  p->micState.store(0);
  for (int i = 0; i < 10; ++i) second();
  // One, two, three and then seven seconds without audio: 5, 4, 3, then 2.
  EXPECT_EQ(counts(p->qualityStats, 6), (std::vector<int>{0, 0, 7, 1, 1, 1}));
  EXPECT_EQ(counts(p->networkClassCounts, 6), (std::vector<int>{0, 0, 0, 0, 0, 10}));
  EXPECT_EQ(p->qualityLevel.load(), 5);
  EXPECT_EQ(c().getCallQuality(), 20);
  const std::string status = c().getCallStatusJson();
  EXPECT_NE(status.find("\"qualityOverall\":2"), std::string::npos) << status;
  c().stop();
}

// The speaking list weighs the voiced audio of the last second: a partner who spoke is in the
// list of that second only.
TEST_F(AssessmentsTest, TheSpeakingListHoldsThePartnersVoicedInTheLastSecond) {
  confirm();
  addPartner(8);
  addPartner(9);
  for (int i = 0; i < 6; ++i) c().updatePartnerAudio(8, 50, 20);  // 120 ms voiced
  for (int i = 0; i < 3; ++i) c().updatePartnerAudio(9, 50, 20);  // 60 ms: below 90
  second();
  for (int i = 0; i < 5; ++i) c().updatePartnerAudio(9, 50, 20);  // 100 ms
  second();
  second();
  std::vector<std::string> lists;
  for (const auto& e : app.events("speaking")) lists.push_back(e.text);
  EXPECT_EQ(lists, (std::vector<std::string>{"[8]", "[9]", "[]"}));
  c().stop();
}

// The partner is judged by its audio only in a second its audio arrived and is played here: a
// second without its audio, or with it muted here, keeps the network level out of its quality.
TEST_F(AssessmentsTest, ReceiveFlagsKeepTheNetworkLevelOutOfTheQualityLevel) {
  confirm();
  auto p = addPartner(8);
  talking = {8};
  p->audioFractionLost.set(255);  // every report shows loss: network level 2 from the fourth second
  p->cameraState.set(0);
  p->videoQuality.store(3);
  second();
  EXPECT_EQ(p->videoQuality.load(), 0);  // camera off: nothing to receive
  second();
  EXPECT_EQ(p->qualityLevel.load(), 5);  // the first seconds
  second();
  second();
  struct Case {
    const char* name;
    bool talks;
    bool mutedHere;
    bool receiving;
    int state;
    int level;
  };
  const Case cases[] = {
      {"receiving", true, false, true, 1, 2},
      {"no audio arrives", false, false, false, 1, 5},
      {"muted here", true, true, true, 0, 5},
      {"receiving again", true, false, true, 1, 2},
      {"muted, nothing arrives", false, true, false, 0, 5},
  };
  bool muted = false;
  for (const auto& k : cases) {
    talking = k.talks ? std::vector<uint32_t>{8} : std::vector<uint32_t>{};
    if (k.mutedHere != muted) c().mutePartner(8, k.mutedHere);
    muted = k.mutedHere;
    second();
    EXPECT_EQ(p->audioReceiving.load(), k.receiving) << k.name;
    EXPECT_EQ(p->audioReceiveState.load(), k.state) << k.name;
    EXPECT_EQ(p->networkLevel, 2) << k.name;
    EXPECT_EQ(p->qualityLevel.load(), k.level) << k.name;
  }
  EXPECT_EQ(levelEvents(8), (std::vector<int>{5, 3, 2, 5, 2, 5}));
  c().stop();
}

TEST_F(AssessmentsTest, BandwidthMeterKbpsGoIntoTheStatisticsEverySecond) {
  confirm();
  BandwidthMeter& m = c().bandwidthMeter();
  EXPECT_FALSE(m.isStopped());
  m.addSent(0);
  m.addReceived(0);
  clock.AdvanceTimeMillis(500);
  m.addSent(64000);  // 128000 bytes/s over the half second: 1000 kbit/s
  m.addReceived(6400);
  second();
  EXPECT_EQ(peer->stats().sendKbps, 1000);
  EXPECT_EQ(peer->stats().receiveKbps, 100);
  second();  // no new rate since: taken
  EXPECT_EQ(peer->stats().sendKbps, 0);
  EXPECT_EQ(peer->stats().receiveKbps, 0);
  c().stop();
  EXPECT_TRUE(m.isStopped());

  // A meeting with a network probe clears the flag when the probe starts.
  ticks = 0;
  app.clear();
  confirm("{\"pingJson\":[1,1000,\"127.0.0.9\",33433,0,0]}");
  EXPECT_FALSE(m.isStopped());
  c().stop();
  EXPECT_TRUE(m.isStopped());
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
