/*
 * Checks how chat messages become rows on screen, from grouping and sender lines to badges,
 * storage and the saved-chat card. ChatViewTest feeds hand-made items into the model, so the view
 * can be tested without a chat manager. ChatThroughManagerTest sends through a real
 * KestroChatManager with a fake transport and follows a message from the input to the view and,
 * once answered, into the database. The caches, the language and the database are shared
 * singletons, so each fixture sets them up anew, and views are taken down before the items they
 * show.
 */
#include "kestro_process/source/ui/control/chat/ychatview.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/kestro_common/db/dbutil.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/chat/ychatinput.h"
#include "kestro_process/source/ui/control/chat/ypopupdownloadmessage.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "tests/kestro_process/source/ui/control/chat/chat_fixture.h"
#include "tests/kestro_process/source/ui/control/chat/url_catcher.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace {

using namespace kestro_native;

Json::Value json(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// Takes ownership of each request and keeps it, so a test can read what was sent and answer it
// later through onResponse. Requests for room info get no answer.
class FakeTransport : public testing_support::KestroUiEventsStub {
 public:
  void OnUiSendRequest(RequestBase* request) override { sent.emplace_back(request); }
  void OnUiRequestRoomInfo(ARequestListener*) override {}
  std::deque<std::unique_ptr<RequestBase>> sent;
};

std::shared_ptr<YMessage> message(const std::string& from, uint64_t time, const std::string& text,
                                  std::vector<std::string> toIds = {}) {
  auto m = std::make_shared<YMessage>();
  m->fromId = from;
  m->senderName = "Name of " + from;
  m->time = time;
  m->message = text;
  m->toIds = std::move(toIds);
  // The time doubles as the message id, so messages in one test need different times to count as
  // different messages.
  m->msgId = time;
  return m;
}

class ChatViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chat_test::setMeeting("u-me", "u-host");
    view_ = std::make_unique<YChatView>(nullptr, &clock_);
    view_->resize(320, 500);
    view_->setItemModel(&model_);
    view_->show();
  }
  void TearDown() override {
    // The model holds plain pointers to the items in items_. The view goes first and the model is
    // emptied next, so neither can reach an item after it is destroyed.
    view_.reset();
    model_.clearItems();
  }
  // Adds items to the model as the chat manager does: grouping first, then the insertion.
  void add(std::shared_ptr<YMessage> m) {
    // Only queues the item. Nothing reaches the model before flushGroupingAndInsert, which inserts
    // the whole queue from row 0 and is therefore called once per test.
    auto item = std::make_unique<YItemMessageData>();
    item->setMessage(std::move(m));
    items_.push_back(std::move(item));
  }
  void flushGroupingAndInsert() {
    for (size_t i = 0; i < items_.size(); ++i) {
      // Two neighbours form a run when they have the same sender and are both public or both go to
      // the same first recipient.
      auto together = [&](size_t a, size_t b) {
        const auto& x = *items_[a]->message();
        const auto& y = *items_[b]->message();
        return x.fromId == y.fromId && x.toIds.size() == y.toIds.size() &&
               (x.toIds.empty() || x.toIds.front() == y.toIds.front());
      };
      if (i > 0) {
        // True where a new run begins. The previous message then shows its time, and this one its
        // name and avatar. The previous item is already in the model at this point, so its row has
        // to follow the change. The first item keeps its name and avatar, and the last one its
        // time, because nothing resets them.
        const bool d = !together(i - 1, i);
        items_[i - 1]->setShowTime(d);
        items_[i]->setShowName(d);
        items_[i]->setShowAvatar(d);
      }
      model_.insertItem(static_cast<int>(i), items_[i].get());
    }
  }

  ManualKitTimer clock_;
  ChatViewModel model_;
  std::vector<std::unique_ptr<YItemMessageData>> items_;
  std::unique_ptr<YChatView> view_;
};

