// The one-to-one session's signalling with the chat client: the outgoing call from "makeCall" to
// the partner's answer, the incoming call to the answer acknowledgement, and the signals of a
// running call.
#include <chrono>
#include <thread>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/1_1/ycallinfo.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"

namespace rora_call {

// Moves a one-to-one call through its signalling states, turning messages from the chat client
// into state changes, media peer calls and window updates. An outgoing call starts in requestCall,
// takes the 401 response that starts the peer, sends the relay request and then waits for the 416
// response, a ring and the answer. An incoming call is set up by recvIncomCall, and recvAnsAck
// confirms its answer. state_ decides which message is acceptable next, while mutex_ guards the
// call fields, which are copied out before the link, peer or windows are used. Refusals return a
// negative code, and calls that fail or end go through _processEndcall.
int YCallInfo::checkRecord(const void* record, const char* invalidText) {
  if (!initInfo()) {
    YCALL_LOG(kLogMain, "No init info");
    return -11;
  }
  if (!record) {
    YCALL_LOG_ERROR_LIMITED("%s", invalidText);
    return -6;
  }
  return 0;
}

// Tests run in a fixed order: record, active call, call id. Callers work out the id argument
// before the record is tested, so they pass 0 for a null record; the null test then returns -6
// before that 0 is compared. With needInit false, a signal is handled even when there is no init
// info. Zero means the signal belongs to the current call.
int YCallInfo::checkSignal(const void* record, const char* invalidText, int callId, bool needInit) {
  if (needInit) {
    if (int r = checkRecord(record, invalidText)) return r;
  } else if (!record) {
    YCALL_LOG_ERROR_LIMITED("%s", invalidText);
    return -6;
  }
  if (state_ == kIdle) {
    YCALL_LOG_ERROR_LIMITED("no any call");
    return -7;
  }
  if (callId != callId_) {
    YCALL_LOG_ERROR_LIMITED("another call");
    return -5;
  }
  return 0;
}

// ---------------------------------------------------------------- outgoing call

int YCallInfo::requestCall(const std::shared_ptr<YMakeCallInfo>& info) {
  YCALL_LOG(kLogMain, "[SIG]requestCall, %d", getTickMs());
  std::shared_ptr<YInitInfo> init = initInfo();
  if (!init) {
    YCALL_LOG(kLogMain, "No init info");
    return -11;
  }
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid makeCall inf");
    return -6;
  }
  if (!link_ || !ui_) {
    YCALL_LOG_ERROR_LIMITED("module not ready");
    return -3;
  }
  // A pre-call session holds no more than the device question asked further down, so a new request
  // drops it instead of being refused as busy. This has to come before the idle test below.
  if (state_ == kPreCall) {
    YCALL_LOG(kLogMain, "forget old session");
    forgetLastPrecallSession();
  }
  link_->sendUpdateCallState(true);
  if (state_ != kIdle) {
    YCALL_LOG_ERROR_LIMITED("call busy");
    return -4;
  }
  YCALL_LOG(kLogMain, "[SIG]requestCall, ui, %d", getTickMs());
  ui_->updateCallType(info->type);
  YCALL_LOG(kLogMain, "[SIG]requestCall, devc, %d", getTickMs());
  // A negative result stops the request. Results 3 and 5 lead to a question or a refusal, 4 lets
  // the call go on with a notice, and other results go on without one.
  const int devices = _checkDevices(info->type);
  if (devices < 0) return -1;
  if (devices == 3 || devices == 5) {
    if (init->enablePreviewDeviceOutgoing != 0) {
      // Takes back the true sent above: while the question is open no call is being made, and the
      // caller of this method gets -10.
      link_->sendUpdateCallState(false);
      // The state comes first: the prompt's shown action log, sent from the windows' thread,
      // needs an active session.
      state_ = kPreCall;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        precallKind_ = 1;
      }
      ui_->showAskCallTypeDialog(devices);
      return -10;
    }
    // callId_ is assigned later, in _updateCallInfo, so this log entry takes a fresh tick count as
    // its id.
    link_->sendLogEndCall(static_cast<int>(getTickMs()), info->firstPartnerId(), 109, true,
                          _getDeviceLog(info->type), 0);
    return -2;
  }
  if (devices == 4) ui_->onDeviceStateChange(25);
  startTimeout(handshakeTimeout_, &YCallInfo::timeoutHndshk);
  // This timer is optional and covers the time until recv416Resp stops it; a configured value of 0
  // or less leaves it off.
  if (init->timeoutMakeCall2YRtp > 0) startTimeout(relayRequestTimeout_, &YCallInfo::timeoutMkCll2YRtp);
  YCALL_LOG(kLogMain, "[SIG]requestCall, state, %d", getTickMs());
  state_ = kDialing;
  peer_->setCallState(1);
  // Must run before the repeater starts, because each repeated request reads the partner and call
  // id through values().
  _updateCallInfo(info);
  ui_->callQualityChange(2);
  YCALL_LOG(kLogMain, "[SIG]requestCall, ui show, %d", getTickMs());
  ui_->showCall();
  ui_->stateChange(kDialing);
  idleAfterEnd_ = false;
  // Sends the request again and again until recv401Resp stops the repeater.
  repeater_->start(options_.repeatMs, [this] { _sendRequestCallJob(); });
  return 0;
}

