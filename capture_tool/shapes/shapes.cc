/*
 * Computes the geometry of the figures drawn on a capture and turns freehand strokes into such
 * figures. A figure draws itself with the painter's pen, displaced first and scaled after, and is
 * picked near its outline, not by its inside. Recognition passes a stroke's points through
 * validators in a fixed order, with tests such as the gap between its ends, the distance from an
 * ideal outline and the number of corner clusters; the first validator that accepts gives up its
 * shape. The line and ellipse helpers serve both picking and recognition.
 */
#include "capture_tool/shapes/shapes.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <cmath>
#include <memory>

namespace {

int roundAway(double v) { return int(std::lround(v)); }
// Adds the displacement before scaling, so dx and dy are in unscaled units: x 10 with dx 3 at
// scale 1.5 gives 19.5, rounded away from zero to 20.
QPoint scaledPoint(QPoint p, int dx, int dy, float scale) {
  return QPoint(roundAway((p.x() + dx) * double(scale)), roundAway((p.y() + dy) * double(scale)));
}

template <class... T>
QString debugText(const T&... items) {
  QString text;
  QDebug stream(&text);
  (void)std::initializer_list<int>{((stream << items), 0)...};
  return text;
}

}  // namespace

SlopeLine::SlopeLine(QPointF a, QPointF b) {
  // A vertical line has no finite slope, so its x is kept instead. Two equal points also end up
  // here.
  if (std::fabs(a.x() - b.x()) < 1e-6) {
    hasSlope = false;
    x = float(a.x());
  } else {
    slope = float((a.y() - b.y()) / (a.x() - b.x()));
    intercept = float(a.y() - slope * a.x());
  }
}

float pointDistance(const QPoint& a, const QPoint& b) {
  const double dx = a.x() - b.x(), dy = a.y() - b.y();
  return float(std::sqrt(dx * dx + dy * dy));
}

float pointDistanceF(const QPointF& a, const QPointF& b) {
  const double dx = a.x() - b.x(), dy = a.y() - b.y();
  return float(std::sqrt(dx * dx + dy * dy));
}

float lineDistance(const QPointF& p, const SlopeLine& line) {
  if (!line.hasSlope) return float(std::fabs(p.x() - line.x));
  return float(std::fabs(p.y() - line.slope * p.x() - line.intercept) / std::sqrt(line.slope * line.slope + 1.0));
}

int rectEdgeDistance(const QPoint& p, const QRect& r) {
  int best = 10000;
  for (int d : {std::abs(p.x() - r.left()), std::abs(p.x() - r.right()), std::abs(p.y() - r.top()),
                std::abs(p.y() - r.bottom())}) {
    best = std::min(best, d);
  }
  return best;
}

QRect pointsBounds(const QList<QPoint>& points) {
  // The start values assume coordinates from 0 to 10000. An empty list returns them as a rectangle
  // of negative size. The width is the plain difference: x from 10 to 30 gives width 20, and
  // QRect::right() is then 29.
  int minX = 10000, minY = 10000, maxX = -1, maxY = -1;
  for (const QPoint& p : points) {
    minX = std::min(minX, p.x());
    minY = std::min(minY, p.y());
    maxX = std::max(maxX, p.x());
    maxY = std::max(maxY, p.y());
  }
  return QRect(minX, minY, maxX - minX, maxY - minY);
}

// --- YSegment

YSegment::YSegment(QPoint p1, QPoint p2) : p1_(p1), p2_(p2), line_(QPointF(p1), QPointF(p2)) {}

void YSegment::drawAt(QPainter* painter, int dx, int dy, float scale) {
  painter->drawLine(scaledPoint(p1_, dx, dy, scale), scaledPoint(p2_, dx, dy, scale));
}

void YSegment::moveBy(int dx, int dy) {
  p1_ += QPoint(dx, dy);
  p2_ += QPoint(dx, dy);
  // The line is derived from the ends and contains() measures against it, so it has to follow
  // them.
  line_ = SlopeLine(QPointF(p1_), QPointF(p2_));
}

bool YSegment::contains(const QPoint& p) const {
  // The product is negative between the ends: for ends at x 10 and 50, x 30 gives 20 * -20 = -400
  // and passes, x 60 gives 50 * 10 = 500 and fails.
  return lineDistance(QPointF(p), line_) < 4.0f && (p.x() - p1_.x()) * (p.x() - p2_.x()) < 1;
}

