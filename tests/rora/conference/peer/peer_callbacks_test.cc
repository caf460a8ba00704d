// What devices, media sessions and the statistics monitor report to a peer in a call, and the
// local-address probes.
#include <chrono>
#include <thread>
#include <vector>

#include "rora/ycommon/clock.h"
#include "tests/rora/conference/peer/peer_call_fixture.h"

namespace peer_test {
namespace {

using testing_support::waitUntil;

webrtc::VideoFrame blackFrame(int width, int height) {
  return webrtc::test::MakePatternFrame(width, height, 0);
}

// ---- local address discovery

class AddressProbeTest : public ::testing::Test {
 protected:
  void TearDown() override { rora::Peer::setAddressProbeTargets("198.41.0.4", "2001:503:ba3e::2:30"); }
  rora::Peer peer;
};

TEST_F(AddressProbeTest, LocalAddressOfTheRouteToTheProbeTarget) {
  rora::Peer::setAddressProbeTargets("127.0.0.1", "::1");
  const rora::IPAddress v4 = peer.getLocalAddress(true);
  ASSERT_TRUE(v4.valid);
  EXPECT_EQ(v4.toString(), "127.0.0.1");
  EXPECT_TRUE(rora::Peer::isAddressFamilyUsable(rora::IPAddress::kFamilyIPv4));
  const rora::IPAddressPair pair = peer.getLocalAddresses();
  EXPECT_EQ(pair.ipv4.toString(), "127.0.0.1");
  if (rora::Peer::isAddressFamilyUsable(rora::IPAddress::kFamilyIPv6)) {
    EXPECT_EQ(peer.getLocalAddress(false).toString(), "::1");
    EXPECT_EQ(pair.ipv6.toString(), "::1");
  }
}

TEST_F(AddressProbeTest, WithoutIPv6TheIPv4AddressServesAndViceVersa) {
  // A target that is no address of its family reaches nowhere.
  rora::Peer::setAddressProbeTargets("127.0.0.1", "not-an-address");
  EXPECT_FALSE(rora::Peer::isAddressFamilyUsable(rora::IPAddress::kFamilyIPv6));
  EXPECT_FALSE(peer.getLocalAddresses().ipv6.valid);
  EXPECT_EQ(peer.getLocalAddress(false).toString(), "127.0.0.1");
  rora::Peer::setAddressProbeTargets("not-an-address", "not-an-address");
  EXPECT_FALSE(peer.getLocalAddress(true).valid);
  EXPECT_FALSE(peer.getLocalAddress(false).valid);
  EXPECT_FALSE(rora::Peer::isAddressFamilyUsable(rora::IPAddress::kFamilyIPv4));
}

// ---- partner frame time and playout delay

TEST_F(AddressProbeTest, PartnerFrameTimeSetsThePlayoutDelay) {
  // Defaults: "audioDelayByFT" 3, "minAudioDelayMs" 80.
  const struct {
    int frameTime, delay;
  } cases[] = {{60, 180}, {20, 80}, {40, 120}, {30, 0}, {0, 0}, {140, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameTime);
    peer.controller().notePartnerFrameTime(c.frameTime);
    EXPECT_EQ(peer.partnerFrameTimeDelayMs(), c.delay);
  }
}

// ---- in a call

class PeerCallbacksTest : public PeerCallTest {};

// The partner's frame time sets the floor of the partner's voice channel, and the kit's log says
// which (the engine log is off here).
TEST_F(PeerCallbacksTest, PartnerFrameTimeDelayIsAppliedToThePartnersChannelAndLogged) {
  ASSERT_TRUE(connect(false));
  rora::AudioRtpRtcp* session = callee_->peer.audioSession();
  ASSERT_TRUE(session != nullptr);
  ASSERT_TRUE(waitUntil([&] { return session->remoteSsrc() != 0; }, 5000));
  rora::AudioDevice& device = *callee_->audio;
  const int channel = device.getChannelIdForPeer(static_cast<int>(session->remoteSsrc()));
  ASSERT_GE(channel, 0);
  auto floorMs = [&] {
    int ms = -1;
    device.withVoiceChannel(channel, [&](webrtc::voe::Channel& ch) { ms = ch.MinimumPlayoutDelayMs(); });
    return ms;
  };
  testing_support::LogCapture log(rtc::LS_INFO, 0);
  // An invalid frame time first: the statistics monitor never reports one of its own.
  const struct {
    int frameTime, delay;
  } cases[] = {{30, 0}, {60, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameTime);
    callee_->peer.controller().notePartnerFrameTime(c.frameTime);
    callee_->peer.OnReportPartnerAudioFrameSizeChanged(c.frameTime);
    EXPECT_EQ(floorMs(), c.delay);
    EXPECT_TRUE(log.has("OnReportPartnerAudioFrameSizeChanged: setMinimumPlayoutDelay=" + std::to_string(c.delay)))
        << log.all();
  }
}

TEST_F(PeerCallbacksTest, CapturedFramesReportTheirSizeOnceAndScreenFramesStayOffTheLocalView) {
  ASSERT_TRUE(connect(false));  // no camera runs: only these frames arrive
  Side& side = *caller_;
  webrtc::VideoFrame big = blackFrame(1280, 720), small = blackFrame(640, 480);
  const int local = side.app.localFrames.load();
  side.peer.onCapturedFrame(big, false);
  side.peer.onCapturedFrame(small, false);
  side.peer.onCapturedFrame(small, false);
  EXPECT_EQ(side.app.count("size1280x720local"), 1);
  EXPECT_EQ(side.app.count("size640x480local"), 1);
  EXPECT_EQ(side.app.localFrames.load() - local, 3);
  // A shared screen's frame is counted and sized but not shown as the camera view.
  const int32_t captured = side.peer.callStats()->captureFrames.count();
  side.peer.onCapturedFrame(small, true);
  EXPECT_EQ(side.app.localFrames.load() - local, 3);
  EXPECT_EQ(side.peer.callStats()->captureFrames.count(), captured + 1);
}

TEST_F(PeerCallbacksTest, DeviceEventsReachTheApplication) {
  ASSERT_TRUE(connect(false));
  Side& side = *caller_;
  auto mic = rora::GenericAudioDevice::create(0, "mic A", "a");
  auto speaker = rora::GenericAudioDevice::create(1, "speaker B", "b");
  auto camera = rora::makeVideoDevice("c", "cam C");
  side.peer.onRecordDeviceAdded(mic);
  side.peer.onRecordDeviceRemoved(mic);
  side.peer.onPlayoutDeviceAdded(speaker);
  side.peer.onPlayoutDeviceRemoved(speaker);
  side.peer.onRecordDeviceChanged(mic, true);
  side.peer.onPlayoutDeviceChanged(speaker, false);
  side.peer.onRecordLevel(7);
  side.peer.onSpeakerVolume(10);
  side.peer.onSpeechWhileMuted();
  side.peer.onVideoDeviceAdded(camera);
  side.peer.onVideoDeviceRemoved(camera);
  side.peer.onVideoDeviceSelected(camera, 2);
  for (const char* e : {"micIn mic A", "micOut mic A", "spkIn speaker B", "spkOut speaker B", "micNow mic A 1",
                        "spkNow speaker B 0", "micLevel 7", "spkVolume 10",
                        "speechMuted", "camIn cam C", "camOut cam C", "camNow cam C 2"})
    EXPECT_EQ(side.app.count(e), 1) << e;
}

TEST_F(PeerCallbacksTest, OversizedEncodedAudioIsDroppedAndLogged) {
  testing_support::LogCapture log;
  ASSERT_TRUE(connect(false));
  std::vector<uint8_t> payload(rora::Peer::kMaxEncodedAudioBytes + 1, 0x55);
  caller_->peer.onEncodedAudio(webrtc::kAudioFrameSpeech, 111, 960, payload.data(), payload.size(), nullptr);
  EXPECT_EQ(log.count("Too large audio frame:1537"), 1);
  caller_->peer.onEncodedAudio(webrtc::kAudioFrameSpeech, 111, 1920, payload.data(), payload.size() - 1, nullptr);
  EXPECT_FALSE(log.has("Too large audio frame:1536"));
}

TEST_F(PeerCallbacksTest, EncoderSettingsOfTheAudioSessionReachTheDevice) {
  ASSERT_TRUE(connect(false));
  rora::Peer& peer = caller_->peer;
  rora::AudioDevice& device = *caller_->audio;
  const int bitrate = device.getEncodeBitrate();
  peer.onAudioRateChange(0, 40);  // the frame time only
  EXPECT_EQ(device.getFrameTime(), 40);
  EXPECT_EQ(device.getEncodeBitrate(), bitrate);
  peer.onAudioRateChange(24000, 0);  // the bitrate only, in kbit/s
  EXPECT_EQ(device.getEncodeBitrate(), 24);
  EXPECT_EQ(device.getFrameTime(), 40);
}

TEST_F(PeerCallbacksTest, UnconvertibleFramesOfAnotherTypeAreOnlyLogged) {
  testing_support::LogCapture log;
  ASSERT_TRUE(connect(true));
  for (int i = 0; i < 3; ++i) caller_->peer.onCaptureIssue(11);
  rora::Peer::waitForCaptureFallback();
  EXPECT_EQ(log.count("Failed to convert vidType: 11"), 3);
  // Only the second report started the fallback; the count is not reset for this type.
  EXPECT_EQ(log.count("Failed video type not handled, 11"), 1);
  caller_->peer.onCaptureIssue(11);
  rora::Peer::waitForCaptureFallback();
  EXPECT_EQ(log.count("Failed video type not handled, 11"), 1);
}

TEST_F(PeerCallbacksTest, SecondMjpegFailureRestartsTheCameraAndVideoGoesOn) {
  ASSERT_TRUE(connect(true, engineConfig(",\"maxWidth\":320,\"maxHeight\":240")));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  caller_->peer.onCaptureIssue(10);  // the first is only logged
  rora::Peer::waitForCaptureFallback();
  caller_->peer.onCaptureIssue(10);
  rora::Peer::waitForCaptureFallback();
  rora::MediaStats m;
  EXPECT_TRUE(waitUntil(
      [&] {
        m = caller_->peer.controller().sampledMedia();
        return m.encodeWidth == 320 && m.encodeHeight == 240;
      },
      5000))
      << m.encodeWidth << "x" << m.encodeHeight;
  const int64_t before = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= before + 10; }, 10000));
}

