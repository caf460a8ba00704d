// The kit's desktop capture: options, the capturer interface and its callback, screen and window
// capturers over a display source, the cursor monitor and the composer that draws the cursor in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/desktop_frame.h"
#include "platform/capture/display_source.h"
#include "platform/media/video_frame.h"

namespace webrtc {

// Memory shared with a capture backend; none is used here.
class SharedMemory {
 public:
  virtual ~SharedMemory() = default;
};

// Finds the presentation window that a shared window puts on the full screen. This display has
// no such windows, so it finds none.
class FullScreenWindowDetector {
 public:
  int32_t FindFullScreenWindow(int32_t original) const { return original ? 0 : 0; }
};

class DesktopCaptureOptions {
 public:
  // The default display (shared by every capturer on it) and a full-screen window detector.
  static DesktopCaptureOptions CreateDefault();

  const std::shared_ptr<capture::DisplaySource>& display() const { return display_; }
  // Test seam: tests put a synthetic display or their own Xvfb behind the capturers.
  void set_display(std::shared_ptr<capture::DisplaySource> display) { display_ = std::move(display); }
  const std::shared_ptr<FullScreenWindowDetector>& full_screen_window_detector() const { return detector_; }
  void set_full_screen_window_detector(std::shared_ptr<FullScreenWindowDetector> d) { detector_ = std::move(d); }

  // Back-end choices of other platforms; the X11 capturers here have one back end and ignore them.
  void set_allow_directx_capturer(bool on) { allow_directx_ = on; }
  void set_use_update_notifications(bool on) { update_notifications_ = on; }
  void set_disable_effects(bool on) { disable_effects_ = on; }
  void set_allow_use_magnification_api(bool on) { magnifier_ = on; }

 private:
  std::shared_ptr<capture::DisplaySource> display_;
  std::shared_ptr<FullScreenWindowDetector> detector_;
  bool allow_directx_ = false;
  bool update_notifications_ = true;
  bool disable_effects_ = true;
  bool magnifier_ = false;
};

class DesktopCapturer {
 public:
  class Callback {
   public:
    // The captured frame (taken over by the callee), null when the capture failed.
    virtual void onCaptureCompleted(std::unique_ptr<DesktopFrame> frame) = 0;
    // A frame that is already I420.
    virtual void onI420FrameReady(const VideoFrame& frame) { (void)frame; }
    virtual ~Callback() = default;
  };

  virtual ~DesktopCapturer() = default;
  virtual void Start(Callback* callback) = 0;
  virtual void SetSharedMemoryFactory(std::unique_ptr<SharedMemory> factory) { (void)factory; }
  // Captures one frame; the callback is called before this returns.
  virtual void Capture(const DesktopRegion& region) = 0;
  virtual void SetExcludedWindow(int32_t window) { (void)window; }
};

class ScreenCapturer : public DesktopCapturer {
 public:
  struct Screen {
    int32_t id;
    std::string title;
  };
  using ScreenList = std::vector<Screen>;
  static constexpr int32_t kFullDesktopScreenId = -1;

  // Null when the options have no display.
  static std::unique_ptr<ScreenCapturer> Create(const DesktopCaptureOptions& options);
  explicit ScreenCapturer(std::shared_ptr<capture::DisplaySource> display) : display_(std::move(display)) {}

  bool GetScreenList(ScreenList* screens);
  bool SelectScreen(int32_t id);
  void Start(Callback* callback) override { callback_ = callback; }
  void Capture(const DesktopRegion& region) override;
  // Windows whose visible parts are left out (black) of the captured pictures: by id, and by
  // title for windows that appear later. (The single excluded window of SetExcludedWindow only
  // stops a window from counting as covering another; its pixels stay.)
  void SetExcludedWindows(const std::vector<std::string>& titles, const std::vector<int32_t>& ids);

  // Blacks out of `frame` (which lies at its top_left on the virtual screen) the parts of the
  // excluded windows that no window above them covers. `windows` is top first.
  static void LeaveOutWindows(DesktopFrame& frame, const std::vector<capture::WindowEntry>& windows,
                              const std::vector<std::string>& titles, const std::vector<int32_t>& ids);

 private:
  std::shared_ptr<capture::DisplaySource> display_;
  Callback* callback_ = nullptr;
  int32_t selected_ = kFullDesktopScreenId;
  std::vector<std::string> excludedTitles_;
  std::vector<int32_t> excludedIds_;
};

class WindowCapturer : public DesktopCapturer {
 public:
  struct Window {
    int32_t id;
    std::string title;
  };
  using WindowList = std::vector<Window>;

  virtual bool GetWindowList(WindowList* windows) = 0;
  virtual bool SelectWindow(int32_t id) = 0;
  virtual bool BringSelectedWindowToFront() = 0;
};

// Captures the content of one window of the display.
class BasicWindowCapturer : public WindowCapturer {
 public:
  static std::unique_ptr<WindowCapturer> Create(const DesktopCaptureOptions& options);
  explicit BasicWindowCapturer(std::shared_ptr<capture::DisplaySource> display) : display_(std::move(display)) {}

  void Start(Callback* callback) override { callback_ = callback; }
  void Capture(const DesktopRegion& region) override;
  bool GetWindowList(WindowList* windows) override;
  bool SelectWindow(int32_t id) override;
  bool BringSelectedWindowToFront() override;

 private:
  std::shared_ptr<capture::DisplaySource> display_;
  Callback* callback_ = nullptr;
  int32_t selected_ = 0;
};

class MouseCursorMonitor {
 public:
  static std::unique_ptr<MouseCursorMonitor> CreateForScreen(const DesktopCaptureOptions& options, int32_t screen);
  static std::unique_ptr<MouseCursorMonitor> CreateForWindow(const DesktopCaptureOptions& options, int32_t window);
  explicit MouseCursorMonitor(std::shared_ptr<capture::DisplaySource> display) : display_(std::move(display)) {}
  bool Capture(capture::MouseCursor* shape) { return display_ && display_->cursor(shape); }

 private:
  std::shared_ptr<capture::DisplaySource> display_;
};

// Draws the cursor into the frames of a capturer; takes both over.
class DesktopAndCursorComposer : public DesktopCapturer, public DesktopCapturer::Callback {
 public:
  using Callback = DesktopCapturer::Callback;

  DesktopAndCursorComposer(DesktopCapturer* capturer, MouseCursorMonitor* monitor);
  ~DesktopAndCursorComposer() override;

  void Start(Callback* callback) override;
  void Capture(const DesktopRegion& region) override;
  void SetExcludedWindow(int32_t window) override { capturer_->SetExcludedWindow(window); }

  void onCaptureCompleted(std::unique_ptr<DesktopFrame> frame) override;
  void onI420FrameReady(const VideoFrame& frame) override {
    if (callback_) callback_->onI420FrameReady(frame);
  }

  // Blends the cursor (hot spot at its position) into the frame, which lies at its top_left.
  static void DrawCursor(DesktopFrame& frame, const capture::MouseCursor& cursor);

 private:
  std::unique_ptr<DesktopCapturer> capturer_;
  std::unique_ptr<MouseCursorMonitor> monitor_;
  Callback* callback_ = nullptr;
};

}  // namespace webrtc
