#include "orlix_call_process/source/ycall/common/ycommontypes.h"

#include <json/json.h>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"

namespace rora_call {

YPingUserData::YPingUserData(const Json::Value& value) {
  if (!value.isObject()) return;
  getJsonInt("userId", value, userId);
  getJsonInt("audioState", value, audioState);
  getJsonInt("videoState", value, videoState);
  getJsonInt("callState", value, callState);
  getJsonInt64("lastActivate", value, lastActivate);
  getJsonInt("type", value, type);
  getJsonInt("ownerId", value, ownerId);
}

YCallUserInfo::YCallUserInfo(const Json::Value& value) {
  if (!value.isObject()) return;
  getJsonInt("userId", value, userId);
  getJsonString("id", value, id);
  getJsonString("name", value, name);
  getJsonString("avatar", value, avatar);
}

YAudioDevice::YAudioDevice(const Json::Value& value) {
  if (!value.isObject()) return;
  getJsonInt("id", value, id);
  getJsonString("name", value, name);
  getJsonString("guid", value, guid);
}

YVideoDevice::YVideoDevice(const Json::Value& value) {
  if (!value.isObject()) return;
  getJsonString("id", value, id);
  getJsonString("name", value, name);
}

namespace {

template <class Device>
void readDeviceList(const Json::Value& value, const char* key,
                    std::vector<std::shared_ptr<Device>>& list) {
  const Json::Value& array = value[key];
  if (!array.isArray()) return;
  for (const Json::Value& element : array)
    if (element.isObject()) list.push_back(std::make_shared<Device>(element));
}

// A boolean as it is, a number as "not zero", anything else false.
bool readAutoFlag(const Json::Value& value, const char* key) {
  const Json::Value& v = value[key];
  if (v.isBool()) return v.asBool();
  if (v.isNumeric()) return v.asDouble() != 0.0;
  return false;
}

template <class Device>
Json::Value deviceListToJson(const std::vector<std::shared_ptr<Device>>& list,
                             Json::Value (*toJson)(const std::shared_ptr<Device>&)) {
  Json::Value array(Json::arrayValue);
  for (const auto& device : list) array.append(toJson(device));
  return array;
}

}  // namespace

YCallDevice::YCallDevice(const Json::Value& value) {
  if (!value.isObject()) return;
  defaultMic = std::make_shared<YAudioDevice>(value["defaultAudInputDevice"]);
  defaultSpeaker = std::make_shared<YAudioDevice>(value["defaultAudOutputDevice"]);
  defaultCamera = std::make_shared<YVideoDevice>(value["defaultVidDevice"]);
  readDeviceList(value, "otherAudInputDevice", otherMics);
  readDeviceList(value, "otherAudOutputDevice", otherSpeakers);
  readDeviceList(value, "otherVidDevice", otherCameras);
  autoAudioInput = readAutoFlag(value, "autoAudioInput");
  autoAudioOutput = readAutoFlag(value, "autoAudioOutput");
}

Json::Value& YCallDevice::toJson(Json::Value& value) const {
  value = Json::Value(Json::objectValue);
  value["defaultAudInputDevice"] = audioDeviceToJson(defaultMic);
  value["otherAudInputDevice"] = deviceListToJson(otherMics, &audioDeviceToJson);
  value["defaultAudOutputDevice"] = audioDeviceToJson(defaultSpeaker);
  value["otherAudOutputDevice"] = deviceListToJson(otherSpeakers, &audioDeviceToJson);
  value["defaultVidDevice"] = videoDeviceToJson(defaultCamera);
  value["otherVidDevice"] = deviceListToJson(otherCameras, &videoDeviceToJson);
  value["autoAudioInput"] = autoAudioInput;
  value["autoAudioOutput"] = autoAudioOutput;
  return value;
}

void YCallDevice::logDefaults() const {
  if (defaultMic)
    YCALL_LOG(kLogMain, "Mic:[%s] ", defaultMic->name.c_str());
  else
    YCALL_LOG_ERROR_LIMITED("No default mic");
  if (defaultSpeaker)
    YCALL_LOG(kLogMain, "Out:[%s] ", defaultSpeaker->name.c_str());
  else
    YCALL_LOG_ERROR_LIMITED("No default speaker");
  if (defaultCamera)
    YCALL_LOG(kLogMain, "Cam:[%s] ", defaultCamera->name.c_str());
  else
    YCALL_LOG_ERROR_LIMITED("No default camera");
}

void YCallDevice::setAudioInput(int id, const std::string& name, const std::string& guid) {
  defaultMic = std::make_shared<YAudioDevice>(id, name, guid);
}

void YCallDevice::setAudioOutput(int id, const std::string& name, const std::string& guid) {
  defaultSpeaker = std::make_shared<YAudioDevice>(id, name, guid);
}

void YCallDevice::setVideoDevice(const std::string& id, const std::string& name) {
  defaultCamera = std::make_shared<YVideoDevice>(id, name);
}

YInitInfo::YInitInfo(const Json::Value& value) {
  if (!value.isObject()) return;
  getJsonIntOrString("clientVersion", value, clientVersion);
  getJsonString("osInfo", value, osInfo);
  getJsonString("language", value, language);
  getJsonString("logPath", value, logPath);
  getJsonString("roraLogPath", value, roraLogPath);
  getJsonString("dumpPath", value, dumpPath);
  getJsonInt("mainWindowId", value, mainWindowId);
  getJsonInt("renderType", value, renderType);
  getJsonInt("timeoutMakeCall2YRtp", value, timeoutMakeCall2YRtp);
  getJsonInt("timeoutHandshake", value, timeoutHandshake);
  getJsonInt("enablePreviewDeviceOutgoing", value, enablePreviewDeviceOutgoing);
  getJsonInt("enablePreviewDeviceIncall", value, enablePreviewDeviceIncall);
  getJsonInt("enableUnstableConnecting", value, enableUnstableConnecting);
  local = std::make_shared<YCallUserInfo>(value["local"]);
  devices = std::make_shared<YCallDevice>(value);
}

YGroupInfo::YGroupInfo(const Json::Value& value) {
  if (!value.isObject()) return;
  getJsonString("name", value, name);
  getJsonString("avatar", value, avatar);
  getJsonString("id", value, id);
  getJsonInt("maxUsers", value, maxUsers);
}

YMakeCallInfo::YMakeCallInfo(const Json::Value& value) {
  if (!value.isObject()) return;
  getJsonInt("type", value, type);
  getJsonBool("isFirstCall", value, isFirstCall);
  groupInfo = std::make_shared<YGroupInfo>(value["groupInfo"]);
  const Json::Value& partner = value["partner"];
  if (partner.isArray())
    for (const Json::Value& element : partner)
      partners.push_back(std::make_shared<YCallUserInfo>(element));
}

YMakeCallInfo::YMakeCallInfo(const std::shared_ptr<YCallUserInfo>& partner, int type)
    : type(type), partners{partner} {}

std::string YMakeCallInfo::firstPartnerId() const {
  if (partners.empty() || !partners.front()) return std::string();
  return partners.front()->id;
}

std::shared_ptr<YCallUserInfo> YMakeCallInfo::firstPartner() const {
  return partners.empty() ? nullptr : partners.front();
}

YAnswerAckInfo::YAnswerAckInfo(const Json::Value& value) {
  if (value.isObject()) getJsonIntOrString("callId", value, callId);
}

YCancelInfo::YCancelInfo(const Json::Value& value) {
  if (value.isObject()) getJsonIntOrString("callId", value, callId);
}

YConfigLayout::YConfigLayout(const Json::Value& value) {
  if (!value.isObject()) return;
  getJsonInt("gridMaxUser", value, gridMaxUser);
  getJsonInt("gridMaxUserHigh", value, gridMaxUserHigh);
  getJsonInt("gridMaxUserMedium", value, gridMaxUserMedium);
}

YShowCallSetting::YShowCallSetting(const std::shared_ptr<YShowCallSetting>& other) {
  if (other) *this = *other;
}

YShowCallSetting::YShowCallSetting(const std::shared_ptr<YRequestCallResponseInfo>& info) {
  if (!info) return;
  showDebugInfo = info->showDebugInfo;
  showShareScreenBtn = info->showShareScreenBtn;
}

YShowCallSetting::YShowCallSetting(const std::shared_ptr<YIncomingCallInfo>& info) {
  if (!info) return;
  showDebugInfo = info->showDebugInfo;
  showShareScreenBtn = info->showShareScreenBtn;
}

YShowCallSetting::YShowCallSetting(const std::shared_ptr<YGroupReqCallRespInfo>& info) {
  if (info) showDebugInfo = info->showDebugInfo;
}

YShowCallSetting::YShowCallSetting(const std::shared_ptr<YGroupIncomingCallInfo>& info) {
  if (info) showDebugInfo = info->showDebugInfo;
}

}  // namespace rora_call
