// The in-call quality monitor on scripted link reports: each test second the peer answers the
// controller's statistics requests from a script and the housekeeping job runs on its worker,
// driven by the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "platform/rtc/time_utils.h"
#include "rora/conference/call_stats.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/rora/conference/controller/scripted_call.h"
#include "tests/support/fake_peer/fake_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::FakeCallApp;
using testing_support::FakePeer;
using testing_support::MonitorApp;
using testing_support::ScriptedPeer;
using testing_support::Second;

// Engine keys that keep the checks a test does not look at out of the way.
const std::string kQuiet =
    "\"newRating\":false,\"allowNoDown\":true,\"dependPartnerDown\":false,\"lossPkgRatePoor\":101,\"manualControlPkt\":false";

class QualityMonitorTest : public testing_support::ScriptedCallTest {};

// The reported fraction of the partner: rating = 5 × e^(−4·f/255) × the jitter factors.
TEST_F(QualityMonitorTest, AudioLevelFollowsTheRatingThresholds) {
  struct Case {
    uint8_t sendFraction;
    uint32_t jitter;
    int level;
  } cases[] = {
      {21, 0, 5},    // 3.597
      {33, 0, 4},    // 2.980
      {58, 0, 3},    // 2.013
      {81, 0, 2},    // 1.404
      {255, 50, 1},  // with the whole receive side lost too: 0.0008
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.sendFraction));
    startCall(kQuiet + ",\"newRating\":true", "{\"timeInitStat\":0,\"rangeRating\":[1.5,2.5,3.5]}");
    Second s;
    s.sendFraction = k.sendFraction;
    s.jitter = k.jitter;
    s.recvFraction = k.level == 1 ? 255 : 0;
    tick(s);
    tick(s);  // the first tick expects nothing yet; the second uses the RTCP fraction
    const float down = std::exp(-4.0f * s.recvFraction / 255.0f) * (1 - 0.3f * std::min(1.0f, k.jitter / 50.0f));
    const float up = std::exp(-4.0f * k.sendFraction / 255.0f) * (1 - 0.3f * std::min(1.0f, k.jitter / 50.0f));
    EXPECT_NEAR(c().audioRating(), 5 * down * up, 1e-4);
    EXPECT_EQ(c().audioLevel(), k.level) << c().audioRating();
    EXPECT_EQ(c().overallLevel(), k.level);
    c().setCallState(CallController::DISCONNECT);
  }
}

TEST_F(QualityMonitorTest, SilenceAndTrickleForceLevelTwoUnlessAllowed) {
  struct Case {
    int pps;
    bool allowNoDown;
    int level;
    float loss;
  } cases[] = {
      {0, false, 2, 1.0f},  // nothing expected (silence): the loss counts as 1
      {0, true, 5, 0.0f},
      {3, false, 2, 0.94f},  // 3 of 50 received
      {3, true, 2, 0.94f},   // not forced, but the rating itself is low
      {50, false, 5, 0.0f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.pps) + (k.allowNoDown ? " allowNoDown" : ""));
    startCall(std::string("\"newRating\":false,\"dependPartnerDown\":false,\"lossPkgRatePoor\":101,\"allowNoDown\":") +
              (k.allowNoDown ? "true" : "false"));
    Second s;
    s.audioPps = k.pps;
    s.sentPackets = k.pps == 0 ? 0 : 50;
    tick(s);
    tick(s);
    EXPECT_EQ(c().audioLevel(), k.level);
    EXPECT_NEAR(c().receiveLossFraction(), k.loss, 0.01);
    EXPECT_EQ(c().flowingSeconds(), k.pps > 5 ? 2 : 0);
    c().setCallState(CallController::DISCONNECT);
  }
}

