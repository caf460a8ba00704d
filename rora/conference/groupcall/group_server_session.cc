// The group call controller's relay server: server lists, echo rating, init with retries and TCP
// fallback, keep-alive, ping, address change after roaming, end requests and the network probe.
#include <arpa/inet.h>

#include <algorithm>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace groupcall {
namespace {

std::string dottedAddress(uint32_t networkOrder) {
  in_addr a;
  a.s_addr = networkOrder;
  char buf[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return buf;
}

std::string nowText() { return intToString(static_cast<int>(currentTimeMs())); }

}  // namespace

// Empty probe operations of the engine runtime: nothing sent, nothing received.
struct ProbeResult {
  int sent = 0;
  int received = 0;
  int totalRtt = 0;
  std::string text;
};
// With the default result _statsJob adds no round trip and books a loss of 0, because it tests
// sent and received before it divides by them.
static ProbeResult networkProbe(const std::string&, int, int, int, int) { return ProbeResult(); }
static ProbeResult networkPortProbe(const std::string&, int, int, int, int) { return ProbeResult(); }

// An invalid server is dropped without a word in the log. With checkDuplicate the address, port
// and type must all match for a server to count as known, so the same host can stand once for UDP
// and once for TCP.
void GroupCallController::AddServer(const GroupServerInfo& server, bool checkDuplicate) {
  StateScope l(&stateLock_);
  if (!server.isValid()) return;
  if (checkDuplicate) {
    for (const auto& s : candidates_)
      if (s.rtpIp == server.rtpIp && s.rtpPort == server.rtpPort && s.type == server.type) return;
  }
  candidates_.push_back(server);
  // Refreshes the copies that isServerSender reads, or packets from the new server would not be
  // recognised. The call takes stateLock_ a second time on this thread, so that lock has to be
  // re-entrant.
  _setCallServers();
  RORA_LOG("AddServer: %s", server.toString().c_str());
}

// These servers wait apart from candidates_: they get no echo requests and reach the init list
// only through _handleInitYRTPTimeout. No copy for the sender checks is made from this list, hence
// no _setCallServers here.
void GroupCallController::AddTCPServer(const GroupServerInfo& server, bool checkDuplicate) {
  StateScope l(&stateLock_);
  if (!server.isValid()) return;
  if (checkDuplicate) {
    for (const auto& s : tcpServers_)
      if (s.rtpIp == server.rtpIp && s.rtpPort == server.rtpPort && s.type == server.type) return;
  }
  tcpServers_.push_back(server);
  RORA_LOG("AddTCPServer: %s", server.toString().c_str());
}

// A server already in the list is left as it is, so an answer it has given is not lost when it is
// added again. The refresh at the end lets media from the new entry pass isCallServer before its
// answer has been handled.
void GroupCallController::addServerToInit(const GroupServerInfo& server) {
  StateScope l(&stateLock_);
  if (!server.isValid()) return;
  for (const auto& s : initList_)
    if (s.sameServer(server)) return;
  RORA_LOG("addServerToInit: %s : echo = %s", server.toString().c_str(), server.echoText().c_str());
  initList_.push_back(server);
  _setCallServers();
}

// With an empty init list this starts an echo round instead; when that round ends,
// _handleSelectServersTimeout adds the best server and calls this method again. With a filled list
// it resets the retry state, sends the first requests and starts the one-second timer.
void GroupCallController::_doInitYRTP() {
  RORA_LOG("_doInitYRTP rtp =%d", static_cast<int>(initList_.size()));
  if (initList_.empty()) {
    _sendEchoRequests();
    return;
  }
  initDurationWatch_.reset();
  initDurationWatch_.start();
  initTriesMax_ = config_.maxRetryInitYRTP;
  // The first send is not counted as a try. With a maximum of 5, requests leave at 0, 1, 2, 3 and
  // 4 seconds, and the fifth time-out reports the failure at 5 seconds.
  initTries_ = 0;
  initFailed_ = false;
  _sendInitRequests();
  schedule(Job::oneShot(1000, &GroupCallController::_handleInitYRTPTimeout, this));
}

// Gives each request a number that tells both server and round: base + place in candidates_ *
// echoStep_ + round. With base 100, echoStep_ 3 and two candidates the range is 100 up to but not
// including 106, and the second server gets 103, 104 and 105.
void GroupCallController::_sendEchoRequests() {
  const uint32_t base = static_cast<uint32_t>(nextEchoBase_);
  const uint32_t span = static_cast<uint32_t>(candidates_.size()) * static_cast<uint32_t>(echoStep_);
  echoFirst_ = base;
  echoEnd_ = base + span;
  for (auto& c : candidates_) c.clearEcho();
  // The sends walk a copy, so a server added to candidates_ meanwhile neither disturbs the loop
  // nor takes a number outside the range.
  const GroupServerList targets = candidates_;
  for (int round = 0; round < echoStep_; ++round) {
    // Both ends are zero once _handleSelectServersTimeout has closed the round; the remaining
    // requests would then serve no selection. An empty candidate list with base 0 ends here too.
    if (echoFirst_ == 0 && echoEnd_ == 0) break;
    for (size_t i = 0; i < targets.size(); ++i) {
      auto p = YRTPPacket::create();
      p->setEchoRequest(static_cast<int32_t>(base + i * static_cast<uint32_t>(echoStep_) + static_cast<uint32_t>(round)),
                        nowText());
      if (peer_) peer_->sendPacketTo(p, targets[i].rtpIp, targets[i].rtpPort);
    }
  }
  // The next round starts where this one ends, provided another range of the same size stays below
  // 19999; otherwise numbering returns to 0. With a span of 6, base 19986 gives 19998 and so 19992
  // next, while base 19987 gives 19999 and so 0.
  nextEchoBase_ = base + 2 * span < 19999u ? static_cast<int32_t>(base + span) : 0;
  schedule(Job::oneShot(static_cast<uint32_t>(echoWindowMs_), &GroupCallController::_handleSelectServersTimeout, this));
}

// Ends the echo round: rates the candidates, puts the best one on the init list and starts the
// init. It does nothing if the call is already confirmed, has left the two connecting states, or
// has an init list filled by other means. stateLock_ is taken before serverLock_; keep that order
// wherever both are needed.
void GroupCallController::_handleSelectServersTimeout() {
  StateScope l(&stateLock_);
  rtc::CritScope s(&serverLock_);
  RORA_LOG("_handleSelectServersTimeout");
  if (state_ == CONFIRMED || !initList_.empty()) return;
  if (state_ != INCOMING && state_ != CONNECTING) return;
  // The echo numbers point at places in candidates_, so the range is closed before the sort below
  // moves the entries.
  echoFirst_ = echoEnd_ = 0;
  echoData_.clear();
  const int n = static_cast<int>(candidates_.size());
  for (int i = 0; i < n; ++i) {
    GroupServerInfo& c = candidates_[static_cast<size_t>(i)];
    // The meeting servers weigh the round trip against 1 s, the group servers against 2 s.
    c.rating = echoSelectionRating(echoStep_, echoNeeded_, c.echoReplies, static_cast<int>(c.echoTotalRtt), i, n,
                                   flavor_ == Flavor::Meeting ? 1000 : 2000);
  }
  // The results are copied before the sort, so echoData_ keeps the order in which the servers were
  // listed.
  for (const auto& c : candidates_) {
    RORA_LOG("Server: %s Result : %s ", c.toString().c_str(), c.echoText().c_str());
    echoData_.push_back(c);
  }
  // Highest rating first. The sort is stable, so servers with equal ratings stay in their listed
  // order and the earlier one wins.
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const GroupServerInfo& a, const GroupServerInfo& b) { return a.rating > b.rating; });
  if (candidates_.empty()) return;
  addServerToInit(candidates_.front());
  _doInitYRTP();
}

