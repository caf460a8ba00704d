/*
 * Sits between a wrapped window capturer and the client's callback: Start registers this object
 * with the wrapped capturer, so finished frames arrive here first. A frame is compared with the
 * one kept from the round before, its updated region is replaced by the blocks that differ, and it
 * is then passed on. Only the areas the wrapped capturer reported are compared, so a change
 * outside them goes unmarked.
 */
#include "rora/webrtc/modules/desktop_capture/window_capturer_differ_wrapper.h"

#include <cstring>

#include "platform/rtc/time_utils.h"

namespace webrtc {

WindowCapturerDifferWrapper::WindowCapturerDifferWrapper(std::unique_ptr<WindowCapturer> wrapped)
    : wrapped_(std::move(wrapped)) {}

WindowCapturerDifferWrapper::~WindowCapturerDifferWrapper() = default;

void WindowCapturerDifferWrapper::Start(DesktopCapturer::Callback* callback) {
  callback_ = callback;
  wrapped_->Start(this);
}

namespace {

bool BlockDiffers(const DesktopFrame& a, const DesktopFrame& b, int left, int top, int width, int height) {
  const size_t bytes = static_cast<size_t>(width) * DesktopFrame::kBytesPerPixel;
  for (int y = top; y < top + height; ++y)
    if (std::memcmp(a.GetFrameDataAtPos(DesktopVector(left, y)), b.GetFrameDataAtPos(DesktopVector(left, y)), bytes) !=
        0)
      return true;
  return false;
}

}  // namespace

void WindowCapturerDifferWrapper::CompareFrames(const DesktopFrame& old_frame, const DesktopFrame& new_frame,
                                                const DesktopRect& hint, DesktopRegion* region) {
  DesktopRect rect = hint;
  // Clipping to both frames keeps BlockDiffers inside their pixel buffers, since it does no bounds
  // checks itself.
  rect.IntersectWith(DesktopRect::MakeSize(new_frame.size()));
  rect.IntersectWith(DesktopRect::MakeSize(old_frame.size()));
  if (rect.is_empty()) return;
  for (int top = rect.top(); top < rect.bottom(); top += kBlockSize) {
    const int height = std::min(kBlockSize, rect.bottom() - top);
    int runStart = -1;
    for (int left = rect.left(); left < rect.right(); left += kBlockSize) {
      const int width = std::min(kBlockSize, rect.right() - left);
      if (BlockDiffers(old_frame, new_frame, left, top, width, height)) {
        if (runStart < 0) runStart = left;
      } else if (runStart >= 0) {
        // Closes a run at the first unchanged block. With left edge 0, changed blocks at 32 and 64
        // and an unchanged one at 96 give one rectangle from 32 to 96.
        region->AddRect(DesktopRect::MakeLTRB(runStart, top, left, top + height));
        runStart = -1;
      }
    }
    if (runStart >= 0) region->AddRect(DesktopRect::MakeLTRB(runStart, top, rect.right(), top + height));
  }
}

void WindowCapturerDifferWrapper::onCaptureCompleted(std::unique_ptr<DesktopFrame> frame) {
  const int64_t start_ns = rtc::TimeNanos();
  // A null frame is passed on and leaves previous_ alone, so the next good frame is compared with
  // the last good one.
  if (!frame) {
    if (callback_) callback_->onCaptureCompleted(nullptr);
    return;
  }
  std::unique_ptr<SharedDesktopFrame> shared = SharedDesktopFrame::Wrap(std::move(frame));
  if (previous_ && (!previous_->size().equals(shared->size()) || previous_->stride() != shared->stride()))
    previous_.reset();
  if (previous_) {
    // Copied before the clear, because the region is emptied and refilled in place while the hints
    // are still being read.
    const DesktopRegion hints = shared->updated_region();
    shared->mutable_updated_region()->Clear();
    for (const auto& hint : hints.rects()) CompareFrames(*previous_, *shared, hint, shared->mutable_updated_region());
  } else {
    shared->mutable_updated_region()->SetRect(DesktopRect::MakeSize(shared->size()));
  }
  // Must come before the move below, which gives the frame away.
  previous_ = shared->Share();
  shared->set_capture_time_ms(shared->capture_time_ms() + (rtc::TimeNanos() - start_ns) / 1000000);
  if (callback_) callback_->onCaptureCompleted(std::move(shared));
}

}  // namespace webrtc
