/*
 * Checks the value types that carry video through the media layer: picture buffers and their pool,
 * frames, RTP fragment tables, the codec record and buffer sizes. Much of it concerns ownership,
 * that is, which copies share memory and which are deep, and what a pool may reuse while a caller
 * still holds a buffer. The sizes and offsets follow the I420 layout, a full Y plane and then U
 * and V at half size, rounded up.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "platform/media/i420_buffer_pool.h"
#include "platform/media/rtp_fragmentation_header.h"
#include "platform/media/video_codec.h"
#include "platform/media/video_frame.h"
#include "platform/media/webrtc_libyuv.h"

namespace webrtc {
namespace {

TEST(I420BufferTest, OddSizeHasRoundedUpChroma) {
  auto buffer = I420Buffer::Create(5, 3);
  EXPECT_EQ(buffer->StrideY(), 5);
  EXPECT_EQ(buffer->StrideU(), 3);
  // Chroma is (5+1)/2=3 wide and (3+1)/2=2 high, so no odd column or row loses its colour.
  EXPECT_EQ(buffer->PlaneSize(kUPlane), 3u * 2u);
  buffer->SetToBlack();
  // Index 14 is the last Y byte (5*3-1) and index 5 the last V byte (3*2-1), so the fill must
  // reach the end of each plane. Black is luma 0 with neutral chroma 128.
  EXPECT_EQ(buffer->DataY()[14], 0);
  EXPECT_EQ(buffer->DataV()[5], 128);
}

TEST(I420BufferTest, CopyIsDeepAndHonoursStrides) {
  // The picture is 4 wide but its Y rows are 8 bytes apart. The copy packs them, so its second row
  // starts at index 4 instead of 8.
  auto source = I420Buffer::Create(4, 2, 8, 4, 4);
  for (int i = 0; i < 16; ++i) source->MutableDataY()[i] = static_cast<uint8_t>(i);
  auto copy = I420Buffer::Copy(*source);
  EXPECT_EQ(copy->StrideY(), 4);
  EXPECT_EQ(copy->DataY()[0], 0);
  EXPECT_EQ(copy->DataY()[4], 8);  // second row starts at stride 8 in the source
  source->MutableDataY()[0] = 99;
  EXPECT_EQ(copy->DataY()[0], 0);
}

TEST(I420BufferPoolTest, ReusesFreeBuffersOnly) {
  I420BufferPool pool;
  // Outlives the handle it came from and is only compared, never dereferenced.
  I420Buffer* first_ptr;
  {
    auto first = pool.CreateBuffer(16, 16);
    first_ptr = first.get();
    auto second = pool.CreateBuffer(16, 16);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(pool.size(), 2u);
  }
  // Both handles are gone by now, so the pool hands out the first buffer again and does not grow
  // to three.
  auto again = pool.CreateBuffer(16, 16);
  EXPECT_EQ(again.get(), first_ptr);
  EXPECT_EQ(pool.size(), 2u);
}

TEST(I420BufferPoolTest, NewSizeDropsPooledBuffersButKeepsThoseInUse) {
  I420BufferPool pool;
  auto held = pool.CreateBuffer(16, 16);
  held->MutableDataY()[0] = 7;
  auto other = pool.CreateBuffer(32, 8);
  // The 16x16 buffer has left the pool, but held still owns a reference, so its pixels stay valid.
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(held->DataY()[0], 7);
  EXPECT_EQ(other->width(), 32);
  // Empties the pool only; other remains usable through its own reference.
  pool.Release();
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_EQ(other->height(), 8);
}

TEST(VideoFrameTest, CopiesShareTheBufferAndCopyFrameDoesNot) {
  VideoFrame frame;
  EXPECT_TRUE(frame.IsZeroSize());
  EXPECT_EQ(frame.video_frame_buffer(), nullptr);
  frame.CreateEmptyFrame(8, 4, 8, 4, 4);
  frame.set_timestamp(90);
  frame.set_render_time_ms(33);
  frame.ssrc = 1234;
  frame.isKeyFrame = true;
  VideoFrame shallow = frame;
  VideoFrame deep;
  // CopyFrame duplicates the pixels and also carries over the time stamps, ssrc and key frame
  // flag.
  deep.CopyFrame(frame);
  EXPECT_EQ(shallow.video_frame_buffer().get(), frame.video_frame_buffer().get());
  EXPECT_NE(deep.video_frame_buffer().get(), frame.video_frame_buffer().get());
  EXPECT_EQ(deep.timestamp(), 90u);
  EXPECT_EQ(deep.render_time_ms(), 33);
  EXPECT_EQ(deep.ssrc, 1234u);
  EXPECT_TRUE(deep.isKeyFrame);
}

TEST(VideoFrameTest, CreateFromContiguousI420) {
  // 24 bytes of Y, then 6 of U and 6 of V. Each byte holds its own index, so a value read back
  // tells its source position: U starts at 24 and V ends at 24+6+5=35.
  uint8_t picture[6 * 4 + 3 * 2 * 2];
  for (size_t i = 0; i < sizeof(picture); ++i) picture[i] = static_cast<uint8_t>(i);
  VideoFrame frame;
  frame.CreateFrame(picture, 6, 4, kVideoRotation_90);
  EXPECT_EQ(frame.width(), 6);
  EXPECT_EQ(frame.rotation(), kVideoRotation_90);
  EXPECT_EQ(frame.video_frame_buffer()->DataU()[0], 24);
  EXPECT_EQ(frame.video_frame_buffer()->DataV()[5], 24 + 6 + 5);
}

TEST(RTPFragmentationHeaderTest, AllocateKeepsEntriesAndCopyIsDeep) {
  RTPFragmentationHeader header;
  header.VerifyAndAllocateFragmentationHeader(2);
  header.fragmentationOffset[0] = 4;
  header.fragmentationLength[1] = 10;
  header.VerifyAndAllocateFragmentationHeader(5);
  EXPECT_EQ(header.fragmentationVectorSize, 5);
  EXPECT_EQ(header.fragmentationOffset[0], 4u);
  EXPECT_EQ(header.fragmentationLength[1], 10u);
  EXPECT_EQ(header.fragmentationLength[4], 0u);
  RTPFragmentationHeader copy(header);
  header.fragmentationOffset[0] = 99;
  EXPECT_EQ(copy.fragmentationOffset[0], 4u);
  // Entry 1 held 10 before the shrink. Growing again must not bring the old value back.
  header.VerifyAndAllocateFragmentationHeader(1);
  header.VerifyAndAllocateFragmentationHeader(3);
  EXPECT_EQ(header.fragmentationLength[1], 0u);  // re-exposed entries start at zero
  copy = RTPFragmentationHeader();
  EXPECT_EQ(copy.fragmentationVectorSize, 0);
}

TEST(VideoCodecTest, DefaultRecord) {
  VideoCodec codec;
  EXPECT_EQ(codec.codecType, kVideoCodecNone);
  EXPECT_EQ(codec.profileH264, -1);
  EXPECT_EQ(codec.levelH264, -1);
  EXPECT_EQ(codec.packetMode, 2);
  EXPECT_EQ(codec.width, 0);
  EXPECT_EQ(codec.layerSizeProvider, nullptr);
  EXPECT_EQ(codec.encoderTune[0], '\0');
  SetCodecText(codec.plName, sizeof(codec.plName), "a-name-that-is-much-longer-than-thirty-two-bytes");
  // The text is cut to 31 characters, which leaves room for the terminating zero.
  EXPECT_EQ(std::strlen(codec.plName), 31u);
}

TEST(CalcBufferSizeTest, Sizes) {
  // 640*480 luma bytes plus half as many for both chroma planes. The odd 5x3 size gives 15+12=27,
  // as chroma is rounded up to 3x2.
  EXPECT_EQ(CalcBufferSize(VideoType::kI420, 640, 480), 460800u);
  EXPECT_EQ(CalcBufferSize(VideoType::kI420, 5, 3), 15u + 3u * 2u * 2u);
  EXPECT_EQ(CalcBufferSize(VideoType::kARGB, 2, 2), 16u);
  // The size of compressed MJPG does not follow from its dimensions, so the answer is 0, the same
  // as for an empty picture.
  EXPECT_EQ(CalcBufferSize(VideoType::kMJPG, 2, 2), 0u);
  EXPECT_EQ(CalcBufferSize(VideoType::kI420, 0, 2), 0u);
}

}  // namespace
}  // namespace webrtc
