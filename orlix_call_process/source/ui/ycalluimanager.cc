/*
 * Turns calls that may come from other threads into GUI-thread work and hands it to one of two
 * windows: the group window for call types 5 and 6, the one-to-one facade otherwise. An operation
 * typically stores its argument in a member and posts a message id; handle fetches the argument
 * and calls the window. Pushed arguments are popped one per message, while set ones stay readable
 * afterwards. Some operations queue a function instead, which runNextTask runs. Video frames go
 * straight to the window on the caller's thread under windowsMutex_, which also guards replacing
 * and releasing the windows.
 */
#include "orlix_call_process/source/ui/ycalluimanager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include "orlix_call_process/source/ui/control/toastnotif.h"
#include "orlix_call_process/source/ui/control/yaskforcalltypedialog.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "orlix_call_process/source/ui/ycalluimanagerwindows.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {
namespace {

// Milliseconds for notices that bring no duration of their own, such as busy or declined;
// showToast and showToastMessage carry theirs.
constexpr int kToastMs = 1000;

std::wstring text(int id) { return LocalizedTextTable::text(id); }

// Goes through QString so the result fits the platform's wchar_t: UTF-16 units on Windows, whole
// code points where wchar_t has four bytes.
std::wstring utf8ToWide(const std::string& utf8) { return QString::fromStdString(utf8).toStdWString(); }

}  // namespace

// A factory filled by hand needs both makers too: createWindows leaves a window null when its
// maker is empty, and handle then drops the messages that follow, even those meant for the other
// window.
YCallUiWindowFactory YCallUiWindowFactory::defaults() {
  YCallUiWindowFactory factory;
  factory.makeMainWindow = makeDefaultMainWindow;
  factory.makeGroupWindow = makeDefaultGroupWindow;
  return factory;
}

// The object has to belong to the GUI thread, since runOnGuiThread and the queued wake-ups go by
// the thread it lives on.
YCallUiManager::YCallUiManager(YUiEventCallback* callback, YCallUiWindowFactory factory)
    : callback_(callback), factory_(std::move(factory)) {
  queue_.setProcessor(this);
  YCALL_LOG(kLogFlow, "construct");
  // The windows are built when this message is handled. Until then both pointers are null, and
  // functions that reach for a window skip it.
  post(kUiCreateWindows);
}

// Takes the windows away from the frame threads first, then detaches the queue, and lets go of the
// windows last.
YCallUiManager::~YCallUiManager() {
  YCALL_LOG(kLogFlow, "destruct");
  dropMissingDeviceDialog();
  std::shared_ptr<YCallGroupWindowInterface> group;
  std::shared_ptr<YCallMainWindowInterface> facade;
  {
    // A frame being delivered holds this lock, so the swap waits for it; a frame that comes later
    // finds null and is dropped.
    std::lock_guard<std::mutex> lock(windowsMutex_);
    group.swap(groupWindow_);
    facade.swap(facade_);
  }
  queue_.setProcessor(nullptr);
  // Released outside the lock, so a window destructor that waits for a frame thread cannot block
  // it on windowsMutex_.
  group.reset();
  facade.reset();
}

bool YCallUiManager::isGroupCall() const {
  // One load serves both comparisons, because another thread may store a new type between two
  // loads.
  const int type = callType_.load();
  return type == 5 || type == 6;
}

// A small integer travels inside the pointer value itself, so nothing is allocated or freed;
// processThreadMsg casts it back.
void YCallUiManager::post(int id, intptr_t data) { queue_.post(id, reinterpret_cast<void*>(data)); }

// On the GUI thread fn runs before this returns, ahead of functions still waiting in tasks_. From
// another thread it runs later, so it must capture its arguments by value.
void YCallUiManager::runOnGuiThread(std::function<void()> fn) {
  if (QThread::currentThread() == thread()) {
    fn();
    return;
  }
  queueOnGuiThread(std::move(fn));
}

// Never runs fn at once, even on the GUI thread. One wake-up is sent for one function: three
// queued functions give three kUiRunTask messages, and each takes one from the front.
void YCallUiManager::queueOnGuiThread(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(tasksMutex_);
  tasks_.push_back(std::move(fn));
  // Queued under the lock, so the wake-ups come in the order of the functions; the queued call
  // by name copies only its two plain arguments.
  QMetaObject::invokeMethod(this, "processThreadMsg", Qt::QueuedConnection, Q_ARG(int, kUiRunTask),
                            Q_ARG(void*, nullptr));
}

void YCallUiManager::runNextTask() {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    if (tasks_.empty()) return;
    // Moved out so the lock is free before the call: fn may queue another function, which would
    // deadlock on tasksMutex_ if it were still held.
    fn = std::move(tasks_.front());
    tasks_.pop_front();
  }
  fn();
}

void YCallUiManager::processThreadMsg(int msgId, void* data) {
  // Picked out ahead of handle, which drops messages while a window is missing; queued functions
  // run regardless and test the pointers themselves.
  if (msgId == kUiRunTask) {
    runNextTask();
    return;
  }
  handle(msgId, reinterpret_cast<intptr_t>(data));
}

