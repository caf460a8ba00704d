/*
 * Checks the x264 encoder adapter: which settings it accepts, how they turn into x264 parameters,
 * and how pictures are packed, stamped and delivered. The usual order is to register an
 * EncodedCollector, call InitEncode and then Encode each frame, after which the collected images
 * are split into NAL units or decoded and compared with the source by PSNR. Settings start from
 * H264TestSettings, and a test changes the fields it is about. The last suite sends an encoded
 * stream through H264Decoder with two different decoder choices and compares both with a reference
 * decoder.
 */
#include <gtest/gtest.h>

#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264_decoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/x264_encoder_impl.h"
#include "tests/rora/webrtc/modules/video_coding/codecs/codec_test_settings.h"
#include "tests/support/video/video_test_support.h"

namespace webrtc {
namespace {

using test::EncodedCollector;
using test::H264TestSettings;
using test::MakePatternFrame;

// Passed to Encode to request a key frame; the tests pass nullptr where they request nothing.
const std::vector<FrameType> kKey = {kVideoFrameKey};

// profile_idc of the first SPS in a stream, -1 when none.
int SpsProfileIdc(const std::vector<uint8_t>& stream) {
  for (const auto& nal : test::SplitAnnexB(stream.data(), stream.size())) {
    // NAL type 7 is an SPS. Its first byte is the NAL header and the second is profile_idc, so at
    // least two bytes are needed.
    if (test::H264NalType(stream.data(), nal) == 7 && nal.size > 1) return stream[nal.offset + 1];
  }
  return -1;
}

int SpsLevelIdc(const std::vector<uint8_t>& stream) {
  for (const auto& nal : test::SplitAnnexB(stream.data(), stream.size())) {
    // level_idc is the fourth byte, after the header, profile_idc and the constraint flags, hence
    // the larger minimum size. The value is ten times the level, so 31 means level 3.1.
    if (test::H264NalType(stream.data(), nal) == 7 && nal.size > 3) return stream[nal.offset + 3];
  }
  return -1;
}

// Lists the NAL unit types of one image in stream order, so tests can check both which units are
// present and how they are arranged.
std::vector<int> NalTypes(const test::CapturedImage& image) {
  std::vector<int> types;
  for (const auto& nal : test::SplitAnnexB(image.data.data(), image.data.size())) {
    types.push_back(test::H264NalType(image.data.data(), nal));
  }
  return types;
}

// One row of the init table: an edit to otherwise valid settings and the result it must lead to.
// Rows that expect an error leave the last two fields at 0, since the test returns before reading
// them.
struct InitCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*change)(VideoCodec&);
  int cores;
  int32_t expected;
  int levelIdc;    // checked in the SPS when the init succeeds
  int profileIdc;  // checked in the SPS when the init succeeds
};

// gtest finds this overload by argument lookup and prints the case name in messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class X264InitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(X264InitTest, ValidatesSettingsAndAppliesProfileAndLevel) {
  const InitCase& c = GetParam();
  VideoCodec settings = H264TestSettings(160, 96);
  c.change(settings);
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, c.cores, 1200), c.expected);
  // A refused init must leave the encoder uninitialised, even though a callback is registered and
  // the frame itself is valid.
  if (c.expected != 0) {
    EXPECT_EQ(encoder.Encode(MakePatternFrame(160, 96, 0), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
    return;
  }
  // The profile and level are read back from the SPS in the stream, so the test covers what x264
  // really signals and not just what was configured.
  ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, 0), nullptr, &kKey), 0);
  ASSERT_FALSE(collector.stream.empty());
  EXPECT_EQ(SpsLevelIdc(collector.stream), c.levelIdc);
  EXPECT_EQ(SpsProfileIdc(collector.stream), c.profileIdc);
}

