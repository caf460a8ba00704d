// The one-to-one session's records, time-outs, pre-call check, end job and devices.
#include "orlix_call_process/source/ycall/1_1/ycallinfo.h"

#include <json/value.h>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"
#include "rora/common/ordered_json.h"

namespace rora_call {

namespace {

constexpr int kWaitSliceMs = 50;

}  // namespace

YCallInfo::YCallInfo(std::shared_ptr<YCallUiManagerInterface> ui, std::shared_ptr<YMessageTransfer> link,
                     std::shared_ptr<YDeviceInfo> devices, Options options)
    : repeater_(std::make_unique<YScheduleThread>()),
      options_(std::move(options)),
      devices_(std::move(devices)),
      ui_(std::move(ui)),
      link_(std::move(link)) {
  worker_.start();
  YCALL_LOG(kLogFlow, "construct");
  peer_ = std::make_unique<PeerWrapper>(options_.peerFactory, options_.endWaitMs);
  handshakeTimeout_ = std::make_shared<YTimeout<YCallInfo>>();
  relayRequestTimeout_ = std::make_shared<YTimeout<YCallInfo>>();
  ringTimeout_ = std::make_shared<YTimeout<YCallInfo>>();
  relayToInCallTimeout_ = std::make_shared<YTimeout<YCallInfo>>();
  handshakeTimeout_->setDuration(options_.handshakeMs);
  relayRequestTimeout_->setDuration(options_.relayRequestMs);
  ringTimeout_->setDuration(options_.ringMs);
  relayToInCallTimeout_->setDuration(options_.relayToInCallMs);
  config_ = std::make_shared<YPeerCallConfig>();
  caller_ = std::make_shared<YPeerCallerRecord>();
  answer_ = std::make_shared<YPeerAnswerRecord>();
  resetInfo();
  peer_->setLogLevel(0);
}

YCallInfo::~YCallInfo() {
  YCALL_LOG(kLogFlow, "destruct");
  // An end already asked for still reaches the engine: the end tasks queue theirs, and the
  // worker runs the queue before it stops.
  waitEndTasks();
  bool endQueued = false;
  {
    std::lock_guard<std::mutex> lock(endQueueMutex_);
    endQueued = !endQueue_.empty();
  }
  if (endQueued) runJob(&YCallInfo::procEdcll, 0);
  closing_ = true;
  resetInfo();
  worker_.stop();
  waitEndTasks();
  repeater_.reset();
  handshakeTimeout_.reset();
  relayRequestTimeout_.reset();
  ringTimeout_.reset();
  relayToInCallTimeout_.reset();
  peer_.reset();
}

void YCallInfo::waitEndTasks() {
  std::list<std::future<void>> tasks;
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks.swap(endTasks_);
  }
  for (auto& task : tasks) task.wait();
}

int YCallInfo::getCallType() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callType_;
}

int64_t YCallInfo::nowMs() const { return options_.nowMs ? options_.nowMs() : getTickMs64(); }

std::shared_ptr<YInitInfo> YCallInfo::initInfo() {
  std::lock_guard<std::mutex> lock(mutex_);
  return initInfo_;
}

YCallInfo::CallValues YCallInfo::values() {
  std::lock_guard<std::mutex> lock(mutex_);
  CallValues v;
  v.callId = callId_;
  v.callType = callType_;
  if (partner_) {
    v.partnerId = partner_->id;
    v.partnerUserId = partner_->userId;
  }
  v.sessionId = sessionId_;
  v.callerNoisedId = callerNoisedId_;
  v.flags = flags_;
  return v;
}

// ---------------------------------------------------------------- worker

int YCallInfo::runJob(void (YCallInfo::*job)(), int limitMs) {
  if (closing_) return YWorkerThread::kTimedOut;
  if (worker_.onWorkerThread()) {
    (this->*job)();
    return YWorkerThread::kRan;
  }
  auto posted = makeJob(job, this, kWaitSliceMs);
  std::shared_ptr<YJobResult> result = worker_.postForWait(posted);
  int waited = 0;
  for (;;) {
    int value = 0;
    if (result->wait(kWaitSliceMs, &value))
      return value == YJobResult::kRan ? YWorkerThread::kRan : YWorkerThread::kTimedOut;
    waited += kWaitSliceMs;
    if (closing_ || (limitMs > 0 && waited >= limitMs)) return YWorkerThread::kTimedOut;
  }
}

