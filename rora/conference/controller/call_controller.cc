// Core, configuration, state machine, statistics file and status of the call controller.
#include "rora/conference/controller/call_controller.h"

#include <json/json.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/video_render/step_marker.h"
#include "rora/ycommon/clock.h"
#include "rora/ycommon/cpu_usage.h"
#include "rora/ycommon/network_probe.h"

namespace rora {
namespace {
// The suites of SRTP modes 1 to 3 take a 30-character master key and salt.
constexpr size_t kSrtpKeyLength = 30;
const std::string kEqualsLine(61, '=');
}  // namespace

std::atomic<int>& CallProgress::incomingMarker() {
  static std::atomic<int> marker{0};
  return marker;
}
namespace {
std::mutex& incomingTextMutex() {
  static std::mutex m;
  return m;
}
std::string& incomingText() {
  static std::string text;
  return text;
}
}  // namespace
void CallProgress::setIncomingMarkerText(const std::string& text) {
  std::lock_guard<std::mutex> g(incomingTextMutex());
  incomingText() = text;
}
void CallProgress::setIncoming(int marker, const std::string& text) {
  std::lock_guard<std::mutex> g(incomingTextMutex());
  incomingText() = text;
  // Stored after the text and while the text mutex is still held: a reader that sees the new
  // marker and then asks for the text waits for this lock and gets a text at least as new.
  incomingMarker() = marker;
}
std::string CallProgress::incomingMarkerText() {
  std::lock_guard<std::mutex> g(incomingTextMutex());
  return incomingText();
}

CallController::CallController() { reset(); }

CallController::~CallController() {
  // No job may run on a destroyed controller.
  stopWorkers();
  probeWorker_.reset();
  tracerouteWorker_.reset();
  scheduleWorker_.reset();
  retiredWorkers_.clear();
  pingJob_ = nullptr;
  housekeepingJob_ = nullptr;
  RORA_LOG("destroy CallStatLog");
  // The log is closed after the workers are gone, because their jobs write to it.
  if (statLog_.isOpen()) statLog_.close();
}

void CallController::stopWorkers() {
  if (probeWorker_) probeWorker_->stop();
  if (tracerouteWorker_) tracerouteWorker_->stop();
  if (scheduleWorker_) scheduleWorker_->stop();
}

void CallController::reset() {
  rtc::CritScope cs(&stateLock_);
  resetLocked();
}

// Puts the controller back to its idle state; the constructor, reset() and the end of
// enterDisconnect come through here, the last with stateLock_ already held. Fields are listed one
// by one, so a new per-call field has to be added or its value carries over into the next call.
void CallController::resetLocked() {
  partnerVideoShownNoted_ = false;
  callCallback_ = nullptr;
  callControllerCallback_ = nullptr;
  pingJob_ = nullptr;
  housekeepingJob_ = nullptr;
  active_ = false;
  caller_ = false;
  videoCall_ = false;
  videoSupported_ = false;
  userId_ = partnerId_ = callId_ = 0;
  sessionId_.clear();
  protocol_ = 3;
  callState_ = DISCONNECT;
  confirmedEntered_ = false;
  sendDataRinging_ = false;
  networkState_ = 0;
  localPortBase_ = 50000;
  {
    // serverLock_ is taken inside stateLock_ here and in the state transitions. Code that took
    // them the other way round could deadlock with a transition on another thread.
    rtc::CritScope ss(&serverLock_);
    offeredServers_.clear();
    tcpServers_.clear();
    selectedServers_.clear();
    callServers_.clear();
    partnerServers_.clear();
    partnerServerResults_.clear();
    echoServers_.clear();
    serverHistory_.clear();
    initServers_.clear();
    currentServer_ = YRTPServerInfo();
  }
  activeIp_ = IPAddress();
  activeIpProbeFailed_ = false;
  localIpPair_ = IPAddressPair();
  audioCodecs_.assign(1, AudioCodecInfo{"opus/16000/1", 112, 0, 0});
  audioCodec_.clear();
  agreedAudioCodec_ = AudioCodecInfo();
  srtpNotAgreed_ = partnerChoseOtherServer_ = false;
  partnerNewRora_ = true;
  partnerSupportHevcDecode_ = -1;
  videoCodecName_.clear();
  videoCodecPayload_ = 0;
  partnerP2pInfo_ = Json::Value();
  extraInfoJson_ = Json::Value();
  p2pResetAll();
  audioBitrate_ = 0;
  maxFrameTime_ = 60;
  keyFrameIntervalMs_ = 1000;
  fecMode_ = fecType_ = startBitrate_ = partnerPlatform_ = 0;
  networkFrameTimeFlag_ = false;
  networkPipeStatus_ = false;
  frameTime_ = 20;
  loopbackMode_ = 0;
  forceTcp_ = false;
  relayChoiceAllowed_ = true;
  callInfoCode_ = 0;
  extraInfo_.clear();
  extraInfoType_ = -1;
  extraInfoId_ = 0;
  thisNetworkType_ = 0;
  partnerSupportsTcp_ = partnerOnTcp_ = false;
  numServers_ = 1;
  preCallEchoSeq_ = echoSeqFirst_ = echoSeqEnd_ = 0;
  echoDone_ = select2side_ = initNewServer_ = false;
  cacheServerType_ = cacheTime_ = cacheFrom_ = 0;
  cacheIncoming_ = echoResultsCached_ = false;
  initTries_ = 0;
  maxInitTries_ = 5;
  initFailed_ = false;
  yrtpConnected_ = false;
  initTimer_.reset();
  yrtpInitDurationMs_ = 0;
  initServer_ = YRTPServerInfo();
  retryInit_ = 0;
  appDemo_ = false;
  answerTimeMs_ = -1;
  tracerouteText_.clear();
  currentToken_ = 0;
  currentServerOnTcp_ = false;
  curServerIndex_ = 0;
  for (int& t : serverLeftTime_) t = 0;
  switchCount_ = switchMark_ = ineffectiveSwitchTick_ = 0;
  serverSwitches_.clear();
  awaitRecovery_ = false;
  curSeq_ = 100;
  inCallEchoSeq_ = 20000;
  inCallEchoSeqFirst_ = inCallEchoSeqEnd_ = 0;
  for (auto& s : echoSlots_) s = EchoSlot();
  echoSlotIndex_ = -1;
  serverRtt_.reset();
  roaming_ = false;
  roamingTick_ = changeAddressAttempts_ = 0;
  useIPv6_ = false;
  flowingSeconds_ = 0;
  qualityLevel_ = 5;
  partnerReportSeq_ = 0;
  for (int32_t& v : partnerReport_) v = 0;
  partnerNetworkType_ = 0;
  partnerHevcDecodeState_ = -1;
  partnerVideoSuspended_.set(0);
  partnerSuspendTime_ = -1;
  localVideoState_ = partnerVideoState_ = -1;
  localVideoValue_ = partnerVideoValue_ = 0;
  {
    rtc::CritScope cd(&callDataLock_);
    pendingEvents_.clear();
    pendingOrder_.clear();
    callEvents_.clear();
    dynamicQualityEvents_.clear();
  }
  earlyCallTimer_.reset();
  connectedTimer_.reset();
  preCallTimer_.reset();
  earlyCallDurationMs_ = 0;
  housekeepingTicks_ = statTimeSec_ = 0;
  for (auto& q : qualityHistogram_) q = 0;
  poorNetwork_ = false;
  quality_ = 5;
  poorSide_ = vidPoorSide_ = lostConnectionSide_ = 0;
  partnerAudioHd_ = partnerAudioHdKnown_ = false;
  setupTimedOut_ = false;
  listenStartUs_ = 0;
  startMicResult_ = startSpeakerResult_ = 0;
  dynamicQualityLevel_ = 2;
  qualityIneffectiveCount_ = 0;
  lastQualityIncreaseTick_ = -1;
  poorStreak_ = 0;
  resetQualityMonitor();
  resetNetworkDecision();
  callConfig_.setBuiltIn();
  roraConfig_ = RoraConfig();
  gccMode_ = srtpMode_ = srtpModeLocal_ = 0;
  srtpKey_.clear();
  srtcp_ = sP2P_ = srtcpLocal_ = sP2PLocal_ = false;
  packetMode_ = 2;
  gccAudio_ = gccSVLR_ = gccEarlyCall_ = audQualityEst_ = false;
  fallbackServers_ = 1;
  supportTcp_ = 2;
  resetCallTimers();
  // Jobs of the ended call hold a pointer to this controller, so each worker is stopped before it
  // is destroyed; the slots left null tell scheduleOnMain and wakeTimers that there is nothing to
  // serve.
  for (auto* w : {&scheduleWorker_, &probeWorker_, &tracerouteWorker_}) {
    if (*w) (*w)->stop();
    w->reset();
  }
  retiredWorkers_.clear();
}

// Takes a worker out of service without destroying it on the spot: it is asked to stop and parked
// in retiredWorkers_, where it lives until a reset or the destructor clears the list. The caller's
// pointer is null afterwards and can take a new worker at once.
void CallController::retireWorker(std::unique_ptr<ScheduleWorker>& worker) {
  if (!worker) return;
  worker->stopAsync();
  retiredWorkers_.push_back(std::move(worker));
}

// ---- small operations

const char* CallController::getCallStateName(int state) {
  static const char* kNames[] = {"NONE", "CALLING", "INCOMING", "RINGRING", "CONNECTING", "CONFIRMED", "DISCONNECT"};
  return state >= 0 && state <= 6 ? kNames[state] : "UNKNOWN";
}

int CallController::getNetworkType() {
  if (!active_) return 0;
  // Loaded once, so the null test and the call use the same pointer even if enterDisconnect clears
  // callCallback_ in between.
  CallCallback* app = callCallback_;
  return app ? app->getNetworkType() : 0;
}

// Splits from the right, so a slash inside the name survives: opus/16000/1 has its last slash at
// 10 and the one before at 4, giving opus, 16000 and 1. On failure the outputs may already be
// partly written, so getAudioCodecParams then assigns all three itself.
bool CallController::parseAudioCodecText(const std::string& text, std::string& name, int& rate, int& channels) {
  size_t last = text.rfind('/');
  if (last == std::string::npos || last == 0) return false;
  size_t prev = text.rfind('/', last - 1);
  if (prev == std::string::npos) return false;
  name = text.substr(0, prev);
  rate = stringToInt(text.substr(prev + 1, last - prev - 1));
  channels = stringToInt(text.substr(last + 1));
  return !name.empty() && rate > 0 && channels > 0;
}

void CallController::getAudioCodecParams(std::string& name, int& rate, int& channels) const {
  if (!parseAudioCodecText(audioCodec_, name, rate, channels)) {
    name = "opus";
    rate = 16000;
    channels = 1;
  }
}

void CallController::setNetworkFrameTime(bool flag, int kind) {
  networkFrameTimeFlag_ = flag;
  if (kind > 0) frameTime_ = kind == 1 ? 40 : 20;
}

// Runs on reset and again on confirmation, so that the delays count from the start of the
// confirmed call and not from the time the controller was last reset.
void CallController::resetCallTimers() {
  networkActionHoldOff_.startMs(5000);
  stepDownHoldOff_.startMs(2000);
  stepUpHoldOff_.startMs(0);
  p2pHoldOff_.startMs(10000);
  partnerFrameTimeHoldOff_.startMs(0);
  poorSignalHoldOff_.startMs(5000);
}

// Steps by two and wraps at 100: a counter of 98 gives port 50098, and the next call gets 50000
// again.
int CallController::nextLocalPort() {
  int port = 50000 + localPortCounter_;
  localPortCounter_ = (localPortCounter_ + 2) % 100;
  return port;
}

void CallController::log(const char* format, ...) {
  CallCallback* app = callCallback_;
  if (!app) return;
  char buffer[kLogBufferSize + 1];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n <= 0) return;
  // vsnprintf returns the length the full text would have had, not what fitted, so a long line
  // must be clamped to the buffer or the string would be built from bytes past its end.
  size_t len = std::min(static_cast<size_t>(n), static_cast<size_t>(kLogBufferSize));
  app->onLog(std::string(buffer, len));
}

