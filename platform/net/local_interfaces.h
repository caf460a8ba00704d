// The host's network interface addresses, behind a replaceable source so callers can be tested
// with scripted interfaces.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct LocalInterface {
  std::string name;
  std::string address;  // numeric text, no scope suffix
  int family = 0;       // AF_INET or AF_INET6
  bool up = false;
  bool loopback = false;
};

// Every address of every interface as getifaddrs() reports it (IPv4 and IPv6 only).
std::vector<LocalInterface> systemInterfaces();

// Interfaces that are up; loopback only when asked for; IPv4 169.254/16 and IPv6 fe80::/10 never.
std::vector<LocalInterface> usableInterfaces(const std::vector<LocalInterface>& all, bool includeLoopback);

using InterfaceSource = std::function<std::vector<LocalInterface>()>;
// Test seam: the interface list tests give in place of the machine's. The source used by
// localInterfaces(); an empty function restores getifaddrs().
void setInterfaceSource(InterfaceSource source);
std::vector<LocalInterface> localInterfaces(bool includeLoopback);

}  // namespace platform