// An expected value of -4 is WEBRTC_VIDEO_CODEC_ERR_PARAMETER. The level setting is an index: 0
// gives level_idc 13, 9 gives 52 and 10 is past the end. Bitrates are checked against each other
// only when there is a ceiling: a start of 200 over a maximum of 100 is refused, while a maximum
// of 0 means no ceiling and lets a start of 5000 through. The names become part of the test names,
// so they must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, X264InitTest,
    ::testing::Values(
        InitCase{"defaults", [](VideoCodec&) {}, 1, 0, 31, 66},
        // x264 signals the profile the I420 content needs within the allowed one.
        InitCase{"high444", [](VideoCodec& c) { c.profileH264 = 5; }, 1, 0, 31, 100},
        InitCase{"main", [](VideoCodec& c) { c.profileH264 = 1; }, 1, 0, 31, 77},
        InitCase{"profile6", [](VideoCodec& c) { c.profileH264 = 6; }, 1, -4, 0, 0},
        InitCase{"profileMinus2", [](VideoCodec& c) { c.profileH264 = -2; }, 1, -4, 0, 0},
        InitCase{"level9", [](VideoCodec& c) { c.levelH264 = 9; }, 1, 0, 52, 66},
        InitCase{"level0", [](VideoCodec& c) { c.levelH264 = 0; }, 1, 0, 13, 66},
        InitCase{"level10", [](VideoCodec& c) { c.levelH264 = 10; }, 1, -4, 0, 0},
        InitCase{"noFramerate", [](VideoCodec& c) { c.maxFramerate = 0; }, 1, -4, 0, 0},
        InitCase{"maxBelowStart", [](VideoCodec& c) { c.maxBitrate = 100; c.startBitrate = 200; }, 1, -4, 0, 0},
        InitCase{"noCeiling", [](VideoCodec& c) { c.maxBitrate = 0; c.startBitrate = 5000; }, 1, 0, 31, 66},
        InitCase{"noWidth", [](VideoCodec& c) { c.width = 0; }, 1, -4, 0, 0},
        InitCase{"noHeight", [](VideoCodec& c) { c.height = 0; }, 1, -4, 0, 0},
        InitCase{"noCores", [](VideoCodec&) {}, 0, -4, 0, 0}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST(X264EncoderTest, NullSettingsAreRefused) {
  X264EncoderImpl encoder;
  EXPECT_EQ(encoder.InitEncode(nullptr, 1, 1200), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
}

TEST(X264EncoderTest, PresetLevelSelectsPresetAndDeblocking) {
  struct Case {
    int presetLevel;
    int deblocking;
    int subpelRefine;  // distinguishes the presets
  } cases[] = {{1, 2, 0}, {2, 1, 1}, {3, 0, 2}, {4, 1, 6}, {5, 2, 8}};
  for (const Case& c : cases) {
    VideoCodec settings = H264TestSettings(160, 96);
    settings.presetLevel = c.presetLevel;
    // The preset text is set to a different preset on purpose, to show that the level overrides
    // it. In x264 placebo uses subpel refinement 11, a value that appears nowhere in the table
    // above.
    SetCodecText(settings.encoderPreset, sizeof(settings.encoderPreset), "placebo");
    X264EncoderImpl encoder;
    ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0) << c.presetLevel;
    EXPECT_EQ(encoder.params().i_deblocking_filter_alphac0, c.deblocking) << c.presetLevel;
    EXPECT_EQ(encoder.params().i_deblocking_filter_beta, c.deblocking) << c.presetLevel;
    EXPECT_EQ(encoder.params().analyse.i_subpel_refine, c.subpelRefine) << c.presetLevel;
    // InitEncode also publishes the level in the global statistics, which outlive the encoder.
    EXPECT_EQ(rora::VideoGlobalStats::encoderLevel, c.presetLevel);
  }
}

TEST(X264EncoderTest, UnknownPresetFallsBackToSuperfastAnimation) {
  VideoCodec settings = H264TestSettings(160, 96);
  SetCodecText(settings.encoderPreset, sizeof(settings.encoderPreset), "warp-speed");
  X264EncoderImpl encoder;
  // An unknown preset name is not an error: init succeeds and a default preset is used.
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  EXPECT_EQ(encoder.params().analyse.i_subpel_refine, 1);  // superfast
  // The deblocking filter stays on, with both strength offsets left neutral.
  EXPECT_EQ(encoder.params().i_deblocking_filter_alphac0, 0);
  EXPECT_EQ(encoder.params().b_deblocking_filter, 1);
}

TEST(X264EncoderTest, RateControlValues) {
  struct Case {
    int rateControl;
    // Only the value 1 selects constant rate factor; 0, 2 and 3 all end in average bitrate.
    int method;
  } cases[] = {{0, X264_RC_ABR}, {1, X264_RC_CRF}, {2, X264_RC_ABR}, {3, X264_RC_ABR}};
  for (const Case& c : cases) {
    VideoCodec settings = H264TestSettings(160, 96);
    settings.rateControl = c.rateControl;
    X264EncoderImpl encoder;
    ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
    EXPECT_EQ(encoder.params().rc.i_rc_method, c.method) << c.rateControl;
    // With an infinite key frame interval x264 inserts no periodic key frames, so the caller
    // decides when they appear. Without B-frames, pictures leave in the order they came in, which
    // the timestamp tests below rely on.
    EXPECT_EQ(encoder.params().i_keyint_max, X264_KEYINT_MAX_INFINITE);
    EXPECT_EQ(encoder.params().i_bframe, 0);
  }
}

TEST(X264EncoderTest, EncodeRefusals) {
  X264EncoderImpl encoder;
  EncodedCollector collector;
  VideoCodec settings = H264TestSettings(160, 96);
  EXPECT_EQ(encoder.Encode(MakePatternFrame(160, 96, 0), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  EXPECT_EQ(encoder.SetRates(500, 30), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  // No callback is registered yet, and still the empty frame gives the parameter error, so the
  // frame is checked before the callback. The valid frame that follows gets past that check and is
  // refused for the missing callback.
  EXPECT_EQ(encoder.Encode(VideoFrame(), nullptr, nullptr), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  EXPECT_EQ(encoder.Encode(MakePatternFrame(160, 96, 0), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  encoder.RegisterEncodeCompleteCallback(&collector);
  // The same kind of call is accepted once a callback exists, without another InitEncode.
  EXPECT_EQ(encoder.Encode(MakePatternFrame(160, 96, 0), nullptr, nullptr), 0);
  EXPECT_EQ(collector.images.size(), 1u);
  EXPECT_EQ(encoder.Release(), 0);
  EXPECT_EQ(encoder.Encode(MakePatternFrame(160, 96, 1), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
}

TEST(X264EncoderTest, SetRatesClampsToCeilingAndFloor) {
  VideoCodec settings = H264TestSettings(160, 96, 500);
  settings.maxBitrate = 1500;
  settings.minBitrate = 200;
  X264EncoderImpl encoder;
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  // 5000 is cut to the ceiling of 1500, and the VBV maximum rate follows the clamped value rather
  // than the requested one.
  EXPECT_EQ(encoder.SetRates(5000, 30), 0);
  EXPECT_EQ(encoder.params().rc.i_bitrate, 1500);
  EXPECT_EQ(encoder.params().rc.i_vbv_max_bitrate, 1500);
  // 100 is raised to the floor of 200. The VBV buffer of 200 kbit then holds one second at that
  // rate, and 15 fps is stored as a numerator of 15 * 1000 = 15000.
  EXPECT_EQ(encoder.SetRates(100, 15), 0);
  EXPECT_EQ(encoder.params().rc.i_bitrate, 200);
  EXPECT_EQ(encoder.params().rc.i_vbv_buffer_size, 200);
  EXPECT_EQ(encoder.params().i_fps_num, 15000u);
  // A zero frame rate is refused before anything is applied, so the bitrate stays at 200 and does
  // not become 800.
  EXPECT_EQ(encoder.SetRates(800, 0), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  EXPECT_EQ(encoder.params().rc.i_bitrate, 200);
}

TEST(X264EncoderTest, KeyFramesOnlyOnRequestAndFirstFrame) {
  VideoCodec settings = H264TestSettings(160, 96);
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  for (int i = 0; i < 12; ++i) {
    // Frame 8 is the only one with a request; frame 0 has to become a key frame by itself.
    ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, i), nullptr, i == 8 ? &kKey : nullptr), 0);
  }
  ASSERT_EQ(collector.images.size(), 12u);
  for (size_t i = 0; i < collector.images.size(); ++i) {
    const bool key = i == 0 || i == 8;
    std::vector<int> types = NalTypes(collector.images[i]);
    // Type 5 is an IDR slice. Looking into the stream as well as at _frameType makes sure the
    // label and the content agree.
    bool has_idr = std::find(types.begin(), types.end(), 5) != types.end();
    EXPECT_EQ(collector.images[i].image._frameType, key ? kVideoFrameKey : kVideoFrameDelta) << i;
    EXPECT_EQ(has_idr, key) << i;
  }
  // A requested key frame repeats the parameter sets.
  EXPECT_EQ(NalTypes(collector.images[8]), (std::vector<int>{7, 8, 5}));
}

TEST(X264EncoderTest, PacketModesGiveFragmentsAndCodecInfo) {
  // Each row gives a packet mode, whether codec info comes with the image, the packetization flags
  // in that info, and whether each NAL unit gets a fragment of its own.
  struct Case {
    int mode;
    bool hasInfo;
    uint8_t flags;
    bool perNal;
  } cases[] = {{1, true, 7, false}, {2, false, 0, false}, {3, true, 6, true}, {4, true, 3, true}};
  for (const Case& c : cases) {
    VideoCodec settings = H264TestSettings(160, 96);
    settings.packetMode = c.mode;
    X264EncoderImpl encoder;
    EncodedCollector collector;
    encoder.RegisterEncodeCompleteCallback(&collector);
    ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
    ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, 0), nullptr, nullptr), 0);
    // The second image is the one examined. Requesting a key frame makes it carry an SPS and a PPS
    // next to its slice, so there are several units to split.
    ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, 1), nullptr, &kKey), 0);
    ASSERT_EQ(collector.images.size(), 2u);
    const test::CapturedImage& image = collector.images[1];
    EXPECT_EQ(image.hasCodecInfo, c.hasInfo) << c.mode;
    if (c.hasInfo) {
      EXPECT_EQ(image.codecInfo.codecType, kVideoCodecH264);
      EXPECT_EQ(image.codecInfo.codecSpecific.H264.packetizationFlags, c.flags) << c.mode;
    }
    auto nals = test::SplitAnnexB(image.data.data(), image.data.size());
    if (!c.perNal) {
      ASSERT_EQ(image.fragments.size(), 1u);
      // In the whole-image modes the single fragment begins at byte 0 and therefore includes the
      // start codes.
      EXPECT_EQ(image.fragments[0], std::make_pair(size_t{0}, image.data.size()));
      continue;
    }
    // One fragment per NAL unit, skipping each start code; in mode 4 an SPS, a PPS and one slice.
    ASSERT_EQ(image.fragments.size(), nals.size()) << c.mode;
    if (c.mode == 4) {
      ASSERT_EQ(nals.size(), 3u);
    }
    for (size_t i = 0; i < nals.size(); ++i) {
      // The offset points behind the start code. If the image opens with a four-byte start code,
      // for instance, the first fragment starts at 4 and not at 0.
      EXPECT_EQ(image.fragments[i].first, nals[i].offset);
      EXPECT_EQ(image.fragments[i].second, nals[i].size);
    }
  }
}

TEST(X264EncoderTest, PacketModeCanChangeBetweenFrames) {
  VideoCodec settings = H264TestSettings(160, 96);
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, 0), nullptr, nullptr), 0);
  // The mode is switched without a new InitEncode and must apply from the next frame. The default
  // mode sends no codec info while mode 4 does, which makes the switch visible.
  encoder.setPacketMode(4);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, 1), nullptr, nullptr), 0);
  EXPECT_FALSE(collector.images[0].hasCodecInfo);
  EXPECT_TRUE(collector.images[1].hasCodecInfo);
}

