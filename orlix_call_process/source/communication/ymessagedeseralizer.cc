#include "orlix_call_process/source/communication/ymessagedeseralizer.h"

#include <json/json.h>

#include <climits>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"

namespace rora_call {

namespace deser {

std::string asText(const Json::Value& member) {
  if (member.isString()) return member.asString();
  if (member.isNull()) return std::string();
  if (member.isObject() || member.isArray())
    throw JsonConversionError("an object or array where a text is expected");
  return member.asString();
}

bool equalsOne(const char* key, const Json::Value& object) {
  int v = 0;
  return getJsonInt(key, object, v) && v == 1;
}

int mapValueToInt(const Json::Value& value) {
  if (value.isNull()) return 0;
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isNumeric()) {
    double d = value.asDouble();
    if (d >= INT_MIN && d <= INT_MAX) return static_cast<int>(d);
  }
  throw JsonConversionError("map value is not a 32-bit number");
}

}  // namespace deser

using deser::asText;
using deser::equalsOne;

void YMessageDeserializer::parse(const std::string& text) {
  Json::Value root;
  if (!parseJson(text, root)) return;
  std::string type;
  getJsonString("type", root, type);
  if (type == "request") {
    YCALL_LOG(kLogFlow, "parse request");
    if (!callback_) {
      YCALL_LOG_ERROR_LIMITED("Callback not ready");
      return;
    }
    _parseRequest(root);
  } else if (type == "control") {
    YCALL_LOG(kLogFlow, "parse control");
    if (!callback_) return;
    _parseControl(root);
  } else if (type == "recvSignal") {
    YCALL_LOG(kLogFlow, "parse recv sig");
    if (!callback_) {
      YCALL_LOG_ERROR_LIMITED("Callback not ready");
      return;
    }
    int command = 0;
    if (!getJsonInt("command", root, command)) {
      YCALL_LOG_ERROR_LIMITED("parse recv sig failed: %d", 0);
      return;
    }
    const Json::Value& data = root["data"];
    if (data.isNull()) {
      YCALL_LOG_ERROR_LIMITED("parse recv sig data empty %d", command);
      return;
    }
    if (!data.isObject()) return;
    _parseRecvSignal(command, data);
  } else if (type == "response") {
    YCALL_LOG(kLogFlow, "parse resp");
    if (!callback_) {
      YCALL_LOG_ERROR_LIMITED("Callback not ready");
      return;
    }
    _parseResponse(root);
  } else if (type == "update") {
    YCALL_LOG(kLogFlow, "parse update");
    if (!callback_) return;
    _parseUpdate(root);
  } else {
    YCALL_LOG_ERROR_LIMITED("Undefined message");
  }
}

void YMessageDeserializer::_parseRequest(const Json::Value& root) {
  YCALL_LOG(kLogFlow, "_parseRequest");
  std::string command = asText(root["command"]);
  const Json::Value& data = root["data"];
  if (command == "hide") {
    callback_->cmdHide();
  } else if (command == "bye") {
    callback_->cmdExit();
  } else if (command == "makeCall") {
    auto info = std::make_shared<YMakeCallInfo>(data);
    if (info->isFirstCall)
      callback_->cmdCheckDevice(info, true);
    else
      callback_->cmdMakeCall(info);
  } else if (command == "endCall") {
    callback_->cmdEndCall();
  } else if (command == "listDevice") {
    callback_->cmdGetListDevice();
  } else {
    YCALL_LOG_ERROR_LIMITED("Undefined request");
  }
}

void YMessageDeserializer::_parseUpdate(const Json::Value& root) {
  YCALL_LOG(kLogFlow, "_parseUpdate");
  std::string command = asText(root["command"]);
  const Json::Value& data = root["data"];
  if (!data.isObject()) {
    YCALL_LOG_ERROR_LIMITED("Invalid json data");
    return;
  }
  if (command == "init") {
    YCALL_LOG(kLogFlow, "parse cmd init");
    auto info = std::make_shared<YInitInfo>(data);
    callback_->onInit(info);
    callback_->onAdvancedOptions(data);
  } else if (command == "updateLang") {
    YCALL_LOG(kLogFlow, "parse cmd update lang");
    std::string language;
    getJsonString("language", data, language);
    callback_->recvUpdateLang(language);
  } else if (command == "listDevice") {
    YCALL_LOG(kLogFlow, "parse cmd update list device");
    callback_->onUpdateListDevice(std::make_shared<YCallDevice>(data));
  } else if (command == "advancedOptions") {
    YCALL_LOG(kLogFlow, "parse cmd update advanced option");
    callback_->onAdvancedOptions(data);
  } else if (command == "updateLocal") {
    YCALL_LOG(kLogFlow, "parse cmd update local");
    callback_->onUpdateLocal(std::make_shared<YCallUserInfo>(data["local"]));
  } else {
    YCALL_LOG_ERROR_LIMITED("Undefined update");
  }
}

