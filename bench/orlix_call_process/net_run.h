// One case of net_bench on a running call: the link follows the case's phases while the caller's
// send bitrate, estimate and encoder target are sampled twice a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/orlix_call_process/net_series.h"
#include "tests/support/call_pair/two_process_call.h"

namespace net_bench {

// The group and meeting forms: three members, the last one on the slow link.
constexpr int kMembers = 3;
constexpr int kSlow = 2;

inline int64_t monotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A setting of the caller's link, both directions.
struct LinkSetting {
  double rateKbps = 0;  // 0: not limited
  int delayMs = 0;      // each way
  int jitterMs = 0;
  int lossPercent = 0;
};

struct CasePhase {
  Phase phase;
  LinkSetting link;
};

// What a case needs of the lab it runs in.
struct LinkHooks {
  std::function<bool(const LinkSetting&)> apply;  // false: the lab could not set it
  std::function<long long()> callerTxBytes;       // bytes out of the caller's side of its link; -1 unknown
};

struct CaseResult {
  std::vector<Sample> samples;
  std::vector<PhaseFigures> phases;
  bool ran = false;
};

// Runs the phases on `call` (placed already), sampling every `sampleMs`.
CaseResult runPhases(testing_support::TwoProcessCall& call, const std::vector<CasePhase>& phases, LinkHooks& hooks,
                     const std::string& callerStageTrace, int sampleMs = 500);

}  // namespace net_bench