// ---------------------------------------------------------------- render-widget callbacks

void YCallUiManager::OnRepaintRenderWidget(int type) {
  // Type 1 is the local view. Type 2 becomes partner handle 0 and other values are the handle
  // itself, so type 7 repaints partner view 7. Both messages have an effect in group calls only.
  if (type == 1) {
    post(kUiRepaintLocalViews, 0);
  } else {
    post(kUiRepaintPartnerView, type == 2 ? 0 : type);
  }
}

void YCallUiManager::OnClickRenderWidget(int) {}

void YCallUiManager::OnSetSizeRenderWidget(int type, int width, int height) {
  YCALL_LOG(kLogFlow, "OnSetSizeRenderWidget, %d", type);
  // The size is pushed before its message is posted, so it is there when handle pops it. Types
  // other than 1 and 2 are ignored.
  if (type == 1) {
    localViewSizes_.push({width, height});
    post(kUiLocalViewSize);
  } else if (type == 2) {
    partnerViewSizes_.push({width, height});
    post(kUiPartnerViewSize);
  }
}

// ---------------------------------------------------------------- operations without a message

void YCallUiManager::updateInitInfo(std::shared_ptr<YInitInfo> info) {
  YCALL_LOG(kLogFlow, "ui:updateInitInfo");
  if (!info) return;
  runOnGuiThread([this, info] {
    // Both windows get the local user, so the details are in place whichever one the call type
    // selects.
    if (facade_) facade_->updateLocalInfo(info->local);
    if (groupWindow_) groupWindow_->updateLocalInfo(info->local);
    renderType_.set(0);
    post(kUiCheckRenderType);
    applyLanguage(info->language);
  });
}

void YCallUiManager::updateCallType(int callType) {
  YCALL_LOG(kLogFlow, "ui:updateCallType, %d", callType);
  // Stored at once on the caller's thread, so frames and messages follow the new type even before
  // the window hears of it. The function below tests its captured value: after 5 and then 1, the
  // group window is still told 5 and the facade 1.
  callType_.store(callType);
  runOnGuiThread([this, callType] {
    if (callType == 5 || callType == 6) {
      if (groupWindow_) groupWindow_->setCallType(callType);
    } else if (facade_) {
      facade_->setCallType(callType);
    }
  });
}

void YCallUiManager::updateUserRole(uint8_t role) {
  YCALL_LOG(kLogFlow, "ui:updateUserRole, %d", role);
  runOnGuiThread([this, role] {
    // The type is looked up when the function runs, not when the role was given, so updateCallType
    // has to come first for the role to reach the right window.
    if (isGroupCall()) {
      if (groupWindow_) groupWindow_->setUserRole(role);
    } else if (facade_) {
      facade_->setUserRole(role);
    }
  });
}

void YCallUiManager::updateHostUserInfo(std::shared_ptr<YCallUserInfo> host) {
  YCALL_LOG(kLogFlow, "ui:updateHostUserInfo");
  runOnGuiThread([this, host] {
    if (groupWindow_) groupWindow_->updateHostInfo(host);
  });
}

void YCallUiManager::setLanguage(const std::string& code) {
  YCALL_LOG(kLogFlow, "ui:setLanguage, %s", code.c_str());
  applyLanguage(code);
}

// Knows "en" and "vi"; another code, say "fr", leaves the language as it is. The texts are redrawn
// through a message because setLanguage runs this on its caller's thread, and only when the
// table's setLanguage returns true.
void YCallUiManager::applyLanguage(const std::string& code) {
  int index;
  if (code == "en") {
    index = LocalizedTextTable::kEnglish;
  } else if (code == "vi") {
    index = LocalizedTextTable::kVietnamese;
  } else {
    return;
  }
  if (LocalizedTextTable::setLanguage(index)) post(kUiLanguageChanged);
}

void YCallUiManager::onDetectVideoLoss(bool lost) { YCALL_LOG(kLogFlow, "ui:onDetectVideoLoss, %d", lost); }

void YCallUiManager::setPartnerCameraInfo(std::shared_ptr<OnoffCamMicInfo> info) {
  // Posts nothing. The one-to-one window receives this together with the partner's camera state,
  // so it has to be set before partnerCameraStateChange to count for that change.
  partnerCameraInfo_.set(std::move(info));
}

// ---------------------------------------------------------------- frames

void YCallUiManager::renderLocalFrame(const webrtc::VideoFrame& frame) {
  // Held for the whole delivery, so the window cannot be replaced or released in the middle of a
  // frame. The mutex is not recursive: a window must not call back into a frame operation from
  // here. GUI-thread code reads the pointers without it, as createWindows changes them on that
  // same thread.
  std::lock_guard<std::mutex> lock(windowsMutex_);
  if (isGroupCall()) {
    if (groupWindow_) groupWindow_->renderLocalFrame(frame);
  } else if (facade_) {
    facade_->renderLocalFrame(frame);
  }
}