// The partner's count of packets it received (link report value 4) forces level 2 when it is
// 0 to 5; before the first report nothing is known and nothing is forced.
TEST_F(QualityMonitorTest, PartnerReceiveReportForcesLevelTwo) {
  prepare("\"newRating\":false,\"allowNoDown\":true,\"dependPartnerDown\":true,\"lossPkgRatePoor\":101", "{\"timeInitStat\":0}",
          false);
  YRTPServerInfo relay;
  relay.parseRtpAddress("127.0.0.1:4000", ':');
  relay.parseRtcpAddress("127.0.0.1:4000", ':');
  c().addCallServer(relay, true);
  confirm();
  auto report = [&](int seq, int32_t received) {
    std::string body;
    for (int32_t v : {0, 0, 1, received, 0})
      for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    auto p = YRTPPacket::create();
    p->setP2pRequest10(22, 0, seq, body);
    p->sourceAddress = relay.rtpAddress;
    c().handleYRTPMessage(p, 0);
  };
  tick(Second());
  EXPECT_EQ(c().audioLevel(), 5);  // an older partner sends no reports at all
  report(1, 3);
  tick(Second());
  EXPECT_EQ(c().audioLevel(), 2);
  report(2, 50);
  tick(Second());
  EXPECT_EQ(c().audioLevel(), 5);
  report(3, 0);
  tick(Second());
  EXPECT_EQ(c().audioLevel(), 2);
}

TEST_F(QualityMonitorTest, PoorSignalOnOffAndHoldOff) {
  startCall(
      "\"newRating\":false,\"allowNoDown\":true,\"dependPartnerDown\":false,\"manualControlPkt\":false,\"lossPkgRatePoor\":90,"
      "\"lossPkgRateNormal\":50,\"poorSignalTime\":3,\"normalSignalTime\":2,\"poorSignalPeriod\":5,"
      "\"poorSignalNoPlayout\":true,\"badConnectionTime\":100,\"autoHangupTime\":100");
  Second silent;
  silent.audioPps = 1;  // 98 % of the 50 expected packets missing
  silent.videoPps = 1;
  Second good;
  ticks_(4, silent);  // the check runs from the third tick: runs 1, 2, 3 (the call's first 5 s hold it off)
  EXPECT_TRUE(app.audioStates().empty());
  tick(silent);  // run 3, 5 s into the call
  EXPECT_EQ(app.audioStates(), std::vector<int>({8}));
  EXPECT_TRUE(c().isPoorSignal());
  EXPECT_EQ(peer->mutesSoFar(), std::vector<int>({1}));
  EXPECT_LE(c().overallLevel(), 3);
  tick(good);
  EXPECT_TRUE(c().isPoorSignal());
  tick(good);
  EXPECT_FALSE(c().isPoorSignal());
  EXPECT_EQ(app.audioStates(), std::vector<int>({8, 9}));
  EXPECT_EQ(peer->mutesSoFar(), std::vector<int>({1, 0}));
  // Three poor ticks again, but the 5 s pause has not passed: the fourth and fifth wait it out.
  ticks_(4, silent);
  EXPECT_EQ(app.audioStates(), std::vector<int>({8, 9}));
  tick(silent);
  EXPECT_EQ(app.audioStates(), std::vector<int>({8, 9, 8}));
}

TEST_F(QualityMonitorTest, PartnerFrameTimeOutOfRangeSkipsTheEstimate) {
  struct Case {
    int frameTime;
    bool poor;  // 3 silent ticks after the third raise the poor signal
  } cases[] = {{0, true}, {20, true}, {1000, true}, {1001, false}, {60000, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.frameTime);
    startCall(
        "\"newRating\":false,\"allowNoDown\":true,\"dependPartnerDown\":false,\"manualControlPkt\":false,\"lossPkgRatePoor\":90,"
        "\"lossPkgRateNormal\":50,\"poorSignalTime\":3,\"badConnectionTime\":100,\"autoHangupTime\":100");
    c().notePartnerFrameTime(k.frameTime);
    Second silent;
    silent.audioPps = 0;
    silent.videoPps = 1;
    ticks_(5, silent);
    EXPECT_EQ(c().isPoorSignal(), k.poor);
    if (!k.poor) {
      bool logged = false;
      for (const auto& e : app.events("log"))
        logged |= e.text.find("partner frame time " + std::to_string(k.frameTime) + " ms out of range") !=
                  std::string::npos;
      EXPECT_TRUE(logged);
    }
    c().setCallState(CallController::DISCONNECT);
  }
}

TEST_F(QualityMonitorTest, FrameTimeChangePausesTheEstimate) {
  startCall(
      "\"newRating\":false,\"allowNoDown\":true,\"dependPartnerDown\":false,\"manualControlPkt\":false,\"lossPkgRatePoor\":90,"
      "\"lossPkgRateNormal\":50,\"poorSignalTime\":1,\"badConnectionTime\":100,\"autoHangupTime\":100");
  Second silent;
  silent.audioPps = 0;
  silent.videoPps = 1;
  ticks_(4, silent);  // a poor signal may start 5 s into the call
  tick(silent, 500, [&] { c().notePartnerFrameTime(40); });
  EXPECT_FALSE(c().isPoorSignal());
  int paused = 0;
  for (const auto& e : app.events("log")) paused += e.text == "Partner have just switch fptime";
  EXPECT_EQ(paused, 1);
  tick(silent);
  EXPECT_TRUE(c().isPoorSignal());
}

