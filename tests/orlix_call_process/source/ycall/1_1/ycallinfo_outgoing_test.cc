// The outgoing one-to-one call: every signal from "makeCall" to the end, the 401 and answer
// outcomes, and the checks of the caller's signals.
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "tests/orlix_call_process/source/ycall/1_1/ycallinfo_fixture.h"

namespace ycall_test {
namespace {

using rora_call::YEngineCallCallback;
using testing_support::waitUntil;

// Checks the order of the guards. Before init, requests give -11 even with a valid record; after
// it, a null record gives -6 and a signal without a call gives -7.
TEST_F(YCallInfoTest, RequestsBeforeInitAndWithoutRecordsAreRefused) {
  makeSession();
  EXPECT_EQ(session_->requestCall(makeCallInfo()), -11);
  EXPECT_EQ(session_->recvIncomCall(incoming()), -11);
  EXPECT_EQ(session_->recvGetListDevice(), -11);
  EXPECT_EQ(session_->recvInitInf(nullptr), -6);
  // A default-constructed record is enough for init to succeed.
  init_ = std::make_shared<rora_call::YInitInfo>();
  ASSERT_EQ(session_->recvInitInf(init_), 0);
  EXPECT_EQ(session_->requestCall(nullptr), -6);
  EXPECT_EQ(session_->recvRing(nullptr), -6);
  EXPECT_EQ(session_->recvRing(withId<rora_call::YRingingInfo>(5)), -7) << "no call";
  EXPECT_EQ(session_->recv416Resp(), -7);
  EXPECT_EQ(session_->getCallState(), 0);
  EXPECT_EQ(chatLog_->count("callState"), 0u);
}

// Takes one video call from dialling to idle. Each signal is also sent at a wrong moment, twice or
// with a wrong id, and the accepted signals that follow show that these attempts did not disturb
// the call.
TEST_F(YCallInfoTest, OutgoingCallThroughEverySignal) {
  start();
  // Returns as the status of the 406 entry once the connected call has ended.
  peer_->callQuality = 42;
  ASSERT_EQ(session_->requestCall(makeCallInfo(3)), 0);
  EXPECT_EQ(session_->getCallState(), YCallInfo::kDialing);
  ASSERT_TRUE(chatLog_->waitFor("callState"));
  EXPECT_EQ(chatLog_->last("callState")["state"], "incall");
  // The request-call signal goes out at once and again until the 401 response.
  ASSERT_TRUE(chatLog_->waitFor("401", 2));
  // The id is read back from the session because later signals are matched against it.
  const int callId = session_->getCallId();
  EXPECT_NE(callId, 0);
  Json::Value request = chatLog_->last("401");
  EXPECT_EQ(request["calleeId"], "bob-22");
  EXPECT_EQ(request["callId"].asInt(), callId);
  EXPECT_TRUE(ui_->has("showCall"));
  EXPECT_TRUE(ui_->has("stateChange 6"));
  EXPECT_TRUE(ui_->has("updateUserRole 1"));
  EXPECT_TRUE(ui_->has("updatePartnerUserInfo 22"));
  EXPECT_TRUE(waitUntil([&] { return hasCall("setCallState 1"); }));
  EXPECT_TRUE(hasCall("changeVideoDevice Front")) << "video call: the camera is applied";

  ASSERT_EQ(session_->recv401Resp(response401(0, true)), 0);
  EXPECT_EQ(session_->recv401Resp(response401(0)), -8) << "dup 401";
  ASSERT_TRUE(waitUntil([&] { return hasCall("makeCall [\"relay\"]"); }));
  // Counted after the 401 response was taken. The comparison once the call is connected shows that
  // the request was not repeated in between.
  const size_t requests = chatLog_->count("401");
  const rora_call::YPeerCallConfig* config = peer_->lastConfig;
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->userId, 11);
  EXPECT_EQ(config->partnerId, 22);
  EXPECT_EQ(config->callId, callId);
  EXPECT_EQ(config->sessionId, "sess-1");
  EXPECT_TRUE(config->videoCall);
  EXPECT_EQ(config->statFilename, "/tmp/stat.log");
  EXPECT_EQ(config->osInfo, "Linux 6");

