// The window rectangles the single-screen capture snaps to.
#pragma once

#include <QList>
#include <QRect>

namespace desktop {
struct DesktopWindow;
}

// Refilled at the start of each single-screen capture.
QList<QRect>& windowRects();

// One top-level window: a visible window with a title (or the task bar) that the user can resize adds its client
// rectangle, then its frame rectangle trimmed by the left border's width on the left, right and bottom. Always
// true: the enumeration goes on.
bool collectWindowRect(const desktop::DesktopWindow& window, QList<QRect>* rects);

// Empties `windowRects()` and fills it from the desktop's windows, topmost first.
void collectAllWindowRects();
