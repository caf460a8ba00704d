#include "orlix_call_process/source/communication/ymessagedeseralizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/common/yutils.h"
#include "tests/orlix_call_process/source/communication/log_capture.h"
#include "tests/orlix_call_process/source/communication/recording_callback.h"

namespace {

using namespace rora_call;
using testsupport::LogCapture;
using testsupport::RecordingCallback;
using Names = std::vector<std::string>;

// A control message with act `act` and the inner data object `inner` (JSON text).
std::string control(const std::string& act, const std::string& inner,
                    const std::string& extra = "") {
  return R"({"type":"control","data":{"act":")" + act + "\"" + extra + R"(,"data":)" + inner + "}}";
}
std::string signal(int command, const std::string& data) {
  return R"({"type":"recvSignal","command":)" + std::to_string(command) + R"(,"data":)" + data + "}";
}
// A JSON string holding `json` (for members read as "JSON object held as text").
std::string asJsonString(const std::string& json) {
  Json::Value v = json;
  return Json::FastWriter().write(v).substr(0, Json::FastWriter().write(v).size() - 1);
}

struct Case {
  const char* name;
  std::string message;
  Names calls;
  const char* logLine;  // a piece of the expected log line, or ""
};

TEST(YMessageDeserializerTest, Catalogue) {
  std::vector<Case> cases = {
      {"hide", R"({"type":"request","command":"hide"})", {"cmdHide"}, "parse request"},
      {"Hide", R"({"type":"request","command":"Hide"})", {}, "Undefined request"},
      {"bye", R"({"type":"request","command":"bye"})", {"cmdExit"}, ""},
      {"makeCall first", R"({"type":"request","command":"makeCall","data":{"isFirstCall":true}})",
       {"cmdCheckDevice"}, ""},
      {"makeCall", R"({"type":"request","command":"makeCall","data":{"type":3}})", {"cmdMakeCall"}, ""},
      {"endCall", R"({"type":"request","command":"endCall"})", {"cmdEndCall"}, ""},
      {"listDevice request", R"({"type":"request","command":"listDevice"})", {"cmdGetListDevice"}, ""},
      {"numeric command", R"({"type":"request","command":5})", {}, "Undefined request"},
      {"init", R"({"type":"update","command":"init","data":{"language":"en"}})",
       {"onInit", "onAdvancedOptions"}, "parse cmd init"},
      {"update array data", R"({"type":"update","command":"init","data":[1]})", {}, "Invalid json data"},
      {"updateLang", R"({"type":"update","command":"updateLang","data":{}})", {"recvUpdateLang"}, ""},
      {"update listDevice", R"({"type":"update","command":"listDevice","data":{}})", {"onUpdateListDevice"}, ""},
      {"advancedOptions", R"({"type":"update","command":"advancedOptions","data":{"a":true}})",
       {"onAdvancedOptions"}, ""},
      {"updateLocal", R"({"type":"update","command":"updateLocal","data":{"local":7}})", {"onUpdateLocal"}, ""},
      {"unknown update", R"({"type":"update","command":"other","data":{}})", {}, "Undefined update"},
      {"alias", R"({"type":"response","command":"getAliasName","data":{"noisedId":"n","aliasName":"A"}})",
       {"onAliasName"}, ""},
      {"empty alias", R"({"type":"response","command":"getAliasName","data":{"noisedId":"n","aliasName":""}})",
       {}, ""},
      {"alias without object", R"({"type":"response","command":"getAliasName","data":3})", {}, "Invalid json data"},
      {"unknown response", R"({"type":"response","command":"nope","data":{}})", {}, ""},
      {"addUser", R"({"type":"response","command":"addUser","data":{}})", {"OnReceiveResponseAddUser"}, ""},
      {"addFriend", R"({"type":"response","command":"addFriend","data":{}})", {"OnReceiveResponseAddUser"}, ""},
      {"no type", R"({"command":"hide"})", {}, "Undefined message"},
      {"sendSignal type", R"({"type":"sendSignal","command":401,"data":{}})", {}, "Undefined message"},
      {"not JSON", "hello", {}, ""},
      {"array root", "[1,2]", {}, ""},
      {"signal as text", R"({"type":"recvSignal","command":"401","data":{}})", {}, "parse recv sig failed: 0"},
      {"signal null data", signal(401, "null"), {}, "parse recv sig data empty 401"},
      {"signal text data", signal(401, "\"x\""), {}, ""},
      {"401", signal(401, "{}"), {"onRequestCallResponse"}, "_parseRecvSignal, cmd:401"},
      {"404", signal(404, "{}"), {}, "Undefined recv cmd, 404"},
      {"407", signal(407, "{}"), {}, ""},
      {"416", signal(416, "{}"), {"onYRtpResponse"}, ""},
      {"12043", signal(12043, "{}"), {}, "CMD457"},
      {"12437", signal(12437, "{}"), {}, "parse453"},
      {"12438", signal(12438, "{}"), {}, "parse455"},
      {"12044 bad params", signal(12044, R"({"params":"x"})"), {"onGroupShareScreenResponse"}, "CMD458"},
      {"12434 bad params", signal(12434, R"({"params":"x"})"), {"onGroupCreateCallResponse"}, "parse451"},
      {"12435 bad params", signal(12435, R"({"params":"x"})"), {}, "parse456"},
      {"12436 bad params", signal(12436, R"({"params":"x"})"), {}, "parse454"},
      {"12439 bad params", signal(12439, R"({"params":"x"})"), {}, "parse452"},
      {"12439", signal(12439, R"({"params":"{\"callId\":3}"})"), {"OnReceiveResponseRingring"}, ""},
      {"12097 bad data", signal(12097, R"({"data":"x"})"), {}, "CMD460"},
      {"12433 bad params", signal(12433, R"({"params":"x"})"), {"onGroupCallResponse"}, "parse450Response"},
      {"control not object", R"({"type":"control","data":5})", {}, "Invalid json data"},
      {"unknown act", control("dance", "{}"), {}, "[parse control message - unknown]"},
      {"ring_ring", control("ring_ring", "{}"), {"onRinging"}, "parse ringing"},
      {"ring_ring no object", control("ring_ring", "5"), {}, "Invalid json data"},
      {"answer", control("answer", R"({"params":"bad"})"), {"onAnswer"}, "parse answer"},
      {"end_call", control("end_call", "{}"), {"onEndCall"}, "parse endcall"},
      {"request bad params", control("request", R"({"params":"{bad"})"), {}, "Invalid request param"},
      {"request", control("request", R"({"params":"{}"})"), {"onIncomingCall"}, ""},
      {"cancel", control("cancel", "{}"), {"onCancel"}, "parse cancel"},
      {"answer_ack", control("answer_ack", "{}"), {"onAnswerAck"}, "parse answer ack"},
      {"onoff_camera", control("onoff_camera", "{}"), {"onOnOffCamera"}, "parse onoff_cam"},
      {"mute_audio", control("mute_audio", "{}"), {"onMuteAudio"}, "parse mute"},
      {"share_screen", control("share_screen", "{}"), {"onShareScreen"}, "parse share screen"},
      {"group_ring_ring", control("group_ring_ring", "{}"), {"OnReceiveGroupRingRing"}, "parse ringing group"},
      {"group_answer", control("group_answer", "{}"), {"OnReceiveGroupAnswer"}, "parse answer group"},
      {"group_answer no object", control("group_answer", "[]"), {}, "Invalid json data"},
      {"group_end_call any data", control("group_end_call", "5"), {"OnReceiveGroupEndcall"}, "parse endcall group"},
      {"group_request", control("group_request", "{}"), {"OnReceiveIncomingGroupCall"}, "parse request group"},
      {"group_cancel any data", control("group_cancel", "null"), {"OnReceiveGroupCancel"}, "parse cancel group"},
      {"group_answer_ack", control("group_answer_ack", "{}"), {}, "parse answer ack group"},
      {"group_add_user", control("group_add_user", "{}"), {"OnReceiveAddUsersInfo"}, "parse add user"},
      {"group_notify", control("group_notify", "{}"), {}, "parse notify state user"},
      {"group_broadcast", control("group_broadcast", "{}"), {"OnReceiveBroadcast"}, "parse state user"},
      {"group_broadcast_config", control("group_broadcast_config", "{}"), {"OnReceiveConfig"},
       "parse broadcast config"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    RecordingCallback callback;
    YMessageDeserializer parser(&callback);
    parser.parse(c.message);
    EXPECT_EQ(callback.names(), c.calls) << c.name;
    if (*c.logLine) { EXPECT_TRUE(log.contains(c.logLine)) << c.name << ": " << c.logLine; }
  }
}

TEST(YMessageDeserializerTest, ConversionFailuresLeaveParse) {
  std::vector<std::string> messages = {
      control("end_call", R"({"callId":"abc"})"),
      control("request", R"({"uidFrom":"letters","params":"{}"})"),
      control("ring_ring", R"({"params":{"a":1}})"),
      R"({"type":"request","command":{"a":1}})",
      signal(12435, R"({"params":"{\"failedId\":{\"abc\":1}}"})"),
      signal(12433, R"({"params":"{\"noise\":{\"n\":\"7\"}}"})"),
      control("group_request", R"({"mapNoiseId":{"n":[1]}})"),
      R"({"type":"update","command":"init","data":{"clientVersion":"v1"}})",
  };
  for (const auto& m : messages) {
    RecordingCallback callback;
    YMessageDeserializer parser(&callback);
    EXPECT_THROW(parser.parse(m), JsonConversionError) << m;
    EXPECT_TRUE(callback.names().empty()) << m;
  }
}

TEST(YMessageDeserializerTest, WithoutCallbackEverythingIsDropped) {
  LogCapture log;
  YMessageDeserializer parser(nullptr);
  parser.parse(R"({"type":"request","command":"hide"})");
  parser.parse(signal(401, "{}"));
  parser.parse(control("cancel", "{}"));
  parser.parse(R"({"type":"update","command":"init","data":{}})");
  int notReady = 0;
  for (const auto& l : log.lines()) notReady += l.find("Callback not ready") != std::string::npos;
  EXPECT_EQ(notReady, 2);
}

template <class T>
std::shared_ptr<T> single(const std::string& message, const char* name) {
  RecordingCallback callback;
  YMessageDeserializer parser(&callback);
  parser.parse(message);
  auto calls = callback.calls();
  EXPECT_FALSE(calls.empty()) << message;
  if (calls.empty()) return nullptr;
  EXPECT_EQ(calls.front().name, name);
  return calls.front().as<T>();
}

TEST(YMessageDeserializerTest, CallRequestResponse) {
  auto r = single<YRequestCallResponseInfo>(signal(401, "{}"), "onRequestCallResponse");
  EXPECT_TRUE(r->video);
  EXPECT_TRUE(r->logDebug);
  EXPECT_TRUE(r->showShareScreenBtn);
  EXPECT_EQ(r->protocol, 3);
  EXPECT_EQ(r->settings, "null\n");
  r = single<YRequestCallResponseInfo>(
      signal(401, R"({"settings":{},"video":{"enable":true},"changeYRTP":{"enable":1},
                     "showDebugInfo":1,"showShareScreenBtn":0,"status":2,"msg":"m","sessId":"s",
                     "rora_config":{"k":1}})"),
      "onRequestCallResponse");
  EXPECT_FALSE(r->logDebug);
  EXPECT_FALSE(r->video);
  EXPECT_TRUE(r->changeYRTP);
  EXPECT_TRUE(r->showDebugInfo);
  EXPECT_FALSE(r->showShareScreenBtn);
  EXPECT_EQ(r->status, 2);
  EXPECT_EQ(r->msg, "m");
  EXPECT_EQ(r->sessId, "s");
  EXPECT_EQ(r->roraConfig, "{\n\t\"k\" : 1\n}\n");
  r = single<YRequestCallResponseInfo>(signal(401, R"({"showDebugInfo":true,"showShareScreenBtn":"1"})"),
                                       "onRequestCallResponse");
  EXPECT_FALSE(r->showDebugInfo) << "a boolean does not count as 1";
  EXPECT_TRUE(r->showShareScreenBtn) << "a non-integer keeps the default";
}

TEST(YMessageDeserializerTest, IncomingCall) {
  std::string params = R"({"platform":1,"id":55,"fec":{"enable":0},"settings":{"logDebug":1},
      "video":{"enable":1},"extendData":"{\"callType\":1}","codec":"c","Dname":"D",
      "showShareScreenBtn":0,"sessId":"ss"})";
  auto r = single<YIncomingCallInfo>(
      control("request", R"({"uidFrom":"123","uidTo":45,"ts":"1700000000000","uidN":"n",
                            "params":)" + asJsonString(params) + "}",
              R"(,"inCallStatus":"busy")"),
      "onIncomingCall");
  EXPECT_EQ(r->uidFrom, 123);
  EXPECT_EQ(r->uidTo, 45);
  EXPECT_EQ(r->ts, 1700000000000LL);
  EXPECT_EQ(r->inCallStatus, "busy");
  EXPECT_EQ(r->platform, 1);
  EXPECT_EQ(r->id, 55);
  EXPECT_EQ(r->fec, 0);
  EXPECT_TRUE(r->logDebug);
  EXPECT_TRUE(r->video);
  EXPECT_TRUE(r->callType);
  EXPECT_FALSE(r->showShareScreenBtn);
  EXPECT_EQ(r->codec, "c");
  EXPECT_EQ(r->Dname, "D");
  EXPECT_EQ(r->sessId, "ss");
  r = single<YIncomingCallInfo>(control("request", R"({"params":"{}"})"), "onIncomingCall");
  EXPECT_FALSE(r->video);
  EXPECT_EQ(r->fec, 3);
  EXPECT_EQ(r->protocol, 3);
  EXPECT_TRUE(r->showShareScreenBtn);
  EXPECT_EQ(r->servers, "null\n");
  EXPECT_EQ(r->inCallStatus, "");
}