  // The engine reports its relay server from a thread of its own: the relay request goes out.
  peer_->raise([](YEngineCallCallback& cb) { cb.onInitYrtpWithServer("9.9.9.9:1", "9.9.9.9:2"); });
  ASSERT_TRUE(chatLog_->waitFor("416"));
  Json::Value relay = chatLog_->last("416");
  EXPECT_EQ(relay["rtpAddress"], "9.9.9.9:1");
  EXPECT_EQ(relay["rtcpAddress"], "9.9.9.9:2");
  EXPECT_EQ(relay["session"], "sess-1");
  EXPECT_EQ(relay["extendData"], "{\"ext\":1}");
  // Both the call id and the session name must match. Either one being wrong gives -5 and leaves
  // the state alone, so the correct response still succeeds afterwards.
  EXPECT_EQ(session_->recv416Resp(callId + 1), -5) << "another call";
  EXPECT_EQ(session_->recv416Resp(callId, "other-session"), -5);
  ASSERT_EQ(session_->recv416Resp(callId, "sess-1"), 0);
  EXPECT_EQ(session_->getCallState(), YCallInfo::kRelayAnswered);
  EXPECT_EQ(session_->recv416Resp(), -6) << "no longer dialling";

  EXPECT_EQ(session_->recvRing(withId<rora_call::YRingingInfo>(callId + 1)), -5);
  ASSERT_EQ(session_->recvRing(withId<rora_call::YRingingInfo>(callId)), 0);
  // The first ring moved the call to kRinging, so a duplicate finds the wrong state and gets -7.
  EXPECT_EQ(session_->recvRing(withId<rora_call::YRingingInfo>(callId)), -7) << "no longer taken once ringing";
  EXPECT_EQ(session_->getCallState(), YCallInfo::kRinging);
  EXPECT_TRUE(waitUntil([&] { return hasCall("setCallState 3"); }));

  // The second argument reaches the engine as the partner's platform, seen below as
  // updatePartnerPlatform 1.
  ASSERT_EQ(session_->recvAnswer(answer(0, 1)), 0);
  EXPECT_EQ(session_->recvAnswer(answer(0)), -7) << "no longer ringing";
  EXPECT_EQ(session_->getCallState(), YCallInfo::kCallerConnecting);
  ASSERT_TRUE(waitUntil([&] { return hasCall("updatePartnerPlatform 1"); }));
  EXPECT_TRUE(hasCall("updateCallerInfo"));
  EXPECT_TRUE(hasCall("setCallState 4"));

  peer_->raise([](YEngineCallCallback& cb) { cb.onCallState(4); });
  // On the caller's side the engine's state 4 sends a 408 to the callee; in the incoming test the
  // same state sends none.
  ASSERT_TRUE(chatLog_->waitFor("408"));
  EXPECT_EQ(chatLog_->last("408")["calleeId"], "bob-22");
  peer_->raise([](YEngineCallCallback& cb) { cb.onCallState(5); });
  EXPECT_EQ(session_->getCallState(), YCallInfo::kInCall);
  EXPECT_TRUE(ui_->has("stateChange 1"));
  EXPECT_EQ(chatLog_->count("401"), requests) << "no request after the 401 response";

