// The start and stop of a group call peer: the incoming road (incomingMeeting, answerMeeting,
// confirmation) against a real peer in the scripted group server, the sending quality at the
// start, and what the media engine set-up and the stop leave behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/capture/synthetic_display.h"
#include "platform/voice/audio_device_module.h"
#include "rora/common/video_global_stats.h"
#include "rora/conference/groupcall/group_call_peer.h"
#include "tests/rora/conference/peer/peer_call_test.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/media_tools/tone_meter.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace groupcall {
namespace start_test {

using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using testing_support::waitUntil;

const double kTones[2] = {600.0, 1300.0};

struct Member {
  explicit Member(const std::string& y4m)
      : audio(AudioDevice::createSeparate()),
        camera(std::make_shared<VideoCapturer>()),
        peer(PeerDevices{[this] { return audio; }, [this] { return camera; }, {}}) {
    peer.changeVideoDevice(makeVideoDevice("video-file_test", y4m));
    peer.setPlayoutObserver([this](const int16_t* s, size_t n, size_t ch, int rate) { meter.take(s, n, ch, rate); });
  }
  std::shared_ptr<AudioDevice> audio;
  std::shared_ptr<VideoCapturer> camera;
  RecordingGroupApp app;
  media_tools::ToneMeter meter{std::vector<double>(kTones, kTones + 2)};
  GroupCallPeer peer;
};

class GroupCallStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    y4m_ = dir_ + "/start_pattern.y4m";
    peer_test::writeY4m(y4m_);
    for (int i = 0; i < 2; ++i) {
      media_tools::ToneParams tone;
      tone.rate = 48000;
      tone.seconds = 32.0;
      tone.toneHz = kTones[i];
      tone.clickEveryMs = 0;
      wav_[i] = dir_ + "/start_tone" + std::to_string(i) + ".wav";
      ASSERT_TRUE(media_tools::writeWav(wav_[i], media_tools::makeTone(tone), 48000));
    }
    webrtc::FileAudioEnvironment::instance().reset();
    ASSERT_TRUE(server_.ok());
  }
  void TearDown() override {
    for (auto& m : members_) m->peer.leaveMeeting(false);
    members_.clear();
    webrtc::FileAudioEnvironment::instance().reset();
  }

  std::string callConfig(const std::string& extra = "") const {
    return "{\"roraConfig\":{" + extra +
           "\"audioDeviceLayer\":9,\"maxWidth\":320,\"maxHeight\":240,\"minBitrate\":200,\"startupBitrate\":600,"
           "\"maxBitrate\":1200,\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"},\"session\":\"room-s\","
           "\"servers\":[" +
           server_.serverJson() + "]}";
  }
  Member& add(const std::string& y4m = "") {
    members_.push_back(std::make_unique<Member>(y4m.empty() ? y4m_ : y4m));
    return *members_.back();
  }
  // The host's road: initMeeting, makeMeeting, the server's answer, confirmation.
  bool host(Member& m, int userId, int tone, const std::string& extra = "", const std::string& info = "") {
    if (m.peer.initMeeting(&m.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}") != 0)
      return false;
    if (m.peer.makeMeeting(userId, "{\"callId\":5,\"startAudio\":1,\"startCamera\":1" + info + "}",
                           callConfig(extra)) != 0)
      return false;
    if (tone >= 0) m.audio->startRecordFromFile(wav_[tone]);
    return m.app.waitFor("onInitYrtpWithServer", 1, 20000) && m.peer.changeToConfirmedMeeting();
  }
  static int logCount(const RecordingGroupApp& app, const std::string& text) {
    int n = 0;
    for (const auto& e : app.events("log"))
      if (e.text == text) ++n;
    return n;
  }

  TestGroupServer server_;
  testing_support::TempDir tmp_;
  std::string dir_, y4m_, wav_[2];
  std::vector<std::unique_ptr<Member>> members_;
};

