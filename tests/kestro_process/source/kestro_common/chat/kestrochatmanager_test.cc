/*
 * Drives KestroChatManager from both ends: a fake transport keeps the requests it sends, a fake
 * model mirrors the rows it shows, and the tests play the server and the peers. A test calls the
 * manager, finds a request by its place in the sent list, answers it, and checks the items, the
 * store, the toasts and the unread signal. Retries move by hand: they are collected in a list and
 * run when the test calls them. User, room, database and language live in process-wide objects, so
 * SetUp gives each test a new user id and sets the room again.
 */
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <stdlib.h>

#include <QApplication>
#include <QTemporaryDir>
#include <deque>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/config/servertimeoffset.h"
#include "kestro_process/source/kestro_common/db/dbutil.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "platform/rtc/time_utils.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"

namespace {

using namespace kestro_native;

Json::Value json(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// Owns each request in the order sent and never answers it, so a test can refer to it by index,
// answer it late or answer it out of order. A handler may send another request while it runs; the
// request itself stays where it is, as the deque holds pointers.
class FakeTransport : public testing_support::KestroUiEventsStub {
 public:
  void OnUiSendRequest(RequestBase* request) override { sent.emplace_back(request); }
  void OnUiRequestRoomInfo(ARequestListener*) override {}
  std::vector<int> commands() const {
    std::vector<int> out;
    for (const auto& r : sent) out.push_back(r->command());
    return out;
  }
  std::deque<std::unique_ptr<RequestBase>> sent;
};

// Mirrors the view's rows from the calls alone, so comparing rows with the manager's items shows
// whether the view was told of a change. The rows are plain pointers that this model does not own,
// and an insert needs a row between 0 and the present row count.
class RecordingModel : public ChatListModel {
 public:
  void clearItems() override { ++clears; rows.clear(); }
  void insertItem(int row, YItemMessageData* item) override { rows.insert(rows.begin() + row, item); }
  int clears = 0;
  std::vector<YItemMessageData*> rows;
};

class ChatManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Never deleted, so the data folder stays for the whole run. The variables have to be set
    // before the code that reads them: the platform plugin is chosen when QApplication is built.
    static QTemporaryDir* data = new QTemporaryDir();
    setenv("XDG_DATA_HOME", data->path().toUtf8().constData(), 1);
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "kestro_chat_test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    UIExecutor::instance();
  }
  void SetUp() override {
    static int counter = 0;
    // A new user per test, me-1, me-2 and so on, starts with no stored messages, as the store is
    // read by user and room.
    user_ = "me-" + std::to_string(++counter);
    auto me = std::make_shared<KestroUserInfo>();
    me->id = user_;
    me->name = "My Name";
    me->avatarUrl = "my-avatar";
    MeetingUserCache::instance().setMyInfo(me);
    MeetingUserCache::instance().setMyPeerId(11);
    auto room = std::make_shared<YRoomInfo>();
    room->id = "room-1";
    room->name = "Room One";
    room->startTime = 1234;
    YInfoCache::instance().setRoom(room);
    DbUtil::instance().setTemplateFolder("/nonexistent");
    DbUtil::instance().openUserDatabase(user_);
    // The first function is the clock for the retry time; the second takes the place of a timer
    // and just records the delay and the callback.
    chat_ = std::make_unique<KestroChatManager>(
        [this] { return monotonic_; },
        [this](int64_t delay, SimpleFunc f) { scheduled_.push_back({delay, std::move(f)}); });
    chat_->setTransport(&transport_);
    chat_->setModel(&model_);
    chat_->setToastSink([this](const QString& t) { toasts_.push_back(t.toStdString()); });
    // With the manager as context the connection ends when it is destroyed, so after restart() a
    // signal is counted once.
    QObject::connect(SignalSender::instance(), &SignalSender::actionNewMessage, chat_.get(),
                     [this] { ++newMessages_; });
  }
  void TearDown() override {
    // The manager goes first, while the database is still open.
    chat_.reset();
    DbUtil::instance().close();
  }
  // A new manager, user and store, with nothing sent, shown or counted.
  void restart() {
    // SetUp does not empty these lists, so they are cleared here, after the old manager is gone
    // and before the new one can send. monotonic_ keeps its value.
    TearDown();
    transport_.sent.clear();
    model_.rows.clear();
    scheduled_.clear();
    toasts_.clear();
    newMessages_ = 0;
    SetUp();
  }
  // Answers the request at `index` of the sent list through its own answer handling.
  void answer(size_t index, int err, const std::string& data) {
    Json::Value a;
    a["type"] = "resServerRequest";
    a["err"] = err;
    a["data"] = json(data);
    transport_.sent[index]->onResponse(a);
  }
  // A peer signal as the link hands it over: through the listener registry.
  static void dispatch(int command, const std::string& data) {
    SignalRegistry::instance().dispatch(json(R"({"type":"resLocalRequest","command":)" +
                                             std::to_string(command) + R"(,"data":)" + data + "}"));
  }
  // Unlike dispatch(), this parses the data itself and calls the manager directly, handing the
  // parser over through release().
  void signal(int command, const std::string& data) {
    std::unique_ptr<ParserBase> p(createResponseParser(command));
    p->parse(json(data));
    chat_->onSignal(p.release(), command);
  }
  // Builds the record of one message. ts serves as both client id and time. The message body is
  // JSON held in a JSON string, so text is pasted in two levels deep and must hold no quotes or
  // backslashes: hi becomes "{\"text\":\"hi\"}".
  static std::string msg(const std::string& from, uint64_t msgId, uint64_t ts,
                         const std::string& text, const std::string& toIds = "[]",
                         int actionId = 0) {
    return R"({"roomId":"room-1","msg":{"fromId":")" + from + R"(","msgId":)" +
           std::to_string(msgId) + R"(,"clientMsgId":)" + std::to_string(ts) + R"(,"ts":")" +
           std::to_string(ts) + R"(","toIds":)" + toIds + R"(,"actionId":)" +
           std::to_string(actionId) + R"(,"data":"{\"text\":\")" + text + R"(\"}"}})";
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& item : chat_->items()) out.push_back(item->message()->message);
    return out;
  }
  size_t stored() const {
    return DbUtil::instance().loadMessages(QString::fromStdString(user_), "room-1").size();
  }

  using Sink = KestroChatManager::ToastSink;
  std::string user_;
  int64_t monotonic_ = 5000;
  std::vector<std::pair<int64_t, SimpleFunc>> scheduled_;
  std::vector<std::string> toasts_;
  int newMessages_ = 0;
  FakeTransport transport_;
  RecordingModel model_;
  // Being declared last, it is destroyed before the transport and the model it was given.
  std::unique_ptr<KestroChatManager> chat_;
};

