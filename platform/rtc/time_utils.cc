/*
 * Supplies the kit's time: a monotonic system clock that a test clock can replace for the whole
 * process, and the real and simulated Clock objects with their NTP conversions. TimeNanos reads
 * through one atomic pointer, so a replacement also moves the real-time clock's millisecond and
 * microsecond readings, but not its NTP time, which comes from the wall clock.
 */
#include "platform/rtc/time_utils.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace rtc {
namespace {
std::atomic<ClockInterface*> g_clock{nullptr};
std::mutex g_fake_mutex;
}  // namespace

// Returns the clock it replaces, for putting back later. Only the pointer is kept, so the clock
// must outlive its use.
ClockInterface* SetClockForTesting(ClockInterface* clock) { return g_clock.exchange(clock); }

int64_t SystemTimeNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNumNanosecsPerSec + ts.tv_nsec;
}

int64_t TimeNanos() {
  ClockInterface* clock = g_clock.load();
  return clock ? clock->TimeNanos() : SystemTimeNanos();
}
int64_t TimeMicros() { return TimeNanos() / kNumNanosecsPerMicrosec; }
int64_t TimeMillis() { return TimeNanos() / 1000000; }

int64_t FakeClock::TimeNanos() const {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  return time_ns_;
}
void FakeClock::SetTimeNanos(int64_t ns) {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  // Never moves back: a time at or below the present one is ignored.
  if (ns > time_ns_) time_ns_ = ns;
}
void FakeClock::AdvanceTimeNanos(int64_t ns) {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  time_ns_ += ns;
}

ScopedFakeClock::ScopedFakeClock(int64_t start_ns) : FakeClock(start_ns) {
  previous_ = SetClockForTesting(this);
}
// Nested fake clocks must end in reverse order for the right one to come back.
ScopedFakeClock::~ScopedFakeClock() { SetClockForTesting(previous_); }

}  // namespace rtc

namespace webrtc {
namespace {

class RealTimeClock : public Clock {
 public:
  int64_t TimeInMilliseconds() const override { return rtc::TimeMillis(); }
  int64_t TimeInMicroseconds() const override { return rtc::TimeMicros(); }
  void CurrentNtp(uint32_t& seconds, uint32_t& fractions) const override {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    seconds = static_cast<uint32_t>(ts.tv_sec) + kNtpJan1970;
    fractions = static_cast<uint32_t>(ts.tv_nsec * kMagicNtpFractionalUnit / 1e9 + 0.5);
  }
  int64_t CurrentNtpInMilliseconds() const override {
    uint32_t s, f;
    CurrentNtp(s, f);
    return NtpToMs(s, f);
  }
};

}  // namespace

int64_t Clock::NtpToMs(uint32_t seconds, uint32_t fractions) {
  const double ntp_frac_ms = static_cast<double>(fractions) / kMagicNtpFractionalUnit * 1000.0;
  // Rounds to the nearest millisecond: 10 seconds and half of kMagicNtpFractionalUnit give 10500.
  return 1000 * static_cast<int64_t>(seconds) + static_cast<int64_t>(ntp_frac_ms + 0.5);
}

Clock* Clock::GetRealTimeClock() {
  static RealTimeClock clock;
  return &clock;
}

// Rounds to the nearest, so 1499 us reads as 1 ms and 1500 us as 2.
int64_t SimulatedClock::TimeInMilliseconds() const { return (time_us_ + 500) / 1000; }
int64_t SimulatedClock::TimeInMicroseconds() const { return time_us_; }
void SimulatedClock::CurrentNtp(uint32_t& seconds, uint32_t& fractions) const {
  // Starts from the rounded milliseconds, to agree with TimeInMilliseconds: 2500 ms gives
  // kNtpJan1970 + 2 seconds and half the fractional unit.
  int64_t now_ms = TimeInMilliseconds();
  seconds = static_cast<uint32_t>(now_ms / 1000) + kNtpJan1970;
  fractions = static_cast<uint32_t>((now_ms % 1000) * kMagicNtpFractionalUnit / 1000);
}
int64_t SimulatedClock::CurrentNtpInMilliseconds() const {
  return TimeInMilliseconds() + 1000 * static_cast<int64_t>(kNtpJan1970);
}
void SimulatedClock::AdvanceTimeMicroseconds(int64_t us) { time_us_ += us; }

}  // namespace webrtc
