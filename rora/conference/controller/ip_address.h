// An IP address value with the engine's family codes (2 IPv4, 23 IPv6) and a valid flag.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace rora {

struct IPAddress {
  static constexpr int kFamilyIPv4 = 2;
  static constexpr int kFamilyIPv6 = 23;

  int family = 0;
  uint8_t bytes[16] = {};
  bool valid = false;

  // Dotted or colon text; an invalid address when it parses as neither.
  static IPAddress fromString(const std::string& text);
  std::string toString() const;
  // Equal when both are valid with the same family and bytes, or both are invalid.
  bool operator==(const IPAddress& o) const {
    if (!valid || !o.valid) return valid == o.valid;
    return family == o.family && memcmp(bytes, o.bytes, sizeof(bytes)) == 0;
  }
  bool operator!=(const IPAddress& o) const { return !(*this == o); }
};

struct IPAddressPair {
  IPAddress ipv4;
  IPAddress ipv6;
};

}  // namespace rora
