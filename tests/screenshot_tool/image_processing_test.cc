#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "screenshot_tool/editor/image_processing.h"
#include "screenshot_tool/widgets/widget_kit.h"

namespace shot {
namespace {

constexpr QRgb kBackground = 0xff202020;

QPixmap plainDesktop(int w = 400, int h = 300) {
  QPixmap pixmap(w, h);
  pixmap.fill(QColor::fromRgb(kBackground));
  return pixmap;
}

// An engine loaded with a plain desktop; `draw` commits one rectangle of a given colour at a spot of its own.
struct Engine {
  Engine() {
    engine.loadSelection(plainDesktop(), 0, 0);
    engine.setWidth(2);
  }
  QPoint spot(int index) const { return QPoint(10 + 30 * (index % 12), 20 + 40 * (index / 12)); }
  void rectangle(int index, QColor colour) {
    engine.setColor(colour);
    engine.onGetMode(Rectangle);
    const QPoint p = spot(index);
    engine.onMouseMove(p.x(), p.y());
    engine.onMousePress(p.x(), p.y());
    engine.onMouseMove(p.x() + 10, p.y() + 10);
    engine.onMouseRelease(p.x() + 10, p.y() + 10);
  }
  // The colour of the left edge of the rectangle at `index`.
  QRgb at(int index) {
    const QPoint p = spot(index);
    return engine.customCompositionPixmap().toImage().pixel(p.x(), p.y() + 5);
  }
  ImageProcessing engine;
};

QColor colourOf(char name) { return QColor::fromHsv((name - 'A') * 25 % 360, 255, 255); }

TEST(ImageProcessing, UndoRedoTable) {
  struct Case {
    const char* steps;  // letters draw (each at its own spot), 'u' undo, 'r' redo
    const char* visible;
    bool undoOn, redoOn;
  } cases[] = {
      {"A", "A", true, false},
      {"AB", "AB", true, false},
      {"ABu", "A", true, true},
      {"ABuu", "", false, true},
      {"ABuuu", "", false, true},
      {"ABur", "AB", true, false},
      {"ABuur", "A", true, true},
      {"ABuurr", "AB", true, false},
      {"ABrr", "AB", true, false},
      // A new drawing after an undo ends the redo history: B never comes back.
      {"ABuC", "AC", true, false},
      {"ABuCr", "AC", true, false},
      {"ABuCu", "A", true, true},
      {"ABuCur", "AC", true, false},
      {"ABCuuDr", "AD", true, false},
  };
  for (const Case& c : cases) {
    Engine e;
    QSignalSpy undoOn(&e.engine, &ImageProcessing::enableUndo);
    QSignalSpy redoOn(&e.engine, &ImageProcessing::enableRedo);
    std::map<char, int> spotOf;
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'u') {
        e.engine.onGetMode(Undo);
      } else if (*s == 'r') {
        e.engine.onGetMode(Redo);
      } else {
        spotOf[*s] = int(spotOf.size());
        e.rectangle(spotOf[*s], colourOf(*s));
      }
    }
    const std::string visible = c.visible;
    for (const auto& [name, index] : spotOf) {
      const bool shown = visible.find(name) != std::string::npos;
      EXPECT_EQ(e.at(index), shown ? colourOf(name).rgb() : kBackground) << c.steps << " drawing " << name;
    }
    ASSERT_FALSE(undoOn.isEmpty()) << c.steps;
    EXPECT_EQ(undoOn.last().at(0).toBool(), c.undoOn) << c.steps;
    const bool redoLast = redoOn.isEmpty() ? false : redoOn.last().at(0).toBool();
    EXPECT_EQ(redoLast, c.redoOn) << c.steps;
  }
}