QString YSegment::toString() const { return debugText("YSegment: [", p1_, " , ", p2_, "]"); }
QRect YSegment::boundingRect() const { return QRect(p1_, p2_).normalized(); }

// --- YArrow

namespace {
void arrowHead(QPoint p1, QPoint p2, double s, QPoint& h1, QPoint& h2) {
  // The angle points from the tip p2 back to p1. The base corners lie s back along the shaft and
  // s/2 to either side: from (100,0) to a tip at (0,0) with s 12 they are (12,6) and (12,-6).
  const double theta = std::atan2(double(p1.y() - p2.y()), double(p1.x() - p2.x()));
  const double c = std::cos(theta), n = std::sin(theta);
  h1 = p2 + QPoint(int(s * c - 0.5 * s * n), int(0.5 * s * c + s * n));
  h2 = p2 + QPoint(int(0.5 * s * n + s * c), int(s * n - 0.5 * s * c));
}
}  // namespace

void YArrow::drawAt(QPainter* painter, int dx, int dy, float scale) {
  const QPoint p1 = scaledPoint(start_, dx, dy, scale), p2 = scaledPoint(end_, dx, dy, scale);
  QPen pen = painter->pen();
  // A pen of width 0 is valid in Qt and would give a head of size 0, so the width is at least 1.
  const double w = std::max(1.0, pen.widthF());
  headSize_ = 6 * w;
  pen.setWidthF(w);
  const QPen saved = painter->pen();
  const QBrush savedBrush = painter->brush();
  painter->setPen(pen);
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->drawLine(p1, p2);
  QPoint h1, h2;
  arrowHead(p1, p2, headSize_, h1, h2);
  QPolygon head;
  head << p2 << h1 << h2 << p2;
  painter->setBrush(QBrush(pen.color(), Qt::SolidPattern));
  painter->drawPolygon(head, Qt::OddEvenFill);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(saved);
  (void)savedBrush;
}

void YArrow::moveBy(int dx, int dy) {
  // The ends are held twice, in segment_ for picking and in start_ and end_ for drawing, and must
  // move together.
  segment_.moveBy(dx, dy);
  start_ += QPoint(dx, dy);
  end_ += QPoint(dx, dy);
}

QString YArrow::toString() const {
  return debugText("YArrow:[ startPoint = ", start_, ", targetPoint = ", end_, "]");
}

QRect YArrow::boundingRect() const {
  QPoint h1, h2;
  arrowHead(start_, end_, double(int(6 * headSize_)), h1, h2);
  return pointsBounds({end_, h1, h2, end_, start_, end_});
}

// --- YEllipse / YCircle

YEllipse::YEllipse(const QRect& rect)
    : rx_(float(rect.width() * 0.5)), ry_(float(rect.height() * 0.5)) {
  center_ = QPointF(rect.left() + rx_, rect.top() + ry_);
}

void YEllipse::drawAt(QPainter* painter, int dx, int dy, float scale) {
  painter->drawEllipse(QPointF((center_.x() + dx) * scale, (center_.y() + dy) * scale), rx_ * scale, ry_ * scale);
}

bool YEllipse::contains(const QPoint& p) const { return ellipseDistance(p.x(), p.y(), *this) <= 4.0f; }
QString YEllipse::toString() const { return debugText("YEllipse: [", center_, " | ", rx_, " , ", ry_, "]"); }
QRect YEllipse::boundingRect() const {
  return QRect(int(center_.x() - rx_), int(center_.y() - ry_), int(2 * rx_), int(2 * ry_));
}

bool YCircle::contains(const QPoint& p) const {
  // Picks the ring, not the inside: radius 50 accepts distances above 46 and below 54.
  return std::fabs(pointDistanceF(QPointF(p), center_) - rx_) < 4.0f;
}
QString YCircle::toString() const { return debugText("YCircle: [ center = ", center_, " | rad = ", rx_, "]"); }
// --- YRect

void YRect::drawAt(QPainter* painter, int dx, int dy, float scale) {
  const QRectF r(int((rect_.left() + dx) * scale), int((rect_.top() + dy) * scale), int(rect_.width() * scale),
                 int(rect_.height() * scale));
  QPainterPath path;
  path.addRoundedRect(r, 2, 2, Qt::RelativeSize);
  painter->drawPath(path);
}

bool YRect::contains(const QPoint& p) const {
  // Accepts a band along the frame: with the left edge at 100, x from 96 to 103 hits.
  return rect_.adjusted(-4, -4, 4, 4).contains(p) && !rect_.adjusted(4, 4, -4, -4).contains(p);
}
QString YRect::toString() const { return debugText("YRect: [", rect_, "]"); }
// --- geometry

