#include "orlix_call_process/source/ui/ycalluimanagerwindows.h"

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {
namespace {

// Stands in for a window that this build does not have: requests are logged and dropped, and
// hiding reports at once that the window is hidden, so the call logic can go on.
class AbsentWindow {
 public:
  AbsentWindow(const char* name, YUiEventCallback* callback) : name_(name), callback_(callback) {}

 protected:
  void drop(const char* operation) { YCALL_LOG(kLogFlow, "ui: no %s window, %s dropped", name_, operation); }
  void hidden() {
    drop("hideCall");
    if (callback_) callback_->OnFinishedHide();
  }

 private:
  const char* name_;
  YUiEventCallback* callback_;
};

class AbsentGroupWindow : public YCallGroupWindowInterface, private AbsentWindow {
 public:
  explicit AbsentGroupWindow(YUiEventCallback* callback) : AbsentWindow("group", callback) {}

  void _translateVideoUi() override {}
  void showCall() override { drop("showCall"); }
  void hideCall() override { hidden(); }
  void keepShowInSeconds() override {}
  void setCallType(int) override {}
  void setRenderType(int) override {}
  void setUserRole(uint8_t) override {}
  void setMAX(int) override {}
  void setGridLimits(std::shared_ptr<YConfigLayout>) override {}
  void setGroupInfo(std::shared_ptr<YGroupInfo>) override {}
  void updateHostInfo(std::shared_ptr<YCallUserInfo>) override {}
  void updateLocalInfo(std::shared_ptr<YCallUserInfo>) override {}
  void updatePartnerInfoId(std::shared_ptr<YCallUserInfo>) override {}
  void updatePartnerAliasName(int, const std::string&) override {}
  void updateUiOption(std::shared_ptr<YShowCallSetting>) override {}
  void updatePartnerList(std::shared_ptr<YCoreStatInfo>) override {}
  void updateDialingState() override {}
  void updateCallerRingRingState() override {}
  void updateCalleeIncomingCallState() override {}
  void updateIncallState() override {}
  void partnerIncall(int) override {}
  void partnerRingRing(int) override {}
  void partnerMuted(int, bool) override {}
  void partnerLeaveCall(int, int) override {}
  void changeCurrentMainUserId(int, bool) override {}
  void updatePartnerCameraState(int, bool) override {}
  void updatePartnerMicState(int, bool) override {}
  void updateLocalAudioState(bool) override {}
  void updateLocalCameraState(bool) override {}
  void onAddUserResult(uint8_t) override {}
  void onNetworkError(uint8_t) override {}
  void onDeviceStateChange(int) override {}
  void updateDeviceSetting(std::shared_ptr<YCallDevice>, int) override {}
  void showDeviceChangedTip() override {}
  void showMicOffReminder() override {}
  void showSpeakerOffReminder() override {}
  void updateRecordDevicePower() override {}
  void updatePlayoutDevicePower() override {}
  void updateRecordDeviceVolume() override {}
  void updatePlayoutDeviceVolume() override {}
  void repaintLocalViews() override {}
  void repaintPartnerView(int) override {}
  void renderLocalFrame(const webrtc::VideoFrame&) override {}
  void renderLocalFrameBuffer(const RawVideoFrame&) override {}
  void renderPartnerFrame(int, const webrtc::VideoFrame&) override {}
};

class AbsentMainWindow : public YCallMainWindowInterface, private AbsentWindow {
 public:
  explicit AbsentMainWindow(YUiEventCallback* callback) : AbsentWindow("one-to-one", callback) {}

  void setCallType(int) override {}
  bool isShowing() override { return false; }
  void showSettingMenu(std::shared_ptr<YSettingMenuConfig>) override {}
  void showCall() override { drop("showCall"); }
  void hideCall() override { hidden(); }
  void translateUi() override {}
  void updateDialingState() override {}
  void updateDialSuccessState() override {}
  void updateCheckingState() override {}
  void updateCallerRingRingState() override {}
  void updateCallerConnectingState() override {}
  void updateCalleeIncomingCallState() override {}
  void updateCalleeConnectingState() override {}
  void updateIncallState() override {}
  void updateEndingState() override {}
  void updateLocalInfo(std::shared_ptr<YCallUserInfo>) override {}
  void updatePartnerInfo(std::shared_ptr<YCallUserInfo>) override {}
  void updatePartnerAliasName(const std::string&) override {}
  void updateCallQuality(int) override {}
  int updateLocalCameraState(bool) override { return 0; }
  void updatePartnerCameraState(bool, std::shared_ptr<OnoffCamMicInfo>) override {}
  void updatePartnerMicState(bool) override {}
  void updatePartnerShareScreenState(bool) override {}
  void setUserRole(uint8_t) override {}
  void updateCallStats(std::shared_ptr<YCallStatInfo>) override {}
  void updateDeviceSetting(std::shared_ptr<YCallDevice>, int) override {}
  void onDeviceStateChange(int) override {}
  void keepShowStatus(int, int) override {}
  void showLoadingStatus(int) override {}
  void hideLoadingStatus() override {}
  void setRenderType(int) override {}
  void updateUiOption(std::shared_ptr<YShowCallSetting>) override {}
  void showDeviceChangedTip() override {}
  void updateLocalViewSize(QSize) override {}
  void updatePartnerViewSize(QSize) override {}
  void updateRecordDevicePower() override {}
  void updatePlayoutDevicePower() override {}
  void updateRecordDeviceVolume() override {}
  void updatePlayoutDeviceVolume() override {}
  void showMicOffReminder() override {}
  void showSpeakerOffReminder() override {}
  void renderLocalFrame(const webrtc::VideoFrame&) override {}
  void renderLocalFrameBuffer(const RawVideoFrame&) override {}
  void renderPartnerFrame(int, const webrtc::VideoFrame&) override {}
};

}  // namespace

std::shared_ptr<YCallMainWindowInterface> makeDefaultMainWindow(RenderWidgetCallback*,
                                                                YUiEventCallback* eventCallback) {
  return std::make_shared<AbsentMainWindow>(eventCallback);
}

std::shared_ptr<YCallGroupWindowInterface> makeDefaultGroupWindow(RenderWidgetCallback*,
                                                                  YUiEventCallback* eventCallback) {
  return std::make_shared<AbsentGroupWindow>(eventCallback);
}

}  // namespace rora_call