void YCallUiManager::renderLocalFrameBuffer(const RawVideoFrame& frame) {
  std::lock_guard<std::mutex> lock(windowsMutex_);
  if (isGroupCall()) {
    if (groupWindow_) groupWindow_->renderLocalFrameBuffer(frame);
  } else if (facade_) {
    facade_->renderLocalFrameBuffer(frame);
  }
}

void YCallUiManager::renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(windowsMutex_);
  if (isGroupCall()) {
    // The handle is passed on unchanged. Before the windows exist, frames are dropped without a
    // log line.
    if (groupWindow_) groupWindow_->renderPartnerFrame(handle, frame);
  } else if (facade_) {
    facade_->renderPartnerFrame(handle, frame);
  }
}

// ---------------------------------------------------------------- functor operations

void YCallUiManager::showToast(const std::wstring& text, int durationMs) {
  // Queued even when called on the GUI thread, so the toast comes up after the caller has
  // returned; the text is copied into the function.
  queueOnGuiThread([this, text, durationMs] { showToastNow(text, durationMs); });
}

void YCallUiManager::partnerSharescreenStateChange(bool sharing) {
  YCALL_LOG(kLogFlow, "ui:partnerSharescreenStateChange, %d", sharing);
  queueOnGuiThread([this, sharing] {
    // Group calls ignore this: the group window has no operation for the share state.
    if (!isGroupCall() && facade_) facade_->updatePartnerShareScreenState(sharing);
  });
}

void YCallUiManager::showToastNow(const std::wstring& text, int durationMs) {
  ToastNotifHolder::instance()->show(text, durationMs);
}

// ---------------------------------------------------------------- posted operations

void YCallUiManager::updateRecordDevicePower() { post(kUiRecordDevicePower); }
void YCallUiManager::updatePlayoutDevicePower() { post(kUiPlayoutDevicePower); }
void YCallUiManager::updateRecordDeviceVolume() { post(kUiRecordDeviceVolume); }
void YCallUiManager::updatePlayoutDeviceVolume() { post(kUiPlayoutDeviceVolume); }
void YCallUiManager::showMicOffReminder() { post(kUiMicOffReminder); }
void YCallUiManager::showSpeakerOffReminder() { post(kUiSpeakerOffReminder); }

void YCallUiManager::showToastMessage(int textId, int durationMs) {
  // The id, not the text, is kept, so the toast appears in the language in force when the message
  // is handled.
  toastMessages_.push({textId, durationMs});
  post(kUiToastMessage);
}

void YCallUiManager::showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) {
  YCALL_LOG(kLogFlow, "ui:showSettingMenu");
  settingMenus_.push(std::move(config));
  post(kUiSettingMenu);
}

void YCallUiManager::showCall() {
  YCALL_LOG(kLogFlow, "ui:showCall");
  // Set before posting, so a hideCall that follows at once is not taken for a repeat.
  shown_.store(true);
  post(kUiShowCall);
}

void YCallUiManager::hideCall() {
  // The exchange lets one hide through for a show: a second hideCall, or one without a showCall
  // before it, finds false and posts nothing, even if two threads call together.
  if (!shown_.exchange(false)) return;
  YCALL_LOG(kLogFlow, "ui:hideCall");
  post(kUiHideCall);
}

// Values without a row, such as 3, 4, 11 and 12, post nothing. In a group call handle passes on
// the messages of 1, 6, 8 and 10; the others serve the one-to-one window.
void YCallUiManager::stateChange(int state) {
  YCALL_LOG(kLogMain, "ui:stateChange, %d", state);
  int id = 0;
  switch (state) {
    case 1: id = kUiIncall; break;
    case 2: id = kUiEnding; break;
    case 5: id = kUiChecking; break;
    case 6: id = kUiDialing; break;
    case 7: id = kUiDialSuccess; break;
    case 8: id = kUiCallerRingRing; break;
    case 9: id = kUiCallerConnecting; break;
    case 10: id = kUiCalleeIncomingCall; break;
    case 13: id = kUiCalleeConnecting; break;
    default: return;
  }
  post(id);
}

void YCallUiManager::callQualityChange(int level) {
  YCALL_LOG(kLogFlow, "ui:callQualityChange, %d", level);
  // Pushed rather than set, so two quick changes are both delivered, each by its own message.
  qualities_.push(level);
  post(kUiCallQuality);
}

void YCallUiManager::localCameraStateChange(bool on) {
  YCALL_LOG(kLogFlow, "ui:localCameraStateChange, %d", on);
  localCameraStates_.push(on);
  post(kUiLocalCameraState);
}

void YCallUiManager::onLocalMuted(bool muted) {
  YCALL_LOG(kLogFlow, "ui:onLocalMuted, %d", muted);
  localMutes_.push(muted);
  post(kUiLocalMuted);
}

