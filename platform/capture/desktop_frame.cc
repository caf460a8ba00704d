/*
 * Copies pixels row by row between frames whose strides may differ, and gives a frame its own
 * zeroed memory.
 */
#include "platform/capture/desktop_frame.h"

#include <cstring>

namespace webrtc {

// Nothing is clipped: the caller must keep the rectangle inside both frames.
void DesktopFrame::CopyPixelsFrom(const DesktopFrame& src, const DesktopVector& src_pos, const DesktopRect& dest) {
  const uint8_t* from = src.GetFrameDataAtPos(src_pos);
  uint8_t* to = GetFrameDataAtPos(dest.top_left());
  for (int y = 0; y < dest.height(); ++y) {
    std::memcpy(to, from, static_cast<size_t>(dest.width()) * kBytesPerPixel);
    from += src.stride();
    to += stride();
  }
}

// Raises a stride that is too short for a row: width 100 with stride 0 gives 400, while 512 stays.
// The base gets null first because buffer_ is only constructed after it.
BasicDesktopFrame::BasicDesktopFrame(DesktopSize size, int stride)
    : DesktopFrame(size, std::max(stride, std::max(0, size.width()) * kBytesPerPixel), nullptr) {
  buffer_.assign(static_cast<size_t>(stride_) * std::max(0, size.height()), 0);
  data_ = buffer_.data();
}

BasicDesktopFrame::~BasicDesktopFrame() = default;

std::unique_ptr<DesktopFrame> BasicDesktopFrame::CopyOf(const DesktopFrame& frame) {
  auto copy = std::make_unique<BasicDesktopFrame>(frame.size());
  copy->CopyPixelsFrom(frame, DesktopVector(), DesktopRect::MakeSize(frame.size()));
  copy->set_top_left(frame.top_left());
  copy->set_capture_time_ms(frame.capture_time_ms());
  *copy->mutable_updated_region() = frame.updated_region();
  return copy;
}

}  // namespace webrtc
