// The group session's records, states and time-outs: start-up, the outgoing request, devices,
// the ping, and the end of a call with its report.
#include "orlix_call_process/source/ycall/group/ycallgroupinfo.h"

#include <algorithm>

#include <json/json.h>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"
#include "rora/common/rtc_log.h"
#include "rora/ycommon/clock.h"

namespace rora_call {


YCallGroupInfo::YCallGroupInfo(std::shared_ptr<YCallUiManagerInterface> uiManager,
                               std::shared_ptr<YMessageTransfer> messageTransfer,
                               std::shared_ptr<YDeviceInfo> deviceInfo, GroupPeerWrapper::PeerFactory peerFactory,
                               Options options)
    : ui_(std::move(uiManager)),
      link_(std::move(messageTransfer)),
      deviceInfo_(std::move(deviceInfo)),
      options_(std::move(options)),
      peer_(std::move(peerFactory), options_.engineEndWaitMs) {
  // The worker runs before anything that could post an end job to it.
  worker_.start();
  peer_.setLogLevel(0);
  handshakeTimeout_.setDuration(kHandshakeTimeoutMs);
  makeCallTimeout_.setDuration(kMakeCallTimeoutMs);
  // Puts the per-call fields into their between-calls state, which includes a closed end gate (see
  // openEndGate), so an end arriving before the first call sends no message.
  reset();
  registerShareCallbacks();
}

YCallGroupInfo::~YCallGroupInfo() {
  // Goes first, before the state that the share callbacks could reach is taken down.
  clearShareCallbacks();
  reset();
  std::vector<std::future<void>> pending;
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    // The handles are moved out so that the wait below happens without the lock. The tasks end a
    // call, and _processEndCall takes containerMutex_, so waiting while holding it would deadlock.
    pending.swap(asyncEnds_);
  }
  for (auto& end : pending)
    if (end.valid()) end.wait();
  handshakeTimeout_.stop();
  makeCallTimeout_.stop();
  // Stopped only after the tasks above are done, because each of them posts its end job to this
  // worker and waits for it.
  worker_.stop();
  // A tick still running reads the records destroyed after this body.
  pingTimer_.stop();
  pingTimer_.join();
  resendTimer_.stop();
  resendTimer_.join();
}

// A clock given in the options replaces the system time, so the ping limits can be driven without
// real waiting.
int64_t YCallGroupInfo::now() const { return options_.clock ? options_.clock() : rora::currentTimeMs(); }

int8_t YCallGroupInfo::callType8() const { return static_cast<int8_t>(callType_.load()); }

std::shared_ptr<YInitInfo> YCallGroupInfo::initInfo() {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  return initInfo_;
}

std::shared_ptr<YCallUserInfo> YCallGroupInfo::localUser() {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  // Null only while there is no init info; a missing local record is created on the spot.
  if (!initInfo_) return nullptr;
  if (!initInfo_->local) initInfo_->local = std::make_shared<YCallUserInfo>();
  return initInfo_->local;
}

std::shared_ptr<YPingUserData> YCallGroupInfo::localStatus() {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  // An empty status instead of null, so a sender can use the result without a check.
  if (!initInfo_ || !initInfo_->local) return std::make_shared<YPingUserData>();
  // A copy: the senders read it on other threads while the session replaces fields.
  return std::make_shared<YPingUserData>(*initInfo_->local->state);
}

int YCallGroupInfo::localUserId() {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  return initInfo_ && initInfo_->local ? initInfo_->local->userId : 0;
}

// Starts from a fresh status, so fields other than the user id and call state return to their
// defaults. Use updateLocalStatus to keep them.
void YCallGroupInfo::setLocalStatus(int userId, int callState) {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  if (!initInfo_) return;
  if (!initInfo_->local) initInfo_->local = std::make_shared<YCallUserInfo>();
  auto status = std::make_shared<YPingUserData>();
  status->userId = userId;
  status->callState = callState;
  auto local = std::make_shared<YCallUserInfo>(*initInfo_->local);
  local->state = status;
  initInfo_->local = local;
}

// The windows hold the local user record; it is replaced by a changed copy, never changed in place.
void YCallGroupInfo::setLocalUserIdLocked(int userId) {
  // The caller already holds valuesMutex_. It is a plain std::mutex, so locking it again here
  // would deadlock.
  if (!initInfo_ || !initInfo_->local) return;
  auto local = std::make_shared<YCallUserInfo>(*initInfo_->local);
  local->userId = userId;
  initInfo_->local = local;
}

