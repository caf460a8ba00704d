// The table net_bench prints for one case.
#pragma once

#include <string>
#include <vector>

#include "bench/orlix_call_process/net_run.h"

namespace net_bench {

struct CaseDelays {
  double mouthToEarMs = -1;   // caller -> callee, median
  double glassToGlassMs = -1;  // caller -> callee, median
  double lossPercent = -1;     // audio packets the callee missed, of those sent to it
};

void printCase(const std::string& name, const CaseResult& r, const CaseDelays& d, const std::string& csv,
               const std::string& plot);

}  // namespace net_bench
