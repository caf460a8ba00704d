/*
 * Runs the sending side of a screen share as a state machine: join opens the sockets and sends the
 * init request, an accepted answer starts the capture, and a ready capture builds the encoder and
 * congestion control. Captured frames then pass through the encoder and sendMedia to the server,
 * while its RTCP comes back through onPacket and a queue to steer the bitrate. State actions run
 * on the worker thread while it exists. stateLock_ guards the state and the server addresses,
 * udpLock_ the network thread, and peerLock_ orders join, stop and server moves.
 */
#include "rora/conference/groupcall/share_screen_peer.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/device/desktop_capturer.h"
#include "rora/device/window_capturer.h"
#include "rora/media_session/max_packet_size.h"
#include "rora/network/byte_io.h"
#include "rora/network/udp_io_thread.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace groupcall {
namespace {

constexpr int kYRTPBufferSize = 1500;
constexpr int kCongestionMode = 2;
constexpr uint8_t kEndReason = 0;

// Target and maximum both take the profile's single bitrate, so a layer with bitrate 800000 and
// minimum 300000 gets the range 300000 to 800000 and aims at its top. The layers keep the
// profile's order.
std::vector<webrtc::SpatialLayer> encoderLayers(const GroupVideoProfile& section) {
  std::vector<webrtc::SpatialLayer> out;
  for (const SpatialLayer& l : section.layers) {
    webrtc::SpatialLayer s{};
    s.scaling_factor_num = l.factorNum;
    s.scaling_factor_den = l.factorDen;
    s.minBitrateBps = l.minBitrate;
    s.target_bitrate_bps = l.bitrate;
    s.maxBitrateBps = l.bitrate;
    s.frameRate = l.fps;
    s.presetIndex = l.presetIdx;
    out.push_back(s);
  }
  return out;
}

}  // namespace

// Builds one count byte followed by nine bytes a row: 1 for the id, 4 for the bitrate in kbit/s
// and 2 each for width and height. Three rows give 1 + 3 * 9 = 28 bytes. An empty table, or one
// over the size limit, gives an empty string, which handleQualityReport takes as nothing to send.
std::string shareScreenQualityReport(const QualityTable& table) {
  constexpr size_t kRowBytes = 9;
  if (table.empty() || 1 + table.size() * kRowBytes > ShareScreenPeer::kMaxQualityReportBytes) return std::string();
  std::string out(1 + table.size() * kRowBytes, '\0');
  ByteWriter w(reinterpret_cast<uint8_t*>(&out[0]), out.size());
  w.writeUInt8(static_cast<uint8_t>(table.size()));
  // The writes of one row must add up to kRowBytes, because the string was sized from it
  // beforehand; a field added here needs that constant changed too.
  for (const QualityRow& row : table) {
    w.writeUInt8(row.qualityId);
    w.writeUInt32(static_cast<uint32_t>(row.bitrateKbps));
    w.writeUInt16(row.width);
    w.writeUInt16(row.height);
  }
  return out;
}

ShareScreenPeer::ShareScreenPeer(GroupCallback* owner, CaptureOptions captureOptions)
    : owner_(owner), captureOptions_(std::move(captureOptions)), stats_(std::make_shared<ShareScreenPeerStats>()) {}

// The capturers, jobs, queues and network thread were given a raw pointer to this object, so they
// have to be stopped before the members are destroyed.
ShareScreenPeer::~ShareScreenPeer() {
  RORA_LOG("Start destroy ShareScreenPeer....");
  stop();
  RORA_LOG("Finish destroy ShareScreenPeer !!!");
}

// ------------------------------------------------------------------ owner's operations

int32_t ShareScreenPeer::join(int32_t peerId, ShareScreenPeerConfig config) {
  // Returning 0 means the session was set up and the first request tried, not that the server
  // accepted; the outcome reaches the owner later through onShareScreenStarted or
  // onShareScreenError. The lock is held throughout, so a stop or a server move from another
  // thread waits for the set-up to finish.
  std::lock_guard<std::mutex> lock(peerLock_);
  RORA_LOG("ShareScreenPeer::join: peerId=%d", peerId);
  // A session of an earlier join ends before its settings are replaced.
  if (scheduleHandler_ || workerThread_) stopLocked();
  config_ = std::move(config);
  config_.direct = 0;
  groupConfig_ = config_.groupConfig;
  // settings_ is the working copy: initMedia writes the bitrate range it computes into it, while
  // groupConfig_ keeps the values given to join.
  settings_ = config_.groupConfig;
  // Id 0 is refused only after an earlier session has ended and the settings have been replaced,
  // so a call that returns 2 still leaves the previous share stopped.
  if (peerId == 0) {
    RTC_LOG(LS_ERROR) << "Invalid peerId !!!";
    return 2;
  }
  peerId_ = peerId;
  std::string host;
  if (!resolveHostAddress(config_.serverHost, host)) {
    // Left as given: the init goes nowhere and the share fails as with a silent server.
    RORA_LOG_ERROR("Share screen: can not resolve server host %s", config_.serverHost.c_str());
    host = config_.serverHost;
  }
  {
    // The server to move to starts out equal to the current one, which makes a later updateServer
    // with that same address return without sending a request.
    rtc::CritScope l(&stateLock_);
    serverHost_ = host;
    serverPort_ = config_.serverPort;
    updateHost_ = serverHost_;
    updatePort_ = serverPort_;
    updateRetries_ = 0;
  }
  maxPacketSize_ = config_.maxPacketSize > 0 ? config_.maxPacketSize : maxPacketSize();
  // Cleared before any session state is entered, since onStateChanged ignores every state but idle
  // while it is set. The network comes before the request because sendTo returns false as long as
  // udpIOThread_ is empty.
  stopping_ = false;
  initialise();
  createNetworkIOThread();
  sendInitRequest();
  return 0;
}

// Resets what belongs to one session and starts its two threads. It relies on join having ended an
// earlier session first, as the thread pointers are simply overwritten here.
void ShareScreenPeer::initialise() {
  {
    std::lock_guard<std::mutex> lock(statsLock_);
    // A new object rather than zeroed counters: a reader that still holds the previous session's
    // pointer keeps a consistent set of final values.
    stats_ = std::make_shared<ShareScreenPeerStats>();
  }
  // No worker exists yet at this point, so the idle action runs on the calling thread.
  enterState(kSspIdle);
  scheduleHandler_ = std::make_unique<ScheduleWorker>();
  scheduleHandler_->start();
  workerThread_ = std::make_unique<rtc::Thread>();
  workerThread_->SetName("ssp_worker_thread", this);
  workerThread_->Start();
  initRetries_ = 0;
  token_ = 0;
  errorCode_ = 0;
  startJobsArmed_ = false;
}

void ShareScreenPeer::stop() {
  std::lock_guard<std::mutex> lock(peerLock_);
  stopLocked();
}

// Takes the session down from its source to its sinks: capture, end request, jobs, queues, media,
// sockets, threads. The caller holds peerLock_. The pointers are tested on the way, so it also
// runs when a session was only partly built or never begun.
void ShareScreenPeer::stopLocked() {
  // State actions that reach the worker after this point do nothing (see onStateChanged).
  stopping_ = true;
  mediaReady_ = false;
  networkQueueOpen_ = false;
  RORA_LOG("Stop desktop capture...");
  // Invoke waits for the worker, so a state action already running there, such as startCapture,
  // finishes before the capturers are taken away, and no new frames come from them afterwards.
  if (workerThread_) workerThread_->Invoke<void>([this] { stopCapture(); });
  // Has to come before stopNetwork, which takes away the thread that the end request is sent
  // through.
  sendEndRequest();
  // The jobs stop first, so that none of them reaches the media while they go.
  if (scheduleHandler_) scheduleHandler_->stop();
  RORA_LOG("Stop networking...");
  // The queue handlers use the session and srtp_, so they get up to kQueueStopWaitMs each to
  // finish before stopPeer deletes both.
  if (networkQueue_) networkQueue_->stop(kQueueStopWaitMs);
  if (receiveQueue_) receiveQueue_->stop(kQueueStopWaitMs);
  RORA_LOG("Stop peer...");
  stopPeer();
  stopNetwork();
  RORA_LOG("Stop _scheduleHandler...");
  scheduleHandler_.reset();
  RORA_LOG("Stop _workerThread...");
  if (workerThread_) workerThread_->Stop();
  workerThread_.reset();
  // The worker is gone, so this runs on the calling thread. Idle is the one state that
  // onStateChanged still lets through while stopping_ is set.
  enterState(kSspIdle);
}

