#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

int YMessageTransfer::sendRequestGroupCall(int callId, int8_t type, const std::string& extraData,
                                           const std::vector<std::string>& partners,
                                           int maxUsers,
                                           const std::shared_ptr<YGroupInfo>& group) {
  return sendEncryptMesage(
      serializer_->serializeRequestGroupCall(callId, type, extraData, partners, maxUsers, group));
}

int YMessageTransfer::sendGroupYRtpRequestCall(
    int hostCall, int callId, int8_t type, const std::string& session,
    const std::vector<std::string>& partners, const std::string& groupId, int maxUsers,
    const std::string& rtpAddress, const std::string& rtcpAddress, const std::string& codec,
    const std::string& extendData, const std::string& groupName,
    const std::string& groupAvatar) {
  return sendEncryptMesage(serializer_->serializeGroupYRtpRequestCall(
      hostCall, callId, type, session, partners, groupId, maxUsers, rtpAddress, rtcpAddress,
      codec, extendData, groupName, groupAvatar));
}

int YMessageTransfer::sendGroupRingRing(int hostCall, int callId, int8_t type,
                                        const std::string& session) {
  return sendEncryptMesage(serializer_->serializeGroupRingRing(hostCall, callId, type, session));
}

int YMessageTransfer::sendGroupAnswerCall(int hostCall, int callId, int8_t type,
                                          const std::string& session, int status,
                                          const std::string& codec,
                                          const std::string& extendData, int groupId) {
  return sendEncryptMesage(serializer_->serializeGroupAnswerCall(
      hostCall, callId, type, session, status, codec, extendData, groupId));
}

int YMessageTransfer::sendGroupCancelCall(int hostCall, int callId, int8_t type, int groupId,
                                          int duration, const std::string& extraData) {
  return sendEncryptMesage(
      serializer_->serializeGroupCancelCall(hostCall, callId, type, groupId, duration, extraData));
}

int YMessageTransfer::sendGroupEndCall(int hostCall, int callId, int8_t type, int groupId,
                                       int duration, int status, const std::string& extraData) {
  return sendEncryptMesage(serializer_->serializeGroupEndCall(hostCall, callId, type, groupId,
                                                              duration, status, extraData));
}

int YMessageTransfer::sendRequestAddUser(const std::vector<int>& partners, int maxUsers,
                                         int groupId) {
  return sendEncryptMesage(serializer_->serializeAddUser(partners, maxUsers, groupId));
}

int YMessageTransfer::sendRequestAddFriend(const std::vector<int>& partners, int maxUsers) {
  return sendEncryptMesage(serializer_->serializeAddFriend(partners, maxUsers));
}

int YMessageTransfer::sendGroupAddUser(int hostCall, int callId, int8_t type,
                                       const std::string& session,
                                       const std::vector<std::string>& partners, int groupId,
                                       int maxUsers, const std::string& rtpAddress,
                                       const std::string& rtcpAddress, const std::string& codec,
                                       const std::string& extendData,
                                       const std::string& groupName,
                                       const std::string& groupAvatar) {
  return sendEncryptMesage(serializer_->serializeGroupAddUser(
      hostCall, callId, type, session, partners, groupId, maxUsers, rtpAddress, rtcpAddress,
      codec, extendData, groupName, groupAvatar));
}

int YMessageTransfer::sendGroupShareScreen(int hostCall, int callId, int status,
                                           const std::shared_ptr<YPingUserData>& user,
                                           int shareScreenId) {
  return sendEncryptMesage(
      serializer_->serializeGroupShareScreen(hostCall, callId, status, user, shareScreenId));
}

int YMessageTransfer::sendLogEndCallGroup(int hostCall, int callId, int8_t type,
                                          const std::vector<std::string>& partners, int status,
                                          const std::string& data, int duration,
                                          int64_t joinTime) {
  YCALL_LOG(kLogFlow, "sendLogEndCallGroup");
  return sendEncryptMesage(serializer_->serializeLogEndCallGroup(
      hostCall, callId, type, partners, status, data, duration, joinTime));
}

int YMessageTransfer::sendPing(int hostCall, int callId,
                               const std::shared_ptr<YPingUserData>& user) {
  YCALL_LOG(kLogFlow, "sendPing");
  return sendEncryptMesage(serializer_->serializePing(hostCall, callId, user));
}

int YMessageTransfer::sendBroadcast(int hostCall, int callId,
                                    const std::shared_ptr<YPingUserData>& user) {
  YCALL_LOG(kLogFlow, "sendBroadcast");
  return sendEncryptMesage(serializer_->serializeBroadcast(hostCall, callId, user));
}

}  // namespace rora_call