TEST_F(PeerCallbacksTest, VideoSessionSamplesReachTheStatistics) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 30; }, 15000));
  for (Side* side : {caller_.get(), callee_.get()}) {
    const rora::CallStats& stats = *side->peer.callStats();
    EXPECT_TRUE(waitUntil([&] { return stats.targetVideoBitrate.load() > 0; }, 10000));
    // The round trips come from the session's RTCP, one sample each.
    EXPECT_TRUE(waitUntil([&] { return stats.videoRtt.count() >= 2; }, 10000));
    EXPECT_GT(stats.videoRtt.min(), 0);
  }
  EXPECT_TRUE(caller_->peer.hasStatsMonitor());
}

// A profile change is recorded and its frame rate thins the captured frames.
TEST_F(PeerCallbacksTest, ProfileChangeIsRecordedAndThinsTheCapturedFrames) {
  ASSERT_TRUE(connect(true));
  rora::Peer& peer = caller_->peer;
  const int fps = peer.frameRateTarget();
  ASSERT_TRUE(peer.setBandwidthProfile(1));
  EXPECT_EQ(peer.callStats()->bandwidthProfileId.load(), 1);
  ASSERT_TRUE(peer.lastBandwidthProfile());
  EXPECT_EQ(peer.lastBandwidthProfile()->id, 1);
  EXPECT_EQ(peer.frameRateTarget(), peer.lastBandwidthProfile()->fps);
  EXPECT_NE(peer.frameRateTarget(), fps);
}