// The change function runs under valuesMutex_ on a private copy, which is then published. It must
// not call methods that take the same lock, such as localUserId().
void YCallGroupInfo::updateLocalStatus(const std::function<void(YPingUserData&)>& change) {
  std::lock_guard<std::mutex> lock(valuesMutex_);
  if (!initInfo_) return;
  if (!initInfo_->local) initInfo_->local = std::make_shared<YCallUserInfo>();
  auto status = std::make_shared<YPingUserData>(*initInfo_->local->state);
  change(*status);
  auto local = std::make_shared<YCallUserInfo>(*initInfo_->local);
  local->state = status;
  initInfo_->local = local;
}

// ------------------------------------------------------------------ init and simple updates

int YCallGroupInfo::recvInitInf(std::shared_ptr<YInitInfo> info) {
  if (!info) return -6;
  std::shared_ptr<YInitInfo> shown;  // the windows' own copy: the call replaces its local user later
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    // New init info may arrive during a call. The running call keeps its own status and user id,
    // and the rest of the local record comes from the new info.
    if (initInfo_ && callState_.get() != kIdle && initInfo_->local) {
      // A changed copy: the record may be shared with the windows and the one-to-one call.
      auto local = info->local ? std::make_shared<YCallUserInfo>(*info->local) : std::make_shared<YCallUserInfo>();
      local->state = initInfo_->local->state;
      local->userId = initInfo_->local->userId;
      info->local = local;
    }
    initInfo_ = info;
    shown = std::make_shared<YInitInfo>(*info);
  }
  // A time-out of zero or less is ignored, leaving the duration set before.
  if (info->timeoutMakeCall2YRtp > 0) makeCallTimeout_.setDuration(info->timeoutMakeCall2YRtp);
  if (info->timeoutHandshake > 0) handshakeTimeout_.setDuration(info->timeoutHandshake);
  if (deviceInfo_) deviceInfo_->setDeviceList(info->devices);
  if (ui_) {
    ui_->updateInitInfo(shown);
    ui_->updateDeviceSetting(deviceInfo_ ? deviceInfo_->getDeviceList() : info->devices, 3);
  }
  return 0;
}

// Returns -6 for a missing record and -11 before the first init info. During a call the new record
// takes over the status and user id in use, so a profile change does not disturb the ping data.
int YCallGroupInfo::recvUpdateLocalInfo(std::shared_ptr<YCallUserInfo> info) {
  if (!info) return -6;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    if (!initInfo_) return -11;
    if (callState_.get() != kIdle && initInfo_->local) {
      info->state = initInfo_->local->state;
      info->userId = initInfo_->local->userId;
    }
    initInfo_->local = info;
  }
  if (ui_) ui_->updateLocalUserInfo(info);
  return 0;
}

int YCallGroupInfo::recvUpdateLanguage(const std::string& language) {
  if (ui_) ui_->setLanguage(language);
  std::lock_guard<std::mutex> lock(valuesMutex_);
  if (initInfo_) initInfo_->language = language;
  return 0;
}

// Sets the idle state directly, with no end job: requestGroupCall stops at the device prompt
// before it starts a timer or the engine, so there is nothing to take down.
void YCallGroupInfo::forgetLastPrecallSession() {
  if (ui_) ui_->closePrecallDialogs();
  callState_.set(kIdle);
  callType_ = 1;
  precallPending_ = false;
}

// ------------------------------------------------------------------ devices

void YCallGroupInfo::_rescanListDevice(bool cameras, bool audio) {
  // The lists come straight from the peer. When it gives none, the inventory keeps the devices it
  // had.
  if (!deviceInfo_) return;
  if (audio) {
    YDeviceInfo::AudioList microphones, speakers;
    if (peer_.getDeviceList(microphones, speakers)) deviceInfo_->setAudioDevices(microphones, speakers);
  }
  if (cameras) {
    YDeviceInfo::VideoList list;
    if (peer_.getVideoDeviceList(list)) deviceInfo_->setVideoDevices(list);
  }
}

// Returns 0 when the devices are ready, 3 without a microphone, 5 without a speaker, 4 without a
// camera and -1 without a device inventory. The first lack found decides, and the camera counts
// only for call type 6: type 6 with neither speaker nor camera gives 5.
int YCallGroupInfo::checkDevices(int callType) {
  if (!deviceInfo_) return -1;
  _rescanListDevice(true, true);
  deviceInfo_->getDeviceList();
  auto init = initInfo();
  // With enablePreviewDeviceOutgoing set the result code is still returned, but the window
  // messages are left out.
  const bool prompt = !(init && init->enablePreviewDeviceOutgoing);
  if (!deviceInfo_->hasMicrophone()) {
    YCALL_LOG(kLogMain, "no mic");
    if (prompt && ui_) ui_->onNoMic();
    return 3;
  }
  if (!deviceInfo_->hasSpeaker()) {
    YCALL_LOG(kLogMain, "no speaker");
    if (prompt && ui_) ui_->onNoSpeaker();
    return 5;
  }
  if (callType == 6 && !deviceInfo_->hasCamera()) {
    YCALL_LOG(kLogMain, "no cam");
    if (prompt && ui_) ui_->onNoCam();
    return 4;
  }
  if (!deviceInfo_->updateDeviceSetting()) deviceSettingOk_ = false;
  _applyDeviceSetting(callType, 0);
  return 0;
}

