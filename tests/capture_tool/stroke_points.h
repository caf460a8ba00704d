// Points of test strokes: straight pieces through the given corners, one point every `step` pixels.
#pragma once

#include <QList>
#include <QPoint>

#include <algorithm>
#include <cmath>

inline QList<QPoint> polyline(const QList<QPoint>& corners, int step = 1) {
  QList<QPoint> out;
  for (int i = 0; i + 1 < corners.size(); ++i) {
    const QPoint a = corners[i], b = corners[i + 1];
    const int n = std::max(1, int(std::hypot(b.x() - a.x(), b.y() - a.y()) / step));
    for (int k = 0; k < n; ++k) out << a + (b - a) * k / n;
  }
  out << corners.last();
  return out;
}
