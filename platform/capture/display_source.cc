#include "platform/capture/display_source.h"

#include <libyuv.h>

namespace capture {

namespace {

class EmptyDisplay : public DisplaySource {
 public:
  bool listScreens(std::vector<ScreenInfo>* screens) override {
    screens->clear();
    return true;
  }
  webrtc::DesktopRect desktopRect() override { return webrtc::DesktopRect(); }
  std::unique_ptr<webrtc::DesktopFrame> captureArea(const webrtc::DesktopRect&) override { return nullptr; }
  bool listWindows(std::vector<WindowEntry>* windows) override {
    windows->clear();
    return true;
  }
  bool windowRect(int32_t, webrtc::DesktopRect*) override { return false; }
  std::unique_ptr<webrtc::DesktopFrame> captureWindow(int32_t) override { return nullptr; }
  bool isWindowUnoccluded(int32_t, int32_t) override { return false; }
  bool raiseWindow(int32_t) override { return false; }
  bool windowIcon(int32_t, Image*) override { return false; }
  bool cursor(MouseCursor*) override { return false; }
};

}  // namespace

std::shared_ptr<DisplaySource> emptyDisplay() { return std::make_shared<EmptyDisplay>(); }

std::unique_ptr<webrtc::DesktopFrame> scaleToFit(const webrtc::DesktopFrame& frame, webrtc::DesktopSize bounds) {
  const int w = frame.size().width(), h = frame.size().height();
  if (w <= 0 || h <= 0 || bounds.is_empty()) return nullptr;
  double scale = std::min(1.0, std::min(static_cast<double>(bounds.width()) / w, static_cast<double>(bounds.height()) / h));
  const int tw = std::max(1, static_cast<int>(w * scale)), th = std::max(1, static_cast<int>(h * scale));
  auto out = std::make_unique<webrtc::BasicDesktopFrame>(webrtc::DesktopSize(tw, th));
  libyuv::ARGBScale(frame.data(), frame.stride(), w, h, out->data(), out->stride(), tw, th, libyuv::kFilterBox);
  out->set_top_left(frame.top_left());
  return out;
}

std::vector<ScreenListing> listScreens(DisplaySource& source, webrtc::DesktopSize bounds) {
  std::vector<ScreenListing> out;
  std::vector<ScreenInfo> screens;
  if (!source.listScreens(&screens)) return out;
  for (const auto& s : screens) {
    ScreenListing entry{s, nullptr};
    if (auto frame = source.captureArea(s.rect)) entry.thumbnail = scaleToFit(*frame, bounds);
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<WindowListing> listWindows(DisplaySource& source, webrtc::DesktopSize bounds) {
  std::vector<WindowListing> out;
  std::vector<WindowEntry> windows;
  if (!source.listWindows(&windows)) return out;
  for (const auto& w : windows) {
    WindowListing entry{w, nullptr, {}};
    if (auto frame = source.captureWindow(w.id)) entry.thumbnail = scaleToFit(*frame, bounds);
    source.windowIcon(w.id, &entry.icon);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace capture
