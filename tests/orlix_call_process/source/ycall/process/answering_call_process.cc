// OrlixCall's own entry (the engine and windows of the program) for unattended calls between
// processes: the one-to-one window is wrapped so that
//   ORLIX_TEST_ACCEPT=1           an incoming call is accepted as soon as it is shown
//   ORLIX_TEST_HOLD_MS=N          readiness hold after "init" (default: the program's own)
//   ORLIX_TEST_RECEIVED_Y4M=FILE  every frame of the partner is written to a y4m file (at the size of
//                                 the first one)
//   ORLIX_TEST_FRAME_TIMES=FILE   one line per rendered frame: "partner|local NUMBER US WIDTH HEIGHT",
//                                 the frame number drawn into the test video (-1 unreadable) and the
//                                 monotonic time in microseconds ("partner:USERID" in a group call)
// In a group call each partner's frames go to the y4m path with "-USERID" before its extension, and
// the group window's partner events are written to standard error ("OrlixCall test: partnerIncall
// ID", "OrlixCall test: partnerLeaveCall ID STATE"); both windows' device state codes are written
// there too, with the banner's messages after each (and the group window's microphone button).
// Everything else is the call process as the chat client starts it.
#include <stdlib.h>

#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindow_v2.h"
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/group/ycallgroupwindow.h"
#include "orlix_call_process/source/ui/ycalluimanager.h"
#include "orlix_call_process/source/ui/ycalluimanagerwindows.h"
#include "orlix_call_process/source/ycall/ycallprocessmain.h"
#include "orlix_call_process/source/ycall/engines.h"
#include "tests/support/qt_setup_leaks.h"
#include "tests/support/video/frame_recorder.h"

