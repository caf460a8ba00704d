// Top-level windows of the desktop as the window manager lists them (EWMH).
#pragma once

#include <QRect>
#include <QString>
#include <QVector>

namespace desktop {

struct DesktopWindow {
  unsigned long id = 0;
  QString title;
  QRect geometry;       // client area in root coordinates
  QRect frameGeometry;  // geometry grown by the frame extents
  bool maximized = false;  // both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
  bool dock = false;       // window type _NET_WM_WINDOW_TYPE_DOCK (panels, task bars)
  bool hidden = false;     // _NET_WM_STATE_HIDDEN or not mapped
  bool resizable = true;   // false when WM_NORMAL_HINTS give equal minimum and maximum sizes
};

// The windows of _NET_CLIENT_LIST_STACKING, topmost first. Empty without X11, without a window manager that
// publishes the list, or when the display cannot be opened.
QVector<DesktopWindow> listDesktopWindows();

// The same for a given display connection (an Xlib Display*).
QVector<DesktopWindow> listDesktopWindows(void* display);

}  // namespace desktop
