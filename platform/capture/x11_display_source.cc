// The display over Xlib: RandR monitors for screens, the EWMH client list (or the root's children
// without a window manager) for windows, XShm or XGetImage for pictures, XFixes for the cursor.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/capture/display_source.h"
#include "platform/rtc/logging.h"

namespace capture {

namespace {

using webrtc::BasicDesktopFrame;
using webrtc::DesktopFrame;
using webrtc::DesktopRect;
using webrtc::DesktopSize;
using webrtc::DesktopVector;

// Xlib error handlers are process-wide: one lock for every X call made here, and the error of
// the call sequence being trapped.
std::recursive_mutex& xLock() {
  static std::recursive_mutex m;
  return m;
}
int g_lastError = 0;
// Stands in for Xlib's default handler, which ends the process on an error. Each error overwrites
// the code before it; the callers here only test the code for zero.
int trapHandler(Display*, XErrorEvent* e) {
  g_lastError = e->error_code;
  return 0;
}

// Catches the X errors of the requests made during its lifetime. Needs xLock held, since the
// handler and g_lastError are shared by the whole process. Traps may nest if they end in reverse
// order, but an inner trap clears the shared code, so read the outer result before opening
// another.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d) : display_(d) {
    // Requests are buffered and their errors arrive later. Syncing first delivers errors of
    // earlier requests to the previous handler, not to this trap.
    XSync(display_, False);
    g_lastError = 0;
    previous_ = XSetErrorHandler(&trapHandler);
  }
  // The first X error since construction (0 for none).
  int end() {
    if (!ended_) {
      // Waits for the server to answer the trapped requests while the handler is still installed;
      // without it a late error would reach the previous handler.
      XSync(display_, False);
      XSetErrorHandler(previous_);
      ended_ = true;
    }
    return g_lastError;
  }
  ~ErrorTrap() { end(); }

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
  bool ended_ = false;
};

