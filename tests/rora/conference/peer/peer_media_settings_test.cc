// The engine configuration reaching the coders and the audio processing of a real call, the
// statistics figures that the codec rules read, the video recorder and the shared worker thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

#include "rora/common/video_global_stats.h"
#include "tests/rora/conference/peer/peer_call_fixture.h"

namespace peer_test {
namespace {

using testing_support::waitUntil;

class PeerSettingsTest : public PeerCallTest {};

// Frames the callee renders during the next `ms` milliseconds.
int64_t renderedDuring(Side& side, int ms) {
  const int64_t before = side.peer.renderedFrames();
  waitUntil([] { return false; }, ms);
  return side.peer.renderedFrames() - before;
}

// "h264Decoder" picks the partner's H.264 decoder for the whole process; the profile and level
// reach the x264 settings and the stream still decodes at full quality.
TEST_F(PeerSettingsTest, DecoderSwitchAndH264ProfileReachTheCoders) {
  struct Case {
    int h264Decoder;
    int decoderKind;  // 0 OpenH264, 1 FFmpeg
    int profile, level;
  };
  for (const Case& c : {Case{0, 0, 0, 2}, Case{1, 1, 2, 4}}) {
    SCOPED_TRACE(c.h264Decoder);
    std::ostringstream extra;
    extra << ",\"h264Decoder\":" << c.h264Decoder << ",\"profileH264\":" << c.profile << ",\"levelH264\":" << c.level
          << ",\"qpMax\":38";
    ASSERT_TRUE(connect(true, engineConfig(extra.str())));
    EXPECT_EQ(rora::VideoGlobalStats::h264DecoderChoice.load(), c.h264Decoder);
    const webrtc::VideoCodec settings = caller_->peer.encoderSettings();
    EXPECT_EQ(settings.profileH264, c.profile);
    EXPECT_EQ(settings.levelH264, c.level);
    EXPECT_EQ(settings.qpMax, 38u);
    ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 15; }, 15000));
    EXPECT_EQ(callee_->peer.decoderKind(), c.decoderKind);
    EXPECT_GE(bestPatternPsnr(callee_->peer.lastPartnerFrame()), 30.0);
    // The statistics name the decoder's codec as the engine numbers it.
    ASSERT_TRUE(waitUntil([&] { return callee_->peer.controller().sampledMedia().vidDecCodecId == rora::kCodecIdH264; }, 5000));
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
  // The next call's preparation starts from the defaults again.
  rora::Peer::resetDecoderSwitches();
  EXPECT_EQ(rora::VideoGlobalStats::h264DecoderChoice.load(), 0);
  EXPECT_EQ(rora::VideoGlobalStats::hevcDecoderMode.load(), 2);
}

// The x265 texts reach the H.265 encoder when the call switches to it.
TEST_F(PeerSettingsTest, H265SettingsComeFromTheConfiguration) {
  ASSERT_TRUE(connect(true, engineConfig(",\"vieHevcEncEnable\":2,\"x265Preset\":\"superfast\","
                                         "\"x265Tune\":\"zerolatency\"")));
  caller_->peer.controller().setPartnerHevcDecodeState(1);  // the partner decodes H.265
  caller_->peer.onPartnerHevcDecodeState(1);
  ASSERT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH265);
  const webrtc::VideoCodec settings = caller_->peer.encoderSettings();
  EXPECT_STREQ(settings.encoderPreset, "superfast");
  EXPECT_STREQ(settings.encoderTune, "zerolatency");
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.decoderKind() == 2; }, 10000));
  const int64_t from = callee_->peer.renderedFrames();
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= from + 15; }, 10000));
  EXPECT_GE(bestPatternPsnr(callee_->peer.lastPartnerFrame()), 30.0);
}