bool ShareScreenPeer::isSharing() const { return state() == kSspSharing; }

// The lock keeps stopNetwork from taking the network thread away between the test and the call.
bool ShareScreenPeer::udpRetryEnabled() {
  std::lock_guard<std::mutex> g(udpLock_);
  return udpIOThread_ && udpIOThread_->retryEnabled();
}

ShareScreenPeerState ShareScreenPeer::state() const {
  rtc::CritScope l(&stateLock_);
  return state_;
}

std::shared_ptr<const ShareScreenPeerStats> ShareScreenPeer::stats() const { return counters(); }

uint32_t ShareScreenPeer::qualityBitrateKbps() const {
  const GroupCallQualityController* q = qualityController_.get();
  return q ? q->bitrateKbps() : 0;
}

// Hands out a shared owner under the lock, so a caller on a media or network thread can go on
// counting even if a new join replaces stats_ meanwhile.
std::shared_ptr<ShareScreenPeerStats> ShareScreenPeer::counters() const {
  std::lock_guard<std::mutex> lock(statsLock_);
  return stats_;
}

QualityTable ShareScreenPeer::serverQualityTable() const {
  std::lock_guard<std::mutex> lock(tablesLock_);
  return serverTable_;
}

QualityTable ShareScreenPeer::controllerQualityTable() const {
  std::lock_guard<std::mutex> lock(tablesLock_);
  return controllerTable_;
}

void ShareScreenPeer::wakeTimers() {
  if (scheduleHandler_) scheduleHandler_->wake();
}

// Adds the items already taken out by a handler to those still waiting, so zero means that neither
// queue has work left, not just that both are empty.
int64_t ShareScreenPeer::queuedItems() const {
  int64_t n = 0;
  if (networkQueue_) n += static_cast<int64_t>(networkQueue_->queue().size()) + networkQueue_->inProgressCount();
  if (receiveQueue_) n += static_cast<int64_t>(receiveQueue_->queue().size()) + receiveQueue_->inProgressCount();
  return n;
}

// ------------------------------------------------------------------ states

void ShareScreenPeer::enterState(ShareScreenPeerState s) {
  {
    // The lock is dropped before the action runs: runStateAction may block on the worker, and the
    // worker needs the same lock to read or change the state.
    rtc::CritScope l(&stateLock_);
    state_ = s;
  }
  runStateAction(s);
}

// Compare and set in one step, for events that compete to leave a state. When an accepting answer
// and the last time-out meet in kSspInitSent, the first one moves the state and the other gets
// false and must do nothing more. The caller that wins runs the action itself with runStateAction.
bool ShareScreenPeer::claimState(ShareScreenPeerState from, ShareScreenPeerState to) {
  rtc::CritScope l(&stateLock_);
  if (state_ != from) return false;
  state_ = to;
  return true;
}

// Invoke is synchronous, so the caller returns only after the action is done. An action that
// enters a further state is already on the worker and runs the next one directly. Thus the whole
// chain from kSspInitOk through capture and media to kSspSharing is nested inside the one call
// made by handleInitResponse.
void ShareScreenPeer::runStateAction(ShareScreenPeerState s) {
  rtc::Thread* worker = workerThread_.get();
  if (worker && worker->IsRunning() && !worker->IsCurrent())
    worker->Invoke<void>([this, s] { onStateChanged(s); });
  else
    onStateChanged(s);
}

