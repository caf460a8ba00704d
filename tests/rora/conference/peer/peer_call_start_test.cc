// The start of a one-to-one call: what the media start takes from the configuration and the
// negotiation.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rora/webrtc/modules/video_capture/device_manager_factory.h"
#include "tests/rora/conference/peer/peer_call_fixture.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_lines.h"

namespace peer_test {
namespace {

using testing_support::waitUntil;

class PeerCallStartTest : public PeerCallTest {};

// The audio bitrate of an audio call: "gccAudioStartBitrate" while audio goes through the
// congestion controller's configuration, else "audioBitrate" at the configured sample rate. The
// send payload registered at set-up with "audioBitrate" takes the agreed bitrate without a refusal.
TEST_F(PeerCallStartTest, AudioCallStartsAtTheConfiguredAudioBitrate) {
  struct Case {
    const char* extra;
    int kbps;
  } cases[] = {{",\"gccAudio\":true,\"gccAudioStartBitrate\":28,\"audioBitrate\":20", 28},
               {",\"gccAudio\":false,\"gccAudioStartBitrate\":28,\"audioBitrate\":22", 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    testing_support::LogCapture log;
    ASSERT_TRUE(connect(false, engineConfig(c.extra)));
    EXPECT_EQ(caller_->audio->getEncodeBitrate(), c.kbps);
    EXPECT_EQ(callee_->audio->getEncodeBitrate(), c.kbps);
    EXPECT_TRUE(log.any("AudioRtpRtcp register send codec name="));
    EXPECT_FALSE(log.any("Fail to register send payload")) << log.all();
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// The line of a new congestion controller names the older controller 0 and every other mode 1.
TEST_F(PeerCallStartTest, TheNewControllerLineSaysZeroForTheOlderControllerAndOneOtherwise) {
  struct Case {
    int mode;
    const char* line;
  } cases[] = {{0, "Create new congestion controller, mode = 0"},
               {1, "Create new congestion controller, mode = 1"},
               {2, "Create new congestion controller, mode = 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    testing_support::LogCapture log;
    ASSERT_TRUE(connect(true, engineConfig(",\"gccMode\":" + std::to_string(c.mode))));
    ASSERT_NE(caller_->peer.congestionController(), nullptr);
    EXPECT_EQ(caller_->peer.congestionController()->mode(), c.mode);
    int lines = 0;
    for (const std::string& m : log.messages())
      if (m.find("Create new congestion controller, mode = ") != std::string::npos) {
        ++lines;
        EXPECT_NE(m.find(c.line), std::string::npos) << m;
      }
    EXPECT_GT(lines, 0) << log.all();
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// With H.265 allowed on both sides and a partner whose decoder state says it decodes H.265, the
// video of the call starts on H.265; the key-frame period is the configured one.
TEST_F(PeerCallStartTest, PartnerThatDecodesH265GetsH265FromTheStart) {
  testing_support::LogCapture log;
  const std::string engine = engineConfig(",\"vieHevcEncEnable\":2,\"x265Preset\":\"ultrafast\",\"keyFrameIntervalMs\":1500");
  ASSERT_TRUE(dialToIncoming(true, engine));
  callee_->peer.controller().setPartnerHevcDecodeState(1);
  callee_->peer.setCallState(rora::CallController::RINGRING);
  caller_->peer.setCallState(rora::CallController::RINGRING);
  callee_->peer.setCallState(rora::CallController::CONNECTING);
  rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
  ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));
  caller_->peer.setCallState(rora::CallController::CONFIRMED);
  callee_->peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(caller_->app.waitFor("state5") && callee_->app.waitFor("state5"));
  EXPECT_EQ(callee_->peer.encoderCodec(), rora::kCodecIdH265);
  EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);  // its partner's state is still 0
  EXPECT_TRUE(log.any("KeyFrameInterval = 1500")) << log.all();
  EXPECT_TRUE(waitUntil([&] { return caller_->peer.partnerFramesDecoded() >= 10; }, 15000))
      << caller_->peer.partnerFramesDecoded();
}

// A partner on the older congestion control (mode 0, so no audio through it), or on mode 1 without
// audio through it, and a caller on mode 1 with audio through it: the caller rebuilds its
// congestion controller and sessions on what was agreed when the call starts, and the media flow
// both ways.
TEST_F(PeerCallStartTest, CallerRebuildsCongestionControlOnWhatWasAgreed) {
  struct Case {
    bool video;
    const char* callee;
    int mode;  // the agreed congestion-control mode
  } cases[] = {{true, ",\"gccMode\":0", 0}, {false, ",\"gccMode\":0", 0},
               // The same mode, only without audio through the controller, the early-call estimate
               // agreed: the controller stays, the sessions are made again, and the estimate taken
               // while ringing ends at the call start, so that the video flows both ways.
               {true, ",\"gccAudio\":false", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.video ? "video" : "audio") + c.callee);
    calleeEngine_ = engineConfig(c.callee);
    testing_support::LogCapture log;
    ASSERT_TRUE(connect(c.video));
    for (Side* side : {caller_.get(), callee_.get()}) {
      EXPECT_EQ(side->peer.controller().getGccMode(), c.mode);
      ASSERT_NE(side->peer.audioSession(), nullptr);
      EXPECT_FALSE(side->peer.audioSession()->hasCongestionController());
      if (c.video) {
        ASSERT_NE(side->peer.congestionController(), nullptr);
        EXPECT_EQ(side->peer.congestionController()->mode(), c.mode);
        EXPECT_NE(side->peer.videoSession(), nullptr);
      } else {
        EXPECT_EQ(side->peer.congestionController(), nullptr);
      }
    }
    const size_t from = speaker_.size();
    double hz = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
          return caller_->peer.callStats()->audioPacketsReceived.sum() > 50 &&
                 callee_->peer.callStats()->audioPacketsReceived.sum() > 50;
        },
        10000))
        << "audio sent " << caller_->peer.callStats()->audioPacketsSent.sum() << " "
        << callee_->peer.callStats()->audioPacketsSent.sum() << " received "
        << caller_->peer.callStats()->audioPacketsReceived.sum() << " "
        << callee_->peer.callStats()->audioPacketsReceived.sum();
    EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, &hz) >= 100; }, 10000));
    EXPECT_NEAR(hz, kToneHz, 100);
    if (c.video) {
      EXPECT_TRUE(waitUntil(
          [&] { return caller_->peer.partnerFramesDecoded() >= 30 && callee_->peer.partnerFramesDecoded() >= 30; },
          15000))
          << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
    }
    // A session made again sends on where the one it replaced stopped: no packet index is used
    // twice under the call's SRTP keys.
    int refused = 0;
    for (const std::string& m : log.messages())
      if (m.find("Failed to protect RTP") != std::string::npos || m.find("Failed to UnprotectRtp") != std::string::npos)
        ++refused;
    EXPECT_EQ(refused, 0);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// Holds the thread that logs a line containing `part` (once, and only the thread that armed it)