// The text is one raw byte, 1 for camera on and 0 for off. The count constructor is needed because
// a string built from the literal "\x00" would be empty.
std::string GroupCallController::meetingVideoText() const {
  return std::string(1, !isCameraVideoOff() ? '\x01' : '\x00');
}

// Also used for the retries: servers that have answered are skipped, so a repeat goes just to the
// silent ones. The loop walks a copy because a send can end in handleInitYRTPFailed or in the
// peer, and a change to the list there must not break the iteration.
void GroupCallController::_sendInitRequests() {
  if (initList_.empty()) return;
  const GroupServerList targets = initList_;
  for (const auto& s : targets)
    if (s.isValid() && !s.answered()) _sendRequestYRTPInit(s);
}

void GroupCallController::_sendRequestYRTPInit(const GroupServerInfo& server) {
  if (!server.isValid()) return;
  if (callType_ != 2) {
    // Only the simulcast forwarding call type has an init exchange.
    if (!initFailed_) {
      RORA_LOG_ERROR("Init YRTP refused: call type %d is not supported", callType_);
      handleInitYRTPFailed(-98);
    }
    return;
  }
  const std::string session = getSession();
  // The log shows whether a session exists but not its text. Keep it masked when changing this
  // line.
  RORA_LOG_FILE("Send request init YRTP to %s server: %s--userId:%d--roomId:%d--session:%s--debugLoopback:%d",
                flavor_ == Flavor::Meeting ? "KESTRO Meeting" : "GroupCall", server.rtpAddressText().c_str(), userId_, callId_, session.empty() ? "" : "***",
                debugLoopback_ ? 1 : 0);
  // Built by length because zero bytes are part of the content. With the camera on and no loopback
  // the bytes are 0, 3, 1, 1.
  std::string flags(4, '\0');
  flags[0] = debugLoopback_ ? 1 : 0;
  flags[1] = 3;
  flags[2] = !isCameraVideoOff() ? 1 : 0;
  flags[3] = 1;
  auto p = YRTPPacket::create();
  if (flavor_ == Flavor::Meeting)
    p->setMeetingInitRequest(userId_, callId_, isHost_, session, debugLoopback_, meetingVideoText());
  else
    p->setInitRequest(userId_, callId_, isHost_, session, debugLoopback_ ? 1 : 0, flags);
  // Type 1 is a TCP relay: the connection is requested before the packet is handed over. If TCP is
  // not enabled nothing is sent to it, yet the retry timer keeps counting.
  if (server.type != 1) {
    if (peer_) peer_->sendPacketTo(p, server.rtpIp, server.rtpPort);
  } else if (config_.supportTCP > 0 && peer_) {
    peer_->connectWithTCPServer(server);
    peer_->sendPacketTCP(p, 0);
  }
}

