// Clocks of the real-time kit: the process's monotonic clock (replaceable in tests) and the
// webrtc::Clock interface with its real-time and simulated forms.
#pragma once

#include <atomic>
#include <cstdint>

namespace rtc {

constexpr int64_t kNumMillisecsPerSec = 1000;
constexpr int64_t kNumMicrosecsPerSec = 1000000;
constexpr int64_t kNumNanosecsPerSec = 1000000000;
constexpr int64_t kNumMicrosecsPerMillisec = 1000;
constexpr int64_t kNumNanosecsPerMicrosec = 1000;

// Source of monotonic time in nanoseconds.
class ClockInterface {
 public:
  virtual ~ClockInterface() = default;
  virtual int64_t TimeNanos() const = 0;
};

// Replaces the process's monotonic clock (null restores the system clock). Returns the
// previous one. Meant for tests; every TimeNanos/TimeMicros/TimeMillis caller sees it.
ClockInterface* SetClockForTesting(ClockInterface* clock);

int64_t SystemTimeNanos();
int64_t TimeNanos();
int64_t TimeMicros();
int64_t TimeMillis();

// Test seam: a manually advanced clock for timed code under test; install it with
// ScopedFakeClock.
class FakeClock : public ClockInterface {
 public:
  explicit FakeClock(int64_t start_ns = 1000000000) : time_ns_(start_ns) {}
  int64_t TimeNanos() const override;
  void SetTimeNanos(int64_t ns);  // Test seam
  void AdvanceTimeMicros(int64_t us) { AdvanceTimeNanos(us * kNumNanosecsPerMicrosec); }  // Test seam
  void AdvanceTimeMillis(int64_t ms) { AdvanceTimeNanos(ms * 1000000); }  // Test seam
  void AdvanceTimeNanos(int64_t ns);

 private:
  mutable int64_t time_ns_;
};

class ScopedFakeClock : public FakeClock {
 public:
  explicit ScopedFakeClock(int64_t start_ns = 1000000000);
  ~ScopedFakeClock() override;
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

 private:
  ClockInterface* previous_;
};

}  // namespace rtc

namespace webrtc {

// Seconds from 1900-01-01 (NTP epoch) to 1970-01-01.
constexpr uint32_t kNtpJan1970 = 2208988800UL;
// 2^32 as a double, the NTP fraction scale.
constexpr double kMagicNtpFractionalUnit = 4.294967296E+9;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t TimeInMilliseconds() const = 0;
  virtual int64_t TimeInMicroseconds() const = 0;
  // NTP time as seconds since 1900 and a 32-bit binary fraction.
  virtual void CurrentNtp(uint32_t& seconds, uint32_t& fractions) const = 0;
  virtual int64_t CurrentNtpInMilliseconds() const = 0;

  static int64_t NtpToMs(uint32_t seconds, uint32_t fractions);

  // The process's real clock: the monotonic kit clock for the first two, wall time for NTP.
  static Clock* GetRealTimeClock();
};

// Test seam: a manually advanced kit clock for the timed classes under test.
class SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(int64_t initial_time_us) : time_us_(initial_time_us) {}
  int64_t TimeInMilliseconds() const override;
  int64_t TimeInMicroseconds() const override;
  void CurrentNtp(uint32_t& seconds, uint32_t& fractions) const override;
  int64_t CurrentNtpInMilliseconds() const override;
  void AdvanceTimeMilliseconds(int64_t ms) { AdvanceTimeMicroseconds(ms * 1000); }  // Test seam
  void AdvanceTimeMicroseconds(int64_t us);

 private:
  std::atomic<int64_t> time_us_;
};

}  // namespace webrtc
