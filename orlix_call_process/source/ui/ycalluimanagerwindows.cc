#include "orlix_call_process/source/ui/ycalluimanagerwindows.h"

#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindow_v2.h"
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {
namespace {

// Stands in for the group call window until it is built: requests are logged and dropped, and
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

}  // namespace

std::shared_ptr<YCallMainWindowInterface> makeDefaultMainWindow(RenderWidgetCallback* renderCallback,
                                                                YUiEventCallback* eventCallback) {
  return std::make_shared<YCallMainWindow_v2>(
      renderCallback, eventCallback, nullptr,
      [](RenderWidgetCallback* render, YUiEventCallback* events, QWidget* parent) {
        return std::make_shared<YCallMainWindowVideo_v2>(render, events, parent);
      });
}

std::shared_ptr<YCallGroupWindowInterface> makeDefaultGroupWindow(RenderWidgetCallback*,
                                                                  YUiEventCallback* eventCallback) {
  return std::make_shared<AbsentGroupWindow>(eventCallback);
}

}  // namespace rora_call
