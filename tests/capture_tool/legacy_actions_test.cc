// Annotations of the legacy capture: smoothed strokes, hit tests, blur, shapes and their copies.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <memory>

#include "capture_tool/legacy/legacy_actions.h"
#include "capture_tool/legacy/legacy_context.h"
#include "capture_tool/shapes/shapes.h"

namespace legacy_capture {
namespace {

// End points of the path's pieces (move, line and curve ends), in order. QPainterPath drops pieces that
// end where they start.
QList<QPointF> pieceEnds(const QPainterPath& path) {
  QList<QPointF> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.type == QPainterPath::CurveToElement) {
      i += 2;
      out << QPointF(path.elementAt(i));
    } else {
      out << QPointF(e);
    }
  }
  return out;
}

TEST(ActHandDrawingTest, SmoothedPathTable) {
  const struct {
    QList<QPoint> points;
    QList<QPointF> ends;
  } cases[] = {
      // Pieces shorter than 20 px are cut at their middle: the path ends 2 px short of the last point.
      {{{0, 0}, {4, 0}, {8, 0}}, {{0, 0}, {2, 0}, {6, 0}}},  // zero-length pieces are not stored
      // A right angle between 100 px pieces is rounded from 10 px before the corner to 10 px after it.
      {{{0, 0}, {100, 0}, {100, 100}}, {{0, 0}, {10, 0}, {90, 0}, {100, 10}, {100, 90}}},
      {{{5, 5}}, {{5, 5}}},
      {{}, {}},
      {{{3, 3}, {3, 3}}, {{3, 3}}},  // a repeated point stays finite
  };
  for (const auto& c : cases) {
    ActHandDrawing stroke(c.points, QPen(Qt::red, 3));
    EXPECT_EQ(pieceEnds(stroke.path(0, 0)), c.ends) << c.points.size();
    QPixmap canvas(120, 120);
    QPainter painter(&canvas);
    stroke.paint(&painter);  // draws without fault, also for an empty stroke
  }
  ActHandDrawing shifted({{0, 0}, {100, 0}, {100, 100}}, QPen());
  EXPECT_EQ(pieceEnds(shifted.path(5, -5)).value(3), QPointF(105, 5));
}

TEST(ActHandDrawingTest, ContainsTestsOnlyStoredPoints) {
  ActHandDrawing stroke({{0, 0}, {100, 0}}, QPen());
  const struct {
    QPoint p;
    bool in;
  } cases[] = {{{0, 0}, true}, {{8, 0}, true}, {{5, 5}, true}, {{9, 0}, false}, {{50, 0}, false}, {{100, 8}, true}};
  for (const auto& c : cases) EXPECT_EQ(stroke.contains(c.p), c.in) << c.p.x() << "," << c.p.y();
  stroke.moveBy(50, 0);
  EXPECT_TRUE(stroke.contains(QPoint(50, 0)));
  EXPECT_EQ(stroke.boundingRect().left(), 50);
  EXPECT_TRUE(stroke.describe().startsWith("ActHandDrawing: [ fp = "));
  EXPECT_TRUE(stroke.describe().contains("lp ="));
  EXPECT_TRUE(ActHandDrawing({}, QPen()).describe().startsWith("ActHandDrawing: [ fp = "));
}

TEST(ActBlurTest, PixelatesTheScreenImageOnlyAndIsNeverPickedMovedOrCopied) {
  QImage screen(32, 32, QImage::Format_RGB32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) screen.setPixel(x, y, qRgb(x * 8, y * 8, 0));
  LegacyContext::instance()->setScreenImage(QPixmap::fromImage(screen));
  ActBlur blur(QRect(8, 8, 16, 16));
  QImage canvas(32, 32, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    blur.paintAt(&painter, 0, 0);  // draws nothing
  }
  EXPECT_EQ(canvas.pixel(10, 10), qRgb(255, 255, 255));
  {
    QPainter painter(&canvas);
    blur.paint(&painter);
  }
  EXPECT_EQ(canvas.pixel(15, 15), qRgb(64, 64, 0));  // the block's top-left pixel of the screen
  EXPECT_EQ(canvas.pixel(16, 9), qRgb(128, 64, 0));
  EXPECT_EQ(canvas.pixel(4, 4), qRgb(255, 255, 255));
  blur.moveBy(5, 5);
  EXPECT_EQ(blur.boundingRect(), QRect(8, 8, 16, 16));
  EXPECT_FALSE(blur.contains(QPoint(10, 10)));
  EXPECT_EQ(blur.clone(), nullptr);
  EXPECT_EQ(blur.describe(), "ActBlur: to be refactored");
  LegacyContext::instance()->reset();
}

TEST(ActShapeTest, AutoShapeIsProvisionalAndClonesAreIndependent) {
  YSegment segment(QPoint(0, 0), QPoint(50, 0));
  ActAutoShape autoShape(&segment, QPen(Qt::blue, 2));
  EXPECT_TRUE(autoShape.isProvisional());
  EXPECT_NE(autoShape.shape(), &segment);
  EXPECT_EQ(autoShape.describe(), "ActAutoShape: [" + segment.toString() + "]");
  std::unique_ptr<YAction> copy(autoShape.clone());
  EXPECT_TRUE(copy->isProvisional());
  copy->moveBy(0, 30);
  EXPECT_TRUE(autoShape.contains(QPoint(25, 0)));
  EXPECT_FALSE(copy->contains(QPoint(25, 0)));

  ActShape shape(new YSegment(QPoint(0, 0), QPoint(50, 0)), QPen(Qt::blue, 2));
  EXPECT_FALSE(shape.isProvisional());
  EXPECT_TRUE(shape.describe().startsWith("ActShape: [YSegment"));
  QImage canvas(60, 20, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    shape.paintAt(&painter, 0, 10);
  }
  EXPECT_EQ(QColor(canvas.pixel(25, 10)), QColor(Qt::blue));
  EXPECT_TRUE(shape.isVisible());
}

}  // namespace
}  // namespace legacy_capture
