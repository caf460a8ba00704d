/*
 * Checks where the magnifier box goes around the cursor and what is painted in it. One test calls
 * the static placement function directly. The others set a position, call draw() and then read
 * back the box, the corner or the painted pixels, since draw() is what picks the corner. QPixmap
 * needs a live QGuiApplication, so one must exist before these tests run.
 */
#include "capture_tool/screen_capture/magnifier.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

// A new QPixmap has undefined contents, so it is filled to give draw() a defined source.
QPixmap surface(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::gray);
  return p;
}

TEST(MagnifierTest, BoxForCornerTable) {
  struct Case {
    int corner;
    QPoint pos;
    bool exists;
    QPoint topLeft;
  };
  // Corners run clockwise from above-left (0) to below-left (3), with a 16 px gap between cursor
  // and box. For corner 0 at (500, 500), left is 500 - 16 - 128 = 356 and top is 500 - 16 - 164 =
  // 320. The edge is strict: x = 145 gives left 1 and is accepted, x = 144 gives left 0 and is
  // refused. Corner 4 is out of range and yields no box.
  const Case cases[] = {
      {0, {500, 500}, true, {356, 320}}, {1, {500, 500}, true, {516, 320}}, {2, {500, 500}, true, {516, 516}},
      {3, {500, 500}, true, {356, 516}}, {0, {100, 100}, false, {}},        {1, {100, 100}, false, {}},
      {2, {100, 100}, true, {116, 116}}, {3, {100, 100}, false, {}},        {2, {1900, 1000}, false, {}},
      {0, {145, 181}, true, {1, 1}},     {0, {144, 181}, false, {}},        {4, {500, 500}, false, {}},
  };
  for (const Case& c : cases) {
    auto box = Magnifier::boxForCorner(c.corner, c.pos, 1920, 1080);
    ASSERT_EQ(box.has_value(), c.exists) << c.corner << " " << c.pos.x() << "," << c.pos.y();
    if (box) {
      EXPECT_EQ(box->topLeft(), c.topLeft);
      EXPECT_EQ(box->size(), QSize(128, 164));
    }
  }
  // Right and bottom edges: the last pixel must lie inside the image.
  EXPECT_TRUE(Magnifier::boxForCorner(2, {1776, 900}, 1920, 1080).has_value());  // right 1919, bottom 1079
  EXPECT_FALSE(Magnifier::boxForCorner(2, {1777, 900}, 1920, 1080).has_value());
  EXPECT_FALSE(Magnifier::boxForCorner(2, {1776, 901}, 1920, 1080).has_value());
}

TEST(MagnifierTest, ChoosesCornerAndKeepsIt) {
  QPixmap image = surface(1920, 1080);
  QPixmap target(1920, 1080);
  QPainter painter(&target);
  Magnifier m;
  EXPECT_EQ(m.corner(), -1);
  m.setPosition(500, 500);
  // The selection lies far from every candidate box, so only the image bounds and the previous
  // corner decide.
  m.draw(&painter, &image, QRect(1500, 900, 10, 10));
  ASSERT_TRUE(m.box());
  EXPECT_EQ(m.box()->topLeft(), QPoint(356, 320));
  EXPECT_EQ(m.corner(), 0);

  m.setPosition(100, 100);
  // At (100, 100) the other three corners would start at a negative x or y, so only below-right is
  // left.
  m.draw(&painter, &image, QRect(1500, 900, 10, 10));
  EXPECT_EQ(m.box()->topLeft(), QPoint(116, 116));
  EXPECT_EQ(m.corner(), 2);

  // The below-right corner is kept while it fits, even where the above-left would fit again.
  m.setPosition(500, 500);
  m.draw(&painter, &image, QRect(1500, 900, 10, 10));
  EXPECT_EQ(m.box()->topLeft(), QPoint(516, 516));
}

TEST(MagnifierTest, AvoidsSelectionAndFallsBackToLastExisting) {
  QPixmap image = surface(1920, 1080);
  QPixmap target(1920, 1080);
  QPainter painter(&target);
  Magnifier above;
  above.setPosition(500, 500);
  // The selection covers rows 0 to 498. Both upper boxes start at row 320 and overlap it, while
  // the lower ones start at 516 and are clear.
  above.draw(&painter, &image, QRect(0, 0, 1920, 499));
  EXPECT_EQ(above.corner(), 2);
  EXPECT_EQ(above.box()->topLeft(), QPoint(516, 516));

  Magnifier covered;
  covered.setPosition(500, 500);
  // Every corner overlaps this selection, so the last one that fits in the image is used instead
  // of showing no box.
  covered.draw(&painter, &image, QRect(0, 0, 1920, 1080));
  EXPECT_EQ(covered.corner(), 3);
  EXPECT_EQ(covered.box()->topLeft(), QPoint(356, 516));

  Magnifier none;
  QPixmap tiny = surface(100, 100);
  none.setPosition(50, 50);
  // A 100 × 100 image cannot hold a 128 × 164 box at any corner.
  none.draw(&painter, &tiny, QRect());
  EXPECT_FALSE(none.box());
}

