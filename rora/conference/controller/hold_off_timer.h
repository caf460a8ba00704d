// Small locked timers that block one kind of reaction for a number of seconds.
#pragma once

#include <cstdint>

#include "platform/rtc/critical_section.h"

namespace rora {

class HoldOffTimer {
 public:
  // Start time = now, length = seconds × 1000 ms.
  void start(int seconds);
  void startMs(int64_t ms);
  // Whole seconds left; 0 when never started, of zero length, or over.
  int remainingSeconds() const;
  // True when never started, of zero length, or over.
  bool isExpired() const;

 private:
  rtc::CriticalSection lock_;
  int64_t start_ = 0;
  int64_t length_ = 0;
};

}  // namespace rora
