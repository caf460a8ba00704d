/*
 * Combines a bit budget with frame-rate thinning to decide which frames to skip. For each input
 * frame Leak() runs first, then DropFrame() reads the result, and Fill() charges the bytes of a
 * kept frame.
 */
#include "platform/vcm/frame_dropper.h"

namespace webrtc {
namespace {

// The bucket may hold this many seconds of the target bitrate before frames are dropped.
constexpr float kBucketSeconds = 0.5f;

}  // namespace

FrameDropper::FrameDropper() { Reset(); }

void FrameDropper::Reset() {
  bucket_kbits_ = 0.0f;
  rate_accumulator_ = 0.0;
  drop_for_rate_ = false;
}

void FrameDropper::Enable(bool enable) { enabled_ = enable; }

void FrameDropper::SetRates(float bitrate_kbps, float frame_rate) {
  target_kbps_ = bitrate_kbps > 0.0f ? bitrate_kbps : 0.0f;
  target_fps_ = frame_rate > 0.0f ? frame_rate : 0.0f;
}

void FrameDropper::Leak(uint32_t input_frame_rate) {
  const float input_fps = input_frame_rate > 0 ? static_cast<float>(input_frame_rate)
                                               : (target_fps_ > 0.0f ? target_fps_ : 30.0f);
  // At 500 kbit/s and 25 frames per second each frame drains 20 kbit. The floor at zero stops
  // quiet periods from saving up credit.
  bucket_kbits_ -= target_kbps_ / input_fps;
  if (bucket_kbits_ < 0.0f) bucket_kbits_ = 0.0f;

  drop_for_rate_ = false;
  if (target_fps_ > 0.0f && input_fps > target_fps_) {
    rate_accumulator_ += 1.0 / input_fps;
    const double interval = 1.0 / target_fps_;
    // From 30 to 15 frames per second, the first frame reaches 1/30 s and is dropped, the second
    // reaches 1/15 s and is kept. The small margin absorbs rounding.
    if (rate_accumulator_ + 1e-9 >= interval) {
      rate_accumulator_ -= interval;
      if (rate_accumulator_ > interval) rate_accumulator_ = 0.0;
    } else {
      drop_for_rate_ = true;
    }
  } else {
    rate_accumulator_ = 0.0;
  }
}

void FrameDropper::Fill(size_t frame_size_bytes, bool /*delta_frame*/) {
  bucket_kbits_ += static_cast<float>(frame_size_bytes) * 8.0f / 1000.0f;
}

bool FrameDropper::DropFrame() {
  if (!enabled_) return false;
  if (drop_for_rate_) return true;
  // At 500 kbit/s, dropping starts above 250 kbit.
  return target_kbps_ > 0.0f && bucket_kbits_ > target_kbps_ * kBucketSeconds;
}

}  // namespace webrtc
