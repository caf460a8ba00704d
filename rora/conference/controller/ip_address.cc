/*
 * Converts addresses between text and IPAddress with inet_pton and inet_ntop, trying IPv4 before
 * IPv6.
 */
#include "rora/conference/controller/ip_address.h"

#include <arpa/inet.h>

namespace rora {

IPAddress IPAddress::fromString(const std::string& text) {
  IPAddress a;
  // IPv4 fills only the first 4 of 16 bytes; the rest stay zero, which lets operator== compare the
  // whole array.
  if (inet_pton(AF_INET, text.c_str(), a.bytes) == 1) {
    a.family = kFamilyIPv4;
    a.valid = true;
  } else if (inet_pton(AF_INET6, text.c_str(), a.bytes) == 1) {
    a.family = kFamilyIPv6;
    a.valid = true;
  } else {
    memset(a.bytes, 0, sizeof(a.bytes));
  }
  return a;
}

std::string IPAddress::toString() const {
  if (!valid) return std::string();
  char buf[INET6_ADDRSTRLEN] = {0};
  inet_ntop(family == kFamilyIPv6 ? AF_INET6 : AF_INET, bytes, buf, sizeof(buf));
  return buf;
}

}  // namespace rora