TEST(X264EncoderTest, PacketMode3LimitsSliceSize) {
  VideoCodec settings = H264TestSettings(320, 192, 3000);
  settings.packetMode = 3;
  // A low quantizer limit together with constant rate factor keeps the picture large, so that it
  // has to be cut into many slices.
  settings.qpMax = 20;
  settings.rateControl = 1;
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 600), 0);
  // The slice limit is 100 bytes below the payload size of 600 given to InitEncode.
  EXPECT_EQ(encoder.params().i_slice_max_size, 500);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), 0);
  const test::CapturedImage& image = collector.images[0];
  // x264 keeps slices near the limit (its size estimate is approximate).
  size_t total = 0;
  for (const auto& fragment : image.fragments) total += fragment.second;
  EXPECT_GT(image.fragments.size(), 4u);
  // The average is checked and not each fragment, because single slices may overshoot the limit.
  // The small parameter set fragments count towards the average as well.
  EXPECT_LE(total / image.fragments.size(), 600u);
}

TEST(X264EncoderTest, OutputLargerThanOneRawPictureIsDelivered) {
  // 16x16 gives a 384-byte output buffer; the first IDR with its headers is larger.
  VideoCodec settings = H264TestSettings(16, 16, 3000);
  // With the quantizer capped at 0 x264 cannot save bits by coarser quantization, which pushes
  // this tiny picture over the buffer size.
  settings.qpMax = 0;
  settings.rateControl = 1;
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(16, 16, 0), nullptr, nullptr), 0);
  ASSERT_EQ(collector.images.size(), 1u);
  EXPECT_GT(collector.images[0].data.size(), 384u);
  test::ReferenceDecoder reference("h264");
  // Decoding at a high PSNR shows that the bytes beyond the first 384 arrived intact, which the
  // size check alone would not.
  ASSERT_TRUE(reference.decode(collector.stream.data(), collector.stream.size()));
  reference.flush();
  ASSERT_EQ(reference.frames.size(), 1u);
  EXPECT_GT(test::FramePsnr(MakePatternFrame(16, 16, 0), reference.frames[0]), 45.0);
}

