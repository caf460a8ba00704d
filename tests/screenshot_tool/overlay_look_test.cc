// The overlay as a user sees it on a real X server: pictures read back from the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>

#include "platform/desktop/desktop_grab.h"
#include "platform/desktop/qt_translation.h"
#include "screenshot_tool/common/ui_texts.h"
#include "screenshot_tool/editor/edit_tools.h"
#include "screenshot_tool/editor/screenshot.h"
#include "screenshot_tool/editor/selection_widgets.h"
#include "screenshot_tool/widgets/widget_kit.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

namespace shot {
namespace {

// The whole screen as it is shown; also written to $SHOT_LOOK_DIR/<name>.png when that is set.
QImage screenPicture(const char* name) {
  // Pending paints run first, then the wait gives the X server time to show them; without it the
  // grab could hold the previous state.
  QApplication::processEvents();
  QTest::qWait(50);
  const QImage picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QByteArray dir = qgetenv("SHOT_LOOK_DIR");
  if (!dir.isEmpty()) picture.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString(name) + ".png"));
  // One common pixel format lets two pictures be compared directly.
  return picture.convertToFormat(QImage::Format_RGB32);
}

QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// QRect's bottom() and right() are inclusive, hence <=. A flat area gives 1, so a higher count
// means something is drawn there.
int distinctColours(const QImage& image, const QRect& r) {
  QSet<QRgb> seen;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
  return seen.size();
}

// Mean grey from 0 (black) to 255 (white). The rectangle must not be empty, since its area is the
// divisor.
double meanLuma(const QImage& image, const QRect& r) {
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) sum += qGray(image.pixel(x, y));
  return sum / (r.width() * r.height());
}

bool samePixels(const QImage& a, const QImage& b, const QRect& r) { return a.copy(r) == b.copy(r); }

// Shows a fresh overlay for each test over a fake grabbed desktop, while the pictures checked come
// from the real X screen. Tests drag out a selection first when they need the bars.
class OverlayLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    applyStyleSheet(qApp);
    ScreenShot::setGrabber(&grabber_);
    ScreenShot::setWindowLister([] { return QVector<desktop::DesktopWindow>(); });
    // These switches sit on a shared instance and are set before the overlay is built; the hover
    // test counts six action buttons with both on.
    CaptureOptions::instance()->setEnableAccept(true);
    CaptureOptions::instance()->setEnableSend2Me(true);
    // Parks the pointer outside the area the tests select, so that no button starts out hovered.
    QCursor::setPos(5, 700);
    overlay_.reset(new ScreenShot(true, QString()));
    overlay_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay_.get()));
  }
  void TearDown() override {
    // The overlay goes first, while the grabber it was given is still registered and alive.
    overlay_.reset();
    ScreenShot::setGrabber(nullptr);
  }
  // A left-button drag on a widget.
  static void drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    for (QPoint at : {(from + to) / 2, to}) {
      // The move is built by hand to carry the held left button; the changed button is NoButton
      // because a move presses nothing. From (200, 150) to (600, 450) the moves land on (400, 300)
      // and then on the end point.
      QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    QApplication::processEvents();
  }
  void select(QPoint from, QPoint to) { drag(overlay_.get(), from, to); }
  // The icon area of a bar button on the screen.
  static QRect iconArea(const CustomPushButton* button) {
    // The button must have a child label of this name, as the result is used without a null check.
    const QLabel* icon = button->findChild<QLabel*>("TransWg");
    return onScreen(icon);
  }
  // One screen of the same 1024 × 768 size that main() asks of Xvfb.
  desktop::FakeDesktopGrabber grabber_{{QRect(0, 0, 1024, 768)}};
  std::unique_ptr<ScreenShot> overlay_;
};

TEST_F(OverlayLookTest, ToolBarIconsAreDrawnAndShowTheActiveAndDisabledTool) {
  select(QPoint(200, 150), QPoint(600, 450));
  EditTools* bar = overlay_->editTools();
  ASSERT_TRUE(bar->isVisible());
  const QImage before = screenPicture("toolbar");
  // Four colours or more rule out an empty or single-coloured icon area.
  for (CustomPushButton* button : {bar->textButton(), bar->penGroupButton(), bar->shapeGroupButton(), bar->undoButton()})
    EXPECT_GE(distinctColours(before, iconArea(button)), 4) << button->toolTip().toStdString();

  QTest::keyClick(overlay_.get(), Qt::Key_T, Qt::AltModifier);
  const QImage textChosen = screenPicture("toolbar_text");
  // Only the chosen tool's icon may change; the shape icon serves as the control.
  EXPECT_FALSE(samePixels(before, textChosen, iconArea(bar->textButton())));
  EXPECT_TRUE(samePixels(before, textChosen, iconArea(bar->shapeGroupButton())));

  // The undo icon changes once something can be undone.
  QTest::keyClick(overlay_.get(), Qt::Key_Escape);
  QTest::keyClick(overlay_.get(), Qt::Key_R, Qt::AltModifier);
  DropRegionPixmap* label = overlay_->selectionLabel();
  // The points are relative to the selection label, not to the screen, so the shape is drawn
  // inside the selection.
  drag(label, QPoint(30, 30), QPoint(90, 90));
  ASSERT_TRUE(bar->undoButton()->isEnabled());
  const QImage drawn = screenPicture("toolbar_undo");
  EXPECT_FALSE(samePixels(before, drawn, iconArea(bar->undoButton())));
  // The enabled icon must be brighter than the disabled one, not merely different.
  EXPECT_GT(meanLuma(drawn, iconArea(bar->undoButton())), meanLuma(before, iconArea(bar->undoButton())));
}