// Gives the outgoing call its identity. The call id is made locally from the tick count, and later
// signals are matched against it. Both user ids and the session id are cleared because the server
// supplies them in the 401 response, through applyCallSetupLocked. The windows are told after the
// lock is released.
void YCallInfo::_updateCallInfo(const std::shared_ptr<YMakeCallInfo>& info) {
  YCALL_LOG(kLogFlow, "_updateCallInfo");
  std::shared_ptr<YCallUserInfo> partner = info->firstPartner();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_.isCaller = true;
    config_->userId = 0;
    config_->partnerId = 0;
    sessionId_.clear();
    callId_ = static_cast<int>(getTickMs());
    partner_ = partner;
    callType_ = info->type;
  }
  ui_->updatePartnerUserInfo(partner);
  ui_->updateUserRole(1);
}

// The repeater can fire once more while the call is closing or has left kDialing; these tests turn
// such a late run into a no-op.
void YCallInfo::_sendRequestCallJob() {
  if (closing_ || state_ != kDialing || !link_) return;
  CallValues v = values();
  link_->sendRequestCall(v.partnerId, v.callId, peer_->getAudioCodecInfo(), static_cast<int8_t>(v.callType));
}

// Takes the server's reply to the call request: a non-zero status ends the call, and zero
// configures and starts the media peer. Zero is also returned when the call ends here, since the
// response itself was handled.
int YCallInfo::recv401Resp(const std::shared_ptr<YRequestCallResponseInfo>& info) {
  YCALL_LOG(kLogMain, "[SIG]receive 401 resp");
  if (int r = checkSignal(info.get(), "invalid response inf", info ? info->id : 0, false)) return r;
  if (state_ != kDialing) {
    YCALL_LOG_ERROR_LIMITED("not dialing");
    return -7;
  }
  std::string partnerName;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Repeated requests can bring repeated responses. The test comes before the status is stored,
    // so a duplicate neither overwrites requestCallStatus_ nor starts the peer a second time.
    if (flags_.resp401) {
      YCALL_LOG_ERROR_LIMITED("dup 401 resp");
      return -8;
    }
    requestCallStatus_ = info->status;
    if (partner_) partnerName = partner_->name;
  }
  repeater_->stop();
  if (info->status != 0) {
    // Status 6 picks text 178 and fills in the partner's name. A status without a text of its own,
    // such as 4, gives 0: no error text is shown, but the call still ends.
    const int text = info->status == 6 ? 178 : info->status == 1 ? 179 : info->status == 9 ? 180 : 0;
    if (text && ui_) ui_->showErrorText(LocalizedTextTable::format(text, utf8ToWide(partnerName).c_str()));
    if (ui_) ui_->keepShowStatus(9, 1000);
    _processEndcall(kKeepStatus, YEndCallReason::kNormal, 0);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_.resp401 = true;
    sessionId_ = info->sessId;
  }
  if (ui_) ui_->updateUiOption(std::make_shared<YShowCallSetting>(info));
  // The configuration must be complete before makeCall below, which hands it to the peer.
  _prepareCallConfig(info);
  applyShowDebugInfo(info->showDebugInfo);
  peer_->setLogLevel(info->showDebugInfo ? 1 : 0);
  std::shared_ptr<YPeerCallConfig> config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copied shared pointer keeps the record alive during makeCall even if config_ is replaced
    // meanwhile, and lets the peer be called without holding mutex_.
    config = config_;
  }
  if (!peer_->makeCall(config.get(), this, info->servers)) {
    YCALL_LOG_ERROR_LIMITED("makeCall failed");
    if (ui_) ui_->keepShowStatus(54, 1000);
    _processEndcall(kKeepStatus, YEndCallReason::kNormal, 0);
  }
  return 0;
}

