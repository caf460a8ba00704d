// Lip sync over the audio device's voice channels: the adapter's operations, the switch of the
// video session, and a back-to-back call whose video arrives late.
#include "rora/media_session/video_audio_sync.h"

#include <gtest/gtest.h>

#include "platform/voice/audio_device_module.h"
#include "rora/audio_engine/audio_device.h"
#include "tests/rora/media_session/session_pair.h"
#include "tests/support/log_capture.h"

namespace media_test {
namespace {

constexpr int kPartner = 7;

class VideoAudioSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rora::AudioDeviceSettings settings;
    settings.deviceLayer = webrtc::AudioDeviceModule::kFile;
    settings.audioEngine = false;
    settings.sampleRate = 16000;
    settings.channels = 1;
    webrtc::FileAudioEnvironment::instance().setManualPacing(true);
    device_ = rora::AudioDevice::instance();
    ASSERT_TRUE(device_->initialize(settings));
    ASSERT_TRUE(device_->startPlayout());
    channel_ = device_->newPeerJoin(kPartner);
    ASSERT_GE(channel_, 0);
  }
  void TearDown() override {
    device_->stopDevice();
  device_->removeAllPartnerChannels();
    device_.reset();
    rora::AudioDevice::releaseInstance();
    webrtc::FileAudioEnvironment::instance().reset();
  }
  int minimumDelay() {
    int ms = -1;
    device_->withVoiceChannel(channel_, [&](webrtc::voe::Channel& c) { ms = c.MinimumPlayoutDelayMs(); });
    return ms;
  }
  std::shared_ptr<rora::AudioDevice> device_;
  int channel_ = -1;
};

TEST_F(VideoAudioSyncTest, ChannelOperations) {
  testing_support::LogCapture log;
  rora::AudioRtpRtcp audio(rora::AudioRtpRtcp::Config{});
  rora::VideoAudioSync sync(device_.get(), audio.rtpRtcpModule(), audio.rtpReceiver());
  EXPECT_EQ(sync.SetMinimumPlayoutDelay(channel_, 150), 0);
  EXPECT_EQ(minimumDelay(), 150);
  int jitter = -1, playout = -1;
  EXPECT_EQ(sync.GetDelayEstimate(channel_, &jitter, &playout), 0);
  EXPECT_GE(jitter, 0);
  EXPECT_EQ(playout, 0);

  // A channel that does not exist: -1 with the channel and the value in the log.
  EXPECT_EQ(sync.SetMinimumPlayoutDelay(99, 120), -1);
  EXPECT_TRUE(log.has("Set minimum playout delay fail to locale channel:99, delay:120"));
  EXPECT_EQ(sync.GetDelayEstimate(99, &jitter, &playout), -1);
  EXPECT_TRUE(log.any("Get delay estimate fail to locale channel:99"));

  // Switched off: no lookup, no line.
  log.clear();
  sync.setEnabled(false);
  EXPECT_EQ(sync.GetDelayEstimate(channel_, &jitter, &playout), -1);
  EXPECT_EQ(sync.GetDelayEstimate(99, &jitter, &playout), -1);
  EXPECT_TRUE(log.messages().empty());

  // The audio module and receiver come back for any channel id.
  for (int id : {channel_, 99, -1}) {
    webrtc::RtpRtcp* module = nullptr;
    webrtc::RtpReceiver* receiver = nullptr;
    EXPECT_EQ(sync.GetRtpRtcp(id, &module, &receiver), 0);
    EXPECT_EQ(module, audio.rtpRtcpModule());
    EXPECT_EQ(receiver, audio.rtpReceiver());
  }
}

