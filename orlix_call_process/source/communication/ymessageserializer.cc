#include "orlix_call_process/source/communication/ymessageserializer.h"

#include <json/json.h>

#include "orlix_call_process/source/ycall/common/yutils.h"

namespace rora_call {

namespace {

// Every message: its type, its command (a name, or a signal's number) and its data.
std::string envelope(const char* type, const Json::Value& command, const Json::Value& data) {
  Json::Value root(Json::objectValue);
  root["type"] = type;
  root["command"] = command;
  root["data"] = data;
  return jsonToString(root);
}

}  // namespace

std::string YMessageSerializer::message(const char* type, const char* command,
                                        const Json::Value& data) {
  return envelope(type, command, data);
}

std::string YMessageSerializer::signal(int command, const Json::Value& data) {
  return envelope("sendSignal", command, data);
}

const char* YMessageSerializer::resultCodeName(int result) {
  switch (result) {
    case 0: return "success";
    case -2: return "device_not_ready";
    case -3: return "module_not_ready";
    case -4: return "busy";
    case -5: return "another_call";
    case -6: return "invalid_info";
    case -11: return "init_error";
    default: return "undefined_error";
  }
}

std::string YMessageSerializer::serializeActionLog(int id) const {
  Json::Value data(Json::objectValue);
  data["id"] = id;
  return message("request", "actionLog", data);
}

std::string YMessageSerializer::serializeAction(int id) const {
  Json::Value data(Json::objectValue);
  data["id"] = id;
  return message("request", "action", data);
}

std::string YMessageSerializer::serializeBubble(bool role, const std::string& partnerId,
                                                int duration) const {
  Json::Value data(Json::objectValue);
  data["role"] = role;
  data["duration"] = duration;
  data["partnerId"] = partnerId;
  return message("update", "bubble", data);
}

std::string YMessageSerializer::serializeCallState(bool inCall) const {
  Json::Value data(Json::objectValue);
  data["state"] = inCall ? "incall" : "free";
  return message("update", "callState", data);
}

std::string YMessageSerializer::listDevice(const char* type,
                                           const std::shared_ptr<YDeviceListSource>& devices) {
  if (!devices) return std::string();
  Json::Value data;
  devices->toJsonLocked(data);
  return message(type, "listDevice", data);
}

std::string YMessageSerializer::serializeUpdateListDevice(
    const std::shared_ptr<YDeviceListSource>& devices) const {
  return listDevice("update", devices);
}

std::string YMessageSerializer::serializeResponseListDevice(
    const std::shared_ptr<YDeviceListSource>& devices) const {
  return listDevice("response", devices);
}

std::string YMessageSerializer::serializeAdvancedOptions(const Json::Value& options) const {
  return message("update", "advancedOptions", options);
}

std::string YMessageSerializer::serializeGetAliasName(const std::string& noisedId) const {
  Json::Value data(Json::objectValue);
  data["noisedId"] = noisedId;
  return message("request", "getAliasName", data);
}

std::string YMessageSerializer::serializeKillMe(int reason) const {
  Json::Value data(Json::objectValue);
  data["reason"] = reason;
  return message("request", "killMe", data);
}

std::string YMessageSerializer::serializeServerTime() const {
  return message("request", "serverTime", Json::Value());
}

std::string YMessageSerializer::serializeResponseHide(bool success) const {
  Json::Value data(Json::objectValue);
  data["error"] = success ? 0 : -1;
  data["extendData"] = success ? "" : "undefined_error";
  return message("response", "hide", data);
}

std::string YMessageSerializer::serializeResponseMakeCall(int result) const {
  Json::Value data(Json::objectValue);
  data["error"] = result;
  data["extendData"] = resultCodeName(result);
  return message("response", "show", data);
}

std::string YMessageSerializer::serializeResponseEndCall() const {
  return message("response", "endCall", Json::Value());
}

std::string YMessageSerializer::serializePopup(const std::wstring& header,
                                               const std::string& content) const {
  Json::Value data(Json::objectValue);
  data["header"] = wideToUtf8(header);
  data["content"] = content;
  return message("request", "popup", data);
}

std::string YMessageSerializer::serializeShowNotification(const std::string& toUid,
                                                          const std::string& userId,
                                                          const std::string& reason,
                                                          bool isGroup) const {
  Json::Value data(Json::objectValue);
  data["toUid"] = toUid;
  data["userId"] = userId;
  data["reason"] = reason;
  data["isGroup"] = isGroup;
  return message("request", "showNotification", data);
}

std::string YMessageSerializer::serializeRequestCall(const std::string& calleeId, int callId,
                                                     const std::string& codec,
                                                     int8_t type) const {
  Json::Value data(Json::objectValue);
  data["calleeId"] = calleeId;
  data["callId"] = callId;
  data["codec"] = codec;
  data["type"] = static_cast<int>(type);
  return signal(401, data);
}

std::string YMessageSerializer::serializeYRtpRequestCall(
    const std::string& calleeId, int callId, const std::string& rtpAddress,
    const std::string& rtcpAddress, const std::string& codec, const std::string& extendData,
    const std::string& session) const {
  Json::Value data(Json::objectValue);
  data["calleeId"] = calleeId;
  data["callId"] = callId;
  data["rtpAddress"] = rtpAddress;
  data["rtcpAddress"] = rtcpAddress;
  data["codec"] = codec;
  data["extendData"] = extendData;
  data["session"] = session;
  return signal(416, data);
}

std::string YMessageSerializer::serializeAnswerCall(const std::string& callerId, int callId,
                                                    int status, const std::string& codec,
                                                    const std::string& extendData,
                                                    const std::string& rtpAddress,
                                                    const std::string& rtcpAddress,
                                                    const std::string& session) const {
  Json::Value data(Json::objectValue);
  data["callerId"] = callerId;
  data["callId"] = callId;
  data["status"] = status;
  data["codec"] = codec;
  data["extendData"] = extendData;
  data["rtpAddress"] = rtpAddress;
  data["rtcpAddress"] = rtcpAddress;
  data["session"] = session;
  return signal(402, data);
}

std::string YMessageSerializer::serializeAnswerAckCall(const std::string& calleeId,
                                                       int callId) const {
  Json::Value data(Json::objectValue);
  data["calleeId"] = calleeId;
  data["callId"] = callId;
  return signal(408, data);
}

std::string YMessageSerializer::serializeRingRingCall(const std::string& callerId,
                                                      int callId) const {
  Json::Value data(Json::objectValue);
  data["callerId"] = callerId;
  data["callId"] = callId;
  return signal(407, data);
}

std::string YMessageSerializer::serializeEndCall(const std::string& toId, int callId) const {
  Json::Value data(Json::objectValue);
  data["toId"] = toId;
  data["callId"] = callId;
  return signal(409, data);
}

std::string YMessageSerializer::serializeCancelCall(const std::string& toId, int callId,
                                                    int callType, int status) const {
  Json::Value data(Json::objectValue);
  data["toId"] = toId;
  data["callId"] = callId;
  data["callType"] = callType;
  data["status"] = status;
  return signal(405, data);
}

std::string YMessageSerializer::serializeOnOffMicCam(const std::string& calleeId, int callId,
                                                     int isOnCam, int isOnMic,
                                                     const std::string& data) const {
  Json::Value d(Json::objectValue);
  d["calleeId"] = calleeId;
  d["callId"] = callId;
  d["isOnCam"] = isOnCam;
  d["isOnMic"] = isOnMic;
  d["data"] = data;
  return signal(12006, d);
}

std::string YMessageSerializer::serializeOnOffSharescreen(const std::string& uidTo, int callId,
                                                          int status) const {
  Json::Value data(Json::objectValue);
  data["uidTo"] = uidTo;
  data["callId"] = callId;
  data["status"] = status;
  return signal(12064, data);
}

std::string YMessageSerializer::serializeLogEndCall(int callId, const std::string& partnerId,
                                                    int status, bool role,
                                                    const std::string& data,
                                                    int duration) const {
  Json::Value d(Json::objectValue);
  d["callId"] = callId;
  d["partnerId"] = partnerId;
  d["status"] = status;
  d["role"] = role;
  d["data"] = data;
  d["duration"] = duration;
  return signal(406, d);
}

std::string YMessageSerializer::serializeUploadLog(int callId, int ownerId, int partnerId,
                                                   int duration,
                                                   const std::string& fileName) const {
  Json::Value data(Json::objectValue);
  data["callId"] = callId;
  data["ownerId"] = ownerId;
  data["partnerId"] = partnerId;
  data["duration"] = duration;
  data["fileName"] = fileName;
  return message("request", "uploadLog", data);
}

}  // namespace rora_call