TEST(YMessageDeserializerTest, OneToOneActs) {
  auto a = single<YAnswerInfo>(control("answer", R"({"callId":"9","status":1,"params":"bad"})"), "onAnswer");
  EXPECT_EQ(a->callId, 9);
  EXPECT_EQ(a->status, 1);
  EXPECT_EQ(a->platform, 2);
  a = single<YAnswerInfo>(control("answer", R"({"params":"{\"codec\":\"x\",\"platform\":4}"})"), "onAnswer");
  EXPECT_EQ(a->codec, "x");
  EXPECT_EQ(a->platform, 4);
  auto ring = single<YRingingInfo>(control("ring_ring", R"({"callId":3,"codec":"c","params":"p"})"), "onRinging");
  EXPECT_EQ(ring->callId, 3);
  EXPECT_EQ(ring->params, "p");
  auto cam = single<OnoffCamMicInfo>(control("onoff_camera", R"({"callId":"4","params":"{"})"), "onOnOffCamera");
  EXPECT_EQ(cam->callId, 4);
  EXPECT_EQ(cam->reason, -1);
  EXPECT_EQ(cam->type, 0);
  cam = single<OnoffCamMicInfo>(control("mute_audio", R"({"params":"{\"reason\":2,\"type\":1}"})"), "onMuteAudio");
  EXPECT_EQ(cam->reason, 2);
  EXPECT_EQ(cam->type, 1);
  auto share = single<OnoffSharescreenInfo>(control("share_screen", R"({"params":"{\"status\":1}"})"), "onShareScreen");
  EXPECT_TRUE(share->status);
  auto end = single<YEndCallInfo>(control("end_call", R"({"callId":" 77","status":"2"})"), "onEndCall");
  EXPECT_EQ(end->callId, 77);
  EXPECT_EQ(end->status, 2);
  EXPECT_EQ(single<YCancelInfo>(control("cancel", R"({"callId":"5"})"), "onCancel")->callId, 5);
}

TEST(YMessageDeserializerTest, InitPassesTheSameDataTwice) {
  RecordingCallback callback;
  YMessageDeserializer parser(&callback);
  parser.parse(R"({"type":"update","command":"init","data":{"roraLogPath":"/l","x":true}})");
  auto calls = callback.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].as<YInitInfo>()->roraLogPath, "/l");
  EXPECT_EQ(calls[1].texts[0], "{\"roraLogPath\":\"/l\",\"x\":true}\n");
}

TEST(YMessageDeserializerTest, GroupRequestNoiseMap) {
  // User 7 carries type 1, user 8 none: 7 is remembered and its noise id skipped.
  std::string inner = R"({"partnerInfo":[{"userId":7,"id":"own7","type":1,"callState":3},
                                         {"userId":8,"id":"own8"}],
                         "mapNoiseId":{"A":7,"B":8}})";
  auto r = single<YGroupIncomingCallInfo>(control("group_request", inner), "OnReceiveIncomingGroupCall");
  EXPECT_EQ(r->mapNoiseId, (YNoiseMap{{"B", 8}}));
  ASSERT_EQ(r->partnerInfo.size(), 2u);
  EXPECT_EQ(r->partnerInfo[0]->id, "own7");
  EXPECT_EQ(r->partnerInfo[0]->state->callState, 3);
  EXPECT_EQ(r->partnerInfo[1]->id, "B");
  EXPECT_EQ(r->partnerInfo[1]->state->callState, 1);
  EXPECT_EQ(r->maxUsers, 9);
  EXPECT_EQ(r->interval, 1000);
  EXPECT_EQ(r->callSetting, "");
  EXPECT_FALSE(r->logDebug);

  // User 8 also carries type 0: 8 is remembered instead.
  inner = R"({"partnerInfo":[{"userId":7,"id":"own7","type":1},{"userId":8,"id":"own8","type":0}],
              "mapNoiseId":{"A":7,"B":8},"callSetting":{"session":"s","logDebug":1},"hostCall":"3"})";
  r = single<YGroupIncomingCallInfo>(control("group_request", inner), "OnReceiveIncomingGroupCall");
  EXPECT_EQ(r->mapNoiseId, (YNoiseMap{{"A", 7}}));
  EXPECT_EQ(r->partnerInfo[0]->id, "A");
  EXPECT_EQ(r->partnerInfo[1]->id, "own8");
  EXPECT_EQ(r->session, "s");
  EXPECT_TRUE(r->logDebug);
  EXPECT_EQ(r->hostCall, 3);
  EXPECT_EQ(r->configLayout->gridMaxUser, 25);
}

