/*
 * Drives a YMessageTransfer from the far end of its pipe pair, with FakeChatClient as the other
 * side, and checks both directions. Incoming frames are cut at "$", decrypted and dispatched to
 * the recording handler while the test goes on, so tests wait for slots before they read what was
 * recorded. Outgoing server requests sit in the process-wide PendingRequestTable until an answer
 * or the close of the link ends them. Because that table, the time-out service and the network
 * state sink are shared, each test has to leave them empty for the next.
 */
#include "kestro_process/source/communication/ymessagetransfer.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "tests/kestro_process/source/communication/recording_listeners.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/wait_until.h"

namespace {

using namespace kestro_native;
using kestro_test::RecordingHandler;
using kestro_test::RecordingRequestListener;
using kestro_test::StdoutLog;
using testsupport::FakeChatClient;

const char* kInit = R"({"type":"update","command":"init","data":{"language":"en"}})";
const char* kJoin = R"({"type":"request","command":"joinRoom","data":{}})";

class MeetingLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv for its whole life, so they must be
    // static. The application is not deleted here, and a suite that finds one already running uses
    // it.
    static int argc = 1;
    static char name[] = "kestro_link_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    // The first call is made on the main thread, so that work meant for the UI thread is run by
    // this thread's event processing.
    UIExecutor::instance();
  }
  // The client comes first because the link is built on its pipe pair. The link is ready before
  // the client connects; readiness does not mean that anyone is at the other end.
  void SetUp() override {
    chat_ = std::make_unique<FakeChatClient>(FakeChatClient::testSettings());
    ASSERT_TRUE(chat_->ok());
    link_ = std::make_unique<YMessageTransfer>(chat_->pipePair(), &handler_,
                                               FakeChatClient::testSettings());
    ASSERT_TRUE(link_->isReady());
    ASSERT_TRUE(chat_->connect(2000));
  }
  void TearDown() override {
    // The link goes first, as it still uses the pipes that came from the client.
    link_.reset();
    chat_.reset();
  }
  // Returns once at least n slots were called, or false after 5 seconds. More calls may have come
  // in by then, so tests compare the whole list afterwards.
  bool waitSlots(size_t n) {
    return testing_support::waitUntil([&] { return handler_.calls().size() >= n; }, 5000);
  }

  RecordingHandler handler_;
  std::unique_ptr<FakeChatClient> chat_;
  std::unique_ptr<YMessageTransfer> link_;
};

TEST_F(MeetingLink, NativeReadyIsTheFixedText) {
  // The text has a space after each colon and comma, which makes 45 characters; a compact writer
  // would give 42. It is compared as text, not as parsed JSON, so the spacing counts.
  EXPECT_EQ(std::string(YMessageTransfer::kNativeReady).size(), 45u);
  EXPECT_EQ(link_->sendNativeReady(), 0);
  std::string json;
  ASSERT_TRUE(chat_->readMessage(json, 2000));
  EXPECT_EQ(json, R"({"type": "update", "command": "native-ready"})");
}

TEST_F(MeetingLink, EveryIncomingKindReachesTheHandler) {
  // Listed in slot order, so that entry i must call slot i. The test therefore checks the order of
  // delivery as well as the dispatch.
  const char* messages[] = {
      kInit,
      R"({"type":"update","command":"updateLocal","data":{}})",
      R"({"type":"update","command":"updateLang","data":{"language":"en"}})",
      R"({"type":"update","command":"interrupt","data":{"roomId":"r","peerId":3}})",
      kJoin,
      R"({"type":"request","command":"endCall","data":{}})",
      R"({"type":"update","command":"listDevice","data":{}})",
      R"({"type":"response","command":"getFriendList","data":{"friendList":[]}})",
      R"({"type":"recvSignal","command":"pingData","data":{}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":502,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":503,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":504,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":505,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":506,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":509,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":507,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":508,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":510,"err":7,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":551,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":553,"data":{}}})",
      R"({"type":"recvSignal","command":"socketData","data":{"cmd":512,"data":{}}})",
  };
  // All messages go out without waiting in between, so several may share one read.
  for (const char* m : messages) ASSERT_TRUE(chat_->sendMessage(m));
  ASSERT_TRUE(waitSlots(21));
  std::vector<int> expected;
  for (int i = 0; i < 21; ++i) expected.push_back(i);
  EXPECT_EQ(handler_.calls(), expected);
  EXPECT_EQ(handler_.init->language, "en");
  EXPECT_EQ(handler_.shareErr, 7);
}