TEST(ImageProcessing, HistoryKeepsTenStepsOfTheirOwnRegionsOnly) {
  Engine e;
  for (int i = 0; i < 12; ++i) e.rectangle(i, colourOf(char('A' + i)));
  EXPECT_EQ(e.engine.undoSteps(), 10);
  QSignalSpy undoOn(&e.engine, &ImageProcessing::enableUndo);
  for (int i = 0; i < 10; ++i) e.engine.undo();
  EXPECT_EQ(e.at(0), colourOf('A').rgb());
  EXPECT_EQ(e.at(1), colourOf('B').rgb());
  for (int i = 2; i < 12; ++i) EXPECT_EQ(e.at(i), kBackground) << i;
  ASSERT_FALSE(undoOn.isEmpty());
  EXPECT_FALSE(undoOn.last().at(0).toBool());
  QSignalSpy display(&e.engine, &ImageProcessing::getDisplayImage);
  e.engine.undo();  // the eleventh does nothing
  EXPECT_TRUE(display.isEmpty());
  EXPECT_EQ(e.at(1), colourOf('B').rgb());
  // Each of the ten steps keeps the pen layer over its 10 x 10 rectangle and the 2-px pen's margin only.
  EXPECT_GT(e.engine.historyBytes(), 0);
  EXPECT_LE(e.engine.historyBytes(), 10 * 4 * 20 * 20);
}

TEST(ImageProcessing, PressAndReleaseWithoutMoveDrawsNoShape) {
  for (Modes m : {Rectangle, Ellipse, Line, Arrow, Pixelate}) {
    Engine e;
    QSignalSpy undoOn(&e.engine, &ImageProcessing::enableUndo);
    e.engine.onGetMode(m);
    e.engine.onMousePress(50, 50);
    e.engine.onMouseRelease(50, 50);
    EXPECT_TRUE(undoOn.isEmpty()) << m;
    EXPECT_EQ(e.engine.undoSteps(), 0) << m;
    EXPECT_TRUE(e.engine.isIdle());
  }
}

TEST(ImageProcessing, SquareFromBottomRightToTopLeft) {
  Engine e;
  e.engine.onGetMode(Rectangle);
  e.engine.onSetEnableSquare(true);
  e.engine.setColor(Qt::green);
  e.engine.onMousePress(100, 80);
  e.engine.onMouseMove(60, 20);  // dx -40, dy -60: a 40 square ending at the press point
  e.engine.onMouseRelease(60, 20);
  const QImage pen = e.engine.penLayer();
  EXPECT_EQ(qAlpha(pen.pixel(60, 60)), 255);   // top-left corner of the square
  EXPECT_EQ(qAlpha(pen.pixel(100, 80)), 255);  // bottom-right corner: the press point
  EXPECT_EQ(qAlpha(pen.pixel(60, 30)), 0);     // above the square, inside the free box
}

TEST(ImageProcessing, ShortArrowIsOnlyTheHead) {
  Engine e;
  e.engine.setWidth(4);  // head length 20
  e.engine.onGetMode(Arrow);
  e.engine.onMousePress(100, 50);
  e.engine.onMouseMove(115, 50);
  e.engine.onMouseRelease(115, 50);
  const QImage pen = e.engine.penLayer();
  // Only the triangle: its base lies 5 pixels behind the press point, its tip at the end point.
  EXPECT_GT(qAlpha(pen.pixel(97, 50)), 0);
  EXPECT_GT(qAlpha(pen.pixel(112, 50)), 0);
  EXPECT_EQ(qAlpha(pen.pixel(93, 50)), 0);
  EXPECT_EQ(qAlpha(pen.pixel(97, 57)), 0);
  // A long arrow has its shaft.
  e.engine.onMousePress(100, 150);
  e.engine.onMouseMove(200, 150);
  e.engine.onMouseRelease(200, 150);
  EXPECT_GT(qAlpha(e.engine.penLayer().pixel(120, 150)), 0);
}

