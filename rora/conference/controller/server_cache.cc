/*
 * Stores server lists per zone plus a single incoming entry, and reports their age and source. The
 * seven-argument updatePreCache creates or refreshes a zone entry; the partner overload only
 * attaches a choice to an entry that exists, so it has to come second. Expiry is worked out on
 * reading from updateTimeUs, and an expired entry stays stored until it is overwritten or cleared.
 * ServerCacheInfo takes no lock itself, so the PreConnectCache methods call it with lock_ held.
 */
#include "rora/conference/controller/server_cache.h"

#include "rora/common/rtc_log.h"
#include "rora/ycommon/clock.h"

namespace rora {

bool ServerCacheInfo::isValid() const {
  if (userId <= 0 || servers.empty() || updateTimeUs == 0) return false;
  int64_t elapsed = static_cast<int64_t>(currentTimeUs() - updateTimeUs);
  RORA_LOG("isInvalidTs %lld, expireTimeMs = %d", static_cast<long long>(elapsed), expireTimeMs);
  // The limit is widened to 64 bits before the multiplication, since an int32_t product would
  // overflow above 2,147,483 ms. With expireTimeMs 3000 the entry is valid at 2,999,999 us and no
  // longer at 3,000,000 us.
  return elapsed < static_cast<int64_t>(expireTimeMs) * 1000;
}

int32_t ServerCacheInfo::getCacheTimeMs() const {
  if (updateTimeUs == 0) return 0;
  return static_cast<int32_t>((currentTimeUs() - updateTimeUs) / 1000);
}

void PreConnectCache::updatePreCache(int32_t userId, int32_t zone, int32_t sendPkt, int32_t expireMs,
                                     const ServerList& servers, int32_t cacheFrom, const IPAddress& localAddress) {
  if (userId < 0 || sendPkt <= 0 || expireMs <= 0 || servers.empty()) return;
  RORA_LOG("updatePreCache userId = %d, zone = %d, sendPkt = %d, expireTimeMs = %d, servers = %d", userId, zone,
           sendPkt, expireMs, static_cast<int>(servers.size()));
  std::lock_guard<std::mutex> g(lock_);
  // Reuses the zone's entry or creates it, so a later call for the same zone replaces the earlier
  // user's data.
  ServerCacheInfo& e = zoneCaches_[zone];
  e.userId = userId;
  e.zone = zone;
  e.sendPkt = sendPkt;
  e.expireTimeMs = expireMs;
  e.servers = servers;
  e.updateTimeUs = currentTimeUs();
  e.cacheFrom = cacheFrom;
  e.localAddress = localAddress;
  // Partner choices belong to the list just replaced; kept, they would be reported by getCacheFrom
  // for the new one.
  e.partnerCaches.clear();
}

void PreConnectCache::updatePreCache(int32_t partnerId, int32_t zone, const std::string& partnerIP,
                                     const ServerList& servers, int32_t cacheFrom) {
  // An empty list is only logged: it still overwrites the partner's previous choice below.
  if (servers.empty()) RORA_LOG("updatePreCache servers is NULL");
  std::lock_guard<std::mutex> g(lock_);
  auto it = zoneCaches_.find(zone);
  if (it == zoneCaches_.end()) {
    RORA_LOG("updatePreCache but zonecache NULL");
    return;
  }
  RORA_LOG("updatePreCache size = %d, ", static_cast<int>(servers.size()));
  PartnerCacheInfo& p = it->second.partnerCaches[partnerId];
  p.partnerIP = partnerIP;
  p.selectServers = servers;
  p.selectServerFrom = cacheFrom;
}

void PreConnectCache::updateCacheIncoming(int32_t userId, int32_t partnerId, const std::string& partnerIP,
                                          int32_t zone, int32_t sendPkt, int32_t expireMs, const ServerList& servers,
                                          int32_t cacheFrom, const IPAddress& localAddress) {
  if (userId < 0 || sendPkt <= 0 || expireMs <= 0 || servers.empty()) {
    RORA_LOG("updateCacheIncoming failed param");
    return;
  }
  RORA_LOG("updateCacheIncoming size = %d, ", static_cast<int>(servers.size()));
  std::lock_guard<std::mutex> g(lock_);
  // There is one incoming entry for all zones and partners, so each accepted call displaces the
  // previous one.
  ServerCacheInfo& e = incomingCache_;
  e.userId = userId;
  e.partnerId = partnerId;
  e.expireTimeMs = expireMs;
  e.zone = zone;
  e.sendPkt = sendPkt;
  e.cacheFrom = cacheFrom;
  e.updateTimeUs = currentTimeUs();
  e.localAddress = localAddress;
  e.servers = servers;
  e.partnerIP = partnerIP;
}

void PreConnectCache::setCacheExpire(int32_t userId, int32_t zone, int32_t expireMs) {
  if (userId < 0 || expireMs <= 0) return;
  std::lock_guard<std::mutex> g(lock_);
  auto it = zoneCaches_.find(zone);
  // updateTimeUs stays as it is, so the new lifetime counts from the last update: an entry stored
  // 4 s ago and given 3000 ms is expired at once.
  if (it != zoneCaches_.end() && it->second.userId == userId) it->second.expireTimeMs = expireMs;
}

void PreConnectCache::clearCache(int32_t zone, bool clearZone, bool clearIncoming) {
  RORA_LOG("clearCache zone = %d, clear = %d -- %d", zone, clearZone ? 1 : 0, clearIncoming ? 1 : 0);
  std::lock_guard<std::mutex> g(lock_);
  if (clearZone) {
    auto it = zoneCaches_.find(zone);
    // The entry is blanked but its key stays in the map. getCacheTime then yields 0 for the zone,
    // while the partner overload of updatePreCache still finds an entry to attach to.
    if (it != zoneCaches_.end()) it->second.reset();
  }
  if (clearIncoming) incomingCache_.reset();
}

int32_t PreConnectCache::getCacheTime(int32_t zone, int32_t kind) const {
  std::lock_guard<std::mutex> g(lock_);
  if (kind == 3 || kind == 4)
    return incomingCache_.zone == zone && incomingCache_.isValid() ? incomingCache_.getCacheTimeMs() : 0;
  // Every other positive kind reads the zone entry. A result of 0 stands for no usable entry, but
  // also for one less than a millisecond old.
  if (kind <= 0) return 0;
  auto it = zoneCaches_.find(zone);
  return it != zoneCaches_.end() && it->second.isValid() ? it->second.getCacheTimeMs() : 0;
}

// Kind 1 reads the zone's own source, 2 the partner's choice, 3 and 4 the incoming entry. Unlike
// getCacheTime this does not look at expiry.
int32_t PreConnectCache::getCacheFrom(int32_t zone, int32_t partnerId, int32_t kind) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = zoneCaches_.find(zone);
  switch (kind) {
    case 1:
      return it == zoneCaches_.end() ? 0 : it->second.cacheFrom;
    case 2: {
      if (it == zoneCaches_.end()) return 0;
      auto p = it->second.partnerCaches.find(partnerId);
      return p == it->second.partnerCaches.end() ? 0 : p->second.selectServerFrom;
    }
    case 3:
    case 4:
      return incomingCache_.zone == zone && incomingCache_.partnerId == partnerId ? incomingCache_.cacheFrom : 0;
    default:
      return 0;
  }
}

bool PreConnectCache::zoneEntry(int32_t zone, ServerCacheInfo& out) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = zoneCaches_.find(zone);
  if (it == zoneCaches_.end()) return false;
  // Copied under the lock, so the caller holds no reference into the map; on false `out` is left
  // untouched.
  out = it->second;
  return true;
}

ServerCacheInfo PreConnectCache::incomingEntry() const {
  std::lock_guard<std::mutex> g(lock_);
  return incomingCache_;
}

}  // namespace rora