void YMessageDeserializer::_parseResponse(const Json::Value& root) {
  std::string command = asText(root["command"]);
  const Json::Value& data = root["data"];
  if (command == "getAliasName") {
    if (!data.isObject()) {
      YCALL_LOG_ERROR_LIMITED("Invalid json data");
      return;
    }
    std::string noisedId, aliasName;
    getJsonString("noisedId", data, noisedId);
    getJsonString("aliasName", data, aliasName);
    if (!aliasName.empty()) callback_->onAliasName(noisedId, aliasName);
  } else if (command == "addUser" || command == "addFriend") {
    _parseGroupResponse(data);
  }
}

namespace {

// The JSON object held as text in `member`; false when it does not parse into an object.
bool readTextObject(const Json::Value& member, Json::Value& object) {
  return parseJson(asText(member), object);
}

}  // namespace

bool YMessageDeserializer::_readIncomingCall(const Json::Value& envelopeData,
                                             const Json::Value& inner) {
  auto info = std::make_shared<YIncomingCallInfo>();
  getJsonString("inCallStatus", envelopeData, info->inCallStatus);
  if (!inner.isObject()) {
    YCALL_LOG_ERROR_LIMITED("Invalid json data");
    return false;
  }
  getJsonInt("status", inner, info->status);
  getJsonIntOrString("uidFrom", inner, info->uidFrom);
  getJsonIntOrString("uidTo", inner, info->uidTo);
  getJsonInt64OrString("ts", inner, info->ts);
  getJsonString("uidN", inner, info->uidN);
  Json::Value params;
  if (!readTextObject(inner["params"], params)) {
    YCALL_LOG_ERROR_LIMITED("Invalid request param");
    return false;
  }
  getJsonInt("platform", params, info->platform);
  getJsonInt("protocol", params, info->protocol);
  if (params["fec"].isObject()) getJsonInt("enable", params["fec"], info->fec);
  getJsonInt("id", params, info->id);
  info->settings = jsonToString(params["settings"]);
  info->roraConfig = jsonToString(params["rora_config"]);
  getJsonString("sessId", params, info->sessId);
  getJsonString("extendData", params, info->extendData);
  getJsonString("rtpIP", params, info->rtpIP);
  getJsonString("rtcpIP", params, info->rtcpIP);
  info->servers = jsonToString(params["servers"]);
  getJsonString("avatar", params, info->avatar);
  getJsonString("Dname", params, info->Dname);
  getJsonString("codec", params, info->codec);
  info->showDebugInfo = equalsOne("showDebugInfo", params);
  int flag = 0;
  if (getJsonInt("showShareScreenBtn", params, flag)) info->showShareScreenBtn = flag == 1;
  if (params["settings"].isObject()) info->logDebug = equalsOne("logDebug", params["settings"]);
  if (params["video"].isObject()) info->video = equalsOne("enable", params["video"]);
  Json::Value extend;
  if (parseJson(info->extendData, extend)) info->callType = equalsOne("callType", extend);
  callback_->onIncomingCall(info);
  return true;
}

