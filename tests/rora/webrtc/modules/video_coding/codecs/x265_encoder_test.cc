/*
 * Checks an x265 encoder wrapper and an H.265 decoder, separately and as a pair. Pattern frames go
 * through the encoder, and the collected images are inspected as NAL units or decoded, in one test
 * by both the decoder under test and an independent reference. Rate and preset tests read the x265
 * parameters instead of the output. The factory test changes process-wide switches and has to
 * restore them for the tests that follow.
 */
#include <gtest/gtest.h>

#include <x265.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "rora/common/hevc_switch.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/h265_decoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/x265_encoder_impl.h"
#include "tests/support/video/hevc_sps_writer.h"
#include "tests/rora/webrtc/modules/video_coding/codecs/codec_test_settings.h"
#include "tests/support/video/video_test_support.h"

namespace webrtc {
namespace {

using test::EncodedCollector;
using test::H265TestSettings;
using test::MakePatternFrame;

const std::vector<FrameType> kHevcKey = {kVideoFrameKey};

// Types keep stream order, which the key frame test relies on when it looks at the first three and
// the last.
std::vector<int> HevcNalTypes(const test::CapturedImage& image) {
  std::vector<int> types;
  for (const auto& nal : test::SplitAnnexB(image.data.data(), image.data.size())) {
    types.push_back(test::H265NalType(image.data.data(), nal));
  }
  return types;
}

// Encodes `count` pattern frames (key frame requested at `key_at`) and returns the images.
std::vector<test::CapturedImage> EncodeFrames(VideoCodec settings, int count, int key_at = -1) {
  X265EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  EXPECT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  // The default key_at of -1 matches no index, so no key frame is requested.
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(encoder.Encode(MakePatternFrame(settings.width, settings.height, i), nullptr,
                             i == key_at ? &kHevcKey : nullptr),
              0);
  }
  return collector.images;
}

// The first case proves that the untouched settings pass, and the others spoil one condition each
// and expect -4, the value of WEBRTC_VIDEO_CODEC_ERR_PARAMETER. The bitrate case fails because the
// start rate of 200 exceeds the maximum of 100.
TEST(X265EncoderTest, InitValidation) {
  struct Case {
    void (*change)(VideoCodec&);
    int cores;
    int32_t expected;
  } cases[] = {
      {[](VideoCodec&) {}, 1, 0},
      {[](VideoCodec& c) { c.maxFramerate = 0; }, 1, -4},
      {[](VideoCodec& c) { c.maxBitrate = 100; c.startBitrate = 200; }, 1, -4},
      {[](VideoCodec& c) { c.width = 0; }, 1, -4},
      {[](VideoCodec& c) { c.height = 0; }, 1, -4},
      {[](VideoCodec&) {}, 0, -4},
  };
  for (const Case& c : cases) {
    VideoCodec settings = H265TestSettings(160, 96);
    c.change(settings);
    X265EncoderImpl encoder;
    EXPECT_EQ(encoder.InitEncode(&settings, c.cores, 1200), c.expected);
  }
  X265EncoderImpl encoder;
  EXPECT_EQ(encoder.InitEncode(nullptr, 1, 1200), -4);
  EXPECT_EQ(encoder.Encode(MakePatternFrame(160, 96, 0), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  EXPECT_EQ(encoder.SetRates(500, 30), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
}

TEST(X265EncoderTest, TuneListIsAcceptedAndUnknownPresetFallsBack) {
  VideoCodec settings = H265TestSettings(160, 96);
  X265EncoderImpl listed;
  ASSERT_EQ(listed.InitEncode(&settings, 1, 1200), 0);
  ASSERT_NE(listed.params(), nullptr);
  EXPECT_EQ(listed.params()->maxCUSize, 64u);     // veryfast, not ultrafast
  EXPECT_NEAR(listed.params()->rc.ipFactor, 1.1, 1e-6);  // grain
  // With no B-frames and no lookahead, x265 need not wait for later frames before it can code one.
  EXPECT_EQ(listed.params()->bframes, 0);
  EXPECT_EQ(listed.params()->lookaheadDepth, 0);
  EXPECT_EQ(listed.params()->bRepeatHeaders, 1);

  SetCodecText(settings.encoderPreset, sizeof(settings.encoderPreset), "ludicrous");
  X265EncoderImpl fallback;
  ASSERT_EQ(fallback.InitEncode(&settings, 1, 1200), 0);
  EXPECT_EQ(fallback.params()->maxCUSize, 32u);  // ultrafast
  // 1.4 is the x265 default, so the grain tuning is not in effect after the fallback.
  EXPECT_NEAR(fallback.params()->rc.ipFactor, 1.4, 1e-6);
}

// The limits apply to the requested rate first, and the result is then multiplied by 30 / fps.
// With a maximum of 500, a request of 600 at 15 fps becomes 500 and then 1000, so the x265 value
// may exceed the maximum. A minimum of 800 likewise gives 1600, and a maximum of 0 means no upper
// limit.
TEST(X265EncoderTest, SetRatesScalesByFrameRateAfterLimits) {
  struct Case {
    unsigned maxKbps, minKbps;
    uint32_t bitrate, fps;
    int expected;
  } cases[] = {{3000, 50, 600, 15, 1200}, {500, 50, 600, 15, 1000}, {3000, 800, 600, 15, 1600},
               {3000, 50, 600, 30, 600}, {0, 50, 9000, 30, 9000}};
  for (const Case& c : cases) {
    VideoCodec settings = H265TestSettings(160, 96, 300);
    settings.maxBitrate = c.maxKbps;
    settings.minBitrate = c.minKbps;
    X265EncoderImpl encoder;
    ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
    EXPECT_EQ(encoder.SetRates(c.bitrate, c.fps), 0);
    EXPECT_EQ(encoder.params()->rc.bitrate, c.expected) << c.bitrate << "@" << c.fps;
  }
  VideoCodec settings = H265TestSettings(160, 96, 300);
  X265EncoderImpl encoder;
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  // The frame rate is a divisor in the scaling, so zero is refused.
  EXPECT_EQ(encoder.SetRates(600, 0), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
}

TEST(X265EncoderTest, KeyFrameRequestGivesIdrWithParameterSets) {
  std::vector<test::CapturedImage> images = EncodeFrames(H265TestSettings(160, 96), 10, 6);
  ASSERT_EQ(images.size(), 10u);
  for (size_t i = 0; i < images.size(); ++i) {
    const bool key = i == 0 || i == 6;
    EXPECT_EQ(images[i].image._frameType, key ? kVideoFrameKey : kVideoFrameDelta) << i;
    std::vector<int> types = HevcNalTypes(images[i]);
    ASSERT_FALSE(types.empty());
    if (key) {
      ASSERT_GE(types.size(), 4u);
      // Types 32, 33 and 34 are VPS, SPS and PPS, and 19 and 20 are the two IDR kinds. Checking
      // only the first three and the last leaves room for SEI units between them.
      EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 3), (std::vector<int>{32, 33, 34}));
      EXPECT_TRUE(types.back() == 19 || types.back() == 20) << types.back();
    } else {
      // Types 16 to 23 are reserved for random access pictures, so a delta picture must be below
      // 16.
      EXPECT_LT(types.back(), 16) << i;
    }
    ASSERT_EQ(images[i].fragments.size(), 1u);
    EXPECT_EQ(images[i].fragments[0].second, images[i].data.size());
    EXPECT_FALSE(images[i].hasCodecInfo);
  }
}

TEST(X265EncoderTest, RoundTripThroughAdapterAndReferenceDecoder) {
  const int w = 320, h = 180, frames = 12;
  VideoCodec settings = H265TestSettings(w, h, 1200);
  settings.encodeThreads = 2;  // frame threads: output arrives late and keeps its own stamps
  X265EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  for (int i = 0; i < frames; ++i) ASSERT_EQ(encoder.Encode(MakePatternFrame(w, h, i), nullptr, nullptr), 0);
  // The encoder is not flushed, so up to two frames may still be inside it. The later checks
  // therefore compare with the number of collected images, not with 12.
  ASSERT_GE(collector.images.size(), static_cast<size_t>(frames - 2));

  std::unique_ptr<H265Decoder> decoder(H265Decoder::Create());
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->decoderKind(), kDecoderKindFFmpegH265);
  test::DecodedCollector decoded;
  decoder->RegisterDecodeCompleteCallback(&decoded);
  ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
  const CodecSpecificInfo info = test::InfoFor(kVideoCodecH265);
  test::ReferenceDecoder reference("hevc");
  for (auto& image : collector.images) {
    image.image.ssrc = 77;
    ASSERT_EQ(decoder->Decode(image.image, false, nullptr, &info, 0), 0);
    ASSERT_TRUE(reference.decode(image.data.data(), image.data.size()));
  }
  reference.flush();
  // The decoder under test gets no flush, so it must have delivered one frame per Decode call by
  // now.
  ASSERT_EQ(decoded.frames.size(), collector.images.size());
  ASSERT_EQ(reference.frames.size(), collector.images.size());
  EXPECT_TRUE(decoded.frames[0].isKeyFrame);
  EXPECT_EQ(decoded.frames[0].ssrc, 77u);
  EXPECT_EQ(rora::VideoGlobalStats::decoderCodec, 10);
  for (size_t i = 0; i < decoded.frames.size(); ++i) {
    // Pattern frames can be rebuilt from their index. The timestamp checks would fail if late
    // output took the stamp of the frame being submitted.
    const VideoFrame source = MakePatternFrame(w, h, static_cast<int>(i));
    EXPECT_EQ(collector.images[i].image._timeStamp, source.timestamp()) << i;
    EXPECT_EQ(decoded.frames[i].timestamp(), source.timestamp()) << i;
    EXPECT_EQ(decoded.frames[i].width(), w);
    EXPECT_EQ(decoded.frames[i].height(), h);
    EXPECT_GT(test::FramePsnr(source, decoded.frames[i]), 32.0) << i;
    // Both decoders read the same bytes and should agree almost exactly, while the bound against
    // the source allows for coding loss.
    EXPECT_GT(test::FramePsnr(decoded.frames[i], reference.frames[i]), 60.0) << i;
  }
}

// One decoder reads all six images. A new picture size needs a new SPS, so the image at index 3
// must bring its own parameter sets and start with a key frame.
TEST(X265EncoderTest, SizeChangeReconfiguresInPlace) {
  VideoCodec settings = H265TestSettings(320, 192);
  X265EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, i), nullptr, nullptr), 0);
  for (int i = 3; i < 6; ++i) ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, i), nullptr, nullptr), 0);
  ASSERT_EQ(collector.images.size(), 6u);
  EXPECT_EQ(collector.images[3].image._encodedWidth, 160u);
  test::ReferenceDecoder reference("hevc");
  for (const auto& image : collector.images) ASSERT_TRUE(reference.decode(image.data.data(), image.data.size()));
  reference.flush();
  ASSERT_EQ(reference.frames.size(), 6u);
  EXPECT_EQ(reference.frames[5].width(), 160);
  EXPECT_EQ(reference.frames[5].height(), 96);
  EXPECT_GT(test::FramePsnr(MakePatternFrame(160, 96, 5), reference.frames[5]), 30.0);
}