void YCallInfo::_prepareCallConfig(const std::shared_ptr<YRequestCallResponseInfo>& info) {
  YCALL_LOG(kLogFlow, "_prepareCallConfig, resp");
  std::lock_guard<std::mutex> lock(mutex_);
  applyCallSetupLocked(CallSetup{info->fromId, info->toId, info->sessId, info->protocol, info->changeYRTP,
                                 info->protocolSpare, info->video, info->logDebug, info->settings, info->roraConfig});
}

// The caller must hold mutex_, as both _prepareCallConfig overloads do. callId_ and callType_ must
// already be set by _updateCallInfo, since they are copied from the session and not from the
// setup. A callType_ of 3 makes videoCall true and 1 makes it false; videoAllowed comes separately
// from the server's setup.
void YCallInfo::applyCallSetupLocked(const CallSetup& setup) {
  YPeerCallConfig& c = *config_;
  c.userId = setup.userId;
  c.partnerId = setup.partnerId;
  c.callId = callId_;
  c.sessionId = setup.sessionId;
  c.protocol = setup.protocol;
  c.serverChangeAllowed = setup.serverChangeAllowed;
  c.protocolMode = setup.protocolMode;
  c.videoCall = callType_ == 3;
  c.videoAllowed = setup.videoAllowed;
  // An empty name results unless debug logging is requested and init info exists.
  c.statFilename = setup.logDebug && initInfo_ ? initInfo_->logPath : std::string();
  c.osInfo = initInfo_ ? initInfo_->osInfo : std::string();
  c.clientVersion = initInfo_ ? initInfo_->clientVersion : 0;
  c.settings = setup.settings;
  c.engineConfig = setup.engineConfig;
  sessionId_ = setup.sessionId;
  // The windows hold these records: they are replaced by changed copies, never changed in place.
  if (partner_) {
    partner_ = std::make_shared<YCallUserInfo>(*partner_);
    partner_->userId = setup.partnerId;
  }
  if (initInfo_ && initInfo_->local) {
    auto local = std::make_shared<YCallUserInfo>(*initInfo_->local);
    local->userId = setup.userId;
    initInfo_->local = local;
  }
}

// The job takes no arguments, so the addresses travel through relayRtp_ and relayRtcp_ and must be
// stored before it is run. Outside kDialing the request is refused with -7 and the stored
// addresses stay as they were.
int YCallInfo::_requestCallYrtp(const std::string& rtp, const std::string& rtcp) {
  YCALL_LOG(kLogFlow, "_requestCallYrtp");
  if (state_ != kDialing) return -7;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    relayRtp_ = rtp;
    relayRtcp_ = rtcp;
  }
  // An engine thread: the wait is bounded.
  runJob(&YCallInfo::_requestCallYrtpJob, options_.engineWaitMs);
  return 0;
}

