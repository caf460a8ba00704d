#include "capture_tool/screen_capture/actions_model.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/screen_capture/y_actions.h"
#include "capture_tool/shapes/shapes.h"
#include "tests/capture_tool/stroke_points.h"

namespace {

class ActionsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QPixmap desktop(300, 200);
    desktop.fill(Qt::white);
    ApplicationContext::instance()->setClonedDesktopPixmap(desktop);
    ApplicationContext::instance()->setDesktopPixmap(desktop);
    model().clear();
  }
  void TearDown() override { model().clear(); }
  static ActionsModel& model() { return ActionsModel::instance(); }
  static YAction* rect(QRect r, QColor c = Qt::red) { return new ActShape(new YRect(r), QPen(c, 3)); }
  static QColor pixel(QPoint p) { return ApplicationContext::instance()->desktopPixmap().toImage().pixelColor(p); }
};

TEST_F(ActionsModelTest, NewActionDropsUndoneTail) {
  model().addAction(rect({10, 10, 20, 20}));
  model().addAction(rect({40, 10, 20, 20}));
  model().addAction(rect({70, 10, 20, 20}));
  model().undo();
  model().undo();
  EXPECT_EQ(model().currentIndex(), 0);
  EXPECT_EQ(model().size(), 3);
  model().addAction(rect({100, 10, 20, 20}));
  EXPECT_EQ(model().size(), 2);
  EXPECT_EQ(model().currentIndex(), 1);
  // Nothing left to redo; undo past the start does nothing.
  model().redo();
  EXPECT_EQ(model().currentIndex(), 1);
  model().undo();
  model().undo();
  model().undo();
  EXPECT_EQ(model().currentIndex(), -1);
}

TEST_F(ActionsModelTest, UndoRedoRenderWorkingImage) {
  model().addAction(rect({10, 10, 50, 50}));
  model().rebuildDesktopPixmap();
  EXPECT_EQ(pixel({10, 30}), QColor(Qt::red));
  model().undo();
  EXPECT_EQ(pixel({10, 30}), QColor(Qt::white));
  model().redo();
  EXPECT_EQ(pixel({10, 30}), QColor(Qt::red));
  std::unique_ptr<QPixmap> without(model().renderWithout(0));
  EXPECT_EQ(without->toImage().pixelColor(10, 30), QColor(Qt::white));
  // A disabled action is left out of the rendering.
  model().actionAt(0)->setEnabled(false);
  model().rebuildDesktopPixmap();
  EXPECT_EQ(pixel({10, 30}), QColor(Qt::white));
}

TEST_F(ActionsModelTest, BlurIsDrawnUnderEarlierRectangle) {
  QImage checker(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) checker.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  ApplicationContext::instance()->setClonedDesktopPixmap(QPixmap::fromImage(checker));
  model().addAction(rect({20, 20, 100, 100}, Qt::blue));
  model().addAction(new ActBlur(QRect(0, 0, 200, 200)));
  model().rebuildDesktopPixmap();
  EXPECT_EQ(pixel({20, 60}), QColor(Qt::blue));  // rectangle edge over the blur
  // Blocks of 8 pixels take their top-left pixel.
  EXPECT_EQ(pixel({61, 61}), pixel({56, 56}));
  EXPECT_EQ(pixel({57, 56}), pixel({56, 56}));
  // Outside the blur the checker stays.
  EXPECT_NE(pixel({250, 10}), pixel({251, 10}));
}

TEST_F(ActionsModelTest, ProvisionalShapeUndoAndCommit) {
  const QPen pen(Qt::green, 2);
  model().addAction(new ActHandDrawing(polyline({{10, 10}, {100, 10}}), pen));
  model().addAction(new ActAutoShape(YSegment({10, 10}, {100, 10}), pen));
  EXPECT_EQ(model().size(), 2);
  model().undo();
  EXPECT_EQ(model().size(), 1);
  EXPECT_EQ(model().currentIndex(), 0);
  model().redo();
  EXPECT_EQ(model().currentIndex(), 0);
  EXPECT_NE(dynamic_cast<ActHandDrawing*>(model().actionAt(0)), nullptr);

  model().addAction(new ActAutoShape(YSegment({10, 10}, {100, 10}), pen));
  int index = model().currentIndex();
  ASSERT_EQ(index, 1);
  model().commitProvisionalKeepingIndex(index);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(model().size(), 1);
  auto* shape = dynamic_cast<ActShape*>(model().actionAt(0));
  ASSERT_NE(shape, nullptr);
  EXPECT_FALSE(shape->isProvisional());
  EXPECT_NE(dynamic_cast<const YSegment*>(shape->shape()), nullptr);
  EXPECT_FALSE(model().commitProvisional());
}