// kind selects what is applied: 2 the microphone, 3 the speaker, 4 no audio, and other values both
// audio devices and the volumes. The camera follows for kinds other than 2 and 3, if the call type
// is 6. So (6, 4) changes the camera alone, (6, 0) changes everything and (1, 4) nothing.
void YCallGroupInfo::_applyDeviceSetting(int callType, int kind) {
  YCALL_LOG(kLogFlow, "_applyDeviceSetting, %d-%d", callType, kind);
  if (!deviceInfo_) return;
  auto list = deviceInfo_->getDeviceList();
  const bool autoIn = list && list->autoAudioInput;
  const bool autoOut = list && list->autoAudioOutput;
  switch (kind) {
    case 2:
      peer_.setAutoChangeAudioDevice(autoIn, autoOut);
      peer_.changeAudioInputDevice(deviceInfo_->currentMicrophone());
      break;
    case 3:
      peer_.setAutoChangeAudioDevice(autoIn, autoOut);
      peer_.changeAudioOutputDevice(deviceInfo_->currentSpeaker());
      break;
    case 4:
      break;
    default:
      peer_.setAutoChangeAudioDevice(autoIn, autoOut);
      peer_.changeAudioInputDevice(deviceInfo_->currentMicrophone());
      peer_.changeAudioOutputDevice(deviceInfo_->currentSpeaker());
      if (list) peer_.changeAudioVolume(list->micVolume, list->speakerVolume);
      break;
  }
  if (kind != 2 && kind != 3 && callType == 6) peer_.changeVideoDevice(deviceInfo_->currentCamera());
}

void YCallGroupInfo::_updateListDeviceToMain() {
  YCALL_LOG(kLogFlow, "_updateListDeviceToMain");
  if (link_ && deviceInfo_) link_->sendUpdateListDevice(deviceInfo_);
  YCALL_LOG(kLogFlow, "transfer list device done");
}

int YCallGroupInfo::recvGetListDevice() {
  if (!initInfo()) {
    YCALL_LOG(kLogMain, "No init info");
    return -11;
  }
  if (!deviceInfo_) return -1;
  // The devices are read again first, so the answer shows what is present now and not at the last
  // check.
  _rescanListDevice(true, true);
  deviceInfo_->updateDeviceSetting();
  if (link_) link_->sendResponseListDevice(deviceInfo_);
  return 0;
}

int YCallGroupInfo::recvUpdateListDevice(std::shared_ptr<YCallDevice> devices, bool fromWindow, int kind) {
  YCALL_LOG(kLogMain, "recvUpdateListDevice");
  YCALL_LOG(kLogFlow, "receiveUpdateListDevice, %d-%d", fromWindow ? 1 : 0, kind);
  if (!initInfo()) return -11;
  if (!devices) {
    YCALL_LOG_ERROR_LIMITED("invalid device info");
    return -6;
  }
  if (!deviceInfo_) {
    YCALL_LOG_ERROR_LIMITED("No device info");
    return -1;
  }
  if (!deviceInfo_->updateDeviceSettingNewSetting(devices)) deviceSettingOk_ = false;
  _applyDeviceSetting(callType_.load(), kind);
  // The side that made the change is not told again: a change from a window goes to the chat
  // client, and one from elsewhere goes to the windows.
  if (fromWindow)
    _updateListDeviceToMain();
  else if (ui_)
    ui_->updateDeviceSetting(deviceInfo_->getDeviceList(), 2);
  return 0;
}

int YCallGroupInfo::recvUpdateInputVolume(std::shared_ptr<YCallDevice> devices) {
  YCALL_LOG(kLogMain, "recvUpdateInputVolume");
  if (!initInfo()) return -11;
  if (!devices) {
    YCALL_LOG_ERROR_LIMITED("invalid device info");
    return -6;
  }
  // The window set the volumes in its copy of the inventory's record; they are kept first.
  if (deviceInfo_) deviceInfo_->setVolumes(devices->micVolume, devices->speakerVolume);
  auto list = deviceInfo_ ? deviceInfo_->getDeviceList() : nullptr;
  // The inventory's values are used when there is an inventory, otherwise those of the message.
  peer_.changeAudioVolume(list ? list->micVolume : devices->micVolume,
                          list ? list->speakerVolume : devices->speakerVolume);
  return 0;
}

