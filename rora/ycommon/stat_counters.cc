/*
 * Keeps running statistics for values, rates and frame pacing, with each class guarding its state
 * by its own lock. The plain counters accumulate until they are reset, the rate counter closes
 * timed windows, and the sliding windows discard old samples by age or by number. The frame
 * limiter combines a measured input rate with the times of the frames it let through. Times come
 * from currentTimeMs, so they can jump back when the clock base is reset.
 */
#include "rora/ycommon/stat_counters.h"

#include <cmath>
#include <limits>

#include "rora/ycommon/clock.h"

namespace rora {
namespace {
int32_t clampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
}  // namespace

// ---- StatCounter

void StatCounter::addLocked(int32_t value) {
  last_ = value;
  sum_ += value;
  ++count_;
  if (value > max_) max_ = value;
  if (value < min_) min_ = value;
  average_ = count_ > 0 ? static_cast<int32_t>(sum_ / count_) : 0;
}

void StatCounter::add(int32_t value) {
  rtc::CritScope cs(&lock_);
  addLocked(value);
}

void StatCounter::addNow() {
  rtc::CritScope cs(&lock_);
  int64_t now = currentTimeMs();
  // 0 means there is no earlier call, so the first call only sets the start. Calls at 1000, 1040
  // and 1100 ms record 40 and 60.
  if (previousTime_ != 0) {
    int64_t interval = now - previousTime_;
    // A gap of 100000 ms or more is left out of the figures but still becomes the start of the
    // next interval.
    if (interval < 100000) addLocked(clampToInt32(interval));
  }
  previousTime_ = now;
}

void StatCounter::restartInterval() {
  rtc::CritScope cs(&lock_);
  // The next addNow() starts afresh, so the pause before it is not recorded as an interval.
  previousTime_ = 0;
}

int32_t StatCounter::average() const {
  rtc::CritScope cs(&lock_);
  return average_;
}

int32_t StatCounter::sum() const {
  rtc::CritScope cs(&lock_);
  return static_cast<int32_t>(sum_);
}

int64_t StatCounter::sum64() const {
  rtc::CritScope cs(&lock_);
  return sum_;
}

int32_t StatCounter::last() const {
  rtc::CritScope cs(&lock_);
  return last_;
}

int32_t StatCounter::count() const {
  rtc::CritScope cs(&lock_);
  return count_;
}

int32_t StatCounter::max() const {
  rtc::CritScope cs(&lock_);
  // Before the first value max_ holds its INT32_MIN seed, which must not reach callers.
  return count_ <= 0 ? 0 : max_;
}

int32_t StatCounter::min() const {
  rtc::CritScope cs(&lock_);
  return count_ <= 0 ? 0 : min_;
}

// Growth of the sum since the last takeDelta(), without moving the mark.
int32_t StatCounter::delta() const {
  rtc::CritScope cs(&lock_);
  return static_cast<int32_t>(sum_ - mark_);
}

int32_t StatCounter::takeDelta() {
  rtc::CritScope cs(&lock_);
  int32_t d = static_cast<int32_t>(sum_ - mark_);
  // Moving the mark under the same lock counts each amount once: a sum of 50 gives 50, and after
  // adding 20 the next take gives 20.
  mark_ = sum_;
  return d;
}

void StatCounter::reset() {
  sum_ = 0;
  count_ = 0;
  // The extremes are seeded at the opposite ends, so the first value added replaces them.
  max_ = INT32_MIN;
  min_ = INT32_MAX;
  last_ = 0;
  mark_ = 0;
  average_ = 0;
  previousTime_ = 0;
}

// ---- FloatStatCounter

float FloatStatCounter::last() const {
  rtc::CritScope cs(&lock_);
  return last_;
}

void FloatStatCounter::add(float value) {
  rtc::CritScope cs(&lock_);
  last_ = value;
  total_ += value;
  ++count_;
  if (value > max_) max_ = value;
  if (value < min_) min_ = value;
  average_ = total_ / count_;
}

float FloatStatCounter::lockedAverage() const {
  rtc::CritScope cs(&lock_);
  return average_;
}

int32_t FloatStatCounter::count() const {
  rtc::CritScope cs(&lock_);
  return count_;
}

float FloatStatCounter::max() const {
  rtc::CritScope cs(&lock_);
  return count_ <= 0 ? 0.0f : max_;
}

float FloatStatCounter::min() const {
  rtc::CritScope cs(&lock_);
  return count_ <= 0 ? 0.0f : min_;
}

void FloatStatCounter::reset() {
  total_ = 0;
  count_ = 0;
  max_ = -2147483648.0f;
  min_ = 2147483648.0f;
  last_ = 0;
  average_ = 0;
}

// ---- RateCounter

bool RateCounter::add(int32_t amount) {
  rtc::CritScope cs(&lock_);
  sum_ += amount;
  ++count_;
  if (amount > max_) max_ = amount;
  if (amount < min_) min_ = amount;
  const int64_t now = currentTimeMs();
  // The first amount opens the window and is already part of its sum.
  if (windowStart_ == 0) {
    windowStart_ = now;
    return false;
  }
  // If the clock base was reset, now lies before the start and the difference wraps to a huge
  // value, so the window closes at once instead of stalling.
  const uint32_t elapsed = static_cast<uint32_t>(now - windowStart_);
  // A zero elapsed time (period 0) would divide by zero: wait for the clock to move.
  if (elapsed < static_cast<uint32_t>(period_) || elapsed == 0) return false;
  if (sum_ != 0 && count_ != 0) {
    lastCount_ = count_;
    lastSum_ = sum_;
    // A sum of 30 over 1500 ms gives 30 * 1000 / 1500 = 20 per second.
    rate_ = clampToInt32(sum_ * 1000 / static_cast<int64_t>(elapsed));
    averageAmount_ = static_cast<int32_t>(static_cast<float>(sum_) / static_cast<float>(count_));
  } else {
    rate_ = 0;
    averageAmount_ = 0;
  }
  // Until window_ has passed, the sums are kept, so each new rate covers the whole time since
  // windowStart_ rather than just the last period.
  if (elapsed >= static_cast<uint32_t>(window_)) {
    sum_ = 0;
    count_ = 0;
    windowStart_ = now;
  }
  return true;
}

int32_t RateCounter::rate() const {
  rtc::CritScope cs(&lock_);
  return rate_;
}

// Called with lock_ held by both take methods. Taking either the rate or the average clears both,
// along with the extremes, while the open window's sum and start go on.
void RateCounter::clearTaken() {
  rate_ = 0;
  averageAmount_ = 0;
  max_ = INT32_MIN;
  min_ = INT32_MAX;
}

int32_t RateCounter::takeRate() {
  rtc::CritScope cs(&lock_);
  int32_t r = rate_;
  clearTaken();
  return r;
}

int32_t RateCounter::averageAmount() const {
  rtc::CritScope cs(&lock_);
  return averageAmount_;
}

int32_t RateCounter::takeAverageAmount() {
  rtc::CritScope cs(&lock_);
  int32_t a = averageAmount_;
  clearTaken();
  return a;
}

int32_t RateCounter::maxAmount() const {
  rtc::CritScope cs(&lock_);
  return max_ == INT32_MIN ? 0 : max_;
}

int32_t RateCounter::lastCount() const {
  rtc::CritScope cs(&lock_);
  return lastCount_;
}

int64_t RateCounter::lastSum() const {
  rtc::CritScope cs(&lock_);
  return lastSum_;
}

// ---- SlidingWindowStats

void SlidingWindowStats::addSample(int32_t value) {
  rtc::CritScope cs(&lock_);
  samples_.push_back({value, currentTimeMs()});
}

// Called with lock_ held. Drops samples older than the window, then recomputes every figure from
// those left; with none left, the default figures are stored.
void SlidingWindowStats::evaluateLocked() {
  const int64_t now = currentTimeMs();
  while (!samples_.empty() && now - samples_.front().time > window_) samples_.pop_front();
  Figures f;
  f.count = static_cast<int32_t>(samples_.size());
  if (f.count > 0) {
    f.min = INT32_MAX;
    f.max = INT32_MIN;
    // With an odd count the later part is larger: 5 samples split into 2 and 3. A single sample
    // has no first half, so both half averages keep their defaults.
    const int32_t half = f.count / 2;
    int64_t firstSum = 0;
    int64_t restSum = 0;
    for (int32_t i = 0; i < f.count; ++i) {
      const int32_t v = samples_[i].value;
      f.sum += v;
      if (v < f.min) f.min = v;
      if (v > f.max) f.max = v;
      (i < half ? firstSum : restSum) += v;
    }
    f.last = samples_.back().value;
    f.average = static_cast<float>(f.sum) / static_cast<float>(f.count);
    if (f.count > 1) {
      double squares = 0;
      for (const Sample& s : samples_) {
        const double d = s.value - f.average;
        squares += d * d;
      }
      // This equals the population standard deviation divided by the square root of the count, so
      // it shrinks as samples gather: 10 and 20 give sqrt(50) / 2, about 3.5.
      f.spread = static_cast<float>(std::sqrt(squares) / f.count);
    }
    if (half > 0) {
      f.firstHalfAverage = static_cast<int32_t>(firstSum / half);
      f.secondHalfAverage = static_cast<int32_t>(restSum / (f.count - half));
    }
  }
  figures_ = f;
}

float SlidingWindowStats::evaluate(float level, bool& stable, int& spanMs) {
  rtc::CritScope cs(&lock_);
  evaluateLocked();
  const Figures& f = figures_;
  // Testing the average first keeps the divisions from seeing 0. With level 0.3 and average 100,
  // the spread may reach about 30 and the half averages may differ by about 20.
  stable = f.average > 0 && level >= f.spread / f.average &&
           (2 * level) / 3 >= std::fabs(static_cast<float>(f.secondHalfAverage - f.firstHalfAverage)) / f.average;
  spanMs = f.count > 1 ? static_cast<int>(samples_.back().time - samples_.front().time) : 0;
  return f.average;
}

float SlidingWindowStats::average() {
  rtc::CritScope cs(&lock_);
  evaluateLocked();
  return figures_.average;
}

void SlidingWindowStats::clear() {
  rtc::CritScope cs(&lock_);
  samples_.clear();
  figures_ = Figures();
}

void SlidingWindowStats::setWindow(int ms) {
  rtc::CritScope cs(&lock_);
  // Samples outside a shorter window go at the next evaluation, not here.
  window_ = ms;
}

// Returns what the last evaluation stored; samples added since then do not show.
SlidingWindowStats::Figures SlidingWindowStats::figures() const {
  rtc::CritScope cs(&lock_);
  return figures_;
}

// ---- SlidingWindowRatio

void SlidingWindowRatio::add(int32_t value) {
  // Both methods take outerLock_ before queueLock_; the same order everywhere prevents a deadlock.
  rtc::CritScope outer(&outerLock_);
  rtc::CritScope cs(&queueLock_);
  if (limit_ <= 0) return;
  if (static_cast<int>(queue_.size()) >= size_) {
    // The oldest value leaves the sum along with the queue, so ratio() needs no pass over the
    // values.
    sum_ -= queue_.front();
    queue_.pop_front();
  }
  queue_.push_back(value);
  sum_ += value;
}

int32_t SlidingWindowRatio::ratio() const {
  rtc::CritScope outer(&outerLock_);
  rtc::CritScope cs(&queueLock_);
  if (queue_.empty()) return 0;
  // The mean of the queued values, cut to an integer: 1, 0, 1, 1 gives 0.
  return static_cast<int32_t>(static_cast<float>(sum_) / static_cast<float>(queue_.size()));
}

// ---- FrameRateLimiter

FrameRateLimiter::FrameRateLimiter(int targetFps) : target_(targetFps) {}

void FrameRateLimiter::onFrame(int count) {
  rtc::CritScope cs(&lock_);
  input_.add(count);
}

int FrameRateLimiter::inputFps() {
  rtc::CritScope cs(&lock_);
  // takeRate() clears the rate it returns, so the figure is kept in inputFps_ for calls between
  // refreshes; shouldDropFrame() shares both.
  if (refresh_.isDue()) inputFps_ = input_.takeRate();
  return inputFps_;
}

int FrameRateLimiter::targetFps() const {
  rtc::CritScope cs(&lock_);
  return target_;
}

void FrameRateLimiter::setTargetFps(int fps) {
  rtc::CritScope cs(&lock_);
  target_ = fps;
}

bool FrameRateLimiter::shouldDropFrame() {
  rtc::CritScope cs(&lock_);
  // A target of 0 or less turns limiting off.
  if (target_ <= 0) return false;
  if (refresh_.isDue()) inputFps_ = input_.takeRate();
  // Without a measured input rate frames cannot be spread evenly, so only the cap over the last
  // second applies.
  if (inputFps_ <= 0) return overLimit();
  const int64_t perTarget = rtc::kNumNanosecsPerSec / target_;
  // Each frame adds its share of time and one is kept whenever a target interval has filled. At 30
  // fps in and 15 out, 33333333 is below 66666666 and drops the first frame; the second reaches it
  // and passes.
  accumulatorNs_ += rtc::kNumNanosecsPerSec / inputFps_;
  if (accumulatorNs_ >= perTarget) {
    // Keeping the remainder carries the excess time to the next frames, so the kept rate does not
    // drift.
    accumulatorNs_ %= perTarget;
    return overLimit();
  }
  return true;
}

// Under lock_: whether a frame the spread would keep makes more than target + 1 within the last
// 1000 ms (then it is dropped); a kept frame is noted.
bool FrameRateLimiter::overLimit() {
  // Stamps later than now, left by a clock base reset, are discarded too; otherwise they would
  // fill the cap until the clock caught up.
  const int64_t now = currentTimeMs();
  while (!passed_.empty() && (now - passed_.front() >= 1000 || now < passed_.front())) passed_.pop_front();
  if (passed_.size() > static_cast<size_t>(target_)) return true;
  passed_.push_back(now);
  return false;
}

// ---- NtpTimeMapper

NtpTimeMapper::NtpTimeMapper(webrtc::Clock* clock, uint32_t localSeconds, uint32_t localFraction,
                             uint32_t serverSeconds, uint32_t serverFraction)
    : clock_(clock),
      serverSeconds_(serverSeconds),
      serverFraction_(serverFraction),
      localSeconds_(localSeconds),
      localFraction_(localFraction) {}

}  // namespace rora