// ---- event recorders

void CallController::writeStatEvent(int kind, const std::string& text) {
  if (statLog_.isOpen()) statLog_.writeEvent(getCallTimeSec(), kind, text);
}

// Written once per call, with the first frame shown while the statistics file is open.
void CallController::onPartnerVideoShown() {
  // The file is tested before the flag is set, so a frame shown too early does not use up the one
  // note. The exchange below then lets a single thread through when two frames arrive together.
  if (partnerVideoShownNoted_.load() || !statLog_.isOpen()) return;
  if (partnerVideoShownNoted_.exchange(true)) return;
  statLog_.writeEvent(getCallTimeSec(), 64, "1");
}

// With an open file the event is written with the current call time. While the call is being set
// up it is queued with time 0 for createStatLog, which replays the kind without the text.
// Otherwise it is dropped.
void CallController::writeOrQueueStatEvent(int kind, const std::string& text) {
  if (statLog_.isOpen())
    statLog_.writeEvent(getCallTimeSec(), kind, text);
  else if (isSettingUp())
    queuePendingEvent(CallStatEvent(kind, 0, text));
}

void CallController::setMuted(bool muted) {
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(18, getCallTimeSec(), muted ? 1 : 0);
  }
  writeOrQueueStatEvent(muted ? 5 : 6, "");
}


void CallController::reportCallError(int code) {
  if (auto* callback = callCallback_.load()) callback->onCallErr(code);
  if (statLog_.isOpen()) writeStatEvent(27, intToString(code));
}

// ---- configuration