namespace {

using namespace rora_call;
using testing_support::FrameRecorder;

std::string env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// "OrlixCall test: deviceState CODE banner ID..." ("banner none" without a banner) on standard error,
// then " mic 1" or " mic 0" for an enabled or disabled microphone button when one is given.
void printDeviceState(int code, const YBanner* banner, const QWidget* micButton = nullptr) {
  std::string line = "OrlixCall test: deviceState " + std::to_string(code) + " banner";
  if (!banner) line += " none";
  if (banner)
    for (int id : banner->messages()) line += " " + std::to_string(id);
  if (micButton) line += micButton->isEnabled() ? " mic 1" : " mic 0";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

class AnsweringMainWindow : public YCallMainWindowInterface {
 public:
  AnsweringMainWindow(std::shared_ptr<YCallMainWindowInterface> inner, YUiEventCallback* events, bool accept,
                      std::shared_ptr<FrameRecorder> frames)
      : inner_(std::move(inner)), events_(events), accept_(accept), frames_(std::move(frames)) {}

  void updateCalleeIncomingCallState() override {
    inner_->updateCalleeIncomingCallState();
    if (!accept_) return;
    YUiEventCallback* events = events_;
    QTimer::singleShot(0, [events] { events->UiAnswerCallEvent(true, false); });
  }
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override {
    frames_->add("partner", frame, true);
    inner_->renderPartnerFrame(handle, frame);
  }
  void renderLocalFrame(const webrtc::VideoFrame& frame) override {
    frames_->add("local", frame, false);
    inner_->renderLocalFrame(frame);
  }
  void showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) override { inner_->showSettingMenu(config); }
  void showCall() override { inner_->showCall(); }
  void hideCall() override { inner_->hideCall(); }
  void translateUi() override { inner_->translateUi(); }
  void updateDialingState() override { inner_->updateDialingState(); }
  void updateDialSuccessState() override { inner_->updateDialSuccessState(); }
  void updateCheckingState() override { inner_->updateCheckingState(); }
  void updateCallerRingRingState() override { inner_->updateCallerRingRingState(); }
  void updateCallerConnectingState() override { inner_->updateCallerConnectingState(); }
  void updateCalleeConnectingState() override { inner_->updateCalleeConnectingState(); }
  void updateIncallState() override { inner_->updateIncallState(); }
  void updateEndingState() override { inner_->updateEndingState(); }
  void updatePartnerAliasName(const std::string& aliasName) override { inner_->updatePartnerAliasName(aliasName); }
  void updateCallQuality(int level) override { inner_->updateCallQuality(level); }
  void updatePartnerCameraState(bool on, std::shared_ptr<OnoffCamMicInfo> info) override { inner_->updatePartnerCameraState(on, info); }
  void updatePartnerMicState(bool micOn) override { inner_->updatePartnerMicState(micOn); }
  void updatePartnerShareScreenState(bool sharing) override { inner_->updatePartnerShareScreenState(sharing); }
  void updateCallStats(std::shared_ptr<YCallStatInfo> stats) override { inner_->updateCallStats(stats); }
  void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) override { inner_->updateDeviceSetting(device, kind); }
  // Each device state code and the banner's messages after it, on standard error
  // ("OrlixCall test: deviceState CODE banner ID...", "banner none" without one).
  void onDeviceStateChange(int code) override {
    inner_->onDeviceStateChange(code);
    auto* facade = dynamic_cast<YCallMainWindow_v2*>(inner_.get());
    auto* window = facade ? dynamic_cast<YCallMainWindowVideo_v2*>(facade->currentWindow()) : nullptr;
    printDeviceState(code, window ? window->banner() : nullptr);
  }
  void keepShowStatus(int statusTextId, int durationMs) override { inner_->keepShowStatus(statusTextId, durationMs); }
  void showLoadingStatus(int code) override { inner_->showLoadingStatus(code); }
  void hideLoadingStatus() override { inner_->hideLoadingStatus(); }
  void setRenderType(int renderType) override { inner_->setRenderType(renderType); }
  void updateUiOption(std::shared_ptr<YShowCallSetting> option) override { inner_->updateUiOption(option); }
  void showDeviceChangedTip() override { inner_->showDeviceChangedTip(); }
  void updateLocalViewSize(QSize size) override { inner_->updateLocalViewSize(size); }
  void updatePartnerViewSize(QSize size) override { inner_->updatePartnerViewSize(size); }
  void updateRecordDevicePower() override { inner_->updateRecordDevicePower(); }
  void updatePlayoutDevicePower() override { inner_->updatePlayoutDevicePower(); }
  void updateRecordDeviceVolume() override { inner_->updateRecordDeviceVolume(); }
  void updatePlayoutDeviceVolume() override { inner_->updatePlayoutDeviceVolume(); }
  void showMicOffReminder() override { inner_->showMicOffReminder(); }
  void showSpeakerOffReminder() override { inner_->showSpeakerOffReminder(); }
  void renderLocalFrameBuffer(const RawVideoFrame& frame) override { inner_->renderLocalFrameBuffer(frame); }
  void setCallType(int callType) override { inner_->setCallType(callType); }
  void updateLocalInfo(std::shared_ptr<YCallUserInfo> user) override { inner_->updateLocalInfo(user); }
  void updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) override { inner_->updatePartnerInfo(user); }
  int updateLocalCameraState(bool on) override { return inner_->updateLocalCameraState(on); }
  void setUserRole(uint8_t role) override { inner_->setUserRole(role); }
 private:
  std::shared_ptr<YCallMainWindowInterface> inner_;
  YUiEventCallback* events_;
  bool accept_;
  std::shared_ptr<FrameRecorder> frames_;
};


// The group window, wrapped the same way: an incoming group call is answered once shown, and each
// partner's frames go to their own file (the y4m path with "-USERID" before its extension).
class AnsweringGroupWindow : public YCallGroupWindowInterface {
 public:
  AnsweringGroupWindow(std::shared_ptr<YCallGroupWindowInterface> inner, YUiEventCallback* events, bool accept,
                       std::string y4mPath, std::shared_ptr<FrameRecorder> times)
      : inner_(std::move(inner)), events_(events), accept_(accept), y4mPath_(std::move(y4mPath)),
        times_(std::move(times)) {}