// The notifier is registered at most once per call and unregistered only when it was registered.
void YCallGroupInfo::registerNotifier(bool video) {
  // exchange tests and sets in one step, so of two threads arriving together only one registers.
  if (notifierRegistered_.exchange(true)) return;
  peer_.registerDeviceNotifier(this, video);
}

void YCallGroupInfo::unregisterNotifier() {
  // Makes a repeated call harmless, which _processEndCall relies on: it comes here for each end
  // request, including calls that never registered.
  if (!notifierRegistered_.exchange(false)) return;
  peer_.unRegisterDeviceNotifier();
}

// ------------------------------------------------------------------ outgoing call

std::string YCallGroupInfo::buildClientInfo(bool logDebug) {
  // Read before the lock below, because initInfo() takes valuesMutex_ itself.
  auto init = initInfo();
  Json::Value info(Json::objectValue);
  std::string statFilename = logDebug && init ? init->logPath : std::string();
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    // Kept for the end of the call: _sendLogEndCall uploads the log file only if this name is not
    // empty, which takes both logDebug and a log path.
    callRecord_.statFilename = statFilename;
    info["callId"] = callId_.get();
    info["osInfo"] = init ? init->osInfo : std::string("undefined");
    info["clientVersion"] = init ? init->clientVersion : 0;
    info["logFilename"] = statFilename;
    info["muteAudio"] = 0;
    info["startCamera"] = 1;
    info["syncUser"] = 0;
    info["debugLoopback"] = 0;
    clientInfo_ = info;
  }
  return jsonToCompactString(info);
}

// Sets up an outgoing call as far as the kRequested state; the request itself leaves from the
// resend timer. Returns 0 when started, -11 without init info, -6 without call info, -3 without a
// link or windows, -4 when busy, -1 without a device inventory and -10 when the user is asked
// about missing devices.
int YCallGroupInfo::requestGroupCall(std::shared_ptr<YMakeCallInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]req gr call");
  if (!initInfo()) {
    YCALL_LOG(kLogMain, "No init info");
    return -11;
  }
  // A prompt left open by an earlier attempt would make the new one look busy, so it is dropped
  // first.
  if (callState_.get() == kDevicePrompt) {
    YCALL_LOG(kLogMain, "forget old session");
    forgetLastPrecallSession();
  }
  if (link_) link_->sendUpdateCallState(true);
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid makeCall inf");
    return -6;
  }
  if (!link_ || !ui_) {
    YCALL_LOG_ERROR_LIMITED("module not ready");
    return -3;
  }
  // Has to come before the idle test: the last call's window may have made the state idle while
  // its end job is still about to reset the fields filled in below.
  waitForEndTail();
  if (callState_.get() != kIdle) {
    YCALL_LOG(kLogMain, "call busy");
    return -4;
  }
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    partnerIds_.clear();
    for (const auto& partner : info->partners)
      if (partner) partnerIds_.push_back(partner->id);
  }
  ui_->updateCallType(info->type);
  const int devices = checkDevices(info->type);
  if (devices == 3 || devices == 5) {
    link_->sendUpdateCallState(false);
    // The state comes first: the prompt's shown action log, sent from the windows' thread, needs
    // an active session.
    callState_.set(kDevicePrompt);
    precallPending_ = true;
    ui_->showAskCallTypeDialog(devices);
    return -10;
  }
  // A missing camera does not stop the call; the windows are only told of it.
  if (devices == 4) ui_->onDeviceStateChange(25);
  if (devices == -1) {
    // No device record (no "init" has given one): the call cannot be set up, and the chat client
    // is told the process is free rather than waiting for a call that never starts.
    YCALL_LOG_ERROR_LIMITED("No device info");
    link_->sendUpdateCallState(false);
    return -1;
  }
  // Both time-outs run from here, so an engine or partner that never answers still leads to an
  // end.
  handshakeTimeout_.start(&YCallGroupInfo::onHandshakeTimeout, this);
  makeCallTimeout_.start(&YCallGroupInfo::onMakeCallTimeout, this);
  // Set before the resend timer starts, because onResendCallRequest does nothing in another state.
  callState_.set(kRequested);
  peer_.initMeeting(this, R"({"maxWidth":0,"maxHeight":0,"muteAudio":0,"startCamera":1})");
  _updateCallInfoOutgoing(info);
  ui_->callQualityChange(2);
  ui_->showCall();
  ui_->stateChange(kRequested);
  // After this call ends, _procEndCall leaves the state at kEnding instead of freeing the session
  // itself.
  freeAfterEnd_ = false;
  // Started last: its callback reads the call id, group and user limit that
  // _updateCallInfoOutgoing has just stored.
  resendTimer_.start(kResendPeriodMs, [this] { onResendCallRequest(); });
  return 0;
}

