#include "orlix_call_process/source/ycall/ycallprocess.h"

#include <chrono>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "orlix_call_process/source/ui/ycalluimanager.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"
#include "orlix_call_process/source/ycall/ycrashdump.h"

namespace rora_call {

namespace {
constexpr int kBuiltWaitMs = 10000;
constexpr int kResultNoInit = -11;
constexpr int kResultStillShowing = -9;
constexpr int kResultInvalidState = -7;

bool answersFree(int result) { return result == -1 || result == -2 || result == -3 || result == -6; }
}  // namespace

YCallProcess::YCallProcess(const std::string& pipePair, YCallProcessOptions options)
    : options_(std::move(options)) {
  callLogConsole(kLogFlow, __FILE__, __LINE__, "construct - begin, %d", int(getTickMs()));
  if (options_.makeUiManager)
    uiManager_ = options_.makeUiManager(this);
  else
    uiManager_ = std::make_shared<YCallUiManager>(this);
  link_ = std::make_shared<YMessageTransfer>(pipePair, this);
  deviceInfo_ = std::make_shared<YDeviceInfo>();
  uiManager_->setDeviceSource([devices = std::weak_ptr<YDeviceInfo>(deviceInfo_)]() -> std::shared_ptr<YCallDevice> {
    auto inventory = devices.lock();
    return inventory ? inventory->getDeviceList() : nullptr;
  });
  callInfo_ = std::make_shared<YCallInfo>(uiManager_, link_, deviceInfo_, options_.oneToOne);
  groupInfo_ = std::make_shared<YCallGroupInfo>(uiManager_, link_, deviceInfo_, options_.groupPeerFactory,
                                                options_.group);
  holdTimer_ = std::make_shared<YTimeout<YCallProcess>>();
  holdTimer_->setDuration(options_.holdMs);
  LocalSettingsStore::instance()->setMessageTransfer(link_);
  ToastCornerManager::instance()->setMessageTransfer(link_);
  {
    std::lock_guard<std::mutex> lock(builtMutex_);
    built_ = true;
  }
  builtCv_.notify_all();
  link_->sendNativeReady();
  callLogConsole(kLogFlow, __FILE__, __LINE__, "construct - done, %d", int(getTickMs()));
}

YCallProcess::~YCallProcess() {
  YCALL_LOG(kLogFlow, "destruct");
  {
    std::lock_guard<std::mutex> lock(builtMutex_);
    stopping_ = true;
  }
  builtCv_.notify_all();
  // No message reaches the sessions while they are released.
  if (link_) link_->stopDelivery();
  pending_.clearHeld();
  holdTimer_.reset();  // waits for an end of the hold in progress
  pending_.clearSaved();
  {
    std::lock_guard<std::mutex> lock(makeCallMutex_);
    makeCallInfo_.reset();
  }
  groupInfo_.reset();
  callInfo_.reset();
  deviceInfo_.reset();
  uiManager_.reset();
  LocalSettingsStore::instance()->setMessageTransfer(nullptr);
  ToastCornerManager::instance()->setMessageTransfer(nullptr);
  link_.reset();
}

std::string packetCaptureFolderFor(const std::string& logFolder) {
  if (logFolder.empty()) return std::string();
  return logFolder.back() == '/' ? logFolder + "packets" : logFolder + "/packets";
}

bool YCallProcess::isReady() { return link_ && link_->isReady(); }

bool YCallProcess::waitBuilt() {
  std::unique_lock<std::mutex> lock(builtMutex_);
  if (built_ && !stopping_) return true;
  builtCv_.wait_for(lock, std::chrono::milliseconds(kBuiltWaitMs), [this] { return built_ || stopping_; });
  return built_ && !stopping_;
}

bool YCallProcess::oneToOneActive() const { return callInfo_->getCallState() != kStateIdle; }
bool YCallProcess::groupActive() const { return groupInfo_->getCallState() != kStateIdle; }

void YCallProcess::answerNewCallState(bool inCall) { link_->sendUpdateCallState(inCall); }

// ---------------------------------------------------------------- init and the hold

void YCallProcess::onInit(std::shared_ptr<YInitInfo> info) {
  if (!waitBuilt()) return;
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid init inf");
    return;
  }
  if (!initialised_.exchange(true)) {
    YCallLog::getInstance()->open(info->roraLogPath);
    setCrashDumpFile(info->dumpPath);
    if (options_.setPacketCaptureFolder) options_.setPacketCaptureFolder(packetCaptureFolderFor(info->roraLogPath));
  }
  outgoingPreview_ = info->enablePreviewDeviceOutgoing;
  inCallPreview_ = info->enablePreviewDeviceIncall;
  // Each call form keeps its own init record: each replaces its local user's record in it.
  callInfo_->recvInitInf(std::make_shared<YInitInfo>(*info));
  groupInfo_->recvInitInf(std::make_shared<YInitInfo>(*info));
  pending_.setNotReady();
  // The run disarms the timer before it ends the hold: offering the winner can take seconds (the
  // last call's window may still be closing), and an "init" meanwhile must start a hold of its
  // own rather than meet a timer that ignores it, which would leave every later call held.
  holdTimer_->start(
      [timer = holdTimer_.get()](YCallProcess& root) {
        timer->stop();
        root.onPendingTimeout();
      },
      this);
}

