// A window capturer that, while the selected window is shown uncovered, takes the picture from
// the primary screen instead of the window itself, cut to the window's rectangle.
#pragma once

#include <memory>
#include <vector>

#include "platform/capture/desktop_capturer.h"

namespace webrtc {

class CroppingWindowCapturer : public WindowCapturer, public DesktopCapturer::Callback {
 public:
  // The capturer for this display.
  static std::unique_ptr<WindowCapturer> CreateCapturer(const DesktopCaptureOptions& options);

  ~CroppingWindowCapturer() override;

  void Start(DesktopCapturer::Callback* callback) override;
  void SetSharedMemoryFactory(std::unique_ptr<SharedMemory> factory) override;
  void Capture(const DesktopRegion& region) override;
  void SetExcludedWindow(int32_t window) override;
  bool GetWindowList(WindowList* windows) override;
  bool SelectWindow(int32_t id) override;
  bool BringSelectedWindowToFront() override;

  // Screen frames from the screen capturer, cut to the window before they go to the consumer.
  void onCaptureCompleted(std::unique_ptr<DesktopFrame> frame) override;

  // The id of the first screen named like the first primary monitor, -1 (the whole desktop)
  // when there is none.
  static int32_t FindPrimaryScreen(const std::vector<capture::ScreenInfo>& monitors,
                                   const ScreenCapturer::ScreenList& screens);

 protected:
  explicit CroppingWindowCapturer(const DesktopCaptureOptions& options);

  virtual bool ShouldUseScreenCapturer() = 0;
  virtual DesktopRect GetWindowRectInVirtualScreen() = 0;

  const DesktopCaptureOptions& options() const { return options_; }
  int32_t selected_window() const { return selected_window_; }
  int32_t excluded_window() const { return excluded_window_; }

 private:
  DesktopCaptureOptions options_;
  DesktopCapturer::Callback* callback_ = nullptr;
  std::unique_ptr<WindowCapturer> window_capturer_;
  std::unique_ptr<ScreenCapturer> screen_capturer_;
  int32_t selected_window_ = 0;
  int32_t excluded_window_ = 0;
  DesktopRect crop_;  // window rectangle of the capture in progress
  bool crop_failed_ = false;
};

}  // namespace webrtc
