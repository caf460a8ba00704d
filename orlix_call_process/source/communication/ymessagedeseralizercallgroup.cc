#include <json/json.h>

#include "orlix_call_process/source/communication/ymessagedeseralizer.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "rora/common/rtc_log.h"

namespace rora_call {

using deser::asText;
using deser::equalsOne;
using deser::mapValueToInt;

namespace {

bool readGroupTextObject(const Json::Value& member, Json::Value& object) {
  return parseJson(asText(member), object);
}

// Partner list: one user per element; an element with an integer "type" of 1 also carries the
// user's state. Returns the user id of the last element with an integer "type" (0 if none).
int readPartnerList(const Json::Value& array, YPartnerList& list, bool withStates) {
  list.clear();
  int remembered = 0;
  if (!array.isArray()) return remembered;
  for (const Json::Value& element : array) {
    auto user = std::make_shared<YCallUserInfo>(element);
    list.push_back(user);
    if (!withStates) continue;
    int type = 0;
    if (getJsonInt("type", element, type)) {
      if (type == 1) user->state = std::make_shared<YPingUserData>(element);
      remembered = user->userId;
    }
  }
  return remembered;
}

void readNoiseMap(const Json::Value& object, YNoiseMap& map) {
  if (!object.isObject()) return;
  for (auto it = object.begin(); it != object.end(); ++it)
    map.emplace(it.name(), mapValueToInt(*it));
}

void readFailureMap(const Json::Value& object, YFailureMap& map) {
  map.clear();
  if (!object.isObject()) return;
  for (auto it = object.begin(); it != object.end(); ++it)
    map.emplace(decimalTextToInt(it.name()), mapValueToInt(*it));
}

// "group_request": members naming the remembered user are skipped; partners named in the map
// take the first noise id given for them.
void readRequestNoiseMap(const Json::Value& object, int remembered, YGroupIncomingCallInfo& info) {
  if (!object.isObject()) return;
  std::map<int, std::string> reverse;
  for (auto it = object.begin(); it != object.end(); ++it) {
    int userId = mapValueToInt(*it);
    if (userId == remembered) continue;
    info.mapNoiseId.emplace(it.name(), userId);
    reverse.emplace(userId, it.name());
  }
  for (auto& user : info.partnerInfo) {
    auto found = reverse.find(user->userId);
    if (found != reverse.end()) user->id = found->second;
  }
}

}  // namespace

bool YMessageDeserializer::_parseGroupControl(const std::string& act,
                                              const Json::Value& envelopeData,
                                              const Json::Value& inner) {
  auto needObject = [&inner]() {
    if (inner.isObject()) return true;
    YCALL_LOG_ERROR_LIMITED("Invalid json data");
    return false;
  };
  if (act == "group_ring_ring") {
    YCALL_LOG(kLogFlow, "parse ringing group");
    if (!needObject()) return true;
    auto info = std::make_shared<YGroupRingingInfo>();
    getJsonIntOrString("id", inner, info->id);
    getJsonIntOrString("fromId", inner, info->fromId);
    callback_->OnReceiveGroupRingRing(info);
  } else if (act == "group_answer") {
    YCALL_LOG(kLogFlow, "parse answer group");
    if (!needObject()) return true;
    auto info = std::make_shared<YGroupAnswerInfo>();
    getJsonInt("hostCall", inner, info->hostCall);
    getJsonInt("id", inner, info->id);
    getJsonIntOrString("fromId", inner, info->fromId);
    Json::Value extra;
    if (readGroupTextObject(inner["extraData"], extra)) getJsonInt("status", extra, info->status);
    getJsonInt64OrString("ts", inner, info->ts);
    getJsonInt("audioState", inner, info->audioState);
    getJsonInt("videoState", inner, info->videoState);
    callback_->OnReceiveGroupAnswer(info);
  } else if (act == "group_end_call") {
    YCALL_LOG(kLogFlow, "parse endcall group");
    auto info = std::make_shared<YGroupEndCallInfo>();
    getJsonInt("hostCall", inner, info->hostCall);
    getJsonInt("id", inner, info->id);
    getJsonIntOrString("fromId", inner, info->fromId);
    callback_->OnReceiveGroupEndcall(info);
  } else if (act == "group_request") {
    YCALL_LOG(kLogFlow, "parse request group");
    auto info = std::make_shared<YGroupIncomingCallInfo>();
    getJsonString("inCallStatus", envelopeData, info->inCallStatus);
    if (!needObject()) return true;
    getJsonInt("platform", inner, info->platform);
    getJsonInt("id", inner, info->id);
    getJsonInt("status", inner, info->status);
    getJsonIntOrString("hostCall", inner, info->hostCall);
    getJsonIntOrString("fromId", inner, info->fromId);
    getJsonIntOrString("receiverId", inner, info->receiverId);
    getJsonInt("maxUsers", inner, info->maxUsers);
    getJsonIntOrString("groupId", inner, info->groupId);
    getJsonInt("interval", inner, info->interval);
    getJsonInt64OrString("ts", inner, info->ts);
    const Json::Value& setting = inner["callSetting"];
    if (setting.isObject()) {
      getJsonString("session", setting, info->session);
      info->showDebugInfo = equalsOne("showDebugInfo", setting);
      info->logDebug = equalsOne("logDebug", setting);
      info->callSetting = jsonToString(setting);
    }
    getJsonString("extendData", inner, info->extendData);
    getJsonString("groupName", inner, info->groupName);
    getJsonString("groupNoiseId", inner, info->groupNoiseId);
    getJsonString("groupAvatar", inner, info->groupAvatar);
    info->callType = equalsOne("callType", inner);
    info->configLayout = std::make_shared<YConfigLayout>(inner);
    int remembered = readPartnerList(inner["partnerInfo"], info->partnerInfo, true);
    readRequestNoiseMap(inner["mapNoiseId"], remembered, *info);
    callback_->OnReceiveIncomingGroupCall(info);
  } else if (act == "group_cancel") {
    YCALL_LOG(kLogFlow, "parse cancel group");
    auto info = std::make_shared<YGroupCancelInfo>();
    getJsonInt("hostCall", inner, info->hostCall);
    getJsonInt("id", inner, info->id);
    getJsonIntOrString("userId", inner, info->userId);
    callback_->OnReceiveGroupCancel(info);
  } else if (act == "group_answer_ack") {
    YCALL_LOG(kLogFlow, "parse answer ack group");
  } else if (act == "group_add_user") {
    YCALL_LOG(kLogFlow, "parse add user");
    if (!needObject()) return true;
    auto info = std::make_shared<YGroupAddUsersInfo>();
    getJsonInt("addType", inner, info->addType);
    getJsonInt("hostCall", inner, info->hostCall);
    getJsonInt("id", inner, info->id);
    getJsonInt("fromId", inner, info->fromId);
    if (inner["partnerInfo"].isArray()) {
      readPartnerList(inner["partnerInfo"], info->partnerInfo, true);
      readNoiseMap(inner["mapNoiseId"], info->noise);
    }
    callback_->OnReceiveAddUsersInfo(info);
  } else if (act == "group_notify") {
    YCALL_LOG(kLogFlow, "parse notify state user");
  } else if (act == "group_broadcast") {
    YCALL_LOG(kLogFlow, "parse state user");
    if (!needObject()) return true;
    auto info = std::make_shared<YGroupBroadcast>();
    getJsonInt("callId", inner, info->callId);
    getJsonInt("hostCall", inner, info->hostCall);
    info->userState = std::make_shared<YPingUserData>(inner);
    callback_->OnReceiveBroadcast(info);
  } else if (act == "group_broadcast_config") {
    YCALL_LOG(kLogFlow, "parse broadcast config");
    if (!needObject()) return true;
    auto info = std::make_shared<YGroupBroadcastConfig>();
    getJsonInt("id", inner, info->id);
    getJsonInt("hostCall", inner, info->hostCall);
    if (inner["config"].isObject()) info->config = jsonToString(inner["config"]);
    callback_->OnReceiveConfig(info);
  } else {
    return false;
  }
  return true;
}

void YMessageDeserializer::_parseGroupResponse(const Json::Value& data) {
  if (!data.isObject()) {
    YCALL_LOG_ERROR_LIMITED("Invalid json data");
    return;
  }
  auto info = std::make_shared<YGroupAddUserInternal>();
  const Json::Value& callees = data["calleeIds"];
  if (callees.isArray()) {
    for (const Json::Value& entry : callees) {
      std::string userId, avatar;
      getJsonString("userId", entry, userId);
      getJsonString("avatar", entry, avatar);
      info->userIds.push_back(userId);
      info->avatars.push_back(avatar);
    }
  }
  callback_->OnReceiveResponseAddUser(info);
}

void YMessageDeserializer::_parse450ResponseDetail(const Json::Value& params,
                                                   YGroupReqCallRespInfo& info) {
  RORA_LOG("_parse450ResponseDetail");
  const Json::Value& setting = params["callSetting"];
  if (setting.isObject()) {
    info.showDebugInfo = equalsOne("showDebugInfo", setting);
    info.logDebug = equalsOne("logDebug", setting);
    getJsonString("session", setting, info.session);
    info.callSetting = jsonToString(setting);
  }
  getJsonInt("maxUsers", params, info.maxUsers);
  getJsonInt("groupId", params, info.groupId);
  getJsonInt("callId", params, info.callId);
  getJsonInt("status", params, info.status);
  getJsonString("msg", params, info.msg);
  getJsonInt64OrString("ts", params, info.ts);
  readNoiseMap(params["noise"], info.noise);
  readFailureMap(params["failedId"], info.failedId);
  if (params["toId"].isArray()) info.toId = static_cast<int>(params["toId"].size());
  info.configLayout = std::make_shared<YConfigLayout>(params);
}

bool YMessageDeserializer::_parseGroupSignal(int command, const Json::Value& data) {
  Json::Value params;
  switch (command) {
    case 12043:
      YCALL_LOG(kLogMain, "CMD457");
      return true;
    case 12044: {
      YCALL_LOG(kLogMain, "CMD458");
      auto info = std::make_shared<YGroupResponseShareScreen>();
      if (readGroupTextObject(data["params"], params)) {
        getJsonInt("id", params, info->id);
        getJsonInt("hostCall", params, info->hostCall);
        getJsonInt("shareScreenId", params, info->shareScreenId);
        getJsonInt("status", params, info->status);
        const Json::Value& setting = params["callSetting"];
        if (setting.isObject()) {
          Json::Value copy(Json::objectValue);
          copy["session"] = setting["session"];
          copy["roraConfig"] = setting["roraConfig"];
          info->callSetting = jsonToCompactString(copy);
        }
      }
      callback_->onGroupShareScreenResponse(info);
      return true;
    }
    case 12097: {
      YCALL_LOG(kLogFlow, "CMD460");
      if (!readGroupTextObject(data["data"], params)) return true;
      auto info = std::make_shared<YGroupResponsePing>();
      getJsonInt("callId", params, info->callId);
      getJsonInt("hostCall", params, info->hostCall);
      getJsonInt("error", params, info->error);
      const Json::Value& partners = params["partnerInfo"];
      if (partners.isArray()) {
        for (const Json::Value& element : partners) {
          if (!element.isObject()) continue;
          auto state = std::make_shared<YPingUserData>(element);
          info->partnerInfo.emplace(state->userId, state);
        }
      }
      callback_->OnReceiveResponsePing(info);
      return true;
    }
    case 12433: {
      YCALL_LOG(kLogMain, "parse450Response");
      auto info = std::make_shared<YGroupReqCallRespInfo>();
      getJsonInt("hostCall", data, info->hostCall);
      if (readGroupTextObject(data["params"], params)) _parse450ResponseDetail(params, *info);
      callback_->onGroupCallResponse(info);
      return true;
    }
    case 12434: {
      YCALL_LOG(kLogMain, "parse451");
      auto info = std::make_shared<YGroupReqCreateCallRespInfo>();
      if (readGroupTextObject(data["params"], params)) {
        getJsonInt("status", params, info->status);
        getJsonInt("hostCall", params, info->hostCall);
        getJsonInt("id", params, info->id);
        getJsonInt("groupId", params, info->groupId);
        getJsonInt("interval", params, info->interval);
      }
      callback_->onGroupCreateCallResponse(info);
      return true;
    }
    case 12435: {
      YCALL_LOG(kLogMain, "parse456");
      if (!readGroupTextObject(data["params"], params)) return true;
      auto info = std::make_shared<YGroupAddUsersInfo>();
      getJsonInt("hostCall", params, info->hostCall);
      getJsonInt("id", params, info->id);
      readPartnerList(params["partnerInfo"], info->partnerInfo, false);
      readFailureMap(params["failedId"], info->failedId);
      readNoiseMap(params["noise"], info->noise);
      callback_->OnReceiveAddUsersInfo(info);
      return true;
    }
    case 12436: {
      YCALL_LOG(kLogMain, "parse454");
      if (!readGroupTextObject(data["params"], params)) return true;
      auto info = std::make_shared<YGroupResponseAnswerInfo>();
      getJsonInt64OrString("ts", params, info->ts);
      getJsonInt("hostCall", params, info->hostCall);
      getJsonInt("callId", params, info->callId);
      getJsonInt("status", params, info->status);
      const Json::Value& partners = params["partnerInfo"];
      if (partners.isArray()) {
        for (const Json::Value& element : partners) {
          int callState = 0;
          if (element.isObject() && getJsonInt("callState", element, callState) && callState == 3)
            info->partnerInfo.push_back(std::make_shared<YPingUserData>(element));
        }
      }
      callback_->OnReceiveResponseAnswerCall(info);
      return true;
    }
    case 12437:
      YCALL_LOG(kLogMain, "parse453");
      return true;
    case 12438:
      YCALL_LOG(kLogMain, "parse455");
      return true;
    case 12439: {
      YCALL_LOG(kLogMain, "parse452");
      if (!readGroupTextObject(data["params"], params)) return true;
      auto info = std::make_shared<YGroupResponseRingringInfo>();
      getJsonInt("hostCall", params, info->hostCall);
      getJsonInt("callId", params, info->callId);
      getJsonInt("status", params, info->status);
      callback_->OnReceiveResponseRingring(info);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace rora_call
