// The local address through which the machine reaches the internet, and the zone server cache
// the call controller keeps across the calls of one peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"
#include "rora/conference/controller/yrtp_server_info.h"

namespace rora {
namespace {

// Where the probes point: any routable address of each family serves, no datagram is sent.
std::mutex gProbeLock;
std::string gProbeIPv4 = "198.41.0.4";
std::string gProbeIPv6 = "2001:503:ba3e::2:30";
constexpr int kProbePort = 53;

std::string probeTarget(int family) {
  std::lock_guard<std::mutex> g(gProbeLock);
  return family == IPAddress::kFamilyIPv6 ? gProbeIPv6 : gProbeIPv4;
}

// Connects a UDP socket of the family to the probe target (which only picks the route) and, when
// asked, reads the local address the route leaves from.
bool probeFamily(int family, IPAddress* local) {
  const bool v6 = family == IPAddress::kFamilyIPv6;
  const std::string target = probeTarget(family);
  sockaddr_storage to{};
  socklen_t length = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&to);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(kProbePort);
    if (inet_pton(AF_INET6, target.c_str(), &a->sin6_addr) != 1) return false;
    length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&to);
    a->sin_family = AF_INET;
    a->sin_port = htons(kProbePort);
    if (inet_pton(AF_INET, target.c_str(), &a->sin_addr) != 1) return false;
    length = sizeof(sockaddr_in);
  }
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
  if (fd <= 0) {
    if (fd == 0) ::close(fd);
    return false;
  }
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), length) == 0;
  if (ok && local) {
    sockaddr_storage name{};
    socklen_t nameLength = sizeof(name);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&name), &nameLength) == 0)
      *local = IPAddress::fromString(socketAddressToString(name));
    ok = local->valid;
  }
  ::close(fd);
  return ok;
}

IPAddress localAddressOf(int family) {
  IPAddress address;
  if (!probeFamily(family, &address)) return IPAddress();
  return address;
}

}  // namespace

void Peer::setAddressProbeTargets(const std::string& ipv4, const std::string& ipv6) {
  std::lock_guard<std::mutex> g(gProbeLock);
  gProbeIPv4 = ipv4;
  gProbeIPv6 = ipv6;
}

IPAddress Peer::getLocalAddress(bool preferIPv4) {
  const int first = preferIPv4 ? IPAddress::kFamilyIPv4 : IPAddress::kFamilyIPv6;
  const int second = preferIPv4 ? IPAddress::kFamilyIPv6 : IPAddress::kFamilyIPv4;
  const IPAddress address = localAddressOf(first);
  return address.valid ? address : localAddressOf(second);
}

IPAddressPair Peer::getLocalAddresses() {
  IPAddressPair pair;
  pair.ipv4 = localAddressOf(IPAddress::kFamilyIPv4);
  pair.ipv6 = localAddressOf(IPAddress::kFamilyIPv6);
  return pair;
}

bool Peer::isAddressFamilyUsable(int family) { return probeFamily(family, nullptr); }

// ------------------------------------------------------------------ zone server cache

void Peer::updatePreCache(int32_t userId, int32_t zone, int32_t sendPkt, int32_t expireMs, const ServerList& servers,
                          int32_t cacheFrom) {
  if (userId < 0 || sendPkt <= 0 || expireMs <= 0 || servers.empty()) return;
  cache_.updatePreCache(userId, zone, sendPkt, expireMs, servers, cacheFrom, getLocalAddress(true));
}

void Peer::updatePreCache(int32_t partnerId, int32_t zone, const std::string& partnerIP, const ServerList& servers,
                          int32_t cacheFrom) {
  cache_.updatePreCache(partnerId, zone, partnerIP, servers, cacheFrom);
}

void Peer::updateCacheIncoming(int32_t userId, int32_t partnerId, const std::string& partnerIP, int32_t zone,
                               int32_t sendPkt, int32_t expireMs, const ServerList& servers, int32_t cacheFrom) {
  const bool usable = userId >= 0 && sendPkt > 0 && expireMs > 0 && !servers.empty();
  cache_.updateCacheIncoming(userId, partnerId, partnerIP, zone, sendPkt, expireMs, servers, cacheFrom,
                             usable ? getLocalAddress(true) : IPAddress());
}

void Peer::setCacheExpire(int32_t userId, int32_t zone, int32_t expireMs) {
  cache_.setCacheExpire(userId, zone, expireMs);
}

void Peer::clearCache(int32_t zone, bool clearZone, bool clearIncoming) {
  cache_.clearCache(zone, clearZone, clearIncoming);
}

int32_t Peer::getCacheTime(int32_t zone, int32_t kind) { return cache_.getCacheTime(zone, kind); }

int32_t Peer::getCacheFrom(int32_t zone, int32_t partnerId, int32_t kind) {
  return cache_.getCacheFrom(zone, partnerId, kind);
}

// The pre-incoming exchange that would fill this is not started by anything: its record keeps
// its initial ids and an empty server list.
}  // namespace rora