TEST(X264EncoderTest, RateChangeTakesEffect) {
  VideoCodec settings = H264TestSettings(320, 192, 1500);
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  size_t high = 0, low = 0;
  for (int i = 0; i < 60; ++i) {
    // The rate drops to a tenth halfway through. Sizes are summed over frames 15 to 29 and 45 to
    // 59, so both windows have 15 frames and leave 15 frames before them for the rate control to
    // settle.
    if (i == 30) {
      ASSERT_EQ(encoder.SetRates(150, 30), 0);
    }
    ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, i), nullptr, nullptr), 0);
    if (i >= 15 && i < 30) {
      high += collector.images.back().data.size();
    } else if (i >= 45) {
      low += collector.images.back().data.size();
    }
  }
  // Half a second at 1500 kbit/s is about 94 kB and at 150 kbit/s about 9 kB. Asking for a factor
  // of three instead of ten leaves room for rate control that is still adapting.
  EXPECT_LT(low * 3, high) << "high " << high << " low " << low;
}

TEST(X264EncoderTest, SizeChangeReconfiguresInPlace) {
  VideoCodec settings = H264TestSettings(320, 192);
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, i), nullptr, nullptr), 0);
  // The size changes through Encode alone, with no InitEncode in between.
  for (int i = 4; i < 8; ++i) ASSERT_EQ(encoder.Encode(MakePatternFrame(160, 96, i), nullptr, nullptr), 0);
  ASSERT_EQ(collector.images.size(), 8u);
  EXPECT_EQ(collector.images[3].image._encodedWidth, 320u);
  EXPECT_EQ(collector.images[4].image._encodedWidth, 160u);
  EXPECT_EQ(collector.images[4].image._encodedHeight, 96u);
  // Frame 4 is the first one at the new size. It cannot be predicted from the larger pictures, so
  // it must be a key frame although none was requested.
  EXPECT_EQ(collector.images[4].image._frameType, kVideoFrameKey);
  // The counter runs on across the size change: four large frames plus four small ones.
  EXPECT_EQ(encoder.frameCounter(), 8);

  test::ReferenceDecoder reference("h264");
  // One decoder reads the whole sequence, so the stream must announce the new size at the switch
  // and stay decodable across it.
  for (const auto& image : collector.images) ASSERT_TRUE(reference.decode(image.data.data(), image.data.size()));
  reference.flush();
  ASSERT_EQ(reference.frames.size(), 8u);
  EXPECT_EQ(reference.frames[3].width(), 320);
  EXPECT_EQ(reference.frames[7].width(), 160);
  EXPECT_GT(test::FramePsnr(MakePatternFrame(160, 96, 7), reference.frames[7]), 30.0);

  // A re-initialised adapter continues its frame count.
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 8), nullptr, nullptr), 0);
  // The count goes from 8 to 9 and does not restart at 1.
  EXPECT_EQ(encoder.frameCounter(), 9);
}

