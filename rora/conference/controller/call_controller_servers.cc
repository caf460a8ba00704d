// Relay server lists, echo rating and the init exchange of the call controller.
#include <json/json.h>

#include <algorithm>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

// Higher ratings come first. The strict comparison treats equal ratings as ties, so the stable
// sorts that use it leave tied servers in their earlier order.
bool byRating(const YRTPServerInfo& a, const YRTPServerInfo& b) { return a.rating > b.rating; }

// Reading a missing key through the const value yields a null value, which is not an int, so
// absent, wrongly typed and out-of-range entries all end in the fallback. The extra bool check
// keeps a JSON true from counting as 1.
int jsonIntOr(const Json::Value& v, const char* key, int fallback) {
  return v[key].isInt() && !v[key].isBool() ? v[key].asInt() : fallback;
}

}  // namespace

// Tells onInitAnswerLocked whether to wait for several servers before it chooses. With the option
// on, a callee always qualifies, while a caller needs numSelectedServer of at least 2, because
// otherwise it has picked just one server.
bool CallController::is2SideSelection() const {
  if (roraConfig_.selectServer2Side != 1) return false;
  return !caller_ || roraConfig_.numSelectedServer > 1;
}

// ---- lists

void CallController::addServersFromJson(const std::string& text) {
  Json::Value list;
  // Text that doesn't parse or isn't an array leaves the lists as they were; a bad element further
  // down costs that element alone.
  if (!parseJson(text, list) || !list.isArray()) return;
  for (const Json::Value& e : list) {
    if (!e.isObject()) continue;
    YRTPServerInfo s;
    // The type test comes first because asString throws on arrays and objects. An empty string
    // then goes to the address parser instead.
    const std::string rtp = e["rtpaddr"].isString() ? e["rtpaddr"].asString() : std::string();
    const std::string rtcp = e["rtcpaddr"].isString() ? e["rtcpaddr"].asString() : std::string();
    if (!s.parseRtpAddress(rtp, ':') || !s.parseRtcpAddress(rtcp, ':')) continue;
    s.echoSent = jsonIntOr(e, "sent", 0);
    s.echoRecv = static_cast<int16_t>(jsonIntOr(e, "recv", 0));
    s.echoRtt = static_cast<uint16_t>(jsonIntOr(e, "rtt", 0));
    // The number has two uses: a value above 0 sets the flag, but exactly 1 also puts an entry in
    // the TCP list. With 2, for instance, the server is marked and stays out of that list.
    const int spTcp = jsonIntOr(e, "spTcp", 0);
    s.spTcp = spTcp > 0;
    s.type = 0;
    addServerToTest(s, true);
    if (spTcp == 1) {
      YRTPServerInfo copy = s;
      // The TCP entry uses the RTP endpoint for both kinds of traffic, so its RTCP fields are
      // overwritten before it is added. Type 1 is what the senders later test to choose the TCP
      // path.
      copy.rtcpIp = copy.rtpIp;
      copy.rtcpPort = copy.rtpPort;
      copy.rtcpAddress = copy.rtpAddress;
      copy.type = 1;
      addTcpServer(copy, true);
    }
  }
}

// Queues a server for the echo pass. The position in offeredServers_ matters: onEchoReply turns a
// sequence number back into an index, so new entries go to the end.
void CallController::addServerToTest(const YRTPServerInfo& server, bool checkDuplicate) {
  if (!server.isValid()) return;
  // With forced TCP the server goes to the TCP list and is not echo-tested. Duplicates are then
  // checked whatever the caller asked for.
  if (forceTcp_) {
    YRTPServerInfo s = server;
    s.type = 1;
    s.spTcp = true;
    addTcpServer(s, true);
    return;
  }
  rtc::CritScope ss(&serverLock_);
  if (checkDuplicate) {
    for (const auto& e : offeredServers_)
      if (e.sameEndpoint(server)) return;
  }
  offeredServers_.push_back(server);
  RORA_LOG("AddServer: %s", server.toString().c_str());
  RORA_LOG("AddServerToTest: %s", server.toString().c_str());
}

// Stores the entry as passed and does not set the type; the callers in this file set type 1
// beforehand.
void CallController::addTcpServer(const YRTPServerInfo& server, bool checkDuplicate) {
  if (!server.isValid()) return;
  rtc::CritScope ss(&serverLock_);
  if (checkDuplicate) {
    for (const auto& e : tcpServers_)
      if (e.sameEndpoint(server)) return;
  }
  tcpServers_.push_back(server);
  RORA_LOG("AddTCPServer: %s", server.toString().c_str());
}

