// Figures drawn on a capture (arrow, ellipse, circle, rectangle, straight line) and the recognition of a
// freehand stroke as one of them.
#pragma once

#include <memory>

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

class QPainter;

struct SlopeLine {
  float slope = 0;
  float intercept = 0;
  bool hasSlope = true;
  float x = 0;
  SlopeLine() = default;
  SlopeLine(QPointF a, QPointF b);
};

class YShape {
 public:
  virtual ~YShape() = default;
  virtual void draw(QPainter* painter, float scale) = 0;
  virtual void drawAt(QPainter* painter, int dx, int dy, float scale) = 0;
  virtual void moveBy(int dx, int dy) = 0;
  virtual YShape* clone() const = 0;
  virtual bool contains(const QPoint& p) const = 0;
  virtual QString toString() const = 0;
  virtual QRect boundingRect() const = 0;
};

class YSegment : public YShape {
 public:
  YSegment(QPoint p1, QPoint p2);
  void draw(QPainter* painter, float scale) override { drawAt(painter, 0, 0, scale); }
  void drawAt(QPainter* painter, int dx, int dy, float scale) override;
  void moveBy(int dx, int dy) override;
  YShape* clone() const override { return new YSegment(p1_, p2_); }
  bool contains(const QPoint& p) const override;
  QString toString() const override;
  QRect boundingRect() const override;
  QPoint p1() const { return p1_; }
  QPoint p2() const { return p2_; }

 private:
  QPoint p1_, p2_;
  SlopeLine line_;
};

class YArrow : public YShape {
 public:
  YArrow(QPoint start, QPoint end) : segment_(start, end), start_(start), end_(end) {}
  void draw(QPainter* painter, float scale) override { drawAt(painter, 0, 0, scale); }
  void drawAt(QPainter* painter, int dx, int dy, float scale) override;
  void moveBy(int dx, int dy) override;
  YShape* clone() const override { return new YArrow(start_, end_); }
  bool contains(const QPoint& p) const override { return segment_.contains(p); }
  QString toString() const override;
  QRect boundingRect() const override;
  // Read by tests: the arrow's ends (ShapesTest, the arrow gesture tests).
  QPoint start() const { return start_; }
  QPoint end() const { return end_; }

 private:
  YSegment segment_;
  QPoint start_, end_;
  double headSize_ = 12.0;
};

class YEllipse : public YShape {
 public:
  YEllipse(QPointF center, float rx, float ry) : center_(center), rx_(rx), ry_(ry) {}
  explicit YEllipse(const QRect& rect);
  void draw(QPainter* painter, float scale) override { drawAt(painter, 0, 0, scale); }
  void drawAt(QPainter* painter, int dx, int dy, float scale) override;
  void moveBy(int dx, int dy) override { center_ += QPointF(dx, dy); }
  YShape* clone() const override { return new YEllipse(center_, rx_, ry_); }
  bool contains(const QPoint& p) const override;
  QString toString() const override;
  QRect boundingRect() const override;
  QPointF center() const { return center_; }
  float rx() const { return rx_; }
  float ry() const { return ry_; }

 protected:
  QPointF center_;
  float rx_, ry_;
};

class YCircle : public YEllipse {
 public:
  YCircle(QPoint center, float radius) : YEllipse(QPointF(center), radius, radius) {}
  YCircle(QPointF center, float radius) : YEllipse(center, radius, radius) {}
  YShape* clone() const override { return new YCircle(center_, rx_); }
  bool contains(const QPoint& p) const override;
  QString toString() const override;
};

class YRect : public YShape {
 public:
  explicit YRect(const QRect& rect) : rect_(rect) {}
  void draw(QPainter* painter, float scale) override { drawAt(painter, 0, 0, scale); }
  void drawAt(QPainter* painter, int dx, int dy, float scale) override;
  void moveBy(int dx, int dy) override { rect_.translate(dx, dy); }
  YShape* clone() const override { return new YRect(rect_); }
  bool contains(const QPoint& p) const override;
  QString toString() const override;
  QRect boundingRect() const override { return rect_; }
  // Read by tests: the rectangle (ShapesTest, the recognition tests).
  QRect rect() const { return rect_; }

 private:
  QRect rect_;
};

float pointDistance(const QPoint& a, const QPoint& b);
float pointDistanceF(const QPointF& a, const QPointF& b);
float lineDistance(const QPointF& p, const SlopeLine& line);
int rectEdgeDistance(const QPoint& p, const QRect& r);
QRect pointsBounds(const QList<QPoint>& points);
int ellipseLineCrossings(const SlopeLine& line, const YEllipse& e, QPointF& a, QPointF& b);
float ellipseDistance(float x, float y, const YEllipse& e);
// Number of corner clusters of the stroke (angle between the directions to the points `step` before and after,
// within [minAngle, maxAngle] degrees); `corner` gets the first candidate's point when there is one.
int countCorners(const QList<QPoint>& points, int step, double minAngle, double maxAngle, QPoint* corner);
// The tip of a hand-drawn arrow head: countCorners with step 8 and 40 to 75 degrees; `tip` gets the first corner
// when the count is above 0 and is left as it was otherwise.
int findStrokeTip(const QList<QPoint>& points, QPoint& tip);

// Tells whether a stroke fits one kind of figure; on success `shape` holds the figure, which the caller takes over.
class YShapeValidator {
 public:
  virtual ~YShapeValidator() = default;
  virtual bool validate(QList<QPoint> points) = 0;
  std::unique_ptr<YShape> shape;

 protected:
  float minBoxRatio = 0.6f;
  float minRadiusRatio = 0.6f;
};

class YSegmentValidator : public YShapeValidator {
 public:
  bool validate(QList<QPoint> points) override;

 private:
  int maxPointDistance = 32;
  int straightTolerance = 4;
  int cornerStep = 16;
};

class YRectValidator : public YShapeValidator {
 public:
  bool validate(QList<QPoint> points) override;
};

class YCircleValidator : public YShapeValidator {
 public:
  bool validate(QList<QPoint> points) override;
};

class YEllipseValidator : public YShapeValidator {
 public:
  bool validate(QList<QPoint> points) override;
};

// The first of segment, rectangle, circle and ellipse that fits the stroke; null when none does. Owned by the
// caller.
YShape* recognizeShape(const QList<QPoint>& points);
