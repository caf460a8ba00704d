// A small X client for tests: top-level windows with titles, icons, colours and cursors, drawn
// and mapped synchronously.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Wraps one X connection. Xlib buffers requests, so the methods that change something finish with
// a synchronisation, and the server has handled the change when they return. Test ok() first,
// because the other methods use the connection without checking it. Closing it also destroys the
// windows made through it, so keep the object as long as they are needed.
class X11Windows {
 public:
  explicit X11Windows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~X11Windows() {
    if (display_) XCloseDisplay(display_);
  }
  // A copy would close the same connection a second time.
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  // A mapped window filled with `rgb`, titled through WM_NAME and _NET_WM_NAME.
  Window create(const std::string& title, int x, int y, int w, int h, uint32_t rgb) {
    XSetWindowAttributes attrs{};
    // The colour is used directly as the pixel value, which suits a TrueColor visual laid out as
    // 0xRRGGBB. The server paints newly exposed areas with it.
    attrs.background_pixel = rgb;
    // StructureNotifyMask is what brings the MapNotify awaited below; without it waitFor() would
    // block for ever.
    attrs.event_mask = StructureNotifyMask | ExposureMask;
    Window win = XCreateWindow(display_, root(), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XStoreName(display_, win, title.c_str());
    XChangeProperty(display_, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XMapWindow(display_, win);
    waitFor(win, MapNotify);
    // Must follow the MapNotify: what is drawn into an unmapped window is lost.
    fill(win, 0, 0, w, h, rgb);
    return win;
  }

  void fill(Window win, int x, int y, int w, int h, uint32_t rgb) {
    GC gc = XCreateGC(display_, win, 0, nullptr);
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, win, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(display_, gc);
    XSync(display_, False);
  }

  // _NET_WM_ICON with one square icon per size, each pixel 0xAARRGGBB `argb` + size.
  void setIcons(Window win, const std::vector<int>& sizes, uint32_t argb) {
    // Xlib takes property data of format 32 as an array of long, even where long has 64 bits, so a
    // vector of uint32_t would be misread.
    std::vector<long> data;
    for (int s : sizes) {
      // Each icon is its width, its height and then its pixels. Sizes 16 and 32 give 2 + 256 + 2 +
      // 1024 = 1284 entries, and with `argb` 0xFF000000 their pixels are 0xFF000010 and
      // 0xFF000020, which tells a test which icon was picked.
      data.push_back(s);
      data.push_back(s);
      for (int i = 0; i < s * s; ++i) data.push_back(static_cast<long>(argb + static_cast<uint32_t>(s)));
    }
    XChangeProperty(display_, win, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XSync(display_, False);
  }

  void setWindowList(const char* property, const std::vector<Window>& windows) {
    std::vector<long> data(windows.begin(), windows.end());
    // Replaces the whole list on the root window; an empty vector leaves the property there with
    // no elements.
    XChangeProperty(display_, root(), atom(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XSync(display_, False);
  }

  // An opaque white square cursor of `size` pixels with its hot spot at (hot, hot).
  void setSquareCursor(Window win, int size, int hot) {
    Pixmap bits = XCreatePixmap(display_, win, static_cast<unsigned>(size), static_cast<unsigned>(size), 1);
    GC gc = XCreateGC(display_, bits, 0, nullptr);
    XSetForeground(display_, gc, 1);
    XFillRectangle(display_, bits, gc, 0, 0, static_cast<unsigned>(size), static_cast<unsigned>(size));
    XFreeGC(display_, gc);
    XColor white{}, black{};
    white.red = white.green = white.blue = 0xffff;
    // The same one-bit pixmap is both shape and mask: its set bits are opaque and take the
    // foreground colour, white.
    Cursor cursor = XCreatePixmapCursor(display_, bits, bits, &white, &black, static_cast<unsigned>(hot),
                                        static_cast<unsigned>(hot));
    XDefineCursor(display_, win, cursor);
    XFreePixmap(display_, bits);
    XSync(display_, False);
  }

  // Acts as a compositing manager: every top-level window is redirected off screen (nothing is
  // shown) and the compositor selection is owned. Windows created afterwards draw into their own
  // pixmaps.
  bool becomeCompositor() {
    int event, error;
    if (!XCompositeQueryExtension(display_, &event, &error)) return false;
    // Only one client at a time may redirect a window's children manually; a second one gets an X
    // error.
    XCompositeRedirectSubwindows(display_, root(), CompositeRedirectManual);
    // A selection needs a window as its owner. This one is never mapped and serves only for that.
    Window owner = XCreateSimpleWindow(display_, root(), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom("_NET_WM_CM_S0"), owner, CurrentTime);
    XSync(display_, False);
    // Reads the owner back, as setting a selection reports no failure itself. The name ends in S0,
    // so this covers screen 0 only.
    return XGetSelectionOwner(display_, atom("_NET_WM_CM_S0")) == owner;
  }

  void warpPointer(int x, int y) {
    // With no source window and the root as destination, x and y are absolute root coordinates.
    XWarpPointer(display_, None, root(), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

  void unmap(Window win) {
    XUnmapWindow(display_, win);
    XSync(display_, False);
  }
  void destroy(Window win) {
    XDestroyWindow(display_, win);
    XSync(display_, False);
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

 private:
  // Blocks with no time limit and discards the window's other structure events on the way, so call
  // it only for an event that is sure to come. XWindowEvent sends the buffered requests before it
  // waits.
  void waitFor(Window win, int type) {
    XEvent e;
    do {
      XWindowEvent(display_, win, StructureNotifyMask, &e);
    } while (e.type != type);
  }

  Display* display_;
};

}  // namespace testing_support
