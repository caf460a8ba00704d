/*
 * Checks the drawable actions of a capture (text, freehand strokes, blurs and shapes) by building
 * them directly, without any widget. Drawing is tested by painting into images in memory and
 * reading single pixels back; geometry, hit tests, clones and debug strings are compared with
 * fixed values. The blur test depends on shared state: it puts a desktop picture into the
 * application context before drawing and removes it at the end.
 */
#include "capture_tool/screen_capture/y_actions.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>

#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/shapes/shapes.h"

namespace {

QFont textFont(int points) {
  QFont f;
  f.setPointSize(points);
  return f;
}

TEST(ActTextTest, ThreeLinesCoverThreeLineHeightsAndHitTestIncludesEdges) {
  const QFont font = textFont(14);
  ActText text("a\nbb\r\nccc", font, QRect(10, 20, 1, 1), Qt::red, 2, 1, 2, 1);
  // The constructor was given a 1x1 rectangle; setting the text measures it and resizes the
  // rectangle from its top-left corner.
  text.setText(text.text());
  const int h = QFontMetrics(font).height();
  EXPECT_EQ(text.boundingRect().height(), 3 * h);
  EXPECT_EQ(text.boundingRect().topLeft(), QPoint(10, 20));
  // QRect's bottomRight is the last pixel inside, so it must hit, while the pixel to its right
  // must miss.
  EXPECT_TRUE(text.contains(text.boundingRect().bottomRight()));
  EXPECT_TRUE(text.contains(QPoint(10, 20)));
  EXPECT_FALSE(text.contains(text.boundingRect().bottomRight() + QPoint(1, 0)));
  EXPECT_FALSE(text.isProvisional());
}

// Of these colours, pure green gets the grey background and the others the pale yellow one. Both
// are translucent, with alpha 160.
TEST(ActTextTest, BackgroundColourTable) {
  const struct {
    QColor color;
    QColor expected;
  } cases[] = {
      {QColor(0, 255, 0), QColor(187, 187, 187, 160)},   {QColor(255, 0, 0), QColor(255, 255, 204, 160)},
      {QColor(0, 0, 255), QColor(255, 255, 204, 160)},   {QColor(0, 0, 0), QColor(255, 255, 204, 160)},
      {QColor(12, 34, 56), QColor(255, 255, 204, 160)},
  };
  for (const auto& c : cases) EXPECT_EQ(textBackgroundColor(c.color), c.expected) << c.color.name().toStdString();
}

// Draws the text displaced by (dx, dy) on white and returns the pixel at `at`, which is an image
// position and is not displaced itself.
QColor boxPixel(ActText& text, int dx, int dy, QPoint at) {
  QImage out(400, 300, QImage::Format_ARGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  text.drawAt(&painter, dx, dy);
  painter.end();
  return out.pixelColor(at);
}

TEST(ActTextTest, DisplacedDrawCarriesItsBox) {
  ActText text("", textFont(12), QRect(20, 30, 40, 20), QColor(0, 255, 0), 0, 0, 0, 0);
  // A grey box over white; the text itself is empty.
  const QColor grey = boxPixel(text, 0, 0, QPoint(25, 35));
  EXPECT_NE(grey, QColor(Qt::white));
  EXPECT_EQ(boxPixel(text, 100, 50, QPoint(25, 35)), QColor(Qt::white));
  // The probe moves with the drawing: 25 + 100 = 125 and 35 + 50 = 85.
  EXPECT_EQ(boxPixel(text, 100, 50, QPoint(125, 85)), grey);
  // The box reaches 8 px beyond the right edge.
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(20 + 40 + 6, 35)), grey);
  ActText yellow("", textFont(12), QRect(20, 30, 40, 20), Qt::red, 0, 0, 0, 0);
  const QColor y = boxPixel(yellow, 0, 0, QPoint(25, 35));
  EXPECT_GT(y.blue(), 0);
  // The box is translucent yellow: blue 204 at alpha 160 over white gives about 223, while red
  // stays at 255.
  EXPECT_LT(y.blue(), y.red());
}

// The box is the text's rectangle moved down by a quarter line, with the glyphs that hang below it.
TEST(ActTextTest, BoxSitsAQuarterLineBelowTheRectangle) {
  const QFont font = textFont(12);
  const int quarter = QFontMetrics(font).height() / 4;
  // A quarter of at least 2 keeps the row just above the box apart from the rectangle's own first
  // row.
  ASSERT_GT(quarter, 1);
  ActText text("", font, QRect(20, 30, 40, 20), QColor(0, 255, 0), 0, 0, 0, 0);
  const QColor grey = boxPixel(text, 0, 0, QPoint(25, 35));
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 30 + quarter - 1)), QColor(Qt::white));
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 30 + quarter)), grey);
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 30 - 1)), QColor(Qt::white));
  // The rectangle covers rows 30 to 49, so the last row of the box is 49 + quarter and the next
  // one is blank.
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 49 + quarter)), grey);
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 50 + quarter)), QColor(Qt::white));
}

