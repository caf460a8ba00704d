// Watches whether the encoder follows the target bitrate it is given: over a window of steady
// samples, a sent rate far below a sizeable target at a normal frame rate means the encoder
// ignores its target.
#pragma once

#include <cstdint>

#include "platform/vcm/video_coding_defines.h"
#include "rora/ycommon/stat_counters.h"

namespace rora {

class YVideoEncoderBitrateObserver : public webrtc::VCMSendStatisticsCallback {
 public:
  static constexpr float kSteadyLevel = 0.3f;
  static constexpr float kMinFps = 15.0f;
  static constexpr float kMaxSentBps = 120000.0f;
  static constexpr float kMinTargetBps = 300000.0f;
  static constexpr int kSpanToleranceMs = 1500;

  YVideoEncoderBitrateObserver();
  ~YVideoEncoderBitrateObserver() override = default;

  int32_t SendStatistics(uint32_t bitRate, uint32_t frameRate) override;
  void OnTargetBitrate(uint32_t targetBitrate) override;

  void configure(float ratio, int seconds);
  bool isBitrateNotWorking();
  void reset();
 private:
  float ratio_ = 0.3f;
  int window_ms_ = 0;
  SlidingWindowStats target_window_;
  SlidingWindowStats sent_window_;
  SlidingWindowStats fps_window_;
};

}  // namespace rora