// A camera that stalls for 750 ms and then runs at 30 fps again may not reach the encoder at its
// full rate while the peer's frame rate limiter still reads the input rate of the stalled second:
// the encoder sizes its frames for the profile's rate, so twice the frames are twice the bits on the
// link. In no second more than the profile's rate and one pass.
TEST_F(PeerCallbacksTest, CapturedFramesAfterACameraStallKeepTheProfilesFrameRate) {
  ASSERT_TRUE(connect(true));
  caller_->camera->stopCapture();  // only these frames arrive
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(peer.setBandwidthProfile(4));
  const int target = peer.frameRateTarget();
  ASSERT_EQ(target, peer.lastBandwidthProfile()->fps);
  ASSERT_LT(target, 30);
  webrtc::VideoFrame frame = blackFrame(640, 360);
  std::vector<int64_t> kept;
  auto camera = [&](int frames) {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      if (peer.onCapturedFrame(frame, false)) kept.push_back(rora::currentTimeMs());
      next += std::chrono::milliseconds(33);
      std::this_thread::sleep_until(next);
    }
  };
  camera(75);
  std::this_thread::sleep_for(std::chrono::milliseconds(750));
  const int64_t resumed = rora::currentTimeMs();
  camera(45);
  ASSERT_EQ(peer.frameRateTarget(), target);
  ASSERT_FALSE(kept.empty());
  for (int64_t from = resumed - 1000; from <= kept.back(); from += 10) {
    const auto inSecond =
        std::count_if(kept.begin(), kept.end(), [&](int64_t t) { return t >= from && t < from + 1000; });
    EXPECT_LE(inSecond, target + 1) << "the second from " << from - resumed << " ms after the stall";
  }
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::waitUntil;

