// Direct peer-to-peer path of a one-to-one call: candidates, binding exchange, echo rating,
// nomination, start and stop.
#include "rora/conference/controller/p2p_negotiation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/net/local_interfaces.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/conference/controller/capability_exchange.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

constexpr uint32_t kNegotiateTimeoutMs = 12000;
constexpr uint32_t kRatingDelayMs = 1000;
// Matches the number of entries in the delay table of p2pBindingDelayMs; the two must change
// together.
constexpr int kMaxBindingRequests = 7;
constexpr float kMaxNominatedRttMs = 5000.0f;
constexpr int kStopHoldOffSeconds = 10;

// Names the statuses that p2pFail is called with: 2 when no binding request was answered, 3 when
// rating chose nobody, 4 when the whole attempt ran out of time.
const char* failureText(int status) {
  switch (status) {
    case 2:
      return "negotiate";
    case 3:
      return "rating";
    case 4:
      return "timeout";
    default:
      return "";
  }
}

// A bar separates the port because IPv6 text itself contains colons;
// p2pAddServerReflexiveCandidate splits the same form.
std::string endpointText(const std::string& ip, int port) { return stringFormat("%s|%d", ip.c_str(), port); }

}  // namespace

// ---- records

std::string P2pCandidate::toString() const {
  return stringFormat("[type = %d, server %s:%d]", type, address.c_str(), port);
}

std::string P2pCandidate::addressText() const {
  return hasEndpoint() ? stringFormat("%s:%d", address.c_str(), port) : std::string();
}

Json::Value P2pCandidate::toJson() const {
  Json::Value v(Json::objectValue);
  v["type"] = type;
  v["port"] = port;
  v["ip"] = address;
  return v;
}

bool P2pCandidate::fromJson(const Json::Value& v, P2pCandidate& out) {
  if (!v.isObject()) return false;
  // Parsed into a local first, so `out` keeps its old value when the entry is refused.
  P2pCandidate c;
  c.type = readJsonInt(v, "type", 0);
  c.port = readJsonInt(v, "port", 0);
  if (v.isMember("ip") && v["ip"].isString()) c.address = v["ip"].asString();
  if (!c.hasEndpoint()) return false;
  out = c;
  return true;
}

bool P2pNegotiation::isVerified(const std::string& ip, int port) const {
  // Address and port must both match: a proven address on another port is not verified.
  return std::find(verifiedAddresses.begin(), verifiedAddresses.end(), std::make_pair(ip, port)) !=
         verifiedAddresses.end();
}

uint32_t p2pBindingDelayMs(int32_t requestSeq) {
  // Wait after the n-th request before the next step: the third is followed by 400 ms. The seven
  // waits add up to 7900 ms, which fits within the 12000 ms of the whole negotiation.
  static const uint32_t kDelays[] = {100, 200, 400, 800, 1600, 3200, 1600};
  return requestSeq >= 1 && requestSeq <= kMaxBindingRequests ? kDelays[requestSeq - 1] : 0;
}

// ---- candidates

void CallController::p2pInit() {
  // p2pLock_ is reentrant, and the code relies on it: the calls below take it again.
  // announcedCandidates is left as it is; p2pResetAll clears it.
  rtc::CritScope lock(&p2pLock_);
  p2p_.localCandidates.clear();
  p2p_.remoteCandidates.clear();
  p2p_.respondedCandidates.clear();
  p2p_.verifiedAddresses.clear();
  p2p_.nominatedCandidate = P2pCandidate();
  p2pGatherLocalCandidates();
  p2p_.p2pState = P2pNegotiation::kPrepared;
  p2pRecordPhase(false);
}

void CallController::p2pGatherLocalCandidates() {
  rtc::CritScope lock(&p2pLock_);
  for (const auto& i : platform::localInterfaces(false)) {
    P2pCandidate c;
    // Every interface gets the same port, so these candidates differ by address only, and a
    // repeated address is dropped below.
    c.port = localPortBase_;
    c.address = i.address;
    auto& list = p2p_.localCandidates;
    if (list.size() >= P2pNegotiation::kMaxCandidates) break;
    if (std::find(list.begin(), list.end(), c) != list.end()) continue;
    list.push_back(c);
    RORA_LOG("P2P push local candidate: %s", c.toString().c_str());
  }
}