void YCallUiManager::partnerCameraStateChange(bool on, int partnerId) {
  YCALL_LOG(kLogFlow, "ui:partnerCameraStateChange, %d", on);
  partnerCameraStates_.push({partnerId, on});
  post(kUiPartnerCameraState);
}

void YCallUiManager::partnerMicStateChange(bool micOn, int partnerId) {
  YCALL_LOG(kLogFlow, "ui:partnerMicStateChange, %d", micOn);
  partnerMicStates_.push({partnerId, micOn});
  post(kUiPartnerMicState);
}

void YCallUiManager::onReceiverBusy() {
  YCALL_LOG(kLogFlow, "ui:onReceiverBusy");
  post(kUiReceiverBusy);
}

void YCallUiManager::onCallDidNotPickUp() {
  YCALL_LOG(kLogFlow, "ui:onCallDidNotPickUp");
  post(kUiCallDidNotPickUp);
}

void YCallUiManager::onCallDeclined() {
  YCALL_LOG(kLogFlow, "ui:onCallDeclined");
  post(kUiCallDeclined);
}

void YCallUiManager::onNoMic() {
  // A local setting decides whether the notice appears; with it off, nothing is posted.
  // onNoSpeaker has its own setting, while onNoCam depends on none.
  if (!LocalSettingsStore::instance()->isEnabled(LocalSettingsStore::kReceiveCallWhileNoMicrophone)) return;
  YCALL_LOG(kLogFlow, "ui:onNoMic");
  post(kUiNoMic);
}

void YCallUiManager::onNoSpeaker() {
  if (!LocalSettingsStore::instance()->isEnabled(LocalSettingsStore::kReceiveCallWhileNoSpeaker)) return;
  YCALL_LOG(kLogFlow, "ui:onNoSpeaker");
  post(kUiNoSpeaker);
}

void YCallUiManager::onNoCam() {
  YCALL_LOG(kLogFlow, "ui:onNoCam");
  post(kUiNoCam);
}

void YCallUiManager::onInitYrtpFailed() {
  YCALL_LOG(kLogFlow, "ui:onInitYrtpFailed");
  post(kUiInitYrtpFailed);
}

void YCallUiManager::onNetworkError(uint8_t code) {
  YCALL_LOG(kLogFlow, "ui:onNetworkError");
  // Set rather than pushed: if codes 3 and 4 come before the GUI thread gets to them, both
  // messages may deliver 4.
  networkError_.set(code);
  post(kUiNetworkError);
}

// Has no row in handle's switch, so it goes on to handleGroupMessage.
void YCallUiManager::onGroupNotice() { post(kUiGroupNotice); }

void YCallUiManager::showInvalidCallToast(int code) { post(kUiInvalidCallToast, code); }

void YCallUiManager::keepShowStatus(int statusTextId, int durationMs) {
  keepShow_.set({statusTextId, durationMs});
  post(kUiKeepShowStatus);
}

void YCallUiManager::showErrorText(const std::wstring& text) {
  errorText_.set(text);
  post(kUiErrorText);
}

void YCallUiManager::updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) {
  deviceSettings_.push({std::move(device), kind});
  post(kUiDeviceSetting);
}

// The lock lets the source be replaced from one thread while the GUI thread fetches it in
// refreshShownDevices.
void YCallUiManager::setDeviceSource(std::function<std::shared_ptr<YCallDevice>()> source) {
  std::lock_guard<std::mutex> lock(deviceSourceMutex_);
  deviceSource_ = std::move(source);
}

// Gives the windows one and the same record from the first update on: later updates are copied
// into it, so a holder of the pointer sees the new values. A null update is passed through and
// leaves the record alone.
std::shared_ptr<YCallDevice> YCallUiManager::shownDevices(const std::shared_ptr<YCallDevice>& update) {
  if (!update) return update;
  // The manager's own record: the one it was given may be read elsewhere while this one changes.
  if (!shownDevices_)
    shownDevices_ = std::make_shared<YCallDevice>(*update);
  else if (update != shownDevices_)
    *shownDevices_ = *update;
  return shownDevices_;
}

// Runs before power, volume and device-state messages reach a window. Until a first device setting
// has created the record there is nothing to refresh.
void YCallUiManager::refreshShownDevices() {
  if (!shownDevices_) return;
  std::function<std::shared_ptr<YCallDevice>()> source;
  {
    std::lock_guard<std::mutex> lock(deviceSourceMutex_);
    // Copied under the lock and called outside it, so a slow source holds up nobody and may itself
    // call setDeviceSource.
    source = deviceSource_;
  }
  if (!source) return;
  // A null answer keeps the values already shown.
  if (std::shared_ptr<YCallDevice> fresh = source()) *shownDevices_ = *fresh;
}

void YCallUiManager::onDeviceStateChange(int code) {
  deviceStates_.push(code);
  post(kUiDeviceStateChange);
}

// The type travels in the message itself; openMissingDeviceDialog acts on 3 and 5.
void YCallUiManager::showAskCallTypeDialog(int type) { post(kUiAskCallTypeDialog, type); }

