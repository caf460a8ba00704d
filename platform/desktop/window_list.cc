#include "platform/desktop/window_list.h"

#include <QX11Info>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace desktop {
namespace {

// Reads a 32-bit-format property; empty when it is missing or of another format.
std::vector<unsigned long> readLongs(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom prop = XInternAtom(d, name, False);
  if (XGetWindowProperty(d, w, prop, 0, 1 << 16, False, type, &actualType, &actualFormat, &count, &after,
                         &data) == Success &&
      data) {
    if (actualFormat == 32) {
      const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

QString readTitle(Display* d, Window w) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  QString title;
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 4096, False, utf8, &actualType,
                         &actualFormat, &count, &after, &data) == Success &&
      data) {
    if (actualFormat == 8) title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    XFree(data);
  }
  if (!title.isEmpty()) return title;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    title = QString::fromLocal8Bit(name);
    XFree(name);
  }
  return title;
}

int silentErrors(Display*, XErrorEvent*) { return 0; }

// A window whose size hints fix its size cannot be resized by the user.
bool readResizable(Display* d, Window w) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(d, w, &hints, &supplied)) return true;
  if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize)) return true;
  return hints.min_width != hints.max_width || hints.min_height != hints.max_height;
}

}  // namespace

QVector<DesktopWindow> listDesktopWindows(void* displayPtr) {
  QVector<DesktopWindow> out;
  Display* d = static_cast<Display*>(displayPtr);
  if (!d) return out;
  // Windows may vanish while they are read; their errors are not fatal.
  XErrorHandler previous = XSetErrorHandler(silentErrors);
  const Window root = DefaultRootWindow(d);
  const std::vector<unsigned long> stacking = readLongs(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  const Atom maxV = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom maxH = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  const Atom hiddenAtom = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  const Atom dockAtom = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    const Window w = *it;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) continue;
    DesktopWindow info;
    info.id = w;
    info.title = readTitle(d, w);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    info.geometry = QRect(x, y, attrs.width, attrs.height);
    const std::vector<unsigned long> extents = readLongs(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    info.frameGeometry = info.geometry;
    if (extents.size() == 4) {
      info.frameGeometry.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    }
    bool vert = false, horz = false, hidden = attrs.map_state != IsViewable;
    for (unsigned long atom : readLongs(d, w, "_NET_WM_STATE", XA_ATOM)) {
      if (atom == maxV) vert = true;
      if (atom == maxH) horz = true;
      if (atom == hiddenAtom) hidden = true;
    }
    info.maximized = vert && horz;
    info.hidden = hidden;
    for (unsigned long atom : readLongs(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
      if (atom == dockAtom) info.dock = true;
    }
    info.resizable = readResizable(d, w);
    out.push_back(info);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  return out;
}

QVector<DesktopWindow> listDesktopWindows() {
  if (!QX11Info::isPlatformX11()) return {};
  return listDesktopWindows(QX11Info::display());
}

}  // namespace desktop