void YCallInfo::postJob(void (YCallInfo::*job)()) {
  if (!closing_) worker_.post(makeJob(job, this));
}

// ---------------------------------------------------------------- init and reset

int YCallInfo::recvInitInf(const std::shared_ptr<YInitInfo>& info) {
  YCALL_LOG(kLogMain, "recvInitInf");
  if (!info) {
    YCALL_LOG(kLogMain, "invalid init info");
    return -6;
  }
  std::shared_ptr<YInitInfo> shown;  // the windows' own copy: the call replaces its local user later
  {
    std::lock_guard<std::mutex> lock(mutex_);
    initInfo_ = info;
    shown = std::make_shared<YInitInfo>(*info);
  }
  if (info->timeoutMakeCall2YRtp > 0) relayRequestTimeout_->setDuration(info->timeoutMakeCall2YRtp);
  if (devices_) devices_->setDeviceList(info->devices);
  if (ui_) {
    ui_->updateInitInfo(shown);
    ui_->updateDeviceSetting(deviceList(), 3);
  }
  return 0;
}

std::shared_ptr<YCallDevice> YCallInfo::deviceList() { return devices_ ? devices_->getDeviceList() : nullptr; }

void YCallInfo::resetInfo() {
  std::shared_ptr<YInitInfo> init = initInfo();
  if (init && !init->roraLogPath.empty()) YCallLog::getInstance()->open(init->roraLogPath);
  YCALL_LOG(kLogMain, "resetInfo");
  peer_->setCallState(0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    retire(config_, oldConfigs_);
    callId_ = 0;
    flags_ = Signalling();
    callType_ = 1;
    answerStatus_ = 0;
    requestCallStatus_ = 0;  // a later call must not inherit this call's 401 outcome
    sessionId_.clear();
    callerRtp_.clear();
    callerRtcp_.clear();
    spareText_.clear();
    deviceTip_ = false;
    engineCalling_ = false;
    endLog_ = EndLog();
    micWarnings_.clear();
    loadingLevel_ = 0;
    precallKind_ = 0;
  }
  stopTimeouts();
  repeater_->stop();
}

// ---------------------------------------------------------------- time-outs

void YCallInfo::startTimeout(std::shared_ptr<YTimeout<YCallInfo>>& timeout, void (YCallInfo::*callback)()) {
  if (timeout) timeout->start(callback, this);
}

void YCallInfo::stopTimeouts() {
  handshakeTimeout_->stop();
  relayRequestTimeout_->stop();
  ringTimeout_->stop();
  relayToInCallTimeout_->stop();
}

void YCallInfo::timeoutHndshk() { timeoutCommon("timeoutHndshk", 9); }
void YCallInfo::timeoutMkCll2YRtp() { timeoutCommon("timeoutMkCll2YRtp", 49); }
void YCallInfo::timeout2Ring() { timeoutCommon("timeout2Ring", 49); }
void YCallInfo::timeoutYrtp2Incll() { timeoutCommon("timeoutYrtp2Incll", 50); }

void YCallInfo::timeoutCommon(const char* name, int statusText) {
  YCALL_LOG(kLogMain, "%s", name);
  if (closing_) return;
  peer_->updateRequestState(15);
  runJob(&YCallInfo::_cancelCallJob, 0);
  if (ui_) ui_->keepShowStatus(statusText, 1000);
  _processEndcall(kKeepStatus, YEndCallReason::kNormal, 0);
}

// ---------------------------------------------------------------- pre-call check

int YCallInfo::receiveRequestCheckDevice(const std::shared_ptr<YSettingMenuConfig>& config) {
  YCALL_LOG(kLogMain, "[SIG]receiveRequestCheckDevice");
  if (int r = checkRecord(config.get(), "invalid check device inf")) return r;
  const int state = state_;
  if (state != kIdle && state != kPreCall) {
    YCALL_LOG_ERROR_LIMITED("call busy");
    return -4;
  }
  state_ = kPreCall;
  int callType;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    precallKind_ = 3;
    if (config->video) callType_ = 3;
    callType = callType_;
  }
  _rescanListDevice(callType);
  if (devices_) devices_->updateDeviceSetting();
  _applyDeviceSetting(callType, 0);
  if (ui_) {
    ui_->updateCallType(callType);
    ui_->showSettingMenu(config);
  }
  peer_->checkDevicePrecall(this, config->video);
  peer_->stopCapture(!config->video);
  return 0;
}

