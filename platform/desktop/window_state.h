// Whether a window can be seen, and keeping the display awake.
#pragma once

#include <QRect>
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
// Returns at once: the calls are made in order on a thread of their own.
void keepDisplayOn(bool on);

// Whether a compositing manager draws the windows (translucent parts then show what lies below); false
// where that cannot be told (a platform other than X11).
bool isCompositing();

// An invisible window over `area` (desktop coordinates, minus `openings`) that takes the pointer and
// does nothing with it: over a part cut out of a window's shape, clicks and the wheel stop there
// instead of reaching the windows below. Stacked above the other windows; X11 only, nothing elsewhere.
class PointerCatcher {
 public:
  PointerCatcher() = default;
  ~PointerCatcher();
  PointerCatcher(const PointerCatcher&) = delete;
  PointerCatcher& operator=(const PointerCatcher&) = delete;

  // Places (or moves) the window; an empty area removes it.
  void cover(const QRect& area, const QVector<QRect>& openings);
  void remove();

 private:
  unsigned long window_ = 0;
};

}  // namespace desktop
