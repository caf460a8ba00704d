#include "orlix_call_process/source/ycall/group/engine/enginegrouppeer.h"

#include "orlix_call_process/source/ycall/group/yenginegroupcallback.h"
#include "rora/common/rtc_log.h"

namespace rora_call {

// ------------------------------------------------------------------ events

void EngineGroupCallbackBridge::setTarget(YEngineGroupCallback* target) {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = target;
}

YEngineGroupCallback* EngineGroupCallbackBridge::target() {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_;
}

int EngineGroupCallbackBridge::getNetworkType() {
  YEngineGroupCallback* t = target();
  return t ? t->getNetworkType() : 1;
}

#define BRIDGE(call)                          \
  do {                                        \
    if (YEngineGroupCallback* t = target()) { \
      t->call;                                \
    }                                         \
  } while (0)

void EngineGroupCallbackBridge::onCallConfirmed() { BRIDGE(onCallConfirmed()); }
void EngineGroupCallbackBridge::onCallEnd() { BRIDGE(onCallEnd()); }
void EngineGroupCallbackBridge::onCallInit() { BRIDGE(onCallInit()); }
void EngineGroupCallbackBridge::onCallAutoHangup() { BRIDGE(onCallAutoHangup()); }
void EngineGroupCallbackBridge::onCallInitMeetingFailed(int code) { BRIDGE(onInitMeetingFailed(code)); }
void EngineGroupCallbackBridge::onInitYrtpFailed(int code) { BRIDGE(onInitYrtpFailed(code)); }
void EngineGroupCallbackBridge::onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) {
  BRIDGE(onInitYrtpWithServer(rtp, rtcp));
}
void EngineGroupCallbackBridge::onMeetingEnded(int reason) { BRIDGE(onMeetingEnded(reason)); }
void EngineGroupCallbackBridge::onCallErr(int code) { BRIDGE(onCallErr(code)); }
void EngineGroupCallbackBridge::onCallQualityChanged(int32_t partnerId, int level, int reserved) {
  BRIDGE(onGroupEvent11(partnerId, level, reserved));
}
void EngineGroupCallbackBridge::onCallAudioState(int32_t partnerId, int state) {
  BRIDGE(onCallAudioState(partnerId, state));
}
void EngineGroupCallbackBridge::onCallVideoState(int32_t partnerId, int state) {
  BRIDGE(onCallVideoState(partnerId, state));
}
void EngineGroupCallbackBridge::onVideoSizeChange(int32_t partnerId, int width, int height) {
  BRIDGE(onGroupEvent14(partnerId, width, height));
}
void EngineGroupCallbackBridge::onLocalVideoSizeChange(int width, int height) {
  BRIDGE(onGroupEvent15(width, height));
}
void EngineGroupCallbackBridge::onPartnerStateChanged(int32_t partnerId, int state) {
  BRIDGE(onGroupEvent16(partnerId, state));
}
void EngineGroupCallbackBridge::onPartnerJoined(int32_t partnerId) { BRIDGE(onGroupEvent17(partnerId)); }
void EngineGroupCallbackBridge::onPartnerSpeakingStateChanged(const std::string& json) {
  BRIDGE(onPartnerSpeakingStateChanged(json));
}
void EngineGroupCallbackBridge::onPartnerSignal(int32_t a, int32_t b) { BRIDGE(onGroupEvent19(a, b)); }
void EngineGroupCallbackBridge::onCallStatsText(const std::string& text) { BRIDGE(onCallStats(text)); }
void EngineGroupCallbackBridge::onLocalVideoFrame(const webrtc::VideoFrame& frame) { BRIDGE(onLocalVideoFrame(frame)); }
void EngineGroupCallbackBridge::onShareScreenFrame(const webrtc::DesktopFrame& frame) {
  BRIDGE(onShareScreenFrame(&frame));
}
void EngineGroupCallbackBridge::onShareWindowList(const WindowList& list) { BRIDGE(onWindowListChanged(list)); }
void EngineGroupCallbackBridge::onShareScreenList(const WindowList& list) { BRIDGE(onScreenListChanged(list)); }
void EngineGroupCallbackBridge::reserved28() { BRIDGE(onGroupEvent28()); }
void EngineGroupCallbackBridge::reserved29(int) { BRIDGE(onShareScreenRefused()); }
void EngineGroupCallbackBridge::onShareCaptureEvent() { BRIDGE(onShareScreenStopped()); }
void EngineGroupCallbackBridge::onPartnerVideoFrame(int32_t partnerId, const webrtc::VideoFrame& frame) {
  BRIDGE(onPartnerVideoFrame(partnerId, frame));
}
void EngineGroupCallbackBridge::onVidDeviceConnected(const VideoDevice& device) { BRIDGE(onVidDeviceConnected(device)); }
void EngineGroupCallbackBridge::onVidDeviceDisconnected(const VideoDevice& device) {
  BRIDGE(onVidDeviceDisconnected(device));
}
void EngineGroupCallbackBridge::onRecordDeviceConnected(const AudioDevice& device) {
  BRIDGE(onRecordDeviceConnected(device));
}
void EngineGroupCallbackBridge::onRecordDeviceDisconnected(const AudioDevice& device) {
  BRIDGE(onRecordDeviceDisconnected(device));
}
void EngineGroupCallbackBridge::onPlayoutDeviceConnected(const AudioDevice& device) {
  BRIDGE(onPlayoutDeviceConnected(device));
}
void EngineGroupCallbackBridge::onPlayoutDeviceDisconnected(const AudioDevice& device) {
  BRIDGE(onPlayoutDeviceDisconnected(device));
}
void EngineGroupCallbackBridge::onCurrentRecordDeviceChanged(const AudioDevice& device, int value) {
  BRIDGE(onCurrentRecordDeviceChanged(device, value));
}
void EngineGroupCallbackBridge::onCurrentPlayoutDeviceChanged(const AudioDevice& device, int value) {
  BRIDGE(onCurrentPlayoutDeviceChanged(device, value));
}
void EngineGroupCallbackBridge::onCurrentVideoDeviceChanged(const VideoDevice& device, int value) {
  BRIDGE(onCurrentVideoDeviceChanged(device, value));
}
void EngineGroupCallbackBridge::onRecordDevicePower(int level) { BRIDGE(onRecordDevicePower(level)); }
void EngineGroupCallbackBridge::onPlayoutDevicePower(int level) { BRIDGE(onPlayoutDevicePower(level)); }
void EngineGroupCallbackBridge::onRecordDeviceVolume(int volume) { BRIDGE(onRecordDeviceVolume(volume)); }
void EngineGroupCallbackBridge::onPlayoutDeviceVolume(int volume) { BRIDGE(onPlayoutDeviceVolume(volume)); }
void EngineGroupCallbackBridge::onDeviceAvailability(int deviceType, bool available) {
  BRIDGE(onDeviceAvailable(deviceType, available));
}
void EngineGroupCallbackBridge::onLocalCameraStateChanged(int state) {
  if (state == 0) BRIDGE(onLocalCameraStopped());
}
void EngineGroupCallbackBridge::onVideoCaptureStalled(int flag) { BRIDGE(onCameraUnusable(flag != 0)); }
void EngineGroupCallbackBridge::onRecordStalled(int flag) { BRIDGE(onMicrophoneUnusable(flag != 0)); }
void EngineGroupCallbackBridge::onPlayoutStalled(int flag) { BRIDGE(onSpeakerUnusable(flag != 0)); }
void EngineGroupCallbackBridge::onMicrophoneSilent(int flag) { BRIDGE(onMicrophoneTooQuiet(flag != 0)); }
void EngineGroupCallbackBridge::onMicrophoneOffReminder() { BRIDGE(onMicOffReminder()); }
void EngineGroupCallbackBridge::onSpeakerOffReminder() { BRIDGE(onSpeakerOffReminder()); }