// An invited member takes the incoming road: prepared in RINGRING, answered into CONNECTING,
// confirmed once; it and the host hear each other. Answers out of RINGRING are refused with -14.
TEST_F(GroupCallStartTest, AnInvitedMemberAnswersAndBothHearEachOther) {
  Member& a = add();
  Member& b = add();
  EXPECT_EQ(b.peer.answerMeeting(""), kResultWrongState) << "no meeting yet";
  EXPECT_EQ(b.peer.controller().getCallState(), GroupCallController::DISCONNECT) << "the idle controller";
  ASSERT_TRUE(host(a, 201, 0));

  const std::string info = "{\"callId\":5,\"startAudio\":1,\"startCamera\":0}";
  ASSERT_EQ(b.peer.incomingMeeting(&b.app, 202, info, callConfig()), 0);
  EXPECT_EQ(b.peer.controller().getCallState(), GroupCallController::RINGRING);
  EXPECT_EQ(b.app.count("onCallInit"), 1);
  EXPECT_FALSE(b.peer.audioStarted()) << "nothing starts before the answer";

  ASSERT_EQ(b.peer.answerMeeting("ignored"), 0);
  EXPECT_EQ(b.peer.controller().getCallState(), GroupCallController::CONNECTING);
  EXPECT_EQ(logCount(b.app, "answerMeeting"), 1);
  // Answered without a camera: the controller keeps the own video off.
  EXPECT_FALSE(b.peer.controller().isStartCamera());
  EXPECT_EQ(b.peer.answerMeeting(""), kResultWrongState) << "a second answer";
  EXPECT_EQ(b.peer.controller().getCallState(), GroupCallController::CONNECTING);
  EXPECT_EQ(logCount(b.app, "This meeting is wrong state now"), 1);

  b.audio->startRecordFromFile(wav_[1]);
  ASSERT_TRUE(b.app.waitFor("onInitYrtpWithServer", 1, 20000));
  ASSERT_TRUE(b.peer.changeToConfirmedMeeting());
  EXPECT_EQ(b.peer.controller().getCallState(), GroupCallController::CONFIRMED);
  EXPECT_TRUE(b.peer.audioStarted());
  EXPECT_FALSE(b.peer.changeToConfirmedMeeting()) << "a second confirmation";
  EXPECT_EQ(b.peer.controller().getCallState(), GroupCallController::CONFIRMED);
  EXPECT_EQ(b.peer.answerMeeting(""), kResultWrongState) << "an answer after the confirmation";

  ASSERT_TRUE(waitUntil(
      [&] { return a.peer.stats()->findPartner(202) != nullptr && b.peer.stats()->findPartner(201) != nullptr; },
      20000));
  a.meter.reset();
  b.meter.reset();
  double ea[2] = {0, 0}, eb[2] = {0, 0};
  EXPECT_TRUE(waitUntil(
      [&] {
        a.meter.energy(ea);
        b.meter.energy(eb);
        return ea[1] > 1e12 && ea[1] > 20 * ea[0] && eb[0] > 1e12 && eb[0] > 20 * eb[1];
      },
      30000))
      << "host heard " << ea[0] << "/" << ea[1] << ", member heard " << eb[0] << "/" << eb[1];
  // The media started once, with the confirmation.
  EXPECT_EQ(logCount(b.app, "_startAudioInternal"), 1);
  EXPECT_EQ(logCount(b.app, "Start audio return success"), 1);
}

// A prepared meeting with another one running is refused, and its controller stays the running one's.
TEST_F(GroupCallStartTest, AnInvitationDuringAMeetingIsRefused) {
  Member& a = add();
  ASSERT_TRUE(host(a, 211, -1));
  RecordingGroupApp other;
  EXPECT_EQ(a.peer.incomingMeeting(&other, 212, "{}", callConfig()), kResultWrongState);
  EXPECT_EQ(a.peer.controller().getCallState(), GroupCallController::CONFIRMED);
  EXPECT_EQ(a.peer.answerMeeting(""), kResultWrongState);
}

// The own quality table is the layers' cumulative kbit/s; the encoder starts at quality 0 and
// stays there while the bitrate allows no more.
TEST_F(GroupCallStartTest, TheEncoderStartsAtTheLowestQualityWhileTheBitrateAllowsNoMore) {
  Member& a = add();
  ASSERT_TRUE(host(a, 221, 0, "\"startupBitrate\":150,\"minBitrate\":100,\"maxBitrate\":150,"));
  const QualityProfileList table = a.peer.controller().ownQualityTable();
  struct Row {
    int id, minKbps, kbps, width, height;
  };
  const Row expected[] = {{0, 30, 100, 160, 120}, {3, 200, 400, 240, 180}, {6, 700, 1100, 320, 240}};
  ASSERT_EQ(table.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].qualityId, expected[i].id);
    EXPECT_EQ(table[i].bitrate, expected[i].minKbps);
    EXPECT_EQ(table[i].bitrateKbps, expected[i].kbps);
    EXPECT_EQ(table[i].width, expected[i].width);
    EXPECT_EQ(table[i].height, expected[i].height);
  }
  ASSERT_TRUE(waitUntil([&] { return a.peer.stats()->videoEncodedPackets.get() > 20; }, 20000));
  EXPECT_EQ(a.peer.encoderSendQuality(), 0);
  ASSERT_NE(a.peer.qualityController(), nullptr);
  EXPECT_EQ(a.peer.qualityController()->currentQuality(), 0);
}

