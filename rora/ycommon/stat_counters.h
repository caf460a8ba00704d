// Statistics counters behind the engine's figures, each under its own lock, timed with the
// engine clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "rora/ycommon/timers.h"

namespace rora {

// Integer samples: last, 64-bit sum, count, min, max, truncated average.
class StatCounter {
 public:
  void add(int32_t value);
  // Adds the time since the previous addNow when there was one and it is below 100000 ms.
  void addNow();
  // The next addNow starts a new interval instead of ending one.
  void restartInterval();
  int32_t average() const;
  int32_t sum() const;  // low 32 bits
  int64_t sum64() const;
  int32_t count() const;
  // 0 while empty.
  int32_t max() const;
  int32_t min() const;
  int32_t last() const;
  // sum − mark
  int32_t delta() const;
  // delta, then mark = sum
  int32_t takeDelta();
  // Back to empty; unlocked (the owner calls it when nothing else uses it).
  void reset();

 private:
  void addLocked(int32_t value);

  int64_t sum_ = 0;
  int32_t count_ = 0;
  int32_t max_ = INT32_MIN;
  int32_t min_ = INT32_MAX;
  int32_t last_ = 0;
  int64_t mark_ = 0;
  int32_t average_ = 0;
  int64_t previousTime_ = 0;  // 0 = none
  rtc::CriticalSection lock_;
};

// Intervals between events: addNow records the time since the previous call.
using IntervalCounter = StatCounter;

class FloatStatCounter {
 public:
  void add(float value);
  float lockedAverage() const;
  int32_t count() const;
  // Read by tests: the samples a call collected.
  float last() const;
  float max() const;
  float min() const;
  void reset();

 private:
  float total_ = 0;
  int32_t count_ = 0;
  float max_ = -2147483648.0f;
  float min_ = 2147483648.0f;
  float last_ = 0;
  float average_ = 0;
  rtc::CriticalSection lock_;
};

// Per-second rate of the amounts added: recomputed at most once per `period`, over a window
// that restarts every `window` milliseconds. Sums are 64-bit so high rates cannot overflow.
class RateCounter {
 public:
  RateCounter(int windowMs, int periodMs) : window_(windowMs), period_(periodMs) {}
  // True when a new rate was computed.
  bool add(int32_t amount);
  int32_t rate() const;
  // The rate; then clears rate, average amount, max and min.
  int32_t takeRate();
  int32_t averageAmount() const;
  int32_t takeAverageAmount();
  // Largest sample since the last take (0 when none).
  int32_t maxAmount() const;
  // Test seam: samples and sum behind the last computed rate (tests check the window's edges).
  int32_t lastCount() const;
  int64_t lastSum() const;  // Test seam

 private:
  void clearTaken();

  int64_t windowStart_ = 0;  // 0 = no window yet
  const int window_;
  const int period_;
  int32_t rate_ = 0;
  int32_t averageAmount_ = 0;
  int64_t sum_ = 0;
  int32_t count_ = 0;
  int32_t max_ = INT32_MIN;
  int32_t min_ = INT32_MAX;
  int32_t lastCount_ = 0;
  int64_t lastSum_ = 0;
  rtc::CriticalSection lock_;
};

// Samples of the last `window` milliseconds with their spread and trend.
class SlidingWindowStats {
 public:
  explicit SlidingWindowStats(int windowMs) : window_(windowMs) {}
  void addSample(int32_t value);
  // Evaluates the window; `stable` tells whether the average is steady at `level`, `spanMs`
  // is the time between the oldest and newest sample. Returns the average.
  float evaluate(float level, bool& stable, int& spanMs);
  float average();
  void clear();
  void setWindow(int ms);

  // Figures of the last evaluation.
  struct Figures {
    int32_t min = 0;
    int32_t max = 0;
    int32_t last = 0;
    int32_t count = 0;
    int64_t sum = 0;
    float average = 0;
    float spread = 0;
    int32_t firstHalfAverage = 0;
    int32_t secondHalfAverage = 0;
  };
  Figures figures() const;  // Test seam: tests read all figures of one refresh at once

 private:
  struct Sample {
    int32_t value;
    int64_t time;
  };
  void evaluateLocked();

  std::deque<Sample> samples_;
  int window_;
  rtc::CriticalSection lock_;
  Figures figures_;
};

// Average of the last `size` samples.
class SlidingWindowRatio {
 public:
  explicit SlidingWindowRatio(int size) : size_(size), limit_(size) {}
  void add(int32_t value);
  // Integer average of the queued samples; 0 while empty.
  int32_t ratio() const;

 private:
  const int size_;
  int64_t sum_ = 0;
  const int limit_;
  rtc::CriticalSection queueLock_;
  std::deque<int32_t> queue_;
  rtc::CriticalSection outerLock_;
};

// Lets about `target` frames of every input second pass, spread evenly. The spread follows the input
// rate measured once a second, which lags behind the input: after a stall of the camera (or of the
// whole process) it reads low and would pass every frame until the next refresh, up to twice the
// target. So it also never lets more than target + 1 frames pass within any 1000 ms.
class FrameRateLimiter {
 public:
  explicit FrameRateLimiter(int targetFps);
  void onFrame(int count);
  // The measured input rate, refreshed once a second here as well as by shouldDropFrame: it falls
  // to 0 within two seconds of the last frame.
  int inputFps();
  int targetFps() const;
  void setTargetFps(int fps);
  bool shouldDropFrame();

 private:
  rtc::CriticalSection lock_;
  RateCounter input_{1000, 500};  // fed by onFrame, called by the peers per frame
  int target_;
  int inputFps_ = 0;
  int64_t accumulatorNs_ = 0;
  JobTimer refresh_{1000};
  std::deque<int64_t> passed_;  // engine times (ms) of the frames passed within the last second
  bool overLimit();
};

// The reference pair a server time gave: the server NTP time and the local NTP time it stands for.
class NtpTimeMapper {
 public:
  NtpTimeMapper(webrtc::Clock* clock, uint32_t localSeconds, uint32_t localFraction, uint32_t serverSeconds,
                uint32_t serverFraction);

 private:
  webrtc::Clock* clock_;
  uint32_t serverSeconds_;
  uint32_t serverFraction_;
  uint32_t localSeconds_;
  uint32_t localFraction_;
  mutable webrtc::RWLockWrapper lock_;
};

}  // namespace rora
