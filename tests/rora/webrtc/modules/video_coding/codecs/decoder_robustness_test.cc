/*
 * Encodes short synthetic clips and feeds them, intact or damaged, to the H.264, H.265 and layered
 * decoders, checking result codes, pictures, statistics and failure lines. A table of cases drives
 * the parameterized tests, pairing a decoder factory with a function that makes a matching stream
 * and with the results that differ between decoders. A test registers a collector, calls
 * InitDecode, passes the images to Decode and then looks at what the collector received.
 * Statistics, the H.264 decoder choice and the meeting form are static state shared by the tests,
 * so the tests that switch the choice or the form set it back at their end.
 */
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtc/time_utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/decoder_common.h"
#include "rora/webrtc/modules/video_coding/codecs/common/ffmpeg_decoder_core.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/ffmpeg_h264_decoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264_decoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/x264_encoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_svc_decoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_svc_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/h265_decoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/x265_encoder_impl.h"
#include "tests/rora/webrtc/modules/video_coding/codecs/codec_test_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/video/video_test_support.h"

namespace webrtc {
namespace {

// Both dimensions are multiples of 16 (10 by 6 blocks of 16x16), so an H.264 picture fills whole
// macroblocks and needs no cropping.
constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr int kFrames = 6;

// Feeds pattern frames 0 to 5 through the encoder and returns what it delivered. The collector is
// local but stays registered, so the encoder must not be used after this returns; the stream
// functions below destroy theirs at once. The checks use EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::vector<test::CapturedImage> EncodeWith(VideoEncoder& encoder, const VideoCodec& settings) {
  test::EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  EXPECT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  encoder.SetRates(3000, 30);
  for (int i = 0; i < kFrames; ++i) encoder.Encode(test::MakePatternFrame(kWidth, kHeight, i), nullptr, nullptr);
  return collector.images;
}

struct DecoderCase {
  const char* name;
  // Returns a new object that the caller owns; the tests put it straight into a unique_ptr.
  std::function<VideoDecoder*()> create;
  // Goes into both the InitDecode settings and the CodecSpecificInfo of each frame. A frame whose
  // info names another type is expected to be refused.
  VideoCodecType infoType;
  std::function<std::vector<test::CapturedImage>()> encode;
  // True when the stream has two spatial layers; the statistics test then targets spatial index 1
  // instead of 0.
  bool layered;
  // Tells whether decoding adds samples to the decode time of the single stream. The global decode
  // time is expected to have samples in either case.
  bool perStreamTime;
  // Tells whether the image's target temporal index reaches the stream statistics; where false,
  // the figure is expected to stay 0.
  bool withTemporal;
  // Expected both in the global decoderCodec and in the codec field of the stream's own
  // statistics.
  int statsCodec;
  bool conceals;  // libavcodec: a damaged frame still gives a picture
};

// GoogleTest finds this overload by argument type and uses it to print a parameter. Without it, a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

std::vector<test::CapturedImage> H264Stream() {
  X264EncoderImpl encoder;
  return EncodeWith(encoder, test::H264TestSettings(kWidth, kHeight));
}

std::vector<test::CapturedImage> H265Stream() {
  X265EncoderImpl encoder;
  return EncodeWith(encoder, test::H265TestSettings(kWidth, kHeight));
}

// The scales 1/2 and 1/1 of 160x96 describe layers of 80x48 and 160x96, capped at 300 and 700
// kbps. Spatial index 1 is therefore the full-size picture.
std::vector<test::CapturedImage> SvcStream() {
  OpenH264SvcEncoder encoder;
  return EncodeWith(encoder, test::LayeredTestSettings(kWidth, kHeight, 800,
                                                       {test::LayerSpec{1, 2, 0, 300, 30, 0},
                                                        test::LayerSpec{1, 1, 0, 700, 30, 0}}));
}

// Values follow the field order of DecoderCase, so a field added in the middle of the struct
// shifts the meaning of each row. The layered decoder is also given kVideoCodecH264 as its type.
const DecoderCase kCases[] = {
    {"OpenH264", [] { return new H264DecoderImpl(); }, kVideoCodecH264, H264Stream, false, true, true, 2, false},
    {"FFmpegH264", [] { return new FFmpegH264Decoder(); }, kVideoCodecH264, H264Stream, false, false, true, 2, true},
    {"FFmpegH265", [] { return new H265DecoderImpl(); }, kVideoCodecH265, H265Stream, false, true, false, 10, true},
    {"OpenH264Svc", [] { return new OpenH264SvcDecoder(); }, kVideoCodecH264, SvcStream, true, true, false, 11, false},
};

class DecoderTest : public ::testing::TestWithParam<DecoderCase> {
 protected:
  // Starts from the H.264 record for each decoder and replaces only the codec type, so the payload
  // name stays "H264" even for the H.265 case.
  VideoCodec Settings() const {
    VideoCodec settings = test::H264TestSettings(kWidth, kHeight);
    settings.codecType = GetParam().infoType;
    return settings;
  }
};

TEST_P(DecoderTest, RefusesBadCalls) {
  const DecoderCase& c = GetParam();
  std::vector<test::CapturedImage> images = c.encode();
  ASSERT_FALSE(images.empty());
  std::unique_ptr<VideoDecoder> decoder(c.create());
  const CodecSpecificInfo info = test::InfoFor(c.infoType);
  EncodedImage image = images[0].image;
  // Nothing has been initialized yet, so Reset and Decode must both report that before any
  // argument matters.
  EXPECT_EQ(decoder->Reset(), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  EXPECT_EQ(decoder->Decode(image, false, nullptr, &info, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  EXPECT_EQ(decoder->InitDecode(nullptr, 1), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  VideoCodec settings = Settings();
  ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
  EXPECT_EQ(decoder->Decode(image, false, nullptr, &info, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);  // no callback
  test::DecodedCollector decoded;
  decoder->RegisterDecodeCompleteCallback(&decoded);
  // The null buffer is set on a copy, because the intact image is needed again for the later
  // calls.
  EncodedImage empty = image;
  empty._buffer = nullptr;
  EXPECT_EQ(decoder->Decode(empty, false, nullptr, &info, 0), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  EXPECT_EQ(decoder->Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_ERROR);
  // The wrong type has to differ from the case's own: H.265 gets H.264, while the H.264 cases get
  // VP8. One fixed value of H.264 would be the right type for three of the four rows.
  const CodecSpecificInfo wrong = test::InfoFor(c.infoType == kVideoCodecH265 ? kVideoCodecH264 : kVideoCodecVP8);
  EXPECT_EQ(decoder->Decode(image, false, nullptr, &wrong, 0), WEBRTC_VIDEO_CODEC_ERROR);
  // The refused calls must have delivered nothing and must not have spoiled the decoder: the same
  // image now gives exactly one picture.
  EXPECT_TRUE(decoded.frames.empty());
  EXPECT_EQ(decoder->Decode(image, false, nullptr, &info, 0), 0);
  EXPECT_EQ(decoded.frames.size(), 1u);
  EXPECT_EQ(decoder->Reset(), 0);
  // Release takes the decoder back to the uninitialized state, although the callback was
  // registered before, so the next Decode is refused as at the start.
  EXPECT_EQ(decoder->Release(), 0);
  EXPECT_EQ(decoder->Decode(image, false, nullptr, &info, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
}

TEST_P(DecoderTest, WritesDecoderStatistics) {
  const DecoderCase& c = GetParam();
  std::vector<test::CapturedImage> images = c.encode();
  std::unique_ptr<VideoDecoder> decoder(c.create());
  test::DecodedCollector decoded;
  decoder->RegisterDecodeCompleteCallback(&decoded);
  VideoCodec settings = Settings();
  ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
  const CodecSpecificInfo info = test::InfoFor(c.infoType);
  // Stream statistics are kept by ssrc beyond a single test. Deriving the ssrc from the case name
  // gives each decoder its own entry, so samples left by one cannot upset the zero count expected
  // for FFmpegH264.
  const uint32_t ssrc = static_cast<uint32_t>(std::hash<std::string>()(c.name));
  // Cleared first because two rows expect the same value, and a leftover from the earlier one
  // would hide a decoder that never writes it.
  rora::VideoGlobalStats::decoderCodec = 0;
  for (auto image : images) {
    image.image.ssrc = ssrc;
    image.image.targetSpatialIndex = c.layered ? 1 : 0;
    image.image.targetTemporalIndex = 2;
    ASSERT_EQ(decoder->Decode(image.image, false, nullptr, &info, 0), 0);
  }
  EXPECT_EQ(decoded.frames.size(), images.size());
  EXPECT_EQ(rora::VideoGlobalStats::decoderCodec, c.statsCodec);
  EXPECT_EQ(rora::VideoGlobalStats::hardwareDecoder, 0);
  EXPECT_GT(rora::VideoGlobalStats::decodeTime.sampleCount(), 0);
  // Held until the end of the test, because stats is a reference into the shared table and is read
  // by all the checks below.
  rtc::CritScope lock(&rora::VideoGlobalStats::streamStatsLock);
  rora::VideoStreamStats& stats = rora::VideoGlobalStats::streamStatsFor(ssrc);
  EXPECT_EQ(stats.codec, c.statsCodec);
  EXPECT_EQ(stats.spatialLayer, c.layered ? 1 : 0);
  EXPECT_EQ(stats.temporalLayer, c.withTemporal ? 2 : 0);
  EXPECT_EQ(stats.decodeTime.sampleCount() > 0, c.perStreamTime);
}

// Corrupted, truncated and random input: every call returns a result code, nothing crashes,
// and the decoder decodes a clean stream again afterwards. libavcodec conceals much of it: the
// damaged frames still give pictures.
TEST_P(DecoderTest, SurvivesCorruptedAndTruncatedInput) {
  const DecoderCase& c = GetParam();
  std::vector<test::CapturedImage> images = c.encode();
  ASSERT_EQ(images.size(), static_cast<size_t>(kFrames));
  std::unique_ptr<VideoDecoder> decoder(c.create());
  test::DecodedCollector decoded;
  decoder->RegisterDecodeCompleteCallback(&decoded);
  VideoCodec settings = Settings();
  ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
  const CodecSpecificInfo info = test::InfoFor(c.infoType);
  // A fixed seed makes the damage repeat from run to run, so a failing round can be reproduced.
  std::mt19937 rng(42);
  int errors = 0;
  // With 6 images and 4 kinds of damage the pairing repeats every 12 rounds, so each pair that
  // occurs is tried 20 times. Both remainders share their parity: images 0, 2 and 4 get bit flips
  // or random bytes, images 1, 3 and 5 get truncation or the burst.
  for (int round = 0; round < 240; ++round) {
    // Works on a copy, since the undamaged images are decoded again at the end.
    test::CapturedImage image = images[round % images.size()];
    auto mutate = [&](std::vector<uint8_t>& data) {
      if (data.empty()) return;
      switch (round % 4) {
        case 0:  // bit flips after the first start code
          for (int k = 0; k < 6; ++k) data[4 + rng() % (data.size() > 4 ? data.size() - 4 : 1) % data.size()] ^= 1u << (rng() % 8);
          break;
        case 1:  // truncation
          // The new length runs from 1 to the old size, so the data never becomes empty and may
          // now and then stay whole.
          data.resize(1 + rng() % data.size());
          break;
        case 2:  // random bytes behind a start code
          for (size_t k = 4; k < data.size(); ++k) data[k] = static_cast<uint8_t>(rng());
          break;
        case 3:  // a burst of zeros and start codes
          // Starts a third of the way in and covers up to 40 bytes: for 300 bytes, indices 100 to
          // 139. A 1 at every index with remainder 2 gives the repeating bytes 0 0 1, the short
          // start code.
          for (size_t k = data.size() / 3; k < data.size() && k < data.size() / 3 + 40; ++k) data[k] = k % 3 == 2 ? 1 : 0;
          break;
      }
    };
    mutate(image.data);
    for (auto& layer : image.layers) mutate(layer.data);
    // Must follow the last change to the vectors, so that the image handed to Decode describes the
    // damaged bytes and their new length.
    image.rebind();
    int32_t result = decoder->Decode(image.image, false, nullptr, &info, 0);
    EXPECT_TRUE(result == 0 || result == -1 || result == -4 || result == -15) << result;
    if (result != 0) ++errors;
  }
  // A concealing decoder may report success for damaged data, so pictures are the evidence there;
  // the others must have reported at least one failure.
  if (c.conceals) {
    EXPECT_FALSE(decoded.frames.empty());
  } else {
    EXPECT_GT(errors, 0);
  }

  decoded.frames.clear();
  // The same decoder is initialized again without a Release, and this alone must drop whatever
  // state the damaged frames left.
  ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
  for (const auto& image : images) EXPECT_EQ(decoder->Decode(image.image, false, nullptr, &info, 0), 0);
  ASSERT_EQ(decoded.frames.size(), images.size());
  // Compares the last picture with pattern 5, the source it was encoded from. Damage carried along
  // by prediction would pull the PSNR below 30 dB.
  EXPECT_GT(test::FramePsnr(test::MakePatternFrame(kWidth, kHeight, kFrames - 1), decoded.frames.back()), 30.0);
}

// A partner that keeps sending undecodable video writes one failure line a second, the next
// line saying how many failures it stands for.
TEST_P(DecoderTest, DecodeFailuresWriteOneLineASecond) {
  // Only text ended by a newline counts as a line: "a\nb" gives just "a".
  auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  };
  // The failure lines among the kit's lines and the printed ones.
  auto failureLines = [](std::vector<std::string> lines, const std::vector<std::string>& printed) {
    // A decoder may report through the log or by printing, so both sources are joined before the
    // search. "H265DecoderImpl::Decode, decoding failed" matches, as it holds both "decod" and
    // "failed".
    lines.insert(lines.end(), printed.begin(), printed.end());
    std::vector<std::string> found;
    for (const std::string& line : lines)
      if (line.find("decod") != std::string::npos && line.find("failed") != std::string::npos) found.push_back(line);
    return found;
  };
  const DecoderCase& c = GetParam();
  std::vector<test::CapturedImage> images = c.encode();
  ASSERT_EQ(images.size(), static_cast<size_t>(kFrames));
  // Installed before the decoder is made, so time stands still until the test advances it, however
  // long the decoding really takes.
  rtc::ScopedFakeClock clock;
  std::unique_ptr<VideoDecoder> decoder(c.create());
  test::DecodedCollector decoded;
  decoder->RegisterDecodeCompleteCallback(&decoded);
  VideoCodec settings = Settings();
  ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
  const CodecSpecificInfo info = test::InfoFor(c.infoType);
  std::mt19937 rng(7);
  int round = 0;
  // Feeds damaged frames until `wanted` have failed to decode.
  auto failFrames = [&](int wanted) {
    // Counts only WEBRTC_VIDEO_CODEC_ERROR; a concealed frame returns 0 and costs just another
    // try. The limit of 5000 tries ends the loop if failures stay away, and the caller checks the
    // returned count. The round counter lives outside, so a later call goes on with the next image
    // and kind of damage.
    int failed = 0;
    for (int tries = 0; tries < 5000 && failed < wanted; ++tries, ++round) {
      test::CapturedImage image = images[static_cast<size_t>(round) % images.size()];
      auto garble = [&](std::vector<uint8_t>& data) {
        // Four bytes or fewer leave nothing behind the start code, and at exactly four the modulus
        // below would be zero.
        if (data.size() < 5) return;
        if (round % 2 == 0) {
          for (size_t k = 4; k < data.size(); ++k) data[k] = static_cast<uint8_t>(rng());
        } else {
          for (int k = 0; k < 8; ++k) data[4 + rng() % (data.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
      };
      garble(image.data);
      for (auto& layer : image.layers) garble(layer.data);
      image.rebind();
      if (decoder->Decode(image.image, false, nullptr, &info, 0) == WEBRTC_VIDEO_CODEC_ERROR) ++failed;
    }
    return failed;
  };
  std::vector<std::string> first, next;
  int firstSecond = 0, sameSecond = 0, nextSecond = 0;
  {
    testing_support::LogCapture log(rtc::LS_ERROR);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Four failures at 0 ms and three at 400 ms make seven within one second. The first writes a
    // line and the other six are only counted.
    firstSecond = failFrames(4);
    clock.AdvanceTimeMillis(400);
    sameSecond = failFrames(3);
    first = failureLines(log.messages(), split(::testing::internal::GetCapturedStdout()));
    // libavcodec's own lines ("[h264 @ 0x...] ..."): one a second for each of its levels.
    int libavLines = 0;
    for (const std::string& line : split(::testing::internal::GetCapturedStderr()))
      if (line.find(" @ 0x") != std::string::npos) ++libavLines;
    EXPECT_LE(libavLines, 3);
  }
  {
    testing_support::LogCapture log(rtc::LS_ERROR);
    // Brings the clock to 1100 ms, past the first second, so the next failure writes again and
    // reports the 6 held back.
    clock.AdvanceTimeMillis(700);
    ::testing::internal::CaptureStdout();
    nextSecond = failFrames(1);
    next = failureLines(log.messages(), split(::testing::internal::GetCapturedStdout()));
  }
  // Checked only now because ASSERT leaves the function; doing so earlier would leave the output
  // capture running for later tests.
  ASSERT_EQ(firstSecond, 4);
  ASSERT_EQ(sameSecond, 3);
  ASSERT_EQ(nextSecond, 1);
  EXPECT_EQ(first.size(), 1u) << testing::PrintToString(first);
  ASSERT_EQ(next.size(), 1u) << testing::PrintToString(next);
  EXPECT_NE(next[0].find("(6 more since the last line)"), std::string::npos) << next[0];
}

// The case name becomes the test's suffix, as in Decoders/DecoderTest.RefusesBadCalls/OpenH264, so
// names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Decoders, DecoderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecoderCase>& info) { return std::string(info.param.name); });

// The FFmpeg decoders the codec database makes ("h264Decoder" 1 for H.264, always for H.265)
// conceal a frame with a bitstream error: a delta frame cut short between good ones still gives a
// picture, and the frames after it decode.
TEST(FFmpegDecoderTest, ADamagedFrameBetweenGoodOnesGivesAPicture) {
  rora::VideoGlobalStats::h264DecoderChoice = 1;
  for (const VideoCodecType type : {kVideoCodecH264, kVideoCodecH265}) {
    SCOPED_TRACE(type == kVideoCodecH264 ? "H.264" : "H.265");
    std::vector<test::CapturedImage> images = type == kVideoCodecH264 ? H264Stream() : H265Stream();
    ASSERT_EQ(images.size(), static_cast<size_t>(kFrames));
    // The two factories return unrelated pointer types, so one branch is cast to the common base
    // to give the conditional expression a type.
    std::unique_ptr<VideoDecoder> decoder(type == kVideoCodecH264 ? static_cast<VideoDecoder*>(H264Decoder::Create())
                                                                  : H265Decoder::Create());
    ASSERT_NE(decoder, nullptr);
    test::DecodedCollector decoded;
    decoder->RegisterDecodeCompleteCallback(&decoded);
    VideoCodec settings = test::H264TestSettings(kWidth, kHeight);
    settings.codecType = type;
    ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
    const CodecSpecificInfo info = test::InfoFor(type);
    for (size_t i = 0; i < images.size(); ++i) {
      test::CapturedImage image = images[i];
      if (i == 3) {
        // The cut is meant for a delta frame, so the test stops if the encoder placed a key frame
        // here.
        ASSERT_NE(image.image._frameType, kVideoFrameKey);
        // Keeps the first two thirds: 300 bytes become 200, leaving the start of the frame
        // readable.
        image.data.resize(image.data.size() * 2 / 3);
        image.rebind();
      }
      EXPECT_EQ(decoder->Decode(image.image, false, nullptr, &info, 0), 0) << "frame " << i;
      // One picture is due after each call, the damaged frame included, so a delayed or dropped
      // picture shows up at its own index.
      EXPECT_EQ(decoded.frames.size(), i + 1) << "frame " << i;
    }
  }
  rora::VideoGlobalStats::h264DecoderChoice = 0;
}

// The meeting process's form: a packet libavcodec refuses writes "codec: sending video packet
// failed !!!" (once a second, with the count) instead of the one-to-one line, and the H.265
// decoder adds no decode time to the stream's figures.
TEST(FFmpegDecoderTest, TheMeetingFormWritesItsOwnFailureLine) {
  rtc::ScopedFakeClock clock;
  for (const bool meeting : {false, true}) {
    SCOPED_TRACE(meeting ? "meeting" : "one-to-one");
    // A static switch, set before the decoder of this round is created and put back to false after
    // the loop.
    FFmpegDecoderCore::setMeetingForm(meeting);
    std::vector<test::CapturedImage> images = H265Stream();
    H265DecoderImpl decoder;
    test::DecodedCollector decoded;
    decoder.RegisterDecodeCompleteCallback(&decoded);
    VideoCodec settings = test::H265TestSettings(kWidth, kHeight);
    ASSERT_EQ(decoder.InitDecode(&settings, 1), 0);
    const CodecSpecificInfo info = test::InfoFor(kVideoCodecH265);
    // Separate stream numbers keep the two rounds' decode times apart in the shared statistics.
    const uint32_t ssrc = meeting ? 71 : 72;
    testing_support::LogCapture log(rtc::LS_ERROR);
    std::mt19937 rng(3);
    int failed = 0;
    // The fake clock is never advanced, so both failures fall in the same second and just one line
    // is expected for the two.
    for (int round = 0; round < 5000 && failed < 2; ++round) {
      test::CapturedImage image = images[static_cast<size_t>(round) % images.size()];
      for (size_t k = 4; k < image.data.size(); ++k) image.data[k] = static_cast<uint8_t>(rng());
      image.rebind();
      image.image.ssrc = ssrc;
      if (decoder.Decode(image.image, false, nullptr, &info, 0) == WEBRTC_VIDEO_CODEC_ERROR) ++failed;
    }
    ASSERT_EQ(failed, 2);
    int meetingLines = 0, oneToOneLines = 0;
    for (const std::string& line : log.messages()) {
      if (line.find("codec: sending video packet failed !!!") != std::string::npos) ++meetingLines;
      if (line.find("H265DecoderImpl::Decode, decoding failed") != std::string::npos) ++oneToOneLines;
    }
    EXPECT_EQ(meetingLines, meeting ? 1 : 0) << log.all();
    EXPECT_EQ(oneToOneLines, meeting ? 0 : 1) << log.all();
    // A successful decode has to come before the statistics check; otherwise an empty decode time
    // in the meeting round would prove nothing.
    ASSERT_EQ(decoder.Decode(images[0].image, false, nullptr, &info, 0), 0);
    rtc::CritScope lock(&rora::VideoGlobalStats::streamStatsLock);
    EXPECT_EQ(rora::VideoGlobalStats::streamStatsFor(ssrc).decodeTime.sampleCount() > 0, !meeting);
  }
  FFmpegDecoderCore::setMeetingForm(false);
}

TEST(DecoderDeliveryTest, SemiPlanarPicturesAreConvertedToI420) {
  const int w = 6, h = 4;
  uint8_t y[w * h];
  uint8_t uv[w * h / 2];
  for (int i = 0; i < w * h; ++i) y[i] = static_cast<uint8_t>(i);
  // Steps through the 12 chroma bytes in pairs. The pair at i = 2 holds 102 and 202, the second
  // sample of the first row in each 3x2 chroma plane.
  for (int i = 0; i < w * h / 2; i += 2) {
    uv[i] = static_cast<uint8_t>(100 + i);      // first of each pair
    uv[i + 1] = static_cast<uint8_t>(200 + i);  // second
  }
  // The flag swaps the meaning of each pair: with false the first byte is U, with true it is V, so
  // 102 must turn up in the V plane.
  for (bool vu : {false, true}) {
    I420BufferPool pool;
    test::DecodedCollector decoded;
    EncodedImage image;
    image._timeStamp = 1234;
    image._frameType = kVideoFrameKey;
    image.ssrc = 5;
    ASSERT_EQ(DeliverNV12(pool, &decoded, image, y, w, uv, w, w, h, vu), 0);
    ASSERT_EQ(decoded.frames.size(), 1u);
    const VideoFrame& frame = decoded.frames[0];
    EXPECT_EQ(frame.timestamp(), 1234u);
    EXPECT_TRUE(frame.isKeyFrame);
    EXPECT_EQ(frame.ssrc, 5u);
    // At a stride of 6, index 7 is row 1, column 1, so this also checks the step from one row to
    // the next.
    EXPECT_EQ(frame.video_frame_buffer()->DataY()[7], 7);
    EXPECT_EQ(frame.video_frame_buffer()->data(vu ? kVPlane : kUPlane)[1], 102);
    EXPECT_EQ(frame.video_frame_buffer()->data(vu ? kUPlane : kVPlane)[1], 202);
  }
}

TEST(DecoderFactoryTest, H264ChoiceSelectsDecoderKind) {
  for (int choice : {0, 1, 2}) {
    rora::VideoGlobalStats::h264DecoderChoice = choice;
    std::unique_ptr<H264Decoder> decoder(H264Decoder::Create());
    // Only choice 1 gives the FFmpeg decoder; both 0 and 2 give OpenH264.
    EXPECT_EQ(decoder->decoderKind(), choice == 1 ? kDecoderKindFFmpegH264 : kDecoderKindOpenH264);
  }
  rora::VideoGlobalStats::h264DecoderChoice = 0;
  std::unique_ptr<SvcVideoDecoder> svc(SvcVideoDecoder::Create());
  EXPECT_EQ(svc->decoderKind(), kDecoderKindUnknown);
  EXPECT_TRUE(svc->PrefersLateDecoding());
}

}  // namespace
}  // namespace webrtc