TEST_F(ChatViewTest, RunsShowNameAndAvatarFirstAndTimeLast) {
  const uint64_t t = 1600000000000;
  for (int i = 0; i < 3; ++i) add(message("u-bob", t + i, "m" + std::to_string(i)));
  // Same sender, but a private message after public ones starts a run of its own, so row 3 shows
  // name and avatar again.
  add(message("u-bob", t + 3, "private", {"u-me"}));
  flushGroupingAndInsert();
  ASSERT_EQ(model_.rowCount(), 4);
  QApplication::processEvents();
  struct Expect { bool name, avatar, time; };
  const Expect expect[] = {{true, true, false}, {false, false, false}, {false, false, true}, {true, true, true}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    YItemMessageUI* row = view_->row(i);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(!row->nameRow()->isHidden(), expect[i].name);
    EXPECT_EQ(!row->avatar()->isHidden(), expect[i].avatar);
    EXPECT_EQ(row->rowSize().height(), row->height());
  }
  // Eliding depends on the measured text width, so the expected line has to be built with the very
  // font of the label.
  const QFont senderFont = view_->row(3)->nameRow()->findChild<YTextLabel*>()->font();
  EXPECT_EQ(view_->row(3)->senderLineText(),
            LanguageManager::instance().getText(195).arg(elideText("Name of u-bob", senderFont, 110, Qt::ElideRight)))
      << "received private line";
  EXPECT_FALSE(view_->row(3)->lockIcon()->isHidden());
  EXPECT_TRUE(view_->row(0)->lockIcon()->isHidden());
}

TEST_F(ChatViewTest, BubbleWidthsAndEscapedSenderNames) {
  auto evil = message("u-evil", 1600000000000, "x");
  evil->senderName = "<img src=x>";
  add(evil);
  // Forty wide letters are more than a bubble can hold on one line, which brings out the greatest
  // width: 180, or 160 when the lock icon takes 20 of it.
  add(message("u-me", 1600000000001, std::string(40, 'w'), {"u-bob"}));
  add(message("u-cy", 1600000000002, std::string(40, 'w')));
  flushGroupingAndInsert();
  QApplication::processEvents();
  EXPECT_EQ(view_->row(0)->bubble()->width(), 60);
  EXPECT_EQ(view_->row(1)->bubble()->width(), 160) << "private: less the lock icon";
  EXPECT_EQ(view_->row(2)->bubble()->width(), 180);
  // Angle brackets in a name are escaped, so the name cannot act as markup when the line is drawn
  // as rich text.
  EXPECT_EQ(view_->row(0)->senderLineText(), "&lt;img src=x&gt;");
  const QFont senderFont = view_->row(1)->nameRow()->findChild<YTextLabel*>()->font();
  EXPECT_EQ(view_->row(1)->senderLineText(),
            LanguageManager::instance().getText(196).arg(elideText("Name of u-bob", senderFont, 100, Qt::ElideRight)));
}

// A sender line names the sender: the message's own name, else the room's record of the sender,
// and the id only when neither names it.
TEST_F(ChatViewTest, SenderLineNamesTheSenderAndFallsBackToTheIdLast) {
  const struct {
    const char* from;
    const char* name;
    const char* shown;
  } cases[] = {
      {"u-bob", "Bobby", "Bobby"},         // the message's own name
      {"u-cy", "", "Name of u-cy"},        // the room's participant record
      {"u-11", "", "u-11"},                // nobody names it
  };
  uint64_t t = 1600000000000;
  for (const auto& c : cases) {
    auto m = message(c.from, t++, "hi");
    // Overwrites the name that message() filled in. With an empty one, u-cy is found among the
    // users of the meeting, while u-11 is not there and falls through to its id.
    m->senderName = c.name;
    add(m);
  }
  flushGroupingAndInsert();
  QApplication::processEvents();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].from);
    ASSERT_NE(view_->row(i), nullptr);
    EXPECT_EQ(view_->row(i)->senderLineText(), cases[i].shown);
    EXPECT_EQ(senderNameOf(*items_[size_t(i)]->message()), cases[i].shown);
  }
}

TEST_F(ChatViewTest, StatusChangeShowsTheErrorIconAndMenuCommandsAct) {
  add(message("u-bob", 1600000000000, "copy me"));
  flushGroupingAndInsert();
  QApplication::processEvents();
  YItemMessageUI* row = view_->row(0);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->errorIcon()->isHidden());
  // No events are processed before the next check: a status change has to reach the bound row at
  // once.
  items_[0]->setStatus(1);
  EXPECT_FALSE(row->errorIcon()->isHidden());
  row->runCommand(MenuMessageCmd::CopyText);
  EXPECT_EQ(QApplication::clipboard()->text(), "copy me");
  QSignalSpy notes(view_.get(), &YChatView::addNote);
  row->runCommand(MenuMessageCmd::AddToNote);
  ASSERT_EQ(notes.count(), 1);
  EXPECT_EQ(notes[0][0].toString(), "copy me");
}

