#include "platform/desktop/window_state.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <QX11Info>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace desktop {
namespace {

bool isDock(Display* display, Window window) {
  // Atoms belong to the display's server; Xlib keeps each connection's own names cached.
  const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom dockAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool dock = false;
  if (XGetWindowProperty(display, window, typeAtom, 0, 16, False, XA_ATOM, &actual, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) dock = dock || atoms[i] == dockAtom;
    }
    XFree(data);
  }
  return dock;
}

// A top-level window (a child of the root, for example a window manager's frame) is a dock when it
// or one of its direct children carries the dock type.
bool isDockTree(Display* display, Window window) {
  if (isDock(display, window)) return true;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  bool dock = false;
  if (XQueryTree(display, window, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !dock; ++i) dock = isDock(display, children[i]);
    if (children) XFree(children);
  }
  return dock;
}

bool viewableRect(Display* display, Window window, QRect* rect) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return false;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, a.root, 0, 0, &x, &y, &child);
  *rect = QRect(x - a.border_width, y - a.border_width, a.width + 2 * a.border_width,
                a.height + 2 * a.border_width);
  return true;
}

}  // namespace

namespace {

// The child of the root that `window` is stacked by (itself, or a window manager's frame around it); 0 on failure.
Window topLevelOf(Display* display, Window window) {
  Window top = window, root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  for (;;) {
    if (!XQueryTree(display, top, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    children = nullptr;
    if (parent == root || parent == 0) return top;
    top = parent;
  }
}

}  // namespace

bool isWindowUncovered(void* displayHandle, unsigned long window) {
  return isWindowUncovered(displayHandle, window, {});
}

bool isWindowUncovered(void* displayHandle, unsigned long window, const QVector<unsigned long>& ignored) {
  Display* display = static_cast<Display*>(displayHandle);
  if (!display || !window) return false;
  QRect own;
  if (!viewableRect(display, window, &own)) return false;
  const Window top = topLevelOf(display, window);
  if (!top) return false;
  QVector<Window> skipped;
  for (unsigned long w : ignored) {
    if (const Window t = w ? topLevelOf(display, w) : 0) skipped.push_back(t);
  }

  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &n)) return false;
  QRegion covering;
  bool above = false;
  for (unsigned int i = 0; i < n; ++i) {  // bottom first
    if (children[i] == top) {
      above = true;
      continue;
    }
    if (!above || skipped.contains(children[i])) continue;
    QRect r;
    if (viewableRect(display, children[i], &r) && !isDockTree(display, children[i])) covering += r;
  }
  if (children) XFree(children);
  return !QRegion(own).subtracted(covering).isEmpty();
}

bool isWindowUncovered(QWidget* window) {
  if (!window || !window->isVisible()) return false;
  if (!QX11Info::isPlatformX11()) return true;
  return isWindowUncovered(QX11Info::display(), static_cast<unsigned long>(window->winId()));
}

namespace {

// Inhibit and UnInhibit run on a thread of their own, in the order asked, so a screen saver that
// answers late never holds up the caller. The thread lives as long as the process.
class DisplayKeeper {
 public:
  static DisplayKeeper& instance() {
    static DisplayKeeper* keeper = new DisplayKeeper;
    return *keeper;
  }

  void request(bool on, const QString& application) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!queue_.empty() && queue_.back().on == on) return;
    queue_.push_back({on, application});
    wake_.notify_one();
  }

 private:
  struct Request {
    bool on;
    QString application;
  };
  static constexpr int kCallTimeoutMs = 10000;

  DisplayKeeper() { std::thread([this] { run(); }).detach(); }

  void run() {
    for (;;) {
      Request next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        next = queue_.front();
        queue_.pop_front();
      }
      apply(next);
    }
  }

  void apply(const Request& request) {
    if (request.on == held_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), request.on ? QStringLiteral("Inhibit") : QStringLiteral("UnInhibit"));
    if (request.on) {
      call << request.application << QStringLiteral("In a call");
      const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
      if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        cookie_ = reply.arguments().at(0).toUInt();
        held_ = true;
      }
    } else {
      call << cookie_;
      bus.call(call, QDBus::Block, kCallTimeoutMs);
      held_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  // Touched by the keeper's thread only.
  bool held_ = false;
  uint cookie_ = 0;
};

}  // namespace

void keepDisplayOn(bool on) { DisplayKeeper::instance().request(on, QGuiApplication::applicationName()); }

bool isCompositing() { return QX11Info::isPlatformX11() && QX11Info::isCompositingManagerRunning(); }

PointerCatcher::~PointerCatcher() { remove(); }

void PointerCatcher::remove() {
  if (!window_) return;
  if (Display* display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr) {
    XDestroyWindow(display, static_cast<Window>(window_));
    XFlush(display);
  }
  window_ = 0;
}

void PointerCatcher::cover(const QRect& area, const QVector<QRect>& openings) {
  if (area.isEmpty() || !QX11Info::isPlatformX11()) {
    remove();
    return;
  }
  Display* display = QX11Info::display();
  if (!display) return;
  if (!window_) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // Selected so the press stops here instead of passing on to the root window.
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    window_ = XCreateWindow(display, DefaultRootWindow(display), area.x(), area.y(), area.width(), area.height(), 0,
                            0, InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, static_cast<Window>(window_));
  } else {
    XMoveResizeWindow(display, static_cast<Window>(window_), area.x(), area.y(), area.width(), area.height());
    XRaiseWindow(display, static_cast<Window>(window_));
  }
  // The input shape: the area without the openings, in the window's own coordinates.
  Region shape = XCreateRegion();
  XRectangle whole{0, 0, static_cast<unsigned short>(area.width()), static_cast<unsigned short>(area.height())};
  XUnionRectWithRegion(&whole, shape, shape);
  for (const QRect& opening : openings) {
    const QRect r = opening.intersected(area).translated(-area.topLeft());
    if (r.isEmpty()) continue;
    Region cut = XCreateRegion();
    XRectangle rect{static_cast<short>(r.x()), static_cast<short>(r.y()), static_cast<unsigned short>(r.width()),
                    static_cast<unsigned short>(r.height())};
    XUnionRectWithRegion(&rect, cut, cut);
    XSubtractRegion(shape, cut, shape);
    XDestroyRegion(cut);
  }
  XShapeCombineRegion(display, static_cast<Window>(window_), ShapeInput, 0, 0, shape, ShapeSet);
  XDestroyRegion(shape);
  XFlush(display);
}

}  // namespace desktop
