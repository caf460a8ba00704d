/*
 * Drives a group-call session from three sides, with server records, engine callbacks and window
 * events, and checks what comes out: the return code, the call state, the signals sent to the chat
 * client, the engine calls and the window calls. A test first brings the session to a state
 * through the fixture, then feeds it a step and reads the result. call_ has to hold the running
 * call's id before a record is built for that call. Table tests that need a fresh session for each
 * row run TearDown and SetUp themselves. The share manager and the local settings store are
 * singletons, so what is set there reaches past one session.
 */
#include "tests/orlix_call_process/source/ycall/group/ycallgroupinfo_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace rora_call {
namespace {

using testing_support::waitUntil;

// The partner list of a group signal ("partners", a JSON text of a text list), sorted.
std::vector<std::string> signalPartners(const Json::Value& signal) {
  Json::Value list;
  std::vector<std::string> out;
  // The partner list is JSON text inside a JSON signal, so it is parsed a second time here. Text
  // that does not parse, or that holds no array, gives an empty list, and the comparison in the
  // test then fails with a readable difference.
  if (!Json::Reader().parse(signal["data"]["partners"].asString(), list) || !list.isArray()) return out;
  // asString() would turn a number 201 into the text "201" and hide a wrong element type. Such an
  // element becomes "not a text: 201" instead, which matches no expected id.
  for (const auto& v : list) out.push_back(v.isString() ? v.asString() : "not a text: " + jsonToCompactString(v));
  // Sorting takes the send order out of the comparison: ["n202","n201"] and ["n201","n202"] both
  // give n201, n202.
  std::sort(out.begin(), out.end());
  return out;
}

// Comparing the complete sorted name list with a literal one fails on an extra member as well as
// on a missing one, so it pins the exact set of members a signal carries.
std::vector<std::string> memberNames(const Json::Value& object) {
  std::vector<std::string> names = object.getMemberNames();
  std::sort(names.begin(), names.end());
  return names;
}

// ------------------------------------------------------------------ outgoing call

TEST_F(GroupSessionTest, OutgoingCallThroughRingAnswerPingAndEnd) {
  init();
  ASSERT_EQ(session_->requestGroupCall(makeCallRecord(6, {"n201", "n202"})), 0);
  EXPECT_EQ(session_->getCallState(), 6);
  Json::Value request = next("12433");
  ASSERT_FALSE(request.isNull());
  EXPECT_EQ(request["data"]["typeRequest"].asInt(), 1);
  EXPECT_EQ(request["data"]["groupId"].asString(), "g-noise");
  EXPECT_TRUE(ui_->has("stateChange 6"));
  EXPECT_TRUE(engineHas("initMeeting {\"maxWidth\":0,\"maxHeight\":0,\"muteAudio\":0,\"startCamera\":1}"));

  // The session chooses the call id itself when the request is made, so the id is read back before
  // a response can be built that matches it.
  call_ = session_->getCallId();
  ASSERT_EQ(session_->recvGroupCallResponse(callResponse(call_)), 0);
  ASSERT_TRUE(engineHas("makeMeeting 100 "));
  // back() looks at the newest engine call, so this check has to follow the wait for makeMeeting
  // directly, before another step adds engine calls.
  EXPECT_NE(engine_->calls().back().find("\"logFilename\":\"/tmp/group.stat\""), std::string::npos);
  EXPECT_EQ(session_->partnerList().size(), 2u);
  // A call takes one response. The repeat is turned away with -8, and
  // SecondOutgoingCallTakesItsOwnResponse checks that the next call starts with this guard
  // cleared.
  EXPECT_EQ(session_->recvGroupCallResponse(callResponse(call_)), -8) << "dup 450 resp";

  // The engine reports its relay addresses through this callback, and the offer 12434 follows from
  // it. The first argument comes back as rtpAddress in the offer's nested data text.
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onInitYrtpWithServer("1.2.3.4:5000", "1.2.3.4:5001"); }));
  Json::Value offer = next("12434");
  ASSERT_FALSE(offer.isNull());
  EXPECT_EQ(offer["data"]["session"].asString(), "sess-1");
  EXPECT_EQ(inner(offer)["rtpAddress"].asString(), "1.2.3.4:5000");
  // The partners go as their id texts, as in the request.
  const std::vector<std::string> idTexts{"n201", "n202"};
  EXPECT_EQ(signalPartners(request), idTexts);
  EXPECT_EQ(signalPartners(offer), idTexts);
  EXPECT_EQ(memberNames(offer["data"]),
            (std::vector<std::string>{"callId", "callType", "data", "groupId", "partners", "session"}));
  EXPECT_EQ(memberNames(inner(offer)),
            (std::vector<std::string>{"codec", "data", "extendData", "rtcpAddress", "rtpAddress"}));

  // The server's create-call response takes the call from 6 to 7 and starts the pings. In an
  // outgoing call the local user is the host, so the ping carries kHost as its userId, with
  // callState 2 while nobody has answered.
  auto created = std::make_shared<YGroupReqCreateCallRespInfo>();
  created->id = call_;
  created->hostCall = kHost;
  created->groupId = 77;
  created->interval = 20;
  ASSERT_EQ(session_->receiveCreateCallResponse(created), 0);
  EXPECT_EQ(session_->getCallState(), 7);
  Json::Value ping = next("12097");
  ASSERT_FALSE(ping.isNull());
  EXPECT_EQ(ping["data"]["userId"].asInt(), kHost);
  EXPECT_EQ(ping["data"]["callState"].asInt(), 2);

  // One ringing partner is enough to move the call from 7 to 8. The other one, 201, has not rung
  // and can still be the first to answer.
  auto ring = std::make_shared<YGroupRingingInfo>();
  ring->id = call_;
  ring->fromId = 202;
  EXPECT_EQ(session_->recvGroupRing(ring), 0);
  EXPECT_EQ(session_->getCallState(), 8);
  EXPECT_TRUE(ui_->has("partnerRinging 202"));

  // The last argument of answer() is the partner's status: 0 accepts, while other tests here use 1
  // for busy and 3 for a refusal. The first acceptance puts the whole call into state 1 and
  // confirms the meeting in the engine, although 202 has not answered.
  EXPECT_EQ(session_->recvGroupAnswer(answer(call_, 201, 0)), 0);
  EXPECT_EQ(session_->getCallState(), 1);
  EXPECT_TRUE(ui_->has("stateChange 1"));
  EXPECT_TRUE(ui_->has("partnerIncall 201"));
  EXPECT_TRUE(engineHas("changeToConfirmedMeeting"));

  // Ending a call with a partner in it sends the end signal 12438 with status 7 and then the call
  // report 12446. The report still names both partners, including 202, who only rang.
  EXPECT_EQ(session_->_endCurrentCall(), 0);
  Json::Value end = next("12438");
  ASSERT_FALSE(end.isNull());
  EXPECT_EQ(inner(end)["status"].asInt(), 7);
  Json::Value report = next("12446");
  ASSERT_FALSE(report.isNull());
  EXPECT_EQ(report["data"]["callId"].asInt(), call_);
  EXPECT_EQ(signalPartners(report), idTexts);
  EXPECT_EQ(memberNames(report["data"]), (std::vector<std::string>{"callId", "callType", "data", "duration",
                                                                   "hostCall", "joinTime", "partners", "status"}));
  EXPECT_TRUE(engineHas("leaveMeeting 0"));
  EXPECT_TRUE(ui_->has("hideCall"));
  EXPECT_FALSE(next("uploadLogGroup").isNull());
  EXPECT_EQ(session_->getCallState(), 2) << "stays ending until the window has hidden";
  // The end has two steps. The session stays in state 2 until it hears that the window has gone,
  // and only this call takes it back to 0. A test that places a further call on the same session
  // after an end has to make this call first.
  session_->onWindowHidden();
  EXPECT_EQ(session_->getCallState(), 0);
}

// A refused or failed request (status != 0) shows the chat client's message and ends (status 101).
TEST_F(GroupSessionTest, RefusedRequestShowsThePopupAndEnds) {
  init();
  ASSERT_EQ(session_->requestGroupCall(makeCallRecord(5, {"n201"})), 0);
  call_ = session_->getCallId();
  // Status 3 is a refusal by the server, yet the return value is 0: the response was understood
  // and handled. The refusal shows up in the popup, in the report's status and in the state.
  EXPECT_EQ(session_->recvGroupCallResponse(callResponse(call_, 3)), 0);
  Json::Value popup = next("popup");
  ASSERT_FALSE(popup.isNull());
  EXPECT_NE(jsonToCompactString(popup).find("refused"), std::string::npos);
  Json::Value report = next("12446");
  ASSERT_FALSE(report.isNull());
  EXPECT_EQ(report["data"]["status"].asInt(), 101);
  EXPECT_EQ(session_->getCallState(), 2);
}

