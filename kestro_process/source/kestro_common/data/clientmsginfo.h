// Records of the chat client's start-up, local-info, friend-list, join and end messages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "kestro_process/source/kestro_common/data/ycommondata.h"

namespace kestro_native {

// The interface language until the chat client names one: "vi".
std::string defaultLanguage();

// update "init". Throws JsonConversionError for an unreadable "clientVersion" text or device flag.
struct YInitInfo {
  int clientVersion = 0;
  std::string osInfo = "undefined";
  std::string language = defaultLanguage();
  std::string logPath;
  std::string roraLogPath;
  std::shared_ptr<KestroUserInfo> localUser;
  std::shared_ptr<YCallDevice> devices;
  int renderType = 0;
  int userMode = -1;

  explicit YInitInfo(const Json::Value& data);
};

// update "updateLocal".
struct YLocalInfo {
  std::shared_ptr<YCallDevice> devices;
  std::shared_ptr<KestroUserInfo> localUser;
  std::string osInfo;
  std::string language;
  std::string logPath;
  std::string roraLogPath;
  int userMode = -1;

  explicit YLocalInfo(const Json::Value& data);
};

struct YFriendInfo {
  std::string id;
  std::string name;
  std::string avatarUrl;
  bool isKestroUser = false;

  // What lists show and search.
  const std::string& displayName() const { return name; }
};

// response "getFriendList".
struct YFriendListInfo {
  std::map<std::string, std::shared_ptr<YFriendInfo>> friends;

  explicit YFriendListInfo(const Json::Value& data);
};

struct ROraServer {
  std::string rtpAddress;
  std::string rtcpAddress;

  explicit ROraServer(const Json::Value& value);
};

struct YConfigLayout {
  int gridMaxUser = 25;
  int gridMaxUserHigh = 1;
  int gridMaxUserMedium = 4;

  YConfigLayout() = default;
  explicit YConfigLayout(const Json::Value& value);
};

struct YRoomSetting {
  bool hostVideoOn = false;
  bool memberVideoOn = false;
  bool hostAudioOn = false;
  bool memberAudioOn = false;
  bool joinNoHost = false;
  bool enableWaiting = false;
  bool requireLogin = false;
  int shareScreenConfig = 0;  // 2: screen sharing locked by the host
  int allowParticipantChat = 0;

  YRoomSetting() = default;
  explicit YRoomSetting(const Json::Value& value);
};

struct YRoomInfo {
  std::string id;
  std::string name;
  std::string password;
  std::string shareLink;
  int64_t startTime = 0;
  int64_t endTime = 0;
  int64_t timeMs = 0;
  bool repeat = false;
  bool hasTranscript = false;
  bool locked = false;
  // Replaced whole by the meeting's IPC thread while the window reads it: go through host() and
  // setHost() once the room is shared; a published record is never changed in place.
  std::shared_ptr<KestroUserInfo> owner;
  std::shared_ptr<YRoomSetting> setting;

  std::shared_ptr<KestroUserInfo> host() const { return std::atomic_load(&owner); }
  void setHost(std::shared_ptr<KestroUserInfo> user) { std::atomic_store(&owner, std::move(user)); }

  YRoomInfo() = default;
  explicit YRoomInfo(const Json::Value& value);
};

struct YJoinMeetingCallInfo {
  std::string session;
  std::vector<std::shared_ptr<ROraServer>> servers;
  Json::Value serversJson;
  std::string roraConfig;
  uint32_t peerId = 0;
  std::shared_ptr<YConfigLayout> layout;

  explicit YJoinMeetingCallInfo(const Json::Value& value);
};

// request "joinRoom".
struct YJoinMeetingData {
  std::shared_ptr<YJoinMeetingCallInfo> callInfo;
  std::shared_ptr<YRoomInfo> room;
  Json::Value callSetting;
  bool histogramLog = false;
  bool debugLog = false;

  explicit YJoinMeetingData(const Json::Value& data);
};

// request "endCall".
struct YEndCallData {
  std::string reason;
  std::string roomId;

  explicit YEndCallData(const Json::Value& data);
};

}  // namespace kestro_native