#undef BRIDGE

// ------------------------------------------------------------------ peer

EngineGroupPeer::EngineGroupPeer(rora::PeerDevices devices)
    : peer_(std::make_unique<rora::groupcall::GroupCallPeer>(std::move(devices))) {}

EngineGroupPeer::~EngineGroupPeer() {
  bridge_.setTarget(nullptr);
  peer_->leaveMeeting(false);
  peer_.reset();
}

void EngineGroupPeer::SetLogLevel(int level) { rora::groupcall::GroupCallPeer::SetLogLevel(level); }
void EngineGroupPeer::startStopVideoCapture(bool start) { peer_->startStopVideoCapture(start); }
void EngineGroupPeer::mute(bool mute) { peer_->mute(mute); }
void EngineGroupPeer::initMeeting(YEngineGroupCallback* callback, const std::string& clientInfo) {
  bridge_.setTarget(callback);
  peer_->initMeeting(&bridge_, clientInfo);
}
void EngineGroupPeer::makeMeeting(int userId, const std::string& clientInfo, const std::string& config) {
  peer_->makeMeeting(userId, clientInfo, config);
}
void EngineGroupPeer::incomingMeeting(YEngineGroupCallback* callback, int userId, const std::string& clientInfo,
                                      const std::string& config) {
  bridge_.setTarget(callback);
  peer_->incomingMeeting(&bridge_, userId, clientInfo, config);
}
void EngineGroupPeer::answerMeeting(const std::string& text) { peer_->answerMeeting(text); }
void EngineGroupPeer::changeToConfirmedMeeting() { peer_->changeToConfirmedMeeting(); }
void EngineGroupPeer::leaveMeeting(bool detachDevices) { peer_->leaveMeeting(detachDevices); }
void EngineGroupPeer::mutePartner(int partnerId, bool mute) { peer_->mutePartner(partnerId, mute); }
void EngineGroupPeer::requestVideoQuality(int partnerId, int8_t qualityId) {
  peer_->requestVideoQuality(partnerId, qualityId);
}
void EngineGroupPeer::updateServerConfig(const std::string& config) { peer_->updateServerConfig(config); }
void EngineGroupPeer::setAllowStartCamera(bool allow) { peer_->setAllowStartCamera(allow); }
void EngineGroupPeer::changeAudioInputDevice(rora::AudioDevicePtr device) { peer_->changeAudioInputDevice(device); }
void EngineGroupPeer::changeAudioOutputDevice(rora::AudioDevicePtr device) { peer_->changeAudioOutputDevice(device); }
void EngineGroupPeer::changeVideoDevice(rora::VideoDevicePtr device) { peer_->changeVideoDevice(device); }
void EngineGroupPeer::setAutoChangeAudioDevice(bool input, bool output) {
  peer_->setAutoChangeAudioDevice(input, output);
}
bool EngineGroupPeer::changeAudioVolume(int a, int b) { return peer_->changeAudioVolume(a, b); }
// Device events reach the session through the call's own callback.
bool EngineGroupPeer::registerDeviceNotifier(YEngineGroupCallback* callback, bool) {
  bridge_.setTarget(callback);
  return true;
}
bool EngineGroupPeer::unRegisterDeviceNotifier() { return true; }
void EngineGroupPeer::notifyPartnerRecordingStateChanged(int partnerId, int state) {
  peer_->notifyPartnerRecordingStateChanged(partnerId, state);
}
void EngineGroupPeer::notifyPartnerVideoCaptureStateChanged(int partnerId, int state) {
  peer_->notifyPartnerVideoCaptureStateChanged(partnerId, state);
}
void EngineGroupPeer::startShareScreen(int screen, const std::string& source, const std::string& extra) {
  startShareScreenEx(screen, -1, source, extra);
}
void EngineGroupPeer::startShareScreenEx(int, int, const std::string&, const std::string&) {
  RORA_LOG_ERROR("screen sharing is not offered by this engine");
}
void EngineGroupPeer::stopShareScreen() { peer_->stopShareScreen(); }
void EngineGroupPeer::setShareScreenExcludedApps(bool, const std::vector<std::string>&, const std::vector<int32_t>&) {}
void EngineGroupPeer::setShareScreenSound(bool on) { peer_->setShareScreenSound(on); }
int EngineGroupPeer::getCallQuality() { return peer_->getCallQuality(); }
int EngineGroupPeer::getStopProgress() { return rora::groupcall::GroupCallPeer::getEndCallState(); }
std::string EngineGroupPeer::getCallStatus() { return peer_->getCallStatus(); }
std::string EngineGroupPeer::getCallSummary(const std::string& text) { return peer_->getCallSummary(text); }
void EngineGroupPeer::getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                                    std::vector<rora::AudioDevicePtr>& speakers) {
  devices_.audio(microphones, speakers);
}
void EngineGroupPeer::getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras) { devices_.video(cameras); }

}  // namespace rora_call
