#include "orlix_call_process/source/communication/ymessagetransfer.h"

#include <chrono>
#include <cstdio>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/yipc/yipclog.h"

namespace rora_call {

namespace {

void ipcLogToCallLog(int level, const char* source, int line, const char* format,
                     va_list args) {
  callLogV(level, source, line, format, args);
}

}  // namespace

YMessageTransfer::YMessageTransfer(const std::string& pipePair,
                                   YMessageDeserializer::Callback* callback)
    : serializer_(std::make_shared<YMessageSerializer>()),
      deserializer_(std::make_shared<YMessageDeserializer>(callback)) {
  PipeCipherSettings settings;
  std::string error;
  if (!loadPipeCipherSettings(settings, error)) {
    fprintf(stderr, "Pipe link not started: %s\n", error.c_str());
    YCALL_LOG(kLogError, "Pipe link not started: %s", error.c_str());
    crypto_ = std::make_shared<YCrytoMessage>(std::string(), std::string());
    return;
  }
  _init(pipePair, settings, YIpcClientFifo::Options());
}

YMessageTransfer::YMessageTransfer(const std::string& pipePair,
                                   YMessageDeserializer::Callback* callback,
                                   const PipeCipherSettings& settings,
                                   const YIpcClientFifo::Options& options)
    : serializer_(std::make_shared<YMessageSerializer>()),
      deserializer_(std::make_shared<YMessageDeserializer>(callback)) {
  _init(pipePair, settings, options);
}

void YMessageTransfer::_init(const std::string& pipePair, const PipeCipherSettings& settings,
                             const YIpcClientFifo::Options& options) {
  setIpcLogSink(&ipcLogToCallLog);
  crypto_ = std::make_shared<YCrytoMessage>(settings.key, settings.iv);
  if (!crypto_->isValid()) {
    fprintf(stderr, "Pipe link not started: the key and the IV must be 16 bytes each\n");
    YCALL_LOG(kLogError, "Pipe link not started: the key and the IV must be 16 bytes each");
    return;
  }
  frameReader_.setClock([this] { return _refusalNowMs(); });
  // Built last, so no read reaches onReceive before the other members exist.
  ipcClient_ = std::make_shared<YIpcClient>(pipePair, this, options);
  YCALL_LOG(kLogFlow, "construct");
}

YMessageTransfer::~YMessageTransfer() {
  YCALL_LOG(kLogFlow, "destruct");
  deliveryStopped_ = true;
  ipcClient_.reset();  // stops both pipe threads first
}

bool YMessageTransfer::isReady() { return ipcClient_ && ipcClient_->getState() == 0; }

void YMessageTransfer::stopDelivery(int waitMs) {
  std::unique_lock<std::mutex> lock(deliveryMutex_);
  deliveryStopped_ = true;
  if (std::this_thread::get_id() == receiveThread_) return;
  deliveryCv_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !delivering_; });
}

void YMessageTransfer::onReceive(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(deliveryMutex_);
    if (deliveryStopped_) return;
    delivering_ = true;
    receiveThread_ = std::this_thread::get_id();
  }
  std::vector<std::string> messages;
  frameReader_.feed(text, messages);
  for (const std::string& hex : messages) {
    if (deliveryStopped_) break;
    _handleMessage(hex);
  }
  {
    std::lock_guard<std::mutex> lock(deliveryMutex_);
    delivering_ = false;
  }
  deliveryCv_.notify_all();
}

void YMessageTransfer::setRefusalClock(std::function<int64_t()> nowMs) {
  std::lock_guard<std::mutex> lock(refusalClockLock_);
  refusalNowMs_ = std::move(nowMs);
}