// One link of a chain of one-shot timers: it schedules the next link itself, and the chain ends
// when it returns early. That happens on success, on a recorded failure, or when the call leaves
// INCOMING and CONNECTING.
void GroupCallController::_handleInitYRTPTimeout() {
  ++jobsEntered_;
  StateScope l(&stateLock_);
  if (initFailed_ || (state_ != INCOMING && state_ != CONNECTING) || inited_) return;
  ++initTries_;
  RORA_LOG("_handleInitYRTPTimeout %d", initTries_);
  if (initTries_ >= initTriesMax_) {
    handleInitYRTPFailed(-99);
    return;
  }
  // The equality makes the TCP fallback join at one particular try. With timeTryTCP 3 and a
  // maximum of 5 the first TCP server is asked at 3 and 4 seconds, alongside the UDP servers still
  // silent. A timeTryTCP at or above the maximum is never reached, as the failure check comes
  // first.
  if (peer_ && config_.supportTCP > 0 && initTries_ == config_.timeTryTCP && !tcpServers_.empty())
    addServerToInit(tcpServers_.front());
  _sendInitRequests();
  schedule(Job::oneShot(1000, &GroupCallController::_handleInitYRTPTimeout, this));
}

// Picks one of the servers that answered. The first answer in list order stands unless a later one
// brings a token and the chosen one has none or runs over TCP. For example, TCP with token 7
// followed by UDP with token 9 gives the UDP server, while two UDP servers with tokens leave the
// first.
void GroupCallController::_handleInitYRTPSuccessful() {
  int chosen = -1;
  for (size_t i = 0; i < initList_.size(); ++i) {
    const GroupServerInfo& s = initList_[i];
    if (!s.answered()) continue;
    if (chosen < 0) {
      chosen = static_cast<int>(i);
      continue;
    }
    const GroupServerInfo& c = initList_[static_cast<size_t>(chosen)];
    if (s.token != 0 && (c.token == 0 || c.type == 1)) chosen = static_cast<int>(i);
  }
  RORA_LOG("_handleInitYRTPSuccessful index = %d, size = %d", chosen, static_cast<int>(initList_.size()));
  if (chosen < 0) return;
  const GroupServerInfo server = initList_[static_cast<size_t>(chosen)];
  // The chosen server refused. initFailed_ is set before the callback, and it also stops the chain
  // of _handleInitYRTPTimeout.
  if (server.resultCode != 0) {
    initFailed_ = true;
    if (state_ != CONFIRMED) {
      RORA_LOG_ERROR("Init YRTP Failed resCode = %d", server.resultCode);
      if (GroupCallback* app = app_.load()) app->onInitYrtpFailed(server.resultCode);
    }
    return;
  }
  // Must come before inited_ is set: once that is true the keep-alive sends token_ to the current
  // server, and both are filled in here.
  _updateAddressSocket(server);
  inited_ = true;
  initDurationWatch_.stop();
  if (stats_) stats_->initDurationMs = static_cast<uint32_t>(initDurationWatch_.elapsedMs());
  const uint32_t period = static_cast<uint32_t>(config_.pingAlivePeriod > 0 ? config_.pingAlivePeriod : 5000);
  schedule(Job::periodic(period, period, &GroupCallController::_keepAliveJob, this));
  if (GroupCallback* app = app_.load()) app->onInitYrtpWithServer(current_.rtpAddressText(), current_.rtcpAddressText());
}

