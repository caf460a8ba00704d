#include "kestro_process/source/kestro_common/config/servertimeoffset.h"

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

ServerTimeOffset& ServerTimeOffset::instance() {
  static ServerTimeOffset offset;
  return offset;
}

ServerTimeOffset::ServerTimeOffset(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&wallClockMs)) {}

int64_t ServerTimeOffset::now() const { return clock_() - offset_; }

void ServerTimeOffset::update(int64_t localStart, uint64_t serverTime) {
  // The server time comes from outside: one beyond any date a clock shows (or beyond the signed
  // range, where the offset would wrap) would be accepted once and then, since no later sample is
  // newer, fix every chat stamp of the process for good.
  if (serverTime >= kMaxServerTimeMs) {
    KLOG_ERROR_LIMITED("ping server time out of range, ignored");
    return;
  }
  if (serverTime <= lastServerTime_) return;
  int64_t age = clock_() - localStart;
  if (age < 0 || age > kMaxSampleAgeMs) return;
  lastServerTime_ = serverTime;
  offset_ = localStart - static_cast<int64_t>(serverTime);
}

}  // namespace kestro_native