  // The user ends the connected call: end signal, bubble, end-call log and upload request.
  peer_->setCallStatus("{\"duration\":17}");
  EXPECT_EQ(session_->UiEndCallEvent(), 0);
  ASSERT_TRUE(chatLog_->waitFor("uploadLog"));
  EXPECT_EQ(chatLog_->last("409")["toId"], "bob-22");
  Json::Value bubble = chatLog_->last("bubble");
  EXPECT_EQ(bubble["partnerId"], "bob-22");
  EXPECT_EQ(bubble["duration"].asInt(), 17);
  EXPECT_TRUE(bubble["role"].asBool());
  Json::Value log = chatLog_->last("406");
  EXPECT_EQ(log["status"].asInt(), 42);
  EXPECT_EQ(log["callId"].asInt(), callId);
  EXPECT_EQ(log["data"], "{\"summary\":1}");
  Json::Value upload = chatLog_->last("uploadLog");
  EXPECT_EQ(upload["fileName"], "/tmp/stat.log");
  EXPECT_EQ(upload["ownerId"].asInt(), 11);
  EXPECT_EQ(upload["partnerId"].asInt(), 22);
  // devcInfo is JSON text held inside a JSON string, so its quotes are escaped once for the JSON
  // and again for the C++ literal.
  EXPECT_TRUE(hasCall("getCallSummary 0 0 {\"sysInfo\":\"Linux 6\",\"devcInfo\":\"{\\\"mic\\\":0}\"}"));
  EXPECT_TRUE(ui_->has("stateChange 2"));
  ASSERT_TRUE(ui_->waitFor("hideCall"));
  ASSERT_TRUE(waitEnded());
  EXPECT_EQ(session_->getCallState(), YCallInfo::kEnding) << "until the window reports it hid";
  // The session is still kEnding but no longer holds the call id, so a late ring gets -5 and not
  // the wrong-state code.
  EXPECT_EQ(session_->recvRing(withId<rora_call::YRingingInfo>(callId)), -5) << "the old call is gone";
  idle();
  EXPECT_EQ(session_->getCallState(), YCallInfo::kIdle);
  // Two entries are needed: the first is the "incall" from the start, and the second is the "free"
  // that follows once the window has hidden.
  ASSERT_TRUE(chatLog_->waitFor("callState", 2));
  EXPECT_EQ(chatLog_->last("callState")["state"], "free");
}

// Checks how a declining answer ends a ringing call. Answer status 1, for example, is accepted
// with 0, shows text 53 for 1000 ms, logs 105 and sends one 405 with status 1. Statuses 5 and 12
// share text 54, so only the log status (107 or 104) tells them apart.
TEST_F(YCallInfoTest, AnswerStatusTable) {
  struct Case {
    int status;
    int keptText;     // the status the window keeps showing, 0 for none
    int logStatus;    // status of the end-call log
    bool cancelSent;  // the caller cancels after a busy answer
  } cases[] = {
      {3, 52, 106, false},
      {1, 53, 105, true},
      {5, 54, 107, false},
      {12, 54, 104, false},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE("answer status " + std::to_string(c.status));
    chatLog_->clear();
    ui_->clear();
    dialTo(YCallInfo::kRinging);
    const int callId = session_->getCallId();
    ASSERT_EQ(session_->recvAnswer(answer(c.status)), 0);
    // The 406 entry marks the end of the call's reporting here, so the counts of 405 and bubble
    // are read after it.
    ASSERT_TRUE(chatLog_->waitFor("406"));
    EXPECT_EQ(chatLog_->last("406")["status"].asInt(), c.logStatus);
    EXPECT_EQ(chatLog_->last("406")["callId"].asInt(), callId);
    EXPECT_TRUE(ui_->has("keepShowStatus " + std::to_string(c.keptText) + " 1000"));
    EXPECT_FALSE(ui_->has("hideCall")) << "the window keeps the status";
    EXPECT_EQ(chatLog_->count("405"), c.cancelSent ? 1u : 0u);
    if (c.cancelSent) { EXPECT_EQ(chatLog_->last("405")["status"].asInt(), 1); }
    EXPECT_EQ(chatLog_->count("bubble"), 1u);
    EXPECT_EQ(session_->getCallState(), YCallInfo::kEnding);
    // Reports the window as hidden; until then the state stays kEnding and the next case could not
    // dial.
    idle();
  }
}

TEST_F(YCallInfoTest, ResponseErrorsShowThePartnerTextAndEndTheCall) {
  struct Case {
    int status;
    const char* text;  // error text shown, "" for none
    int logStatus;
  } cases[] = {
      {6, "Bob doesn't want to receive calls.", 110},
      {1, "Bob is using a version", 101},
      {9, "Bob is using a version", 108},
      {2, "", 102},
  };
  start();
  // The expected texts are English, so either a successful switch or English being active already
  // will do.
  ASSERT_TRUE(rora_call::LocalizedTextTable::setLanguage(rora_call::LocalizedTextTable::kEnglish) ||
              rora_call::LocalizedTextTable::language() == rora_call::LocalizedTextTable::kEnglish);
  for (const auto& c : cases) {
    SCOPED_TRACE("401 status " + std::to_string(c.status));
    chatLog_->clear();
    ui_->clear();
    dialTo(YCallInfo::kDialing);
    ASSERT_EQ(session_->recv401Resp(response401(c.status)), 0);
    ASSERT_TRUE(chatLog_->waitFor("406"));
    EXPECT_EQ(chatLog_->last("406")["status"].asInt(), c.logStatus);
    const auto shown = ui_->callsStartingWith("showErrorText");
    if (*c.text) {
      // Just a part of the text is compared. Statuses 1 and 9 share that part and differ in the
      // log status, 101 against 108.
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0].find(c.text), std::string::npos) << shown[0];
    } else {
      EXPECT_TRUE(shown.empty());
    }
    EXPECT_TRUE(ui_->has("keepShowStatus 9 1000"));
    // A failed 401 ends the call before the engine is asked to dial.
    EXPECT_FALSE(hasCall("makeCall"));
    idle();
  }
  // A later call does not inherit the last 401 outcome: closed while dialling, it counts as no ring.
  chatLog_->clear();
  dialTo(YCallInfo::kDialing);
  EXPECT_EQ(session_->UiCloseEvent(), 0);
  ASSERT_TRUE(chatLog_->waitFor("406"));
  // The last case above logged 102. Getting that here would mean its outcome had leaked into the
  // new call; 103 shows a fresh start.
  EXPECT_EQ(chatLog_->last("406")["status"].asInt(), 103);
  EXPECT_EQ(chatLog_->count("405"), 0u) << "no relay request was sent, so no cancel";
}