// The create-call response (12434) as the chat client sends it moves an outgoing call to 7 and
// starts its pings whatever call id and host it carries, or none; without a running outgoing call
// it changes nothing.
TEST_F(GroupSessionTest, CreateCallResponseMovesTheOutgoingCallOn) {
  // This part runs before init(), with no call at all. A record without a call gives -7 and a null
  // record gives -6, and neither moves the state away from 0.
  auto stray = std::make_shared<YGroupReqCreateCallRespInfo>();
  stray->interval = 20;
  EXPECT_EQ(session_->receiveCreateCallResponse(stray), -7) << "no call";
  EXPECT_EQ(session_->receiveCreateCallResponse(nullptr), -6);
  EXPECT_EQ(session_->getCallState(), 0);
  init();
  // The rows start as empty objects because the id they need is not known yet. It exists only
  // after the request in the loop, so the members are filled in there, which is also why the loop
  // takes each row by non-const reference.
  struct Case {
    const char* what;
    Json::Value data;
  } cases[] = {
      {"no id, no host", Json::objectValue},
      {"another id", Json::objectValue},
      {"another host", Json::objectValue},
      {"this call", Json::objectValue},
  };
  for (auto& c : cases) {
    ASSERT_EQ(session_->requestGroupCall(makeCallRecord(6, {"n201"})), 0) << c.what;
    call_ = session_->getCallId();
    ASSERT_EQ(session_->recvGroupCallResponse(callResponse(call_)), 0) << c.what;
    ASSERT_EQ(session_->getCallState(), 6);
    c.data["groupId"] = 77;
    c.data["interval"] = 20;
    const std::string what = c.what;
    // The deviating member is set first and the missing ones are filled afterwards. "another id"
    // ends with call_ + 1 and the right host, "another host" with the right id and kHost + 1,
    // "this call" with both right, and "no id, no host" with neither.
    if (what == "another id") c.data["id"] = call_ + 1;
    if (what == "another host") c.data["hostCall"] = kHost + 1;
    if (what != "no id, no host") {
      if (!c.data.isMember("id")) c.data["id"] = call_;
      if (!c.data.isMember("hostCall")) c.data["hostCall"] = kHost;
    }
    // The response goes through the signal parser as text in "params", not as a record built by
    // hand. That way the row covers how absent members come out of parsing as well as how the
    // session treats them.
    Json::Value signal;
    signal["params"] = jsonToCompactString(c.data);
    auto record = parse(recvSignal(12434, signal)).as<YGroupReqCreateCallRespInfo>();
    ASSERT_TRUE(record) << c.what;
    EXPECT_EQ(session_->receiveCreateCallResponse(record), 0) << c.what;
    EXPECT_EQ(session_->getCallState(), 7) << c.what;
    Json::Value ping = next("12097");
    ASSERT_FALSE(ping.isNull()) << c.what;
    EXPECT_EQ(ping["data"]["userId"].asInt(), kHost) << c.what;
    // A second copy does not move the call back from where a ring has taken it.
    auto ring = std::make_shared<YGroupRingingInfo>();
    ring->id = call_;
    ring->fromId = 201;
    EXPECT_EQ(session_->recvGroupRing(ring), 0);
    EXPECT_EQ(session_->receiveCreateCallResponse(record), 0) << c.what;
    EXPECT_EQ(session_->getCallState(), 8) << c.what;
    // Each row leaves the session idle and the message queue empty. Without the drain, a ping left
    // over from this row could satisfy the next row's wait for 12097.
    EXPECT_EQ(session_->_endCurrentCall(), 0);
    session_->onWindowHidden();
    ASSERT_EQ(session_->getCallState(), 0) << c.what;
    drain(50);
  }
}

// A ping interval of 0 or less is taken as the default period, not as a busy loop.
TEST_F(GroupSessionTest, PingIntervalOfZeroIsClamped) {
  // The argument is the ping interval the server hands out. The first ping still has to come, so
  // clamping must not switch the pings off.
  startOutgoingCall(0);
  ASSERT_FALSE(next("12097").isNull());
  const auto messages = drain(300);
  // One more ping may fall into the drain window. A loop that really waited 0 between pings would
  // put many into it.
  EXPECT_LE(countCommand(messages, "12097"), 1);
}

// ------------------------------------------------------------------ incoming call

TEST_F(GroupSessionTest, IncomingCallRingsAnswersAndEndsOnPingError) {
  init();
  auto call = incomingCall(900, 20);
  ASSERT_EQ(call->groupName, "Đội nhóm");
  call->logDebug = true;  // a statistics file to upload at the end
  ASSERT_EQ(session_->recvIncomGroupCall(call), 0);
  EXPECT_EQ(session_->getCallState(), 10);
  Json::Value ringing = next("12439");
  ASSERT_FALSE(ringing.isNull());
  EXPECT_EQ(ringing["data"]["session"].asString(), "in-sess");
  EXPECT_TRUE(engineHas("incomingMeeting 100 "));
  EXPECT_TRUE(engineHas("registerDeviceNotifier"));
  EXPECT_TRUE(ui_->has("updateHostUserInfo 300") || ui_->count("updateHostUserInfo") == 1u);
  EXPECT_EQ(session_->partnerList().size(), 2u) << "300 and 301; the local user is never a partner";
  // seen_ holds the messages that next() went past while it looked for 12439. The two requests are
  // one for each partner, 300 and 301.
  EXPECT_EQ(countCommand(seen_, "getAliasName"), 2) << "asked before the ringing signal";
  // The alias arrives under the text id n301, while the window is told the numeric id 301, so the
  // session has to map one to the other. The emoji checks that text outside the basic plane
  // survives the way.
  EXPECT_EQ(session_->recvAliasName("n301", "Bé Ba 🌟"), 0);
  EXPECT_TRUE(ui_->has("updatePartnerAliasName Bé Ba 🌟 301"));

  // Accepting starts the engine's answer but does not yet send the signal. The answer 12436 with
  // status 0 is read after the engine has reported its relay addresses, and the call then waits in
  // state 12 for the server's response.
  EXPECT_EQ(session_->UiAnswCall(true, true), 0);
  EXPECT_TRUE(engineHas("setAllowStartCamera 0"));
  EXPECT_TRUE(engineHas("answerMeeting"));
  EXPECT_TRUE(engineHas("unRegisterDeviceNotifier"));
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onInitYrtpWithServer("r", "c"); }));
  EXPECT_EQ(session_->getCallState(), 12);
  Json::Value answer = next("12436");
  ASSERT_FALSE(answer.isNull());
  EXPECT_EQ(inner(answer)["status"].asInt(), 0);

  // The same record is used twice. With host 999 it is refused with -5, although the call id is
  // right; with the real host 300 it is taken. The refused attempt must leave the state such that
  // the second one still works.
  auto response = std::make_shared<YGroupResponseAnswerInfo>();
  response->callId = 900;
  response->hostCall = 999;
  EXPECT_EQ(session_->recvAnswerResponse(response), -5) << "another host";
  response->hostCall = 300;
  auto inCall = std::make_shared<YPingUserData>();
  inCall->userId = 301;
  // callState 3 marks a partner who is in the call. One such partner in the response is what takes
  // the answered call from 12 to 1.
  inCall->callState = 3;
  response->partnerInfo.push_back(inCall);
  EXPECT_EQ(session_->recvAnswerResponse(response), 0);
  EXPECT_EQ(session_->getCallState(), 1);
  EXPECT_TRUE(ui_->has("partnerIncall 301"));

  auto ping = std::make_shared<YGroupResponsePing>();
  ping->callId = 900;
  ping->hostCall = 300;
  // An error in the ping response ends the call from the server's side. The function still returns
  // 0, because the record itself was valid and was dealt with.
  ping->error = 5;
  EXPECT_EQ(session_->recvPingResponse(ping), 0);
  Json::Value end = next("12438");
  ASSERT_FALSE(end.isNull());
  EXPECT_EQ(inner(end)["status"].asInt(), 7);
  // The device notifier was already taken off when the call was answered. The end of the call must
  // not take it off a second time, so the count stays at 1.
  EXPECT_EQ(engineCount("unRegisterDeviceNotifier"), 1) << "once per call";
  // The statistics file is the local user's, in a call that 300 hosts.
  Json::Value upload = next("uploadLogGroup");
  ASSERT_FALSE(upload.isNull());
  EXPECT_EQ(upload["data"]["ownerId"].asInt(), kLocal);
  EXPECT_EQ(upload["data"]["hostCall"].asInt(), 300);
}

// Covers the ways an invitation is turned down and what the caller's side hears of it: -11 before
// init(), -6 for a null record and -4 when the local user is busy.
TEST_F(GroupSessionTest, IncomingCallRefusals) {
  EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(1)), -11);
  init();
  EXPECT_EQ(session_->recvIncomGroupCall(nullptr), -6);
  // Both busy cases return -4, so only the signals tell them apart. The first 12436 read is for
  // call 2, which shows that nothing was sent for call 1 before it, and the drain shows that
  // nothing came after it.
  EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(1, 50, true, "kestro")), -4);
  EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(2, 50, true, "orlix")), -4);
  Json::Value busy = next("12436");
  ASSERT_FALSE(busy.isNull());
  EXPECT_EQ(busy["data"]["callId"].asInt(), 2);
  EXPECT_EQ(inner(busy)["status"].asInt(), 1);
  auto messages = drain();
  EXPECT_EQ(countCommand(messages, "12436"), 0) << "the meeting case sends nothing";
  // Call 3 is accepted and occupies the session, which makes the next invitation fail for a
  // different reason from the two above: a call is now running.
  ASSERT_EQ(session_->recvIncomGroupCall(incomingCall(3)), 0);
  EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(4)), -4) << "call busy";
}