TEST_F(ChatManagerTest, SendShowsAtOnceAndTheAnswerConfirmsTheSameItem) {
  chat_->sendMessage("hello", {});
  ASSERT_EQ(chat_->items().size(), 1u);
  EXPECT_EQ(model_.rows.size(), 1u);
  EXPECT_EQ(chat_->items()[0]->message()->sendState, 0);
  EXPECT_EQ(chat_->items()[0]->message()->fromId, user_);
  EXPECT_EQ(chat_->items()[0]->message()->senderName, "My Name");
  EXPECT_EQ(stored(), 0u) << "not saved before the server confirms";
  ASSERT_EQ(transport_.commands(), std::vector<int>{552});
  Json::Value data = transport_.sent[0]->data();
  // The answer has to repeat this id: it is what ties message 900 to the item already shown.
  const uint64_t clientMsgId = data["msg"]["clientMsgId"].asUInt64();
  EXPECT_EQ(data["actionId"].asInt(), 1);
  EXPECT_EQ(chat_->pendingSends(), 1u);
  answer(0, 0, msg(user_, 900, clientMsgId, "hello", "[]", 4));
  ASSERT_EQ(chat_->items().size(), 1u) << "no second item";
  EXPECT_EQ(chat_->items()[0]->message()->msgId, 900u);
  EXPECT_EQ(stored(), 1u);
  EXPECT_EQ(newMessages_, 0);
  EXPECT_EQ(chat_->pendingSends(), 0u);
  EXPECT_EQ(chat_->actionIdChat(), 4);
  // Now that a confirmed message exists the save request goes out; with the send still pending the
  // call would end in a toast.
  chat_->saveChat();
  EXPECT_EQ(transport_.commands().back(), 2103);
  EXPECT_EQ(transport_.sent.back()->data()["name"].asString(), "Room One");
}