// until `hold` returns, so that the media threads run at that point of the call start.
class HoldAtLine : public rtc::LogSink {
 public:
  HoldAtLine(std::string part, std::function<void()> hold)
      : part_(std::move(part)), hold_(std::move(hold)), route_(this, rtc::LS_VERBOSE) {}
  void arm() { armed_ = std::this_thread::get_id(); }
  bool held() const { return held_; }
  void OnLogMessage(const std::string& line) override {
    if (held_ || std::this_thread::get_id() != armed_ || line.find(part_) == std::string::npos) return;
    held_ = true;
    hold_();
  }

 private:
  const std::string part_;
  const std::function<void()> hold_;
  std::atomic<std::thread::id> armed_{};
  std::atomic<bool> held_{false};
  testing_support::ScopedLogRoute route_;
};

// The caller's call start makes its sessions again while the media flow: the partner's audio that
// arrives while there is no audio session, and the caller's audio that its audio thread hands in
// while the new session is being set up, use no packet index twice under the call's SRTP keys.
// Held there, the partner's packets are counted and dropped before their SRTP check (its resends
// of them are then taken), and the new session sends nothing before it sends on from the old
// one's sequence.
TEST_F(PeerCallStartTest, MediaWhileTheCallStartMakesTheSessionsAgainKeepTheirPacketIndexes) {
  calleeEngine_ = engineConfig(",\"gccMode\":0");
  struct Case {
    const char* line;  // where the caller's call start is held
    bool fromCaller;   // whose audio flows meanwhile
  } cases[] = {{"Create AudioRtpRtcp: _callType=", false}, {"End _initAudioRtpRtcp()", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testing_support::LogCapture log;
    // Outside the hold the relay passes one copy of each of the partner's RTP packets (audio SSRC
    // 44, video 45): the caller repeats its request for a missing packet until the resend is in,
    // so on a busy machine a resend may come twice, and the second copy of a packet already taken
    // is refused rightly as a replay. The copies that come while the caller is held have no
    // session to take them; the first copy after them is the one that must be taken.
    std::atomic<bool> holding{false};
    std::atomic<int64_t> toCaller{0};  // the partner's RTP packets passed
    std::mutex passedLock;
    std::set<uint64_t> passed;
    relay_.setPacketHook([&](const uint8_t* data, size_t length, int, const sockaddr_storage&,
                             const testing_support::TestRelay::SendFn&) {
      if (length < 5 + 12 || (data[0] != 3 && data[0] != 13)) return false;
      const uint8_t* rtp = data + 5;
      const uint32_t ssrc = (rtp[8] << 24) | (rtp[9] << 16) | (rtp[10] << 8) | rtp[11];
      if (ssrc != 44 && ssrc != 45) return false;
      if (!holding.load()) {
        std::lock_guard<std::mutex> lock(passedLock);
        if (!passed.insert((uint64_t{ssrc} << 16) | ((rtp[2] << 8) | rtp[3])).second) return true;
      }
      toCaller.fetch_add(1);
      return false;
    });
    // The caller's count of the partner's RTP packets it had in hand.
    auto inCallersHand = [&] {
      return caller_->peer.callStats()->audioPacketsReceived.sum() + caller_->peer.callStats()->videoPacketsReceived.sum();
    };
    struct Unhook {
      testing_support::TestRelay& relay;
      ~Unhook() { relay.setPacketHook(nullptr); }
    } unhook{relay_};
    // The relay keeps what it relayed in the earlier calls too.
    const size_t from = relay_.received(testing_support::TestRelay::Kind::Media).size();
    const int before = relay_.relayedCount(3, c.fromCaller);
    ASSERT_TRUE(dialToIncoming(true, engineConfig(), "{\"p2p\":0}"));  // every packet through the relay
    callee_->peer.setCallState(rora::CallController::RINGRING);
    caller_->peer.setCallState(rora::CallController::RINGRING);
    callee_->peer.setCallState(rora::CallController::CONNECTING);
    // The callee sends from its answer on, the caller from the ringing on.
    ASSERT_TRUE(waitUntil([&] { return relay_.relayedCount(3, c.fromCaller) > before + 5; }, 10000));
    bool inHand = false;
    HoldAtLine hold(c.line, [&] {
      holding = true;
      const int relayed = relay_.relayedCount(3, c.fromCaller);
      const int64_t received = caller_->peer.callStats()->audioPacketsReceived.sum();
      waitUntil([&] { return relay_.relayedCount(3, c.fromCaller) > relayed + 3; }, 300);
      // The partner's: until the caller has had them in hand (counted, and dropped while it has
      // no session to take them).
      if (!c.fromCaller)
        inHand = waitUntil([&] { return caller_->peer.callStats()->audioPacketsReceived.sum() > received + 2; }, 5000);
      // Every copy that came meanwhile is had in hand (and dropped) while there is no session.
      holding = false;
      const int64_t passedSoFar = toCaller.load();
      if (!c.fromCaller) waitUntil([&] { return inCallersHand() >= passedSoFar; }, 5000);
    });
    hold.arm();
    rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
    ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));  // the rebuild runs in here
    EXPECT_TRUE(hold.held());
    if (!c.fromCaller) {
      EXPECT_TRUE(inHand) << "the partner's audio while the caller had no audio session";
    }
    caller_->peer.setCallState(rora::CallController::CONFIRMED);
    callee_->peer.setCallState(rora::CallController::CONFIRMED);
    ASSERT_TRUE(caller_->app.waitFor("state5") && callee_->app.waitFor("state5"));
    EXPECT_TRUE(waitUntil(
        [&] {
          return caller_->peer.callStats()->audioPacketsReceived.sum() > 100 &&
                 callee_->peer.callStats()->audioPacketsReceived.sum() > 100;
        },
        10000));
    // The caller's audio (SSRC 22) as relayed: one sequence, resends a little behind, no jump.
    int jumps = 0, packets = 0;
    int previous = -1;
    const std::vector<testing_support::TestRelay::Packet> media = relay_.received(testing_support::TestRelay::Kind::Media);
    for (size_t i = from; i < media.size(); ++i) {
      const testing_support::TestRelay::Packet& p = media[i];
      if (p.msgType != 3 || p.raw.size() < 5 + 12) continue;
      const uint8_t* rtp = p.raw.data() + 5;
      if (((rtp[8] << 24) | (rtp[9] << 16) | (rtp[10] << 8) | rtp[11]) != 22) continue;
      const int seq = (rtp[2] << 8) | rtp[3];
      ++packets;
      if (previous >= 0) {
        const int step = static_cast<int16_t>(static_cast<uint16_t>(seq - previous));
        if (step < -50 || step > 50) ++jumps;
      }
      previous = seq;
    }
    EXPECT_GT(packets, 50);
    EXPECT_EQ(jumps, 0);
    // Sending refuses no index; receiving refuses none of the partner's resends of what it dropped
    // (while the caller is held for its own audio, the partner's repeated requests for the packets
    // dropped meanwhile may bring a resend twice, which is refused rightly).
    std::string refused;
    for (const std::string& m : log.messages())
      if (m.find("Failed to protect RTP") != std::string::npos ||
          (!c.fromCaller && m.find("Failed to UnprotectRtp") != std::string::npos))
        refused += m + "\n";
    EXPECT_EQ(refused, "");
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// The caller's call start rebuilds its congestion controller and sessions on what was agreed while
// other threads use them: its ringing audio leaves through the old audio session, the partner,
// which starts its media when it answers, sends audio and video into the sessions being replaced,
// and the controller's statistics sampling (once a second while an early-call estimate runs; here
// without a pause) reads the controller and the sessions throughout. Nothing is freed or swapped
// under a reader (the test's point under the thread and address sanitizers), and the media flow
// both ways afterwards.
TEST_F(PeerCallStartTest, CallStartRebuildsTheSessionsWhileOtherThreadsUseThem) {
  calleeEngine_ = engineConfig(",\"gccMode\":0,\"startAudioInConnecting\":1,\"startAudioInRingring\":1");
  // No early-call estimate: the controller's own sampling pauses until the call is confirmed.
  const std::string caller = engineConfig(",\"gccEarlyCall\":false,\"startAudioInRingring\":1");
  for (bool video : {true, false}) {
    SCOPED_TRACE(video ? "video" : "audio");
    ASSERT_TRUE(dialToIncoming(video, caller));
    std::atomic<bool> sampling{true};
    std::atomic<int> samples{0};
    std::thread sampler([&] {
      while (sampling.load()) {
        caller_->peer.fillCallStats();
        samples.fetch_add(1);
      }
    });
    callee_->peer.setCallState(rora::CallController::RINGRING);
    caller_->peer.setCallState(rora::CallController::RINGRING);
    callee_->peer.setCallState(rora::CallController::CONNECTING);
    rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
    const int before = samples.load();
    const bool answered = caller_->peer.updateCallerInfo(&answer);  // the rebuild runs in here
    EXPECT_TRUE(waitUntil([&] { return samples.load() > before + 10; }, 10000));
    sampling = false;
    sampler.join();
    ASSERT_TRUE(answered);
    caller_->peer.setCallState(rora::CallController::CONFIRMED);
    callee_->peer.setCallState(rora::CallController::CONFIRMED);
    ASSERT_TRUE(caller_->app.waitFor("state5") && callee_->app.waitFor("state5"));
    EXPECT_EQ(caller_->peer.controller().getGccMode(), 0);
    if (video) {
      ASSERT_NE(caller_->peer.congestionController(), nullptr);
      EXPECT_EQ(caller_->peer.congestionController()->mode(), 0);
      EXPECT_TRUE(waitUntil(
          [&] { return caller_->peer.partnerFramesDecoded() >= 10 && callee_->peer.partnerFramesDecoded() >= 10; },
          20000))
          << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
    } else {
      EXPECT_EQ(caller_->peer.congestionController(), nullptr);
    }
    EXPECT_TRUE(waitUntil(
        [&] {
          return caller_->peer.callStats()->audioPacketsReceived.sum() > 20 &&
                 callee_->peer.callStats()->audioPacketsReceived.sum() > 20;
        },
        20000));
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// Each side notes when the call was answered, once: the callee when it answers (CONNECTING), the
// caller when the answer reaches it.
TEST_F(PeerCallStartTest, EachSideNotesTheAnswerTimeOnce) {
  ASSERT_TRUE(dialToIncoming(false));
  rora::CallController& caller = caller_->peer.controller();
  rora::CallController& callee = callee_->peer.controller();
  callee_->peer.setCallState(rora::CallController::RINGRING);
  caller_->peer.setCallState(rora::CallController::RINGRING);
  EXPECT_EQ(callee.answerTimeMs(), -1);
  EXPECT_EQ(caller.answerTimeMs(), -1);
  callee_->peer.setCallState(rora::CallController::CONNECTING);
  const int64_t answered = callee.answerTimeMs();
  EXPECT_GE(answered, 0);
  EXPECT_EQ(caller.answerTimeMs(), -1);
  rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
  ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));
  const int64_t heard = caller.answerTimeMs();
  EXPECT_GE(heard, 0);
  caller_->peer.setCallState(rora::CallController::CONFIRMED);
  callee_->peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(caller_->app.waitFor("state5") && callee_->app.waitFor("state5"));
  EXPECT_EQ(callee.answerTimeMs(), answered);
  EXPECT_EQ(caller.answerTimeMs(), heard);
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  EXPECT_EQ(caller.answerTimeMs(), -1);  // the next call notes its own
}

// The demo application's call: no negotiation on the callee's side, so an offer whose codec
// record is unusable is still taken; both sides take the configured codec, the partner is taken
// to decode H.265, and the caller's frames may reach 120 ms. Outside the demo the same offer is
// refused.
TEST_F(PeerCallStartTest, DemoCallTakesTheConfiguredCodecWithoutNegotiation) {
  offeredAudioCodec_ = "[]";
  const std::string engine = engineConfig(",\"audioSampleRate\":48000");
  for (bool demo : {false, true}) {
    SCOPED_TRACE(demo);
    demo_ = demo;
    testing_support::LogCapture log;
    EXPECT_EQ(dialToIncoming(false, engine), demo);
    EXPECT_EQ(log.any("Demo configuration in use"), demo);
    if (demo) {
      for (Side* side : {caller_.get(), callee_.get()}) {
        std::string name;
        int rate = 0, channels = 0;
        side->peer.controller().getAudioCodecParams(name, rate, channels);
        EXPECT_EQ(name, "opus");
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(side->peer.controller().partnerHevcDecodeState(), 1);
      }
      EXPECT_EQ(caller_->peer.controller().getMaxFrameTime(), 120);
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// A video call answered without video: the callee's camera stays off, the caller's video still
// arrives; the callee's first camera resume starts the camera and its video reaches the caller.
TEST_F(PeerCallStartTest, AnswerWithoutVideoKeepsTheCameraOffUntilItIsTurnedOn) {
  calleeAudioOnlyAnswer_ = true;
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  EXPECT_EQ(callee_->peer.sentVideoFrames(), 0);
  EXPECT_EQ(caller_->peer.partnerFramesDecoded(), 0);
  EXPECT_EQ(callee_->peer.controller().localVideoState(), 0);
  testing_support::LogCapture log;
  callee_->peer.stopCapture(false);
  EXPECT_EQ(log.count("_startVideoCapture sucessfull"), 1) << "the first resume starts the camera";
  EXPECT_TRUE(waitUntil([&] { return caller_->peer.partnerFramesDecoded() >= 10; }, 10000));
  EXPECT_EQ(callee_->peer.controller().localVideoState(), 1);
}

// The camera starts at "maxWidth" x "maxHeight" at the call start; the user's stop and resume
// bring the stopped camera back in that format without starting it again, and say so in the
// call log.
TEST_F(PeerCallStartTest, CameraStartsAtTheConfiguredCaptureSize) {
  testing_support::LogCapture log;
  ASSERT_TRUE(connect(true, engineConfig(",\"maxWidth\":320,\"maxHeight\":240")));
  EXPECT_EQ(log.count("Video capturer start setting:320x240"), 2) << log.all();
  EXPECT_EQ(log.count("_startVideoCapture sucessfull"), 2);
  ASSERT_TRUE(waitUntil([&] { return caller_->app.localFrames.load() > 0; }, 10000));
  EXPECT_EQ(caller_->app.localWidth.load(), 320);
  caller_->peer.stopCapture(true);
  EXPECT_EQ(caller_->app.logCount("Stop video capturer"), 1);
  caller_->peer.stopCapture(false);
  EXPECT_EQ(caller_->app.logCount("Resume video capturer"), 1);
  EXPECT_EQ(log.count("Video capturer start setting:320x240"), 2);
  EXPECT_EQ(log.count("_startVideoCapture sucessfull"), 2);
  const int local = caller_->app.localFrames.load();
  EXPECT_TRUE(waitUntil([&] { return caller_->app.localFrames.load() > local + 5; }, 10000));
  EXPECT_EQ(caller_->app.localWidth.load(), 320);
  EXPECT_EQ(caller_->app.localHeight.load(), 240);
  const int64_t decoded = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() > decoded + 10; }, 10000));
  EXPECT_FALSE(log.any("Video capturer start setting:640x480"));
}

// The share start and the stop of the peer stop the camera through the worker step that logs it.
TEST_F(PeerCallStartTest, ShareStartAndPeerStopLogTheCameraStop) {
  ASSERT_TRUE(connect(true));
  testing_support::LogCapture log;
  caller_->peer.startShareScreen("main");
  EXPECT_EQ(log.count("_stopVideoCapturer"), 1);
  EXPECT_EQ(log.count("_stopVideoCapturer end"), 1);
  caller_->peer.stopShareScreen();
  caller_->peer.endCall(false);
  EXPECT_EQ(log.count("_stopVideoCapturer"), 2);
  EXPECT_EQ(log.count("_stopVideoCapturer end"), 2);
}

// A camera chosen while the user had it stopped only becomes the preferred camera; the resume
// opens that camera instead of bringing the stopped one back.
TEST_F(PeerCallStartTest, ResumeOpensTheCameraChosenWhileItWasStopped) {
  const std::string second = tmp_.file("peer_start_pattern2.y4m");
  writeY4m(second);
  cricket::SetFileCameras({{y4m_, true}, {second, true}});
  struct Restore {
    ~Restore() { cricket::SetFileCameras({}); }
  } restore;
  ASSERT_TRUE(connect(true));
  auto current = [&] {
    std::vector<rora::VideoDevicePtr> cameras;
    rora::VideoDevicePtr camera;
    caller_->camera->listDevices(cameras, camera);
    return camera ? camera->id : std::string();
  };
  caller_->peer.stopCapture(true);
  caller_->peer.changeVideoDevice(rora::makeVideoDevice("video-file_1", second));
  caller_->peer.stopCapture(false);
  EXPECT_EQ(current(), "video-file_1");
  const int64_t decoded = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() > decoded + 10; }, 10000));
}