// Makes a server the current one. current_ and token_ are stored first, because _setCallServers
// copies current_ and the overload without arguments derives the transport from it. An invalid
// server leaves everything unchanged.
void GroupCallController::_updateAddressSocket(const GroupServerInfo& server) {
  if (!server.isValid()) return;
  current_ = server;
  current_.clearEcho();
  token_ = server.token;
  _setCallServers();
  _updateAddressSocket();
}

// Copies the servers that the sender checks need, so that these can run under callServersLock_
// alone and never wait for stateLock_. Call it after a change to current_, updateTarget_,
// initList_ or candidates_, or the checks go on using the old servers. Lock order is stateLock_,
// then callServersLock_.
void GroupCallController::_setCallServers() {
  StateScope l(&stateLock_);
  std::lock_guard<std::mutex> g(callServersLock_);
  callServer_ = current_;
  moveTarget_ = updateTarget_;
  // The server's answer and its first media are handled on two queues: media from a server the init
  // went to counts until the answer makes one of them current. TCP media is taken by connection.
  initTargets_.clear();
  if (!current_.isValid())
    for (const auto& s : initList_)
      if (s.type != 1) initTargets_.push_back(s);
  listedServers_.clear();
  for (const auto& s : candidates_)
    if (s.type != 1) listedServers_.push_back(s);
}

