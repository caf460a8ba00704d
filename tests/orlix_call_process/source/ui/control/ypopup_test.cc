/*
 * Checks the two kinds of popup through their forms, results and lifetimes. Popups from the make
 * functions show themselves, delete themselves once finished and allow one open popup per body
 * text; those built with a constructor are shown and deleted by the caller. A popup without a
 * parent is a window of its own and cascades, while one with a parent is embedded and follows it.
 * Deletions are deferred, so tests flush them before checking that a popup is gone.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/yimagepopup.h"
#include "orlix_call_process/source/ui/control/ypopup.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace {

using rora_call::LocalizedTextTable;

// Carries out pending deleteLater() calls, which would otherwise wait for an event loop that these
// tests do not run.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Gives the table's text in the language set at the moment of the call.
QString popupTextOf(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

// Runs each test in a known language and closes what a test left open.
class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override { LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish); }
  // Open popups hold their body text, so one left over would make a later test's factory return
  // null. Rejecting them frees the texts for the next test.
  void TearDown() override {
    // Lists windows only. An embedded popup is not among them; it goes with its parent widget.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* popup = qobject_cast<YPopup*>(widget)) popup->reject();
    }
    flushDeletes();
    LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  }
};

// One way of building a popup together with the texts expected on its form.
struct ButtonCase {
  const char* name;
  int language;
  // A function and not a ready popup, because each row is built twice, once to accept and once to
  // refuse.
  std::function<YPopup*()> make;
  bool ownedByCaller;  // built with a constructor, not a factory
  QString title, cancel, accept;
  // False for the one-button kinds, whose Cancel button still has its text but is hidden.
  bool cancelShown;
};

TEST_F(PopupTest, ButtonTextsAndResultsPerKind) {
  const ButtonCase cases[] = {
      {"message", 1, [] { return makeMessagePopup(110, 128, 111, nullptr); }, false, "Notification", "Dismiss", "OK",
       false},
      {"single-button name", 1, [] { return makeSingleButtonPopup(110, 128, 111, nullptr); }, false, "Notification",
       "Dismiss", "OK", false},
      {"formatted", 1, [] { return makeNamePopup(56, 57, "Ann", 111, nullptr); }, false, "Call interrupted",
       "Dismiss", "OK", false},
      {"form texts, English", 1, [] { return new YPopup(118, 24, nullptr); }, true, "Device problem", "Dismiss",
       "Setting", true},
      {"form texts, Vietnamese", 0, [] { return new YPopup(118, 24, nullptr); }, true,
       QString::fromUtf8("Lỗi thiết bị"), QString::fromUtf8("Bỏ qua"), QString::fromUtf8("Cài đặt"), true},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // In a one-button row the second pass finds Cancel hidden and closes the popup with reject(),
    // so both ways of finishing are covered for every row.
    for (const bool accept : {true, false}) {
      // Set before building, since the popup takes its texts when it is made.
      LocalizedTextTable::setLanguage(c.language);
      YPopup* popup = c.make();
      ASSERT_NE(popup, nullptr);
      QPointer<YPopup> alive = popup;
      // The factories show the popup themselves, the constructor does not. Button visibility can
      // be judged only after this.
      if (c.ownedByCaller) popup->show();
      EXPECT_EQ(popup->form().lblTittle->text(), c.title);
      EXPECT_EQ(popup->form().btnCancel->text(), c.cancel);
      EXPECT_EQ(popup->form().btnSetting->text(), c.accept);
      EXPECT_EQ(popup->form().btnCancel->isVisible(), c.cancelShown);
      EXPECT_EQ(popup->windowTitle(), "Dialog");
      QSignalSpy accepted(popup, &YPopup::btnAcceptClicked);
      QSignalSpy finished(popup, &QDialog::finished);
      QPushButton* button = accept ? popup->form().btnSetting : popup->form().btnCancel;
      // Read while the popup is open, because once it closes its buttons no longer count as
      // visible.
      const bool clickable = button->isVisible();
      if (clickable) {
        QTest::mouseClick(button, Qt::LeftButton);
      } else {
        popup->reject();  // a one-button popup closed by its close button
      }
      ASSERT_EQ(finished.size(), 1);
      // For "message" the first pass clicks OK and gives 1; the second has accept false and gives
      // 0.
      const bool wasAccepted = accept && clickable;
      EXPECT_EQ(finished.at(0).at(0).toInt(), wasAccepted ? 1 : 0);
      // btnAcceptClicked comes from factory popups only. A caller that built its own popup relies
      // on the result code.
      EXPECT_EQ(accepted.size(), c.ownedByCaller ? 0 : (wasAccepted ? 1 : 0));
      flushDeletes();
      // A factory popup must be gone after the flush, while a constructed one must still be there
      // and is deleted here.
      if (c.ownedByCaller) {
        ASSERT_FALSE(alive.isNull());  // its owner reads the result and deletes it
        delete popup;
      } else {
        EXPECT_TRUE(alive.isNull());
      }
    }
  }
}

TEST_F(PopupTest, FormattedBodyKeepsTheNameAcrossLanguagesAndShowsItAsPlainText) {
  // The name holds markup, an ampersand and a format specifier. All of it must appear literally,
  // neither rendered as HTML nor taken as part of the format.
  const QString name = "<b>Eve</b> & 100%ls";
  YPopup* popup = makeNamePopup(56, 57, name, 111, nullptr);
  ASSERT_NE(popup, nullptr);
  QLabel* body = popup->form().labelContent;
  EXPECT_EQ(body->text(), name + " received another call. You can call back after a few minutes");
  EXPECT_EQ(body->textFormat(), Qt::PlainText);

  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  // The popup keeps the name and fills it into the new language's text, so the same label shows
  // the Vietnamese sentence with the name unchanged.
  popup->updateLanguage();
  EXPECT_EQ(body->text(), name + QString::fromUtf8(" đã nhận một cuộc gọi khác.\nBạn có thể gọi lại sau ít phút nữa"));
  EXPECT_EQ(popup->form().lblTittle->text(), QString::fromUtf8("Cuộc gọi bị gián đoạn"));
  EXPECT_EQ(popup->form().btnSetting->text(), QString::fromUtf8("ĐÃ HIỂU"));
}

TEST_F(PopupTest, AnEmptyNameFillsNothingRatherThanShowingThePlaceholder) {
  YPopup* popup = makeNamePopup(56, 57, QString(), 111, nullptr);
  ASSERT_NE(popup, nullptr);
  // The text begins with the blank that follows the name, which shows that the placeholder was
  // replaced by nothing.
  EXPECT_EQ(popup->form().labelContent->text(), " received another call. You can call back after a few minutes");
}

TEST_F(PopupTest, RichBodiesStayRich) {
  YPopup* popup = makeMessagePopup(182, 185, 111, nullptr);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->form().labelContent->text(), popupTextOf(185));
  // Qt::AutoText lets the label detect markup by itself, unlike the popups with a name, which are
  // forced to plain text.
  EXPECT_EQ(popup->form().labelContent->textFormat(), Qt::AutoText);
}

// A factory returns null while a popup with the same body text is open. Title, button and name
// play no part: 56 with body 128 is refused because 128 is on screen.
TEST_F(PopupTest, OnePopupPerTextUntilItIsClosed) {
  YPopup* first = makeMessagePopup(110, 128, 111, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(makeMessagePopup(110, 128, 111, nullptr), nullptr);
  EXPECT_EQ(makeNamePopup(56, 128, "Ann", 111, nullptr), nullptr);  // the key is the body text
  YPopup* other = makeMessagePopup(182, 185, 111, nullptr);
  ASSERT_NE(other, nullptr);
  first->reject();
  // Allowed because the popup still exists until the deferred deletion is flushed. After the flush
  // the pointer must not be used.
  first->reject();  // a second finish changes nothing
  flushDeletes();
  YPopup* again = makeMessagePopup(110, 128, 111, nullptr);
  ASSERT_NE(again, nullptr);
  // Body 186 differs from the two bodies still open, 128 and 185, so this popup is made beside
  // them.
  EXPECT_NE(makeMessagePopup(183, 186, 111, nullptr), nullptr);
}

TEST_F(PopupTest, AnEmbeddedPopupGoesWithItsParentAndFreesItsText) {
  auto window = std::make_unique<QWidget>();
  window->resize(800, 600);
  window->show();
  QPointer<YPopup> popup = makeNamePopup(56, 57, "Ann", 111, window.get());
  ASSERT_FALSE(popup.isNull());
  // Destroys the popup as a child, with no button pressed and no reject(). The body text must be
  // released on this path as well.
  window.reset();
  EXPECT_TRUE(popup.isNull());
  EXPECT_NE(makeNamePopup(56, 57, "Ann", 111, nullptr), nullptr);
}

TEST_F(PopupTest, TopLevelPopupsCascadeByTheNumberOpen) {
  // Three different body texts, since popups sharing one could not be open together.
  const std::function<YPopup*()> makers[] = {
      [] { return makeMessagePopup(110, 128, 111, nullptr); },
      [] { return makeMessagePopup(182, 185, 111, nullptr); },
      [] { return makeNamePopup(183, 186, "Ann", 111, nullptr); },
  };
  // Where each lands while it is the only one open.
  std::vector<QPoint> alone;
  // Each popup has its own size and so its own starting place. Measuring each one alone leaves
  // only the cascade step to compare later.
  for (const auto& make : makers) {
    YPopup* popup = make();
    ASSERT_NE(popup, nullptr);
    alone.push_back(popup->pos());
    popup->reject();
    flushDeletes();
  }
  std::vector<YPopup*> open;
  for (const auto& make : makers) open.push_back(make());
  ASSERT_TRUE(open[0] && open[1] && open[2]);
  // The step is 10 pixels right and down for each popup already open: offsets 0, 10 and 20 for the
  // first, second and third.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(open[i]->pos(), alone[i] + QPoint(10, 10) * i) << i;
  EXPECT_TRUE(open[0]->isWindow());
  EXPECT_TRUE(open[0]->form().btnExit->isVisible());
  EXPECT_TRUE(open[0]->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(open[0]->windowFlags() & Qt::FramelessWindowHint);

  QSignalSpy finished(open[1], &QDialog::finished);
  QTest::mouseClick(open[1]->form().btnExit, Qt::LeftButton);  // the close button rejects
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
  flushDeletes();
  YPopup* again = makers[1]();
  ASSERT_NE(again, nullptr);
  // The offset follows the number open, not the popup's former place: it stood at +10 before and
  // is now at +20, the same step as the third.
  EXPECT_EQ(again->pos(), alone[1] + QPoint(20, 20));  // two still open
}

TEST_F(PopupTest, EmbeddedPopupFollowsItsParentAndClosesOnAPressOutside) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  YPopup* popup = makeNamePopup(56, 57, "Ann", 111, &window);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->isWindow());
  EXPECT_TRUE(popup->isVisible());
  EXPECT_FALSE(popup->form().btnExit->isVisible());
  EXPECT_TRUE(popup->form().labelContent->wordWrap());
  // With the window 800 wide the popup may grow to 780, which leaves 20 pixels free.
  EXPECT_EQ(popup->maximumWidth(), 780);
  // Centred on the window, 60 pixels higher, and again after each resize.
  auto centredAt = [popup](QPoint centre) {
    QRect area = popup->geometry();
    area.moveCenter(centre);
    return area.topLeft() - QPoint(0, 60);
  };
  EXPECT_EQ(popup->pos(), centredAt(window.rect().center()));
  window.resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(popup->pos(), centredAt(window.rect().center()));
  // Rules out a popup that never moved: the window's centre went from (399, 299) to (499, 349).
  EXPECT_NE(popup->pos(), centredAt(QRect(0, 0, 800, 600).center()));

  QSignalSpy finished(popup, &QDialog::finished);
  // Presses on the popup or on a widget inside it must not count as outside.
  QTest::mousePress(popup->form().labelContent, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mousePress(popup, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(finished.size(), 0);
  QPointer<YPopup> alive = popup;
  // The point (5, 5) lies in the window's corner, away from the centred popup. The press closes it
  // with result 0.
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
  flushDeletes();
  EXPECT_TRUE(alive.isNull());
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(5, 5));  // nothing left listening
}

// The hidden Cancel button keeps its space, so the single button stands where it would stand in a
// pair.
TEST_F(PopupTest, OneButtonPopupKeepsItsButtonOnTheRight) {
  YPopup* single = makeMessagePopup(110, 128, 111, nullptr);
  // Built with the constructor, so it does not delete itself and needs an owner here.
  auto pair = std::make_unique<YPopup>(118, 24, nullptr);  // both buttons
  // Showing it runs the layout. Before that the button geometries compared below would not be
  // settled.
  pair->show();
  ASSERT_NE(single, nullptr);
  EXPECT_FALSE(single->form().btnCancel->isVisible());
  EXPECT_TRUE(single->form().btnCancel->sizePolicy().retainSizeWhenHidden());
  EXPECT_EQ(single->form().btnCancel->minimumWidth(), 300);
  const QRect button = single->form().btnSetting->geometry();
  // The hidden button alone reserves 300 pixels, so the visible one cannot start left of 306.
  EXPECT_GE(button.left(), 6 + 300);
  // QRect::right() is the last pixel inside the rectangle, left + width - 1. The extra 1 turns the
  // difference into the 16 free pixels beside the button.
  EXPECT_EQ(single->form().groupButton->width() - button.right() - 1, 16);
  EXPECT_LT(pair->form().btnCancel->geometry().right(), pair->form().btnSetting->geometry().left());
}

TEST_F(PopupTest, ImagePopupOverItsParentWithTheSoundChoice) {
  QWidget window;
  window.resize(900, 700);
  window.move(40, 30);
  window.show();
  // On the heap so that it can be deleted while its window still exists, which shows that the
  // overlay goes with the popup.
  auto* popup = new rora_call::YImagePopup(100, 200, &window);
  QPointer<QFrame> overlay = popup->overlayFrame();
  ASSERT_FALSE(overlay.isNull());
  // The overlay is a child inside the window, while the popup is a window of its own. The popup's
  // position is therefore in screen coordinates.
  EXPECT_FALSE(overlay->isWindow());
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->size(), QSize(900, 700));
  EXPECT_EQ(overlay->styleSheet(), "background-color: rgba(0,0,0,190);");
  EXPECT_EQ(popup->size(), QSize(450, 423));
  // The window's area is mapped to the screen first, because the popup's geometry is global.
  EXPECT_EQ(popup->geometry().center(), QRect(window.mapToGlobal(QPoint(0, 0)), window.size()).center());
  EXPECT_EQ(popup->windowType(), Qt::Popup);

  const auto& ui = popup->form();
  EXPECT_EQ(ui.btnAccept->text(), "Share screen");
  EXPECT_EQ(ui.btnCancel->text(), "Cancel");
  EXPECT_EQ(ui.lblTittle->text(), "Notification");
  EXPECT_EQ(ui.lblContent->text(), "Your camera will be turned off during screen sharing");
  EXPECT_TRUE(ui.lblContent->wordWrap());
  // The popup has not been shown, so isVisible() would be false for any child. isVisibleTo() tells
  // whether the button would appear with it.
  EXPECT_FALSE(ui.btnExit->isVisibleTo(popup));
  EXPECT_EQ(ui.lblImage->pixmap(Qt::ReturnByValue).width(), 243);
  ASSERT_NE(popup->checkBoxWidget(), nullptr);
  EXPECT_EQ(popup->checkBoxWidget()->text(), "Share computer sound");
  EXPECT_EQ(popup->checkBoxWidget()->pos(), QPoint(30, 300));

  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  popup->updateLanguage();
  EXPECT_EQ(ui.btnAccept->text(), QString::fromUtf8("Bắt đầu trình chiếu"));
  EXPECT_EQ(ui.btnCancel->text(), QString::fromUtf8("Hủy"));
  EXPECT_EQ(popup->checkBoxWidget()->text(), QString::fromUtf8("Chia sẻ âm thanh máy tính"));

  QSignalSpy states(popup, &rora_call::YImagePopup::checkBoxChanged);
  // Plays the part of the popup's owner, who learns the choice from the signal while exec() is
  // still running.
  bool shareSound = false;
  QObject::connect(popup, &rora_call::YImagePopup::checkBoxChanged, [&](int state) { shareSound = state != 0; });
  // exec() blocks until the popup closes, so the clicks are queued beforehand and run once its
  // event loop has started.
  QTimer::singleShot(0, popup, [popup] {
    popup->checkBoxWidget()->setChecked(true);
    QTest::mouseClick(popup->form().btnAccept, Qt::LeftButton);
  });
  EXPECT_EQ(popup->exec(), 1);
  ASSERT_EQ(states.size(), 1);
  // The signal carries a Qt::CheckState, where 2 is Qt::Checked and not a plain true.
  EXPECT_EQ(states.at(0).at(0).toInt(), 2);
  EXPECT_TRUE(shareSound);

  // The same popup is run a second time; Cancel ends it with 0, and the popup and its overlay
  // still exist.
  QTimer::singleShot(0, popup, [popup] { QTest::mouseClick(popup->form().btnCancel, Qt::LeftButton); });
  EXPECT_EQ(popup->exec(), 0);
  EXPECT_TRUE(overlay->isVisible());  // the parent stays dark until the popup goes
  delete popup;
  EXPECT_TRUE(overlay.isNull());
}

// A null parent gives no overlay, and -1 in place of a text id gives no check box.
TEST_F(PopupTest, ImagePopupPressOutsideRejects) {
  rora_call::YImagePopup popup(100, -1, nullptr);
  EXPECT_EQ(popup.overlayFrame(), nullptr);
  EXPECT_EQ(popup.checkBoxWidget(), nullptr);
  // The check box is not merely hidden: no such child exists at all.
  EXPECT_EQ(popup.findChild<QCheckBox*>(), nullptr);
  popup.move(100, 100);
  EXPECT_EQ(popup.pos(), QPoint(100, 100));  // nothing re-centres it
  popup.show();
  QSignalSpy finished(&popup, &QDialog::finished);
  QTest::mousePress(&popup, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(finished.size(), 0);
  // x = 600 lies beyond the popup's right edge. The press is sent to the popup itself, which must
  // compare the position with its own area and reject.
  QTest::mousePress(&popup, Qt::LeftButton, {}, QPoint(600, 20));
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
}

}  // namespace