// An invitation to a call whose end signal came within 15000 ms is refused; later it rings.
TEST_F(GroupSessionTest, RefusedReinvitationWithinTheEndedCallWindow) {
  init();
  // The end signal returns -7 because no call is running, but the ended call is remembered all the
  // same. That covers an end that overtakes its own invitation.
  auto ended = std::make_shared<YGroupEndCallInfo>();
  ended->id = 900;
  ended->hostCall = 300;
  EXPECT_EQ(session_->recvGroupEndCall(ended), -7);
  // The limit is inclusive: after exactly 15000 the invitation is refused with -6, and after 15001
  // it is taken.
  clock_ += 15000;
  EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(900)), -6);
  EXPECT_EQ(session_->getCallState(), 0);

  EXPECT_EQ(session_->recvGroupEndCall(ended), -7);
  clock_ += 15001;
  EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(900)), 0);
}

TEST_F(GroupSessionTest, OnlyTheTwentyNewestEndedCallsAreRemembered) {
  init();
  // With ids 1 to 21 and room for twenty, remembering 21 pushes out 1 and leaves 2 to 21.
  for (int id = 1; id <= 21; ++id) {
    auto ended = std::make_shared<YGroupEndCallInfo>();
    ended->id = id;
    ended->hostCall = 300;
    session_->recvGroupEndCall(ended);
  }
  // Call 2 has to be tried first. It is refused and leaves the session idle, whereas the accepted
  // call 1 would make a later attempt fail as busy with -4 and prove nothing about the list.
  EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(2)), -6);
  EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(1)), 0) << "the oldest was dropped";
}

// ------------------------------------------------------------------ time-outs and ping

TEST_F(GroupSessionTest, NoAnswerBannerAndCancelByHandshakeTimeout) {
  // The small init() value shortens the wait for an answer, so that the banner comes well within
  // the 5000 allowed below.
  init(400);
  ASSERT_EQ(session_->requestGroupCall(makeCallRecord(6, {"n201", "n202"})), 0);
  call_ = session_->getCallId();
  ASSERT_EQ(session_->recvGroupCallResponse(callResponse(call_)), 0);
  ASSERT_TRUE(ui_->waitFor("onCallDidNotPickUp", 1, 5000));
  Json::Value report = next("12446");
  ASSERT_FALSE(report.isNull());
  // The report's status tells how far the call got before it timed out: 103 here, where no partner
  // reacted, 104 where one had rung, and 153 where one had answered busy. The next two tests cover
  // the other two values.
  EXPECT_EQ(report["data"]["status"].asInt(), 103);
  EXPECT_EQ(countCommand(seen_, "12437"), 0) << "no cancel before the relay addresses went out";
  // The time-out ends the call on its own while the test goes on, so the state is waited for and
  // not read once.
  EXPECT_TRUE(waitUntil([&] { return session_->getCallState() == 2; }));
}

// With the relay addresses out and a partner ringing, the time-out has something to cancel, so
// 12437 is sent. The user's own end afterwards must not send it again.
TEST_F(GroupSessionTest, NoAnswerAfterTheRelayCancelsOnce) {
  init(400);
  ASSERT_EQ(session_->requestGroupCall(makeCallRecord(6, {"n201", "n202"})), 0);
  call_ = session_->getCallId();
  ASSERT_EQ(session_->recvGroupCallResponse(callResponse(call_)), 0);
  ASSERT_TRUE(engineHas("makeMeeting"));
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onInitYrtpWithServer("r", "c"); }));
  auto ring = std::make_shared<YGroupRingingInfo>();
  ring->id = call_;
  ring->fromId = 201;
  ASSERT_EQ(session_->recvGroupRing(ring), 0);
  ASSERT_TRUE(ui_->waitFor("onCallDidNotPickUp", 1, 5000));
  ASSERT_FALSE(next("12437").isNull());
  Json::Value report = next("12446");
  ASSERT_FALSE(report.isNull());
  EXPECT_EQ(report["data"]["status"].asInt(), 104) << "a partner rang";
  // The user closes the call although the time-out has already ended it. The drain that follows
  // has to be free of a second cancel.
  session_->UiEndCallEvent();
  EXPECT_EQ(countCommand(drain(), "12437"), 0);
}

// One partner answers busy and the other stays silent. The busy answer removes 201 with leave
// reason 5 but does not end the call, because 202 could still pick up; the time-out then decides
// the report's status.
TEST_F(GroupSessionTest, BusyPartnersThenHandshakeOutReportStatus153) {
  init(400);
  ASSERT_EQ(session_->requestGroupCall(makeCallRecord(6, {"n201", "n202"})), 0);
  call_ = session_->getCallId();
  ASSERT_EQ(session_->recvGroupCallResponse(callResponse(call_)), 0);
  EXPECT_EQ(session_->recvGroupAnswer(answer(call_, 201, 1)), 0);
  EXPECT_TRUE(ui_->has("newPartnerLeaveCall 201 5"));
  ASSERT_TRUE(ui_->waitFor("onCallDidNotPickUp", 1, 5000));
  Json::Value report = next("12446");
  ASSERT_FALSE(report.isNull());
  EXPECT_EQ(report["data"]["status"].asInt(), 153);
}

// Without ping answers the banner shows after 10 s and the call ends itself after 45 s.
TEST_F(GroupSessionTest, NetworkBannerAndEndWithoutPingAnswers) {
  startOutgoingInCall(15);
  ASSERT_FALSE(next("12097").isNull());
  // The clock is moved by hand, so the limits can be hit to the unit: 9999 after the last sign of
  // life is still quiet, and the single unit added further down makes it 10000 and raises the
  // banner.
  clock_ += 9999;
  // Two pings are awaited after the clock moved. The first may have been under way with the old
  // time, but by the second the session has worked with the new one, so a count of 0 banners means
  // something.
  ASSERT_FALSE(next("12097").isNull());
  ASSERT_FALSE(next("12097").isNull());
  EXPECT_EQ(ui_->count("onNetworkError"), 0u);
  clock_ += 1;
  ASSERT_TRUE(ui_->waitFor("onNetworkError 1"));
  auto ping = std::make_shared<YGroupResponsePing>();
  ping->callId = call_;
  ping->hostCall = kHost;
  // A ping response lists the participants with their states, the local user among them. 202 is
  // still at 2, not in the call. Taking the response clears the banner and restarts the time
  // without answers.
  for (int id : {kLocal, 201, 202}) {
    auto status = std::make_shared<YPingUserData>();
    status->userId = id;
    status->callState = id == 202 ? 2 : 3;
    ping->partnerInfo[id] = status;
  }
  EXPECT_EQ(session_->recvPingResponse(ping), 0);
  EXPECT_TRUE(ui_->has("onNetworkError 0"));
  // Counted from the response just received, 45000 without another one is enough for the session
  // to end the call by itself.
  clock_ += 45000;
  ASSERT_TRUE(ui_->waitFor("onGroupNotice"));
  Json::Value end = next("12438");
  ASSERT_FALSE(end.isNull());
  EXPECT_EQ(inner(end)["status"].asInt(), 7);
  EXPECT_TRUE(waitUntil([&] { return session_->getCallState() == 2; }));
}

// An engine that does not stop in time: the report carries the stop marker as a JSON member and
// the chat client is asked to end the process.
TEST_F(GroupSessionTest, OverrunningEngineEndAddsTheMarkerAndAsksToBeKilled) {
  // engineEndWaitMs_ is set between TearDown and SetUp because the fixture has to build the
  // session with it; changing it on a running session would come too late.
  TearDown();
  engineEndWaitMs_ = 100;
  SetUp();
  startOutgoingInCall();
  // The engine takes 400 to leave while the session waits 100, so the end overruns. stopProgress
  // is the value the engine is found at then, and it must come back unchanged as endCallState and
  // as the reason of killMe.
  engine_->leaveDelayMs = 400;
  engine_->stopProgress = 141;
  session_->UiEndCallEvent();
  Json::Value report = next("12446");
  ASSERT_FALSE(report.isNull());
  // Three layers of JSON are unpacked: the report, the text in its data member, and the text in
  // that object's summary member. The marker sits in the middle layer, next to the summary.
  Json::Value data;
  ASSERT_TRUE(Json::Reader().parse(report["data"]["data"].asString(), data)) << report["data"]["data"].asString();
  EXPECT_EQ(data["endCallState"].asInt(), 141);
  Json::Value app;
  ASSERT_TRUE(Json::Reader().parse(data["summary"].asString(), app));
  EXPECT_EQ(app["sysInfo"].asString(), "linux");
  Json::Value kill = next("killMe");
  ASSERT_FALSE(kill.isNull());
  EXPECT_EQ(kill["data"]["reason"].asInt(), 141);
}