void YCallInfo::forgetLastPrecallSession() {
  YCALL_LOG(kLogFlow, "forgetLastPrecallSession");
  // The check is taken over before its dialog is told to close: the dialog's close then finds no
  // check of its own and leaves the call that follows alone.
  int kind;
  {
    std::lock_guard<std::mutex> check(checkMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    kind = precallKind_;
    precallKind_ = 0;
  }
  if (ui_) ui_->closePrecallDialogs();
  if (kind == 3) peer_->finishCheckDevicePrecall();
  state_ = kIdle;
  std::lock_guard<std::mutex> lock(mutex_);
  callType_ = 1;
}

int YCallInfo::requestEndCall() {
  if (state_ != kIdle) _processEndcall(kHideWindow, YEndCallReason::kNormal, 0);
  return 0;
}

// ---------------------------------------------------------------- ending

void YCallInfo::_processEndcall(int action, int reason, int extra, bool wait) {
  YCALL_LOG(kLogFlow, "_processEndcall, %d-%d", reason, extra);
  if (closing_) return;
  {
    std::lock_guard<std::mutex> lock(endQueueMutex_);
    endQueue_.push_back(EndRequest{action, reason, extra});
  }
  if (wait)
    runJob(&YCallInfo::procEdcll, 0);
  else
    postJob(&YCallInfo::procEdcll);
}

void YCallInfo::endOnTask(int action, int reason, int extra) {
  if (closing_) return;
  std::lock_guard<std::mutex> lock(tasksMutex_);
  // Finished tasks are dropped without waiting; a running one stays until it ends.
  for (auto it = endTasks_.begin(); it != endTasks_.end();) {
    if (it->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      it = endTasks_.erase(it);
    else
      ++it;
  }
  endTasks_.push_back(std::async(std::launch::async, [this, action, reason, extra] {
    _processEndcall(action, reason, extra);
  }));
}

void YCallInfo::unregisterNotifier() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!notifierRegistered_) return;
    notifierRegistered_ = false;
  }
  peer_->unRegisterDeviceNotifier();
}

void YCallInfo::procEdcll() {
  YCALL_LOG(kLogMain, "procEdcll");
  EndRequest request;
  {
    std::lock_guard<std::mutex> lock(endQueueMutex_);
    if (endQueue_.empty()) return;
    request = endQueue_.front();
    endQueue_.pop_front();
  }
  unregisterNotifier();
  const int previous = state_;
  if (previous == kEnding) {
    YCALL_LOG_ERROR_LIMITED("endngcrrcall");
    return;
  }
  endRunning_ = true;
  state_ = kEnding;
  if (request.action == kHideWindow && ui_) ui_->stateChange(kEnding);
  stopTimeouts();
  _getLogEndCall(request.reason, request.extra);
  const int ended = peer_->endCall();
  if (request.action == kHideWindow && ui_) ui_->hideCall();

  EndLog log;
  CallValues v = values();
  std::string statFilename;
  int ownerId = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log = endLog_;
    statFilename = config_->statFilename;
    ownerId = config_->userId;
  }
  int marker = 0;
  if (ended == YWorkerThread::kTimedOut) {
    marker = peer_->getStopProgress();
    YCALL_LOG_ERROR_LIMITED("edcllste: %d", marker);
    if (log.data.size() > 1) {
      rora::OrderedJson summary;
      if (rora::OrderedJson::parse(log.data, summary) && summary.isObject()) {
        summary.set("endCallState", marker);
        log.data = summary.serialize();
      } else {
        YCALL_LOG_ERROR_LIMITED("end summary is not a JSON object");
      }
    }
  }
  YCALL_LOG(kLogFlow, "_sendLogEndCall");
  const bool connected = previous == kInCall;
  if (link_) {
    if (v.flags.isCaller || connected || request.reason == YEndCallReason::kLocalRefused)
      link_->sendUpdateLogBubbleCall(log.role, log.partnerId, log.duration);
    if (log.send) link_->sendLogEndCall(v.callId, log.partnerId, log.status, log.role, log.data, log.duration);
    if ((v.flags.isCaller || connected) && !statFilename.empty())
      link_->sendRequestUploadLog(v.callId, ownerId, v.partnerUserId, log.duration, statFilename);
  }
  resetInfo();
  if (ended == YWorkerThread::kTimedOut && link_) link_->sendRequestSuicide(marker);
  if (idleAfterEnd_) state_ = kIdle;
  endRunning_ = false;
}