void CallController::p2pAddServerReflexiveCandidate(const std::string& text) {
  // Splits at the last bar. Text without a bar leaves the candidate without an endpoint, and it is
  // refused below.
  const size_t bar = text.rfind('|');
  P2pCandidate c;
  // Type 1 is what p2pFindRemoteCandidate looks for when it recognises an exact match.
  c.type = 1;
  if (bar != std::string::npos) {
    c.address = text.substr(0, bar);
    c.port = stringToInt(text.substr(bar + 1));
  }
  if (!c.hasEndpoint()) {
    RORA_LOG("p2pAddServerReflexiveCandidate: no address and port in \"%s\"", text.c_str());
    return;
  }
  rtc::CritScope lock(&p2pLock_);
  auto& list = p2p_.localCandidates;
  if (list.size() >= P2pNegotiation::kMaxCandidates || std::find(list.begin(), list.end(), c) != list.end()) return;
  list.push_back(c);
  RORA_LOG("P2P push local candidate: %s", c.toString().c_str());
}

Json::Value CallController::p2pLocalCandidatesJson() const {
  rtc::CritScope lock(&p2pLock_);
  Json::Value list(Json::arrayValue);
  for (const auto& c : p2p_.localCandidates) list.append(c.toJson());
  return list;
}

void CallController::p2pParseRemoteCandidates(const Json::Value& value) {
  rtc::CritScope lock(&p2pLock_);
  RORA_LOG("p2pParseRemoteCandidates json = %s", compactJson(value).c_str());
  if (!value.isArray()) return;
  // Entries are added to those already there. The position in this list is the candidate id on the
  // wire and the slot in bindingJobs, so reordering or removing entries during a negotiation would
  // assign answers to the wrong candidate.
  auto& list = p2p_.remoteCandidates;
  for (const Json::Value& e : value) {
    P2pCandidate c;
    if (!P2pCandidate::fromJson(e, c)) {
      RORA_LOG("p2pParseRemoteCandidates: %s is not a candidate, dropped", compactJson(e).c_str());
      continue;
    }
    RORA_LOG("p2pParseRemoteCandidates parse = %s", c.toString().c_str());
    if (list.size() >= P2pNegotiation::kMaxCandidates || std::find(list.begin(), list.end(), c) != list.end())
      continue;
    list.push_back(c);
  }
}

void CallController::p2pNoteAnnouncedCandidates(const Json::Value& value) {
  rtc::CritScope lock(&p2pLock_);
  auto& list = p2p_.announcedCandidates;
  // Replaces the previous announcement, so a value that is not an array leaves the list empty.
  // These entries help to recognise the partner's packets; p2pStartNegotiate sends requests to
  // remoteCandidates only.
  list.clear();
  if (!value.isArray()) return;
  for (const Json::Value& e : value) {
    P2pCandidate c;
    if (!P2pCandidate::fromJson(e, c) || std::find(list.begin(), list.end(), c) != list.end()) continue;
    if (list.size() >= P2pNegotiation::kMaxCandidates) break;
    list.push_back(c);
  }
}

bool CallController::p2pAcceptsControlFrom(uint16_t cmd, const std::string& ip, int port) const {
  rtc::CritScope lock(&p2pLock_);
  if (p2p_.isVerified(ip, port)) return true;
  // Requests and acknowledgements may come from a port the partner did not announce, since a NAT
  // can change it, so the address alone decides. A response must come from the exact endpoint, and
  // other commands need a verified one.
  const bool anyPort = cmd == kDirectBindingRequest || cmd == kDirectBindingAck;
  if (!anyPort && cmd != kDirectBindingResponse) return false;
  for (const auto* list : {&p2p_.remoteCandidates, &p2p_.announcedCandidates})
    for (const P2pCandidate& c : *list)
      if (anyPort ? c.address == ip : c.sameEndpoint(ip, port)) return true;
  return false;
}

// Gives the candidate type for a packet's source: 1 for an exact match with a type 1 entry, 2 when
// an entry has the address under another port, else 0. With only port 5000 listed as type 1, port
// 5000 gives 1 and port 6000 gives 2. The caller must hold p2pLock_.
int CallController::p2pFindRemoteCandidate(const std::string& ip, int port) const {
  bool sameAddress = false;
  for (const auto& c : p2p_.remoteCandidates) {
    if (c.address != ip) continue;
    if (c.type == 1 && c.port == port) return 1;
    if (c.port != port) sameAddress = true;
  }
  return sameAddress ? 2 : 0;
}

bool CallController::p2pAddResponded(const P2pCandidate& candidate) {
  if (!candidate.hasEndpoint()) return false;
  auto& list = p2p_.respondedCandidates;
  // The type is ignored here, so an endpoint first found by a response and later by an
  // acknowledgement is rated once.
  for (const auto& c : list)
    if (c.sameEndpoint(candidate.address, candidate.port)) return false;
  P2pCandidate copy = candidate;
  // Echo figures start from zero so that nominating sees only replies to the coming burst.
  copy.rttSumMs = 0;
  copy.echoCount = 0;
  list.push_back(copy);
  return true;
}

