// The UI manager: the one object through which the call logic reaches the call windows. Any
// thread may call it; payloads wait in a lock-guarded queue (or latest-value slot) per message id
// and the id is posted to the GUI thread, where processThreadMsg drives the one-to-one facade or
// the group window by the current call type. Posted on the GUI thread a message is handled before
// the operation returns. Frames go straight to the windows' render path on the calling thread.
#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "orlix_call_process/source/ui/control/renderinterfaces.h"
#include "orlix_call_process/source/ui/windows/qtthreadmsgqueue.h"
#include "orlix_call_process/source/ui/ycallgroupwindowinterface.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ui/ycallmainwindowinterface.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

class QDialog;

namespace rora_call {
class YAskForCallTypeDialog;
}

namespace rora_call {

// Message ids of the hand-off; ids not listed here are not used.
enum YUiMessage : int {
  kUiCreateWindows = 1,
  kUiRepaintLocalViews = 3,
  kUiRepaintPartnerView = 4,
  kUiRecordDevicePower = 5,
  kUiPlayoutDevicePower = 6,
  kUiRecordDeviceVolume = 7,
  kUiPlayoutDeviceVolume = 8,
  kUiMicOffReminder = 9,
  kUiSpeakerOffReminder = 10,
  kUiToastMessage = 11,
  kUiLocalViewSize = 12,
  kUiPartnerViewSize = 13,
  kUiSettingMenu = 15,
  kUiShowCall = 16,
  kUiHideCall = 17,
  kUiDialing = 20,
  kUiDialSuccess = 21,
  kUiChecking = 22,
  kUiCallerRingRing = 23,
  kUiCallerConnecting = 24,
  kUiCalleeIncomingCall = 25,
  kUiCalleeConnecting = 28,
  kUiIncall = 29,
  kUiEnding = 30,
  kUiCallQuality = 32,
  kUiLocalCameraState = 33,
  kUiLocalMuted = 34,
  kUiPartnerCameraState = 35,
  kUiPartnerMicState = 36,
  kUiReceiverBusy = 37,
  kUiCallDidNotPickUp = 38,
  kUiCallDeclined = 39,
  kUiNoMic = 40,
  kUiNoSpeaker = 41,
  kUiNoCam = 42,
  kUiInitYrtpFailed = 43,
  kUiNetworkError = 44,
  kUiGroupNotice = 45,
  kUiInvalidCallToast = 46,
  kUiKeepShowStatus = 47,
  kUiErrorText = 48,
  kUiDeviceSetting = 49,
  kUiDeviceStateChange = 50,
  kUiAskCallTypeDialog = 51,
  kUiClosePrecallDialogs = 53,
  kUiCancelCall = 54,
  kUiCallEmpty = 55,
  kUiHideToast = 56,
  kUiLanguageChanged = 59,
  kUiCallStats = 60,
  kUiToastText = 61,
  kUiDeviceChangedTip = 62,
  kUiPartnerUserInfo = 63,
  kUiLocalUserInfo = 64,
  kUiUiOption = 65,
  kUiCheckRenderType = 66,
  kUiCheckRender = 67,
  kUiQuit = 69,
  kUiPartnerIncall = 72,
  kUiPartnerRinging = 73,
  kUiPartnerMuted = 75,
  kUiPartnerLeaveCall = 78,
  kUiMaxUser = 80,
  kUiAddUserResult = 81,
  kUiGroupInfo = 82,
  kUiPartnerList = 83,
  kUiPartnerAliasName = 84,
  kUiShowLoadingStatus = 85,
  kUiHideLoadingStatus = 86,
  kUiRunTask = 87,  // runs the oldest function handed over by runOnGuiThread / queueOnGuiThread
};

// How the manager creates its two windows (on the GUI thread, when it handles message 1). The
// defaults build the real windows; tests pass recording ones.
struct YCallUiWindowFactory {
  std::function<std::shared_ptr<YCallMainWindowInterface>(RenderWidgetCallback*, YUiEventCallback*)>
      makeMainWindow;
  std::function<std::shared_ptr<YCallGroupWindowInterface>(RenderWidgetCallback*, YUiEventCallback*)>
      makeGroupWindow;

