// Thins a stream's frames down to a target frame rate, spreading the kept frames evenly over
// each second of input. Unlike rora::FrameRateLimiter, the input rate is measured in onFrame, so
// inputFps() stays current for streams that never ask shouldDropFrame (the frame-dropper streams).
#pragma once

#include <cstdint>

#include "platform/rtc/critical_section.h"

namespace webrtc {

class StreamRateLimiter {
 public:
  explicit StreamRateLimiter(int target_fps);

  // Counts offered input frames.
  void onFrame(int count);
  // The measured input frame rate, refreshed once a second.
  int inputFps() const;
  int targetFps() const;
  void setTargetFps(int fps);
  // True to drop this frame; never drops while the target is 0 or below or no rate is known yet.
  bool shouldDropFrame();

 private:
  mutable rtc::CriticalSection lock_;
  int target_fps_;
  int input_fps_ = 0;
  int64_t window_start_ms_ = -1;
  int window_frames_ = 0;
  int64_t accumulator_ns_ = 0;
};

}  // namespace webrtc
