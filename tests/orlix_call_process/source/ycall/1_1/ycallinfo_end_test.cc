// Ending one-to-one calls: the time-outs, an engine end that overruns, repeated end requests,
// ends started on the GUI and engine threads, and the log lines.
#include "tests/orlix_call_process/source/ycall/1_1/ycallinfo_fixture.h"
#include "tests/orlix_call_process/source/ycall/common/call_log_capture.h"

namespace ycall_test {
namespace {

using rora_call::YEngineCallCallback;
using testing_support::waitUntil;

TEST_F(YCallInfoTest, TimeOutsOfAnOutgoingCall) {
  struct Case {
    const char* name;
    int handshakeMs, relayRequestMs, ringMs, relayToInCallMs;
    const char* init;  // added to the init record
    int reach;         // state the call is brought to
    int keptText;      // 0: nothing fires
    bool cancel;
    int logStatus;
  } cases[] = {
      {"handshake after the relay request", 120, 60000, 60000, 60000, "", YCallInfo::kRelayAnswered, 9, true, 103},
      {"relay request", 60000, 60000, 60000, 60000, ",\"timeoutMakeCall2YRtp\": 120", YCallInfo::kDialing, 49,
       false, 103},
      {"no relay-request time-out without its init value", 60000, 120, 60000, 60000, "", YCallInfo::kDialing, 0,
       false, 0},
      {"the init's handshake value is not taken", 60000, 60000, 60000, 60000, ",\"timeoutHandshake\": 120",
       YCallInfo::kDialing, 0, false, 0},
      {"ring", 60000, 60000, 120, 60000, "", YCallInfo::kRelayAnswered, 49, true, 103},
      {"relay to in-call", 60000, 60000, 60000, 120, "", YCallInfo::kRinging, 50, true, 104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.reset();
    chatLog_->clear();
    ui_->clear();
    options_.handshakeMs = c.handshakeMs;
    options_.relayRequestMs = c.relayRequestMs;
    options_.ringMs = c.ringMs;
    options_.relayToInCallMs = c.relayToInCallMs;
    start(c.init);
    dialTo(c.reach);
    if (!c.keptText) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_EQ(session_->getCallState(), c.reach);
      EXPECT_EQ(chatLog_->count("406"), 0u);
      continue;
    }
    ASSERT_TRUE(chatLog_->waitFor("406"));
    EXPECT_EQ(chatLog_->last("406")["status"].asInt(), c.logStatus);
    EXPECT_TRUE(ui_->has("keepShowStatus " + std::to_string(c.keptText) + " 1000"));
    EXPECT_TRUE(hasCall("updateRequestState 15"));
    EXPECT_EQ(chatLog_->count("405"), c.cancel ? 1u : 0u);
    if (c.cancel) {
      Json::Value cancel = chatLog_->last("405");
      EXPECT_EQ(cancel["status"].asInt(), 0);
      EXPECT_EQ(cancel["toId"], "bob-22");
      // The cancel leaves before the end-call log.
      auto order = chatLog_->commands();
      EXPECT_LT(std::find(order.begin(), order.end(), "405"), std::find(order.begin(), order.end(), "406"));
    }
    EXPECT_EQ(session_->getCallState(), YCallInfo::kEnding);
  }
}

TEST_F(YCallInfoTest, AnEngineEndThatOverrunsIsLoggedAndAsksToEndTheProcess) {
  struct Case {
    const char* summary;
    const char* sent;
  } cases[] = {
      {R"({"a":1,"b":{"c":2}})", R"({"a":1,"b":{"c":2},"endCallState":141})"},
      {"not json", "not json"},
  };
  options_.endWaitMs = 100;
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    chatLog_->clear();
    peer_->setCallSummary(c.summary);
    peer_->endDelayMs = 500;
    peer_->stopProgress = 141;
    dialTo(YCallInfo::kInCall);
    const size_t ends = countCalls("endCall");
    ASSERT_EQ(session_->recvEndCall(withId<rora_call::YEndCallInfo>(session_->getCallId())), 0);
    ASSERT_TRUE(chatLog_->waitFor("killMe"));
    EXPECT_EQ(chatLog_->last("killMe")["reason"].asInt(), 141);
    EXPECT_EQ(chatLog_->last("406")["data"], c.sent);
    auto order = chatLog_->commands();
    EXPECT_LT(std::find(order.begin(), order.end(), "406"), std::find(order.begin(), order.end(), "killMe"));
    EXPECT_TRUE(ui_->has("keepShowStatus 106 1000"));
    // The engine's end completes later on the wrapper's worker.
    EXPECT_TRUE(waitUntil([&] { return countCalls("endCall") == ends + 1; }));
    peer_->endDelayMs = 0;
    idle();
  }
}

TEST_F(YCallInfoTest, ASecondEndRequestIsDropped) {
  CallLogCapture log;
  start();
  dialTo(YCallInfo::kInCall);
  ASSERT_EQ(session_->recvEndCall(withId<rora_call::YEndCallInfo>(session_->getCallId())), 0);
  EXPECT_EQ(session_->requestEndCall(), 0);
  EXPECT_TRUE(log.has("endngcrrcall"));
  EXPECT_NE(log.find("endngcrrcall").find("YErr:"), std::string::npos);
  EXPECT_TRUE(chatLog_->waitFor("406"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(chatLog_->count("406"), 1u);
  EXPECT_EQ(countCalls("endCall"), 1u);
  EXPECT_EQ(session_->UiCloseEvent(), 0) << "ending: the window is only hidden";
  EXPECT_EQ(countCalls("endCall"), 1u);
}

TEST_F(YCallInfoTest, EndsFromTheWindowAndTheEngineNeverWaitForTheEnd) {
  struct Case {
    const char* name;
    std::function<void(YCallInfoTest&)> end;
    const char* signal;  // sent before the end
    int logStatus;
  } cases[] = {
      {"window end", [](YCallInfoTest& t) { t.session_->UiEndCallEvent(); }, "409", 20},
      {"window close", [](YCallInfoTest& t) { t.session_->UiCloseEvent(); }, "409", 20},
      {"engine hang-up", [](YCallInfoTest& t) { t.peer_->raise([](YEngineCallCallback& cb) { cb.onCallAutoHangup(); }); },
       "409", 20},
      {"relay init failure",
       [](YCallInfoTest& t) { t.peer_->raise([](YEngineCallCallback& cb) { cb.onInitYrtpFailed(-77); }); }, "", -77},
  };
  start();
  peer_->callQuality = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chatLog_->clear();
    ui_->clear();
    dialTo(YCallInfo::kInCall);
    peer_->endDelayMs = 400;
    const size_t ends = countCalls("endCall");
    c.end(*this);
    // Had the caller waited for the end job, the engine's end would be recorded by now.
    EXPECT_EQ(countCalls("endCall"), ends);
    ASSERT_TRUE(chatLog_->waitFor("406"));
    EXPECT_EQ(chatLog_->last("406")["status"].asInt(), c.logStatus);
    if (*c.signal) { EXPECT_EQ(chatLog_->count(c.signal), 1u); }
    peer_->endDelayMs = 0;
    idle();
  }
  EXPECT_TRUE(ui_->has("keepShowStatus 54 1000"));
}

TEST_F(YCallInfoTest, HangUpsInARowDoNotBlockTheEngineThread) {
  start();
  dialTo(YCallInfo::kInCall);
  peer_->endDelayMs = 300;
  for (int i = 0; i < 3; ++i) peer_->raise([](YEngineCallCallback& cb) { cb.onCallAutoHangup(); });
  EXPECT_FALSE(hasCall("endCall"));
  ASSERT_TRUE(chatLog_->waitFor("406"));
  EXPECT_TRUE(ui_->waitFor("keepShowStatus 55 60000", 3));
  session_.reset();  // waits for the end tasks
  EXPECT_EQ(chatLog_->count("406"), 1u);
}

TEST_F(YCallInfoTest, DestroyingTheSessionDuringAnEndDoesNotHang) {
  start();
  dialTo(YCallInfo::kInCall);
  peer_->endDelayMs = 300;
  session_->UiEndCallEvent();
  peer_->raise([](YEngineCallCallback& cb) { cb.onCallAutoHangup(); });
  session_.reset();  // returns once the end under way has finished
  EXPECT_EQ(countCalls("endCall"), 1u);
  EXPECT_LE(chatLog_->count("406"), 1u);
}

TEST_F(YCallInfoTest, LogLinesFollowTheLevel) {
  struct Case {
    int level;
    bool flow;
  } cases[] = {{2, false}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    CallLogCapture log(c.level);
    session_.reset();
    start();
    EXPECT_EQ(session_->recvRing(withId<rora_call::YRingingInfo>(1)), -7);
    dialTo(YCallInfo::kDialing);
    EXPECT_TRUE(log.has("[SIG]receive ring"));
    EXPECT_TRUE(log.has("no any call"));
    EXPECT_NE(log.find("no any call").find("YErr:"), std::string::npos);
    EXPECT_TRUE(log.has("recvInitInf"));
    EXPECT_EQ(log.has("_updateCallInfo"), c.flow);
    EXPECT_EQ(log.has("construct"), c.flow);
  }
}

}  // namespace
}  // namespace ycall_test