TEST(X264EncoderTest, FrameThreadsKeepEachImageStampedWithItsOwnFrame) {
  VideoCodec settings = H264TestSettings(320, 192);
  settings.encodeThreads = 2;
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  std::vector<VideoFrame> inputs;
  for (int i = 0; i < 10; ++i) {
    // The inputs are kept because an image may come out during a later Encode call than the one
    // that supplied its frame.
    inputs.push_back(MakePatternFrame(320, 192, i));
    ASSERT_EQ(encoder.Encode(inputs.back(), nullptr, nullptr), 0);
  }
  // Up to three of the ten frames may still be inside the encoder at the end.
  ASSERT_GE(collector.images.size(), 7u);
  for (size_t i = 0; i < collector.images.size(); ++i) {
    // Image i must carry the stamps of input i. Using those of the frame being passed in at the
    // time of delivery would fail here as soon as there is a delay.
    EXPECT_EQ(collector.images[i].image._timeStamp, inputs[i].timestamp()) << i;
    EXPECT_EQ(collector.images[i].image.capture_time_ms_, inputs[i].render_time_ms()) << i;
  }
}

// Several encoder threads hold no frame back: every frame comes out of its own Encode call.
TEST(X264EncoderTest, EncoderThreadsHoldNoFrameBack) {
  VideoCodec settings = H264TestSettings(320, 192);
  settings.encodeThreads = 2;
  settings.timebaseEncoding = false;
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 2, 1200), 0);
  for (int i = 0; i < 6; ++i) {
    const VideoFrame frame = MakePatternFrame(320, 192, i);
    ASSERT_EQ(encoder.Encode(frame, nullptr, nullptr), 0);
    // Counted after every call, so a delay shows up at the first frame it affects.
    ASSERT_EQ(collector.images.size(), static_cast<size_t>(i + 1)) << "frame " << i << " is held back";
    EXPECT_EQ(collector.images.back().image._timeStamp, frame.timestamp());
  }
}

