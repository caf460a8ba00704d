/*
 * Brings a window forward in two stages: Qt's own show, raise and activate first, then on X11 a
 * client message to the window manager. Without X11 the Qt calls have still been made when false
 * is returned.
 */
#include "platform/desktop/foreground.h"

#include <QGuiApplication>
#include <QWidget>
#include <QX11Info>

#include <X11/Xlib.h>

namespace desktop {

bool requestActiveWindow(void* displayPtr, unsigned long window, unsigned long userTime) {
  Display* display = static_cast<Display*>(displayPtr);
  if (!display || window == 0) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.display = display;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // source: an application
  event.xclient.data.l[1] = static_cast<long>(userTime);
  event.xclient.data.l[2] = 0;
  // The message goes to the root window with the masks a window manager listens on. A nonzero
  // status means it was sent, not that it was obeyed.
  const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return sent != 0;
}

bool forceForeground(QWidget* window) {
  if (!window) return false;
  window->show();
  window->raise();
  window->activateWindow();
  if (!QX11Info::isPlatformX11()) return false;
  // The window manager handles top-level windows, so a child widget is replaced by its window.
  const WId id = window->window()->winId();
  return requestActiveWindow(QX11Info::display(), id, QX11Info::appUserTime());
}

void bringWindowToTop(QWidget* window) {
  if (!window) return;
  window->raise();
  window->show();
}

}  // namespace desktop