// Tests the state again because the call may have moved on between queuing and running.
void YCallInfo::_requestCallYrtpJob() {
  if (state_ != kDialing || !link_) return;
  std::string rtp, rtcp, session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the message goes out, so that a quick 416 response finds it; recv416Resp refuses
    // a response without it. _cancelCallJob also reads it to decide whether a cancel is due.
    flags_.relayRequestSent = true;
    rtp = relayRtp_;
    rtcp = relayRtcp_;
    session = config_->sessionId;
  }
  CallValues v = values();
  link_->sendYRtpRequestCall(v.partnerId, v.callId, rtp, rtcp, peer_->getAudioCodecInfo(), peer_->getExtendData(),
                             session);
}

// Accepts the relay answer once: success moves state_ to kRelayAnswered, so a second 416 response
// gets -6.
int YCallInfo::recv416Resp(int callId, const std::string& session) {
  YCALL_LOG(kLogMain, "[SIG]receive 416 resp");
  if (state_ == kIdle) {
    YCALL_LOG_ERROR_LIMITED("no any call");
    return -7;
  }
  if (state_ != kDialing) {
    YCALL_LOG_ERROR_LIMITED("not dialing");
    return -6;
  }
  CallValues v = values();
  if (!v.flags.relayRequestSent) {
    YCALL_LOG_ERROR_LIMITED("no relay request");
    return -7;
  }
  // A zero id or an empty session counts as not given and is not compared. With call 5120 running,
  // id 0 and an empty session pass, while id 5121 returns -5.
  if ((callId != 0 && callId != v.callId) || (!session.empty() && session != v.sessionId)) {
    YCALL_LOG_ERROR_LIMITED("another call");
    return -5;
  }
  // The wait for the relay is over, so its timer gives way to two others: one for reaching the
  // call itself and one for the ring, which recvRing stops.
  relayRequestTimeout_->stop();
  startTimeout(relayToInCallTimeout_, &YCallInfo::timeoutYrtp2Incll);
  startTimeout(ringTimeout_, &YCallInfo::timeout2Ring);
  state_ = kRelayAnswered;
  if (ui_) ui_->stateChange(kRelayAnswered);
  return 0;
}

// Only the caller acts on a ring. On the callee's side it is logged and dropped with 0, leaving
// the state alone.
int YCallInfo::recvRing(const std::shared_ptr<YRingingInfo>& info) {
  YCALL_LOG(kLogMain, "[SIG]receive ring");
  if (int r = checkSignal(info.get(), "invalid ring inf", info ? info->callId : 0)) return r;
  CallValues v = values();
  if (!v.flags.isCaller) {
    YCALL_LOG_ERROR_LIMITED("callee recv ring");
    return 0;
  }
  // A ring is taken while dialling after the 401 response or after the relay answer, never once
  // the partner has answered.
  const int state = state_;
  // Both halves test the one value read above, so a state change from another thread cannot split
  // the decision. While dialling without a 401 response, a ring returns -7.
  if (!(state == kRelayAnswered || (state == kDialing && v.flags.resp401))) {
    YCALL_LOG_ERROR_LIMITED("invalid state");
    return -7;
  }
  if (v.flags.ringReceived) {
    YCALL_LOG_ERROR_LIMITED("dup ring");
    return -8;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_.ringReceived = true;
  }
  ringTimeout_->stop();
  state_ = kRinging;
  peer_->setCallState(3);
  if (ui_) ui_->stateChange(kRinging);
  return 0;
}

