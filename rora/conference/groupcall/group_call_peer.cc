// Structure, meeting operations, media engine set-up, start and stop of the group call peer.
#include "rora/conference/groupcall/group_call_peer.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <limits>
#include <future>
#include <optional>

#include "platform/rtc/logging.h"
#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/event_loop/yevent_manager.h"
#include "rora/media_session/max_packet_size.h"
#include "rora/srtp/srtp_session.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace groupcall {
namespace {

bool parseObject(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &out, &errors)) return false;
  return out.isObject();
}

int intMember(const Json::Value& v, const char* key, int fallback) {
  const Json::Value& m = v[key];
  return m.isInt() ? m.asInt() : fallback;
}

std::string stringMember(const Json::Value& v, const char* key) {
  const Json::Value& m = v[key];
  return m.isString() ? m.asString() : std::string();
}

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

std::atomic<int> g_audioStartPhase{0};
std::atomic<int> g_lastAudioStartError{0};

}  // namespace

int GroupCallPeer::audioStartPhase() { return g_audioStartPhase.load(); }
int GroupCallPeer::lastAudioStartError() { return g_lastAudioStartError.load(); }

void configureGroupCongestion(webrtc::cc::CongestionControllerInterface& controller, const GroupRoraConfig& config) {
  controller.SetPacingFactor(config.gccPacingFactor);
  controller.SetCwndMs(config.gccCwndMs);
  controller.EnablePacketLossTracker(config.gccPlt);
  controller.SetNewLossControl(config.gccNewLossControll);
  controller.SignalNetworkState(0);
}

namespace {

// What the top row of a layer list needs, in kbit/s: with the simulcast kind (2) every row adds its
// rate to those below it, each lower temporal layer taking half the rate of the one above; with the
// layered kind (1) the top row needs its own layer and the one beneath.
int64_t topRowNeedKbps(const VideoLayeringConfig& layering, int temporalNum) {
  int64_t upper = 0;
  if (layering.kind == 2) {
    for (const auto& l : layering.layers)
      for (int j = 0; j < temporalNum; ++j) {
        const int shift = temporalNum - 1 - j;
        // Past 62 halvings nothing is left.
        if (shift < 63) upper += (int64_t{l.bitrate} / 1000) >> shift;
      }
  } else {
    const size_t n = layering.layers.size();
    upper = layering.layers[n - 1].bitrate / 1000;
    if (n > 1) upper += layering.layers[n - 2].bitrate / 1000;
  }
  return upper;
}

// The configuration's padding ratio is any float: the range is held to what a kbit/s figure can be.
int32_t paddedKbps(int64_t kbps, float paddingRatio) {
  const double padded = static_cast<float>(kbps) * (1.0f + paddingRatio);
  const double limit = std::numeric_limits<int32_t>::max();
  return std::isnan(padded) ? 0 : static_cast<int32_t>(std::max(-limit, std::min(limit, padded)));
}

}  // namespace

bool groupBitrateLimits(const GroupRoraConfig& config, int& minKbps, int& maxKbps) {
  const GroupVideoProfile& layers = config.groupcall;
  if ((layers.kind != 1 && layers.kind != 2) || layers.layers.empty()) return false;
  minKbps = layers.layers.front().bitrate / 1000;
  // The top of the layer list: the rate the top quality needs with every layer beneath it.
  const int top = paddedKbps(topRowNeedKbps(layers, std::max<int>(layers.temporalNum, 1)), layers.paddingRatio);
  maxKbps = config.maxBitrate == 0 || config.maxBitrate > top ? top : config.maxBitrate;
  return true;
}

bool layeringBitrateRange(const VideoLayeringConfig& layering, int32_t& minKbps, int32_t& maxKbps) {
  const int mode = layering.kind;
  if ((mode != 1 && mode != 2) || layering.layers.empty() || layering.temporalNum == 0) return false;
  const int64_t lower = mode == 2 ? layering.layers.front().minBitrate / 1000 : 0;
  minKbps = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, lower)));
  maxKbps = paddedKbps(topRowNeedKbps(layering, layering.temporalNum), layering.paddingRatio);
  return true;
}

void applyShareJoinText(const std::string& joinText, std::string& session, GroupRoraConfig& config) {
  if (joinText.empty()) return;
  Json::Value v;
  if (!parseObject(joinText, v)) {
    RORA_LOG_ERROR("startShareScreen: share config invalid");
    return;
  }
  if (v["session"].isString()) session = v["session"].asString();
  const Json::Value& engine = v["roraConfig"];
  if (engine.isObject()) config.parseJson(engine);
  else if (!engine.isNull()) RORA_LOG("Config is not json");
}

GroupCallPeer::GroupCallPeer(PeerDevices devices, GroupPeerOptions options)
    : devices_(std::move(devices)),
      options_(options),
      stats_(std::make_shared<PeerStats>()),
      videoSync_(std::make_shared<webrtc::RtpSyncStatistician>()),
      audioSync_(std::make_shared<webrtc::RtpSyncStatistician>()),
      controller_(options.flavor) {
  std::setlocale(LC_ALL, "C");
  // Done long before a join needs a key.
  prepareSrtpLibrary();
}

GroupCallPeer::~GroupCallPeer() {
  RORA_LOG("Start destroy %s....", options_.logName);
  _stopShareScreenCapture();
  // Running, or prepared by an init that never joined.
  if (peerInitialized_ || udpIOThread_ || videoCoding_ || deviceThread_ || videoCapturer_ || audioDevice_) {
    controller_.setCallState(GroupCallController::DISCONNECT);
    _stopPeer(false);
  }
  deregisterAudioModule();
  qualityController_.reset();
  videoRtpRtcp_.reset();
  audioRtpRtcp_.reset();
  videoCoding_.reset();
  RORA_LOG("Finish destroy %s !!!", options_.logName);
}

// This entry opens no engine log file: one that is open is closed.
void GroupCallPeer::SetLogLevel(int level) { configureEngineLog(level, std::string(), std::string(), 0, false); }

int GroupCallPeer::getEndCallState() { return engineStopStep(); }

std::shared_ptr<PeerStats> GroupCallPeer::stats() const {
  std::lock_guard<std::mutex> g(statsLock_);
  return stats_;
}

// ------------------------------------------------------------------ meeting operations

bool GroupCallPeer::isMeeting() const { return options_.flavor == GroupCallController::Flavor::Meeting; }