// The audio start tells the application once per call (audio state 13), microphone before
// speaker.
TEST_F(PeerCallStartTest, AudioStartIsReportedOnce) {
  testing_support::LogCapture log;
  ASSERT_TRUE(connect(false));
  EXPECT_EQ(caller_->app.count("audio13"), 1);
  EXPECT_EQ(callee_->app.count("audio13"), 1);
  EXPECT_EQ(log.count("Start audio return success"), 2);
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  EXPECT_EQ(log.count("Finish peer stop !!!"), 2);
}

// The offer the callee is told of, with the partner's "newRora" capability set or cleared.
std::function<std::string(const std::string&)> offerWithNewRora(bool newRora) {
  return [newRora](const std::string& text) {
    Json::Value v = parseJson(text);
    v["newRora"] = newRora ? 1 : 0;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
  };
}

// A bandwidth profile's audio rate changes the send codec; a partner without the "newRora"
// capability decodes 16000 Hz only, so its call keeps the codec.
TEST_F(PeerCallStartTest, ProfileAudioRateNeedsAPartnerWithNewRora) {
  const std::string engine = engineConfig(
      ",\"gccAudio\":false,\"bwProfiles\":[{\"id\":1,\"bitrate\":800,\"fps\":15,\"audioSampleRate\":48000}]");
  for (bool newRora : {true, false}) {
    SCOPED_TRACE(newRora);
    editOffer_ = offerWithNewRora(newRora);
    ASSERT_TRUE(connect(true, engine));
    ASSERT_EQ(callee_->peer.controller().partnerNewRora(), newRora);
    ASSERT_EQ(callee_->audio->getSendCodec().plfreq, 16000);
    ASSERT_TRUE(callee_->peer.setBandwidthProfile(1));
    EXPECT_EQ(callee_->audio->getSendCodec().plfreq, newRora ? 48000 : 16000);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// The audio start tells the controller how long the microphone and the speaker took to start; the
// end-of-call summary reports both.
TEST_F(PeerCallStartTest, AudioStartTellsTheControllerHowLongTheDevicesTookToStart) {
  webrtc::FileAudioEnvironment::instance().setStartDelays(150, 80);
  ASSERT_TRUE(connect(false));
  for (Side* side : {caller_.get(), callee_.get()}) {
    const int microphone = side->peer.controller().startDeviceResult(true);
    const int speaker = side->peer.controller().startDeviceResult(false);
    EXPECT_GE(microphone, 150);
    EXPECT_GE(speaker, 80);
    const Json::Value s = parseJson(side->peer.getCallSummary(0, 0, "{}"));
    EXPECT_EQ(s["StartMic"].asInt(), microphone);
    EXPECT_EQ(s["StartSpeaker"].asInt(), speaker);
  }
}

// A video call with a partner of the old version: relay packetization, no REMB, the old-partner
// flag of the video session and the send-side loss thresholds; with "newRora" REMB stays on.
TEST_F(PeerCallStartTest, OldPartnerGetsTheOldPartnerVideoSettings) {
  for (bool newRora : {true, false}) {
    SCOPED_TRACE(newRora);
    testing_support::LogCapture log;
    editOffer_ = offerWithNewRora(newRora);
    ASSERT_TRUE(connect(true, engineConfig(",\"gccMode\":0,\"rembPacket\":true,\"bweSendSideLowLoss\":3,"
                                           "\"bweSendSideHighLoss\":12")));
    ASSERT_EQ(callee_->peer.controller().partnerNewRora(), newRora);
    EXPECT_EQ(log.count("Call with old version"), newRora ? 0 : 2) << log.all();
    rora::VideoRtpRtcp* session = callee_->peer.videoSession();
    ASSERT_TRUE(session && session->rtpRtcpModule());
    EXPECT_EQ(session->legacyPartner(), !newRora);
    EXPECT_EQ(session->rtpRtcpModule()->REMB(), newRora);
    EXPECT_EQ(session->lowLossPercent(), 3);
    EXPECT_EQ(session->highLossPercent(), 12);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// Video RTP packets one side sent through the relay, by sequence number: the payload and the
// marker bit (the frame's last packet).
struct SentVideo {
  std::vector<uint8_t> payload;
  bool marker = false;
};
std::map<uint16_t, SentVideo> videoSentBy(const testing_support::TestRelay& relay, uint32_t ssrc) {
  std::map<uint16_t, SentVideo> out;
  for (const testing_support::TestRelay::Packet& p : relay.received()) {
    if (p.msgType != 13 || p.raw.size() < 5 + 12) continue;
    const uint8_t* rtp = p.raw.data() + 5;  // after the type and the token
    const size_t size = p.raw.size() - 5;
    if (((rtp[8] << 24) | (rtp[9] << 16) | (rtp[10] << 8) | rtp[11]) != static_cast<int>(ssrc)) continue;
    if (rtp[0] & 0x20) continue;  // padding
    size_t at = 12 + 4 * (rtp[0] & 0x0f);
    if ((rtp[0] & 0x10) && at + 4 <= size) at += 4 + 4 * ((rtp[at + 2] << 8) | rtp[at + 3]);
    if (at >= size) continue;
    SentVideo& v = out[static_cast<uint16_t>((rtp[2] << 8) | rtp[3])];
    v.payload.assign(rtp + at, rtp + size);
    v.marker = (rtp[1] & 0x80) != 0;
  }
  return out;
}

// How the frames that follow a frame's last packet begin: with a start code (the relay's pieces of
// the Annex B stream, the form a partner of the old version reads) or with a NAL unit's header.
struct FrameStarts {
  int startCode = 0;
  int other = 0;
};
FrameStarts frameStarts(const std::map<uint16_t, SentVideo>& sent) {
  FrameStarts out;
  for (const auto& [seq, v] : sent) {
    if (!v.marker) continue;
    auto next = sent.find(static_cast<uint16_t>(seq + 1));
    if (next == sent.end()) continue;
    const std::vector<uint8_t>& p = next->second.payload;
    const bool code = (p.size() >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) ||
                      (p.size() >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1);
    ++(code ? out.startCode : out.other);
  }
  return out;
}

// Video both ways with a partner of either version: each side sends the form its partner reads
// (the relay's pieces of the Annex B stream for the old version, NAL units otherwise), and each
// side decodes what the other sends.
TEST_F(PeerCallStartTest, VideoGoesInTheFormThePartnersVersionReadsAndIsDecodedBothWays) {
  for (bool newRora : {true, false}) {
    SCOPED_TRACE(newRora);
    editOffer_ = offerWithNewRora(newRora);
    relay_.setRecording(true);
    relay_.clearReceived();
    // Without SRTP and the direct path: the relay sees every video payload as it was sent.
    ASSERT_TRUE(connect(true,
                        "{\"audioDeviceLayer\":9,\"srtpMode\":0,\"minBitrate\":300,\"startupBitrate\":800,"
                        "\"maxBitrate\":1500,\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"}",
                        "{\"p2p\":0}"));
    ASSERT_EQ(caller_->peer.controller().partnerNewRora(), newRora);
    ASSERT_EQ(callee_->peer.controller().partnerNewRora(), newRora);
    for (Side* side : {caller_.get(), callee_.get()}) {
      SCOPED_TRACE(side == caller_.get() ? "the caller decodes" : "the callee decodes");
      if (!waitUntil([&] { return side->peer.partnerFramesDecoded() >= 30; }, 10000)) {
        ADD_FAILURE() << side->peer.partnerFramesDecoded() << " frames";
        continue;
      }
      EXPECT_GE(bestPatternPsnr(side->peer.lastPartnerFrame()), 30.0);
    }
    for (uint32_t ssrc : {11u * 2 + 1, 22u * 2 + 1}) {
      SCOPED_TRACE(ssrc);
      const FrameStarts starts = frameStarts(videoSentBy(relay_, ssrc));
      EXPECT_GT(starts.startCode + starts.other, 10);
      EXPECT_EQ(newRora ? starts.startCode : starts.other, 0) << starts.startCode << " " << starts.other;
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// The partner's codec record is logged with its secrets blanked: when the call comes in and when
// the answer comes; a refused answer is logged with it and ends the caller's call.
TEST_F(PeerCallStartTest, CodecRecordsAreLoggedBlankedAndARefusedAnswerEndsTheCall) {
  testing_support::LogCapture log;
  ASSERT_TRUE(dialToIncoming(false));
  int incoming = 0;
  for (const std::string& m : log.messages())
    if (m.rfind("incomingCall ", 0) == 0 && m.find(", codecInfo = [extendData = {") != std::string::npos &&
        m.find("}, audioPartnerCodec = [") != std::string::npos && m.find(", relayServer = ") != std::string::npos)
      ++incoming;
  EXPECT_EQ(incoming, 1) << log.all();
  callee_->peer.setCallState(rora::CallController::RINGRING);
  caller_->peer.setCallState(rora::CallController::RINGRING);
  const rora::PartnerCodecInfo refused{"[]", "{\"srtpKey\":\"not-for-the-log\"}"};
  const std::string logged = "codecInfo = [extendData = {\"srtpKey\":\"***\"}, audioPartnerCodec = []]";
  EXPECT_FALSE(caller_->peer.updateCallerInfo(&refused));
  EXPECT_EQ(log.count("updateCallerInfo " + logged), 1) << log.all();
  EXPECT_EQ(caller_->app.logCount("updateCallerInfo failed " + logged), 1);
  EXPECT_FALSE(log.any("not-for-the-log"));
  EXPECT_FALSE(caller_->peer.hasCallMedia());
  EXPECT_FALSE(caller_->peer.controller().isActive());
  EXPECT_EQ(caller_->peer.controller().getCallState(), rora::CallController::DISCONNECT);
}

}  // namespace
}  // namespace peer_test