  static YCallUiWindowFactory defaults();
};

class YCallUiManager : public QtThreadProcessor,
                       public RenderWidgetCallback,
                       public YCallUiManagerInterface {
 public:
  // On the GUI thread; both windows exist when it returns.
  explicit YCallUiManager(YUiEventCallback* callback,
                          YCallUiWindowFactory factory = YCallUiWindowFactory::defaults());
  ~YCallUiManager() override;

  void processThreadMsg(int msgId, void* data) override;

  // RenderWidgetCallback
  void OnRepaintRenderWidget(int type) override;
  void OnClickRenderWidget(int type) override;
  void OnSetSizeRenderWidget(int type, int width, int height) override;

  // YCallUiManagerInterface
  void updateInitInfo(std::shared_ptr<YInitInfo> info) override;
  void updateCallType(int callType) override;
  void updateUserRole(uint8_t role) override;
  void updateHostUserInfo(std::shared_ptr<YCallUserInfo> host) override;
  void setLanguage(const std::string& code) override;
  void quit() override;

  void showCall() override;
  void hideCall() override;
  void stateChange(int state) override;
  void callQualityChange(int level) override;
  void updateLocalUserInfo(std::shared_ptr<YCallUserInfo> user) override;
  void updatePartnerUserInfo(std::shared_ptr<YCallUserInfo> user) override;
  void updatePartnerAliasName(const std::string& aliasName, int partnerId) override;
  void updateUiOption(std::shared_ptr<YShowCallSetting> option) override;
  void updateCallStats(std::shared_ptr<YCallStatInfo> stats) override;
  void keepShowStatus(int statusTextId, int durationMs) override;
  void showLoadingStatus(int value) override;
  void hideLoadingStatus() override;
  void checkRender() override;
  void onDetectVideoLoss(bool lost) override;

  void localCameraStateChange(bool on) override;
  void onLocalMuted(bool muted) override;
  void setPartnerCameraInfo(std::shared_ptr<OnoffCamMicInfo> info) override;
  void partnerCameraStateChange(bool on, int partnerId) override;
  void partnerMicStateChange(bool micOn, int partnerId) override;
  void partnerSharescreenStateChange(bool sharing) override;

  void showToast(const std::wstring& text, int durationMs) override;
  void showToastMessage(int textId, int durationMs) override;
  void showToastText(const std::string& text) override;
  void showErrorText(const std::wstring& text) override;
  void hideToastMessage() override;
  void showInvalidCallToast(int code) override;
  void onReceiverBusy() override;
  void onCallDidNotPickUp() override;
  void onCallDeclined() override;
  void onCancelCall(std::shared_ptr<YCallUserInfo> user) override;
  void onInitYrtpFailed() override;
  void onNetworkError(uint8_t code) override;
  void onGroupNotice() override;
  void onCallEmpty() override;

  void onNoMic() override;
  void onNoSpeaker() override;
  void onNoCam() override;
  void onDeviceStateChange(int code) override;
  void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) override;
  void setDeviceSource(std::function<std::shared_ptr<YCallDevice>()> source) override;
  void showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) override;
  void showAskCallTypeDialog(int type) override;
  void closePrecallDialogs() override;
  void showDeviceChangedTip() override;
  void showMicOffReminder() override;
  void showSpeakerOffReminder() override;
  void updateRecordDevicePower() override;
  void updatePlayoutDevicePower() override;
  void updateRecordDeviceVolume() override;
  void updatePlayoutDeviceVolume() override;

  void renderLocalFrame(const webrtc::VideoFrame& frame) override;
  void renderLocalFrameBuffer(const RawVideoFrame& frame) override;
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override;

  void partnerIncall(int userId) override;
  void partnerRinging(int userId) override;
  void onPartnerMuted(int userId, bool muted) override;
  void newPartnerLeaveCall(int userId, int partnerState) override;
  void updateMaxUser(int maxUsers, std::shared_ptr<YConfigLayout> gridLimits) override;
  void onAddUserResult(uint8_t result) override;
  void updateGroupInfo(std::shared_ptr<YGroupInfo> info) override;
  void updatePartnerList(std::shared_ptr<YCoreStatInfo> stats) override;
  void onPartnerSpeakingStateChanged(int userId, bool speaking) override;

  // Read by tests: the windows the manager made (GUI thread).
  std::shared_ptr<YCallMainWindowInterface> mainWindow() const { return facade_; }
  std::shared_ptr<YCallGroupWindowInterface> groupWindow() const { return groupWindow_; }
  // The missing-device dialog while one is open (GUI thread).
  // Test seam: the open device prompt, which the tests accept or reject.
  QDialog* missingDeviceDialog() const;

 private:
  template <class T>
  class PayloadQueue {
   public:
    void push(T value) {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(value));
    }
    bool pop(T* value) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (items_.empty()) return false;
      *value = std::move(items_.front());
      items_.pop_front();
      return true;
    }

   private:
    std::mutex mutex_;
    std::deque<T> items_;
  };

  template <class T>
  class LatestSlot {
   public:
    void set(T value) {
      std::lock_guard<std::mutex> lock(mutex_);
      value_ = std::move(value);
    }
    T get() const {
      std::lock_guard<std::mutex> lock(mutex_);
      return value_;
    }

   private:
    mutable std::mutex mutex_;
    T value_{};
  };

  struct IntPair {
    int first = 0;
    int second = 0;
  };
  struct UserState {
    int userId = 0;
    bool state = false;
  };
  struct DeviceUpdate {
    std::shared_ptr<YCallDevice> device;
    int kind = 0;
  };
  struct AliasUpdate {
    int partnerId = 0;
    std::string name;
  };

  bool isGroupCall() const;
  void post(int id, intptr_t data = 0);
  // Runs `fn` on the GUI thread: at once when called there, else queued behind earlier posts.
  void runOnGuiThread(std::function<void()> fn);
  // Always through the event loop. The function itself is handed over under tasksMutex_; the event
  // loop carries only the wake-up (message kUiRunTask), so no unlocked memory crosses threads.
  void queueOnGuiThread(std::function<void()> fn);
  void runNextTask();
  void applyLanguage(const std::string& code);
  void handle(int msgId, intptr_t data);
  void showToastNow(const std::wstring& text, int durationMs);
  void createWindows();
  void openMissingDeviceDialog(int type);
  void dropMissingDeviceDialog();
  void retranslateAll();
  void closeDeviceSettingsDialog();
  // The one device record every window and setting widget holds (GUI thread): a new list is
  // copied into it, and it is refreshed from the device source before a level, volume or device
  // state change reaches the windows.
  std::shared_ptr<YCallDevice> shownDevices(const std::shared_ptr<YCallDevice>& update);
  void refreshShownDevices();
  void handleGroupMessage(int msgId, YCallGroupWindowInterface* groupWindow);

  YUiEventCallback* callback_;
  YCallUiWindowFactory factory_;
  std::shared_ptr<YCallMainWindowInterface> facade_;
  std::shared_ptr<YCallGroupWindowInterface> groupWindow_;
  // Held by the frame operations (engine threads) and while the GUI thread replaces the windows.
  std::mutex windowsMutex_;
  QtThreadMsgQueue queue_;
  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;  // under tasksMutex_, in the order of their wake-ups
  std::atomic<bool> shown_{false};
  std::atomic<int> callType_{1};
  std::atomic<int> maxUsers_{0};

  LatestSlot<uint8_t> networkError_;
  LatestSlot<int> renderType_;
  LatestSlot<IntPair> keepShow_;
  LatestSlot<std::shared_ptr<YCallUserInfo>> localUser_;
  // Called by onCancelCall, which sets it (LatestSlot::set, which the tool does not see).
  LatestSlot<std::shared_ptr<YCallUserInfo>> cancellingUser_;
  LatestSlot<std::shared_ptr<YGroupInfo>> groupInfo_;
  LatestSlot<std::wstring> errorText_;
  // Called by updateMaxUser, which sets it (LatestSlot::set, which the tool does not see).
  LatestSlot<std::shared_ptr<YConfigLayout>> gridLimits_;
  LatestSlot<std::shared_ptr<YShowCallSetting>> uiOption_;
  // Called by setPartnerCameraInfo, which sets it (LatestSlot::set, which the tool does not see).
  LatestSlot<std::shared_ptr<OnoffCamMicInfo>> partnerCameraInfo_;

  PayloadQueue<IntPair> toastMessages_;   // 11: text id, duration
  PayloadQueue<IntPair> localViewSizes_;  // 12
  PayloadQueue<IntPair> partnerViewSizes_;  // 13
  PayloadQueue<std::shared_ptr<YSettingMenuConfig>> settingMenus_;  // 15
  PayloadQueue<int> qualities_;                                     // 32
  PayloadQueue<bool> localCameraStates_;                            // 33
  PayloadQueue<bool> localMutes_;                                   // 34
  PayloadQueue<UserState> partnerCameraStates_;                     // 35
  PayloadQueue<UserState> partnerMicStates_;                        // 36
  PayloadQueue<DeviceUpdate> deviceSettings_;                       // 49
  PayloadQueue<int> deviceStates_;                                  // 50
  PayloadQueue<std::shared_ptr<YCallStatInfo>> callStats_;          // 60
  PayloadQueue<std::wstring> toastTexts_;                           // 61
  PayloadQueue<std::shared_ptr<YCallUserInfo>> partnerUsers_;       // 63
  PayloadQueue<AliasUpdate> aliasNames_;                            // 84
  PayloadQueue<int> partnersIncall_;                                // 72
  PayloadQueue<int> partnersRinging_;                               // 73
  PayloadQueue<UserState> partnerMutes_;                            // 75
  PayloadQueue<IntPair> partnerLeaves_;                             // 78
  PayloadQueue<uint8_t> addUserResults_;                            // 81
  PayloadQueue<std::shared_ptr<YCoreStatInfo>> partnerLists_;       // 83

  QPointer<YAskForCallTypeDialog> askDialog_;
  std::mutex deviceSourceMutex_;
  std::function<std::shared_ptr<YCallDevice>()> deviceSource_;
  std::shared_ptr<YCallDevice> shownDevices_;  // GUI thread only
};

}  // namespace rora_call