TEST(ActTextTest, FontSizeResizesAroundTopLeftAndMoveShifts) {
  ActText text("Hello\nworld", textFont(10), QRect(50, 60, 1, 1), Qt::blue, 0, 0, 0, 0);
  // Measures the text first, so that `small` is its real size at 10 points and not the 1x1
  // placeholder.
  text.setText("Hello\nworld");
  const QRect small = text.boundingRect();
  text.setFontSize(24);
  EXPECT_EQ(text.fontSize(), 24);
  EXPECT_EQ(text.boundingRect().topLeft(), QPoint(50, 60));
  EXPECT_GT(text.boundingRect().height(), small.height());
  EXPECT_GT(text.boundingRect().width(), small.width());
  text.setFontSize(10);
  // Going to 24 points and back must give exactly the first rectangle, with no drift.
  EXPECT_EQ(text.boundingRect(), small);
  text.moveBy(5, -7);
  EXPECT_EQ(text.boundingRect().topLeft(), QPoint(55, 53));
  text.setColor(Qt::green);
  EXPECT_EQ(text.color(), QColor(Qt::green));
}

TEST(ActTextTest, CloneOfDisabledIsEnabledAndIndependent) {
  ActText text("x", textFont(11), QRect(1, 2, 3, 4), Qt::red, 1, 2, 3, 4);
  text.setEnabled(false);
  // clone() returns a raw pointer that the caller has to delete.
  std::unique_ptr<YAction> copy(text.clone());
  EXPECT_TRUE(copy->isEnabled());
  EXPECT_FALSE(text.isEnabled());
  EXPECT_EQ(copy->boundingRect(), text.boundingRect());
  copy->moveBy(10, 10);
  EXPECT_EQ(text.boundingRect().topLeft(), QPoint(1, 2));
  auto* asText = dynamic_cast<ActText*>(copy.get());
  ASSERT_NE(asText, nullptr);
  EXPECT_EQ(asText->text(), "x");
  EXPECT_EQ(asText->fontSize(), 11);
  // The rectangle is still the 3x4 given to the constructor: it is not measured until the text or
  // font size is set.
  EXPECT_TRUE(text.toString().startsWith("ActText: boundingRect = QRect(1,2 3x4) | fontSizePoints = 11 | fontColor: "))
      << text.toString().toStdString();
}

// --- Shapes, strokes and blurs of the single-screen capture

// End points of the path's pieces (move, line and curve ends), in order. QPainterPath drops pieces that
// end where they start.
QList<QPointF> pieceEnds(const QPainterPath& path) {
  QList<QPointF> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.type == QPainterPath::CurveToElement) {
      // A curve takes three elements, two control points and then its end, so skipping two lands
      // on the end point.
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
    // Each long piece loses 10 px at both ends. The corner at (100, 0) becomes a curve from (90,
    // 0) to (100, 10), and the path stops at (100, 90) instead of the last point.
    EXPECT_EQ(pieceEnds(stroke.path(0, 0)), c.ends) << c.points.size();
  }
  ActHandDrawing shifted({{0, 0}, {100, 0}, {100, 100}}, QPen());
  // Entry 3 is the end of the curve, (100, 10), displaced by (5, -5).
  EXPECT_EQ(pieceEnds(shifted.path(5, -5)).value(3), QPointF(105, 5));
  // What is drawn is that path: the corner itself stays blank, the rounded piece beside it is painted.
  QImage canvas(120, 120, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    ActHandDrawing({{10, 10}, {110, 10}, {110, 110}}, QPen(Qt::red, 3)).draw(&painter);
  }
  EXPECT_EQ(QColor(canvas.pixel(110, 10)), QColor(Qt::white));
  EXPECT_GT(QColor(canvas.pixel(60, 10)).red(), 200);
  EXPECT_LT(QColor(canvas.pixel(60, 10)).green(), 100);
}

