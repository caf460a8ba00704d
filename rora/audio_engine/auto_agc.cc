#include "rora/audio_engine/auto_agc.h"

#include <algorithm>

#include "rora/common/rtc_log.h"

namespace rora {

void AutoAgc::configure(int targetLevel, int gain, int threshold, int maxGain) {
  target_ = 115 - targetLevel;
  currentGain_ = initialGain_ = gain;
  threshold_ = threshold;
  maxGain_ = (maxGain > 90 || maxGain < 0) ? 90 : maxGain;
}

void AutoAgc::setEnabled(bool enabled) {
  rtc::CritScope cs(&lock_);
  enabled_ = enabled;
  if (!enabled) currentGain_ = initialGain_;
}

bool AutoAgc::isEnabled() {
  rtc::CritScope cs(&lock_);
  return enabled_;
}

void AutoAgc::addLevel(int level) { window_.add(level); }

bool AutoAgc::computeGain(int& gain) {
  rtc::CritScope cs(&lock_);
  if (target_ <= 0 || !enabled_) return false;
  int average = window_.ratio();
  int lo = target_ - threshold_;
  int hi = target_ + threshold_;
  int proposal;
  if (average < lo) {
    proposal = currentGain_ + target_ - average;
    RORA_LOG("Too small, min:%d, average:%d, gain:%d, new gain:%d", lo, average, currentGain_, proposal);
  } else if (average > hi) {
    proposal = currentGain_ + target_ - average;
    RORA_LOG("Too large, max:%d, average:%d, gain:%d, new gain:%d", hi, average, currentGain_, proposal);
  } else {
    RORA_LOG("No gain change, average:%d, min:%d, max:%d", average, lo, hi);
    proposal = -1;
  }
  int next = std::min(maxGain_, proposal);
  bool changed = false;
  if (next >= 0 && next != currentGain_) {
    currentGain_ = next;
    changed = true;
  }
  gain = currentGain_;
  return changed;
}

}  // namespace rora