void YCallProcess::onPendingTimeout() {
  YPendingSignals::Winner winner = pending_.endHold();
  YCALL_LOG(kLogMain, "onPendingTimeout");
  if (winner.call)
    onIncomingCall(winner.call);
  else if (winner.groupCall)
    OnReceiveIncomingGroupCall(winner.groupCall);
}

bool YCallProcess::isStopping() {
  std::lock_guard<std::mutex> lock(builtMutex_);
  return stopping_;
}

void YCallProcess::offerIncoming(const IncomingRoad& road) {
  for (int attempt = 0;; ++attempt) {
    // A release in progress ends the retries, so the sessions are not released under them (the
    // link waits only a little while for a delivery to end).
    if (attempt > 0 && isStopping()) return;
    callLog(road.entryLevel, __FILE__, __LINE__, "%s", road.entryLog);
    if (road.otherActive()) {
      road.logBusy();
      const int otherState = road.otherState();
      if (otherState == kStateClosing) {
        road.saveUntilHidden();
        answerNewCallState(false);
        return;
      }
      if (otherState == kStatePrecall) {
        road.forgetOtherPrecall();
      } else if (road.inCallStatus().empty()) {
        answerNewCallState(false);
        return;
      }
    } else {
      uiManager_->checkRender();
    }
    const int result = road.offer();
    if (result == kResultNoInit) {
      link_->sendRequestSuicide(0);
      return;
    }
    if (answersFree(result)) {
      answerNewCallState(false);
      return;
    }
    if (result != kResultStillShowing) return;
    road.keepForRetry();
    if (attempt + 1 >= options_.maxIncomingRetries) {
      YCALL_LOG_ERROR_LIMITED("%s %d given up: the last call's window is still showing", road.name, road.callId);
      answerNewCallState(false);
      return;
    }
    YCALL_LOG(kLogMain, "retry %s", road.name);
  }
}

void YCallProcess::onIncomingCall(std::shared_ptr<YIncomingCallInfo> info) {
  if (!waitBuilt()) return;
  if (pending_.holdIncoming(info)) return;
  IncomingRoad road;
  road.entryLog = "recv incoming call req 1-1";
  road.entryLevel = kLogMain;
  road.name = "incomming";
  // Each road's line has a gate of its own, so one kind of call never hides the other's line.
  road.logBusy = [] { YCALL_LOG_ERROR_LIMITED("in another group call"); };
  road.callId = info->id;
  road.otherActive = [this] { return groupActive(); };
  road.otherState = [this] { return groupInfo_->getCallState(); };
  road.forgetOtherPrecall = [this] { groupInfo_->forgetLastPrecallSession(); };
  road.inCallStatus = [&info]() -> const std::string& { return info->inCallStatus; };
  road.saveUntilHidden = [this, &info] {
    info->inCallStatus.clear();
    pending_.saveForRetryAfterGroup(info);
  };
  road.offer = [this, &info] { return callInfo_->recvIncomCall(info); };
  road.keepForRetry = [this, &info] {
    pending_.keepForRetry(info);
    pending_.clearRetryAfterGroup();
  };
  offerIncoming(road);
}

