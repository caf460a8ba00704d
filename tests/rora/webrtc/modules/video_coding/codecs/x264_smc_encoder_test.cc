/*
 * Runs a simulcast H.264 encoder on synthetic pattern frames and checks what reaches its
 * completion callback. A typical test builds settings, registers a collector, calls InitEncode and
 * Encode, then inspects the collected images and the bytes of their streams. Some tests read
 * bitrates back from the encoder, others pass a stream to an independent decoder. The send quality
 * ties these together, as it decides which streams are produced and how a total bitrate is
 * divided.
 */
#include <gtest/gtest.h>

#include "platform/rtc/time_utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/x264smc/x264_smc_encoder_impl.h"
#include "tests/rora/webrtc/modules/video_coding/codecs/codec_test_settings.h"
#include "tests/support/video/video_test_support.h"

namespace webrtc {
namespace {

using test::EncodedCollector;
using test::HasIdr;
using test::LayeredTestSettings;
using test::LayerSpec;
using test::MakePatternFrame;

// Stream 0 is half size with a range of 100 to 300 kbps, and stream 1 is full size with 500 to
// 1200 kbps.
VideoCodec TwoStreams(int width, int height, unsigned start_kbps) {
  return LayeredTestSettings(width, height, start_kbps,
                             {LayerSpec{1, 2, 100, 300, 30, 2}, LayerSpec{1, 1, 500, 1200, 30, 2}});
}

// A quality's range starts with the lower stream at its maximum and its own stream at its minimum.
// For id 3 that is 300 + 500 = 800 kbps, up to 300 + 1200 = 1500. A start of 700 is below 800 and
// selects quality 0, while 1000 selects quality 3.
TEST(X264SmcEncoderTest, QualityTableAndStartQuality) {
  struct Case {
    unsigned start;
    int quality;
    int bitrate0;
    int bitrate1;
  } cases[] = {{700, 0, 300, 500}, {1000, 3, 300, 700}, {5000, 3, 300, 1200}, {50, 0, 50, 500}};
  // Stream 1 gets what stream 0 leaves, held within 500 to 1200: 700 leaves 400, which is raised
  // to 500. Stream 0 is capped at 300 but not raised to its minimum here, so a start of 50 stays
  // 50.
  for (const Case& c : cases) {
    VideoCodec settings = TwoStreams(320, 192, c.start);
    X264SmcEncoderImpl encoder;
    EncodedCollector collector;
    encoder.RegisterEncodeCompleteCallback(&collector);
    ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
    const auto& table = encoder.qualityTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].qualityId, 0);
    EXPECT_EQ(table[0].lowerKbps, 100);
    EXPECT_EQ(table[0].upperKbps, 300);
    EXPECT_EQ(table[1].qualityId, 3);
    EXPECT_EQ(table[1].lowerKbps, 800);
    EXPECT_EQ(table[1].upperKbps, 1500);
    EXPECT_EQ(encoder.streamBitrate(0), c.bitrate0) << c.start;
    EXPECT_EQ(encoder.streamBitrate(1), c.bitrate1) << c.start;
    // The first frame goes out at the start quality.
    ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), 0);
    // The ids in this table step by 3 per stream, so quality 3 maps to spatial index 1.
    EXPECT_EQ(collector.images.back().image.targetSpatialIndex, c.quality / 3) << c.start;
  }
}

// Scaled sides are rounded down to even numbers, which keeps half-size chroma planes whole. 854 /
// 2 = 427 becomes 426, and 320 / 3 = 106.67 becomes 106.
TEST(X264SmcEncoderTest, StreamGeometry) {
  struct Case {
    int width, height, num, den;
    int streamWidth, streamHeight;
  } cases[] = {{1280, 720, 1, 2, 640, 360}, {720, 1280, 1, 2, 360, 640}, {854, 480, 1, 2, 426, 240},
               {640, 360, 1, 4, 160, 90}, {320, 180, 1, 3, 106, 60}};
  for (const Case& c : cases) {
    VideoCodec settings = LayeredTestSettings(c.width, c.height, 300, {LayerSpec{c.num, c.den, 100, 300, 30, 0}});
    X264SmcEncoderImpl encoder;
    EncodedCollector collector;
    encoder.RegisterEncodeCompleteCallback(&collector);
    ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
    ASSERT_EQ(encoder.Encode(MakePatternFrame(c.width, c.height, 0), nullptr, nullptr), 0);
    EXPECT_EQ(collector.images.back().layers[0].width, static_cast<uint32_t>(c.streamWidth)) << c.width << "x" << c.height;
    EXPECT_EQ(collector.images.back().layers[0].height, static_cast<uint32_t>(c.streamHeight)) << c.width << "x" << c.height;
  }
}