  void updateCalleeIncomingCallState() override {
    inner_->updateCalleeIncomingCallState();
    if (!accept_) return;
    YUiEventCallback* events = events_;
    QTimer::singleShot(0, [events] { events->UiAnswerCallEvent(true, false); });
  }
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override {
    recorderFor(handle)->add("partner", frame, true);
    times_->add(("partner:" + std::to_string(handle)).c_str(), frame, false);
    inner_->renderPartnerFrame(handle, frame);
  }
  void renderLocalFrame(const webrtc::VideoFrame& frame) override {
    times_->add("local", frame, false);
    inner_->renderLocalFrame(frame);
  }
  void _translateVideoUi() override { inner_->_translateVideoUi(); }
  void showCall() override { inner_->showCall(); }
  void hideCall() override { inner_->hideCall(); }
  void keepShowInSeconds() override { inner_->keepShowInSeconds(); }
  void setCallType(int callType) override { inner_->setCallType(callType); }
  void setRenderType(int renderType) override { inner_->setRenderType(renderType); }
  void setUserRole(uint8_t role) override { inner_->setUserRole(role); }
  void setMAX(int maxUsers) override { inner_->setMAX(maxUsers); }
  void setGridLimits(std::shared_ptr<YConfigLayout> limits) override { inner_->setGridLimits(limits); }
  void setGroupInfo(std::shared_ptr<YGroupInfo> info) override { inner_->setGroupInfo(info); }
  void updateHostInfo(std::shared_ptr<YCallUserInfo> host) override { inner_->updateHostInfo(host); }
  void updateLocalInfo(std::shared_ptr<YCallUserInfo> user) override { inner_->updateLocalInfo(user); }
  void updatePartnerInfoId(std::shared_ptr<YCallUserInfo> user) override { inner_->updatePartnerInfoId(user); }
  void updatePartnerAliasName(int userId, const std::string& aliasName) override { inner_->updatePartnerAliasName(userId, aliasName); }
  void updateUiOption(std::shared_ptr<YShowCallSetting> option) override { inner_->updateUiOption(option); }
  void updatePartnerList(std::shared_ptr<YCoreStatInfo> stats) override { inner_->updatePartnerList(stats); }
  void updateDialingState() override { inner_->updateDialingState(); }
  void updateCallerRingRingState() override { inner_->updateCallerRingRingState(); }
  void updateIncallState() override { inner_->updateIncallState(); }
  void partnerIncall(int userId) override {
    std::fprintf(stderr, "OrlixCall test: partnerIncall %d\n", userId);
    inner_->partnerIncall(userId);
  }
  void partnerRingRing(int userId) override { inner_->partnerRingRing(userId); }
  void partnerMuted(int userId, bool muted) override { inner_->partnerMuted(userId, muted); }
  void partnerLeaveCall(int userId, int partnerState) override {
    std::fprintf(stderr, "OrlixCall test: partnerLeaveCall %d %d\n", userId, partnerState);
    inner_->partnerLeaveCall(userId, partnerState);
  }
  void changeCurrentMainUserId(int userId, bool speaking) override { inner_->changeCurrentMainUserId(userId, speaking); }
  void updatePartnerCameraState(int userId, bool on) override { inner_->updatePartnerCameraState(userId, on); }
  void updatePartnerMicState(int userId, bool state) override { inner_->updatePartnerMicState(userId, state); }
  void updateLocalAudioState(bool muted) override { inner_->updateLocalAudioState(muted); }
  void updateLocalCameraState(bool on) override { inner_->updateLocalCameraState(on); }
  void onAddUserResult(uint8_t result) override { inner_->onAddUserResult(result); }
  void onNetworkError(uint8_t code) override { inner_->onNetworkError(code); }
  void onDeviceStateChange(int code) override {
    inner_->onDeviceStateChange(code);
    auto* window = dynamic_cast<YCallGroupWindow*>(inner_.get());
    printDeviceState(code, window ? window->banner() : nullptr, window ? window->micButton() : nullptr);
  }
  void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) override { inner_->updateDeviceSetting(device, kind); }
  void showDeviceChangedTip() override { inner_->showDeviceChangedTip(); }
  void showMicOffReminder() override { inner_->showMicOffReminder(); }
  void showSpeakerOffReminder() override { inner_->showSpeakerOffReminder(); }
  void updateRecordDevicePower() override { inner_->updateRecordDevicePower(); }
  void updatePlayoutDevicePower() override { inner_->updatePlayoutDevicePower(); }
  void updateRecordDeviceVolume() override { inner_->updateRecordDeviceVolume(); }
  void updatePlayoutDeviceVolume() override { inner_->updatePlayoutDeviceVolume(); }
  void repaintLocalViews() override { inner_->repaintLocalViews(); }
  void repaintPartnerView(int handle) override { inner_->repaintPartnerView(handle); }
  void renderLocalFrameBuffer(const RawVideoFrame& frame) override { inner_->renderLocalFrameBuffer(frame); }

 private:
  std::shared_ptr<FrameRecorder> recorderFor(int handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& r = partners_[handle];
    if (!r) {
      const std::string path = FrameRecorder::suffixed(y4mPath_, std::to_string(handle));
      r = std::make_shared<FrameRecorder>(path, "");
    }
    return r;
  }

  std::shared_ptr<YCallGroupWindowInterface> inner_;
  YUiEventCallback* events_;
  bool accept_;
  std::string y4mPath_;
  std::shared_ptr<FrameRecorder> times_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<FrameRecorder>> partners_;
};

}  // namespace

