// The operations that the one-to-one facade and each one-to-one call window share: the facade
// takes them from the UI manager and hands them to the window its call type selects. GUI thread,
// except the three frame operations, which engine threads call.
#pragma once

#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

#include "orlix_call_process/source/ui/control/renderinterfaces.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "platform/media/video_frame.h"

namespace rora_call {

struct YSettingMenuConfig;

class YOneToOneWindowOps {
 public:
  virtual ~YOneToOneWindowOps() = default;

  virtual void showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) = 0;
  virtual void showCall() = 0;
  virtual void hideCall() = 0;
  virtual void translateUi() = 0;
  virtual void updateDialingState() = 0;
  virtual void updateDialSuccessState() = 0;
  virtual void updateCheckingState() = 0;
  virtual void updateCallerRingRingState() = 0;
  virtual void updateCallerConnectingState() = 0;
  virtual void updateCalleeIncomingCallState() = 0;
  virtual void updateCalleeConnectingState() = 0;
  virtual void updateIncallState() = 0;
  virtual void updateEndingState() = 0;
  virtual void updatePartnerAliasName(const std::string& aliasName) = 0;
  virtual void updateCallQuality(int level) = 0;
  virtual void updatePartnerCameraState(bool on, std::shared_ptr<OnoffCamMicInfo> info) = 0;
  virtual void updatePartnerMicState(bool micOn) = 0;
  virtual void updatePartnerShareScreenState(bool sharing) = 0;
  virtual void updateCallStats(std::shared_ptr<YCallStatInfo> stats) = 0;
  virtual void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) = 0;
  virtual void onDeviceStateChange(int code) = 0;
  virtual void keepShowStatus(int statusTextId, int durationMs) = 0;
  virtual void showLoadingStatus(int code) = 0;
  virtual void hideLoadingStatus() = 0;
  virtual void setRenderType(int renderType) = 0;
  virtual void updateUiOption(std::shared_ptr<YShowCallSetting> option) = 0;
  virtual void showDeviceChangedTip() = 0;
  virtual void updateLocalViewSize(QSize size) = 0;
  virtual void updatePartnerViewSize(QSize size) = 0;
  virtual void updateRecordDevicePower() = 0;
  virtual void updatePlayoutDevicePower() = 0;
  virtual void updateRecordDeviceVolume() = 0;
  virtual void updatePlayoutDeviceVolume() = 0;
  virtual void showMicOffReminder() = 0;
  virtual void showSpeakerOffReminder() = 0;
  virtual void renderLocalFrame(const webrtc::VideoFrame& frame) = 0;
  virtual void renderLocalFrameBuffer(const RawVideoFrame& frame) = 0;
  virtual void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) = 0;
};

}  // namespace rora_call
