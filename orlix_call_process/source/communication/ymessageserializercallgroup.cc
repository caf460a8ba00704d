#include <json/json.h>

#include <optional>

#include "orlix_call_process/source/communication/ymessageserializer.h"
#include "orlix_call_process/source/ycall/common/yutils.h"

namespace rora_call {

namespace {

// A missing record is written with the record's defaults.
const YPingUserData& userOrDefaults(const std::shared_ptr<YPingUserData>& user) {
  static const YPingUserData kDefaults;
  return user ? *user : kDefaults;
}

const YGroupInfo& groupOrDefaults(const std::shared_ptr<YGroupInfo>& group) {
  static const YGroupInfo kDefaults;
  return group ? *group : kDefaults;
}

// The body of a group call offer (12434, 12435): codec and transport addresses, and as text the
// offer's group record completed with the host and the group's name, picture and size.
Json::Value groupOfferBody(Json::Value group, int hostCall, const std::string& groupName,
                           const std::string& groupAvatar, int maxUsers, const std::string& rtpAddress,
                           const std::string& rtcpAddress, const std::string& codec,
                           const std::string& extendData) {
  group["hostCall"] = hostCall;
  group["groupName"] = groupName;
  group["groupAvatar"] = groupAvatar;
  group["maxUsers"] = maxUsers;
  Json::Value body(Json::objectValue);
  body["codec"] = codec;
  body["extendData"] = extendData;
  body["rtpAddress"] = rtpAddress;
  body["rtcpAddress"] = rtcpAddress;
  body["data"] = jsonToString(group);
  return body;
}

// Cancel (12437) and end (12438) of a group call: the call around, as text, its type, group,
// duration and extra data, and the end's status.
Json::Value groupCloseData(int hostCall, int callId, int8_t type, int groupId, int duration,
                           const std::string& extraData, std::optional<int> status) {
  Json::Value inner(Json::objectValue);
  inner["callType"] = YMessageSerializer::groupCallTypeToWire(type);
  inner["groupId"] = groupId;
  inner["duration"] = duration;
  inner["extraData"] = extraData;
  if (status) inner["status"] = *status;
  Json::Value data(Json::objectValue);
  data["callId"] = callId;
  data["hostCall"] = hostCall;
  data["data"] = jsonToString(inner);
  return data;
}

}  // namespace

int YMessageSerializer::groupCallTypeToWire(int8_t type) {
  return type == 5 ? 0 : type == 6 ? 1 : -1;
}

Json::Value YMessageSerializer::idListToJson(const std::vector<int>& ids) {
  Json::Value array(Json::arrayValue);
  for (int id : ids) array.append(id);
  return array;
}

Json::Value YMessageSerializer::textListToJson(const std::vector<std::string>& texts) {
  Json::Value array(Json::arrayValue);
  for (const auto& text : texts) array.append(text);
  return array;
}

Json::Value& YMessageSerializer::partnersToText(Json::Value& object,
                                                const std::vector<std::string>& partners) {
  object["partners"] = jsonToString(textListToJson(partners));
  return object;
}

std::string YMessageSerializer::serializeAddUser(const std::vector<int>& partners, int maxUsers,
                                                 int groupId) const {
  Json::Value data(Json::objectValue);
  data["partners"] = idListToJson(partners);
  data["maxUsers"] = maxUsers;
  data["groupId"] = groupId;
  return message("request", "addUser", data);
}

std::string YMessageSerializer::serializeAddFriend(const std::vector<int>& partners,
                                                   int maxUsers) const {
  Json::Value data(Json::objectValue);
  data["partners"] = idListToJson(partners);
  data["maxUsers"] = maxUsers;
  return message("request", "addFriend", data);
}

std::string YMessageSerializer::serializeRequestGroupCall(
    int callId, int8_t type, const std::string& extraData,
    const std::vector<std::string>& partners, int maxUsers,
    const std::shared_ptr<YGroupInfo>& group) const {
  const YGroupInfo& g = groupOrDefaults(group);
  Json::Value noise;
  stringListToJson(partners, noise);
  Json::Value inner(Json::objectValue);
  inner["extraData"] = extraData;
  inner["maxUsers"] = maxUsers;
  inner["noiseId"] = jsonToString(noise);
  inner["groupId"] = g.id;
  inner["groupName"] = g.name;
  inner["groupAvatar"] = g.avatar;
  Json::Value data(Json::objectValue);
  partnersToText(data, partners);
  data["typeRequest"] = groupCallTypeToWire(type);
  data["callId"] = callId;
  data["groupId"] = g.id;
  data["data"] = jsonToString(inner);
  return signal(12433, data);
}

std::string YMessageSerializer::serializeGroupYRtpRequestCall(
    int hostCall, int callId, int8_t type, const std::string& session,
    const std::vector<std::string>& partners, const std::string& groupId, int maxUsers,
    const std::string& rtpAddress, const std::string& rtcpAddress, const std::string& codec,
    const std::string& extendData, const std::string& groupName,
    const std::string& groupAvatar) const {
  Json::Value group(Json::objectValue);
  Json::Value noise;
  stringListToJson(partners, noise);
  group["noiseId"] = noise;
  const Json::Value inner = groupOfferBody(group, hostCall, groupName, groupAvatar, maxUsers, rtpAddress,
                                           rtcpAddress, codec, extendData);
  Json::Value data(Json::objectValue);
  partnersToText(data, partners);
  data["callType"] = groupCallTypeToWire(type);
  data["session"] = session;
  data["callId"] = callId;
  data["groupId"] = groupId;
  data["data"] = jsonToString(inner);
  return signal(12434, data);
}

std::string YMessageSerializer::serializeGroupAddUser(
    int hostCall, int callId, int8_t type, const std::string& session,
    const std::vector<std::string>& partners, int groupId, int maxUsers,
    const std::string& rtpAddress, const std::string& rtcpAddress, const std::string& codec,
    const std::string& extendData, const std::string& groupName,
    const std::string& groupAvatar) const {
  Json::Value group(Json::objectValue);
  group["groupId"] = groupId;
  const Json::Value inner = groupOfferBody(group, hostCall, groupName, groupAvatar, maxUsers, rtpAddress,
                                           rtcpAddress, codec, extendData);
  Json::Value data(Json::objectValue);
  partnersToText(data, partners);
  data["callType"] = groupCallTypeToWire(type);
  data["session"] = session;
  data["callId"] = callId;
  data["hostCall"] = hostCall;
  data["groupId"] = groupId;
  data["data"] = jsonToString(inner);
  return signal(12435, data);
}

std::string YMessageSerializer::serializeGroupAnswerCall(int hostCall, int callId, int8_t type,
                                                         const std::string& session, int status,
                                                         const std::string& codec,
                                                         const std::string& extendData,
                                                         int groupId) const {
  Json::Value inner(Json::objectValue);
  inner["extendData"] = extendData;
  inner["codec"] = codec;
  inner["status"] = status;
  inner["callType"] = groupCallTypeToWire(type);
  inner["groupId"] = groupId;
  Json::Value data(Json::objectValue);
  data["session"] = session;
  data["callId"] = callId;
  data["hostCall"] = hostCall;
  data["status"] = status;
  data["data"] = jsonToString(inner);
  return signal(12436, data);
}

std::string YMessageSerializer::serializeGroupCancelCall(int hostCall, int callId, int8_t type,
                                                         int groupId, int duration,
                                                         const std::string& extraData) const {
  return signal(12437, groupCloseData(hostCall, callId, type, groupId, duration, extraData, std::nullopt));
}

std::string YMessageSerializer::serializeGroupEndCall(int hostCall, int callId, int8_t type,
                                                      int groupId, int duration, int status,
                                                      const std::string& extraData) const {
  return signal(12438, groupCloseData(hostCall, callId, type, groupId, duration, extraData, status));
}

std::string YMessageSerializer::serializeGroupRingRing(int hostCall, int callId, int8_t type,
                                                       const std::string& session) const {
  Json::Value inner(Json::objectValue);
  inner["extraData"] = "";
  inner["status"] = 1;
  inner["callType"] = groupCallTypeToWire(type);
  Json::Value data(Json::objectValue);
  data["session"] = session;
  data["callId"] = callId;
  data["hostCall"] = hostCall;
  data["status"] = 1;
  data["data"] = jsonToString(inner);
  return signal(12439, data);
}

std::string YMessageSerializer::serializeGroupShareScreen(
    int hostCall, int callId, int status, const std::shared_ptr<YPingUserData>& user,
    int shareScreenId) const {
  const YPingUserData& u = userOrDefaults(user);
  Json::Value inner(Json::objectValue);
  inner["shareScreenId"] = shareScreenId;
  Json::Value data(Json::objectValue);
  data["hostCall"] = hostCall;
  data["callId"] = callId;
  data["status"] = status;
  data["userId"] = u.userId;
  data["audioState"] = u.audioState;
  data["videoState"] = u.videoState;
  data["data"] = jsonToCompactString(inner);
  return signal(12044, data);
}

std::string YMessageSerializer::serializeLogEndCallGroup(int hostCall, int callId, int8_t type,
                                                         const std::vector<std::string>& partners,
                                                         int status, const std::string& data,
                                                         int duration, int64_t joinTime) const {
  Json::Value d(Json::objectValue);
  d["hostCall"] = hostCall;
  d["callId"] = callId;
  d["callType"] = groupCallTypeToWire(type);
  partnersToText(d, partners);
  d["status"] = status;
  d["data"] = data;
  d["duration"] = duration;
  d["joinTime"] = Json::Int64(joinTime);
  return signal(12446, d);
}

namespace {

Json::Value userStateData(int hostCall, int callId, const YPingUserData& u) {
  Json::Value data(Json::objectValue);
  data["hostCall"] = hostCall;
  data["callId"] = callId;
  data["userId"] = u.userId;
  data["callState"] = u.callState;
  data["audioState"] = u.audioState;
  data["videoState"] = u.videoState;
  return data;
}

}  // namespace

std::string YMessageSerializer::serializePing(int hostCall, int callId,
                                              const std::shared_ptr<YPingUserData>& user) const {
  return signal(12097, userStateData(hostCall, callId, userOrDefaults(user)));
}

std::string YMessageSerializer::serializeBroadcast(
    int hostCall, int callId, const std::shared_ptr<YPingUserData>& user) const {
  return signal(12098, userStateData(hostCall, callId, userOrDefaults(user)));
}

std::string YMessageSerializer::serializeUploadLogGroup(int callId, int hostCall, int duration,
                                                        int64_t joinTime,
                                                        const std::string& fileName,
                                                        int logType, int ownerId) const {
  Json::Value data(Json::objectValue);
  data["callId"] = callId;
  data["hostCall"] = hostCall;
  data["duration"] = duration;
  data["joinTime"] = Json::Int64(joinTime);
  data["fileName"] = fileName;
  data["logType"] = logType;
  data["ownerId"] = ownerId;
  return message("request", "uploadLogGroup", data);
}

}  // namespace rora_call