// The per-second encode time reaches the statistics, and the codec check's slow-encode watch
// moves a slow H.265 encoder back to H.264; a limit the encoder stays under changes nothing.
TEST_F(PeerSettingsTest, SlowEncodeWatchFiresOnTheMeasuredEncodeTime) {
  struct Case {
    int limitMs;
    bool slow;
  };
  for (const Case& c : {Case{1, true}, Case{100000, false}}) {
    SCOPED_TRACE(c.limitMs);
    // One frame thread makes each encode call wait for its own frame (a pipelined encoder returns at
    // once while it keeps up), so the figure is x265's whole encode time: several milliseconds, where
    // the figure counts whole milliseconds and 0 reads as no figure.
    ASSERT_TRUE(connect(true, engineConfig(",\"vieHevcEncEnable\":2,\"x265Preset\":\"ultrafast\",\"encodeThread\":1,"
                                           "\"vieMaxSlowDurMs\":200,"
                                           "\"vieMaxEncodeTimeMs\":" + std::to_string(c.limitMs))));
    ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 5; }, 10000));
    // The partner decodes H.265: only the encode time can move the encoder back.
    caller_->peer.controller().setPartnerHevcDecodeState(1);
    caller_->peer.onPartnerHevcDecodeState(1);
    ASSERT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH265);
    // The figure is there within a few periods.
    ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().sampledMedia().videoEncodeTime > 0; }, 10000));
    if (c.slow) {
      ASSERT_TRUE(waitUntil([&] { return caller_->peer.encoderCodec() == rora::kCodecIdH264; }, 15000));
      EXPECT_TRUE(caller_->peer.encoderSlow());
      // The partner's decoder followed.
      EXPECT_TRUE(waitUntil([&] { return callee_->peer.decoderKind() == 0; }, 10000));
    } else {
      // Three more statistics periods with the figure under the limit: still H.265.
      const int lines = caller_->app.statsJson.load();
      ASSERT_TRUE(waitUntil([&] { return caller_->app.statsJson.load() >= lines + 3; }, 15000));
      EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH265);
      EXPECT_FALSE(caller_->peer.encoderSlow());
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
}

struct Processing {
  VoiceApmOptions options{};
  int suppression = -1, likelihood = -1, mode = -1, target = -1, compression = -1;
  bool enabled[7] = {};
  bool read(rora::AudioDevice& device) {
    return device.processingState(&options, &suppression, &likelihood, &mode, &target, &compression, enabled);
  }
};

// The gain settings of the configuration are the audio processing's: the target level of a
// video call and of an audio call, the compression gain, both gain stages.
TEST_F(PeerSettingsTest, GainControlSettingsReachTheAudioProcessing) {
  struct Case {
    bool video;
    int target;
  };
  for (const Case& c : {Case{false, 7}, Case{true, 6}}) {
    SCOPED_TRACE(c.video);
    ASSERT_TRUE(connect(c.video, engineConfig(",\"agcGain\":12,\"agcTargetLevel\":6,\"agcTargetLevelInternal\":7,"
                                              "\"agc2Enabled\":true,\"agc2FixedDigitalGaindB\":5")));
    Processing p;
    ASSERT_TRUE(p.read(*callee_->audio));
    EXPECT_EQ(p.target, c.target);
    EXPECT_EQ(p.compression, 12);
    EXPECT_EQ(p.options.agc1_enabled, 1);
    EXPECT_EQ(p.options.agc2_enabled, 1);
    EXPECT_EQ(p.options.agc2_fixed_digital_gain_db, 5);
    EXPECT_EQ(callee_->peer.controller().sampledMedia().agcGain, 12);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
}

// "opusComplex" is the complexity the encoder of the call's voice runs at, on both sides and for
// the 48 kHz codec too; a value below 0 is the highest.
TEST_F(PeerSettingsTest, TheVoiceEncoderRunsAtTheConfiguredComplexity) {
  struct Case {
    const char* extra;
    int complexity;
  };
  for (const Case& c : {Case{"", 5}, Case{",\"opusComplex\":2", 2}, Case{",\"opusComplex\":-1", 10},
                        Case{",\"opusComplex\":3,\"audioSampleRate\":48000,\"audioChannel\":2", 3}}) {
    SCOPED_TRACE(c.extra);
    ASSERT_TRUE(connect(false, engineConfig(c.extra)));
    EXPECT_EQ(caller_->audio->sendEncoderComplexity(), c.complexity);
    EXPECT_EQ(callee_->audio->sendEncoderComplexity(), c.complexity);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
}

// The automatic gain adjuster stays disabled after set-up: with "autoAgc" on, every statistics
// period gives the device the configured gain again and no proposal is made, whatever the
// microphone level.
TEST_F(PeerSettingsTest, WithAutomaticGainOnTheConfiguredGainIsReappliedAndNoneProposed) {
  ASSERT_TRUE(connect(false, engineConfig(",\"agcGain\":30,\"autoAgc\":true,\"autoAgcIntervalMs\":1000,"
                                          "\"autoAgcThreshold\":0,\"autoAgcMaxGain\":90,\"voiceDetect\":true")));
  auto m = [&] { return callee_->peer.controller().sampledMedia(); };
  ASSERT_TRUE(waitUntil([&] { return m().inputLevel > 0; }, 15000));
  // Each round sets another gain by hand; the next period puts the configured one back.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    callee_->audio->setAgcLevel(12 + round);
    ASSERT_TRUE(waitUntil([&] { return callee_->audio->getAgcLevel() == 30; }, 10000))
        << callee_->audio->getAgcLevel() << ", proposed " << m().agcAdjustedGain;
  }
  EXPECT_EQ(m().agcAdjustedGain, -1) << "no gain was proposed";
  EXPECT_EQ(m().agcGain, 30);
  Processing p;
  ASSERT_TRUE(p.read(*callee_->audio));
  EXPECT_EQ(p.compression, 30);
}

std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* f = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), f)) out += buffer;
    pclose(f);
  }
  return out;
}

