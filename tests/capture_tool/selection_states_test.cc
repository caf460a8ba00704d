#include "capture_tool/screen_capture/selection_states.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>

#include "capture_tool/common/logger.h"
#include "capture_tool/screen_capture/app_context.h"
#include "tests/capture_tool/live_capture.h"

namespace {

using SelectionStatesTest = LiveCaptureTest;

TEST_F(SelectionStatesTest, InitShowsTheDesktopInTheFirstState) {
  EXPECT_TRUE(context()->isCapturing());
  EXPECT_EQ(stateName(), "SelectAreaModeState");
  EXPECT_FALSE(context()->hasSelection());
  EXPECT_EQ(context()->editMode(), 6);
  EXPECT_EQ(context()->sizeLevel(), 1);
  EXPECT_EQ(context()->color(), QColor(Qt::red));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(context()->desktopPixmap().size(), screen.size());
  EXPECT_EQ(context()->surface()->size(), screen.size());
  EXPECT_TRUE(context()->surface()->isVisible());
  EXPECT_EQ(context()->surface()->cursor().shape(), Qt::CrossCursor);
}

TEST_F(SelectionStatesTest, RubberBandGeometry) {
  const struct {
    QPoint from, to;
    QRect selection;  // null: no selection is made
  } cases[] = {
      {{10, 10}, {60, 40}, QRect(10, 10, 51, 31)},
      {{60, 40}, {10, 10}, QRect(10, 10, 51, 31)},  // dragged up and left
      {{60, 10}, {10, 40}, QRect(10, 10, 51, 31)},
      {{10, 10}, {14, 40}, QRect(10, 10, 5, 31)},
      {{10, 10}, {13, 40}, QRect()},  // 4 px wide
      {{10, 10}, {60, 13}, QRect()},
      {{10, 10}, {10, 10}, QRect()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y());
    if (!context()->isCapturing() || context()->hasSelection()) restart();
    drag(c.from, c.to);
    if (c.selection.isNull()) {
      EXPECT_FALSE(context()->hasSelection());
      EXPECT_EQ(stateName(), "SelectAreaModeState");
    } else {
      EXPECT_EQ(context()->selection(), c.selection);
      EXPECT_EQ(stateName(), "EditModeState - DrawMode");
    }
  }
}

TEST_F(SelectionStatesTest, TooSmallBandKeepsTheEarlierSelection) {
  drag({100, 100}, {199, 149});
  drag({20, 20}, {22, 22});  // a press outside starts a new band
  EXPECT_EQ(context()->selection(), QRect(100, 100, 100, 50));
  EXPECT_EQ(stateName(), "EditModeState - DrawMode");
}

TEST_F(SelectionStatesTest, HandleDragGeometry) {
  const QRect start(100, 100, 100, 50);  // right 199, bottom 149
  const struct {
    const char* name;
    QPoint press, to;
    QRect selection;
  } cases[] = {
      {"bottom-right", {199, 149}, {250, 180}, QRect(QPoint(100, 100), QPoint(250, 180))},
      {"top", {149, 100}, {149, 60}, QRect(QPoint(100, 60), QPoint(199, 149))},
      {"left", {100, 124}, {40, 130}, QRect(QPoint(40, 100), QPoint(199, 149))},
      {"top-left past the right edge", {100, 100}, {195, 50}, start},
      {"bottom onto the top", {149, 149}, {149, 106}, start},
      {"within 8 px of a handle", {204, 154}, {230, 170}, QRect(QPoint(100, 100), QPoint(230, 170))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    drag({100, 100}, {199, 149});
    ASSERT_EQ(context()->selection(), start);
    mouse(QEvent::MouseButtonPress, c.press);
    EXPECT_EQ(stateName(), "AreaResizingState");
    mouse(QEvent::MouseMove, c.to);
    mouse(QEvent::MouseButtonRelease, c.to);
    EXPECT_EQ(context()->selection(), c.selection);
    EXPECT_EQ(stateName(), "EditModeState - DrawMode");
  }
}

TEST_F(SelectionStatesTest, HoverCursors) {
  drag({100, 100}, {199, 149});
  const struct {
    QPoint at;
    Qt::CursorShape shape;
  } cases[] = {{{100, 100}, Qt::SizeFDiagCursor}, {{149, 100}, Qt::SizeVerCursor}, {{199, 100}, Qt::SizeBDiagCursor},
               {{199, 124}, Qt::SizeHorCursor},   {{20, 20}, Qt::ArrowCursor},      {{150, 125}, Qt::CrossCursor}};
  for (const auto& c : cases) {
    mouse(QEvent::MouseMove, c.at, Qt::NoButton);
    EXPECT_EQ(context()->surface()->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
  }
}

TEST_F(SelectionStatesTest, AltShortcutsSetTheEditMode) {
  drag({100, 100}, {199, 149});
  const struct {
    int key, mode;
    const char* name;
  } cases[] = {{Qt::Key_B, 1, "BlurMode"}, {Qt::Key_A, 2, "ArrowMode"},     {Qt::Key_C, 3, "EllipseMode"},
               {Qt::Key_R, 4, "RectShapeMode"}, {Qt::Key_T, 5, "TextMode"}, {Qt::Key_L, 7, "EM_END"},
               {Qt::Key_D, 6, "DrawMode"}};
  for (const auto& c : cases) {
    key(c.key, Qt::AltModifier);
    EXPECT_EQ(context()->editMode(), c.mode);
    EXPECT_EQ(stateName(), QString("EditModeState - ") + c.name);
  }
  key(Qt::Key_S, Qt::AltModifier);  // not Save, not a tool
  EXPECT_EQ(context()->editMode(), 6);
  EXPECT_TRUE(context()->isCapturing());
}

// Ctrl+Alt+Shift with A, D or R stores the log level of later starts; the tool and the capture stay as they were.
TEST_F(SelectionStatesTest, CtrlAltShiftKeysStoreThePermanentLogLevel) {
  drag({100, 100}, {199, 149});
  const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  const struct {
    int key, level;
  } cases[] = {{Qt::Key_A, 1}, {Qt::Key_D, 2}, {Qt::Key_R, 6}, {Qt::Key_A, 1}};
  for (const auto& c : cases) {
    key(c.key, all);
    EXPECT_EQ(toolSettings()->value("setting_log_level").toInt(), c.level) << c.key;
    EXPECT_EQ(context()->editMode(), 6) << c.key;
    EXPECT_TRUE(context()->isCapturing());
  }
  key(Qt::Key_B, all);  // no level of its own
  EXPECT_EQ(toolSettings()->value("setting_log_level").toInt(), 1);
  toolSettings()->remove("setting_log_level");
}

TEST_F(SelectionStatesTest, ReturnFinishesWithTheSelection) {
  drag({100, 100}, {199, 149});
  QSignalSpy done(context(), &ApplicationContext::onDoneClicked);
  key(Qt::Key_Return);
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0][0].toInt(), 100);
  EXPECT_EQ(done[0][1].toInt(), 50);
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(100, 50));
  EXPECT_FALSE(context()->isCapturing());
  EXPECT_EQ(context()->state(), nullptr);
}

