// Keeps an encoder near a target bitrate and frame rate by telling it which input frames to
// skip: a leaky bucket of encoded bits drained at the target bitrate, plus an even thinning of
// the input down to the target frame rate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

class FrameDropper {
 public:
  FrameDropper();

  void Reset();
  void Enable(bool enable);
  bool Enabled() const { return enabled_; }

  // Target bitrate (kbit/s) and frame rate (frames per second; 0 = no frame-rate limit).
  void SetRates(float bitrate_kbps, float frame_rate);
  // Called once per input frame with the measured input frame rate: drains one frame interval
  // of the target bitrate and decides whether this frame should be dropped.
  void Leak(uint32_t input_frame_rate);
  // Adds the bytes the encoder produced for a kept frame.
  void Fill(size_t frame_size_bytes, bool delta_frame);
  // The decision for the frame of the last Leak.
  bool DropFrame();

 private:
  bool enabled_ = true;
  float target_kbps_ = 0.0f;
  float target_fps_ = 0.0f;
  float bucket_kbits_ = 0.0f;
  double rate_accumulator_ = 0.0;  // seconds of input since the last kept frame
  bool drop_for_rate_ = false;
};

}  // namespace webrtc
