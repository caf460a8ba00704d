/*
 * Drives two modal popups with clicks and checks the signals, sizes, text and pixels that result.
 * The popups are children of an 800 x 600 window that the fixture shows first. The host transfer
 * fixture records three signals as strings in one vector, so comparing the whole vector also
 * proves that none of the three fired in excess. The ban fixture listens to the shared
 * SignalSender instead, because that popup's answer leaves through it. A ban popup can go away
 * after its button is clicked, so the tests watch it through a QPointer or stop using it from then
 * on.
 */
#include "kestro_process/source/ui/control/hosttransfer/yhosttransferpopup.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/hosttransfer/popupbansharescreen.h"
#include "kestro_process/source/ui/kit/yconfirm.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "tests/kestro_process/source/ui/control/screenshot.h"

namespace kestro_native {
namespace {

// Fills in just the id and the name, which is all these tests look at; the other fields keep their
// defaults.
RoomUserPtr user(const std::string& id, const std::string& name) {
  auto u = std::make_shared<ParserRoomUsers::KestroRoomUserInfo>();
  u->id = id;
  u->name = name;
  return u;
}

class HostTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    window.show();
    popup = new YHostTransferPopup(&window);
    // The three lambdas share one vector, so it also keeps the order in which the signals came.
    // They capture the fixture and have no context object, so they stay connected for as long as
    // the popup lives.
    QObject::connect(popup, &YHostTransferPopup::hostTransfer, [this](std::string id) { events.push_back("grant " + id); });
    QObject::connect(popup, &YHostTransferPopup::leave, [this] { events.push_back("leave"); });
    QObject::connect(popup, &YHostTransferPopup::cancel, [this] { events.push_back("cancel"); });
    popup->showModal();
  }
  // Deleting the popup here ends its connections while events still exists. Left to the window's
  // destructor it would outlive events, since members are destroyed in reverse order of
  // declaration.
  void TearDown() override { delete popup; }
  bool grantEnabled() { return popup->modalBody()->primary()->isEnabled(); }
  std::vector<bool> selection() {
    std::vector<bool> out;
    for (auto* row : popup->rows()) out.push_back(row->isSelected());
    return out;
  }

  QWidget window;
  YHostTransferPopup* popup = nullptr;
  std::vector<std::string> events;
};

// With no rows the scroll area collapses to 0, which leaves 123 px of content for everything else.
// Granting is impossible without a choice, but leaving still works.
TEST_F(HostTransferTest, NoCandidates) {
  EXPECT_TRUE(popup->rows().isEmpty());
  EXPECT_EQ(popup->scrollArea()->height(), 0);
  EXPECT_EQ(popup->content()->height(), 123);
  EXPECT_FALSE(grantEnabled());
  popup->modalBody()->secondary()->click();
  EXPECT_EQ(events, (std::vector<std::string>{"leave"}));
}

