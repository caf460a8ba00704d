/*
 * Measures the input rate over windows of at least a second in onFrame and uses it in
 * shouldDropFrame to decide which frames to keep; one lock guards all the state, so the calls may
 * come from different threads.
 */
#include "rora/webrtc/modules/video_coding/codecs/common/stream_rate_limiter.h"

#include "platform/rtc/time_utils.h"

namespace webrtc {
namespace {

constexpr int64_t kRefreshMs = 1000;
constexpr int64_t kSecondNs = 1000000000;

}  // namespace

StreamRateLimiter::StreamRateLimiter(int target_fps) : target_fps_(target_fps) {}

void StreamRateLimiter::onFrame(int count) {
  const int64_t now = rtc::TimeMillis();
  rtc::CritScope lock(&lock_);
  if (window_start_ms_ < 0) window_start_ms_ = now;
  window_frames_ += count;
  const int64_t elapsed = now - window_start_ms_;
  if (elapsed >= kRefreshMs) {
    // Adding half the divisor rounds to nearest: 30 frames in 1016 ms give 30, where plain
    // division gives 29.
    input_fps_ = static_cast<int>((window_frames_ * 1000 + elapsed / 2) / elapsed);
    window_start_ms_ = now;
    window_frames_ = 0;
  }
}

int StreamRateLimiter::inputFps() const {
  rtc::CritScope lock(&lock_);
  return input_fps_;
}

int StreamRateLimiter::targetFps() const {
  rtc::CritScope lock(&lock_);
  return target_fps_;
}

void StreamRateLimiter::setTargetFps(int fps) {
  rtc::CritScope lock(&lock_);
  target_fps_ = fps;
}

bool StreamRateLimiter::shouldDropFrame() {
  rtc::CritScope lock(&lock_);
  if (target_fps_ <= 0 || input_fps_ <= 0) return false;
  // Each frame adds its input duration, and one is kept when a target interval is full. From 30 to
  // 15 fps, 33333333 ns is short of 66666666 and drops; the second frame reaches it and stays.
  accumulator_ns_ += kSecondNs / input_fps_;
  const int64_t interval = kSecondNs / target_fps_;
  if (accumulator_ns_ >= interval) {
    accumulator_ns_ %= interval;
    return false;
  }
  return true;
}

}  // namespace webrtc
