// The in-meeting chat through the process root and its link over the two real FIFOs of the fake
// chat client: a message sent, answered and stored; a failing send retried until the retry
// time-out; and the stored messages shown again by a new chat after the process's parts restart.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <json/writer.h>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/db/dbutil.h"
#include "kestro_process/source/kestro_process/kestroprocess.h"
#include "tests/kestro_process/source/kestro_meeting/meeting_fixture.h"
#include "tests/orlix_call_process/source/ycall/process/chat_reader.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/qt_pump.h"

namespace {

using namespace kestro_native;
using testing_support::ChatReader;
using testsupport::FakeChatClient;

class NullModel : public ChatListModel {
 public:
  void clearItems() override {}
  void insertItem(int, YItemMessageData*) override {}
};

// One start of the meeting process's parts: the root with its link to the chat client, and the
// chat on top of it with a test clock and scheduler.
struct Process {
  explicit Process(FakeChatClient& chat) : reader(chat) {
    KestroProcessOptions options;
    auto peer = std::make_shared<testing_support::FakeKestroPeer>();
    options.meeting.peerFactory = [peer] { return peer; };
    options.uiFactory = [](YUiEventCallback*) { return std::make_shared<testing_support::RecordingKestroUiManager>(); };
    options.linkFactory = [](const std::string& names, YIncomingMsgHandler* handler) {
      return std::make_shared<YMessageTransfer>(names, handler, FakeChatClient::testSettings());
    };
    root = std::make_unique<KestroProcess>(chat.pipePair(), std::move(options));
    chatManager = std::make_unique<KestroChatManager>(
        [this] { return now; }, [this](int64_t, SimpleFunc f) { scheduled.push_back(std::move(f)); });
    chatManager->setTransport(root.get());
    chatManager->setModel(&model);
    chatManager->setToastSink([this](const QString& t) { toasts.push_back(t.toStdString()); });
  }
  ~Process() {
    chatManager.reset();
    root.reset();
  }
  // The next chat request on the pipe.
  std::optional<testing_support::ProcessMessage> nextChat() { return reader.waitFor("serverRequest", "552", 5000); }

  ChatReader reader;
  std::unique_ptr<KestroProcess> root;
  std::unique_ptr<KestroChatManager> chatManager;
  NullModel model;
  int64_t now = 1000;
  std::vector<SimpleFunc> scheduled;
  std::vector<std::string> toasts;
};

std::string answer(int reqId, int err, const Json::Value& request, uint64_t msgId, const std::string& from) {
  Json::Value msg;
  msg["fromId"] = from;
  msg["msgId"] = Json::UInt64(msgId);
  msg["clientMsgId"] = request["msg"]["clientMsgId"];
  msg["ts"] = std::to_string(request["msg"]["clientMsgId"].asUInt64());
  msg["toIds"] = Json::Value(Json::arrayValue);
  msg["actionId"] = 4;
  msg["data"] = std::string(R"({"text":")") + request["msg"]["data"]["text"].asString() + "\"}";
  Json::Value data;
  data["roomId"] = testing_support::kRoom;
  data["msg"] = msg;
  Json::Value a;
  a["type"] = "resServerRequest";
  a["err"] = err;
  a["reqId"] = reqId;
  a["data"] = data;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, a);
}

int parse_reqId(const std::string& text) { return testing_support::parse(text)["reqId"].asInt(); }

class ChatOverLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static QTemporaryDir* data = new QTemporaryDir();
    setenv("XDG_DATA_HOME", data->path().toUtf8().constData(), 1);
    static int argc = 1;
    static char name[] = "kestro_chat_link_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    UIExecutor::instance();
  }
  void SetUp() override {
    auto me = std::make_shared<KestroUserInfo>();
    me->id = "u-chat";
    me->name = "Me";
    MeetingUserCache::instance().setMyInfo(me);
    MeetingUserCache::instance().setMyPeerId(11);
    auto room = std::make_shared<YRoomInfo>();
    room->id = testing_support::kRoom;
    room->name = "Room";
    YInfoCache::instance().setRoom(room);
    DbUtil::instance().setTemplateFolder("/nonexistent");
    DbUtil::instance().openUserDatabase("u-chat");
  }
  void TearDown() override { DbUtil::instance().close(); }
};

