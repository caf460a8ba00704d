/*
 * Turns parsed JSON signals into plain records, each constructor picking out its own fixed set of
 * keys through the helpers of kjson.h. The constructors do not test whether a scalar key was
 * found, so the defaults in the header matter, and a field that no line here reads keeps its
 * default after construction. A member's state arrives in two ways, as an element of the ping's
 * list or through a join signal; both end as the same kind of record, so the two comparison
 * methods can set one against the other.
 */
#include "kestro_process/source/kestro_common/data/signaldata.h"

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

YPartnerState::YPartnerState(const Json::Value& value) {
  getJsonUIntOrString("id", value, id);
  getJsonString("name", value, name);
  getJsonString("avatar", value, avatar);
  getJsonBool("isOwner", value, isOwner);
  getJsonInt("audio", value, audio);
  getJsonInt("video", value, video);
  getJsonInt64("lastActive", value, lastActive);
  getJsonString("userId", value, userId);
  getJsonInt("raiseHand", value, raiseHand);
  getJsonInt("shareScreenConfig", value, shareScreenConfig);
  // Read last into the same field as "userId", so a noiseId that is present takes its place.
  // Swapping the two reads would change which identity wins.
  getJsonString("noiseId", value, userId);
}

// Gives a member who has just joined the same record that a ping would. The result is never null:
// a null join yields one with the defaults. The join's profileId becomes userId, and lastActive
// stays 0 because the join record has no such field.
std::shared_ptr<YPartnerState> YPartnerState::fromSignal(
    const std::shared_ptr<YNewPeerJoinData>& join) {
  auto state = std::make_shared<YPartnerState>();
  if (!join) return state;
  state->id = join->id;
  state->userId = join->profileId;
  state->name = join->name;
  state->avatar = join->avatar;
  state->isOwner = join->isOwner;
  state->audio = join->audio;
  state->video = join->video;
  state->raiseHand = join->raiseHand;
  state->shareScreenConfig = join->shareScreenConfig;
  return state;
}

// Neither this method nor mediaStateDiffers looks at userId, raiseHand or shareScreenConfig, so a
// change in those alone goes unreported by both.
bool YPartnerState::profileDiffers(const YPartnerState& other) const {
  return avatar != other.avatar || name != other.name || isOwner != other.isOwner;
}

bool YPartnerState::mediaStateDiffers(const YPartnerState& other) const {
  return audio != other.audio || video != other.video;
}

YPingData::YPingData(const Json::Value& data) {
  getJsonUInt64("startTimePing", data, startTimePing);
  getJsonUInt64("uTimeMs", data, uTimeMs);
  getJsonString("id", data, roomId);
  const Json::Value* list = jsonMember("listPeer", data);
  // The times and the room id are read before this point, so a ping without a usable list still
  // carries them, with partners empty.
  if (!list || !list->isArray()) {
    KLOG_ERROR_LIMITED("failed to parse list peer");
    return;
  }
  // An id that throws ends the whole constructor: one such element costs the caller the entire
  // ping, not just that member.
  for (const Json::Value& element : *list) {
    auto state = std::make_shared<YPartnerState>(element);
    // A later element with the same id replaces the earlier one. The key is the id's unsigned
    // form, so an id of -1 would be filed under 4294967295; lookups need the same cast.
    partners[static_cast<uint32_t>(state->id)] = state;
  }
}

YNewPeerJoinData::YNewPeerJoinData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonString("roomId", data, roomId);
  getJsonString("name", data, name);
  getJsonString("avatar", data, avatar);
  getJsonInt("audio", data, audio);
  getJsonInt("video", data, video);
  getJsonBool("isOwner", data, isOwner);
  getJsonInt("raiseHand", data, raiseHand);
  getJsonInt("shareScreenConfig", data, shareScreenConfig);
  const Json::Value* profile = jsonMember("profile", data);
  // Without a profile object profileId stays empty, and fromSignal then passes on an empty userId.
  if (profile && profile->isObject()) {
    getJsonUIntOrString("type", *profile, profileType);
    getJsonString("id", *profile, profileId);
  }
}

