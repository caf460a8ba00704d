// A group session wired to a fake chat client over real FIFOs (through the real link), a recording
// UI manager, a real device inventory and the fake group engine, with a hand-set clock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "orlix_call_process/source/communication/ymessagedeseralizer.h"
#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ycall/group/ycallgroupinfo.h"
#include "tests/orlix_call_process/source/communication/recording_callback.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/fake_engine/fake_group_call_peer.h"
#include "tests/support/fake_ui/recording_ui_manager.h"
#include "tests/support/wait_until.h"

namespace rora_call {

// Messages the session sends are read back with next() and drain(), answers are handed to it
// directly as records, and engine events are raised through the fake peer. The start helpers chain
// these steps to bring a session to a known state.
class GroupSessionTest : public ::testing::Test {
 protected:
  static constexpr int kLocal = 100;  // this side's user id
  // Equal to kLocal, because this side is the host of the calls it starts.
  static constexpr int kHost = 100;   // host of the outgoing calls

  // The order matters: the link is built on the chat client's pipes, the client connects once the
  // link is ready, and the session comes last because it takes all the others. Each ASSERT stops
  // the set-up before a later step uses something that failed.
  void SetUp() override {
    chat_ = std::make_unique<testsupport::FakeChatClient>(testsupport::FakeChatClient::testSettings());
    ASSERT_TRUE(chat_->ok());
    link_ = std::make_shared<YMessageTransfer>(chat_->pipePair(), &linkCallback_,
                                               testsupport::FakeChatClient::testSettings());
    ASSERT_TRUE(link_->isReady());
    ASSERT_TRUE(chat_->connect(2000));
    ui_ = std::make_shared<testing_support::RecordingUiManager>();
    devices_ = std::make_shared<YDeviceInfo>();
    engine_ = std::make_shared<testing_support::FakeGroupCallPeer>();
    engine_->callQuality = -1;
    setEngineDevices(true, true, true);
    // The settings store is shared by the whole process, so both entries are switched on for each
    // test, whatever an earlier one left there.
    LocalSettingsStore::instance()->setEnabled(0, true);
    LocalSettingsStore::instance()->setEnabled(1, true);
    YCallGroupInfo::Options options;
    // The session's time is whatever clock_ holds, so it stands still until a test changes it.
    options.clock = [this] { return clock_.load(); };
    // Read once here, so a test class that needs another limit must set engineEndWaitMs_ before
    // this SetUp runs.
    options.engineEndWaitMs = engineEndWaitMs_;
    options.stillShowingPauseMs = 1;
    // The lambda holds its own reference to the engine, and every request for a peer gets this
    // same object, the one the tests inspect.
    auto engine = engine_;
    session_ = std::make_unique<YCallGroupInfo>(ui_, link_, devices_, [engine] { return engine; }, options);
  }
  void TearDown() override {
    // On failure the commands read so far are printed, which shows where the exchange stopped.
    // Messages that no test step has read are not in this list.
    if (HasFailure()) {
      std::string commands;
      for (const auto& m : seen_) commands += " " + jsonToCompactString(m["command"]);
      ADD_FAILURE() << "messages seen:" << commands;
    }
    // Taken down from user to used: the session sends through the link, and the link works on the
    // chat client's pipes. This also runs after a failed set-up, where some pointers are still
    // null and reset does nothing.
    session_.reset();
    link_.reset();
    chat_.reset();
  }

  // Replaces all three lists at once; a false argument leaves that list empty, as on a machine
  // without such a device.
  void setEngineDevices(bool mic, bool speaker, bool camera) {
    std::vector<rora::AudioDevicePtr> mics, speakers;
    std::vector<rora::VideoDevicePtr> cameras;
    if (mic) mics.push_back(rora::GenericAudioDevice::create(0, "Mic A", "mic-a"));
    if (speaker) speakers.push_back(rora::GenericAudioDevice::create(0, "Speaker A", "spk-a"));
    if (camera) cameras.push_back(rora::makeVideoDevice("cam-a", "Camera A"));
    engine_->setDevices(mics, speakers, cameras);
  }