// Handles the partner's decision for an outgoing call. If the callee gets an answer before being
// in the call, the call was taken elsewhere, so the session ends with its window hidden. A callee
// already in the call falls through to the state test and gets -7.
int YCallInfo::recvAnswer(const std::shared_ptr<YAnswerInfo>& info) {
  YCALL_LOG(kLogMain, "[SIG]receive answer");
  if (int r = checkSignal(info.get(), "invalid answer inf", info ? info->callId : 0)) return r;
  CallValues v = values();
  if (!v.flags.isCaller && state_ != kInCall) {
    YCALL_LOG_ERROR_LIMITED("calle recv answer");
    _processEndcall(kHideWindow, YEndCallReason::kAnsweredElsewhere, 0);
    return 0;
  }
  const int state = state_;
  // A ring is not required first: the answer may overtake it, so kDialing and kRelayAnswered are
  // accepted as well as kRinging.
  if (state != kRinging && state != kDialing && state != kRelayAnswered) {
    YCALL_LOG_ERROR_LIMITED("invalid state");
    return -7;
  }
  if (v.flags.answerReceived) {
    YCALL_LOG_ERROR_LIMITED("dup answer");
    return -8;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set for every status, refusals included, so one call acts on one answer.
    flags_.answerReceived = true;
    answerStatus_ = info->status;
  }
  switch (info->status) {
    case 0: {
      // The state moves before the peer is touched, because the peer raises its events on other
      // threads and they may arrive at once.
      state_ = kCallerConnecting;
      const YPeerAnswerRecord* answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        retire(answer_, oldAnswers_);
        answer_->codec = info->codec;
        answer_->extendData = info->extendData;
        answer = answer_.get();
      }
      // Called after the lock is released, so an event that comes back into the session can take
      // mutex_.
      peer_->updateCallerInfo(answer);
      peer_->setCallState(4);
      // Platform 1 is passed on as 1 and any other value as 2, so both 0 and 3 become 2.
      peer_->updatePartnerPlatform(info->platform == 1 ? 1 : 2);
      break;
    }
    case 3:
      YCALL_LOG(kLogMain, "reject");
      if (ui_) ui_->keepShowStatus(52, 1000);
      _processEndcall(kKeepStatus, YEndCallReason::kRejected, 0);
      break;
    case 1:
      YCALL_LOG(kLogMain, "busy");
      if (ui_) ui_->keepShowStatus(53, 1000);
      // Among the refusals, only busy sends a cancel back to the partner. Its last argument is 1,
      // where _cancelCallJob sends 0.
      if (link_) link_->sendCancelCall(v.partnerId, v.callId, v.callType, 1);
      _processEndcall(kKeepStatus, YEndCallReason::kBusy, 0);
      break;
    case 5:
      YCALL_LOG(kLogMain, "callee_init_yrtp_fail");
      if (ui_) ui_->keepShowStatus(54, 1000);
      _processEndcall(kKeepStatus, YEndCallReason::kCalleeRelayFailed, 0);
      break;
    default:
      YCALL_LOG(kLogMain, "other status %d", info->status);
      if (ui_) ui_->keepShowStatus(54, 1000);
      _processEndcall(kKeepStatus, YEndCallReason::kNormal, 0);
      break;
  }
  return 0;
}

// ---------------------------------------------------------------- incoming call