TEST_F(SelectionStatesTest, CopyBeforeASelectionIsIgnored) {
  QSignalSpy copied(context(), &ApplicationContext::onCopyClicked);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied.size(), 0);
  EXPECT_TRUE(context()->isCapturing());
}

TEST_F(SelectionStatesTest, QuitGestures) {
  const struct {
    const char* name;
    bool select;
    QEvent::Type type;
    QPoint at;
    Qt::MouseButton button;
    bool quits;
  } cases[] = {
      {"right release first state", false, QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton, true},
      {"double click first state", false, QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton, true},
      {"right release outside", true, QEvent::MouseButtonRelease, {20, 20}, Qt::RightButton, true},
      {"right release inside", true, QEvent::MouseButtonRelease, {150, 125}, Qt::RightButton, false},
      {"double click outside", true, QEvent::MouseButtonDblClick, {20, 20}, Qt::LeftButton, true},
      {"double click inside", true, QEvent::MouseButtonDblClick, {150, 125}, Qt::LeftButton, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    if (c.select) drag({100, 100}, {199, 149});
    QSignalSpy closed(context(), &ApplicationContext::onAppClose);
    mouse(c.type, c.at, c.button);
    EXPECT_EQ(closed.size(), c.quits ? 1 : 0);
    EXPECT_EQ(context()->isCapturing(), !c.quits);
  }
}

}  // namespace
