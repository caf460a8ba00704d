#include "rora/conference/kestro/kestro_callback_adapter.h"

namespace rora {
namespace kestro {

int KestroCallbackAdapter::getNetworkType() { return target_ ? target_->getNetworkType() : 0; }
void KestroCallbackAdapter::onCallConfirmed() {
  if (target_) target_->onCallConfirmed();
}
void KestroCallbackAdapter::onCallEnd() {
  if (target_) target_->onCallEnd();
}
void KestroCallbackAdapter::onCallInit() {
  if (target_) target_->onCallInit();
}
void KestroCallbackAdapter::onCallAutoHangup() {
  if (target_) target_->onCallAutoHangup();
}
void KestroCallbackAdapter::onCallInitMeetingFailed(int code) {
  if (target_) target_->onCallInitMeetingFailed(code);
}
void KestroCallbackAdapter::onInitYrtpFailed(int code) {
  if (target_) target_->onJoinMeetingFailed(code);
}
void KestroCallbackAdapter::onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) {
  if (target_) target_->onCallJoinMeetingSuccess(rtp, rtcp);
}
void KestroCallbackAdapter::onMeetingEnded(int reason) {
  if (target_) target_->onMeetingEnded(static_cast<uint8_t>(reason));
}
void KestroCallbackAdapter::onCallErr(int code) {
  if (target_) target_->onCallErr(code);
}
void KestroCallbackAdapter::onCallQualityChanged(int32_t partnerId, int level, int reserved) {
  if (target_) target_->onNetworkLevel(partnerId, level, reserved);
}
void KestroCallbackAdapter::onCallAudioState(int32_t partnerId, int state) {
  if (target_) target_->onCallAudioState(partnerId, state);
}
void KestroCallbackAdapter::onCallVideoState(int32_t partnerId, int state) {
  if (target_) target_->onCallVideoState(partnerId, state);
}
void KestroCallbackAdapter::onVideoSizeChange(int32_t partnerId, int width, int height) {
  if (target_) target_->onPartnerVideoSizeChanged(partnerId, width, height);
}
void KestroCallbackAdapter::onLocalVideoSizeChange(int width, int height) {
  if (target_) target_->onLocalVideoSizeChanged(width, height);
}
void KestroCallbackAdapter::onPartnerStateChanged(int32_t partnerId, int state) {
  if (target_) target_->onPartnerLeave(partnerId, state);
}
void KestroCallbackAdapter::onPartnerJoined(int32_t partnerId) {
  if (target_) target_->onPartnerJoin(partnerId);
}
void KestroCallbackAdapter::onPartnerSpeakingStateChanged(const std::string& json) {
  if (target_) target_->onActiveSpeakers(json);
}
void KestroCallbackAdapter::onPartnerSignal(int32_t a, int32_t b) {
  if (target_) target_->onActiveSpeakerChanged(a, b);
}
void KestroCallbackAdapter::onCallStats(const groupcall::PeerStats& stats) {
  if (target_) target_->onStatsUpdate(stats);
}
void KestroCallbackAdapter::onCallStatsText(const std::string& text) {
  if (target_) target_->onStatsJson(text);
}
void KestroCallbackAdapter::onUpdateServerResult(int code) {
  if (target_) target_->onUpdateServerResult(code);
}

#define KESTRO_FORWARD(call) \
  do {                       \
    if (target_) target_->call; \
  } while (0)

void KestroCallbackAdapter::onLocalVideoFrame(const webrtc::VideoFrame& frame) {
  KESTRO_FORWARD(onLocalVideoFrame(frame));
}
void KestroCallbackAdapter::onShareScreenFrame(const webrtc::DesktopFrame& frame) {
  KESTRO_FORWARD(onScreenCaptureFrame(frame));
}
void KestroCallbackAdapter::onShareWindowList(const WindowList& list) { KESTRO_FORWARD(onWindowListChanged(list)); }
void KestroCallbackAdapter::onShareScreenList(const WindowList& list) { KESTRO_FORWARD(onScreenListChanged(list)); }
void KestroCallbackAdapter::onShareScreenStarted() { KESTRO_FORWARD(onShareScreenStarted()); }
void KestroCallbackAdapter::onShareScreenError(int code) { KESTRO_FORWARD(onShareScreenError(code)); }
void KestroCallbackAdapter::onSharedWindowClosed() { KESTRO_FORWARD(onScreenCaptureFailed()); }
void KestroCallbackAdapter::onPartnerVideoFrame(int32_t partnerId, const webrtc::VideoFrame& frame) {
  KESTRO_FORWARD(onPartnerVideoFrame(partnerId, frame));
}
void KestroCallbackAdapter::onVidDeviceConnected(const VideoDevice& device) {
  KESTRO_FORWARD(onVidDeviceConnected(device));
}
void KestroCallbackAdapter::onVidDeviceDisconnected(const VideoDevice& device) {
  KESTRO_FORWARD(onVidDeviceDisconnected(device));
}
void KestroCallbackAdapter::onRecordDeviceConnected(const AudioDevice& device) {
  KESTRO_FORWARD(onRecordDeviceConnected(device));
}
void KestroCallbackAdapter::onRecordDeviceDisconnected(const AudioDevice& device) {
  KESTRO_FORWARD(onRecordDeviceDisconnected(device));
}
void KestroCallbackAdapter::onPlayoutDeviceConnected(const AudioDevice& device) {
  KESTRO_FORWARD(onPlayoutDeviceConnected(device));
}
void KestroCallbackAdapter::onPlayoutDeviceDisconnected(const AudioDevice& device) {
  KESTRO_FORWARD(onPlayoutDeviceDisconnected(device));
}
void KestroCallbackAdapter::onCurrentRecordDeviceChanged(const AudioDevice& device, int value) {
  KESTRO_FORWARD(onCurrentRecordDeviceChanged(device, value));
}
void KestroCallbackAdapter::onCurrentPlayoutDeviceChanged(const AudioDevice& device, int value) {
  KESTRO_FORWARD(onCurrentPlayoutDeviceChanged(device, value));
}
void KestroCallbackAdapter::onCurrentVideoDeviceChanged(const VideoDevice& device, int value) {
  KESTRO_FORWARD(onCurrentVideoDeviceChanged(device, value));
}
void KestroCallbackAdapter::onRecordDevicePower(int level) { KESTRO_FORWARD(onRecordDeviceLevel(level)); }
void KestroCallbackAdapter::onPlayoutDevicePower(int level) { KESTRO_FORWARD(onAudioLevelReport(level)); }
void KestroCallbackAdapter::onRecordDeviceVolume(int volume) { KESTRO_FORWARD(onRecordDeviceVolume(volume)); }
void KestroCallbackAdapter::onPlayoutDeviceVolume(int volume) { KESTRO_FORWARD(onPlayoutDeviceVolume(volume)); }
void KestroCallbackAdapter::onDeviceAvailability(int deviceType, bool available) {
  KESTRO_FORWARD(onDeviceScanResult(deviceType, available ? 1 : 0));
}
void KestroCallbackAdapter::onLocalCameraStateChanged(int state) { KESTRO_FORWARD(onVideoDeviceStartFailed(state)); }
void KestroCallbackAdapter::onVideoCaptureStalled(int flag) { KESTRO_FORWARD(onVideoDeviceProblem(flag != 0)); }
void KestroCallbackAdapter::onRecordStalled(int flag) { KESTRO_FORWARD(onRecordDeviceProblem(flag != 0)); }
void KestroCallbackAdapter::onPlayoutStalled(int flag) { KESTRO_FORWARD(onPlayoutDeviceProblem(flag != 0)); }
void KestroCallbackAdapter::onMicrophoneSilent(int flag) { KESTRO_FORWARD(onRecordInputProblem(flag != 0)); }

#undef KESTRO_FORWARD

}  // namespace kestro
}  // namespace rora
