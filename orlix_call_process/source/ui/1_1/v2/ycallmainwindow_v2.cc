/*
 * Turns the call window interface into calls on one of two window objects made once in the
 * constructor. The atomic call type is the only switch: a forwarded request reads it afresh, picks
 * a window and is dropped when there is none. Changing the type shows or hides nothing by itself,
 * so a request sent after the change simply lands on the other window. Device settings of kind 3
 * go to both windows, as the user records do, so either one has them when the type changes.
 */
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindow_v2.h"

#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"

namespace rora_call {

YCallMainWindow_v2::YCallMainWindow_v2(RenderWidgetCallback* renderCallback, YUiEventCallback* eventCallback,
                                       QWidget* parent, const WindowFactory& makeWindow) {
  audioWindow_ = makeWindow(renderCallback, eventCallback, parent);
  // The factory may return null, so the type is set only on a window that exists. The video window
  // keeps whatever type the factory gave it.
  if (audioWindow_) audioWindow_->setWindowType(1);
  videoWindow_ = makeWindow(renderCallback, eventCallback, parent);
}

YCallMainWindow_v2::~YCallMainWindow_v2() {
  audioWindow_.reset();
  videoWindow_.reset();
}

// Any value but 1 selects the video window, so 0 or 2 would go there too. The result is a plain
// pointer still owned by this object's shared pointers, and it is null if the factory made no such
// window.
YCallVideoWindowInterface* YCallMainWindow_v2::current() const {
  return callType_.load() == 1 ? audioWindow_.get() : videoWindow_.get();
}

// Stricter than current(): for call type 2, current() gives the video window and this gives null.
YCallVideoWindowInterface* YCallMainWindow_v2::videoOnly() const {
  return callType_.load() == 3 ? videoWindow_.get() : nullptr;
}

// The window is picked once, so the null test and the call use the same pointer even if another
// thread stores a new type in between. The do/while wrapper makes the macro one statement that
// takes the usual semicolon.
#define FORWARD_CURRENT(call)             \
  do {                                    \
    if (auto* window = current()) window->call; \
  } while (0)
#define FORWARD_VIDEO(call)                 \
  do {                                      \
    if (auto* window = videoOnly()) window->call; \
  } while (0)

void YCallMainWindow_v2::setCallType(int callType) { callType_.store(callType); }

void YCallMainWindow_v2::showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) {
  // Stored before forwarding, because current() reads it: with type 1 and a video config the menu
  // opens on the video window. A config without video leaves the type as it was.
  if (config && config->video) callType_.store(3);
  FORWARD_CURRENT(showSettingMenu(config));
}

void YCallMainWindow_v2::showCall() { FORWARD_CURRENT(showCall()); }
void YCallMainWindow_v2::hideCall() { FORWARD_CURRENT(hideCall()); }
void YCallMainWindow_v2::translateUi() { FORWARD_CURRENT(translateUi()); }
void YCallMainWindow_v2::updateDialingState() { FORWARD_CURRENT(updateDialingState()); }
void YCallMainWindow_v2::updateDialSuccessState() { FORWARD_CURRENT(updateDialSuccessState()); }
void YCallMainWindow_v2::updateCheckingState() { FORWARD_CURRENT(updateCheckingState()); }
void YCallMainWindow_v2::updateCallerRingRingState() { FORWARD_CURRENT(updateCallerRingRingState()); }
void YCallMainWindow_v2::updateCallerConnectingState() { FORWARD_CURRENT(updateCallerConnectingState()); }
void YCallMainWindow_v2::updateCalleeIncomingCallState() { FORWARD_CURRENT(updateCalleeIncomingCallState()); }
void YCallMainWindow_v2::updateCalleeConnectingState() { FORWARD_CURRENT(updateCalleeConnectingState()); }
void YCallMainWindow_v2::updateIncallState() { FORWARD_CURRENT(updateIncallState()); }
void YCallMainWindow_v2::updateEndingState() { FORWARD_CURRENT(updateEndingState()); }

void YCallMainWindow_v2::updateLocalInfo(std::shared_ptr<YCallUserInfo> user) {
  // Both windows get the same shared record, so a field changed through one window is seen by the
  // other.
  if (audioWindow_) audioWindow_->Video_updateLocalInfo(user);
  if (videoWindow_) videoWindow_->Video_updateLocalInfo(user);
}

void YCallMainWindow_v2::updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) {
  if (audioWindow_) audioWindow_->Video_updatePartnerInfo(user);
  if (videoWindow_) videoWindow_->Video_updatePartnerInfo(user);
}