TEST(MagnifierTest, PaintsHeaderZoomAndCrosshair) {
  QImage source(400, 400, QImage::Format_RGB32);
  source.fill(Qt::white);
  source.setPixel(300, 300, qRgb(255, 0, 0));
  QPixmap image = QPixmap::fromImage(source);
  QImage out(400, 400, QImage::Format_RGB32);
  out.fill(Qt::black);
  {
    // The inner scope ends the painter before the pixels of its image are read.
    QPainter painter(&out);
    Magnifier m;
    m.setPosition(300, 300);
    m.draw(&painter, &image, QRect());
  }
  // Box above-left at (156, 120): header at top, zoom below.
  EXPECT_EQ(out.pixelColor(156 + 100, 120 + 30), QColor("#2b2b2b"));
  // The zoom area starts below the 36 px header: 120 + 36 = 156.
  const QRect zoom(156, 156, 128, 128);
  EXPECT_EQ(out.pixelColor(zoom.left(), zoom.top() + 10), QColor("#0068ff"));
  EXPECT_EQ(out.pixelColor(zoom.left() + 64, zoom.top() + 10), QColor("#0068ff"));
  EXPECT_EQ(out.pixelColor(zoom.left() + 10, zoom.top() + 64), QColor("#0068ff"));
  EXPECT_EQ(out.pixelColor(zoom.left() + 10, zoom.top() + 10), QColor(Qt::white));
  // The cursor's red pixel is enlarged four times just off the crosshair.
  EXPECT_EQ(out.pixelColor(zoom.left() + 66, zoom.top() + 66), QColor(Qt::red));
  // At four times, offset 70 falls in source column 300 + (70 - 64) / 4 = 301, one past the red
  // pixel, so it must be white.
  EXPECT_EQ(out.pixelColor(zoom.left() + 70, zoom.top() + 70), QColor(Qt::white));
  // Header text is white somewhere in its line.
  bool white = false;
  for (int x = 156 + 36; x < 156 + 120 && !white; ++x)
    for (int y = 120 + 8; y < 120 + 26 && !white; ++y) white = out.pixelColor(x, y) == QColor(Qt::white);
  EXPECT_TRUE(white);
  // The zoom-in icon sits beside the coordinates: light glyph pixels on the header in its 24 × 24 place.
  int glyph = 0;
  for (int x = 156 + 6; x < 156 + 30; ++x)
    for (int y = 120 + 6; y < 120 + 30; ++y) glyph += qGray(out.pixel(x, y)) > 200;
  EXPECT_GT(glyph, 40);
  // The upper bound of 288 pixels, half the icon's place, rejects a solid light block drawn
  // instead of a glyph.
  EXPECT_LT(glyph, 24 * 24 / 2);
}

TEST(MagnifierTest, SquareClippedAtImageEdgeFillsZoom) {
  QImage source(600, 600, QImage::Format_RGB32);
  source.fill(Qt::white);
  for (int y = 0; y < 600; ++y) source.setPixel(0, y, qRgb(0, 0, 255));
  QPixmap image = QPixmap::fromImage(source);
  QImage out(600, 600, QImage::Format_RGB32);
  out.fill(Qt::black);
  // Declared outside the painter's scope because its box is still needed after painting.
  Magnifier m;
  {
    QPainter painter(&out);
    // A 32 px square around x = 8 would start at -8, so only columns 0 to 23 remain.
    m.setPosition(8, 300);
    m.draw(&painter, &image, QRect());
  }
  ASSERT_TRUE(m.box());
  const QRect zoom(m.box()->left(), m.box()->top() + 36, 128, 128);
  // 24 columns × 32 rows scaled to fit and then stretched: the image's first column starts the zoom area.
  EXPECT_EQ(out.pixelColor(zoom.left() + 2, zoom.top() + 10), QColor(Qt::blue));
  // Each source column is 128 / 24, about 5.3 px wide, so offset 2 is still column 0 and offset 20
  // is column 3.
  EXPECT_EQ(out.pixelColor(zoom.left() + 20, zoom.top() + 10), QColor(Qt::white));
  // Without the stretch the picture would be only 96 px wide and would not reach this pixel.
  EXPECT_EQ(out.pixelColor(zoom.right() - 2, zoom.top() + 10), QColor(Qt::white));
}

}  // namespace