// The send starts at 5000 on the clock. The first time-out plans a retry after 1000 ms, the second
// after 2000 ms, and the third copy fails at 186000, which is 181000 ms after the start, when the
// manager gives up.
TEST_F(ChatManagerTest, FailedSendBacksOffOnTheMonotonicClockThenFails) {
  chat_->sendMessage("offline", {});
  const int64_t firstId = transport_.sent[0]->requestId();
  transport_.sent[0]->requestTimeout();
  ASSERT_EQ(scheduled_.size(), 1u);
  EXPECT_EQ(scheduled_[0].first, 1000) << "no re-send at once";
  EXPECT_EQ(transport_.sent.size(), 1u);
  monotonic_ += 1000;
  scheduled_[0].second();
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_NE(transport_.sent[1]->requestId(), firstId);
  // The copy has a new request id but the same message with the same client id, so whichever copy
  // is answered, the same item is meant.
  EXPECT_EQ(transport_.sent[1]->data()["msg"], transport_.sent[0]->data()["msg"]);
  transport_.sent[1]->requestTimeout();
  ASSERT_EQ(scheduled_.size(), 2u);
  EXPECT_EQ(scheduled_[1].first, 2000);
  monotonic_ += 180000;
  // The planned retry still goes out although the time is up; the limit is applied when that copy
  // fails.
  scheduled_[1].second();
  answer(2, -1, "{}");
  EXPECT_EQ(scheduled_.size(), 2u) << "past the retry time nothing more is sent";
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0].rfind("Send msg fail: ", 0), 0u);
  EXPECT_EQ(chat_->items()[0]->status(), 1);
  EXPECT_EQ(chat_->items().size(), 1u) << "the message stays in the list";
}

TEST_F(ChatManagerTest, RetryOfAnEndedMeetingDoesNothing) {
  chat_->sendMessage("late", {});
  transport_.sent[0]->requestTimeout();
  ASSERT_EQ(scheduled_.size(), 1u);
  chat_->clear();
  EXPECT_EQ(chat_->pendingSends(), 0u);
  // The recorded callback is still there after clear(), so it has to find the send gone and do
  // nothing.
  scheduled_[0].second();
  EXPECT_EQ(transport_.sent.size(), 1u);
}

// The meeting ends with requests still unanswered and the next one starts in the same room: the
// late answers of the first are not the new meeting's and change nothing in it.
TEST_F(ChatManagerTest, LateAnswersOfAnEndedMeetingAreDropped) {
  // A received message is needed for saveChat() below to send its request and not show a toast.
  signal(552, msg("alice", 1, 1000, "before"));
  chat_->sendMessage("bye", {});
  const uint64_t clientMsgId = transport_.sent[0]->data()["msg"]["clientMsgId"].asUInt64();
  chat_->getMessageOffline("");
  chat_->reportLastAction();
  chat_->reportLastAction();
  chat_->saveChat();
  ASSERT_EQ(transport_.commands(), (std::vector<int>{552, 2102, 550, 550, 2103}));
  int saves = 0;
  QObject::connect(chat_.get(), &KestroChatManager::statusSaveChat, [&] { ++saves; });
  chat_->clear();
  // With the same user's store open, a late message wrongly saved would raise stored() above 1.
  DbUtil::instance().openUserDatabase(user_);

  // Each answer would leave a mark if taken in: a stored message and action id 9, another page
  // request with the scroll id old, a message from the catch-up, a paging run after -120, and a
  // save signal.
  answer(0, 0, msg(user_, 900, clientMsgId, "bye", "[]", 9));
  answer(1, 0, R"({"hasMore":true,"scrollId":"old","data":[{"fromId":"a","msgId":5,"ts":"50","actionId":6}]})");
  answer(2, 0, std::string(R"({"actions":[)") + msg("alice", 2, 2000, "late") + "]}");
  transport_.sent[3]->onResponse(json(R"({"err":-120,"data":{}})"));
  answer(4, 0, R"({"text":"/saved/chat"})");
  EXPECT_TRUE(chat_->items().empty());
  EXPECT_TRUE(model_.rows.empty());
  EXPECT_EQ(transport_.sent.size(), 5u) << "no page asked for the ended meeting";
  EXPECT_EQ(chat_->actionIdChat(), 1);
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(stored(), 1u) << "only the message taken in before the end";

  // The new meeting's own answers are taken in.
  chat_->getMessageOffline("");
  answer(5, 0, R"({"hasMore":false,"scrollId":"new","data":[{"fromId":"a","msgId":7,"ts":"70","actionId":3}]})");
  EXPECT_EQ(chat_->items().size(), 1u);
  EXPECT_EQ(chat_->actionIdChat(), 3);
}

