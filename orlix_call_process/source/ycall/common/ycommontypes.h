// Records of the chat-client link: users, devices, start-up and call requests, the parsed
// message records, and the call status and statistics records. Plain data, filled once by their
// readers and shared by std::shared_ptr.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace rora_call {

// ---------------------------------------------------------------- users and devices

struct YPingUserData {
  int userId = 0;
  int audioState = 0;
  int videoState = 0;
  int callState = 1;
  int64_t lastActivate = 0;
  int type = 0;
  int ownerId = 0;

  YPingUserData() = default;
  explicit YPingUserData(const Json::Value& value);
};

struct YCallUserInfo {
  int userId = 0;
  std::string id;  // text id, also called the noised id
  std::string name;
  std::string avatar;
  std::string extraText;
  std::string aliasName;  // set by a session or a window; empty unless known
  std::shared_ptr<YPingUserData> state = std::make_shared<YPingUserData>();

  YCallUserInfo() = default;
  explicit YCallUserInfo(const Json::Value& value);

  std::string getName() const { return name; }
  std::string getAvatar() const { return avatar; }
};

struct YAudioDevice {
  int id = 0;
  std::string name;
  std::string guid;

  YAudioDevice() = default;
  YAudioDevice(int id, std::string name, std::string guid)
      : id(id), name(std::move(name)), guid(std::move(guid)) {}
  explicit YAudioDevice(const Json::Value& value);
};

struct YVideoDevice {
  std::string id;
  std::string name;

  YVideoDevice() = default;
  YVideoDevice(std::string id, std::string name) : id(std::move(id)), name(std::move(name)) {}
  explicit YVideoDevice(const Json::Value& value);
};

using YAudioDeviceList = std::vector<std::shared_ptr<YAudioDevice>>;
using YVideoDeviceList = std::vector<std::shared_ptr<YVideoDevice>>;

struct YCallDevice {
  using Ptr = std::shared_ptr<YCallDevice>;

  std::shared_ptr<YAudioDevice> defaultMic;
  std::shared_ptr<YAudioDevice> defaultSpeaker;
  std::shared_ptr<YVideoDevice> defaultCamera;
  YAudioDeviceList otherMics;
  YAudioDeviceList otherSpeakers;
  YVideoDeviceList otherCameras;
  bool autoAudioInput = false;
  bool autoAudioOutput = false;
  // Kept by the device inventory; not part of the JSON form.
  int micLevel = 0;
  int micVolume = 255;
  int speakerLevel = 0;
  int speakerVolume = 255;
  bool micUnusable = false;
  bool cameraUnusable = false;
  bool speakerUnusable = false;
  bool micTooQuiet = false;

  YCallDevice() = default;
  explicit YCallDevice(const Json::Value& value);

  Json::Value& toJson(Json::Value& value) const;
  void logDefaults() const;
  void setAudioInput(int id, const std::string& name, const std::string& guid);
  void setAudioOutput(int id, const std::string& name, const std::string& guid);
  void setVideoDevice(const std::string& id, const std::string& name);
};

// What the link needs of the device inventory: its device lists as JSON, written under the
// inventory's own lock. The inventory of call session control implements it.
class YDeviceListSource {
 public:
  virtual ~YDeviceListSource() = default;
  virtual Json::Value& toJsonLocked(Json::Value& value) = 0;
};

// ---------------------------------------------------------------- start-up and call requests

struct YInitInfo {
  int clientVersion = 0;
  std::string osInfo = "undefined";
  std::string language = "vi";
  std::string logPath;
  std::string roraLogPath;  // folder of the call log
  std::string dumpPath;
  std::shared_ptr<YCallUserInfo> local;
  std::shared_ptr<YCallDevice> devices;
  int mainWindowId = 0;
  int renderType = 0;
  int timeoutMakeCall2YRtp = 0;
  int timeoutHandshake = 0;
  int enablePreviewDeviceOutgoing = 1;
  int enablePreviewDeviceIncall = 1;
  int enableUnstableConnecting = 0;

  YInitInfo() = default;
  explicit YInitInfo(const Json::Value& value);
};

struct YGroupInfo {
  std::string name;
  std::string avatar;
  std::string id;
  int maxUsers = 0;

  YGroupInfo() = default;
  explicit YGroupInfo(const Json::Value& value);
};

using YPartnerList = std::vector<std::shared_ptr<YCallUserInfo>>;