TEST(ImageProcessing, PixelateBlocksTable) {
  struct Case {
    int width, height;
    bool changed;
    int lastBlockColumnSampledAt;  // -1: the two rightmost columns are left alone
  } cases[] = {{2, 10, false, -1}, {10, 2, false, -1}, {7, 10, true, -1}, {8, 10, true, 7}};
  for (const Case& c : cases) {
    Engine e;
    QImage desktop(400, 300, QImage::Format_ARGB32);
    for (int x = 0; x < 400; ++x)
      for (int y = 0; y < 300; ++y) desktop.setPixel(x, y, qRgb(x, y, 100));
    ImageProcessing engine;
    engine.loadSelection(QPixmap::fromImage(desktop), 0, 0);
    engine.onGetMode(Pixelate);
    engine.onMousePress(50, 50);
    engine.onMouseMove(50 + c.width, 50 + c.height);
    engine.onMouseRelease(50 + c.width, 50 + c.height);
    const QImage base = engine.baseLayer();
    const bool changed = base.pixel(50, 50) != desktop.pixel(50, 50);
    EXPECT_EQ(changed, c.changed) << c.width << "x" << c.height;
    if (!c.changed) continue;
    EXPECT_EQ(base.pixel(50, 50), desktop.pixel(52, 52));
    EXPECT_EQ(base.pixel(54, 54), desktop.pixel(52, 52));
    if (c.lastBlockColumnSampledAt < 0) {
      EXPECT_EQ(base.pixel(55, 50), desktop.pixel(55, 50));
      EXPECT_EQ(base.pixel(56, 50), desktop.pixel(56, 50));
    } else {
      EXPECT_EQ(base.pixel(55, 51), desktop.pixel(50 + c.lastBlockColumnSampledAt, 52));
    }
    EXPECT_EQ(base.pixel(50 + c.width, 50), desktop.pixel(50 + c.width, 50));  // outside the box
  }
}

TEST(ImageProcessing, HighlighterShownAtFortyPercentAndEscapeDropsStroke) {
  Engine e;
  e.engine.setColor(Qt::white);
  e.engine.setWidth(10);
  e.engine.onGetMode(Highlighter);
  e.engine.onMouseMove(50, 50);
  e.engine.onMousePress(50, 50);
  QTest::qWait(70);  // a few 20 ms ticks at a resting pointer paint round dots
  e.engine.onMouseMove(90, 50);
  QTest::qWait(70);
  e.engine.onMouseRelease(90, 50);
  const QRgb shown = e.engine.customCompositionPixmap().toImage().pixel(50, 50);
  EXPECT_GT(qRed(shown), 0x40);
  EXPECT_LT(qRed(shown), 0xe0);  // never at full strength
  EXPECT_EQ(e.engine.undoSteps(), 1);

  e.engine.onGetMode(Pen);
  e.engine.onMouseMove(50, 200);
  e.engine.onMousePress(50, 200);
  QTest::qWait(70);
  e.engine.onEscapeDrawingAction();
  e.engine.onMouseRelease(50, 200);
  EXPECT_EQ(qAlpha(e.engine.penLayer().pixel(50, 200)), 0);
  EXPECT_EQ(e.engine.undoSteps(), 1);
  EXPECT_TRUE(e.engine.isIdle());
}

TEST(ImageProcessing, TextMetricsAndOutlineColour) {
  struct Case {
    int width, font, stroke, spacing;
  } cases[] = {{4, 24, 4, 1}, {6, 30, 6, 2}, {10, 36, 8, 3}, {8, 36, 8, 1}};
  int font = 36, stroke = 8, spacing = 0;  // another width keeps the previous size and stroke
  for (const Case& c : cases) {
    ImageProcessing::textMetricsFor(c.width, &font, &stroke, &spacing);
    EXPECT_EQ(font, c.font) << c.width;
    EXPECT_EQ(stroke, c.stroke) << c.width;
    EXPECT_EQ(spacing, c.spacing) << c.width;
  }
  EXPECT_EQ(ImageProcessing::outlineColorFor(QColor(0, 200, 0)), QColor(Qt::black));
  EXPECT_EQ(ImageProcessing::outlineColorFor(QColor(0, 100, 255)), QColor(Qt::white));
}