TEST(H265DecoderTest, FactoryHonoursDecoderMode) {
  rora::VideoGlobalStats::hevcDecoderUnavailable = 0;
  rora::VideoGlobalStats::hevcDecoderMode = 1;
  EXPECT_EQ(H265Decoder::Create(), nullptr);
  EXPECT_EQ(rora::VideoGlobalStats::hevcDecoderUnavailable, 1);
  EXPECT_EQ(rora::hevcDisabled.load(), 1);
  // EXPECT checks do not end the test, so this reset runs even after a failure above. A value left
  // at 1 would leak into later tests.
  rora::hevcDisabled.store(0);
  rora::VideoGlobalStats::hevcDecoderMode = 0;
  rora::VideoGlobalStats::hevcDecoderUnavailable = 0;
  std::unique_ptr<H265Decoder> decoder(H265Decoder::Create());
  EXPECT_NE(decoder, nullptr);
  EXPECT_EQ(rora::VideoGlobalStats::hevcDecoderUnavailable, 0);
}

TEST(H265DecoderTest, ParameterSetsAloneDeliverNothing) {
  std::vector<test::CapturedImage> images = EncodeFrames(H265TestSettings(160, 96), 1);
  auto nals = test::SplitAnnexB(images[0].data.data(), images[0].data.size());
  ASSERT_GE(nals.size(), 4u);
  EncodedImage headers = images[0].image;
  // Cutting at the start code of the fourth unit leaves just the VPS, SPS and PPS, which come
  // first in a key frame.
  headers._length = nals[3].startCodeOffset;
  H265DecoderImpl decoder;
  test::DecodedCollector decoded;
  decoder.RegisterDecodeCompleteCallback(&decoded);
  VideoCodec settings = H265TestSettings(160, 96);
  ASSERT_EQ(decoder.InitDecode(&settings, 1), 0);
  const CodecSpecificInfo info = test::InfoFor(kVideoCodecH265);
  EXPECT_EQ(decoder.Decode(headers, false, nullptr, &info, 0), 0);
  EXPECT_TRUE(decoded.frames.empty());
}