TEST_F(QualityMonitorTest, LostConnectionAndAutoHangup) {
  startCall(kQuiet + ",\"badConnectionTime\":5,\"autoHangupTime\":15");
  Second dead;
  dead.audioPps = 0;
  ticks_(4, dead);
  EXPECT_TRUE(app.audioStates().empty());
  tick(dead);
  EXPECT_EQ(app.audioStates(), std::vector<int>({20}));
  EXPECT_TRUE(c().isConnectionLost());
  EXPECT_EQ(c().lostConnectionSide(), 2);  // no echo slot open yet: the partner is suspected
  ticks_(9, dead);
  EXPECT_EQ(app.hangups(), 0);
  tick(dead);
  EXPECT_EQ(app.hangups(), 1);
  tick(dead);
  EXPECT_EQ(app.hangups(), 2);  // on every tick until the application ends the call
  tick(Second());
  EXPECT_EQ(app.audioStates(), std::vector<int>({20, 21}));
  EXPECT_FALSE(c().isConnectionLost());
  std::vector<std::pair<int, int>> lost;
  for (const auto& e : c().callEvents())
    if (e.kind == 23) lost.emplace_back(e.time, e.value);
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[0].second, 1);
  EXPECT_EQ(lost[1].second, 0);
  EXPECT_LT(lost[0].first, lost[1].first);
}

TEST_F(QualityMonitorTest, HdAudioOnAndOff) {
  startCall(kQuiet + ",\"gccAudio\":true,\"audioHDBw\":64,\"audioHDTime\":3");
  Second hd;
  hd.audioBw = 64 * 128;
  Second narrow;
  narrow.audioBw = 64 * 128 - 1;
  ticks_(2, hd);
  EXPECT_TRUE(app.audioStates().empty());
  tick(hd);
  EXPECT_EQ(app.audioStates(), std::vector<int>({17}));
  ticks_(2, narrow);
  tick(hd);  // a good tick resets the bad run
  ticks_(3, narrow);
  EXPECT_EQ(app.audioStates(), std::vector<int>({17, 18}));
  EXPECT_FALSE(c().isPartnerAudioHd());
}

TEST_F(QualityMonitorTest, RoamingReportsQualityThreeOnThisSide) {
  startCall(kQuiet);
  tick(Second());
  EXPECT_EQ(c().quality(), 5);
  c().setRoaming(true);
  tick(Second());
  EXPECT_EQ(c().quality(), 3);
  EXPECT_EQ(c().poorSide(), 1);
  EXPECT_EQ(app.qualityChanges(), std::vector<int>({3}));
  tick(Second());
  EXPECT_EQ(app.qualityChanges().size(), 1u);  // only changes are reported
}

// Per tick overall levels (through the partner-reported loss) and the reported quality after them.
TEST_F(QualityMonitorTest, ReportedQualityFollowsTheRecentLevels) {
  const uint8_t kFraction[6] = {0, 0, 81, 58, 33, 0};  // partner-reported fraction giving level i
  struct Case {
    std::vector<int> levels;
    int quality;
    int side;
    int timeInitStat;
  } cases[] = {
      {{5, 5, 5, 5}, 5, 0, 0},
      {{5, 5, 2, 2}, 3, 1, 0},  // the poor count reaches the best count
      {{2, 2, 5, 5}, 5, 1, 0},  // the 5s take over; the side stays as the poor entries left it
      {{4, 4, 4, 5}, 4, 0, 0},
      {{4, 5, 3, 2, 5, 5, 2, 2, 2}, 3, 1, 0},  // only the last qualityRange + 1 = 4 entries count
      {{2, 2, 2}, 5, 0, 4},                    // before timeInitStat ticks the level is 5
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.levels));
    startCall(kQuiet + ",\"qualityRange\":3",
              "{\"timeInitStat\":" + std::to_string(k.timeInitStat) + ",\"rangeRating\":[1.5,2.5,3.5]}");
    for (int level : k.levels) {
      Second s;
      s.sendFraction = kFraction[level];
      tick(s);
      EXPECT_EQ(c().overallLevel(), k.timeInitStat > ticks ? 5 : level);
    }
    EXPECT_EQ(c().quality(), k.quality);
    EXPECT_EQ(c().poorSide(), k.side);
    c().setCallState(CallController::DISCONNECT);
  }
}

