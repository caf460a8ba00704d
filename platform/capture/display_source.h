// What the desktop capturers and the share pickers read of the display: screens, windows (top
// first) with titles, rectangles and icons, pictures of an area or a window, the cursor. Usable
// on its own, without a capture session. Ids: screens by index, windows by their handle value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/desktop_frame.h"

namespace capture {

struct ScreenInfo {
  int32_t id = 0;
  std::string name;  // the output's name
  webrtc::DesktopRect rect;  // on the virtual screen
  bool primary = false;
};

struct WindowEntry {
  int32_t id = 0;
  std::string title;
  webrtc::DesktopRect rect;  // on the virtual screen
  int32_t pid = 0;           // 0 when unknown
  bool minimized = false;
};

// A 32-bit picture, one uint32 per pixel as 0xAARRGGBB (BGRA in little-endian memory).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  bool empty() const { return width <= 0 || height <= 0; }
};

struct MouseCursor {
  Image image;  // premultiplied alpha
  webrtc::DesktopVector hotspot;
  webrtc::DesktopVector position;  // of the hot spot, on the virtual screen
};

class DisplaySource {
 public:
  virtual ~DisplaySource() = default;

  // False only when the display cannot be asked; without a display the lists are empty.
  virtual bool listScreens(std::vector<ScreenInfo>* screens) = 0;
  virtual webrtc::DesktopRect desktopRect() = 0;
  // A picture of an area of the virtual screen (clipped to it); null when nothing can be read.
  virtual std::unique_ptr<webrtc::DesktopFrame> captureArea(const webrtc::DesktopRect& area) = 0;

  virtual bool listWindows(std::vector<WindowEntry>* windows) = 0;
  virtual bool windowRect(int32_t id, webrtc::DesktopRect* rect) = 0;
  // The window's content; null when the window is gone, a 1x1 black frame while it cannot be
  // shown (minimised or unmapped). The frame's top_left is the window's position.
  virtual std::unique_ptr<webrtc::DesktopFrame> captureWindow(int32_t id) = 0;
  // The window is shown and no other window but `excluded` covers any part of it.
  virtual bool isWindowUnoccluded(int32_t id, int32_t excluded) = 0;
  virtual bool raiseWindow(int32_t id) = 0;
  // The largest icon the window offers; false when it has none.
  virtual bool windowIcon(int32_t id, Image* icon) = 0;
  virtual bool cursor(MouseCursor* shape) = 0;
};

// The X display named by $DISPLAY; without one (or when it cannot be opened) a source that has
// no screens and no windows.
std::shared_ptr<DisplaySource> openDefaultDisplay(bool useShm = true);
// That X display, or null when it cannot be opened.
std::shared_ptr<DisplaySource> openX11Display(const std::string& name, bool useShm = true);
// A source with nothing on it.
std::shared_ptr<DisplaySource> emptyDisplay();

// The picture scaled to fit within `bounds`, keeping its aspect ratio (never enlarged).
std::unique_ptr<webrtc::DesktopFrame> scaleToFit(const webrtc::DesktopFrame& frame, webrtc::DesktopSize bounds);

struct ScreenListing {
  ScreenInfo screen;
  std::shared_ptr<webrtc::DesktopFrame> thumbnail;  // null when the screen could not be read
};
struct WindowListing {
  WindowEntry window;
  std::shared_ptr<webrtc::DesktopFrame> thumbnail;  // null when the window could not be read
  Image icon;                                        // empty when the window has none
};
// Test seam: screens and windows with thumbnails within `bounds` (and icons) straight from a
// display, read by the share-picker test fixtures and the display tests (the programs' pickers get
// their lists from the engine's capturers).
std::vector<ScreenListing> listScreens(DisplaySource& source, webrtc::DesktopSize bounds);
std::vector<WindowListing> listWindows(DisplaySource& source, webrtc::DesktopSize bounds);  // Test seam, as above

}  // namespace capture
