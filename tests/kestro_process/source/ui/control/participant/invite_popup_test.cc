/*
 * Tests the popup for inviting friends against a clock moved by hand and an event sink that
 * records the invited ids. The fixture fills a friend list, shows the popup over a window and
 * searches by setting the text and advancing the clock past the delay. Choices reach the popup
 * either directly through onAddItem or by a click on a listed row, and the primary button's signal
 * turns them into one call to the sink.
 */
#include <gtest/gtest.h>

#include "tests/kestro_process/source/ui/control/participant/shown_tooltip.h"

#include <json/json.h>

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/control/participant/yinvitemeetingpopup.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace kestro_native {
namespace {

class InviteEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiInviteMembers(const std::vector<std::string>& ids) override { calls.push_back(ids); }
  std::vector<std::vector<std::string>> calls;
};

// Base classes are constructed before members, so the application exists by the time the window
// member, a QWidget, is built. Turning this into a member after the window would break that.
struct AppFirst {
  AppFirst() {
    testing_support::ensureOffscreenApp();
    LanguageManager::instance().setLanguage(1);
  }
};

class InvitePopupTest : public ::testing::Test, private AppFirst {
 protected:
  void SetUp() override {
    Json::Value none(Json::objectValue);
    friends = std::make_shared<YFriendListInfo>(none);
    // Sorting by name and sorting by id give different orders for this data, so a test can tell
    // which one was used.
    const std::pair<const char*, const char*> list[] = {{"f3", "Nguyễn Văn A"}, {"f1", "Đạt"}, {"f2", "dat"},
                                                        {"f9", "Émile"},        {"f5", "anna"}, {"f4", "Bob"}};
    for (const auto& [id, name] : list) {
      auto info = std::make_shared<YFriendInfo>();
      info->id = id;
      info->name = name;
      friends->friends[id] = info;
    }
    window.resize(800, 600);
    window.show();
    popup = new YInviteMeetingPopup(&window, &events, &clock);
    popup->setFriendList(friends);
    popup->showModal();
    QCoreApplication::processEvents();
  }
  // The popup goes before the window, clock and event sink it was given, since those are members
  // and live until the fixture is destroyed.
  void TearDown() override { delete popup; }
  QStringList searchFor(const QString& text) {
    popup->search()->setText(text);
    clock.advance(300);
    return popup->listedIds();
  }

  QWidget window;
  ManualKitTimer clock;
  InviteEvents events;
  std::shared_ptr<YFriendListInfo> friends;
  YInviteMeetingPopup* popup = nullptr;
};

TEST_F(InvitePopupTest, ListIsSortedAndSearchWaitsForTheLastKey) {
  EXPECT_EQ(popup->listedIds(), (QStringList{"f5", "f4", "f1", "f2", "f9", "f3"}));  // anna Bob Đạt dat (same key) Émile Nguyễn
  // Each key restarts the 300 ms wait. Without the restart the search would run with ngu at 300 ms
  // and leave one friend; here the 100 ms after the last key and the 200 ms below complete it.
  for (const char* typed : {"n", "ng", "ngu", "nguy", "nguye"}) {
    popup->search()->setText(typed);
    clock.advance(100);
  }
  EXPECT_EQ(popup->listedIds().size(), 6);  // nothing ran yet
  clock.advance(200);
  EXPECT_EQ(popup->listedIds(), (QStringList{"f3"}));
  EXPECT_EQ(searchFor(QString::fromUtf8("ĐẠT")), (QStringList{"f1", "f2"}));
  EXPECT_EQ(searchFor("zzz"), QStringList());
  EXPECT_FALSE(popup->noResults()->isHidden());
  EXPECT_EQ(searchFor("   ").size(), 6);  // spaces only: the whole list again
  EXPECT_TRUE(popup->noResults()->isHidden());
}

TEST_F(InvitePopupTest, ThreeChosenFriendsGiveOneSortedInvite) {
  popup->onAddItem(true, "f9");
  EXPECT_EQ(searchFor("nguyen"), (QStringList{"f3"}));
  ASSERT_NE(popup->listRow("f3"), nullptr);  // the contact list's pooled row
  // Rows report clicks only after this call, so the click below would otherwise be lost.
  popup->contacts()->listBox()->onStopScroll();
  QTest::mouseClick(popup->listRow("f3"), Qt::LeftButton);  // through the list's onAddItem
  EXPECT_TRUE(popup->isListedSelected("f3"));
  EXPECT_TRUE(popup->listRow("f3")->isSelected());
  searchFor("");
  EXPECT_TRUE(popup->isListedSelected("f9"));  // chosen before the search, still shown chosen
  EXPECT_TRUE(popup->isListedSelected("f3"));
  ASSERT_NE(popup->listRow("f9"), nullptr);
  EXPECT_TRUE(popup->listRow("f9")->isSelected());
  popup->onAddItem(true, "f1");
  popup->onAddItem(true, "f1");  // twice: one chip
  EXPECT_EQ(popup->chosenCount(), 3);
  EXPECT_TRUE(popup->noChoice()->isHidden());
  EXPECT_TRUE(popup->modalBody()->primary()->isEnabled());
  emit popup->onPrimaryClick();
  ASSERT_EQ(events.calls.size(), 1u);
  // The friends were chosen in the order f9, f3, f1 and by name they would be f1, f9, f3, so this
  // order comes from the ids.
  EXPECT_EQ(events.calls[0], (std::vector<std::string>{"f1", "f3", "f9"}));
  EXPECT_EQ(popup->chosenCount(), 0);  // closed and cleared
  EXPECT_TRUE(popup->listedIds().isEmpty());
  // Objects released with deleteLater live until this event is delivered; without this line the
  // searches below could still find them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(popup->findChildren<InviteMember*>().isEmpty());  // chips and rows released
  EXPECT_TRUE(popup->findChildren<ContactDataItem*>().isEmpty());
}

TEST_F(InvitePopupTest, ChoosingAndDroppingLeavesNothingChosen) {
  popup->onAddItem(true, "f4");
  popup->onAddItem(false, "f4");
  EXPECT_EQ(popup->chosenCount(), 0);
  EXPECT_EQ(popup->chosenTitle()->text(), LanguageManager::instance().getText(108).replace("%1", "0"));
  EXPECT_FALSE(popup->noChoice()->isHidden());
  EXPECT_FALSE(popup->modalBody()->primary()->isEnabled());
  EXPECT_FALSE(popup->isListedSelected("f4"));
  ASSERT_NE(popup->listRow("f4"), nullptr);
  EXPECT_FALSE(popup->listRow("f4")->isSelected());
  popup->onAddItem(true, "unknown");  // not a friend: no chip
  EXPECT_EQ(popup->chosenCount(), 0);
  // Emitting the signal bypasses the disabled button, so the popup itself has to refuse an empty
  // choice.
  emit popup->onPrimaryClick();  // nothing chosen: nothing sent
  EXPECT_TRUE(events.calls.empty());
}

TEST_F(InvitePopupTest, ChipNamesAreElidedPlainText) {
  auto info = std::make_shared<YFriendInfo>();
  info->name = "<img src=x>A very long friend name that does not fit";
  // info->id is left unset, and the row is still found by the map key f7.
  friends->friends["f7"] = info;
  popup->setFriendList(friends);
  QCoreApplication::processEvents();
  InviteMember* row = popup->listRow("f7");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->nameText()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(row->nameText()->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(shownToolTip(row->nameText()->toolTip()), QString::fromStdString(info->name));
}

// The tool tip shows the name as typed, whatever marks it holds.
TEST_F(InvitePopupTest, NameToolTipsShowTheNameAsTyped) {
  // The fourth name already looks escaped and must still be shown letter for letter, not turned
  // into a less-than sign.
  const char* names[] = {"Tom & Jerry", "say \"hi\"", "<b>x</b>", "a &lt; b", "Zoe"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    InviteMember row(nullptr);
    row.setName(QString::fromUtf8(name));
    EXPECT_EQ(shownToolTip(row.nameText()->toolTip()), QString::fromUtf8(name));
  }
}

}  // namespace
}  // namespace kestro_native
