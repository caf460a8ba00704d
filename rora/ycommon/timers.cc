/*
 * Timers that fire nothing themselves: a caller asks, and the answer comes from comparing a stored
 * start with the engine clock. JobTimer, ElapsedTimer and StopWatch cut the time to 32 bits and
 * work on differences; ActivityTracker keeps the full 64 bits. State is read and changed under the
 * timer's own lock, which dueLocked expects its caller to hold.
 */
#include "rora/ycommon/timers.h"

#include "rora/ycommon/clock.h"

namespace rora {
namespace {
uint32_t nowU32() { return static_cast<uint32_t>(currentTimeMs()); }
int32_t nowI32() { return static_cast<int32_t>(currentTimeMs()); }
}  // namespace

// ---- JobTimer

void JobTimer::setInterval(int ms) {
  rtc::CritScope cs(&lock_);
  interval_ = ms;
}

void JobTimer::enable() {
  rtc::CritScope cs(&lock_);
  enabled_ = true;
}

void JobTimer::startNow() {
  rtc::CritScope cs(&lock_);
  enabled_ = true;
  last_ = nowU32();
  started_ = true;
}

void JobTimer::restart() {
  rtc::CritScope cs(&lock_);
  last_ = nowU32();
  started_ = true;
}

void JobTimer::resetStart() {
  rtc::CritScope cs(&lock_);
  started_ = false;
}

// A true answer uses up the interval, since last_ moves to now: with a non-zero interval, a second
// check in the same millisecond gets false. left is written just when the answer is false.
bool JobTimer::dueLocked(uint32_t now, int* left) {
  if (!enabled_ || interval_ == 0) return true;
  if (!started_) {
    last_ = now;
    started_ = true;
    return true;
  }
  // Unsigned subtraction survives the 32-bit wrap: last_ 0xFFFFFFF0 and now 0x10 give 32.
  uint32_t since = now - last_;
  if (since < static_cast<uint32_t>(interval_)) {
    if (left) *left = static_cast<int>(static_cast<uint32_t>(interval_) - since);
    return false;
  }
  // Set to now, not last_ + interval_: with interval 1000 and last_ 0, a check at 1300 is due and
  // the next is due at 2300.
  last_ = now;
  return true;
}

bool JobTimer::isDue() {
  rtc::CritScope cs(&lock_);
  return dueLocked(nowU32(), nullptr);
}

bool JobTimer::timeUntilDue(int& remainingMs) {
  rtc::CritScope cs(&lock_);
  remainingMs = interval_;
  int left = 0;
  bool due = dueLocked(nowU32(), &left);
  if (!due) remainingMs = left;
  return due;
}

// ---- ElapsedTimer

void ElapsedTimer::start() {
  rtc::CritScope cs(&lock_);
  start_ = nowI32();
  running_ = true;
}

void ElapsedTimer::reset() {
  rtc::CritScope cs(&lock_);
  start_ = 0;
  running_ = false;
}

void ElapsedTimer::stop() { reset(); }

void ElapsedTimer::setRunning(bool running) {
  rtc::CritScope cs(&lock_);
  if (!running) {
    // Calling with true while running changes nothing, so the original start is kept.
    start_ = 0;
    running_ = false;
  } else if (!running_) {
    start_ = nowI32();
    running_ = true;
  }
}

bool ElapsedTimer::isRunning() const {
  rtc::CritScope cs(&lock_);
  return running_;
}

int32_t ElapsedTimer::elapsedMs() const {
  rtc::CritScope cs(&lock_);
  return running_ ? nowI32() - start_ : 0;
}

bool ElapsedTimer::hasElapsed(int32_t ms) const {
  rtc::CritScope cs(&lock_);
  return running_ && nowI32() - start_ >= ms;
}

bool ElapsedTimer::hasElapsedGet(int32_t ms, int32_t& elapsed) const {
  rtc::CritScope cs(&lock_);
  if (!running_) return false;
  // Written even when the result is false; a timer that is not running leaves the caller's value
  // untouched.
  elapsed = nowI32() - start_;
  return elapsed >= ms;
}

bool ElapsedTimer::hasElapsedOrZero(int32_t ms) const {
  if (ms <= 0) return true;
  return hasElapsed(ms);
}

bool ElapsedTimer::isWithin(int32_t ms) const {
  rtc::CritScope cs(&lock_);
  // Not the opposite of hasElapsed: both are false while the timer is not running.
  return running_ && nowI32() - start_ < ms;
}

// ---- StopWatch

void StopWatch::reset() {
  rtc::CritScope cs(&lock_);
  value_ = 0;
  stopped_ = true;
}

int32_t StopWatch::start() {
  rtc::CritScope cs(&lock_);
  value_ = nowI32();
  stopped_ = false;
  return value_;
}

void StopWatch::stop() {
  rtc::CritScope cs(&lock_);
  // value_ already holds a duration here. Started at 5000 and stopped at 5300 it is 300; going on
  // at 6000 would turn it into 5700.
  if (stopped_) return;
  int32_t elapsed = nowI32() - value_;
  value_ = elapsed > 0 ? elapsed : 0;
  stopped_ = true;
}

int32_t StopWatch::elapsedMs() const {
  rtc::CritScope cs(&lock_);
  if (stopped_) return value_;
  int32_t elapsed = nowI32() - value_;
  return elapsed > 0 ? elapsed : 0;
}

bool StopWatch::isRunning() const {
  rtc::CritScope cs(&lock_);
  return !stopped_;
}

// ---- ActivityTracker

void ActivityTracker::setActive(bool active) {
  rtc::CritScope cs(&lock_);
  if (active) {
    lastStart_ = currentTimeMs();
    activeCount_.increment();
  } else if (activeCount_.decrement() < 0) {
    activeCount_.set(0);
  }
}

void ActivityTracker::reset() {
  rtc::CritScope cs(&lock_);
  lastStart_ = 0;
  activeCount_.set(0);
}

int64_t ActivityTracker::lastStartTime() const {
  rtc::CritScope cs(&lock_);
  return lastStart_;
}

}  // namespace rora
