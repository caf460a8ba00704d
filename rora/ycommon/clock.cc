/*
 * Both readings come from rtc::TimeMicros; only the millisecond one subtracts the shared atomic
 * base, which resetClockBase moves to now.
 */
#include "rora/ycommon/clock.h"

#include <atomic>

#include "platform/rtc/time_utils.h"

namespace rora {
namespace {
std::atomic<int64_t> g_baseUs{0};
}  // namespace

int64_t currentTimeMs() { return (rtc::TimeMicros() - g_baseUs.load()) / 1000; }

uint64_t currentTimeUs() { return static_cast<uint64_t>(rtc::TimeMicros()); }

int64_t resetClockBase() {
  int64_t now = rtc::TimeMicros();
  g_baseUs.store(now);
  return now;
}

}  // namespace rora
