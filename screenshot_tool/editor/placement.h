// Where the overlay puts its controls around a selection, and the selection a click makes. Pure functions of
// the geometry, so that the rules can be checked case by case.
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

namespace shot {

// A selection in overlay coordinates: left, top, exclusive right and bottom.
struct Selection {
  int left = -1, top = -1, right = -1, bottom = -1;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  QRect rect() const { return QRect(left, top, width(), height()); }
  static Selection fromRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
};

struct Placement {
  int x = 0, y = 0, placement = 0;
};

constexpr int kActionBarHeight = 36;
constexpr int kToolBarWidth = 36;
constexpr int kToolBarHeight = 180;
constexpr int kDefaultBox = 200;

// The action bar: 1 below the selection, 0 above it, 2 inside it at its top edge. `screen` is the screen of the
// last press in desktop coordinates, (dx, dy) the desktop offsets, `menuWidth` the bar's width.
Placement placeActionBar(const QRect& screen, int dx, int dy, const Selection& s, int menuWidth);

// The edit tool bar: placement 4, 7, 8, 9 or 10, given the action bar's x and placement.
Placement placeEditTools(const QRect& screen, int dx, int dy, const Selection& s, int menuWidth, int menuX,
                         int menuPlacement);

struct SubMenuPlacement {
  int x = 0, y = 0;
  bool right = true;  // opens to the right of the tool bar
};
// A sub-menu request (2 pen group, 5 shape group, 13 colour and size) beside the tool bar at (barX, barY) with
// its placement.
SubMenuPlacement placeSubMenu(int request, int barX, int barY, int barPlacement, const QRect& screen, int dx);

// The box a click without a drag selects: 200 × 200 from the pointer, turned back from the screen's right and
// bottom edges (desktop coordinates).
QRect defaultBox(const QPoint& pointer, const QRect& screen);

// Index of the first window rectangle (from the second entry on) that holds the point strictly inside; -1 when
// none. Rectangles are (left, top, exclusive right, exclusive bottom) as QRect(left, top, w, h).
int hoveredWindow(const QVector<QRect>& windows, const QPoint& p);

// "Orlix_ScreenShot_DD_MM_YYYY_HHMMSSmmm.png" from the UTC time, zero-padded; "_N" is added before the
// extension when a file of that name is already in the folder.
QString defaultShotFileName(const QDateTime& utc, const QString& folder);

}  // namespace shot