// With a partner and room in the bitrate the quality controller raises the quality it sends;
// the partner's pictures then grow from the smallest layer.
TEST_F(GroupCallStartTest, TheSentQualityRisesWhenTheBitrateAllows) {
  Member& a = add();
  Member& b = add();
  ASSERT_TRUE(host(a, 231, 0));
  ASSERT_TRUE(host(b, 232, 1));
  ASSERT_TRUE(waitUntil([&] { return b.peer.partnerFrames(231) > 0; }, 30000));
  ASSERT_TRUE(waitUntil([&] { return a.peer.encoderSendQuality() > 0; }, 30000))
      << "bitrate " << (a.peer.qualityController() ? a.peer.qualityController()->bitrateKbps() : 0);
  ASSERT_TRUE(waitUntil([&] { return b.peer.lastPartnerFrame(231).width() > 160; }, 30000));
  // The partner's first rendered picture is marked.
  auto partner = b.peer.stats()->findPartner(231);
  ASSERT_NE(partner, nullptr);
  EXPECT_TRUE(partner->renderedVideo.load());
  // Lost video comes again on request: its bytes count as retransmitted, per partner and in all.
  auto partnerOfA = a.peer.stats()->findPartner(232);
  ASSERT_NE(partnerOfA, nullptr);
  // A busy machine can lose a packet on the loopback path before the drop: count from here.
  const auto retransmittedBefore = partner->videoRetransmitBytes.get() + partnerOfA->videoRetransmitBytes.get();
  server_.dropNext(TestGroupServer::Kind::Media, 40);
  EXPECT_TRUE(waitUntil(
      [&] { return partner->videoRetransmitBytes.get() + partnerOfA->videoRetransmitBytes.get() > retransmittedBefore; },
      20000))
      << "repeat requests " << a.peer.stats()->totalVideoNack.get() << " and " << b.peer.stats()->totalVideoNack.get();
  EXPECT_GE(b.peer.stats()->videoRetransmitBytes.get(), partner->videoRetransmitBytes.get());
  EXPECT_GE(a.peer.stats()->videoRetransmitBytes.get(), partnerOfA->videoRetransmitBytes.get());
}

// The media engine set-up: the capture size is recorded before the camera starts (a camera that
// cannot start delivers nothing), the layered-decoder switches and the loss thresholds come from
// the configuration, and the stop marks the render state.
TEST_F(GroupCallStartTest, SetUpRecordsTheConfigurationAndTheStopMarksTheRenderState) {
  VideoGlobalStats::svcDecoderMode = 7;
  VideoGlobalStats::nalHeaderSize = 7;
  Member& a = add(dir_ + "/no_such_camera.y4m");
  ASSERT_TRUE(host(a, 241, -1, "\"svcDecMod\":3,\"nalHeaderSize\":4,\"bweSendSideLowLoss\":5,"
                               "\"bweSendSideHighLoss\":25,\"optimizeRender\":false,"));
  EXPECT_EQ(a.peer.stats()->captureWidth.get(), 320);
  EXPECT_EQ(a.peer.stats()->captureHeight.get(), 240);
  EXPECT_EQ(VideoGlobalStats::svcDecoderMode.load(), 3);
  EXPECT_EQ(VideoGlobalStats::nalHeaderSize.load(), 4);
  ASSERT_NE(a.peer.videoSession(), nullptr);
  EXPECT_EQ(a.peer.videoSession()->lowLossPercent(), 5);
  EXPECT_EQ(a.peer.videoSession()->highLossPercent(), 25);
  EXPECT_TRUE(a.peer.audioModuleOnCodingThread());
  a.peer.leaveMeeting(false);
  EXPECT_EQ(a.peer.renderState(), GroupCallPeer::kRenderStateStopped);
  EXPECT_EQ(GroupCallPeer::getEndCallState(), 19);
  EXPECT_FALSE(a.peer.audioModuleOnCodingThread());

  // A second meeting's defaults: the switches go back to theirs.
  Member& b = add();
  ASSERT_TRUE(host(b, 242, -1));
  EXPECT_EQ(VideoGlobalStats::svcDecoderMode.load(), 1);
  EXPECT_EQ(VideoGlobalStats::nalHeaderSize.load(), 0);
  EXPECT_EQ(b.peer.renderState(), 1) << "\"optimizeRender\" is on by default";
  EXPECT_TRUE(b.peer.audioModuleOnCodingThread());
}