int ellipseLineCrossings(const SlopeLine& line, const YEllipse& e, QPointF& p, QPointF& q) {
  const double cx = e.center().x(), cy = e.center().y(), a = e.rx(), b = e.ry();
  double D;
  if (line.hasSlope) {
    const double m = line.slope, c = line.intercept;
    // d is how far the line passes above or below the centre at x = cx. For radii 5 around (0,0)
    // and the line y = 3, Q is 25, D is 16, and the crossings are (4,3) and (-4,3).
    const double d = c + m * cx - cy;
    const double Q = m * m * a * a + b * b;
    D = Q - d * d;
    if (D < 0) return 0;
    const double s = std::sqrt(D), g = a * b * s;
    p = QPointF(cx + (-a * a * m * d + g) / Q, cy + (b * b * d + m * g) / Q);
    q = QPointF(cx + (-a * a * m * d - g) / Q, cy + (b * b * d - m * g) / Q);
  } else {
    const double t = line.x - cx;
    D = a * a - t * t;
    if (D < -1e-6) return 0;
    const double root = std::sqrt(std::max(0.0, D));
    p = QPointF(line.x, cy + (b / a) * root);
    q = QPointF(line.x, cy - (b / a) * root);
  }
  return std::fabs(D) < 1e-6 ? 1 : 2;
}

float ellipseDistance(float x, float y, const YEllipse& e) {
  // The centre itself defines no direction, so the smaller radius is the answer.
  if (std::fabs(e.center().x() - x) < 1e-6 && std::fabs(e.center().y() - y) < 1e-6) return std::min(e.rx(), e.ry());
  const SlopeLine line(e.center(), QPointF(x, y));
  QPointF a(0, 0), b(0, 0);
  if (ellipseLineCrossings(line, e, a, b) == 0) a = b = QPointF(0, 0);
  const QPointF p(x, y);
  // The distance runs along the line through the centre, which crosses the ellipse at two opposite
  // points; the nearer one counts. It is not the shortest distance to the curve.
  return std::min(pointDistanceF(p, a), pointDistanceF(p, b));
}

int countCorners(const QList<QPoint>& points, int k, double minAngle, double maxAngle, QPoint* corner) {
  const int n = points.size();
  // The tested point needs k neighbours on both sides: step 8 takes at least 17 points.
  if (!(2 * k < n)) return 0;
  QList<int> candidates;
  for (int i = k; i + k < n; ++i) {
    const QPoint p = points[i];
    const QPoint u = points[i - k] - p, v = points[i + k] - p;
    const long long cross = (long long)u.x() * v.y() - (long long)u.y() * v.x();
    const long long dot = (long long)u.x() * v.x() + (long long)u.y() * v.y();
    // Repeated points can make u or v zero, which leaves no angle to measure.
    if (cross == 0 && dot == 0) continue;
    // The result is folded into 0 to 180 degrees, a straight run giving 0. For u = (-8,0) and v =
    // (0,8), cross is -64 and dot is 0, so the quotient is minus infinity, atan gives -90 and
    // adding 180 makes 90.
    double angle = std::atan(double(cross) / double(-dot)) * 180.0 / 3.141592653589793;
    if (std::isnan(angle)) continue;
    if (angle < 0) angle += 180;
    if (angle >= minAngle && angle <= maxAngle) candidates << i;
  }
  if (candidates.isEmpty()) return 0;
  if (corner) *corner = points[candidates.first()];
  QVector<bool> marked(candidates.size(), false);
  int clusters = 0;
  // Neighbouring points of one corner tend to qualify together, so candidates closer than 8 px to
  // a cluster's first one are merged into it. Candidates 0, 5 and 12 px along a line give two
  // clusters.
  for (int a = 0; a < candidates.size(); ++a) {
    if (marked[a]) continue;
    ++clusters;
    for (int b = a + 1; b < candidates.size(); ++b) {
      if (pointDistance(points[candidates[a]], points[candidates[b]]) < 8.0f) marked[b] = true;
    }
  }
  return clusters;
}

int findStrokeTip(const QList<QPoint>& points, QPoint& tip) { return countCorners(points, 8, 40, 75, &tip); }

namespace {

bool gapOk(const QList<QPoint>& points, const QRect& r) {
  // The ends may be at most 5 percent of the box's perimeter apart: 15 px for a 100 by 50 box.
  const double perimeter = 2.0 * (r.width() + r.height());
  if (perimeter <= 0) return false;
  return pointDistance(points.first(), points.last()) * 100.0 / perimeter <= 5.0;
}

}  // namespace