TEST_F(QualityMonitorTest, QualityClassHistogramAndChangeEvents) {
  startCall(kQuiet, "{\"timeInitStat\":0,\"rangeRating\":[1.5,2.5,3.5]}");
  Second five, four, two;
  four.sendFraction = 33;
  two.sendFraction = 81;
  for (const Second* s : {&five, &five, &four, &two, &two, &five}) tick(*s);
  // Poor ticks suspect this side (no good echo): class 2.
  EXPECT_EQ(c().qualityClassCount(5), 3u);
  EXPECT_EQ(c().qualityClassCount(4), 1u);
  EXPECT_EQ(c().qualityClassCount(2), 2u);
  EXPECT_EQ(c().poorSideCandidate(), 0);
  std::vector<int> changes;
  for (const auto& e : c().callEvents())
    if (e.kind == 19) changes.push_back(e.value);
  EXPECT_EQ(changes, std::vector<int>({4, 2, 5}));
  ASSERT_EQ(c().qualityClasses().count(), 6);
  EXPECT_EQ(c().qualityClasses().at(3), 2);
  EXPECT_EQ(c().getOverallQualityLevel(), 5);
}

TEST_F(QualityMonitorTest, LinkReportBytes) {
  startCall("\"newRating\":false,\"allowNoDown\":true,\"dependPartnerDown\":false,\"lossPkgRatePoor\":101", "{}", true);
  for (int fps : {10, 20, 30, 41}) {
    Second s;
    s.videoFps = fps;
    s.audioPps = 49;
    s.videoPps = 0x0102;
    tick(s);
  }
  std::vector<YRTPPacketPtr> reports;
  for (const auto& sent : peer->sent())
    if (sent.packet->cmd == 32 && sent.packet->subCmd == 10) reports.push_back(sent.packet);
  ASSERT_EQ(reports.size(), 4u);
  const YRTPPacketPtr& last = reports.back();
  EXPECT_EQ(last->seq, 4);
  EXPECT_EQ(last->msgType, 1);
  EXPECT_EQ(last->userId, 11);
  // Average of the last three frame counts (20, 30, 41) → 30; value 2 the link value (0); value 3
  // the network type of the application (1); then the audio and video packets of the second.
  const std::string expected("\x1e\0\0\0\0\0\0\0\x01\0\0\0\x31\0\0\0\x02\x01\0\0", 20);
  EXPECT_EQ(last->text2, expected);
  uint8_t wire[1500];
  const int32_t n = last->serializeTo(wire, sizeof wire);
  ASSERT_GT(n, 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wire) + n - 24, 24), std::string("\x14\0\0\0", 4) + expected);
}

// The link report averages the frames received since the partner's camera last changed.
TEST_F(QualityMonitorTest, LinkReportForgetsTheFramesOfThePartnersEarlierCameraState) {
  startCall("\"newRating\":false,\"allowNoDown\":true,\"dependPartnerDown\":false,\"lossPkgRatePoor\":101", "{}", true);
  Second moving;
  moving.videoFps = 30;
  tick(moving);
  tick(moving);
  ASSERT_TRUE(c().onPartnerVideoStateChanged(0, 3));
  tick(Second());
  std::vector<YRTPPacketPtr> reports;
  for (const auto& sent : peer->sent())
    if (sent.packet->cmd == 32 && sent.packet->subCmd == 10) reports.push_back(sent.packet);
  ASSERT_EQ(reports.size(), 3u);
  ASSERT_GE(reports.back()->text2.size(), 4u);
  EXPECT_EQ(reports.back()->text2.substr(0, 4), std::string(4, '\0'));  // not (30 + 30 + 0) / 3
}

TEST_F(QualityMonitorTest, NoLinkReportWithoutTheNewEngineOrTheSwitch) {
  startCall(kQuiet);  // manualControlPkt off
  tick(Second());
  EXPECT_EQ(peer->countSent(32, 10), 0);
}