void CallController::p2pRemember(const std::string& ip, int port) {
  auto& list = p2p_.verifiedAddresses;
  if (p2p_.isVerified(ip, port)) return;
  // A full list keeps its entries and refuses the newcomer; nothing is evicted.
  if (list.size() >= P2pNegotiation::kMaxVerified) {
    RORA_LOG("_handleYRTPP2PPacket: too many partner addresses, %s:%d not kept", ip.c_str(), port);
    return;
  }
  list.emplace_back(ip, port);
}

// ---- sending

void CallController::p2pSendDirect(const YRTPPacketPtr& packet, const std::string& ip, int port) {
  // Loaded once, so the pointer tested is the pointer called.
  if (auto* callback = callControllerCallback_.load()) callback->sendPacketToServer(packet, ip, port);
}

// Goes through the current relay instead of the direct path, so it can reach the partner when that
// path is broken. The calls in these methods use 1 for a congestion mark, 2 for a stop and 3 for a
// restart.
void CallController::sendP2pRelayRequest(uint8_t subCmd, int32_t seq) {
  auto p = YRTPPacket::create();
  p->setP2pRequest(static_cast<int32_t>(userId_), currentToken_, subCmd, seq, "");
  sendToCurrent(p, 0);
}

void CallController::p2pRaise(int state) {
  // Sends the status along with the state, so p2pStatus must be set before this call. The callback
  // runs with p2pLock_ held.
  if (auto* callback = callCallback_.load()) callback->onCallUpdateP2PStatus(state, p2p_.p2pRecord.p2pStatus);
}

void CallController::p2pReleaseBindingJob(size_t index) {
  if (index >= P2pNegotiation::kMaxCandidates) return;
  JobEventPtr& job = p2p_.bindingJobs[index];
  if (job && scheduleWorker_) scheduleWorker_->unschedule(job);
  job = nullptr;
}

void CallController::p2pSendBindingRequest(size_t index) {
  if (index >= P2pNegotiation::kMaxCandidates || index >= p2p_.remoteCandidates.size()) return;
  P2pCandidate& c = p2p_.remoteCandidates[index];
  auto p = YRTPPacket::create();
  // The list position travels as the candidate id and comes back in the response, which is how the
  // answer finds its candidate.
  p->setDirectControl1(caller_, static_cast<int32_t>(callId_), c.requestSeq, static_cast<uint8_t>(index));
  // Raised before the delay is looked up: the first request carries 0 and then waits for entry 1,
  // which is 100 ms.
  ++c.requestSeq;
  // The retransmission delay counts from the send.
  p2pReleaseBindingJob(index);
  JobEventPtr job = Job::oneShotWithArg(p2pBindingDelayMs(c.requestSeq), &CallController::on_send_request_binding_timeout,
                                        static_cast<int32_t>(index), this);
  p2pSendDirect(p, c.address, c.port);
  p2p_.bindingJobs[index] = job;
  scheduleOnMain(job);
}

void CallController::p2pCancelBindingTimers() {
  rtc::CritScope lock(&p2pLock_);
  for (size_t i = 0; i < P2pNegotiation::kMaxCandidates; ++i) p2pReleaseBindingJob(i);
}

// ---- negotiation

void CallController::p2pRecordPhase(bool final) {
  rtc::CritScope lock(&p2pLock_);
  const int state = p2p_.p2pState;
  const int32_t now = connectedTimer_.elapsedMs();
  P2pRecord& r = p2p_.p2pRecord;
  // Closes an attempt that is still under way, from negotiating to active. Stopped and failed
  // attempts were already put into the history when they entered those states, so they are not
  // added twice.
  if (final) {
    if (state == P2pNegotiation::kActive) r.endTime = now;
    if (state >= P2pNegotiation::kNegotiating && state <= P2pNegotiation::kActive) {
      r.candidate = p2p_.nominatedCandidate;
      p2p_.p2pHistory.push_back(r);
    }
    return;
  }
  // A new attempt starts from an empty record; later phases add their times to it.
  if (state <= P2pNegotiation::kNegotiating) r = P2pRecord();
  switch (state) {
    case P2pNegotiation::kNegotiating:
      r.negotiateStart = now;
      break;
    case P2pNegotiation::kRating:
      r.ratingStart = now;
      break;
    case P2pNegotiation::kActive:
      r.activeStart = now;
      break;
    case P2pNegotiation::kStopped:
      r.endTime = now;
      // Copies the nominated candidate, so a caller that clears it must do so after this method
      // has run.
      r.candidate = p2p_.nominatedCandidate;
      p2p_.p2pHistory.push_back(r);
      break;
    case P2pNegotiation::kFailed:
      RORA_LOG("p2p %s failed after %d ms", failureText(r.p2pStatus), now - r.negotiateStart);
      r.candidate = p2p_.nominatedCandidate;
      p2p_.p2pHistory.push_back(r);
      break;
    default:
      break;
  }
}