struct YMakeCallInfo {
  bool isFirstCall = false;
  int type = 1;
  std::shared_ptr<YGroupInfo> groupInfo;
  YPartnerList partners;

  YMakeCallInfo() = default;
  explicit YMakeCallInfo(const Json::Value& value);
  YMakeCallInfo(const std::shared_ptr<YCallUserInfo>& partner, int type);

  std::string firstPartnerId() const;
  std::shared_ptr<YCallUserInfo> firstPartner() const;
};

struct YAnswerAckInfo {
  int callId = 0;
  YAnswerAckInfo() = default;
  explicit YAnswerAckInfo(const Json::Value& value);
};

struct YCancelInfo {
  int callId = 0;
  YCancelInfo() = default;
  explicit YCancelInfo(const Json::Value& value);
};

struct YConfigLayout {
  int gridMaxUser = 25;
  int gridMaxUserHigh = 1;
  int gridMaxUserMedium = 4;

  YConfigLayout() = default;
  explicit YConfigLayout(const Json::Value& value);
};

// ---------------------------------------------------------------- one-to-one message records

struct YRequestCallResponseInfo {  // recvSignal 401
  int status = 0;
  int protocol = 3;
  int protocolSpare = 3;  // no key of the signal sets it
  int id = 0;
  int fromId = 0;
  int toId = 0;
  bool video = true;
  bool changeYRTP = false;
  bool showDebugInfo = false;
  bool showShareScreenBtn = true;
  bool logDebug = true;
  std::string msg;
  std::string settings;    // JSON text
  std::string roraConfig;  // JSON text
  std::string servers;     // JSON text
  std::string sessId;
};

struct YIncomingCallInfo {  // control act "request"
  int platform = 0;
  int protocol = 3;
  int fec = 3;
  int id = 0;
  int status = 0;
  int uidFrom = 0;
  int uidTo = 0;
  int64_t ts = 0;
  std::string inCallStatus;
  std::string uidN;
  std::string settings;    // JSON text
  std::string roraConfig;  // JSON text
  std::string sessId;
  std::string extendData;
  std::string rtpIP;
  std::string rtcpIP;
  std::string servers;  // JSON text
  std::string avatar;
  std::string Dname;
  std::string codec;
  bool showDebugInfo = false;
  bool showShareScreenBtn = true;
  bool logDebug = false;
  bool video = false;
  bool callType = false;
};

struct YRingingInfo {  // "ring_ring"
  int callId = 0;
  std::string codec;
  std::string params;
};

struct YAnswerInfo {  // "answer"
  int callId = 0;
  int status = 0;
  std::string codec;
  std::string extendData;
  int platform = 2;
};

struct YEndCallInfo {  // "end_call"
  int callId = 0;
  int status = 0;
};

struct OnoffCamMicInfo {  // "onoff_camera", "mute_audio"
  int callId = 0;
  int reason = -1;
  int type = 0;
};

struct OnoffSharescreenInfo {  // "share_screen"
  int callId = 0;
  bool status = false;
};

// ---------------------------------------------------------------- group message records

using YNoiseMap = std::map<std::string, int>;  // noise id -> user id
using YFailureMap = std::map<int, int>;        // user id -> failure value
using YStateList = std::vector<std::shared_ptr<YPingUserData>>;
using YStateMap = std::map<int, std::shared_ptr<YPingUserData>>;

struct YGroupIncomingCallInfo {  // "group_request"
  int platform = 0;
  int id = 0;
  int status = 0;
  int hostCall = 0;
  int fromId = 0;
  int receiverId = 0;
  int maxUsers = 9;
  int groupId = 0;
  int interval = 1000;
  int64_t ts = 0;
  // Called by the group signal parser, which fills it (ymessagedeseralizercallgroup.cc).
  YNoiseMap mapNoiseId;
  YPartnerList partnerInfo;
  std::string inCallStatus;
  std::string session;
  std::string extendData;
  std::string spareText1;  // filled by no key
  std::string spareText2;
  std::string groupName;
  std::string groupNoiseId;
  std::string groupAvatar;
  bool showDebugInfo = false;
  bool logDebug = false;
  bool callType = false;
  std::shared_ptr<YConfigLayout> configLayout = std::make_shared<YConfigLayout>();
  std::string callSetting;  // JSON text
};

struct YGroupRingingInfo {  // "group_ring_ring"
  int id = 0;
  int fromId = 0;
};