void YCallInfo::_getLogEndCall(int reason, int extra) {
  YCALL_LOG(kLogFlow, "_getLogEndCall");
  std::shared_ptr<YInitInfo> init = initInfo();
  rora::OrderedJson sys = rora::OrderedJson::object();
  sys.set("sysInfo", init ? init->osInfo : std::string());
  sys.set("devcInfo", peer_->getCurrentDevices());
  const std::string data = peer_->getCallSummary(0, 0, sys.serialize());
  int status = peer_->getCallQuality();

  std::lock_guard<std::mutex> lock(mutex_);
  const Signalling& f = flags_;
  bool send = true;
  bool settled = false;
  if (f.isCaller) {
    switch (requestCallStatus_) {
      case 0: break;
      case 1: status = 101; break;
      case 2: status = 102; break;
      case 6: case 7: status = 110; break;
      case 9: status = 108; break;
      default: break;
    }
    YCALL_LOG(kLogFlow, "406 status=%d", status);
    if (status < 0) {
      if (f.endReceived) status = 106;
      if (f.answerReceived && (answerStatus_ == 1 || answerStatus_ == 3 || answerStatus_ == 5))
        status = answerStatus_ == 1 ? 105 : answerStatus_ == 3 ? 106 : 107;
      else if (status < 0)
        status = f.ringReceived ? 104 : 103;
    }
  } else if (status < 0) {
    const bool refused = reason == YEndCallReason::kLocalRefused;
    if (f.ansAckReceived)
      status = 163;
    else if (!f.userAccepted)
      status = f.cancelReceived ? 158 : refused ? 160 : 159;
    else if (!f.answerSent)
      status = refused ? 160 : f.cancelReceived ? 154 : status;
    else
      status = refused ? 160 : f.cancelReceived ? 161 : 162;
    settled = status == 160;
  }
  if (!settled) {
    switch (reason) {
      case YEndCallReason::kRelayInitFailed: status = extra; send = true; break;
      case YEndCallReason::kAnsweredElsewhere: status = 165; send = false; break;
      case YEndCallReason::kIgnored: send = false; break;
      default: send = true; break;
    }
  }
  endLog_.role = f.isCaller;
  endLog_.send = send;
  endLog_.data = data;
  endLog_.status = status;
  endLog_.partnerId = partner_ ? partner_->id : std::string();
  Json::Value callStat;
  if (parseJson(peer_->getCallStatus(), callStat))
    getJsonInt("duration", callStat, endLog_.duration);
  else
    YCALL_LOG_ERROR_LIMITED("Failed to parse call stat");
}

// ---------------------------------------------------------------- devices

void YCallInfo::_rescanListDevice(int callType) {
  if (!devices_) return;
  std::vector<rora::AudioDevicePtr> microphones, speakers;
  std::vector<rora::VideoDevicePtr> cameras;
  rora::AudioDevicePtr speakerInUse;
  peer_->getDeviceList(microphones, speakers, cameras, speakerInUse);
  devices_->setAudioDevices(std::move(microphones), std::move(speakers));
  if (callType == 3) {
    rora::VideoDevicePtr current;
    peer_->getVideoDeviceList(cameras, current);
    devices_->setVideoDevices(std::move(cameras));
  }
  if (speakerInUse) devices_->setDefaultAudOutput(speakerInUse);
  devices_->getDeviceList();
}

int YCallInfo::_checkDevices(int callType) {
  _rescanListDevice(callType);
  if (!devices_) return -1;
  std::shared_ptr<YInitInfo> init = initInfo();
  const bool warn = !init || init->enablePreviewDeviceOutgoing == 0;
  if (!devices_->hasMicrophone()) {
    YCALL_LOG_ERROR_LIMITED("no mic");
    if (warn && ui_) ui_->onNoMic();
    return 3;
  }
  if (!devices_->hasSpeaker()) {
    YCALL_LOG_ERROR_LIMITED("no speaker");
    if (warn && ui_) ui_->onNoSpeaker();
    return 5;
  }
  if (callType == 3 && !devices_->hasCamera()) {
    YCALL_LOG_ERROR_LIMITED("no cam");
    if (warn && ui_) ui_->onNoCam();
    return 4;
  }
  if (!devices_->updateDeviceSetting()) {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceTip_ = false;
  }
  _applyDeviceSetting(callType, 0);
  return 0;
}