void CallController::p2pFail(int status) {
  // State and status come first because recording and raising both read them.
  p2p_.p2pState = P2pNegotiation::kFailed;
  p2p_.p2pRecord.p2pStatus = status;
  p2pRecordPhase(false);
  p2pCancelBindingTimers();
  p2pRaise(P2pNegotiation::kFailed);
}

void CallController::p2pStartNegotiate() {
  rtc::CritScope lock(&p2pLock_);
  // With no partner candidates nothing changes: no state, no count and no timer.
  if (p2p_.remoteCandidates.empty()) return;
  // Jobs are made before anything is sent, so their delays count from the first packet.
  JobEventPtr timeout = Job::oneShot(kNegotiateTimeoutMs, &CallController::p2pNegotiateTimeout, this);
  if (p2p_.p2pState < P2pNegotiation::kNegotiating) {
    p2p_.p2pState = P2pNegotiation::kNegotiating;
    p2p_.p2pRecord.p2pStatus = 0;
    // Answers from an earlier attempt must go, since a leftover entry would keep the first new
    // answer from scheduling the rating.
    p2p_.respondedCandidates.clear();
    p2pRecordPhase(false);
    p2pRaise(P2pNegotiation::kNegotiating);
    for (size_t i = 0; i < p2p_.remoteCandidates.size(); ++i) {
      RORA_LOG("P2P: Send request binding to %s", p2p_.remoteCandidates[i].toString().c_str());
      // Starts the retransmission schedule afresh, because a second attempt finds the counters
      // where the first one left them.
      p2p_.remoteCandidates[i].requestSeq = 0;
      p2pSendBindingRequest(i);
    }
    // Compared with p2pReNegotiate + 1 before a restart, on the caller's and on the callee's side.
    ++p2p_.p2pNegotiationCount;
    RORA_LOG("Start negotiate");
  }
  scheduleOnMain(timeout);
}

void CallController::on_send_request_binding_timeout(int32_t index) {
  rtc::CritScope lock(&p2pLock_);
  // The candidate list may have been cleared since the job was scheduled, so the index is checked
  // again. From kRating on, unanswered requests no longer matter.
  if (index < 0 || static_cast<size_t>(index) >= p2p_.remoteCandidates.size() ||
      p2p_.p2pState >= P2pNegotiation::kRating)
    return;
  P2pCandidate& c = p2p_.remoteCandidates[static_cast<size_t>(index)];
  RORA_LOG("on_send_request_binding_timeout cand_id %d seq = %d", index, c.requestSeq);
  if (c.requestSeq < kMaxBindingRequests) {
    p2pSendBindingRequest(static_cast<size_t>(index));
    return;
  }
  // After the seventh request the counter stands at 7; raising it to 8 marks this candidate as
  // given up.
  ++c.requestSeq;
  if (!p2p_.respondedCandidates.empty() || !caller_) return;
  // Fails only when every candidate stands above 7, so one that still has requests to send keeps
  // the attempt alive. The callee returned above and relies on p2pNegotiateTimeout.
  for (const auto& r : p2p_.remoteCandidates)
    if (r.requestSeq <= kMaxBindingRequests) return;
  p2pFail(2);
}

void CallController::p2pNegotiateTimeout() {
  rtc::CritScope lock(&p2pLock_);
  // kNominated is included because _p2pStartP2P can decline and leave the state there.
  if (p2p_.p2pState <= P2pNegotiation::kNominated) p2pFail(4);
}

void CallController::p2pStartScheduleForRating() {
  rtc::CritScope lock(&p2pLock_);
  RORA_LOG("_p2pStartScheduleForRating");
  // The delay of one second lets more candidates answer; the binding handlers add them until the
  // state reaches kRating.
  JobEventPtr rating = Job::oneShot(kRatingDelayMs, &CallController::_p2pStartRating, this);
  p2p_.p2pState = P2pNegotiation::kRatingScheduled;
  p2pRaise(P2pNegotiation::kRatingScheduled);
  scheduleOnMain(rating);
}

