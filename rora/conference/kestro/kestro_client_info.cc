#include "rora/conference/kestro/kestro_client_info.h"

#include <json/json.h>

#include <cstdint>

#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/groupcall/group_call_peer.h"

namespace rora {
namespace kestro {
namespace {

bool parseInfoObject(const std::string& text, Json::Value& out) { return parseJson(text, out) && out.isObject(); }

int32_t intOr(const Json::Value& object, const char* key, int32_t fallback) {
  int value = 0;
  return getJsonInt(key, object, value) ? value : fallback;
}

}  // namespace

bool readInitInfo(const std::string& clientInfo, MeetingInitInfo& out) {
  Json::Value v;
  if (!parseInfoObject(clientInfo, v)) return false;
  MeetingInitInfo info;
  info.maxWidth = intOr(v, "maxWidth", 0);
  info.maxHeight = intOr(v, "maxHeight", 0);
  info.startAudio = intOr(v, "startAudio", 1) == 1;
  info.startCamera = intOr(v, "startCamera", 0) == 1;
  out = info;
  return true;
}

void beginMeeting(KestroCallController& controller, KestroCallController::CallControllerCallback* peer,
                  KestroCallback* app, std::shared_ptr<PeerStats> stats, const MeetingInitInfo& info) {
  controller.resetCall();
  controller.setActive(true);
  controller.init(peer, app, std::move(stats));
  controller.setStartAudio(info.startAudio);
  controller.setStartCamera(info.startCamera);
  controller.setCallState(KestroCallController::CALLING);
}

bool initClientInfo(KestroCallController& controller, int32_t userId, const std::string& clientInfo,
                    const std::string& serverConfig, GroupRoraConfig& config, bool& syncUser) {
  Json::Value info, server;
  if (!parseInfoObject(clientInfo, info)) {
    RORA_LOG("_initClientInfo clientInfo invalid %s", redactSecrets(clientInfo).c_str());
    return false;
  }
  if (!parseInfoObject(serverConfig, server)) {
    // The session and the SRTP key never reach the log.
    RORA_LOG("_initClientInfo serverConfig invalid %s", redactSecrets(serverConfig).c_str());
    return false;
  }
  std::string osInfo, logFilename;
  getJsonString("osInfo", info, osInfo);
  const int32_t clientVersion = intOr(info, "clientVersion", 0);
  getJsonString("logFilename", info, logFilename);
  const bool slowDevice = intOr(info, "slowDevice", 0) == 1;
  const int32_t startAudioValue = intOr(info, "startAudio", -1);
  const bool startAudio = startAudioValue < 0 ? controller.isStartAudio() : startAudioValue == 1;
  const bool muteAudio = intOr(info, "muteAudio", 0) == 1;
  const int32_t startCameraValue = intOr(info, "startCamera", -1);
  const bool startCamera = startCameraValue < 0 ? controller.isStartCamera() : startCameraValue == 1;
  const bool debugLoopback = intOr(info, "debugLoopback", 0) == 1;
  const bool sync = intOr(info, "syncUser", 0) == 1;

  const Json::Value engine = server["roraConfig"].isObject() ? server["roraConfig"] : Json::Value();
  std::string session;
  getJsonString("session", server, session);
  const Json::Value servers = server["servers"].isArray() ? server["servers"] : Json::Value();
  const int32_t roomId = intOr(server, "roomId", 0);
  const bool host = intOr(server, "host", 0) == 1;

  RORA_LOG("_initClientInfo isHost = %d, roomId = %d, audio = %d, mute = %d, camera = %d, syncUser = %d", host,
           roomId, startAudio, muteAudio, startCamera, sync);
  controller.setHost(host);
  controller.setUserId(userId);
  controller.setRoomId(roomId);
  controller.setDebugLoopback(debugLoopback);
  controller.setLogFilename(logFilename);
  controller.setOsInfo(osInfo);
  controller.setClientVersion(clientVersion);
  controller.setSlowDevice(slowDevice);
  controller.setSession(session);
  controller.setStartAudio(startAudio);
  controller.setMuteAudio(muteAudio);
  controller.setStartCamera(startCamera);
  controller._parseServerList(servers);

  config.parseJson(engine);
  if (controller.isSlowDevice()) config.x264Preset = "ultrafast";
  controller.setConfig(config);
  syncUser = sync;
  int32_t minKbps = 0, maxKbps = 0;
  if (groupcall::layeringBitrateRange(config.groupcall, minKbps, maxKbps)) {
    config.minBitrate = minKbps;
    config.maxBitrate = maxKbps;
  }
  return true;
}

}  // namespace kestro
}  // namespace rora
