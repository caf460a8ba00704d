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

}  // namespace kestro
}  // namespace rora