void CallController::parseCallConfig(const RoraConfig& engine, const std::string& text) {
  roraConfig_ = engine;
  gccMode_ = engine.gccMode;
  srtpMode_ = engine.srtpMode >= 1 && engine.srtpMode <= 3 ? engine.srtpMode : 0;
  srtpKey_ = engine.srtpKey;
  if (srtpMode_ != 0 && srtpKey_.empty()) {
    // Peers derive the same key from the session id when none is configured.
    if (sessionId_.size() >= kSrtpKeyLength) {
      srtpKey_ = sessionId_.substr(0, kSrtpKeyLength);
      // The session id travels in the clear in every init and ping: say what that means.
      RTC_LOG(LS_WARNING) << "parseCallConfig: no SRTP key configured, the key is derived from the session id; "
                             "the media of this call are readable by the relay";
    }
  }
  srtcp_ = srtpMode_ != 0 && engine.srtpRTCP;
  sP2P_ = srtpMode_ != 0 && engine.sP2P;
  bool srtpOk = false;
  if (srtpMode_ != 0 && srtpKey_.size() != kSrtpKeyLength) {
    RORA_LOG_ERROR("parseCallConfig: SRTP refused, the key must have %d characters",
                   static_cast<int>(kSrtpKeyLength));
  } else if (callControllerCallback_) {
    srtpOk = callControllerCallback_.load()->createAndInitSRTP(srtpKey_, srtpMode_, engine.srtpNoSeq);
  }
  // Reached with srtpOk false for mode 0, a key that is not 30 characters long, a missing callback
  // or a refused setup. The mode and both dependent switches are cleared together, so that no part
  // of the call acts on a protection that was not set up.
  if (!srtpOk) {
    srtpMode_ = 0;
    srtcp_ = sP2P_ = false;
  }
  // Copied after the fallback above, so the local record holds what this side really set up, not
  // what the engine configuration asked for.
  srtpModeLocal_ = srtpMode_;
  srtcpLocal_ = srtcp_;
  sP2PLocal_ = sP2P_;
  packetMode_ = engine.packetMode > 0 ? engine.packetMode : 2;
  gccAudio_ = engine.gccAudio;
  gccSVLR_ = engine.gccSuspendVideoLowBitrate;
  gccEarlyCall_ = engine.gccEarlyCall;
  audQualityEst_ = engine.audQualityEst;
  fallbackServers_ = engine.fallbackServers;
  supportTcp_ = engine.supportTCP;
  callConfig_.parse(text);
}

void CallController::noteAnswerTime() {
  // The exchange succeeds only while the time is still -1, so the first answer counts and later
  // calls change nothing until a reset restores -1.
  int64_t unset = -1;
  answerTimeMs_.compare_exchange_strong(unset, currentTimeMs());
}

void CallController::setAppDemo(bool on) {
  appDemo_ = on;
  callConfig_.appDemo = on;
  if (on) RTC_LOG(LS_WARNING) << "CallConfig::appDemo=true; <=== this must be used only ROraDemo Application !!!";
}

void CallController::setUseSocketIPv6(bool on) {
  useIPv6_ = on;
  callConfig_.useIPv6 = on;
  RORA_LOG("CallController::setUseSocketIPv6 useIPv6=%d", on ? 1 : 0);
  // IPv6 sockets switch p2p off. parseCallConfig sets p2pEnabled anew, so the order of the two
  // calls matters, and switching IPv6 off does not bring p2p back.
  if (on && callConfig_.p2pEnabled) {
    callConfig_.p2pEnabled = false;
    RORA_LOG("Disable p2p: setting.enableP2P=%d", 0);
  }
}

// ---- workers

std::unique_ptr<ScheduleWorker> CallController::startNewWorker() {
  std::unique_ptr<ScheduleWorker> w(new ScheduleWorker());
  w->start();
  return w;
}

void CallController::scheduleOnMain(const JobEventPtr& job) {
  if (scheduleWorker_) scheduleWorker_->schedule(job);
}

// ---- state machine

void CallController::setCallState(int state) {
  // Held for the whole transition, callbacks included, so two threads cannot interleave their
  // moves; the entry methods below run with it held.
  rtc::CritScope cs(&stateLock_);
  const int current = callState_;
  if (state == current) return;
  if (logLevel() > 0) {
    RTC_LOG(LS_WARNING) << kEqualsLine;
    RTC_LOG(LS_WARNING) << "setCallState state=" << getCallStateName(state)
                        << ", currentState=" << getCallStateName(current);
    RTC_LOG(LS_WARNING) << kEqualsLine;
  }
  // From idle, only CALLING or INCOMING starts a call; after that the value may only grow. Steps
  // may be skipped, as in INCOMING (2) to CONFIRMED (5), but a late RINGRING (3) in a confirmed
  // call is ignored, and so is a repeated state.
  if (current == DISCONNECT) {
    if (state != CALLING && state != INCOMING) return;
  } else if (state <= current) {
    return;
  }
  // Stored before the entry code runs, because that code reads it: adjustDynamicQuality, called
  // from enterConfirmed, does nothing unless the state is already CONFIRMED.
  callState_ = state;
  switch (state) {
    case CALLING:
      if (auto* callback = callCallback_.load()) callback->onMakeCall();
      // Must precede the next call: chooseServers falls back on the first TCP server when no
      // server was offered.
      loadTcpServersFromConfig();
      enterCallingOrIncoming(state);
      break;
    case INCOMING:
      updateRequestState(9);
      // The peer's steps before this one passed: a text left there belongs to an earlier call.
      CallProgress::setIncoming(6, "");
      enterCallingOrIncoming(state);
      break;
    case RINGRING:
    case CONNECTING:
      if (auto* callback = callCallback_.load()) callback->onCallState(state);
      break;
    case CONFIRMED:
      enterConfirmed();
      break;
    case DISCONNECT:
      enterDisconnect();
      break;
    default:
      break;
  }
}

// RTP and RTCP are both parsed from the one rtp text of an entry, so they share the address. An
// entry that is no object or does not parse is skipped and the rest still load; text that is no
// JSON list adds nothing.
void CallController::loadTcpServersFromConfig() {
  Json::Value list;
  if (!parseJson(roraConfig_.tcpServers, list) || !list.isArray()) return;
  for (const Json::Value& e : list) {
    if (!e.isObject() || !e["rtp"].isString()) continue;
    const std::string rtp = e["rtp"].asString();
    YRTPServerInfo s;
    if (rtp.rfind(':') == std::string::npos) continue;
    if (!s.parseRtpAddress(rtp, ':') || !s.parseRtcpAddress(rtp, ':')) continue;
    s.type = 1;
    s.spTcp = true;
    addTcpServer(s, true);
  }
}

void CallController::enterCallingOrIncoming(int state) {
  (void)state;
  // The old worker is destroyed before the new one starts, so jobs of a previous call cannot run
  // beside those of this one.
  std::unique_ptr<ScheduleWorker> previous = std::move(scheduleWorker_);
  previous.reset();
  preCallTimer_.start();
  scheduleWorker_ = startNewWorker();
  log("_scheduleHandler success");
  if (callConfig_.p2pEnabled) p2pInit();
  chooseServers();
}

