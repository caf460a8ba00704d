/*
 * Runs YChatInput against a meeting set up in the shared caches and checks who may write to whom.
 * Each test sets the meeting first, then builds an input whose sent messages are collected in
 * sent_ and whose refusals appear in a toast manager with a manual clock. Key presses, button
 * clicks and row signals are delivered directly, so results can be read on the next line. The
 * permission matrix covers host and participant under the four chat settings, and the other tests
 * look at single rules such as blank text, a change of host or the end of a meeting.
 */
#include "kestro_process/source/ui/control/chat/ychatinput.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/yraisehand.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "tests/kestro_process/source/ui/control/chat/chat_fixture.h"

namespace {

using namespace kestro_native;

using Sent = std::pair<QString, std::vector<std::string>>;

// Counts the key presses that get as far as this filter. It returns false, so the event goes on to
// the watched object.
struct KeyRecorder : QObject {
  int keys = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++keys;
    return false;
  }
};

class ChatInputTest : public ::testing::Test {
 protected:
  // The toasts run on the manual clock, so a toast stays readable until a test moves the time
  // forward.
  void SetUp() override { toasts_ = std::make_unique<YToastManager>(&clock_); }
  std::unique_ptr<YChatInput> makeInput() {
    auto input = std::make_unique<YChatInput>();
    input->setToastManager(toasts_.get());
    input->resize(320, 90);
    // Records text and recipient ids of each message the input emits. The list is not cleared
    // here, so tests that send more than once clear it themselves.
    QObject::connect(input.get(), &YChatInput::actionSendMessage, [this](QString t, std::vector<std::string> ids) {
      sent_.push_back({t, ids});
    });
    return input;
  }
  static void key(QTextEdit* edit, int k, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    // sendEvent delivers at once and needs no keyboard focus, so the outcome can be checked right
    // after the call.
    QApplication::sendEvent(edit, &press);
  }
  QString toastText() const {
    Toast* t = toasts_->currentToast();
    return t ? t->text() : QString();
  }

  ManualKitTimer clock_;
  std::unique_ptr<YToastManager> toasts_;
  std::vector<Sent> sent_;
};

struct PermissionCase {
  bool host;
  int setting;
  bool sends;                        // Enter sends to the recipient the setting leaves
  std::vector<std::string> toIds;    // the ids a sent message carries
  QStringList recipients;            // the recipient menu's rows; empty: the menu does not open
  bool privateToBobSends;            // a message to one participant
};

