/*
 * Combines two capturers behind the window capturer interface and decides at each capture which
 * one to use. The window capturer delivers straight to the consumer; the screen capturer delivers
 * to this object, which cuts out the window's rectangle and passes that on. crop_ and crop_failed_
 * carry the state of one capture between Capture and onCaptureCompleted. If the rectangle does not
 * meet the captured screen, the same Capture call falls back to the window capturer.
 */
#include "rora/webrtc/modules/desktop_capture/cropping_window_capturer.h"

namespace webrtc {

namespace {

// The decisions over the display source: the window (or the full-screen presentation window the
// detector finds for it) is shown and uncovered (the excluded window aside), and its rectangle on
// the virtual screen.
class DisplayCroppingWindowCapturer : public CroppingWindowCapturer {
 public:
  explicit DisplayCroppingWindowCapturer(const DesktopCaptureOptions& options) : CroppingWindowCapturer(options) {}

 protected:
  bool ShouldUseScreenCapturer() override {
    // Without a selected window the display is not asked, and the window capturer is used.
    return selected_window() && options().display()->isWindowUnoccluded(shownWindow(), excluded_window());
  }
  DesktopRect GetWindowRectInVirtualScreen() override {
    DesktopRect rect;
    // An empty rectangle overlaps no frame, so a failed query ends in the fallback to the window
    // capturer.
    if (!options().display()->windowRect(shownWindow(), &rect)) return DesktopRect();
    return rect;
  }

