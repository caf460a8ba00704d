// A display made of rectangles for unit tests: screens side by side on a virtual screen, windows
// of one colour each in a stacking order, icons and a cursor, all editable while in use.
#pragma once

#include <mutex>

#include "platform/capture/display_source.h"

namespace capture {

class SyntheticDisplay : public DisplaySource {
 public:
  struct Window {
    WindowEntry entry;
    uint32_t color = 0xff808080;  // 0xAARRGGBB
    Image icon;
    // Listed, but gone for every other call (closed between a listing and its use).
    bool ghost = false;
  };

  // Test seam (this whole class): a display the capture tests edit while the capturers use it.
  // Screens and their background colour.
  void setScreens(const std::vector<ScreenInfo>& screens, uint32_t background = 0xff000000);
  // Windows top first.
  void setWindows(const std::vector<Window>& windows);
  void addWindow(const Window& window);  // Test seam; on top
  void removeWindow(int32_t id);  // Test seam
  void setWindowRect(int32_t id, const webrtc::DesktopRect& rect);  // Test seam
  void setCursor(const MouseCursor& cursor);
  // Test seam: extra bytes at the end of every row of the pictures it makes.
  void setRowPadding(int bytes);
  void setFailScreenList(bool fail);  // Test seam: listing the screens fails
  int raiseCount(int32_t id) const;  // Test seam

  bool listScreens(std::vector<ScreenInfo>* screens) override;
  webrtc::DesktopRect desktopRect() override;
  std::unique_ptr<webrtc::DesktopFrame> captureArea(const webrtc::DesktopRect& area) override;
  bool listWindows(std::vector<WindowEntry>* windows) override;
  bool windowRect(int32_t id, webrtc::DesktopRect* rect) override;
  std::unique_ptr<webrtc::DesktopFrame> captureWindow(int32_t id) override;
  bool isWindowUnoccluded(int32_t id, int32_t excluded) override;
  bool raiseWindow(int32_t id) override;
  bool windowIcon(int32_t id, Image* icon) override;
  bool cursor(MouseCursor* shape) override;

 private:
  webrtc::DesktopRect desktopRectLocked() const;
  const Window* find(int32_t id) const;
  Window* find(int32_t id);

  mutable std::mutex mutex_;
  std::vector<ScreenInfo> screens_;
  uint32_t background_ = 0xff000000;
  std::vector<Window> windows_;  // top first
  bool hasCursor_ = false;
  MouseCursor cursor_;
  int padding_ = 0;
  bool failScreens_ = false;
  std::vector<std::pair<int32_t, int>> raises_;
};

}  // namespace capture