// A 4:4:4 stream made with x265 directly.
std::vector<uint8_t> Encode444Frame(int w, int h) {
  x265_param* param = x265_param_alloc();
  x265_param_default_preset(param, "ultrafast", "zerolatency");
  param->sourceWidth = w;
  param->sourceHeight = h;
  param->fpsNum = 30;
  param->fpsDenom = 1;
  param->internalCsp = X265_CSP_I444;
  param->logLevel = X265_LOG_NONE;
  param->bRepeatHeaders = 1;
  // The profile is applied after the chroma format is set, because x265 checks the two against
  // each other.
  x265_param_apply_profile(param, "main444-8");
  x265_encoder* encoder = x265_encoder_open(param);
  x265_picture* picture = x265_picture_alloc();
  x265_picture_init(param, picture);
  // 4:4:4 has full-size chroma, so the buffer holds three planes of w * h bytes, 12288 in total
  // for 64x64, all mid-grey.
  std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3, 128);
  for (int p = 0; p < 3; ++p) {
    picture->planes[p] = planes.data() + static_cast<size_t>(p) * w * h;
    picture->stride[p] = w;
  }
  std::vector<uint8_t> out;
  x265_nal* nals = nullptr;
  uint32_t count = 0;
  // A result of 0 means no output yet. The loop then passes a null picture, which flushes the
  // encoder, until it returns units or a negative error.
  int result = x265_encoder_encode(encoder, &nals, &count, picture, nullptr);
  while (result == 0) result = x265_encoder_encode(encoder, &nals, &count, nullptr, nullptr);
  // The payloads belong to the encoder, so they are copied before it is closed. An encoding error
  // leaves the result empty, which the caller checks.
  for (uint32_t i = 0; result > 0 && i < count; ++i) out.insert(out.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
  x265_picture_free(picture);
  x265_encoder_close(encoder);
  x265_param_free(param);
  return out;
}

TEST(H265DecoderTest, NonPlanar420OutputIsRefused) {
  std::vector<uint8_t> stream = Encode444Frame(64, 64);
  ASSERT_FALSE(stream.empty());
  H265DecoderImpl decoder;
  test::DecodedCollector decoded;
  decoder.RegisterDecodeCompleteCallback(&decoded);
  VideoCodec settings = H265TestSettings(64, 64);
  ASSERT_EQ(decoder.InitDecode(&settings, 1), 0);
  EncodedImage image;
  image._buffer = stream.data();
  image._length = stream.size();
  image._frameType = kVideoFrameKey;
  const CodecSpecificInfo info = test::InfoFor(kVideoCodecH265);
  // The refusal is also reported on stdout, so capture must start before Decode. The search below
  // depends on the exact message text.
  testing::internal::CaptureStdout();
  EXPECT_EQ(decoder.Decode(image, false, nullptr, &info, 0), WEBRTC_VIDEO_CODEC_ERR_OUTPUT_FORMAT);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("decoded format not support"), std::string::npos);
  EXPECT_TRUE(decoded.frames.empty());
}

}  // namespace
}  // namespace webrtc
