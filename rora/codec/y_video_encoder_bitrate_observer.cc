/*
 * Gathers sent bitrate, frame rate and target bitrate in three sliding windows of one configured
 * length, and judges them together only when asked.
 */
#include "rora/codec/y_video_encoder_bitrate_observer.h"

namespace rora {

YVideoEncoderBitrateObserver::YVideoEncoderBitrateObserver()
    : target_window_(1000), sent_window_(1000), fps_window_(1000) {}

int32_t YVideoEncoderBitrateObserver::SendStatistics(uint32_t bitRate, uint32_t frameRate) {
  sent_window_.addSample(static_cast<int32_t>(bitRate));
  fps_window_.addSample(static_cast<int32_t>(frameRate));
  return 0;
}

void YVideoEncoderBitrateObserver::OnTargetBitrate(uint32_t targetBitrate) {
  target_window_.addSample(static_cast<int32_t>(targetBitrate));
}

void YVideoEncoderBitrateObserver::configure(float ratio, int seconds) {
  ratio_ = ratio;
  window_ms_ = seconds * 1000;
  target_window_.setWindow(window_ms_);
  sent_window_.setWindow(window_ms_);
  fps_window_.setWindow(window_ms_);
}

bool YVideoEncoderBitrateObserver::isBitrateNotWorking() {
  if (fps_window_.average() < kMinFps) return false;
  bool steady = false;
  int span = 0;
  const float sent = sent_window_.evaluate(kSteadyLevel, steady, span);
  // With 6 seconds configured, the samples must span at least 4500 ms, so a brief dip doesn't
  // count.
  if (!steady || span < window_ms_ - kSpanToleranceMs || sent > kMaxSentBps) return false;
  const float target = target_window_.evaluate(kSteadyLevel, steady, span);
  if (!steady || span < window_ms_ - kSpanToleranceMs || target < kMinTargetBps) return false;
  // At ratio 0.3 a target of 500000 gives a limit of 150000, so 100000 sent returns true; a target
  // of 300000 gives 90000, and the same rate returns false.
  return sent < ratio_ * target;
}

void YVideoEncoderBitrateObserver::reset() {
  target_window_.clear();
  sent_window_.clear();
  fps_window_.clear();
}

}  // namespace rora