void CallController::_p2pStartRating() {
  rtc::CritScope lock(&p2pLock_);
  // A negotiation that was stopped or failed meanwhile does not come back.
  if (callState_ != CONFIRMED || !caller_ || p2p_.respondedCandidates.empty() ||
      p2p_.p2pState != P2pNegotiation::kRatingScheduled)
    return;
  RORA_LOG("_p2pStartRating");
  // The rating window opens with the burst.
  JobEventPtr nominate = Job::oneShot(callConfig_.checkTimeOut, &CallController::p2pNominate, this);
  p2p_.p2pState = P2pNegotiation::kRating;
  p2pRecordPhase(false);
  p2pRaise(P2pNegotiation::kRating);
  const int32_t n = callConfig_.checkPkgSent;
  const auto& list = p2p_.respondedCandidates;
  const int32_t k = static_cast<int32_t>(list.size());
  const int32_t base = p2p_.p2pEchoSeqBase;
  p2p_.p2pEchoSeqStart = base;
  // Each candidate owns n consecutive numbers and the end is exclusive. With base 10, n 5 and k 2,
  // the first gets 10 to 14, the second 15 to 19, and the end is 20.
  p2p_.p2pEchoSeqEnd = base + n * k;
  for (int32_t i = 0; i < k; ++i)
    RORA_LOG("Send p2p echo rating: server = %s, seq = %d->%d", list[static_cast<size_t>(i)].addressText().c_str(),
             base + i * n, base + i * n + n - 1);
  // Rounds form the outer loop, so the candidates take turns and are measured over the same
  // stretch of time.
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t i = 0; i < k; ++i) {
      const P2pCandidate& c = list[static_cast<size_t>(i)];
      auto p = YRTPPacket::create();
      // The send time travels in the packet and comes back in the reply, so no table of send times
      // is needed.
      p->setDirectControl4(caller_, static_cast<int32_t>(callId_), 1, base + i * n + r,
                           std::to_string(currentTimeMs()));
      p2pSendDirect(p, c.address, c.port);
    }
  }
  // The next burst uses fresh numbers, so late replies to this one fall outside its window.
  p2p_.p2pEchoSeqBase += n * k;
  scheduleOnMain(nominate);
}

void CallController::p2pNominate() {
  rtc::CritScope lock(&p2pLock_);
  // Runs from the timer or early from the last echo reply. Whichever comes first zeroes the
  // window, and the other returns here.
  if (p2p_.p2pEchoSeqStart == 0 && p2p_.p2pEchoSeqEnd == 0) return;
  p2p_.p2pEchoSeqStart = p2p_.p2pEchoSeqEnd = 0;
  if (p2p_.p2pState != P2pNegotiation::kRating) return;
  p2p_.nominatedCandidate = P2pCandidate();
  int best = -1;
  float bestAverage = 0;
  int bestCount = 0;
  const auto& list = p2p_.respondedCandidates;
  for (size_t i = 0; i < list.size(); ++i) {
    const P2pCandidate& e = list[i];
    const float average = e.echoCount > 0 ? static_cast<float>(e.rttSumMs) / static_cast<float>(e.echoCount) : 0.0f;
    // The first candidate in list order with all replies wins at once, even if another has a lower
    // average. Only an average of 5000 ms or more rules it out.
    if (e.echoCount == static_cast<int>(callConfig_.checkPkgSent)) {
      if (average >= kMaxNominatedRttMs) continue;
      p2p_.nominatedCandidate = e;
      bestAverage = average;
      bestCount = e.echoCount;
      break;
    }
    // Incomplete candidates need more than p2pCheckPkgRec replies, and the lowest average wins.
    // With a limit of 4, 5 replies totalling 300 ms give 60 and 8 totalling 320 ms give 40, so the
    // second is taken.
    if (e.echoCount > callConfig_.p2pCheckPkgRec && average > 0 && average < kMaxNominatedRttMs &&
        (best < 0 || average < bestAverage)) {
      p2p_.nominatedCandidate = e;
      best = static_cast<int>(i);
      bestAverage = average;
      bestCount = e.echoCount;
    }
  }
  const P2pCandidate& n = p2p_.nominatedCandidate;
  if (n.hasEndpoint()) {
    RORA_LOG("Cand (%s:%d) is nominated. with rtt_best = %.2f, recv = %d", n.address.c_str(), n.port,
             static_cast<double>(bestAverage), bestCount);
    // Set before the start, which goes on to kActive if its own checks pass.
    p2p_.p2pState = P2pNegotiation::kNominated;
    _p2pStartP2P(true);
    return;
  }
  RORA_LOG("No cand has nominated.");
  p2pFail(3);
}

bool CallController::_p2pStartP2P(bool sendStart) {
  rtc::CritScope lock(&p2pLock_);
  const P2pCandidate& n = p2p_.nominatedCandidate;
  // A refusal leaves state and timers untouched; the return value is the only sign of it.
  if (callState_ != CONFIRMED || !callConfig_.p2pEnabled || !n.hasEndpoint()) return false;
  RORA_LOG("_p2pStartP2P curState = %d", p2p_.p2pState.load());
  p2pCancelBindingTimers();
  if (caller_ && sendStart) {
    // Sent three times because datagrams can be lost. The callee ignores the repeats once its
    // state is kActive.
    for (int32_t seq = 0; seq < 3; ++seq) {
      auto p = YRTPPacket::create();
      p->setDirectControl5(caller_, static_cast<int32_t>(callId_), 1, seq);
      p2pSendDirect(p, n.address, n.port);
    }
  }
  p2p_.p2pState = P2pNegotiation::kActive;
  p2pRecordPhase(false);
  p2pRaise(P2pNegotiation::kActive);
  if (statLog_.isOpen()) writeStatEvent(12, n.addressText());
  return true;
}

