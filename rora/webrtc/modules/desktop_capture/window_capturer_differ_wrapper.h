// A window capturer that marks, in each frame, the 32x32 blocks that changed since the previous
// frame (the whole frame when there is no previous frame of the same size and stride).
#pragma once

#include <memory>

#include "platform/capture/desktop_capturer.h"

namespace webrtc {

class WindowCapturerDifferWrapper : public WindowCapturer, public DesktopCapturer::Callback {
 public:
  static constexpr int kBlockSize = 32;

  explicit WindowCapturerDifferWrapper(std::unique_ptr<WindowCapturer> wrapped);
  ~WindowCapturerDifferWrapper() override;

  void Start(DesktopCapturer::Callback* callback) override;
  void Capture(const DesktopRegion& region) override { wrapped_->Capture(region); }
  void SetExcludedWindow(int32_t window) override { wrapped_->SetExcludedWindow(window); }
  bool GetWindowList(WindowList* windows) override { return wrapped_->GetWindowList(windows); }
  bool SelectWindow(int32_t id) override { return wrapped_->SelectWindow(id); }
  bool BringSelectedWindowToFront() override { return wrapped_->BringSelectedWindowToFront(); }

  void onCaptureCompleted(std::unique_ptr<DesktopFrame> frame) override;

  // Adds to `region` the changed blocks of `hint` (clipped to the frames), one rectangle per run
  // of changed blocks in a block row.
  static void CompareFrames(const DesktopFrame& old_frame, const DesktopFrame& new_frame, const DesktopRect& hint,
                            DesktopRegion* region);

 private:
  std::unique_ptr<WindowCapturer> wrapped_;
  DesktopCapturer::Callback* callback_ = nullptr;
  std::unique_ptr<SharedDesktopFrame> previous_;
};

}  // namespace webrtc
