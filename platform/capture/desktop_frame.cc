#include "platform/capture/desktop_frame.h"

#include <cstring>

namespace webrtc {

void DesktopFrame::CopyPixelsFrom(const DesktopFrame& src, const DesktopVector& src_pos, const DesktopRect& dest) {
  const uint8_t* from = src.GetFrameDataAtPos(src_pos);
  uint8_t* to = GetFrameDataAtPos(dest.top_left());
  for (int y = 0; y < dest.height(); ++y) {
    std::memcpy(to, from, static_cast<size_t>(dest.width()) * kBytesPerPixel);
    from += src.stride();
    to += stride();
  }
}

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

SharedDesktopFrame::SharedDesktopFrame(std::shared_ptr<DesktopFrame> core)
    : DesktopFrame(core->size(), core->stride(), core->data()), core_(std::move(core)) {
  set_top_left(core_->top_left());
  set_capture_time_ms(core_->capture_time_ms());
  *mutable_updated_region() = core_->updated_region();
}

std::unique_ptr<SharedDesktopFrame> SharedDesktopFrame::Wrap(std::unique_ptr<DesktopFrame> frame) {
  if (!frame) return nullptr;
  return std::unique_ptr<SharedDesktopFrame>(new SharedDesktopFrame(std::shared_ptr<DesktopFrame>(std::move(frame))));
}

std::unique_ptr<SharedDesktopFrame> SharedDesktopFrame::Share() {
  auto shared = std::unique_ptr<SharedDesktopFrame>(new SharedDesktopFrame(core_));
  shared->set_top_left(top_left());
  shared->set_capture_time_ms(capture_time_ms());
  *shared->mutable_updated_region() = updated_region();
  return shared;
}

}  // namespace webrtc
