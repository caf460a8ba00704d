#include "orlix_call_process/source/ycall/1_1/engine/enginepeer.h"

#include "orlix_call_process/source/ycall/1_1/ycallinforecords.h"
#include "orlix_call_process/source/ycall/1_1/yenginecallcallback.h"
#include "rora/common/rtc_log.h"

namespace rora_call {

// ------------------------------------------------------------------ events

void EngineCallbackBridge::setTarget(YEngineCallCallback* target) {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = target;
}

YEngineCallCallback* EngineCallbackBridge::target() {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_;
}

int EngineCallbackBridge::getNetworkType() {
  YEngineCallCallback* t = target();
  return t ? t->getNetworkType() : 1;
}

#define BRIDGE(call)                         \
  do {                                       \
    if (YEngineCallCallback* t = target()) { \
      t->call;                               \
    }                                        \
  } while (0)

void EngineCallbackBridge::onCallStatsJson(const std::string& json) { BRIDGE(onCallStats(json)); }
void EngineCallbackBridge::onLog(const std::string& line) { BRIDGE(onLogLine(line)); }
void EngineCallbackBridge::onCallState(int state) { BRIDGE(onCallState(state)); }
void EngineCallbackBridge::onIncomCall() { BRIDGE(onIncomCall()); }
void EngineCallbackBridge::onMakeCall() { BRIDGE(onMakeCall()); }
void EngineCallbackBridge::onCallAutoHangup() { BRIDGE(onCallAutoHangup()); }
void EngineCallbackBridge::onCallQualityChanged(int quality) { BRIDGE(onCallQualityChanged(quality)); }
void EngineCallbackBridge::onInitYrtpFailed(int code) { BRIDGE(onInitYrtpFailed(code)); }
void EngineCallbackBridge::onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) {
  BRIDGE(onInitYrtpWithServer(rtp, rtcp));
}
void EngineCallbackBridge::onCallAudioState(int code) { BRIDGE(onCallAudioState(code)); }
void EngineCallbackBridge::onCallChangeYRTP(int result, const std::string& rtp, const std::string& rtcp,
                                            const std::string&) {
  BRIDGE(onCallChangeYRTP(result, rtp, rtcp));
}
void EngineCallbackBridge::onCallUpdateP2PStatus(int state, int status) { BRIDGE(onCallUpdateP2PStatus(state, status)); }
void EngineCallbackBridge::onCallVideoState(int code) { BRIDGE(onCallVideoState(code)); }
void EngineCallbackBridge::onCallErr(int code) { BRIDGE(onCallErr(code)); }
void EngineCallbackBridge::onRequestNewServer(int, int, int, int, const std::string& json) {
  BRIDGE(onRequestNewServer(json));
}
void EngineCallbackBridge::onVideoSizeChange(int width, int height, bool local) {
  BRIDGE(onVideoSizeChange(width, height, local));
}
void EngineCallbackBridge::onLocalVideoFrame(const webrtc::VideoFrame& frame) { BRIDGE(onLocalVideoFrame(frame)); }
// The shared screen's local view: the captured pixels as they are (32 bits a pixel).
void EngineCallbackBridge::onLocalFrameBuffer(const webrtc::DesktopFrame& frame) {
  RawVideoFrame raw;
  raw.width = frame.size().width();
  raw.height = frame.size().height();
  raw.stride = frame.stride();
  raw.data = frame.data();
  if (raw.data && raw.width > 0 && raw.height > 0) BRIDGE(onLocalFrameBuffer(raw));
}
void EngineCallbackBridge::onPartnerVideoFrame(int handle, const webrtc::VideoFrame& frame) {
  BRIDGE(onPartnerVideoFrame(handle, frame));
}