// A message signal of a room other than the current meeting's is dropped; one naming no room is
// kept.
TEST_F(ChatManagerTest, MessagesOfAnotherRoomAreDropped) {
  chat_->clear();
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-2";
  YInfoCache::instance().setRoom(room);
  signal(552, msg("alice", 1, 1000, "old room"));
  EXPECT_TRUE(chat_->items().empty());
  EXPECT_EQ(newMessages_, 0);
  std::string here = msg("alice", 2, 2000, "this room");
  // msg() writes room-1 into its record, so the room is swapped in the finished text.
  here.replace(here.find("room-1"), 6, "room-2");
  signal(552, here);
  signal(552, R"({"msg":{"fromId":"alice","msgId":3,"ts":"3000","data":"{\"text\":\"no room\"}"}})");
  EXPECT_EQ(texts(), (std::vector<std::string>{"this room", "no room"}));
}

// A chat record without a message ("msg" missing, null or not an object) from the chat client, as
// a message signal, a catch-up entry or the answer to this user's own send, is logged (a line a
// second) and dropped: nothing is shown, stored or counted unread, and the paging state stays. An
// answer like that fails the send at once, with no re-send. Each case comes twice within one
// second; a valid record beside it is still taken in.
TEST_F(ChatManagerTest, RecordsWithoutAMessageAreLoggedAndDropped) {
  const char* kSignalLine = "chat: message signal without a message dropped";
  const char* kCatchUpLine = "chat: catch-up entry without a message dropped";
  const char* kAnswerLine = "chat: answer to a sent message holds no message, the send failed";
  auto sendAnswered = [this](const std::string& data) {
    // A send's client id is its time in ms: the second send waits for a later ms.
    if (!transport_.sent.empty()) {
      const int64_t last = transport_.sent.back()->data()["msg"]["clientMsgId"].asInt64();
      // The wait needs server time to go on while the fake rtc clock below stands still.
      while (ServerTimeOffset::instance().now() <= last) {
      }
    }
    chat_->sendMessage("mine", {});
    answer(transport_.sent.size() - 1, 0, data);
  };
  auto catchUp = [this](const std::string& actions) {
    chat_->reportLastAction();
    answer(transport_.sent.size() - 1, 0, R"({"actions":[)" + actions + "]}");
  };
  auto both = [](const std::string& text) {
    return std::vector<std::string>{text + " 0", text + " 1"};
  };
  struct Case {
    const char* name;
    std::function<void(int round)> deliver;
    const char* line;  // logged once for both rounds; null: no error line
    std::vector<std::string> shown;
    size_t stored;
    int unread;
    std::vector<int> sent;  // the requests sent, in order
    bool failed;            // every own item shows failed, each with its toast
  };
  // Where a dropped record carries action id 5, the check below for 1 shows that it was not taken
  // in.
  const std::vector<Case> cases = {
      {"signal without msg", [](int) { dispatch(552, R"({"roomId":"room-1","actionId":5})"); },
       kSignalLine, {}, 0, 0, {}, false},
      {"signal with empty data", [](int) { dispatch(552, "{}"); },
       kSignalLine, {}, 0, 0, {}, false},
      {"signal with msg null", [](int) { dispatch(552, R"({"roomId":"room-1","msg":null})"); },
       kSignalLine, {}, 0, 0, {}, false},
      {"signal with msg text", [](int) { dispatch(552, R"({"roomId":"room-1","msg":"hi"})"); },
       kSignalLine, {}, 0, 0, {}, false},
      {"valid signal",
       [](int r) { dispatch(552, msg("alice", 10 + r, 1000 + r, "hi " + std::to_string(r))); },
       nullptr, both("hi"), 2, 2, {}, false},
      {"catch-up entry without msg beside a valid one",
       [&](int r) {
         // The bad entry comes first in the list, so the valid one is reached only if the manager
         // goes on after it.
         catchUp(R"({"roomId":"room-1","actionId":5},)" +
                 msg("alice", 20 + r, 2000 + r, "caught " + std::to_string(r)));
       },
       kCatchUpLine, both("caught"), 2, 0, {550, 550}, false},
      {"answer with empty data", [&](int) { sendAnswered("{}"); }, kAnswerLine,
       {"mine", "mine"}, 0, 0, {552, 552}, true},
      {"answer without msg", [&](int) { sendAnswered(R"({"roomId":"room-1","actionId":5})"); },
       kAnswerLine, {"mine", "mine"}, 0, 0, {552, 552}, true},
      {"answer with msg null", [&](int) { sendAnswered(R"({"msg":null})"); }, kAnswerLine,
       {"mine", "mine"}, 0, 0, {552, 552}, true},
  };
  rtc::ScopedFakeClock clock;  // the log's second does not pass between the rounds
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    kestro_test::StdoutLog log(2);
    c.deliver(0);
    c.deliver(1);
    const std::string lines = log.text();
    EXPECT_EQ(texts(), c.shown);
    EXPECT_EQ(model_.rows.size(), c.shown.size());
    EXPECT_EQ(stored(), c.stored);
    EXPECT_EQ(newMessages_, c.unread);
    EXPECT_EQ(chat_->actionIdChat(), 1);
    EXPECT_EQ(transport_.commands(), c.sent) << "no re-send";
    EXPECT_TRUE(scheduled_.empty());
    if (c.line) {
      // Two deliveries, one line: the second falls within the same second of the stopped clock.
      EXPECT_EQ(log.count(c.line), 1) << lines;
    } else {
      EXPECT_EQ(log.count("YErr"), 0) << lines;
    }
    std::vector<std::string> failures;  // the toast names the answered request
    for (const auto& request : transport_.sent)
      if (c.failed) failures.push_back("Send msg fail: " + std::to_string(request->requestId()));
    EXPECT_EQ(toasts_, failures);
    for (const auto& item : chat_->items()) {
      if (item->message()->fromId != user_) continue;
      EXPECT_EQ(item->status(), c.failed ? 1 : 0);
    }
  }
}