// The configuration's real-time settings (a zero-latency tune, time-base encoding, two threads): every frame
// comes out of its own Encode call, decodes well, and the capture-clock stamps leave the rate control on target.
TEST(X264EncoderTest, TimebaseEncodingWithZeroLatencyTuneHoldsNoFrame) {
  const int w = 320, h = 192, frames = 60;
  std::vector<size_t> bytes;
  // Both settings have to pass the same checks, which shows that time-base encoding adds no delay
  // and does not upset the rate control.
  for (bool timebase : {false, true}) {
    VideoCodec settings = H264TestSettings(w, h, 300);
    settings.encodeThreads = 2;
    settings.timebaseEncoding = timebase;
    X264EncoderImpl encoder;
    EncodedCollector collector;
    encoder.RegisterEncodeCompleteCallback(&collector);
    ASSERT_EQ(encoder.InitEncode(&settings, 2, 1200), 0);
    // With constant-rate input x264 plans its bits from the nominal frame rate and not from the
    // timestamps.
    EXPECT_EQ(encoder.params().b_vfr_input, 0);
    for (int i = 0; i < frames; ++i) {
      const VideoFrame frame = MakePatternFrame(w, h, i);
      ASSERT_EQ(encoder.Encode(frame, nullptr, nullptr), 0);
      ASSERT_EQ(collector.images.size(), static_cast<size_t>(i + 1)) << "frame " << i << " is held back";
      EXPECT_EQ(collector.images.back().image._timeStamp, frame.timestamp());
      EXPECT_EQ(collector.images.back().image.capture_time_ms_, frame.render_time_ms());
    }
    test::ReferenceDecoder reference("h264");
    for (const auto& image : collector.images) ASSERT_TRUE(reference.decode(image.data.data(), image.data.size()));
    reference.flush();
    ASSERT_EQ(reference.frames.size(), static_cast<size_t>(frames));
    EXPECT_GT(test::FramePsnr(MakePatternFrame(w, h, frames - 1), reference.frames.back()), 30.0) << timebase;
    bytes.push_back(collector.stream.size());
  }
  // 300 kbit/s over two seconds of 30 fps is about 75 kB either way.
  for (size_t b : bytes) {
    // The bounds lie at 0.4 and 2 times that size, wide enough for the large first key frame and
    // for normal rate control error.
    EXPECT_GT(b, 30000u);
    EXPECT_LT(b, 150000u);
  }
}

