// The meeting controller reports through the application's KestroCallback: each event the
// shared call controller raises reaches the meeting operation of the same meaning.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/conference/kestro/kestro_callback_adapter.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace kestro {
namespace {

// Checks the path of a call event in two stages, with a recording application at the end of it.
// The recorder turns each event it tracks into one line of text, name first and then the
// arguments, so a test can compare the whole list of calls in order. The first test raises events
// on the adapter directly. The fixture tests instead drive a meeting-flavoured controller that is
// bound to the adapter, which is bound to the recorder. Those tests share one statistics object
// with the controller and run on a fake clock, so partner counters and times can be checked as
// exact numbers.
class RecordingKestroCallback : public KestroCallback {
 public:
  std::vector<std::string> calls;
  // Borrowed address of the statistics last reported, kept to check which object arrived and not
  // what it holds.
  const PeerStats* stats = nullptr;
  void add(const std::string& s) { calls.push_back(s); }
  static std::string n(int v) { return std::to_string(v); }

  // Answers 0, the same value the adapter gives with no application bound, so only the recorded
  // line tells the two apart.
  int32_t getNetworkType() override {
    add("getNetworkType");
    return 0;
  }
  void onCallConfirmed() override { add("onCallConfirmed"); }
  void onCallEnd() override { add("onCallEnd"); }
  void onCallInit() override { add("onCallInit"); }
  void onCallAutoHangup() override { add("onCallAutoHangup"); }
  void onCallInitMeetingFailed(int32_t c) override { add("onCallInitMeetingFailed " + n(c)); }
  void onJoinMeetingFailed(int32_t c) override { add("onJoinMeetingFailed " + n(c)); }
  void onCallJoinMeetingSuccess(const std::string& a, const std::string& b) override {
    add("onCallJoinMeetingSuccess " + a + " " + b);
  }
  // The uint8_t widens to int in n(), so reason 1 is recorded as the digit "1" and not as a
  // character.
  void onMeetingEnded(uint8_t r) override { add("onMeetingEnded " + n(r)); }
  void onCallErr(int32_t c) override { add("onCallErr " + n(c)); }
  void onNetworkLevel(int32_t id, int32_t l, int32_t r) override { add("onNetworkLevel " + n(id) + " " + n(l) + " " + n(r)); }
  void onCallAudioState(int32_t id, int32_t s) override { add("onCallAudioState " + n(id) + " " + n(s)); }
  void onCallVideoState(int32_t id, int32_t s) override { add("onCallVideoState " + n(id) + " " + n(s)); }
  void onPartnerVideoSizeChanged(int32_t id, int32_t w, int32_t h) override {
    add("onPartnerVideoSizeChanged " + n(id) + " " + n(w) + " " + n(h));
  }
  void onLocalVideoSizeChanged(int32_t w, int32_t h) override { add("onLocalVideoSizeChanged " + n(w) + " " + n(h)); }
  void onPartnerLeave(int32_t id, int32_t r) override { add("onPartnerLeave " + n(id) + " " + n(r)); }
  void onPartnerJoin(int32_t id) override { add("onPartnerJoin " + n(id)); }
  void onActiveSpeakers(const std::string& j) override { add("onActiveSpeakers " + j); }
  void onActiveSpeakerChanged(int32_t id, int32_t f) override { add("onActiveSpeakerChanged " + n(id) + " " + n(f)); }
  // Keeps the address and makes no copy, so the object passed in must outlive any use of the
  // pointer.
  void onStatsUpdate(const PeerStats& s) override {
    stats = &s;
    add("onStatsUpdate");
  }
  void onStatsJson(const std::string& j) override { add("onStatsJson " + j); }
  void onUpdateServerResult(int32_t c) override { add("onUpdateServerResult " + n(c)); }
  // From here on the overrides are empty and leave no line. An event wrongly sent to one of them
  // would leave the list empty and fail the table test, which expects exactly one line.
  void onLocalVideoFrame(const webrtc::VideoFrame&) override {}
  void onScreenCaptureFailed() override {}
  void onScreenCaptureFrame(const webrtc::DesktopFrame&) override {}
  void onWindowListChanged(DesktopFrameNSP::WindowListMapPtr) override {}
  void onScreenListChanged(DesktopFrameNSP::WindowListMapPtr) override {}
  void onShareScreenStarted() override {}
  void onShareScreenError(int32_t) override {}
  void onPartnerVideoFrame(int32_t, const webrtc::VideoFrame&) override {}
  void onVidDeviceConnected(VideoDevicePtr) override {}
  void onVidDeviceDisconnected(VideoDevicePtr) override {}
  void onRecordDeviceConnected(AudioDevicePtr) override {}
  void onRecordDeviceDisconnected(AudioDevicePtr) override {}
  void onPlayoutDeviceConnected(AudioDevicePtr) override {}
  void onPlayoutDeviceDisconnected(AudioDevicePtr) override {}
  void onCurrentRecordDeviceChanged(AudioDevicePtr, int32_t) override {}
  void onCurrentPlayoutDeviceChanged(AudioDevicePtr, int32_t) override {}
  void onCurrentVideoDeviceChanged(VideoDevicePtr, int32_t) override {}
  void onRecordDeviceLevel(int32_t) override {}
  void onAudioLevelReport(int32_t) override {}
  void onRecordDeviceVolume(int32_t) override {}
  void onPlayoutDeviceVolume(int32_t) override {}
  void onDeviceScanResult(int32_t, int32_t) override {}
  void onVideoDeviceStartFailed(int32_t) override {}
  void onVideoDeviceProblem(bool) override {}
  void onRecordDeviceProblem(bool) override {}
  void onPlayoutDeviceProblem(bool) override {}
  void onRecordInputProblem(bool) override {}
};

// Runs each adapter event on its own and then repeats two of them with no application bound.
TEST(KestroCallbackAdapterTest, EveryControllerEventReachesItsMeetingOperation) {
  RecordingKestroCallback app;
  KestroCallbackAdapter adapter;
  adapter.bind(&app);
  PeerStats stats;
  // One event to raise and the exact text it must leave in the recorder.
  struct Case {
    std::function<void()> raise;
    std::string call;
  };
  // The lambdas hold references to the adapter and the statistics, so both are declared before the
  // table. Several operations change their name on the way, for example onInitYrtpFailed(-99)
  // arrives as onJoinMeetingFailed. Where the arguments differ, as in 8, 640, 360, a swapped pair
  // would show up in the text.
  const Case cases[] = {
      {[&] { adapter.getNetworkType(); }, "getNetworkType"},
      {[&] { adapter.onCallConfirmed(); }, "onCallConfirmed"},
      {[&] { adapter.onCallEnd(); }, "onCallEnd"},
      {[&] { adapter.onCallInit(); }, "onCallInit"},
      {[&] { adapter.onCallAutoHangup(); }, "onCallAutoHangup"},
      {[&] { adapter.onCallInitMeetingFailed(-2); }, "onCallInitMeetingFailed -2"},
      {[&] { adapter.onInitYrtpFailed(-99); }, "onJoinMeetingFailed -99"},
      {[&] { adapter.onInitYrtpWithServer("h:1", "h:2"); }, "onCallJoinMeetingSuccess h:1 h:2"},
      {[&] { adapter.onMeetingEnded(1); }, "onMeetingEnded 1"},
      {[&] { adapter.onCallErr(-24); }, "onCallErr -24"},
      {[&] { adapter.onCallQualityChanged(8, 4, 0); }, "onNetworkLevel 8 4 0"},
      {[&] { adapter.onCallAudioState(0, 4); }, "onCallAudioState 0 4"},
      {[&] { adapter.onCallVideoState(8, 9); }, "onCallVideoState 8 9"},
      {[&] { adapter.onVideoSizeChange(8, 640, 360); }, "onPartnerVideoSizeChanged 8 640 360"},
      {[&] { adapter.onLocalVideoSizeChange(1280, 720); }, "onLocalVideoSizeChanged 1280 720"},
      {[&] { adapter.onPartnerStateChanged(8, 98); }, "onPartnerLeave 8 98"},
      {[&] { adapter.onPartnerJoined(8); }, "onPartnerJoin 8"},
      {[&] { adapter.onPartnerSpeakingStateChanged("[8]"); }, "onActiveSpeakers [8]"},
      {[&] { adapter.onPartnerSignal(8, 1); }, "onActiveSpeakerChanged 8 1"},
      {[&] { adapter.onCallStats(stats); }, "onStatsUpdate"},
      {[&] { adapter.onCallStatsText("{}"); }, "onStatsJson {}"},
      {[&] { adapter.onUpdateServerResult(3); }, "onUpdateServerResult 3"},
  };
  // The list is emptied before each event and compared as a whole, so an event that is reported
  // twice or also reaches a second recorded operation fails too.
  for (const auto& k : cases) {
    app.calls.clear();
    k.raise();
    EXPECT_EQ(app.calls, std::vector<std::string>{k.call});
  }
  // The onCallStats row has run by now. Equal addresses show that the adapter hands the caller's
  // object through and does not pass a copy.
  EXPECT_EQ(app.stats, &stats);
  // Without an application, events are dropped and getNetworkType falls back to 0. As the recorder
  // would answer 0 as well, it is the empty list that proves it was not asked.
  adapter.bind(nullptr);
  app.calls.clear();
  adapter.onCallEnd();
  EXPECT_EQ(adapter.getNetworkType(), 0);
  EXPECT_TRUE(app.calls.empty());
}

// Wires controller, adapter and recorder together afresh for each test, so call state and counters
// never carry over from one test to the next.
class KestroControllerTest : public ::testing::Test {
 protected:
  // The clock base is reset before the 1000 ms step, which puts engine time at 1000 when a test
  // begins. The audio test relies on this: 500 ms later it expects 1500. The adapter gets its
  // application before the controller can raise anything through it.
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    stats = std::make_shared<PeerStats>();
    adapter.bind(&app);
    k.init(nullptr, &adapter, stats);
  }
  // Adds an active partner to the statistics the controller was given in SetUp, so the controller
  // finds it by id. The returned pointer refers to the same object, which lets a test read the
  // counters the controller changes.
  std::shared_ptr<groupcall::PartnerStats> addPartner(uint32_t id) {
    auto p = std::make_shared<groupcall::PartnerStats>(id);
    p->active.store(true);
    stats->addPartner(p);
    return p;
  }
  // Declared before the controller, so the fake time is in place while the controller is
  // constructed and until it is destroyed.
  rtc::ScopedFakeClock clock;
  RecordingKestroCallback app;
  std::shared_ptr<PeerStats> stats;
  KestroCallbackAdapter adapter;
  groupcall::GroupCallController k{groupcall::GroupCallController::Flavor::Meeting};
};

