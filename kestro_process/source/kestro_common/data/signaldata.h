// Records of the meeting server's signals relayed by the chat client: the periodic ping with the
// members' states, and one record per peer signal. Readers throw JsonConversionError for a peer
// id given as text that holds no decimal number.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

namespace kestro_native {

// Declared ahead because fromSignal names it before its definition; a shared_ptr to an incomplete
// type is enough for that declaration.
struct YNewPeerJoinData;

// One member's state at one moment. It holds plain values with no link to the signal it came from,
// so two snapshots can be kept and compared independently.
struct YPartnerState {
  int id = 0;
  std::string userId;
  std::string name;
  std::string avatar;
  bool isOwner = false;
  int audio = 0;
  int video = 0;
  // Comes from the JSON constructor only; a record made by fromSignal has 0 here, which therefore
  // does not prove inactivity.
  int64_t lastActive = 0;
  int shareScreenConfig = 0;
  int raiseHand = 0;

  YPartnerState() = default;
  explicit YPartnerState(const Json::Value& value);
  static std::shared_ptr<YPartnerState> fromSignal(const std::shared_ptr<YNewPeerJoinData>& join);
  bool profileDiffers(const YPartnerState& other) const;
  bool mediaStateDiffers(const YPartnerState& other) const;
};

struct YPingData {
  std::string roomId;
  uint64_t uTimeMs = 0;
  uint64_t startTimePing = 0;
  // Ordered by ascending unsigned id, one entry per id. The constructor stores no null pointers.
  std::map<uint32_t, std::shared_ptr<YPartnerState>> partners;

  explicit YPingData(const Json::Value& data);
};

struct YNewPeerJoinData {  // 502
  int id = 0;
  int profileType = 0;
  std::string roomId;
  std::string name;
  std::string avatar;
  bool isOwner = false;
  int audio = 0;
  int video = 0;
  int raiseHand = 0;
  int shareScreenConfig = 0;
  // Taken from the nested "profile" object, unlike id, which is the peer id at the top level of
  // the message.
  std::string profileId;

  explicit YNewPeerJoinData(const Json::Value& data);
};

struct YPeerMuteDeviceData {  // 503
  int id = 0;
  std::string roomId;
  bool mute = false;
  // Not read from the message: a new record has 2 here whatever the JSON holds.
  int subCmd = 2;

  explicit YPeerMuteDeviceData(const Json::Value& data);
};

struct YPeerLeaveMeetingData {  // 504
  int id = 0;
  std::string roomId;
  std::string name;
  std::string avatar;

  explicit YPeerLeaveMeetingData(const Json::Value& data);
};

struct YHostEndMeetingData {  // 505
  int id = 0;
  std::string roomId;

  explicit YHostEndMeetingData(const Json::Value& data);
};

struct YHostMuteData {  // 506
  int id = 0;
  int receiver = 0;
  std::string roomId;
  bool mute = false;
  // Here the message can supply the value; 2 is what the field holds before that read.
  int subCmd = 2;

  explicit YHostMuteData(const Json::Value& data);
};

struct YPeerReqUnmuteData {  // 507
  int id = 0;
  std::string roomId;
  int subCmd = 2;

  explicit YPeerReqUnmuteData(const Json::Value& data);
};

struct YHostKickPeerData {  // 508
  int id = 0;
  int receiver = 0;
  std::string roomId;

  explicit YHostKickPeerData(const Json::Value& data);
};

struct YHostMuteAllData {  // 509
  int id = 0;
  std::string roomId;
  // The constructor reads no "mute" key, so a new record says true regardless of the message.
  bool mute = true;
  int subCmd = 2;

  explicit YHostMuteAllData(const Json::Value& data);
};

struct YPeerShareScreenData {  // 510
  int id = 0;
  std::string roomId;
  int status = 1;
  // Stays 1 after construction; of the two numbers only status is read from the message.
  int subCmd = 1;

  explicit YPeerShareScreenData(const Json::Value& data);
};

struct YCallSettingData {  // 512
  Json::Value callSetting;
  std::string roomId;

  explicit YCallSettingData(const Json::Value& data);
};

// Built from either a nested object or a whole voice-text message, so its keys must keep matching
// both layouts.
struct YTranscriptMsgData {
  int peerId = 0;
  int actionType = 0;
  std::string userFrom;
  std::string text;
  int msgId = 0;
  int actionId = 0;
  std::string dName;
  std::string avatar;
  std::string ts;

  explicit YTranscriptMsgData(const Json::Value& value);
};

struct YTextFromVoiceData {  // 551
  int peerId = 0;
  // Set by the constructor in every case, and owned jointly with whoever copies the pointer.
  std::shared_ptr<YTranscriptMsgData> msg;
  int actionType = 0;
  std::string userFrom;
  int actionId = 0;
  int type = 0;
  std::string roomId;
  std::string ts;
  // Decoded from the outer message's own "data". When msg was read from that same level, msg->text
  // holds the same string.
  std::string text;

  explicit YTextFromVoiceData(const Json::Value& data);
};

struct YToggleTranscriptData {  // 553
  int enable = 0;
  std::string roomId;
  int peerId = 0;

  explicit YToggleTranscriptData(const Json::Value& data);
};

// The "text" of the JSON object held as text in the member "data"; empty when there is none.
std::string textOfDataMember(const Json::Value& value);

}  // namespace kestro_native