// Builds the list of servers to initialise and ends in _doInitYRTP, except when there is neither
// an offered nor a TCP server. A callee first records the front offered server as the partner's,
// then may switch to TCP or add candidates to test. After that a single offered server is taken as
// it is, and several are narrowed by configuration or by echo.
void CallController::chooseServers() {
  rtc::CritScope ss(&serverLock_);
  if (offeredServers_.empty()) {
    if (!tcpServers_.empty()) {
      addSelectedServer(tcpServers_.front());
      _doInitYRTP();
    }
    return;
  }
  if (!caller_) {
    offeredServers_.front().spTcp = partnerSupportsTcp_;
    partnerServers_.push_back(offeredServers_.front());
    // With the partner already on TCP, the offered server is copied as a type 1 server whose RTCP
    // address equals its RTP address, as in loadTcpServersFromConfig. The method returns from this
    // branch, so the selection further down is not reached.
    if (partnerOnTcp_ && supportTcp_ == 1) {
      YRTPServerInfo copy = offeredServers_.front();
      copy.spTcp = true;
      copy.type = 1;
      copy.rtcpIp = copy.rtpIp;
      copy.rtcpPort = copy.rtpPort;
      copy.rtcpAddress = copy.rtpAddress;
      addTcpServer(copy, true);
      if (!tcpServers_.empty()) addSelectedServer(tcpServers_.front());
      _doInitYRTP();
      return;
    }
    if (is2SideSelection() && offeredServers_.size() == 1 && partnerServerResults_.size() >= 2) {
      select2side_ = true;
      for (size_t i = 1; i < partnerServerResults_.size(); ++i) addServerToTest(partnerServerResults_[i], true);
    }
    for (const auto& s : ServerList(offeredServers_)) {
      if (!s.spTcp) continue;
      YRTPServerInfo copy = s;
      copy.type = 1;
      addTcpServer(copy, true);
    }
  }
  if (offeredServers_.size() == 1) {
    addSelectedServer(offeredServers_.front());
  } else {
    const int index = roraConfig_.selectedServer;
    const int n = static_cast<int>(offeredServers_.size());
    // An index outside the list means no server was preset: the first ones that were sent an echo
    // are taken, up to wanted. With two-side selection and numSelectedServer 0, max still asks for
    // one. cacheServerType_ records which way was used, 1 here and 2 for a configured index.
    if (index < 0 || index >= n) {
      int wanted = is2SideSelection() ? std::max(1, roraConfig_.numSelectedServer) : 1;
      for (const auto& s : ServerList(offeredServers_)) {
        if (static_cast<int>(selectedServers_.size()) >= wanted) break;
        if (s.echoSent > 0) addSelectedServer(s);
      }
      cacheServerType_ = 1;
    } else {
      if (roraConfig_.selectedServerNum < 1) {
        addSelectedServer(offeredServers_[static_cast<size_t>(index)]);
      } else {
        for (int i = 0; i < n && i < roraConfig_.selectedServerNum; ++i)
          addSelectedServer(offeredServers_[static_cast<size_t>(i)]);
      }
      cacheServerType_ = 2;
    }
    if (cacheServerType_ > 0 && callControllerCallback_) {
      cacheTime_ = callControllerCallback_.load()->getCacheTime(roraConfig_.zone, roraConfig_.cacheType);
      cacheFrom_ = callControllerCallback_.load()->getCacheFrom(roraConfig_.zone, static_cast<int32_t>(partnerId_),
                                                          roraConfig_.cacheType);
      cacheIncoming_ = roraConfig_.cacheType == 3 || roraConfig_.cacheType == 4;
      // Kept for writeEchoData, which reports the echo results of the servers that were offered.
      for (const auto& s : offeredServers_) echoServers_.push_back(s);
    }
  }
  _doInitYRTP();
}

void CallController::startEarlyCall() {
  if (!gccEarlyCall_) return;
  earlyCallTimer_.start();
  // Housekeeping starts before the call is confirmed here. enterConfirmed tests housekeepingJob_
  // and so does not schedule a second one, which would run the job twice a second.
  housekeepingJob_ = Job::periodic(1000, 1000, &CallController::_housekeepingJob, this);
  scheduleOnMain(housekeepingJob_);
}

void CallController::wakeTimers() {
  for (auto* w : {&scheduleWorker_, &probeWorker_, &tracerouteWorker_})
    if (*w) (*w)->wake();
}

void CallController::stopEarlyCallTimer() {
  // Called on confirmation and again on disconnect; the running test makes the second call do
  // nothing. createStatLog uses the kept duration as a time shift.
  if (gccEarlyCall_ && earlyCallTimer_.isRunning()) {
    earlyCallTimer_.stop();
    earlyCallDurationMs_ = earlyCallTimer_.elapsedMs();
  }
}