// With capture-clock stamps on constant-rate input, a camera slower than the nominal rate still gets the target
// bitrate per real second: x264 alone would give each frame bitrate / 30 fps and a 15 fps camera half the rate.
TEST(X264EncoderTest, TimebaseEncodingKeepsTheBitrateOfASlowerCamera) {
  const int w = 320, h = 192;
  std::vector<double> kbps;
  // The settings are the same in both runs; the encoder can tell the slower camera only by the
  // stamps on its frames.
  for (int fps : {30, 15}) {
    VideoCodec settings = H264TestSettings(w, h, 300);
    settings.timebaseEncoding = true;
    X264EncoderImpl encoder;
    EncodedCollector collector;
    encoder.RegisterEncodeCompleteCallback(&collector);
    ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
    // Four seconds of video, which is 120 frames at 30 fps and 60 frames at 15 fps.
    const int frames = 4 * fps;
    size_t bytes = 0;
    for (int i = 0; i < frames; ++i) {
      const VideoFrame pattern = MakePatternFrame(w, h, i);
      // Reuses the picture but gives it stamps for the chosen rate. At 15 fps frame 1 is 90000 /
      // 15 = 6000 ticks and 66 ms after frame 0, at 30 fps 3000 ticks and 33 ms. Both clocks must
      // advance together to describe the same capture time.
      const VideoFrame frame(pattern.video_frame_buffer(), 90000u + static_cast<uint32_t>(i * 90000 / fps),
                             1000 + int64_t{i} * 1000 / fps, kVideoRotation_0);
      ASSERT_EQ(encoder.Encode(frame, nullptr, nullptr), 0);
      ASSERT_EQ(collector.images.size(), static_cast<size_t>(i + 1));
      // The first two seconds are left out, so the opening key frame and the settling of the rate
      // control do not distort the result.
      if (i >= 2 * fps) bytes += collector.images.back().data.size();
    }
    // Bytes times 8 gives bits, divided by 2 seconds and by 1000 gives kbit/s: 75000 bytes would
    // be 300.
    kbps.push_back(bytes * 8.0 / 2 / 1000);  // the last two seconds
  }
  // If each frame got the share of a 30 fps frame, the slower camera would end near 0.5 of the
  // faster one and fail the lower bound. The upper bound catches compensation that goes too far.
  EXPECT_GT(kbps[1], 0.75 * kbps[0]) << "30 fps " << kbps[0] << " kbit/s, 15 fps " << kbps[1] << " kbit/s";
  EXPECT_LT(kbps[1], 1.35 * kbps[0]) << "30 fps " << kbps[0] << " kbit/s, 15 fps " << kbps[1] << " kbit/s";
}

// A tune without zero latency leaves x264 its variable-rate input and lookahead: frames come out late, each
// stamped with its own input frame.
TEST(X264EncoderTest, TimebaseEncodingWithOtherTuneKeepsVariableRateInput) {
  VideoCodec settings = H264TestSettings(160, 96);
  // Replaces the tune from the test settings with one that does not ask for low latency.
  SetCodecText(settings.encoderTune, sizeof(settings.encoderTune), "film");
  settings.timebaseEncoding = true;
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  EXPECT_EQ(encoder.params().b_vfr_input, 1);
  std::vector<VideoFrame> inputs;
  for (int i = 0; i < 30; ++i) {
    inputs.push_back(MakePatternFrame(160, 96, i));
    ASSERT_EQ(encoder.Encode(inputs.back(), nullptr, nullptr), 0);
  }
  // Fewer images than inputs shows that x264 is really holding frames back, without which the
  // stamp check below would prove little.
  EXPECT_LT(collector.images.size(), inputs.size());
  // At least ten images must have come out, so the loop below has something to compare.
  ASSERT_GE(collector.images.size(), 10u);
  for (size_t i = 0; i < collector.images.size(); ++i) {
    EXPECT_EQ(collector.images[i].image._timeStamp, inputs[i].timestamp()) << i;
  }
}

