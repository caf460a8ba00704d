/*
 * Implements the drawable annotations of the legacy capture: shapes, freehand strokes and blurred
 * areas. Shape actions forward painting, moving and hit tests to the shape they own, strokes
 * rebuild a smoothed path from their points on each paint, and a blur recomputes its pixels from
 * the context's screen image.
 */
#include "capture_tool/legacy/legacy_actions.h"

#include <QDebug>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/legacy/legacy_context.h"
#include "capture_tool/shapes/shapes.h"

namespace legacy_capture {

namespace {
constexpr double kMaxCornerCut = 10.0;
constexpr double kPickDistance = 8.0;
constexpr int kBlurBlock = 8;
}  // namespace

// Adds one segment with a rounded corner at p, curving from the path's current position, and stops
// short of q to leave room for the next corner. The cut is 10 pixels but at most half the segment:
// a length of 100 gives t = 0.1 and ends 10 before q, while a length of 10 ends at the midpoint.
QPointF smoothStep(QPainterPath& path, const QPointF& p, const QPointF& q) {
  const double d = std::hypot(q.x() - p.x(), q.y() - p.y());
  // Repeated points (d == 0) take the half step; the step is then empty.
  const double t = d > 0 ? std::min(0.5, kMaxCornerCut / d) : 0.5;
  path.quadTo(p, p + t * (q - p));
  const QPointF end = q + t * (p - q);
  path.lineTo(end);
  return end;
}

// --- ActShape

ActShape::ActShape(YShape* shape, const QPen& pen) : shape_(shape), pen_(pen) {}
// The action owns the shape passed to its constructor, so callers must not delete it or share it;
// null is allowed.
ActShape::~ActShape() { delete shape_; }

void ActShape::paintAt(QPainter* painter, int dx, int dy) {
  painter->setPen(pen_);
  painter->setRenderHint(QPainter::Antialiasing);
  if (shape_) shape_->drawAt(painter, dx, dy, 1.0f);
}
void ActShape::moveBy(int dx, int dy) {
  if (shape_) shape_->moveBy(dx, dy);
}
bool ActShape::contains(const QPoint& p) const { return shape_ && shape_->contains(p); }
YAction* ActShape::clone() const { return new ActShape(shape_ ? shape_->clone() : nullptr, pen_); }
QRect ActShape::boundingRect() const { return shape_ ? shape_->boundingRect() : QRect(); }
QString ActShape::shapeText() const { return shape_ ? shape_->toString() : QString(); }

// Works on a clone, so the caller keeps its own shape.
ActAutoShape::ActAutoShape(const YShape* shape, const QPen& pen) : ActShape(shape ? shape->clone() : nullptr, pen) {}

// --- ActHandDrawing

QPainterPath ActHandDrawing::path(int dx, int dy) const {
  if (points_.isEmpty()) return QPainterPath();
  const QPointF d(dx, dy);
  QPainterPath out(QPointF(points_.first()) + d);
  for (int i = 0; i + 1 < points_.size(); ++i) smoothStep(out, QPointF(points_[i]) + d, QPointF(points_[i + 1]) + d);
  return out;
}

void ActHandDrawing::paintAt(QPainter* painter, int dx, int dy) {
  painter->setPen(pen_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->drawPath(path(dx, dy));
}

void ActHandDrawing::moveBy(int dx, int dy) {
  for (QPoint& p : points_) p += QPoint(dx, dy);
}

// Measures to the recorded points, not to the line between them: an offset of (0, 8) hits, (6, 6)
// is about 8.5 away and misses.
bool ActHandDrawing::contains(const QPoint& p) const {
  return std::any_of(points_.begin(), points_.end(), [&](const QPoint& q) {
    return std::hypot(double(q.x() - p.x()), double(q.y() - p.y())) <= kPickDistance;
  });
}

QString ActHandDrawing::describe() const {
  QString out;
  QDebug debug(&out);
  debug << "ActHandDrawing: [ fp = ";
  if (!points_.isEmpty()) debug << points_.first();
  debug << ", lp = ";
  if (!points_.isEmpty()) debug << points_.last();
  debug << "]";
  return out;
}

QRect ActHandDrawing::boundingRect() const { return pointsBounds(points_); }

// --- ActBlur

void ActBlur::paint(QPainter* painter) {
  const QPixmap& screen = LegacyContext::instance()->screenImage();
  if (screen.isNull()) return;
  // rect_ serves as both the source area and the drawing position, so the painter must use the
  // screen image's coordinates.
  std::unique_ptr<QPixmap> blurred(pixelate(screen, rect_, kBlurBlock));
  if (blurred) painter->drawPixmap(rect_.topLeft(), *blurred);
}

}  // namespace legacy_capture
