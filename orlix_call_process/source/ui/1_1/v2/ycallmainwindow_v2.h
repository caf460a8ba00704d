// The one-to-one call window facade: owns the audio window (window type 1) and the video window
// (window type 3) and forwards each request by the current call type: most to the window of the
// current type (the audio window only for type 1), the user records to both, and the video area
// requests to the video window only while the call type is 3.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "orlix_call_process/source/ui/1_1/v2/ycallvideowindowinterface.h"
#include "orlix_call_process/source/ui/ycallmainwindowinterface.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

class QWidget;

namespace rora_call {

class YCallMainWindow_v2 : public YCallMainWindowInterface {
 public:
  using WindowFactory = std::function<std::shared_ptr<YCallVideoWindowInterface>(
      RenderWidgetCallback*, YUiEventCallback*, QWidget*)>;

  // Creates the audio window (then set to window type 1) and the video window with `makeWindow`.
  YCallMainWindow_v2(RenderWidgetCallback* renderCallback, YUiEventCallback* eventCallback, QWidget* parent,
                     const WindowFactory& makeWindow);
  ~YCallMainWindow_v2() override;

  void setCallType(int callType) override;
  void showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) override;
  void showCall() override;
  void hideCall() override;
  void translateUi() override;

  void updateDialingState() override;
  void updateDialSuccessState() override;
  void updateCheckingState() override;
  void updateCallerRingRingState() override;
  void updateCallerConnectingState() override;
  void updateCalleeIncomingCallState() override;
  void updateCalleeConnectingState() override;
  void updateIncallState() override;
  void updateEndingState() override;

  void updateLocalInfo(std::shared_ptr<YCallUserInfo> user) override;
  void updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) override;
  void updatePartnerAliasName(const std::string& aliasName) override;
  void updateCallQuality(int level) override;
  int updateLocalCameraState(bool on) override;
  void updatePartnerCameraState(bool on, std::shared_ptr<OnoffCamMicInfo> info) override;
  void updatePartnerMicState(bool micOn) override;
  void updatePartnerShareScreenState(bool sharing) override;
  void setUserRole(uint8_t role) override;
  void updateCallStats(std::shared_ptr<YCallStatInfo> stats) override;
  void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) override;
  void onDeviceStateChange(int code) override;
  void keepShowStatus(int statusTextId, int durationMs) override;
  void showLoadingStatus(int code) override;
  void hideLoadingStatus() override;
  void setRenderType(int renderType) override;
  void updateUiOption(std::shared_ptr<YShowCallSetting> option) override;
  void showDeviceChangedTip() override;
  void updateLocalViewSize(QSize size) override;
  void updatePartnerViewSize(QSize size) override;
  void updateRecordDevicePower() override;
  void updatePlayoutDevicePower() override;
  void updateRecordDeviceVolume() override;
  void updatePlayoutDeviceVolume() override;
  void showMicOffReminder() override;
  void showSpeakerOffReminder() override;

  void renderLocalFrame(const webrtc::VideoFrame& frame) override;
  void renderLocalFrameBuffer(const RawVideoFrame& frame) override;
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override;

  // Read by tests: the call type the facade was told, and the window requests go to now.
  int callType() const { return callType_.load(); }
  YCallVideoWindowInterface* currentWindow() const { return current(); }

 private:
  // The audio window for call type 1, the video window for any other type.
  YCallVideoWindowInterface* current() const;
  // The video window while the call type is 3, else null.
  YCallVideoWindowInterface* videoOnly() const;

  std::atomic<int> callType_{1};
  std::shared_ptr<YCallVideoWindowInterface> audioWindow_;
  std::shared_ptr<YCallVideoWindowInterface> videoWindow_;
};

}  // namespace rora_call