struct YGroupAnswerInfo {  // "group_answer"
  int hostCall = 0;
  int id = 0;
  int fromId = 0;
  int status = -1;
  int64_t ts = 0;
  int audioState = 0;
  int videoState = 0;
};

struct YGroupEndCallInfo {  // "group_end_call"
  int hostCall = 0;
  int id = 0;
  int fromId = 0;
  int spareInt = 0;  // filled by no key
  std::string spareText1;
  std::string spareText2;
  std::string spareText3;
};

struct YGroupCancelInfo {  // "group_cancel"
  int hostCall = 0;
  int id = 0;
  int userId = 0;
  std::string spareText1;  // filled by no key
  std::string spareText2;
  std::string spareText3;
};

struct YGroupAddUsersInfo {  // "group_add_user", signal 12435
  int addType = 0;
  int hostCall = 0;
  int id = 0;
  int fromId = 0;
  YPartnerList partnerInfo;
  YFailureMap failedId;
  YNoiseMap noise;
};

struct YGroupAddUserInternal {  // responses "addUser", "addFriend"
  std::vector<std::string> userIds;
  std::vector<std::string> avatars;
};

struct YGroupBroadcast {  // "group_broadcast"
  int callId = 0;
  int hostCall = 0;
  std::shared_ptr<YPingUserData> userState = std::make_shared<YPingUserData>();
};

struct YGroupBroadcastConfig {  // "group_broadcast_config"
  int id = 0;
  int hostCall = 0;
  std::string config;  // JSON text, empty unless an object
};

struct YGroupReqCallRespInfo {  // signal 12433
  int status = 0;
  int protocol = 3;  // filled by no key
  int protocolSpare = 3;
  int callId = 0;
  int spareInt = 0;
  int hostCall = 0;
  int maxUsers = 9;
  int groupId = 0;
  int64_t ts = 0;
  int toId = 0;  // element count of "toId"
  std::string msg;
  YNoiseMap noise;
  YFailureMap failedId;
  bool showDebugInfo = false;
  bool logDebug = true;
  std::string session;
  std::shared_ptr<YConfigLayout> configLayout = std::make_shared<YConfigLayout>();
  std::string callSetting;  // JSON text
};

struct YGroupReqCreateCallRespInfo {  // signal 12434
  int status = 0;
  int hostCall = 0;
  int id = 0;
  int groupId = 0;
  int interval = 1000;
};

struct YGroupResponseAnswerInfo {  // signal 12436
  int64_t ts = 0;
  int hostCall = 0;
  int callId = 0;
  int status = 0;
  YStateList partnerInfo;
};

struct YGroupResponseRingringInfo {  // signal 12439
  int hostCall = 0;
  int callId = 0;
  int status = 0;
};

struct YGroupResponsePing {  // signal 12097
  int callId = 0;
  int hostCall = 0;
  int error = 0;
  YStateMap partnerInfo;
};

struct YGroupResponseShareScreen {  // signal 12044
  int id = 0;
  int hostCall = 0;
  int shareScreenId = 0;
  int status = 0;
  std::string callSetting;  // compact JSON text {"roraConfig", "session"}
};

// Two display options of a call window, taken from a received call record.
struct YShowCallSetting {
  bool showDebugInfo = false;
  bool showShareScreenBtn = true;

  YShowCallSetting() = default;
  explicit YShowCallSetting(const std::shared_ptr<YShowCallSetting>& other);
  explicit YShowCallSetting(const std::shared_ptr<YRequestCallResponseInfo>& info);
  explicit YShowCallSetting(const std::shared_ptr<YIncomingCallInfo>& info);
  explicit YShowCallSetting(const std::shared_ptr<YGroupReqCallRespInfo>& info);
  explicit YShowCallSetting(const std::shared_ptr<YGroupIncomingCallInfo>& info);
};

// ---------------------------------------------------------------- call status and statistics

struct YCallStatusInfo {  // one-to-one call status
  bool active = false;
  bool cameraBack = false;
  bool isImproving = false;
  bool isRoaming = false;
  bool isYrtpConnected = false;
  bool role = false;
  bool type = true;
  int localCameraOff = -1;
  int mediaStatus = -1;
  int partnerCameraOff = -1;
  int poorSide = -1;
  int qualityOverall = -1;
  int duration = -1;
  int state = -1;
  int yrtpInitDuration = -1;
  int lostConnectionSide = -1;
  std::string rtcpAddress;
  std::string rtpAddress;
  std::string sessionId;

  YCallStatusInfo() = default;
  explicit YCallStatusInfo(const std::string& text);
};