bool CallController::_p2pStopP2P(bool notifyPartner) {
  rtc::CritScope lock(&p2pLock_);
  const int previous = p2p_.p2pState;
  if (callState_ != CONFIRMED || !callConfig_.p2pEnabled || previous < P2pNegotiation::kPrepared ||
      previous > P2pNegotiation::kActive)
    return false;
  RORA_LOG("_p2pStopP2P curState = %d", previous);
  // A copy, because the stored candidate is cleared further down.
  const P2pCandidate n = p2p_.nominatedCandidate;
  if (notifyPartner) {
    for (int32_t seq = 0; seq < 3; ++seq) {
      if (n.hasEndpoint()) {
        auto p = YRTPPacket::create();
        p->setDirectControl5(caller_, static_cast<int32_t>(callId_), 2, seq);
        p2pSendDirect(p, n.address, n.port);
      }
      // The stop also goes through the relay, as the direct path may be the very thing that
      // failed. It is sent even when no candidate was nominated.
      sendP2pRelayRequest(2, seq);
    }
  }
  // networkQualityCheck tests this timer, so the caller does not restart the direct path for 10
  // seconds.
  p2pHoldOff_.start(kStopHoldOffSeconds);
  // Pending retransmissions, rating and nomination of this attempt end with it.
  p2pCancelBindingTimers();
  // An empty window makes a pending p2pNominate return at once and turns late echo replies away.
  p2p_.p2pEchoSeqStart = p2p_.p2pEchoSeqEnd = 0;
  p2p_.p2pState = P2pNegotiation::kStopped;
  p2p_.p2pRecord.p2pStatus = 0;
  // Only a path that was active enters the history as stopped. This must run before the nominated
  // candidate is cleared, because the record copies it.
  if (previous == P2pNegotiation::kActive) p2pRecordPhase(false);
  p2p_.nominatedCandidate = P2pCandidate();
  p2pRaise(P2pNegotiation::kStopped);
  if (statLog_.isOpen()) writeStatEvent(13, "");
  return true;
}

void CallController::onP2pRestartRequest() {
  rtc::CritScope lock(&p2pLock_);
  // Only the callee acts on the request; the caller restarts from networkQualityCheck. Both apply
  // the same limit on the number of negotiations.
  if (caller_ || !callConfig_.p2pEnabled || p2p_.p2pState != P2pNegotiation::kStopped || roaming_ ||
      p2p_.p2pNegotiationCount >= callConfig_.p2pReNegotiate + 1)
    return;
  RORA_LOG("Restart nego p2p");
  p2p_.p2pState = P2pNegotiation::kPrepared;
  p2pStartNegotiate();
}

void CallController::onSocketResetStopP2P() {
  // Held across the test and the stop, so the state cannot change between them.
  rtc::CritScope lock(&p2pLock_);
  if (isP2pActive()) _p2pStopP2P(true);
}

void CallController::p2pReset() {
  rtc::CritScope lock(&p2pLock_);
  // The jobs go before the candidate list they index. The negotiation count, echo numbering,
  // announced candidates and history survive this reset; p2pResetAll clears them too.
  p2pCancelBindingTimers();
  p2p_.localCandidates.clear();
  p2p_.remoteCandidates.clear();
  p2p_.respondedCandidates.clear();
  p2p_.verifiedAddresses.clear();
  p2p_.nominatedCandidate = P2pCandidate();
  p2p_.p2pRecord.p2pStatus = 0;
  p2p_.p2pState = P2pNegotiation::kIdle;
}

void CallController::p2pResetAll() {
  rtc::CritScope lock(&p2pLock_);
  p2pReset();
  p2p_.announcedCandidates.clear();
  p2p_.p2pNegotiationCount = 0;
  p2p_.p2pEchoSeqBase = p2p_.p2pEchoSeqStart = p2p_.p2pEchoSeqEnd = 0;
  p2p_.p2pRecord = P2pRecord();
  p2p_.p2pHistory.clear();
}

// ---- received direct packets