// Holds the follow-up of each state. States without a case are only recorded, so that other
// methods can test them. Failures pass errorCode_ to the owner, which is why the code is stored
// before the failed state's action is run.
void ShareScreenPeer::onStateChanged(ShareScreenPeerState s) {
  RORA_LOG("_onStateChanged: %d", static_cast<int>(s));
  if (stopping_ && s != kSspIdle) return;
  switch (s) {
    case kSspFailed:
      if (owner_) owner_->onShareScreenError(errorCode_.load());
      break;
    case kSspInitOk:
      startCapture();
      break;
    case kSspCaptureReady:
      initMedia();
      // Opened only after initMedia has returned with the share running; a set-up that failed
      // leaves the state at kSspFailed and the flag down. Until then frames and received media are
      // dropped, although the objects may already exist.
      if (state() == kSspSharing) mediaReady_ = true;
      break;
    case kSspCaptureFailed:
      errorCode_ = kShareErrorWindowSelection;
      if (owner_) owner_->onShareScreenError(kShareErrorWindowSelection);
      break;
    case kSspSharing:
      // Reached twice or more in a session that changes servers: once after initMedia and again
      // after each accepted move. The owner is then told again, while handleStartCall keeps the
      // jobs from being scheduled a second time.
      handleStartCall();
      if (owner_) owner_->onShareScreenStarted();
      break;
    case kSspUpdateFailed:
      // The meeting's share stays on its current server and says nothing; the group's share
      // tells the application.
      if (owner_ && !config_.meetingForm) owner_->onShareScreenError(errorCode_.load());
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ server session

void ShareScreenPeer::sendInitRequest() {
  // Sends one init request and arms its time-out; handleInitTimeout calls back here for the
  // repeats, with initRetries_ telling a repeat from the first request.
  YRTPPacketPtr packet = YRTPPacket::create();
  if (config_.meetingForm) {
    packet->setMeetingInitRequest(peerId_.load(), 0, config_.host, config_.session, false, std::string());
    if (initRetries_.load() == 0) packet->extPlatform = 255;
  } else {
    // The braces build the string from a list of characters, so its length is four even though it
    // contains zero bytes. A plain C string literal would end at the first zero.
    const std::string client{'\x00', static_cast<char>(config_.clientByte), '\x01', '\x00'};
    packet->setInitRequest(peerId_.load(), 0, config_.direct != 0, config_.session, 0, client);
  }
  // In state 1 before the request leaves, so an answer that comes back at once is taken.
  {
    rtc::CritScope l(&stateLock_);
    state_ = kSspInitSent;
  }
  // The first request enters the state; the repeats find it entered.
  if (initRetries_.load() == 0) runStateAction(kSspInitSent);
  // One-shot, because each request arms its own successor; it is scheduled before the send, so
  // even a request that could not be sent is followed by a retry.
  if (scheduleHandler_)
    scheduleHandler_->schedule(JobEvent<ShareScreenPeer>::oneShot(kInitRetryMs, &ShareScreenPeer::handleInitTimeout, this));
  sendToServer(packet);
}

// With maxRetryInitYRTP at 3, the first two time-outs count to 1 and 2 and send again, and the
// third counts to 3 and fails the share: three requests in all, over three intervals of
// kInitRetryMs. A timer left over from an answered request finds another state and ends at once.
void ShareScreenPeer::handleInitTimeout() {
  if (state() != kSspInitSent) return;
  const int retries = ++initRetries_;
  RORA_LOG("_handleInitYRTPTimeout %d", retries);
  if (retries < settings_.maxRetryInitYRTP) {
    sendInitRequest();
    return;
  }
  if (!claimState(kSspInitSent, kSspFailed)) return;
  errorCode_ = kShareErrorNoInitResponse;
  runStateAction(kSspFailed);
}

// Runs on the receive queue and sorts the server's answers. Answers to a move carry the same
// command as answers to an init, so the current state decides which handler gets them.
void ShareScreenPeer::handleResponse(ReceiveItem& item) {
  const YRTPPacket& p = *item.packet;
  if (p.msgType != kYRTPResponse || p.cmd != kYRTPCmdInitCallee) return;
  std::string host;
  int port = 0;
  ShareScreenPeerState now;
  {
    // State and address are read under one lock; otherwise a move that starts in between could
    // pair the old state with the new server.
    rtc::CritScope l(&stateLock_);
    now = state_;
    // An update is answered by the server asked, an init by the current one.
    host = now == kSspUpdatingServer ? updateHost_ : serverHost_;
    port = now == kSspUpdatingServer ? updatePort_ : serverPort_;
  }
  // Only the server asked answers: anyone who knows the port could otherwise end the share or
  // move it elsewhere. The group's share also wants its own id (the meeting's answers carry the
  // meeting's ids).
  if (!sameEndpoint(p.sourceAddress, host, port) || (!config_.meetingForm && p.userId != peerId_.load())) {
    uint64_t unlogged = 0;
    if (strangerAnswerLog_.note(currentTimeMs(), unlogged))
      RORA_LOG("Share screen: answer from %s:%d for %d ignored: not the server asked%s",
               socketAddressToString(p.sourceAddress).c_str(), socketAddressPort(p.sourceAddress), p.userId,
               RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  if (now == kSspUpdatingServer) handleUpdateResponse(p);
  else handleInitResponse(p);
}

// The claim lets one answer through: a duplicate, or one that comes after the last time-out, finds
// the state already changed and is ignored, so the capture cannot be started twice.
void ShareScreenPeer::handleInitResponse(const YRTPPacket& p) {
  const ShareScreenPeerState next = p.result != 0 ? kSspFailed : kSspInitOk;
  if (!claimState(kSspInitSent, next)) return;
  RORA_LOG("Receive Init YRTP successful res = %d token = %d from server = %s:%d", p.result, p.token,
           socketAddressToString(p.sourceAddress).c_str(), socketAddressPort(p.sourceAddress));
  if (p.result != 0) {
    // Results from the server are reported negated, so a result of 5 reaches the owner as -5,
    // while the local failures use the kShareError constants.
    errorCode_ = -p.result;
    runStateAction(kSspFailed);
    return;
  }
  // Stored before the action runs, because media packets, pings and reports carry this token.
  token_ = p.token;
  // A period of zero or less falls back to 5000 ms. The job is scheduled here, before the media
  // exist, but handlePing sends nothing until the state is kSspSharing.
  const int period = settings_.pingAlivePeriod > 0 ? settings_.pingAlivePeriod : 5000;
  if (scheduleHandler_)
    scheduleHandler_->schedule(
        JobEvent<ShareScreenPeer>::periodic(static_cast<uint32_t>(period), static_cast<uint32_t>(period),
                                            &ShareScreenPeer::handlePing, this));
  runStateAction(kSspInitOk);
}

// Skipping the ping outside kSspSharing also keeps it quiet during a move, when the same kind of
// packet is being sent to the new server as a request.
void ShareScreenPeer::handlePing() {
  if (state() != kSspSharing) return;
  YRTPPacketPtr packet = aliveRequest();
  if (sendToServer(packet))
    if (auto s = counters()) s->pings.fetch_add(1);
}

// Reports the server's table, not the controller's. Both are built in initMedia from the same
// profile, but with a different flag.
void ShareScreenPeer::handleQualityReport() {
  const std::string text = shareScreenQualityReport(serverQualityTable());
  if (text.empty()) return;
  YRTPPacketPtr packet = YRTPPacket::create();
  packet->setGroupListRequest12(peerId_.load(), token_.load(), 0, text);
  sendToServer(packet);
  if (auto s = counters()) s->qualityReports.fetch_add(1);
}

void ShareScreenPeer::handleKeyFrameJob() {
  if (WebRtcVideoCoding* coding = coding_.load()) coding->requestKeyFrame();
}

// Runs on each entry to kSspSharing. The two calls on the session are repeated every time, while
// the jobs below are scheduled once per session.
void ShareScreenPeer::handleStartCall() {
  RORA_LOG("_handleStartCall");
  if (videoRtpRtcp_) {
    videoRtpRtcp_->markActivity();
    videoRtpRtcp_->disableBitrateHold();
  }
  // exchange tests and sets in one step. A second entry after a server move would otherwise double
  // the reports and key frames; initialise clears the flag for the next session.
  if (!scheduleHandler_ || startJobsArmed_.exchange(true)) return;
  scheduleHandler_->schedule(JobEvent<ShareScreenPeer>::periodic(kQualityReportMs, kQualityReportMs,
                                                                 &ShareScreenPeer::handleQualityReport, this));
  if (settings_.keyFrameIntervalMs > 0)
    scheduleHandler_->schedule(JobEvent<ShareScreenPeer>::periodic(static_cast<uint32_t>(settings_.keyFrameIntervalMs),
                                                                   kFirstKeyFrameJobMs,
                                                                   &ShareScreenPeer::handleKeyFrameJob, this));
}

void ShareScreenPeer::sendEndRequest() {
  YRTPPacketPtr packet = YRTPPacket::create();
  if (config_.meetingForm) packet->setMeetingEndRequest(peerId_.load(), config_.roomId, token_.load(), kEndReason);
  else packet->setEndCallRequest(peerId_.load(), config_.roomId, token_.load(), kEndReason);
  // The share's last word to its server: it goes out at once, not behind sends held for a retry.
  std::string host;
  int port = 0;
  // Uses the current server, not one that a move is still asking, since the current one holds the
  // session that token_ belongs to.
  currentServer(host, port);
  if (port <= 0 || host.empty()) return;
  uint8_t buffer[kYRTPBufferSize];
  const int32_t length = packet->serializeTo(buffer, kYRTPBufferSize);
  if (length > 0) sendEndRequestNow(udpLock_, udpIOThread_, buffer, length, host, port);
}

// Serves two purposes: handlePing sends it to the current server to keep the session alive, and
// sendUpdateRequest sends it to another server to ask for a move. A change to its fields affects
// both.
YRTPPacketPtr ShareScreenPeer::aliveRequest() const {
  YRTPPacketPtr packet = YRTPPacket::create();
  if (config_.meetingForm)
    packet->setMeetingAliveRequest(peerId_.load(), 0, token_.load(), config_.host, config_.session, false,
                                   std::string());
  else
    packet->setUpdateServerRequest(peerId_.load(), 0, token_.load(), 0, config_.session, 0, std::string());
  return packet;
}

// Copies host and port under one lock, so a move that completes meanwhile cannot leave a caller
// with the old host and the new port.
void ShareScreenPeer::currentServer(std::string& host, int& port) const {
  rtc::CritScope l(&stateLock_);
  host = serverHost_;
  port = serverPort_;
}

bool ShareScreenPeer::sendToServer(const YRTPPacketPtr& packet) {
  std::string host;
  int port = 0;
  currentServer(host, port);
  return sendTo(packet, host, port);
}

// False means the packet was not handed on: no usable address, nothing serialised, no network
// thread, or a refusal by sendData.
bool ShareScreenPeer::sendTo(const YRTPPacketPtr& packet, const std::string& host, int port) {
  if (!packet || port <= 0 || host.empty()) return false;
  uint8_t buffer[kYRTPBufferSize];
  const int32_t length = packet->serializeTo(buffer, kYRTPBufferSize);
  if (length <= 0) return false;
  // Taken after the packet is serialised, to hold it briefly, and kept through the send so that
  // stopNetwork cannot take the thread away in the middle of it.
  std::lock_guard<std::mutex> lock(udpLock_);
  if (!udpIOThread_) return false;
  return udpIOThread_->sendData(buffer, length, true, kUdpKindRtp, host, port);
}

// ------------------------------------------------------------------ the move to another server

void ShareScreenPeer::updateServer(const std::string& given, int port) {
  std::string host;
  // Resolved before peerLock_ is taken: a name lookup can block for a long time, and join and stop
  // would have to wait for it.
  if (!resolveHostAddress(given, host)) {
    RORA_LOG_ERROR("Share screen: can not resolve server host %s", given.c_str());
    return;
  }
  std::lock_guard<std::mutex> lock(peerLock_);
  {
    rtc::CritScope l(&stateLock_);
    // Compared with the last server asked, so a repeated order for a move under way is dropped
    // instead of arming a second chain of time-outs.
    if (host == updateHost_ && port == updatePort_) return;
    // The address is set before the state changes. handleResponse picks this address as soon as it
    // sees kSspUpdatingServer and would otherwise check an answer against the previous one.
    updateHost_ = host;
    updatePort_ = port;
  }
  if (!scheduleHandler_) return;
  enterState(kSspUpdatingServer);
  // The time-out is armed before the request leaves, so it counts from the request.
  scheduleHandler_->schedule(
      JobEvent<ShareScreenPeer>::oneShot(kInitRetryMs, &ShareScreenPeer::handleUpdateTimeout, this));
  sendUpdateRequest(host, port);
}

void ShareScreenPeer::sendUpdateRequest(const std::string& host, int port) {
  if (state() != kSspUpdatingServer) return;
  RTC_LOG(LS_INFO) << "Send request yrtpPing to update server: " << host << ":" << port;
  sendTo(aliveRequest(), host, port);
}

// Counts like the init: with a limit of 3, the count reaches 1 and 2 with a new request each time
// and 3 with kSspUpdateFailed. The address is read again on each round, so a repeat goes to the
// server asked last.
void ShareScreenPeer::handleUpdateTimeout() {
  std::string host;
  int port = 0;
  int retries = 0;
  {
    rtc::CritScope l(&stateLock_);
    if (state_ != kSspUpdatingServer) return;
    retries = ++updateRetries_;
    host = updateHost_;
    port = updatePort_;
  }
  RTC_LOG(LS_INFO) << "_handleUpdateYRTPTimeout numRetry=" << retries;
  if (retries >= settings_.maxRetryInitYRTP) {
    if (!claimState(kSspUpdatingServer, kSspUpdateFailed)) return;
    errorCode_ = kShareErrorNoInitResponse;
    runStateAction(kSspUpdateFailed);
    return;
  }
  if (scheduleHandler_)
    scheduleHandler_->schedule(
        JobEvent<ShareScreenPeer>::oneShot(kInitRetryMs, &ShareScreenPeer::handleUpdateTimeout, this));
  sendUpdateRequest(host, port);
}

// A refusal and silence end differently: a result other than 0 puts the share in kSspFailed, while
// a move nobody answers ends in kSspUpdateFailed from the time-out.
void ShareScreenPeer::handleUpdateResponse(const YRTPPacket& p) {
  const std::string host = socketAddressToString(p.sourceAddress);
  const int port = socketAddressPort(p.sourceAddress);
  RTC_LOG(LS_INFO) << "KestroShareScreenPeer receive YRTP server update response= " << p.result
                   << ", token=" << p.token << ", from YRTPServer=" << host << ":" << port;
  if (p.result != 0) {
    if (!claimState(kSspUpdatingServer, kSspFailed)) return;
    errorCode_ = -p.result;
    runStateAction(kSspFailed);
    return;
  }
  {
    // Token, address and state change together under the lock, which is why claimState is not used
    // here. If the state were changed first, a ping could still go to the old server with the old
    // token.
    rtc::CritScope l(&stateLock_);
    if (state_ != kSspUpdatingServer) return;
    token_ = p.token;
    serverHost_ = host;
    serverPort_ = port;
    state_ = kSspSharing;
  }
  {
    // Signalling names its address on each send, but sendMedia uses the network thread's default
    // one, so without this call the video would keep going to the old server.
    std::lock_guard<std::mutex> lock(udpLock_);
    if (udpIOThread_) udpIOThread_->updateAddress(host, port, host, port);
  }
  runStateAction(kSspSharing);
}

// ------------------------------------------------------------------ network

void ShareScreenPeer::createNetworkIOThread() {
  // The meeting's configuration names its retry switch "enableRetryUdpIO".
  const bool retry = config_.meetingForm ? settings_.enableRetryUdpIO : settings_.retryNwEnable > 0;
  // Built and configured as a local object and moved to udpIOThread_ at the very end, so a sender
  // sees either no thread or one that is ready.
  auto udp = std::make_unique<UdpIOThread>(settings_.nwPipe, false, settings_.setSocketDF > 0, true, retry, false,
                                           false, false);
  UdpSocketConfig socket;
  socket.socketReset = 0;
  socket.socketResetTimerMs = 0;
  socket.pendingBufferBytes = 0;
  socket.maxPendingTimeMs = 0;
  socket.selectTimeoutMs = settings_.selectTimeoutMs;
  socket.enableDscp = 1;
  udp->setSocketConfig(socket);
  udp->setRetryParams(settings_.retryNwQueue, settings_.retryNwTimeMs);
  udp->reset();
  // The queues first: the thread delivers into them as soon as it runs.
  networkQueue_ = std::make_unique<NetworkQueue>("ssp_network_queue", this, &ShareScreenPeer::handleNetworkItem, 1,
                                                 kNetworkQueueCapacity);
  networkQueueOpen_ = networkQueue_->start();
  receiveQueue_ = std::make_unique<ReceiveQueue>("ssp_network_receive_job_queue", this,
                                                 &ShareScreenPeer::handleResponse, 1, kReceiveQueueCapacity);
  receiveQueue_->start();
  udp->setHandler(this);
  // The sockets are open before the thread starts, so its first wait already watches them.
  std::string server;
  int serverPort = 0;
  currentServer(server, serverPort);
  // An IPv6 server needs a dual-stack socket (a later move to an IPv4 server still works on it).
  int family = addressFamilyOf(server) == kFamilyIPv6 ? kFamilyIPv6 : kFamilyIPv4;
  for (int attempt = 0; attempt < kSocketAttempts; ++attempt) {
    UdpSocketRequest request;
    request.family = family;
    if (udp->openSockets(request)) {
      localPort_ = request.rtpPort;
      RORA_LOG("Create socket rtp = %d, rtpport = %d, rtcpPort = %d", request.socket, request.rtpPort,
               request.rtcpPort);
      break;
    }
    if (family == kFamilyIPv6) {
      RORA_LOG_ERROR("Share screen: create IPv6 socket failed, IPv4 only");
      family = kFamilyIPv4;
    }
  }
  udp->start();
  {
    std::string host;
    int port = 0;
    currentServer(host, port);
    udp->updateAddress(host, port, host, port);
  }
  std::lock_guard<std::mutex> lock(udpLock_);
  udpIOThread_ = std::move(udp);
}

// The network thread calls onPacket, which enqueues into both queues, so the queue objects may be
// deleted only after that thread has stopped.
void ShareScreenPeer::stopNetwork() {
  networkQueueOpen_ = false;
  if (networkQueue_) networkQueue_->stop(kQueueStopWaitMs);
  if (receiveQueue_) receiveQueue_->stop(kQueueStopWaitMs);
  // The pointer is moved out under the lock and the thread stopped outside it. Senders then find
  // no thread and return at once instead of waiting for the stop.
  std::unique_ptr<UdpIOThreadIf> udp;
  {
    std::lock_guard<std::mutex> lock(udpLock_);
    udp = std::move(udpIOThread_);
  }
  if (udp) {
    udp->stop();
    udp->setHandler(nullptr);
    udp.reset();
  }
  // Packets that were received but not handled are discarded, as the session they belong to is
  // ending.
  if (networkQueue_) networkQueue_->queue().clear();
  if (receiveQueue_) receiveQueue_->queue().clear();
  networkQueue_.reset();
  receiveQueue_.reset();
}

void ShareScreenPeer::onPacket(const PacketTime&, const uint8_t* data, int length, int, const sockaddr_storage& from,
                               int) {
  // The first byte tells the packet type and selects the queue; other types are dropped before a
  // packet object is created for them.
  if (data == nullptr || length < 4) return;
  const int64_t now = currentTimeMs();
  const uint8_t type = data[0];
  const bool signalling = type == kYRTPRequest || type == kYRTPResponse;
  const bool media = type == kYRTPAudioRtpRecv || type == kYRTPOtherData || type == kYRTPVideoRtpRecv ||
                     type == kYRTPAudioRtcp || type == kYRTPVideoRtcp;
  if (!signalling && !media) return;
  YRTPPacketPtr packet = YRTPPacket::create();
  if (!packet->parseFrom(data, static_cast<size_t>(length), from)) {
    // A signalling packet that cannot be parsed is dropped without a trace; for media it is
    // counted and logged at a limited rate.
    if (!media) return;
    stats_->malformedPackets.fetch_add(1);
    uint64_t unlogged = 0;
    if (malformedLog_.note(now, unlogged))
      RORA_LOG_ERROR("Fail to deserialize RORA %s packet:%d%s",
                     type == kYRTPAudioRtcp || type == kYRTPVideoRtcp ? "rtcp" : "voice", length,
                     RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  bool queued = false;
  // Server answers and media have separate queues, so a burst of media cannot fill the space that
  // an answer needs. Media are also refused while networkQueueOpen_ is down, and such a packet
  // counts as dropped just like one that met a full queue.
  if (signalling) {
    if (receiveQueue_) queued = receiveQueue_->enqueue(ReceiveItem{packet, now});
  } else if (networkQueueOpen_.load() && networkQueue_) {
    queued = networkQueue_->enqueue(NetworkItem{packet, now, from});
  }
  if (!queued) {
    if (auto s = counters()) s->droppedItems.fetch_add(1);
    uint64_t unlogged = 0;
    if ((signalling ? droppedAnswerLog_ : droppedMediaLog_).note(now, unlogged))
      RORA_LOG_ERROR("Share screen: %s queue full, packet dropped%s", signalling ? "server" : "network",
                     RefusalLog::unloggedSuffix(unlogged).c_str());
  }
}

void ShareScreenPeer::onNetworkError(int error) { RORA_LOG("Network error:%d", error); }

// Of the received media only video RTCP has an effect: it goes to the session, whose estimate then
// sets the sending rate.
void ShareScreenPeer::handleNetworkItem(NetworkItem& item) {
  YRTPPacket& p = *item.packet;
  // Before the media are up there is nothing to feed (and no keys).
  if (!mediaReady_) return;
  if (p.msgType == kYRTPVideoRtpSend || p.msgType == kYRTPVideoRtpRecv) {
    if (srtp_) {
      // Works in place and returns the new length; a negative value means that the packet could
      // not be unprotected.
      const int length = srtp_->unprotect(p.payload, p.payloadLength);
      if (length < 0) return;
      p.payloadLength = length;
    }
    return;  // the share plays nothing
  }
  VideoRtpRtcp* session = session_.load();
  if (p.msgType != kYRTPVideoRtcp || !session) return;
  // Feedback counts only from the share's server (the group's share also wants its token): a
  // stranger's reports would steer the sender's rate.
  std::string host;
  int port = 0;
  currentServer(host, port);
  if (!sameEndpoint(item.from, host, port) || (!config_.meetingForm && p.token != token_.load())) {
    if (auto s = counters()) s->droppedPackets.fetch_add(1);
    return;
  }
  if (auto s = counters()) s->rtcpReceived.fetch_add(1);
  session->incomingRtcpPacket(item.packet.get());
}

// ------------------------------------------------------------------ capture

void ShareScreenPeer::startCapture() {
  // Runs on the worker as the action of kSspInitOk. It ends in kSspCaptureReady or
  // kSspCaptureFailed, and entering either runs the next action before this method returns.
  enterState(kSspCaptureStarting);
  const int fps = settings_.shrScreenFps;
  CaptureSelection selection;
  selection.name = config_.sourceId;
  selection.rtpTimestampMode = config_.rtpTimestampMode;
  selection.clockOffset = config_.clockOffset;
  // A windowId of -1 asks for a whole screen, found by sourceId; other values name one window.
  // Each branch resets the other capturer, so at most one of the two exists, and stopCapture
  // relies on that.
  if (config_.windowId == -1) {
    windowCapturer_.reset();
    desktopCapturer_ = std::make_unique<ROraDesktopCapturer>(this, this, true, captureOptions_);
    desktopCapturer_->setMeetingForm(config_.meetingForm);
    {
      // The exclusions are copied into the capturer here. setExcludedWindows only stores its
      // lists, so a change made during a share takes effect at the next start of a screen capture.
      std::lock_guard<std::mutex> g(excludedLock_);
      desktopCapturer_->setExcludedWindows(excludedTitles_, excludedIds_);
    }
    const bool selected = desktopCapturer_->selectScreen(selection);
    if (!selected) RORA_LOG_ERROR("Share screen: no screen \"%s\"", selection.name.c_str());
    if (!selected && config_.meetingForm) {
      // The meeting's share has nothing to show without its screen: it ends with 102, as for a
      // window that cannot be captured, rather than being reported as started.
      desktopCapturer_.reset();
      enterState(kSspCaptureFailed);
      return;
    }
    // The group's share starts all the same.
    desktopCapturer_->setFrameRate(fps);
    desktopCapturer_->start();
    screenCaptureStarted_ = true;
  } else {
    desktopCapturer_.reset();
    windowCapturer_ = std::make_unique<ROraWindowCapturer>(this, this, true, std::vector<std::string>(),
                                                           std::vector<int32_t>(), captureOptions_);
    // The chain stops at the first step that fails. The last test compares the window really
    // selected with the one asked for, so another window is not shared in its place.
    const bool selected =
        windowCapturer_->initialize(selection) && windowCapturer_->selectWindowById(config_.windowId) &&
        windowCapturer_->selectedWindowId() == config_.windowId;
    if (!selected) {
      // Nothing is shared: the share ends here with 102 rather than going on without a picture.
      windowCapturer_.reset();
      enterState(kSspCaptureFailed);
      return;
    }
    windowCapturer_->setFrameRate(fps);
    windowCapturer_->start();
  }
  enterState(kSspCaptureReady);
}

void ShareScreenPeer::setExcludedWindows(const std::vector<std::string>& titles, const std::vector<int32_t>& ids) {
  std::lock_guard<std::mutex> g(excludedLock_);
  excludedTitles_ = titles;
  excludedIds_ = ids;
}

std::vector<std::string> ShareScreenPeer::excludedTitles() const {
  std::lock_guard<std::mutex> g(excludedLock_);
  return excludedTitles_;
}

std::vector<int32_t> ShareScreenPeer::excludedIds() const {
  std::lock_guard<std::mutex> g(excludedLock_);
  return excludedIds_;
}

// Called on the worker, the thread that creates the capturers in startCapture, so the two cannot
// overlap. Calling it with no capturer only clears the flag.
void ShareScreenPeer::stopCapture() {
  screenCaptureStarted_ = false;
  if (desktopCapturer_) {
    desktopCapturer_->stop();
    desktopCapturer_->release();
    desktopCapturer_.reset();
  } else if (windowCapturer_) {
    windowCapturer_->stop();
    windowCapturer_->release();
    windowCapturer_.reset();
  }
}

// Only passes the news on; the share stays in its state until the owner calls stop.
void ShareScreenPeer::onWindowCaptureLost() {
  if (owner_) owner_->onSharedWindowClosed();
}

void ShareScreenPeer::onDesktopFrame(webrtc::DesktopFrame* frame) {
  if (owner_ && frame) owner_->onShareScreenFrame(*frame);
}

bool ShareScreenPeer::onCapturedFrame(webrtc::VideoFrame& frame, bool) {
  if (auto s = counters()) {
    s->capturedFrames.fetch_add(1);
    s->capturedWidth.store(frame.width());
    s->capturedHeight.store(frame.height());
  }
  return true;
}

// The capture starts before the media are built, so the first frames usually find mediaReady_ down
// and are dropped here.
void ShareScreenPeer::onFrameToEncode(webrtc::VideoFrame& frame) {
  if (!mediaReady_) return;
  WebRtcVideoCoding* coding = coding_.load();
  if (!coding) return;
  const int64_t begin = currentTimeMs();
  coding->encodeFrame(frame);
  if (auto s = counters()) {
    const int64_t took = currentTimeMs() - begin;
    s->encodeCallMs.fetch_add(took);
    int64_t longest = s->encodeCallMaxMs.load();
    // Raises the maximum without a lock. A failed exchange reloads longest: with 12 stored and 20
    // measured, 20 is written, but if another thread has put 25 there meanwhile, the loop ends and
    // 25 stays.
    while (took > longest && !s->encodeCallMaxMs.compare_exchange_weak(longest, took)) {
    }
  }
}

// Most counts are differences from the previous call, so each line describes the time since the
// last one. lineLock_ keeps two callers from mixing up their marks, but they would still share the
// interval between them.
std::string ShareScreenPeer::getStatsLine() {
  auto s = counters();
  if (!s) return std::string();
  std::lock_guard<std::mutex> g(lineLock_);
  LineMarks now;
  now.captured = s->capturedFrames.load();
  now.encoded = s->encodedFrames.load();
  now.rtpPackets = s->rtpPackets.load();
  now.rtpBytes = s->rtpBytes.load();
  now.rtcpReceived = s->rtcpReceived.load();
  now.retransmittedPackets = s->retransmittedPackets.load();
  now.retransmittedBytes = s->retransmittedBytes.load();
  now.encodeCallMs = s->encodeCallMs.load();
  now.keyFrames = s->keyFrames.load();
  now.deltaFrames = s->deltaFrames.load();
  now.deltaBytes = s->deltaBytes.load();
  const LineMarks& was = lineMarks_;
  const int encoded = static_cast<int>(now.encoded - was.encoded);
  // For example, encoded frames going from 300 to 330 while encodeCallMs goes from 4000 to 4450
  // gives 450 / 30 = 15 ms. With no new frames the average is 0, which also avoids a division by
  // zero.
  const int encodeAvg = encoded > 0 ? static_cast<int>((now.encodeCallMs - was.encodeCallMs) / encoded) : 0;
  // Reading the maximum resets it, so the next line shows the longest call of its own interval.
  const int encodeMax = static_cast<int>(s->encodeCallMaxMs.exchange(0));
  double fill = 0.0;
  {
    // The media stop clears the session under this lock before it deletes the controller.
    std::lock_guard<std::mutex> lock(sessionLock_);
    if (session_.load() && congestionController_) fill = congestionController_->GetCongestionWindowFillRatio();
  }
  auto layer = [](int i) { return static_cast<int>(VideoGlobalStats::screenLayerEncodeTime[i].average()); };
  // The round-trip samples (1, 2) run over the whole share; 3 and 4 have no source, nor have 7 and 8
  // (the module sends no RTX stream). 9 and 10 count the retransmissions.
  const std::string line = stringFormat(
      "[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d],[%d,%d,%d],[%d,%d,%d,%d,%d],[%d,%d,%d],[%d,%d,%.2lf]",
      s->rttSamples.average(), s->rttSamples.last(), 0, 0, static_cast<int>(now.rtpBytes - was.rtpBytes),
      static_cast<int>(now.rtpPackets - was.rtpPackets), 0, 0,
      static_cast<int>(now.retransmittedPackets - was.retransmittedPackets),
      static_cast<int>(now.retransmittedBytes - was.retransmittedBytes), static_cast<int>(now.captured - was.captured),
      s->capturedWidth.load(), s->capturedHeight.load(), encoded, s->encodedWidth.load(), s->encodedHeight.load(),
      encodeAvg, encodeMax, layer(0), layer(1), layer(2), static_cast<int>(s->networkBitrateBps.load() / 1000),
      static_cast<int>(s->targetBitrateBps.load() / 1000), fill);
  // Must follow the formatting: was is a reference to lineMarks_, and an earlier assignment would
  // turn the differences into zero.
  lineMarks_ = now;
  return line;
}

// ------------------------------------------------------------------ media

void ShareScreenPeer::failMedia(const char* why) {
  RORA_LOG_ERROR("Share screen media set-up failed: %s", why);
  errorCode_ = kShareErrorMediaSetup;
  enterState(kSspFailed);
}

// Leaves srtp_ empty both when no key is configured and when the key is refused. initMedia tells
// the two apart by looking at the key again.
void ShareScreenPeer::createAndInitSRTP() {
  srtp_.reset();
  if (settings_.srtpKey.empty()) return;
  auto srtp = std::make_unique<SrtpTransport>(0, settings_.srtpNoSeq, false);
  if (!srtp->setKeys(1, settings_.srtpKey, settings_.srtpKey)) {
    RORA_LOG_ERROR("createAndInitSRTP fail");
    return;
  }
  srtp_ = std::move(srtp);
  RORA_LOG("createAndInitSRTP success");
}

// Builds the sending chain on the worker, from the quality tables to the running encoder. It
// leaves through failMedia or through kSspSharing; the caller checks the state to learn which.
void ShareScreenPeer::initMedia() {
  enterState(kSspMediaStarting);
  const GroupVideoProfile& section = settings_.gcShrScreen;
  // Without a configured resolution, 1080 is used both to build the tables and as the encoder's
  // fixed resolution.
  const int height = settings_.minShrScreenRes > 0 ? settings_.minShrScreenRes : 1080;
  QualityTable server = buildShareScreenQualityTable(section, false, 0, height);
  QualityTable controller = buildShareScreenQualityTable(section, true, 0, height);
  if (controller.empty() || section.layers.empty()) {
    failMedia("no share-screen layers");
    return;
  }
  {
    // The report job and the quality decisions read copies of the tables from other threads, hence
    // the lock.
    std::lock_guard<std::mutex> lock(tablesLock_);
    serverTable_ = server;
    controllerTable_ = controller;
  }
  // The layers hold bit/s; the session and the encoder take kbit/s.
  const int startKbps = section.layers.back().minBitrate / 1000;
  const QualityBitrateRange range = qualityTableRange(controller, section.paddingRatio);
  settings_.minBitrate = range.minKbps;
  settings_.maxBitrate = range.maxKbps;

  createAndInitSRTP();
  if (!settings_.srtpKey.empty() && !srtp_) {
    // A configured key that does not take would send the screen in the clear.
    failMedia("SRTP");
    return;
  }

  // Created before the threads that report the target bitrate to it.
  // The meeting's share runs the meeting timing and starts at its top quality (partners never
  // ask a share for its video): Options::meeting() is what the meeting's own controller class
  // runs, which only adds the meeting's names for the same operations.
  qualityController_ = std::make_unique<GroupCallQualityController>(
      this, config_.meetingForm ? GroupCallQualityController::Options::meeting()
                                : GroupCallQualityController::Options::group());
  congestionProcessThread_ = webrtc::ProcessThread::Create("SSPCongestionControllerProcessThread");
  congestionProcessThread_->Start();
  videoCoding_ = std::make_unique<WebRtcVideoCoding>(static_cast<webrtc::CallType>(settings_.groupcall.kind),
                                                     nullptr, nullptr);
  congestionController_ = std::make_unique<webrtc::cc::CongestionController>(
      congestionProcessThread_.get(), nullptr, this, nullptr, kCongestionMode,
      config_.olderCongestion ? webrtc::cc::CongestionController::Environment::olderEngine()
                              : webrtc::cc::CongestionController::Environment());
  VideoRtpRtcp::Config config;
  config.processThread = congestionProcessThread_.get();
  config.congestionController = congestionController_.get();
  config.videoCoding = videoCoding_.get();
  config.callType = section.kind;
  config.keepStartOnZero = config_.meetingForm;
  // The session is given plain pointers to the process thread, the congestion controller and the
  // video coding, so these must outlive it; stopPeer deletes it before them.
  videoRtpRtcp_ = std::make_unique<VideoRtpRtcp>(config);
  videoRtpRtcp_->setCallback(this);
  videoRtpRtcp_->setLocalSsrc(static_cast<uint32_t>(peerId_.load()));
  videoCoding_->setRtpRtcpModule(videoRtpRtcp_->payloadRouter());
  videoCoding_->registerCallback(this);
  videoCoding_->setMaxPayloadSize(static_cast<size_t>(maxPacketSize_.load()));
  // These two pointers are what the other threads test before they use the encoder or the session,
  // so they are set only after both objects are connected to each other and to their callbacks.
  coding_ = videoCoding_.get();
  session_ = videoRtpRtcp_.get();

  // From here on the coding's process thread calls the quality controller, which therefore has to
  // be deregistered before it is deleted.
  videoCoding_->getProcessThread()->RegisterModule(qualityController_.get());

  congestionController_->SetPacingFactor(settings_.gccPacingFactor);
  congestionController_->SetCwndMs(settings_.gccCwndMs);
  congestionController_->EnablePacketLossTracker(settings_.gccPlt);
  congestionController_->SignalNetworkState(0);
  videoRtpRtcp_->setBitrateLimit(range.minKbps, startKbps, range.maxKbps);
  if (config_.meetingForm && !controller.empty())
    qualityController_->setupConfigs(controller, section.maxEncodeAllowMs, section.maxDecodeAllowMs,
                                     controller.back().qualityId);
  else
    qualityController_->setupConfigs(controller, section.maxEncodeAllowMs, section.maxDecodeAllowMs);
  videoCoding_->setFixedResolution(height, true);

  WebRtcVideoCoding::EncoderParams p;
  p.width = 0;
  p.height = 0;
  p.qpMin = 28;
  p.qpMax = 34;
  p.x264Preset = "ultrafast";
  // x264 accepts several tunes joined by a plus sign. zerolatency switches off lookahead and
  // B-frames, which would hold back the live picture.
  p.x264Tune = "film+zerolatency+fastdecode";
  p.x265Preset.clear();
  p.x265Tune.clear();
  p.maxBitrate = range.maxKbps;
  p.minBitrate = range.minKbps;
  p.startBitrate = 500;
  p.hevcMaxBitrate = 0;
  p.hevcMinBitrate = 0;
  p.hevcStartBitrate = 0;
  p.maxFramerate = settings_.codecMaxFps;
  p.encodeThreads = settings_.encodeThread;
  p.timebaseEncoding = settings_.timebaseEncoding;
  p.frameDropper = false;
  p.minVideoDelayMs = settings_.minVideoDelayMs;
  p.maxVideoDelayMs = settings_.maxVideoDelayMs;
  p.hwVideoEncoder = settings_.hwVideoEncoder;
  p.videoFec = false;
  p.rateControl = settings_.rateControl;
  p.videoEncoderFb = settings_.videoEncoderFb;
  p.incResTime = settings_.incResTime;
  p.codec = settings_.groupcall.codec;
  p.socHwSupport = settings_.socHwSupport ? 1 : 0;
  p.hevcEncoderMode = 0;
  p.hevcDecoderMode = 0;
  p.removeUnusedReceiver = settings_.removeUnusedReceiver;
  p.layers.temporalLayers = section.temporalNum;
  p.layers.spatialLayers = section.layerCount;
  p.layers.layers = encoderLayers(section);
  videoCoding_->setEncoderParams(p);
  if (!videoCoding_->initEncoder()) RORA_LOG_ERROR("Share screen: the encoder did not start");

  VideoRtpRtcp::BweParams bwe;
  bwe.rtcpTimeoutMs = settings_.noRtcpDecBwTime;
  bwe.decreaseByStep = settings_.noRtcpDecByStep;
  bwe.holdThresholdKbps = settings_.vidThresholdBitrate;
  bwe.stableTimeMs = settings_.vidStableTimeMs;
  bwe.holdTimeMs = settings_.vidThresholdTimeMs;
  bwe.holdToInc = settings_.vidBwHoldToInc;
  bwe.holdToIncThreshold = settings_.vidBwHldToIncThreshold;
  bwe.bweLimitRate = settings_.vidBweLimitRate;
  bwe.bweLimitThreshold = settings_.vidBweLimitThreshold;
  bwe.bweMinResetMs = settings_.vidBweMinResetMs;
  bwe.suspendThresholdKbps = 0;
  bwe.suspendTimeMs = 0;
  bwe.resumeTimeMs = 0;
  bwe.nackOffTimeMs = settings_.vieEmptyOffNackTimeMs;
  bwe.subtractNackOverhead = true;
  videoRtpRtcp_->setBweParams(bwe);
  // Registers the codec settings as they stand after setEncoderParams and initEncoder, so it
  // cannot move above them.
  videoRtpRtcp_->registerPayload(videoCoding_->getCodecSettings());
  videoRtpRtcp_->disableBitrateHold();
  videoCoding_->start();
  // Comes last because its action schedules the periodic jobs and tells the owner that the share
  // has started.
  enterState(kSspSharing);
}

// Undoes initMedia: first the pointers seen by other threads, then the threads, then the objects
// from user to used. Whatever was not built is skipped, so it also cleans up after a failed
// set-up.
void ShareScreenPeer::stopPeer() {
  mediaReady_ = false;
  {
    // OnNetworkChanged holds this lock for the whole of its call into the session. Once the
    // pointer is cleared here, no such call is still running and no later one can begin.
    std::lock_guard<std::mutex> lock(sessionLock_);
    session_ = nullptr;
  }
  coding_ = nullptr;
  RORA_LOG("Stop _congestionProcessThread...");
  if (congestionProcessThread_) congestionProcessThread_->Stop();
  RORA_LOG("Stop _videoCoding...");
  if (videoCoding_) videoCoding_->stop();
  RORA_LOG("Stop DeRegisterModule _qualityController...");
  if (qualityController_) {
    if (videoCoding_) videoCoding_->getProcessThread()->DeRegisterModule(qualityController_.get());
    qualityController_.reset();
  }
  // The coding still refers to the session's payload router, so the link is cut before the session
  // is deleted.
  if (videoCoding_) videoCoding_->setRtpRtcpModule(nullptr);
  videoRtpRtcp_.reset();
  videoCoding_.reset();
  congestionController_.reset();
  congestionProcessThread_.reset();
  srtp_.reset();
  RORA_LOG("Stop peer done !");
}

// Wraps one RTP or RTCP packet in a YRTP packet and sends it to the default address. Returns the
// payload bytes sent, or -1 if the packet was dropped, and both outcomes are counted.
int64_t ShareScreenPeer::sendMedia(bool rtcp, const uint8_t* data, size_t length) {
  if (static_cast<int>(length) > maxPacketSize_.load()) {
    RORA_LOG_ERROR("Too large %s video data size:%d", rtcp ? "RTCP" : "RTP", static_cast<int>(length));
    if (auto s = counters()) s->droppedPackets.fetch_add(1);
    return -1;
  }
  YRTPPacketPtr packet = YRTPPacket::create();
  packet->setVideoMedia(false, 0, token_.load(), false, rtcp);
  bool ok = packet->setPayload(data, length);
  if (ok && !rtcp && srtp_) {
    // Protection happens in place and can make the payload longer, since SRTP appends an
    // authentication tag, so the buffer's full capacity is passed along. If it adds 10 bytes to a
    // payload of 1000, the packet carries 1010, and that is also the number counted.
    const int protectedLength = srtp_->protect(packet->payload, packet->payloadLength, YRTPPacket::kMaxPayloadSize);
    ok = protectedLength >= 0;
    if (ok) packet->payloadLength = protectedLength;
  }
  uint8_t buffer[kYRTPBufferSize];
  int32_t size = 0;
  if (ok) {
    size = packet->serializeTo(buffer, kYRTPBufferSize);
    ok = size > 0;
  }
  // No lock is held while the packet is protected and serialised; udpLock_ covers only the test
  // for the thread and the send.
  if (ok) {
    std::lock_guard<std::mutex> lock(udpLock_);
    ok = udpIOThread_ && udpIOThread_->sendDataDefault(buffer, size, true, rtcp ? kUdpKindRtcp : kUdpKindRtp);
  }
  auto s = counters();
  if (!ok) {
    if (s) s->sendFailures.fetch_add(1);
    // A refused or lost link fails every packet sent: a line a second at most.
    uint64_t unlogged = 0;
    if (sendFailureLog_[rtcp ? 1 : 0].note(currentTimeMs(), unlogged))
      RORA_LOG_ERROR("Fail to send %s video packet:%d%s", rtcp ? "RTCP" : "RTP",
                     static_cast<int>(packet->encodedSize()), RefusalLog::unloggedSuffix(unlogged).c_str());
    return -1;
  }
  const int64_t sent = static_cast<int64_t>(packet->payloadLength);
  if (s) {
    if (rtcp) {
      s->rtcpPackets.fetch_add(1);
    } else {
      s->rtpPackets.fetch_add(1);
      s->rtpBytes.fetch_add(sent);
    }
  }
  return sent;
}

// sendMedia has already counted the packet among the RTP packets, so a retransmission shows up in
// both figures; the retransmitted ones are a part of the total, not an addition to it.
void ShareScreenPeer::onSendVideoRtp(const uint8_t* data, size_t length, const webrtc::PacketOptions& options) {
  const int64_t sent = sendMedia(false, data, length);
  if (sent < 0) return;
  auto s = counters();
  if (!s) return;
  if (options.is_retransmit) {
    s->retransmittedPackets.fetch_add(1);
    s->retransmittedBytes.fetch_add(sent);
  }
}

void ShareScreenPeer::onSendVideoRtcp(const uint8_t* data, size_t length) { sendMedia(true, data, length); }

void ShareScreenPeer::onKeyFrameRequest(uint32_t) {}

void ShareScreenPeer::onVideoRtt(int64_t rttMs) {
  // Limited before the cast, because a value above INT32_MAX would not survive the conversion to
  // 32 bits.
  if (auto s = counters()) s->rttSamples.add(static_cast<int32_t>(std::min<int64_t>(rttMs, INT32_MAX)));
}

// exchange stores the new target and returns the one before it in a single step; the first call of
// a session returns 0.
uint32_t ShareScreenPeer::onVideoTargetBitrate(uint32_t bps) {
  uint32_t previous = 0;
  if (auto s = counters()) previous = s->targetBitrateBps.exchange(bps);
  return previous;
}

void ShareScreenPeer::onVideoNetworkChanged(uint32_t bitrateBps, uint8_t, int64_t, float) {
  if (GroupCallQualityController* q = qualityController_.get()) q->onBitrateChanged(bitrateBps);
}

// Goes to the session, unlike handleKeyFrameJob, which asks the share's own encoder for a key
// frame.
void ShareScreenPeer::requestKeyFrame() {
  if (VideoRtpRtcp* session = session_.load()) session->requestKeyFrame();
}

void ShareScreenPeer::resendPackets(const uint16_t* sequenceNumbers, uint16_t count) {
  if (!settings_.videoNack) return;
  if (VideoRtpRtcp* session = session_.load()) session->sendNack(sequenceNumbers, count);
}

void ShareScreenPeer::onEncodedImage(const webrtc::EncodedImage& image) {
  auto s = counters();
  if (!s) return;
  s->encodedFrames.fetch_add(1);
  if (image._frameType == webrtc::kVideoFrameKey) {
    s->keyFrames.fetch_add(1);
    s->lastKeyFrameBytes.store(static_cast<int64_t>(image._length));
  } else {
    s->deltaFrames.fetch_add(1);
    s->deltaBytes.fetch_add(static_cast<int64_t>(image._length));
  }
  // An image without a size leaves the last known size in the statistics instead of overwriting it
  // with 0.
  if (image._encodedWidth > 0) {
    s->encodedWidth.store(static_cast<int32_t>(image._encodedWidth));
    s->encodedHeight.store(static_cast<int32_t>(image._encodedHeight));
  }
}

void ShareScreenPeer::OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) {
  if (auto s = counters()) s->networkBitrateBps.store(bitrateBps);
  // Held through the call so that stopPeer cannot delete the session underneath it. std::mutex is
  // not recursive, so nothing the session calls back from here may take sessionLock_ again;
  // getStatsLine, for one, does.
  std::lock_guard<std::mutex> lock(sessionLock_);
  if (VideoRtpRtcp* session = session_.load()) session->OnNetworkChanged(bitrateBps, fractionLoss, rttMs);
}

// ------------------------------------------------------------------ quality decisions

void ShareScreenPeer::OnRequestVideoQualitySending(QualityId qualityId) {
  RORA_LOG("OnRequestVideoQualitySending: qualityId=%d", qualityId);
  if (WebRtcVideoCoding* coding = coding_.load()) coding->setSendQuality(qualityId);
}

// Turns a quality decision into bitrate limits for the session, using the row of that quality in
// the controller's table.
void ShareScreenPeer::OnRequestVideoQualitySendingLimit(QualityId qualityId, int32_t reasons) {
  RORA_LOG("OnRequestVideoQualitySendingLimit: qualityId=%d, reason=%d", qualityId, reasons);
  const QualityBitrateRange range =
      qualityTableRange(controllerQualityTable(), settings_.gcShrScreen.paddingRatio, qualityId);
  // The reasons must equal kPartnerUp exactly; combined with another reason the change takes the
  // normal way. In the fast case the encoder is switched at once and the start rate is put at the
  // top of the range.
  const bool fast = settings_.fastVQR && reasons == GroupCallQualityController::kPartnerUp;
  if (fast) OnRequestVideoQualitySending(qualityId);
  VideoRtpRtcp* session = session_.load();
  // A quality without a usable range leaves the previous limits in force.
  if (!session || range.minKbps == 0 || range.maxKbps < range.minKbps) return;
  // For a range of 600 to 1500 kbit/s the fast case passes 600, 1500, 1500 and the normal case
  // 600, 0, 1500.
  session->setBitrateLimit(range.minKbps, fast ? range.maxKbps : 0, range.maxKbps);
}

void ShareScreenPeer::OnRequestVideoQualityReceivingLimit(uint8_t level) {
  RORA_LOG("OnRequestVideoQualityReceivingLimit: vq=%d", level);
}

}  // namespace groupcall
}  // namespace rora