TEST(YMessageDeserializerTest, GroupSignals) {
  auto resp = single<YGroupReqCallRespInfo>(signal(12433, R"({"params":"x","hostCall":4})"), "onGroupCallResponse");
  EXPECT_EQ(resp->maxUsers, 9);
  EXPECT_TRUE(resp->logDebug);
  EXPECT_EQ(resp->hostCall, 4);
  EXPECT_EQ(resp->configLayout->gridMaxUserMedium, 4);
  std::string params = R"({"toId":[1,2,3],"noise":{"n1":5,"n2":null},"failedId":{" 12":1},
                           "callSetting":{},"gridMaxUser":16,"ts":"9"})";
  resp = single<YGroupReqCallRespInfo>(signal(12433, R"({"params":)" + asJsonString(params) + "}"), "onGroupCallResponse");
  EXPECT_EQ(resp->toId, 3);
  EXPECT_EQ(resp->noise, (YNoiseMap{{"n1", 5}, {"n2", 0}}));
  EXPECT_EQ(resp->failedId, (YFailureMap{{12, 1}}));
  EXPECT_FALSE(resp->logDebug);
  EXPECT_EQ(resp->callSetting, "{}\n");
  EXPECT_EQ(resp->configLayout->gridMaxUser, 16);
  EXPECT_EQ(resp->ts, 9);
  resp = single<YGroupReqCallRespInfo>(signal(12433, R"({"params":"{\"toId\":5}"})"), "onGroupCallResponse");
  EXPECT_EQ(resp->toId, 0);

  auto add = single<YGroupAddUsersInfo>(
      signal(12435, R"({"params":)" + asJsonString(R"({"failedId":{" 12":1," 13":2},"partnerInfo":[{"userId":3,"type":1,"callState":3}]})") + "}"),
      "OnReceiveAddUsersInfo");
  EXPECT_EQ(add->failedId, (YFailureMap{{12, 1}, {13, 2}}));
  ASSERT_EQ(add->partnerInfo.size(), 1u);
  EXPECT_EQ(add->partnerInfo[0]->state->callState, 1) << "no states from this signal";

  auto answer = single<YGroupResponseAnswerInfo>(
      signal(12436, R"({"params":)" + asJsonString(R"({"partnerInfo":[{"userId":1,"callState":3},{"userId":2},{"userId":4,"callState":2}]})") + "}"),
      "OnReceiveResponseAnswerCall");
  ASSERT_EQ(answer->partnerInfo.size(), 1u);
  EXPECT_EQ(answer->partnerInfo[0]->userId, 1);

  auto ping = single<YGroupResponsePing>(
      signal(12097, R"({"data":)" + asJsonString(R"({"callId":6,"partnerInfo":[{"userId":2,"audioState":1},{"userId":2,"audioState":0},3]})") + "}"),
      "OnReceiveResponsePing");
  EXPECT_EQ(ping->callId, 6);
  ASSERT_EQ(ping->partnerInfo.size(), 1u);
  EXPECT_EQ(ping->partnerInfo[2]->audioState, 1);

  auto share = single<YGroupResponseShareScreen>(
      signal(12044, R"({"params":)" + asJsonString(R"({"shareScreenId":3,"callSetting":{"session":"s","x":1}})") + "}"),
      "onGroupShareScreenResponse");
  EXPECT_EQ(share->shareScreenId, 3);
  EXPECT_EQ(share->callSetting, "{\"roraConfig\":null,\"session\":\"s\"}\n");
  share = single<YGroupResponseShareScreen>(signal(12044, R"({"params":"{}"})"), "onGroupShareScreenResponse");
  EXPECT_EQ(share->callSetting, "");

  auto create = single<YGroupReqCreateCallRespInfo>(signal(12434, "{}"), "onGroupCreateCallResponse");
  EXPECT_EQ(create->interval, 1000);
}

