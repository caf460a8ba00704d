// The pre-connect server cache a media peer keeps for its lifetime: per network zone the rated
// relay servers of a call's echo test with the partners' choices, and one entry for the callee
// side. Every operation takes the cache's lock, so calls from the controller's timer thread and
// from the signalling threads never overlap.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "rora/conference/controller/ip_address.h"
#include "rora/conference/controller/yrtp_server_info.h"

namespace rora {

struct PartnerCacheInfo {
  std::string partnerIP;
  ServerList selectServers;
  int32_t selectServerFrom = 0;
};

struct ServerCacheInfo {
  int32_t userId = -1;
  int32_t partnerId = -1;
  int32_t zone = 0;
  IPAddress localAddress;
  uint64_t updateTimeUs = 0;
  int32_t expireTimeMs = 0;
  int32_t sendPkt = 0;
  int32_t cacheFrom = 0;
  std::string partnerIP;
  ServerList servers;
  std::map<int32_t, PartnerCacheInfo> partnerCaches;

  void reset() { *this = ServerCacheInfo(); }
  bool isValid() const;
  int32_t getCacheTimeMs() const;
};

class PreConnectCache {
 public:
  void updatePreCache(int32_t userId, int32_t zone, int32_t sendPkt, int32_t expireMs, const ServerList& servers,
                      int32_t cacheFrom, const IPAddress& localAddress);
  void updatePreCache(int32_t partnerId, int32_t zone, const std::string& partnerIP, const ServerList& servers,
                      int32_t cacheFrom);
  void updateCacheIncoming(int32_t userId, int32_t partnerId, const std::string& partnerIP, int32_t zone,
                           int32_t sendPkt, int32_t expireMs, const ServerList& servers, int32_t cacheFrom,
                           const IPAddress& localAddress);
  void setCacheExpire(int32_t userId, int32_t zone, int32_t expireMs);
  void clearCache(int32_t zone, bool clearZone, bool clearIncoming);
  int32_t getCacheTime(int32_t zone, int32_t kind) const;
  int32_t getCacheFrom(int32_t zone, int32_t partnerId, int32_t kind) const;

  // Copies for inspection.
  bool zoneEntry(int32_t zone, ServerCacheInfo& out) const;  // Test seam: copies for the cache tests.
  ServerCacheInfo incomingEntry() const;  // Test seam: see above.

 private:
  mutable std::mutex lock_;
  std::map<int32_t, ServerCacheInfo> zoneCaches_;
  ServerCacheInfo incomingCache_;
};

}  // namespace rora