int YCallInfo::recvIncomCall(const std::shared_ptr<YIncomingCallInfo>& info) {
  YCALL_LOG(kLogMain, "[SIG]recvIncomCall");
  if (int r = checkRecord(info.get(), "invalid makeCall inf")) return r;
  if (!link_ || !ui_) {
    YCALL_LOG_ERROR_LIMITED("module not ready");
    return -3;
  }
  // This text answers the caller with status 1, which recvAnswer on the other side treats as busy.
  // The other text below refuses with the same code but sends nothing.
  if (info->inCallStatus == "orlix") {
    link_->sendAnswerCall(info->uidN, info->id, 1, "", "", "", "", info->sessId);
    return -4;
  }
  if (info->inCallStatus == "kestro") return -4;
  if (state_ == kPreCall) {
    YCALL_LOG(kLogMain, "forget old session");
    forgetLastPrecallSession();
  }
  link_->sendUpdateCallState(true);
  bool noSession;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    noSession = sessionId_.empty();
  }
  // The previous call is over and only its window remains. The window is hidden and this thread
  // sleeps for hideWaitMs, but the new call is still refused, with -9.
  if (state_ == kEnding && noSession) {
    YCALL_LOG(kLogMain, "ui still showing");
    ui_->hideCall();
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.hideWaitMs));
    return -9;
  }
  if (state_ != kIdle) {
    YCALL_LOG_ERROR_LIMITED("call busy");
    return -4;
  }
  // Catches a call whose cancel came first: recvCancel has stored its id, so the call is dropped
  // before any window appears.
  if (_isEndedCall(info->id)) {
    YCALL_LOG_ERROR_LIMITED("receive an ended call");
    return -6;
  }
  const int type = info->callType ? 3 : 1;
  ui_->updateCallType(type);
  const int devices = _checkDevices(type);
  if (devices < 0) return -1;
  // With result 3 or 5 the call goes on only if the matching local setting is enabled. Otherwise
  // it is refused while state_ is still kIdle.
  if (devices == 3 && !LocalSettingsStore::instance()->isEnabled(0)) return -2;
  if (devices == 5 && !LocalSettingsStore::instance()->isEnabled(1)) return -2;
  bool registerNow = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is claimed under the lock, so the notifier is registered once however many calls
    // come in, and the registration itself runs outside the lock.
    if (!notifierRegistered_) registerNow = notifierRegistered_ = true;
  }
  if (registerNow) peer_->registerDeviceNotifier(this, type == 3);
  if (devices == 3 || devices == 4 || devices == 5) {
    // Each missing device gets its own notice, and the camera is tested for video calls only. The
    // call goes on regardless.
    if (!devices_->hasMicrophone()) ui_->onDeviceStateChange(21);
    if (!devices_->hasSpeaker()) ui_->onDeviceStateChange(23);
    if (type == 3 && !devices_->hasCamera()) ui_->onDeviceStateChange(25);
  }
  startTimeout(handshakeTimeout_, &YCallInfo::timeoutHndshk);
  state_ = kIncoming;
  // Must come before _prepareCallConfig, which reads the callId_ and callType_ set here, and
  // before showCall, so that the window opens with the right partner.
  _updateCallInfo(info);
  ui_->callQualityChange(2);
  ui_->showCall();
  ui_->stateChange(kIncoming);
  ui_->updateUiOption(std::make_shared<YShowCallSetting>(info));
  idleAfterEnd_ = false;
  link_->sendRequestAliasName(info->uidN);
  // The caller is told of the ringing only after the state and the window are in place.
  link_->sendRingRingCall(info->uidN, info->id);
  _prepareCallConfig(info);
  return 0;
}

// The callee's counterpart: the call id and session id come from the message instead of being made
// here, and the partner record is built from the caller's details. The call type becomes 3 for
// video and 1 for audio, the same values an outgoing call uses.
void YCallInfo::_updateCallInfo(const std::shared_ptr<YIncomingCallInfo>& info) {
  YCALL_LOG(kLogFlow, "_updateCallInfo");
  auto partner = std::make_shared<YCallUserInfo>();
  partner->userId = info->uidFrom;
  partner->id = info->uidN;
  partner->name = info->Dname;
  partner->avatar = info->avatar;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callId_ = info->id;
    flags_.isCaller = false;
    sessionId_ = info->sessId;
    callerNoisedId_ = info->uidN;
    partner_ = partner;
    callType_ = info->callType ? 3 : 1;
  }
  ui_->updatePartnerUserInfo(partner);
  ui_->updateUserRole(0);
}

