// The call process's link to the chat client: frames from the receive pipe become parsed
// messages for the root controller; every send operation builds, encrypts and queues one frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "orlix_call_process/source/communication/ymessagedeseralizer.h"
#include "orlix_call_process/source/communication/ymessageserializer.h"
#include "orlix_call_process/yipc/messagepartassembler.h"
#include "orlix_call_process/yipc/ycrytomessage.h"
#include "orlix_call_process/yipc/yipcclient.h"
#include "rora/common/refusal_log.h"

namespace rora_call {

class YMessageTransfer : public YIpcCallBack {
 public:
  static constexpr const char* kNativeReady = R"({"type": "update", "command": "native-ready"})";

  // Key and IV from the environment (ORLIX_PIPE_KEY, ORLIX_PIPE_IV); when they are missing or
  // malformed the pipes are not opened and isReady() is false.
  YMessageTransfer(const std::string& pipePair, YMessageDeserializer::Callback* callback);
  YMessageTransfer(const std::string& pipePair, YMessageDeserializer::Callback* callback,
                   const PipeCipherSettings& settings,
                   const YIpcClientFifo::Options& options = YIpcClientFifo::Options());
  ~YMessageTransfer() override;

  bool isReady();
  void onReceive(const std::string& text) override;
  // Ends delivery to the callback: later reads are dropped. Waits up to `waitMs` for a delivery
  // in progress on another thread to return.
  void stopDelivery(int waitMs = 2000);

  int sendNativeReady();
  int sendEncryptMesage(const std::string& json);

  // ---- process and one-to-one
  int sendRequestUploadLog(int callId, int ownerId, int partnerId, int duration,
                           const std::string& fileName);
  int sendRequestUploadLogGroup(int callId, int hostCall, int duration, int64_t joinTime,
                                const std::string& fileName, int logType, int ownerId);
  int sendRequestAliasName(const std::string& noisedId);
  int sendUpdateListDevice(const std::shared_ptr<YDeviceListSource>& devices);
  int sendUpdateConfig(const Json::Value& options);
  int sendResponseListDevice(const std::shared_ptr<YDeviceListSource>& devices);
  int sendUpdateActionLog(int id);
  int sendUpdateAction(int id);
  int sendUpdateLogBubbleCall(bool role, const std::string& partnerId, int duration);
  int sendUpdateCallState(bool inCall);
  int sendRequestSuicide(int reason);
  int sendRequestServerTimestamp();
  int sendResponseHide(bool success);
  int sendResponseMakeCall(int result);
  int sendResponseEndCall(int result);
  int showPopup(const std::wstring& header, const std::string& content);
  int showNoti(const std::string& toUid, const std::string& userId, const std::string& reason,
               bool isGroup);
  int sendRequestCall(const std::string& calleeId, int callId, const std::string& codec,
                      int8_t type);
  int sendYRtpRequestCall(const std::string& calleeId, int callId, const std::string& rtpAddress,
                          const std::string& rtcpAddress, const std::string& codec,
                          const std::string& extendData, const std::string& session);
  int sendRingRingCall(const std::string& callerId, int callId);
  int sendAnswerCall(const std::string& callerId, int callId, int status,
                     const std::string& codec, const std::string& extendData,
                     const std::string& rtpAddress, const std::string& rtcpAddress,
                     const std::string& session);
  int sendAnswerAckCall(const std::string& calleeId, int callId);
  int sendCancelCall(const std::string& toId, int callId, int callType, int status);
  int sendEndCall(const std::string& toId, int callId);
  int sendLogEndCall(int callId, const std::string& partnerId, int status, bool role,
                     const std::string& data, int duration);
  int sendOnOffMicCam(const std::string& calleeId, int callId, int isOnCam, int isOnMic,
                      const std::string& data);
  int sendOnOffSharescreen(const std::string& uidTo, int callId, int status);

  // ---- group call (ymessagetransfercallgroup)
  int sendRequestGroupCall(int callId, int8_t type, const std::string& extraData,
                           const std::vector<std::string>& partners, int maxUsers,
                           const std::shared_ptr<YGroupInfo>& group);
  int sendGroupYRtpRequestCall(int hostCall, int callId, int8_t type, const std::string& session,
                               const std::vector<std::string>& partners,
                               const std::string& groupId, int maxUsers,
                               const std::string& rtpAddress, const std::string& rtcpAddress,
                               const std::string& codec, const std::string& extendData,
                               const std::string& groupName, const std::string& groupAvatar);
  int sendGroupRingRing(int hostCall, int callId, int8_t type, const std::string& session);
  int sendGroupAnswerCall(int hostCall, int callId, int8_t type, const std::string& session,
                          int status, const std::string& codec, const std::string& extendData,
                          int groupId);
  int sendGroupCancelCall(int hostCall, int callId, int8_t type, int groupId, int duration,
                          const std::string& extraData);
  int sendGroupEndCall(int hostCall, int callId, int8_t type, int groupId, int duration,
                       int status, const std::string& extraData);
  int sendRequestAddUser(const std::vector<int>& partners, int maxUsers, int groupId);
  int sendRequestAddFriend(const std::vector<int>& partners, int maxUsers);
  int sendGroupAddUser(int hostCall, int callId, int8_t type, const std::string& session,
                       const std::vector<std::string>& partners, int groupId, int maxUsers,
                       const std::string& rtpAddress, const std::string& rtcpAddress,
                       const std::string& codec, const std::string& extendData,
                       const std::string& groupName, const std::string& groupAvatar);
  int sendGroupShareScreen(int hostCall, int callId, int status,
                           const std::shared_ptr<YPingUserData>& user, int shareScreenId);
  int sendLogEndCallGroup(int hostCall, int callId, int8_t type,
                          const std::vector<std::string>& partners, int status,
                          const std::string& data, int duration, int64_t joinTime);
  int sendPing(int hostCall, int callId, const std::shared_ptr<YPingUserData>& user);
  int sendBroadcast(int hostCall, int callId, const std::shared_ptr<YPingUserData>& user);

  // The clock (ms) that spaces the lines about refused inbound messages; a steady clock unless set.
  // Test seam: a manual clock for the once-a-second refusal lines.
  void setRefusalClock(std::function<int64_t()> nowMs);

 private:
  int64_t _refusalNowMs();
  void _init(const std::string& pipePair, const PipeCipherSettings& settings,
             const YIpcClientFifo::Options& options);
  void _handleMessage(const std::string& hex);

  std::shared_ptr<YIpcClient> ipcClient_;
  std::shared_ptr<YMessageSerializer> serializer_;
  std::shared_ptr<YMessageDeserializer> deserializer_;
  std::shared_ptr<YCrytoMessage> crypto_;
  MessageFrameReader frameReader_;  // holds the part assembler

  std::mutex deliveryMutex_;
  std::condition_variable deliveryCv_;
  bool delivering_ = false;
  std::atomic<bool> deliveryStopped_{false};
  std::thread::id receiveThread_;

  // Inbound messages refused by kind: one line a second each.
  std::mutex refusalClockLock_;
  std::function<int64_t()> refusalNowMs_;
  rora::RefusalLog badCipherLog_, badMessageLog_, failedMessageLog_;
};

}  // namespace rora_call
