#include "kestro_process/source/kestro_common/data/clientmsginfo.h"

#include <mutex>

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

namespace {

const Json::Value kEmptyMessageObject(Json::objectValue);

template <class T, class Getter>
void readOrLog(Getter getter, const char* key, const Json::Value& value, T& out,
               const char* line) {
  if (!getter(key, value, out)) KLOG(kLogError, "%s", line);
}

std::mutex g_languageLock;
std::string g_defaultLanguage = "vi";

}  // namespace

std::string defaultLanguage() {
  std::lock_guard<std::mutex> g(g_languageLock);
  return g_defaultLanguage;
}

void setDefaultLanguage(const std::string& language) {
  std::lock_guard<std::mutex> g(g_languageLock);
  g_defaultLanguage = language;
}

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
    KLOG(kLogError, "failed to parse friendList");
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
  if (!getJsonString("rtpaddr", value, rtpAddress)) KLOG(kLogError, "failed to parse rtpaddr");
  if (!getJsonString("rtcpaddr", value, rtcpAddress)) KLOG(kLogError, "failed to parse rtcpaddr");
}

YConfigLayout::YConfigLayout(const Json::Value& value) {
  getJsonInt("gridMaxUser", value, gridMaxUser);
  getJsonInt("gridMaxUserHigh", value, gridMaxUserHigh);
  getJsonInt("gridMaxUserMedium", value, gridMaxUserMedium);
}

YRoomSetting::YRoomSetting(const Json::Value& value) {
  if (!value.isObject()) {
    KLOG(kLogError, "invalid room setting info");
    return;
  }
  readOrLog(getJsonBool, "hostVideoOn", value, hostVideoOn, "failed to parse hostVideoOn");
  readOrLog(getJsonBool, "memberVideoOn", value, memberVideoOn, "failed to parse memberVideoOn");
  readOrLog(getJsonBool, "hostAudioOn", value, hostAudioOn, "failed to parse hostAudioOn");
  readOrLog(getJsonBool, "memberAudioOn", value, memberAudioOn, "failed to parse memberAudioOn");
  readOrLog(getJsonBool, "joinNoHost", value, joinNoHost, "failed to parse joinNoHost");
  readOrLog(getJsonBool, "enableWaiting", value, enableWaiting, "failed to parse enableWaiting");
  readOrLog(getJsonBool, "requireLogin", value, requireLogin, "failed to parse requireLogin");
  readOrLog(getJsonInt, "shareScreenConfig", value, shareScreenConfig,
            "failed to parse shareScreenConfig");
  readOrLog(getJsonInt, "allowParticipantChat", value, allowParticipantChat,
            "failed to parse allowParticipantChat");
}

YRoomInfo::YRoomInfo(const Json::Value& value) {
  if (!value.isObject()) {
    KLOG(kLogError, "invalid room info");
    return;
  }
  readOrLog(getJsonString, "id", value, id, "failed to parse id");
  readOrLog(getJsonString, "name", value, name, "failed to parse name");
  readOrLog(getJsonInt64, "startTime", value, startTime, "failed to parse startTime");
  readOrLog(getJsonInt64, "endTime", value, endTime, "failed to parse endTime");
  readOrLog(getJsonInt64, "timeMs", value, timeMs, "failed to parse timeMs");
  readOrLog(getJsonBool, "repeat", value, repeat, "failed to parse repeat");
  readOrLog(getJsonString, "shareLink", value, shareLink, "failed to parse shareLink");
  readOrLog(getJsonString, "password", value, password, "failed to parse password");
  readOrLog(getJsonBool, "hasTranscript", value, hasTranscript, "failed to parse hasTranscript");
  readOrLog(getJsonBool, "locked", value, locked, "failed to parse lock room");
  const Json::Value& ownerValue = value["owner"];
  if (!ownerValue.isObject()) {
    KLOG(kLogError, "failed to parse room owner");
    return;
  }
  owner = std::make_shared<KestroUserInfo>(ownerValue);
  const Json::Value& settingValue = value["setting"];
  if (!settingValue.isObject()) {
    KLOG(kLogError, "failed to parse room setting");
    return;
  }
  setting = std::make_shared<YRoomSetting>(settingValue);
  getJsonBool("enable", settingValue["transcript"], hasTranscript);
}

YJoinMeetingCallInfo::YJoinMeetingCallInfo(const Json::Value& value) {
  if (!value.isObject()) return;
  readOrLog(getJsonString, "session", value, session, "failed to parse session");
  readOrLog(getJsonString, "roraConfig", value, roraConfig, "failed to parse yrtcconfig");
  readOrLog(getJsonUInt, "peerId", value, peerId, "failed to parse peerId");
  serversJson = value["servers"];
  if (serversJson.isArray()) {
    for (const Json::Value& element : serversJson)
      servers.push_back(std::make_shared<ROraServer>(element));
  } else {
    KLOG(kLogError, "failed to parse server(s) info");
  }
  const Json::Value& layoutValue = value["layout"];
  if (layoutValue.isObject()) {
    layout = std::make_shared<YConfigLayout>(layoutValue);
  } else {
    KLOG(kLogError, "failed to parse layout");
  }
}

YJoinMeetingData::YJoinMeetingData(const Json::Value& data) {
  if (!data.isObject()) return;
  const Json::Value& callData = data["callData"];
  if (!callData.isObject()) {
    KLOG(kLogError, "failed to parse callData");
    return;
  }
  const Json::Value& roomValue = callData["room"];
  if (!roomValue.isObject()) {
    KLOG(kLogError, "failed to parse room");
    return;
  }
  room = std::make_shared<YRoomInfo>(roomValue);
  callSetting = callData["callSetting"];
  if (callSetting.isObject()) {
    callInfo = std::make_shared<YJoinMeetingCallInfo>(callSetting);
    getJsonBool("histogramLog", callSetting, histogramLog);
    getJsonBool("debugLog", callSetting, debugLog);
  } else {
    KLOG(kLogError, "failed to parse callSetting");
  }
}

YEndCallData::YEndCallData(const Json::Value& data) {
  getJsonString("reason", data, reason);
  getJsonString("roomId", data, roomId);
}

}  // namespace kestro_native