void YCallInfo::_prepareCallConfig(const std::shared_ptr<YIncomingCallInfo>& info) {
  YCALL_LOG(kLogFlow, "_prepareCallConfig, incom");
  std::lock_guard<std::mutex> lock(mutex_);
  // The local user is the one being called, so uidTo fills the user id and uidFrom the partner id.
  // Changing the server is switched off for incoming calls.
  applyCallSetupLocked(CallSetup{info->uidTo, info->uidFrom, info->sessId, info->protocol, false, info->fec,
                                 info->video, info->logDebug, info->settings, info->roraConfig});
  // A new record is made for each call, so a holder of the previous offer keeps its own copy
  // unchanged.
  caller_ = std::make_shared<YPeerCallerRecord>();
  caller_->codec = info->codec;
  caller_->extendData = info->extendData;
  callerRtp_ = info->rtpIP;
  callerRtcp_ = info->rtcpIP;
}

// Drops outdated entries first, then looks for the id. A match is also removed, so one stored
// cancel blocks one incoming call and a second call with that id is let through.
bool YCallInfo::_isEndedCall(int callId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = nowMs();
  for (auto it = endedCalls_.begin(); it != endedCalls_.end();) {
    // With a keep time of 1000, an entry made at 5000 still counts at 6000 and is dropped at 6001.
    if (now - it->second.atMs > options_.endedCallKeepMs)
      it = endedCalls_.erase(it);
    else
      ++it;
  }
  auto it = endedCalls_.find(callId);
  if (it == endedCalls_.end()) return false;
  endedCalls_.erase(it);
  return true;
}

// Call fields come from the caller's snapshot, but codec, extend data and server addresses are
// read from the peer at the moment of sending, so a repeated answer carries its current values.
void YCallInfo::sendAnswer(const CallValues& v, int status) {
  if (!link_) return;
  link_->sendAnswerCall(v.partnerId, v.callId, status, peer_->getAudioCodecInfo(), peer_->getExtendData(),
                        peer_->getRtpServerAddress(), peer_->getRtcpServerAddress(), v.sessionId);
}

// Does nothing once the call is closing or is no longer connecting as callee. The flag is set
// before values() is read, so the snapshot already shows the answer as sent.
void YCallInfo::_sendAnswerJob() {
  if (closing_ || state_ != kCalleeConnecting) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_.answerSent = true;
  }
  sendAnswer(values(), 0);
}

// A cancel goes out only from the caller, and only after the relay request was sent. Before that
// point the call ends without one.
void YCallInfo::_cancelCallJob() {
  CallValues v = values();
  if (v.flags.isCaller && v.flags.relayRequestSent && link_) link_->sendCancelCall(v.partnerId, v.callId, v.callType, 0);
}

// The caller has the answer, so repeating it stops and the peer moves to its next call state.
// state_ itself stays at kCalleeConnecting here.
int YCallInfo::recvAnsAck(const std::shared_ptr<YAnswerAckInfo>& info) {
  YCALL_LOG(kLogMain, "[SIG]recvAnsAck");
  if (int r = checkSignal(info.get(), "invalid ansAck inf", info ? info->callId : 0, false)) return r;
  if (state_ != kCalleeConnecting) {
    YCALL_LOG_ERROR_LIMITED("invalid state");
    return -7;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (flags_.ansAckReceived) {
      YCALL_LOG_ERROR_LIMITED("dup ansAck");
      return -8;
    }
    flags_.ansAckReceived = true;
  }
  repeater_->stop();
  peer_->setCallState(5);
  return 0;
}

