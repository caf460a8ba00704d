// Throughput helpers shared by the benchmarks: the best rate of a few timed runs, and a memcpy of
// the same bytes as the physical reference beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace bench_support {

struct RateRuns {
  int runMs = 500;  // length of one run
  int batch = 1;    // operations between two clock reads
};

// Best of three runs, in operations per second.
inline double rate(const std::function<void()>& op, RateRuns runs = {}) {
  using Clock = std::chrono::steady_clock;
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    uint64_t count = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
      for (int i = 0; i < runs.batch; ++i) op();
      count += static_cast<uint64_t>(runs.batch);
      now = Clock::now();
    } while (now - start < std::chrono::milliseconds(runs.runMs));
    best = std::max(best, count / std::chrono::duration<double>(now - start).count());
  }
  return best;
}

// Copies of `bytes` bytes per second.
inline double memcpyRate(size_t bytes, RateRuns runs = {}) {
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  return rate(
      [&] {
        memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
      },
      runs);
}

}  // namespace bench_support