TEST_F(KestroControllerTest, StatesAndFailuresReachTheMeetingApplication) {
  EXPECT_EQ(k.getCallback(), &adapter);
  k.setActive(true);
  // Entering CALLING is what raises onCallInit, the first line expected below; setActive leaves no
  // line of its own.
  ASSERT_TRUE(k.setCallState(groupcall::GroupCallController::CALLING));
  k.handleInitYRTPFailed(-99);
  k.reportError(-24);
  // The list is compared in order. The failure code -99 and the error code -24 arrive unchanged,
  // each through its own operation.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"onCallInit", "onJoinMeetingFailed -99", "onCallErr -24"}));
  k.resetCall();  // unbinds both callbacks
  EXPECT_EQ(k.getCallback(), nullptr);
}

TEST_F(KestroControllerTest, PartnerAudioFramesCountOnlyWhenConfirmed) {
  auto p = addPartner(8);
  k.setActive(true);
  ASSERT_TRUE(k.setCallState(groupcall::GroupCallController::CALLING));
  k.updatePartnerAudio(8, 5, 20);  // joining: nothing
  EXPECT_EQ(p->receivedAudioMs, 0);
  ASSERT_TRUE(k.setCallState(groupcall::GroupCallController::CONFIRMED));
  clock.AdvanceTimeMillis(500);
  // Expected values are the partner's running totals after the row, not the change made by that
  // row.
  struct Case {
    int level;
    int frameMs;
    int received, voiced, levelSum, lastFrame;
    int64_t lastVoiceMs;  // engine clock
  };
  // The rows build on each other, so their order matters. Level -3 for 20 ms takes received time
  // from 40 to 60 and the level sum from 0 to 3, but adds no voiced time. The three rejected
  // lengths 30, 0 and 140 change nothing. Level 6 for 120 ms then gives 60 + 120 = 180 received,
  // 120 voiced and 3 + 6 = 9 as the sum. The clock stands still throughout, hence 1500 in each
  // row.
  const Case cases[] = {
      {0, 40, 40, 0, 0, 40, 1500},    // silence sets the last-voice time when none was set
      {-3, 20, 60, 0, 3, 20, 1500},   // a negative level counts as its size
      {5, 30, 60, 0, 3, 20, 1500},    // 30 ms is no frame length
      {5, 0, 60, 0, 3, 20, 1500},
      {5, 140, 60, 0, 3, 20, 1500},
      {6, 120, 180, 120, 9, 120, 1500},
  };
  for (const auto& c : cases) {
    k.updatePartnerAudio(8, c.level, c.frameMs);
    EXPECT_EQ(p->receivedAudioMs, c.received) << c.level << " " << c.frameMs;
    EXPECT_EQ(p->voicedAudioMs, c.voiced) << c.level << " " << c.frameMs;
    EXPECT_EQ(p->levelSum, c.levelSum) << c.level << " " << c.frameMs;
    EXPECT_EQ(p->lastAudioFrameMs, c.lastFrame) << c.level << " " << c.frameMs;
    EXPECT_EQ(p->lastVoiceTimeMs.load(), c.lastVoiceMs) << c.level << " " << c.frameMs;
  }
  clock.AdvanceTimeMillis(700);
  k.updatePartnerAudio(8, 1, 60);  // voice moves the last-voice time
  // 1500 plus the 700 ms just passed.
  EXPECT_EQ(p->lastVoiceTimeMs.load(), 2200);
  k.updatePartnerAudio(9, 1, 60);  // unknown partner: nothing
  // 180 from the table plus the 60 ms of partner 8; the frame for partner 9 is not added to anyone
  // else's total.
  EXPECT_EQ(p->receivedAudioMs, 240);
}