void YCallUiManager::closePrecallDialogs() { post(kUiClosePrecallDialogs); }

void YCallUiManager::onCancelCall(std::shared_ptr<YCallUserInfo> user) {
  YCALL_LOG(kLogFlow, "ui:onCancelCall");
  cancellingUser_.set(std::move(user));
  post(kUiCancelCall);
}

void YCallUiManager::onCallEmpty() {
  YCALL_LOG(kLogFlow, "ui:onCallEmpty");
  post(kUiCallEmpty);
}

void YCallUiManager::hideToastMessage() {
  YCALL_LOG(kLogFlow, "ui:hideToastMessage");
  post(kUiHideToast);
}

void YCallUiManager::updateCallStats(std::shared_ptr<YCallStatInfo> stats) {
  callStats_.push(std::move(stats));
  post(kUiCallStats);
}

void YCallUiManager::showToastText(const std::string& text) {
  // Pushed whether or not it will be seen: handle shows it only if a UI option has been set and
  // has showDebugInfo on.
  toastTexts_.push(utf8ToWide(text));
  post(kUiToastText);
}

void YCallUiManager::showDeviceChangedTip() { post(kUiDeviceChangedTip); }

void YCallUiManager::updatePartnerUserInfo(std::shared_ptr<YCallUserInfo> user) {
  YCALL_LOG(kLogFlow, "ui:updatePartnerUserInfo");
  // The window gets a copy of its own: the session goes on writing its record (the status from
  // pings and broadcasts, the share participant's name) on the link thread. The window's copy
  // follows the partner's microphone and camera through their own notifications.
  if (user) {
    auto copy = std::make_shared<YCallUserInfo>(*user);
    // Copying the record copied just the pointer to state, which would still be shared with the
    // session; this second copy separates the two. A missing state becomes a default one, so a
    // user that is not null reaches the window with a state.
    copy->state = std::make_shared<YPingUserData>(user->state ? *user->state : YPingUserData());
    user = std::move(copy);
  }
  partnerUsers_.push(std::move(user));
  post(kUiPartnerUserInfo);
}

void YCallUiManager::updateLocalUserInfo(std::shared_ptr<YCallUserInfo> user) {
  YCALL_LOG(kLogFlow, "ui:updateLocalUserInfo");
  localUser_.set(std::move(user));
  post(kUiLocalUserInfo);
}

void YCallUiManager::updateUiOption(std::shared_ptr<YShowCallSetting> option) {
  // The log line below reads the option, so null has to stop here; the option set earlier stays in
  // force.
  if (!option) return;
  YCALL_LOG(kLogFlow, "updateUiOption, %d %d", option->showDebugInfo, option->showShareScreenBtn);
  uiOption_.set(std::move(option));
  post(kUiUiOption);
}

// Like kUiGroupNotice, this has no row in handle's switch and ends in handleGroupMessage.
void YCallUiManager::checkRender() { post(kUiCheckRender); }

void YCallUiManager::quit() {
  YCALL_LOG(kLogFlow, "ui:quit");
  post(kUiQuit);
}

void YCallUiManager::updatePartnerAliasName(const std::string& aliasName, int partnerId) {
  YCALL_LOG(kLogFlow, "ui:updatePartnerAliasName, %s", aliasName.c_str());
  // The id matters in group calls; the one-to-one window has a single partner and gets the name
  // alone.
  aliasNames_.push({partnerId, aliasName});
  post(kUiPartnerAliasName);
}

void YCallUiManager::showLoadingStatus(int value) { post(kUiShowLoadingStatus, value); }

void YCallUiManager::hideLoadingStatus() { post(kUiHideLoadingStatus); }

// ---------------------------------------------------------------- GUI thread

void YCallUiManager::createWindows() {
  // Built before the lock is taken, so frame threads do not wait while widgets are constructed.
  auto facade = factory_.makeMainWindow ? factory_.makeMainWindow(this, callback_) : nullptr;
  auto group = factory_.makeGroupWindow ? factory_.makeGroupWindow(this, callback_) : nullptr;
  std::shared_ptr<YCallMainWindowInterface> oldFacade;
  std::shared_ptr<YCallGroupWindowInterface> oldGroup;
  {
    // Only pointers move under the lock. Windows from an earlier run end up in the two locals and
    // are let go when the function returns, after the lock is free.
    std::lock_guard<std::mutex> lock(windowsMutex_);
    oldFacade.swap(facade_);
    facade_ = std::move(facade);
    oldGroup.swap(groupWindow_);
    groupWindow_ = std::move(group);
  }
}

