// Small timers polled by their owners, all in engine-clock milliseconds. Each has its own lock:
// owners read them from other threads (the call's statistics, for example).
#pragma once

#include <cstdint>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/ref_count.h"
#include "rora/ycommon/atomic.h"

namespace rora {

// Interval checker: due at the first check (which starts it), then once per interval measured
// from the check that found it due (a late check does not catch up). A zero interval: always due.
class JobTimer {
 public:
  explicit JobTimer(int intervalMs = 0) : interval_(intervalMs) {}
  JobTimer(const JobTimer&) = delete;
  JobTimer& operator=(const JobTimer&) = delete;

  void setInterval(int ms);
  void enable();
  // Enables and starts the interval now.
  void startNow();
  void restart();
  // The next check is due at once.
  void resetStart();
  bool isDue();
  // As isDue; writes the interval first, then the milliseconds left when not yet due.
  bool timeUntilDue(int& remainingMs);

 private:
  bool dueLocked(uint32_t now, int* left);

  rtc::CriticalSection lock_;
  int interval_;
  uint32_t last_ = 0;
  // Its own flag: engine time 0, the first millisecond after a clock base reset, is a start time too.
  bool started_ = false;
  bool enabled_ = true;
};

// JobTimer shared between its owner and other objects; build with rtc::make_ref_counted.
class JobTimerShared : public rtc::RefCountInterface, public JobTimer {
 public:
  explicit JobTimerShared(int intervalMs = 0) : JobTimer(intervalMs) {}
};

// Time since a start, compared as signed 32-bit values.
class ElapsedTimer {
 public:
  void start();
  void reset();
  void stop();
  // False stops; true starts only when not running.
  void setRunning(bool running);
  bool isRunning() const;
  // now − start, 0 when not running. Read by tests: when a timer starts and what it keeps.
  int32_t elapsedMs() const;
  bool hasElapsed(int32_t ms) const;
  // As hasElapsed; writes the elapsed time when running.
  bool hasElapsedGet(int32_t ms, int32_t& elapsed) const;
  // True when ms <= 0; otherwise running and at least ms elapsed.
  bool hasElapsedOrZero(int32_t ms) const;
  // Running and fewer than ms elapsed.
  bool isWithin(int32_t ms) const;

 private:
  rtc::CriticalSection lock_;
  int32_t start_ = 0;
  bool running_ = false;
};

// Stopwatch: the value is the start time while running, the elapsed time while stopped.
class StopWatch {
 public:
  void reset();
  // Returns now.
  int32_t start();
  void stop();
  // Never below 0.
  int32_t elapsedMs() const;
  bool isRunning() const;

 private:
  rtc::CriticalSection lock_;
  int32_t value_ = 0;
  bool stopped_ = true;
};

class ActivityTracker {
 public:
  ActivityTracker() : activeCount_(0) {}
  // True: last start = now, count + 1. False: count − 1, never below 0.
  void setActive(bool active);
  void reset();
  int64_t lastStartTime() const;  // Test seam: tests check the start time kept per activity
  int32_t activeCount() const { return activeCount_.get(); }  // Test seam: see above

 private:
  rtc::CriticalSection lock_;
  int64_t lastStart_ = 0;  // 0 = never
  AtomicCounter activeCount_;
};

}  // namespace rora