void CallController::_handleYRTPP2PPacket(const YRTPPacket& p) {
  // Held for the whole packet, replies and callbacks included, so a timer cannot change the state
  // halfway through.
  rtc::CritScope lock(&p2pLock_);
  // The caller sends role 0 and the callee role 1, so a packet with our own role did not come from
  // the partner.
  const uint8_t ownRole = caller_ ? 0 : 1;
  if (!callConfig_.p2pEnabled || p.msgType != kYRTPDirect) return;
  const std::string ip = socketAddressToString(p.sourceAddress);
  const int port = socketAddressPort(p.sourceAddress);
  if (p.role == ownRole || static_cast<uint32_t>(p.value) != callId_) {
    RORA_LOG("_handleYRTPP2PPacket: packet of call %u, role %d from %s:%d is not the partner's, dropped",
             static_cast<uint32_t>(p.value), p.role, ip.c_str(), port);
    return;
  }
  // The state before this packet; the handlers compare against it even after they have changed
  // p2pState.
  const int state = p2p_.p2pState;
  // Past the binding exchange only partner addresses it proved are listened to, so that nobody
  // who merely knows the call id can move or stop the media path.
  auto fromVerified = [&](const char* what) {
    if (p2p_.isVerified(ip, port)) return true;
    RORA_LOG("_handleYRTPP2PPacket: %s from %s:%d, an address the binding exchange did not verify, dropped", what,
             ip.c_str(), port);
    return false;
  };
  switch (p.cmd) {
    case kDirectBindingRequest: {
      RORA_LOG("_handleYRTPP2PPacket: Recv request binding seq = %d, candId = %d from %s:%d", p.seq, p.candidateId,
               ip.c_str(), port);
      if (state >= P2pNegotiation::kRating) return;
      auto reply = YRTPPacket::create();
      // Returns the request's number and candidate id, so that the partner can find its list
      // entry, together with the endpoint its packet was seen from.
      reply->setDirectControl2(caller_, static_cast<int32_t>(callId_), p.seq, p.candidateId, endpointText(ip, port));
      p2pSendDirect(reply, ip, port);
      // A request from an address the partner announced proves that address.
      auto announced = [&](const std::vector<P2pCandidate>& list) {
        return std::any_of(list.begin(), list.end(), [&](const P2pCandidate& c) { return c.address == ip; });
      };
      // The port remembered is the one seen here, which a NAT may have made different from the
      // announced one.
      if (announced(p2p_.remoteCandidates) || announced(p2p_.announcedCandidates)) p2pRemember(ip, port);
      return;
    }
    case kDirectBindingResponse: {
      RORA_LOG("_handleYRTPP2PPacket: Recv response binding: seqId = %d candId = %d, param = %s from %s:%d", p.seq,
               p.candidateId, p.text2.c_str(), ip.c_str(), port);
      const size_t index = p.candidateId;
      if (index >= p2p_.remoteCandidates.size()) return;
      const P2pCandidate target = p2p_.remoteCandidates[index];
      // The id in the packet is only a claim: without this check, a response from elsewhere would
      // stop the retransmission for the candidate and mark it as answered.
      if (!target.sameEndpoint(ip, port)) {
        RORA_LOG("_handleYRTPP2PPacket: response for %s came from %s:%d, dropped", target.addressText().c_str(),
                 ip.c_str(), port);
        return;
      }
      // Done for both roles and before the state test below, so an answered candidate gets no
      // further requests.
      p2pReleaseBindingJob(index);
      p2pRemember(ip, port);
      if (!caller_) {
        auto ack = YRTPPacket::create();
        ack->setDirectControl3(caller_, static_cast<int32_t>(callId_), p.seq, p.candidateId, endpointText(ip, port));
        p2pSendDirect(ack, ip, port);
        return;
      }
      if (state >= P2pNegotiation::kRating) return;
      p2pAddResponded(target);
      // The first answer schedules the rating. Repeats of it also leave the size at 1, but by then
      // the state is kRatingScheduled.
      if (p2p_.respondedCandidates.size() == 1 && state < P2pNegotiation::kRatingScheduled)
        p2pStartScheduleForRating();
      return;
    }
    case kDirectBindingAck: {
      if (!caller_ || state >= P2pNegotiation::kRating) return;
      P2pCandidate c;
      // Built from the packet's source, not from the id it carries, because the port may be one
      // that no candidate listed.
      c.type = p2pFindRemoteCandidate(ip, port);
      c.port = port;
      c.address = ip;
      RORA_LOG("_handleYRTPP2PPacket: receive ack : seq_id %d cand_id %d from %s:%d", p.seq, p.candidateId,
               ip.c_str(), port);
      if (!fromVerified("acknowledgement")) return;
      p2pAddResponded(c);
      if (p2p_.respondedCandidates.size() == 1 && state < P2pNegotiation::kRatingScheduled)
        p2pStartScheduleForRating();
      return;
    }
    case kDirectEcho:
      if (p.subCmd == 1) {
        RORA_LOG("_handleYRTPP2PPacket: recv TYPE_ECHO subCmd = 1: seq_id = %d, length = %d", p.seq,
                 static_cast<int>(p.text2.size()));
        if (!fromVerified("echo request")) return;
        auto reply = YRTPPacket::create();
        // The text goes back unchanged, so the sender compares its own clock with itself and the
        // two clocks need not agree.
        reply->setDirectControl4(caller_, static_cast<int32_t>(callId_), 2, p.seq, p.text2);
        p2pSendDirect(reply, ip, port);
        if (!caller_ && state < P2pNegotiation::kRating) {
          // The first echo request moves the callee on, which ends its binding retransmissions and
          // its answers to further binding requests.
          p2p_.p2pState = P2pNegotiation::kRating;
          p2pRaise(P2pNegotiation::kRating);
        }
      } else if (p.subCmd == 2) {
        RORA_LOG("_handleYRTPP2PPacket: recv TYPE_ECHO subCmd = 2: seq_id = %d, param = %s", p.seq, p.text2.c_str());
        const int32_t n = callConfig_.checkPkgSent;
        // The test for n also protects the division below. Once the window is 0 to 0, no number
        // passes.
        if (n <= 0 || p.seq < p2p_.p2pEchoSeqStart || p.seq >= p2p_.p2pEchoSeqEnd) return;
        // The send time as the request carried it: the whole 64-bit clock, leading digits only.
        const int64_t sent = std::strtoll(p.text2.c_str(), nullptr, 10);
        if (sent <= 0) return;
        // Reverses the numbering of _p2pStartRating: with start 10 and n 5, reply 17 belongs to
        // candidate 1.
        const size_t index = static_cast<size_t>((p.seq - p2p_.p2pEchoSeqStart) / n);
        if (index >= p2p_.respondedCandidates.size()) return;
        P2pCandidate& e = p2p_.respondedCandidates[index];
        if (!e.sameEndpoint(ip, port)) {
          RORA_LOG("_handleYRTPP2PPacket: echo reply for %s came from %s:%d, dropped", e.addressText().c_str(),
                   ip.c_str(), port);
          return;
        }
        // A clock set back during the echo would give a negative time, which counts as 0; the
        // upper bound keeps the cast below in range.
        const int64_t rtt = std::min<int64_t>(std::max<int64_t>(currentTimeMs() - sent, 0), INT32_MAX);
        e.rttSumMs += static_cast<uint32_t>(rtt);
        ++e.echoCount;
        // With all replies in, nomination need not wait for checkTimeOut; the job still pending
        // then finds an empty window.
        if (e.echoCount == n) p2pNominate();
      }
      return;
    case kDirectPath:
      if (p.subCmd == 1) {
        if (caller_ || state >= P2pNegotiation::kActive || !fromVerified("start")) return;
        P2pCandidate c;
        c.type = p2pFindRemoteCandidate(ip, port);
        c.port = port;
        c.address = ip;
        // The callee takes the verified source of the start packet as its endpoint; it runs no
        // rating burst of its own.
        p2p_.nominatedCandidate = c;
        _p2pStartP2P(false);
      } else if (p.subCmd == 2) {
        // Passes false so that a stop is not answered with another stop.
        if (fromVerified("stop")) _p2pStopP2P(false);
      }
      return;
    default:
      return;
  }
}