TEST_F(QualityMonitorTest, VideoNotRenderedAndRenderedAgain) {
  startCall(kQuiet + ",\"renderFpsLow\":1", "{\"timeInitStat\":0}", true);
  Second frozen;
  frozen.videoFps = 1;
  frozen.videoPps = 10;
  Second moving = frozen;
  moving.videoFps = 15;
  ticks_(4, frozen);
  EXPECT_EQ(peer->countCalls("setVideoRenderPaused 1"), 0);
  tick(frozen);
  EXPECT_EQ(peer->countCalls("setVideoRenderPaused 1"), 1);
  EXPECT_EQ(c().partnerVideoState(), 4);
  EXPECT_EQ(app.videoStates(), std::vector<int>({12}));
  EXPECT_EQ(c().vidPoorSide(), 1);
  tick(moving);
  tick(frozen);  // breaks the run
  tick(moving);
  EXPECT_EQ(c().partnerVideoState(), 4);
  tick(moving);
  EXPECT_EQ(c().partnerVideoState(), 5);
  EXPECT_EQ(peer->countCalls("setVideoRenderPaused 0"), 1);
  EXPECT_EQ(app.videoStates(), std::vector<int>({12, 13}));
  EXPECT_EQ(c().vidPoorSide(), 0);
  EXPECT_EQ(c().notRenderedEvents(), 1);
}

// The partner video value goes with the not-rendered state; the partner's next notice sets both again.
TEST_F(QualityMonitorTest, NotRenderedClearsThePartnerVideoValue) {
  startCall(kQuiet + ",\"renderFpsLow\":1", "{\"timeInitStat\":0}", true);
  auto status = [&] {
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(c().getCallStatusJson(), v));
    return v;
  };
  c().onPartnerVideoStateChanged(1, 7);
  EXPECT_EQ(status()["partnerCameraOffReason"].asInt(), 7);
  Second frozen;
  frozen.videoFps = 1;
  ticks_(5, frozen);
  ASSERT_EQ(c().partnerVideoState(), 4);
  EXPECT_EQ(status()["partnerCameraOff"].asInt(), 4);
  EXPECT_EQ(status()["partnerCameraOffReason"].asInt(), 0);
  EXPECT_TRUE(c().onPartnerVideoStateChanged(0, 3));
  EXPECT_EQ(status()["partnerCameraOff"].asInt(), 0);
  EXPECT_EQ(status()["partnerCameraOffReason"].asInt(), 3);
}

// A partner's camera notice that arrives on the receive thread while a tick decides "not rendered"
// is kept: the tick's decision and the notice come one after the other, never one over the other.
TEST_F(QualityMonitorTest, PartnerNoticeDuringTheRenderCheckIsKept) {
  startCall(kQuiet + ",\"renderFpsLow\":1", "{\"timeInitStat\":0}", true);
  Second frozen;
  frozen.videoFps = 1;
  ticks_(4, frozen);
  std::thread receiver;
  std::promise<void> delivered;
  std::future<void> done = delivered.get_future();
  peer->setRenderPausedHook([&](int paused) {
    if (paused != 1 || receiver.joinable()) return;
    receiver = std::thread([&] {
      c().onPartnerVideoStateChanged(0, 3);
      delivered.set_value();
    });
    // Long enough for an unguarded notice to land inside the tick; a guarded one waits for it.
    done.wait_for(std::chrono::milliseconds(300));
  });
  tick(frozen);
  ASSERT_TRUE(receiver.joinable());
  receiver.join();
  peer->setRenderPausedHook(nullptr);
  EXPECT_EQ(c().partnerVideoState(), 0);
  std::vector<int> events = app.videoStates();
  std::sort(events.begin(), events.end());  // the two threads raise theirs after their decisions
  EXPECT_EQ(events, std::vector<int>({8, 12}));
  EXPECT_EQ(peer->countCalls("setVideoRenderPaused 0"), 1);
  // The camera is off: the following frozen seconds raise no further "not rendered".
  ticks_(6, frozen);
  EXPECT_EQ(c().partnerVideoState(), 0);
  EXPECT_EQ(app.videoStates().size(), 2u);
}