TEST_F(MeetingLink, FramesPartsAndBadMessagesInOneRead) {
  StdoutLog log(2);
  // Everything up to writeRaw() is gathered into one write. Expected from it, in order: init (slot
  // 0), an empty frame, a frame that is not hex, an array (-1), an unknown type (-3), and joinRoom
  // (slot 4). None of the bad ones may stop the frames behind them.
  std::string read = chat_->encryptHex(kInit) + "$$" + "zz-not-hex$" +
                     chat_->encryptHex("[1]") + "$" + chat_->encryptHex(R"({"type":"control"})") +
                     "$" + chat_->encryptHex(kJoin) + "$";
  // A valid frame whose padding is wrong: flip the last byte of the last block.
  std::string bad = chat_->encryptHex(kInit);
  // Swaps the digit for another that is surely different and still hex, so the frame passes the
  // hex check and fails only at decryption.
  bad.back() = bad.back() == '0' ? '1' : '0';
  read += bad + "$";
  // The parts are written in the order 2, 0, 1 and must still be joined into one joinRoom, the
  // second 4 in the expected list.
  for (const std::string& part : chat_->partFrames(kJoin, "m1", 3, {2, 0, 1})) read += part;
  // A text where a number is needed makes the conversion fail. That message is dropped with a log
  // line, and the init after it must still arrive as the final 0.
  read += chat_->encryptHex(R"({"type":"update","command":"init","data":{"clientVersion":"x"}})") + "$";
  read += chat_->encryptHex(kInit) + "$";
  ASSERT_TRUE(chat_->writeRaw(read));
  ASSERT_TRUE(waitSlots(4));
  EXPECT_EQ(handler_.calls(), (std::vector<int>{0, 4, 4, 0}));
  // The slots prove only that the handler was called; the pause gives the log time to catch up
  // before its text is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string& text = log.text();
  EXPECT_NE(text.find("Failed to parse msg, err=-1"), std::string::npos) << text;
  EXPECT_NE(text.find("Undefined message"), std::string::npos);
  EXPECT_NE(text.find("Failed to parse msg, err=-3"), std::string::npos);
  EXPECT_NE(text.find("message dropped: bad cipher text"), std::string::npos);
  EXPECT_NE(text.find("message dropped: a number"), std::string::npos);
}

