// The process-wide server time, and the local NTP time moved by a number of milliseconds.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rtc/time_utils.h"

namespace rora {

// The local NTP time of the kit's real-time clock moved by the offset a server's time gave
// (server - local); the local time until an offset is set.
class NtpOffsetClock {
 public:
  static NtpOffsetClock& instance();
  void setOffset(int64_t secondsDiff, int64_t fractionDiff);
  // Read by tests: the server's time sets the offset (no playout reads it in this program).
  bool hasOffset() const { return set_.load(); }
  // The offset in NTP units (seconds << 32 | fraction, two's complement).
  int64_t offset() const { return offset_.load(); }
  void clear();

 private:
  std::atomic<int64_t> offset_{0};
  std::atomic<bool> set_{false};
};

// The local NTP time of `clock` moved by `shiftMs`.
void shiftedNtp(const webrtc::Clock& clock, int shiftMs, uint32_t& seconds, uint32_t& fraction);

}  // namespace rora