// The marker joins the engine's summary as its last member; the engine's text is kept byte for byte.
TEST_F(GroupSessionTest, TheMarkerOfAnOverrunningEndKeepsTheEnginesSummaryText) {
  // A round trip through the JSON library would change the first row, since it sorts members by
  // name and need not write 0.500000 that way again. The marker therefore has to be put in as text
  // before the closing brace, with a comma only if a member precedes it: {} becomes
  // {"endCallState":141} without one.
  struct Case {
    const char* summary;
    const char* sent;
  } cases[] = {
      {R"({"Duration":12,"Rate":0.500000,"ListServer":["a:1"],"CurState":3})",
       R"({"Duration":12,"Rate":0.500000,"ListServer":["a:1"],"CurState":3,"endCallState":141})"},
      {"{}", R"({"endCallState":141})"},
      {"[1,2]", "[1,2]"},  // no object: sent as it is
  };
  // The array row gets no marker, yet killMe is awaited for it too: asking to be ended does not
  // depend on whether the summary could take the marker.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    TearDown();
    engineEndWaitMs_ = 100;
    SetUp();
    startOutgoingInCall();
    engine_->leaveDelayMs = 400;
    engine_->stopProgress = 141;
    engine_->callSummary = c.summary;
    session_->UiEndCallEvent();
    Json::Value report = next("12446");
    ASSERT_FALSE(report.isNull());
    EXPECT_EQ(report["data"]["data"].asString(), c.sent);
    EXPECT_FALSE(next("killMe").isNull());
  }
}

// The window hides, and the session becomes idle, while the end job has still to reset the call:
// a group call that comes in meanwhile is taken once the reset is done, and keeps its records.
TEST_F(GroupSessionTest, ACallThatComesWhileTheLastOneIsResetKeepsItsRecords) {
  startIncomingInCall();
  std::thread arrival;
  // 99 stands for "no result yet", as it is none of the codes the session returns in these tests.
  // The value is atomic because the arrival thread writes it while the test thread polls it.
  std::atomic<int> result{99};
  ui_->onHideCall = [&] {
    // The window may be hidden more than once in one end. Assigning to a std::thread that is still
    // joinable terminates the process, so a later hide must leave the first thread alone.
    if (arrival.joinable()) return;
    arrival = std::thread([&] {
      session_->onWindowHidden();  // as the GUI thread does once the window has gone
      result = session_->recvIncomGroupCall(incomingCall(901));
    });
    // The hook runs inside the end job, so sleeping here holds that job back. In the meantime the
    // other thread makes the session idle and offers call 901, which is exactly the overlap under
    // test.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the end job goes on after this
  };
  session_->UiEndCallEvent();
  ASSERT_TRUE(waitUntil([&] { return result != 99; }, 5000));
  // The thread captures locals of this test by reference, so it is joined before they go away, and
  // the hook is cleared before the fixture's own teardown can call it.
  arrival.join();
  ui_->onHideCall = nullptr;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(session_->getCallId(), 901) << "the new call's records outlive the old call's reset";
  EXPECT_NE(session_->getCallState(), 0);
}

// ------------------------------------------------------------------ partners

TEST_F(GroupSessionTest, PartnerLeaveReasonsFollowTheirHistory) {
  // The reason depends on whether the partner was ever in the call and, if not, on how long he was
  // seen active. Up to 15000 between the first and the latest lastActivate gives 4, one more gives
  // 3, and a partner who had been in the call gives 0 whatever the span.
  struct Case {
    int64_t leaveAfterMs;
    bool wasInCall;
    int reason;
  } cases[] = {{15000, false, 4}, {15001, false, 3}, {20000, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaveAfterMs);
    TearDown();
    SetUp();
    startOutgoingCall();
    auto status = std::make_shared<YPingUserData>();
    status->userId = 202;
    status->callState = 1;
    status->lastActivate = 5000000000LL;  // beyond 32 bits
    auto broadcast = std::make_shared<YGroupBroadcast>();
    broadcast->callId = call_;
    broadcast->hostCall = kHost;
    broadcast->userState = status;
    ASSERT_EQ(session_->recvBroadcast(broadcast), 0);
    if (c.wasInCall) { ASSERT_EQ(session_->recvGroupAnswer(answer(call_, 202, 0)), 0); }
    // A copy is changed and not the first record, because both are shared pointers: altering the
    // original would also move the first lastActivate if the session still refers to it.
    auto later = std::make_shared<YPingUserData>(*status);
    later->callState = c.wasInCall ? 3 : 1;
    later->lastActivate += c.leaveAfterMs;
    broadcast->userState = later;
    ASSERT_EQ(session_->recvBroadcast(broadcast), 0);
    // The end signal names 202 as its sender, so it removes that partner and leaves the call
    // itself alone. 201 is still there as a partner.
    auto left = std::make_shared<YGroupEndCallInfo>();
    left->id = call_;
    left->fromId = 202;
    ASSERT_EQ(session_->recvGroupEndCall(left), 0);
    EXPECT_TRUE(ui_->has("newPartnerLeaveCall 202 " + std::to_string(c.reason)));
    EXPECT_EQ(session_->findPartner(202), nullptr);
  }
}

// A partner is judged by how far his lastActivate falls behind the local user's. At 30000 he goes
// to state 6, lost, but stays in the list until the server leaves him out of a ping response.
TEST_F(GroupSessionTest, PartnerLaggingThirtySecondsIsLostAndLeavesWithReasonSeven) {
  startOutgoingInCall();
  ASSERT_EQ(session_->recvGroupAnswer(answer(call_, 202, 0)), 0);
  auto ping = std::make_shared<YGroupResponsePing>();
  ping->callId = call_;
  ping->hostCall = kHost;
  const int64_t reference = 6000000000LL;  // beyond 32 bits
  for (int64_t lagged : {0, 30000}) {
    // In the first round the local user and 202 stand at reference and 201 at reference + 1. In
    // the second the local user moves to reference + 30000, while 201 stays at reference + 1 and
    // 202 at reference. 201 is thus 29999 behind and keeps state 7; 202 is 30000 behind and is
    // lost.
    for (auto [id, lag] : std::vector<std::pair<int, int64_t>>{{kLocal, 0}, {201, lagged - 1}, {202, lagged}}) {
      auto status = std::make_shared<YPingUserData>();
      status->userId = id;
      status->callState = 3;
      status->lastActivate = reference + lagged - lag;
      ping->partnerInfo[id] = status;
    }
    EXPECT_EQ(session_->recvPingResponse(ping), 0);
  }
  EXPECT_EQ(session_->findPartner(201)->getState(), 7);
  EXPECT_EQ(session_->findPartner(202)->getState(), 6);
  // Being absent from the next response is what removes a partner. As 202 was lost at that moment,
  // the leave reason is 7.
  ping->partnerInfo.erase(202);
  EXPECT_EQ(session_->recvPingResponse(ping), 0);
  EXPECT_TRUE(ui_->has("newPartnerLeaveCall 202 7"));
  EXPECT_EQ(session_->getCallState(), 1) << "201 is still in the call";
}

// The refusal takes 202 out with reason 6 and the call goes on with 201. When 201 leaves too,
// nobody remains, and the session tells the window and ends the call without a user action.
TEST_F(GroupSessionTest, LastPartnerLeavingInCallEndsWithReason21) {
  startOutgoingInCall();
  auto rejected = answer(call_, 202, 3);
  EXPECT_EQ(session_->recvGroupAnswer(rejected), 0);
  EXPECT_TRUE(ui_->has("newPartnerLeaveCall 202 6"));
  auto left = std::make_shared<YGroupEndCallInfo>();
  left->id = call_;
  left->fromId = 201;
  EXPECT_EQ(session_->recvGroupEndCall(left), 0);
  EXPECT_TRUE(ui_->has("onCallEmpty"));
  Json::Value end = next("12438");
  ASSERT_FALSE(end.isNull());
  EXPECT_EQ(inner(end)["status"].asInt(), 7);
}

// An end signal is normally about the partner named in fromId. If that is the local user, there is
// nobody to remove and the call itself ends, with 12438 sent and the state at 2.
TEST_F(GroupSessionTest, EndSignalNamingTheLocalUserEndsTheCall) {
  startIncomingInCall();
  auto ended = std::make_shared<YGroupEndCallInfo>();
  ended->id = 900;
  ended->fromId = kLocal;
  EXPECT_EQ(session_->recvGroupEndCall(ended), 0);
  EXPECT_FALSE(next("12438").isNull());
  EXPECT_EQ(session_->getCallState(), 2);
}

// ------------------------------------------------------------------ window actions

TEST_F(GroupSessionTest, EndInCallWithNobodyInCallCancels) {
  startOutgoingInCall();
  auto left = std::make_shared<YGroupEndCallInfo>();
  // 201 drops to "lost" and stays in the map; nobody is in state 7 any more.
  session_->findPartner(201)->setState(6);
  // What the end sends depends on the partners' states and not on the list being empty. With 201
  // lost and 202 not answered, nobody counts as in the call, so the cancel 12437 goes out in place
  // of the end signal 12438.
  session_->UiEndCallEvent();
  auto messages = drain();
  EXPECT_EQ(countCommand(messages, "12437"), 1);
  EXPECT_EQ(countCommand(messages, "12438"), 0);
  // The second end still hides the window again, which is why two hideCall entries are awaited
  // before the queue is checked for another cancel.
  session_->UiEndCallEvent();
  EXPECT_TRUE(ui_->waitFor("hideCall", 2));
  EXPECT_EQ(countCommand(drain(), "12437"), 0) << "the once-gate holds";
}