// Settles the servers and the frame time first, then starts the periodic jobs and probes, and
// tells the application last, so that onCallState(CONFIRMED) arrives when the call is fully
// running. The connected timer starts before the new jobs are scheduled, since they stamp their
// log lines with getCallTimeSec().
void CallController::enterConfirmed() {
  {
    rtc::CritScope ss(&serverLock_);
    std::string partners;
    for (size_t i = 0; i < partnerServers_.size(); ++i) {
      if (i) partners += ",";
      partners += partnerServers_[i].toString();
    }
    RORA_LOG("Partner Server: %s", partners.c_str());
  }
  stopEarlyCallTimer();
  resetCallTimers();
  size_t callServerCount = 0;
  {
    rtc::CritScope ss(&serverLock_);
    serverHistory_.push_back(currentServer_);
    // Must come before _releaseSelectedServers: the servers that got a token are kept for the init
    // list in the statistics header.
    initServers_.clear();
    for (const auto& s : selectedServers_)
      if (s.token != 0) initServers_.push_back(s);
    _releaseSelectedServers();
    callServerCount = callServers_.size();
    fallbackServers_ = static_cast<int>(callServerCount) - 1;
  }
  connectedTimer_.start();
  preCallTimer_.stop();
  initServer_ = YRTPServerInfo();
  if (fecMode_ == 3) callConfig_.dynamicBitrate = false;
  // Turns the frame time into a quality level: 40 ms is 1, 60 ms is 0, others 2. It is forced, so
  // the level follows the frame time even when both dynamic switches are off; a level equal to the
  // current one changes nothing.
  adjustDynamicQuality(frameTime_ == 40 ? 1 : frameTime_ == 60 ? 0 : 2, true);
  if (callServerCount > 1 || videoCall_) relayChoiceAllowed_ = false;
  if (isTcpTransport()) {
    callConfig_.voipResetTime = 0;
    relayChoiceAllowed_ = false;
  }
  partnerAudioHdKnown_ = gccAudio_ && roraConfig_.audioHDBw > 0 && roraConfig_.audioHDTime > 0;
  if (isLocalVideoOff()) sendVideoOffBeforeCall(true, "PC off before incall");
  if (statFilename_.empty()) {
    // Only a call without a file drops them here: with one, the events queued while the call was
    // set up (a device chosen while it rang) are written after the header when the first
    // confirmed tick opens it, instead of being lost at the confirmation.
    rtc::CritScope cd(&callDataLock_);
    pendingEvents_.clear();
    pendingOrder_.clear();
  }
  if (callControllerCallback_) {
    activeIp_ = callControllerCallback_.load()->getLocalAddress(!useIPv6_);
    if (activeIp_.valid)
      RORA_LOG("currentActiveIP: %s", activeIp_.toString().c_str());
    else
      RORA_LOG("currentActiveIP: null???");
  }
  thisNetworkType_ = getNetworkType();
  if (auto* callback = callControllerCallback_.load()) callback->updateNetworkSettings();
  if (scheduleWorker_) {
    if (pingJob_) scheduleWorker_->unschedule(pingJob_);
    // Period first, then the delay of the first run: the first ping is due after 1200 ms and the
    // next ones every 2000 ms. An earlier ping job is unscheduled just above, so that only one
    // runs.
    pingJob_ = Job::periodic(2000, 1200, &CallController::_pingJob, this);
    scheduleWorker_->schedule(pingJob_);
    if (!housekeepingJob_) {
      housekeepingJob_ = Job::periodic(1000, 1000, &CallController::_housekeepingJob, this);
      scheduleWorker_->schedule(housekeepingJob_);
    }
    if (roraConfig_.timeUdpLog > 0) {
      auto t = static_cast<uint32_t>(roraConfig_.timeUdpLog);
      scheduleWorker_->schedule(Job::periodic(t, t, &CallController::writeUdpState, this));
    }
    if (videoCall_) {
      RORA_LOG("KeyFrameInterval = %d", keyFrameIntervalMs_);
      if (keyFrameIntervalMs_ > 0)
        scheduleWorker_->schedule(
            Job::periodic(static_cast<uint32_t>(keyFrameIntervalMs_), 1000, &CallController::_keyFrameJob, this));
    }
  }
  if (callConfig_.p2pEnabled) {
    p2pParseRemoteCandidates(partnerP2pInfo_);
    p2pStartNegotiate();
  }
  const ProbeSettings& ping = callConfig_.ping;
  // The probe gets a worker of its own, as the traceroute does below, so that waiting for a
  // timeout does not delay pings and housekeeping. A period of 0 disables the probe just as mode 0
  // does.
  if (ping.mode > 0 && ping.periodMs > 0) {
    probeRunning_ = true;
    probeWorker_ = startNewWorker();
    probeWorker_->schedule(Job::periodic(static_cast<uint32_t>(ping.periodMs), static_cast<uint32_t>(ping.firstDelayMs),
                                         &CallController::_networkProbeJob, this));
  }
  const TracerouteSettings& tr = callConfig_.traceroute;
  if (tr.mode > 0 && tr.periodMs > 0) {
    tracerouteRunning_ = true;
    tracerouteWorker_ = startNewWorker();
    tracerouteWorker_->schedule(Job::periodic(static_cast<uint32_t>(tr.periodMs),
                                              static_cast<uint32_t>(tr.firstDelayMs), &CallController::_tracerouteJob,
                                              this));
  }
  confirmedEntered_ = true;
  if (auto* callback = callCallback_.load()) callback->onCallState(CONFIRMED);
}

// Tears the call down in a fixed order: end requests go to the servers, the workers are stopped,
// the statistics file is closed, the application is told, and only then is the state cleared. The
// step markers 1 to 8 show how far a teardown has come.
void CallController::enterDisconnect() {
  stopEarlyCallTimer();
  setStepMarker(1);
  if (echoResultsCached_ && roraConfig_.expireCacheEndCall > 0 && callControllerCallback_)
    callControllerCallback_.load()->setCacheExpire(static_cast<int32_t>(userId_), roraConfig_.zone,
                                            roraConfig_.preConnectExpire);
  active_ = false;
  p2pReset();
  {
    rtc::CritScope ss(&serverLock_);
    // The current server is told first; the loop then skips its entry in callServers_. Type is
    // compared as well, so the same address listed with another type counts as a server of its own
    // and is told too.
    YRTPServerInfo current = currentServer_;
    _sendRequestYRTPEndCall(current);
    for (const auto& s : ServerList(callServers_)) {
      if (s.rtpIp == current.rtpIp && s.rtpPort == current.rtpPort && s.type == current.type) continue;
      _sendRequestYRTPEndCall(s);
    }
    _releaseSelectedServers();
  }
  connectedTimer_.stop();
  setStepMarker(2);
  probeRunning_ = false;
  tracerouteRunning_ = false;
  log("setCallState disconnect 3");
  if (probeWorker_) probeWorker_->stop();
  probeRunning_ = false;  // a job that was under way when the flags were cleared has set them again
  setStepMarker(3);
  if (tracerouteWorker_) tracerouteWorker_->stop();
  tracerouteRunning_ = false;
  log("setCallState disconnect 4");
  setStepMarker(4);
  if (scheduleWorker_) scheduleWorker_->stop();
  setStepMarker(5);
  // Closed only after the workers are stopped, because their jobs write to this file.
  closeStatLog();
  setStepMarker(6);
  log("setCallState disconnect 6");
  if (auto* callback = callCallback_.load()) callback->onCallState(DISCONNECT);
  log("setCallState disconnect 7");
  setStepMarker(7);
  RORA_LOG("Stop successfully");
  // The reset clears callCallback_, so it has to follow the notification above. With
  // resetAtDisconnect_ off, the figures of the ended call stay readable until the next reset.
  if (resetAtDisconnect_) resetLocked();
  else callCallback_ = nullptr;  // the application hears nothing after the disconnect
  setStepMarker(8);
}

void CallController::_keyFrameJob() {
  if (auto* callback = callControllerCallback_.load()) callback->requestKeyFrame();
}

void CallController::_networkProbeJob() {
  probeRunning_ = true;
  const ProbeSettings& p = callConfig_.ping;
  // The settings may leave the target open: an empty host means the server in use, and in mode 2 a
  // port of 0 means its RTP port. Modes other than 1 and 2 send nothing.
  std::string host = p.host.empty() ? currentServer().rtpIp : p.host;
  NetworkProbeResult r;
  if (p.mode == 1) {
    r = networkProbe(host, p.timeoutMs, p.count, p.port, 50);
  } else if (p.mode == 2) {
    int port = p.port == 0 ? currentServer().rtpPort : p.port;
    r = networkProbeAlt(host, p.timeoutMs, p.count, port, 50);
  } else {
    return;
  }
  // Three sent and two received give a loss of 0.33; a total round trip of 90 ms over the two
  // replies averages 45. The average divides by replies, not by probes, and both divisions are
  // guarded against zero.
  float loss = r.sent > 0 ? static_cast<float>(r.sent - r.received) / static_cast<float>(r.sent) : 0.0f;
  int avg = r.received > 0 ? r.totalRttMs / r.received : 0;
  statLog_.writeProbe(getCallTimeSec(), loss, avg);
  // A probe that got nothing back still counts its loss; only a measured round trip is kept.
  pingLossStat_.add(loss);
  if (avg > 0) pingRttStat_.add(avg);
}

