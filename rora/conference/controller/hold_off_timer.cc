/*
 * Keeps a hold-off as a start time and a length, written and read together under one lock, so a
 * restart replaces the running one even when the new length is shorter.
 */
#include "rora/conference/controller/hold_off_timer.h"

#include "rora/ycommon/clock.h"

namespace rora {

void HoldOffTimer::start(int seconds) { startMs(static_cast<int64_t>(seconds) * 1000); }

void HoldOffTimer::startMs(int64_t ms) {
  rtc::CritScope cs(&lock_);
  start_ = currentTimeMs();
  if (start_ == 0) start_ = 1;  // 0 means never started
  length_ = ms;
}

int HoldOffTimer::remainingSeconds() const {
  rtc::CritScope cs(&lock_);
  if (start_ == 0 || length_ == 0) return 0;
  int64_t left = start_ + length_ - currentTimeMs();
  // Rounds down: with 999 ms left this gives 0 while isExpired is still false.
  return left <= 0 ? 0 : static_cast<int>(left / 1000);
}

bool HoldOffTimer::isExpired() const {
  rtc::CritScope cs(&lock_);
  if (start_ == 0 || length_ == 0) return true;
  return currentTimeMs() - start_ >= length_;
}

}  // namespace rora
