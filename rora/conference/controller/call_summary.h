// Records the end-of-call summary reads from other parts of the controller.
#pragma once

#include <cstdint>
#include <string>

namespace rora {

// One direct-path attempt as the summary reports it.
struct P2pAttemptSummary {
  int32_t status = 0;
  int32_t times[4] = {};
  int32_t type = 0;
  std::string ip;
};

}  // namespace rora