void CallController::_tracerouteJob() {
  tracerouteRunning_ = true;
  const TracerouteSettings& t = callConfig_.traceroute;
  if (t.mode != 1 || audioBitrate_ < 20) return;
  std::string target = t.host;
  if (target.empty()) {
    YRTPServerInfo cur = currentServer();
    if (cur.isValid()) {
      target = cur.rtpIp;
    } else {
      ServerList servers = callServers();
      if (servers.empty()) return;
      target = servers.front().rtpIp;
    }
  }
  // This platform has no traceroute service: the route is empty.
  std::vector<TracerouteHop> hops;
  if (callState_ != CONFIRMED) {
    for (const auto& h : hops) {
      if (!tracerouteText_.empty()) tracerouteText_ += ";";
      tracerouteText_ += h.address;
    }
  } else if (statLog_.isOpen()) {
    statLog_.writeTraceroute(getCallTimeSec(), hops);
  }
}

// ---- statistics file

void CallController::createStatLog() {
  // The mutex makes the open test and the creation one step; otherwise two threads could both find
  // the file closed and write two headers. An empty name means the call keeps no file.
  std::lock_guard<std::mutex> once(statCreateMutex_);
  if (statFilename_.empty() || statLog_.isOpen()) return;
  if (!statLog_.create(statFilename_)) return;
  CallStatHeader h;
  h.callInfoCode = callInfoCode_;
  h.extraInfo = extraInfo_;
  h.caller = caller_;
  h.video = videoCall_;
  std::string name;
  int rate = 0, channels = 0;
  getAudioCodecParams(name, rate, channels);
  h.audioCodec = stringFormat("%s/%d/%d", name.c_str(), rate, channels);
  h.frameTime = frameTime_;
  {
    rtc::CritScope ss(&serverLock_);
    h.serverAddress = currentServer_.rtpAddressText();
    std::string inits;
    for (const auto& s : initServers_.empty() ? callServers_ : initServers_) {
      if (s.token == 0) continue;
      if (!inits.empty()) inits += ",";
      inits += s.rtpAddressText();
    }
    h.initServers = inits;
  }
  h.fecType = fecType_;
  h.dynamicBitrate = callConfig_.dynamicBitrate;
  h.dynamicFptime = callConfig_.dynamicFptime;
  h.supportDetectCongestion = callConfig_.supportDetectCongestion;
  h.p2p = callConfig_.p2pEnabled;
  const ProbeSettings& p = callConfig_.ping;
  if (p.mode > 0) {
    YRTPServerInfo cur = currentServer();
    int port = p.mode == 2 && p.port == 0 ? cur.rtpPort : p.port;
    h.probeTarget = stringFormat("%s:%d", (p.host.empty() ? cur.rtpIp : p.host).c_str(), port);
  }
  h.audioDeviceLayer = roraConfig_.audioDeviceLayer;
  statLog_.writeHeader(h);
  std::vector<CallStatEvent> events;
  std::vector<std::pair<int, size_t>> order;
  {
    rtc::CritScope cd(&callDataLock_);
    // Swapped out under the lock and written after it, so that threads recording events do not
    // wait for file output.
    events.swap(pendingEvents_);
    order.swap(pendingOrder_);
  }
  // Event times are moved back by the early-call time, rounded to whole seconds: 2600 ms gives
  // int(2.6 + 0.5) = 3, so an event queued with time 0 is written at -3, before the confirmation.
  const int shift = static_cast<int>(earlyCallDurationMs_ / 1000.0 + 0.5);
  for (const auto& o : order) {
    if (o.first != 1 || o.second >= events.size()) continue;
    const CallStatEvent& e = events[o.second];
    statLog_.writeEvent(e.time - shift, e.kind, "");  // a replayed event carries no text
  }
}

bool CallController::closeStatLog() { return statLog_.close(); }

std::vector<CallStatEvent> CallController::pendingEvents() const {
  rtc::CritScope cd(&callDataLock_);
  return pendingEvents_;
}

// Device choices outside a call queue too, until the next call's file or reset: the newest are
// kept, so choices made while the process idles cannot grow the queue without bound.
void CallController::queuePendingEvent(const CallStatEvent& event) {
  rtc::CritScope cd(&callDataLock_);
  if (pendingEvents_.size() >= kMaxPendingEvents) {
    // Erasing the oldest moves every other event down one index. The order list holds indexes, so
    // it drops its highest one: three events a, b, c with 0, 1, 2 become b, c with 0, 1, and the
    // new event takes 2.
    pendingEvents_.erase(pendingEvents_.begin());
    pendingOrder_.pop_back();  // entries are (1, 0..n-1) in order
  }
  pendingEvents_.push_back(event);
  pendingOrder_.emplace_back(1, pendingEvents_.size() - 1);
}

void CallController::writeUdpState() {
  if (roraConfig_.timeUdpLog <= 0 || !statLog_.isOpen() || !callControllerCallback_) return;
  statLog_.writeUdpState(getCallTimeSec(), callControllerCallback_.load()->getSocketAddressesText());
}

