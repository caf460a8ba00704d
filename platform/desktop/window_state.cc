#include "platform/desktop/window_state.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QMutex>
#include <QRegion>
#include <QWidget>
#include <QX11Info>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

bool keepDisplayOn(bool on) {
  static QMutex mutex;
  static uint cookie = 0;
  static bool held = false;
  QMutexLocker lock(&mutex);
  if (on == held) return held;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return held;
  QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                       "org.freedesktop.ScreenSaver", bus);
  if (!saver.isValid()) return held;
  if (on) {
    QDBusReply<uint> reply =
        saver.call("Inhibit", QGuiApplication::applicationName(), QStringLiteral("In a call"));
    if (reply.isValid()) {
      cookie = reply.value();
      held = true;
    }
  } else {
    saver.call("UnInhibit", cookie);
    held = false;
  }
  return held;
}

}  // namespace desktop