TEST_F(VideoAudioSyncTest, LateVideoRaisesTheAudioPlayoutDelayTowardsIt) {
  testing_support::LogCapture log;
  SessionPair pair({.videoExtraDelayMs = 300, .audioDevice = device_.get()});
  Endpoint& b = pair.b();
  ASSERT_EQ(b.video().configureAvSync(channel_, pair.a().audio().localSsrc()), 0);
  // The partner's audio plays out of its voice channel, 10 ms at a time.
  b.audioSink = [this](const uint8_t* payload, size_t size, const webrtc::RTPHeader& header) {
    device_->insertAudioPacket(kPartner, header, payload, size);
  };
  pair.sim().Every(10, []() { webrtc::FileAudioEnvironment::instance().pump(1); });
  EXPECT_TRUE(log.has("Audio video sync config successfully"));
  uint32_t index = 0;
  pair.sim().Every(20, [&]() { pair.a().sendAudioFrame(index++); });
  auto frames = std::make_shared<int>(0);
  pair.sim().Every(33, [&pair, frames]() { pair.a().sendVideoFrame((*frames)++ % 60 == 0, 1500); });
  const int baseDelay = minimumDelay();
  std::vector<int> targets;
  int relative = 0, targetAudio = 0, targetVideo = 0;
  pair.sim().Every(1000, [&]() {
    b.video().syncModule()->getStats(&relative, &targetAudio, &targetVideo);
    targets.push_back(targetAudio);
  });
  pair.sim().RunFor(15000);
  ASSERT_FALSE(targets.empty());
  // Video runs about 300 ms behind: the audio delay grows towards it, a bounded step at a time,
  // to at least the relative delay and at most one step past the relative delay on top of the
  // channel's own delay; the voice channel follows within its maximum.
  EXPECT_GT(relative, 200);
  EXPECT_LT(relative, 400);
  int previous = 0;
  for (int t : targets) {
    EXPECT_GE(t, previous);
    EXPECT_LE(t - previous, webrtc::StreamSynchronization::kMaxChangeMs);
    previous = t;
  }
  EXPECT_GE(targets.back(), relative - webrtc::StreamSynchronization::kFilterThresholdMs);
  EXPECT_LE(targets.back(), relative + baseDelay + webrtc::StreamSynchronization::kMaxChangeMs);
  EXPECT_EQ(minimumDelay(), std::min(targets.back(), 500));

  // Switched off, the delays stay where they are.
  b.video().setAvSyncActive(true);
  const int frozen = minimumDelay();
  pair.sim().RunFor(3000);
  EXPECT_EQ(minimumDelay(), frozen);
}

struct NoBitrate : webrtc::BitrateObserver {
  void OnNetworkChanged(uint32_t, uint8_t, int64_t) override {}
};

// The owner may let its audio session go while a media thread still holds the video session: the
// video session's lip sync keeps reading the audio module it was made with, so it keeps that
// session until it goes itself.
TEST_F(VideoAudioSyncTest, AVideoSessionKeepsTheAudioSessionItSynchronisesWith) {
  netsim::Simulation sim;
  SimProcessThread thread(&sim);
  NoBitrate observer;
  auto cc = makeController(sim, 1, &observer);
  rora::WebRtcVideoCoding coding;
  rora::AudioRtpRtcp::Config audioConfig;
  audioConfig.processThread = &thread;
  audioConfig.clock = sim.clock();
  auto audio = std::make_shared<rora::AudioRtpRtcp>(audioConfig);
  audio->setLocalSsrc(0xA0001);
  webrtc::RtpRtcp* const audioModule = audio->rtpRtcpModule();
  std::weak_ptr<rora::AudioRtpRtcp> watch = audio;
  auto video = [&] {
    rora::VideoRtpRtcp::Config videoConfig;
    videoConfig.processThread = &thread;
    videoConfig.congestionController = cc.get();
    videoConfig.videoCoding = &coding;
    videoConfig.audioDevice = device_.get();
    videoConfig.audioSession = audio;
    videoConfig.clock = sim.clock();
    return std::make_unique<rora::VideoRtpRtcp>(videoConfig);
  }();
  ASSERT_EQ(video->configureAvSync(channel_, 0xA0001), 0);
  audio.reset();
  EXPECT_FALSE(watch.expired());
  webrtc::RtpRtcp* module = nullptr;
  webrtc::RtpReceiver* receiver = nullptr;
  ASSERT_EQ(video->avSync()->GetRtpRtcp(channel_, &module, &receiver), 0);
  EXPECT_EQ(module, audioModule);
  sim.RunFor(3000);  // lip-sync steps on the process thread
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(module->SSRC(), 0xA0001u);
  video.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace media_test