// A parameter text that is valid JSON but no object is read as unreadable: the signals that deliver
// defaults then still deliver them, the others deliver nothing, and nothing throws.
TEST(YMessageDeserializerTest, GroupParameterTextThatIsNoObjectIsUnreadable) {
  const struct {
    int command;
    const char* member;
    Names calls;
  } cases[] = {
      {12433, "params", {"onGroupCallResponse"}},
      {12044, "params", {"onGroupShareScreenResponse"}},
      {12434, "params", {"onGroupCreateCallResponse"}},
      {12439, "params", {}},
      {12435, "params", {}},
      {12436, "params", {}},
      {12097, "data", {}},
  };
  for (const char* text : {"[1]", "5", "true", "\"text\"", "[{\"status\":2}]"}) {
    for (const auto& c : cases) {
      const std::string message =
          signal(c.command, std::string(R"({")") + c.member + "\":" + asJsonString(text) + R"(,"hostCall":4})");
      SCOPED_TRACE(message);
      RecordingCallback callback;
      YMessageDeserializer parser(&callback);
      EXPECT_NO_THROW(parser.parse(message));
      EXPECT_EQ(callback.names(), c.calls);
    }
  }
  auto resp = single<YGroupReqCallRespInfo>(signal(12433, R"({"params":"[1]","hostCall":4})"), "onGroupCallResponse");
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->maxUsers, 9);
  EXPECT_EQ(resp->hostCall, 4);
  auto share = single<YGroupResponseShareScreen>(signal(12044, R"({"params":"7"})"), "onGroupShareScreenResponse");
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->shareScreenId, 0);
  EXPECT_EQ(share->callSetting, "");
  auto answer = single<YGroupAnswerInfo>(control("group_answer", R"({"extraData":"[2]"})"), "OnReceiveGroupAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->status, -1);
}