bool YSegmentValidator::validate(QList<QPoint> points) {
  if (points.size() < 2) return false;
  // Set before the checks, so shape may be filled after a false result; go by the return value.
  shape = std::make_unique<YSegment>(points.first(), points.last());
  const float length = pointDistance(points.first(), points.last());
  const SlopeLine line(QPointF(points.first()), QPointF(points.last()));
  float dmax = 0;
  for (int i = 1; i + 1 < points.size(); ++i) {
    const float d = lineDistance(QPointF(points[i]), line);
    if (d > maxPointDistance) return false;
    dmax = std::max(dmax, d);
  }
  // Nearly straight strokes pass at once. Wavier ones must be free of corners and stay within 5
  // percent of the length: at 200 px a deviation of 9 passes, 12 does not.
  if (dmax < straightTolerance) return true;
  if (countCorners(points, cornerStep, 30, 150, nullptr) > 0) return false;
  if (length <= 0 || dmax * 100.0 / length > 5.0) return false;
  return true;
}

bool YRectValidator::validate(QList<QPoint> points) {
  if (points.size() < 5) return false;
  const QRect r = pointsBounds(points);
  if (!gapOk(points, r)) return false;
  long long sum = 0;
  for (const QPoint& p : points) sum += rectEdgeDistance(p, r);
  const double perimeter = 2.0 * (r.width() + r.height());
  // The mean distance to the edges may reach 1.2 percent of the perimeter, 3.6 px for a 100 by 50
  // box.
  if (sum * 100.0 / (points.size() * perimeter) > 1.2) return false;
  if (countCorners(points, 8, 75, 105, nullptr) < 2) return false;
  shape = std::make_unique<YRect>(r);
  return true;
}

bool YCircleValidator::validate(QList<QPoint> points) {
  if (points.size() < 3) return false;
  const QRect r = pointsBounds(points);
  if (!gapOk(points, r)) return false;
  if (r.height() == 0 || r.width() == 0) return false;
  double ratio = double(r.width()) / r.height();
  if (ratio > 1) ratio = 1 / ratio;
  if (ratio < minBoxRatio) return false;
  const QPoint center(r.left() + r.width() / 2, r.top() + r.height() / 2);
  float rmin = 10000, rmax = -1;
  for (const QPoint& p : points) {
    const float d = pointDistance(p, center);
    rmin = std::min(rmin, d);
    rmax = std::max(rmax, d);
  }
  // Radii from 40 to 50 give 0.8 and pass; the circle then gets the middle value, 45.
  if (rmax <= 1e-6f || rmin / rmax < minRadiusRatio) return false;
  shape = std::make_unique<YCircle>(center, (rmin + rmax) * 0.5f);
  return true;
}

bool YEllipseValidator::validate(QList<QPoint> points) {
  if (points.size() < 5) return false;
  const QRect r = pointsBounds(points);
  if (!gapOk(points, r)) return false;
  if (countCorners(points, 8, 75, 105, nullptr) > 0) return false;
  const float a = r.width() * 0.5f, b = r.height() * 0.5f;
  if (a <= 0 || b <= 0) return false;
  float ratio = a / b;
  if (ratio < 1) ratio = 1 / ratio;
  if (ratio > 3.5f) return false;
  auto e = std::make_unique<YEllipse>(QPointF(int(r.left() + a), int(r.top() + b)), a, b);
  double sum = 0;
  for (const QPoint& p : points) sum += ellipseDistance(p.x(), p.y(), *e);
  const double perimeter = 2.0 * (r.width() + r.height());
  if (sum * 100.0 / (points.size() * perimeter) > 1.2) return false;
  shape = std::move(e);
  return true;
}


// The order decides when several figures fit. A square of side 100 has radii from 50 to about 71,
// a ratio of 0.71 that the circle test would accept, so the rectangle has to be tried first. The
// circle likewise comes before the more general ellipse.
YShape* recognizeShape(const QList<QPoint>& points) {
  YSegmentValidator segment;
  YRectValidator rect;
  YCircleValidator circle;
  YEllipseValidator ellipse;
  for (YShapeValidator* validator : std::initializer_list<YShapeValidator*>{&segment, &rect, &circle, &ellipse}) {
    if (validator->validate(points)) return validator->shape.release();
  }
  return nullptr;
}