// With "audioEncodeWorker" the microphone's raw frames are encoded on the peer's own queue.
TEST_F(PeerCallbacksTest, RawAudioFramesTakeTheEncodeQueueAndTheToneStillArrives) {
  testing_support::LogCapture log;
  ASSERT_TRUE(connect(false, engineConfig(",\"audioEncodeWorker\":true")));
  const size_t from = speaker_.size();
  ASSERT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 50; }, 10000));
  double hz = 0;
  speaker_.loudBlocks(from, &hz);
  EXPECT_NEAR(hz, kToneHz, 100);
  EXPECT_GT(caller_->peer.queuedRawAudioFrames(), 50);
  // 480 samples of 8 bytes fill the 3840-byte item; one sample more is too large.
  std::vector<int16_t> samples(481 * 4, 100);
  rora::Peer& peer = callee_->peer;
  const struct {
    size_t samplesPerChannel;
    bool taken;
  } cases[] = {{480, true}, {481, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samplesPerChannel);
    const int64_t before = peer.queuedRawAudioFrames();
    peer.onRecordedAudio(samples.data(), c.samplesPerChannel, 8, 4, 48000, 0, 0, 0, false);
    // The device's own frames keep coming: only the size decides whether this one was taken.
    EXPECT_EQ(log.has("Too large audio raw size:" + std::to_string(c.samplesPerChannel * 8)), !c.taken);
    if (c.taken) {
      EXPECT_GT(peer.queuedRawAudioFrames(), before);
    }
  }
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::waitUntil;

// The device's NACK requests leave only while the "audioNack" setting is on; a sent one is counted.
TEST_F(PeerCallbacksTest, AudioNackRequestsFollowTheSettingAndAreCounted) {
  for (bool engineNack : {true, false}) {
    SCOPED_TRACE(engineNack ? "engine NACK on" : "engine NACK off");
    ASSERT_TRUE(connect(false, engineConfig(engineNack ? "" : ",\"audioNack\":false")));
    rora::Peer& peer = caller_->peer;
    ASSERT_TRUE(waitUntil([&] { return peer.callStats()->audioPacketsReceived.count() > 20; }, 10000));
    // Requests sent count as "NACKAud" (as the video's count as "NACKVid").
    const rora::AtomicInt64& sent = peer.callStats()->audioNackTotal;
    peer.sendNackForPeer(0, {});  // nothing to ask for
    EXPECT_EQ(sent.get(), 0);
    peer.sendNackForPeer(0, {5, 6, 7});
    EXPECT_EQ(sent.get(), engineNack ? 1 : 0);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// The decoder's NACK requests reach the partner; a sent one is counted.
TEST_F(PeerCallbacksTest, VideoNackRequestsReachThePartnerAndAreCounted) {
  ASSERT_TRUE(connect(true));
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(waitUntil([&] { return peer.partnerFramesDecoded() >= 5; }, 10000));
  const uint16_t sequenceNumbers[] = {5, 6, 7};
  const int64_t before = peer.callStats()->videoNackTotal.get();
  peer.resendPackets(sequenceNumbers, 3);
  EXPECT_EQ(peer.callStats()->videoNackTotal.get(), before + 1);
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

// Sharing the screen turns the coding module's frame dropper on whatever "frameDropper" says; the
// camera's settings then bring the configured value back.
TEST_F(PeerCallbacksTest, ScreenSharingTurnsTheFrameDropperOnAndTheStopRestoresIt) {
  ASSERT_TRUE(connect(true, engineConfig(",\"frameDropper\":false")));
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 5; }, 10000));
  EXPECT_FALSE(peer.codingFrameDropperOn());
  peer.startShareScreen("main");
  ASSERT_TRUE(peer.sharingScreen());
  EXPECT_TRUE(peer.codingFrameDropperOn());
  peer.stopShareScreen();
  EXPECT_FALSE(peer.codingFrameDropperOn());
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

}  // namespace
}  // namespace peer_test