int64_t YMessageTransfer::_refusalNowMs() {
  std::lock_guard<std::mutex> lock(refusalClockLock_);
  if (refusalNowMs_) return refusalNowMs_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void YMessageTransfer::_handleMessage(const std::string& hex) {
  std::string plain;
  uint64_t unlogged = 0;
  if (!crypto_->decrypt(hex, plain)) {
    if (badCipherLog_.note(_refusalNowMs(), unlogged))
      YCALL_LOG(kLogError, "message dropped: bad cipher text (%zu hexadecimal digits)%s", hex.size(),
                rora::RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  try {
    deserializer_->parse(plain);
  } catch (const JsonConversionError& e) {
    if (badMessageLog_.note(_refusalNowMs(), unlogged))
      YCALL_LOG(kLogError, "message dropped: %s%s", e.what(), rora::RefusalLog::unloggedSuffix(unlogged).c_str());
  } catch (const std::exception& e) {
    if (failedMessageLog_.note(_refusalNowMs(), unlogged))
      YCALL_LOG(kLogError, "message handling failed: %s%s", e.what(),
                rora::RefusalLog::unloggedSuffix(unlogged).c_str());
  } catch (...) {
    if (failedMessageLog_.note(_refusalNowMs(), unlogged))
      YCALL_LOG(kLogError, "message handling failed%s", rora::RefusalLog::unloggedSuffix(unlogged).c_str());
  }
}

int YMessageTransfer::sendNativeReady() { return sendEncryptMesage(kNativeReady); }

int YMessageTransfer::sendEncryptMesage(const std::string& json) {
  YCALL_LOG(kLogDump, "sendEncryptMesage, %s", json.c_str());
  if (!ipcClient_) return -1;
  return ipcClient_->send(crypto_->encrypt(json));
}

int YMessageTransfer::sendRequestUploadLog(int callId, int ownerId, int partnerId, int duration,
                                           const std::string& fileName) {
  YCALL_LOG(kLogFlow, "sendRequestUploadLog");
  return sendEncryptMesage(
      serializer_->serializeUploadLog(callId, ownerId, partnerId, duration, fileName));
}

int YMessageTransfer::sendRequestUploadLogGroup(int callId, int hostCall, int duration,
                                                int64_t joinTime, const std::string& fileName,
                                                int logType, int ownerId) {
  YCALL_LOG(kLogFlow, "sendRequestUploadLogGroup");
  return sendEncryptMesage(serializer_->serializeUploadLogGroup(callId, hostCall, duration,
                                                                joinTime, fileName, logType,
                                                                ownerId));
}

int YMessageTransfer::sendRequestAliasName(const std::string& noisedId) {
  YCALL_LOG(kLogFlow, "sendRequestAliasName");
  return sendEncryptMesage(serializer_->serializeGetAliasName(noisedId));
}

int YMessageTransfer::sendUpdateListDevice(const std::shared_ptr<YDeviceListSource>& devices) {
  YCALL_LOG(kLogFlow, "sendUpdateListDevice");
  return sendEncryptMesage(serializer_->serializeUpdateListDevice(devices));
}

int YMessageTransfer::sendUpdateConfig(const Json::Value& options) {
  YCALL_LOG(kLogFlow, "sendUpdateConfig");
  return sendEncryptMesage(serializer_->serializeAdvancedOptions(options));
}

int YMessageTransfer::sendResponseListDevice(const std::shared_ptr<YDeviceListSource>& devices) {
  YCALL_LOG(kLogFlow, "sendResponseListDevice");
  return sendEncryptMesage(serializer_->serializeResponseListDevice(devices));
}

int YMessageTransfer::sendUpdateActionLog(int id) {
  YCALL_LOG(kLogFlow, "sendUpdateActionLog: %d", id);
  return sendEncryptMesage(serializer_->serializeActionLog(id));
}

int YMessageTransfer::sendUpdateAction(int id) {
  YCALL_LOG(kLogFlow, "sendUpdateAction: %d", id);
  return sendEncryptMesage(serializer_->serializeAction(id));
}

int YMessageTransfer::sendUpdateLogBubbleCall(bool role, const std::string& partnerId,
                                              int duration) {
  YCALL_LOG(kLogFlow, "sendUpdateLogBubbleCall");
  return sendEncryptMesage(serializer_->serializeBubble(role, partnerId, duration));
}

int YMessageTransfer::sendUpdateCallState(bool inCall) {
  YCALL_LOG(kLogFlow, "sendUpdateCallState, %d", inCall ? 1 : 0);
  return sendEncryptMesage(serializer_->serializeCallState(inCall));
}

int YMessageTransfer::sendRequestSuicide(int reason) {
  YCALL_LOG(kLogFlow, "sendRequestSuicide, reason: %d", reason);
  return sendEncryptMesage(serializer_->serializeKillMe(reason));
}

int YMessageTransfer::sendRequestServerTimestamp() {
  YCALL_LOG(kLogFlow, "sendRequestServerTimestamp");
  return sendEncryptMesage(serializer_->serializeServerTime());
}

int YMessageTransfer::sendResponseHide(bool success) {
  YCALL_LOG(kLogFlow, "sendResponseHide, %d", success ? 1 : 0);
  return sendEncryptMesage(serializer_->serializeResponseHide(success));
}

int YMessageTransfer::sendResponseMakeCall(int result) {
  YCALL_LOG(kLogFlow, "sendResponseMakeCall, %d", result);
  return sendEncryptMesage(serializer_->serializeResponseMakeCall(result));
}

int YMessageTransfer::sendResponseEndCall(int result) {
  YCALL_LOG(kLogFlow, "sendResponseEndCall, %d", result);
  return sendEncryptMesage(serializer_->serializeResponseEndCall());
}

int YMessageTransfer::showPopup(const std::wstring& header, const std::string& content) {
  YCALL_LOG(kLogFlow, "showPopup");
  return sendEncryptMesage(serializer_->serializePopup(header, content));
}

int YMessageTransfer::showNoti(const std::string& toUid, const std::string& userId,
                               const std::string& reason, bool isGroup) {
  YCALL_LOG(kLogMain, "showNoti %s", userId.c_str());
  return sendEncryptMesage(serializer_->serializeShowNotification(toUid, userId, reason, isGroup));
}

int YMessageTransfer::sendRequestCall(const std::string& calleeId, int callId,
                                      const std::string& codec, int8_t type) {
  YCALL_LOG(kLogFlow, "sendRequestCall, %d", callId);
  return sendEncryptMesage(serializer_->serializeRequestCall(calleeId, callId, codec, type));
}

int YMessageTransfer::sendYRtpRequestCall(const std::string& calleeId, int callId,
                                          const std::string& rtpAddress,
                                          const std::string& rtcpAddress,
                                          const std::string& codec,
                                          const std::string& extendData,
                                          const std::string& session) {
  YCALL_LOG(kLogFlow, "sendYRtpRequestCall, %d", callId);
  return sendEncryptMesage(serializer_->serializeYRtpRequestCall(
      calleeId, callId, rtpAddress, rtcpAddress, codec, extendData, session));
}

int YMessageTransfer::sendRingRingCall(const std::string& callerId, int callId) {
  YCALL_LOG(kLogFlow, "sendRingRingCall, %d", callId);
  return sendEncryptMesage(serializer_->serializeRingRingCall(callerId, callId));
}

int YMessageTransfer::sendAnswerCall(const std::string& callerId, int callId, int status,
                                     const std::string& codec, const std::string& extendData,
                                     const std::string& rtpAddress,
                                     const std::string& rtcpAddress,
                                     const std::string& session) {
  YCALL_LOG(kLogFlow, "sendAnswerCall, %d", callId);
  return sendEncryptMesage(serializer_->serializeAnswerCall(
      callerId, callId, status, codec, extendData, rtpAddress, rtcpAddress, session));
}

int YMessageTransfer::sendAnswerAckCall(const std::string& calleeId, int callId) {
  YCALL_LOG(kLogFlow, "sendAnswerAckCall, %d", callId);
  return sendEncryptMesage(serializer_->serializeAnswerAckCall(calleeId, callId));
}

int YMessageTransfer::sendCancelCall(const std::string& toId, int callId, int callType,
                                     int status) {
  YCALL_LOG(kLogFlow, "sendCancelCall, %d-%d", callId, callType);
  return sendEncryptMesage(serializer_->serializeCancelCall(toId, callId, callType, status));
}

int YMessageTransfer::sendEndCall(const std::string& toId, int callId) {
  YCALL_LOG(kLogFlow, "sendEndCall, %d", callId);
  return sendEncryptMesage(serializer_->serializeEndCall(toId, callId));
}

int YMessageTransfer::sendLogEndCall(int callId, const std::string& partnerId, int status,
                                     bool role, const std::string& data, int duration) {
  YCALL_LOG(kLogFlow, "sendLogEndCall");
  return sendEncryptMesage(
      serializer_->serializeLogEndCall(callId, partnerId, status, role, data, duration));
}

int YMessageTransfer::sendOnOffMicCam(const std::string& calleeId, int callId, int isOnCam,
                                      int isOnMic, const std::string& data) {
  YCALL_LOG(kLogFlow, "sendOnOffMicCam, %s-%d-%d-%d-%s", calleeId.c_str(), callId, isOnCam,
            isOnMic, data.c_str());
  return sendEncryptMesage(
      serializer_->serializeOnOffMicCam(calleeId, callId, isOnCam, isOnMic, data));
}

int YMessageTransfer::sendOnOffSharescreen(const std::string& uidTo, int callId, int status) {
  YCALL_LOG(kLogFlow, "sendOnOffSharescreen, %s-%d-%d", uidTo.c_str(), callId, status);
  return sendEncryptMesage(serializer_->serializeOnOffSharescreen(uidTo, callId, status));
}

}  // namespace rora_call