TEST_F(YCallInfoTest, MakeCallWhileAnotherCallRingsIsBusyAfterTellingIncall) {
  start();
  incomingTo(YCallInfo::kIncoming);
  // Removes the entries of the incoming call, so the "incall" found below was sent by the refused
  // requestCall.
  chatLog_->clear();
  EXPECT_EQ(session_->requestCall(makeCallInfo()), -4);
  ASSERT_TRUE(chatLog_->waitFor("callState"));
  EXPECT_EQ(chatLog_->last("callState")["state"], "incall");
  EXPECT_EQ(session_->getCallState(), YCallInfo::kIncoming);
}

// Without a microphone the preview setting decides the outcome. With 1 the user is asked for the
// call type and the session waits in kPreCall (-10); with 0 the call fails at once (-2), logs 109
// and returns to idle.
TEST_F(YCallInfoTest, MakeCallWithoutMicrophone) {
  struct Case {
    int preview;
    int result;
  } cases[] = {{1, -10}, {0, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("enablePreviewDeviceOutgoing " + std::to_string(c.preview));
    microphones_.clear();
    cameras_.clear();
    // The previous session goes before the logs are cleared, so anything it recorded is wiped as
    // well and cannot count for the next case.
    session_.reset();
    chatLog_->clear();
    ui_->clear();
    devices_ = std::make_shared<rora_call::YDeviceInfo>();
    start(",\"enablePreviewDeviceOutgoing\": " + std::to_string(c.preview));
    EXPECT_EQ(session_->requestCall(makeCallInfo(3)), c.result);
    if (c.preview) {
      EXPECT_TRUE(ui_->has("showAskCallTypeDialog 3"));
      EXPECT_FALSE(ui_->has("onNoMic"));
      EXPECT_EQ(session_->getCallState(), YCallInfo::kPreCall);
      // The second entry is "free": the chat side is released although the session itself stays in
      // kPreCall.
      ASSERT_TRUE(chatLog_->waitFor("callState", 2));
      EXPECT_EQ(chatLog_->last("callState")["state"], "free");
      EXPECT_EQ(chatLog_->count("406"), 0u);
    } else {
      EXPECT_TRUE(ui_->has("onNoMic"));
      ASSERT_TRUE(chatLog_->waitFor("406"));
      Json::Value log = chatLog_->last("406");
      EXPECT_EQ(log["status"].asInt(), 109);
      EXPECT_TRUE(log["role"].asBool());
      EXPECT_EQ(log["partnerId"], "bob-22");
      // The text is compared exactly, including field order. Microphones and cameras were emptied
      // above but speakers were not, hence true, false, true; the last field is the call type.
      EXPECT_EQ(log["data"],
                "{\"reason\":\"device\",\"sysInfo\":\"Linux 6\",\"MicEmpty\":true,\"SpeakerEmpty\":false,"
                "\"CamEmpty\":true,\"CallType\":true}");
      EXPECT_EQ(session_->getCallState(), YCallInfo::kIdle);
    }
    EXPECT_FALSE(ui_->has("showCall"));
  }
}

// A 416 response counts only once the engine has reported its relay server. It gets -7 while
// dialling, still -7 after the 401 response, and 0 after onInitYrtpWithServer.
TEST_F(YCallInfoTest, RelayResponseNeedsTheRelayRequest) {
  start();
  dialTo(YCallInfo::kDialing);
  EXPECT_EQ(session_->recv416Resp(), -7) << "no relay request sent yet";
  ASSERT_EQ(session_->recv401Resp(response401(0)), 0);
  EXPECT_EQ(session_->recv416Resp(), -7);
  // Raising the engine's callback has to wait until the engine has been given the call, which may
  // happen after recv401Resp returns.
  ASSERT_TRUE(waitUntil([&] { return hasCall("makeCall"); }));
  peer_->raise([](YEngineCallCallback& cb) { cb.onInitYrtpWithServer("a", "b"); });
  EXPECT_EQ(session_->recv416Resp(), 0);
}

TEST_F(YCallInfoTest, CalleeSideSignalsOfTheCallerAreIgnoredOrEndTheCall) {
  start();
  incomingTo(YCallInfo::kIncoming);
  // The ring is accepted with 0 but changes nothing, as this side is the one being called.
  EXPECT_EQ(session_->recvRing(withId<rora_call::YRingingInfo>(77)), 0) << "callee recv ring";
  EXPECT_EQ(session_->getCallState(), YCallInfo::kIncoming);
  // Another device of the user answered: the call ends without an end-call log.
  ASSERT_EQ(session_->recvAnswer(answer(0)), 0);
  ASSERT_TRUE(ui_->waitFor("hideCall"));
  // Wait for the end before checking that nothing was logged; an earlier check could pass simply
  // because the entries had not arrived yet.
  EXPECT_TRUE(waitEnded());
  EXPECT_EQ(chatLog_->count("406"), 0u);
  EXPECT_EQ(chatLog_->count("bubble"), 0u);
}

}  // namespace
}  // namespace ycall_test
