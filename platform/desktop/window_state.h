// Whether a window can be seen, and keeping the display awake.
#pragma once

#include <QVector>

class QWidget;

namespace desktop {

// True when some part of the window is visible: it is mapped and not wholly covered by the mapped
// windows stacked above it (dock windows such as panels never count as covering). Under a
// platform without X11 the widget's own visibility.
bool isWindowUncovered(QWidget* window);

// The X11 test for a native window on the given display connection (an Xlib Display*).
bool isWindowUncovered(void* display, unsigned long window);
// The same, not counting the `ignored` windows (for example the caller's own overlays) as covering.
bool isWindowUncovered(void* display, unsigned long window, const QVector<unsigned long>& ignored);

// Asks the desktop's screen saver (org.freedesktop.ScreenSaver on the session bus) not to blank
// the display while `on`, and releases that request when off. Nothing without a session bus.
// True when an inhibition is held afterwards.
bool keepDisplayOn(bool on);

}  // namespace desktop