TEST(ImageProcessing, TextRendersOnWorkersAndIsOneStep) {
  Engine e;
  e.engine.setWidth(6);
  e.engine.setColor(Qt::yellow);
  QSignalSpy end(&e.engine, &ImageProcessing::drawTextEnd);
  e.engine.drawAText("", QRect(20, 20, 100, 60));
  EXPECT_TRUE(end.isEmpty());  // an empty text does nothing
  const int limit = e.engine.workerLimit();
  e.engine.drawAText("one\ntwo\nthree\nfour", QRect(20, 20, 200, 150));
  ASSERT_EQ(end.size(), 1);
  EXPECT_FALSE(end.at(0).at(0).toBool());
  ASSERT_TRUE(end.wait(10000) || end.size() == 2);
  ASSERT_EQ(end.size(), 2);
  EXPECT_TRUE(end.at(1).at(0).toBool());
  EXPECT_EQ(e.engine.undoSteps(), 1);
  if (limit > 4) { EXPECT_EQ(e.engine.workerLimit(), 1); }
  // Something was painted in the text box, and undo takes it away.
  const QImage pen = e.engine.penLayer();
  bool painted = false;
  for (int x = 20; x < 220 && !painted; ++x)
    for (int y = 20; y < 170 && !painted; ++y) painted = qAlpha(pen.pixel(x, y)) > 0;
  EXPECT_TRUE(painted);
  e.engine.undo();
  bool cleared = true;
  const QImage after = e.engine.penLayer();
  for (int x = 0; x < 400 && cleared; ++x)
    for (int y = 0; y < 300 && cleared; ++y) cleared = qAlpha(after.pixel(x, y)) == 0;
  EXPECT_TRUE(cleared);
}

// A worker painting only the outline's area gives the pixels of one painting the whole desktop, also where the
// outline runs off the layers, for each text size's pen.
TEST(ImageProcessing, OutlineAreaKeepsTheWholeDesktopsPixels) {
  const QSize layers(640, 360);
  const struct {
    int fontSize, strokeWidth;
    QPoint at;
    const char* text;
  } cases[] = {{24, 4, {40, 60}, "Outline"},     {30, 6, {300, 200}, "Wgjy|Q@"},
               {36, 8, {-20, 30}, "left edge"},  {36, 8, {520, 355}, "corner"},
               {24, 4, {100, 20}, "  spaced  "}, {30, 6, {10, 8}, "top"}};
  auto composite = [&](const TextThread& worker) {
    QImage out(layers, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    if (!worker.image().isNull()) painter.drawImage(worker.origin() + QPoint(0, 2), worker.image());
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QPainterPath path;
    path.addText(QPointF(c.at), makeFont(c.fontSize, 0), QString::fromUtf8(c.text));
    const QPen pen(Qt::white, c.strokeWidth);
    TextThread whole(QRect(), QRect(QPoint(0, 0), layers), 1.0);
    TextThread bounded(QRect(), TextThread::outlineArea(path, c.strokeWidth, layers), 1.0);
    for (TextThread* worker : {&whole, &bounded}) {
      worker->setPen(pen);
      worker->setPath(path);
      worker->start();
      worker->wait();
    }
    EXPECT_LT(bounded.image().sizeInBytes(), whole.image().sizeInBytes());
    const QImage expected = composite(whole);
    EXPECT_TRUE(composite(bounded) == expected);
    bool painted = false;
    for (int y = 0; y < layers.height() && !painted; ++y)
      for (int x = 0; x < layers.width() && !painted; ++x) painted = qAlpha(expected.pixel(x, y)) > 0;
    EXPECT_TRUE(painted);
  }
}

TEST(ImageProcessing, GesturesBeforeAnyPictureDrawNothing) {
  ImageProcessing engine;
  QSignalSpy display(&engine, &ImageProcessing::getDisplayImage);
  for (Modes m : {Pen, Rectangle, Pixelate}) {
    engine.onGetMode(m);
    engine.onMousePress(5, 5);
    engine.onMouseMove(50, 50);
    engine.onMouseRelease(50, 50);
    EXPECT_TRUE(engine.isIdle());
  }
  engine.undo();
  engine.redo();
  EXPECT_TRUE(display.isEmpty());
  EXPECT_EQ(engine.undoSteps(), 0);
}

TEST(ImageProcessing, OnlyTheFirstLoadCounts) {
  ImageProcessing engine;
  engine.loadSelection(plainDesktop(200, 100), 0, 0);
  engine.loadSelection(plainDesktop(50, 50), 0, 0);
  EXPECT_EQ(engine.baseLayer().size(), QSize(200, 100));
  EXPECT_EQ(engine.penLayer().size(), QSize(200, 100));
}

}  // namespace
}  // namespace shot
