// What the UI manager asks of the group call window. Every operation runs on the GUI thread,
// except the three frame operations, which engine threads call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orlix_call_process/source/ui/control/renderinterfaces.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "platform/media/video_frame.h"

namespace rora_call {

// Holds what the group window has to offer, with no state of its own; the manager sends it
// messages while the call type is 5 or 6. A few operations also arrive during a one-to-one call,
// so an implementation has to accept them while it is not shown.
class YCallGroupWindowInterface {
 public:
  virtual ~YCallGroupWindowInterface() = default;

  // Called right before showCall, and again when the language changes during a group call.
  virtual void _translateVideoUi() = 0;
  virtual void showCall() = 0;
  virtual void hideCall() = 0;  // reports OnFinishedHide to the event callback when hidden
  // Reached through onCallEmpty, in a group call.
  virtual void keepShowInSeconds() = 0;

  virtual void setCallType(int callType) = 0;
  // Sent to both windows, whatever the call type.
  virtual void setRenderType(int renderType) = 0;
  virtual void setUserRole(uint8_t role) = 0;
  virtual void setMAX(int maxUsers) = 0;
  virtual void setGridLimits(std::shared_ptr<YConfigLayout> limits) = 0;  // never null
  virtual void setGroupInfo(std::shared_ptr<YGroupInfo> info) = 0;
  virtual void updateHostInfo(std::shared_ptr<YCallUserInfo> host) = 0;
  virtual void updateLocalInfo(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual void updatePartnerInfoId(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual void updatePartnerAliasName(int userId, const std::string& aliasName) = 0;
  virtual void updateUiOption(std::shared_ptr<YShowCallSetting> option) = 0;
  virtual void updatePartnerList(std::shared_ptr<YCoreStatInfo> stats) = 0;

  virtual void updateDialingState() = 0;
  virtual void updateCallerRingRingState() = 0;
  virtual void updateCalleeIncomingCallState() = 0;
  virtual void updateIncallState() = 0;

  virtual void partnerIncall(int userId) = 0;
  virtual void partnerRingRing(int userId) = 0;
  virtual void partnerMuted(int userId, bool muted) = 0;
  virtual void partnerLeaveCall(int userId, int partnerState) = 0;
  virtual void changeCurrentMainUserId(int userId, bool speaking) = 0;
  virtual void updatePartnerCameraState(int userId, bool on) = 0;
  virtual void updatePartnerMicState(int userId, bool state) = 0;
  // True means silent here, whereas the true state in updatePartnerMicState means the microphone
  // is on.
  virtual void updateLocalAudioState(bool muted) = 0;
  virtual void updateLocalCameraState(bool on) = 0;
  virtual void onAddUserResult(uint8_t result) = 0;
  virtual void onNetworkError(uint8_t code) = 0;

  virtual void onDeviceStateChange(int code) = 0;
  // The manager passes its own device record and later refreshes it in place. Kind 3 also comes
  // outside group calls.
  virtual void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) = 0;
  virtual void showDeviceChangedTip() = 0;
  virtual void showMicOffReminder() = 0;
  virtual void showSpeakerOffReminder() = 0;
  virtual void updateRecordDevicePower() = 0;
  virtual void updatePlayoutDevicePower() = 0;
  virtual void updateRecordDeviceVolume() = 0;
  virtual void updatePlayoutDeviceVolume() = 0;

  virtual void repaintLocalViews() = 0;
  // A render widget of type 2 arrives as handle 0, other partner widgets under their own type
  // number.
  virtual void repaintPartnerView(int handle) = 0;
  // The manager holds its windows lock during the three frame operations, so an implementation
  // must not call the manager's frame operations from them.
  virtual void renderLocalFrame(const webrtc::VideoFrame& frame) = 0;
  virtual void renderLocalFrameBuffer(const RawVideoFrame& frame) = 0;
  virtual void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) = 0;
};

}  // namespace rora_call