void YCallGroupInfo::_updateCallInfoOutgoing(const std::shared_ptr<YMakeCallInfo>& info) {
  isCaller_ = true;
  hostCall_ = 0;
  fromId_ = 0;
  callId_.set(static_cast<int32_t>(getTickMs()));  // provisional until the chat client answers
  // A call without group info gets an empty record, so the code below and the resend need no null
  // check.
  std::shared_ptr<YGroupInfo> group = info->groupInfo ? info->groupInfo : std::make_shared<YGroupInfo>();
  maxUsers_ = group->maxUsers;
  callType_ = info->type;
  {
    // The lock ends before the window calls, since localUser() takes the same mutex.
    std::lock_guard<std::mutex> lock(valuesMutex_);
    callRecord_ = CallRecord();
    session_.clear();
    makeCallInfo_ = info;
    groupInfo_ = group;
  }
  ui_->updateCallType(info->type);
  ui_->updateUserRole(1);
  ui_->updateLocalUserInfo(localUser());
  ui_->updateGroupInfo(group);
}

void YCallGroupInfo::onResendCallRequest() {
  // Once the request has been answered or ended the state differs and the remaining ticks do
  // nothing, so the timer need not be stopped at that very moment.
  if (!callState_.equals(kRequested) || !link_) return;
  std::vector<std::string> partners;
  std::shared_ptr<YGroupInfo> group;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    // Copied under the lock and sent after it is released, so sending does not hold up other users
    // of these values.
    partners = partnerIds_;
    group = groupInfo_;
  }
  link_->sendRequestGroupCall(callId_.get(), 6, "", partners, maxUsers_.load(), group);
}

void YCallGroupInfo::onResendAnswer() {
  // As with the call request, the state decides whether a tick still sends.
  if (!callState_.equals(kAnswering) || !link_) return;
  std::string session;
  int groupId;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    session = session_;
    groupId = groupId_;
  }
  link_->sendGroupAnswerCall(hostCall_.load(), callId_.get(), callType8(), session, 0, "", "", groupId);
}

void YCallGroupInfo::_acceptCurrentCall() {
  YCALL_LOG(kLogMain, "_acceptCurrentCall");
  // The answer is sent from this timer's callback and repeated until the state leaves kAnswering.
  resendTimer_.start(kResendPeriodMs, [this] { onResendAnswer(); });
}

// ------------------------------------------------------------------ time-outs and ping

void YCallGroupInfo::onHandshakeTimeout() {
  YCALL_LOG(kLogMain, "timeoutHndshk");
  // The caller cancels with reason 12, which _getLogEndCall refines by what is known of the
  // partners. The called side ends with reason 13.
  if (isCaller_) {
    if (ui_) ui_->onCallDidNotPickUp();
    _cancelCurrentCall(12, 0);
  } else {
    _endCurrentCall(1, 13, 0);
  }
}

void YCallGroupInfo::onMakeCallTimeout() {
  YCALL_LOG(kLogMain, "timeoutMkCll2YRtp");
  // This limit concerns only the side that set up the call.
  if (!isCaller_) return;
  if (ui_) ui_->onInitYrtpFailed();
  _cancelCurrentCall(10, 0);
}

void YCallGroupInfo::startPing(int interval) {
  if (interval <= 0) {
    YCALL_LOG_ERROR_LIMITED("ping interval %d, using %d", interval, kDefaultPingIntervalMs);
    interval = kDefaultPingIntervalMs;
  }
  // Makes the first tick set a new starting time instead of measuring from the last call's final
  // answer.
  pingStarted_ = false;
  pingTimer_.start(interval, [this] { onPingTick(); });
}