void YCallMainWindow_v2::updatePartnerAliasName(const std::string& aliasName) {
  FORWARD_CURRENT(updatePartnerAliasName(aliasName));
}
void YCallMainWindow_v2::updateCallQuality(int level) { FORWARD_CURRENT(updateCallQuality(level)); }

// Returns 1 when a video window took the state and 0 when the request was dropped, as with call
// type 1.
int YCallMainWindow_v2::updateLocalCameraState(bool on) {
  auto* window = videoOnly();
  if (!window) return 0;
  window->updateLocalCameraState(on);
  return 1;
}

void YCallMainWindow_v2::updatePartnerCameraState(bool on, std::shared_ptr<OnoffCamMicInfo> info) {
  FORWARD_VIDEO(updatePartnerCameraState(on, info));
}
void YCallMainWindow_v2::updatePartnerMicState(bool micOn) { FORWARD_CURRENT(updatePartnerMicState(micOn)); }
void YCallMainWindow_v2::updatePartnerShareScreenState(bool sharing) {
  FORWARD_CURRENT(updatePartnerShareScreenState(sharing));
}
// The number is reduced to a flag for the window: 0 becomes false, while 1, 2 or 255 become true.
void YCallMainWindow_v2::setUserRole(uint8_t role) { FORWARD_CURRENT(setUserRole(role != 0)); }
void YCallMainWindow_v2::updateCallStats(std::shared_ptr<YCallStatInfo> stats) {
  FORWARD_CURRENT(updateCallStats(stats));
}

void YCallMainWindow_v2::updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) {
  if (kind == 3) {
    if (audioWindow_) audioWindow_->updateDeviceSetting(device, kind);
    if (videoWindow_) videoWindow_->updateDeviceSetting(device, kind);
    return;
  }
  FORWARD_CURRENT(updateDeviceSetting(device, kind));
}

void YCallMainWindow_v2::onDeviceStateChange(int code) { FORWARD_CURRENT(onDeviceStateChange(code)); }
void YCallMainWindow_v2::keepShowStatus(int statusTextId, int durationMs) {
  FORWARD_CURRENT(keepShowStatus(statusTextId, durationMs));
}
void YCallMainWindow_v2::showLoadingStatus(int code) { FORWARD_CURRENT(showLoadingStatus(code)); }
void YCallMainWindow_v2::hideLoadingStatus() { FORWARD_CURRENT(hideLoadingStatus()); }
void YCallMainWindow_v2::setRenderType(int renderType) { FORWARD_VIDEO(setRenderType(renderType)); }
void YCallMainWindow_v2::updateUiOption(std::shared_ptr<YShowCallSetting> option) {
  FORWARD_CURRENT(updateUiOption(option));
}
void YCallMainWindow_v2::showDeviceChangedTip() { FORWARD_CURRENT(showDeviceChangedTip()); }
void YCallMainWindow_v2::updateLocalViewSize(QSize size) { FORWARD_VIDEO(updateLocalViewSize(size)); }
void YCallMainWindow_v2::updatePartnerViewSize(QSize size) { FORWARD_VIDEO(updatePartnerViewSize(size)); }
void YCallMainWindow_v2::updateRecordDevicePower() { FORWARD_CURRENT(updateRecordDevicePower()); }
void YCallMainWindow_v2::updatePlayoutDevicePower() { FORWARD_CURRENT(updatePlayoutDevicePower()); }
void YCallMainWindow_v2::updateRecordDeviceVolume() { FORWARD_CURRENT(updateRecordDeviceVolume()); }
void YCallMainWindow_v2::updatePlayoutDeviceVolume() { FORWARD_CURRENT(updatePlayoutDeviceVolume()); }
void YCallMainWindow_v2::showMicOffReminder() { FORWARD_CURRENT(showMicOffReminder()); }
void YCallMainWindow_v2::showSpeakerOffReminder() { FORWARD_CURRENT(showSpeakerOffReminder()); }

void YCallMainWindow_v2::renderLocalFrame(const webrtc::VideoFrame& frame) { FORWARD_VIDEO(renderLocalFrame(frame)); }
void YCallMainWindow_v2::renderLocalFrameBuffer(const RawVideoFrame& frame) {
  FORWARD_VIDEO(renderLocalFrameBuffer(frame));
}
void YCallMainWindow_v2::renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) {
  FORWARD_VIDEO(renderPartnerFrame(handle, frame));
}

}  // namespace rora_call