TEST(ChatTimeText, TodayShowsClockOtherDaysShowDayAndMonth) {
  // The current time is passed in, which keeps the result independent of the day the test runs.
  const QDateTime now(QDate(2021, 3, 5), QTime(15, 0));
  EXPECT_EQ(messageTimeText(QDateTime(QDate(2021, 3, 5), QTime(9, 5)).toMSecsSinceEpoch(), now), "09:05");
  EXPECT_EQ(messageTimeText(QDateTime(QDate(2021, 3, 4), QTime(9, 5)).toMSecsSinceEpoch(), now), "04/03");
  // The same day of the month in February must not pass for today, so comparing the day number
  // alone would fail here.
  EXPECT_EQ(messageTimeText(QDateTime(QDate(2021, 2, 5), QTime(9, 5)).toMSecsSinceEpoch(), now), "05/02");
}

TEST(ChatButton, BadgeCountsToFivePlusAndClears) {
  YChatButton button;
  button.setFixedSize(55, 55);
  // The badge is created with the first unread message and afterwards only hidden, which is why it
  // can still be asked after clearUnread.
  EXPECT_EQ(button.badge(), nullptr);
  for (int i = 0; i < 6; ++i) button.addUnread();
  ASSERT_NE(button.badge(), nullptr);
  EXPECT_FALSE(button.badge()->isHidden());
  EXPECT_EQ(YIconUnread::badgeText(button.unread()), "5+");
  // The x position is the button width less a margin of 3 and a badge width of 20, so 55 - 3 - 20
  // = 32.
  EXPECT_EQ(button.badge()->pos(), QPoint(55 - 3 - 20, 10));
  button.clearUnread();
  EXPECT_TRUE(button.badge()->isHidden());
}

// ------------------------------------------------------------------ through the real chat manager

class ChatThroughManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UIExecutor::instance(); }
  void SetUp() override {
    // The counter lives across tests, so each test gets a user id of its own and finds no messages
    // stored by an earlier one.
    static int counter = 0;
    me_ = "me-view-" + std::to_string(++counter);
    chat_test::setMeeting(me_, "u-host");
    DbUtil::instance().setTemplateFolder("/nonexistent");
    DbUtil::instance().openUserDatabase(me_);
    // The manager gets a clock that stands at 5000 and a scheduler that drops the work handed to
    // it, so nothing delayed runs during a test.
    chat_ = std::make_unique<KestroChatManager>([] { return int64_t{5000}; },
                                                [](int64_t, SimpleFunc) {});
    chat_->setTransport(&transport_);
    chat_->setModel(&model_);
    view_ = std::make_unique<YChatView>(nullptr, &clock_);
    view_->resize(320, 400);
    view_->setItemModel(&model_);
    view_->show();
    input_ = std::make_unique<YChatInput>();
    QObject::connect(input_.get(), &YChatInput::actionSendMessage, chat_.get(), &KestroChatManager::sendMessage);
  }
  void TearDown() override {
    // The view goes before the model it displays, and the manager goes before the database is
    // closed.
    view_.reset();
    model_.clearItems();  // before the manager's items go
    chat_.reset();
    DbUtil::instance().close();
  }
  size_t stored() const {
    return DbUtil::instance().loadMessages(QString::fromStdString(me_), "room-1").size();
  }

  std::string me_;
  ManualKitTimer clock_;
  FakeTransport transport_;
  ChatViewModel model_;
  std::unique_ptr<KestroChatManager> chat_;
  std::unique_ptr<YChatView> view_;
  std::unique_ptr<YChatInput> input_;
};

TEST_F(ChatThroughManagerTest, SentMessageShowsOnceAndItsAnswerSavesOneRow) {
  input_->edit()->setPlainText("hello all");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(input_->edit(), &enter);
  ASSERT_EQ(transport_.sent.size(), 1u);
  ASSERT_EQ(model_.rowCount(), 1);
  // The message is on screen as soon as it is sent, but it is saved only when the server has
  // answered.
  EXPECT_EQ(stored(), 0u);
  const Json::Value data = transport_.sent[0]->data();
  EXPECT_EQ(data["msg"]["toIds"].size(), 0u);
  // The answer must repeat this id, because it is how the manager finds the row it already shows
  // instead of adding a second one.
  const uint64_t clientMsgId = data["msg"]["clientMsgId"].asUInt64();

  Json::Value answer;
  answer["type"] = "resServerRequest";
  answer["err"] = 0;
  // The inner data field is JSON text inside JSON, so its quotes are escaped once more. The raw
  // string is broken up to put in the user id and the client message id.
  answer["data"] = json(R"({"roomId":"room-1","msg":{"fromId":")" + me_ + R"(","msgId":900,"clientMsgId":)" +
                        std::to_string(clientMsgId) + R"(,"ts":")" + std::to_string(clientMsgId) +
                        R"(","toIds":[],"actionId":4,"data":"{\"text\":\"hello all\"}"}})");
  transport_.sent[0]->onResponse(answer);
  QCoreApplication::processEvents();
  EXPECT_EQ(model_.rowCount(), 1) << "the answer confirms the same row";
  EXPECT_EQ(chat_->items().size(), 1u);
  ASSERT_NE(view_->row(0), nullptr);
  EXPECT_EQ(stored(), 1u);
  EXPECT_EQ(view_->row(0)->textWidget()->toPlainText(), "hello all");
  EXPECT_EQ(view_->row(0)->senderLineText(), LanguageManager::instance().getText(199));
}