void YCallGroupInfo::onPingTick() {
  const int state = callState_.get();
  // The timer may still tick between calls or during an end; no ping may go out then.
  if (state == kIdle || state == kEnding) return;
  // Read before the ping goes out: the tick counts from the time of its own ping.
  const int64_t current = now();
  if (link_) link_->sendPing(hostCall_.load(), callId_.get(), localStatus());
  // The first tick counts as a good answer at its own time. Starting at 10000, a tick at 13000
  // with no answer in between gives an elapsed time of 3000, which is compared with both limits.
  if (!pingStarted_.exchange(true)) {
    lastPingOk_.set(current);
    return;
  }
  const int64_t elapsed = current - lastPingOk_.get();
  if (elapsed >= kNetworkErrorMs) {
    networkErrorShown_ = true;
    if (ui_) ui_->onNetworkError(1);
  } else if (networkErrorShown_.exchange(false)) {
    if (ui_) ui_->onNetworkError(0);
  }
  if (elapsed >= kPingGiveUpMs) {
    if (ui_) ui_->onGroupNotice();
    // Ending waits for the worker, and the reset done there stops this very timer, so it must not
    // run on the timer's thread. Later ticks may start it again; those ends find the gate closed
    // and the state already ending or idle.
    startAsync([this] { _endCurrentCall(1, 19, 0); });
  }
}

// Runs `work` on a task thread of its own; the handles are kept (finished ones are released), so
// replacing one never waits for the thread it belongs to.
void YCallGroupInfo::startAsync(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(containerMutex_);
  asyncEnds_.erase(std::remove_if(asyncEnds_.begin(), asyncEnds_.end(),
                                  [](std::future<void>& f) {
                                    // The destructor of a future from std::async blocks until its
                                    // task is done. Only finished ones are therefore erased, and
                                    // the session's destructor waits for the rest.
                                    return !f.valid() ||
                                           f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                                  }),
                   asyncEnds_.end());
  asyncEnds_.push_back(std::async(std::launch::async, std::move(work)));
}

// ------------------------------------------------------------------ end of a call

bool YCallGroupInfo::openEndGate() { return endSent_.fetchAdd(1) == 0; }

int YCallGroupInfo::_endCurrentCall() {
  // An end with no details given counts as reason 20; in the idle state nothing happens.
  if (callState_.get() != kIdle) _endCurrentCall(1, 20, 0);
  return 0;
}

void YCallGroupInfo::_endCurrentCall(int mode, int reason, int code) {
  YCALL_LOG(kLogMain, "_endCurrentCall, %d-%d", reason, code);
  // The gate is tested first, so this end uses it up even when the state means that no message is
  // sent. A second end, for example a hang-up during a time-out, finds it closed and sends
  // nothing.
  if (openEndGate() && callState_.equals(kInCall) && link_) {
    // Reasons 1 and 19 to 23 are sent as 7 and the others as 0: the ping give-up (19) sends 7, the
    // called side's time-out (13) sends 0.
    const bool seven = reason == 1 || (reason >= 19 && reason <= 23);
    int groupId;
    {
      std::lock_guard<std::mutex> lock(valuesMutex_);
      groupId = groupId_;
    }
    link_->sendGroupEndCall(hostCall_.load(), callId_.get(), callType8(), groupId, getCallDuration(),
                            seven ? 7 : 0, "");
  }
  _processEndCall(mode, reason, code);
}

void YCallGroupInfo::_cancelCurrentCall(int reason, int code) {
  YCALL_LOG(kLogMain, "_cancelCurrentCall, %d-%d", reason, code);
  // Unlike the end message, the cancel does not depend on the state, since it serves calls that
  // may not have connected yet.
  if (openEndGate() && link_) {
    int groupId;
    {
      std::lock_guard<std::mutex> lock(valuesMutex_);
      groupId = groupId_;
    }
    link_->sendGroupCancelCall(hostCall_.load(), callId_.get(), callType8(), groupId, getCallDuration(), "");
  }
  _processEndCall(1, reason, code);
}

void YCallGroupInfo::_rejectCurrentCall(int reason, int code) {
  YCALL_LOG(kLogMain, "_rejectCurrentCall, %d-%d", reason, code);
  if (openEndGate() && link_) {
    std::string session;
    int groupId;
    {
      std::lock_guard<std::mutex> lock(valuesMutex_);
      session = session_;
      groupId = groupId_;
    }
    // A refusal is an answer message with 3 where the accepting one in onResendAnswer has 0.
    link_->sendGroupAnswerCall(hostCall_.load(), callId_.get(), callType8(), session, 3, "", "", groupId);
  }
  _processEndCall(1, reason, code);
}

void YCallGroupInfo::_processEndCall(int mode, int reason, int code) {
  YCALL_LOG(kLogMain, "prc endcll, %d-%d", reason, code);
  unregisterNotifier();
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    // The job takes no arguments, so they wait in this list, and each request added is matched by
    // one run of _procEndCall.
    endRequests_.push_back(EndRequest{mode, reason, code});
  }
  // A job that waited here for another job on its own worker would wait for ever, so it does the
  // work directly.
  if (worker_.onWorkerThread()) {
    _procEndCall();
    return;
  }
  worker_.postAndWait(makeJob(&YCallGroupInfo::_procEndCall, this));
}