int YCallInfo::recvCancel(const std::shared_ptr<YCancelInfo>& info) {
  YCALL_LOG(kLogMain, "[SIG]recvCancel");
  if (int r = checkRecord(info.get(), "invalid cancel inf")) return r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the call is checked, because a cancel can overtake its call. Cancel 77
    // arriving while idle is stored and returns -7; when call 77 then comes in, _isEndedCall finds
    // it and the call is refused. A repeated cancel keeps the first time, so it does not prolong
    // the entry.
    if (!endedCalls_.count(info->callId)) {
      // Keeps the list within endedCallsMax by removing the oldest entry, found by a full scan
      // because the entries are looked up by call id and not by time. The test for an empty list
      // matters when the limit is 0: there would be no entry to erase.
      if (endedCalls_.size() >= options_.endedCallsMax && !endedCalls_.empty()) {
        auto oldest = endedCalls_.begin();
        for (auto it = endedCalls_.begin(); it != endedCalls_.end(); ++it)
          if (it->second.atMs < oldest->second.atMs) oldest = it;
        endedCalls_.erase(oldest);
      }
      endedCalls_[info->callId] = EndedCall{info, nowMs()};
    }
  }
  if (int r = checkSignal(info.get(), "invalid cancel inf", info->callId, false)) return r;
  // A running call is ended by recvEndCall, not by a cancel.
  if (state_ == kInCall) {
    YCALL_LOG_ERROR_LIMITED("incall recv cancel");
    return -7;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (flags_.cancelReceived) {
      YCALL_LOG_ERROR_LIMITED("dup cancel");
      return -8;
    }
    flags_.cancelReceived = true;
  }
  if (ui_) ui_->keepShowStatus(9, 1000);
  _processEndcall(kKeepStatus, YEndCallReason::kNormal, 0);
  return 0;
}

// Accepted in any state but kIdle, and once per call. The status text is put up before
// _processEndcall, which is given kKeepStatus.
int YCallInfo::recvEndCall(const std::shared_ptr<YEndCallInfo>& info) {
  YCALL_LOG(kLogMain, "[SIG]recvEndCall");
  if (int r = checkSignal(info.get(), "invalid endcall inf", info ? info->callId : 0)) return r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (flags_.endReceived) {
      YCALL_LOG_ERROR_LIMITED("dup endcall");
      return -8;
    }
    flags_.endReceived = true;
  }
  if (ui_) {
    if (info->status == 2)
      ui_->keepShowStatus(56, 60000);
    else
      ui_->keepShowStatus(106, 1000);
  }
  _processEndcall(kKeepStatus, YEndCallReason::kNormal, 0);
  return 0;
}

// ---------------------------------------------------------------- partner media state

int YCallInfo::recvOnOffCamera(const std::shared_ptr<OnoffCamMicInfo>& info) {
  if (int r = checkSignal(info.get(), "invalid onoff camera inf", info ? info->callId : 0, false)) return r;
  if (ui_) {
    // The details go to the windows before the on or off change that refers to them.
    ui_->setPartnerCameraInfo(info);
    ui_->partnerCameraStateChange(info->type == 1, 0);
  }
  return 0;
}

int YCallInfo::recvMuteAudio(const std::shared_ptr<OnoffCamMicInfo>& info) {
  if (int r = checkSignal(info.get(), "invalid mute audio inf", info ? info->callId : 0, false)) return r;
  // The value is inverted: type 0 reaches the windows as true and any other type as false.
  if (ui_) ui_->partnerMicStateChange(!info->type, 0);
  return 0;
}

int YCallInfo::recvShareScreen(const std::shared_ptr<OnoffSharescreenInfo>& info) {
  if (int r = checkSignal(info.get(), "invalid share screen inf", info ? info->callId : 0, false)) return r;
  if (ui_) ui_->partnerSharescreenStateChange(info->status);
  return 0;
}

int YCallInfo::recvAliasName(const std::string& noisedId, const std::string& aliasName) {
  YCALL_LOG(kLogMain, "recvAliasName");
  std::string partnerId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (partner_) partnerId = partner_->id;
  }
  // The alias is requested when a call comes in and may arrive after the partner has changed, so
  // it is used only if the ids match. Otherwise it is ignored and 0 is returned.
  if (!partnerId.empty() && noisedId == partnerId && ui_) ui_->updatePartnerAliasName(aliasName, 0);
  return 0;
}

// Needs no active call or init info, so the language can change at any time.
int YCallInfo::recvUpdateLang(const std::string& language) {
  YCALL_LOG(kLogMain, "recvUpdateLang");
  if (ui_) ui_->setLanguage(language);
  return 0;
}

}  // namespace rora_call