 private:
  int32_t shownWindow() const {
    const auto& detector = options().full_screen_window_detector();
    // 0 stands for no full-screen window found; the selected window is then used. Both the
    // occlusion test and the rectangle go through here, so they refer to the same window.
    int32_t fullScreen = detector ? detector->FindFullScreenWindow(selected_window()) : 0;
    return fullScreen ? fullScreen : selected_window();
  }
};

}  // namespace

std::unique_ptr<WindowCapturer> CroppingWindowCapturer::CreateCapturer(const DesktopCaptureOptions& options) {
  if (!options.display()) return nullptr;
  return std::unique_ptr<WindowCapturer>(new DisplayCroppingWindowCapturer(options));
}

CroppingWindowCapturer::CroppingWindowCapturer(const DesktopCaptureOptions& options)
    : options_(options), window_capturer_(BasicWindowCapturer::Create(options)) {}

CroppingWindowCapturer::~CroppingWindowCapturer() {
  // The screen capturer was given this object as its callback, so it goes while the other members
  // still exist.
  screen_capturer_.reset();
  window_capturer_.reset();
}

void CroppingWindowCapturer::Start(DesktopCapturer::Callback* callback) {
  callback_ = callback;
  window_capturer_->Start(callback);
  // A screen capturer that already exists is started again; one created later is started in
  // Capture.
  if (screen_capturer_) screen_capturer_->Start(this);
}

void CroppingWindowCapturer::SetSharedMemoryFactory(std::unique_ptr<SharedMemory> factory) {
  window_capturer_->SetSharedMemoryFactory(std::move(factory));
}

int32_t CroppingWindowCapturer::FindPrimaryScreen(const std::vector<capture::ScreenInfo>& monitors,
                                                  const ScreenCapturer::ScreenList& screens) {
  for (const auto& m : monitors) {
    if (!m.primary) continue;
    for (const auto& s : screens)
      if (s.title == m.name) return s.id;
    // Only the first primary monitor is tried: if no screen title matches its name, the whole
    // desktop is taken.
    return ScreenCapturer::kFullDesktopScreenId;
  }
  return ScreenCapturer::kFullDesktopScreenId;
}

void CroppingWindowCapturer::Capture(const DesktopRegion& region) {
  if (!ShouldUseScreenCapturer()) {
    window_capturer_->Capture(region);
    return;
  }
  // Created at the first capture that needs it. If that fails, the window capturer steps in and
  // creation is tried again next time.
  if (!screen_capturer_) {
    screen_capturer_ = ScreenCapturer::Create(options_);
    if (!screen_capturer_) {
      window_capturer_->Capture(region);
      return;
    }
    ScreenCapturer::ScreenList screens;
    std::vector<capture::ScreenInfo> monitors;
    screen_capturer_->GetScreenList(&screens);
    // A failed query may not leave a partial list behind; an empty one selects the whole desktop.
    if (!options_.display()->listScreens(&monitors)) monitors.clear();
    screen_capturer_->SelectScreen(FindPrimaryScreen(monitors, screens));
    // Applies an exclusion that was set before the screen capturer existed.
    if (excluded_window_) screen_capturer_->SetExcludedWindow(excluded_window_);
    screen_capturer_->Start(this);
  }
  // Both fields must be set before the capture starts, because onCaptureCompleted reads the
  // rectangle and may set the flag. The fallback below depends on that callback having run by the
  // time Capture returns.
  crop_ = GetWindowRectInVirtualScreen();
  crop_failed_ = false;
  screen_capturer_->Capture(region);
  // The window is not on the captured screen: take the window itself.
  if (crop_failed_) window_capturer_->Capture(region);
}

void CroppingWindowCapturer::onCaptureCompleted(std::unique_ptr<DesktopFrame> frame) {
  if (!frame) {
    // A failed screen capture is passed on as a null frame. crop_failed_ stays false, so no second
    // capture follows.
    if (callback_) callback_->onCaptureCompleted(nullptr);
    return;
  }
  DesktopRect onFrame = crop_;
  // Moves the rectangle from virtual screen coordinates to those of the frame, whose origin may
  // lie elsewhere.
  onFrame.Translate(-frame->top_left().x, -frame->top_left().y);
  DesktopRect visible = onFrame;
  visible.IntersectWith(DesktopRect::MakeSize(frame->size()));
  if (visible.is_empty()) {
    // Nothing is delivered here, as Capture now takes the picture from the window capturer, which
    // calls the consumer itself.
    crop_failed_ = true;
    return;
  }
  // Only the window's rectangle of the screen goes on, at the window's own size (parts off the
  // screen black): a whole-screen frame would show the partner every other window and the desktop
  // around the one window the user chose to share.
  auto cropped = std::make_unique<BasicDesktopFrame>(crop_.size());
  // A window 400 wide starting 100 left of the frame has onFrame.left() -100 and a visible part
  // from 0 to 300. That part is copied to x = 100, so the content keeps its place within the
  // window.
  cropped->CopyPixelsFrom(*frame, visible.top_left(),
                          DesktopRect::MakeXYWH(visible.left() - onFrame.left(), visible.top() - onFrame.top(),
                                                visible.width(), visible.height()));
  cropped->set_top_left(crop_.top_left());
  cropped->set_capture_time_ms(frame->capture_time_ms());
  // The whole picture is marked as changed, since the screen frame's own region is in other
  // coordinates and the window may have moved.
  cropped->mutable_updated_region()->SetRect(DesktopRect::MakeSize(cropped->size()));
  if (callback_) callback_->onCaptureCompleted(std::move(cropped));
}

void CroppingWindowCapturer::SetExcludedWindow(int32_t window) {
  // Remembered as well as forwarded: the occlusion test reads it, and a screen capturer created
  // later receives it.
  excluded_window_ = window;
  if (screen_capturer_) screen_capturer_->SetExcludedWindow(window);
}

bool CroppingWindowCapturer::GetWindowList(WindowList* windows) { return window_capturer_->GetWindowList(windows); }

bool CroppingWindowCapturer::SelectWindow(int32_t id) {
  // The selection changes only if the window capturer accepts it, so both ways of capturing stay
  // on the same window.
  if (!window_capturer_->SelectWindow(id)) return false;
  selected_window_ = id;
  return true;
}

bool CroppingWindowCapturer::BringSelectedWindowToFront() { return window_capturer_->BringSelectedWindowToFront(); }

}  // namespace webrtc
