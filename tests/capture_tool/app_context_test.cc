#include "capture_tool/screen_capture/app_context.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

TEST(ApplicationContextTest, TextSizeLevels) {
  const struct {
    int points;
    int level;
  } cases[] = {{12, 0}, {18, 0}, {19, 1}, {24, 1}, {28, 1}, {29, 2}, {32, 2}, {40, 2}, {4, 0}};
  for (const auto& c : cases) EXPECT_EQ(ApplicationContext::sizeLevelForTextSize(c.points), c.level) << c.points;
}

TEST(ApplicationContextTest, FunctionButtonsAndPen) {
  ApplicationContext* context = ApplicationContext::instance();
  EXPECT_EQ(context->enabledFunctionButtons(), (QList<int>{0, 1, 2, 3, 4, 5}));
  context->setFunctionButtonEnabled(2, false);
  context->setFunctionButtonEnabled(6, false);
  context->setFunctionButtonEnabled(-1, false);
  EXPECT_EQ(context->enabledFunctionButtons(), (QList<int>{0, 1, 3, 4, 5}));
  context->setFunctionButtonEnabled(2, true);

  context->setColor(Qt::blue);
  const int widths[] = {2, 4, 8};
  for (int level = 0; level < 3; ++level) {
    context->setSizeLevel(level);
    const QPen pen = context->pen();
    EXPECT_EQ(pen.width(), widths[level]);
    EXPECT_EQ(pen.color(), QColor(Qt::blue));
    EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
    EXPECT_EQ(pen.joinStyle(), Qt::MiterJoin);
    EXPECT_EQ(pen.style(), Qt::SolidLine);
  }
  context->setSizeLevel(3);
  EXPECT_EQ(context->sizeLevel(), 2);
}

TEST(ApplicationContextTest, ResultIsSelectionAreaEvenWhenUnnormalised) {
  ApplicationContext* context = ApplicationContext::instance();
  QImage image(100, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixel(30, 20, qRgb(255, 0, 0));
  context->setDesktopPixmap(QPixmap::fromImage(image));
  context->setSelection(QRect(QPoint(30, 20), QSize(-10, -5)).normalized());
  EXPECT_TRUE(context->hasSelection());
  context->setSelection(QRect(QPoint(70, 50), QPoint(30, 20)));  // dragged up and left
  const QPixmap result = context->resultPixmap();
  EXPECT_EQ(result.size(), QSize(41, 31));
  EXPECT_EQ(result.toImage().pixelColor(0, 0), QColor(Qt::red));
  context->setSelection(QRect());
  EXPECT_TRUE(context->resultPixmap().isNull());
}

}  // namespace

namespace {

TEST(ApplicationContextTest, CursorTables) {
  ApplicationContext* context = ApplicationContext::instance();
  QWidget surface;
  context->setSurface(&surface);
  context->fillCursorTables();
  const struct {
    int handle;
    Qt::CursorShape shape;
  } handles[] = {{0, Qt::SizeFDiagCursor}, {1, Qt::SizeVerCursor}, {2, Qt::SizeBDiagCursor}, {3, Qt::SizeHorCursor},
                 {4, Qt::SizeFDiagCursor}, {5, Qt::SizeVerCursor}, {6, Qt::SizeBDiagCursor}, {7, Qt::SizeHorCursor}};
  for (const auto& h : handles) {
    context->setCursorForHandle(h.handle);
    EXPECT_EQ(surface.cursor().shape(), h.shape) << h.handle;
  }
  context->setCursorForHandle(8);
  EXPECT_EQ(surface.cursor().shape(), Qt::SizeHorCursor);
  const struct {
    int mode;
    Qt::CursorShape shape;
  } modes[] = {{5, Qt::IBeamCursor}, {6, Qt::CrossCursor}, {7, Qt::ArrowCursor}, {0, Qt::ArrowCursor},
               {1, Qt::CrossCursor}, {9, Qt::CrossCursor}};
  for (const auto& m : modes) {
    context->setEditMode(m.mode);
    context->setCursorForEditMode();
    EXPECT_EQ(surface.cursor().shape(), m.shape) << m.mode;
  }
  context->setCursorById(15);
  EXPECT_EQ(surface.cursor().shape(), Qt::CrossCursor);
  context->clearCursorTables();
  context->setCursorById(7);
  EXPECT_EQ(surface.cursor().shape(), Qt::CrossCursor);
  context->setSurface(nullptr);
  context->setEditMode(6);
}

}  // namespace