// Declining needs no relay addresses: status 3 goes out in 12436 without an engine callback,
// unlike the accepting answer. Afterwards the call can no longer be answered, and trying gives -7.
TEST_F(GroupSessionTest, DeclineSendsTheRejectAnswer) {
  init();
  ASSERT_EQ(session_->recvIncomGroupCall(incomingCall(900)), 0);
  EXPECT_EQ(session_->UiAnswCall(false, false), 0);
  Json::Value reject = next("12436");
  ASSERT_FALSE(reject.isNull());
  EXPECT_EQ(inner(reject)["status"].asInt(), 3);
  EXPECT_EQ(session_->UiAnswCall(true, false), -7);
}

// Both calls return 0, so the return value does not show whether a request went out. Only the
// presence of an addUser message does.
TEST_F(GroupSessionTest, AddingUpToTheLimitSendsNothing) {
  startOutgoingInCall();
  EXPECT_EQ(session_->UiAddPartnerEvent({1, 2, 3, 4, 5, 6, 7, 8}), 0);  // 8 + 1 == maxUsers 9
  EXPECT_EQ(countCommand(drain(), "addUser"), 0);
  EXPECT_EQ(session_->UiAddPartnerEvent({1, 2}), 0);
  Json::Value request = next("addUser");
  ASSERT_FALSE(request.isNull());
}

// In the engine's list 0 stands for the local user, who is shown under his own id 100. The second
// value is 1 only when he is the sole speaker: [0] gives "100 1", [0,301] gives "100 0". 300 is
// shown in either position beside 301, while [301,0] shows 301.
TEST_F(GroupSessionTest, SpeakingListChoosesTheShownSpeaker) {
  startIncomingInCall();
  struct Case {
    const char* list;
    const char* shown;
  } cases[] = {{"[0]", "100 1"},        {"[300,301]", "300 0"}, {"[301,300]", "300 0"},
               {"[301,0]", "301 0"},    {"[0,301]", "100 0"},   {"[]", nullptr},
               {"{\"a\":1}", nullptr},  {"[\"x\"]", nullptr},   {"not json", nullptr}};
  for (const auto& c : cases) {
    // Several rows expect the same text, so an entry left from an earlier row would satisfy the
    // check. The rows with an empty list, an object, a text element or broken JSON must leave the
    // cleared record empty.
    ui_->clear();
    session_->onPartnerSpeakingStateChanged(c.list);
    if (c.shown)
      EXPECT_TRUE(ui_->has(std::string("onPartnerSpeakingStateChanged ") + c.shown)) << c.list;
    else
      EXPECT_EQ(ui_->count("onPartnerSpeakingStateChanged"), 0u) << c.list;
  }
}

// The same failure means different things at different times. In state 1 it is ignored and the
// call continues; on a call that is still ringing it sends 12436 with status 5 and ends the call.
TEST_F(GroupSessionTest, RelayFailureInCallIsIgnoredAndBeforeItEnds) {
  startIncomingInCall();
  session_->onInitYrtpFailed(-99);
  EXPECT_EQ(session_->getCallState(), 1);
  // The first half leaves a running call behind, so the second half starts on a new session and
  // engine.
  TearDown();
  SetUp();
  init();
  ASSERT_EQ(session_->recvIncomGroupCall(incomingCall(900)), 0);
  ASSERT_TRUE(engineHas("incomingMeeting"));
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onInitYrtpFailed(-99); }));
  Json::Value answer = next("12436");
  ASSERT_FALSE(answer.isNull());
  EXPECT_EQ(inner(answer)["status"].asInt(), 5);
  EXPECT_TRUE(waitUntil([&] { return session_->getCallState() == 2; }));
}

// ------------------------------------------------------------------ devices and options

TEST_F(GroupSessionTest, MissingMicrophoneOpensThePromptAndANewRequestForgetsIt) {
  // The three flags are microphone, speaker and camera, in that order. The missing microphone
  // stops the request with -10 before a call exists, and the session waits in state 3 with the
  // prompt open.
  setEngineDevices(false, true, true);
  init();
  EXPECT_EQ(session_->requestGroupCall(makeCallRecord(6, {"n201"})), -10);
  EXPECT_EQ(session_->getCallState(), 3);
  EXPECT_TRUE(ui_->has("showAskCallTypeDialog 3"));
  Json::Value incall = next("callState");
  // Two callState messages are sent around the stopped request, and the later one has to report
  // "free", so that the chat client does not go on treating the user as busy.
  Json::Value free = next("callState");
  EXPECT_EQ(free["data"]["state"].asString(), "free");
  setEngineDevices(true, true, false);
  // A new request is allowed from the open prompt: it closes the dialog and goes through as from
  // idle. The missing camera is only reported, with code 25.
  EXPECT_EQ(session_->requestGroupCall(makeCallRecord(6, {"n201"})), 0);
  EXPECT_TRUE(ui_->has("closePrecallDialogs"));
  EXPECT_TRUE(ui_->has("onDeviceStateChange 25")) << "no camera: the call goes on";
  EXPECT_EQ(session_->getCallState(), 6);
}

TEST_F(GroupSessionTest, UnpluggedCurrentMicrophoneAndSilentWarningOnce) {
  startOutgoingInCall();
  // The unplugged device is the one in use, so two codes are expected: 2 for the loss of the
  // current microphone and 4 for a microphone being gone. DeviceEventsTable shows that another
  // microphone gives 4 alone.
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) {
    e.onRecordDeviceDisconnected(rora::GenericAudioDevice::create(0, "Mic A", "mic-a"));
  }));
  EXPECT_TRUE(ui_->has("showToastText Micro disconnected: Mic A"));
  EXPECT_TRUE(ui_->has("onDeviceStateChange 2"));
  EXPECT_TRUE(ui_->has("onDeviceStateChange 4"));
  ui_->clear();
  // The engine may repeat these warnings for as long as the condition lasts. Codes 15 and 16 are
  // passed on the first time only; the record is cleared before, so the counts cover just these
  // events.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onCallAudioState(0, 14); }));
  EXPECT_EQ(ui_->count("onDeviceStateChange 15"), 1u);
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onMicrophoneUnusable(true); }));
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onMicrophoneUnusable(true); }));
  EXPECT_EQ(ui_->count("onDeviceStateChange 16"), 1u);
}

TEST_F(GroupSessionTest, DeviceChoiceFromTheWindowIsSentToTheChatClient) {
  startOutgoingInCall();
  auto choice = std::make_shared<YCallDevice>();
  choice->setAudioInput(0, "Mic A", "mic-a");
  EXPECT_EQ(session_->recvUpdateListDevice(nullptr, true, 2), -6);
  // With true the choice is applied in the engine and also sent to the chat client as an update.
  EXPECT_EQ(session_->recvUpdateListDevice(choice, true, 2), 0);
  Json::Value update = next("listDevice");
  ASSERT_FALSE(update.isNull());
  EXPECT_EQ(update["type"].asString(), "update");
  EXPECT_TRUE(engineHas("changeAudioInputDevice Mic A"));
  // With false nothing goes to the chat client. The next listDevice message read below has to be
  // the response to recvGetListDevice, and an update sent here would be found in its place.
  EXPECT_EQ(session_->recvUpdateListDevice(choice, false, 0), 0);
  EXPECT_TRUE(ui_->has("updateDeviceSetting 2") || ui_->count("updateDeviceSetting") >= 2u);
  EXPECT_EQ(session_->recvGetListDevice(), 0);
  Json::Value response = next("listDevice");
  ASSERT_FALSE(response.isNull());
  EXPECT_EQ(response["type"].asString(), "response");
}

// The window passes 0 for "off", while the signal uses 1 for it, so UiMuteEvent(0) becomes
// audioState 1. Each 12098 carries both states: the camera message repeats the mute that was set
// before, so a receiver can take it as it stands.
TEST_F(GroupSessionTest, LocalMuteAndCameraAreBroadcast) {
  startOutgoingInCall();
  session_->UiMuteEvent(0);
  Json::Value muted = next("12098");
  ASSERT_FALSE(muted.isNull());
  EXPECT_EQ(muted["data"]["audioState"].asInt(), 1);
  EXPECT_TRUE(engineHas("mute 1"));
  session_->UiOnOffCameraEvent(0);
  Json::Value camera = next("12098");
  EXPECT_EQ(camera["data"]["videoState"].asInt(), 1);
  EXPECT_EQ(camera["data"]["audioState"].asInt(), 1);
  EXPECT_TRUE(engineHas("startStopVideoCapture 0"));
}

}  // namespace
}  // namespace rora_call