TEST_F(ChatOverLinkTest, SendAnswerRetryAndReloadAfterARestart) {
  FakeChatClient chat(FakeChatClient::testSettings());
  ASSERT_TRUE(chat.ok());
  {
    Process process(chat);
    ASSERT_TRUE(process.root->isIpcReady());
    ASSERT_TRUE(chat.connect(5000));
    ASSERT_TRUE(process.reader.waitFor("update", "native-ready"));

    // Sent over the pipe, answered, confirmed and stored.
    process.chatManager->sendMessage("hello", {});
    auto sent = process.nextChat();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->data["roomId"].asString(), testing_support::kRoom);
    EXPECT_EQ(sent->data["msg"]["data"]["text"].asString(), "hello");
    const int reqId = parse_reqId(sent->text);
    ASSERT_TRUE(chat.sendMessage(answer(reqId, 0, sent->data, 900, "u-chat")));
    ASSERT_TRUE(testing_support::pumpUntil([&] { return process.chatManager->pendingSends() == 0; }, 5000));
    EXPECT_EQ(DbUtil::instance().loadMessages("u-chat", testing_support::kRoom).size(), 1u);

    // A refused send is sent again, the same message under a new request, until the time-out.
    process.chatManager->sendMessage("again", {});
    auto first = process.nextChat();
    ASSERT_TRUE(first);
    ASSERT_TRUE(chat.sendMessage(answer(parse_reqId(first->text), 5, first->data, 0, "u-chat")));
    ASSERT_TRUE(testing_support::pumpUntil([&] { return process.scheduled.size() == 1; }, 5000));
    process.scheduled.back()();
    auto retry = process.nextChat();
    ASSERT_TRUE(retry);
    EXPECT_NE(parse_reqId(retry->text), parse_reqId(first->text));
    EXPECT_EQ(retry->data["msg"]["clientMsgId"], first->data["msg"]["clientMsgId"]);
    process.now += YConfigApp::instance().messageRetryTimeout + 1;
    ASSERT_TRUE(chat.sendMessage(answer(parse_reqId(retry->text), 5, retry->data, 0, "u-chat")));
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !process.toasts.empty(); }, 5000));
    EXPECT_EQ(process.scheduled.size(), 1u) << "no retry after the time-out";
    ASSERT_EQ(process.chatManager->items().size(), 2u);
    EXPECT_EQ(process.chatManager->items()[1]->message()->message, "again");
    EXPECT_EQ(process.chatManager->items()[1]->status(), 1) << "shown as failed";
    EXPECT_EQ(process.chatManager->items()[0]->status(), 0);
  }
  // The process's parts start again over the same store: the confirmed message comes back.
  DbUtil::instance().close();
  DbUtil::instance().openUserDatabase("u-chat");
  FakeChatClient chat2(FakeChatClient::testSettings());
  Process again(chat2);
  ASSERT_TRUE(chat2.connect(5000));
  again.chatManager->loadLocalState();
  ASSERT_EQ(again.chatManager->items().size(), 1u);
  EXPECT_EQ(again.chatManager->items()[0]->message()->message, "hello");
}

// "bye" is sent and the meeting ends before its answer comes: the late answer is not shown in
// the next meeting's chat, whose own answer still confirms its message.
TEST_F(ChatOverLinkTest, AnswerAfterTheMeetingEndedIsNotShownInTheNext) {
  FakeChatClient chat(FakeChatClient::testSettings());
  ASSERT_TRUE(chat.ok());
  Process process(chat);
  ASSERT_TRUE(chat.connect(5000));
  ASSERT_TRUE(process.reader.waitFor("update", "native-ready"));
  process.chatManager->sendMessage("bye", {});
  auto bye = process.nextChat();
  ASSERT_TRUE(bye);
  process.chatManager->clear();  // the meeting ends
  DbUtil::instance().openUserDatabase("u-chat");
  process.chatManager->sendMessage("hi", {});
  auto hi = process.nextChat();
  ASSERT_TRUE(hi);
  ASSERT_TRUE(chat.sendMessage(answer(parse_reqId(bye->text), 0, bye->data, 901, "u-chat")));
  ASSERT_TRUE(chat.sendMessage(answer(parse_reqId(hi->text), 0, hi->data, 902, "u-chat")));
  ASSERT_TRUE(testing_support::pumpUntil([&] { return process.chatManager->pendingSends() == 0; }, 5000));
  ASSERT_EQ(process.chatManager->items().size(), 1u);
  EXPECT_EQ(process.chatManager->items()[0]->message()->message, "hi");
  EXPECT_EQ(process.chatManager->items()[0]->message()->msgId, 902u);
}

}  // namespace