TEST_F(ActionsModelTest, HitTestsAndTexts) {
  QFont font;
  font.setPointSize(12);
  model().addAction(new ActText("hello", font, QRect(10, 10, 60, 20), Qt::red, 0, 0, 0, 0));
  model().addAction(rect({100, 100, 50, 50}));
  EXPECT_EQ(model().indexAt({10, 10}), 0);
  EXPECT_TRUE(model().isTextAt(0));
  EXPECT_FALSE(model().isTextAt(1));
  EXPECT_EQ(model().indexAt({250, 150}), -1);
  model().undo();
  model().undo();
  EXPECT_EQ(model().indexAt({10, 10}), -1);
  EXPECT_FALSE(model().isTextAt(0));
  EXPECT_NE(model().findTextAt({10, 10}), nullptr);
  EXPECT_EQ(model().findTextAt({200, 190}), nullptr);
  model().redo();
  model().moveActionBy(0, 100, 0);
  EXPECT_EQ(model().indexAt({110, 10}), 0);
}

// A head of two 100 px arms at 60 degrees: the chord is 100 px.
QList<QPoint> arrowHead(QPoint tip) {
  return polyline({tip + QPoint(-87, -50), tip, tip + QPoint(-87, 50)}, 2);
}

TEST_F(ActionsModelTest, ArrowGestureLimits) {
  const struct {
    int segmentStart;
    QPoint tip;
    bool arrow;
  } cases[] = {
      {0, {250, 100}, true},    // 25 % of the length away, chord 50 %
      {0, {230, 100}, true},
      {50, {250, 100}, false},  // 33 % of a 150 px line
      {0, {275, 100}, false},   // more than 64 px away
      {100, {250, 100}, false}, // chord longer than 66 % of a 100 px line
  };
  for (const auto& c : cases) {
    model().clear();
    model().addAction(new ActShape(new YSegment({c.segmentStart, 100}, {200, 100}), QPen(Qt::red, 3)));
    model().addAction(new ActHandDrawing(arrowHead(c.tip), QPen(Qt::red, 3)));
    YAction* stroke = nullptr;
    YAction* segment = nullptr;
    EXPECT_EQ(model().isArrowGesture(stroke, segment), c.arrow) << c.tip.x();
    delete stroke;
    delete segment;
    if (!c.arrow) {
      EXPECT_EQ(model().size(), 2);
      continue;
    }
    model().convertToArrow();
    EXPECT_EQ(model().size(), 1);
    EXPECT_EQ(model().currentIndex(), 0);
    auto* shape = dynamic_cast<ActShape*>(model().actionAt(0));
    ASSERT_NE(shape, nullptr);
    EXPECT_NE(dynamic_cast<const YArrow*>(shape->shape()), nullptr);
  }
  // A zero-length line is never the shaft of an arrow.
  model().clear();
  model().addAction(new ActShape(new YSegment({250, 100}, {250, 100}), QPen(Qt::red, 3)));
  model().addAction(new ActHandDrawing(arrowHead({250, 100}), QPen(Qt::red, 3)));
  YAction* stroke = nullptr;
  YAction* segment = nullptr;
  EXPECT_FALSE(model().isArrowGesture(stroke, segment));
}

TEST_F(ActionsModelTest, RecognisedShapeReplacesStrokeInPlace) {
  model().addAction(new ActHandDrawing(polyline({{10, 10}, {200, 12}}), QPen(Qt::blue, 4)));
  EXPECT_FALSE(model().replaceWithRecognizedShape(1));
  ASSERT_TRUE(model().replaceWithRecognizedShape(0));
  auto* shape = dynamic_cast<ActShape*>(model().actionAt(0));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->pen().color(), QColor(Qt::blue));
  EXPECT_FALSE(model().replaceWithRecognizedShape(0));  // no longer a stroke
  model().dump();
}

}  // namespace