// Owns one display connection. Each public method takes xLock, and the private helpers rely on the
// caller holding it. Windows can vanish between any two requests, so their ids are checked under
// an ErrorTrap before the attributes are used.
class X11DisplaySource : public DisplaySource {
 public:
  X11DisplaySource(Display* display, bool useShm) : display_(display), root_(DefaultRootWindow(display)) {
    int major, minor;
    Bool pixmaps;
    useShm_ = useShm && XShmQueryVersion(display_, &major, &minor, &pixmaps);
    int event, error;
    hasRandr_ = XRRQueryExtension(display_, &event, &error);
    hasFixes_ = XFixesQueryExtension(display_, &event, &error);
    // The call reads these as the version the client supports and overwrites them with the
    // server's. Naming a window's pixmap needs 0.2, so 0.4 passes and 0.1 does not.
    int compositeMajor = 0, compositeMinor = 2;
    hasComposite_ = XCompositeQueryExtension(display_, &event, &error) &&
                    XCompositeQueryVersion(display_, &compositeMajor, &compositeMinor) &&
                    (compositeMajor > 0 || compositeMinor >= 2);
    // Selection that a compositing manager owns while it runs, _NET_WM_CM_S0 on screen 0. The atom
    // is created if absent, so a manager started later is still noticed.
    compositorSelection_ = XInternAtom(display_, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(display_))).c_str(), False);
  }
  ~X11DisplaySource() override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    // Detaching the shared segment needs the connection, so this comes before XCloseDisplay.
    releaseShm();
    XCloseDisplay(display_);
  }

  bool listScreens(std::vector<ScreenInfo>* screens) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    screens->clear();
    int count = 0;
    XRRMonitorInfo* monitors = hasRandr_ ? XRRGetMonitors(display_, root_, True, &count) : nullptr;
    for (int i = 0; monitors && i < count; ++i) {
      ScreenInfo s;
      // The id is the position in the current monitor list, so it can mean another monitor once
      // the layout changes.
      s.id = i;
      char* name = monitors[i].name ? XGetAtomName(display_, monitors[i].name) : nullptr;
      s.name = name ? name : "screen-" + std::to_string(i);
      if (name) XFree(name);
      s.rect = DesktopRect::MakeXYWH(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
      s.primary = monitors[i].primary;
      screens->push_back(s);
    }
    if (monitors) XRRFreeMonitors(monitors);
    // Without RandR, or when it reports no monitor, the whole root window stands as a single
    // primary screen.
    if (screens->empty()) {
      ScreenInfo s;
      s.name = "screen-0";
      s.rect = rootRect();
      s.primary = true;
      screens->push_back(s);
    }
    return true;
  }

  DesktopRect desktopRect() override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    return rootRect();
  }

  std::unique_ptr<DesktopFrame> captureArea(const DesktopRect& area) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    DesktopRect r = area;
    // Reading outside the root is an X error, so the frame can be smaller than asked: an area at x
    // = -100, 300 wide, gives a frame 200 wide at x = 0. The top-left set below tells the caller
    // where it begins.
    r.IntersectWith(rootRect());
    if (r.is_empty()) return nullptr;
    auto frame = readDrawable(root_, r.left(), r.top(), r.width(), r.height(), useShm_);
    if (frame) frame->set_top_left(r.top_left());
    return frame;
  }

  bool listWindows(std::vector<WindowEntry>* windows) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    windows->clear();
    std::vector<Window> stack;
    bool managed = windowListProperty(root_, "_NET_CLIENT_LIST_STACKING", &stack);
    if (!managed) {
      Window rootReturn, parent, *children = nullptr;
      unsigned int n = 0;
      ErrorTrap trap(display_);
      if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &n)) {
        stack.assign(children, children + n);
        if (children) XFree(children);
      }
    }
    // Both sources list windows from bottom to top, so walking backwards puts the topmost window
    // first.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      WindowEntry entry;
      XWindowAttributes attrs;
      ErrorTrap trap(display_);
      if (!XGetWindowAttributes(display_, *it, &attrs) || trap.end()) continue;
      // InputOnly windows have no pixels to show.
      if (attrs.c_class != InputOutput) continue;
      // The root's children include menus, tooltips and unmapped helpers, which are dropped here.
      // In a window manager's list an unmapped window is kept and marked minimized below.
      if (!managed && (attrs.override_redirect || attrs.map_state != IsViewable)) continue;
      entry.id = static_cast<int32_t>(*it);
      entry.title = title(*it);
      if (entry.title.empty()) continue;
      entry.rect = rectOf(*it, attrs);
      // Stays 0 when the window does not publish its process id.
      entry.pid = static_cast<int32_t>(cardinal(*it, "_NET_WM_PID"));
      entry.minimized = attrs.map_state != IsViewable;
      windows->push_back(entry);
    }
    return true;
  }

  bool windowRect(int32_t id, DesktopRect* rect) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    XWindowAttributes attrs;
    ErrorTrap trap(display_);
    if (!XGetWindowAttributes(display_, static_cast<Window>(id), &attrs) || trap.end()) return false;
    *rect = rectOf(static_cast<Window>(id), attrs);
    return true;
  }

  std::unique_ptr<DesktopFrame> captureWindow(int32_t id) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    const Window w = static_cast<Window>(id);
    XWindowAttributes attrs;
    {
      ErrorTrap trap(display_);
      if (!XGetWindowAttributes(display_, w, &attrs) || trap.end()) return nullptr;
    }
    const DesktopRect rect = rectOf(w, attrs);
    if (attrs.map_state != IsViewable) {
      // A window that exists but is not viewable has no content to read. The 1x1 frame at its
      // position keeps this case apart from null, which means the window is gone.
      auto black = std::make_unique<BasicDesktopFrame>(DesktopSize(1, 1));
      black->set_top_left(rect.top_left());
      return black;
    }
    // XGetImage needs the area to be on the screen: read the visible part, the rest stays black.
    DesktopRect visible = rect;
    visible.IntersectWith(rootRect());
    auto frame = std::make_unique<BasicDesktopFrame>(rect.size());
    frame->set_top_left(rect.top_left());
    // Under a compositing manager the window's own pixmap holds all of it, covered or not.
    if (auto whole = readCompositedWindow(w, rect)) return whole;
    if (!visible.is_empty()) {
      // Converts screen to window coordinates. A window at x = -50, 400 wide, is visible for 350
      // columns: they are read from column 50 and copied back to column 50 of the full-size frame.
      auto part = readDrawable(w, visible.left() - rect.left(), visible.top() - rect.top(), visible.width(),
                               visible.height(), false);
      // A failed read of a window that still exists yields the frame without copied pixels; null
      // is kept for a window that has gone.
      if (!part) return windowGone(w) ? nullptr : std::unique_ptr<DesktopFrame>(std::move(frame));
      frame->CopyPixelsFrom(*part, DesktopVector(),
                            DesktopRect::MakeXYWH(visible.left() - rect.left(), visible.top() - rect.top(),
                                                  visible.width(), visible.height()));
    }
    return frame;
  }

  bool isWindowUnoccluded(int32_t id, int32_t excluded) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    const Window w = static_cast<Window>(id);
    XWindowAttributes attrs;
    ErrorTrap trap(display_);
    if (!XGetWindowAttributes(display_, w, &attrs) || trap.end() || attrs.map_state != IsViewable) return false;
    const DesktopRect rect = rectOf(w, attrs);
    // A window manager usually places a client inside its own frame window, and only the frame is
    // a child of the root. Stacking is therefore compared between top-level ancestors, while the
    // overlap test uses the window's own rectangle.
    const Window top = topLevel(w);
    const Window excludedTop = excluded ? topLevel(static_cast<Window>(excluded)) : 0;
    Window rootReturn, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &n)) return false;
    bool above = false, covered = false;
    // The children come bottom to top, so only those after the window's own top-level can cover
    // it. Any overlap counts, however small, and the walk stops at the first one. If the top-level
    // is not found, above stays false and so does the result.
    for (unsigned int i = 0; i < n && !covered; ++i) {
      if (children[i] == top) {
        above = true;
        continue;
      }
      if (!above || children[i] == excludedTop) continue;
      XWindowAttributes other;
      if (!XGetWindowAttributes(display_, children[i], &other) || other.map_state != IsViewable) continue;
      if (other.c_class != InputOutput) continue;
      covered = rectOf(children[i], other).Intersects(rect);
    }
    if (children) XFree(children);
    return above && !covered && trap.end() == 0;
  }

  bool raiseWindow(int32_t id) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    const Window w = static_cast<Window>(id);
    ErrorTrap trap(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager
    e.xclient.data.l[1] = CurrentTime;
    // With a window manager running, activation is a request sent to the root window; these two
    // masks are the ones under which the manager receives it.
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Raises the frame rather than the client inside it, and also works when no window manager
    // answers the message. The result says that no X error occurred, not that a manager obeyed.
    XRaiseWindow(display_, topLevel(w));
    return trap.end() == 0;
  }

  bool windowIcon(int32_t id, Image* icon) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    std::vector<unsigned long> data;
    if (!property(static_cast<Window>(id), "_NET_WM_ICON", XA_CARDINAL, &data)) return false;
    // The property packs several icons one after another, each as width, height and then its
    // pixels. With 16x16 followed by 32x32, the first takes items 0 to 257, the second starts at
    // 258 and wins, and its pixels start at 260.
    size_t best = 0, bestArea = 0, pos = 0;
    while (pos + 2 <= data.size()) {
      const unsigned long w = data[pos], h = data[pos + 1];
      // A size of zero, one above 4096 or one running past the data ends the walk, keeping the
      // largest icon found so far. The 4096 limit is tested first, so w * h cannot overflow; the
      // loop condition keeps the subtraction from wrapping.
      if (w == 0 || h == 0 || w > 4096 || h > 4096 || w * h > data.size() - pos - 2) break;
      if (w * h > bestArea) {
        bestArea = w * h;
        best = pos;
      }
      pos += 2 + w * h;
    }
    if (bestArea == 0) return false;
    icon->width = static_cast<int>(data[best]);
    icon->height = static_cast<int>(data[best + 1]);
    icon->pixels.resize(bestArea);
    // Items are unsigned long, 64 bits wide on common 64-bit Unix systems, with the pixel in the
    // low 32 bits; a plain memory copy would interleave padding.
    for (size_t i = 0; i < bestArea; ++i) icon->pixels[i] = static_cast<uint32_t>(data[best + 2 + i]);
    return true;
  }

  bool cursor(MouseCursor* shape) override {
    std::lock_guard<std::recursive_mutex> lock(xLock());
    if (!hasFixes_) return false;
    ErrorTrap trap(display_);
    XFixesCursorImage* img = XFixesGetCursorImage(display_);
    if (!img || trap.end()) return false;
    shape->image.width = img->width;
    shape->image.height = img->height;
    shape->image.pixels.resize(static_cast<size_t>(img->width) * img->height);
    // XFixes also delivers one pixel per unsigned long, so each is narrowed separately.
    for (size_t i = 0; i < shape->image.pixels.size(); ++i)
      shape->image.pixels[i] = static_cast<uint32_t>(img->pixels[i]);
    shape->hotspot = DesktopVector(img->xhot, img->yhot);
    shape->position = DesktopVector(img->x, img->y);
    XFree(img);
    return true;
  }

 private:
  DesktopRect rootRect() {
    // Asked from the server on each call, so a changed desktop size is picked up without any event
    // handling.
    XWindowAttributes attrs;
    XGetWindowAttributes(display_, root_, &attrs);
    return DesktopRect::MakeWH(attrs.width, attrs.height);
  }

  DesktopRect rectOf(Window w, const XWindowAttributes& attrs) {
    int x = 0, y = 0;
    Window child;
    // The position in attrs is relative to the parent, which may be a window manager's frame.
    // Translating the window's own origin gives root coordinates.
    XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child);
    return DesktopRect::MakeXYWH(x, y, attrs.width, attrs.height);
  }

  Window topLevel(Window w) {
    Window rootReturn, parent = w, *children = nullptr;
    unsigned int n = 0;
    Window current = w;
    // Climbs until the parent is the root: for a client inside a frame it moves from client to
    // frame and returns the frame. If a query fails on the way, the window passed in is returned
    // unchanged. Each query allocates a child list, which must be freed even though it is not
    // used.
    while (XQueryTree(display_, current, &rootReturn, &parent, &children, &n)) {
      if (children) XFree(children);
      if (parent == root_ || parent == 0) return current;
      current = parent;
    }
    return w;
  }

  // The content of a redirected window from its backing pixmap; null without a compositing
  // manager (the windows are then not redirected) or when the pixmap cannot be read.
  std::unique_ptr<DesktopFrame> readCompositedWindow(Window w, const DesktopRect& rect) {
    if (!hasComposite_ || XGetSelectionOwner(display_, compositorSelection_) == None) return nullptr;
    // Compositing managers redirect the children of the root, so the pixmap to name belongs to the
    // top-level, not to a client nested inside it.
    const Window top = topLevel(w);
    ErrorTrap trap(display_);
    Pixmap pixmap = XCompositeNameWindowPixmap(display_, top);
    if (trap.end() || pixmap == None) return nullptr;
    int x = 0, y = 0;
    if (top != w) {
      Window child;
      // Finds the client's offset inside its frame. Below a title bar 30 pixels high y becomes 30,
      // and the read skips the decoration.
      XTranslateCoordinates(display_, w, top, 0, 0, &x, &y, &child);
    }
    auto frame = readDrawable(pixmap, x, y, rect.width(), rect.height(), false);
    // Releases only this client's name for the pixmap; the frame already holds its own copy of the
    // pixels.
    XFreePixmap(display_, pixmap);
    if (frame) frame->set_top_left(rect.top_left());
    return frame;
  }

  bool windowGone(Window w) {
    XWindowAttributes attrs;
    ErrorTrap trap(display_);
    return !XGetWindowAttributes(display_, w, &attrs) || trap.end() != 0;
  }

  bool property(Window w, const char* name, Atom type, std::vector<unsigned long>* out) {
    // With True the atom is looked up but not created. If no client has ever used the name, no
    // window can carry the property, and the call ends here.
    Atom atom = XInternAtom(display_, name, True);
    if (atom == None) return false;
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ErrorTrap trap(display_);
    // The length counts 32-bit units, so up to 64 MiB are read, enough for large icon lists.
    if (XGetWindowProperty(display_, w, atom, 0, 1 << 24, False, type, &actualType, &format, &count, &after,
                           &data) != Success ||
        trap.end()) {
      return false;
    }
    // With a type mismatch the request itself still succeeds, so type and format have to be
    // checked here. On failure out keeps its earlier content.
    bool ok = data && actualType == type && format == 32;
    if (ok) {
      const unsigned long* items = reinterpret_cast<const unsigned long*>(data);  // format 32 is long
      out->assign(items, items + count);
    }
    if (data) XFree(data);
    return ok;
  }

  bool windowListProperty(Window w, const char* name, std::vector<Window>* out) {
    std::vector<unsigned long> items;
    if (!property(w, name, XA_WINDOW, &items)) return false;
    out->assign(items.begin(), items.end());
    return true;
  }

  unsigned long cardinal(Window w, const char* name) {
    std::vector<unsigned long> items;
    // A missing property and a stored zero both give 0, so callers cannot tell them apart.
    return property(w, name, XA_CARDINAL, &items) && !items.empty() ? items[0] : 0;
  }

  std::string title(Window w) {
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    ErrorTrap trap(display_);
    // Prefers the UTF-8 title. The limit is 4096 units of four bytes, so a title is cut after
    // 16384 bytes.
    if (XGetWindowProperty(display_, w, netName, 0, 4096, False, utf8, &actualType, &format, &count, &after, &data) ==
            Success &&
        data && actualType == utf8 && format == 8) {
      out.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    // Older programs set only WM_NAME, which XFetchName reads.
    if (out.empty()) {
      char* name = nullptr;
      if (XFetchName(display_, w, &name) && name) {
        out = name;
        XFree(name);
      }
    }
    trap.end();
    return out;
  }

  void releaseShm() {
    if (!shmImage_) return;
    // The server is told to detach first, while shmInfo_ still describes the segment, and the
    // local mapping goes last. Clearing shmImage_ afterwards makes a repeated call harmless.
    XShmDetach(display_, &shmInfo_);
    XDestroyImage(shmImage_);
    shmdt(shmInfo_.shmaddr);
    shmImage_ = nullptr;
  }

  XImage* shmImageFor(int width, int height) {
    // One image is cached and reused while the size stays the same. Another size replaces it, so
    // pointers from earlier calls become invalid.
    if (shmImage_ && shmImage_->width == width && shmImage_->height == height) return shmImage_;
    releaseShm();
    Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
    const int depth = DefaultDepth(display_, DefaultScreen(display_));
    XImage* img = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shmInfo_,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!img) return nullptr;
    // Sized from bytes_per_line, since rows may be padded beyond width times pixel size. The
    // segment is private and open only to this user.
    shmInfo_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
    if (shmInfo_.shmid < 0) {
      XDestroyImage(img);
      return nullptr;
    }
    shmInfo_.shmaddr = img->data = static_cast<char*>(shmat(shmInfo_.shmid, nullptr, 0));
    shmInfo_.readOnly = False;
    ErrorTrap trap(display_);
    bool attached = XShmAttach(display_, &shmInfo_);
    shmctl(shmInfo_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    if (!attached || trap.end()) {
      XDestroyImage(img);
      shmdt(shmInfo_.shmaddr);
      // Attaching fails, for example, when the server runs on another machine. Clearing the flag
      // sends later reads straight to XGetImage instead of trying again.
      useShm_ = false;
      return nullptr;
    }
    shmImage_ = img;
    return img;
  }

  // A BGRA frame of the drawable's area; the frame keeps the image's row stride.
  std::unique_ptr<DesktopFrame> readDrawable(Drawable d, int x, int y, int width, int height, bool shm) {
    XImage* img = nullptr;
    // True for an image from XGetImage, which must be destroyed here. The shared image belongs to
    // the cache and has to survive this call.
    bool own = true;
    ErrorTrap trap(display_);
    if (shm && useShm_) {
      img = shmImageFor(width, height);
      if (img && XShmGetImage(display_, d, img, x, y, AllPlanes)) {
        own = false;
      } else {
        img = nullptr;
      }
    }
    if (!img) img = XGetImage(display_, d, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                              ZPixmap);
    if (trap.end() || !img) {
      if (img && own) XDestroyImage(img);
      return nullptr;
    }
    // Images of pixmaps carry no visual: their pixels are in the screen's default visual.
    if (img->red_mask == 0 && img->green_mask == 0 && img->blue_mask == 0) {
      Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
      img->red_mask = visual->red_mask;
      img->green_mask = visual->green_mask;
      img->blue_mask = visual->blue_mask;
    }
    std::unique_ptr<DesktopFrame> frame;
    // The common layout already matches the frame's pixels, so rows are copied without splitting
    // channels. Other depths and masks take the slower path through XGetPixel.
    if (img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
        img->blue_mask == 0xff) {
      frame = std::make_unique<BasicDesktopFrame>(DesktopSize(width, height), img->bytes_per_line);
      for (int row = 0; row < height; ++row) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(img->data + static_cast<ptrdiff_t>(row) * img->bytes_per_line);
        uint32_t* dst = reinterpret_cast<uint32_t*>(frame->data() + static_cast<ptrdiff_t>(row) * frame->stride());
        // The top byte is unused at this depth and may hold anything, so it is set to opaque.
        for (int col = 0; col < width; ++col) dst[col] = src[col] | 0xff000000u;
      }
    } else {
      frame = std::make_unique<BasicDesktopFrame>(DesktopSize(width, height));
      for (int row = 0; row < height; ++row) {
        uint32_t* dst = reinterpret_cast<uint32_t*>(frame->data() + static_cast<ptrdiff_t>(row) * frame->stride());
        for (int col = 0; col < width; ++col) {
          unsigned long p = XGetPixel(img, col, row);
          auto channel = [p](unsigned long mask) -> uint32_t {
            // The bit count below is undefined for zero, so an absent channel is answered first.
            if (!mask) return 0;
            int shift = __builtin_ctzl(mask);
            // Scales a channel of any width to 0..255. With a red mask of 0xf800 the shift is 11
            // and max is 31, so a value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
            unsigned long v = (p & mask) >> shift, max = mask >> shift;
            return static_cast<uint32_t>(v * 255 / max);
          };
          dst[col] = 0xff000000u | (channel(img->red_mask) << 16) | (channel(img->green_mask) << 8) |
                     channel(img->blue_mask);
        }
      }
    }
    if (own) XDestroyImage(img);
    return frame;
  }

  Display* display_;
  Window root_;
  bool useShm_ = false;
  bool hasRandr_ = false;
  bool hasFixes_ = false;
  bool hasComposite_ = false;
  Atom compositorSelection_ = None;
  XImage* shmImage_ = nullptr;
  // XShmCreateImage keeps a pointer to this structure in the image, so it must stay at the same
  // address while shmImage_ exists.
  XShmSegmentInfo shmInfo_{};
};

}  // namespace

std::shared_ptr<DisplaySource> openX11Display(const std::string& name, bool useShm) {
  std::lock_guard<std::recursive_mutex> lock(xLock());
  // A null name makes Xlib use the DISPLAY variable. The lock is already held because the
  // constructor below makes X calls without taking it, and the new source then owns the
  // connection.
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) return nullptr;
  return std::make_shared<X11DisplaySource>(display, useShm);
}

std::shared_ptr<DisplaySource> openDefaultDisplay(bool useShm) {
  const char* env = std::getenv("DISPLAY");
  // An unset or empty DISPLAY leads to emptyDisplay without a message; a named display that cannot
  // be opened is logged first.
  if (env && *env) {
    if (auto source = openX11Display(env, useShm)) return source;
    RTC_LOG(LS_WARNING) << "Cannot open X display " << env << ": no screens and no windows";
  }
  return emptyDisplay();
}

}  // namespace capture