int main(int argc, char** argv) {
  // Under an X server Qt's first GL context loads Mesa's driver and unloads it with the display: kept
  // loaded, what the driver leaks keeps the module name its suppression matches.
  testing_support::keepGlDriverLoaded();
  YCallProcessOptions options;
  useProgramEngines(options);
  const std::string hold = env("ORLIX_TEST_HOLD_MS");
  if (!hold.empty()) options.holdMs = atoi(hold.c_str());
  const bool accept = env("ORLIX_TEST_ACCEPT") == "1";
  auto frames = std::make_shared<FrameRecorder>(env("ORLIX_TEST_RECEIVED_Y4M"), env("ORLIX_TEST_FRAME_TIMES"));
  options.makeUiManager = [accept, frames](YUiEventCallback* events) -> std::shared_ptr<YCallUiManagerInterface> {
    YCallUiWindowFactory windows = YCallUiWindowFactory::defaults();
    auto makeMain = windows.makeMainWindow;
    windows.makeMainWindow = [makeMain, accept, frames](RenderWidgetCallback* render, YUiEventCallback* cb)
        -> std::shared_ptr<YCallMainWindowInterface> {
      auto inner = makeMain(render, cb);
      if (!inner) return inner;
      return std::make_shared<AnsweringMainWindow>(inner, cb, accept, frames);
    };
    auto makeGroup = windows.makeGroupWindow;
    const std::string y4m = env("ORLIX_TEST_RECEIVED_Y4M");
    windows.makeGroupWindow = [makeGroup, accept, frames, y4m](RenderWidgetCallback* render, YUiEventCallback* cb)
        -> std::shared_ptr<YCallGroupWindowInterface> {
      auto inner = makeGroup(render, cb);
      if (!inner) return inner;
      return std::make_shared<AnsweringGroupWindow>(inner, cb, accept, y4m, frames);
    };
    return std::make_shared<YCallUiManager>(events, windows);
  };
  return callProcessMain(argc, argv, std::move(options));
}