TEST_F(ChatInputTest, PermissionMatrixForHostAndParticipant) {
  // Both lists leave out this user: a participant does not see u-me, the host does not see u-host.
  const QStringList everybody = {"everyone", "u-bob", "u-cy", "u-host"};
  const QStringList everybodyButHost = {"everyone", "u-bob", "u-cy", "u-me"};
  // The host is not limited by any of the four settings. For a participant, 0 leaves everybody, 1
  // leaves only messages to everyone, 2 leaves only the host and 3 leaves nobody. An empty toIds
  // stands for a message to everyone.
  const std::vector<PermissionCase> cases = {
      {true, 0, true, {}, everybodyButHost, true},
      {true, 1, true, {}, everybodyButHost, true},
      {true, 2, true, {}, everybodyButHost, true},
      {true, 3, true, {}, everybodyButHost, true},
      {false, 0, true, {}, everybody, true},
      {false, 1, true, {}, {"everyone"}, false},
      {false, 2, true, {"u-host"}, {"u-host"}, false},
      {false, 3, false, {}, {}, false},
  };
  for (const PermissionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.host ? "host" : "participant") << " setting " << c.setting);
    // The host case: this user owns the room. "u-me" is then another participant.
    if (c.host) {
      chat_test::setMeeting("u-host", "u-host");
      MeetingUserCache::instance().addUser(chat_test::user("u-me", "Me"));
    } else {
      chat_test::setMeeting("u-me", "u-host");
    }
    sent_.clear();
    auto input = makeInput();
    input->applyChatSetting(c.setting);
    EXPECT_EQ(input->chatSetting(), c.setting);

    // Enter and Shift+Enter send; Alt+Return goes to the edit.
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      sent_.clear();
      input->edit()->setPlainText(" hi ");
      key(input->edit(), Qt::Key_Return, mods);
      if (c.sends) {
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_EQ(sent_[0].first, " hi ") << "sent as typed";
        EXPECT_EQ(sent_[0].second, c.toIds);
        EXPECT_TRUE(input->edit()->toPlainText().isEmpty());
      } else {
        EXPECT_TRUE(sent_.empty());
        EXPECT_EQ(input->edit()->toPlainText(), " hi ") << "a refused text stays";
        EXPECT_EQ(toastText(), LanguageManager::instance().getText(200));
      }
    }
    sent_.clear();
    KeyRecorder recorder;
    // Qt calls the filter installed last first. Taking the input's filter off and adding it again
    // after the recorder puts it in front, so the recorder counts only keys the input lets
    // through.
    input->edit()->removeEventFilter(input.get());
    input->edit()->installEventFilter(&recorder);  // runs after the input's own filter
    input->edit()->installEventFilter(input.get());
    input->edit()->setPlainText("x");
    key(input->edit(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(recorder.keys, 1) << "Alt+Return reaches the edit";
    // Only Alt by itself passes the key on to the edit. With the keypad flag added the input
    // handles the key as an ordinary Enter, so the recorder stays at 1.
    key(input->edit(), Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier);
    EXPECT_EQ(sent_.size(), c.sends ? 1u : 0u) << "Alt with the keypad flag sends";
    EXPECT_EQ(recorder.keys, 1);
    input->edit()->removeEventFilter(&recorder);
    input->edit()->clear();

    // Recipients offered.
    input->openSendToMenu();
    if (c.recipients.isEmpty()) {
      EXPECT_EQ(input->sendToMenu(), nullptr);
    } else {
      ASSERT_NE(input->sendToMenu(), nullptr);
      EXPECT_EQ(input->sendToMenu()->shownIds(), c.recipients);
      // 40 pixels a row plus 20 for the menu itself: four recipients give 180, a single one gives
      // 60.
      EXPECT_EQ(input->sendToMenu()->height(), c.recipients.size() * 40 + 20);
      input->sendToMenu()->hide();
    }

    // A message to one participant.
    sent_.clear();
    // A new manager has no toast yet, so one found below must come from this click and not from
    // the refused Enter above. The assignment destroys the old manager, so the input is given the
    // new one before it sends again.
    toasts_ = std::make_unique<YToastManager>(&clock_);
    input->setToastManager(toasts_.get());
    input->onSelectItemSendTo("u-bob");
    input->edit()->setPlainText("private");
    input->sendButton()->click();
    if (c.privateToBobSends) {
      ASSERT_EQ(sent_.size(), 1u);
      EXPECT_EQ(sent_[0].second, std::vector<std::string>{"u-bob"});
    } else {
      EXPECT_TRUE(sent_.empty());
      EXPECT_EQ(toastText(), LanguageManager::instance().getText(200));
    }

    // The chat menu: permission rows for the host only.
    input->openMoreMenu();
    ASSERT_NE(input->moreMenu(), nullptr);
    EXPECT_EQ(input->moreMenu()->height(), c.host ? 200 : 50);
    EXPECT_EQ(input->moreMenu()->isHostMenu(), c.host);
    input->moreMenu()->hide();
  }
}

TEST_F(ChatInputTest, HostTestNeedsBothIdsSet) {
  chat_test::setMeeting("u-me", "u-host");
  YInfoCache::instance().room()->owner.reset();  // no owner record: owner id empty
  auto input = makeInput();
  // Setting 3 refuses everyone except the host, so an unsent message proves that this user is not
  // taken for the host.
  input->applyChatSetting(3);
  input->edit()->setPlainText("hello");
  input->sendButton()->click();
  EXPECT_TRUE(sent_.empty()) << "an empty owner id makes nobody the host";
}

TEST_F(ChatInputTest, SendButtonFollowsTextAndBlankTextIsClearedUnsent) {
  chat_test::setMeeting("u-me", "u-host");
  auto input = makeInput();
  EXPECT_FALSE(input->sendButton()->isEnabled());
  input->edit()->setPlainText("   ");
  // The button looks at the raw text, so three spaces enable it. The blank check comes only on
  // sending, and it clears the edit, whereas text refused for lack of permission stays.
  EXPECT_TRUE(input->sendButton()->isEnabled());
  input->sendButton()->click();
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(input->edit()->toPlainText().isEmpty());
  EXPECT_FALSE(input->sendButton()->isEnabled());
}