struct YCallStatInfo {  // one-to-one call statistics
  int outputBw = 0, inputBw = 0, outputAudioBw = 0, inputAudioBw = 0, audioUpPacketRate = 0,
      audioPacketPerSec = 0, audioDelayEstimate = 0, totalAudioNack = 0, audioNackPktUpload = 0,
      totalVideoNack = 0, videoNackPktUpload = 0, fecTotalSentPacket = 0,
      fecTotalReceivePacket = 0, rtt = 0, audioPacketLoss = 0, remoteVideoLoss = 0,
      totalAudioLoss = 0, outputVideoBw = 0, inputVideoBw = 0, videoUpPacketRate = 0,
      videoPacketPerSec = 0, videoDelayEstimate = 0, sendBwEstimate = 0, remoteBwEstimate = 0,
      sendVideoBitrate = 0;
  // Called by the statistics parser, which fills it (ycommontypes_stats.cc).
  std::string encoderText;
  int vidKeyFrameEncode = 0, videoEncodeTime = 0, encodeFps = 0, encodeWidth = 0,
      encodeHeight = 0;
  // Called by the statistics parser, which fills it (ycommontypes_stats.cc).
  std::string decoderText;
  int vidKeyFrameDecode = 0, videoDecodeTime = 0, captureWidth = 0, captureHeight = 0,
      videoFps = 0, videoWidth = 0, videoHeight = 0, renderQueueSize = 0,
      vidPartnerRenderFps = 0;
  std::string rendererText = "Unknown";
  int inputLevel = 0, outputLevel = 0, inputAudioFrameSize = 0, outputAudioFrameSize = 0;
  std::string inputDeviceText = "Unknown";
  std::string rtpServer, p2pAddress, partnerServer;
  int srtpMode = 0, srtpRTCP = 0;

  YCallStatInfo() = default;
  explicit YCallStatInfo(const std::string& text);
};

struct YGroupCoreStatPartnerInfo {
  std::string text;  // compact overlay text of the partner's statistics
  const std::string& toText() const { return text; }
};

struct YCoreStatInfo {  // group call statistics
  int audioBitrate = 0, audioDelayEstimate = 0, audioEncodeTime = 0, audioFecBwDown = 0,
      audioFecBwUp = 0, audioInputLevel = 0, audioNackBwUpload = 0, audioNackPktUpload = 0,
      audioOutputLevel = 0, audioPacketPerSec = 0, audioRtcpPacketRate = 0, audioRtt = 0,
      audioUpPacketRate = 0, captureFps = 0, captureHeight = 0, captureWidth = 0;
  float congestionRatio = 0;
  int encodeFps = 0, encodeQueueSize = 0, inputAudioBw = 0, inputBw = 0, inputVideoBw = 0;
  // Called by the statistics parser, which fills it (ycommontypes_stats.cc).
  std::vector<int> layerVideoEncodeDelayAvgTimesUs;
  std::vector<int> layerVideoEncodeDelayMaxTimesUs;
  int localFTime = 0, outputAudioBw = 0, outputBw = 0, outputKeyFrameSize = 0,
      outputNormalFrameSize = 0, outputVideoBw = 0, recordFps = 0, remoteAudioLoss = 0,
      remoteBwEstimate = 0, remoteVideoJitter = 0, remoteVideoLoss = 0;
  std::string rtpServer;
  int sendBwEstimate = 0, sendVideoBitrate = 0, targetSpatialId = 0, targetTemporalId = 0,
      totalAudioLoss = 0, totalAudioNack = 0, totalVideoNack = 0, vidDecCodecId = 0,
      vidEncCodecId = 0, vidKeyFrameDecode = 0, vidKeyFrameEncode = 0, videoDelayEstimate = 0,
      videoEncodeDelayAvgTime = 0, videoEncodeDelayMaxTime = 0, videoEncodeTime = 0,
      videoNackBwUpload = 0, videoNackPktUpload = 0, videoPacketPerSec = 0,
      videoRtcpPacketRate = 0, videoRtt = 0, videoUpPacketRate = 0;
  std::map<int, std::shared_ptr<YGroupCoreStatPartnerInfo>> partners;

  YCoreStatInfo() = default;
  explicit YCoreStatInfo(const std::string& text);
};

std::string callStatsToText(const YCallStatInfo& info);
std::string groupStatsToText(const YCoreStatInfo& info);

}  // namespace rora_call