namespace rora_call {
namespace {

// Every call starts afresh: the guard against a second response and the confirmed flag belong
// to one call only.
TEST_F(GroupSessionTest, SecondOutgoingCallTakesItsOwnResponse) {
  startOutgoingInCall();
  session_->UiEndCallEvent();
  // The report is awaited first, so that the end has run its course before the window is declared
  // hidden and the next call is placed.
  ASSERT_FALSE(next("12446").isNull());
  session_->onWindowHidden();
  ASSERT_EQ(session_->getCallState(), 0);
  ASSERT_EQ(session_->requestGroupCall(makeCallRecord(5, {"n201"})), 0);
  call_ = session_->getCallId();
  EXPECT_EQ(session_->recvGroupCallResponse(callResponse(call_)), 0);
  // The first call had two partners. A count of 1 shows that none of them was carried over.
  EXPECT_EQ(session_->partnerList().size(), 1u);
}

}  // namespace
}  // namespace rora_call

namespace rora_call {
namespace {

// A partner's shared screen appears as a participant of its own: toasted, shown in call, and not
// counted as someone still in the call.
TEST_F(GroupSessionTest, PartnerShareParticipantComesAndGoes) {
  startOutgoingInCall();
  auto ping = pingWithPartnerShare();
  EXPECT_EQ(session_->recvPingResponse(ping), 0);
  EXPECT_EQ(session_->sharerId(), 555);
  EXPECT_TRUE(ui_->has("partnerIncall 555"));
  // The toast has to name the owner of the screen, 201, and to end in the duration 3000. " 3000"
  // is five characters long, so finding it at size() - 5 means that the line ends with it.
  bool toasted = false;
  for (const auto& line : ui_->callsStartingWith("showToast "))
    toasted |= line.find("User n201") != std::string::npos && line.rfind(" 3000") == line.size() - 5;
  EXPECT_TRUE(toasted);

  ping->partnerInfo.erase(555);
  EXPECT_EQ(session_->recvPingResponse(ping), 0);
  EXPECT_TRUE(ui_->has("newPartnerLeaveCall 555 8"));
  EXPECT_EQ(session_->sharerId(), 0);
  // The trailing space in "showToast " keeps showToastText and showToastMessage out of the count.
  // The two toasts are the one for the start and the one for the stop.
  EXPECT_EQ(ui_->count("showToast "), 2u) << "the stopped toast";
  EXPECT_EQ(session_->getCallState(), 1);
}

// Builds an engine source list from id and title pairs. A null title puts a null entry under its
// id, which the engine's map type allows; the manager is expected to leave such entries out.
rora::DesktopFrameNSP::WindowListMapPtr shareSources(std::initializer_list<std::pair<int, const char*>> sources,
                                                     bool screens) {
  auto map = std::make_shared<rora::DesktopFrameNSP::WindowListMap>();
  for (const auto& source : sources) {
    // The key stays in the map with no info behind it. Of {42, "Editor"} and {43, nullptr} the
    // manager must therefore list one window.
    if (!source.second) {
      (*map)[source.first] = nullptr;
      continue;
    }
    auto info = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
    info->id = source.first;
    info->isScreen = screens ? 1 : 0;
    info->title = source.second;
    (*map)[source.first] = info;
  }
  return map;
}

// Status 0 with a nonzero shareScreenId grants a share under that id, and status 0 with id 0 says
// that the share peer is gone. A status other than 0 is a refusal. The host has to match the
// running call's.
std::shared_ptr<YGroupResponseShareScreen> shareResponse(int callId, int status, int shareScreenId) {
  auto response = std::make_shared<YGroupResponseShareScreen>();
  response->id = callId;
  response->hostCall = 100;  // the fixture's host
  response->status = status;
  response->shareScreenId = shareScreenId;
  return response;
}

// The share road seen from the session: the engine's lists reach the manager, the picker's request
// becomes 12044, the server's grant starts the engine's share-screen peer, frames move the border
// and reach the window, and the engine's end of the share stops it towards the server.
TEST_F(GroupSessionTest, LocalShareRunsThroughTheShareScreenManager) {
  startOutgoingInCall();
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  manager->notifyPickerVisible(true);
  EXPECT_TRUE(engineHas("setShareScreenExcludedApps 1 3 0"));
  manager->notifyPickerVisible(false);
  EXPECT_TRUE(engineHas("setShareScreenExcludedApps 0 0 0"));
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) {
    e.onWindowListChanged(shareSources({{42, "Editor"}, {43, nullptr}}, false));
    e.onScreenListChanged(shareSources({{0, "screen-0"}}, true));
  }));
  ASSERT_EQ(manager->windows().size(), 1u);
  ASSERT_EQ(manager->screens().size(), 1u);

  // Nothing is sent until requestShare. The request then goes out with status 1 and shareScreenId
  // 0, as the id is assigned by the server and comes with its answer.
  manager->selectSource(42, -1);
  manager->setShareSound(true);
  manager->requestShare();
  Json::Value request = next("12044");
  ASSERT_FALSE(request.isNull());
  EXPECT_EQ(request["data"]["status"].asInt(), 1);
  EXPECT_EQ(request["data"]["userId"].asInt(), kLocal);
  EXPECT_EQ(inner(request)["shareScreenId"].asInt(), 0);
  EXPECT_FALSE(session_->isLocalSharing()) << "nothing starts before the server's answer";

  // The grant adds a partner with the id 999 for the local user's own screen, named "Me", and
  // makes it the sharer. The window source 42 then goes to the engine under that id.
  EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 999)), 0);
  EXPECT_TRUE(session_->isLocalSharing());
  EXPECT_EQ(session_->sharerId(), 999);
  ASSERT_NE(session_->findPartner(999), nullptr);
  EXPECT_EQ(session_->findPartner(999)->getUser()->name, "Me");
  ASSERT_NE(manager->sharer(), nullptr);
  EXPECT_EQ(manager->sharer()->userId, 999);
  EXPECT_TRUE(engineHas("startShareScreenEx 999 42 [] "));
  EXPECT_TRUE(engineHas("setShareScreenSound 1"));

  // The frame's position and size both matter: the shared rectangle is taken from them, and its
  // width and height must come out as 80 and 60.
  webrtc::BasicDesktopFrame frame(webrtc::DesktopSize(80, 60));
  frame.set_top_left(webrtc::DesktopVector(10, 20));
  ASSERT_TRUE(engine_->raise([&](YEngineGroupCallback& e) { e.onShareScreenFrame(&frame); }));
  const auto rect = manager->sharedRect();
  EXPECT_EQ(rect.right - rect.left, 80);
  EXPECT_EQ(rect.bottom - rect.top, 60);
  EXPECT_TRUE(ui_->has("renderLocalFrameBuffer 80x60"));
  // A null frame is a valid event. It clears the shared rectangle, so no border stays on the
  // screen.
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onShareScreenFrame(nullptr); }));
  EXPECT_TRUE(manager->sharedRect().isNull());

  // The engine reports the shared window closed: the share stops towards the server and the engine.
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onShareScreenStopped(); }));
  // The stop has to name the id that was granted, 999, so that the server knows which share to
  // release, in contrast to the request with its 0.
  EXPECT_TRUE(ui_->has("showToastMessage 195 2000"));
  Json::Value stop = next("12044");
  ASSERT_FALSE(stop.isNull());
  EXPECT_EQ(stop["data"]["status"].asInt(), 0);
  EXPECT_EQ(inner(stop)["shareScreenId"].asInt(), 999);
  EXPECT_TRUE(engineHas("stopShareScreen"));
  EXPECT_FALSE(manager->isSharingActive());
  // A frame can still arrive after the stop. The count stays at 1, from the frame drawn while the
  // share was running.
  ASSERT_TRUE(engine_->raise([&](YEngineGroupCallback& e) { e.onShareScreenFrame(&frame); }));
  EXPECT_EQ(ui_->count("renderLocalFrameBuffer"), 1u) << "no frames once stopped";

  // The server removes the share-screen peer: no stopped toast for this side's own share.
  EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 0)), 0);
  EXPECT_EQ(session_->findPartner(999), nullptr);
  EXPECT_TRUE(ui_->has("newPartnerLeaveCall 999 8"));
  EXPECT_FALSE(session_->isLocalSharing());
  EXPECT_EQ(session_->sharerId(), 0);
  EXPECT_EQ(ui_->count("showToast "), 0u);
  EXPECT_EQ(session_->getCallState(), 1);
  // A response for another call is refused with -5, even after the share is over.
  EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_ + 1, 0, 5)), -5);
}

// A refused share (status not 0) shows the error toast and registers no share-screen peer; a grant
// without a share-screen id starts nothing.
TEST_F(GroupSessionTest, RefusedOrEmptyShareGrantStartsNothing) {
  startOutgoingInCall();
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  manager->selectSource(42, -1);
  // The refused row carries an id, 1000, to show that the status decides and not the id: no
  // partner with that number may appear.
  const struct {
    int status, shareScreenId;
    const char* toast;
  } cases[] = {{3, 1000, "showToastMessage 194 2000"}, {0, 0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ui_->clear();
    manager->requestShare();
    ASSERT_FALSE(next("12044").isNull());
    EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_, c.status, c.shareScreenId)), 0);
    EXPECT_EQ(ui_->count("showToastMessage"), c.toast ? 1u : 0u);
    if (c.toast) { EXPECT_TRUE(ui_->has(c.toast)); }
    EXPECT_EQ(session_->findPartner(1000), nullptr);
    EXPECT_FALSE(session_->isLocalSharing());
    EXPECT_EQ(session_->sharerId(), 0);
    // The name counted is also the beginning of startShareScreenEx, so the check covers screens
    // and windows alike.
    EXPECT_EQ(engineCount("startShareScreen"), 0);
  }
}