void YCallProcess::OnReceiveIncomingGroupCall(std::shared_ptr<YGroupIncomingCallInfo> info) {
  if (!waitBuilt()) return;
  if (pending_.holdGroupIncoming(info)) return;
  IncomingRoad road;
  road.entryLog = "OnReceiveIncomingGroupCall";
  road.entryLevel = kLogFlow;
  road.name = "incomming group";
  road.logBusy = [] { YCALL_LOG_ERROR_LIMITED("in another call 1-1"); };
  road.callId = info->id;
  road.otherActive = [this] { return oneToOneActive(); };
  road.otherState = [this] { return callInfo_->getCallState(); };
  road.forgetOtherPrecall = [this] { callInfo_->forgetLastPrecallSession(); };
  road.inCallStatus = [&info]() -> const std::string& { return info->inCallStatus; };
  road.saveUntilHidden = [this, &info] {
    info->inCallStatus.clear();
    pending_.saveForRetryAfterOneToOne(info);
  };
  road.offer = [this, &info] { return groupInfo_->recvIncomGroupCall(info); };
  road.keepForRetry = [this, &info] {
    pending_.keepForRetry(info);
    pending_.clearRetryAfterOneToOne();
  };
  offerIncoming(road);
}

void YCallProcess::OnFinishedHide() {
  YCALL_LOG(kLogMain, "YCallProcess::OnFinishedHide");
  if (oneToOneActive()) {
    callInfo_->setIdle();
    if (auto group = pending_.takeRetryAfterOneToOne()) {
      YCALL_LOG(kLogMain, "retry group incomming occur while end 1-1");
      OnReceiveIncomingGroupCall(group);
    }
  } else if (groupActive()) {
    groupInfo_->onWindowHidden();
    if (auto call = pending_.takeRetryAfterGroup()) {
      YCALL_LOG(kLogMain, "retry incomming occur while end group");
      onIncomingCall(call);
    }
  }
}

// ---------------------------------------------------------------- requests the root answers

void YCallProcess::cmdHide() {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogMain, "cmd hide");
  if (uiManager_) uiManager_->hideCall();
  link_->sendResponseHide(uiManager_ != nullptr);
}

void YCallProcess::cmdExit() {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogMain, "cmd exit");
  uiManager_->quit();
}

void YCallProcess::cmdCheckDevice(std::shared_ptr<YMakeCallInfo> info, bool fromRequest) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogMain, "cmd checkDevice");
  if (oneToOneActive() || groupActive()) YCALL_LOG_ERROR_LIMITED("in another call");
  // The check opens in the one-to-one window and ends by setting the group session idle: during a
  // group call (other than its device prompt) it would take the call's window away and leave the
  // call unreachable. The request is refused as a make-call request during that call is.
  if (groupActive() && groupInfo_->getCallState() != kStatePrecall) {
    link_->sendResponseMakeCall(kResultInvalidState);
    return;
  }
  int type = 3;
  {
    std::lock_guard<std::mutex> lock(makeCallMutex_);
    if (info) makeCallInfo_ = info;
    if (info) type = info->type;
  }
  if (type == 5) type = 1;
  if (type == 6) type = 3;
  auto config = std::make_shared<YSettingMenuConfig>();
  config->video = type == 3;
  config->precall = fromRequest;
  callInfo_->receiveRequestCheckDevice(config);
}

void YCallProcess::cmdMakeCall(std::shared_ptr<YMakeCallInfo> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogMain, "cmd makecall, %d", int(getTickMs()));
  {
    std::lock_guard<std::mutex> lock(makeCallMutex_);
    if (info) makeCallInfo_ = info;
    info = makeCallInfo_;
  }
  uiManager_->checkRender();
  const int type = info ? info->type : 1;
  int result = 0;
  if (type == 5 || type == 6) {
    YCALL_LOG(kLogMain, "request make group call");
    bool go = true;
    if (oneToOneActive()) {
      YCALL_LOG_ERROR_LIMITED("in another call 1-1");
      if (callInfo_->getCallState() == kStatePrecall)
        callInfo_->forgetLastPrecallSession();
      else
        go = false;
    }
    result = go ? groupInfo_->requestGroupCall(info) : kResultInvalidState;
  } else {
    YCALL_LOG(kLogMain, "request make call 1-1");
    bool go = true;
    if (groupActive()) {
      YCALL_LOG_ERROR_LIMITED("in another group call");
      if (groupInfo_->getCallState() == kStatePrecall)
        groupInfo_->forgetLastPrecallSession();
      else
        go = false;
    }
    result = go ? callInfo_->requestCall(info) : kResultInvalidState;
  }
  YCALL_LOG(kLogFlow, "makeCallResponse, %d", result);
  link_->sendResponseMakeCall(result);
  if (result == kResultNoInit) {
    link_->sendRequestSuicide(0);
    return;
  }
  if (answersFree(result)) answerNewCallState(false);
  YCALL_LOG(kLogMain, "cmd makeCall done, %d", int(getTickMs()));
}