// callServers_ holds the relays a running call can move between, and switchCurrentServer addresses
// them by index. The search and the insertion share one lock scope, so two threads cannot both add
// the same endpoint.
void CallController::addCallServer(const YRTPServerInfo& server, bool checkDuplicate) {
  if (!server.isValid()) return;
  rtc::CritScope ss(&serverLock_);
  if (checkDuplicate) {
    for (const auto& e : callServers_)
      if (e.sameEndpoint(server)) return;
  }
  callServers_.push_back(server);
  RORA_LOG("AddCurServer: %s", server.toString().c_str());
}

// Adds a target for the init exchange. The check for duplicates has no switch here, and it uses
// sameServer, not the endpoint comparison of the other lists.
void CallController::addSelectedServer(const YRTPServerInfo& server) {
  if (!server.isValid()) return;
  rtc::CritScope ss(&serverLock_);
  for (const auto& e : selectedServers_)
    if (e.sameServer(server)) return;
  RORA_LOG("addSelectedServer: server=%s, echo=%s", server.toString().c_str(), server.echoText().c_str());
  // On an IPv6 network an IPv4 relay is stored under its IPv4-mapped form. The original is paired
  // with it as twin, which lets matchesServer accept an answer from either address.
  if (useIPv6_ && server.isIPv4) {
    YRTPServerInfo v4 = server;
    YRTPServerInfo v6;
    v6.parseRtpAddress("::FFFF:" + v4.ipv4RtpText(), ':');
    v6.parseRtcpAddress("::FFFF:" + v4.ipv4RtcpText(), ':');
    v6.type = v4.type;
    v6.spTcp = v4.spTcp;
    v6.pairWith(v4);
    selectedServers_.push_back(v6);
    RORA_LOG("Convert server to IPv6: %s", v6.ipv6RtpText().c_str());
    return;
  }
  selectedServers_.push_back(server);
}

// Refusals count as answers too: an entry with a result code but no token is included, and
// _handleInitYRTPSuccessful sorts that out. The time-out handler calls this with the server lock
// already held, so the lock has to be recursive.
int CallController::countAnsweredServers() const {
  rtc::CritScope ss(&serverLock_);
  int n = 0;
  for (const auto& s : selectedServers_)
    if (s.isValid() && s.answered()) ++n;
  return n;
}