void YMessageDeserializer::_parseControl(const Json::Value& root) {
  const Json::Value& data = root["data"];
  if (!data.isObject()) {
    YCALL_LOG_ERROR_LIMITED("Invalid json data");
    return;
  }
  std::string act;
  getJsonString("act", data, act);
  const Json::Value& inner = data["data"];
  auto needObject = [&inner]() {
    if (inner.isObject()) return true;
    YCALL_LOG_ERROR_LIMITED("Invalid json data");
    return false;
  };
  if (act == "ring_ring") {
    YCALL_LOG(kLogFlow, "parse ringing");
    if (!needObject()) return;
    auto info = std::make_shared<YRingingInfo>();
    getJsonIntOrString("callId", inner, info->callId);
    getJsonString("codec", inner, info->codec);
    info->params = asText(inner["params"]);
    callback_->onRinging(info);
  } else if (act == "answer") {
    YCALL_LOG(kLogFlow, "parse answer");
    if (!needObject()) return;
    auto info = std::make_shared<YAnswerInfo>();
    getJsonIntOrString("callId", inner, info->callId);
    getJsonIntOrString("status", inner, info->status);
    Json::Value params;
    if (readTextObject(inner["params"], params)) {
      getJsonString("codec", params, info->codec);
      getJsonString("extendData", params, info->extendData);
      getJsonInt("platform", params, info->platform);
    }
    callback_->onAnswer(info);
  } else if (act == "end_call") {
    YCALL_LOG(kLogFlow, "parse endcall");
    if (!needObject()) return;
    auto info = std::make_shared<YEndCallInfo>();
    getJsonIntOrString("callId", inner, info->callId);
    getJsonIntOrString("status", inner, info->status);
    callback_->onEndCall(info);
  } else if (act == "request") {
    YCALL_LOG(kLogFlow, "parse request");
    _readIncomingCall(data, inner);
  } else if (act == "cancel") {
    YCALL_LOG(kLogFlow, "parse cancel");
    if (!needObject()) return;
    callback_->onCancel(std::make_shared<YCancelInfo>(inner));
  } else if (act == "answer_ack") {
    YCALL_LOG(kLogFlow, "parse answer ack");
    if (!needObject()) return;
    callback_->onAnswerAck(std::make_shared<YAnswerAckInfo>(inner));
  } else if (act == "onoff_camera" || act == "mute_audio") {
    bool camera = act == "onoff_camera";
    YCALL_LOG(kLogFlow, camera ? "parse onoff_cam" : "parse mute");
    if (!needObject()) return;
    auto info = std::make_shared<OnoffCamMicInfo>();
    getJsonIntOrString("callId", inner, info->callId);
    Json::Value params;
    if (readTextObject(inner["params"], params)) {
      getJsonInt("reason", params, info->reason);
      getJsonInt("type", params, info->type);
    }
    if (camera)
      callback_->onOnOffCamera(info);
    else
      callback_->onMuteAudio(info);
  } else if (act == "share_screen") {
    YCALL_LOG(kLogFlow, "parse share screen");
    if (!needObject()) return;
    auto info = std::make_shared<OnoffSharescreenInfo>();
    getJsonIntOrString("callId", inner, info->callId);
    Json::Value params;
    if (readTextObject(inner["params"], params)) info->status = equalsOne("status", params);
    callback_->onShareScreen(info);
  } else if (!_parseGroupControl(act, data, inner)) {
    YCALL_LOG_ERROR_LIMITED("[parse control message - unknown]");
  }
}

std::shared_ptr<YRequestCallResponseInfo> YMessageDeserializer::_readRequestCallResponse(
    const Json::Value& data) {
  auto info = std::make_shared<YRequestCallResponseInfo>();
  getJsonInt("status", data, info->status);
  getJsonInt("protocol", data, info->protocol);
  getJsonInt("id", data, info->id);
  getJsonInt("fromId", data, info->fromId);
  getJsonInt("toId", data, info->toId);
  if (data["video"].isObject()) info->video = equalsOne("enable", data["video"]);
  if (data["changeYRTP"].isObject()) info->changeYRTP = equalsOne("enable", data["changeYRTP"]);
  info->showDebugInfo = equalsOne("showDebugInfo", data);
  int flag = 0;
  if (getJsonInt("showShareScreenBtn", data, flag)) info->showShareScreenBtn = flag == 1;
  if (data["settings"].isObject()) info->logDebug = equalsOne("logDebug", data["settings"]);
  getJsonString("msg", data, info->msg);
  info->settings = jsonToString(data["settings"]);
  info->roraConfig = jsonToString(data["rora_config"]);
  info->servers = jsonToString(data["servers"]);
  getJsonString("sessId", data, info->sessId);
  return info;
}

void YMessageDeserializer::_parseRecvSignal(int command, const Json::Value& data) {
  YCALL_LOG(kLogFlow, "_parseRecvSignal, cmd:%d", command);
  switch (command) {
    case 401:
      callback_->onRequestCallResponse(_readRequestCallResponse(data));
      return;
    case 402: case 403: case 405: case 406: case 407: case 409: case 411: case 412: case 413:
    case 414:
      return;
    case 416:
      callback_->onYRtpResponse();
      return;
    default:
      if (!_parseGroupSignal(command, data)) YCALL_LOG_ERROR_LIMITED("Undefined recv cmd, %d", command);
  }
}

}  // namespace rora_call
