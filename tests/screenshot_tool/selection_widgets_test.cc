/*
 * Sends synthetic mouse events to the selection widgets and checks the signals, positions and
 * texts that come back. Events are delivered synchronously, so a check can follow at once. The
 * LabelTest cases share a 300x200 selection at (100, 100) inside an 800x600 overlay, and the
 * expected coordinates derive from those numbers. The other cases build their own overlay and
 * widgets. Language and capture switches live in process-wide objects, so they are set before the
 * widgets that depend on them are created.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "screenshot_tool/common/ui_texts.h"
#include "screenshot_tool/editor/selection_widgets.h"
#include "screenshot_tool/widgets/widget_kit.h"

namespace shot {
namespace {

// The position is local to w and the global one is derived from it. For a move, button is NoButton
// and held carries the button that is down, which is what makes it a drag.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// The overlay owns the label as its Qt parent, so the label is destroyed with the fixture and must
// not be deleted by hand.
class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qRegisterMetaType<shot::Modes>("shot::Modes");
    overlay.setWindowFlags(Qt::FramelessWindowHint);
    overlay.setGeometry(0, 0, 800, 600);
    overlay.show();
    label = new DropRegionPixmap(&overlay);
    label->setGeometry(100, 100, 300, 200);
    label->show();
    // With one screen starting at (0, 0), layer coordinates equal global ones, and the tests can
    // compare signals with mapToGlobal directly.
    label->setScreenRects({QRect(0, 0, 800, 600)});
  }
  void click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(label, QEvent::MouseButtonPress, at, button, button);
    sendMouse(label, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
  }
  QWidget overlay;
  DropRegionPixmap* label = nullptr;
};

// The first click opens a 30x40 box; the second, outside it, closes it and emits drawAText
// although nothing was typed. With the overlay at the origin the reported rectangle starts at 100
// + 20 + 5 = 125 on both axes.
TEST_F(LabelTest, TwoTextClicksWithoutTypingCommitAnEmptyText) {
  QSignalSpy text(label, &DropRegionPixmap::drawAText);
  label->onGetMode(Text);
  label->disableMove(true);
  click(QPoint(20, 20));
  ASSERT_TRUE(label->hasOpenText());
  EXPECT_EQ(label->textBox()->size(), QSize(30, 40));
  click(QPoint(80, 80));
  EXPECT_FALSE(label->hasOpenText());
  ASSERT_EQ(text.size(), 1);
  EXPECT_EQ(text.at(0).at(0).toString(), QString());
  // Anchor: the first press in overlay coordinates, plus 5.
  const QPoint anchor = label->mapToGlobal(QPoint(20, 20)) + QPoint(5, 5);
  EXPECT_EQ(text.at(0).at(1).toRect(), QRect(anchor, QSize(30, 40)));
  // hasOpenText() turns false at once, but the box pointer is expected to be null only after
  // pending events have run.
  QApplication::processEvents();
  EXPECT_EQ(label->textBox(), nullptr);
}

TEST_F(LabelTest, TextIsCutAtTwoHundredCharactersAndSized) {
  label->onGetMode(Text);
  label->disableMove(true);
  click(QPoint(20, 20));
  ASSERT_TRUE(label->textBox());
  label->textBox()->setPlainText(QString(250, QLatin1Char('x')));
  EXPECT_EQ(label->textBox()->toPlainText().size(), 200);
  QSignalSpy text(label, &DropRegionPixmap::drawAText);
  label->onTerminateTextEditArea(true);
  ASSERT_EQ(text.size(), 1);
  EXPECT_EQ(text.at(0).at(0).toString().size(), 200);

  const QFont font = makeFont(30, 0);
  const int lineHeight = QFontMetrics(font).height();
  // The widest line plus 10 gives the width. At size 30 the height is worked out at half scale and
  // then doubled, so integer rounding shows: a line height of 35 gives 105 / 2 = 52, plus 15 is
  // 67, doubled 134 and not 135.
  const QSize size = DropRegionPixmap::textBoxSize("ab\ncdef\ng", font, 30);
  EXPECT_EQ(size.height(), 2 * ((3 * lineHeight) / 2 + 15));
  EXPECT_EQ(size.width(), QFontMetrics(font).horizontalAdvance("cdef") + 10);
  EXPECT_EQ(DropRegionPixmap::textBoxSize("a", makeFont(24, 0), 24).height(),
            QFontMetrics(makeFont(24, 0)).height() + 15);
}

TEST_F(LabelTest, MovingTheTextBoxMovesItsAnchor) {
  label->onGetMode(Text);
  label->disableMove(true);
  click(QPoint(20, 20));
  CustomTextEdit* box = label->textBox();
  ASSERT_TRUE(box);
  box->setPlainText("moved");
  QWidget* viewport = box->viewport();
  // A text edit receives its mouse events on the viewport, so the drag is sent there. The box
  // starts at (20, 20), where the click opened it.
  sendMouse(viewport, QEvent::MouseButtonPress, QPoint(3, 4), Qt::LeftButton, Qt::LeftButton);
  sendMouse(viewport, QEvent::MouseMove, QPoint(43, 34), Qt::NoButton, Qt::LeftButton);
  sendMouse(viewport, QEvent::MouseButtonRelease, QPoint(43, 34), Qt::LeftButton, Qt::NoButton);
  const QPoint boxAt = box->pos();
  EXPECT_EQ(boxAt, QPoint(60, 50));  // moved with the pointer by (40, 30)
  QSignalSpy text(label, &DropRegionPixmap::drawAText);
  label->onTerminateTextEditArea(true);
  ASSERT_EQ(text.size(), 1);
  EXPECT_EQ(text.at(0).at(0).toString(), "moved");
  EXPECT_EQ(text.at(0).at(1).toRect().topLeft(), label->mapToGlobal(boxAt) + QPoint(5, 5));
  EXPECT_TRUE(label->symbol()->isVisible());
}

TEST_F(LabelTest, DragStopsAtTheOverlayEdgeButFollowsVertically) {
  QSignalSpy drag(label, &DropRegionPixmap::drag);
  sendMouse(label, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
  sendMouse(label, QEvent::MouseMove, QPoint(110, 40), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(label->pos(), QPoint(200, 130));
  // Further right would pass the right edge (200 + 300 + 350 > 800): only y follows.
  sendMouse(label, QEvent::MouseMove, QPoint(360, 60), Qt::NoButton, Qt::LeftButton);
  // The offset from the press point is now (350, 50), measured in the already moved label, so y
  // goes from 130 to 180. The x step is dropped whole, not clamped to 500, the last x that would
  // fit.
  EXPECT_EQ(label->pos(), QPoint(200, 180));
  ASSERT_FALSE(drag.isEmpty());
  EXPECT_EQ(drag.last().at(0).toPoint(), QPoint(200, 180));
  // The second point is position plus size, one past QRect::bottomRight() on both axes.
  EXPECT_EQ(drag.last().at(1).toPoint(), QPoint(500, 380));
  // With a tool chosen, moves go to the engine instead.
  label->disableMove(true);
  QSignalSpy engineMove(label, &DropRegionPixmap::setMouseMove);
  sendMouse(label, QEvent::MouseMove, QPoint(20, 20), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(label->pos(), QPoint(200, 180));
  ASSERT_EQ(engineMove.size(), 1);
  EXPECT_EQ(QPoint(engineMove.at(0).at(0).toInt(), engineMove.at(0).at(1).toInt()), label->mapToGlobal(QPoint(20, 20)));
}

TEST_F(LabelTest, RightClickClosesInModeNoneAndResetsAToolFirst) {
  QSignalSpy reset(label, &DropRegionPixmap::resetMode);
  QSignalSpy close(label, &DropRegionPixmap::closeScreenshot);
  // This slot runs inside the emit, so the mode is already None when the emit returns. A right
  // click that resets a tool must still not close, so that decision has to rest on the mode before
  // the reset.
  QObject::connect(label, &DropRegionPixmap::resetMode, label, [this] { label->onGetMode(None); });
  click(QPoint(50, 50), Qt::RightButton);
  EXPECT_EQ(reset.size(), 1);
  EXPECT_EQ(close.size(), 1);
  label->onGetMode(Rectangle);
  label->disableMove(true);
  click(QPoint(50, 50), Qt::RightButton);
  EXPECT_EQ(reset.size(), 2);
  EXPECT_EQ(close.size(), 1);
  EXPECT_FALSE(label->moveDisabled());
  click(QPoint(50, 50), Qt::RightButton);
  EXPECT_EQ(close.size(), 2);
}

TEST_F(LabelTest, PressesAreShiftedIntoLayerSpaceAndIgnoredWhileTextRenders) {
  // The left screen puts the layer's origin at (-1280, -100), so a press at global (110, 110) is
  // reported as (1390, 210).
  label->setScreenRects({QRect(-1280, -100, 1280, 1024), QRect(0, 0, 800, 600)});
  QSignalSpy press(label, &DropRegionPixmap::setMousePress);
  click(QPoint(10, 10));
  ASSERT_EQ(press.size(), 1);
  const QPoint global = label->mapToGlobal(QPoint(10, 10));
  EXPECT_EQ(QPoint(press.at(0).at(0).toInt(), press.at(0).at(1).toInt()), global + QPoint(1280, 100));
  label->onSetEnableCreateText(false);
  click(QPoint(10, 10));
  EXPECT_EQ(press.size(), 1);
}

// The file transfer button adds 36 to the width and the Done button 83, independently: 131 + 36 +
// 83 = 250.
TEST(ActionBar, WidthAndButtonsTable) {
  struct Case {
    bool send2Me, accept;
    int width;
    QStringList tooltips;
  } cases[] = {
      {true, true, 250, {"Cancel (ESC)", "Forward", "Send to File Transfer", "Save photo (Ctrl+S)",
                         "Copy to clipboard (Ctrl+C)", "Done (Enter)"}},
      {false, true, 214, {"Cancel (ESC)", "Forward", "Save photo (Ctrl+S)", "Copy to clipboard (Ctrl+C)",
                          "Done (Enter)"}},
      {true, false, 167, {"Cancel (ESC)", "Forward", "Send to File Transfer", "Save photo (Ctrl+S)",
                          "Copy to clipboard (Ctrl+C)"}},
      {false, false, 131, {"Cancel (ESC)", "Forward", "Save photo (Ctrl+S)", "Copy to clipboard (Ctrl+C)"}},
  };
  UiTexts::instance()->setLanguage(1);
  for (const Case& c : cases) {
    CaptureOptions::instance()->setEnableSend2Me(c.send2Me);
    CaptureOptions::instance()->setEnableAccept(c.accept);
    QWidget overlay;
    // The bar is on the stack but has a Qt parent, so it must be declared after the overlay. It is
    // then destroyed first and leaves the parent, which would otherwise delete a stack object.
    MenuScreenShot bar(&overlay, true, QString());
    EXPECT_EQ(bar.menuSize(), QSize(c.width, 36));
    QStringList tooltips;
    for (auto* b : bar.buttons()) tooltips << b->toolTip();
    EXPECT_EQ(tooltips, c.tooltips) << c.width;
  }
  CaptureOptions::instance()->setEnableAccept(true);
  QWidget overlay;
  MenuScreenShot bar(&overlay, true, QString());
  QSignalSpy accept(&bar, &MenuScreenShot::menuAcceptClick);
  bar.buttons().last()->click();
  EXPECT_EQ(accept.size(), 1);
  EXPECT_EQ(bar.buttons().last()->currentImage(), ":/image/res/capture_icon_send_EN.png");
  UiTexts::instance()->setLanguage(0);
}

TEST(ResizeHandles, StripsAndCornersReportTheirDrag) {
  QWidget overlay;
  BorderScreenShot left(&overlay, BorderScreenShot::Vertical), top(&overlay, BorderScreenShot::Horizontal);
  CornerScreenshot corner(&overlay);
  QSignalSpy leftDrag(&left, &BorderScreenShot::onDragged);
  QSignalSpy topDrag(&top, &BorderScreenShot::onDragged);
  QSignalSpy cornerDrag(&corner, &CornerScreenshot::onDragged);
  QSignalSpy clicked(&left, &BorderScreenShot::clicked);
  sendMouse(&left, QEvent::MouseButtonPress, QPoint(3, 4), Qt::LeftButton, Qt::LeftButton);
  sendMouse(&left, QEvent::MouseMove, QPoint(-20, 4), Qt::NoButton, Qt::LeftButton);
  sendMouse(&top, QEvent::MouseMove, QPoint(7, 30), Qt::NoButton, Qt::LeftButton);
  sendMouse(&corner, QEvent::MouseMove, QPoint(12, -3), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(clicked.size(), 1);
  // Strips report the local position on one axis as it is, not relative to the press at x = 3. The
  // corner reports both axes less 5: 12 becomes 7 and -3 becomes -8.
  EXPECT_EQ(leftDrag.at(0).at(0).toInt(), -20);
  EXPECT_EQ(topDrag.at(0).at(0).toInt(), 30);
  EXPECT_EQ(cornerDrag.at(0).at(0).toInt(), 7);
  EXPECT_EQ(cornerDrag.at(0).at(1).toInt(), -8);
  left.disableResize(true);
  corner.disableResize(true);
  QSignalSpy released(&left, &BorderScreenShot::onReleaseMove);
  sendMouse(&left, QEvent::MouseMove, QPoint(9, 4), Qt::NoButton, Qt::LeftButton);
  sendMouse(&left, QEvent::MouseButtonRelease, QPoint(9, 4), Qt::LeftButton, Qt::NoButton);
  sendMouse(&corner, QEvent::MouseMove, QPoint(9, 4), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(leftDrag.size(), 1);
  EXPECT_EQ(cornerDrag.size(), 1);
  EXPECT_TRUE(released.isEmpty());
}

TEST(StartHint, ClosesWhenThePointerEnters) {
  QWidget overlay;
  overlay.show();
  auto* hint = new ToastScreenShot(&overlay);
  hint->show();
  EXPECT_EQ(hint->text(), UiTexts::instance()->text(22));
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(hint, &enter);
  // The hint is still read here, so closing must not delete it on the spot.
  EXPECT_FALSE(hint->isVisible());
}

}  // namespace
}  // namespace shot