TEST_F(ChatInputTest, HostPermissionChoiceIsEmittedOnceAndTheMeetingEndResetsTheRecipient) {
  chat_test::setMeeting("u-host", "u-host");
  auto input = makeInput();
  QSignalSpy changes(input.get(), &YChatInput::actionChangeSettingSendMessage);
  QSignalSpy saves(input.get(), &YChatInput::actionSaveChat);
  input->openMoreMenu();
  YMoreMenuChat* menu = input->moreMenu();
  // Stands in for a click on the check box. The number of the row is the setting that is sent on,
  // here 2.
  emit menu->row(2)->checkBoxStateChange(true);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toInt(), 2);
  emit menu->row(2)->checkBoxStateChange(true);  // already checked
  EXPECT_EQ(changes.count(), 1);
  emit menu->row(MoreMenuChatCmd::SaveChat)->mouseClicked();
  EXPECT_EQ(saves.count(), 1);

  input->onSelectItemSendTo("u-bob");
  EXPECT_EQ(input->recipient(), "u-bob");
  EXPECT_EQ(input->sendToButton()->text(), "Name of u-bob");
  // Ends the meeting for the input: the recipient returns to everyone, the setting is 0 and the
  // menu is dropped, so the next one is built from new state.
  input->closeMenus();
  EXPECT_EQ(input->chatSetting(), 0);
  EXPECT_EQ(input->recipient(), "everyone");
  EXPECT_EQ(input->sendToButton()->text(), LanguageManager::instance().getText(191));
  EXPECT_EQ(input->moreMenu(), nullptr);
}

// Those who left stay listed during a meeting, never in the next one.
TEST_F(ChatInputTest, RecipientMenuForgetsTheUsersOfAnEndedMeeting) {
  chat_test::setMeeting("u-me", "u-host");
  auto input = makeInput();
  input->openSendToMenu();
  EXPECT_EQ(input->sendToMenu()->shownIds(), (QStringList{"everyone", "u-bob", "u-cy", "u-host"}));
  MeetingUserCache::instance().removeUser("u-cy");
  input->openSendToMenu();
  EXPECT_TRUE(input->sendToMenu()->shownIds().contains("u-cy")) << "left during the meeting: still listed";
  input->closeMenus();  // the meeting ends
  MeetingUserCache::instance().clear();
  MeetingUserCache::instance().setMyInfo(chat_test::user("u-me", "Me"));
  MeetingUserCache::instance().addUser(chat_test::user("u-dan", "Dan"));
  input->openSendToMenu();
  // The room record still names u-host as owner, yet he is not listed, because he is no longer in
  // the user cache and the input has dropped the ids it remembered.
  EXPECT_EQ(input->sendToMenu()->shownIds(), (QStringList{"everyone", "u-dan"}));
}

TEST_F(ChatInputTest, HostOnlyForcesTheHostAsRecipientAndMenuChecksIt) {
  chat_test::setMeeting("u-me", "u-host");
  auto input = makeInput();
  input->applyChatSetting(2);
  // Applying the setting changes the recipient without any choice by the user, since the host is
  // the only one left to write to.
  EXPECT_EQ(input->recipient(), "u-host");
  EXPECT_EQ(input->sendToButton()->text(), "Name of u-host");
  input->openSendToMenu();
  YItemSendToUI* row = input->sendToMenu()->rowOf("u-host");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->checkShown());
  EXPECT_EQ(row->shownName(), "Name of u-host");
  // The row reports just a click; the menu turns it into selectItem with the id of that row.
  QSignalSpy picked(input->sendToMenu(), &YMenuSendTo::selectItem);
  emit row->mouseClicked();
  ASSERT_EQ(picked.count(), 1);
  EXPECT_EQ(picked[0][0].toString(), "u-host");
}

TEST_F(ChatInputTest, HostChangeRebuildsTheChatMenu) {
  chat_test::setMeeting("u-me", "u-host");
  auto input = makeInput();
  input->openMoreMenu();
  EXPECT_EQ(input->moreMenu()->height(), 50);
  // The owner has to change before the signal goes out, because the signal carries no data and the
  // input reads the host from the room.
  YInfoCache::instance().room()->owner = chat_test::user("u-me", "Me");
  emit SignalSender::instance()->actionChangeHost();
  // The old menu is dropped rather than altered. The next opening builds one with the permission
  // rows, and the height goes from 50 to 200.
  EXPECT_EQ(input->moreMenu(), nullptr);
  input->openMoreMenu();
  EXPECT_EQ(input->moreMenu()->height(), 200);
}

TEST_F(ChatInputTest, NamesAreShownAsPlainText) {
  chat_test::setMeeting("u-me", "u-host");
  MeetingUserCache::instance().addUser(chat_test::user("u-evil", "<b>Boss</b>"));
  auto input = makeInput();
  input->onSelectItemSendTo("u-evil");
  EXPECT_EQ(input->sendToButton()->text(), "<b>Boss</b>");
  input->openSendToMenu();
  YItemSendToUI* row = input->sendToMenu()->rowOf("u-evil");
  ASSERT_NE(row, nullptr);
  auto* label = row->findChild<YTextLabel*>();
  ASSERT_NE(label, nullptr);
  // A label left on Qt's automatic text format would render the tags in a name as bold text
  // instead of showing them.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

}  // namespace
