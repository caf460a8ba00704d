#include "screenshot_tool/editor/placement.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace shot {

Placement placeActionBar(const QRect& S, int dx, int dy, const Selection& s, int mw) {
  Placement p{s.right - mw, s.bottom, 1};
  if (dy + S.y() + S.height() - s.bottom <= kActionBarHeight) {
    p.placement = 0;
    p.y = s.bottom - (s.height() + kActionBarHeight);
  }
  if (p.x < S.x() + dx) p.x = S.x() + dx;
  if (p.y < S.y() + dy) {
    p.y = s.top;
    p.placement = 2;
  }
  return p;
}

Placement placeEditTools(const QRect& S, int dx, int dy, const Selection& s, int mw, int mx, int mp) {
  const int L = s.left, T = s.top, R = s.right, W = s.width(), H = s.height();
  const int screenRight = S.x() + S.width() - 1;
  const int first = (R < dx + screenRight - kToolBarWidth || (S.x() + kToolBarWidth <= L && L < dx + S.x() + kToolBarWidth)) ? 3 : 4;
  int placement;
  if (first == 3) {
    placement = (((H > kToolBarHeight || W >= mw) && W < S.width() - mw) || (H < kToolBarHeight && W < mw)) ? 7 : 4;
    if (placement == 7 && W < mw && mp == 2) placement = 9;
  } else {
    placement = (H > kToolBarHeight || W >= mw) ? 8 : 4;
    if (placement == 8 && W < mw && mp == 2) placement = 10;
  }
  const int bottomLimit = dy + S.y() + S.height() - kToolBarHeight;
  const int yBeside = std::min(T, bottomLimit);
  const int yInside = bottomLimit < T ? bottomLimit : T + kActionBarHeight;
  const int xLeftEdge = L < S.x() + kToolBarWidth ? S.x() : L - kToolBarWidth;
  Placement p{0, 0, placement};
  switch (placement) {
    case 4:
      p.x = std::min(mx, L) - kToolBarWidth - (W <= mw ? 3 : 0);
      p.y = yBeside;
      break;
    case 7:
      p.x = R <= S.x() + mw ? S.x() + mw : R;
      p.y = yBeside;
      break;
    case 8:
      p.x = xLeftEdge;
      p.y = yBeside;
      break;
    case 9:
      p.x = L < S.x() ? S.x() : R;
      p.y = yInside;
      break;
    default:  // 10
      p.x = xLeftEdge;
      p.y = yInside;
      break;
  }
  return p;
}

SubMenuPlacement placeSubMenu(int m, int g, int barY, int P, const QRect& S, int dx) {
  int w, c;
  switch (m) {
    case 2:
      w = 111, c = 39;
      break;
    case 5:
      w = 136, c = 74;
      break;
    case 13:
      w = 138, c = 2;
      break;
    default:
      w = c = m;
      break;
  }
  SubMenuPlacement p;
  const bool noRoomRight = g >= dx - kToolBarWidth + S.width() + S.x() - w;
  const bool leftOfSelection = (P == 4 || P == 8) && g >= dx + w + S.x() + kToolBarWidth;
  if (noRoomRight || leftOfSelection) {
    p.right = false;
    p.x = m == 13 ? g + 1 - w : g + 2 - w;
  } else {
    p.x = g + 35;
  }
  p.y = barY + c;
  return p;
}

QRect defaultBox(const QPoint& pointer, const QRect& S) {
  int x = pointer.x(), y = pointer.y();
  if (S.x() + S.width() - pointer.x() < kDefaultBox) x -= kDefaultBox;
  if (S.y() + S.height() - pointer.y() < kDefaultBox) y -= kDefaultBox;
  return QRect(x, y, kDefaultBox, kDefaultBox);
}

int hoveredWindow(const QVector<QRect>& windows, const QPoint& p) {
  for (int i = 1; i < windows.size(); ++i) {
    if (windows[i].contains(p, true)) return i;
  }
  return -1;
}

QString defaultShotFileName(const QDateTime& utc, const QString& folder) {
  const QDateTime t = utc.toUTC();
  const QString stem = QStringLiteral("Orlix_ScreenShot_") + t.toString(QStringLiteral("dd_MM_yyyy_HHmmsszzz"));
  const QDir dir(folder);
  QString name = stem + QStringLiteral(".png");
  for (int n = 1; dir.exists(name); ++n) name = stem + QStringLiteral("_%1.png").arg(n);
  return name;
}

}  // namespace shot
