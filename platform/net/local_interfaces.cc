#include "platform/net/local_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}

InterfaceSource& source() {
  static InterfaceSource s;
  return s;
}

bool isLinkLocal(const LocalInterface& i) {
  if (i.family == AF_INET) {
    in_addr a{};
    return inet_pton(AF_INET, i.address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 16) == 0xA9FE;
  }
  in6_addr a{};
  return inet_pton(AF_INET6, i.address.c_str(), &a) == 1 && a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0x80;
}

}  // namespace

std::vector<LocalInterface> systemInterfaces() {
  std::vector<LocalInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* p = list; p; p = p->ifa_next) {
    if (!p->ifa_addr) continue;
    const int family = p->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr)
                                        : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ifa_addr)->sin6_addr);
    if (!inet_ntop(family, raw, text, sizeof(text))) continue;
    LocalInterface i;
    i.name = p->ifa_name ? p->ifa_name : "";
    i.address = text;
    i.family = family;
    i.up = (p->ifa_flags & IFF_UP) != 0;
    i.loopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
    out.push_back(i);
  }
  freeifaddrs(list);
  return out;
}

std::vector<LocalInterface> usableInterfaces(const std::vector<LocalInterface>& all, bool includeLoopback) {
  std::vector<LocalInterface> out;
  for (const auto& i : all) {
    if (!i.up || (i.loopback && !includeLoopback) || isLinkLocal(i)) continue;
    if (i.family != AF_INET && i.family != AF_INET6) continue;
    out.push_back(i);
  }
  return out;
}

void setInterfaceSource(InterfaceSource s) {
  std::lock_guard<std::mutex> g(sourceMutex());
  source() = std::move(s);
}

std::vector<LocalInterface> localInterfaces(bool includeLoopback) {
  InterfaceSource s;
  {
    std::lock_guard<std::mutex> g(sourceMutex());
    s = source();
  }
  return usableInterfaces(s ? s() : systemInterfaces(), includeLoopback);
}

}  // namespace platform