TEST_F(OverlayLookTest, EveryActionBarButtonShowsItsHover) {
  select(QPoint(200, 150), QPoint(600, 450));
  MenuScreenShot* bar = overlay_->actionBar();
  ASSERT_TRUE(bar->isVisible());
  const QList<CustomPushButton*> buttons = bar->findChildren<CustomPushButton*>();
  ASSERT_EQ(buttons.size(), 6);
  const QImage still = screenPicture("actionbar");
  for (CustomPushButton* button : buttons) {
    EXPECT_GE(distinctColours(still, iconArea(button)), 4) << button->toolTip().toStdString();
    const QRect r = onScreen(button);
    // Both the server's pointer and Qt's own mouse event are moved, then the loop waits up to 100
    // × 20 ms for Qt to report the button as hovered.
    QCursor::setPos(r.center());
    QTest::mouseMove(button, button->rect().center());
    for (int i = 0; i < 100 && !button->underMouse(); ++i) QTest::qWait(20);
    ASSERT_TRUE(button->underMouse()) << button->toolTip().toStdString();
    const QImage hovered = screenPicture(("actionbar_hover_" + button->toolTip().left(4)).toUtf8().constData());
    // The background beside the icon darkens under the pointer.
    const QRect edge(r.left() + 1, r.top() + 2, 3, r.height() - 4);
    // The strip is three pixels wide and one in from the left edge, clear of the icon. The margin
    // of 2 grey levels keeps tiny differences from passing as a hover.
    EXPECT_LT(meanLuma(hovered, edge), meanLuma(still, edge) - 2) << button->toolTip().toStdString();
    // Leaves the bar again so the next button is entered from outside.
    QCursor::setPos(5, 700);
    QTest::mouseMove(overlay_.get(), QPoint(5, 700));
  }
}

TEST_F(OverlayLookTest, SaveDialogKeepsTheDesktopLookAndSpeaksTheSessionsLanguage) {
  // Qt has no Vietnamese catalogue: its texts stay English. German is there.
  EXPECT_FALSE(desktop::installQtTranslation(QLocale(QLocale::Vietnamese, QLocale::Vietnam)));
  EXPECT_EQ(QFileDialog::tr("Save As"), QStringLiteral("Save As"));
  ASSERT_TRUE(desktop::installQtTranslation(QLocale(QLocale::German, QLocale::Germany)));
  const QString title = QFileDialog::tr("Save As");
  EXPECT_NE(title, QStringLiteral("Save As"));

  select(QPoint(200, 150), QPoint(600, 450));
  QString seenTitle;
  bool ownWindow = false;
  // Stays at -1 when no visible header is found, which fails the brightness check below.
  double headerLuma = -1;
  QString sheet = QStringLiteral("unset");
  QTimer poll;
  // The save call blocks while its modal dialog is open, so the dialog is inspected from a timer
  // that fires in the dialog's own event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // Stopped before the wait below, which handles events and would otherwise let this handler run
    // again inside itself.
    poll.stop();
    QTest::qWait(100);
    seenTitle = dialog->windowTitle();
    ownWindow = dialog->parentWidget() == nullptr;
    for (QHeaderView* header : dialog->findChildren<QHeaderView*>()) {
      if (!header->isVisible()) continue;
      const QImage shown = screenPicture("save_dialog");
      // Two pixels are trimmed from each side to leave the header's border out of the mean.
      headerLuma = meanLuma(shown, onScreen(header).adjusted(2, 2, -2, -2));
      break;
    }
    // Closing the dialog is what lets onMenuSaveClick() return; rejecting it saves nothing.
    dialog->reject();
  });
  poll.start(20);
  overlay_->onMenuSaveClick();
  poll.stop();
  // Put back before the checks, so later tests do not inherit the German texts.
  desktop::installQtTranslation(QLocale::c());

  EXPECT_EQ(seenTitle, title);
  EXPECT_TRUE(ownWindow);
  // The column header is drawn by the desktop's style, light, not left transparent over black.
  EXPECT_GT(headerLuma, 128);
  // A cancelled save must leave the overlay open.
  EXPECT_FALSE(overlay_->isHidden());
}

TEST_F(OverlayLookTest, CursorIsACrosshairWithItsHotSpotInTheCentre) {
  const QCursor cursor = overlay_->cursor();
  const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(30, 30));
  EXPECT_EQ(cursor.hotSpot(), QPoint(15, 15));
  // The aimed-at pixel and the corners stay clear; the arms are dark with a light edge.
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(29, 29)), 0);
  // Two pixels above the hot spot is still clear, so the arms stop short of the centre.
  EXPECT_EQ(qAlpha(image.pixel(15, 13)), 0);
  EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
  // Column 15 is the dark line of the upper arm and column 14 its light edge; (25, 15) lies on the
  // right arm.
  EXPECT_EQ(qAlpha(image.pixel(15, 5)), 255);
  EXPECT_LT(qGray(image.pixel(15, 5)), 60);
  EXPECT_GT(qGray(image.pixel(14, 5)), 200);
  EXPECT_LT(qGray(image.pixel(25, 15)), 60);
}

}  // namespace
}  // namespace shot

int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv, 1024, 768); }