TEST_F(MeetingLink, MessageSplitAcrossReadsArrivesWhole) {
  std::string frame = chat_->encryptHex(kInit) + "$";
  // 17 is odd, so the cut falls between the two hex digits of one byte. The first half must be
  // kept until the rest arrives.
  ASSERT_TRUE(chat_->writeRaw(frame.substr(0, 17)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(chat_->writeRaw(frame.substr(17)));
  ASSERT_TRUE(waitSlots(1));
  auto parts = chat_->partFrames(kJoin, "id7", 3);
  for (const auto& p : parts) {
    ASSERT_TRUE(chat_->writeRaw(p));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(waitSlots(2));
  EXPECT_EQ(handler_.calls(), (std::vector<int>{0, 4}));
}

TEST_F(MeetingLink, RequestIsPendingBeforeItsFrameAndAnsweredOnce) {
  RecordingRequestListener listener;
  // A null request is accepted as nothing to do and returns 0.
  EXPECT_EQ(link_->sendRequest(nullptr), 0);
  RequestBase* request = createRequestRaiseHand("room 'x'", true, &listener);
  // The id is read before sending because sendRequest() takes the request over; the pointer is not
  // used after that.
  const int id = request->requestId();
  EXPECT_EQ(link_->sendRequest(request), 0);
  std::string json;
  ASSERT_TRUE(chat_->readMessage(json, 2000));
  Json::Value wire;
  ASSERT_TRUE(Json::Reader().parse(json, wire));
  EXPECT_EQ(wire["reqId"].asInt(), id);
  EXPECT_EQ(wire["type"].asString(), "serverRequest");
  EXPECT_EQ(wire["data"]["roomId"].asString(), "room 'x'");
  std::string answer = R"({"type":"resServerRequest","err":0,"data":{"enable":1},"reqId":)" +
                       std::to_string(id) + "}";
  ASSERT_TRUE(chat_->sendMessage(answer));
  ASSERT_TRUE(chat_->sendMessage(answer));
  // Works as a marker. Messages are handled in order, so once init reaches its slot both copies of
  // the answer have been dealt with and the listener's count is final. The second copy finds no
  // waiting request and must not be reported.
  ASSERT_TRUE(chat_->sendMessage(kInit));
  ASSERT_TRUE(waitSlots(1));
  ASSERT_EQ(listener.count(), 1u);
  EXPECT_TRUE(listener.outcomes()[0].success);
  EXPECT_EQ(listener.outcomes()[0].command, 511);
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
}

// Closing the link ends the server requests still waiting for an answer as their time-out would,
// at once; a request made after the close is not sent and fails the same way.
TEST_F(MeetingLink, CloseFailsWaitingRequestsAndLaterOnesAtOnce) {
  RecordingRequestListener listener;
  ASSERT_EQ(link_->sendRequest(createRequestRaiseHand("r", true, &listener)), 0);
  ASSERT_EQ(link_->sendRequest(createRequestChatAction(3, "r", 7, &listener)), 0);
  EXPECT_EQ(PendingRequestTable::instance().size(), 2u);
  link_->close();
  EXPECT_FALSE(link_->isReady());
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
  // The refusal is reported twice over: by the -1 returned and by a call to the listener, which is
  // the third outcome below.
  EXPECT_EQ(link_->sendRequest(createRequestRaiseHand("r", false, &listener)), -1);
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
  // Read without waiting, as the outcomes have been delivered by the time close() and
  // sendRequest() return.
  const auto outcomes = listener.outcomes();
  ASSERT_EQ(outcomes.size(), 3u);
  for (const auto& o : outcomes) {
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.errorCode, -122);
  }
  // Outcomes come in the order of sending, so the chat action, sent second, is at index 1.
  EXPECT_EQ(outcomes[1].command, 550);
}

// A thread that keeps sending while the link closes: each of its server requests is either sent
// and then failed by the close, or refused; none is left waiting for its time-out.
TEST_F(MeetingLink, RequestsRacingTheCloseAllFailAtOnce) {
  RecordingRequestListener listener;
  std::atomic<int> made{0};
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) {
      link_->sendRequest(createRequestRaiseHand("r", true, &listener));
      // Counted after sendRequest() returns, so once the thread is joined the count equals the
      // number of requests handed over.
      ++made;
    }
  });
  ASSERT_TRUE(testing_support::waitUntil([&] { return made.load() >= 20; }, 5000));
  link_->close();
  // Lets the sender go on to at least 40 requests, giving it room to run into the closed link as
  // well.
  ASSERT_TRUE(testing_support::waitUntil([&] { return made.load() >= 40; }, 5000));
  stop = true;
  sender.join();
  EXPECT_FALSE(link_->isReady());
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
  const auto outcomes = listener.outcomes();
  // Equal counts mean that no request was lost and none was ended twice.
  EXPECT_EQ(outcomes.size(), size_t(made.load()));
  for (const auto& o : outcomes) {
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.errorCode, -122);
  }
}

// Senders on several threads while the link closes, over many links: every request is ended
// once, and no time-out is left behind for a request the close already ended.
TEST_F(MeetingLink, RepeatedClosesRacingSendersLeaveNoTimeOutBehind) {
  // Lives outside the loop and gathers the outcomes of all 120 links, to be compared with made at
  // the end; thisCycle only steers one round.
  RecordingRequestListener listener;
  std::atomic<int> made{0};
  for (int cycle = 0; cycle < 120; ++cycle) {
    auto chat = std::make_unique<FakeChatClient>(FakeChatClient::testSettings());
    ASSERT_TRUE(chat->ok());
    auto link = std::make_unique<YMessageTransfer>(chat->pipePair(), &handler_, FakeChatClient::testSettings());
    ASSERT_TRUE(chat->connect(2000));
    std::atomic<bool> stop{false};
    std::atomic<int> thisCycle{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
      // The threads hold link, stop and thisCycle by reference, so they must be joined before link
      // is reset and the round ends.
      senders.emplace_back([&] {
        while (!stop) {
          link->sendRequest(createRequestRaiseHand("r", true, &listener));
          ++made;
          ++thisCycle;
        }
      });
    }
    // Waits for 5 to 11 requests, depending on the round (round 13: 13 % 7 is 6, so 11), which
    // moves the close to a different point in the senders' work.
    ASSERT_TRUE(testing_support::waitUntil([&] { return thisCycle.load() >= 5 + cycle % 7; }, 5000));
    link->close();
    ASSERT_TRUE(testing_support::waitUntil([&] { return thisCycle.load() >= 30; }, 5000));
    stop = true;
    for (auto& t : senders) t.join();
    link.reset();
    chat.reset();
    ASSERT_EQ(PendingRequestTable::instance().size(), 0u) << "cycle " << cycle;
    // A request ended by the close must take its scheduled time-out with it, even when the close
    // overlaps the sending of that request.
    ASSERT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u) << "cycle " << cycle;
  }
  const auto outcomes = listener.outcomes();
  EXPECT_EQ(outcomes.size(), size_t(made.load()));
  for (const auto& o : outcomes) EXPECT_EQ(o.errorCode, -122);
}