// Pairs a value of the global decoder choice with the decoder kind that Create must then return.
struct RoundTripCase {
  const char* name;
  int h264DecoderChoice;
  int expectedKind;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class X264RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(X264RoundTripTest, DecodesThroughAdapterAndReference) {
  const RoundTripCase& c = GetParam();
  const int w = 320, h = 192, frames = 20;
  VideoCodec settings = H264TestSettings(w, h, 1200);
  X264EncoderImpl encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  for (int i = 0; i < frames; ++i) ASSERT_EQ(encoder.Encode(MakePatternFrame(w, h, i), nullptr, nullptr), 0);
  ASSERT_EQ(collector.images.size(), static_cast<size_t>(frames));

  // The choice is global state that takes effect when the decoder is created. It is set right
  // before Create and put back to 0 right after, so tests that run later in the same process are
  // not affected.
  rora::VideoGlobalStats::h264DecoderChoice = c.h264DecoderChoice;
  std::unique_ptr<H264Decoder> decoder(H264Decoder::Create());
  rora::VideoGlobalStats::h264DecoderChoice = 0;
  EXPECT_EQ(decoder->decoderKind(), c.expectedKind);
  EXPECT_FALSE(decoder->PrefersLateDecoding());
  test::DecodedCollector decoded;
  decoder->RegisterDecodeCompleteCallback(&decoded);
  ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
  const CodecSpecificInfo info = test::InfoFor(kVideoCodecH264);
  for (auto& image : collector.images) {
    // The source id is set on the encoded image and has to be copied to the decoded frame, as do
    // the timestamps.
    image.image.ssrc = 4321;
    ASSERT_EQ(decoder->Decode(image.image, false, nullptr, &info, 0), 0);
  }
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(frames));
  EXPECT_TRUE(decoded.frames[0].isKeyFrame);
  // The second frame was not requested as a key frame, so the flag must follow each image and not
  // stay set after the first.
  EXPECT_FALSE(decoded.frames[1].isKeyFrame);
  EXPECT_EQ(decoded.frames[0].ssrc, 4321u);
  EXPECT_EQ(decoded.frames[5].timestamp(), MakePatternFrame(w, h, 5).timestamp());
  EXPECT_EQ(rora::VideoGlobalStats::decoderCodec, 2);
  EXPECT_EQ(rora::VideoGlobalStats::hardwareDecoder, 0);

  // A separate decoder reads the same bytes, which tells an encoder problem from one in the
  // adapter: the former shows in both outputs, the latter in just one.
  test::ReferenceDecoder reference("h264");
  ASSERT_TRUE(reference.ok());
  for (const auto& image : collector.images) ASSERT_TRUE(reference.decode(image.data.data(), image.data.size()));
  reference.flush();
  ASSERT_EQ(reference.frames.size(), static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    VideoFrame source = MakePatternFrame(w, h, i);
    // Encoding loses detail, so the match with the source is looser. H.264 defines decoding
    // exactly, so two decoders given the same stream should agree almost perfectly, hence 60 dB
    // between them.
    EXPECT_GT(test::FramePsnr(source, decoded.frames[i]), 32.0) << i;
    EXPECT_GT(test::FramePsnr(decoded.frames[i], reference.frames[i]), 60.0) << i;  // same pictures
  }
}

// Runs the identical round trip for both decoder choices, so the two have to behave alike towards
// the caller.
INSTANTIATE_TEST_SUITE_P(Decoders, X264RoundTripTest,
                         ::testing::Values(RoundTripCase{"OpenH264", 0, kDecoderKindOpenH264},
                                           RoundTripCase{"FFmpeg", 1, kDecoderKindFFmpegH264}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace webrtc