TEST_F(KestroControllerTest, CallQualityIsTheBestOfThePartnersMostFrequentLevels) {
  k.setActive(true);
  // An active call that has not been confirmed has no quality yet, which is reported as -1 and
  // kept apart from the 0 of a confirmed call without partners.
  EXPECT_EQ(k.getCallQuality(), -1);
  ASSERT_TRUE(k.setCallState(groupcall::GroupCallController::CALLING));
  ASSERT_TRUE(k.setCallState(groupcall::GroupCallController::CONFIRMED));
  EXPECT_EQ(k.getCallQuality(), 0);  // no partners
  auto p = addPartner(8);
  // Three counts each for levels 1 and 2 make a tie.
  for (int i = 0; i < 3; ++i) {
    p->qualityStats[1].increment();
    p->qualityStats[2].increment();
  }
  // The result is the chosen level times ten, here 2 * 10.
  EXPECT_EQ(k.getCallQuality(), 20);  // the tie goes to the higher level
  auto q = addPartner(9);
  q->active.store(false);  // counted all the same
  q->qualityStats[4].increment();
  // Partner 8 still stands at 20 and partner 9 gives 4 * 10 = 40; the highest partner decides, not
  // an average.
  EXPECT_EQ(k.getCallQuality(), 40);
  auto fresh = addPartner(10);  // no counts: level 5
  EXPECT_EQ(k.getCallQuality(), 50);
}

}  // namespace
}  // namespace kestro
}  // namespace rora