// A message-less answer to a copy re-sent after a time-out ends the send there: the failure shows
// at once and the retry already scheduled sends nothing.
TEST_F(ChatManagerTest, AMessageLessAnswerToAResentCopyEndsItsRetries) {
  chat_->sendMessage("again", {});
  transport_.sent[0]->requestTimeout();
  ASSERT_EQ(scheduled_.size(), 1u);
  monotonic_ += 1000;
  scheduled_[0].second();
  ASSERT_EQ(transport_.sent.size(), 2u);
  transport_.sent[1]->requestTimeout();
  ASSERT_EQ(scheduled_.size(), 2u);
  answer(1, 0, "{}");  // late, after its time-out
  EXPECT_EQ(toasts_, std::vector<std::string>{"Send msg fail: " +
                                               std::to_string(transport_.sent[1]->requestId())});
  ASSERT_EQ(chat_->items().size(), 1u);
  EXPECT_EQ(chat_->items()[0]->status(), 1);
  // Moves the clock to when the second retry is due, so what stops it is the failure and not the
  // time.
  monotonic_ += 2000;
  scheduled_[1].second();
  EXPECT_EQ(transport_.sent.size(), 2u) << "no re-send after the failure";
  EXPECT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(stored(), 0u);
}

TEST_F(ChatManagerTest, ReceivedMessagesOrderGroupAndDeduplicate) {
  signal(552, msg("alice", 1, 1000, "A"));
  signal(552, msg("alice", 2, 2000, "B"));
  signal(552, msg("alice", 3, 3000, "C"));
  auto& items = chat_->items();
  ASSERT_EQ(items.size(), 3u);
  // One sender without a break makes one group: the name stands on its first item, the time on its
  // last, and the one between shows neither.
  EXPECT_TRUE(items[0]->showName());
  EXPECT_FALSE(items[1]->showName());
  EXPECT_FALSE(items[2]->showAvatar());
  EXPECT_FALSE(items[0]->showTime());
  EXPECT_FALSE(items[1]->showTime());
  EXPECT_TRUE(items[2]->showTime());
  EXPECT_EQ(newMessages_, 3);
  EXPECT_EQ(stored(), 3u);
  // The same message again as a signal and in a catch-up page: shown once, stored once.
  signal(552, msg("alice", 2, 2000, "B"));
  chat_->reportLastAction();
  answer(transport_.sent.size() - 1, 0,
         std::string(R"({"actions":[)") + msg("alice", 2, 2000, "B").substr(0) + "]}");
  EXPECT_EQ(items.size(), 3u);
  EXPECT_EQ(stored(), 3u);
  // Same time: the later-added goes first.
  signal(552, msg("bob", 4, 2000, "B2"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B2", "B", "C"}));
  EXPECT_EQ(model_.rows.size(), 4u);
  EXPECT_EQ(model_.rows[1]->message()->message, "B2");
  EXPECT_EQ(chat_->actionIdChat(), 1);
}

// The sender is the same throughout, so the splits come from the recipients: x and y differ in the
// id, y and y,z in the length, while y,z and y,w agree in both length and first id.
TEST_F(ChatManagerTest, RecipientsSplitGroups) {
  signal(552, msg("alice", 1, 1000, "to x", R"(["x"])"));
  signal(552, msg("alice", 2, 2000, "to y", R"(["y"])"));
  signal(552, msg("alice", 3, 3000, "to y z", R"(["y","z"])"));
  signal(552, msg("alice", 4, 4000, "to y w", R"(["y","w"])"));
  auto& items = chat_->items();
  EXPECT_TRUE(items[1]->showName()) << "another single recipient starts a group";
  EXPECT_TRUE(items[2]->showName());
  EXPECT_FALSE(items[3]->showName()) << "same length, same first id: one group";
  EXPECT_TRUE(items[2]->message()->toIds.size() == 2);
}

// Records without msgId must not count as duplicates of one another, though the missing id reads
// the same in both.
TEST_F(ChatManagerTest, MessagesWithoutServerIdAreAllShown) {
  signal(552, R"({"msg":{"fromId":"alice","ts":"10","data":"{\"text\":\"one\"}"}})");
  signal(552, R"({"msg":{"fromId":"alice","ts":"20","data":"{\"text\":\"two\"}"}})");
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ChatManagerTest, PendingItemsMatchOnlyOwnMessages) {
  chat_->sendMessage("mine", {});
  const uint64_t clientMsgId = transport_.sent[0]->data()["msg"]["clientMsgId"].asUInt64();
  // Another sender using the same client id must not confirm the pending item: the signal becomes
  // an item of its own and the pending one keeps server id 0.
  signal(552, msg("mallory", 77, clientMsgId, "spoof"));
  ASSERT_EQ(chat_->items().size(), 2u);
  for (const auto& item : chat_->items())
    if (item->message()->message == "mine") { EXPECT_EQ(item->message()->msgId, 0u); }
  signal(552, msg(user_, 78, clientMsgId, "mine"));
  EXPECT_EQ(chat_->items().size(), 2u) << "own messages coming back as signals are ignored";
}