// The target of a move counts only while updateState_ is 1, so its copy may stay in place after
// the move has ended. Both the RTP and the RTCP endpoint of a server match.
bool GroupCallController::isCallServer(const sockaddr_storage& from) const {
  auto matches = [&from](const GroupServerInfo& s) {
    return sameEndpoint(from, s.rtpIp, s.rtpPort) || sameEndpoint(from, s.rtcpIp, s.rtcpPort);
  };
  std::lock_guard<std::mutex> g(callServersLock_);
  return matches(callServer_) || (updateState_ == 1 && matches(moveTarget_)) ||
         std::any_of(initTargets_.begin(), initTargets_.end(), matches);
}

bool GroupCallController::isServerSender(const sockaddr_storage& from) const {
  // Has to run before the lock below: isCallServer takes callServersLock_ itself, and std::mutex
  // cannot be taken twice by one thread.
  if (isCallServer(from)) return true;
  std::lock_guard<std::mutex> g(callServersLock_);
  return std::any_of(listedServers_.begin(), listedServers_.end(), [&from](const GroupServerInfo& s) {
    return sameEndpoint(from, s.rtpIp, s.rtpPort) || sameEndpoint(from, s.rtcpIp, s.rtcpPort);
  });
}

bool GroupCallController::hasIPv6Server() const {
  StateScope l(&stateLock_);
  auto v6 = [](const GroupServerInfo& s) {
    return addressFamilyOf(s.rtpIp) == kFamilyIPv6 || addressFamilyOf(s.rtcpIp) == kFamilyIPv6;
  };
  return std::any_of(candidates_.begin(), candidates_.end(), v6);
}

// Without a peer even transport_ keeps its old value. Otherwise transport_ follows the type of the
// current server, and sendToCurrent goes by it from then on.
void GroupCallController::_updateAddressSocket() {
  StateScope l(&stateLock_);
  if (!peer_) return;
  transport_ = current_.type == 1 ? 1 : 0;
  RORA_LOG("_updateAddressSocket server = %s", current_.toString().c_str());
  peer_->addServerAddress(current_);
}

void GroupCallController::_keepAliveJob() {
  ++jobsEntered_;
  _sendRequestYRTPUpdateServer();
}

// The periodic job goes on firing after a disconnect, and this check makes it harmless. token_ is
// the one the current server gave in its answer.
void GroupCallController::_sendRequestYRTPUpdateServer() {
  StateScope l(&stateLock_);
  if (!inited_ || state_ == DISCONNECT) return;
  std::string flags(3, '\0');
  flags[0] = debugLoopback_ ? 1 : 0;
  flags[1] = 3;
  flags[2] = !isCameraVideoOff() ? 1 : 0;
  auto p = YRTPPacket::create();
  if (flavor_ == Flavor::Meeting)
    p->setMeetingAliveRequest(userId_, callId_, token_, isHost_, getSession(), debugLoopback_, meetingVideoText());
  else
    p->setUpdateServerRequest(userId_, callId_, token_, isHost_ ? 1 : 0, getSession(), debugLoopback_ ? 1 : 0, flags);
  sendToCurrent(p);
}

void GroupCallController::sendToCurrent(const YRTPPacketPtr& packet) {
  if (!peer_) return;
  if (transport_ == 1)
    peer_->sendPacketTCP(packet, 0);
  else
    peer_->sendPacket(packet, 0);
}