YPeerMuteDeviceData::YPeerMuteDeviceData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonString("roomId", data, roomId);
  getJsonBool("mute", data, mute);
}

YPeerLeaveMeetingData::YPeerLeaveMeetingData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonString("roomId", data, roomId);
  getJsonString("name", data, name);
  getJsonString("avatar", data, avatar);
}

YHostEndMeetingData::YHostEndMeetingData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonString("roomId", data, roomId);
}

YHostMuteData::YHostMuteData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonUIntOrString("receiver", data, receiver);
  getJsonString("roomId", data, roomId);
  getJsonBool("mute", data, mute);
  getJsonInt("subCmd", data, subCmd);
}

YPeerReqUnmuteData::YPeerReqUnmuteData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonString("roomId", data, roomId);
  getJsonInt("subCmd", data, subCmd);
}

YHostKickPeerData::YHostKickPeerData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonUIntOrString("receiver", data, receiver);
  getJsonString("roomId", data, roomId);
}

YHostMuteAllData::YHostMuteAllData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonString("roomId", data, roomId);
  getJsonInt("subCmd", data, subCmd);
}

YPeerShareScreenData::YPeerShareScreenData(const Json::Value& data) {
  getJsonUIntOrString("id", data, id);
  getJsonInt("status", data, status);
  getJsonString("roomId", data, roomId);
}

YCallSettingData::YCallSettingData(const Json::Value& data) {
  getJsonString("roomId", data, roomId);
  const Json::Value* setting = jsonMember("callSetting", data);
  // Copied whole, whatever kind of JSON value it is; without the key callSetting stays JSON null.
  if (setting) callSetting = *setting;
}

std::string textOfDataMember(const Json::Value& value) {
  std::string dataText;
  std::string text;
  // The member "data" is itself JSON written as text, hence the second parse: {"data":
  // "{\"text\":\"hi\"}"} gives "hi". A failed step is not reported; the caller just sees an empty
  // string.
  if (!getJsonString("data", value, dataText)) return text;
  Json::Value parsed;
  if (parseJson(dataText, parsed)) getJsonString("text", parsed, text);
  return text;
}

YTranscriptMsgData::YTranscriptMsgData(const Json::Value& value) {
  getJsonInt("peerId", value, peerId);
  getJsonInt("actionType", value, actionType);
  getJsonString("userFrom", value, userFrom);
  // Shares its target with the line above, so "fromId" has precedence over "userFrom" when both
  // are present.
  getJsonString("fromId", value, userFrom);
  text = textOfDataMember(value);
  getJsonInt("msgId", value, msgId);
  getJsonInt("actionId", value, actionId);
  getJsonString("dName", value, dName);
  getJsonString("avatar", value, avatar);
  getJsonString("ts", value, ts);
}

YTextFromVoiceData::YTextFromVoiceData(const Json::Value& data) {
  getJsonUIntOrString("peerId", data, peerId);
  getJsonInt("actionType", data, actionType);
  getJsonString("userFrom", data, userFrom);
  getJsonString("fromId", data, userFrom);
  getJsonInt("actionId", data, actionId);
  getJsonInt("type", data, type);
  getJsonString("roomId", data, roomId);
  getJsonString("ts", data, ts);
  text = textOfDataMember(data);
  const Json::Value* inner = jsonMember("msg", data);
  // Accepts a nested and a flat form: with no "msg" object the transcript is read from the
  // enclosing message itself. Either way msg is set, so users of the record need no null check
  // after construction.
  msg = std::make_shared<YTranscriptMsgData>(inner && inner->isObject() ? *inner : data);
}

YToggleTranscriptData::YToggleTranscriptData(const Json::Value& data) {
  getJsonInt("enable", data, enable);
  getJsonString("roomId", data, roomId);
  getJsonUIntOrString("peerId", data, peerId);
}

}  // namespace kestro_native