// The "No message" toast is text 201 in the current language.
TEST_F(ChatManagerTest, SaveChatWithOnlyUnconfirmedMessages) {
  chat_->sendMessage("pending", {});
  // Language 1 gives the English text and 0 the Vietnamese one, so the toast follows the language
  // set at that moment.
  for (int language : {1, 0}) {
    LanguageManager::instance().setLanguage(language);
    chat_->saveChat();
  }
  LanguageManager::instance().setLanguage(0);
  EXPECT_EQ(toasts_, (std::vector<std::string>{"No message", u8"Không có tin nhắn"}));
  EXPECT_EQ(transport_.commands(), std::vector<int>{552});
}

// Without a sink of its own the manager's toasts are the meeting window's toasts.
TEST_F(ChatManagerTest, ToastsGoToTheWindowsToastManager) {
  chat_->setToastSink(ChatManagerTest::Sink());
  LanguageManager::instance().setLanguage(1);
  chat_->saveChat();
  // The language is process-wide, so it is put back before a failed check can end the test.
  LanguageManager::instance().setLanguage(0);
  Toast* shown = YToastManager::instance()->currentToast();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "No message");
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(ChatManagerTest, FirstShowLoadsOnceAndClearResets) {
  signal(552, msg("alice", 1, 1000, "saved before"));
  chat_->clear();
  EXPECT_TRUE(chat_->items().empty());
  EXPECT_GE(model_.clears, 2);
  // The second call finds the state loaded: one message, one catch-up request. clear() allows a
  // load again, which gives the second 550 below.
  chat_->loadLocalState();
  chat_->loadLocalState();
  EXPECT_EQ(texts(), std::vector<std::string>{"saved before"});
  EXPECT_EQ(transport_.commands(), std::vector<int>{550});
  EXPECT_EQ(transport_.sent[0]->data()["peerId"].asInt(), 11);
  chat_->clear();
  chat_->loadLocalState();
  EXPECT_EQ(transport_.commands(), (std::vector<int>{550, 550}));
  EXPECT_EQ(chat_->items().size(), 1u);
}

