// Polling helpers for tests that wait on other threads (real steady clock).
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace testing_support {

// Milliseconds of the steady clock elapsed since `start`.
inline int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Polls `pred` every millisecond: true as soon as it holds, false once `timeoutMs` has passed.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000) {
  const auto begin = std::chrono::steady_clock::now();
  while (!pred()) {
    if (msSince(begin) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testing_support