// Each case breaks one field of otherwise valid settings, so a wrong result points to that field.
TEST(X264SmcEncoderTest, RefusesSettingsBeyondItsArrays) {
  struct Case {
    const char* name;
    void (*change)(VideoCodec&);
  } cases[] = {
      {"five streams", [](VideoCodec& c) { c.numberOfSimulcastStreams = 5; }},
      {"no streams", [](VideoCodec& c) { c.numberOfSimulcastStreams = 0; }},
      {"no temporal layers", [](VideoCodec& c) { c.numberOfTemporalLayers = 0; }},
      {"zero denominator", [](VideoCodec& c) { c.spatialLayers[1].scaling_factor_den = 0; }},
      {"negative numerator", [](VideoCodec& c) { c.spatialLayers[0].scaling_factor_num = -1; }},
      {"bad profile", [](VideoCodec& c) { c.profileH264 = 7; }},
  };
  for (const Case& c : cases) {
    VideoCodec settings = TwoStreams(320, 192, 700);
    c.change(settings);
    X264SmcEncoderImpl encoder;
    EXPECT_EQ(encoder.InitEncode(&settings, 1, 1200), WEBRTC_VIDEO_CODEC_ERR_PARAMETER) << c.name;
  }
}

TEST(X264SmcEncoderTest, PresetIndexOutsideTableFallsBack) {
  VideoCodec settings = TwoStreams(320, 192, 700);
  settings.spatialLayers[0].presetIndex = 12;
  settings.spatialLayers[1].presetIndex = -3;
  X264SmcEncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  EXPECT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), 0);
}

