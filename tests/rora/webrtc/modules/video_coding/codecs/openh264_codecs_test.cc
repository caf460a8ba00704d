/*
 * Runs the two layered OpenH264 encoders and the layered decoder on generated pattern frames. Most
 * tests go through EncodeLayered, which sets up one encoder, applies a quality and returns the
 * captured images. Those images are then inspected layer by layer, passed to the layered decoder,
 * or given to an independent H.264 reference decoder. TwoLayers supplies the shared settings, a
 * half-size base layer under a full-size one. The decoder tests take their input from the SVC
 * encoder, so a change in that encoder can make them fail too.
 */
#include <gtest/gtest.h>

#include "platform/rtc/logging.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/h264smc/openh264_smc_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_svc_decoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_svc_encoder.h"
#include "tests/rora/webrtc/modules/video_coding/codecs/codec_test_settings.h"
#include "tests/support/log_lines.h"
#include "tests/support/video/video_test_support.h"

namespace webrtc {
namespace {

using test::EncodedCollector;
using test::HasIdr;
using test::LayeredTestSettings;
using test::LayerSpec;
using test::MakePatternFrame;

// Layer 0 is scaled by 1/2 with 300 kbps and layer 1 is unscaled with 700, so a 320x192 input
// gives a 160x96 base layer and a 320x192 top layer. The bitrates add up across layers: sending
// both takes 300 + 700 = 1000 kbps, and the rates chosen in the tests below depend on that sum.
VideoCodec TwoLayers(int width, int height, int temporal = 1) {
  return LayeredTestSettings(width, height, 800, {LayerSpec{1, 2, 0, 300, 30, 0}, LayerSpec{1, 1, 0, 700, 30, 0}},
                             temporal);
}

TEST(OpenH264SvcEncoderTest, QualityEstimateFromBitrate) {
  VideoCodec settings = TwoLayers(320, 192);
  OpenH264SvcEncoder encoder;
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  ASSERT_EQ(encoder.qualityTable().size(), 2u);
  EXPECT_EQ(encoder.qualityTable()[0].upperKbps, 300);
  // The upper bound is cumulative: the 300 of the base layer plus the 700 of this layer.
  EXPECT_EQ(encoder.qualityTable()[1].upperKbps, 1000);
  EXPECT_EQ(encoder.qualityTable()[1].lowerKbps, 0);
  const std::string kChange = "Update ESTIMATE QUALITY";
  testing_support::LineCapture log(rtc::LS_INFO);
  // One kbps below the sum of both layers must stay at quality 0, while exactly 1000 moves to
  // quality 3, so the threshold is inclusive.
  EXPECT_EQ(encoder.SetRates(999, 30), 0);
  EXPECT_EQ(encoder.qualityId(), 0);
  EXPECT_EQ(log.countContaining(kChange), 0);
  EXPECT_EQ(encoder.SetRates(1000, 30), 0);
  EXPECT_EQ(encoder.qualityId(), 3);
  EXPECT_EQ(log.countContaining(kChange), 1);
  // Setting the same rate again leaves the quality as it is, so the change message must not be
  // logged a second time.
  EXPECT_EQ(encoder.SetRates(1000, 30), 0);
  EXPECT_EQ(log.countContaining(kChange), 1);
}

// One encoder object goes through all the refusals and is then initialised with good settings, so
// a refused call must also leave it usable.
TEST(OpenH264SvcEncoderTest, Refusals) {
  OpenH264SvcEncoder encoder;
  EXPECT_EQ(encoder.RegisterEncodeCompleteCallback(nullptr), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  EXPECT_EQ(encoder.InitEncode(nullptr, 1, 1200), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  EncodedCollector collector;
  EXPECT_EQ(encoder.RegisterEncodeCompleteCallback(&collector), 0);
  // The callback is in place here, but no InitEncode has succeeded yet.
  EXPECT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  VideoCodec five = LayeredTestSettings(320, 192, 800,
                                        {LayerSpec{1, 16, 0, 100, 30, 0}, LayerSpec{1, 8, 0, 100, 30, 0},
                                         LayerSpec{1, 4, 0, 100, 30, 0}, LayerSpec{1, 2, 0, 100, 30, 0},
                                         LayerSpec{1, 1, 0, 100, 30, 0}});
  EXPECT_EQ(encoder.InitEncode(&five, 1, 1200), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  VideoCodec zero = TwoLayers(320, 192);
  // The denominator divides the input size when a layer is scaled, so zero has to be turned down
  // during setup rather than reach the division.
  zero.spatialLayers[0].scaling_factor_den = 0;
  EXPECT_EQ(encoder.InitEncode(&zero, 1, 1200), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  VideoCodec settings = TwoLayers(320, 192);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  EXPECT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), 0);
  // Release takes the encoder back to the uninitialised state: the kind of call that has just
  // succeeded is refused afterwards.
  EXPECT_EQ(encoder.Release(), 0);
  EXPECT_EQ(encoder.Encode(MakePatternFrame(320, 192, 1), nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
}

// Encodes `frames` pattern frames of the settings size with the quality set by `set_quality`.
template <typename Encoder, typename SetQuality>
std::vector<test::CapturedImage> EncodeLayered(VideoCodec settings, int frames, SetQuality set_quality,
                                               int key_at = -1) {
  Encoder encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  // EXPECT is used instead of ASSERT because a fatal gtest assertion can only stand in a function
  // returning void.
  EXPECT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  // The quality is applied after InitEncode and before the first frame, so the whole run is
  // encoded under it.
  set_quality(encoder);
  const std::vector<FrameType> key = {kVideoFrameKey};
  for (int i = 0; i < frames; ++i) {
    // With the default key_at of -1 no index matches, and the encoder gets a null frame type list,
    // which requests nothing.
    EXPECT_EQ(encoder.Encode(MakePatternFrame(settings.width, settings.height, i), nullptr,
                             i == key_at ? &key : nullptr),
              0);
  }
  return collector.images;
}

TEST(OpenH264SvcEncoderTest, LayersRoundTripThroughLayeredDecoder) {
  const int frames = 10;
  // 2000 kbps is above the 1000 needed for both layers, so each image should carry both. Frame 6
  // is requested as a key frame.
  auto images = EncodeLayered<OpenH264SvcEncoder>(TwoLayers(320, 192), frames,
                                                  [](OpenH264SvcEncoder& e) { e.SetRates(2000, 30); }, 6);
  ASSERT_EQ(images.size(), static_cast<size_t>(frames));
  EXPECT_EQ(images[0].image._frameType, kVideoFrameKey);  // first frame without a request
  EXPECT_TRUE(HasIdr(images[0].layers[0].data));
  // Image 3 is neither the first nor a requested one, so it must not contain an IDR.
  EXPECT_FALSE(HasIdr(images[3].layers[0].data));
  EXPECT_EQ(images[6].image._frameType, kVideoFrameKey);
  for (const auto& image : images) {
    EXPECT_EQ(image.image.targetSpatialIndex, 1);
    EXPECT_FALSE(image.layers[0].data.empty());
    EXPECT_FALSE(image.layers[1].data.empty());
    EXPECT_EQ(image.layers[1].width, 320u);
    EXPECT_EQ(image.layers[0].width, 160u);
    EXPECT_EQ(image.data.size(), image.layers[0].data.size() + image.layers[1].data.size());
  }

  std::unique_ptr<SvcVideoDecoder> decoder(SvcVideoDecoder::Create());
  test::DecodedCollector decoded;
  decoder->RegisterDecodeCompleteCallback(&decoded);
  VideoCodec settings = TwoLayers(320, 192);
  ASSERT_EQ(decoder->InitDecode(&settings, 1), 0);
  const CodecSpecificInfo info = test::InfoFor(kVideoCodecH264);
  for (auto& image : images) {
    // The source id is written on the encoded image and must reappear on the decoded frame.
    image.image.ssrc = 99;
    ASSERT_EQ(decoder->Decode(image.image, false, nullptr, &info, 0), 0);
  }
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(frames));
  EXPECT_EQ(decoded.frames[0].width(), 320);
  EXPECT_TRUE(decoded.frames[0].isKeyFrame);
  EXPECT_EQ(decoded.frames[0].ssrc, 99u);
  EXPECT_EQ(rora::VideoGlobalStats::decoderCodec, 11);
  for (int i = 0; i < frames; ++i) {
    EXPECT_GT(test::FramePsnr(MakePatternFrame(320, 192, i), decoded.frames[i]), 30.0) << i;
  }

  // The base layer is plain H.264: an independent decoder reads it at its size.
  test::ReferenceDecoder reference("h264");
  // Only the bytes of layer 0 are passed on, so the pictures must come out at 160x96.
  for (const auto& image : images) ASSERT_TRUE(reference.decode(image.layers[0].data.data(), image.layers[0].data.size()));
  // A decoder may still hold pictures back, so the count is taken after the flush.
  reference.flush();
  ASSERT_EQ(reference.frames.size(), static_cast<size_t>(frames));
  EXPECT_EQ(reference.frames[0].width(), 160);
  EXPECT_EQ(reference.frames[0].height(), 96);
}

TEST(OpenH264SvcEncoderTest, LowQualitySendsBaseLayerOnly) {
  // 400 kbps covers the 300 of the base layer but not the 1000 for both. The images therefore
  // target layer 0, buffer 1 stays empty and the decoded width is 160.
  auto images = EncodeLayered<OpenH264SvcEncoder>(TwoLayers(320, 192), 4, [](OpenH264SvcEncoder& e) { e.SetRates(400, 30); });
  ASSERT_EQ(images.size(), 4u);
  OpenH264SvcDecoder decoder;
  test::DecodedCollector decoded;
  decoder.RegisterDecodeCompleteCallback(&decoded);
  VideoCodec settings = TwoLayers(320, 192);
  ASSERT_EQ(decoder.InitDecode(&settings, 1), 0);
  const CodecSpecificInfo info = test::InfoFor(kVideoCodecH264);
  for (auto& image : images) {
    EXPECT_EQ(image.image.targetSpatialIndex, 0);
    EXPECT_TRUE(image.layers[1].data.empty());
    ASSERT_EQ(decoder.Decode(image.image, false, nullptr, &info, 0), 0);
  }
  ASSERT_EQ(decoded.frames.size(), 4u);
  EXPECT_EQ(decoded.frames[0].width(), 160);
}

TEST(OpenH264SvcDecoderTest, LayerIndexesAndMissingLayers) {
  auto images = EncodeLayered<OpenH264SvcEncoder>(TwoLayers(320, 192), 2, [](OpenH264SvcEncoder& e) { e.SetRates(2000, 30); });
  ASSERT_EQ(images.size(), 2u);
  const CodecSpecificInfo info = test::InfoFor(kVideoCodecH264);
  VideoCodec settings = TwoLayers(320, 192);

  // Layers in buffers 0 and 2 with buffer 1 empty: reassembled for a target of 2 and decoded
  // by the third decoder; the same image with target 4 by the fifth.
  for (int target : {2, 4}) {
    OpenH264SvcDecoder decoder;
    test::DecodedCollector decoded;
    decoder.RegisterDecodeCompleteCallback(&decoded);
    ASSERT_EQ(decoder.InitDecode(&settings, 1), 0);
    // Taken by value, because the layers are rearranged and the untouched images are needed for
    // the second target and for the checks further down.
    for (auto image : images) {
      // The top layer is copied to buffer 2 before buffer 1 is cleared; the other order would lose
      // it. The rebind comes after both steps so that the image describes the new arrangement.
      image.layers[2] = image.layers[1];
      image.layers[1] = test::CapturedLayer();
      image.rebind();
      image.image.targetSpatialIndex = static_cast<uint8_t>(target);
      ASSERT_EQ(decoder.Decode(image.image, false, nullptr, &info, 0), 0) << target;
    }
    ASSERT_EQ(decoded.frames.size(), 2u) << target;
    // A width of 320 shows that the upper layer was used across the gap; the base layer alone
    // would give 160.
    EXPECT_EQ(decoded.frames[1].width(), 320);
  }

  OpenH264SvcDecoder decoder;
  test::DecodedCollector decoded;
  decoder.RegisterDecodeCompleteCallback(&decoded);
  EXPECT_EQ(decoder.Reset(), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  ASSERT_EQ(decoder.InitDecode(&settings, 1), 0);
  test::CapturedImage image = images[0];
  // Target 4 is served by the fifth decoder, so 5 is the first index past the end. It must give an
  // error, a log line and no frame.
  image.image.targetSpatialIndex = 5;
  testing_support::LineCapture log(rtc::LS_INFO);
  EXPECT_EQ(decoder.Decode(image.image, false, nullptr, &info, 0), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_EQ(log.countContaining("not enough decoder for this video layer"), 1);
  EXPECT_TRUE(decoded.frames.empty());
  // The failed Decode leaves the decoder initialised, so Reset now succeeds where it was refused
  // before InitDecode.
  EXPECT_EQ(decoder.Reset(), 0);
}

// Three temporal layers give ids 0 to 2, so a target of 1 has frames to drop.
VideoCodec ThreeTemporal() { return TwoLayers(320, 192, 3); }

TEST(OpenH264SmcEncoderTest, TargetQualityCutsLayersAndTemporalIds) {
  const int frames = 12;
  // Quality 1: spatial layer 0, temporal index 1.
  auto images = EncodeLayered<OpenH264SmcEncoder>(ThreeTemporal(), frames, [](OpenH264SmcEncoder& e) { e.setSendQuality(1); });
  ASSERT_FALSE(images.empty());
  EXPECT_LT(images.size(), static_cast<size_t>(frames));  // frames of temporal id 2 are not delivered
  for (const auto& image : images) {
    // temporalIndex belongs to the single frame and may be 0 or 1, while targetTemporalIndex is
    // the limit for the stream and stays at 1.
    EXPECT_LE(image.image.temporalIndex, 1);
    EXPECT_EQ(image.image.targetSpatialIndex, 0);
    EXPECT_EQ(image.image.targetTemporalIndex, 1);
    EXPECT_FALSE(image.layers[0].data.empty());
    EXPECT_TRUE(image.layers[1].data.empty());
  }
  EXPECT_TRUE(HasIdr(images[0].layers[0].data));
}

TEST(OpenH264SmcEncoderTest, EveryLayerIsAnIndependentStream) {
  const int frames = 6;
  auto images = EncodeLayered<OpenH264SmcEncoder>(TwoLayers(320, 192), frames, [](OpenH264SmcEncoder& e) { e.setSendQuality(3); });
  ASSERT_EQ(images.size(), static_cast<size_t>(frames));
  const int widths[] = {160, 320};
  // Each layer gets its own fresh decoder and none of the other layer's data, so it decodes only
  // if it does not refer to the other layer.
  for (int layer = 0; layer < 2; ++layer) {
    test::ReferenceDecoder reference("h264");
    for (const auto& image : images) {
      ASSERT_FALSE(image.layers[layer].data.empty());
      ASSERT_TRUE(reference.decode(image.layers[layer].data.data(), image.layers[layer].data.size()));
    }
    reference.flush();
    ASSERT_EQ(reference.frames.size(), static_cast<size_t>(frames)) << layer;
    EXPECT_EQ(reference.frames[0].width(), widths[layer]);
    const VideoFrame source = MakePatternFrame(320, 192, frames - 1);
    // The source picture is 320x192, so only the full-size layer can be compared with it directly.
    if (layer == 1) {
      EXPECT_GT(test::FramePsnr(source, reference.frames.back()), 30.0);
    }
  }
}

TEST(OpenH264SmcEncoderTest, QualityOfAMissingLayerIsIgnored) {
  OpenH264SmcEncoder encoder;
  VideoCodec settings = TwoLayers(320, 192);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  encoder.setSendQuality(4);
  EXPECT_EQ(encoder.qualityId(), 4);
  // Qualities come in groups of three per spatial layer: 4 / 3 = 1 is the top layer here, while 6
  // / 3 = 2 would be a third layer that these settings lack. Both 6 and 255 must leave quality 4
  // in force.
  encoder.setSendQuality(255);
  encoder.setSendQuality(6);
  EXPECT_EQ(encoder.qualityId(), 4);
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), 0);
  ASSERT_EQ(collector.images.size(), 1u);
  EXPECT_EQ(collector.images[0].image.targetSpatialIndex, 1);
}

TEST(OpenH264SmcEncoderTest, NewInputSizeRerunsSetup) {
  OpenH264SmcEncoder encoder;
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  VideoCodec settings = TwoLayers(320, 192);
  ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
  encoder.setSendQuality(3);
  ASSERT_EQ(encoder.Encode(MakePatternFrame(320, 192, 0), nullptr, nullptr), 0);
  // The frame is twice the configured size and no InitEncode comes in between. The scale factors
  // apply to the new input, giving layers of 320 and 640 pixels in width.
  ASSERT_EQ(encoder.Encode(MakePatternFrame(640, 384, 1), nullptr, nullptr), 0);
  ASSERT_EQ(collector.images.size(), 2u);
  EXPECT_EQ(collector.images[1].layers[0].width, 320u);
  EXPECT_EQ(collector.images[1].layers[1].width, 640u);
  EXPECT_EQ(collector.images[1].layers[1].height, 384u);
  test::ReferenceDecoder reference("h264");
  // This decoder has not seen the first image, so the second one must bring its own parameter sets
  // and key frame.
  ASSERT_TRUE(reference.decode(collector.images[1].layers[1].data.data(), collector.images[1].layers[1].data.size()));
  reference.flush();
  ASSERT_EQ(reference.frames.size(), 1u);
  EXPECT_EQ(reference.frames[0].width(), 640);
}

}  // namespace
}  // namespace webrtc