void EngineCallbackBridge::onLocalCameraState(int state) {
  if (state == 0) BRIDGE(onLocalCameraStopped());
}
void EngineCallbackBridge::onVideoDeviceStalled(int stalled) { BRIDGE(onCameraUnusable(static_cast<uint8_t>(stalled))); }
void EngineCallbackBridge::onRecordDeviceStalled(int stalled) {
  BRIDGE(onMicrophoneUnusable(static_cast<uint8_t>(stalled)));
}
void EngineCallbackBridge::onPlayoutDeviceStalled(int stalled) {
  BRIDGE(onSpeakerUnusable(static_cast<uint8_t>(stalled)));
}
void EngineCallbackBridge::onRecordDeviceSilent(int silent) {
  BRIDGE(onMicrophoneTooQuiet(static_cast<uint8_t>(silent)));
}
void EngineCallbackBridge::onDeviceAvailabilityChanged(int kind, bool present) {
  BRIDGE(onDeviceState(kind, present ? 1 : 0));
}
void EngineCallbackBridge::onSpeakerOffReminder() { BRIDGE(onSpeakerOffReminder()); }
void EngineCallbackBridge::onVidDeviceConnected(const rora::VideoDevicePtr& d) { BRIDGE(onVidDeviceConnected(d)); }
void EngineCallbackBridge::onVidDeviceDisconnected(const rora::VideoDevicePtr& d) {
  BRIDGE(onVidDeviceDisconnected(d));
}
void EngineCallbackBridge::onRecordDeviceConnected(const rora::AudioDevicePtr& d) {
  BRIDGE(onRecordDeviceConnected(d));
}
void EngineCallbackBridge::onRecordDeviceDisconnected(const rora::AudioDevicePtr& d) {
  BRIDGE(onRecordDeviceDisconnected(d));
}
void EngineCallbackBridge::onPlayoutDeviceConnected(const rora::AudioDevicePtr& d) {
  BRIDGE(onPlayoutDeviceConnected(d));
}
void EngineCallbackBridge::onPlayoutDeviceDisconnected(const rora::AudioDevicePtr& d) {
  BRIDGE(onPlayoutDeviceDisconnected(d));
}
void EngineCallbackBridge::onCurrentRecordDeviceChanged(const rora::AudioDevicePtr& d, bool automatic) {
  BRIDGE(onCurrentRecordDeviceChanged(d, automatic ? 1 : 0));
}
void EngineCallbackBridge::onCurrentPlayoutDeviceChanged(const rora::AudioDevicePtr& d, bool automatic) {
  BRIDGE(onCurrentPlayoutDeviceChanged(d, automatic ? 1 : 0));
}
void EngineCallbackBridge::onCurrentVideoDeviceChanged(const rora::VideoDevicePtr& d, int value) {
  BRIDGE(onCurrentVideoDeviceChanged(d, value));
}
void EngineCallbackBridge::onRecordDeviceLevel(int level) { BRIDGE(onRecordDevicePower(level)); }
void EngineCallbackBridge::onPlayoutDeviceLevel(int level) { BRIDGE(onPlayoutDevicePower(level)); }
void EngineCallbackBridge::onRecordDeviceVolume(int volume) { BRIDGE(onRecordDeviceVolume(volume)); }
void EngineCallbackBridge::onPlayoutDeviceVolume(int volume) { BRIDGE(onPlayoutDeviceVolume(volume)); }
void EngineCallbackBridge::onSpeechWhileMuted() { BRIDGE(onMicOffReminder()); }

#undef BRIDGE

// ------------------------------------------------------------------ records

rora::PeerCallInfo toCallInfo(const YPeerCallConfig& c) {
  rora::PeerCallInfo info;
  info.userId = static_cast<uint32_t>(c.userId);
  info.partnerId = static_cast<uint32_t>(c.partnerId);
  info.callId = static_cast<uint32_t>(c.callId);
  info.sessionId = c.sessionId;
  info.protocol = c.protocol;
  info.videoCall = c.videoCall;
  info.audioOnlyAnswer = c.audioOnlyAnswer;
  info.serverChangeAllowed = c.serverChangeAllowed;
  info.audioFecMode = c.protocolMode;
  info.videoAllowed = c.videoAllowed;
  info.statFilename = c.statFilename;
  info.clientVersion = c.clientVersion;
  info.callConfig = c.settings;
  info.engineConfig = c.engineConfig;
  info.extraInfo = c.extraInfo;
  return info;
}

// ------------------------------------------------------------------ peer

EnginePeer::EnginePeer(rora::PeerDevices devices) : peer_(std::make_unique<rora::Peer>(std::move(devices))) {}

EnginePeer::~EnginePeer() {
  peer_->endCall(false);
  peer_.reset();
}

void EnginePeer::setPacketCaptureFolder(const std::string& folder) { rora::Peer::setPacketCaptureFolder(folder); }
void EnginePeer::SetLogLevel(int level) { rora::Peer::SetLogLevel(level); }
void EnginePeer::setCallState(int state) { peer_->setCallState(state); }
void EnginePeer::stopCapture(bool stop) { peer_->stopCapture(stop); }
void EnginePeer::startShareScreen(const std::string& sourceId) { peer_->startShareScreen(sourceId); }
void EnginePeer::setShareScreenSound(bool on) { peer_->setShareScreenSound(on); }
void EnginePeer::stopShareScreen() { peer_->stopShareScreen(); }
void EnginePeer::mute(bool mute) { peer_->mute(mute); }
void EnginePeer::muteSpeaker(bool mute) { peer_->muteSpeaker(mute); }
bool EnginePeer::checkDevicePrecall(YEngineCallCallback* callback, bool video) {
  bridge_.setTarget(callback);
  return peer_->checkDevicePrecall(&bridge_, video);
}
void EnginePeer::finishCheckDevicePrecall() { peer_->finishCheckDevicePrecall(); }

