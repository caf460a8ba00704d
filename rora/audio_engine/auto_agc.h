// Proposes a new compression gain for the gain control from the recent microphone level.
#pragma once

#include "platform/rtc/critical_section.h"
#include "rora/ycommon/stat_counters.h"

namespace rora {

class AutoAgc {
 public:
  AutoAgc() = default;
  // target := 115 - targetLevel; a maximum gain outside 0..90 becomes 90.
  void configure(int targetLevel, int gain, int threshold, int maxGain);
  void setEnabled(bool enabled);
  bool isEnabled();
  void addLevel(int level);
  // True when the current gain changed; `gain` is written only when the adjuster runs.
  bool computeGain(int& gain);

 private:
  int currentGain_ = 0;
  int initialGain_ = 0;
  int threshold_ = 0;
  int target_ = 0;
  int maxGain_ = 90;
  SlidingWindowRatio window_{5};
  bool enabled_ = true;
  rtc::CriticalSection lock_;
};

}  // namespace rora