// The checks depend on call order. After InitEncode, Encode still reports uninitialized until a
// callback is registered, and only then does the empty frame reach the parameter check.
TEST(X264SmcEncoderTest, EncodeRefusals) {
  VideoCodec settings = TwoStreams(320, 192, 700);
  X264SmcEncoderImpl encoder;
  EncodedCollector collector;
  EXPECT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  EXPECT_EQ(encoder.SetRates(500, 30), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  EXPECT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  encoder.RegisterEncodeCompleteCallback(&collector);
  EXPECT_EQ(encoder.Encode(VideoFrame(), nullptr, nullptr), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
}

TEST(X264SmcEncoderTest, StreamsUpToQualityDecodeAtTheirSizes) {
  // The start rate of 2000 kbps is above the sum of the maxima, 150 + 400 + 1200 = 1750, so the
  // top quality is chosen and all three streams are sent.
  VideoCodec settings = LayeredTestSettings(
      640, 360, 2000, {LayerSpec{1, 4, 50, 150, 30, 1}, LayerSpec{1, 2, 100, 400, 30, 1}, LayerSpec{1, 1, 300, 1200, 30, 1}});
  X264SmcEncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  const int frames = 8;
  for (int i = 0; i < frames; ++i) {
    VideoFrame frame = MakePatternFrame(640, 360, i);
    frame.ssrc = 55;
    ASSERT_EQ(encoder.Encode(frame, nullptr, nullptr), 0);
  }
  ASSERT_EQ(collector.images.size(), static_cast<size_t>(frames));
  const int widths[] = {160, 320, 640};
  const int heights[] = {90, 180, 360};
  for (int layer = 0; layer < 3; ++layer) {
    // Each layer is an H.264 stream of its own, so it needs a separate decoder that sees its bytes
    // from the first frame on. The flush below releases pictures the decoder may still hold.
    test::ReferenceDecoder reference("h264");
    for (const auto& image : collector.images) {
      const test::CapturedLayer& data = image.layers[layer];
      ASSERT_FALSE(data.data.empty()) << layer;
      EXPECT_EQ(data.width, static_cast<uint32_t>(widths[layer]));
      ASSERT_TRUE(reference.decode(data.data.data(), data.data.size()));
    }
    reference.flush();
    ASSERT_EQ(reference.frames.size(), static_cast<size_t>(frames)) << layer;
    EXPECT_EQ(reference.frames[0].width(), widths[layer]);
    EXPECT_EQ(reference.frames[0].height(), heights[layer]);
  }
  const test::CapturedImage& last = collector.images.back();
  EXPECT_EQ(last.image.targetSpatialIndex, 2);
  EXPECT_EQ(last.image.spatialIndex, 2);
  EXPECT_EQ(last.image._encodedWidth, 640u);
  EXPECT_EQ(last.layers[3].data.size(), 0u);
  // The image's own buffer holds the layers back to back.
  size_t total = last.layers[0].data.size() + last.layers[1].data.size() + last.layers[2].data.size();
  EXPECT_EQ(last.data.size(), total);
  EXPECT_EQ(0, memcmp(last.data.data(), last.layers[0].data.data(), last.layers[0].data.size()));
  ASSERT_EQ(last.fragments.size(), 1u);
  EXPECT_EQ(last.fragments[0].second, total);
  EXPECT_EQ(collector.images[0].image._frameType, kVideoFrameKey);
  EXPECT_EQ(collector.images[0].layers[2].frameType, kVideoFrameKey);
  EXPECT_EQ(last.image._timeStamp, MakePatternFrame(640, 360, frames - 1).timestamp());
  {
    // The per-stream statistics are shared, so the lock is held for the lookup and the read.
    rtc::CritScope lock(&rora::VideoGlobalStats::streamStatsLock);
    EXPECT_EQ(rora::VideoGlobalStats::streamStatsFor(55).hardwareEncoder, 0);
  }

  // The top stream is close to the source.
  test::ReferenceDecoder top("h264");
  for (const auto& image : collector.images) top.decode(image.layers[2].data.data(), image.layers[2].data.size());
  top.flush();
  EXPECT_GT(test::FramePsnr(MakePatternFrame(640, 360, frames - 1), top.frames.back()), 30.0);
}

// A real switch must restart the streams being sent with an IDR, since a receiver moving to a
// stream has no earlier pictures to predict from.
TEST(X264SmcEncoderTest, SendQualityChangesAtNextFrameWithKeyFrames) {
  VideoCodec settings = TwoStreams(320, 192, 1500);
  X264SmcEncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, i), nullptr, nullptr), 0);
  EXPECT_EQ(collector.images.back().image.targetSpatialIndex, 1);

  encoder.setSendQuality(7);  // no such quality: nothing changes
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 3), nullptr, nullptr), 0);
  EXPECT_EQ(collector.images.back().image.targetSpatialIndex, 1);
  EXPECT_FALSE(HasIdr(collector.images.back().layers[1].data));
  encoder.setSendQuality(0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 4), nullptr, nullptr), 0);
  // This reference points into the images vector, which the next Encode can reallocate, so it must
  // not be used after that call.
  const test::CapturedImage& low = collector.images.back();
  EXPECT_TRUE(HasIdr(low.layers[0].data));
  EXPECT_TRUE(low.layers[1].data.empty());
  EXPECT_EQ(low.image.targetSpatialIndex, 0);

  encoder.setSendQuality(3);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 5), nullptr, nullptr), 0);
  const test::CapturedImage& high = collector.images.back();
  EXPECT_TRUE(HasIdr(high.layers[0].data));
  EXPECT_TRUE(HasIdr(high.layers[1].data));
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 6), nullptr, nullptr), 0);
  EXPECT_FALSE(HasIdr(collector.images.back().layers[1].data));
}

// SetRates keeps quality 3 from the 1500 kbps start. Stream 0 therefore stays at its maximum of
// 300 even for a total of 200, and stream 1 gets the remainder held within 500 to 1200: 1000 - 300
// = 700, while 200 - 300 is raised to 500.
TEST(X264SmcEncoderTest, SetRatesSplitsBitrateOverStreams) {
  VideoCodec settings = TwoStreams(320, 192, 1500);
  X264SmcEncoderImpl encoder;
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  struct Case {
    uint32_t bitrate;
    int bitrate0;
    int bitrate1;
  } cases[] = {{1000, 300, 700}, {200, 300, 500}, {5000, 300, 1200}};
  for (const Case& c : cases) {
    EXPECT_EQ(encoder.SetRates(c.bitrate, 30), 0);
    EXPECT_EQ(encoder.streamBitrate(0), c.bitrate0) << c.bitrate;
    EXPECT_EQ(encoder.streamBitrate(1), c.bitrate1) << c.bitrate;
  }
  // A quality change applied by SetRates leaves stream 1 alone and asks for a key frame.
  encoder.setSendQuality(0);
  // At quality 0 stream 0 takes the total itself, so 80 is raised to its minimum of 100. Stream 1
  // still has 1200 from the last case of the loop.
  EXPECT_EQ(encoder.SetRates(80, 30), 0);
  EXPECT_EQ(encoder.streamBitrate(0), 100);
  EXPECT_EQ(encoder.streamBitrate(1), 1200);
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), 0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 1), nullptr, nullptr), 0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 2), nullptr, nullptr), 0);
  EXPECT_TRUE(HasIdr(collector.images[0].layers[0].data));
  EXPECT_TRUE(collector.images[0].layers[1].data.empty()) << "quality 0 sends stream 0 alone";
  EXPECT_FALSE(HasIdr(collector.images[2].layers[0].data));
}