// "opusComplex" is the complexity the encoder of the member's voice runs at once the call's
// audio has started (also after the codec change to the configured 48 kHz stereo); a value below
// 0 is the highest.
TEST_F(GroupCallStartTest, TheVoiceEncoderRunsAtTheConfiguredComplexity) {
  struct Case {
    const char* extra;
    int complexity;
  };
  int user = 251;
  for (const Case& c : {Case{"", 5}, Case{"\"opusComplex\":2,", 2}, Case{"\"opusComplex\":-1,", 10},
                        Case{"\"opusComplex\":3,\"audioSampleRate\":48000,\"audioChannel\":2,", 3}}) {
    SCOPED_TRACE(c.extra);
    Member& m = add();
    ASSERT_TRUE(host(m, user++, 0, c.extra));
    ASSERT_TRUE(m.peer.audioStarted());
    EXPECT_EQ(m.audio->sendEncoderComplexity(), c.complexity);
    m.peer.leaveMeeting(false);
  }
}

// A member that starts muted limits its own video ("muteLimitVQ"), unless it is capturing its
// screen here.
TEST_F(GroupCallStartTest, AMutedStartLimitsTheOwnVideoUnlessTheScreenIsCapturedHere) {
  auto display = std::make_shared<capture::SyntheticDisplay>();
  display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}});
  for (bool capturing : {false, true}) {
    SCOPED_TRACE(capturing);
    Member& m = add();
    m.peer.setShareCaptureOptions([display](bool) {
      webrtc::DesktopCaptureOptions o;
      o.set_display(display);
      return o;
    });
    ASSERT_EQ(m.peer.initMeeting(&m.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}"), 0);
    ASSERT_EQ(m.peer.makeMeeting(capturing ? 252 : 251, "{\"callId\":5,\"startAudio\":1,\"muteAudio\":1}",
                                 callConfig("\"muteLimitVQ\":1,")),
              0);
    if (capturing) m.peer.setShareScreenExcludedApps(true, {}, {});
    ASSERT_TRUE(m.app.waitFor("onInitYrtpWithServer", 1, 20000));
    ASSERT_TRUE(m.peer.changeToConfirmedMeeting());
    ASSERT_TRUE(m.peer.audioStarted());
    ASSERT_NE(m.peer.qualityController(), nullptr);
    EXPECT_EQ(m.peer.qualityController()->ownerLimit(), capturing ? 6 : 0);
    m.peer.leaveMeeting(false);
  }
}

// While the screen is captured here the sending limit reads the shared screen's layers.
TEST_F(GroupCallStartTest, TheSendingLimitReadsTheScreenLayersWhileTheScreenIsCapturedHere) {
  auto display = std::make_shared<capture::SyntheticDisplay>();
  display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}});
  // No camera pictures: nothing is encoded, so no slow encoding moves the limit meanwhile.
  Member& m = add(dir_ + "/no_camera.y4m");
  ASSERT_TRUE(host(m, 261, -1));
  m.peer.setShareCaptureOptions([display](bool) {
    webrtc::DesktopCaptureOptions o;
    o.set_display(display);
    return o;
  });
  ASSERT_NE(m.peer.videoSession(), nullptr);
  // Camera layers: quality 3 allows 400 kbit/s; the screen's default layers: 2000.
  m.peer.OnRequestVideoQualitySendingLimit(3, 0);
  EXPECT_EQ(m.peer.videoSession()->maxBitrateKbps(), 400);
  m.peer.setShareScreenExcludedApps(true, {}, {});
  ASSERT_TRUE(m.peer.sharesLocally());
  m.peer.OnRequestVideoQualitySendingLimit(3, 0);
  EXPECT_EQ(m.peer.videoSession()->maxBitrateKbps(), 2000);
  m.peer.setShareScreenExcludedApps(false, {}, {});
  EXPECT_FALSE(m.peer.sharesLocally());
  m.peer.OnRequestVideoQualitySendingLimit(3, 0);
  EXPECT_EQ(m.peer.videoSession()->maxBitrateKbps(), 400);
}

// The share joins with the camera's timestamp mode and clock offset.
TEST_F(GroupCallStartTest, TheShareJoinsWithTheCamerasTimestampModeAndClockOffset) {
  Member& m = add();
  ASSERT_TRUE(host(m, 271, -1));
  ASSERT_NE(m.camera->getClockOffset(), 0);
  m.peer.startShareScreen(272, "", "");
  ASSERT_NE(m.peer.shareScreenPeer(), nullptr);
  EXPECT_EQ(m.peer.shareScreenPeer()->joinConfig().clockOffset, m.camera->getClockOffset());
  EXPECT_EQ(m.peer.shareScreenPeer()->joinConfig().rtpTimestampMode, m.camera->isRtpTimestampMode());
  m.peer.stopShareScreen();
}

}  // namespace start_test
}  // namespace groupcall
}  // namespace rora