void YCallUiManager::handle(int msgId, intptr_t data) {
  // Comes before the window check, which would otherwise drop the very message that creates the
  // windows.
  if (msgId == kUiCreateWindows) {
    createWindows();
    return;
  }
  // Read once, so a message keeps to one kind of window even if another thread changes the call
  // type meanwhile.
  const bool group = isGroupCall();
  YCallMainWindowInterface* facade = facade_.get();
  YCallGroupWindowInterface* groupWindow = groupWindow_.get();
  // Both windows are required, even for a message that uses one, because some rows call the two of
  // them, for example the UI option and render type.
  if (!facade || !groupWindow) {
    YCALL_LOG(kLogError, "ui: message %d dropped, no window", msgId);
    return;
  }
  // The window of the current call type, for the rows that serve both.
  auto route = [&](auto oneToOne, auto groupCall) {
    // The group interface has no base class to share with the facade, so the caller passes one
    // lambda for each; their auto parameter takes the matching pointer type.
    if (group) {
      groupCall(groupWindow);
    } else {
      oneToOne(facade);
    }
  };
  switch (msgId) {
    case kUiRepaintLocalViews:
      if (group) groupWindow->repaintLocalViews();
      break;
    case kUiRepaintPartnerView:
      if (group) groupWindow->repaintPartnerView(static_cast<int>(data));
      break;
    case kUiRecordDevicePower:
      // The shared device record is brought up to date first, so the window draws from fresh
      // values.
      refreshShownDevices();
      route([](auto* w) { w->updateRecordDevicePower(); }, [](auto* w) { w->updateRecordDevicePower(); });
      break;
    case kUiPlayoutDevicePower:
      refreshShownDevices();
      route([](auto* w) { w->updatePlayoutDevicePower(); }, [](auto* w) { w->updatePlayoutDevicePower(); });
      break;
    case kUiRecordDeviceVolume:
      refreshShownDevices();
      route([](auto* w) { w->updateRecordDeviceVolume(); }, [](auto* w) { w->updateRecordDeviceVolume(); });
      break;
    case kUiPlayoutDeviceVolume:
      refreshShownDevices();
      route([](auto* w) { w->updatePlayoutDeviceVolume(); }, [](auto* w) { w->updatePlayoutDeviceVolume(); });
      break;
    case kUiMicOffReminder:
      route([](auto* w) { w->showMicOffReminder(); }, [](auto* w) { w->showMicOffReminder(); });
      break;
    case kUiSpeakerOffReminder:
      route([](auto* w) { w->showSpeakerOffReminder(); }, [](auto* w) { w->showSpeakerOffReminder(); });
      break;
    case kUiToastMessage: {
      IntPair toast;
      if (toastMessages_.pop(&toast)) showToastNow(text(toast.first), toast.second);
      break;
    }
    case kUiLocalViewSize: {
      IntPair size;
      // View sizes go to the facade without a look at the call type.
      if (localViewSizes_.pop(&size)) facade->updateLocalViewSize(QSize(size.first, size.second));
      break;
    }
    case kUiPartnerViewSize: {
      IntPair size;
      if (partnerViewSizes_.pop(&size)) facade->updatePartnerViewSize(QSize(size.first, size.second));
      break;
    }
    case kUiSettingMenu: {
      std::shared_ptr<YSettingMenuConfig> config;
      if (settingMenus_.pop(&config)) facade->showSettingMenu(config);
      break;
    }
    case kUiShowCall:
      // A visible dialog is rejected, and its handler already drops it; the drop below then finds
      // null and returns at once. The drop does the work when the dialog exists but is hidden.
      if (askDialog_) {
        if (askDialog_->isVisible()) {
          askDialog_->reject();  // reported as a rejection
        }
        dropMissingDeviceDialog();
      }
      if (group) {
        // Needed because retranslateAll reaches only the window of the current call type: after a
        // language change in a one-to-one call, the group window would still show the old texts.
        groupWindow->_translateVideoUi();
        groupWindow->showCall();
      } else {
        facade->translateUi();
        facade->showCall();
      }
      break;
    case kUiHideCall:
      route([](auto* w) { w->hideCall(); }, [](auto* w) { w->hideCall(); });
      break;
    case kUiDialing:
      route([](auto* w) { w->updateDialingState(); }, [](auto* w) { w->updateDialingState(); });
      break;
    case kUiDialSuccess:
      if (!group) facade->updateDialSuccessState();
      break;
    case kUiChecking:
      if (!group) facade->updateCheckingState();
      break;
    case kUiCallerRingRing:
      route([](auto* w) { w->updateCallerRingRingState(); }, [](auto* w) { w->updateCallerRingRingState(); });
      break;
    case kUiCallerConnecting:
      if (!group) facade->updateCallerConnectingState();
      break;
    case kUiCalleeIncomingCall:
      route([](auto* w) { w->updateCalleeIncomingCallState(); },
            [](auto* w) { w->updateCalleeIncomingCallState(); });
      break;
    case kUiCalleeConnecting:
      if (!group) facade->updateCalleeConnectingState();
      break;
    case kUiIncall:
      route([](auto* w) { w->updateIncallState(); }, [](auto* w) { w->updateIncallState(); });
      break;
    case kUiEnding:
      if (!group) facade->updateEndingState();
      break;
    case kUiCallQuality: {
      int level = 0;
      // The pop stands before the group test on purpose: a value that is not used must still leave
      // the queue, or the next message would pick up this old level. The muted state below follows
      // the same order.
      if (qualities_.pop(&level) && !group) facade->updateCallQuality(level);
      break;
    }
    case kUiLocalCameraState: {
      bool on = false;
      if (!localCameraStates_.pop(&on)) break;
      if (group) {
        groupWindow->updateLocalCameraState(on);
      } else {
        facade->updateLocalCameraState(on);
      }
      break;
    }
    case kUiLocalMuted: {
      bool muted = false;
      if (localMutes_.pop(&muted) && group) groupWindow->updateLocalAudioState(muted);
      break;
    }
    case kUiPartnerCameraState: {
      UserState state;
      if (!partnerCameraStates_.pop(&state)) break;
      if (group) {
        groupWindow->updatePartnerCameraState(state.userId, state.state);
      } else {
        // Takes the camera info set last; the group window gets the user id instead.
        facade->updatePartnerCameraState(state.state, partnerCameraInfo_.get());
      }
      break;
    }
    case kUiPartnerMicState: {
      UserState state;
      if (!partnerMicStates_.pop(&state)) break;
      if (group) {
        groupWindow->updatePartnerMicState(state.userId, state.state);
      } else {
        facade->updatePartnerMicState(state.state);
      }
      break;
    }
    case kUiReceiverBusy:
      showToastNow(text(53), kToastMs);
      break;
    case kUiCallDidNotPickUp:
      showToastNow(text(51), kToastMs);
      break;
    case kUiCallDeclined:
      showToastNow(text(52), kToastMs);
      break;
    case kUiNoMic:
      showToastNow(text(24), kToastMs);
      break;
    case kUiNoSpeaker:
      showToastNow(text(25), kToastMs);
      break;
    case kUiNoCam:
      showToastNow(text(26), kToastMs);
      break;
    case kUiInitYrtpFailed:
      showToastNow(text(27), kToastMs);
      break;
    case kUiNetworkError:
      // Reaches the group window whatever the call type.
      groupWindow->onNetworkError(networkError_.get());
      break;
    case kUiInvalidCallToast:
      // The number follows the text directly: code 12 gives text 177 with "12" at its end.
      showToastNow(text(177) + std::to_wstring(static_cast<int>(data)), kToastMs);
      break;
    case kUiKeepShowStatus:
      // Group calls have their own way to stay on screen, keepShowInSeconds, reached through
      // kUiCallEmpty.
      if (!group) {
        const IntPair status = keepShow_.get();
        facade->keepShowStatus(status.first, status.second);
      }
      break;
    case kUiErrorText:
      if (!group) showToastNow(errorText_.get(), kToastMs);
      break;
    case kUiDeviceSetting: {
      DeviceUpdate update;
      if (!deviceSettings_.pop(&update)) break;
      // The window is handed the manager's record instead of the caller's, so later refreshes show
      // up in it.
      update.device = shownDevices(update.device);
      // Kind 3 goes to both windows; other kinds go to the one of the current call.
      if (update.kind == 3) {
        groupWindow->updateDeviceSetting(update.device, 3);
        facade->updateDeviceSetting(update.device, 3);
      } else if (group) {
        groupWindow->updateDeviceSetting(update.device, update.kind);
      } else {
        facade->updateDeviceSetting(update.device, update.kind);
      }
      break;
    }
    case kUiDeviceStateChange: {
      int code = 0;
      if (!deviceStates_.pop(&code)) break;
      refreshShownDevices();
      if (group) {
        groupWindow->onDeviceStateChange(code);
      } else {
        facade->onDeviceStateChange(code);
      }
      break;
    }
    case kUiAskCallTypeDialog:
      openMissingDeviceDialog(static_cast<int>(data));
      break;
    case kUiClosePrecallDialogs:
      dropMissingDeviceDialog();
      closeDeviceSettingsDialog();
      break;
    case kUiCancelCall: {
      const auto user = cancellingUser_.get();
      // The name comes in front of text 106 with no separator added; without a user the text
      // stands alone.
      showToastNow((user ? utf8ToWide(user->getName()) : std::wstring()) + text(106), kToastMs);
      break;
    }
    case kUiCallEmpty:
      if (group) groupWindow->keepShowInSeconds();
      break;
    case kUiHideToast:
      ToastNotifHolder::instance()->hide();
      break;
    case kUiLanguageChanged:
      retranslateAll();
      break;
    case kUiCallStats: {
      std::shared_ptr<YCallStatInfo> stats;
      // Sent to the facade in group calls as well.
      if (callStats_.pop(&stats)) facade->updateCallStats(stats);
      break;
    }
    case kUiToastText: {
      std::wstring toast;
      if (!toastTexts_.pop(&toast)) break;
      const auto option = uiOption_.get();
      // No option set yet counts as debug info off; the text has been popped by then and is
      // discarded.
      if (option && option->showDebugInfo) showToastNow(toast, kToastMs);
      break;
    }
    case kUiDeviceChangedTip:
      route([](auto* w) { w->showDeviceChangedTip(); }, [](auto* w) { w->showDeviceChangedTip(); });
      break;
    case kUiPartnerUserInfo: {
      std::shared_ptr<YCallUserInfo> user;
      if (!partnerUsers_.pop(&user)) break;
      if (group) {
        groupWindow->updatePartnerInfoId(user);
      } else {
        facade->updatePartnerInfo(user);
      }
      break;
    }
    case kUiLocalUserInfo: {
      const auto user = localUser_.get();
      if (group) {
        groupWindow->updateLocalInfo(user);
      } else {
        facade->updateLocalInfo(user);
      }
      break;
    }
    case kUiUiOption: {
      const auto option = uiOption_.get();
      // Both windows get the option, so a later change of call type needs no new one.
      facade->updateUiOption(option);
      groupWindow->updateUiOption(option);
      break;
    }
    case kUiCheckRenderType: {
      const int renderType = renderType_.get();
      facade->setRenderType(renderType);
      groupWindow->setRenderType(renderType);
      break;
    }
    case kUiQuit:
      QCoreApplication::quit();
      break;
    case kUiPartnerAliasName: {
      AliasUpdate alias;
      if (!aliasNames_.pop(&alias)) break;
      if (group) {
        groupWindow->updatePartnerAliasName(alias.partnerId, alias.name);
      } else {
        facade->updatePartnerAliasName(alias.name);
      }
      break;
    }
    case kUiShowLoadingStatus:
      if (!group) facade->showLoadingStatus(static_cast<int>(data));
      break;
    case kUiHideLoadingStatus:
      if (!group) facade->hideLoadingStatus();
      break;
    default:
      handleGroupMessage(msgId, groupWindow);
      break;
  }
}