// The two lookups give different answers, 120 at 20 fps against 60 at 10 fps, so a test can tell
// from the output which one the encoder used. Calls are recorded in order as stream and bitrate
// pairs.
class FixedProfiler : public LayerBandwidthProfiler {
 public:
  bool getLayerProfile(int stream, int bitrate, int* fps, int* shortSide) override {
    targetCalls.push_back({stream, bitrate});
    *fps = 20;
    *shortSide = 120;
    // The outputs are written even when the answer is false, so the caller must go by the return
    // value.
    return answer;
  }
  bool getLayerProfileForBitrate(int stream, int bitrate, int* fps, int* shortSide) override {
    lowerCalls.push_back({stream, bitrate});
    *fps = 10;
    *shortSide = 60;
    return answer;
  }
  bool answer = true;
  std::vector<std::pair<int, int>> targetCalls;
  std::vector<std::pair<int, int>> lowerCalls;
};

// The profiler gives the short side, and the long side is scaled and cut to even: 320 * 60 / 180 =
// 106.67 gives 106, and 320 * 120 / 180 = 213.33 gives 212.
TEST(X264SmcEncoderTest, LayerProfilerDecidesSizesAndRates) {
  VideoCodec settings = TwoStreams(320, 180, 1500);
  // Declared ahead of the encoder so that it is destroyed after it, as the settings hold a raw
  // pointer.
  FixedProfiler provider;
  settings.layerSizeProvider = &provider;
  X264SmcEncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  // Initialisation asks the lower form for every stream.
  EXPECT_EQ(provider.lowerCalls, (std::vector<std::pair<int, int>>{{0, 300}, {1, 1200}}));
  EXPECT_TRUE(provider.targetCalls.empty());
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 180, 0), nullptr, nullptr), 0);
  EXPECT_EQ(collector.images.back().layers[1].width, 106u);
  EXPECT_EQ(collector.images.back().layers[1].height, 60u);
  EXPECT_EQ(encoder.streamTargetFps(1), 10);

  // Drops the calls made during initialisation. In SetRates the top stream uses the target lookup
  // with 1000 - 300 = 700, and the stream below it uses the lower one with its 300.
  provider.lowerCalls.clear();
  EXPECT_EQ(encoder.SetRates(1000, 30), 0);
  EXPECT_EQ(provider.lowerCalls, (std::vector<std::pair<int, int>>{{0, 300}}));
  EXPECT_EQ(provider.targetCalls, (std::vector<std::pair<int, int>>{{1, 700}}));
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 180, 1), nullptr, nullptr), 0);
  EXPECT_EQ(collector.images.back().layers[1].width, 212u);
  EXPECT_EQ(collector.images.back().layers[1].height, 120u);
  EXPECT_EQ(encoder.streamTargetFps(1), 20);
  EXPECT_EQ(encoder.streamBitrate(1), 700);

  provider.answer = false;
  // If accepted, this call would give stream 1 a rate of 1400 - 300 = 1100.
  EXPECT_EQ(encoder.SetRates(1400, 30), 0);
  EXPECT_EQ(encoder.streamBitrate(1), 700);  // declined: unchanged
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 180, 2), nullptr, nullptr), 0);
  // Stream 1 as decoded since its new size: both frames at 212x120.
  test::ReferenceDecoder reference("h264");
  // Image 0 is skipped because stream 1 was 106x60 there. Decoding from image 1 works only if the
  // resize began with a key frame.
  for (size_t i = 1; i < collector.images.size(); ++i)
    ASSERT_TRUE(reference.decode(collector.images[i].layers[1].data.data(), collector.images[i].layers[1].data.size()));
  reference.flush();
  ASSERT_EQ(reference.frames.size(), 2u);
  EXPECT_EQ(reference.frames.back().width(), 212);
  EXPECT_EQ(reference.frames.back().height(), 120);
}

