/*
 * Offers frames of fixed size to the frame dropper and counts how many it keeps under a target
 * frame rate, under a bitrate budget, when disabled and with no rates set. A separate test feeds
 * raw I420 bytes to the decoder and checks the copied planes and the error code for each kind of
 * refused input.
 */
#include <gtest/gtest.h>

#include "platform/vcm/frame_dropper.h"
#include "platform/vcm/i420_decoder.h"

namespace webrtc {
namespace {

// Frames of `bytes` offered at `input_fps`; returns how many of `count` were kept.
int Kept(FrameDropper& dropper, int input_fps, size_t bytes, int count) {
  // Every offered frame leaks the budget first, but only a kept one fills it, so dropped frames
  // cost nothing.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    dropper.Leak(input_fps);
    if (dropper.DropFrame()) continue;
    dropper.Fill(bytes, true);
    ++kept;
  }
  return kept;
}

TEST(FrameDropperTest, ThinsInputToTargetFrameRate) {
  FrameDropper dropper;
  // 100-byte frames are 0.8 kbit, or 24 kbit/s at 30 fps, far below 1000 kbit/s. Only the frame
  // rate limit can drop here: 60 offered at twice the target leave 30.
  dropper.SetRates(1000.0f, 15.0f);
  EXPECT_EQ(Kept(dropper, 30, 100, 60), 30);
  dropper.Reset();
  EXPECT_EQ(Kept(dropper, 15, 100, 30), 30);
}

TEST(FrameDropperTest, KeepsBitrateByDroppingWhenFramesAreTooLarge) {
  FrameDropper dropper;
  dropper.SetRates(300.0f, 30.0f);  // 10 kbit per frame
  // 4000-byte frames are 32 kbit: about a third of the frames fit the budget.
  const int kept = Kept(dropper, 30, 4000, 300);
  // 3000 / 32 is 93 in integer arithmetic, so 81 to 105 kept frames pass.
  EXPECT_NEAR(kept, 300 * 10 / 32, 12);
  dropper.Enable(false);
  EXPECT_EQ(Kept(dropper, 30, 4000, 30), 30);
}

TEST(FrameDropperTest, WithoutRatesNothingIsDropped) {
  FrameDropper dropper;
  EXPECT_EQ(Kept(dropper, 30, 100000, 30), 30);
  EXPECT_EQ(Kept(dropper, 0, 100, 10), 10);
}

TEST(I420DecoderTest, CopiesRawPicturesAndRefusesShortOnes) {
  I420Decoder decoder;
  class Collector : public DecodedImageCallback {
   public:
    int32_t Decoded(VideoFrame& frame) override {
      frames.push_back(frame);
      return 0;
    }
    std::vector<VideoFrame> frames;
  } collector;
  VideoCodec settings;
  settings.width = 4;
  settings.height = 2;
  EncodedImage image;
  // 4x2 luma takes 8 bytes, and U and V take 2 each. With raw[i] = i, V holds 10 and 11, which is
  // why DataV()[1] is 11.
  uint8_t raw[4 * 2 + 2 * 2];
  for (size_t i = 0; i < sizeof(raw); ++i) raw[i] = static_cast<uint8_t>(i);
  image._buffer = raw;
  image._length = sizeof(raw);
  EXPECT_EQ(decoder.Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  ASSERT_EQ(decoder.InitDecode(&settings, 1), 0);
  decoder.RegisterDecodeCompleteCallback(&collector);
  ASSERT_EQ(decoder.Decode(image, false, nullptr, nullptr, 0), 0);
  ASSERT_EQ(collector.frames.size(), 1u);
  EXPECT_EQ(collector.frames[0].video_frame_buffer()->DataV()[1], 11);
  image._length = 5;
  EXPECT_EQ(decoder.Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_ERROR);
  // The length is still 5, yet the expected code differs from the one for short data: the
  // dimensions are refused in their own right.
  image._encodedWidth = 100000;
  image._encodedHeight = 2;
  EXPECT_EQ(decoder.Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
}

}  // namespace
}  // namespace webrtc