// Closes the previous ping round and opens the next. A slot with 2 replies and 130 ms in total
// adds 65 to rttTracker_; a slot without replies adds nothing. A ring index of -1 stands for no
// round yet and becomes 0 below.
void GroupCallController::_pingJob() {
  ++jobsEntered_;
  StateScope l(&stateLock_);
  if (state_ != CONFIRMED) return;
  if (ringIndex_ >= 0 && ringIndex_ <= 4) {
    const PingSlot& slot = ring_[ringIndex_];
    if (slot.replies > 0 && slot.totalRtt != 0)
      rttTracker_.add(static_cast<int32_t>(slot.totalRtt / static_cast<uint32_t>(slot.replies)));
  }
  ringIndex_ = (ringIndex_ + 1) % 5;
  ring_[ringIndex_] = PingSlot();
  // The number range is set before the packets leave, so that it already covers them when a reply
  // arrives. With nextPingSeq_ at 40 it is 40 up to but not including 42.
  pingFirst_ = static_cast<uint32_t>(nextPingSeq_);
  pingEnd_ = pingFirst_ + 2;
  for (int i = 0; i < 2; ++i) {
    auto p = YRTPPacket::create();
    p->setEchoRequest(nextPingSeq_++, nowText());
    sendToCurrent(p);
  }
}

// Grades the connection from 1 to 5: 1 before any round, 2 without a measured reply, 3 from 2000
// ms, 4 with one reply or above 300 ms, 5 otherwise. The limits apply to the sum of the round, so
// two replies of 150 ms each still give 5.
int GroupCallController::pingQualityLevel() const {
  StateScope l(&stateLock_);
  if (ringIndex_ < 0 || ringIndex_ > 4) return 1;
  const PingSlot* slot = &ring_[ringIndex_];
  // The current round may be too young to have a reply, so the one before it is used; adding 4
  // modulo 5 steps back by one, from 0 to 4.
  if (slot->replies == 0) slot = &ring_[(ringIndex_ + 4) % 5];
  const uint32_t total = slot->replies > 0 ? slot->totalRtt : 0;
  if (slot->replies == 0 || total == 0) return 2;
  if (total >= 2000) return 3;
  if (slot->replies < 2 || total > 300) return 4;
  return 5;
}

// An address of 0 is also a change: the app and the peer are told, but no request is sent and the
// roaming count stays. The request follows when a later call sees a real address.
void GroupCallController::checkRoaming() {
  const uint32_t ip = peer_ ? peer_->getLocalIPv4() : 0;
  if (ip == lastLocalIPv4_) return;
  RORA_LOG("Roaming IP to %s", dottedAddress(ip).c_str());
  lastLocalIPv4_ = ip;
  GroupCallback* app = app_.load();
  networkType_ = active_ && app ? app->getNetworkType() : 0;
  roamingInProgress_ = true;
  lastAddressChangeTick_ = tick_;
  toApp([](GroupCallback* a) { a->onCallAudioState(0, 4); });
  if (peer_) peer_->onLocalAddressChanged();
  if (ip != 0) {
    changeAddressTries_ = 0;
    _sendRequestYRTPChangeAddress();
    ++roamingCount_;
  }
  if (statLog_.isEnabled()) statLog_.writeString(getCallTimeSec(), 1, dottedAddress(ip));
}

void GroupCallController::_sendRequestYRTPChangeAddress() {
  if (state_ != CONFIRMED) return;
  RORA_LOG("_sendRequestYRTPChangeAddress");
  auto p = YRTPPacket::create();
  p->setChangeAddressRequest(userId_, token_, 0, getSession());
  sendToCurrent(p);
  // Each request brings its own time-out, and _handleChangeAddressTimeout sends the next one from
  // there.
  schedule(Job::oneShot(1000, &GroupCallController::_handleChangeAddressTimeout, this));
}

void GroupCallController::_handleChangeAddressTimeout() {
  ++jobsEntered_;
  StateScope l(&stateLock_);
  if (state_ != CONFIRMED || !roamingInProgress_) return;
  ++changeAddressTries_;
  RORA_LOG("_handleChangeAddressTimeout");
  // The first request and 15 repeats go out, one per second. The sixteenth time-out no longer
  // sends and lets the pings decide.
  if (changeAddressTries_ <= 15) {
    _sendRequestYRTPChangeAddress();
    return;
  }
  // Level 4 or 5 means pings come back although the address change was never answered, so the call
  // goes on. Otherwise the app is told to hang up.
  if (pingQualityLevel() > 3) {
    roamingInProgress_ = false;
    lastAddressChangeTick_ = tick_;
    if (GroupCallback* app = app_.load()) app->onCallAudioState(0, 3);
  } else if (GroupCallback* app = app_.load()) {
    app->onCallAutoHangup();
  }
}