// ---- accessors

std::string CallController::getP2pAddress() const {
  rtc::CritScope lock(&p2pLock_);
  // A nominated endpoint is reported only while the path is active, so an empty text here means
  // that relays are in use.
  return isP2pActive() && p2p_.nominatedCandidate.hasEndpoint() ? p2p_.nominatedCandidate.address : std::string();
}

int CallController::getP2pPort() const {
  rtc::CritScope lock(&p2pLock_);
  return isP2pActive() && p2p_.nominatedCandidate.hasEndpoint() ? p2p_.nominatedCandidate.port : 0;
}

bool CallController::isP2pActive() const {
  // Takes no lock, so it can be called with or without p2pLock_; a caller that acts on the answer
  // must hold the lock to keep it true.
  return callConfig_.p2pEnabled && p2p_.p2pState == P2pNegotiation::kActive;
}

int CallController::p2pNegotiationCount() const {
  rtc::CritScope lock(&p2pLock_);
  return p2p_.p2pNegotiationCount;
}

std::vector<P2pCandidate> CallController::p2pLocalCandidates() const {
  rtc::CritScope lock(&p2pLock_);
  // Returns a copy made under the lock, so the caller can walk it while negotiation goes on.
  return p2p_.localCandidates;
}

std::vector<P2pCandidate> CallController::p2pRemoteCandidates() const {
  rtc::CritScope lock(&p2pLock_);
  return p2p_.remoteCandidates;
}

std::vector<P2pCandidate> CallController::p2pRespondedCandidates() const {
  rtc::CritScope lock(&p2pLock_);
  return p2p_.respondedCandidates;
}

std::vector<P2pRecord> CallController::p2pHistory() const {
  rtc::CritScope lock(&p2pLock_);
  return p2p_.p2pHistory;
}

}  // namespace rora