// Before the call is confirmed, early media keeps the statistics JSON going without counting ticks.
TEST_F(QualityMonitorTest, EarlyCallTickHandsOutStatistics) {
  prepare(kQuiet + ",\"gccEarlyCall\":true", "{}", false);
  c().setCallState(CallController::CALLING);
  c().setCallState(CallController::RINGRING);
  ASSERT_TRUE(c().isGccEarlyCall());
  c().startEarlyCall();
  peer->play(Second());
  for (int n = 1; n <= 2; ++n) {
    clock.AdvanceTimeMillis(1000);
    c().wakeTimers();
    ASSERT_TRUE(app.waitForStats(n));
  }
  EXPECT_EQ(c().housekeepingTicks(), 0);
  EXPECT_EQ(peer->stats.media.audioPacketPerSec, 50);
  EXPECT_TRUE(app.audioStates().empty());
}

// The early call's housekeeping job, already running, does not take the confirmation's half-made
// state for a call: a tick due while CONFIRMED is being entered waits for the entry to end and
// finds the call's first address, so it does not roam.
class ConfirmingPeer : public ScriptedPeer {
 public:
  using ScriptedPeer::ScriptedPeer;
  IPAddress getLocalAddress(bool preferIPv4) override {
    if (std::this_thread::get_id() == confirmingThread && duringConfirmation) {
      auto hook = std::move(duringConfirmation);
      duringConfirmation = nullptr;
      hook();
    }
    return ScriptedPeer::getLocalAddress(preferIPv4);
  }
  std::thread::id confirmingThread;
  std::function<void()> duringConfirmation;
};

TEST_F(QualityMonitorTest, AnEarlyCallTickDueDuringTheConfirmationWaitsForIt) {
  ticks = 0;
  app.newCall();
  auto* confirming = new ConfirmingPeer(&app);
  peer.reset(confirming);
  peer->prepareCall(true, 11, 22, 33, "session", "{" + kQuiet + ",\"gccEarlyCall\":true}", "{}", false);
  c().setCallStats(&peer->stats);
  peer->setLocalAddress(IPAddress::fromString("192.0.2.10"));
  c().setCallState(CallController::CALLING);
  c().setCallState(CallController::RINGRING);
  ASSERT_TRUE(c().isGccEarlyCall());
  c().startEarlyCall();
  peer->play(Second());
  confirming->confirmingThread = std::this_thread::get_id();
  confirming->duringConfirmation = [&] {
    clock.AdvanceTimeMillis(1000);
    c().wakeTimers();
    // Long enough for a tick that does not wait to run in the middle of the confirmation.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  c().setCallState(CallController::CONFIRMED);
  EXPECT_EQ(c().housekeepingTicks(), 0);
  clock.AdvanceTimeMillis(1000);
  c().wakeTimers();
  ASSERT_TRUE(testing_support::waitUntil([&] { return c().housekeepingTicks() == 1; }, 5000));
  EXPECT_FALSE(c().isRoaming());
  const std::vector<int> states = app.audioStates();
  EXPECT_EQ(std::count(states.begin(), states.end(), 4), 0);
}

// A statistics file that cannot be created is tried again every second, its failure logged once.
TEST_F(QualityMonitorTest, AStatisticsFileThatCannotBeOpenedIsLoggedOnce) {
  testing_support::LogCapture log;
  prepare(kQuiet, "{\"timeInitStat\":0}", false);
  c().setStatFilename("/nonexistent-folder-of-the-test/stats.txt");
  confirm();
  ticks_(3, Second());
  EXPECT_FALSE(c().isStatLogOpen());
  EXPECT_EQ(log.count("create call statistic log: failed"), 1) << log.all();
  EXPECT_EQ(log.count("create call statistic log"), 1);
}

TEST_F(QualityMonitorTest, TickWithoutStatisticsOnlyCounts) {
  peer.reset(new ScriptedPeer(&app));
  peer->prepareCall(true, 11, 22, 33, "session", "{}", "{}");
  c().setCallState(CallController::CALLING);
  c().setCallState(CallController::CONFIRMED);
  clock.AdvanceTimeMillis(1000);
  c().wakeTimers();
  ASSERT_TRUE(testing_support::waitUntil([&] { return c().housekeepingTicks() == 1; }, 5000));
  clock.AdvanceTimeMillis(1000);
  c().wakeTimers();
  ASSERT_TRUE(testing_support::waitUntil([&] { return c().housekeepingTicks() == 2; }, 5000));
  EXPECT_EQ(c().quality(), 5);
  EXPECT_TRUE(app.audioStates().empty());
}

}  // namespace
}  // namespace rora