void YCallProcess::cmdEndCall() {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogMain, "cmd endcall");
  if (oneToOneActive()) {
    callInfo_->requestEndCall();
    link_->sendResponseEndCall(0);
  } else if (groupActive()) {
    groupInfo_->_endCurrentCall();
    link_->sendResponseEndCall(0);
  }
}

void YCallProcess::cmdGetListDevice() {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogMain, "cmd getListDevice");
  if (groupActive())
    groupInfo_->recvGetListDevice();
  else
    callInfo_->recvGetListDevice();
}

// ---------------------------------------------------------------- one-to-one signals

void YCallProcess::onRequestCallResponse(std::shared_ptr<YRequestCallResponseInfo> info) {
  if (!waitBuilt()) return;
  callInfo_->recv401Resp(info);
}

void YCallProcess::onYRtpResponse() {
  if (!waitBuilt()) return;
  callInfo_->recv416Resp();
}

void YCallProcess::onRinging(std::shared_ptr<YRingingInfo> info) {
  if (!waitBuilt() || !pending_.isReady()) return;
  callInfo_->recvRing(info);
}

void YCallProcess::onAnswer(std::shared_ptr<YAnswerInfo> info) {
  if (!waitBuilt() || pending_.holdAnswer(info)) return;
  callInfo_->recvAnswer(info);
}

void YCallProcess::onOnOffCamera(std::shared_ptr<OnoffCamMicInfo> info) {
  if (!waitBuilt()) return;
  callInfo_->recvOnOffCamera(info);
}

void YCallProcess::onMuteAudio(std::shared_ptr<OnoffCamMicInfo> info) {
  if (!waitBuilt()) return;
  callInfo_->recvMuteAudio(info);
}

void YCallProcess::onShareScreen(std::shared_ptr<OnoffSharescreenInfo> info) {
  if (!waitBuilt()) return;
  callInfo_->recvShareScreen(info);
}

void YCallProcess::onAnswerAck(std::shared_ptr<YAnswerAckInfo> info) {
  if (!waitBuilt() || !pending_.isReady()) return;
  callInfo_->recvAnsAck(info);
}

void YCallProcess::onCancel(std::shared_ptr<YCancelInfo> info) {
  if (!waitBuilt() || pending_.holdCancel(info)) return;
  callInfo_->recvCancel(info);
}

void YCallProcess::onEndCall(std::shared_ptr<YEndCallInfo> info) {
  if (!waitBuilt() || pending_.holdEndCall(info)) return;
  callInfo_->recvEndCall(info);
}

// ---------------------------------------------------------------- updates

void YCallProcess::onUpdateLocal(std::shared_ptr<YCallUserInfo> info) {
  if (!waitBuilt()) return;
  groupInfo_->recvUpdateLocalInfo(info);
}

void YCallProcess::recvUpdateLang(std::string language) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogMain, "recvUpdateLang, %s", language.c_str());
  callInfo_->recvUpdateLang(language);
  groupInfo_->recvUpdateLanguage(language);
}

void YCallProcess::onUpdateListDevice(std::shared_ptr<YCallDevice> devices) {
  if (!waitBuilt()) return;
  if (groupActive())
    groupInfo_->recvUpdateListDevice(devices, false, 0);
  else
    callInfo_->recvUpdateListDevice(devices, false, 0);
}

void YCallProcess::onAdvancedOptions(const Json::Value& data) {
  if (!waitBuilt()) return;
  LocalSettingsStore::instance()->loadFromJson(data);
}

void YCallProcess::onAliasName(const std::string& noiseId, const std::string& aliasName) {
  if (!waitBuilt()) return;
  if (oneToOneActive())
    callInfo_->recvAliasName(noiseId, aliasName);
  else if (groupActive())
    groupInfo_->recvAliasName(noiseId, aliasName);
}

