// The difference between the meeting server's clock and the local clock, learned from the
// meeting pings, for stamping chat messages with server time. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace kestro_native {

class ServerTimeOffset {
 public:
  using Clock = std::function<int64_t()>;  // ms since 1970
  static constexpr int64_t kMaxSampleAgeMs = 20000;
  // The first ms of the year 10000: server times from here on are refused.
  static constexpr uint64_t kMaxServerTimeMs = 253402300800000ULL;

  static ServerTimeOffset& instance();
  explicit ServerTimeOffset(Clock clock = Clock());

  int64_t now() const;
  void update(int64_t localStart, uint64_t serverTime);

  // Test seam: the learned offset and the server time it came from (read by the UI manager's
  // ping tests).
  int64_t offset() const { return offset_; }
  uint64_t lastServerTime() const { return lastServerTime_; }

 private:
  Clock clock_;
  int64_t offset_ = 0;
  uint64_t lastServerTime_ = 0;
};

}  // namespace kestro_native