TEST(ActHandDrawingTest, PickedOnlyNearItsStoredPoints) {
  // An open square: its bounding box holds the whole inside, which is no part of the stroke.
  ActHandDrawing stroke({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, QPen());
  // A hit needs a stored point within 8 px in a straight line: (-6, -5) is about 7.8 away and
  // hits, (-6, -6) is about 8.5 away and misses. (50, 0) lies on the line but far from the stored
  // corners, so it misses too.
  const struct {
    QPoint p;
    bool in;
  } cases[] = {{{0, 0}, true},    {{8, 0}, true},   {{5, 5}, true},    {{9, 0}, false},  {{50, 0}, false},
               {{100, 108}, true}, {{50, 50}, false}, {{95, 50}, false}, {{-6, -5}, true}, {{-6, -6}, false}};
  for (const auto& c : cases) EXPECT_EQ(stroke.contains(c.p), c.in) << c.p.x() << "," << c.p.y();
  stroke.moveBy(50, 0);
  EXPECT_TRUE(stroke.contains(QPoint(50, 0)));
  EXPECT_EQ(stroke.boundingRect().left(), 50);
  // Written through the debug stream, which spaces its items.
  EXPECT_EQ(stroke.toString(), "ActHandDrawing: [ fp =  QPoint(50,0) , lp =  QPoint(50,100) ] ");
  // A stroke without points has no first or last one; both are left blank.
  EXPECT_EQ(ActHandDrawing({}, QPen()).toString(), "ActHandDrawing: [ fp =  , lp =  ] ");
}

TEST(ActBlurTest, PixelatesTheUntouchedDesktopOnlyAndIsNeverPickedMovedOrCopied) {
  QImage screen(32, 32, QImage::Format_RGB32);
  // Each pixel's colour tells its position, red for x and green for y, so a blurred pixel shows
  // where it was taken from. The largest value is 31 * 8 = 248, which still fits a channel.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) screen.setPixel(x, y, qRgb(x * 8, y * 8, 0));
  ApplicationContext::instance()->setClonedDesktopPixmap(QPixmap::fromImage(screen));
  ActBlur blur(QRect(8, 8, 16, 16));
  QImage canvas(32, 32, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    blur.draw(&painter);
  }
  // Blocks are 8 px wide: (15, 15) belongs to the block starting at (8, 8), which gives 8 * 8 = 64
  // in both channels. The canvas was white, so this colour must come from the desktop picture.
  EXPECT_EQ(canvas.pixel(15, 15), qRgb(64, 64, 0));  // the block's top-left pixel of the desktop
  EXPECT_EQ(canvas.pixel(16, 9), qRgb(128, 64, 0));
  EXPECT_EQ(canvas.pixel(4, 4), qRgb(255, 255, 255));
  blur.moveBy(5, 5);
  EXPECT_EQ(blur.boundingRect(), QRect(8, 8, 16, 16));
  EXPECT_FALSE(blur.contains(QPoint(10, 10)));
  // Code that clones actions has to expect null from a blur.
  EXPECT_EQ(blur.clone(), nullptr);
  EXPECT_EQ(blur.toString(), "ActBlur: to be refactored");
  // The context is shared, so the test picture is removed again for the tests that follow.
  ApplicationContext::instance()->setClonedDesktopPixmap(QPixmap());
}

TEST(ActShapeTest, AutoShapeIsProvisionalAndClonesAreIndependent) {
  YSegment segment(QPoint(0, 0), QPoint(50, 0));
  ActAutoShape autoShape(segment, QPen(Qt::blue, 2));
  EXPECT_TRUE(autoShape.isProvisional());
  // The segment is copied, which is why one on the stack will do here. The ActShape below is given
  // a heap object that the test does not delete.
  EXPECT_NE(autoShape.shape(), &segment);
  EXPECT_EQ(autoShape.toString(), "ActAutoShape: [" + segment.toString() + "]");
  std::unique_ptr<YAction> copy(autoShape.clone());
  EXPECT_TRUE(copy->isProvisional());
  copy->moveBy(0, 30);
  // Moving the clone by 30 px must leave the original at its place; a shared segment would fail
  // here.
  EXPECT_TRUE(autoShape.contains(QPoint(25, 0)));
  EXPECT_FALSE(copy->contains(QPoint(25, 0)));

  ActShape shape(new YSegment(QPoint(0, 0), QPoint(50, 0)), QPen(Qt::blue, 2));
  EXPECT_FALSE(shape.isProvisional());
  EXPECT_EQ(shape.toString(), "ActShape: [" + segment.toString() + "]");
  QImage canvas(60, 20, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    // The segment lies at y = 0, so a displacement of 10 draws it on row 10.
    shape.drawAt(&painter, 0, 10);
  }
  EXPECT_EQ(QColor(canvas.pixel(25, 10)), QColor(Qt::blue));
  EXPECT_TRUE(shape.isEnabled());
}

}  // namespace
