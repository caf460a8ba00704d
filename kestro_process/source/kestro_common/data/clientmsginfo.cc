#include "kestro_process/source/kestro_common/data/clientmsginfo.h"

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

// A field that cannot be read keeps its default; `line` (a literal) says which, each field's line
// limited on its own.
#define READ_OR_LOG(getter, key, value, out, line)                 \
  do {                                                             \
    if (!getter(key, value, out)) KLOG_ERROR_LIMITED("%s", line);  \
  } while (0)

namespace {

const Json::Value kEmptyMessageObject(Json::objectValue);


}  // namespace

std::string defaultLanguage() { return "vi"; }

YInitInfo::YInitInfo(const Json::Value& data) {
  if (!data.isObject()) return;
  getJsonIntOrString("clientVersion", data, clientVersion);
  getJsonString("osInfo", data, osInfo);
  getJsonString("logPath", data, logPath);
  getJsonString("language", data, language);
  getJsonString("roraLogPath", data, roraLogPath);
  getJsonInt("renderType", data, renderType);
  getJsonInt("userMode", data, userMode);
  localUser = std::make_shared<KestroUserInfo>(data["local"]);
  devices = std::make_shared<YCallDevice>(data);
}

YLocalInfo::YLocalInfo(const Json::Value& input) {
  const Json::Value& data = input.isObject() ? input : kEmptyMessageObject;
  getJsonString("osInfo", data, osInfo);
  getJsonString("logPath", data, logPath);
  getJsonString("language", data, language);
  getJsonString("roraLogPath", data, roraLogPath);
  getJsonInt("userMode", data, userMode);
  devices = std::make_shared<YCallDevice>(data);
  localUser = std::make_shared<KestroUserInfo>(data["local"]);
}

YFriendListInfo::YFriendListInfo(const Json::Value& data) {
  const Json::Value* list = jsonMember("friendList", data);
  if (!list || !list->isArray()) {
    KLOG_ERROR_LIMITED("failed to parse friendList");
    return;
  }
  for (const Json::Value& element : *list) {
    auto info = std::make_shared<YFriendInfo>();
    getJsonString("id", element, info->id);
    getJsonString("name", element, info->name);
    getJsonString("avatarUrl", element, info->avatarUrl);
    getJsonBool("kestroUser", element, info->isKestroUser);
    friends[info->id] = info;
  }
}

ROraServer::ROraServer(const Json::Value& value) {
  if (!value.isObject()) return;
  if (!getJsonString("rtpaddr", value, rtpAddress)) KLOG_ERROR_LIMITED("failed to parse rtpaddr");
  if (!getJsonString("rtcpaddr", value, rtcpAddress)) KLOG_ERROR_LIMITED("failed to parse rtcpaddr");
}

YConfigLayout::YConfigLayout(const Json::Value& value) {
  getJsonInt("gridMaxUser", value, gridMaxUser);
  getJsonInt("gridMaxUserHigh", value, gridMaxUserHigh);
  getJsonInt("gridMaxUserMedium", value, gridMaxUserMedium);
}

YRoomSetting::YRoomSetting(const Json::Value& value) {
  if (!value.isObject()) {
    KLOG_ERROR_LIMITED("invalid room setting info");
    return;
  }
  READ_OR_LOG(getJsonBool, "hostVideoOn", value, hostVideoOn, "failed to parse hostVideoOn");
  READ_OR_LOG(getJsonBool, "memberVideoOn", value, memberVideoOn, "failed to parse memberVideoOn");
  READ_OR_LOG(getJsonBool, "hostAudioOn", value, hostAudioOn, "failed to parse hostAudioOn");
  READ_OR_LOG(getJsonBool, "memberAudioOn", value, memberAudioOn, "failed to parse memberAudioOn");
  READ_OR_LOG(getJsonBool, "joinNoHost", value, joinNoHost, "failed to parse joinNoHost");
  READ_OR_LOG(getJsonBool, "enableWaiting", value, enableWaiting, "failed to parse enableWaiting");
  READ_OR_LOG(getJsonBool, "requireLogin", value, requireLogin, "failed to parse requireLogin");
  READ_OR_LOG(getJsonInt, "shareScreenConfig", value, shareScreenConfig,
              "failed to parse shareScreenConfig");
  READ_OR_LOG(getJsonInt, "allowParticipantChat", value, allowParticipantChat,
              "failed to parse allowParticipantChat");
}

