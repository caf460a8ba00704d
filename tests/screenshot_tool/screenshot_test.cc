/*
 * The capture overlay is driven as a user would drive it, with synthetic mouse and key events,
 * against a fake desktop whose pixel colours can be computed from screen number and position. A
 * typical test selects a region, picks a tool, draws on the selection label and then checks
 * signals, the clipboard, files or the layers of the drawing engine. The grabber, window lister,
 * save path chooser, options and texts are shared by the whole process, so they are set before an
 * overlay is built and put back afterwards. Text is drawn on worker threads, so those tests wait
 * for a signal before comparing pictures.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

#include "platform/desktop/desktop_grab.h"
#include "platform/desktop/standard_folders.h"
#include "screenshot_tool/common/ui_texts.h"
#include "screenshot_tool/editor/edit_tools.h"
#include "screenshot_tool/editor/image_processing.h"
#include "screenshot_tool/editor/screenshot.h"
#include "screenshot_tool/editor/selection_widgets.h"

namespace shot {
namespace {

// The event is delivered before the call returns, so a test can check the result on the next line.
// As in Qt's own events, button is the one that changed and held is the state afterwards: a move
// passes NoButton with the left button held, a release passes the left button with none held.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, mods);
  QApplication::sendEvent(w, &release);
}

// Each test starts with a shown overlay over one fake 800 x 600 screen and no windows. Tests that
// need other windows or a second capture replace overlay_ themselves, after changing the shared
// settings.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The grabber and the lister come before the constructor, so that the overlay is built from
    // the fake desktop. The two options are set again for each test because one test switches
    // accepting off.
    ScreenShot::setGrabber(&grabber_);
    ScreenShot::setWindowLister([] { return QVector<desktop::DesktopWindow>(); });
    CaptureOptions::instance()->setEnableAccept(true);
    CaptureOptions::instance()->setEnableSend2Me(true);
    overlay_.reset(new ScreenShot(true, QString()));
    overlay_->show();
    QCursor::setPos(0, 0);
  }
  void TearDown() override {
    // The overlay goes first, while the grabber it was built with is still installed.
    overlay_.reset();
    ScreenShot::setGrabber(nullptr);
    // Tests install choosers that capture their local variables by reference. Those variables are
    // gone by now, so the chooser is replaced by one that captures nothing and answers as if the
    // dialog had been cancelled.
    ScreenShot::setSavePathChooser([](QWidget*, const QString&) { return QString(); });
  }
  ScreenShot* overlay() { return overlay_.get(); }
  void click(QPoint at) {
    mouse(overlay(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(overlay(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
  // The halfway move makes this a drag with intermediate positions and not a jump. The points are
  // overlay coordinates, and the selection's size is their difference: (10, 10) to (74, 42) gives
  // 64 x 32.
  void dragSelect(QPoint from, QPoint to) {
    mouse(overlay(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(overlay(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(overlay(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(overlay(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  // A 300 × 200 selection at (100, 100) with a text box opened at (20, 20) inside it; the selection label.
  DropRegionPixmap* openTextBox() {
    dragSelect(QPoint(100, 100), QPoint(400, 300));
    key(overlay(), Qt::Key_T, Qt::AltModifier);
    DropRegionPixmap* label = overlay()->selectionLabel();
    // From here on the points are relative to the label, which lies on the selection: (20, 20) on
    // the label is (120, 120) on the overlay.
    mouse(label, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
    mouse(label, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::LeftButton, Qt::NoButton);
    return label;
  }
  // The failed write's notice is on show, over the overlay, with the whole text in its box.
  void expectWriteFailureShown() {
    auto* notice = overlay()->findChild<ToastScreenShot*>();
    // A failed ASSERT leaves only this helper, and the calling test goes on. The check is still
    // needed here, because the lines below dereference the notice.
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), UiTexts::instance()->text(28));
    // Without this check an empty text 28 would match an empty notice and the comparison above
    // would prove nothing.
    EXPECT_FALSE(notice->text().isEmpty());
    EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(notice->text()));
    EXPECT_TRUE(overlay()->rect().contains(notice->geometry()));
  }
  // Declared before overlay_, so it is destroyed after it: the grabber outlives the overlay even
  // without TearDown.
  desktop::FakeDesktopGrabber grabber_{{QRect(0, 0, 800, 600)}};
  std::unique_ptr<ScreenShot> overlay_;
};

TEST_F(OverlayTest, ClickWithoutDragSelectsTheDefaultBox) {
  ASSERT_EQ(overlay()->size(), QSize(800, 600));
  EXPECT_EQ(overlay()->phase(), 0);
  click(QPoint(100, 120));
  EXPECT_EQ(overlay()->selection().rect(), QRect(100, 120, 200, 200));
  EXPECT_EQ(overlay()->phase(), 4);
  EXPECT_TRUE(overlay()->selectionDone());
  EXPECT_EQ(overlay()->selectionLabel()->geometry(), QRect(100, 120, 200, 200));
  EXPECT_TRUE(overlay()->actionBar()->isVisible());
  EXPECT_TRUE(overlay()->editTools()->isVisible());
  // Near the right and bottom edges the box turns back onto the screen.
  overlay_.reset(new ScreenShot(true, QString()));
  overlay()->show();
  // 700 + 200 would pass 800 and 500 + 200 would pass 600, so both sides turn: 700 - 200 = 500 and
  // 500 - 200 = 300.
  click(QPoint(700, 500));
  EXPECT_EQ(overlay()->selection().rect(), QRect(500, 300, 200, 200));
}

TEST_F(OverlayTest, DragInEitherDirectionGivesTheSameSelection) {
  dragSelect(QPoint(300, 250), QPoint(100, 50));
  EXPECT_EQ(overlay()->selection().rect(), QRect(100, 50, 200, 200));
  // The label shows the desktop's pixels of the selection, framed.
  const QImage shown = overlay()->selectionLabel()->pixmap(Qt::ReturnByValue).toImage();
  EXPECT_EQ(shown.pixel(0, 0), qRgb(2, 166, 250));
  // Pixel (10, 10) of the label is (110, 60) on the screen, as the selection starts at (100, 50).
  // It is taken away from the corner because the frame covers the pixels at the edge.
  EXPECT_EQ(shown.pixel(10, 10), desktop::FakeDesktopGrabber::patternColor(0, 110, 60));
  overlay_.reset(new ScreenShot(true, QString()));
  overlay()->show();
  dragSelect(QPoint(100, 50), QPoint(300, 250));
  EXPECT_EQ(overlay()->selection().rect(), QRect(100, 50, 200, 200));
  EXPECT_EQ(overlay()->editTools()->barHeight(), 180);
}

TEST_F(OverlayTest, HoverOverTheBackgroundFramesNothing) {
  mouse(overlay(), QEvent::MouseMove, QPoint(400, 300), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(overlay()->selection().rect(), QRect(0, 0, 0, 0));
}

TEST_F(OverlayTest, HoverAndClickSnapToAWindow) {
  // Two windows are given because hovering skips the first entry of the list. Each window adds two
  // rectangles, client area and frame, which makes the four entries checked below.
  desktop::DesktopWindow first, window;
  first.title = "first";
  first.geometry = first.frameGeometry = QRect(0, 0, 50, 50);
  window.title = "editor";
  window.geometry = QRect(210, 130, 300, 200);
  window.frameGeometry = QRect(200, 100, 320, 240);
  ScreenShot::setWindowLister([=] { return QVector<desktop::DesktopWindow>{first, window}; });
  // The fixture's overlay was built while the lister still returned no windows, so a new one is
  // needed to pick these up.
  overlay_.reset(new ScreenShot(true, QString()));
  overlay()->show();
  EXPECT_EQ(ScreenShot::windowList().size(), 4);
  // The client area comes before the frame; on the frame's border the frame is framed.
  mouse(overlay(), QEvent::MouseMove, QPoint(205, 105), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(overlay()->selection().rect(), QRect(200, 100, 320, 240));
  mouse(overlay(), QEvent::MouseMove, QPoint(250, 200), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(overlay()->selection().rect(), QRect(210, 130, 300, 200));
  // A click without a drag takes the hovered window if there is one. The default box would have
  // been 200 x 200 at (250, 200).
  click(QPoint(250, 200));
  EXPECT_EQ(overlay()->selection().rect(), QRect(210, 130, 300, 200));
  EXPECT_EQ(overlay()->phase(), 4);
}

TEST_F(OverlayTest, ResizesThatTurnTheSelectionInsideOutAreRefused) {
  click(QPoint(100, 100));
  // The rows build on each other: each starts from the rectangle the row before it left, so their
  // order matters and a refused resize must leave that rectangle untouched. For example, moving
  // the left border by 200 from x 100 would meet the right edge at 300, while 199 leaves the
  // single column at 299.
  struct Case {
    void (ScreenShot::*slot)(int);
    int delta;
    QRect expected;
  } cases[] = {
      {&ScreenShot::onResizeLeftVerBorderDrag, 200, {100, 100, 200, 200}},   // would be 0 wide
      {&ScreenShot::onResizeLeftVerBorderDrag, 199, {299, 100, 1, 200}},     // 1 pixel is the least
      {&ScreenShot::onResizeRightVerBorderDrag, -1, {299, 100, 1, 200}},     // refused: 0 wide
      {&ScreenShot::onResizeRightVerBorderDrag, 501, {299, 100, 1, 200}},    // refused: to the overlay's edge
      {&ScreenShot::onResizeRightVerBorderDrag, 100, {299, 100, 101, 200}},
      {&ScreenShot::onResizeLeftVerBorderDrag, -299, {299, 100, 101, 200}},  // onto the overlay's left edge
      {&ScreenShot::onResizeTopHorBorderDrag, -50, {299, 50, 101, 250}},
      {&ScreenShot::onResizeBotHorBorderDrag, 300, {299, 50, 101, 250}},     // 50 + 250 + 300 >= 600
      {&ScreenShot::onResizeBotHorBorderDrag, -249, {299, 50, 101, 1}},
  };
  for (const Case& c : cases) {
    (overlay()->*c.slot)(c.delta);
    EXPECT_EQ(overlay()->selection().rect(), c.expected) << c.delta;
  }
  // Both sides grow from the last row's 101 x 1: 101 + 50 = 151 and 1 + 60 = 61.
  overlay()->onResizeCornerBotRight(50, 60);
  EXPECT_EQ(overlay()->selection().rect(), QRect(299, 50, 151, 61));
  // 151 - 200 is below 1, so neither the position nor the size may change.
  overlay()->onResizeCornerTopLeft(200, 0);  // refused as a whole
  EXPECT_EQ(overlay()->selection().rect(), QRect(299, 50, 151, 61));
}

TEST_F(OverlayTest, CopyPutsTheSelectionOnTheClipboardAndClosesOnce) {
  dragSelect(QPoint(50, 60), QPoint(250, 160));
  // The spies must exist before the key is sent, because copying emits both signals during the key
  // press.
  QSignalSpy copied(overlay(), &ScreenShot::onMenuCopyClicked);
  QSignalSpy closed(overlay(), &ScreenShot::onClose);
  key(overlay(), Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(copied.size(), 1);
  EXPECT_EQ(copied.at(0).at(0).toInt(), 200);
  EXPECT_EQ(copied.at(0).at(1).toInt(), 100);
  EXPECT_EQ(closed.size(), 1);
  const QImage clip = QApplication::clipboard()->image();
  EXPECT_EQ(clip.size(), QSize(200, 100));
  // Pixel (5, 5) of the clipboard picture is (55, 65) on the screen, which proves that the right
  // region was copied and not only the right size.
  EXPECT_EQ(clip.pixel(5, 5), desktop::FakeDesktopGrabber::patternColor(0, 55, 65));
  overlay()->onMenuCancelClick();  // closed already: no second onClose
  overlay()->close();
  EXPECT_EQ(closed.size(), 1);
  QApplication::processEvents();
}

TEST_F(OverlayTest, AcceptNeedsTheOptionAndDrawingsReachThePicture) {
  // The option changes while the overlay is already open, here and again before the accept slot is
  // called, so the test expects its current value to decide and not the one from construction.
  CaptureOptions::instance()->setEnableAccept(false);
  dragSelect(QPoint(100, 100), QPoint(300, 300));
  // Draw a rectangle through the label in layer coordinates.
  overlay()->editTools()->drawAPolygon();  // the last shape tool: Arrow at first
  overlay()->polygonMenu()->rectangle();
  ASSERT_EQ(overlay()->currentMode(), Rectangle);
  DropRegionPixmap* label = overlay()->selectionLabel();
  // With a tool chosen, a drag on the label has to draw, so moving the selection is switched off.
  EXPECT_TRUE(label->moveDisabled());
  mouse(label, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
  mouse(label, QEvent::MouseMove, QPoint(80, 80), Qt::NoButton, Qt::LeftButton);
  mouse(label, QEvent::MouseButtonRelease, QPoint(80, 80), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(overlay()->editTools()->undoButton()->isEnabled());
  // The rectangle runs from (20, 20) to (80, 80), so (20, 50) lies halfway down its left side. Red
  // is the colour before one has been picked.
  EXPECT_EQ(overlay()->selectedPicture().toImage().pixel(20, 50), QColor(Qt::red).rgb());

  QSignalSpy accepted(overlay(), &ScreenShot::onMenuAcceptActionClick);
  QSignalSpy closed(overlay(), &ScreenShot::onClose);
  // Return is ignored while accepting is off: it neither delivers the picture nor closes the
  // overlay.
  key(overlay(), Qt::Key_Return);
  EXPECT_TRUE(accepted.isEmpty());
  EXPECT_TRUE(closed.isEmpty());
  CaptureOptions::instance()->setEnableAccept(true);
  overlay()->onMenuAcceptClick();
  ASSERT_EQ(accepted.size(), 1);
  EXPECT_EQ(accepted.at(0).at(0).toInt(), 200);
  EXPECT_EQ(QApplication::clipboard()->image().pixel(20, 50), QColor(Qt::red).rgb());
  EXPECT_EQ(closed.size(), 1);
}

TEST_F(OverlayTest, SaveCancelledStaysOpenAndSaveWritesThePng) {
  dragSelect(QPoint(10, 10), QPoint(74, 42));
  QString proposed;
  // An empty path stands for a cancelled dialog. The chooser also records the path proposed to it,
  // so that the default name and folder can be checked without showing a dialog.
  ScreenShot::setSavePathChooser([&](QWidget*, const QString& p) {
    proposed = p;
    return QString();
  });
  QSignalSpy saved(overlay(), &ScreenShot::saveClicked);
  QSignalSpy closed(overlay(), &ScreenShot::onClose);
  key(overlay(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_TRUE(closed.isEmpty());
  EXPECT_TRUE(overlay()->isVisible());
  EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith("Orlix_ScreenShot_"));
  EXPECT_EQ(QFileInfo(proposed).absolutePath(), QDir(desktop::picturesFolder()).absolutePath());

  const QString folder = QDir::temp().filePath("shot-save-test");
  QDir().mkpath(folder);
  const QString path = folder + "/picked.jpg";  // written as PNG whatever the extension
  ScreenShot::setSavePathChooser([&](QWidget*, const QString&) { return path; });
  overlay()->onMenuSaveClick();
  ASSERT_EQ(saved.size(), 1);
  // The signal carries the folder of the saved file and not the full path.
  EXPECT_EQ(saved.at(0).at(0).toString(), folder);
  EXPECT_EQ(closed.size(), 1);
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), "png");
  EXPECT_EQ(reader.read().size(), QSize(64, 32));
}

TEST_F(OverlayTest, ForwardWritesANewPngEachTimeAndAFailedWriteIsNoSuccess) {
  const QString pictures = desktop::picturesFolder();
  ASSERT_FALSE(pictures.isEmpty());
  QStringList paths;
  // Each round uses a new overlay with the same selection, so a repeated file name would show up
  // as equal paths. The size check reads the file back, which proves that it was written before
  // the signal came.
  for (int i = 0; i < 2; ++i) {
    overlay_.reset(new ScreenShot(true, QString()));
    overlay()->show();
    dragSelect(QPoint(10, 10), QPoint(50, 30));
    QSignalSpy forwarded(overlay(), &ScreenShot::onForwardClicked);
    overlay()->onMenuForwardClick();
    ASSERT_EQ(forwarded.size(), 1);
    paths << forwarded.at(0).at(0).toString();
    EXPECT_EQ(QImage(paths.last()).size(), QSize(40, 20));
  }
  EXPECT_NE(paths[0], paths[1]);

  // The pictures folder is a file: nothing can be written.
  QDir(pictures).removeRecursively();
  // A plain file takes the folder's place, so no path below it can be created or opened. It is
  // removed at the end of the test, so that the folder can be made again later.
  QFile blocker(pictures);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  overlay_.reset(new ScreenShot(true, QString()));
  overlay()->show();
  dragSelect(QPoint(10, 10), QPoint(50, 30));
  QSignalSpy forwarded(overlay(), &ScreenShot::onForwardClicked);
  QSignalSpy closed(overlay(), &ScreenShot::onClose);
  overlay()->onMenuForwardClick();
  // A failed write must not look like a success: no path is announced and the overlay stays open,
  // so the selection and its drawings are still there for another try.
  EXPECT_TRUE(forwarded.isEmpty());
  EXPECT_TRUE(closed.isEmpty());
  EXPECT_TRUE(overlay()->isVisible());
  expectWriteFailureShown();
  QFile::remove(pictures);
}

// A drawing tool keeps the selection's size: its handles resize it again once the tool is left.
TEST_F(OverlayTest, TheHandlesResizeTheSelectionOnlyWithoutATool) {
  dragSelect(QPoint(100, 100), QPoint(400, 300));
  const auto edges = overlay()->findChildren<BorderScreenShot*>();
  const auto corners = overlay()->findChildren<CornerScreenshot*>();
  ASSERT_EQ(edges.size(), 4);
  ASSERT_EQ(corners.size(), 4);
  const QRect before = overlay()->selection().rect();
  // The indexes rely on the order in which findChildren returns the handles: the first edge is the
  // left one and the last corner is the bottom right one. Changing the order of these children in
  // the overlay changes what is dragged here.
  auto dragAll = [&] {
    mouse(edges[0], QEvent::MouseMove, QPoint(-20, 2), Qt::NoButton, Qt::LeftButton);  // the left edge
    mouse(corners[3], QEvent::MouseMove, QPoint(25, 25), Qt::NoButton, Qt::LeftButton);  // bottom right
  };
  key(overlay(), Qt::Key_R, Qt::AltModifier);
  dragAll();
  EXPECT_EQ(overlay()->selection().rect(), before);
  key(overlay(), Qt::Key_Escape);  // leaves the tool, keeps the overlay
  ASSERT_TRUE(overlay()->isVisible());
  dragAll();
  // From (100, 100, 300, 200) the result is (80, 100, 340, 220). The left edge adds 20 to the
  // width. The corner adds 20 to each side, although the pointer is at 25 within the handle.
  EXPECT_EQ(overlay()->selection().rect(),
            QRect(before.left() - 20, before.top(), before.width() + 40, before.height() + 20));
}

TEST_F(OverlayTest, AFailedSaveIsShownAndTheOverlayStays) {
  dragSelect(QPoint(10, 10), QPoint(74, 42));
  // Neither folder in this path is created, so opening the file fails and nothing is left behind
  // at the path.
  const QString path = QDir::temp().filePath("shot-no-such-folder/inner/picked.png");
  ScreenShot::setSavePathChooser([&](QWidget*, const QString&) { return path; });
  QSignalSpy saved(overlay(), &ScreenShot::saveClicked);
  QSignalSpy closed(overlay(), &ScreenShot::onClose);
  key(overlay(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_TRUE(closed.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(path));
  expectWriteFailureShown();
}

TEST_F(OverlayTest, EscapeLeavesTheToolFirstThenCloses) {
  click(QPoint(100, 100));
  QSignalSpy closed(overlay(), &ScreenShot::onClose);
  key(overlay(), Qt::Key_T, Qt::AltModifier);
  // The first Escape has a tool to leave and must not close. Only when the mode is None again does
  // the next one reach the overlay itself.
  EXPECT_EQ(overlay()->currentMode(), Text);
  EXPECT_TRUE(overlay()->selectionLabel()->moveDisabled());
  key(overlay(), Qt::Key_Escape);
  EXPECT_EQ(overlay()->currentMode(), None);
  EXPECT_FALSE(overlay()->selectionLabel()->moveDisabled());
  EXPECT_TRUE(closed.isEmpty());
  key(overlay(), Qt::Key_Escape);
  EXPECT_EQ(closed.size(), 1);
}

// Clicks go through the application as a user's would, so an event the clicked widget leaves unhandled
// reaches its parents.
void userClick(QWidget* w) {
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

TEST_F(OverlayTest, PickingAColourKeepsTheToolAndTheDrawingsSurviveOneEscape) {
  dragSelect(QPoint(100, 100), QPoint(400, 300));
  EditTools* bar = overlay()->editTools();
  userClick(bar->shapeGroupButton());
  overlay()->polygonMenu()->rectangle();
  ASSERT_EQ(overlay()->currentMode(), Rectangle);

  // Opening the colour menu replaces the sub menu on show but must not end the drawing mode, or
  // the drag below would move the selection.
  userClick(bar->colorButton());
  ASSERT_TRUE(overlay()->colorSizeMenu()->isVisible());
  EXPECT_EQ(overlay()->currentMode(), Rectangle);
  userClick(overlay()->colorSizeMenu()->swatch(6));  // blue
  EXPECT_EQ(overlay()->currentMode(), Rectangle);
  EXPECT_TRUE(bar->shapeGroupButton()->property("State") == "NoHover");

  // The next drag draws in the new colour instead of moving the selection.
  DropRegionPixmap* label = overlay()->selectionLabel();
  const QPoint labelAt = label->pos();
  mouse(label, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
  mouse(label, QEvent::MouseMove, QPoint(80, 80), Qt::NoButton, Qt::LeftButton);
  mouse(label, QEvent::MouseButtonRelease, QPoint(80, 80), Qt::LeftButton, Qt::NoButton);
  // The unchanged position shows that the drag did not move the label, and the blue pixel on the
  // rectangle's left side shows that it drew instead.
  EXPECT_EQ(label->pos(), labelAt);
  EXPECT_EQ(overlay()->selectedPicture().toImage().pixel(20, 50), QColor("#0000ff").rgb());

  QSignalSpy closed(overlay(), &ScreenShot::onClose);
  key(overlay(), Qt::Key_Escape);
  EXPECT_EQ(overlay()->currentMode(), None);
  EXPECT_TRUE(closed.isEmpty());
  // Escape ends the mode only. The drawing already belongs to the picture and would still be
  // delivered by copy or save.
  EXPECT_EQ(overlay()->selectedPicture().toImage().pixel(20, 50), QColor("#0000ff").rgb());
}

TEST_F(OverlayTest, ColourPickWithoutAToolLeavesTheSelectionAsItIs) {
  dragSelect(QPoint(100, 100), QPoint(400, 300));
  const QRect before = overlay()->selectionLabel()->geometry();
  userClick(overlay()->editTools()->colorButton());
  userClick(overlay()->colorSizeMenu()->swatch(1));
  EXPECT_EQ(overlay()->currentMode(), None);
  EXPECT_EQ(overlay()->selectionLabel()->geometry(), before);
  EXPECT_TRUE(overlay()->actionBar()->isVisible());
}

// The fixture is not used, because each overlay has to be built after the language is set. The
// font's metrics measure the text in a 10000 x 10000 area, large enough that the area does not
// limit the result, and the box must hold that width plus 20 on each side, with 500 x 150 as its
// least size.
TEST(StartHint, BoxHoldsEveryLineOfItsTextInBothLanguages) {
  desktop::FakeDesktopGrabber grabber({QRect(0, 0, 1200, 800)});
  ScreenShot::setGrabber(&grabber);
  ScreenShot::setWindowLister([] { return QVector<desktop::DesktopWindow>(); });
  for (int language : {1, 0}) {
    UiTexts::instance()->setLanguage(language);
    ScreenShot overlay(true, QString());
    ToastScreenShot* hint = overlay.findChild<ToastScreenShot*>();
    ASSERT_NE(hint, nullptr);
    const QFontMetrics metrics(hint->font());
    const QRect text = metrics.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignCenter, hint->text());
    EXPECT_GE(hint->width(), text.width() + 2 * 20) << language;
    EXPECT_GE(hint->height(), text.height()) << language;
    EXPECT_GE(hint->width(), 500);
    EXPECT_GE(hint->height(), 150);
    // Centred on the screen the pointer is on.
    EXPECT_NEAR(hint->x() + hint->width() / 2, 600, 1) << language;
  }
  // The texts are one shared object, so language 1 is put back for the tests that follow.
  UiTexts::instance()->setLanguage(1);
  ScreenShot::setGrabber(nullptr);
}

TEST_F(OverlayTest, KeyboardWidthStepsTable) {
  click(QPoint(100, 100));
  // The rows form one chain, 4, 6, 10 and back, and each row's from value is what the row before
  // it left. The repeated 10 and 4 check that the width stops at both ends. The overlay and the
  // engine each report a width, and the two must agree.
  struct Case {
    int key, from, to;
  } cases[] = {{Qt::Key_Plus, 4, 6},   {Qt::Key_Plus, 6, 10}, {Qt::Key_Plus, 10, 10},
               {Qt::Key_Minus, 10, 6}, {Qt::Key_Minus, 6, 4}, {Qt::Key_Minus, 4, 4}};
  for (const Case& c : cases) {
    ASSERT_EQ(overlay()->lineWidth(), c.from);
    key(overlay(), c.key, Qt::ControlModifier);
    EXPECT_EQ(overlay()->lineWidth(), c.to) << c.key << " from " << c.from;
    EXPECT_EQ(overlay()->engine()->penWidth(), c.to);
  }
}

TEST_F(OverlayTest, ArrowKeysMoveTheSelectionUnlessASubMenuIsShown) {
  click(QPoint(100, 100));
  key(overlay(), Qt::Key_Right);
  key(overlay(), Qt::Key_Down);
  // Each arrow key moves the selection by 5 pixels and keeps its size: one step right and one down
  // lead from (100, 100) to (105, 105).
  EXPECT_EQ(overlay()->selection().rect(), QRect(105, 105, 200, 200));
  overlay()->editTools()->penTools();
  EXPECT_FALSE(overlay()->subMenusHidden());
  EXPECT_TRUE(overlay()->penMenu()->isVisible());
  key(overlay(), Qt::Key_Left);
  EXPECT_EQ(overlay()->selection().rect(), QRect(105, 105, 200, 200));
}

TEST_F(OverlayTest, CopyWithAnOpenTextFinishesOnceTheTextIsDrawn) {
  DropRegionPixmap* label = openTextBox();
  ASSERT_TRUE(label->hasOpenText());
  label->textBox()->setPlainText("Hi");
  QSignalSpy copied(overlay(), &ScreenShot::onMenuCopyClicked);
  key(overlay(), Qt::Key_C, Qt::ControlModifier);
  // Copying cannot finish inside the key press here, so the spy is still empty. The wait below
  // runs the event loop until the signal comes or 10 seconds have passed.
  EXPECT_TRUE(copied.isEmpty());  // the text is drawn on worker threads first
  ASSERT_TRUE(copied.wait(10000));
  EXPECT_EQ(copied.at(0).at(0).toInt(), 300);
  // The copied picture holds the text: some pixel near the anchor is no longer the desktop's.
  const QImage clip = QApplication::clipboard()->image();
  // Glyph shapes depend on the font, so no exact pixel is expected. The search covers x 20 to 79
  // and y 20 to 69 and compares each pixel with the desktop at 100 more in both directions.
  bool drawn = false;
  for (int x = 20; x < 80 && !drawn; ++x)
    for (int y = 20; y < 70 && !drawn; ++y)
      drawn = clip.pixel(x, y) != desktop::FakeDesktopGrabber::patternColor(0, 100 + x, 100 + y);
  EXPECT_TRUE(drawn);
}

TEST_F(OverlayTest, CopyWithAnEmptyTextBoxFinishesAtOnce) {
  DropRegionPixmap* label = openTextBox();
  ASSERT_TRUE(label->hasOpenText());
  QSignalSpy copied(overlay(), &ScreenShot::onMenuCopyClicked);
  key(overlay(), Qt::Key_C, Qt::ControlModifier);
  // An empty box has nothing to draw, so no worker is waited for and the signal comes within the
  // key press.
  EXPECT_EQ(copied.size(), 1);
}

TEST_F(OverlayTest, UndoAndRedoFromTheKeyboard) {
  dragSelect(QPoint(100, 100), QPoint(300, 300));
  key(overlay(), Qt::Key_R, Qt::AltModifier);
  DropRegionPixmap* label = overlay()->selectionLabel();
  mouse(label, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
  mouse(label, QEvent::MouseMove, QPoint(80, 80), Qt::NoButton, Qt::LeftButton);
  mouse(label, QEvent::MouseButtonRelease, QPoint(80, 80), Qt::LeftButton, Qt::NoButton);
  // The label's pixel (20, 50) lies at (120, 150) on the desktop. Undo must bring back exactly
  // this colour there.
  const QRgb desktopPixel = desktop::FakeDesktopGrabber::patternColor(0, 120, 150);
  EXPECT_EQ(overlay()->selectedPicture().toImage().pixel(20, 50), QColor(Qt::red).rgb());
  key(overlay(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(overlay()->selectedPicture().toImage().pixel(20, 50), desktopPixel);
  // The bar is 180 high until something can be redone and grows by 36 for the redo button.
  EXPECT_EQ(overlay()->editTools()->barHeight(), 216);  // redo revealed
  EXPECT_TRUE(overlay()->editTools()->redoButton()->isEnabled());
  key(overlay(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(overlay()->selectedPicture().toImage().pixel(20, 50), QColor(Qt::red).rgb());
  EXPECT_FALSE(overlay()->editTools()->redoButton()->isEnabled());
}

// The engine's three layers and the picture the finish actions would deliver.
struct Pictures {
  QImage base, pen, highlight, selected;
  bool operator==(const Pictures& o) const {
    return base == o.base && pen == o.pen && highlight == o.highlight && selected == o.selected;
  }
};

Pictures picturesOf(ScreenShot* overlay) {
  const ImageProcessing* e = overlay->engine();
  return {e->baseLayer(), e->penLayer(), e->highlightLayer(), overlay->selectedPicture().toImage()};
}

// One gesture of a tool on the selection label, in label coordinates.
struct Gesture {
  const char* name;
  int altKey;
  int width;                // 4, 6 or 10, set with Ctrl+Plus and Ctrl+Minus
  QVector<QPoint> path;     // press at the first point, moves through the others, release at the last
  QString text;             // Text: typed into a box opened at the first point, committed by a click at the last
};

// Chooses the tool by its Alt shortcut, steps the pen to the wanted width and then performs the
// gesture on the label. The width carries over from the gesture before, so it may have to go
// either way; with the three widths 4, 6 and 10, two steps are enough for any change. On return a
// text has been drawn completely.
void drawGesture(ScreenShot* overlay, const Gesture& g) {
  key(overlay, g.altKey, Qt::AltModifier);
  for (int i = 0; i < 2 && overlay->engine()->penWidth() > g.width; ++i) key(overlay, Qt::Key_Minus, Qt::ControlModifier);
  for (int i = 0; i < 2 && overlay->engine()->penWidth() < g.width; ++i) key(overlay, Qt::Key_Plus, Qt::ControlModifier);
  ASSERT_EQ(overlay->engine()->penWidth(), g.width);
  DropRegionPixmap* label = overlay->selectionLabel();
  if (!g.text.isEmpty()) {
    // The engine emits drawTextEnd twice for one text: once when the box is committed and once
    // when the workers have finished.
    QSignalSpy end(overlay->engine(), &ImageProcessing::drawTextEnd);
    mouse(label, QEvent::MouseButtonPress, g.path.first(), Qt::LeftButton, Qt::LeftButton);
    mouse(label, QEvent::MouseButtonRelease, g.path.first(), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(label->hasOpenText());
    label->textBox()->setPlainText(g.text);
    mouse(label, QEvent::MouseButtonPress, g.path.last(), Qt::LeftButton, Qt::LeftButton);
    mouse(label, QEvent::MouseButtonRelease, g.path.last(), Qt::LeftButton, Qt::NoButton);
    // One wait ends at the next emission, so up to two are needed. The size is checked first,
    // because waiting after the second signal would run into the 10 second limit.
    ASSERT_TRUE(end.size() == 2 || end.wait(10000));
    ASSERT_TRUE(end.size() == 2 || end.wait(10000));
    return;
  }
  // The two freehand tools sample the pointer on a timer, so events sent without a pause would
  // give no points between press and release. The other tools follow the move events themselves.
  const bool freehand = g.altKey == Qt::Key_M || g.altKey == Qt::Key_H;
  mouse(label, QEvent::MouseButtonPress, g.path.first(), Qt::LeftButton, Qt::LeftButton);
  for (const QPoint& p : g.path.mid(1)) {
    mouse(label, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    if (freehand) QTest::qWait(45);  // two or more 20 ms samples at each point
  }
  mouse(label, QEvent::MouseButtonRelease, g.path.last(), Qt::LeftButton, Qt::NoButton);
}

// Label coordinates of a 400 x 300 selection at (100, 100) on the 800 x 600 desktop.
const Gesture kGestures[] = {
    {"pen", Qt::Key_M, 4, {{30, 30}, {60, 40}, {90, 90}, {40, 120}}, {}},
    {"wide pen", Qt::Key_M, 10, {{30, 30}, {60, 40}, {90, 90}, {40, 120}}, {}},
    {"highlighter", Qt::Key_H, 10, {{50, 200}, {150, 210}, {250, 180}}, {}},
    {"rectangle", Qt::Key_R, 10, {{40, 40}, {100, 80}, {160, 140}}, {}},
    {"ellipse", Qt::Key_O, 6, {{200, 150}, {120, 60}}, {}},
    {"line", Qt::Key_L, 10, {{20, 280}, {380, 10}}, {}},
    {"line past the desktop's corner", Qt::Key_L, 10, {{20, 20}, {-300, -300}}, {}},
    {"arrow", Qt::Key_A, 10, {{100, 100}, {300, 250}}, {}},
    {"arrow shorter than its head", Qt::Key_A, 10, {{200, 150}, {180, 130}}, {}},
    {"arrow of no length", Qt::Key_A, 10, {{150, 150}, {150, 151}, {150, 150}}, {}},
    {"pixelate", Qt::Key_P, 4, {{60, 60}, {173, 141}}, {}},
    {"text", Qt::Key_T, 10, {{30, 40}, {350, 280}}, QStringLiteral("Wide text line\nsecond\nthird line")},
};

TEST_F(OverlayTest, UndoAndRedoGiveBackTheSamePicturesForEveryTool) {
  // Every gesture gets a new overlay, so history, pen width and layers start the same and a
  // failure points to one tool.
  for (const Gesture& g : kGestures) {
    SCOPED_TRACE(g.name);
    overlay_.reset(new ScreenShot(true, QString()));
    overlay()->show();
    dragSelect(QPoint(100, 100), QPoint(500, 400));
    const Pictures start = picturesOf(overlay());
    // An earlier drawing under the gesture, which undo must keep.
    drawGesture(overlay(), {"under", Qt::Key_R, 4, {{25, 25}, {200, 160}}, {}});
    const Pictures first = picturesOf(overlay());
    // If a gesture changed nothing, all the comparisons below would hold without undo doing any
    // work. The same goes for the check after the second drawing.
    ASSERT_FALSE(first == start);
    drawGesture(overlay(), g);
    const Pictures drawn = picturesOf(overlay());
    ASSERT_FALSE(drawn == first);
    // One step for the rectangle and one for the gesture: a freehand stroke with many samples or a
    // text with several lines still counts once.
    ASSERT_EQ(overlay()->engine()->undoSteps(), 2);
    key(overlay(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(picturesOf(overlay()) == first);
    key(overlay(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(picturesOf(overlay()) == start);
    key(overlay(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(picturesOf(overlay()) == first);
    key(overlay(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(picturesOf(overlay()) == drawn);
    key(overlay(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(picturesOf(overlay()) == first);
  }
}

// Each step keeps the pixels of the layer it changed over the gesture's own extent, not the selection: on a
// full-screen selection of a 1920 x 1080 desktop each gesture costs at most its box widened by six pen widths
// (a short arrow's head reaches five behind its start) at 4 bytes a pixel.
TEST(OverlayHistory, EachStepKeepsOnlyItsGesturesArea) {
  const desktop::FakeDesktopGrabber grabber({QRect(0, 0, 1920, 1080)});
  ScreenShot::setGrabber(&grabber);
  ScreenShot::setWindowLister([] { return QVector<desktop::DesktopWindow>(); });
  {
    ScreenShot overlay(true, QString());
    overlay.show();
    mouse(&overlay, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(&overlay, QEvent::MouseMove, QPoint(1919, 1079), Qt::NoButton, Qt::LeftButton);
    mouse(&overlay, QEvent::MouseButtonRelease, QPoint(1919, 1079), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(overlay.selection().rect().size(), QSize(1919, 1079));
    // The bound grows with each gesture and is never reduced when old steps are dropped at
    // kMaxSteps, so it stays an upper limit for the history.
    qint64 bound = 0;
    int steps = 0;
    for (const Gesture& g : kGestures) {
      SCOPED_TRACE(g.name);
      QRect box;
      for (const QPoint& p : g.path) box |= QRect(p, QSize(1, 1));
      // A text's last point is only the click that commits it, so the path says nothing about its
      // extent. The box is estimated from the first point instead: 400 wide and three lines of at
      // most 60.
      if (!g.text.isEmpty()) box = QRect(g.path.first(), QSize(400, 3 * 60));  // three lines of 36-px text
      const int margin = 6 * g.width + 4;
      // For the rectangle with width 10 the margin is 64. Its box from (40, 40) to (160, 140) is
      // cut at the desktop's edge to 225 x 205 pixels, which allows 4 * 225 * 205 = 184500 bytes.
      const QRect allowed = box.adjusted(-margin, -margin, margin, margin).intersected(QRect(0, 0, 1920, 1080));
      bound += 4 * qint64(allowed.width()) * allowed.height();
      drawGesture(&overlay, g);
      ++steps;
      EXPECT_EQ(overlay.engine()->undoSteps(), std::min(steps, ImageProcessing::kMaxSteps));
      EXPECT_LE(overlay.engine()->historyBytes(), bound);
    }
    EXPECT_GT(overlay.engine()->historyBytes(), 0);
    // 2 << 20 is 2097152 bytes, about a quarter of one full 1920 x 1080 picture at 4 bytes a
    // pixel. A single step that kept the whole desktop would break this limit.
    EXPECT_LT(overlay.engine()->historyBytes(), 2 << 20);
  }
  ScreenShot::setGrabber(nullptr);
}

// A text's outline workers paint images of the text's extent, not of the whole desktop.
TEST(OverlayText, OutlineWorkersPaintOnlyTheTextsArea) {
  const desktop::FakeDesktopGrabber grabber({QRect(0, 0, 1920, 1080)});
  ScreenShot::setGrabber(&grabber);
  ScreenShot::setWindowLister([] { return QVector<desktop::DesktopWindow>(); });
  {
    ScreenShot overlay(true, QString());
    overlay.show();
    mouse(&overlay, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    mouse(&overlay, QEvent::MouseMove, QPoint(1500, 900), Qt::NoButton, Qt::LeftButton);
    mouse(&overlay, QEvent::MouseButtonRelease, QPoint(1500, 900), Qt::LeftButton, Qt::NoButton);
    drawGesture(&overlay, kGestures[std::size(kGestures) - 1]);
    // The engine still reports the size of the workers' images after the text is finished. The
    // limit below is 4 * 500 * 260 = 520000 bytes.
    const qint64 bytes = overlay.engine()->textWorkerBytes();
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 4 * 500 * 260);  // three lines of 36-px text, widened by the pen; the desktop is 8 MB
  }
  ScreenShot::setGrabber(nullptr);
}

// Undo and redo pressed while a text is still being drawn come after the text: it is finished first and undone
// as one step, and the pictures are those of the same drawings made one after the other.
TEST_F(OverlayTest, UndoWhileATextIsDrawnTakesTheTextAwayFirst) {
  const Gesture under{"under", Qt::Key_R, 10, {{10, 10}, {200, 120}}, {}};
  // Opens a text box, fills it and commits it by changing the tool. The first drawTextEnd comes
  // within that key press; with wait set, the second is awaited too, so false returns while the
  // text is still being drawn.
  auto drawText = [this](bool wait) {
    DropRegionPixmap* label = openTextBox();
    label->textBox()->setPlainText("Drawn text\nline two");
    QSignalSpy end(overlay()->engine(), &ImageProcessing::drawTextEnd);
    key(overlay(), Qt::Key_R, Qt::AltModifier);  // the tool change commits the text
    EXPECT_EQ(end.size(), 1);
    if (wait) {
      EXPECT_TRUE(end.size() == 2 || end.wait(10000));
    }
  };
  auto fresh = [this] {
    overlay_.reset(new ScreenShot(true, QString()));
    overlay()->show();
    dragSelect(QPoint(100, 100), QPoint(400, 300));
  };
  // The font's first use in the process may place its glyphs a fraction differently: use it once beforehand.
  dragSelect(QPoint(100, 100), QPoint(400, 300));
  drawGesture(overlay(), under);
  drawText(true);
  // The pictures of the rectangle alone and with the text, drawn one after the other.
  fresh();
  const Pictures start = picturesOf(overlay());
  drawGesture(overlay(), under);
  const Pictures rectangle = picturesOf(overlay());
  drawText(true);
  const Pictures withText = picturesOf(overlay());
  ASSERT_FALSE(withText == rectangle);
  // The same, with undo pressed before the text is drawn.
  fresh();
  drawGesture(overlay(), under);
  QSignalSpy end(overlay()->engine(), &ImageProcessing::drawTextEnd);
  drawText(false);
  // This guards the test itself: if the text were finished already, the undo below would not meet
  // a running drawing.
  ASSERT_EQ(end.size(), 1);  // still drawing
  key(overlay(), Qt::Key_Z, Qt::ControlModifier);
  // Undo finishes the pending text within the key press, which is why the second signal is already
  // there without an event loop.
  EXPECT_EQ(end.size(), 2);
  EXPECT_TRUE(picturesOf(overlay()) == rectangle);
  // Gives anything a worker has left in the event queue time to arrive. A late result must neither
  // signal again nor paint the undone text back.
  QTest::qWait(50);
  EXPECT_EQ(end.size(), 2);
  EXPECT_TRUE(picturesOf(overlay()) == rectangle);
  key(overlay(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(picturesOf(overlay()) == withText);
  key(overlay(), Qt::Key_Z, Qt::ControlModifier);
  key(overlay(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(picturesOf(overlay()) == start);
  key(overlay(), Qt::Key_Y, Qt::ControlModifier);
  key(overlay(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(picturesOf(overlay()) == withText);
  // Redo pressed while a text is drawn, after both drawings were undone: the text is drawn first, which ends the
  // redo history, so the redo gives nothing back and one undo leaves the start.
  key(overlay(), Qt::Key_Z, Qt::ControlModifier);
  key(overlay(), Qt::Key_Z, Qt::ControlModifier);
  QSignalSpy end2(overlay()->engine(), &ImageProcessing::drawTextEnd);
  drawText(false);
  key(overlay(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(end2.size(), 2);
  // Both earlier drawings were undone, so the new text is the only step, and the two steps that
  // could have been redone are gone.
  EXPECT_EQ(overlay()->engine()->undoSteps(), 1);
  EXPECT_EQ(overlay()->engine()->redoSteps(), 0);
  key(overlay(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(picturesOf(overlay()) == start);
}

TEST_F(OverlayTest, SubMenuTimerRunsWhileAMenuIsShown) {
  click(QPoint(100, 100));
  // The timer is found by its interval of 5000 ms, as the overlay's children are searched for it
  // by type alone. If that interval changes, this search must change with it, or the assertion
  // below fails.
  auto* timer = [this]() -> QTimer* {
    for (QTimer* t : overlay()->findChildren<QTimer*>()) {
      if (t->interval() == 5000) return t;
    }
    return nullptr;
  }();
  ASSERT_TRUE(timer);
  overlay()->editTools()->colorSize();
  EXPECT_TRUE(overlay()->colorSizeMenu()->isVisible());
  EXPECT_TRUE(timer->isActive());
  // While its menu is open the button does not react to hovering. Hiding the menu has to turn this
  // on again, which is checked at the end together with the stopped timer.
  EXPECT_FALSE(overlay()->editTools()->colorButton()->enableHover());
  overlay()->onStopSubMenuTimer();  // the pointer is on the menu
  EXPECT_FALSE(timer->isActive());
  overlay()->onStartSubMenuTimer();  // and left it
  EXPECT_TRUE(timer->isActive());
  overlay()->onHideSubTools();
  EXPECT_FALSE(overlay()->colorSizeMenu()->isVisible());
  EXPECT_FALSE(timer->isActive());
  EXPECT_TRUE(overlay()->editTools()->colorButton()->enableHover());
  EXPECT_EQ(overlay()->editTools()->openSubMenu(), None);
}

// The second screen starts at x -800, and an overlay cannot have negative coordinates of its own,
// so desktop positions are shifted by 800: overlay x 900 is column 100 of the primary screen and
// overlay x 100 is column 100 of the left one.
TEST(OverlayScreens, ScreenLeftOfThePrimaryShiftsTheOverlay) {
  const desktop::FakeDesktopGrabber grabber({QRect(0, 0, 800, 600), QRect(-800, 0, 800, 600)});
  ScreenShot::setGrabber(&grabber);
  ScreenShot::setWindowLister([] { return QVector<desktop::DesktopWindow>(); });
  {
    ScreenShot overlay(true, QString());
    overlay.show();
    EXPECT_EQ(overlay.desktopOffset(), QPoint(800, 0));
    EXPECT_EQ(overlay.size(), QSize(1600, 600));
    EXPECT_EQ(overlay.workingImage().toImage().pixel(900, 10), desktop::FakeDesktopGrabber::patternColor(0, 100, 10));
    EXPECT_EQ(overlay.workingImage().toImage().pixel(100, 10), desktop::FakeDesktopGrabber::patternColor(1, 100, 10));
    // A click on the left screen near its right edge: the box turns back onto that screen.
    const QPoint at(700, 100);  // overlay coordinates
    // The events are built by hand so that the global position is surely (-100, 100), on the left
    // screen. The mouse helper would derive it from where the window really lies.
    QMouseEvent press(QEvent::MouseButtonPress, at, at - QPoint(800, 0), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&overlay, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at - QPoint(800, 0), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&overlay, &release);
    // The edge that counts is that of the left screen, at overlay x 800, not the overlay's own at
    // 1600: 700 + 200 passes 800, so the box starts at 500.
    EXPECT_EQ(overlay.selection().rect(), QRect(500, 100, 200, 200));
    EXPECT_EQ(overlay.selectedPicture().toImage().pixel(0, 0), desktop::FakeDesktopGrabber::patternColor(1, 500, 100));
  }
  ScreenShot::setGrabber(nullptr);
}

TEST_F(OverlayTest, RightClickCancels) {
  QSignalSpy closed(overlay(), &ScreenShot::onClose);
  mouse(overlay(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
  mouse(overlay(), QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton, Qt::NoButton);
  // Press and release together must close the overlay once, even though nothing has been selected
  // yet.
  EXPECT_EQ(closed.size(), 1);
  EXPECT_FALSE(overlay()->isVisible());
}

}  // namespace
}  // namespace shot
