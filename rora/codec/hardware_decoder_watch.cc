/*
 * Turns frame counts and decode times into recovery actions: both frame callbacks feed counters
 * behind one mutex and go through stepLocked when a limit is passed. The caller has to carry out
 * the returned action.
 */
#include "rora/codec/hardware_decoder_watch.h"

namespace rora {

void HardwareDecoderWatch::configure(const Settings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
  received_ = decoded_ = 0;
  slowSinceMs_ = -1;
  steps_ = 0;
  fellBack_ = false;
}

bool HardwareDecoderWatch::enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.slowDecodeMs > 0 && !fellBack_;
}

HardwareDecoderWatch::Action HardwareDecoderWatch::stepLocked() {
  // Clears the window so that decoding is judged afresh after a step; steps_ is kept until the
  // next configure.
  received_ = decoded_ = 0;
  slowSinceMs_ = -1;
  if (++steps_ <= settings_.resetLimit) return Action::Reset;
  fellBack_ = true;
  return Action::Fallback;
}

HardwareDecoderWatch::Action HardwareDecoderWatch::onFrameReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (settings_.slowDecodeMs <= 0 || fellBack_) return Action::None;
  // Fires on frame 101 if none has been decoded since the last step or configure.
  if (++received_ > kStalledFrames && decoded_ == 0) return stepLocked();
  return Action::None;
}

HardwareDecoderWatch::Action HardwareDecoderWatch::onFrameDecoded(int64_t decodeMs, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (settings_.slowDecodeMs <= 0 || fellBack_) return Action::None;
  ++decoded_;
  if (decodeMs <= settings_.slowDecodeMs) {
    slowSinceMs_ = -1;
    return Action::None;
  }
  if (slowSinceMs_ < 0) {
    slowSinceMs_ = nowMs;
    return Action::None;
  }
  // Counted from the first slow frame of an unbroken spell; one fast decode starts it over.
  if (nowMs - slowSinceMs_ > settings_.maxSlowDurationMs) return stepLocked();
  return Action::None;
}

int HardwareDecoderWatch::steps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return steps_;
}

bool HardwareDecoderWatch::fellBack() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fellBack_;
}

}  // namespace rora