// Covers what may be on screen: the missing-device dialog, a current toast, the shared-screen
// windows and the window of the current call type. The other call window catches up when
// kUiShowCall translates it.
void YCallUiManager::retranslateAll() {
  if (askDialog_) askDialog_->updateLanguage();
  if (YToast* toast = YToast::current()) toast->updateLanguage();
  emit YSharedWindowsManager::instance()->updateLanguageSignal();
  if (isGroupCall()) {
    if (groupWindow_) groupWindow_->_translateVideoUi();
  } else if (facade_) {
    facade_->translateUi();
  }
}

// ---------------------------------------------------------------- missing-device dialog

void YCallUiManager::openMissingDeviceDialog(int type) {
  dropMissingDeviceDialog();
  int content;
  int shownLog;
  int acceptLog;
  int rejectLog;
  if (type == 3) {
    content = 174;
    shownLog = 1150109;
    acceptLog = 1150110;
    rejectLog = 1150111;
  } else if (type == 5) {
    content = 175;
    shownLog = 1150103;
    acceptLog = 1150104;
    rejectLog = 1150105;
  } else {
    return;
  }
  // Has no parent, so nothing else deletes it: dropMissingDeviceDialog does.
  auto* dialog = new YAskForCallTypeDialog(content, 163, nullptr);
  askDialog_ = dialog;
  if (callback_) callback_->sendActionLog(shownLog);
  dialog->show();
  bringWindowToFront(dialog);
  // Both handlers report to the callback first and drop the dialog last, since the drop cuts the
  // connection they run on. Using this as the context ends the connections if the manager goes
  // first.
  connect(dialog, &QDialog::accepted, this, [this, acceptLog] {
    if (callback_) callback_->sendActionLog(acceptLog);
    QDesktopServices::openUrl(QUrl(QString::fromStdString(LocalizedTextTable::helpLink())));
    if (callback_) callback_->UiPrecallDialogClosedEvent(false);
    dropMissingDeviceDialog();
  });
  // Also runs when kUiShowCall rejects a visible dialog, so a call being shown is logged like a
  // refusal by the user.
  connect(dialog, &QDialog::rejected, this, [this, rejectLog] {
    if (callback_) callback_->sendActionLog(rejectLog);
    if (callback_) callback_->UiPrecallDialogClosedEvent(false);
    dropMissingDeviceDialog();
  });
}

// Null while no dialog is open.
QDialog* YCallUiManager::missingDeviceDialog() const { return askDialog_.data(); }

void YCallUiManager::closeDeviceSettingsDialog() {
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  if (dialog->isVisible()) dialog->close();
}

// May be called with no dialog, and from within the dialog's own accepted or rejected signal.
void YCallUiManager::dropMissingDeviceDialog() {
  if (!askDialog_) return;
  QDialog* dialog = askDialog_.data();
  // Cleared before the dialog is touched, so a nested call returns at the first line.
  askDialog_ = nullptr;
  // Signals are cut before hiding, so closing the dialog this way reports no decision to the
  // callback.
  dialog->disconnect();
  disconnect(dialog, nullptr, this, nullptr);
  dialog->hide();
  // Deletion waits for the event loop, because the dialog may still be in the middle of emitting
  // the signal that led here.
  dialog->deleteLater();
}

}  // namespace rora_call
