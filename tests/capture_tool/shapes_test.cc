// Figures and the recognition of freehand strokes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

#include "capture_tool/shapes/shapes.h"
#include "tests/capture_tool/stroke_points.h"

namespace {

QList<QPoint> ellipsePoints(QPoint c, double rx, double ry, double degrees = 360, int count = 360) {
  QList<QPoint> out;
  for (int i = 0; i <= count; ++i) {
    const double t = degrees * i / count * M_PI / 180.0;
    out << QPoint(int(std::lround(c.x() + rx * std::cos(t))), int(std::lround(c.y() + ry * std::sin(t))));
  }
  return out;
}

enum Kind { None, Segment, Rect, Circle, Ellipse };

Kind kindOf(const YShape* shape) {
  if (!shape) return None;
  if (dynamic_cast<const YSegment*>(shape)) return Segment;
  if (dynamic_cast<const YRect*>(shape)) return Rect;
  if (dynamic_cast<const YCircle*>(shape)) return Circle;
  if (dynamic_cast<const YEllipse*>(shape)) return Ellipse;
  return None;
}

TEST(RecognizeShapeTest, StrokesTable) {
  QList<QPoint> wobbly;
  for (int x = 0; x <= 200; x += 2) wobbly << QPoint(x, 100 + ((x / 2) % 2));
  QList<QPoint> zigzag = polyline({{0, 0}, {40, 60}, {80, 0}, {120, 60}, {160, 0}}, 2);
  struct Case {
    const char* name;
    QList<QPoint> points;
    Kind expected;
  } cases[] = {
      {"two equal points", {QPoint(5, 5), QPoint(5, 5)}, Segment},
      {"two points", {QPoint(5, 5), QPoint(90, 40)}, Segment},
      {"nearly straight", wobbly, Segment},
      {"rectangle", polyline({{100, 100}, {300, 100}, {300, 200}, {100, 200}, {100, 100}}, 2), Rect},
      {"circle", ellipsePoints({200, 200}, 80, 80), Circle},
      {"ellipse", ellipsePoints({200, 200}, 120, 50), Ellipse},
      {"open arc", ellipsePoints({200, 200}, 80, 80, 270), None},
      {"zigzag", zigzag, None},
      {"single point", {QPoint(1, 1)}, None},
  };
  for (const Case& c : cases) {
    std::unique_ptr<YShape> shape(recognizeShape(c.points));
    EXPECT_EQ(kindOf(shape.get()), c.expected) << c.name;
  }
  std::unique_ptr<YShape> rect(recognizeShape(polyline({{100, 100}, {300, 100}, {300, 200}, {100, 200}, {100, 100}}, 2)));
  ASSERT_TRUE(rect);
  EXPECT_EQ(static_cast<YRect*>(rect.get())->rect(), QRect(100, 100, 200, 100));
}

TEST(ShapeValidatorTest, EachValidatorJudgesOneKind) {
  const QList<QPoint> box = polyline({{20, 20}, {220, 20}, {220, 120}, {20, 120}, {20, 20}}, 2);
  YRectValidator rect;
  ASSERT_TRUE(rect.validate(box));
  auto* found = dynamic_cast<YRect*>(rect.shape.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->rect(), pointsBounds(box));
  // A stroke with right-angle corners is no ellipse and no straight line.
  YEllipseValidator ellipse;
  EXPECT_FALSE(ellipse.validate(box));
  YSegmentValidator segment;
  EXPECT_FALSE(segment.validate(box));
  // Two points always make a line, even equal ones.
  YSegmentValidator two;
  EXPECT_TRUE(two.validate({QPoint(5, 5), QPoint(5, 5)}));
  EXPECT_NE(dynamic_cast<YSegment*>(two.shape.get()), nullptr);
  // The same box left open by more than 5 % of its perimeter is no rectangle.
  YRectValidator open;
  EXPECT_FALSE(open.validate(box.mid(0, box.size() - 40)));
  EXPECT_EQ(open.shape, nullptr);
}

TEST(ShapesTest, SegmentHitTestAndMove) {
  YSegment s(QPoint(0, 0), QPoint(100, 0));
  EXPECT_TRUE(s.contains(QPoint(50, 3)));
  EXPECT_FALSE(s.contains(QPoint(50, 4)));
  EXPECT_FALSE(s.contains(QPoint(101, 0)));
  s.moveBy(10, 10);
  EXPECT_TRUE(s.contains(QPoint(60, 10)));
  std::unique_ptr<YShape> copy(s.clone());
  EXPECT_EQ(static_cast<YSegment*>(copy.get())->p1(), QPoint(10, 10));
  YSegment vertical(QPoint(5, 0), QPoint(5, 50));
  EXPECT_TRUE(vertical.contains(QPoint(5, 20)));
  EXPECT_FALSE(vertical.contains(QPoint(6, 20)));
}

TEST(ShapesTest, RectEllipseCircleHits) {
  YRect r(QRect(10, 10, 100, 50));
  EXPECT_TRUE(r.contains(QPoint(10, 30)));
  EXPECT_FALSE(r.contains(QPoint(50, 30)));
  YCircle c(QPoint(0, 0), 10);
  EXPECT_TRUE(c.contains(QPoint(12, 0)));
  EXPECT_FALSE(c.contains(QPoint(15, 0)));
  YEllipse e(QRect(0, 0, 40, 20));
  EXPECT_TRUE(e.contains(QPoint(40, 10)));
  EXPECT_FALSE(e.contains(QPoint(20, 10)));
  EXPECT_EQ(e.boundingRect(), QRect(0, 0, 40, 20));
  EXPECT_FLOAT_EQ(ellipseDistance(20, 10, e), 10.0f);
}

TEST(ShapesTest, CountCornersOfAV) {
  QList<QPoint> v = polyline({{0, 0}, {50, 86}, {100, 0}}, 1);
  QPoint corner(-1, -1);
  EXPECT_EQ(findStrokeTip(v, corner), 1);
  EXPECT_LT(std::hypot(corner.x() - 50, corner.y() - 86), 6.0);
  QList<QPoint> straight = polyline({{0, 0}, {100, 0}}, 1);
  QPoint untouched(-7, -7);
  EXPECT_EQ(findStrokeTip(straight, untouched), 0);
  EXPECT_EQ(untouched, QPoint(-7, -7));
}

TEST(ShapesTest, ArrowDrawsItsHead) {
  QImage image(100, 100, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::red, 2));
  YArrow(QPoint(10, 50), QPoint(90, 50)).draw(&painter, 1.0f);
  painter.end();
  EXPECT_EQ(QColor(image.pixel(85, 52)).red(), 255);  // inside the filled head
  EXPECT_EQ(qAlpha(image.pixel(30, 58)), 0);          // beside the shaft
  EXPECT_EQ(pointsBounds({QPoint(3, 4), QPoint(10, 1)}), QRect(3, 1, 7, 3));
}

}  // namespace