void YCallInfo::_applyDeviceSetting(int callType, int kind) {
  YCALL_LOG(kLogFlow, "_applyDeviceSetting, %d-%d", callType, kind);
  if (!devices_) return;
  rora::AudioDevicePtr microphone = devices_->currentMicrophone();
  rora::AudioDevicePtr speaker = devices_->currentSpeaker();
  rora::VideoDevicePtr camera = devices_->currentCamera();
  std::shared_ptr<YCallDevice> list = devices_->getDeviceList();
  const bool autoIn = list && list->autoAudioInput;
  const bool autoOut = list && list->autoAudioOutput;
  const int micVolume = list ? list->micVolume : 255;
  const int speakerVolume = list ? list->speakerVolume : 255;
  switch (kind) {
    case 2:
      peer_->setAutoChangeAudioDevice(autoIn, autoOut);
      peer_->changeAudioInputDevice(microphone);
      break;
    case 3:
      peer_->setAutoChangeAudioDevice(autoIn, autoOut);
      peer_->changeAudioOutputDevice(speaker);
      break;
    case 4:
      if (callType == 3) peer_->changeVideoDevice(camera);
      break;
    default:
      peer_->setAutoChangeAudioDevice(autoIn, autoOut);
      peer_->changeAudioInputDevice(microphone);
      peer_->changeAudioOutputDevice(speaker);
      peer_->changeAudioVolume(micVolume, speakerVolume);
      if (callType == 3) peer_->changeVideoDevice(camera);
      break;
  }
}

void YCallInfo::_updateListDeviceToMain() {
  YCALL_LOG(kLogFlow, "_updateListDeviceToMain");
  if (link_ && devices_) link_->sendUpdateListDevice(devices_);
  YCALL_LOG(kLogFlow, "transfer list device done");
}

std::string YCallInfo::_getDeviceLog(int callType) {
  rora::OrderedJson log = rora::OrderedJson::object();
  std::shared_ptr<YInitInfo> init = initInfo();
  log.set("reason", "device");
  log.set("sysInfo", init ? init->osInfo : std::string());
  log.set("MicEmpty", !devices_ || !devices_->hasMicrophone());
  log.set("SpeakerEmpty", !devices_ || !devices_->hasSpeaker());
  log.set("CamEmpty", !devices_ || !devices_->hasCamera());
  log.set("CallType", callType == 3);
  return log.serialize();
}

int YCallInfo::recvGetListDevice() {
  YCALL_LOG(kLogMain, "recvGetListDevice");
  if (int r = checkRecord(this, "")) return r;
  _rescanListDevice(3);
  if (devices_) devices_->updateDeviceSetting();
  YCALL_LOG(kLogFlow, "_rescanListDevice done");
  if (link_ && devices_) link_->sendResponseListDevice(devices_);
  YCALL_LOG(kLogFlow, "send list device done");
  return 0;
}

int YCallInfo::recvUpdateListDevice(const std::shared_ptr<YCallDevice>& list, bool fromWindow, int kind) {
  YCALL_LOG(kLogMain, "recvUpdateListDevice");
  YCALL_LOG(kLogFlow, "receiveUpdateListDevice, %d-%d", fromWindow, kind);
  if (int r = checkRecord(list.get(), "invalid device info")) return r;
  if (!devices_) {
    YCALL_LOG_ERROR_LIMITED("No device info");
    return -1;
  }
  if (!devices_->updateDeviceSettingNewSetting(list)) {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceTip_ = false;
  }
  _applyDeviceSetting(getCallType(), kind);
  if (fromWindow)
    _updateListDeviceToMain();
  else if (ui_)
    ui_->updateDeviceSetting(deviceList(), 2);
  return 0;
}

int YCallInfo::recvUpdateInputVolume(const std::shared_ptr<YCallDevice>& list) {
  YCALL_LOG(kLogMain, "recvUpdateInputVolume");
  if (int r = checkRecord(list.get(), "invalid device info")) return r;
  // The windows are handed copies of the inventory's record, so the volume the user set lives only
  // in the event's record: it is stored in the inventory first, and the stored volumes then go to
  // the engine (taking the inventory's volumes alone would never apply the user's change).
  if (devices_) devices_->setVolumes(list->micVolume, list->speakerVolume);
  std::shared_ptr<YCallDevice> kept = deviceList();
  if (kept) peer_->changeAudioVolume(kept->micVolume, kept->speakerVolume);
  return 0;
}

}  // namespace rora_call