TEST_F(MeetingLink, LocalRequestsDoNotStayPending) {
  EXPECT_EQ(link_->sendRequest(createSignalRequestConfigApp()), 0);
  // The request is sent but never waits for an answer, so no later close or time-out can report
  // it.
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
  std::string json;
  ASSERT_TRUE(chat_->readMessage(json, 2000));
  EXPECT_EQ(json.find("\"data\""), std::string::npos);
  EXPECT_NE(json.find("-13071"), std::string::npos);
}

TEST_F(MeetingLink, KeepConnectReachesTheSinkOnTheMainThread) {
  std::atomic<int> last{0};
  std::thread::id where;
  YMessageDeserializer::setNetworkStateSink([&](int s) {
    where = std::this_thread::get_id();
    // Stored after where, and atomic, so a reader that sees 2 here also sees the thread id written
    // before it.
    last = s;
  });
  ASSERT_TRUE(chat_->sendMessage(R"({"type":"resKeepConnect","data":2})"));
  // No event loop runs in the test, so the queued sink call happens only inside processEvents().
  // The result is kept and checked later: an ASSERT that returned here would leave the sink
  // pointing at dead locals.
  bool got = testing_support::waitUntil([&] {
    QCoreApplication::processEvents();
    return last.load() == 2;
  });
  YMessageDeserializer::setNetworkStateSink(nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST_F(MeetingLink, LogsNeverCarryTheMessageText) {
  StdoutLog log(3);
  // The same marker text travels both ways, out as request data and in as a logPath, so sending
  // and receiving are both covered.
  link_->sendRequest(createSignalRequestData("r", "secret-session-token"));
  ASSERT_TRUE(chat_->sendMessage(
      R"({"type":"update","command":"init","data":{"logPath":"secret-session-token"}})"));
  ASSERT_TRUE(waitSlots(1));
  std::string json;
  ASSERT_TRUE(chat_->readMessage(json, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // These two checks show that logging was on in both directions; without them a silent log would
  // pass the last check.
  EXPECT_TRUE(log.has("sendEncryptMesage"));
  EXPECT_TRUE(log.has("decryptMessage"));
  EXPECT_FALSE(log.has("secret-session-token"));
}

TEST(MeetingLinkSettings, EnvironmentKeyAndIv) {
  FakeChatClient chat(FakeChatClient::testSettings());
  // Clears whatever the shell may have set, so that the first link really starts without a key.
  unsetenv("ORLIX_PIPE_KEY");
  unsetenv("ORLIX_PIPE_IV");
  RecordingHandler handler;
  {
    // Destroyed at the end of this block, before a second link is built on the same pipe pair.
    YMessageTransfer link(chat.pipePair(), &handler);
    EXPECT_FALSE(link.isReady()) << "no built-in key";
    EXPECT_EQ(link.sendNativeReady(), -1);
  }
  auto hex = [](const std::string& bytes) { return rora_call::YCrytoMessage::toHex(bytes); };
  // An environment value ends at the first zero byte, which a raw key may contain, so key and iv
  // are passed as hex.
  setenv("ORLIX_PIPE_KEY", hex(FakeChatClient::testSettings().key).c_str(), 1);
  setenv("ORLIX_PIPE_IV", hex(FakeChatClient::testSettings().iv).c_str(), 1);
  YMessageTransfer link(chat.pipePair(), &handler);
  // Read once and forgotten: nothing the process starts later inherits the secret.
  EXPECT_EQ(getenv("ORLIX_PIPE_KEY"), nullptr);
  EXPECT_EQ(getenv("ORLIX_PIPE_IV"), nullptr);
  ASSERT_TRUE(link.isReady());
  ASSERT_TRUE(chat.connect(2000));
  link.sendNativeReady();
  std::string json;
  ASSERT_TRUE(chat.readMessage(json, 2000));
  EXPECT_EQ(json, YMessageTransfer::kNativeReady);
}

}  // namespace