bool YCallGroupInfo::addEndCallState(std::string& summary, int marker) {
  Json::Value data;
  // On failure the summary is left unchanged.
  if (!parseJson(summary, data)) return false;
  // The marker becomes the summary's last member and the engine's text is kept as it is, member
  // order and number forms included. (An insertion before the text's last two characters would
  // break a summary whose last member is a number.)
  const size_t close = summary.find_last_of('}');
  // Only blanks may follow the last brace. An array such as [{}] parses but ends in a bracket, so
  // it is refused.
  if (close == std::string::npos || summary.find_first_not_of(" \t\r\n", close + 1) != std::string::npos)
    return false;
  // With marker 5, {"a":1} becomes {"a":1,"endCallState":5}, while {} becomes {"endCallState":5}
  // without a comma.
  summary.insert(close, std::string(data.empty() ? "" : ",") + "\"endCallState\":" + std::to_string(marker));
  return true;
}

// Takes the lock and drops it at once, so it waits for a running tail and otherwise returns
// immediately.
void YCallGroupInfo::waitForEndTail() { std::lock_guard<std::mutex> wait(endTailMutex_); }

// Runs on the worker and does the whole end in a fixed order: collect the report, stop the engine,
// hide the window, send the report, reset.
void YCallGroupInfo::_procEndCall() {
  YCALL_LOG(kLogFlow, "procEdcll");
  EndRequest request;
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    if (endRequests_.empty()) return;
    request = endRequests_.front();
    endRequests_.pop_front();
  }
  YCALL_LOG(kLogFlow, "proc endcall");
  // Another end has already been started, so this request is dropped and the call is reported
  // once.
  if (callState_.equals(kEnding)) {
    YCALL_LOG(kLogMain, "endngcrrcall");
    return;
  }
  // The former state is kept because _sendLogEndCall needs to know whether the call was connected.
  const int previous = callState_.exchange(kEnding);
  if (previous == kIdle) {
    // Nothing runs any more (the window hid before this end came): nothing to end or report.
    callState_.set(kIdle);
    return;
  }
  // Only mode 1 makes this job drive the windows.
  if (request.mode == 1 && ui_) ui_->stateChange(kEnding);
  // Collected before the engine leaves the meeting, while it can still describe the call.
  _getLogEndCall(request.reason, request.code);
  const int result = peer_.endCall();
  // From the window's hiding to the reset, a new call waits (see waitForEndTail): the window may
  // report that it has hidden, and the session become idle, before this job has reset the call.
  std::lock_guard<std::mutex> tail(endTailMutex_);
  if (request.mode == 1 && ui_) ui_->hideCall();
  int marker = 0;
  // The engine did not stop within the limit. The report then carries how far it got.
  if (result == -2) {
    marker = peer_.getStopProgress();
    std::lock_guard<std::mutex> lock(valuesMutex_);
    if (!addEndCallState(endLog_.data, marker)) YCALL_LOG_ERROR_LIMITED("end summary is not a JSON object");
  }
  // Must come before reset(), which clears the log, the call id and the caller flag that it reads.
  _sendLogEndCall(previous);
  reset();
  // Sent after the report, so that the report is on its way first.
  if (result == -2 && link_) link_->sendRequestSuicide(marker);
  if (freeAfterEnd_) callState_.set(kIdle);
}

int YCallGroupInfo::getCallDuration() {
  Json::Value status;
  // Asks the engine for its status each time; nothing is cached. Without a peer or a readable
  // status the duration is 0.
  if (!parseJson(peer_.getCallStatus(), status)) {
    RORA_LOG_ERROR("Failed to parse call stat");
    return 0;
  }
  int duration = 0;
  getJsonInt("duration", status, duration);
  return duration;
}