TEST_F(ChatManagerTest, NetworkReturnCatchesUp) {
  chat_->onActionNetworkChange(true);
  EXPECT_TRUE(transport_.sent.empty());
  // A return counts after a loss: the first true above had none before it and sent nothing.
  chat_->onActionNetworkChange(false);
  chat_->onActionNetworkChange(true);
  EXPECT_EQ(transport_.commands(), std::vector<int>{550});
}

TEST_F(ChatManagerTest, OfflinePagesAndPagingRow) {
  chat_->getMessageOffline("");
  // More pages are announced, so the manager asks for p2 on its own; nothing in the test triggers
  // it.
  answer(0, 0, std::string(R"({"hasMore":true,"scrollId":"p2","data":[)") +
                   R"({"fromId":"a","msgId":5,"ts":"50","actionId":6}]})");
  ASSERT_EQ(transport_.commands(), (std::vector<int>{2102, 2102}));
  EXPECT_EQ(transport_.sent[1]->data()["scrollId"].asString(), "p2");
  EXPECT_EQ(chat_->actionIdChat(), 6);
  // The last page's action id 3 is below the 6 already reached and does not lower it.
  answer(1, 0, R"({"hasMore":false,"data":[{"fromId":"a","msgId":7,"ts":"70","actionId":3}]})");
  EXPECT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(chat_->actionIdChat(), 6);
  EXPECT_EQ(newMessages_, 0) << "no new-message signal for offline messages";
  int action = 0;
  QString scroll;
  // The end of the list is saved as EndOfList in place of a scroll id, next to the highest action
  // id.
  ASSERT_TRUE(DbUtil::instance().loadInfoRoom(QString::fromStdString(user_), "room-1", action, scroll));
  EXPECT_EQ(action, 6);
  EXPECT_EQ(scroll, "EndOfList");
}

