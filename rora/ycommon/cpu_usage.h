// The process-wide CPU load sampler: process and system percentages recomputed at most every
// 250 ms from the process's and the machine's CPU times.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "rora/ycommon/atomic.h"

namespace rora {

class CpuUsage {
 public:
  // Times in 100 ns units. System kernel time includes idle time.
  struct Times {
    uint64_t systemKernel = 0;
    uint64_t systemUser = 0;
    uint64_t systemIdle = 0;
    uint64_t processKernel = 0;
    uint64_t processUser = 0;
  };
  using TimesReader = std::function<bool(Times&)>;

  static CpuUsage& instance();

  // Reads /proc/stat and the process's resource usage unless another reader is given.
  explicit CpuUsage(TimesReader reader = TimesReader());

  struct Sample {
    int16_t process;
    int16_t system;
  };
  // The first call only records a base (−1 and 0); concurrent callers get the stored figures.
  Sample sample();

  static bool readSystemTimes(Times& times);

 private:
  TimesReader reader_;
  Times previous_;
  std::atomic<int16_t> processPercent_{-1};
  std::atomic<int16_t> systemPercent_{0};
  int64_t lastSampleMs_ = 0;  // 0 = never sampled
  AtomicCounter busy_{0};
};

}  // namespace rora