void CallController::writePeriodicStats(const StreamStats& ar, const StreamStats& as, const StreamStats& vr,
                                        const StreamStats& vs) {
  if (!mediaStats_) return;
  const int64_t began = currentTimeMs();
  const int t = getCallTimeSec();
  const CallStats& c = *mediaStats_;
  const MediaStats& m = c.media;
  const CallSummaryFigures& f = c.summary;
  if (statLog_.isOpen() && callState_ == CONFIRMED) {
    // Packets since the last written line. A counter that went backwards gives 0, because the
    // unsigned difference would wrap: 150 after 100 is 50, but 20 after 150 is 0.
    const uint32_t delta = ar.packets >= lastAudioRecvPackets_ ? ar.packets - lastAudioRecvPackets_ : 0;
    lastAudioRecvPackets_ = ar.packets;
    // fractionLost counts in 256ths, as in an RTCP report: 64 is 25 percent, and the integer
    // division rounds down.
    const int recvLoss = ar.fractionLost * 100 / 256;
    int echoAvg = 0;
    float echoLoss = 0;
    const float echoRating = inCallEchoStats(echoAvg, echoLoss);
    const int gatherMs = static_cast<int>(currentTimeMs() - began);
    // Values go by position, led by 5 here and by 6 in the video line, so a field added to the
    // format needs its argument at the same place and of the type the conversion expects. The
    // literal zeros hold positions that get no figure here.
    statLog_.writeLine(stringFormat(
        "[%d,[%d,[[%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d,%d],[%.2lf,%.2lf,%.2lf],[%.2lf,%.2lf,%.2lf],"
        "[%u,%u],[%d],[%u,%u,%u],[%d],[%d,%d],[%d,%d,%d],[%d,%d],[%d,%d,%d,%d,%d],[%d,%d,%d,%d,%.2lf,%.2lf],[%d,%d],"
        "[%d,%.2lf,%.2lf,%.2lf]]]]\n",
        5, t, c.audioRtt.average(), c.audioRtt.last(), static_cast<int>(as.packets), static_cast<int>(as.bytes),
        static_cast<int>(as.highestSeq), as.fractionLost, static_cast<int>(ar.packets), static_cast<int>(ar.bytes),
        static_cast<int>(ar.highestSeq), ar.fractionLost, static_cast<int>(delta), static_cast<int>(ar.packets),
        static_cast<int>(ar.jitter), static_cast<int>(ar.jitter), recvLoss, static_cast<double>(echoRating),
        static_cast<double>(echoAvg), static_cast<double>(echoLoss), static_cast<double>(receiveLossFraction_), 0.0,
        0.0, as.packets, ar.packets,
        c.audioRtcpPackets.count(), static_cast<unsigned>(c.audioPacketsReceived.last()),
        static_cast<unsigned>(c.audioPacketsSent.last()), static_cast<unsigned>(c.audioRtt.last()), m.audioBitrate,
        m.audioPacketPerSec, m.audioUpPacketRate, f.networkIo[0], f.networkIo[2], f.networkIo[1], m.outputLevel, 0,
        m.audioDelayEstimate, m.videoDelayEstimate, gatherMs, recvLoss, m.remoteAudioLoss, quality_.load(), qualityLevel_,
        dynamicQualityLevel_, poorSide_.load(), 0.0, 0.0, divideBy128(m.outputBw), divideBy128(m.inputBw), m.srtpMode, 0.0,
        0.0, 0.0));
    if (videoCall_) {
      statLog_.writeLine(stringFormat(
          "[%d,[%d,[[%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d,%d,%d],[%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d,%d,%d],[%d,%d],"
          "[%d,%d,%d,%d],[%d,%d],[%d,%d],[%d,%d,%d],[%d,%d,%d,%.2lf,%d,%d],[%d,%d,%d,%d,%d]]]]\n",
          6, t, c.videoRtt.average(), c.videoRtt.last(), static_cast<int>(vs.packets), static_cast<int>(vs.bytes),
          static_cast<int>(vs.highestSeq), vs.fractionLost, static_cast<int>(vr.packets), static_cast<int>(vr.bytes),
          static_cast<int>(vr.highestSeq), vr.fractionLost, static_cast<int>(vr.jitter), vr.frameRate,
          m.captureWidth, m.captureHeight, c.encodedFrames.count(), m.encodeWidth, m.encodeHeight,
          c.receivedVideoFrames.count(), m.videoWidth, m.videoHeight, vs.frameRate, vr.frameRate,
          c.captureFrames.count(), 0, m.vidKeyFrameEncode, m.vidKeyFrameDecode, vr.fractionLost * 100 / 256,
          m.inputVideoBw, m.outputVideoBw, 0,
          static_cast<int>(c.videoNackTotal.get()), static_cast<int>(c.audioNackTotal.get()), 0, 0, 0, 0, 0,
          m.videoDelayEstimate, 0, 0, 0.0, 0, 0, static_cast<int>(vr.packets), static_cast<int>(vr.bytes),
          static_cast<int>(vr.highestSeq), vr.fractionLost, static_cast<int>(vr.jitter)));
    }
  }
  CpuUsage::Sample s = CpuUsage::instance().sample();
  statLog_.writeCpu(t, s.process, s.system);
}

// ---- status and counters

int CallController::getCallTimeSec() const {
  int t;
  if (earlyCallTimer_.isRunning()) {
    t = earlyCallTimer_.elapsedMs() / 1000;
    if (callState_ == CONFIRMED) t += earlyCallDurationMs_ / -1000;
  } else {
    t = connectedTimer_.elapsedMs() / 1000;
  }
  // A value outside 0 to 500000 is not taken as a call time; the housekeeping ticks stand in for
  // it.
  if (t < 0 || t > 500000) return housekeepingTicks_;
  return t;
}

int CallController::getOverallQualityLevel() const {
  // On a tie the higher level wins because of >=: counts 0, 0, 3, 3, 0, 0 give level 3. An empty
  // histogram gives 5 for the same reason.
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (qualityHistogram_[i] >= qualityHistogram_[best]) best = i;
  return best;
}

int CallController::getCallQuality() const {
  if (callState_ != CONFIRMED) return -1;
  // Packs two figures into one number: level 4 on a poor network gives 41, otherwise 40. An
  // unconfirmed call gives -1, which no packed value can be.
  return getOverallQualityLevel() * 10 + (poorNetwork_ ? 1 : 0);
}

std::string CallController::getCallStatusJson() {
  // Read once, so that the fields that depend on the state agree even if it moves on meanwhile.
  // Those that mean something only in a confirmed call get a neutral value otherwise: 0, or -1 for
  // the camera states.
  const int state = callState_;
  const bool confirmed = state == CONFIRMED;
  const bool ended = confirmed || state == DISCONNECT;
  Json::Value v(Json::objectValue);
  v["role"] = caller_.load();
  v["active"] = active_.load();
  v["state"] = state;
  v["mediaStatus"] = networkState_;
  v["isYrtpConnected"] = yrtpConnected_.load();
  v["yrtpInitDuration"] = yrtpConnected_ ? yrtpInitDurationMs_.load() : 0;
  v["type"] = videoCall_.load();
  v["duration"] = ended ? getCallTimeSec() : 0;
  v["quality"] = confirmed ? quality_.load() : 0;
  v["qualityOverall"] = ended ? getOverallQualityLevel() : 0;
  const bool videoConfirmed = confirmed && videoCall_;
  v["localCameraOff"] = videoConfirmed ? localVideoState_.load() : -1;
  v["localCameraOffReason"] = videoConfirmed ? localVideoValue_.load() : 0;
  v["partnerCameraOff"] = videoConfirmed ? partnerVideoState_.load() : -1;
  v["partnerCameraOffReason"] = videoConfirmed ? partnerVideoValue_.load() : 0;
  v["cameraBack"] = false;
  v["isRoaming"] = confirmed && roaming_.load();
  v["isImproving"] = false;
  // Beside the status keys: a call that goes on in the clear because the partner's SRTP mode did
  // not match says so to whoever reads its status, instead of looking like a protected call.
  if (srtpNotAgreed_) v["srtpNotAgreed"] = true;
  YRTPServerInfo cur = currentServer();
  const bool complete = cur.isValid();
  {
    rtc::CritScope cd(&callDataLock_);
    v["rtpAddress"] = complete ? cur.rtpAddressText() : std::string();
    v["rtcpAddress"] = complete ? cur.rtcpAddressText() : std::string();
    v["sessionId"] = sessionId_;
  }
  v["poorSide"] = poorSide_.load();
  v["fromNoti"] = callConfig_.fromNoti;
  v["vidPoorSide"] = vidPoorSide_.load();
  v["audioHD"] = !partnerAudioHdKnown_ ? -1 : (partnerAudioHd_ ? 1 : 0);
  v["lostConnectionSide"] = lostConnectionSide_.load();
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v) + "\n";
}