// The catch-up is refused, so the chat pages through the missed messages; pages that always say
// "more" end the run on a repeated or empty scroll id, and after at most kMaxOfflinePages pages.
TEST_F(ChatManagerTest, PagingThatAlwaysSaysMoreStopsOnARepeatedOrEmptyScrollIdAndAtTheCap) {
  auto page = [](bool more, const std::string& scroll, int msgId) {
    return std::string(R"({"hasMore":)") + (more ? "true" : "false") + R"(,"scrollId":")" + scroll +
           R"(","data":[{"fromId":"a","msgId":)" + std::to_string(msgId) + R"(,"ts":"50","actionId":2}]})";
  };
  // Index by index: 0 is the catch-up, 1 the first page, 2 the page for p2. That page names p2
  // again, so no request 3 follows.
  chat_->reportLastAction();
  transport_.sent.back()->onResponse(json(R"({"err":-120,"data":{}})"));
  ASSERT_EQ(transport_.commands(), (std::vector<int>{550, 2102}));
  answer(1, 0, page(true, "p2", 1));
  ASSERT_EQ(transport_.sent.size(), 3u);
  answer(2, 0, page(true, "p2", 2));
  EXPECT_EQ(transport_.sent.size(), 3u) << "the same scroll id again";

  chat_->reportLastAction();
  transport_.sent.back()->onResponse(json(R"({"err":-120,"data":{}})"));
  ASSERT_EQ(transport_.sent.size(), 5u);
  // The new run goes on from the p2 kept from the last one, so getting p2 back means no progress.
  EXPECT_EQ(transport_.sent[4]->data()["scrollId"].asString(), "p2");
  answer(4, 0, page(true, "p2", 3));
  EXPECT_EQ(transport_.sent.size(), 5u) << "the scroll id the run started with";

  chat_->reportLastAction();
  transport_.sent.back()->onResponse(json(R"({"err":-120,"data":{}})"));
  ASSERT_EQ(transport_.sent.size(), 7u);
  answer(6, 0, page(true, "", 4));
  EXPECT_EQ(transport_.sent.size(), 7u) << "no scroll id";

  chat_->reportLastAction();
  transport_.sent.back()->onResponse(json(R"({"err":-120,"data":{}})"));
  // Index of the run's first page request, so the list size minus first is the number of pages
  // asked for.
  const size_t first = transport_.sent.size() - 1;
  // New scroll ids keep the run going until the cap. The bounds of 1000 and cap plus 5 end the
  // loop if the cap does not hold.
  for (int i = 0; i < 1000 && transport_.sent.back()->command() == 2102 &&
                  transport_.sent.size() - first <= KestroChatManager::kMaxOfflinePages + 5;
       ++i) {
    const size_t before = transport_.sent.size();
    answer(before - 1, 0, page(true, "q" + std::to_string(i), 100 + i));
    if (transport_.sent.size() == before) break;
  }
  EXPECT_EQ(transport_.sent.size() - first, KestroChatManager::kMaxOfflinePages) << "pages in the last run";
  // Each page holds one message with an id of its own, 1 to 4 in the runs before and from 100 up
  // in this one, which makes the cap plus 4.
  EXPECT_EQ(chat_->items().size(), KestroChatManager::kMaxOfflinePages + 4) << "every page answered is shown";
}

TEST_F(ChatManagerTest, CatchUpRefusedFallsBackToPaging) {
  chat_->reportLastAction();
  transport_.sent[0]->onResponse(json(R"({"err":-120,"data":{}})"));
  EXPECT_EQ(transport_.commands(), (std::vector<int>{550, 2102}));
  chat_->reportLastAction();
  // Error -120 leads to paging, while -5 just ends the catch-up: two catch-ups and one page
  // request make three.
  transport_.sent[2]->onResponse(json(R"({"err":-5,"data":{}})"));
  EXPECT_EQ(transport_.sent.size(), 3u);
}

TEST_F(ChatManagerTest, ChatSettingSignal) {
  // Starts from a known value, as the cache outlives the tests: status 0 with subCmd 2 is then no
  // change, and status 2 is one. The signal with subCmd 1 changes nothing.
  YInfoCache::instance().setAllowParticipantChat(0);
  int changes = 0;
  QObject::connect(chat_.get(), &KestroChatManager::actionChangeConfigSendTo, [&] { ++changes; });
  signal(515, R"({"subCmd":1,"status":2})");
  signal(515, R"({"subCmd":2,"status":0})");
  EXPECT_EQ(changes, 0);
  signal(515, R"({"subCmd":2,"status":2})");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(YInfoCache::instance().allowParticipantChat(), 2);
  chat_->changeChatSetting(1);
  EXPECT_EQ(transport_.sent.back()->data()["subCmd"].asInt(), 2);
}

// Without a transport the message is still shown and the calls return quietly.
TEST_F(ChatManagerTest, NoTransportSendsNothing) {
  chat_->setTransport(nullptr);
  chat_->sendMessage("nowhere", {});
  chat_->reportLastAction();
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_EQ(chat_->items().size(), 1u);
}

}  // namespace