// A grant the manager does not use (nothing selected any more, or no request pending) is handed back
// at once with its id. The server's answer removes this side's share-screen peer without the stopped
// toast, so the share button is free again, and the next request is granted and shared.
TEST_F(GroupSessionTest, AnUnusedShareGrantIsHandedBackAndLeavesNoSharer) {
  const struct {
    const char* name;
    // The function returns nothing because the ASSERT macros inside the rows leave their function
    // with a plain return.
    std::function<void()> before;
  } cases[] = {
      {"picker shown again before the answer",
       [this] {
         YSharedWindowsManager* manager = YSharedWindowsManager::instance();
         manager->selectSource(42, -1);
         manager->requestShare();
         ASSERT_FALSE(next("12044").isNull());
         manager->selectSource(-1, -1);  // what the picker does when it is shown
       }},
      {"no request", [] {}},
      {"request cleared when another participant's share ended",
       [this] {
         YSharedWindowsManager* manager = YSharedWindowsManager::instance();
         manager->selectSource(42, -1);
         manager->requestShare();
         ASSERT_FALSE(next("12044").isNull());
         auto ping = pingWithPartnerShare();
         // While this side waits for its grant, the ping brings another participant's share, 555,
         // and the next one takes it away. The end of that share also clears the pending request,
         // so the grant that follows meets a manager that no longer wants it.
         ASSERT_EQ(session_->recvPingResponse(ping), 0);
         ASSERT_EQ(session_->sharerId(), 555);
         ping->partnerInfo.erase(555);
         ASSERT_EQ(session_->recvPingResponse(ping), 0);
         ASSERT_EQ(session_->sharerId(), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    startOutgoingInCall();
    YSharedWindowsManager* manager = YSharedWindowsManager::instance();
    ASSERT_TRUE(engine_->raise(
        [](YEngineGroupCallback& e) { e.onWindowListChanged(shareSources({{42, "Editor"}}, false)); }));
    c.before();
    // The last row has already produced toasts for the other participant's share. Clearing here
    // leaves the later count of 0 to speak for this side's own share alone.
    ui_->clear();

    EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 999)), 0);
    Json::Value handBack = next("12044");
    ASSERT_FALSE(handBack.isNull()) << "the unused slot goes back to the server";
    EXPECT_EQ(handBack["data"]["status"].asInt(), 0);
    EXPECT_EQ(inner(handBack)["shareScreenId"].asInt(), 999);
    EXPECT_EQ(engineCount("startShareScreen"), 0);
    EXPECT_FALSE(manager->isSharingActive());
    EXPECT_TRUE(session_->isLocalSharing()) << "the share button stops, it does not report someone sharing";

    EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 0)), 0);
    EXPECT_EQ(session_->findPartner(999), nullptr);
    EXPECT_EQ(session_->sharerId(), 0);
    EXPECT_FALSE(session_->isLocalSharing());
    EXPECT_EQ(ui_->count("showToast"), 0u) << "no toast names this side's own share";

    manager->selectSource(42, -1);
    manager->requestShare();
    Json::Value request = next("12044");
    ASSERT_FALSE(request.isNull());
    EXPECT_EQ(request["data"]["status"].asInt(), 1) << "no second hand-back went out";
    EXPECT_EQ(inner(request)["shareScreenId"].asInt(), 0);
    // A fresh id, 1001, shows that the new share runs under the new grant and not under the id
    // that was handed back.
    EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 1001)), 0);
    EXPECT_TRUE(engineHas("startShareScreenEx 1001 42 [] "));
    EXPECT_EQ(session_->sharerId(), 1001);
    EXPECT_TRUE(manager->isSharingActive());
  }
}

// A second grant while the own share runs is a duplicate: nothing is sent, the share keeps its peer.
TEST_F(GroupSessionTest, ADuplicateGrantLeavesTheRunningShareAlone) {
  startOutgoingInCall();
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  ASSERT_TRUE(engine_->raise(
      [](YEngineGroupCallback& e) { e.onWindowListChanged(shareSources({{42, "Editor"}}, false)); }));
  manager->selectSource(42, -1);
  manager->requestShare();
  ASSERT_FALSE(next("12044").isNull());
  ASSERT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 999)), 0);
  ASSERT_TRUE(engineHas("startShareScreenEx 999 42 [] "));
  // The repeated grant returns 0 like the first one. What sets them apart is that the engine is
  // not started a second time and that the share is not handed back as unused.
  EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 999)), 0);
  EXPECT_EQ(engineCount("startShareScreen"), 1);
  EXPECT_EQ(session_->sharerId(), 999);
  EXPECT_TRUE(manager->isSharingActive());

  // The user's stop and the next request are the only share messages that follow.
  manager->stopShare();
  Json::Value stop = next("12044");
  ASSERT_FALSE(stop.isNull());
  EXPECT_EQ(stop["data"]["status"].asInt(), 0);
  EXPECT_EQ(inner(stop)["shareScreenId"].asInt(), 999);
  EXPECT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 0)), 0);
  EXPECT_EQ(session_->findPartner(999), nullptr);
  EXPECT_EQ(session_->sharerId(), 0);
  manager->selectSource(42, -1);
  manager->requestShare();
  Json::Value request = next("12044");
  ASSERT_FALSE(request.isNull());
  EXPECT_EQ(request["data"]["status"].asInt(), 1);
}

// A share error from the engine and the user's end of the call stop a running share first.
TEST_F(GroupSessionTest, ShareErrorAndEndCallStopTheLocalShare) {
  // The two rows end the share from opposite sides, the engine's and the user's. Only the engine's
  // error shows a toast, but both have to send 12044 with status 0 and stop the engine's share.
  const struct {
    const char* name;
    std::function<void()> end;
    const char* toast;
  } cases[] = {
      {"engine share error",
       [this] { ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onShareScreenRefused(); })); },
       "showToastMessage 194 2000"},
      {"end call", [this] { session_->UiEndCallEvent(); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    startOutgoingInCall();
    YSharedWindowsManager* manager = YSharedWindowsManager::instance();
    ASSERT_TRUE(engine_->raise(
        [](YEngineGroupCallback& e) { e.onScreenListChanged(shareSources({{0, "screen-0"}}, true)); }));
    // 0 is a real source id, the first screen; -1 is the value for no selection. A screen is
    // started with startShareScreen and its title, a window with startShareScreenEx and its
    // number.
    manager->selectSource(0, -1);
    manager->requestShare();
    ASSERT_FALSE(next("12044").isNull());
    ASSERT_EQ(session_->recvShareScreenResponse(shareResponse(call_, 0, 998)), 0);
    ASSERT_TRUE(engineHas("startShareScreen 998 screen-0 "));
    c.end();
    if (c.toast) { EXPECT_TRUE(ui_->has(c.toast)); }
    Json::Value stop = next("12044");
    ASSERT_FALSE(stop.isNull());
    EXPECT_EQ(stop["data"]["status"].asInt(), 0);
    EXPECT_TRUE(engineHas("stopShareScreen"));
  }
}

// The manager outlives every session: a destroyed session is no longer called.
TEST_F(GroupSessionTest, DestroyedSessionLeavesNoShareCallbacks) {
  startOutgoingInCall();
  session_.reset();
  // The number of engine calls is taken after the session is gone, so calls made during its
  // destruction do not disturb the comparison.
  const size_t engineCalls = engine_->calls().size();
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  manager->notifyPickerVisible(true);
  manager->requestShare();
  manager->stopShare();
  EXPECT_EQ(engine_->calls().size(), engineCalls);
  EXPECT_EQ(countCommand(drain(), "12044"), 0);
}

TEST_F(GroupSessionTest, ConfirmedCallWithCameraOffBroadcastsIt) {
  startOutgoingInCall();
  // The engine's status text is put in place before the callback. Its localCameraOff of 2 makes
  // the window show the camera as off and goes out as videoState 1, and its duration of 12 turns
  // up in the end signal.
  engine_->setCallStatus(R"({"duration":12,"localCameraOff":2})");
  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onCallConfirmed(); }));
  EXPECT_TRUE(ui_->has("localCameraStateChange 0"));
  Json::Value broadcast = next("12098");
  ASSERT_FALSE(broadcast.isNull());
  EXPECT_EQ(broadcast["data"]["videoState"].asInt(), 1);
  session_->_endCurrentCall();
  Json::Value end = next("12438");
  EXPECT_EQ(inner(end)["duration"].asInt(), 12);
}

}  // namespace
}  // namespace rora_call