bool EnginePeer::makeCall(const YPeerCallConfig* config, YEngineCallCallback* callback, const std::string& text) {
  if (!config) return false;
  info_ = toCallInfo(*config);
  bridge_.setTarget(callback);
  return peer_->makeCall(&info_, &bridge_, text);
}

void EnginePeer::incomingCall(const YPeerCallConfig* config, YEngineCallCallback* callback,
                              const YPeerCallerRecord* caller, const std::string& rtp, const std::string& rtcp,
                              const std::string& relays) {
  if (!config || !caller) return;
  info_ = toCallInfo(*config);
  bridge_.setTarget(callback);
  const rora::PartnerCodecInfo codec{caller->codec, caller->extendData};
  peer_->incomingCall(&info_, &bridge_, &codec, rtp, rtcp, relays);
}

void EnginePeer::endCall(bool stopDevices) { peer_->endCall(stopDevices); }

void EnginePeer::updateCallerInfo(const YPeerAnswerRecord* answer) {
  if (!answer) return;
  const rora::PartnerCodecInfo codec{answer->codec, answer->extendData};
  peer_->updateCallerInfo(&codec);
}

void EnginePeer::updateRequestState(int code) { peer_->updateRequestState(code); }
void EnginePeer::updatePartnerPlatform(int platform) { peer_->updatePartnerPlatform(platform); }
void EnginePeer::changeAudioInputDevice(rora::AudioDevicePtr device) { peer_->changeAudioInputDevice(device); }
void EnginePeer::changeAudioOutputDevice(rora::AudioDevicePtr device) { peer_->changeAudioOutputDevice(device); }
void EnginePeer::changeVideoDevice(rora::VideoDevicePtr device) { peer_->changeVideoDevice(device); }
void EnginePeer::setAutoChangeAudioDevice(bool input, bool output) { peer_->setAutoChangeAudioDevice(input, output); }
bool EnginePeer::changeAudioVolume(int input, int output) { return peer_->changeAudioVolume(input, output); }
bool EnginePeer::registerDeviceNotifier(YEngineCallCallback* callback, bool video) {
  if (!peer_->isCallActive()) bridge_.setTarget(callback);
  return peer_->registerDeviceNotifier(&bridge_, video);
}
bool EnginePeer::unRegisterDeviceNotifier() { return peer_->unRegisterDeviceNotifier(); }
int EnginePeer::getCallQuality() { return peer_->getCallQuality(); }
int EnginePeer::getStopProgress() { return peer_->getStepMarker(); }
std::string EnginePeer::getCallStatus() { return peer_->getCallStatus(); }
std::string EnginePeer::getCallSummary(int a, int b, const std::string& text) {
  return peer_->getCallSummary(a, b, text);
}
std::string EnginePeer::getAudioCodecInfo() { return peer_->getAudioCodecInfo(); }
std::string EnginePeer::getExtendData() { return peer_->getExtendData(); }
std::string EnginePeer::getRtpServerAddress() { return peer_->getRtpServerAddress(); }
std::string EnginePeer::getRtcpServerAddress() { return peer_->getRtcpServerAddress(); }
std::string EnginePeer::getCurrentDevices() { return peer_->getCurrentDevices(); }

// The engine's lists: in a call or the device check the running devices' own (the speaker in use
// among them), otherwise what the engine's device scanner reads now.
void EnginePeer::getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                               std::vector<rora::AudioDevicePtr>& speakers, std::vector<rora::VideoDevicePtr>& cameras,
                               rora::AudioDevicePtr& speakerInUse) {
  rora::AudioDevicePtr microphoneInUse;
  rora::VideoDevicePtr cameraInUse;
  peer_->getDeviceList(microphones, microphoneInUse, speakers, speakerInUse);
  peer_->getVideoDeviceList(cameras, cameraInUse);
}
void EnginePeer::getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras, rora::VideoDevicePtr& current) {
  peer_->getVideoDeviceList(cameras, current);
}

}  // namespace rora_call