// ---------------------------------------------------------------- group signals

void YCallProcess::onGroupCallResponse(std::shared_ptr<YGroupReqCallRespInfo> info) {
  if (!waitBuilt()) return;
  groupInfo_->recvGroupCallResponse(info);
}

void YCallProcess::onGroupCreateCallResponse(std::shared_ptr<YGroupReqCreateCallRespInfo> info) {
  if (!waitBuilt()) return;
  groupInfo_->receiveCreateCallResponse(info);
}

void YCallProcess::OnReceiveGroupRingRing(std::shared_ptr<YGroupRingingInfo> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveGroupRingRing");
  if (pending_.isReady() && !oneToOneActive()) groupInfo_->recvGroupRing(info);
}

void YCallProcess::OnReceiveGroupAnswer(std::shared_ptr<YGroupAnswerInfo> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveGroupAnswer");
  if (pending_.isReady() && !oneToOneActive()) groupInfo_->recvGroupAnswer(info);
}

void YCallProcess::OnReceiveGroupCancel(std::shared_ptr<YGroupCancelInfo> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveGroupCancel");
  if (pending_.holdGroupCancel(info)) return;
  if (!oneToOneActive()) groupInfo_->recvGroupCancel(info);
}

void YCallProcess::OnReceiveGroupEndcall(std::shared_ptr<YGroupEndCallInfo> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveGroupEndcall");
  if (pending_.holdGroupEndCall(info)) return;
  if (!oneToOneActive()) groupInfo_->recvGroupEndCall(info);
}

void YCallProcess::OnReceiveResponseAddUser(std::shared_ptr<YGroupAddUserInternal> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveResponseAddUser");
  if (!oneToOneActive()) groupInfo_->receiveAddUser(info);
}

void YCallProcess::OnReceiveAddUsersInfo(std::shared_ptr<YGroupAddUsersInfo> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveAddUsersInfo");
  if (!oneToOneActive()) groupInfo_->recvGroupAddUser(info);
}

void YCallProcess::OnReceiveResponseAnswerCall(std::shared_ptr<YGroupResponseAnswerInfo> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveResponseAnswerCall");
  if (!oneToOneActive()) groupInfo_->recvAnswerResponse(info);
}

void YCallProcess::OnReceiveResponseRingring(std::shared_ptr<YGroupResponseRingringInfo> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveResponseRingring");
  if (!oneToOneActive()) groupInfo_->recvRingResponse(info);
}

void YCallProcess::OnReceiveResponsePing(std::shared_ptr<YGroupResponsePing> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveResponsePing");
  if (!oneToOneActive()) groupInfo_->recvPingResponse(info);
}

void YCallProcess::OnReceiveBroadcast(std::shared_ptr<YGroupBroadcast> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveBroadcast");
  if (pending_.isReady() && !oneToOneActive()) groupInfo_->recvBroadcast(info);
}

void YCallProcess::OnReceiveConfig(std::shared_ptr<YGroupBroadcastConfig> info) {
  if (!waitBuilt()) return;
  YCALL_LOG(kLogFlow, "OnReceiveConfig");
  if (!oneToOneActive()) groupInfo_->recvBroadcastConfig(info);
}

void YCallProcess::onGroupShareScreenResponse(std::shared_ptr<YGroupResponseShareScreen> info) {
  if (!waitBuilt()) return;
  if (!oneToOneActive()) groupInfo_->recvShareScreenResponse(info);
}

// ---------------------------------------------------------------- user actions

void YCallProcess::UiAnswerCallEvent(bool accept, bool audioOnly) {
  if (oneToOneActive())
    callInfo_->UiAnswerCallEvent(accept, audioOnly);
  else if (groupActive())
    groupInfo_->UiAnswCall(accept, audioOnly);
}

void YCallProcess::UiMuteEvent(int value) {
  if (oneToOneActive())
    callInfo_->UiMuteEvent(value != 0);
  else if (groupActive())
    groupInfo_->UiMuteEvent(value);
}

void YCallProcess::UiOnOffSpeakerEvent(int value) {
  if (oneToOneActive())
    callInfo_->UiOnOffSpeakerEvent(value != 0);
  else if (groupActive())
    groupInfo_->UiOnOffSpeakerEvent(value);
}