void YCallGroupInfo::_getLogEndCall(int reason, int code) {
  YCALL_LOG(kLogFlow, "_getLogEndCall");
  auto init = initInfo();
  Json::Value app(Json::objectValue);
  app["sysInfo"] = init ? init->osInfo : std::string("undefined");
  const std::string data = peer_.getCallSummary(jsonToCompactString(app));

  int status;
  const int quality = peer_.getCallQuality();
  const bool caller = isCaller_;
  // The first rule that applies gives the status: an override, then a quality of 0 or more from
  // the engine, then reason 15 with its own code, and last the side and reason. Reason 15 with
  // code -99 gives 299, and with code 7 gives 7.
  if (endStatusOverride_ == 1) {
    status = 101;
  } else if (endStatusOverride_ == 2) {
    status = 102;
  } else if (quality >= 0) {
    status = quality;
  } else if (reason == 15) {
    status = code == -99 ? 299 : code;
  } else if (caller) {
    // Reasons 12 and 14 look at the partners, with ringing before busy before rejected. A caller
    // timing out with a busy partner gets 153, or 104 if some partner also rang; reason 10 gives
    // 103.
    if ((reason == 12 || reason == 14) && partnerRang_)
      status = 104;
    else if ((reason == 12 || reason == 14) && partnerBusy_)
      status = 153;
    else if ((reason == 12 || reason == 14) && partnerRejected_)
      status = 152;
    else
      status = 103;
  } else if (reason == 17) {
    status = 151;
  } else if (reason == 18) {
    status = 156;
  } else {
    // Any other reason on the called side: 155 if the call was answered here, 154 if not.
    status = answered_ ? 155 : 154;
  }
  if (link_) link_->sendRequestServerTimestamp();

  Json::Value callStatus;
  const bool parsed = parseJson(peer_.getCallStatus(), callStatus);
  std::vector<std::string> ids;
  // Without a readable status the log goes out with no partners and a duration of 0.
  if (!parsed) {
    RORA_LOG_ERROR("Failed to parse call stat");
  } else {
    for (const auto& partner : partnerList()) ids.push_back(partner->getUser()->id);
  }
  // Locked only now, so that the engine queries above run without holding valuesMutex_.
  std::lock_guard<std::mutex> lock(valuesMutex_);
  endLog_.data = data;
  endLog_.isCaller = caller;
  // Tells _sendLogEndCall that this record was filled in; reset() replaces it with an empty one.
  endLog_.valid = true;
  endLog_.status = status;
  endLog_.groupId = groupId_;
  endLog_.hostCall = hostCall_.load();
  endLog_.duration = 0;
  if (parsed) getJsonInt("duration", callStatus, endLog_.duration);
  endLog_.partners = ids;
}

void YCallGroupInfo::_sendLogEndCall(int previousState) {
  if (!link_) return;
  // The called side reports only calls that were connected, while the caller also reports those
  // that never were.
  if (!isCaller_ && previousState != kInCall) return;
  EndLog log;
  CallRecord record;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    log = endLog_;
    record = callRecord_;
  }
  const int callType = callType_.load();
  if (log.valid)
    link_->sendLogEndCallGroup(log.hostCall, callId_.get(), callType8(), log.partners, log.status, log.data,
                               log.duration, log.joinTime);
  // "ownerId" names the user whose log this is, the local user, as in the one-to-one upload; the
  // host already goes as "hostCall".
  if (!record.statFilename.empty())
    link_->sendRequestUploadLogGroup(callId_.get(), hostCall_.load(), log.duration, log.joinTime,
                                     record.statFilename, callType == 6 ? 3 : 4, localUserId());
}

// Returns the per-call fields to their starting values, for the constructor, the destructor and
// the end job. callState_ is left alone, so freeing the session stays with the caller.
void YCallGroupInfo::reset() {
  auto init = initInfo();
  if (init && !init->roraLogPath.empty()) YCallLog::getInstance()->open(init->roraLogPath);
  // Closes the end gate: openEndGate lets an end message through only when it finds 0.
  endSent_.set(1);
  callId_.set(0);
  isCaller_ = false;
  hostCall_ = 0;
  fromId_ = 0;
  pingStarted_ = false;
  networkErrorShown_ = false;
  requestAnswered_ = false;
  confirmed_ = false;
  callType_ = 1;
  partnerRang_ = partnerAnswered_ = partnerBusy_ = partnerRejected_ = false;
  answered_ = false;
  endStatusOverride_ = 0;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    callRecord_ = CallRecord();
    makeCallInfo_.reset();
    session_.clear();
    endLog_ = EndLog();
    rtpServer_.clear();
    rtcpServer_.clear();
    partnerIds_.clear();
    groupId_ = 0;
  }
  handshakeTimeout_.stop();
  makeCallTimeout_.stop();
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    // Marked before the map lets go of them, so code that still holds a partner sees it as gone.
    for (auto& entry : partners_) entry.second->setState(YPartnerInfo::kGone);
    partners_.clear();
    noiseIds_.clear();
    addUserAvatars_.clear();
    micWarnings_.clear();
  }
  // The timers are stopped but not joined here; the destructor joins them.
  pingTimer_.stop();
  resendTimer_.stop();
  YSharedWindowsManager::instance()->resetShareState();
  precallPending_ = false;
}

}  // namespace rora_call