// The recorder writes the partner's video beside the file camera's file; ffprobe reads it back
// as raw video of the received size with the frames written.
TEST_F(PeerSettingsTest, VideoRecorderWritesThePartnersVideoToAY4mFile) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 5; }, 10000));
  ASSERT_TRUE(callee_->peer.startVideoRecorder());
  const std::string path = callee_->peer.videoRecorderPath();
  EXPECT_EQ(path, y4m_.substr(0, y4m_.size() - 4) + "-recorded.y4m");
  const int64_t from = callee_->peer.renderedFrames();
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= from + 20; }, 10000));
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);  // closes the recording
  EXPECT_TRUE(callee_->peer.videoRecorderPath().empty());
  const std::string probe =
      run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,"
          "nb_read_frames -of csv=p=0 '" + path + "' 2>&1");
  int w = 0, h = 0, n = 0;
  char codec[32] = {};
  ASSERT_EQ(std::sscanf(probe.c_str(), "%31[^,],%d,%d,%d", codec, &w, &h, &n), 4) << probe;
  EXPECT_STREQ(codec, "rawvideo");
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_GE(n, 15);
}

TEST_F(PeerSettingsTest, RecorderNeedsAFileCamera) {
  ASSERT_TRUE(connect(true));
  testing_support::LogCapture log;
  callee_->peer.changeVideoDevice(rora::makeVideoDevice("cam-0", "Front camera"));
  EXPECT_FALSE(callee_->peer.startVideoRecorder());
  EXPECT_TRUE(log.any("Init Video Recorder Device Fail"));
  EXPECT_TRUE(callee_->peer.videoRecorderPath().empty());
}

// Camera switches wait their turn on the process-wide shared worker: while a job holds it, the
// camera keeps capturing; once it is free the stop runs and the partner's video stops.
TEST_F(PeerSettingsTest, CameraSwitchesRunOnTheSharedWorkerThread) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  std::shared_ptr<rora::WebRtcThread> worker = rora::WebRtcThread::acquire();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> busy{false};
  std::thread holder([&] {
    worker->invoke([&] {
      busy = true;
      released.wait();
    });
  });
  ASSERT_TRUE(waitUntil([&] { return busy.load(); }, 5000));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    caller_->peer.stopCapture(true);
    stopped = true;
  });
  EXPECT_FALSE(waitUntil([&] { return stopped.load(); }, 300));
  const int local = caller_->app.localFrames.load();
  EXPECT_TRUE(waitUntil([&] { return caller_->app.localFrames.load() > local + 3; }, 5000));  // still capturing
  release.set_value();
  holder.join();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  renderedDuring(*callee_, 500);  // frames already on their way
  EXPECT_EQ(renderedDuring(*callee_, 1000), 0);
  const int stoppedAt = caller_->app.localFrames.load();
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(caller_->app.localFrames.load(), stoppedAt);  // the camera is off
  caller_->peer.stopCapture(false);
  EXPECT_TRUE(waitUntil([&] { return renderedDuring(*callee_, 300) > 0; }, 5000));
}


}  // namespace
}  // namespace peer_test
