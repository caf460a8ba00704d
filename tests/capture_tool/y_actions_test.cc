#include "capture_tool/screen_capture/y_actions.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>

namespace {

QFont textFont(int points) {
  QFont f;
  f.setPointSize(points);
  return f;
}

TEST(ActTextTest, ThreeLinesCoverThreeLineHeightsAndHitTestIncludesEdges) {
  const QFont font = textFont(14);
  ActText text("a\nbb\r\nccc", font, QRect(10, 20, 1, 1), Qt::red, 2, 1, 2, 1);
  text.setText(text.text());
  const int h = QFontMetrics(font).height();
  EXPECT_EQ(text.boundingRect().height(), 3 * h);
  EXPECT_EQ(text.boundingRect().topLeft(), QPoint(10, 20));
  EXPECT_TRUE(text.contains(text.boundingRect().bottomRight()));
  EXPECT_TRUE(text.contains(QPoint(10, 20)));
  EXPECT_FALSE(text.contains(text.boundingRect().bottomRight() + QPoint(1, 0)));
  EXPECT_FALSE(text.isProvisional());
}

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
  EXPECT_EQ(boxPixel(text, 100, 50, QPoint(125, 85)), grey);
  // The box reaches 8 px beyond the right edge.
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(20 + 40 + 6, 35)), grey);
  ActText yellow("", textFont(12), QRect(20, 30, 40, 20), Qt::red, 0, 0, 0, 0);
  const QColor y = boxPixel(yellow, 0, 0, QPoint(25, 35));
  EXPECT_GT(y.blue(), 0);
  EXPECT_LT(y.blue(), y.red());
}

// The box is the text's rectangle moved down by a quarter line, with the glyphs that hang below it.
TEST(ActTextTest, BoxSitsAQuarterLineBelowTheRectangle) {
  const QFont font = textFont(12);
  const int quarter = QFontMetrics(font).height() / 4;
  ASSERT_GT(quarter, 1);
  ActText text("", font, QRect(20, 30, 40, 20), QColor(0, 255, 0), 0, 0, 0, 0);
  const QColor grey = boxPixel(text, 0, 0, QPoint(25, 35));
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 30 + quarter - 1)), QColor(Qt::white));
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 30 + quarter)), grey);
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 30 - 1)), QColor(Qt::white));
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 49 + quarter)), grey);
  EXPECT_EQ(boxPixel(text, 0, 0, QPoint(25, 50 + quarter)), QColor(Qt::white));
}

TEST(ActTextTest, FontSizeResizesAroundTopLeftAndMoveShifts) {
  ActText text("Hello\nworld", textFont(10), QRect(50, 60, 1, 1), Qt::blue, 0, 0, 0, 0);
  text.setText("Hello\nworld");
  const QRect small = text.boundingRect();
  text.setFontSize(24);
  EXPECT_EQ(text.fontSize(), 24);
  EXPECT_EQ(text.boundingRect().topLeft(), QPoint(50, 60));
  EXPECT_GT(text.boundingRect().height(), small.height());
  EXPECT_GT(text.boundingRect().width(), small.width());
  text.setFontSize(10);
  EXPECT_EQ(text.boundingRect(), small);
  text.moveBy(5, -7);
  EXPECT_EQ(text.boundingRect().topLeft(), QPoint(55, 53));
  text.setColor(Qt::green);
  EXPECT_EQ(text.color(), QColor(Qt::green));
}

TEST(ActTextTest, CloneOfDisabledIsEnabledAndIndependent) {
  ActText text("x", textFont(11), QRect(1, 2, 3, 4), Qt::red, 1, 2, 3, 4);
  text.setEnabled(false);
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
  EXPECT_TRUE(text.toString().startsWith("ActText: boundingRect = QRect(1,2 3x4) | fontSizePoints = 11 | fontColor: "))
      << text.toString().toStdString();
}

}  // namespace
