// The incoming one-to-one call: every signal from the call request to the end, the refusals,
// the early cancels, and the callee's end-call log.
#include <chrono>

#include "tests/orlix_call_process/source/ycall/1_1/ycallinfo_fixture.h"

namespace ycall_test {
namespace {

using rora_call::YEngineCallCallback;
using testing_support::msSince;
using testing_support::waitUntil;

// Follows call id 77 through one session from ringing to the end-call log. The steps build on each
// other: each expected return code depends on the state that the previous signals left, so moving
// a step changes its result.
TEST_F(YCallInfoTest, IncomingCallThroughEverySignal) {
  start();
  // A connected call logs the engine's quality value as its end status. The 31 set here must come
  // back in the 406 entry at the end, even though the caller's end signal carries status 2.
  peer_->callQuality = 31;
  auto call = incoming(77, true);
  call->logDebug = true;
  ASSERT_EQ(session_->recvIncomCall(call), 0);
  EXPECT_EQ(session_->getCallState(), YCallInfo::kIncoming);
  EXPECT_EQ(session_->getCallId(), 77);
  // Waiting for 407 comes first because the signals may still be on their way when recvIncomCall
  // returns, and the checks below read the log without waiting.
  ASSERT_TRUE(chatLog_->waitFor("407"));
  EXPECT_EQ(chatLog_->last("407")["callerId"], "carol-33");
  EXPECT_EQ(chatLog_->last("getAliasName")["noisedId"], "carol-33");
  EXPECT_EQ(chatLog_->last("callState")["state"], "incall");
  EXPECT_TRUE(ui_->has("updateCallType 3"));
  EXPECT_TRUE(ui_->has("updateUserRole 0"));
  EXPECT_TRUE(ui_->has("stateChange 10"));
  EXPECT_TRUE(ui_->has("updatePartnerUserInfo 33"));
  ASSERT_TRUE(waitUntil([&] { return hasCall("registerDeviceNotifier"); }));

  EXPECT_EQ(session_->recvAnsAck(withId<rora_call::YAnswerAckInfo>(77)), -7) << "not yet accepted";
  // A name for an id other than the caller's is dropped. Comparing the whole list, not just
  // looking for one entry, proves that "X" never reached the window.
  session_->recvAliasName("someone-else", "X");
  session_->recvAliasName("carol-33", "Caro");
  EXPECT_EQ(ui_->callsStartingWith("updatePartnerAliasName"), std::vector<std::string>{"updatePartnerAliasName Caro 0"});

  // Accepted with audio only: the flag is set before the engine is given the call.
  ASSERT_EQ(session_->UiAnswerCallEvent(true, true), 0);
  ASSERT_TRUE(waitUntil([&] { return hasCall("incomingCall"); }));
  EXPECT_TRUE(hasCall("incomingCall 1.2.3.4:5 1.2.3.4:6 "));
  // The config may be read only once incomingCall has been seen, and the assertion stops the test
  // before a null pointer is dereferenced.
  const rora_call::YPeerCallConfig* config = peer_->lastConfig;
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(config->audioOnlyAnswer);
  EXPECT_EQ(config->userId, 11);
  EXPECT_EQ(config->partnerId, 33);
  EXPECT_EQ(config->sessionId, "sess-in");
  EXPECT_FALSE(config->serverChangeAllowed);
  // Accepting the call already removes the device notifier. The same count is checked again after
  // the end, to show that ending does not remove it a second time.
  EXPECT_EQ(countCalls("unRegisterDeviceNotifier"), 1u);
  EXPECT_EQ(session_->getCallState(), YCallInfo::kCalleeConnecting);

  // The engine set the call up: the answer goes out again and again until acknowledged.
  peer_->raise([](YEngineCallCallback& cb) { cb.onIncomCall(); });
  ASSERT_TRUE(chatLog_->waitFor("402", 2));
  Json::Value answer = chatLog_->last("402");
  EXPECT_EQ(answer["status"].asInt(), 0);
  EXPECT_EQ(answer["callerId"], "carol-33");
  EXPECT_EQ(answer["rtpAddress"], "10.0.0.1:4000");
  EXPECT_EQ(answer["session"], "sess-in");
  ASSERT_EQ(session_->recvAnsAck(withId<rora_call::YAnswerAckInfo>(77)), 0);
  // A repeated acknowledgement gets -8, which sets it apart from one that arrives too early (-7
  // above).
  EXPECT_EQ(session_->recvAnsAck(withId<rora_call::YAnswerAckInfo>(77)), -8);
  // Taken after the acknowledgement and compared in the last check: an equal count means that
  // resending the answer has stopped.
  const size_t answers = chatLog_->count("402");
  // The callee's CONNECTING posts the state but sends no acknowledgement.
  peer_->raise([](YEngineCallCallback& cb) { cb.onCallState(4); });
  EXPECT_TRUE(ui_->has("stateChange 13"));
  peer_->raise([](YEngineCallCallback& cb) { cb.onCallState(5); });
  EXPECT_EQ(session_->getCallState(), YCallInfo::kInCall);
  EXPECT_EQ(chatLog_->count("408"), 0u);

  // Partner media states.
  auto camera = withId<rora_call::OnoffCamMicInfo>(77);
  camera->type = 1;
  EXPECT_EQ(session_->recvOnOffCamera(camera), 0);
  // The same record, with type 1, goes to both handlers with opposite results: the camera is shown
  // as 1, the microphone as 0.
  EXPECT_EQ(session_->recvMuteAudio(camera), 0);
  auto share = withId<rora_call::OnoffSharescreenInfo>(77);
  share->status = true;
  EXPECT_EQ(session_->recvShareScreen(share), 0);
  // Id 78 is not the current call, so the signal is turned away with -5.
  EXPECT_EQ(session_->recvShareScreen(withId<rora_call::OnoffSharescreenInfo>(78)), -5);
  EXPECT_TRUE(ui_->has("partnerCameraStateChange 1 0"));
  EXPECT_TRUE(ui_->has("partnerMicStateChange 0 0")) << "state 1 shows the partner's microphone off";
  EXPECT_TRUE(ui_->has("partnerSharescreenStateChange 1"));
  EXPECT_EQ(ui_->lastPartnerCameraInfo(), camera);
  EXPECT_EQ(session_->recvCancel(withId<rora_call::YCancelInfo>(77)), -7) << "incall recv cancel";

  // The caller ends with status 2: "Call interrupted" stays for 60000 ms.
  auto end = withId<rora_call::YEndCallInfo>(77);
  end->status = 2;
  ASSERT_EQ(session_->recvEndCall(end), 0);
  EXPECT_TRUE(ui_->has("keepShowStatus 56 60000"));
  // uploadLog is the one entry waited for. The 406 and bubble checks below have no wait of their
  // own, so they rely on both being logged before it.
  ASSERT_TRUE(chatLog_->waitFor("uploadLog"));
  EXPECT_EQ(chatLog_->last("406")["status"].asInt(), 31);
  EXPECT_FALSE(chatLog_->last("406")["role"].asBool());
  EXPECT_EQ(chatLog_->last("406")["partnerId"], "carol-33");
  EXPECT_EQ(chatLog_->count("bubble"), 1u) << "the call was connected";
  EXPECT_EQ(countCalls("registerDeviceNotifier"), 1u);
  EXPECT_EQ(countCalls("unRegisterDeviceNotifier"), 1u) << "once per call, whatever the path";
  EXPECT_EQ(chatLog_->count("402"), answers);
}

TEST_F(YCallInfoTest, IncomingCallRefusals) {
  start();
  // The session itself is idle here. The inCallStatus text alone makes it answer busy: -4 to the
  // caller of the method and a 402 with status 1 to the partner.
  auto orlix = incoming(5);
  orlix->inCallStatus = "orlix";
  EXPECT_EQ(session_->recvIncomCall(orlix), -4);
  ASSERT_TRUE(chatLog_->waitFor("402"));
  Json::Value busy = chatLog_->last("402");
  EXPECT_EQ(busy["status"].asInt(), 1);
  EXPECT_EQ(busy["callerId"], "carol-33");
  // These fields must be present and empty. A missing JSON member reads as null, which does not
  // equal an empty string.
  EXPECT_EQ(busy["codec"], "");
  EXPECT_EQ(busy["extendData"], "");
  EXPECT_EQ(busy["rtpAddress"], "");
  EXPECT_EQ(busy["session"], "sess-in");
  auto kestro = incoming(6);
  kestro->inCallStatus = "kestro";
  EXPECT_EQ(session_->recvIncomCall(kestro), -4);
  EXPECT_EQ(session_->recvIncomCall(nullptr), -6);
  // A refused call leaves no trace in the session: it stays idle and reports no call state.
  EXPECT_EQ(session_->getCallState(), YCallInfo::kIdle);
  EXPECT_EQ(chatLog_->count("callState"), 0u);

  // Busy with another call.
  incomingTo(YCallInfo::kIncoming, 7);
  EXPECT_EQ(session_->recvIncomCall(incoming(8)), -4);
  EXPECT_EQ(session_->getCallId(), 7);
}

// A cancel can overtake its call. It returns -7 because no call exists, yet id 77 is remembered:
// the first call with that id gets -6, which removes the entry, and the second is taken.
TEST_F(YCallInfoTest, ACancelBeforeItsCallRefusesItOnce) {
  start();
  EXPECT_EQ(session_->recvCancel(nullptr), -6);
  EXPECT_EQ(session_->recvCancel(withId<rora_call::YCancelInfo>(77)), -7);
  EXPECT_EQ(session_->recvIncomCall(incoming(77)), -6);
  EXPECT_EQ(session_->getCallState(), YCallInfo::kIdle);
  EXPECT_EQ(session_->recvIncomCall(incoming(77)), 0) << "the entry is used up";
}

TEST_F(YCallInfoTest, EndedCallsExpireAndAreCapped) {
  // The test drives the clock, so expiry needs no real waiting. The options are filled in before
  // start().
  std::atomic<int64_t> now{1000000};
  options_.nowMs = [&] { return now.load(); };
  options_.endedCallKeepMs = 5000;
  options_.endedCallsMax = 3;
  start();
  session_->recvCancel(withId<rora_call::YCancelInfo>(1));
  // Id 1 was noted at 1000000 and the clock now reads 1006000, an age of 6000 against a limit of
  // 5000. Ids 2 to 5 share the new time, so for them only the cap of 3 counts.
  now += 6000;
  for (int id : {2, 3, 4, 5}) session_->recvCancel(withId<rora_call::YCancelInfo>(id));
  // 1 expired; 2 was the oldest of four with room for three.
  EXPECT_EQ(session_->recvIncomCall(incoming(1)), 0);
  // An accepted call has to be ended and its window reported hidden before the next one, or the
  // session would still be occupied.
  session_->UiIgnoreEvent();
  ASSERT_TRUE(waitEnded());
  idle();
  EXPECT_EQ(session_->recvIncomCall(incoming(2)), 0);
  session_->UiIgnoreEvent();
  ASSERT_TRUE(waitEnded());
  idle();
  for (int id : {3, 4, 5}) EXPECT_EQ(session_->recvIncomCall(incoming(id)), -6) << id;
}

TEST_F(YCallInfoTest, AnIncomingCallWhileTheLastWindowClosesWaitsAndRetries) {
  options_.hideWaitMs = 150;
  start();
  incomingTo(YCallInfo::kIncoming, 7);
  session_->UiIgnoreEvent();
  ASSERT_TRUE(waitEnded());
  ASSERT_EQ(session_->getCallState(), YCallInfo::kEnding);
  // Cleared so that the hideCall found below comes from the new call's attempt and not from the
  // ignored one.
  ui_->clear();
  const auto begin = std::chrono::steady_clock::now();
  // The call blocks for about hideWaitMs, asks the window to hide again and gives up with -9. The
  // lower bound of 140 leaves 10 ms of tolerance under the configured 150.
  EXPECT_EQ(session_->recvIncomCall(incoming(8)), -9);
  EXPECT_GE(msSince(begin), 140);
  EXPECT_TRUE(ui_->has("hideCall"));
  idle();
  EXPECT_EQ(session_->recvIncomCall(incoming(8)), 0);
}

// Ends a ringing call in five ways and compares what is sent out. Only the ways with an action
// have a function; the time-out case leaves it null and simply waits.
TEST_F(YCallInfoTest, CalleeEndOutcomes) {
  struct Case {
    const char* name;
    std::function<void(rora_call::YCallInfo&)> end;
    int status;      // -1: no end-call log
    bool bubble;
    bool refusalSent;  // an answer with status 3 goes out
  } cases[] = {
      {"ignored while ringing", [](rora_call::YCallInfo& s) { s.UiIgnoreEvent(); }, -1, false, false},
      {"refused", [](rora_call::YCallInfo& s) { EXPECT_EQ(s.UiAnswerCallEvent(false, false), 0); }, 160, true,
       true},
      {"closed while ringing", [](rora_call::YCallInfo& s) { s.UiCloseEvent(); }, 160, true, true},
      {"cancelled by the caller",
       [](rora_call::YCallInfo& s) {
         auto cancel = std::make_shared<rora_call::YCancelInfo>();
         cancel->callId = s.getCallId();
         EXPECT_EQ(s.recvCancel(cancel), 0);
       }, 158,
       false, false},
      {"handshake time-out", nullptr, 159, false, false},
  };
  options_.handshakeMs = 400;  // only the last case waits for it
  start();
  int id = 76;  // a cancelled call id stays refused: every case has its own
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chatLog_->clear();
    ui_->clear();
    // The id is raised first, so the cases run with 77 to 81 and the cancel in the fourth cannot
    // affect the fifth.
    incomingTo(YCallInfo::kIncoming, ++id);
    if (c.end) c.end(*session_);
    ASSERT_TRUE(waitEnded());
    if (c.status >= 0) {
      ASSERT_TRUE(chatLog_->waitFor("406"));
      EXPECT_EQ(chatLog_->last("406")["status"].asInt(), c.status);
    } else {
      // Zero counts mean something only after waitEnded, when the call has finished.
      EXPECT_EQ(chatLog_->count("406"), 0u);
    }
    EXPECT_EQ(chatLog_->count("bubble"), c.bubble ? 1u : 0u);
    if (c.refusalSent) {
      ASSERT_TRUE(chatLog_->waitFor("402"));
      EXPECT_EQ(chatLog_->last("402")["status"].asInt(), 3);
    } else {
      EXPECT_EQ(chatLog_->count("402"), 0u);
    }
    EXPECT_EQ(chatLog_->count("405"), 0u) << "the callee never cancels";
    idle();
    EXPECT_EQ(session_->getCallState(), YCallInfo::kIdle);
  }
}

// A second answer is not a harmless repeat: it returns -7 and also ends the call, with a 409
// signal and log status 160, where a refusal while ringing sends a 402 with status 3.
TEST_F(YCallInfoTest, AnswerAfterTheAnswerWasSentEndsInsteadOfRefusing) {
  start();
  incomingTo(YCallInfo::kCalleeConnecting);
  EXPECT_EQ(session_->UiAnswerCallEvent(true, false), -7);
  ASSERT_TRUE(chatLog_->waitFor("409"));
  ASSERT_TRUE(chatLog_->waitFor("406"));
  EXPECT_EQ(chatLog_->last("406")["status"].asInt(), 160);
}

}  // namespace
}  // namespace ycall_test