// Finds the offered server with the lowest mean round trip, or -1. The index holds only while the
// list is unchanged, so the caller should keep the server lock while using it.
int CallController::bestEchoServerIndex() const {
  rtc::CritScope ss(&serverLock_);
  int best = -1;
  float bestAvg = 5000.0f;
  for (size_t i = 0; i < offeredServers_.size(); ++i) {
    const auto& s = offeredServers_[i];
    RORA_LOG("Server: %s Result : %s ", s.toString().c_str(), s.echoText().c_str());
    // echoRtt is a sum over the replies. With checkPkgRec 2, three replies totalling 240 ms give
    // 80 and beat two totalling 200 ms, which give 100. The test for 0 replies prevents a division
    // by zero when checkPkgRec is 0.
    if (s.echoRecv < callConfig_.checkPkgRec || s.echoRecv <= 0) continue;
    float avg = static_cast<float>(s.echoRtt) / static_cast<float>(s.echoRecv);
    if (avg < bestAvg) {
      bestAvg = avg;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// This getter and the ones below return copies made under the lock, so callers can walk a list
// without holding it. Later changes don't show up in the copy.
ServerList CallController::offeredServers() const {
  rtc::CritScope ss(&serverLock_);
  return offeredServers_;
}
ServerList CallController::selectedServers() const {
  rtc::CritScope ss(&serverLock_);
  return selectedServers_;
}
ServerList CallController::callServers() const {
  rtc::CritScope ss(&serverLock_);
  return callServers_;
}
ServerList CallController::partnerServers() const {
  rtc::CritScope ss(&serverLock_);
  return partnerServers_;
}
ServerList CallController::echoServers() const {
  rtc::CritScope ss(&serverLock_);
  return echoServers_;
}
YRTPServerInfo CallController::currentServer() const {
  rtc::CritScope ss(&serverLock_);
  return currentServer_;
}
std::string CallController::getCurrentRtpAddress() const { return currentServer().ipv4RtpText(); }
std::string CallController::getCurrentRtcpAddress() const { return currentServer().ipv4RtcpText(); }

// ---- echo pass and rating

void CallController::_sendEchoRequestToServers() {
  const uint32_t n = callConfig_.checkPkgSent;
  ServerList targets;
  {
    rtc::CritScope ss(&serverLock_);
    const uint32_t s = static_cast<uint32_t>(offeredServers_.size());
    echoSeqFirst_ = preCallEchoSeq_;
    // A server owns a block of n consecutive numbers, and the end is exclusive. With n = 3, four
    // servers and a start of 12, the range is 12 to 23 and the server at index 2 gets 18, 19 and
    // 20.
    echoSeqEnd_ = preCallEchoSeq_ + n * s;
    RORA_LOG("_sendEchoRequestToServers startSeq = %d, endSeq = %d, timeout = %d", echoSeqFirst_, echoSeqEnd_,
             callConfig_.checkTimeOut);
    // Counts from an earlier pass, or those that came with the JSON list, must not mix with the
    // replies of this one.
    for (auto& o : offeredServers_) {
      o.echoRtt = 0;
      o.echoRecv = 0;
      o.rating = 0;
    }
    targets = offeredServers_;
  }
  // Kept in a local because ending the pass sets echoSeqFirst_ to 0, which could happen while
  // packets are still being numbered.
  const uint32_t first = echoSeqFirst_;
  for (uint32_t r = 0; r < n; ++r) {
    // Both bounds at 0 mean that the pass was ended, so the remaining rounds are dropped.
    if (echoSeqFirst_ == 0 && echoSeqEnd_ == 0) break;
    // Servers form the inner loop: one packet goes to each server per round, which spreads a
    // server's packets over the pass.
    for (size_t i = 0; i < targets.size(); ++i) {
      auto p = YRTPPacket::create();
      // The send time travels in the packet and is read back in onEchoReply, so no table of
      // outstanding requests is needed.
      p->setEchoRequest(static_cast<int32_t>(first + i * n + r), intToString(static_cast<int>(currentTimeMs())));
      if (auto* callback = callControllerCallback_.load()) callback->sendPacketToServer(p, targets[i].rtpIp, targets[i].rtpPort);
    }
  }
  {
    rtc::CritScope ss(&serverLock_);
    const uint32_t span = n * static_cast<uint32_t>(targets.size());
    // Numbers start over before the next pass of equal size could reach 19999, the fixed number
    // _pingJob uses before the call. With a span of 12, an end of 19986 is kept (19998), while
    // 19987 goes back to 0.
    preCallEchoSeq_ = echoSeqEnd_ + span < 19999 ? echoSeqEnd_ : 0;
  }
  // In a confirmed call the results decide on a change of relay; before that they select the
  // servers for the init exchange.
  if (callState_ == CONFIRMED)
    scheduleOnMain(Job::oneShot(callConfig_.checkTimeOut, &CallController::_selectServersChangeYRTPTimeout, this));
  else
    scheduleOnMain(Job::oneShot(callConfig_.checkTimeOut, &CallController::_handleSelectServersTimeout, this));
}

// Takes no lock of its own, so the caller must hold the server lock. The list position goes into
// the rating, which is why this has to run before the list is sorted.
void CallController::rateOfferedForSelection() {
  const int n = static_cast<int>(offeredServers_.size());
  for (int p = 0; p < n; ++p) {
    YRTPServerInfo& s = offeredServers_[static_cast<size_t>(p)];
    s.rating = echoSelectionRating(callConfig_.checkPkgSent, callConfig_.checkPkgRec, s.echoRecv, s.echoRtt, p, n);
  }
}

// Ends the pre-call echo pass and goes on to the init exchange. It runs from the timer and also
// straight from onEchoReply once enough replies are in.
void CallController::_handleSelectServersTimeout() {
  rtc::CritScope ss(&serverLock_);
  RORA_LOG("_handleSelectServersTimeout");
  RORA_LOG("_handleSelectServersTimeout size = %d", static_cast<int>(offeredServers_.size()));
  // When a reply has ended the pass early, the timer still fires later; the filled selection makes
  // that second run a no-op.
  if (callState_ == CONFIRMED || !selectedServers_.empty()) return;
  // Closing the sequence window has to precede the sort below. A late reply is mapped to a list
  // index and would otherwise be credited to whichever server has moved there.
  echoSeqFirst_ = echoSeqEnd_ = 0;
  echoServers_.clear();
  bool anyAnswered = false;
  if (caller_) {
    rateOfferedForSelection();
    for (const auto& s : offeredServers_) {
      RORA_LOG("Server: %s Result : %s ", s.toString().c_str(), s.echoText().c_str());
      // Recorded before the sort, so echoServers_ keeps the order in which the servers were
      // offered.
      echoServers_.push_back(s);
      if (s.echoRecv > 0) anyAnswered = true;
    }
    std::stable_sort(offeredServers_.begin(), offeredServers_.end(), byRating);
    // Results are cached only when at least one server replied, so a pass met with silence does
    // not replace the cached list.
    if (callControllerCallback_ && roraConfig_.preConnectExpire > 0 && anyAnswered) {
      echoResultsCached_ = true;
      callControllerCallback_.load()->updatePreCache(static_cast<int32_t>(userId_), roraConfig_.zone,
                                              callConfig_.checkPkgSent, roraConfig_.preConnectExpire,
                                              offeredServers_, 2);
    }
    // The best-rated server is taken even if no echo came back, which leaves the init exchange a
    // server to try.
    if (!offeredServers_.empty()) addSelectedServer(offeredServers_.front());
    if (roraConfig_.selectServer2Side == 1 && roraConfig_.numSelectedServer > 1) {
      // The front server counts towards the limit: with numSelectedServer 3, positions 1 and 2 are
      // added here, and a server without a reply ends the loop.
      for (size_t p = 1; p < offeredServers_.size() && static_cast<int>(p) < roraConfig_.numSelectedServer; ++p) {
        if (offeredServers_[p].echoRecv <= 0) break;
        addSelectedServer(offeredServers_[p]);
      }
    }
  } else {
    for (const auto& s : offeredServers_) {
      echoServers_.push_back(s);
      if (s.echoRecv > 0) anyAnswered = true;
    }
    if (select2side_) {
      _selectServer2Side();
      if (roraConfig_.preConnectExpire > 0 && callControllerCallback_ && anyAnswered) {
        // A copy is sorted because the callee keeps offeredServers_ in the offered order.
        ServerList sorted = offeredServers_;
        std::stable_sort(sorted.begin(), sorted.end(), byRating);
        callControllerCallback_.load()->updateCacheIncoming(static_cast<int32_t>(userId_), static_cast<int32_t>(partnerId_),
                                                     roraConfig_.partnerIP, roraConfig_.zone,
                                                     callConfig_.checkPkgSent, roraConfig_.preConnectExpire, sorted, 2);
      }
    }
  }
  _doInitYRTP();
}

// Picks the callee's servers from the measurements of both sides. It expects the server lock to be
// held and echoServers_ to be freshly filled in the same order as offeredServers_.
void CallController::_selectServer2Side() {
  if (offeredServers_.empty()) return;
  const YRTPServerInfo first = offeredServers_.front();
  // Ratings are combined only if both sides have more than one entry; otherwise the first offered
  // server is used.
  if (partnerServerResults_.size() > 1 && offeredServers_.size() > 1) {
    const int n = static_cast<int>(offeredServers_.size());
    for (int p = 0; p < n; ++p) {
      YRTPServerInfo& s = offeredServers_[static_cast<size_t>(p)];
      int recv = s.echoRecv;
      int rtt = s.echoRtt;
      // The partner's figures are matched by endpoint, since its list may be ordered differently.
      // The break counts a partner entry once even if it is listed twice.
      for (const auto& r : partnerServerResults_) {
        if (r.isValid() && r.sameEndpoint(s)) {
          recv += r.echoRecv;
          rtt += r.echoRtt;
          break;
        }
      }
      // Sums from two sides are rated against twice the packets sent. With checkPkgRec 3, a total
      // of 4 or more replies earns the bonus of 10, which lifts well-reached servers above the
      // others.
      float rating = computeServerRating(2 * callConfig_.checkPkgSent, recv, rtt);
      if (recv < 1)
        rating = 0;
      else if (recv >= (4 * callConfig_.checkPkgRec) / 3)
        rating += 10;
      // A tiny bonus for the offered order settles ties: with three servers it is 0.0003, 0.0002
      // and 0.0001.
      rating += static_cast<float>(n - p) / 10000.0f;
      s.rating = rating;
      if (static_cast<size_t>(p) < echoServers_.size()) echoServers_[static_cast<size_t>(p)].rating = rating;
      RORA_LOG("2Sides Server: %s Result : %s TotalRecv = %d, avg = %d", s.echoText().c_str(), s.toString().c_str(),
               recv, recv > 0 ? rtt / recv : 0);
    }
    ServerList copies = offeredServers_;
    std::stable_sort(copies.begin(), copies.end(), byRating);
    // Records that the joint result departs from the server offered first and names the winner in
    // partnerServers_.
    if (!copies.front().sameEndpoint(first)) {
      initNewServer_ = true;
      partnerServers_.assign(1, copies.front());
    }
    addSelectedServer(copies.front());
    // The bound is inclusive, so numServers_ counts the extra servers: with 2, positions 0, 1 and
    // 2 are selected.
    for (size_t p = 1; static_cast<int>(p) <= numServers_ && p < copies.size(); ++p) addSelectedServer(copies[p]);
    return;
  }
  addSelectedServer(first);
}

// Rates one burst out of the 3 echoes that _pingJob sends. The caller holds callDataLock_ and
// passes a slot from 0 to 4.
float CallController::slotRating(int slot) {
  const EchoSlot& s = echoSlots_[slot];
  return computeServerRating(3, std::max(0, static_cast<int>(s.count)), s.count > 0 ? s.rttTotal : 0);
}

// Picks the slot to judge, or -1 if none is open. A burst younger than 500 ms without replies
// isn't treated as loss yet, so the slot before it is used; slot 0 wraps to (0 + 4) % 5 = 4.
int CallController::chooseEchoSlot() {
  int idx = echoSlotIndex_;
  if (idx < 0 || idx > 4) return -1;
  const EchoSlot& open = echoSlots_[idx];
  if (open.count == 0 && currentTimeMs() - open.startTime < 500) idx = (idx + 4) % 5;
  return idx;
}

// Smooths the rating over two bursts: a previous 5 and a current 4 give 0.2 * 5 + 0.8 * 4 = 4.2.
// During the first five ticks the current burst stands alone, and with no open slot the result is
// 0.
float CallController::inCallEchoRating() {
  rtc::CritScope cd(&callDataLock_);
  int slot = chooseEchoSlot();
  if (slot < 0) return 0;
  float current = slotRating(slot);
  if (housekeepingTicks_ < 5) return current;
  return 0.2f * slotRating((slot + 4) % 5) + 0.8f * current;
}

// Returns the unsmoothed rating of one burst with its mean round trip and loss. One reply out of 3
// gives a loss of 2/3; without a slot the outputs stay 0.
float CallController::inCallEchoStats(int& averageRtt, float& loss) {
  rtc::CritScope cd(&callDataLock_);
  averageRtt = 0;
  loss = 0;
  int slot = chooseEchoSlot();
  if (slot < 0) return 0;
  const EchoSlot& s = echoSlots_[slot];
  averageRtt = s.count > 0 ? s.rttTotal / s.count : 0;
  loss = s.count > 2 ? 0.0f : static_cast<float>(3 - s.count) / 3.0f;
  return computeServerRating(3, s.count, s.rttTotal);
}

// Reads the open slot without the 500 ms allowance of chooseEchoSlot, so the count is 0 right
// after a burst starts.
int CallController::inCallEchoBurstReplies() {
  rtc::CritScope cd(&callDataLock_);
  if (echoSlotIndex_ < 0 || echoSlotIndex_ > 4) return 0;
  return echoSlots_[echoSlotIndex_].count;
}

// From 10 samples on, the threshold follows the usual round trip, so a slow but steady path isn't
// judged bad. With a loss setting of 0.1 and a mean of 150 ms: 0.95 * 5 * (1 - 0.8 * 0.1) = 4.37.
bool CallController::isInCallEchoGood() {
  float threshold = 4.0f;
  if (serverRtt_.count() >= 10) {
    float avg = static_cast<float>(serverRtt_.average());
    threshold = static_cast<float>((1 - 0.5 * callConfig_.echoLossIncallThreshold) * 5 *
                                   (1 - 0.8 * std::min(1.0f, (avg + 50) / 2000.0f)));
  }
  return inCallEchoRating() > threshold;
}

bool CallController::estimateServerEcho(int sent, int recv, int rtt) {
  // Without replies there is nothing to rate, and the server counts as failing. rtt is the sum
  // over the replies, not the mean.
  if (recv <= 0 || rtt <= 0) return false;
  float threshold = 4.15f;
  if (serverRtt_.count() >= 10) {
    float avg = static_cast<float>(serverRtt_.average());
    threshold = static_cast<float>((1 - 0.5 * callConfig_.echoLossThreshold) * 5 *
                                   (1 - 0.8 * std::min(1.0f, avg / 2000.0f)));
  }
  float rate = computeServerRating(sent, recv, rtt);
  RORA_LOG("estimate_network_server echo: sent = %d, recv = %d, rtt = %d, rate = %.3f, threshold = %.3f", sent, recv,
           rtt, rate, threshold);
  return rate >= threshold;
}

// ---- init exchange

void CallController::_doInitYRTP() {
  rtc::CritScope ss(&serverLock_);
  RORA_LOG("_doInitYRTP size = %d", static_cast<int>(selectedServers_.size()));
  log("_doInitYRTP size = %d", static_cast<int>(selectedServers_.size()));
  // With nothing selected the echo pass runs first. Its time-out leads back to this method, so the
  // cycle goes on until a server has been selected.
  if (selectedServers_.empty()) {
    if (callState_ == INCOMING) CallProgress::setIncoming(8, std::to_string(offeredServers_.size()));
    RORA_LOG("start test Server");
    _sendEchoRequestToServers();
    return;
  }
  initTimer_.start();
  // Set anew for this exchange because onInitAnswerLocked may have lowered the limit during an
  // earlier one.
  maxInitTries_ = roraConfig_.maxRetryInitYRTP;
  initTries_ = 0;
  initFailed_ = false;
  if (callState_ == INCOMING) CallProgress::incomingMarker() = 7;
  RORA_LOG("start initServer");
  scheduleOnMain(Job::oneShot(1000, &CallController::_handleInitYRTPTimeout, this));
  _sendInitRequests();
}

// Sends to the selected servers that haven't answered yet, which makes it usable for the first
// round and for each retry. The targets are copied so that this method needs no lock while
// sending.
void CallController::_sendInitRequests() {
  ServerList pending;
  {
    rtc::CritScope ss(&serverLock_);
    for (const auto& s : selectedServers_)
      if (s.isValid() && !s.answered()) pending.push_back(s);
  }
  for (const auto& s : pending) _sendRequestInitYRTPToServer(caller_, sessionId_, "", s);
}

void CallController::_sendRequestInitYRTPToServer(bool callerRole, const std::string& text1, const std::string& text2,
                                                  const YRTPServerInfo& server) {
  if (!server.isValid()) return;
  bool role = callerRole;
  // In the demo loopback a callee registers in the caller's role.
  if (!caller_ && appDemo_ && loopbackMode_ == 2) {
    RORA_LOG("TEST App Demo loopback for CALLEE, [CallConfig::appDemo = true and loopbackMode = 2] !!!");
    role = true;
  }
  const int tcp = server.type == 1 ? 1 : 0;
  RORA_LOG("_sendRequestInitYRTPToServer to server=%s, roleCaller=%d, isTcp=%d", server.rtpAddressText().c_str(),
           role ? 1 : 0, tcp);
  log("_sendRequestInitYRTPToServer to %s, isCaller = %d, tcp = %d", server.rtpAddressText().c_str(), role ? 1 : 0,
      tcp);
  uint8_t sub = callConfig_.p2pEnabled && loopbackMode_ != 2 && callState_ != CONFIRMED ? 2 : 1;
  auto p = YRTPPacket::create();
  p->setInitRequestOneToOne(role, static_cast<int32_t>(userId_), static_cast<int32_t>(partnerId_),
                            static_cast<int32_t>(callId_), text1, sub, text2, loopbackMode_ == 2);
  if (!callControllerCallback_) return;
  if (server.type == 1) {
    if (supportTcp_ <= 0) return;
    RORA_LOG("_sendRequestInitYRTPToTCPServer: %s", server.toString().c_str());
    // The connection is requested before the packet that needs it. This happens again at each
    // retry to the same server.
    callControllerCallback_.load()->connectWithTCPServer(server);
    callControllerCallback_.load()->sendPacketTCPToServer(server, p, 0);
  } else {
    callControllerCallback_.load()->sendPacketToServer(p, server.rtpIp, server.rtpPort);
  }
}

// The decision is taken under the server lock and leaves a pending notice; the application is told
// after that lock has been released.
void CallController::_handleInitYRTPTimeout() {
  handleInitYRTPTimeoutLocked();
  deliverInitNotice();
}

void CallController::handleInitYRTPTimeoutLocked() {
  // The receive thread decides on answers under the same lock, so only one side ends the exchange.
  rtc::CritScope ss(&serverLock_);
  // Returning here also ends the timer chain, because the next time-out is scheduled further down.
  if (initFailed_ || (callState_ != CALLING && callState_ != INCOMING) || yrtpConnected_) return;
  ++initTries_;
  RORA_LOG("_handleInitYRTPTimeout %d", initTries_);
  log("_handleInitYRTPTimeout times = %d", initTries_);
  RORA_LOG("_______________________handleInitYRTPTimeout___________ %d", initTries_);
  // With a limit of 5, ticks 1 to 4 send again and tick 5, about five seconds after the start,
  // decides.
  if (initTries_ < maxInitTries_) {
    const TracerouteSettings& tr = callConfig_.traceroute;
    if (callConfig_.tracerouteInitFailed > 0 && callConfig_.tracerouteInitFailed == initTries_ && tr.mode > 0 &&
        tr.periodMs > 0) {
      // Held locks: the previous worker is ended without waiting for its job.
      retireWorker(tracerouteWorker_);
      tracerouteWorker_ = startNewWorker();
      tracerouteWorker_->schedule(Job::oneShot(100, &CallController::_tracerouteJob, this));
    }
    // At one configured try, a caller that relies on a single server adds the next offered one
    // that returned an echo. retryInit_ becomes 1 here and 2 if a server other than the first is
    // finally chosen.
    if (caller_ && selectedServers_.size() == 1 && offeredServers_.size() > 1 && roraConfig_.timeSecTryNewYRTP > 0 &&
        roraConfig_.timeSecTryNewYRTP == initTries_) {
      for (const auto& o : ServerList(offeredServers_)) {
        if (o.sameEndpoint(selectedServers_.front()) || o.echoRecv < 1) continue;
        addSelectedServer(o);
        if (retryInit_ == 0) retryInit_ = 1;
        break;
      }
    }
    // TCP is tried once, at the configured tick, and not if a TCP server is already selected or a
    // server has granted a token. A callee without TCP servers of its own, or with supportTcp_ at
    // 1, asks the application for one.
    if (callControllerCallback_ && supportTcp_ > 0 && roraConfig_.timeTryTCP == initTries_) {
      bool anyTcp = false, anyToken = false;
      for (const auto& s : selectedServers_) {
        anyTcp = anyTcp || s.type == 1;
        anyToken = anyToken || s.token != 0;
      }
      if (!caller_ && callCallback_ && !anyTcp && !anyToken) {
        if (tcpServers_.empty() || supportTcp_ == 1) {
          log("callee request new server");
          Json::Value v(Json::objectValue);
          v["callId"] = callId_;
          v["partnerId"] = userId_;
          v["type"] = 1;
          Json::StreamWriterBuilder b;
          b["indentation"] = "";
          app().onRequestNewServer(1, static_cast<int>(partnerId_), static_cast<int>(callId_), 1,
                                            Json::writeString(b, v));
        } else {
          for (const auto& t : ServerList(tcpServers_)) addSelectedServer(t);
        }
      } else if (caller_ && !tcpServers_.empty() && !anyTcp && !anyToken) {
        for (const auto& t : ServerList(tcpServers_)) addSelectedServer(t);
      }
    }
    // The next time-out counts from now, not from the end of the sends.
    scheduleOnMain(Job::oneShot(1000, &CallController::_handleInitYRTPTimeout, this));
    // Servers added above have not answered yet, so they get their first request in this round.
    _sendInitRequests();
    return;
  }
  // Any answer, even a refusal, goes to the method that chooses; code 99 stands for complete
  // silence.
  if (countAnsweredServers() < 1)
    handleInitYRTPFailed(99);
  else
    _handleInitYRTPSuccessful();
}

void CallController::_handleInitYRTPSuccessful() {
  rtc::CritScope ss(&serverLock_);
  // The timer and the receive path can both get here; whichever comes first settles the exchange.
  if (yrtpConnected_ || initFailed_) return;
  RORA_LOG("_________");
  for (const auto& s : selectedServers_) RORA_LOG("Log server: %s", s.toString().c_str());
  RORA_LOG("_________");
  int chosen = -1;
  for (size_t i = 0; i < selectedServers_.size(); ++i) {
    const auto& s = selectedServers_[i];
    if (!s.answered()) continue;
    if (chosen < 0) {
      chosen = static_cast<int>(i);
      continue;
    }
    const auto& c = selectedServers_[static_cast<size_t>(chosen)];
    const int cTime = c.token != 0 ? c.initSuccessTime : 2147483647;
    // Among UDP servers with a token the earlier list position wins, not the faster answer. A
    // refusal gives way to a granted token, and a TCP choice gives way to a server that answered
    // earlier: TCP at 900 loses to UDP at 700 but not to UDP at 1000.
    if (s.token != 0 && (c.token == 0 || c.type == 1) && s.initSuccessTime < cTime) chosen = static_cast<int>(i);
  }
  RORA_LOG("_handleInitYRTPSuccessful index = %d, size = %d", chosen, static_cast<int>(selectedServers_.size()));
  if (chosen < 0) return;
  const YRTPServerInfo choice = selectedServers_[static_cast<size_t>(chosen)];
  // No token here means that the servers that answered have refused, so the result of the first of
  // them is reported.
  if (choice.token == 0) {
    handleInitYRTPFailed(choice.initResult);
    return;
  }
  if (choice.type == 1 && callControllerCallback_) callControllerCallback_.load()->onTCPServerInitSuccess(choice);
  setCurrentServer(choice);
  addCallServer(choice, true);
  RORA_LOG("_handleInitYRTPSuccessful selectServer = %s", currentServer_.rtpAddressText().c_str());
  initServer_ = currentServer_;
  if (!caller_) {
    if (select2side_) partnerServers_.assign(1, currentServer_);
    if (choice.type == 0) {
      int taken = 0;
      // A callee on UDP keeps other servers with a token as places to switch to. With numServers_
      // 3 and fallbackServers_ 2, up to two are added.
      const int limit = std::min(numServers_, fallbackServers_);
      for (size_t i = 0; i < selectedServers_.size() && taken < limit; ++i) {
        if (static_cast<int>(i) == chosen || selectedServers_[i].token == 0) continue;
        addCallServer(selectedServers_[i], true);
        partnerServers_.push_back(selectedServers_[i]);
        ++taken;
      }
    }
  }
  if (chosen != 0 && retryInit_ > 0) retryInit_ = 2;
  // Set before the jobs are scheduled, since they return at once while this is false.
  yrtpConnected_ = true;
  initTimer_.stop();
  yrtpInitDurationMs_ = initTimer_.elapsedMs();
  if (callConfig_.p2pEnabled) p2pAddServerReflexiveCandidate(currentServer_.initAnswerText);
  stopTraceroute();
  if (scheduleWorker_) {
    scheduleWorker_->schedule(Job::periodic(6000, 6000, &CallController::_sendRequestYRTPPing, this));
    // The previous ping job is taken off first, so two of them don't run side by side.
    if (pingJob_) scheduleWorker_->unschedule(pingJob_);
    // The lower bound matters because of the cast: a setting of -1 would turn into a period of
    // over four billion.
    const uint32_t period = static_cast<uint32_t>(std::max(1, callConfig_.periodEchoBeforeCall));
    pingJob_ = Job::periodic(period, 500,
                             callConfig_.sendForwardBefCall ? &CallController::_sendForwardJob : &CallController::_pingJob,
                             this);
    scheduleWorker_->schedule(pingJob_);
  }
  pendingInitNotice_ = InitNotice::kSuccess;
}

void CallController::deliverInitNotice() {
  InitNotice notice;
  int result;
  std::string rtp, rtcp;
  {
    rtc::CritScope ss(&serverLock_);
    // Read and cleared in one lock scope, so the timer and receive threads cannot both deliver the
    // same result. Without an application callback the notice is dropped.
    notice = pendingInitNotice_;
    result = pendingInitResult_;
    pendingInitNotice_ = InitNotice::kNone;
    rtp = currentServer_.ipv4RtpText();
    rtcp = currentServer_.ipv4RtcpText();
  }
  if (notice == InitNotice::kNone || !callCallback_) return;
  if (notice == InitNotice::kFailed) {
    CallProgress::setIncoming(0, "");
    app().onInitYrtpFailed(result);
  } else if (!caller_) {
    // A callee reports the incoming call at this point, once a relay has been settled; a caller
    // instead receives the relay's addresses.
    CallProgress::setIncoming(0, "");
    app().onIncomCall();
  } else {
    app().onInitYrtpWithServer(rtp, rtcp);
    if (loopbackMode_ > 0) scheduleOnMain(Job::oneShot(1500, &CallController::_notifyLoopbackAudioState, this));
  }
}

void CallController::handleInitYRTPFailed(int resultCode) {
  rtc::CritScope ss(&serverLock_);
  // The first outcome stands: neither a success nor an earlier failure is overridden.
  if (initFailed_ || yrtpConnected_) return;
  initFailed_ = true;
  RORA_LOG("Init YRTP Failed resCode=%d", resultCode);
  if (resultCode == 99)
    RORA_LOG("handleInitYRTPFailed timeout");
  else
    RORA_LOG("handleInitYRTPFailed server return fail rescode = %d", resultCode);
  log("Init YRTP Failed resCode = %d", resultCode);
  stopTraceroute();
  // Silence from the servers clears the cache for this zone, so they aren't simply picked from it
  // again; a refusal leaves it alone.
  if (resultCode == 99 && callControllerCallback_) callControllerCallback_.load()->clearCache(roraConfig_.zone, caller_, true);
  pendingInitNotice_ = InitNotice::kFailed;
  pendingInitResult_ = resultCode;
}

void CallController::stopTraceroute() {
  // Runs under the server lock, which the traceroute job may wait for: no waiting here.
  tracerouteRunning_ = false;
  retireWorker(tracerouteWorker_);
}

void CallController::_notifyLoopbackAudioState() {
  // The pointer is loaded once, so the test and the call work on the same value even if another
  // thread changes it in between.
  if (auto* callback = callCallback_.load()) callback->onCallAudioState(12);
}

}  // namespace rora
