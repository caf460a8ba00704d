// What the call logic asks of the call windows. The root controller and both call sessions hold
// the UI manager through this interface; every operation may be called from any thread and
// returns at once (the windows are driven later, on the GUI thread). Tests substitute a
// recording implementation (tests/support/fake_ui/recording_ui_manager.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orlix_call_process/source/ui/control/renderinterfaces.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "platform/media/video_frame.h"

namespace rora_call {

// What the root controller asks for when it opens the device settings before a call.
struct YSettingMenuConfig {
  bool video = false;    // the call is a video call: show the camera
  bool precall = false;  // the check runs before the call is placed
};

class YCallUiManagerInterface {
 public:
  virtual ~YCallUiManagerInterface() = default;

  // ---- start-up, call type, language
  virtual void updateInitInfo(std::shared_ptr<YInitInfo> info) = 0;
  // 1 one-to-one audio, 3 one-to-one video, 5 group audio, 6 group video.
  virtual void updateCallType(int callType) = 0;
  virtual void updateUserRole(uint8_t role) = 0;  // nonzero: the local user placed the call
  virtual void updateHostUserInfo(std::shared_ptr<YCallUserInfo> host) = 0;
  virtual void setLanguage(const std::string& code) = 0;  // "vi" or "en"
  virtual void quit() = 0;

  // ---- showing, hiding, call states
  virtual void showCall() = 0;
  virtual void hideCall() = 0;
  // Session call state: 1, 2, 5 to 10 and 13 reach the windows; any other state is only logged.
  virtual void stateChange(int state) = 0;
  virtual void callQualityChange(int level) = 0;
  virtual void updateLocalUserInfo(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual void updatePartnerUserInfo(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual void updatePartnerAliasName(const std::string& aliasName, int partnerId) = 0;  // UTF-8
  virtual void updateUiOption(std::shared_ptr<YShowCallSetting> option) = 0;
  virtual void updateCallStats(std::shared_ptr<YCallStatInfo> stats) = 0;
  virtual void keepShowStatus(int statusTextId, int durationMs) = 0;
  virtual void showLoadingStatus(int value) = 0;
  virtual void hideLoadingStatus() = 0;
  virtual void checkRender() = 0;
  virtual void onDetectVideoLoss(bool lost) = 0;

  // ---- local and partner media states
  virtual void localCameraStateChange(bool on) = 0;
  virtual void onLocalMuted(bool muted) = 0;
  virtual void setPartnerCameraInfo(std::shared_ptr<OnoffCamMicInfo> info) = 0;
  virtual void partnerCameraStateChange(bool on, int partnerId) = 0;
  virtual void partnerMicStateChange(bool micOn, int partnerId) = 0;
  virtual void partnerSharescreenStateChange(bool sharing) = 0;

  // ---- toasts and notices
  virtual void showToast(const std::wstring& text, int durationMs) = 0;
  virtual void showToastMessage(int textId, int durationMs) = 0;
  virtual void showToastText(const std::string& text) = 0;  // UTF-8; shown only with debug info on
  virtual void showErrorText(const std::wstring& text) = 0;
  virtual void hideToastMessage() = 0;
  virtual void showInvalidCallToast(int code) = 0;
  virtual void onReceiverBusy() = 0;
  virtual void onCallDidNotPickUp() = 0;
  virtual void onCallDeclined() = 0;
  virtual void onCancelCall(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual void onInitYrtpFailed() = 0;
  virtual void onNetworkError(uint8_t code) = 0;
  virtual void onGroupNotice() = 0;
  virtual void onCallEmpty() = 0;

  // ---- devices
  virtual void onNoMic() = 0;
  virtual void onNoSpeaker() = 0;
  virtual void onNoCam() = 0;
  virtual void onDeviceStateChange(int code) = 0;
  // kind 0 build the setting widgets, 1 build them and open the device dialog, 2 refresh the
  // open lists, 3 a new device list for every window.
  virtual void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) = 0;
  // Where the windows' device record is refreshed from when levels, volumes or device states
  // change (the device inventory hands out copies). Set once, by the root controller.
  virtual void setDeviceSource(std::function<std::shared_ptr<YCallDevice>()> source) { (void)source; }
  virtual void showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) = 0;
  virtual void showAskCallTypeDialog(int type) = 0;  // 3 no microphone, 5 no speaker
  virtual void closePrecallDialogs() = 0;
  virtual void showDeviceChangedTip() = 0;
  virtual void showMicOffReminder() = 0;
  virtual void showSpeakerOffReminder() = 0;
  virtual void updateRecordDevicePower() = 0;
  virtual void updatePlayoutDevicePower() = 0;
  virtual void updateRecordDeviceVolume() = 0;
  virtual void updatePlayoutDeviceVolume() = 0;

  // ---- frames, called on engine threads; the frame is copied before the call returns
  virtual void renderLocalFrame(const webrtc::VideoFrame& frame) = 0;
  virtual void renderLocalFrameBuffer(const RawVideoFrame& frame) = 0;
  virtual void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) = 0;

  // ---- group calls
  virtual void partnerIncall(int userId) = 0;
  virtual void partnerRinging(int userId) = 0;
  virtual void onPartnerMuted(int userId, bool muted) = 0;
  virtual void newPartnerLeaveCall(int userId, int partnerState) = 0;
  // A null `gridLimits` keeps the window's grid limits.
  virtual void updateMaxUser(int maxUsers, std::shared_ptr<YConfigLayout> gridLimits) = 0;
  virtual void onAddUserResult(uint8_t result) = 0;
  virtual void updateGroupInfo(std::shared_ptr<YGroupInfo> info) = 0;
  virtual void updatePartnerList(std::shared_ptr<YCoreStatInfo> stats) = 0;
  virtual void onPartnerSpeakingStateChanged(int userId, bool speaking) = 0;
};

}  // namespace rora_call
