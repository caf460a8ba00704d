/*
 * Runs the scaler on single-colour frames and checks the output and the error codes. Set fixes
 * both sizes and formats and has to succeed before Scale; Scale then accepts only frames of the
 * source size that was set.
 */
#include <gtest/gtest.h>

#include "platform/media/scaler.h"

namespace webrtc {
namespace {

VideoFrame FlatFrame(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
  auto buffer = I420Buffer::Create(width, height);
  // Rows are addressed through the stride, which may be larger than the width.
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) buffer->MutableDataY()[r * buffer->StrideY() + c] = y;
  for (int r = 0; r < ChromaHeight(height); ++r)
    for (int c = 0; c < ChromaWidth(width); ++c) {
      buffer->MutableDataU()[r * buffer->StrideU() + c] = u;
      buffer->MutableDataV()[r * buffer->StrideV() + c] = v;
    }
  return VideoFrame(buffer, 3000, 77, kVideoRotation_0);
}

TEST(ScalerTest, ScalesAndKeepsTimeStamps) {
  Scaler scaler;
  ASSERT_EQ(scaler.Set(64, 48, 32, 24, VideoType::kI420, VideoType::kI420, kScaleBox), 0);
  VideoFrame src = FlatFrame(64, 48, 100, 50, 200);
  src.ssrc = 9;
  VideoFrame dst;
  ASSERT_EQ(scaler.Scale(src, &dst), 0);
  EXPECT_EQ(dst.width(), 32);
  EXPECT_EQ(dst.height(), 24);
  EXPECT_EQ(dst.timestamp(), 3000u);
  EXPECT_EQ(dst.render_time_ms(), 77);
  EXPECT_EQ(dst.ssrc, 9u);
  // Averaging equal pixels changes nothing, so any position must hold exactly the source value,
  // whichever pixels the filter combines.
  EXPECT_EQ(dst.video_frame_buffer()->DataY()[5 * dst.video_frame_buffer()->StrideY() + 7], 100);
  EXPECT_EQ(dst.video_frame_buffer()->DataU()[3], 50);
  EXPECT_EQ(dst.video_frame_buffer()->DataV()[3], 200);
}

TEST(ScalerTest, RefusesWrongUse) {
  Scaler scaler;
  VideoFrame src = FlatFrame(64, 48, 1, 2, 3);
  VideoFrame dst;
  // -1 stands for a scaler that is not set, refused settings or a null target; -2 for a frame that
  // does not fit the settings, an empty one included.
  EXPECT_EQ(scaler.Scale(src, &dst), -1);  // not set
  EXPECT_EQ(scaler.Set(0, 48, 32, 24, VideoType::kI420, VideoType::kI420, kScaleBox), -1);
  EXPECT_EQ(scaler.Set(64, 48, 32, 24, VideoType::kARGB, VideoType::kI420, kScaleBox), -1);
  ASSERT_EQ(scaler.Set(64, 48, 32, 24, VideoType::kI420, VideoType::kI420, kScaleBox), 0);
  EXPECT_EQ(scaler.Scale(FlatFrame(32, 24, 1, 2, 3), &dst), -2);  // not the set source size
  EXPECT_EQ(scaler.Scale(VideoFrame(), &dst), -2);
  EXPECT_EQ(scaler.Scale(src, nullptr), -1);
}

}  // namespace
}  // namespace webrtc