TEST_F(HostTransferTest, ThreeCandidatesScrollInA120PxArea) {
  popup->setCandidates({user("u1", "An"), user("u2", "Binh"), user("u3", "<i>Chi</i>")});
  ASSERT_EQ(popup->rows().size(), 3);
  // The list takes 120 px and the rest stays as it was without candidates: 123 + 120 = 243.
  EXPECT_EQ(popup->scrollArea()->height(), 120);
  EXPECT_EQ(popup->content()->height(), 243);
  // Plain text format makes the label show the tags of a user's name as typed instead of rendering
  // them as italics.
  EXPECT_EQ(popup->rows()[2]->nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(popup->rows()[2]->nameLabel()->text(), "<i>Chi</i>");
}

TEST_F(HostTransferTest, ChoiceActsAsAClearableRadioGroup) {
  popup->setCandidates({user("u1", "An"), user("u2", "Binh")});
  QTest::mouseClick(popup->rows()[0], Qt::LeftButton);
  EXPECT_EQ(selection(), (std::vector<bool>{true, false}));
  // This click lands on the row's own button and the one before on the row itself; both have to
  // move the choice, and choosing the second row must clear the first.
  QTest::mouseClick(popup->rows()[1]->selectButton(), Qt::LeftButton);
  EXPECT_EQ(selection(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(grantEnabled());
  popup->modalBody()->primary()->click();
  EXPECT_EQ(events, (std::vector<std::string>{"grant u2"}));

  // Granting did not clear the choice, so this click hits a row that is still selected and takes
  // the selection away. That leaves the id empty and the grant button disabled again.
  QTest::mouseClick(popup->rows()[1], Qt::LeftButton);
  EXPECT_EQ(selection(), (std::vector<bool>{false, false}));
  EXPECT_FALSE(grantEnabled());
  EXPECT_EQ(popup->chosenId(), "");
}

TEST_F(HostTransferTest, CloseButtonEmitsCancelOnlyAndResetClearsTheChoice) {
  popup->setCandidates({user("u1", "An")});
  QTest::mouseClick(popup->rows()[0], Qt::LeftButton);
  popup->modalBody()->onCloseClicked();
  EXPECT_EQ(events, (std::vector<std::string>{"cancel"}));
  // reset() drops the choice but keeps the candidates, so the single row is still there
  // afterwards.
  popup->reset();
  EXPECT_EQ(popup->chosenId(), "");
  EXPECT_FALSE(grantEnabled());
  EXPECT_EQ(popup->rows().size(), 1);
}

TEST_F(HostTransferTest, Picture) {
  popup->setCandidates({user("u1", "An"), user("u2", "Binh")});
  QTest::mouseClick(popup->rows()[1], Qt::LeftButton);
  const QImage shot = testing_support::shoot(popup->modalBody(), "host_transfer");
  // The rows are drawn at once, not only after the next event loop turn.
  ASSERT_TRUE(popup->rows()[1]->isVisible());
  QPushButton* chosen = popup->rows()[1]->selectButton();
  // The shot is of the modal body, so the button's centre has to be mapped into the body's
  // coordinates before its pixel is read. A chosen button is blue there: high blue, low red.
  const QPoint dot = chosen->mapTo(popup->modalBody(), chosen->rect().center());
  EXPECT_GT(qBlue(shot.pixel(dot)), 200);
  EXPECT_LT(qRed(shot.pixel(dot)), 100);
  QWidget* grant = popup->modalBody()->primary();
  const QRect r(grant->mapTo(popup->modalBody(), QPoint(0, 0)), grant->size());
  EXPECT_TRUE(popup->modalBody()->rect().contains(r));
}

class BanShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    window.show();
    c = QObject::connect(SignalSender::instance(), &SignalSender::actionBanShareScreen,
                         [this](int id, bool ban) { bans.push_back({id, ban}); });
  }
  // The SignalSender outlives the fixture and the lambda captures this, so without the disconnect
  // a later emission would write into a destroyed vector.
  void TearDown() override { QObject::disconnect(c); }
  QWidget window;
  QMetaObject::Connection c;
  std::vector<std::pair<int, bool>> bans;
};

TEST_F(BanShareTest, StopWithoutTheBoxCarriesFalseAndThePopupGoes) {
  QPointer<PopupBanShareScreen> popup = new PopupBanShareScreen("Lan", 42, &window);
  popup->showModal();
  popup->modalBody()->primary()->click();
  EXPECT_EQ(bans, (std::vector<std::pair<int, bool>>{{42, false}}));
  // No event loop runs between the click and the check, so a deletion posted with deleteLater()
  // would stay pending. This delivers it, and the QPointer then turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(popup);
}

TEST_F(BanShareTest, TickedBoxBansAndCancelSendsNothing) {
  auto* popup = new PopupBanShareScreen("Lan", 7, &window);
  popup->showModal();
  popup->checkBox()->check();
  popup->modalBody()->primary()->click();
  // The first popup is not touched after its click. The second is cancelled, so the list must
  // still hold just the {7, true} of the first.
  QPointer<PopupBanShareScreen> second = new PopupBanShareScreen("Minh", 8, &window);
  second->showModal();
  second->modalBody()->secondary()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(bans, (std::vector<std::pair<int, bool>>{{7, true}}));
  EXPECT_FALSE(second);
}

TEST_F(BanShareTest, Picture) {
  auto* popup = new PopupBanShareScreen(QString::fromUtf8("Nguyễn Văn A"), 3, &window);
  popup->showModal();
  testing_support::shoot(popup->modalBody(), "ban_share");
  EXPECT_TRUE(popup->label()->text().contains(QString::fromUtf8("<b>Nguyễn Văn A</b>")));
  // No button was clicked to dismiss the popup, so the test deletes it itself.
  delete popup;
}

// A long name is elided to 200 px in the label's own bold 15 px font, from the first showing on.
TEST_F(BanShareTest, ALongNameIsElidedTo200PxInTheLabelsFont) {
  auto* popup = new PopupBanShareScreen(QString(80, 'W'), 3, &window);
  popup->showModal();
  const QString text = popup->label()->text();
  // Adding 3 steps over the opening tag, so the text measured below is the shown name without its
  // markup.
  const int from = text.indexOf("<b>") + 3;
  const QString shown = text.mid(from, text.indexOf("</b>") - from);
  ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  QFont bold = popup->label()->font();
  EXPECT_EQ(bold.pixelSize(), 15);
  bold.setBold(true);
  EXPECT_LE(QFontMetrics(bold).horizontalAdvance(shown), 200);
  // One more letter has to overflow the limit. This rules out a name cut much shorter than 200 px,
  // which the check above would accept.
  EXPECT_GT(QFontMetrics(bold).horizontalAdvance(shown + "W"), 200) << "and uses the width";
  delete popup;
}

TEST_F(BanShareTest, NameIsEscapedInTheBoldLabel) {
  QFont font;
  const QString shown = PopupBanShareScreen::labelText("<img src=x>&", font);
  EXPECT_TRUE(shown.contains("<b>&lt;img src=x&gt;&amp;</b>")) << shown.toStdString();
  // An empty name gives the bare translated text with an empty argument, with nothing added around
  // it.
  EXPECT_EQ(PopupBanShareScreen::labelText("", font), LanguageManager::instance().getText(177).arg(""));
  const QString elided = PopupBanShareScreen::labelText(QString(300, 'W'), font);
  EXPECT_TRUE(elided.contains(QChar(0x2026)));
}

}  // namespace
}  // namespace kestro_native