TEST(YMessageDeserializerTest, GroupActs) {
  auto answer = single<YGroupAnswerInfo>(control("group_answer", R"({"fromId":"8","ts":5})"), "OnReceiveGroupAnswer");
  EXPECT_EQ(answer->status, -1);
  EXPECT_EQ(answer->fromId, 8);
  answer = single<YGroupAnswerInfo>(control("group_answer", R"({"extraData":"{\"status\":2}"})"), "OnReceiveGroupAnswer");
  EXPECT_EQ(answer->status, 2);
  auto cancel = single<YGroupCancelInfo>(control("group_cancel", R"({"userId":"4","id":2})"), "OnReceiveGroupCancel");
  EXPECT_EQ(cancel->userId, 4);
  EXPECT_EQ(cancel->id, 2);
  auto users = single<YGroupAddUsersInfo>(
      control("group_add_user", R"({"addType":2,"mapNoiseId":{"q":1},"partnerInfo":[{"userId":1,"type":1,"callState":3}]})"),
      "OnReceiveAddUsersInfo");
  EXPECT_EQ(users->addType, 2);
  EXPECT_EQ(users->noise, (YNoiseMap{{"q", 1}}));
  EXPECT_EQ(users->partnerInfo[0]->state->callState, 3);
  users = single<YGroupAddUsersInfo>(control("group_add_user", R"({"mapNoiseId":{"q":1}})"), "OnReceiveAddUsersInfo");
  EXPECT_TRUE(users->noise.empty()) << "no partner list, no noise map";
  auto response = single<YGroupAddUserInternal>(
      R"({"type":"response","command":"addUser","data":{"calleeIds":[{"userId":"1","avatar":"a"},5]}})",
      "OnReceiveResponseAddUser");
  EXPECT_EQ(response->userIds, (std::vector<std::string>{"1", ""}));
  EXPECT_EQ(response->avatars, (std::vector<std::string>{"a", ""}));
  auto cfg = single<YGroupBroadcastConfig>(control("group_broadcast_config", R"({"id":1,"config":[1]})"), "OnReceiveConfig");
  EXPECT_EQ(cfg->config, "");
  cfg = single<YGroupBroadcastConfig>(control("group_broadcast_config", R"({"config":{"a":1}})"), "OnReceiveConfig");
  EXPECT_EQ(cfg->config, "{\n\t\"a\" : 1\n}\n");
  auto bc = single<YGroupBroadcast>(control("group_broadcast", R"({"callId":1,"userId":9,"videoState":1})"), "OnReceiveBroadcast");
  EXPECT_EQ(bc->userState->userId, 9);
  EXPECT_EQ(bc->userState->videoState, 1);
}

}  // namespace