void GroupCallPeer::operationLog(const char* format, ...) {
  char text[kLogBufferSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (isMeeting()) RORA_LOG("%s", text);
  else controller_.log("%s", text);
}

int GroupCallPeer::initMeeting(GroupCallback* callback, const std::string& clientInfo) {
  operationLog("initMeeting");
  if (!callback) {
    RORA_LOG_ERROR("Callback invalid");
    return kResultInvalidArgument;
  }
  if (controller_.isActive()) {
    callback->onCallInitMeetingFailed(-1);
    RORA_LOG_ERROR("Init meeting when have another meeting");
    return kResultWrongState;
  }
  Json::Value info;
  if (!parseObject(clientInfo, info)) {
    callback->onCallInitMeetingFailed(-2);
    RORA_LOG_ERROR("initMeeting clientInfo invalid %s", redactSecrets(clientInfo).c_str());
    return kResultInvalidArgument;
  }
  const int width = intMember(info, "maxWidth", 0);
  const int height = intMember(info, "maxHeight", 0);
  const bool startAudio = intMember(info, "startAudio", 0) == 1;
  const bool startCamera = intMember(info, "startCamera", 0) == 1;
  if (isMeeting())
    RORA_LOG("initMeeting with wxh = %dx%d, audio = %d, camera = %d", width, height, startAudio ? 1 : 0,
             startCamera ? 1 : 0);
  else
    RORA_LOG("initMeeting with wxh = %dx%d, isHost = %d, audio = %d, camera = %d", width, height, 1,
             startAudio ? 1 : 0, startCamera ? 1 : 0);
  _newMeetingStats();
  controller_.setActive(true);
  controller_.init(this, callback, stats());
  // The meeting's host flag comes with the join's server configuration.
  if (!isMeeting()) controller_.setHost(true);
  controller_.setStartAudio(true);
  controller_.setStartCamera(startCamera);
  _initPeer(width, height);
  if (width > 0 && height > 0) _startVideoDevice();
  controller_.setCallState(GroupCallController::CALLING);
  return 0;
}

int GroupCallPeer::incomingMeeting(GroupCallback* callback, int userId, const std::string& clientInfo,
                                   const std::string& config) {
  controller_.log("incomingMeeting");
  if (!callback) {
    RORA_LOG_ERROR("Callback invalid");
    return kResultInvalidArgument;
  }
  if (userId == 0) {
    RORA_LOG_ERROR("UserId invalid");
    return kResultInvalidArgument;
  }
  if (controller_.isActive()) {
    callback->onCallInitMeetingFailed(-1);
    RORA_LOG_ERROR("Init meeting when have another meeting");
    return kResultWrongState;
  }
  _newMeetingStats();
  controller_.setActive(true);
  controller_.init(this, callback, stats());
  controller_.setHost(false);
  controller_.setStartAudio(true);
  if (!_initClientInfo(userId, clientInfo, config)) {
    RORA_LOG_ERROR("clientInfo or config is invalid");
    // A refused meeting leaves no active controller behind: the next meeting can be prepared.
    controller_.setActive(false);
    return kResultInvalidArgument;
  }
  _initPeer(config_.maxWidth, config_.maxHeight);
  controller_.setCallState(GroupCallController::RINGRING);
  return 0;
}

int GroupCallPeer::makeMeeting(int userId, const std::string& clientInfo, const std::string& config) {
  operationLog(isMeeting() ? "joinMeeting" : "makeMeeting");
  if (!controller_.isActive()) {
    RORA_LOG_ERROR("This meeting is not active");
    return kResultWrongState;
  }
  if (controller_.getCallState() != GroupCallController::CALLING) {
    RORA_LOG_ERROR("This meeting is wrong state now");
    return kResultWrongState;
  }
  if (userId == 0) {
    RORA_LOG_ERROR(isMeeting() ? "Callback or userId invalid" : "UserId invalid");
    return kResultInvalidArgument;
  }
  if (!_initClientInfo(userId, clientInfo, config)) {
    RORA_LOG_ERROR("clientInfo or config is invalid");
    return kResultInvalidArgument;
  }
  const int rc = _initMediaEngine(config_.maxWidth, config_.maxHeight);
  if (rc != 0) return rc;
  if (captureSizeChanged_) {
    RORA_LOG("Change config video capture, need restart device new %dx%d", captureWidth_.load(),
             captureHeight_.load());
    _stopVideoDevice();
  }
  _startVideoDevice();
  if (!controller_.isStartCamera()) {
    // A join with the camera off also stops a camera the preparation started: left running, it
    // would keep its light on and its frames encoded while the partners are told it is off.
    _stopVideoDevice();
    controller_.setVideoState(0);
  }
  if (options_.startAudioAtJoin) _startAudio();
  installMonitor();
  if (!_createSockets()) {
    RORA_LOG_ERROR("makeMeeting: no socket");
    controller_.reportError(-6);
  }
  controller_.setCallState(GroupCallController::INCOMING);
  return 0;
}

int GroupCallPeer::answerMeeting(const std::string&) {
  controller_.log("answerMeeting");
  if (!controller_.isActive()) {
    controller_.log("This meeting is not active");
    return kResultWrongState;
  }
  if (controller_.getCallState() != GroupCallController::RINGRING) {
    controller_.log("This meeting is wrong state now");
    return kResultWrongState;
  }
  const int rc = _initMediaEngine(config_.maxWidth, config_.maxHeight);
  if (rc != 0) return rc;
  if (captureSizeChanged_) {
    RORA_LOG("Change config video capture, need restart device new %dx%d", captureWidth_.load(),
             captureHeight_.load());
    _stopVideoDevice();
  }
  installMonitor();
  cameraEnabled_ = true;
  _startVideoDevice();
  if (!controller_.isStartCamera()) {
    _stopVideoDevice();
    controller_.setVideoState(0);
  }
  if (!_createSockets()) controller_.reportError(-6);
  controller_.setCallState(GroupCallController::CONNECTING);
  return 0;
}

bool GroupCallPeer::changeToConfirmedMeeting() {
  operationLog(isMeeting() ? "joinMeetingSuccess" : "changeToConfirmedMeeting");
  if (!controller_.isActive()) {
    operationLog("This meeting is not active");
    return false;
  }
  const int state = controller_.getCallState();
  if (state == GroupCallController::NONE || state >= GroupCallController::CONFIRMED) return false;
  // The controller schedules its key-frame job as it reaches CONFIRMED, with the interval it holds
  // then: the configured one is given before, or the job would keep the reset value of 1000 ms.
  controller_.setKeyFrameInterval(config_.keyFrameIntervalMs > 0 ? config_.keyFrameIntervalMs : 1000);
  controller_.setCallState(GroupCallController::CONFIRMED);
  _handleStartCall();
  if (audioDevice_) audioDevice_->resetMicrophoneSilenceTimer();
  return true;
}

bool GroupCallPeer::leaveMeeting(bool detachDevices) {
  RORA_LOG("leaveMeeting detachDevices = %d", detachDevices ? 1 : 0);
  if (!controller_.isActive()) return false;
  // A controller that already said goodbye (the meeting's end or leave) is not asked again.
  const bool result = controller_.getCallState() == GroupCallController::DISCONNECT || controller_.stop();
  releaseMeetingMedia(false);
  return result;
}

void GroupCallPeer::releaseMeetingMedia(bool detachDevices) {
  if (config_.autoModifySpeakerVolume && audioDevice_ && savedSpeakerVolume_ >= 0) {
    audioDevice_->restoreSpeakerVolume(savedSpeakerVolume_);
    savedSpeakerVolume_ = -1;
  }
  _stopPeer(detachDevices);
}

void GroupCallPeer::mute(bool on) {
  if (!audioDevice_) return;
  if (on) {
    audioDevice_->muteMicrophone(true);
    // While the screen is captured here the own video keeps its quality.
    if (config_.muteLimitVQ >= 0 && !hasLocalShareCapturers()) setOwnSendingLimit(config_.muteLimitVQ);
  } else {
    audioDevice_->unmuteMicrophone();
    if (config_.muteLimitVQ >= 0) setOwnSendingLimit(3);
  }
  if (controller_.isActive()) controller_.mute(on);
}

// The own sending limit for a quality level of the own profiles.
void GroupCallPeer::setOwnSendingLimit(int vqType) {
  if (!qualityController_) return;
  const int8_t id = controller_.getOwnQualityByType(vqType);
  qualityController_->setPartnerLimit(id < 0 ? kNoVideoQuality : static_cast<QualityId>(id));
}

void GroupCallPeer::mutePartner(int partnerId, bool on) {
  controller_.mutePartner(partnerId, on);
  if (audioDevice_) audioDevice_->startStopChannelPlayout(partnerId, on);
  auto p = stats()->findPartner(static_cast<uint32_t>(partnerId));
  if (p && videoCoding_) {
    const int video = p->cameraState.get();
    applyAvSync(partnerId, !on && (video == 1 || video == 3));
  }
}

// The group ignores a notification for a partner it has no record of; the meeting makes the record
// first (the application may hear of a partner before its media or the server's announcement).
std::shared_ptr<PartnerStats> GroupCallPeer::notifiedPartner(int partnerId) {
  auto p = stats()->findPartner(static_cast<uint32_t>(partnerId));
  if (p) return p;
  if (!isMeeting()) {
    RORA_LOG_ERROR("partner does not exist? partnerId=%d", partnerId);
    return nullptr;
  }
  RTC_LOG(LS_WARNING) << "partner does not exist? partnerId=" << partnerId;
  onPartnerJoinCall(partnerId);
  return stats()->findPartner(static_cast<uint32_t>(partnerId));
}

void GroupCallPeer::notifyPartnerRecordingStateChanged(int partnerId, int state) {
  RORA_LOG("notifyPartnerRecordingStateChanged: partnerId=%d, recordingState=%d", partnerId, state);
  auto p = notifiedPartner(partnerId);
  if (!p) return;
  // The meeting never plays or syncs the local screen share's own stream.
  int enableSync = state;
  if (isMeeting())
    if (auto share = sharePeer(); share && share->peerId() == partnerId) enableSync = 0;
  p->micState.store(enableSync);
  p->micStateChangedMs.set(currentTimeMs());
  p->lastVoiceTimeMs.store(0);
  if (audioDevice_) audioDevice_->startStopChannelPlayout(partnerId, enableSync == 0);
  if (isMeeting()) controller_.notifyPartnerRecordingState(partnerId, enableSync);
  if (videoCoding_) {
    const int video = p->cameraState.get();
    applyAvSync(partnerId, enableSync == 1 && (video == 1 || video == 3));
  }
}

void GroupCallPeer::notifyPartnerVideoCaptureStateChanged(int partnerId, int state) {
  RORA_LOG("notifyPartnerVideoCaptureStateChanged: partnerId=%d, caputreState=%d", partnerId, state);
  auto p = notifiedPartner(partnerId);
  if (!p) return;
  controller_.onPartnerVideoState(partnerId, state);
  if (videoCoding_) applyAvSync(partnerId, state == 1 && p->micState.load() == 1);
}

void GroupCallPeer::applyAvSync(int32_t partnerId, bool enable) {
  RORA_LOG("SetEnableAudioVideoSync: partnerId=%d, enableSync=%d", partnerId, enable ? 1 : 0);
  if (videoCoding_) videoCoding_->setAvSyncEnabled(static_cast<uint32_t>(partnerId), enable);
}

bool GroupCallPeer::startStopVideoCapture(bool start) {
  if (!videoCapturer_ || !controller_.isActive()) return false;
  operationLog("startStopVideoCapture start = %d", start ? 1 : 0);
  if (videoRtpRtcp_) videoRtpRtcp_->markActivity();
  if (start) {
    operationLog("Resume video capturer");
    // The pause is no capture interval: the next frame starts the count again. Before the restart,
    // since the restarted camera can deliver its first frame before the restart returns.
    stats()->capturePeriod.restartInterval();
    // The camera runs again before the partners hear it is on.
    if (controller_.isStartCamera()) {
      restartCameraDevice();
    } else {
      controller_.setStartCamera(true);
      _startVideoDevice();
    }
    controller_.setVideoState(1);
    if (videoRtpRtcp_ && isMeeting()) {
      // The join set the sending range from the camera layering.
      videoRtpRtcp_->setBitrateLimit(config_.minBitrate, config_.startupBitrate, config_.maxBitrate);
    } else if (videoRtpRtcp_ && config_.groupcall.layerCount > 0) {
      // The range of the quality being sent, as a new sending limit gets it.
      QualityBitrateRange range =
          qualityTableRange(controller_.ownQualityTable(), config_.groupcall.paddingRatio,
                            static_cast<QualityId>(sendingQualityId_.load()));
      if (config_.maxBitrate > 0 && range.maxKbps > config_.maxBitrate) range.maxKbps = config_.maxBitrate;
      if (range.minKbps > 0 && range.maxKbps >= range.minKbps)
        videoRtpRtcp_->setBitrateLimit(range.minKbps, range.maxKbps, range.maxKbps);
    }
    cameraEnabled_ = true;
  } else {
    RORA_LOG("Stop video capturer");
    _stopVideoDevice();
    controller_.setVideoState(0);
    if (videoRtpRtcp_ && congestion_) congestion_->SetAllocatedSendBitrateLimits(0, 0, 0);
  }
  return false;
}

void GroupCallPeer::restartCapture() {
  if (!videoCapturer_ || !controller_.isActive() || controller_.isCameraVideoOff()) return;
  restartCameraDevice();
}

void GroupCallPeer::restartCameraDevice() {
  if (!videoCapturer_) return;
  auto camera = videoCapturer_;
  auto run = [this, camera] {
    RORA_LOG("Restart video device");
    camera->restartCapturer();
    keyFrameIfDue();
  };
  if (deviceThread_) deviceThread_->invoke(run);
}

void GroupCallPeer::setAllowStartCamera(bool allow) {
  RORA_LOG("setAllowStartCamera: %d", allow ? 1 : 0);
  controller_.setStartCamera(allow);
}

void GroupCallPeer::setSpeakerOn(int on) {
  if (controller_.isActive()) controller_.setSpeakerOn(on != 0);
}

bool GroupCallPeer::updateServerConfig(const std::string& serverConfig) {
  RORA_LOG("updateServerConfig");
  controller_.log("updateServerConfig");
  Json::Value v;
  if (!parseObject(serverConfig, v)) {
    const std::string shown = redactSecrets(serverConfig);
    RORA_LOG_ERROR("updateServerConfig serverConfig invalid %s", shown.c_str());
    controller_.log("updateServerConfig serverConfig invalid %s", shown.c_str());
    return false;
  }
  const int bitrate = intMember(v, "audioBitrate", -1);
  int configured = 0;
  if (bitrate >= 1) {
    config_.audioBitrate = bitrate;
    controller_.log("updateServerConfig setEncodeBitrate: %d", bitrate);
    if (audioDevice_) {
      audioDevice_->setEncodeBitrate(bitrate);
      configured = 1;
    }
  }
  // The meeting's statistics file has no audio bitrate record.
  if (!isMeeting()) controller_.logAudioBitrateUpdate(bitrate, configured);
  controller_.log("updateServerConfig done audioBitrate = %d, audioBitrateConfigured = %d", bitrate, configured);
  return true;
}

std::string GroupCallPeer::getCallStatus() const {
  return controller_.isActive() ? controller_.getCallStatusJson() : std::string("{}");
}

int GroupCallPeer::getCallQuality() const { return controller_.isActive() ? controller_.getCallQuality() : -1; }

std::string GroupCallPeer::getCallSummary(const std::string& extra) {
  // The summary tells how the UDP thread's wake-up pipe fared.
  if (!controller_.isTcp()) {
    std::optional<int> reset;
    {
      std::lock_guard<std::mutex> g(udpLock_);
      if (udpIOThread_) reset = udpIOThread_->isSocketReset();
    }
    // Set outside the lock: the controller sends through the UDP thread under its own lock.
    if (reset) controller_.setSummaryFlag(static_cast<int8_t>(*reset));
  }
  return controller_.getCallSummary(extra);
}

// ------------------------------------------------------------------ set-up

bool readJoinTexts(GroupCallController& controller, int userId, const std::string& clientInfo, const std::string& config,
                   GroupRoraConfig& engineConfig, bool& syncUserOut, std::string& engineTextOut) {
  Json::Value info, call;
  if (!parseObject(clientInfo, info)) {
    RORA_LOG_ERROR("_initClientInfo clientInfo invalid %s", redactSecrets(clientInfo).c_str());
    return false;
  }
  if (!parseObject(config, call)) {
    RORA_LOG_ERROR("_initClientInfo serverConfig invalid %s", redactSecrets(config).c_str());
    return false;
  }
  const int callId = intMember(info, "callId", 0);
  const std::string osInfo = stringMember(info, "osInfo");
  const int clientVersion = intMember(info, "clientVersion", 0);
  const std::string logFilename = stringMember(info, "logFilename");
  const bool slowDevice = intMember(info, "slowDevice", 0) == 1;
  const int startAudio = intMember(info, "startAudio", -1);
  const bool muteAudio = intMember(info, "muteAudio", 0) == 1;
  const int startCamera = intMember(info, "startCamera", -1);
  const int loopback = intMember(info, "debugLoopback", 0) & 0xFF;
  const bool syncUser = intMember(info, "syncUser", 0) == 1;
  if (controller.flavor() == GroupCallController::Flavor::Meeting)
    RORA_LOG("_initClientInfo isHost = %d, roomId = %d, audio = %d, mute = %d, camera = %d, syncUser = %d",
             intMember(call, "host", 0) == 1 ? 1 : 0, intMember(call, "roomId", 0), startAudio, muteAudio ? 1 : 0,
             startCamera, syncUser ? 1 : 0);
  else
    RORA_LOG("_initClientInfo callId = %d, audio = %d, mute = %d, camera = %d, syncUser = %d", callId, startAudio,
             muteAudio ? 1 : 0, startCamera, syncUser ? 1 : 0);
  controller.setUserId(userId);
  controller.setCallId(callId);
  controller.setDebugLoopback(loopback != 0);
  controller.setLogFilename(logFilename);
  controller.setOsInfo(osInfo);
  controller.setClientVersion(clientVersion);
  controller.setSlowDevice(slowDevice);
  controller.setSession(stringMember(call, "session"));
  if (controller.flavor() == GroupCallController::Flavor::Meeting) {
    // The meeting server's configuration names the room and whether the local user hosts it.
    controller.setCallId(intMember(call, "roomId", 0));
    controller.setHost(intMember(call, "host", 0) == 1);
  }
  if (startAudio >= 0) controller.setStartAudio(startAudio == 1);
  controller.setMuteAudio(muteAudio);
  if (startCamera >= 0) controller.setStartCamera(startCamera == 1);
  // Each join's configuration is read over the record the previous one filled: the reading starts
  // from the defaults, and the members the defaults leave alone keep what an earlier one gave. A
  // record of the other flavor starts afresh.
  const bool meetingRecord = controller.flavor() == GroupCallController::Flavor::Meeting;
  if (engineConfig.isMeeting() != meetingRecord)
    engineConfig = meetingRecord ? GroupRoraConfig(GroupRoraConfig::MeetingDefaults{}) : GroupRoraConfig();
  const Json::Value& engine = call["roraConfig"];
  // The meeting's parser takes any value: one that is not an object leaves the defaults and says so;
  // the group call takes the defaults silently then.
  if (engine.isObject() || meetingRecord)
    engineConfig.parseJson(engine);
  else
    engineConfig.setDefaults();
  if (slowDevice) engineConfig.x264Preset = "ultrafast";
  controller.setConfig(engineConfig);
  if (call.isMember("servers")) controller.parseServerList(call["servers"]);
  engineTextOut = engine.isObject() ? compact(engine) : std::string();
  syncUserOut = syncUser;
  int32_t minKbps = 0, maxKbps = 0;
  const bool ranged = controller.flavor() == GroupCallController::Flavor::Meeting
                          ? layeringBitrateRange(engineConfig.groupcall, minKbps, maxKbps)
                          : groupBitrateLimits(engineConfig, minKbps, maxKbps);
  if (ranged) {
    engineConfig.minBitrate = minKbps;
    engineConfig.maxBitrate = maxKbps;
  }
  return true;
}

bool GroupCallPeer::_initClientInfo(int userId, const std::string& clientInfo, const std::string& config) {
  bool syncUser = false;
  if (!readJoinTexts(controller_, userId, clientInfo, config, config_, syncUser, engineConfigText_)) return false;
  syncUser_ = syncUser;
  const int packetSize = config_.maxPacketSize > 0 ? config_.maxPacketSize : options_.maxPayload;
  setMaxPacketSize(packetSize);
  return true;
}

void GroupCallPeer::_newMeetingStats() {
  resetClockBase();
  controller_.resetCall();
  std::lock_guard<std::mutex> g(statsLock_);
  stats_ = std::make_shared<PeerStats>();
}

int GroupCallPeer::_initPeer(int width, int height) {
  // A running meeting's machinery is never replaced under it.
  if (peerInitialized_) {
    RORA_LOG_ERROR("_initPeer: the peer is running");
    return kResultWrongState;
  }
  if (options_.resetCodingFiguresAtInit) {
    VideoGlobalStats::reset();
    VideoGlobalStats::h264DecoderChoice = 0;
    VideoGlobalStats::hevcDecoderMode = 2;
  }
  setEngineStopStep(0);
  keyFrameTimer_.resetStart();
  decoderKeyFrameTimer_.resetStart();
  mediaStarted_ = false;
  audioStarted_ = false;
  g_audioStartPhase = 0;
  g_lastAudioStartError = 0;
  encodeNormalRun_ = encodeLowRun_ = encoderResets_ = 0;
  wasNormal_ = false;
  recordNotActiveCount_ = slowRecordRun_ = slowPlayoutRun_ = slowDeviceResets_ = 0;
  // The encoder check's first second counts the frames of this meeting only.
  lastCapturedFrames_ = capturedFrames_.load();
  lastEncodedFrames_ = encodedFrames_.load();
  {
    // A new meeting's server gives its own time.
    std::unique_lock<std::shared_mutex> g(ntpLock_);
    ntpMapper_.reset();
  }
  {
    std::lock_guard<std::mutex> g(streamsLock_);
    streams_.clear();
  }
  {
    std::lock_guard<std::mutex> g(releasedLock_);
    released_.clear();
    releasedMarkMs_ = -1;
  }
  {
    std::lock_guard<std::mutex> g(framesLock_);
    lastFrames_.clear();
    frameCounts_.clear();
  }
  // Each call's streams take their bandwidth profiles from that call's configuration: the call
  // process keeps one peer for all its group calls, and a later call's "bwProfiles" would otherwise
  // be ignored.
  {
    std::lock_guard<std::mutex> g(layersLock_);
    layerManagers_.clear();
  }
  captureWidth_ = width;
  captureHeight_ = height;
  captureSizeChanged_ = false;
  isOffVideoEncode_ = true;
  renderState_.set(config_.optimizeRender ? 1 : 0);
  frameRateLimiter_.setTargetFps(30);
  {
    std::shared_ptr<WebRtcThread> thread = WebRtcThread::acquire();
    std::lock_guard<std::mutex> g(recoveryLock_);
    deviceThread_ = std::move(thread);
  }
  if (videoCapturer_) videoCapturer_->terminate();
  {
    auto camera = devices_.camera ? devices_.camera() : VideoCapturer::instance();
    std::lock_guard<std::mutex> g(devicePointersLock_);
    videoCapturer_ = std::move(camera);
  }
  if (videoCapturer_) {
    if (!videoCapturer_->initialize()) RORA_LOG_ERROR("Video capturer initialize fail");
    videoCapturer_->setMeetingForm(isMeeting());
    videoCapturer_->setCaptureIssueHandler(this);
    if (selectedCamera_) videoCapturer_->setPreferredDevice(selectedCamera_);
    videoCapturer_->registerCallback(this);
  }
  deregisterAudioModule();
  videoRtpRtcp_.reset();
  videoCoding_.reset();
  congestion_.reset();
  if (congestionThread_) congestionThread_->Stop();
  congestionThread_.reset();
  if (audioDevice_) {
    audioDevice_->stopDevice();
    std::lock_guard<std::mutex> g(devicePointersLock_);
    audioDevice_.reset();
  }
  {
    auto audio = devices_.audioDevice ? devices_.audioDevice() : AudioDevice::instance();
    if (audio) audio->setMeetingEngine(options_.meetingAudioDevice);
    std::lock_guard<std::mutex> g(devicePointersLock_);
    audioDevice_ = std::move(audio);
  }
  eventManager_.reset();
  sendingQualityId_ = -1;
  stopping_ = false;
  cameraEnabled_ = true;
  oversizeDrops_ = 0;
  return 0;
}

WebRtcVideoCoding::EncoderParams GroupCallPeer::encoderParams(const GroupRoraConfig& config) {
  WebRtcVideoCoding::EncoderParams p;
  p.width = config.maxWidth;
  p.height = config.maxHeight;
  p.qpMax = config.qpMax;
  p.qpMin = config.qpMin;
  p.x264Preset = config.x264Preset;
  p.x264Tune = config.x264Tune;
  p.x265Preset.clear();
  p.x265Tune.clear();
  p.startBitrate = config.startupBitrate;
  p.minBitrate = config.minBitrate;
  p.maxBitrate = config.maxBitrate;
  p.maxFramerate = config.codecMaxFps;
  p.encodeThreads = config.encodeThread;
  p.levelH264 = config.levelH264;
  p.profileH264 = config.profileH264;
  p.timebaseEncoding = config.timebaseEncoding;
  p.frameDropper = config.frameDropper;
  p.minVideoDelayMs = config.minVideoDelayMs;
  p.maxVideoDelayMs = config.maxVideoDelayMs;
  p.rateControl = config.rateControl;
  p.videoEncoderFb = config.videoEncoderFb;
  p.incResTime = config.incResTime;
  p.socHwSupport = config.socHwSupport ? 1 : 0;
  p.removeUnusedReceiver = config.removeUnusedReceiver;
  p.resetDecoderOnError = config.resetDecoderOnError;
  p.hwVideoEncoder = config.hwVideoEncoder;
  const GroupVideoProfile& layers = config.groupcall;
  p.codec = layers.codec;
  p.layers.spatialLayers = static_cast<int>(layers.layers.size());
  p.layers.temporalLayers = layers.temporalNum;
  for (const SpatialLayer& l : layers.layers)
    p.layers.layers.push_back(webrtc::SpatialLayer{l.factorNum, l.factorDen, l.bitrate, l.minBitrate,
                                                   static_cast<int>(l.bitrate * (1.0f + layers.paddingRatio)), l.fps,
                                                   l.presetIdx});
  return p;
}

int GroupCallPeer::_initMediaEngine(int width, int height) {
  if (width != captureWidth_.load() || height != captureHeight_.load()) {
    captureWidth_ = width;
    captureHeight_ = height;
    captureSizeChanged_ = true;
  }
  deregisterAudioModule();
  if (!config_.srtpKey.empty() &&
      !createAndInitSRTP(config_.srtpKey, 1, config_.audSrtpNoSeq, config_.srtpNoSeq, controller_.isDebugLoopback())) {
    // A meeting configured with a key does not go on in the clear.
    RORA_LOG_ERROR("call failed: SRTP key set-up");
    controller_.reportError(kGroupErrorSrtpSetup);
    return kGroupErrorSrtpSetup;
  }
  const auto callType = static_cast<webrtc::CallType>(config_.groupcall.kind == 1 ? 1 : 2);
  congestionThread_ = webrtc::ProcessThread::Create("CongestionControllerProcessThread");
  congestionThread_->Start();

  AudioRtpRtcp::Config audioConfig;
  audioConfig.processThread = congestionThread_.get();
  audioConfig.callType = callType;
  audioConfig.syncStatistician = audioSync_;
  audioConfig.alwaysLayeredHistory = options_.alwaysLayeredHistory;
  audioRtpRtcp_ = std::make_shared<AudioRtpRtcp>(audioConfig);
  audioRtpRtcp_->setCallback(this);
  audioRtpRtcp_->setLocalSsrc(static_cast<uint32_t>(controller_.getUserId()));
  audioRtpRtcp_->setFrameTimeMs(config_.maxFT);
  if (config_.audioLevelHeader) audioRtpRtcp_->enableAudioLevelHeader(true);
  // No rapid-sync RTCP report goes out: none of the peer's steps gives the session a partner's
  // playout position to report, so the session has no such sender (the rapid-sync RTP header
  // extension is still registered and sent).

  // The meeting runs the engine's meeting form (decode threads without a wake event among others).
  videoCoding_ = std::make_unique<WebRtcVideoCoding>(callType, audioSync_, videoSync_, isMeeting());
  codingThread_ = videoCoding_->getProcessThread();
  congestion_ = std::make_unique<webrtc::cc::CongestionController>(
      congestionThread_.get(), nullptr, this, nullptr, webrtc::cc::kModeHybrid,
      options_.olderCongestion ? webrtc::cc::CongestionController::Environment::olderEngine()
                               : webrtc::cc::CongestionController::Environment());

  VideoRtpRtcp::Config videoConfig;
  videoConfig.processThread = congestionThread_.get();
  videoConfig.congestionController = congestion_.get();
  videoConfig.videoCoding = videoCoding_.get();
  videoConfig.audioDevice = audioDevice_.get();
  videoConfig.audioSession = audioRtpRtcp_;
  videoConfig.callType = callType;
  videoConfig.syncStatistician = videoSync_;
  videoConfig.alwaysLayeredHistory = options_.alwaysLayeredHistory;
  videoConfig.keepStartOnZero = isMeeting();
  videoConfig.deliverPaddedPayloads = isMeeting();
  videoRtpRtcp_ = std::make_shared<VideoRtpRtcp>(videoConfig);
  videoRtpRtcp_->setCallback(this);
  videoRtpRtcp_->setLocalSsrc(static_cast<uint32_t>(controller_.getUserId()));
  videoCoding_->setRtpRtcpModule(videoRtpRtcp_->payloadRouter());
  videoCoding_->registerCallback(this);
  if (codingThread_ && audioRtpRtcp_->rtpRtcpModule()) {
    codingThread_->RegisterModule(audioRtpRtcp_->rtpRtcpModule());
    audioModuleRegistered_ = true;
  }

  qualityController_ = options_.makeQualityController ? options_.makeQualityController(this)
                                                     : std::make_unique<GroupCallQualityController>(this);
  const QualityProfileList& table = controller_.ownQualityTable();
  if (!table.empty()) {
    sendingQualityId_ = table.back().qualityId;
    if (options_.videoOnRequest)
      // No partner has asked for video yet: the limit starts at no video and is reported now.
      qualityController_->setupConfigs(table, config_.groupcall.maxEncodeAllowMs, config_.groupcall.maxDecodeAllowMs,
                                       kNoVideoQuality);
    else
      qualityController_->setupConfigs(table, config_.groupcall.maxEncodeAllowMs, config_.groupcall.maxDecodeAllowMs);
  }
  if (codingThread_) codingThread_->RegisterModule(qualityController_.get());

  configureGroupCongestion(*congestion_, config_);
  // The decoders made from now on follow this call's configuration.
  VideoGlobalStats::h264HwTimestampFix = config_.h264HwTimestampFix ? 1 : 0;
  VideoGlobalStats::h264DecoderChoice = config_.h264Decoder;
  VideoGlobalStats::socHwVideoDecoder = config_.socHwVideoDecoder ? 1 : 0;
  VideoGlobalStats::svcDecoderMode = config_.svcDecMod;
  VideoGlobalStats::nalHeaderSize = config_.nalHeaderSize;

  videoCoding_->changeEncodeResolution(config_.maxHeight);
  WebRtcVideoCoding::EncoderParams p = encoderParams(config_);
  const GroupVideoProfile& layers = config_.groupcall;
  if ((layers.kind == 1 || layers.kind == 2) && layers.useBwProfile) p.layers.layerSizeProvider = this;
  videoCoding_->setEncoderParams(p);
  videoCoding_->setMaxPayloadSize(static_cast<size_t>(maxPacketSize()));
  if (!videoCoding_->initEncoder()) RORA_LOG_ERROR("_initMediaEngine: the encoder did not initialise");
  videoCoding_->setEncodeBitrate(config_.startupBitrate);
  // The lowest quality is sent until the bitrate allows more.

  VideoRtpRtcp::BweParams bwe;
  bwe.holdToInc = config_.vidBwHoldToInc;
  bwe.holdToIncThreshold = config_.vidBwHldToIncThreshold;
  bwe.bweLimitRate = config_.vidBweLimitRate;
  bwe.bweLimitThreshold = config_.vidBweLimitThreshold;
  bwe.bweMinResetMs = config_.vidBweMinResetMs;
  bwe.holdThresholdKbps = config_.vidThresholdBitrate;
  bwe.stableTimeMs = config_.vidStableTimeMs;
  bwe.holdTimeMs = config_.vidThresholdTimeMs;
  bwe.nackOffTimeMs = config_.vieEmptyOffNackTimeMs;
  bwe.subtractNackOverhead = config_.gccOverheadNack;
  // No suspend thresholds in either form.
  bwe.suspendThresholdKbps = 0;
  bwe.suspendTimeMs = 0;
  bwe.resumeTimeMs = 0;
  const bool meeting = options_.flavor == GroupCallController::Flavor::Meeting;
  if (meeting) {
    // The meeting's record starts with the RTCP time-out pair.
    bwe.rtcpTimeoutMs = config_.noRtcpDecBwTime;
    bwe.decreaseByStep = config_.noRtcpDecByStep;
  }
  videoRtpRtcp_->setBweParams(bwe);
  videoRtpRtcp_->registerPayload(videoCoding_->getCodecSettings());
  for (const webrtc::VideoCodec& codec : videoCoding_->getReceiveCodecs()) videoRtpRtcp_->registerPayload(codec);
  videoRtpRtcp_->setBitrateLimit(config_.minBitrate, config_.startupBitrate, config_.maxBitrate);
  videoRtpRtcp_->setLossThresholds(config_.bweSendSideLowLoss, config_.bweSendSideHighLoss, 0, 0);
  videoRtpRtcp_->clear();
  // No bitrate floor after a source change, in the group call as in the meeting: a drop below the
  // hold threshold is followed at once.
  videoRtpRtcp_->disableBitrateHold();
  congestion_->SetPacingFactor(config_.gccPacingFactor);
  congestion_->SetCwndMs(config_.gccCwndMs);

  if (audioDevice_) {
    audioDevice_->setOpusComplexity(config_.opusComplex);
    stats()->agcGain.set(config_.agcGain);
    AudioDeviceSettings settings = AudioDeviceSettings::fromGroupConfig(config_);
    if (!options_.audioEncodeWorker) settings.encodeWorker = false;
    // The switching chosen before this meeting's device existed applies to it.
    audioDevice_->setFollowDefaultDevices(autoInput_, autoOutput_);
    audioDevice_->setPreferredDevices(selectedMicrophone_, selectedSpeaker_);
    if (!audioDevice_->initialize(settings)) RORA_LOG_ERROR("_initMediaEngine: the audio device did not initialise");
    audioDevice_->setNackEnabled(config_.audioNack);
    const int volume = audioDevice_->getSpeakerVolume();
    if (audioDevice_->getDeviceSpeakerMute() || (volume >= 0 && volume < config_.minVolumeLvlThreshold)) {
      if (config_.autoModifySpeakerVolume) {
        savedSpeakerVolume_ = volume;
        audioDevice_->setSpeakerVolume(-1, config_.minVolumeLvlExpect);
      } else if (GroupCallback* cb = app()) {
        cb->onSpeakerOffReminder();
      }
    }
    audioDevice_->registerCallback(this);
    audioRtpRtcp_->registerSendPayload(audioDevice_->getSendCodec());
    audioRtpRtcp_->registerReceivePayloads(audioDevice_->getSupportedCodecs());
  }

  networkQueue_ = std::make_unique<MediaQueue>("rora_network_queue", this, &GroupCallPeer::_processNetworkPacket, 1,
                                               kNetworkQueueCapacity);
  if (config_.audioEncodeWorker && options_.audioEncodeWorker)
    audioEncodeQueue_ = std::make_unique<AudioQueue>("audio_encode_queue", this, &GroupCallPeer::_encodeAudio, 1, 15);
  // The encode worker is the microphone's way out at the device's pace (the queue holds 150 ms):
  // it runs at the device threads' real-time priority, so a busy machine does not drop its blocks.
  if (audioEncodeQueue_) audioEncodeQueue_->setThreadPriority(rtc::kRealtimePriority);
  networkReceiveJobQueue_ = std::make_unique<SignalQueue>("network_receive_job_queue", this,
                                                          &GroupCallPeer::_processSignal, 1, kReceiveQueueCapacity);
  networkQueue_->start();
  if (audioEncodeQueue_) audioEncodeQueue_->start();
  networkReceiveJobQueue_->start();

  videoCoding_->start();
  if (config_.optimizeIVS) eventManager_ = std::make_shared<YEventManager>();
  peerInitialized_ = true;
  return 0;
}

void GroupCallPeer::installMonitor() {
  // The meeting runs its device checks from its media check (postDeviceChecks).
  if (isMeeting()) return;
  if (deviceWorker_) deviceWorker_->stop();
  deviceWorker_ = std::make_unique<Worker>("monitor_devices_worker", 1000, this, &GroupCallPeer::_monitorDevices);
  deviceWorker_->start();
}

void GroupCallPeer::_handleStartCall() {
  if (mediaStarted_.exchange(true)) return;
  RORA_LOG("_handleStartCall");
  if (audioDevice_) {
    audioDevice_->setFecEnabled(config_.audioFecInband);
    const webrtc::CodecInst current = audioDevice_->getSendCodec();
    if (audioRtpRtcp_ &&
        (current.plfreq != config_.audioSampleRate || static_cast<int>(current.channels) != config_.audioChannel)) {
      RORA_LOG("Current codec %d:%d change to codec = %d:%d", current.plfreq, static_cast<int>(current.channels),
               config_.audioSampleRate, config_.audioChannel);
      audioDevice_->setEncodeOptions(current.plname, config_.audioSampleRate, config_.audioChannel,
                                     config_.audioBitrate);
      audioRtpRtcp_->registerSendPayload(audioDevice_->getSendCodec());
    }
    RORA_LOG("_handleStartCall setEncodeBitrate: %d", config_.audioBitrate);
    audioDevice_->setEncodeBitrate(config_.audioBitrate);
    audioDevice_->setFrameLength(config_.audioFrameTime);
  }
  _startAudio();
  if (controller_.isMuteAudio() && audioDevice_) {
    audioDevice_->muteMicrophone(true);
    // While the screen is captured here the own video keeps its quality.
    if (config_.muteLimitVQ >= 0 && !hasLocalShareCapturers()) setOwnSendingLimit(config_.muteLimitVQ);
    if (controller_.isActive()) controller_.mute(true);
  }
  if (!audioStarted_ && config_.muteLimitVQ >= 0) setOwnSendingLimit(config_.muteLimitVQ);
  if (videoRtpRtcp_) {
    videoRtpRtcp_->clear();
    // The meeting's video source starts now, without a bitrate floor.
    if (options_.flavor == GroupCallController::Flavor::Meeting) {
      videoRtpRtcp_->markActivity();
      videoRtpRtcp_->disableBitrateHold();
    }
  }
}

void GroupCallPeer::_startAudio() {
  if (audioStarted_ || !controller_.isStartAudio()) return;
  const int rc = _startAudioInternal();
  if (rc == 0) {
    audioStarted_ = true;
    if (audioDevice_) stats()->audioDeviceLayer.store(audioDevice_->settings().deviceLayer);
    return;
  }
  // The meeting reports the start step reached and the start's code, then begins again from 0;
  // the group call reports the code with the device's own error.
  const bool meeting = options_.flavor == GroupCallController::Flavor::Meeting;
  auto report = [&](int code) {
    g_lastAudioStartError = code;
    if (!meeting) {
      controller_.logAudioDeviceEvent(code, audioDevice_ ? audioDevice_->getLastDeviceError() : 0, "start audio");
      return;
    }
    controller_.logAudioDeviceEvent(g_audioStartPhase.load(), g_lastAudioStartError.load(), std::string());
    g_audioStartPhase = 0;
    g_lastAudioStartError = 0;
  };
  report(rc);
  if (!audioDevice_) return;
  RORA_LOG_ERROR("Start audio failed, switch to a other device");
  int layer = 0;
  if (audioDevice_->switchAudioDeviceLayer(layer)) {
    stats()->audioDeviceLayer.store(layer);
    controller_.logAudioDeviceSwitch(layer);
    return;
  }
  report(-7);
}

int GroupCallPeer::_startAudioInternal() {
  if (!peerInitialized_ || !audioDevice_) {
    RORA_LOG_ERROR("!_initialized");
    return -4;
  }
  controller_.log("_startAudioInternal");
  if (!isMeeting()) controller_.notifyAudioStarting();
  g_audioStartPhase = 1;
  StopWatch watch;
  watch.start();
  if (!audioDevice_->startRecording()) RORA_LOG_ERROR("Fail to start audio recording");
  g_audioStartPhase = 2;
  controller_.setStartDuration(true, static_cast<int>(watch.elapsedMs()));
  watch.reset();
  watch.start();
  if (!audioDevice_->startPlayout()) {
    RORA_LOG_ERROR("Fail to start audio play out");
    return -5;
  }
  controller_.setStartDuration(false, static_cast<int>(watch.elapsedMs()));
  g_audioStartPhase = 3;
  controller_.log("Start audio return success");
  return 0;
}

void GroupCallPeer::_startVideoDevice() {
  if (!controller_.isStartCamera() || !deviceThread_ || !videoCapturer_) return;
  auto camera = videoCapturer_;
  deviceThread_->invoke([this, camera] {
    if (auto s = stats()) {
      s->captureWidth.set(captureWidth_.load());
      s->captureHeight.set(captureHeight_.load());
    }
    RORA_LOG("Begin start video device");
    if (!camera->startCapture(captureWidth_.load(), captureHeight_.load(), {})) {
      RORA_LOG_ERROR("Fail to first start video capturer");
      onLocalCameraState(0);
    }
    captureSizeChanged_ = false;
  });
}

void GroupCallPeer::_stopVideoDevice() {
  if (!videoCapturer_) return;
  auto camera = videoCapturer_;
  if (deviceThread_) deviceThread_->invoke([camera] { camera->stopCapture(); });
  else camera->stopCapture();
}

void GroupCallPeer::_stopPeer(bool detachDevices) {
  stopping_ = true;
  {
    // The congestion controller's own queue reports until it is destroyed: a report already
    // inside the video session ends before the session, its callbacks and the quality
    // controller go; later ones see stopping_.
    std::lock_guard<std::mutex> g(networkChangeLock_);
  }
  RORA_LOG("_stopPeer: detachDevices=%d", detachDevices ? 1 : 0);
  if (!detachDevices && videoCapturer_) {
    videoCapturer_->registerCallback(nullptr);
    videoCapturer_->setCaptureIssueHandler(nullptr);
  }
  {
    std::lock_guard<std::mutex> g(recoveryLock_);
    if (captureRecovery_.valid()) captureRecovery_.wait();
  }
  if (congestionThread_) congestionThread_->Stop();
  _stopShareScreenCapture();
  dropSharePeer();
  setEngineStopStep(10);
  renderState_.set(kRenderStateStopped);
  setEngineStopStep(11);
  setEngineStopStep(12);
  // The coding threads read the callback until they are stopped.
  if (videoCoding_) {
    videoCoding_->stop();
    videoCoding_->registerCallback(nullptr);
  }
  setEngineStopStep(13);
  if (!detachDevices) _stopVideoDevice();
  setEngineStopStep(14);
  _stopNetworking();
  setEngineStopStep(141);
  qualityController_.reset();
  if (!detachDevices && audioDevice_) {
    audioDevice_->registerCallback(nullptr);
    audioDevice_->stopRecording();
    audioDevice_->stopPlayout();
    audioDevice_->removeAllPartnerChannels();
    audioDevice_->stopDevice();
  }
  setEngineStopStep(142);
  networkReceiveJobQueue_.reset();
  networkQueue_.reset();
  {
    std::lock_guard<std::mutex> g(devicePointersLock_);
    audioDevice_.reset();
  }
  if (!detachDevices && !devices_.audioDevice) AudioDevice::releaseInstance();
  audioEncodeQueue_.reset();
  std::shared_ptr<WebRtcThread> deviceThread;
  {
    // A capture issue reported since the wait above may have started one more recovery; none starts
    // once the thread is gone.
    std::lock_guard<std::mutex> g(recoveryLock_);
    deviceThread.swap(deviceThread_);
    if (captureRecovery_.valid()) captureRecovery_.wait();
  }
  if (deviceThread) {
    // Device checks still queued on the shared thread run (and see stopping_) before the peer goes.
    deviceThread->invoke([] {});
    deviceThread.reset();
    if (!detachDevices) WebRtcThread::release();
  }
  setEngineStopStep(143);
  peerInitialized_ = false;
  mediaStarted_ = false;
  audioStarted_ = false;
  setEngineStopStep(15);
  setEngineStopStep(16);
  std::map<uint32_t, StreamPtr> streams;
  {
    std::lock_guard<std::mutex> g(streamsLock_);
    streams.swap(streams_);
  }
  for (auto& s : streams) s.second->stop();
  {
    std::lock_guard<std::mutex> g(releasedLock_);
    released_.clear();
  }
  setEngineStopStep(161);
  if (!detachDevices && videoCapturer_) videoCapturer_->terminate();
  setEngineStopStep(17);
  {
    std::lock_guard<std::mutex> g(devicePointersLock_);
    videoCapturer_.reset();
  }
  if (!detachDevices && !devices_.camera) VideoCapturer::releaseInstance();
  videoRtpRtcp_.reset();
  audioRtpRtcp_.reset();
  videoCoding_.reset();
  codingThread_ = nullptr;
  congestion_.reset();
  congestionThread_.reset();
  eventManager_.reset();
  engineConfigText_.clear();
  setEngineStopStep(18);
  _releaseSRTP();
  setEngineStopStep(19);
  RORA_LOG("Finish peer stop");
}

// The audio module leaves the coding engine's process thread before either of them goes.
void GroupCallPeer::deregisterAudioModule() {
  if (!audioModuleRegistered_) return;
  if (codingThread_ && audioRtpRtcp_ && audioRtpRtcp_->rtpRtcpModule())
    codingThread_->DeRegisterModule(audioRtpRtcp_->rtpRtcpModule());
  audioModuleRegistered_ = false;
}

void GroupCallPeer::_stopNetworking() {
  setEngineStopStep(1400);
  deregisterAudioModule();
  if (codingThread_ && qualityController_) codingThread_->DeRegisterModule(qualityController_.get());
  setEngineStopStep(1401);
  if (networkReceiveJobQueue_) networkReceiveJobQueue_->stop(200);
  setEngineStopStep(1402);
  if (networkQueue_) networkQueue_->stop(200);
  setEngineStopStep(1403);
  if (audioEncodeQueue_) audioEncodeQueue_->stop(200);
  setEngineStopStep(1404);
  // Destroying the UDP thread joins it: its handler stays set while that thread may still read it.
  // The pacer may be sending through it at this moment; its next send finds none.
  releaseUdpThread();
  setEngineStopStep(1405);
  {
    std::lock_guard<std::mutex> g(tcpLock_);
    if (tcpIOThread_) {
      tcpIOThread_->setHandler(nullptr);
      tcpIOThread_->Stop();
      tcpIOThread_.reset();
    }
    tcpStarted_ = false;
  }
  if (deviceWorker_) {
    deviceWorker_->stop();
    deviceWorker_.reset();
  }
  setEngineStopStep(1406);
}

// ------------------------------------------------------------------ devices

void GroupCallPeer::changeAudioInputDevice(const rtc::scoped_refptr<GenericAudioDevice>& device) {
  if (!device) return;
  makeScanner();
  if (!controller_.isActive()) {
    selectedMicrophone_ = device;
    noteAudioChoice(true, device->name);
    return;
  }
  auto audio = audioDevice_;
  if (!deviceThread_ || !audio) return;
  deviceThread_->invoke([audio, device] { audio->selectRecordDevice(device->name, device->index, device->id); });
  noteAudioChoice(true, device->name);
}

void GroupCallPeer::changeAudioOutputDevice(const rtc::scoped_refptr<GenericAudioDevice>& device) {
  if (!device) return;
  makeScanner();
  if (!controller_.isActive()) {
    selectedSpeaker_ = device;
    noteAudioChoice(false, device->name);
    return;
  }
  auto audio = audioDevice_;
  if (!deviceThread_ || !audio) return;
  deviceThread_->invoke([audio, device] { audio->selectPlayoutDevice(device->name, device->index, device->id); });
  noteAudioChoice(false, device->name);
}

// The meeting keeps the chosen microphone's and speaker's places in the scanner's list and records
// each choice (events 105 and 106); the group call keeps and records only its camera choices.
void GroupCallPeer::noteAudioChoice(bool microphone, const std::string& name) {
  if (!isMeeting()) return;
  if (microphone)
    selectedRecordIndex_ = scanner_->findRecordDeviceIndex(name);
  else
    selectedPlayoutIndex_ = scanner_->findPlayoutDeviceIndex(name);
  controller_.onDeviceEvent(microphone ? 105 : 106);
}

void GroupCallPeer::changeVideoDevice(const VideoDevicePtr& device) {
  if (!device) return;
  makeScanner();
  // The scanner knows its cameras by name; the meeting looks the choice up by its name.
  const std::string& key = options_.flavor == GroupCallController::Flavor::Meeting ? device->name : device->id;
  if (!controller_.isActive()) {
    selectedCamera_ = device;
    selectedVideoIndex_ = scanner_->findVideoDeviceIndex(key);
    controller_.onDeviceEvent(107);
    return;
  }
  auto camera = videoCapturer_;
  if (!deviceThread_ || !camera) return;
  deviceThread_->invoke([camera, device] { camera->selectDevice(device); });
  selectedVideoIndex_ = scanner_->findVideoDeviceIndex(key);
  controller_.onDeviceEvent(107);
}

bool GroupCallPeer::changeAudioVolume(int input, int output) {
  if (!audioDevice_) return false;
  audioDevice_->setSpeakerVolume(input, output);
  return true;
}

void GroupCallPeer::setAutoChangeAudioDevice(bool input, bool output) {
  autoInput_ = input;
  autoOutput_ = output;
  if (audioDevice_) audioDevice_->setFollowDefaultDevices(input, output);
}

// Made once, by whichever thread first needs it (the device lists are read on any thread).
void GroupCallPeer::makeScanner() {
  std::lock_guard<std::mutex> g(devicePointersLock_);
  if (!scanner_) scanner_ = std::make_unique<DeviceScanner>();
}

void GroupCallPeer::getDeviceList(std::vector<AudioDevicePtr>& microphones, AudioDevicePtr& currentMicrophone,
                                  std::vector<AudioDevicePtr>& speakers, AudioDevicePtr& currentSpeaker) {
  currentMicrophone = nullptr;
  currentSpeaker = nullptr;
  microphones.clear();
  speakers.clear();
  if (controller_.isActive()) {
    std::shared_ptr<AudioDevice> audio;
    {
      std::lock_guard<std::mutex> g(devicePointersLock_);
      audio = audioDevice_;
    }
    if (audio) audio->listDevices(microphones, speakers, currentMicrophone, currentSpeaker);
    return;
  }
  makeScanner();
  scanner_->updateAudioDevices();
  scanner_->getRecordDevices(microphones);
  scanner_->getPlayoutDevices(speakers);
}

void GroupCallPeer::getVideoDeviceList(std::vector<VideoDevicePtr>& cameras, VideoDevicePtr& currentCamera) {
  currentCamera = nullptr;
  cameras.clear();
  if (controller_.isActive()) {
    std::shared_ptr<VideoCapturer> camera;
    {
      std::lock_guard<std::mutex> g(devicePointersLock_);
      camera = videoCapturer_;
    }
    if (camera) camera->listDevices(cameras, currentCamera);
    return;
  }
  makeScanner();
  scanner_->updateVideoDevices();
  scanner_->getVideoDevices(cameras);
}

bool GroupCallPeer::registerDeviceNotifier(GroupCallback* callback) {
  if (notifierCount_.fetch_add(1) + 1 != 1) {
    notifierCount_.fetch_sub(1);
    return true;
  }
  controller_.init(nullptr, callback, nullptr);
  makeScanner();
  scanner_->registerCallback(this);
  if (deviceWorker_) deviceWorker_->stop();
  deviceWorker_ = std::make_unique<Worker>("notify_devices_worker", 1000, this, &GroupCallPeer::_notifyDevices);
  deviceWorker_->start();
  return true;
}

bool GroupCallPeer::unRegisterDeviceNotifier() {
  if (notifierCount_.fetch_sub(1) - 1 != 0) {
    notifierCount_.fetch_add(1);
    return true;
  }
  if (deviceWorker_) {
    deviceWorker_->stop();
    deviceWorker_.reset();
  }
  if (scanner_) scanner_->registerCallback(nullptr);
  return true;
}

void GroupCallPeer::_notifyDevices(int32_t* extraWaitMs) {
  *extraWaitMs = 1000;
  if (!scanner_) return;
  scanner_->pollAudioDevices();
  scanner_->pollVideoDevices();
}

void GroupCallPeer::onDeviceAvailabilityChanged(int kind, bool available) {
  if (GroupCallback* cb = app()) cb->onDeviceAvailability(kind, available);
}

void GroupCallPeer::onCaptureIssue(int rawVideoType) {
  uint64_t unlogged = 0;
  if (captureIssueLog_.note(currentTimeMs(), unlogged))
    RORA_LOG_ERROR("Failed to convert vidType: %d%s", rawVideoType, RefusalLog::unloggedSuffix(unlogged).c_str());
  // A recovery is running (its stop and start of the camera may wait for this capture thread, so
  // the lock is not taken), or the frame type has none.
  if (cameraIssue_.load()) return;
  std::lock_guard<std::mutex> g(recoveryLock_);
  // The device thread is read under the lock the stop takes it away under. Without one no recovery
  // can run, and the flag stays clear: an issue before the meeting's set-up or after its stop does
  // not block the recoveries of later ones.
  if (!deviceThread_ || cameraIssue_.exchange(true)) return;
  auto thread = deviceThread_;
  // The recovery runs on the device thread, away from the capture thread that reported it; the
  // peer waits for a pending one before it goes.
  captureRecovery_ = std::async(std::launch::async, [this, thread, rawVideoType] {
    thread->invoke([this, rawVideoType] { _restartCaptureWithFormat(rawVideoType); });
  });
}

void GroupCallPeer::_restartCaptureWithFormat(int rawVideoType) {
  std::vector<uint32_t> formats;
  if (!VideoCapturer::fallbackFormats(rawVideoType, formats)) {
    RORA_LOG_ERROR("Failed video type not handled, %d", rawVideoType);
    return;  // the flag stays set: later issues are ignored
  }
  // The set-up may replace the camera meanwhile (under the device pointers' lock).
  std::shared_ptr<VideoCapturer> camera;
  {
    std::lock_guard<std::mutex> g(devicePointersLock_);
    camera = videoCapturer_;
  }
  if (camera) {
    camera->stopCapture();
    camera->startCapture(config_.maxWidth, config_.maxHeight, formats);
  }
  cameraIssue_ = false;
}

DeviceHealth::Reports DeviceHealth::checkAudio(const Audio& seen) {
  Reports out;
  if (seen.microphoneHeld) {
    out.emplace_back(kRecord, record);
  } else if (seen.recordStalled) {
    record = true;
    out.emplace_back(kRecord, true);
  } else {
    record = false;
    out.emplace_back(kRecord, false);
    out.emplace_back(kInput, seen.microphoneSilent);
  }
  if (!seen.speakerHeld) playout = seen.playoutStalled;
  out.emplace_back(kPlayout, playout);
  return out;
}

DeviceHealth::Reports DeviceHealth::checkVideo(bool held, bool stalled) {
  if (!held) camera = stalled;
  return Reports{{kCamera, camera}};
}

void GroupCallPeer::_monitorDevices(int32_t* extraWaitMs) {
  // Audio that runs from files has no device to watch: the group call's monitor then does nothing
  // and asks for no extra wait.
  if (fileAudioDeviceActive()) return;
  *extraWaitMs = 1000;
  std::shared_ptr<AudioDevice> audio;
  std::shared_ptr<VideoCapturer> camera;
  {
    std::lock_guard<std::mutex> g(devicePointersLock_);
    audio = audioDevice_;
    camera = videoCapturer_;
  }
  if (!deviceThread_) return;
  if (!controller_.isConfirmed()) {
    // The statistics tick stores the block rates once the meeting is confirmed; before, the
    // monitor does.
    auto s = stats();
    s->recordFps = AudioDevice::recordBlockRate();
    s->playoutFps = AudioDevice::playoutBlockRate();
  }
  deviceThread_->invoke([this, audio, camera] { _checkDevices(audio, camera); });
}

// The meeting has no device monitor of its own: its once-a-second media check hands the device
// checks to the device thread, without waiting for them (the check runs under the controller's
// state lock).
void GroupCallPeer::postDeviceChecks() {
  std::shared_ptr<AudioDevice> audio;
  std::shared_ptr<VideoCapturer> camera;
  {
    std::lock_guard<std::mutex> g(devicePointersLock_);
    audio = audioDevice_;
    camera = videoCapturer_;
  }
  if (!audio && !camera) return;
  // The stop empties the thread's queue of these before the peer goes (see _stopPeer).
  std::lock_guard<std::mutex> g(recoveryLock_);
  if (deviceThread_ && !stopping_)
    deviceThread_->post([this, audio, camera] {
      if (!stopping_) _checkDevices(audio, camera);
    });
}

void GroupCallPeer::_checkDevices(const std::shared_ptr<AudioDevice>& audio,
                                  const std::shared_ptr<VideoCapturer>& camera) {
  if (audio) {
    // The device lists are read again (devices that came or went are reselected).
    audio->refreshPlayoutDevices();
    audio->refreshRecordDevices();
    // A device that delivers no blocks for several checks is restarted.
    if (config_.checkFpsToRestartAudio == 1)
      audio->autoRestartDevicesIfNoFps(AudioDevice::recordBlockRate(), AudioDevice::playoutBlockRate());
    DeviceHealth::Audio seen;
    seen.microphoneHeld = audio->isMicrophoneMuted();
    if (!seen.microphoneHeld) {
      seen.recordStalled = audio->isRecordStalled(4000);
      seen.microphoneSilent = !seen.recordStalled && audio->isMicrophoneSilentFor(10000);
    }
    seen.speakerHeld = audio->isSpeakerMuted();
    if (!seen.speakerHeld) seen.playoutStalled = audio->checkPlayoutNotActive(4000);
    raiseDeviceReports(health_.checkAudio(seen));
  }
  if (camera) {
    camera->checkDeviceChanges();
    refreshCameraIfNoFrames(*camera, config_.checkFpsToRestartVideo,
                            !cameraEnabled_ || controller_.isCameraVideoOff(), frameRateLimiter_.inputFps());
    const bool held = camera->isStopped();
    raiseDeviceReports(health_.checkVideo(held, !held && camera->isCapturerNotActiveFor(4000)));
  }
}

void GroupCallPeer::raiseDeviceReports(const DeviceHealth::Reports& reports) {
  for (const auto& r : reports) {
    const int flag = r.second ? 1 : 0;
    switch (r.first) {
      case DeviceHealth::kCamera:
        onVideoCaptureStalled(flag);
        break;
      case DeviceHealth::kRecord:
        onRecordStalled(flag);
        break;
      case DeviceHealth::kPlayout:
        onPlayoutStalled(flag);
        break;
      case DeviceHealth::kInput:
        onMicrophoneSilent(flag);
        break;
    }
  }
}

// ------------------------------------------------------------------ own virtual operations

void GroupCallPeer::onLocalCameraState(int state) {
  if (GroupCallback* cb = app()) cb->onLocalCameraStateChanged(state);
}
void GroupCallPeer::onVideoCaptureStalled(int flag) {
  if (GroupCallback* cb = app()) cb->onVideoCaptureStalled(flag);
}
void GroupCallPeer::onRecordStalled(int flag) {
  if (GroupCallback* cb = app()) cb->onRecordStalled(flag);
}
void GroupCallPeer::onPlayoutStalled(int flag) {
  if (GroupCallback* cb = app()) cb->onPlayoutStalled(flag);
}
void GroupCallPeer::onMicrophoneSilent(int flag) {
  if (GroupCallback* cb = app()) cb->onMicrophoneSilent(flag);
}

// ------------------------------------------------------------------ screen sharing

int GroupCallPeer::startShareScreen(int peerId, const std::string& source, const std::string& shareConfig) {
  return startShareScreenEx(peerId, -1, source, shareConfig);
}

int GroupCallPeer::startShareScreenEx(int peerId, int sourceNumber, const std::string& source,
                                      const std::string& shareConfig) {
  _stopShareScreenCapture();
  return _startShareScreenPeer(peerId, sourceNumber, source, shareConfig);
}

int GroupCallPeer::_startShareScreenPeer(int peerId, int sourceNumber, const std::string& source,
                                         const std::string& shareConfig) {
  ShareScreenPeerConfig join;
  join.groupConfig = config_;
  join.windowId = sourceNumber;
  join.sourceId = source;
  if (auto camera = videoCapturer_) {
    join.rtpTimestampMode = camera->isRtpTimestampMode();
    join.clockOffset = camera->getClockOffset();
  }
  join.roomId = controller_.getCallId();
  join.session = controller_.getSession();
  join.clientByte = 255;
  join.meetingForm = options_.shareMeetingForm;
  join.host = controller_.isHost();
  join.olderCongestion = options_.olderCongestion;
  applyShareJoinText(shareConfig, join.session, join.groupConfig);
  const GroupServerInfo server = controller_.currentServer();
  join.serverHost = server.rtpIp;
  join.serverPort = static_cast<uint16_t>(server.rtpPort);
  auto next = std::make_shared<ShareScreenPeer>(app(), shareCaptureOptions_);
  {
    std::lock_guard<std::mutex> g(shareCaptureLock_);
    next->setExcludedWindows(excludedApps_, excludedWindowIds_);
  }
  dropSharePeer();
  {
    std::lock_guard<std::mutex> g(sharePeerLock_);
    shareScreenPeer_ = next;
  }
  const int rc = next->join(peerId, join);
  if (rc == 0) RORA_LOG("Start share screen peer succesful !");
  else RTC_LOG(LS_WARNING) << "Start share screen peer error =" << rc;
  return rc;
}

void GroupCallPeer::updateShareServer(const std::string& host, int port) {
  if (auto share = sharePeer()) share->updateServer(host, port);
}

void GroupCallPeer::dropSharePeer() {
  std::shared_ptr<ShareScreenPeer> share;
  {
    std::lock_guard<std::mutex> g(sharePeerLock_);
    share.swap(shareScreenPeer_);
  }
  if (share) share->stop();
}

void GroupCallPeer::stopShareScreen() {
  if (!sharePeer()) return;
  dropSharePeer();
  if (audioDevice_) audioDevice_->stopMicSourceRecording();
}

void GroupCallPeer::setShareScreenSound(bool on) {
  if (!audioDevice_) return;
  if (on) audioDevice_->startMicSourceRecording();
  else audioDevice_->stopMicSourceRecording();
}

void GroupCallPeer::setShareScreenExcludedApps(bool on, const std::vector<std::string>& names,
                                               const std::vector<int32_t>& ids) {
  if (on) {
    {
      std::lock_guard<std::mutex> g(shareCaptureLock_);
      excludedApps_ = names;
      excludedWindowIds_ = ids;
    }
    if (deviceThread_) deviceThread_->invoke([this] { _startShareScreenCapture(); });
  } else if (deviceThread_) {
    deviceThread_->invoke([this] { _stopShareScreenCapture(); });
  }
}

bool GroupCallPeer::hasLocalShareCapturers() const {
  std::lock_guard<std::mutex> g(shareCaptureLock_);
  return localWindowCapturer_ != nullptr;
}

bool GroupCallPeer::sharesLocally() const {
  std::lock_guard<std::mutex> g(shareCaptureLock_);
  return localDesktopCapturer_ != nullptr || (localWindowCapturer_ && localWindowCapturer_->selectedWindowId() != 0);
}

// The local capturers select nothing: their workers only list the shareable windows and screens.
void GroupCallPeer::_startShareScreenCapture() {
  std::lock_guard<std::mutex> g(shareCaptureLock_);
  if (localWindowCapturer_) return;
  CaptureSelection selection;
  selection.rtpTimestampMode = true;
  selection.clockOffset = 0;
  if (auto camera = videoCapturer_) {
    selection.rtpTimestampMode = camera->isRtpTimestampMode();
    selection.clockOffset = camera->getClockOffset();
  }
  localWindowCapturer_ = std::make_unique<ROraWindowCapturer>(this, this, true, excludedApps_, excludedWindowIds_,
                                                              shareCaptureOptions_);
  if (localWindowCapturer_->initialize(selection)) localWindowCapturer_->start();
  localDesktopCapturer_ = std::make_unique<ROraDesktopCapturer>(this, this, true, shareCaptureOptions_);
  localDesktopCapturer_->setMeetingForm(isMeeting());
  if (localDesktopCapturer_->selectScreen(selection)) localDesktopCapturer_->start();
}

void GroupCallPeer::_stopShareScreenCapture() {
  std::unique_ptr<ROraWindowCapturer> window;
  std::unique_ptr<ROraDesktopCapturer> desktop;
  {
    std::lock_guard<std::mutex> g(shareCaptureLock_);
    window = std::move(localWindowCapturer_);
    desktop = std::move(localDesktopCapturer_);
  }
  // Outside the lock: the workers' last callbacks may still be running.
  if (window) {
    window->stop();
    window->release();
  }
  if (desktop) {
    desktop->stop();
    desktop->release();
  }
  window.reset();
  desktop.reset();
}

void GroupCallPeer::onWindowCaptureLost() {
  if (GroupCallback* cb = app()) cb->onShareCaptureEvent();
}

void GroupCallPeer::onDesktopFrame(webrtc::DesktopFrame* frame) {
  if (GroupCallback* cb = app(); cb && frame) cb->onShareScreenFrame(*frame);
}

void GroupCallPeer::onWindowList(DesktopFrameNSP::WindowListMapPtr map) {
  if (GroupCallback* cb = app()) cb->onShareWindowList(map);
}

void GroupCallPeer::onScreenList(DesktopFrameNSP::WindowListMapPtr map) {
  if (GroupCallback* cb = app()) cb->onShareScreenList(map);
}

}  // namespace groupcall
}  // namespace rora