namespace rora_call {
namespace {

// A known partner can become a share participant through a broadcast with type 1 and an ownerId.
// 202 then takes the owner's name, while the toast prefers the owner's alias.
TEST_F(GroupSessionTest, PartnerTurningIntoShareParticipantAndNotCountingAsRemaining) {
  startOutgoingInCall();
  session_->findPartner(201)->getUser()->aliasName = "Alias Ba";
  auto status = std::make_shared<YPingUserData>();
  status->userId = 202;
  status->callState = 3;
  status->type = 1;
  status->ownerId = 201;
  auto broadcast = std::make_shared<YGroupBroadcast>();
  broadcast->callId = call_;
  broadcast->hostCall = kHost;
  broadcast->userState = status;
  EXPECT_EQ(session_->recvBroadcast(broadcast), 0);
  EXPECT_EQ(session_->sharerId(), 202);
  EXPECT_EQ(session_->findPartner(202)->getUser()->name, "User n201");
  bool toasted = false;
  for (const auto& line : ui_->callsStartingWith("showToast ")) toasted |= line.find("Alias Ba") != std::string::npos;
  EXPECT_TRUE(toasted) << "the owner's alias name";
  auto left = std::make_shared<YGroupEndCallInfo>();
  left->id = call_;
  // When the owner leaves, 202 is still in the list but is just a screen. It does not keep the
  // call alive, so the call counts as empty and ends.
  left->fromId = 201;
  EXPECT_EQ(session_->recvGroupEndCall(left), 0);
  EXPECT_TRUE(ui_->has("onCallEmpty")) << "only the share participant is left";
  EXPECT_FALSE(next("12438").isNull());
}

}  // namespace
}  // namespace rora_call

namespace rora_call {
namespace {

// Each device event: its debug toast, the current-device code when it is the chosen device, and
// the last code.
TEST_F(GroupSessionTest, DeviceEventsTable) {
  startOutgoingInCall();
  auto speaker = rora::GenericAudioDevice::create(0, "Speaker A", "spk-a");
  auto camera = rora::makeVideoDevice("cam-a", "Camera A");
  // This device is not the chosen one, so its events must produce the last code alone, without a
  // code for the current device.
  auto other = rora::GenericAudioDevice::create(3, "Other", "o");
  struct Case {
    std::function<void(YEngineGroupCallback&)> event;
    const char* toast;
    int currentCode;  // 0: none expected
    int lastCode;
  } cases[] = {
      {[&](YEngineGroupCallback& e) { e.onVidDeviceConnected(camera); }, "Camera connected: Camera A", 0, 11},
      {[&](YEngineGroupCallback& e) { e.onVidDeviceDisconnected(camera); }, "Camera disconnected: Camera A", 10, 12},
      {[&](YEngineGroupCallback& e) { e.onRecordDeviceConnected(other); }, "Micro connected: Other", 0, 3},
      {[&](YEngineGroupCallback& e) { e.onRecordDeviceDisconnected(other); }, "Micro disconnected: Other", 0, 4},
      {[&](YEngineGroupCallback& e) { e.onPlayoutDeviceConnected(speaker); }, "Speaker connected: Speaker A", 0, 7},
      {[&](YEngineGroupCallback& e) { e.onPlayoutDeviceDisconnected(speaker); }, "Speaker disconnected: Speaker A", 6,
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    ui_->clear();
    ASSERT_TRUE(engine_->raise(c.event));
    // The order is part of the check: the toast comes first and the last code comes last, with the
    // current-device code between them where one is expected. The size check protects front() and
    // back(), which need a non-empty list.
    const auto calls = ui_->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::string("showToastText ") + c.toast);
    EXPECT_EQ(calls.back(), "onDeviceStateChange " + std::to_string(c.lastCode));
    EXPECT_EQ(ui_->count("onDeviceStateChange"), c.currentCode ? 2u : 1u);
    if (c.currentCode) { EXPECT_TRUE(ui_->has("onDeviceStateChange " + std::to_string(c.currentCode))); }
  }
}

TEST_F(GroupSessionTest, DeviceAvailabilityAndFlagCodes) {
  startOutgoingInCall();
  // The pair holds the kind of device, 0 microphone, 1 speaker, 2 camera, and whether one is
  // available. The code is 20 + 2 * kind, plus 1 if none is: a missing speaker gives 20 + 2 + 1 =
  // 23.
  const std::vector<std::pair<std::pair<int, bool>, int>> availability = {
      {{0, true}, 20}, {{0, false}, 21}, {{1, true}, 22}, {{1, false}, 23}, {{2, true}, 24}, {{2, false}, 25}};
  for (const auto& row : availability) {
    ui_->clear();
    session_->onDeviceAvailable(row.first.first, row.first.second);
    EXPECT_TRUE(ui_->has("onDeviceStateChange " + std::to_string(row.second))) << row.second;
  }
  ui_->clear();
  // 3 is no known kind of device and must pass without a code.
  session_->onDeviceAvailable(3, true);
  EXPECT_EQ(ui_->count("onDeviceStateChange"), 0u);
  session_->onCameraUnusable(true);
  session_->onSpeakerUnusable(true);
  session_->onMicrophoneTooQuiet(true);
  session_->onMicrophoneTooQuiet(false);
  // The complete list is compared, so nothing else may reach the window. Code 19 is reported for
  // true and for false alike, which means that the code alone does not say whether the microphone
  // is too quiet now.
  EXPECT_EQ(ui_->calls(), (std::vector<std::string>{"onDeviceStateChange 17", "onDeviceStateChange 18",
                                                    "onDeviceStateChange 19", "onDeviceStateChange 19"}));
  EXPECT_TRUE(devices_->getDeviceList()->cameraUnusable);
  session_->onRecordDeviceVolume(99);
  EXPECT_EQ(devices_->getDeviceList()->micVolume, 99);
  EXPECT_TRUE(ui_->has("updateRecordDeviceVolume"));
}

// Ignoring a call ends it on this side without an answer signal, in contrast to declining, which
// sends status 3.
TEST_F(GroupSessionTest, IgnoreAndPrecallCloseAndVolume) {
  init();
  ASSERT_EQ(session_->recvIncomGroupCall(incomingCall(900)), 0);
  session_->UiIgnoreEvent();
  EXPECT_TRUE(waitUntil([&] { return session_->getCallState() == 2; }));
  EXPECT_EQ(countCommand(drain(), "12436"), 0) << "ignoring sends no signal";
  session_->onWindowHidden();
  EXPECT_EQ(session_->getCallState(), 0);
  setEngineDevices(true, false, true);
  EXPECT_EQ(session_->requestGroupCall(makeCallRecord(5, {"n201"})), -10);
  EXPECT_TRUE(ui_->has("showAskCallTypeDialog 5"));
  // Closing the prompt takes the session straight back to 0. No call was set up, so there is no
  // ending state and no wait for a call window to hide.
  session_->onPrecallSettingClosed();
  EXPECT_EQ(session_->getCallState(), 0);
  // Both volumes the user set in the window reach the engine and stay in the inventory.
  auto volumes = devices_->getDeviceList();
  volumes->micVolume = 40;
  volumes->speakerVolume = 60;
  EXPECT_EQ(session_->recvUpdateInputVolume(volumes), 0);
  EXPECT_TRUE(engineHas("changeAudioVolume 40 60"));
  EXPECT_EQ(devices_->getDeviceList()->speakerVolume, 60);
  EXPECT_EQ(session_->recvUpdateInputVolume(nullptr), -6);
}

}  // namespace
}  // namespace rora_call

namespace rora_call {
namespace {

// The two local options decide whether a call rings without a microphone or a speaker; a missing
// camera never refuses.
TEST_F(GroupSessionTest, IncomingCallWithMissingDevicesFollowsTheOptions) {
  struct Case {
    bool mic, speaker, camera;
    bool micOption, speakerOption;
    int result;
    std::vector<int> codes;
  } cases[] = {
      {false, true, true, false, true, -2, {}},
      {false, true, true, true, true, 0, {21}},
      {true, false, true, true, false, -2, {}},
      {true, false, false, true, true, 0, {23, 25}},
      {true, true, false, false, false, 0, {25}},
  };
  // The trace shows id before the increment in the call below, so a failure traced as 900 belongs
  // to call 901.
  int id = 900;
  for (const auto& c : cases) {
    SCOPED_TRACE(id);
    TearDown();
    SetUp();
    init();
    setEngineDevices(c.mic, c.speaker, c.camera);
    // Setting 0 is the microphone option and setting 1 the speaker option. A missing device with
    // its option off refuses the call with -2; with the option on the call rings and the missing
    // device is only reported.
    LocalSettingsStore::instance()->setEnabled(0, c.micOption);
    LocalSettingsStore::instance()->setEnabled(1, c.speakerOption);
    EXPECT_EQ(session_->recvIncomGroupCall(incomingCall(++id, 5000, false)), c.result);
    for (int code : c.codes) EXPECT_TRUE(ui_->has("onDeviceStateChange " + std::to_string(code)));
    // The count makes the code list exact: a refused call reports no device at all, and a ringing
    // one reports just the missing ones.
    EXPECT_EQ(ui_->count("onDeviceStateChange"), c.codes.size());
    EXPECT_EQ(session_->getCallState(), c.result == 0 ? 10 : 0);
    EXPECT_EQ(engineCount("registerDeviceNotifier"), c.result == 0 ? 1 : 0);
  }
  // The settings store is shared by the whole process, so both options are switched back on for
  // the tests that run later.
  LocalSettingsStore::instance()->setEnabled(0, true);
  LocalSettingsStore::instance()->setEnabled(1, true);
}

}  // namespace
}  // namespace rora_call