  std::shared_ptr<YInitInfo> initRecord(int handshakeMs = 0, int makeCallMs = 0) {
    auto init = std::make_shared<YInitInfo>();
    init->language = "en";
    init->osInfo = "linux";
    init->logPath = "/tmp/group.stat";
    init->local = std::make_shared<YCallUserInfo>();
    init->local->userId = kLocal;
    init->local->name = "Me";
    init->devices = std::make_shared<YCallDevice>();
    init->timeoutHandshake = handshakeMs;
    init->timeoutMakeCall2YRtp = makeCallMs;
    return init;
  }
  void init(int handshakeMs = 0, int makeCallMs = 0) {
    // A failed ASSERT leaves only this helper, not the test that called it. The same holds for the
    // start helpers below, so a later step may still run and fail as well.
    ASSERT_EQ(session_->recvInitInf(initRecord(handshakeMs, makeCallMs)), 0);
  }

  // Records through the link's real reader, as the root controller receives them.
  testsupport::RecordedCall parse(const std::string& json) {
    testsupport::RecordingCallback callback;
    YMessageDeserializer(&callback).parse(json);
    auto calls = callback.calls();
    EXPECT_EQ(calls.size(), 1u) << json;
    return calls.empty() ? testsupport::RecordedCall() : calls.front();
  }
  static std::string recvSignal(int command, const Json::Value& data) {
    Json::Value root;
    root["type"] = "recvSignal";
    root["command"] = command;
    root["data"] = data;
    return jsonToCompactString(root);
  }
  // The payload sits two levels down, at data.data, next to the action name in data.act.
  static std::string control(const std::string& act, const Json::Value& inner, const std::string& inCall = "") {
    Json::Value root;
    root["type"] = "control";
    root["data"]["act"] = act;
    root["data"]["inCallStatus"] = inCall;
    root["data"]["data"] = inner;
    return jsonToCompactString(root);
  }

  // Partners are known only by text ids such as "n201" at this point; the numeric user ids arrive
  // with the call response.
  std::shared_ptr<YMakeCallInfo> makeCallRecord(int type, std::vector<std::string> partnerIds) {
    auto info = std::make_shared<YMakeCallInfo>();
    info->type = type;
    info->groupInfo = std::make_shared<YGroupInfo>();
    info->groupInfo->name = "Team";
    info->groupInfo->id = "g-noise";
    info->groupInfo->maxUsers = 9;
    for (const auto& id : partnerIds) {
      auto user = std::make_shared<YCallUserInfo>();
      user->id = id;
      user->name = "User " + id;
      info->partners.push_back(user);
    }
    return info;
  }

  // The 12433 response for partners "n201"/"n202" (user ids 201 and 202).
  std::shared_ptr<YGroupReqCallRespInfo> callResponse(int callId, int status = 0, int toIds = 2) {
    // params is packed as JSON text inside the data object, so the reader has to parse twice. The
    // "noise" object maps each text id to its number, for example "n201" to 201.
    Json::Value params;
    params["status"] = status;
    params["msg"] = "refused";
    params["callId"] = callId;
    params["groupId"] = 77;
    params["maxUsers"] = 9;
    params["ts"] = "1700000000123";
    params["noise"]["n201"] = 201;
    params["noise"]["n202"] = 202;
    // Set to an array explicitly, so that toIds = 0 sends [] and not null. With the default 2 the
    // loop appends 201 and 202.
    params["toId"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < toIds; ++i) params["toId"].append(201 + i);
    params["callSetting"]["session"] = "sess-1";
    params["callSetting"]["logDebug"] = 1;
    Json::Value data;
    data["hostCall"] = kHost;
    data["params"] = jsonToCompactString(params);
    return parse(recvSignal(12433, data)).as<YGroupReqCallRespInfo>();
  }

