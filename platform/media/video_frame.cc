/*
 * Builds frames around a shared, reference-counted picture buffer by adopting one, allocating one
 * or copying planes into one. A frame without a buffer is allowed and reports size 0.
 */
#include "platform/media/video_frame.h"

#include <cstring>

#include "platform/rtc/checks.h"

namespace webrtc {
namespace {

// Copies row by row because the two strides may differ, and leaves the padding after each row
// alone. The size_t casts keep the offsets of large pictures from overflowing int.
void CopyPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int rows) {
  for (int r = 0; r < rows; ++r) {
    std::memcpy(dst + static_cast<size_t>(r) * dst_stride, src + static_cast<size_t>(r) * src_stride,
                width);
  }
}

}  // namespace

VideoFrame::VideoFrame() = default;

VideoFrame::VideoFrame(const rtc::scoped_refptr<VideoFrameBuffer>& buffer, uint32_t timestamp,
                       int64_t render_time_ms, VideoRotation rotation)
    : buffer_(buffer), timestamp_(timestamp), render_time_ms_(render_time_ms), rotation_(rotation) {}

// Resets the stamps and rotation only; isKeyFrame, ssrc and the frame index keep their values.
void VideoFrame::CreateEmptyFrame(int width, int height, int stride_y, int stride_u, int stride_v) {
  buffer_ = I420Buffer::Create(width, height, stride_y, stride_u, stride_v);
  timestamp_ = 0;
  ntp_time_ms_ = 0;
  render_time_ms_ = 0;
  rotation_ = kVideoRotation_0;
}

void VideoFrame::CreateFrame(const uint8_t* buffer_y, const uint8_t* buffer_u, const uint8_t* buffer_v,
                             int width, int height, int stride_y, int stride_u, int stride_v,
                             VideoRotation rotation) {
  // The new buffer replaces buffer_ after the copies are done, so the source planes may lie in
  // this frame's present buffer.
  rtc::scoped_refptr<I420Buffer> buffer = I420Buffer::Create(width, height);
  CopyPlane(buffer_y, stride_y, buffer->MutableDataY(), buffer->StrideY(), width, height);
  CopyPlane(buffer_u, stride_u, buffer->MutableDataU(), buffer->StrideU(), ChromaWidth(width),
            ChromaHeight(height));
  CopyPlane(buffer_v, stride_v, buffer->MutableDataV(), buffer->StrideV(), ChromaWidth(width),
            ChromaHeight(height));
  buffer_ = buffer;
  rotation_ = rotation;
}

void VideoFrame::CreateFrame(const uint8_t* buffer, int width, int height, VideoRotation rotation) {
  // Chroma sizes round up. For 5x3, Y takes 15 bytes and each chroma plane 3x2 = 6, so U starts at
  // 15, V at 21 and the input must hold 27 bytes.
  const int chroma_width = ChromaWidth(width);
  const uint8_t* u = buffer + static_cast<size_t>(width) * height;
  const uint8_t* v = u + static_cast<size_t>(chroma_width) * ChromaHeight(height);
  CreateFrame(buffer, u, v, width, height, width, chroma_width, chroma_width, rotation);
}

void VideoFrame::CopyFrame(const VideoFrame& other) {
  *this = other;
  // The assignment above shares the buffer, so it is swapped for a private copy here; an empty
  // source leaves this frame empty too.
  if (other.buffer_) buffer_ = I420Buffer::Copy(*other.buffer_);
}

int VideoFrame::width() const { return buffer_ ? buffer_->width() : 0; }

int VideoFrame::height() const { return buffer_ ? buffer_->height() : 0; }

bool VideoFrame::IsZeroSize() const { return !buffer_ || width() == 0 || height() == 0; }

}  // namespace webrtc
