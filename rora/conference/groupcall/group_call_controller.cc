/*
 * Drives a group call or a meeting through its states, from ringing or calling through joining a
 * server to the confirmed call and its end. One re-entrant state lock guards nearly all fields;
 * session, events, profiles, flags and video requests have small locks of their own, taken inside
 * it. Timed work runs on a main worker and an optional probe worker, whose jobs take the state
 * lock themselves. Workers are therefore retired under the lock and joined after its release.
 * Ending a call resets everything, including the bound peer and application, so init and setConfig
 * have to be called again before the next call.
 */
#include "rora/conference/groupcall/group_call_controller.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "platform/rtc/time_utils.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/conference/groupcall/group_call_quality_controller.h"
#include "rora/ycommon/clock.h"
#include "rora/ycommon/cpu_usage.h"

namespace rora {
namespace groupcall {
namespace {

// How far the latest teardown got, shared by all controllers in the process. Being atomic, it can
// be read while a teardown still holds the state lock.
std::atomic<int> g_engineStopStep{0};
// How many StateScopes this thread has open. dropWorkers reads it to tell whether joining a worker
// here could deadlock.
thread_local int t_stateDepth = 0;
// Set while the monitor job holds the state lock: the application calls it makes wait here.
thread_local std::vector<std::function<void()>>* t_appCalls = nullptr;

std::string dotted(uint32_t networkOrder) {
  in_addr a;
  a.s_addr = networkOrder;
  char buf[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return buf;
}

}  // namespace

// Scopes may nest on one thread, since dropWorkers opens another when the depth is already above
// 0. The lock must therefore stay re-entrant.
StateScope::StateScope(const rtc::CriticalSection* cs) : cs_(cs) {
  cs_->Enter();
  ++t_stateDepth;
}
StateScope::~StateScope() {
  --t_stateDepth;
  cs_->Leave();
}
int StateScope::depth() { return t_stateDepth; }

int engineStopStep() { return g_engineStopStep.load(); }
void setEngineStopStep(int step) { g_engineStopStep.store(step); }

// Values without a case of their own, such as 0 or 5, share level 1.
int qualityLevelOf(int8_t q) {
  if (q == -1) return 0;
  if (q == 3) return 2;
  if (q == 6) return 3;
  return 1;
}

int64_t ntpDifferenceMs(uint32_t serverSeconds, uint32_t serverFraction, uint32_t localSeconds,
                        uint32_t localFraction) {
  // Seconds and fraction form one 32.32 fixed-point number. The unsigned subtraction wraps and the
  // cast restores the sign, so a local clock that is ahead gives a negative result. Example: equal
  // seconds, server fraction 0x80000000 and local fraction 0 differ by 2^31 units, which is 500
  // ms.
  const uint64_t server = (static_cast<uint64_t>(serverSeconds) << 32) | serverFraction;
  const uint64_t local = (static_cast<uint64_t>(localSeconds) << 32) | localFraction;
  const int64_t diff = static_cast<int64_t>(server - local);
  // 2^32 units per second; rounded to the nearest millisecond, halves away from zero.
  const long double ms = static_cast<long double>(diff) * 1000.0L / 4294967296.0L;
  return static_cast<int64_t>(ms < 0 ? ms - 0.5L : ms + 0.5L);
}

// ---- GroupServerInfo

bool GroupServerInfo::resolveNames() {
  // On success host holds the numeric address for the sockets and name keeps the text it replaced,
  // which the address texts prefer. A host that is empty or already numeric passes untouched, so a
  // second call does no new lookup and keeps the name.
  auto resolve = [](std::string& host, std::string& name) {
    if (host.empty() || addressFamilyOf(host) > 0) return true;
    // "[v6]": the sockets take the address inside, the texts keep the form given.
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    const std::string inner = bracketed ? host.substr(1, host.size() - 2) : host;
    if (bracketed && addressFamilyOf(inner) > 0) {
      name = host;
      host = inner;
      return true;
    }
    std::string numeric;
    if (!resolveHostAddress(host, numeric)) {
      RORA_LOG_ERROR("Can not resolve server host %s", host.c_str());
      return false;
    }
    RORA_LOG("Server host %s resolved to %s", host.c_str(), numeric.c_str());
    name = host;
    host = numeric;
    return true;
  };
  // RTCP is not tried when RTP fails. When RTCP fails, the RTP pair has already been rewritten.
  return resolve(rtpIp, rtpName) && resolve(rtcpIp, rtcpName);
}

std::string GroupServerInfo::rtpAddressText() const {
  const std::string& host = rtpName.empty() ? rtpIp : rtpName;
  return host.empty() || rtpPort <= 0 ? std::string() : stringFormat("%s:%d", host.c_str(), rtpPort);
}
std::string GroupServerInfo::rtcpAddressText() const {
  const std::string& host = rtcpName.empty() ? rtcpIp : rtcpName;
  return host.empty() || rtcpPort <= 0 ? std::string() : stringFormat("%s:%d", host.c_str(), rtcpPort);
}
std::string GroupServerInfo::toString() const {
  return stringFormat("[RtpIp:%s:%d, RtcpIp:%s:%d, Type:%d]", rtpIp.c_str(), rtpPort, rtcpIp.c_str(), rtcpPort, type);
}
std::string GroupServerInfo::echoText() const {
  const int avg = echoReplies > 0 ? static_cast<int>(echoTotalRtt / static_cast<uint32_t>(echoReplies)) : 0;
  return stringFormat("[totalRecv:%d, totalRtt:%u, avg = %d, rating:%.4f]", echoReplies, echoTotalRtt, avg, rating);
}

// ---- construction

GroupCallController::GroupCallController(Flavor flavor) : flavor_(flavor) {
  // Starts from the same state a finished call leaves behind, so defaults live in resetLocked
  // alone. It needs flavor_ to be set already, because the default config depends on it.
  Workers retired;
  {
    StateScope l(&stateLock_);
    resetLocked(retired);
  }
  dropWorkers(retired);
}

GroupCallController::~GroupCallController() {
  Workers retired;
  {
    // The lock is released before dropWorkers joins the threads; a job still waiting for the lock
    // could otherwise never finish.
    StateScope l(&stateLock_);
    statLog_.close();
    retireWorkers(retired);
  }
  dropWorkers(retired);
  Workers last;
  {
    StateScope l(&stateLock_);
    // Swapped out under the lock but destroyed after it, so that a parked worker's last job can
    // still get the lock.
    last.swap(zombies_);
  }
  last.clear();
}

// Binds one call: resetLocked unbinds peer and application again, while stats_ stays until the
// next init replaces it.
void GroupCallController::init(CallControllerCallback* peer, GroupCallback* app, std::shared_ptr<PeerStats> stats) {
  StateScope l(&stateLock_);
  peer_ = peer;
  app_ = app;
  stats_ = std::move(stats);
  if (stats_ && flavor_ == Flavor::Meeting) stats_->meetingForm.store(true);
}

// The session has its own lock so that it can be read without the state lock. resetLocked calls
// this with the state lock held, so code holding sessionLock_ must not go on to take the state
// lock.
void GroupCallController::setSession(const std::string& v) {
  std::lock_guard<std::mutex> g(sessionLock_);
  session_ = v;
}

std::string GroupCallController::getSession() const {
  std::lock_guard<std::mutex> g(sessionLock_);
  return session_;
}

// The meeting's session admits this user to the media server: every init, keep-alive, update and
// change-address request carries it with the user and room ids, so whoever reads it can take this
// user's place in the meeting. It is call key material and stays out of the status and the
// uploaded summary; the upload request names the room and the user, which is how the server
// matches the log.
std::string GroupCallController::reportedSession() const {
  std::string s = getSession();
  // An empty session stays empty, so a report still shows whether one was set.
  if (flavor_ == Flavor::Meeting && !s.empty()) s = "***";
  return s;
}

void GroupCallController::setCpuSampler(std::function<CpuUsage::Sample()> sampler) {
  StateScope l(&stateLock_);
  cpuSampler_ = std::move(sampler);
}

void GroupCallController::setConfig(const GroupRoraConfig& config) {
  StateScope l(&stateLock_);
  config_ = config;
  const Json::Value& ping = config_.pingJson;
  // The two flavors treat a short array differently. After a reset, [1,5000] gives a meeting port
  // 0, timeout 2000 and 1 try, while a group call keeps port 33433, timeout 3000 and 3 tries. The
  // host becomes empty in both. A group call ignores an array of fewer than two elements
  // altogether.
  if (flavor_ == Flavor::Meeting && ping.isArray()) {
    // Every element the array lacks, or that is not an integer, counts as 0.
    auto intAt = [&](Json::ArrayIndex i) { return i < ping.size() && ping[i].isInt() ? ping[i].asInt() : 0; };
    probeKind_ = intAt(0);
    probePeriod_ = intAt(1);
    probeHost_ = ping.size() > 2 && ping[2].isString() ? ping[2].asString() : std::string();
    probePort_ = intAt(3);
    probeTimeout_ = intAt(4);
    if (probeTimeout_ < 1) probeTimeout_ = 2000;
    probeTries_ = intAt(5);
    if (probeTries_ < 1) probeTries_ = 1;
  } else if (ping.isArray() && ping.size() >= 2) {
    auto intAt = [&](Json::ArrayIndex i, int fallback) {
      return i < ping.size() && ping[i].isInt() ? ping[i].asInt() : fallback;
    };
    probeKind_ = intAt(0, 0);
    probePeriod_ = intAt(1, probePeriod_);
    probeHost_ = ping.size() > 2 && ping[2].isString() ? ping[2].asString() : std::string();
    probePort_ = intAt(3, probePort_);
    probeTimeout_ = intAt(4, probeTimeout_);
    if (probeTimeout_ < 1) probeTimeout_ = 2000;
    probeTries_ = intAt(5, probeTries_);
    if (probeTries_ < 1) probeTries_ = 1;
  }
  const int codec = config_.groupcall.codec;
  callType_ = (codec == 60 || codec == 61) ? 2 : codec == 4 ? 3 : 1;
  // The own lists: one profile per spatial and temporal layer in kbit/s (what the server is told),
  // and the same layers with cumulative bitrates (the sending controller's).
  QualityProfileList profiles0 =
      buildShareScreenQualityTable(config_.groupcall, false, config_.maxWidth, config_.maxHeight);
  QualityProfileList profiles1 =
      buildShareScreenQualityTable(config_.groupcall, true, config_.maxWidth, config_.maxHeight);
  // The tables are built before this lock is taken, so readers of the profiles wait just for the
  // two moves.
  std::lock_guard<std::mutex> g(profilesLock_);
  ownProfiles0_ = std::move(profiles0);
  ownProfiles1_ = std::move(profiles1);
}

GroupCallController::ProbeSettings GroupCallController::probeSettings() const {
  StateScope l(&stateLock_);
  return ProbeSettings{probeKind_, probePeriod_, probeHost_, probePort_, probeTimeout_, probeTries_};
}

int GroupCallController::getCallTimeSec() const {
  const int v = callWatch_.elapsedMs() / 1000;
  // Whole seconds: 12999 ms gives 12. A negative or implausibly large reading falls back to the
  // tick counter, which monitorLocked raises by one per run.
  return v < 0 || v > 500000 ? tick_.load() : v;
}

// ---- workers

void GroupCallController::schedule(const JobEventPtr& job) {
  // Without a main worker the job is dropped silently. The caller holds the state lock, since
  // mainWorker_ can be moved away under it.
  if (mainWorker_) mainWorker_->schedule(job);
}

void GroupCallController::wakeTimers() {
  StateScope l(&stateLock_);
  if (mainWorker_) mainWorker_->wake();
  if (probeWorker_) probeWorker_->wake();
}

bool GroupCallController::flushJobs(int timeoutMs) {
  uint64_t target;
  {
    std::lock_guard<std::mutex> g(flushLock_);
    // Read before the job is scheduled, so the job's increment reaches the target even if it runs
    // before the wait below begins.
    target = flushCount_ + 1;
  }
  {
    StateScope l(&stateLock_);
    if (!mainWorker_) return false;
    mainWorker_->schedule(Job::oneShot(0, &GroupCallController::_flushJob, this));
    mainWorker_->wake();
  }
  std::unique_lock<std::mutex> g(flushLock_);
  // False means a timeout, which also covers a worker retired before it ran the job. Do not call
  // this with the state lock held or from the main worker: jobs ahead of the flush could not
  // finish and the wait would run out.
  return flushed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return flushCount_ >= target; });
}

// Runs after the jobs of the pass it joined; takes no state lock.
void GroupCallController::_flushJob() {
  std::lock_guard<std::mutex> g(flushLock_);
  ++flushCount_;
  flushed_.notify_all();
}

// Under the state lock: the workers stop taking jobs at once; their threads are joined by
// dropWorkers after the lock is released, so a job waiting for the lock can finish.
void GroupCallController::retireWorkers(Workers& retired) {
  for (auto* w : {&mainWorker_, &probeWorker_}) {
    if (!*w) continue;
    (*w)->stopAsync();
    // The move leaves the member null, so schedule drops later jobs and retiring twice does
    // nothing more.
    retired.push_back(std::move(*w));
  }
}

void GroupCallController::dropWorkers(Workers& retired) {
  for (auto& w : retired) {
    if (!w) continue;
    // A thread cannot join itself, and joining with the state lock held would block forever on a
    // job waiting for that lock. Both happen when an application callback ends the call from
    // inside a job.
    if (w->runsOnCurrentThread() || StateScope::depth() > 0) {
      // A job of this worker ended the call; the worker is deleted once another thread can join it.
      StateScope l(&stateLock_);
      zombies_.push_back(std::move(w));
      continue;
    }
    w->stop();
    w.reset();
  }
  retired.clear();
  // Parked workers are swept just when this thread holds no state lock, for the same reason as
  // above.
  if (StateScope::depth() > 0) return;
  Workers old;
  {
    StateScope l(&stateLock_);
    for (auto it = zombies_.begin(); it != zombies_.end();) {
      // The worker whose job is running this very code stays parked for a later sweep or for the
      // destructor.
      if ((*it)->runsOnCurrentThread()) {
        ++it;
      } else {
        old.push_back(std::move(*it));
        it = zombies_.erase(it);
      }
    }
  }
  // Destroyed here, outside the lock, because these threads may still need it to finish their last
  // job.
  old.clear();
}

// ---- state machine

bool GroupCallController::setCallState(int newState) {
  // Collects the workers that the transition retires, to be joined after the scope closes. If the
  // caller itself holds the state lock, dropWorkers parks them instead.
  Workers retired;
  bool result;
  {
    StateScope l(&stateLock_);
    result = setCallStateLocked(newState, retired);
  }
  dropWorkers(retired);
  return result;
}

bool GroupCallController::setCallStateLocked(int newState, Workers& retired) {
  const int current = state_.load();
  // Asking for the current state changes nothing, so a second stop neither repeats the teardown
  // nor calls onCallEnd again.
  if (newState == current) return false;
  RORA_LOG("setCallState state = %d, currentState = %d", newState, current);
  if (current == DISCONNECT) {
    // A meeting is only ever made (CALLING); the group call is also rung (RINGRING).
    if (newState != CALLING && (flavor_ == Flavor::Meeting || newState != RINGRING)) return false;
  } else if (newState <= current) {
    // Outside DISCONNECT the state number can only rise, so a late CONNECTING cannot pull a
    // confirmed call back.
    return false;
  }
  // Set before the side effects, so callbacks and jobs started below already see the new state.
  state_ = newState;
  // A number outside 1 to 6 is stored without any further action.
  if (newState < 1 || newState > 6) return true;

  switch (newState) {
    case CALLING:
    case RINGRING:
      // This watch runs until the call is confirmed and yields two figures on the way: the time
      // until joining starts and the time until CONFIRMED.
      initWatch_.reset();
      initWatch_.start();
      if (GroupCallback* app = app_.load()) {
        appLine("onCallInit calling");
        app->onCallInit();
      }
      return true;
    case INCOMING:
    case CONNECTING: {
      joinMeeting_ = initWatch_.elapsedMs();
      // INCOMING and CONNECTING share this case, so a worker from the earlier step may still
      // exist. It is retired rather than reused, which drops its leftover jobs.
      if (mainWorker_) {
        mainWorker_->stopAsync();
        retired.push_back(std::move(mainWorker_));
      }
      mainWorker_.reset(new ScheduleWorker());
      mainWorker_->start();
      if (candidates_.empty()) {
        // A call without a server could never join: tell the application instead of waiting.
        RORA_LOG_ERROR("joinMeeting: the server list is empty");
        handleInitYRTPFailed(-99);
        return false;
      }
      // With a single candidate there is nothing to choose between, so it goes straight to the
      // init list.
      if (candidates_.size() == 1) addServerToInit(candidates_.front());
      _doInitYRTP();
      return true;
    }
    case CONFIRMED: {
      _sendQualityProfiles();
      usedServers_.push_back(current_);
      _endOtherServers();
      callWatch_.reset();
      callWatch_.start();
      changeToConfirmed_ = initWatch_.elapsedMs();
      initWatch_.stop();
      if (!logFilename_.empty()) {
        // The file is opened no earlier than this, so records made before confirmation wait in
        // pendingStats_ and are written with call time 0, after the member line.
        if (statLog_.open(logFilename_)) {
          writeMemberLine();
          std::vector<GroupCallEvent> pending;
          {
            std::lock_guard<std::mutex> g(eventsLock_);
            // Taking the whole list at once keeps the file writes below outside eventsLock_.
            pending.swap(pendingStats_);
          }
          // The meeting's pending records keep their texts (the device indexes); the group's are
          // written bare.
          for (const auto& e : pending)
            statLog_.writeString(0, e.kind, flavor_ == Flavor::Meeting ? e.text : std::string());
        }
      }
      {
        std::lock_guard<std::mutex> g(eventsLock_);
        // Needed as well when no log is configured or it failed to open; the records would
        // otherwise stay around for the rest of the call.
        pendingStats_.clear();
      }
      lastLocalIPv4_ = peer_ ? peer_->getLocalIPv4() : 0;
      if (GroupCallback* app = app_.load(); active_ && app) networkType_ = app->getNetworkType();
      else networkType_ = 0;
      if (peer_) peer_->onLocalAddressChanged();
      RORA_LOG("Current IP %s", dotted(lastLocalIPv4_).c_str());
      if (!mainWorker_ && flavor_ != Flavor::Meeting) {
        // Confirmed straight from CALLING or RINGRING: the group call's jobs still need their
        // worker. A meeting that never joined a server runs none.
        mainWorker_.reset(new ScheduleWorker());
        mainWorker_->start();
      }
      if (mainWorker_) {
        // A period of 0 or less turns the echo job off; the once-a-second job below is scheduled
        // regardless.
        if (config_.echoCallPeriod > 0)
          schedule(Job::periodic(static_cast<uint32_t>(config_.echoCallPeriod),
                                 static_cast<uint32_t>(config_.echoCallPeriod), &GroupCallController::_pingJob, this));
        schedule(Job::periodic(1000, 1000, &GroupCallController::_roamingJob, this));
        RORA_LOG("KeyFrameInterval = %d", keyFrameInterval_);
        if (keyFrameInterval_ > 0)
          schedule(Job::periodic(static_cast<uint32_t>(keyFrameInterval_), 1000, &GroupCallController::_keyFrameJob,
                                 this));
      }
      // A reset sets the kind to 0, so no probe worker starts unless setConfig supplied a positive
      // kind and period.
      if (probeKind_ > 0 && probePeriod_ > 0) {
        bandwidth_.setStopped(false);
        if (probeWorker_) {
          probeWorker_->stopAsync();
          retired.push_back(std::move(probeWorker_));
        }
        probeWorker_.reset(new ScheduleWorker());
        probeWorker_->start();
        probeWorker_->schedule(
            Job::periodic(static_cast<uint32_t>(probePeriod_), 1000, &GroupCallController::_statsJob, this));
      }
      // Comes last, with the workers already running, and is made with the state lock held.
      if (GroupCallback* app = app_.load()) app->onCallConfirmed();
      return true;
    }
    case DISCONNECT:
    default: {
      setEngineStopStep(1);
      // The teardown order matters: requests to the other servers go out while the lists still
      // exist, both workers stop before the log closes, and the final reset clears the rest.
      active_ = false;
      _endOtherServers();
      callWatch_.stop();
      setEngineStopStep(2);
      bandwidth_.setStopped(true);
      if (probeWorker_) {
        probeWorker_->stopAsync();
        retired.push_back(std::move(probeWorker_));
      }
      setEngineStopStep(3);
      if (mainWorker_) {
        mainWorker_->stopAsync();
        retired.push_back(std::move(mainWorker_));
      }
      setEngineStopStep(4);
      statLog_.close();
      setEngineStopStep(5);
      // Must precede resetLocked, which clears app_; after it there would be nobody left to tell.
      if (GroupCallback* app = app_.load()) app->onCallEnd();
      setEngineStopStep(7);
      RORA_LOG("Stop successfully");
      resetLocked(retired);
      setEngineStopStep(8);
      return true;
    }
  }
}

bool GroupCallController::stop() {
  {
    StateScope l(&stateLock_);
    // The request goes out first because the DISCONNECT transition resets current_. The scope
    // closes before setCallState so that the workers can be joined there instead of being parked.
    _sendRequestYRTPEndCall(current_, 0);
  }
  setCallState(DISCONNECT);
  return true;
}

bool GroupCallController::checkEndMeeting(bool endMeeting) {
  {
    StateScope l(&stateLock_);
    if (endMeeting && !isHost_) {
      RORA_LOG("Only host has permission. Force endMeeting to false");
      endMeeting = false;
    }
    // Skipped when an end reason is already recorded. Otherwise the last argument is 1 when the
    // host ends the meeting for everybody and 0 when the user just leaves; a non-host asking for 1
    // is sent as 0.
    if (endReason_ == 0) _sendRequestYRTPEndCall(current_, endMeeting ? 1 : 0);
  }
  setCallState(DISCONNECT);
  return true;
}

bool GroupCallController::kestroKickPartner(int32_t partnerId) {
  StateScope l(&stateLock_);
  if (!isHost_) {
    RORA_LOG("Only host has permission");
    return false;
  }
  if (state_ != CONFIRMED) return false;
  // The request carries the server's token, so the server must have answered its init first.
  if (!current_.answered()) {
    RORA_LOG_ERROR("server not inited yet!");
    return false;
  }
  RORA_LOG("kestroKickPartner: partnerId=%d, server=%s", partnerId, current_.rtpAddressText().c_str());
  auto p = YRTPPacket::create();
  p->setKickPartnerRequest(partnerId, callId_, current_.token);  // id3 = partner, body = room
  sendToCurrent(p);
  // True means the request was passed on for sending, not that the partner has left.
  return true;
}

// [4,[[client version,"os","host"|"partner",2],["codec"],["rtp server"],["probe server"],[device layer]]]
void GroupCallController::writeMemberLine() {
  // The fields of ClientInfo are reused for other values here: userId holds the client version,
  // version the audio format, address the RTP server, device the probe target and networkType the
  // audio device layer. At 48000 Hz, 1 channel and 20 ms frames the audio format reads
  // "opus/48000/1/20".
  ClientInfo m;
  m.userId = clientVersion_;
  m.os = osInfo_;
  m.role = isHost_ ? 1 : 0;
  m.version = stringFormat("%s/%d/%d/%d", "opus", config_.audioSampleRate, config_.audioChannel, config_.audioFrameTime);
  m.address = current_.rtpAddressText();
  m.device = probeTargetText();
  m.networkType = config_.audioDeviceLayer;
  statLog_.writeMember(m);
}

// ---- jobs of this file

void GroupCallController::_keyFrameJob() {
  // Counted before the lock is requested, so the counter moves even when the job then has to wait
  // or finds the call over.
  ++jobsEntered_;
  StateScope l(&stateLock_);
  // The call may have ended while this job waited for the lock.
  if (state_ != CONFIRMED) return;
  if (peer_) peer_->requestKeyFrame();
}

void GroupCallController::afterLock(std::function<void()> call) {
  // The pointer is per thread, so just the monitor job's own calls are queued; the same code
  // reached from another thread calls the application at once.
  if (t_appCalls) t_appCalls->push_back(std::move(call));
  else call();
}

void GroupCallController::toApp(std::function<void(GroupCallback*)> call) {
  GroupCallback* app = app_.load();
  if (!app) return;
  // A reset between the lock and the call unbinds the application: the call is dropped.
  afterLock([this, app, call = std::move(call)] {
    // Comparing with the pointer taken earlier also drops the call when a different application
    // has been bound meanwhile.
    if (app_.load() == app) call(app);
  });
}

// The once-a-second work of the connected call. The application is called without the state
// lock: it may hold its own locks and call back into the engine, whose getters and operations
// take the state lock.
void GroupCallController::_roamingJob() {
  ++jobsEntered_;
  // Works in three locked sections with application calls between them. Any of those calls may end
  // the call, so every section checks state and peer again before touching them.
  std::vector<std::function<void()>> calls;
  std::shared_ptr<PeerStats> stats;
  int64_t start = 0;
  {
    StateScope l(&stateLock_);
    if (state_ != CONFIRMED || !peer_) return;
    t_appCalls = &calls;
    start = monitorLocked();
    // Has to be cleared before this function returns: it points to a local vector, and a later
    // call on this thread would be queued into memory that is gone.
    t_appCalls = nullptr;
    // The shared copy keeps the statistics object alive through the unlocked part, even if init
    // replaces stats_ in the meantime.
    stats = stats_;
  }
  // Run in the order they were queued, now that the lock is free.
  for (auto& call : calls) call();
  if (GroupCallback* app = app_.load(); stats && app) app->onCallStats(*stats);
  std::string text;
  {
    StateScope l(&stateLock_);
    if (state_ != CONFIRMED || !peer_) return;
    if (stats) {
      // The duration covers the monitoring and also the application calls made since start.
      stats->tickDurationMs = static_cast<int>(currentTimeMs() - start);
      const CpuUsage::Sample cpu = cpuSampler_ ? cpuSampler_() : CpuUsage::instance().sample();
      // The meeting's CPU line gives the process's load first, the group's the machine's.
      const bool meeting = flavor_ == Flavor::Meeting;
      text = stats->finishTick(&statLog_, config_.maxLogDuration, meeting ? cpu.process : cpu.system,
                               meeting ? cpu.system : cpu.process);
    }
  }
  // Called without statistics too; the text is then empty.
  if (GroupCallback* app = app_.load()) app->onCallStatsText(text);
  StateScope l(&stateLock_);
  if (state_ != CONFIRMED || !peer_) return;
  bool requests;
  {
    // The lock covers just the look at the map and is released before anything is sent.
    std::lock_guard<std::mutex> g(requestsLock_);
    requests = !videoRequests_.empty();
  }
  if (requests) _sendRequestedQualities();
  _sendQualityProfiles();
}

int64_t GroupCallController::monitorLocked() {
  // Handed back so that _roamingJob can work out the tick's duration. The caller holds the state
  // lock and has checked that peer_ is set.
  const int64_t start = currentTimeMs();
  ++tick_;
  peer_->getMediaStats();
  if (stats_) {
    stats_->sendKbps = bandwidth_.sendKbps();
    stats_->receiveKbps = bandwidth_.receiveKbps();
    stats_->beginTick(*stats_->network);
    stats_->rtpServer = current_.rtpAddressText();
    // The statistics JSON names the current server.
    stats_->server = stats_->rtpServer;
    // The first known layer is kept for the rest of the call; a reset sets it back to -1.
    if (audioLayer_ == -1 && stats_->audioDeviceLayer != -1) audioLayer_ = stats_->audioDeviceLayer;
    // Before the first echo period closes only the rating is known (0).
    float rating = 0;
    if (ringIndex_ >= 0 && ringIndex_ <= 4) {
      const PingSlot* slot = &ring_[ringIndex_];
      // The current slot may not have had time for a reply, so the previous one of the five is
      // used. Adding 4 modulo 5 steps back by one: index 0 goes to 4, index 3 to 2.
      if (slot->replies == 0) slot = &ring_[(ringIndex_ + 4) % 5];
      stats_->pingAvgRtt =
          slot->replies > 0 ? static_cast<float>(slot->totalRtt) / static_cast<float>(slot->replies) : 0.0f;
      // A slot stands for two echoes, so two replies mean no loss, one means half and none means
      // all. Two replies with a total of 120 ms also give an average of 60 ms.
      stats_->pingLoss = slot->replies >= 2 ? 0.0f : slot->replies == 1 ? 0.5f : 1.0f;
      // The meeting weighs the echo round trip against 1 s, the group call against 2 s.
      rating = computeServerRating(2, slot->replies, static_cast<int>(slot->totalRtt),
                                   flavor_ == Flavor::Meeting ? 1000 : 2000);
    }
    stats_->pingRating = rating;
    // The audio line's three quality factors.
    stats_->quality[0] = stats_->pingAvgRtt;
    stats_->quality[1] = stats_->pingLoss;
    stats_->quality[2] = rating;
  }
  if (config_.autoCheckRoaming) checkRoaming();
  if (stats_) {
    _updateNetworkLevels();
    _updateRenderDecisions();
    _reportQualityLevels();
    mockupStats();
  }
  peer_->onMediaCheck(tick_);
  _reportSpeakingPartners();
  autoHangupCheck();
  return start;
}

// ---- reset

void GroupCallController::resetCall() {
  // Same pattern as setCallState: reset under the lock, join after it.
  Workers retired;
  {
    StateScope l(&stateLock_);
    resetLocked(retired);
  }
  dropWorkers(retired);
}

// Puts the call's fields back to their defaults; the flavor, the CPU sampler and the statistics
// object survive. The caller holds the state lock and must pass the retired workers to dropWorkers
// once it is released.
void GroupCallController::resetLocked(Workers& retired) {
  retireWorkers(retired);
  peer_ = nullptr;
  app_ = nullptr;
  active_ = false;
  isHost_ = false;
  callType_ = 2;
  userId_ = callId_ = endReason_ = token_ = clientVersion_ = 0;
  setSession(std::string());
  logFilename_.clear();
  osInfo_.clear();
  // Jobs that were waiting for the state lock see this value when they get it and return without
  // touching the cleared fields.
  state_ = DISCONNECT;
  inited_ = initFailed_ = roamingInProgress_ = autoHangupRaised_ = false;
  startAudio_ = muteAudio_ = startCamera_ = slowDevice_ = selectionDone_ = false;
  initTries_ = changeAddressTries_ = roamingCount_ = nextEchoBase_ = lastAddressChangeTick_ = 0;
  tick_ = 0;
  noMediaSeconds_ = 0;
  lastLocalIPv4_ = 0;
  initTriesMax_ = 10;
  nextPingSeq_ = 20000;
  echoFirst_ = echoEnd_ = pingFirst_ = pingEnd_ = 0;
  for (auto& s : ring_) s = PingSlot();
  // With -1 there is no current slot, and monitorLocked reports a rating of 0 until an echo period
  // has set one.
  ringIndex_ = -1;
  current_ = GroupServerInfo();
  candidates_.clear();
  tcpServers_.clear();
  initList_.clear();
  usedServers_.clear();
  echoData_.clear();
  {
    // The small locks are taken one at a time inside the state lock. Code that holds one of them
    // must not request the state lock, or two threads could block each other.
    std::lock_guard<std::mutex> g(eventsLock_);
    generalEvents_.clear();
    cameraEvents_.clear();
    audioInputEvents_.clear();
    pendingStats_.clear();
    deviceRoutes_.clear();
  }
  updateState_ = 0;
  receiveLimit_ = 3;
  updateTries_ = 0;
  updateTriesMax_ = 10;
  updateTarget_ = GroupServerInfo();
  _setCallServers();
  rttTracker_.reset();
  probeRtt_.reset();
  probeLoss_.reset();
  audioLayer_ = -1;
  transport_ = 0;
  thresholdLow_ = 0.5f;
  thresholdMiddle_ = 3.0f;
  thresholdHigh_ = 4.5f;
  echoStep_ = 20;
  echoNeeded_ = 14;
  echoWindowMs_ = 2000;
  localCamera_ = 1;
  ownVideoState_ = -1;
  keyFrameInterval_ = 1000;
  probeKind_ = 0;
  probePeriod_ = 5000;
  probePort_ = 33433;
  probeTimeout_ = 3000;
  probeTries_ = 3;
  probeHost_ = "9.9.9.9";
  initWatch_.reset();
  initDurationWatch_.reset();
  callWatch_.reset();
  // Replaces whatever setConfig stored, so a configuration set before a reset is lost.
  config_ = flavor_ == Flavor::Meeting ? GroupRoraConfig(GroupRoraConfig::MeetingDefaults{}) : GroupRoraConfig();
  networkType_ = 1;
  startMicMs_ = 0;
  startSpeakerMs_ = 0;
  joinMeeting_ = changeToConfirmed_ = 0;
  summaryFlag_ = 0;
  serverTimeFlag_ = true;
  {
    std::lock_guard<std::mutex> g(profilesLock_);
    partnerProfiles_.clear();
    ownProfiles0_.clear();
    ownProfiles1_.clear();
  }
  {
    std::lock_guard<std::mutex> g(flagsLock_);
    partnerFlags_.clear();
  }
  {
    std::lock_guard<std::mutex> g(requestsLock_);
    videoRequests_.clear();
  }
}

// ---- queries

GroupServerInfo GroupCallController::currentServer() const {
  // This getter and those below return copies, which the caller can walk through without the lock
  // while the call goes on changing its lists.
  StateScope l(&stateLock_);
  return current_;
}
GroupServerList GroupCallController::candidates() const {
  StateScope l(&stateLock_);
  return candidates_;
}
GroupServerList GroupCallController::tcpServers() const {
  StateScope l(&stateLock_);
  return tcpServers_;
}
GroupServerList GroupCallController::initList() const {
  StateScope l(&stateLock_);
  return initList_;
}
GroupServerList GroupCallController::echoData() const {
  StateScope l(&stateLock_);
  return echoData_;
}

// A line the controller writes while the application is bound: the group call's application
// logs it, the meeting's goes to the engine log.
void GroupCallController::appLine(const char* text) {
  if (flavor_ == Flavor::Meeting)
    RORA_LOG("%s", text);
  else
    log("%s", text);
}

void GroupCallController::log(const char* format, ...) {
  GroupCallback* app = app_.load();
  if (!app) return;
  char buf[2000];
  va_list args;
  va_start(args, format);
  // Output is cut to 1999 characters plus the terminator. An empty result is not delivered, and
  // the application is called directly on this thread, under any locks the caller holds.
  vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (buf[0]) app->onLogAction(buf);
}

}  // namespace groupcall
}  // namespace rora
