// Network probes of the call controllers. This system does not implement them: they answer
// empty results at once.
#pragma once

#include <cstdint>
#include <string>

namespace rora {

struct NetworkProbeResult {
  int32_t sent = 0;
  int32_t received = 0;
  int32_t totalRttMs = 0;  // filled by no probe called by the controller: both answer 0
  std::string text;
};

NetworkProbeResult networkProbe(const std::string& host, int a, int b, int c, int timeLimitMs);
NetworkProbeResult networkProbeAlt(const std::string& host, int a, int b, int c, int timeLimitMs);

}  // namespace rora