  // An incoming group call from host 300 (started by 300) with partner 301.
  std::shared_ptr<YGroupIncomingCallInfo> incomingCall(int callId, int interval = 50, bool video = true,
                                                       const std::string& inCall = "") {
    Json::Value inner;
    inner["id"] = callId;
    inner["hostCall"] = 300;
    inner["fromId"] = 300;
    inner["receiverId"] = kLocal;
    inner["groupId"] = 88;
    inner["maxUsers"] = 9;
    inner["interval"] = interval;
    // The value does not fit in 32 bits, so it is written as Int64. Here the time is a number,
    // while the call response above carries it as text.
    inner["ts"] = Json::Int64(1700000000999LL);
    inner["callType"] = video ? 1 : 0;
    // A name with non-ASCII letters, so the link's reader also has to handle UTF-8.
    inner["groupName"] = "Đội nhóm";
    inner["callSetting"]["session"] = "in-sess";
    // The list holds all three participants, this user included, while the id map below names only
    // the other two. The first append turns the null member into an array.
    for (int id : {300, 301, kLocal}) {
      Json::Value user;
      user["userId"] = id;
      user["name"] = "U" + std::to_string(id);
      inner["partnerInfo"].append(user);
    }
    inner["mapNoiseId"]["n300"] = 300;
    inner["mapNoiseId"]["n301"] = 301;
    return parse(control("group_request", inner, inCall)).as<YGroupIncomingCallInfo>();
  }

  // A ping answer with this user, 201 and 202 in the call and 555, 201's shared screen.
  std::shared_ptr<YGroupResponsePing> pingWithPartnerShare() {
    // Uses call_, so an outgoing call must have been started first; otherwise the ping carries
    // call id 0.
    auto ping = std::make_shared<YGroupResponsePing>();
    ping->callId = call_;
    ping->hostCall = kHost;
    for (int id : {kLocal, 201, 202, 555}) {
      auto status = std::make_shared<YPingUserData>();
      status->userId = id;
      status->callState = 3;
      // Entry 555 is not a person but a screen: type 1 marks it and ownerId ties it to partner
      // 201. The other three keep the default type and owner.
      if (id == 555) {
        status->type = 1;
        status->ownerId = 201;
      }
      ping->partnerInfo[id] = status;
    }
    return ping;
  }

  std::shared_ptr<YGroupAnswerInfo> answer(int callId, int from, int status) {
    auto info = std::make_shared<YGroupAnswerInfo>();
    info->id = callId;
    info->fromId = from;
    info->status = status;
    return info;
  }

  // Reads the chat client's side until a message with that command arrives; null on time-out.
  Json::Value next(const std::string& command, int timeoutMs = 3000) {
    // Messages with another command are taken off the pipe and kept only in seen_, so a later
    // next() cannot find them. Wait for commands in the order they are sent. Each read waits up to
    // 100 ms, so the total can run slightly past the time-out.
    const auto start = std::chrono::steady_clock::now();
    while (testing_support::msSince(start) < timeoutMs) {
      std::string json;
      if (!chat_->readMessage(json, 100)) continue;
      Json::Value root;
      Json::Reader().parse(json, root);
      seen_.push_back(root);
      // The command may be text or a number; a numeric 12433 matches the argument "12433".
      if (root["command"].asString() == command ||
          (root["command"].isInt() && std::to_string(root["command"].asInt()) == command))
        return root;
    }
    return Json::Value();
  }
  // Every message that arrives within `quietMs`.
  std::vector<Json::Value> drain(int quietMs = 150) {
    // The quiet time starts again after each message: with 150 ms, messages arriving at 0, 100 and
    // 200 ms are all returned, and the call ends about 150 ms after the last.
    std::vector<Json::Value> out;
    std::string json;
    while (chat_->readMessage(json, quietMs)) {
      Json::Value root;
      Json::Reader().parse(json, root);
      seen_.push_back(root);
      out.push_back(root);
    }
    return out;
  }
  // Counts only the list it is given, usually the result of drain(), so messages already consumed
  // by next() are not included.
  static int countCommand(const std::vector<Json::Value>& messages, const std::string& command) {
    int n = 0;
    for (const auto& m : messages)
      n += m["command"].isInt() ? std::to_string(m["command"].asInt()) == command : m["command"].asString() == command;
    return n;
  }
  // The "data" member text of a signal, parsed.
  static Json::Value inner(const Json::Value& signal) {
    // The payload is text within the signal and needs a parse of its own before its members can be
    // read.
    Json::Value value;
    Json::Reader().parse(signal["data"]["data"].asString(), value);
    return value;
  }
  // Matches the start of a recorded call, so "makeMeeting" is enough without its arguments. All
  // calls since the engine was created are searched, so an earlier call of the same kind also
  // satisfies it.
  bool engineHas(const std::string& line) {
    return testing_support::waitUntil([&] {
      for (const auto& call : engine_->calls())
        if (call.rfind(line, 0) == 0) return true;
      return false;
    }, 3000);
  }
  // Does not wait, so let engineHas() confirm the last expected call first. The prefix rule
  // applies here too: "mute" would also count "mutePartner 9 1", while "mute 1" would not.
  int engineCount(const std::string& line) {
    int n = 0;
    for (const auto& call : engine_->calls()) n += call.rfind(line, 0) == 0;
    return n;
  }