// Codes 105 to 107 report the microphone, speaker and camera index as events 49 to 51, so 106
// becomes 50. 108 and 109 become 54 and 55 without text. 15 marks a setup timeout for
// writeRequestState, and the remaining codes change nothing.
void CallController::updateRequestState(int code) {
  if (code == 15) {
    setupTimedOut_ = true;
    return;
  }
  if (code < 105 || code > 109) return;
  int kind;
  std::string text;
  if (code <= 107) {
    int mic = -1, speaker = -1, camera = -1;
    if (auto* callback = callControllerCallback_.load()) callback->getCurrentDeviceIndexes(mic, speaker, camera);
    const int index = code == 105 ? mic : code == 106 ? speaker : camera;
    kind = 49 + (code - 105);
    text = intToString(index);
  } else {
    kind = code == 108 ? 54 : 55;
  }
  if (statLog_.isOpen()) {
    statLog_.writeEvent(getCallTimeSec(), kind, text);
  } else if ((code <= 107 && callState_ != CONFIRMED) || (code >= 108 && isSettingUp())) {
    queuePendingEvent(CallStatEvent(kind, 0, text));
  }
}

// Level 2 is the best, with 20 ms frames and bitrate 20; level 1 has 40 ms and 16, level 0 has 60
// ms and 8. Longer frames mean fewer packets: 50 a second at 20 ms, about 17 at 60 ms. A change is
// refused while networkFrameTimeFlag_ is set, outside a confirmed call and for the level already
// in force.
void CallController::adjustDynamicQuality(int level, bool forced) {
  if (networkFrameTimeFlag_ || callState_ != CONFIRMED || level < 0 || level > 2 || level == dynamicQualityLevel_)
    return;
  RORA_LOG("Adjust_dynamic_quality: from %d -> %d", dynamicQualityLevel_, level);
  auto frameTimeFor = [](int l) { return l == 0 ? 60 : l == 1 ? 40 : 20; };
  // A forced change sets the level, the frame time and, for level 0, a hold-off. It skips the
  // bitrate, the event records and the bookkeeping that judges later steps.
  if (forced) {
    dynamicQualityLevel_ = level;
    if (auto* callback = callControllerCallback_.load()) callback->adjustFpTime(frameTimeFor(level));
    if (level == 0) stepDownHoldOff_.start(40);
    return;
  }
  if (!callConfig_.dynamicFptime && !callConfig_.dynamicBitrate) return;
  poorStreak_ = 0;
  if (level < dynamicQualityLevel_) {
    // The test keeps a longer wait that is already running, such as the 180 s one below, from
    // being cut to 30 s.
    if (stepUpHoldOff_.remainingSeconds() < 30) stepUpHoldOff_.start(30);
    // A step down within 30 housekeeping ticks of the last step up means the raise did not hold.
    // Each such failure lengthens the wait before the next raise: 90 s, then 180 s, then 270 s.
    if (lastQualityIncreaseTick_ >= 0 && housekeepingTicks_ - lastQualityIncreaseTick_ <= 30) {
      RORA_LOG("Increase_quality isn't effective, type = %d", level);
      stepUpHoldOff_.start(qualityIneffectiveCount_ * 90 + 90);
      ++qualityIneffectiveCount_;
    }
    lastQualityIncreaseTick_ = -1;
    if (dynamicQualityLevel_ == 2 && level == 1) stepDownHoldOff_.start(5);
    if (level == 0) stepDownHoldOff_.start(40);
  } else {
    lastQualityIncreaseTick_ = housekeepingTicks_;
    stepUpHoldOff_.start(30);
  }
  dynamicQualityLevel_ = level;
  if (callControllerCallback_) {
    if (callConfig_.dynamicFptime) callControllerCallback_.load()->adjustFpTime(frameTimeFor(level));
    if (callConfig_.dynamicBitrate) callControllerCallback_.load()->setAudioBitrate(level == 2 ? 20 : level == 1 ? 16 : 8);
  }
  {
    rtc::CritScope cd(&callDataLock_);
    dynamicQualityEvents_.emplace_back(1, getCallTimeSec(), level);
  }
  writeStatEvent(level == 0 ? 11 : level == 1 ? 10 : 9, "");
}

void CallController::writeEchoData(OrderedJson& summary) const {
  OrderedJson& list = summary.set("EchoData", OrderedJson::array());
  rtc::CritScope ss(&serverLock_);
  for (const auto& s : echoServers_) {
    OrderedJson e = OrderedJson::object();
    e.set("server", s.rtpAddressText());
    e.set("numRecv", static_cast<int>(s.echoRecv));
    e.set("rttAvg", s.echoRecv > 0 ? s.echoRtt / s.echoRecv : 0);
    e.set("rating", OrderedJson::rounded(std::round(s.rating * 10000.0f) / 10000.0f, 4));
    list.append(e);
  }
}

// Adds keys by role and state, so a reader must not expect a fixed set. The timeout key, for one,
// is written only for a caller whose state is below CONFIRMED; DISCONNECT is the greater value, so
// the key does not appear once the call has been torn down.
void CallController::writeRequestState(OrderedJson& summary) const {
  rtc::CritScope cd(&callDataLock_);
  const int state = callState_;
  if (caller_) {
    if (state == CALLING) summary.set("requestState", 0);
    summary.set("recv415", 0);
    summary.set("recv407", 0);
    summary.set("recv403", 0);
    if (state < CONFIRMED) summary.set("timeout", setupTimedOut_ ? 1 : 0);
  }
  if (retryInit_ > 0) summary.set("retryInit", retryInit_.load());
  if (caller_) {
    summary.set("cacheServerType", cacheServerType_);
    if (cacheServerType_ > 0) {
      summary.set("cacheTime", cacheTime_);
      summary.set("cacheFrom", cacheFrom_);
      summary.set("cacheIncoming", cacheIncoming_ ? 1 : 0);
    }
    if (state > INCOMING && roraConfig_.startAudioInRingring > 0) summary.set("sendDataRinging", sendDataRinging_ ? 1 : 0);
  } else if (roraConfig_.selectServer2Side == 1) {
    summary.set("preIncoming", 0);
  }
  if (state != CONFIRMED) {
    summary.set("CallType", videoCall_ ? 1 : 0);
  } else if (roraConfig_.selectServer2Side == 1) {
    summary.set("initNewServer", initNewServer_ ? 1 : 0);
  }
  // -1, the value after a reset, means that no extra information was given, and both keys are left
  // out.
  if (extraInfoType_ >= 0) {
    summary.set("typeExtra", extraInfoType_);
    summary.set("userIdExtra", extraInfoId_);
  }
  // The peer's slow-encoding flag is the call configuration's "isSlowEncode" (it also picks the
  // fastest encoder preset).
  if (callConfig_.isSlowEncode) summary.set("slowEncode", 1);
  summary.set("CallToken", static_cast<unsigned>(currentToken_.load()));
  summary.set("InitYrtpDuration", yrtpInitDurationMs_.load());
  if (callConfig_.fromNoti >= 0) summary.set("fromNoti", callConfig_.fromNoti);
  summary.set("localNwProtocol", currentServerOnTcp_ ? 1 : 0);
  summary.set("partnerNwProtocol", partnerOnTcp_ ? 1 : 0);
  summary.set("nwPipeStatus", networkPipeStatus_ ? 1 : 0);
}

std::vector<CallStatEvent> CallController::callEvents() const {
  rtc::CritScope cd(&callDataLock_);
  return callEvents_;
}

}  // namespace rora