void YCallProcess::UiShareScreenEvent(bool on, const std::string& sourceId, bool withSound) {
  callInfo_->UiShareScreenEvent(on, sourceId, withSound);
}

void YCallProcess::UiOnOffCameraEvent(int value) {
  if (oneToOneActive())
    callInfo_->UiOnOffCameraEvent(value != 0);
  else if (groupActive())
    groupInfo_->UiOnOffCameraEvent(value);
}

void YCallProcess::UiEndCallEvent() {
  if (oneToOneActive())
    callInfo_->UiEndCallEvent();
  else if (groupActive())
    groupInfo_->UiEndCallEvent();
}

void YCallProcess::UiCloseEvent() {
  if (oneToOneActive())
    callInfo_->UiCloseEvent();
  else if (groupActive())
    groupInfo_->UiCloseEvent();
}

void YCallProcess::UiIgnoreEvent() {
  if (oneToOneActive())
    callInfo_->UiIgnoreEvent();
  else if (groupActive())
    groupInfo_->UiIgnoreEvent();
}

void YCallProcess::UiShowSettingEvent(int kind) {
  if (kind == 0 && inCallPreview_ == 0) return;
  if (oneToOneActive())
    callInfo_->UiShowSettingEvent(kind);
  else if (groupActive())
    groupInfo_->onShowSetting(kind);
}

void YCallProcess::UiUpdateDeviceEvent(std::shared_ptr<YCallDevice> device, int kind) {
  if (oneToOneActive()) {
    if (kind == 1)
      callInfo_->recvUpdateInputVolume(device);
    else
      callInfo_->recvUpdateListDevice(device, true, kind);
  } else if (groupActive()) {
    if (kind == 1)
      groupInfo_->recvUpdateInputVolume(device);
    else
      groupInfo_->recvUpdateListDevice(device, true, kind);
  }
}

void YCallProcess::UiClosePrecallSettingEvent(bool proceed) {
  if (!oneToOneActive()) return;
  // The dialog also closes when a new call or an incoming call has replaced the check (and ended
  // it): that close must not set the new call idle, report "free" during it or start a call.
  if (!callInfo_->closeCheckDevice()) return;
  groupInfo_->onPrecallSettingClosed();
  if (proceed) cmdMakeCall(nullptr);
}

void YCallProcess::UiPrecallDialogClosedEvent(bool proceed) {
  // The prompt is shared by both sessions' call requests: a group request's prompt frees the group
  // session, which would otherwise stay active and take the windows' actions and "endCall".
  // A close that comes after a new call or an incoming call has replaced the prompt leaves that
  // call alone: no idle, no "free", no check.
  if (oneToOneActive()) {
    if (!callInfo_->closePrecallPrompt()) return;
  } else if (groupActive()) {
    groupInfo_->onPrecallDialogClosed();
  }
  if (!proceed || outgoingPreview_ != 1) return;
  std::shared_ptr<YMakeCallInfo> record;
  {
    std::lock_guard<std::mutex> lock(makeCallMutex_);
    record = makeCallInfo_;
  }
  cmdCheckDevice(record, true);
}

void YCallProcess::UiRecallEvent(std::shared_ptr<YCallUserInfo> partner, int callType) {
  cmdMakeCall(std::make_shared<YMakeCallInfo>(partner, callType));
}

void YCallProcess::UiAddPartnerEvent(const std::vector<int>& userIds) { groupInfo_->UiAddPartnerEvent(userIds); }

void YCallProcess::UiMutePartner(int partnerId, int mute) {
  if (groupActive()) groupInfo_->UiMutePartner(partnerId, mute);
}

void YCallProcess::UiRequestVideoQuality(const std::vector<YVideoQualityRequest>& requests) {
  if (groupActive()) groupInfo_->UiRequestVideoQuality(requests);
}

void YCallProcess::sendActionLog(int code) {
  if (!oneToOneActive() && !groupActive()) return;
  YCALL_LOG(kLogMain, "sendActionLog: %d", code);
  link_->sendUpdateActionLog(code);
}

void YCallProcess::sendAction(int code) {
  if (!oneToOneActive() && !groupActive()) return;
  YCALL_LOG(kLogMain, "sendAction: %d", code);
  link_->sendUpdateAction(code);
}

}  // namespace rora_call
