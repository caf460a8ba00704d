// Builders of every message the call process sends to the chat client. Each returns the
// complete JSON text in the styled form of jsonToString; none keeps state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"

namespace rora_call {

class YMessageSerializer {
 public:
  // ---- process and one-to-one messages
  std::string serializeActionLog(int id) const;
  std::string serializeAction(int id) const;
  std::string serializeBubble(bool role, const std::string& partnerId, int duration) const;
  std::string serializeCallState(bool inCall) const;
  // Empty text when there is no inventory.
  std::string serializeUpdateListDevice(const std::shared_ptr<YDeviceListSource>& devices) const;
  std::string serializeAdvancedOptions(const Json::Value& options) const;
  std::string serializeGetAliasName(const std::string& noisedId) const;
  std::string serializeKillMe(int reason) const;
  std::string serializeServerTime() const;
  std::string serializeResponseListDevice(const std::shared_ptr<YDeviceListSource>& devices) const;
  std::string serializeResponseHide(bool success) const;
  std::string serializeResponseMakeCall(int result) const;
  std::string serializeResponseEndCall() const;
  std::string serializePopup(const std::wstring& header, const std::string& content) const;
  std::string serializeShowNotification(const std::string& toUid, const std::string& userId,
                                        const std::string& reason, bool isGroup) const;
  std::string serializeRequestCall(const std::string& calleeId, int callId,
                                   const std::string& codec, int8_t type) const;
  std::string serializeYRtpRequestCall(const std::string& calleeId, int callId,
                                       const std::string& rtpAddress,
                                       const std::string& rtcpAddress, const std::string& codec,
                                       const std::string& extendData,
                                       const std::string& session) const;
  std::string serializeAnswerCall(const std::string& callerId, int callId, int status,
                                  const std::string& codec, const std::string& extendData,
                                  const std::string& rtpAddress, const std::string& rtcpAddress,
                                  const std::string& session) const;
  std::string serializeAnswerAckCall(const std::string& calleeId, int callId) const;
  std::string serializeRingRingCall(const std::string& callerId, int callId) const;
  std::string serializeEndCall(const std::string& toId, int callId) const;
  std::string serializeCancelCall(const std::string& toId, int callId, int callType,
                                  int status) const;
  std::string serializeOnOffMicCam(const std::string& calleeId, int callId, int isOnCam,
                                   int isOnMic, const std::string& data) const;
  std::string serializeOnOffSharescreen(const std::string& uidTo, int callId, int status) const;
  std::string serializeLogEndCall(int callId, const std::string& partnerId, int status, bool role,
                                  const std::string& data, int duration) const;
  std::string serializeUploadLog(int callId, int ownerId, int partnerId, int duration,
                                 const std::string& fileName) const;

  // ---- group-call messages
  std::string serializeAddUser(const std::vector<int>& partners, int maxUsers, int groupId) const;
  std::string serializeAddFriend(const std::vector<int>& partners, int maxUsers) const;
  std::string serializeRequestGroupCall(int callId, int8_t type, const std::string& extraData,
                                        const std::vector<std::string>& partners, int maxUsers,
                                        const std::shared_ptr<YGroupInfo>& group) const;
  std::string serializeGroupYRtpRequestCall(
      int hostCall, int callId, int8_t type, const std::string& session,
      const std::vector<std::string>& partners, const std::string& groupId, int maxUsers,
      const std::string& rtpAddress, const std::string& rtcpAddress, const std::string& codec,
      const std::string& extendData, const std::string& groupName,
      const std::string& groupAvatar) const;
  std::string serializeGroupAddUser(int hostCall, int callId, int8_t type,
                                    const std::string& session,
                                    const std::vector<std::string>& partners, int groupId,
                                    int maxUsers, const std::string& rtpAddress,
                                    const std::string& rtcpAddress, const std::string& codec,
                                    const std::string& extendData, const std::string& groupName,
                                    const std::string& groupAvatar) const;
  std::string serializeGroupAnswerCall(int hostCall, int callId, int8_t type,
                                       const std::string& session, int status,
                                       const std::string& codec, const std::string& extendData,
                                       int groupId) const;
  std::string serializeGroupCancelCall(int hostCall, int callId, int8_t type, int groupId,
                                       int duration, const std::string& extraData) const;
  std::string serializeGroupEndCall(int hostCall, int callId, int8_t type, int groupId,
                                    int duration, int status, const std::string& extraData) const;
  std::string serializeGroupRingRing(int hostCall, int callId, int8_t type,
                                     const std::string& session) const;
  std::string serializeGroupShareScreen(int hostCall, int callId, int status,
                                        const std::shared_ptr<YPingUserData>& user,
                                        int shareScreenId) const;
  std::string serializeLogEndCallGroup(int hostCall, int callId, int8_t type,
                                       const std::vector<std::string>& partners, int status,
                                       const std::string& data, int duration,
                                       int64_t joinTime) const;
  std::string serializePing(int hostCall, int callId,
                            const std::shared_ptr<YPingUserData>& user) const;
  std::string serializeBroadcast(int hostCall, int callId,
                                 const std::shared_ptr<YPingUserData>& user) const;
  std::string serializeUploadLogGroup(int callId, int hostCall, int duration, int64_t joinTime,
                                      const std::string& fileName, int logType,
                                      int ownerId) const;

  // Group call type on the wire: 5 -> 0, 6 -> 1, anything else -1.
  static int groupCallTypeToWire(int8_t type);
  // Name of a make-call result code ("success", "busy", ..., "undefined_error").
  static const char* resultCodeName(int result);

 private:
  static std::string message(const char* type, const char* command, const Json::Value& data);
  static std::string signal(int command, const Json::Value& data);
  static Json::Value idListToJson(const std::vector<int>& ids);
  static Json::Value textListToJson(const std::vector<std::string>& texts);
  static Json::Value& partnersToText(Json::Value& object, const std::vector<std::string>& partners);
  static std::string listDevice(const char* type,
                                const std::shared_ptr<YDeviceListSource>& devices);
};

}  // namespace rora_call