// Frames offered at 30 fps on a fake clock; counts the frames each stream encoded in the second
// half of a two-second run.
std::vector<int> EncodedPerStream(VideoCodec settings, int seconds) {
  // With a fake clock, frame pacing depends on the 33 ms steps below and not on machine speed.
  rtc::ScopedFakeClock clock;
  X264SmcEncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  EXPECT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  std::vector<int> counts(settings.numberOfSimulcastStreams, 0);
  for (int i = 0; i < 30 * seconds; ++i) {
    clock.AdvanceTimeMillis(33);
    EXPECT_EQ(encoder.Encode(MakePatternFrame(settings.width, settings.height, i), nullptr, nullptr), 0);
    // For three seconds, counting starts at i = 60 and covers the last 30 frames, after the rate
    // control has had time to settle.
    if (i < 30 * (seconds - 1)) continue;
    // An empty layer means the stream skipped this frame. The callback must still fire then, or
    // back() would return the previous image and count it twice.
    for (size_t s = 0; s < counts.size(); ++s) counts[s] += collector.images.back().layers[s].data.empty() ? 0 : 1;
  }
  return counts;
}

// 2000 kbps covers both maxima, so frames missing from stream 0 come from its 15 fps limit and not
// from the send quality.
TEST(X264SmcEncoderTest, RateLimiterThinsStreamToItsFrameRate) {
  VideoCodec settings = LayeredTestSettings(320, 192, 2000, {LayerSpec{1, 2, 100, 300, 15, 1}, LayerSpec{1, 1, 300, 1200, 30, 1}});
  std::vector<int> counts = EncodedPerStream(settings, 3);
  EXPECT_NEAR(counts[0], 15, 2);
  EXPECT_GE(counts[1], 29);  // input runs at 30.3 fps (33 ms steps)
}

// The sign of the frame rate selects the mode: -15 still gives about 15 frames a second, but the
// results go to the screen counters and the ordinary ones get no samples.
TEST(X264SmcEncoderTest, NegativeFrameRateRunsFrameDropperAndScreenStatistics) {
  // The counters are global to the process, so samples left by earlier tests would break the zero
  // checks.
  rora::VideoGlobalStats::reset();
  VideoCodec settings = LayeredTestSettings(320, 192, 1300, {LayerSpec{1, 1, 100, 1200, -15, 1}});
  std::vector<int> counts = EncodedPerStream(settings, 3);
  EXPECT_NEAR(counts[0], 15, 2);
  EXPECT_EQ(rora::VideoGlobalStats::screenHardwareEncoder, 0);
  EXPECT_EQ(rora::VideoGlobalStats::hardwareEncoder, -1);
  EXPECT_GT(rora::VideoGlobalStats::screenEncodeTime.sampleCount(), 0);
  EXPECT_EQ(rora::VideoGlobalStats::encodeTime.sampleCount(), 0);
  EXPECT_GT(rora::VideoGlobalStats::screenLayerEncodeTime[0].sampleCount(), 0);
  EXPECT_EQ(rora::VideoGlobalStats::layerEncodeTime[0].sampleCount(), 0);
}

// The scaling fractions are applied again to the incoming frame, so a 160x96 input gives streams
// of 80x48 and 160x96 without a new InitEncode.
TEST(X264SmcEncoderTest, InputSizeChangeResizesEveryStream) {
  VideoCodec settings = TwoStreams(320, 192, 1500);
  X264SmcEncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), 0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, 1), nullptr, nullptr), 0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, 2), nullptr, nullptr), 0);
  EXPECT_EQ(collector.images.back().layers[0].width, 80u);
  EXPECT_EQ(collector.images.back().layers[0].height, 48u);
  EXPECT_EQ(collector.images.back().layers[1].width, 160u);
  for (int layer = 0; layer < 2; ++layer) {
    test::ReferenceDecoder reference("h264");
    // A fresh decoder starts at the first resized image, so that image must carry a key frame and
    // parameter sets for both streams.
    for (size_t i = 1; i < collector.images.size(); ++i) {
      const auto& data = collector.images[i].layers[layer].data;
      ASSERT_TRUE(reference.decode(data.data(), data.size()));
    }
    reference.flush();
    ASSERT_EQ(reference.frames.size(), 2u);
    EXPECT_EQ(reference.frames[0].width(), layer == 0 ? 80 : 160);
  }
  EXPECT_EQ(collector.images[1].image._encodedWidth, 160u);
}

}  // namespace
}  // namespace webrtc