YRoomInfo::YRoomInfo(const Json::Value& value) {
  if (!value.isObject()) {
    KLOG_ERROR_LIMITED("invalid room info");
    return;
  }
  READ_OR_LOG(getJsonString, "id", value, id, "failed to parse id");
  READ_OR_LOG(getJsonString, "name", value, name, "failed to parse name");
  READ_OR_LOG(getJsonInt64, "startTime", value, startTime, "failed to parse startTime");
  READ_OR_LOG(getJsonInt64, "endTime", value, endTime, "failed to parse endTime");
  READ_OR_LOG(getJsonInt64, "timeMs", value, timeMs, "failed to parse timeMs");
  READ_OR_LOG(getJsonBool, "repeat", value, repeat, "failed to parse repeat");
  READ_OR_LOG(getJsonString, "shareLink", value, shareLink, "failed to parse shareLink");
  READ_OR_LOG(getJsonString, "password", value, password, "failed to parse password");
  READ_OR_LOG(getJsonBool, "hasTranscript", value, hasTranscript, "failed to parse hasTranscript");
  READ_OR_LOG(getJsonBool, "locked", value, locked, "failed to parse lock room");
  const Json::Value& ownerValue = value["owner"];
  if (!ownerValue.isObject()) {
    KLOG_ERROR_LIMITED("failed to parse room owner");
    return;
  }
  owner = std::make_shared<KestroUserInfo>(ownerValue);
  const Json::Value& settingValue = value["setting"];
  if (!settingValue.isObject()) {
    KLOG_ERROR_LIMITED("failed to parse room setting");
    return;
  }
  setting = std::make_shared<YRoomSetting>(settingValue);
  getJsonBool("enable", settingValue["transcript"], hasTranscript);
}

YJoinMeetingCallInfo::YJoinMeetingCallInfo(const Json::Value& value) {
  if (!value.isObject()) return;
  READ_OR_LOG(getJsonString, "session", value, session, "failed to parse session");
  READ_OR_LOG(getJsonString, "roraConfig", value, roraConfig, "failed to parse yrtcconfig");
  READ_OR_LOG(getJsonUInt, "peerId", value, peerId, "failed to parse peerId");
  serversJson = value["servers"];
  if (serversJson.isArray()) {
    for (const Json::Value& element : serversJson)
      servers.push_back(std::make_shared<ROraServer>(element));
  } else {
    KLOG_ERROR_LIMITED("failed to parse server(s) info");
  }
  const Json::Value& layoutValue = value["layout"];
  if (layoutValue.isObject()) {
    layout = std::make_shared<YConfigLayout>(layoutValue);
  } else {
    KLOG_ERROR_LIMITED("failed to parse layout");
  }
}

YJoinMeetingData::YJoinMeetingData(const Json::Value& data) {
  if (!data.isObject()) return;
  const Json::Value& callData = data["callData"];
  if (!callData.isObject()) {
    KLOG_ERROR_LIMITED("failed to parse callData");
    return;
  }
  const Json::Value& roomValue = callData["room"];
  if (!roomValue.isObject()) {
    KLOG_ERROR_LIMITED("failed to parse room");
    return;
  }
  room = std::make_shared<YRoomInfo>(roomValue);
  callSetting = callData["callSetting"];
  if (callSetting.isObject()) {
    callInfo = std::make_shared<YJoinMeetingCallInfo>(callSetting);
    getJsonBool("histogramLog", callSetting, histogramLog);
    getJsonBool("debugLog", callSetting, debugLog);
  } else {
    KLOG_ERROR_LIMITED("failed to parse callSetting");
  }
}

YEndCallData::YEndCallData(const Json::Value& data) {
  getJsonString("reason", data, reason);
  getJsonString("roomId", data, roomId);
}

}  // namespace kestro_native
