// Records of the direct peer-to-peer path of a one-to-one call: candidate addresses, the record
// of one attempt and the negotiation's state, owned by the call controller.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rora/conference/controller/schedule_worker.h"

namespace rora {

struct P2pCandidate {
  int32_t type = 0;  // 0 local interface, 1 seen by the relay server, 2 known address with another port
  int32_t port = 0;
  std::string address;
  int32_t requestSeq = 0;
  uint32_t rttSumMs = 0;  // wide enough for a whole burst of slow replies
  int16_t echoCount = 0;

  bool operator==(const P2pCandidate& o) const { return type == o.type && port == o.port && address == o.address; }
  bool sameEndpoint(const std::string& ip, int p) const { return port == p && address == ip; }
  bool hasEndpoint() const { return port > 0 && !address.empty(); }
  // "[type = %d, server %s:%d]"
  std::string toString() const;
  // "%s:%d", empty without an address or a port.
  std::string addressText() const;
  // {"type", "port", "ip"}
  Json::Value toJson() const;
  // False for anything but an object with an integer port above 0 and a string address.
  static bool fromJson(const Json::Value& v, P2pCandidate& out);
};

// One attempt of the direct path.
struct P2pRecord {
  int32_t p2pStatus = 0;  // 0 none, 2 negotiate, 3 rating, 4 timeout
  int32_t negotiateStart = 0;
  int32_t ratingStart = 0;
  int32_t activeStart = 0;
  int32_t endTime = 0;
  P2pCandidate candidate;
};

struct P2pNegotiation {
  static constexpr size_t kMaxCandidates = 8;
  // Partner addresses the binding exchange proved; more would only come from a flood.
  static constexpr size_t kMaxVerified = 32;

  enum State { kIdle = 0, kPrepared, kNegotiating, kRatingScheduled, kRating, kNominated, kActive, kStopped, kFailed };

  std::vector<P2pCandidate> localCandidates;
  std::vector<P2pCandidate> remoteCandidates;
  // The candidates of the partner's capabilities as they arrive, before the confirmed call takes
  // them into remoteCandidates: the partner may confirm first and send its binding requests.
  std::vector<P2pCandidate> announcedCandidates;
  std::vector<P2pCandidate> respondedCandidates;
  P2pCandidate nominatedCandidate;
  JobEventPtr bindingJobs[kMaxCandidates];
  std::atomic<int> p2pState{kIdle};
  int32_t p2pNegotiationCount = 0;
  int32_t p2pEchoSeqBase = 0;
  int32_t p2pEchoSeqStart = 0;
  int32_t p2pEchoSeqEnd = 0;
  P2pRecord p2pRecord;
  std::vector<P2pRecord> p2pHistory;
  // Partner endpoints (address, port) that answered this side's binding request from the
  // address it was sent to, or sent a binding request from an address the partner announced.
  std::vector<std::pair<std::string, int>> verifiedAddresses;

  bool isVerified(const std::string& ip, int port) const;
};

// Binding retransmission delay after the request numbered `requestSeq` - 1 went out; 0 past the
// last one.
uint32_t p2pBindingDelayMs(int32_t requestSeq);

}  // namespace rora