// The meeting ends: its messages go while their rows wait in the pool, still listening for
// language changes; the next change must read nothing of the ended meeting.
TEST_F(ChatThroughManagerTest, PooledRowsOfAnEndedMeetingReadNoMessageOnALanguageChange) {
  LanguageManager::instance().setLanguage(1);
  input_->edit()->setPlainText("hello all");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(input_->edit(), &enter);
  ASSERT_EQ(model_.rowCount(), 1);
  // A QPointer turns null when the row is deleted, so the test can tell a row waiting in the pool
  // from one that is gone.
  QPointer<YItemMessageUI> row = view_->row(0);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->senderLineText(), "You");
  chat_->clear();  // the meeting ends
  ASSERT_EQ(model_.rowCount(), 0);
  ASSERT_TRUE(row) << "the row waits in the pool";
  LanguageManager::instance().setLanguage(0);
  // The signal makes listening rows build their texts again. The language is set first, so a row
  // that still had a message would now show another text than before.
  emit SignalSender::instance()->actionChangeLanguage();
  EXPECT_EQ(row->senderLineText(), "You") << "the pooled row no longer refers to a message";
  // The language manager is shared by the whole process, so the language is put back for whatever
  // runs next.
  LanguageManager::instance().setLanguage(1);
}

// ------------------------------------------------------------------ saved-chat card


class SavedChatCardTest : public ::testing::Test {
 protected:
  // Sends file URLs to the catcher instead of the desktop, so no file manager opens. The
  // registration is process-wide and the catcher dies with the test, so TearDown has to remove it.
  void SetUp() override { QDesktopServices::setUrlHandler("file", &catcher_, "open"); }
  void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

  chat_test::UrlCatcher catcher_;
};

TEST_F(SavedChatCardTest, OpensTheFolderOfAnExistingFileAndCloses) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/a/b/chat.txt";
  // Only the folder is created, not chat.txt: an existing folder is enough for openFolder.
  QDir().mkpath(dir.path() + "/a/b");
  EXPECT_EQ(YPopupDownloadMessage::folderOf("C:/a/b/chat.txt"), "C:/a/b/");
  ManualKitTimer clock;
  QWidget panel;
  QPointer<YPopupDownloadMessage> card = new YPopupDownloadMessage(true, path, &panel, &clock);
  EXPECT_EQ(card->size(), QSize(296, 112));
  card->showPopup();
  card->openFolder();
  ASSERT_EQ(catcher_.opened.size(), 1);
  EXPECT_EQ(catcher_.opened[0], QUrl::fromLocalFile(dir.path() + "/a/b/"));
  EXPECT_TRUE(card->closing());
  // Moves past the time at which the card would close itself. The card is already closing, and the
  // deferred deletion flushed next must remove it.
  clock.advance(3000);  // its timer was stopped
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(card.isNull());
}

TEST_F(SavedChatCardTest, AServerPathThatIsNoFolderIsNotOpened) {
  ManualKitTimer clock;
  // Three kinds of path that lead to no local folder: a missing directory, a web address and a
  // bare file name.
  for (const QString& path : {QString("/nonexistent/x/chat.txt"), QString("https://evil.example/chat.txt"),
                              QString("chat.txt")}) {
    auto* card = new YPopupDownloadMessage(true, path, nullptr, &clock);
    card->openFolder();
    delete card;
  }
  EXPECT_TRUE(catcher_.opened.isEmpty());
}

TEST_F(SavedChatCardTest, ClosesItselfAfterThreeSeconds) {
  ManualKitTimer clock;
  QWidget panel;
  // The panel is the card's parent and is declared after the clock, so at the end the card goes
  // with the panel while the clock still exists.
  QPointer<YPopupDownloadMessage> card = new YPopupDownloadMessage(true, "/tmp/c.txt", &panel, &clock);
  card->showPopup();
  // One millisecond short of the limit the card is still open; the next step reaches 3000 exactly
  // and closes it.
  clock.advance(2999);
  EXPECT_FALSE(card->closing());
  clock.advance(1);
  EXPECT_TRUE(card->closing());
}

}  // namespace
