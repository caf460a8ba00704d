// Bringing a tool window in front of other applications.
#pragma once

class QWidget;

namespace desktop {

// Shows, raises and activates the window and, on X11, asks the window manager to activate it with a
// _NET_ACTIVE_WINDOW request (source: application, current server time). No system setting is changed.
// True when the request was sent (false without X11 or for a window that has no native handle yet).
bool forceForeground(QWidget* window);

// Raises the window and shows it (no activation request).
void bringWindowToTop(QWidget* window);

// The X11 part of forceForeground, for a native window id on the given display connection.
bool requestActiveWindow(void* display, unsigned long window, unsigned long userTime);

}  // namespace desktop