  // An outgoing call taken by the chat client: the session is in state 7 with partners 201, 202.
  void startOutgoingCall(int pingInterval = 5000) {
    // The steps follow the protocol: request, signal 12433, its response, the engine's
    // makeMeeting, the engine's server event, signal 12434, and its response. Each step is awaited
    // before the next is fed in, because the session and the engine wrapper work on threads of
    // their own.
    init();
    ASSERT_EQ(session_->requestGroupCall(makeCallRecord(6, {"n201", "n202"})), 0);
    ASSERT_FALSE(next("12433").isNull());
    // The session chooses the id, so it is read back here and every later answer must carry it.
    call_ = session_->getCallId();
    ASSERT_EQ(session_->recvGroupCallResponse(callResponse(call_)), 0);
    ASSERT_TRUE(engineHas("makeMeeting"));
    // Raised only after makeMeeting was seen, so the engine already has the session's callback.
    // This event is what makes the session send 12434.
    ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onInitYrtpWithServer("1.2.3.4:5000", "1.2.3.4:5001"); }));
    ASSERT_FALSE(next("12434").isNull());
    auto created = std::make_shared<YGroupReqCreateCallRespInfo>();
    created->id = call_;
    created->hostCall = kHost;
    created->groupId = 77;
    created->interval = pingInterval;
    ASSERT_EQ(session_->receiveCreateCallResponse(created), 0);
    ASSERT_EQ(session_->getCallState(), 7);
  }
  // An outgoing call with partner 201 in call (state 1).
  void startOutgoingInCall(int pingInterval = 5000) {
    startOutgoingCall(pingInterval);
    // Status 0 from partner 201 is enough to move the session from state 7 to 1; partner 202 has
    // not answered.
    ASSERT_EQ(session_->recvGroupAnswer(answer(call_, 201, 0)), 0);
    ASSERT_EQ(session_->getCallState(), 1);
  }
  // An incoming call (call id 900, host 300) taken through to state 1.
  void startIncomingInCall(int interval = 5000) {
    // Leaves call_ at 0, as the id here is the fixed 900. Records for this call must be given 900
    // directly.
    init();
    ASSERT_EQ(session_->recvIncomGroupCall(incomingCall(900, interval)), 0);
    ASSERT_EQ(session_->UiAnswCall(true, false), 0);
    ASSERT_TRUE(engineHas("incomingMeeting"));
    ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) { e.onInitYrtpWithServer("r", "c"); }));
    // State 12 lies between the engine's server event and the chat client's response to the
    // answer; that response completes the move to state 1.
    ASSERT_EQ(session_->getCallState(), 12);
    auto response = std::make_shared<YGroupResponseAnswerInfo>();
    response->callId = 900;
    response->hostCall = 300;
    ASSERT_EQ(session_->recvAnswerResponse(response), 0);
    ASSERT_EQ(session_->getCallState(), 1);
  }

  // Declared before link_, which keeps a pointer to it, so it is destroyed after the link.
  testsupport::RecordingCallback linkCallback_;
  std::unique_ptr<testsupport::FakeChatClient> chat_;
  std::shared_ptr<YMessageTransfer> link_;
  std::shared_ptr<testing_support::RecordingUiManager> ui_;
  std::shared_ptr<YDeviceInfo> devices_;
  std::shared_ptr<testing_support::FakeGroupCallPeer> engine_;
  // Atomic, because the session may read the time from another thread while a test moves it
  // forward.
  std::atomic<int64_t> clock_{1000000};
  int engineEndWaitMs_ = 1000;  // how long the session waits for the engine's end
  std::unique_ptr<YCallGroupInfo> session_;
  std::vector<Json::Value> seen_;
  int call_ = 0;  // call id of the outgoing call
};

}  // namespace rora_call