// Uses the token of the given server, not token_, since the server to be ended need not be the
// current one. For the same reason sendToServer goes by the server's type and not by transport_.
void GroupCallController::_sendRequestYRTPEndCall(const GroupServerInfo& server, uint8_t endMeeting) {
  if (!isServerInited(server)) return;
  RORA_LOG("_sendRequestYRTPEndCall endMeeting= %d to %s", endMeeting, server.rtpAddressText().c_str());
  auto p = YRTPPacket::create();
  if (flavor_ == Flavor::Meeting)
    p->setMeetingEndRequest(userId_, callId_, server.token, endMeeting);
  else
    p->setEndCallRequest(userId_, callId_, server.token, endMeeting);
  sendToServer(p, server);
}

void GroupCallController::sendToServer(const YRTPPacketPtr& packet, const GroupServerInfo& server) {
  if (!peer_) return;
  if (server.type == 1)
    peer_->sendPacketTCP(packet, 0);
  else
    peer_->sendPacketTo(packet, server.rtpIp, server.rtpPort);
}

// Servers that answered the init but were not chosen are told that the call is over for them. Run
// it after current_ is set, or the chosen server would be ended as well.
void GroupCallController::_endOtherServers() {
  for (const auto& s : initList_)
    if (s.isValid() && s.answered() && !s.sameServer(current_)) _sendRequestYRTPEndCall(s, 0);
  initList_.clear();
  _setCallServers();
}

// Follows the same fallbacks as _statsJob: an empty host means the current server, and port 0 is
// replaced by its RTP port just for kind 2. Keep the two in step.
std::string GroupCallController::probeTargetText() const {
  if (probeKind_ <= 0) return std::string();
  const std::string host = probeHost_.empty() ? current_.rtpIp : probeHost_;
  const int port = probeKind_ == 2 && probePort_ == 0 ? current_.rtpPort : probePort_;
  return stringFormat("%s:%d", host.c_str(), port);
}

void GroupCallController::_statsJob() {
  std::string host;
  int port, kind, timeout, tries, time;
  {
    StateScope l(&stateLock_);
    if (state_ != CONFIRMED) return;
    time = getCallTimeSec();
    host = probeHost_.empty() ? current_.rtpIp : probeHost_;
    port = probePort_;
    if (probeKind_ == 2 && probePort_ == 0) port = current_.rtpPort;
    kind = probeKind_;
    timeout = probeTimeout_;
    tries = probeTries_;
  }
  if (kind != 1 && kind != 2) return;
  // The probe itself runs without the state lock: it may take its whole time-out.
  const ProbeResult r = kind == 1 ? networkProbe(host, timeout, tries, port, 50) : networkPortProbe(host, timeout, tries, port, 50);
  StateScope l(&stateLock_);
  // The call may have ended while the probe ran without the lock, so the state is checked again
  // before anything is recorded.
  if (state_ != CONFIRMED) return;
  if (statLog_.isEnabled()) {
    EchoRecord e;
    e.id = time;
    e.sent = r.sent;
    e.received = r.received;
    e.sum = r.totalRtt;
    statLog_.writeFloat(e);
  }
  // Whole milliseconds: 5 replies with 4 ms in total average to 0 and are left out.
  if (r.received > 0 && r.totalRtt / r.received > 0) probeRtt_.add(r.totalRtt / r.received);
  // A fraction, not a percentage: 10 sent and 8 received give 0.2.
  probeLoss_.add(r.sent < 1 ? 0.0f : static_cast<float>(r.sent - r.received) / static_cast<float>(r.sent));
}

}  // namespace groupcall
}  // namespace rora
