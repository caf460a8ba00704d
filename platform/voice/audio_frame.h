// A 10 ms block of interleaved 16-bit audio, as the voice engine passes it between its parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace webrtc {

class AudioFrame {
 public:
  // 60 ms of 32 kHz stereo, or 10 ms of 192 kHz stereo.
  static constexpr size_t kMaxDataSizeSamples = 3840;

  AudioFrame() { Reset(); }

  void Reset() {
    samples_per_channel_ = 0;
    sample_rate_hz_ = 0;
    num_channels_ = 1;
    timestamp_ = 0;
    ntp_time_ms_ = -1;
    std::memset(data_, 0, sizeof(data_));
  }
  // Sets the format and copies `data` (null: silence). Sizes beyond the buffer are cut.
  void UpdateFrame(const int16_t* data, size_t samples_per_channel, int sample_rate_hz, size_t num_channels) {
    if (num_channels < 1) num_channels = 1;
    if (samples_per_channel * num_channels > kMaxDataSizeSamples) samples_per_channel = kMaxDataSizeSamples / num_channels;
    samples_per_channel_ = samples_per_channel;
    sample_rate_hz_ = sample_rate_hz;
    num_channels_ = num_channels;
    size_t n = samples_per_channel * num_channels;
    if (data)
      std::memcpy(data_, data, n * sizeof(int16_t));
    else
      std::memset(data_, 0, n * sizeof(int16_t));
  }
  // Test seam: tests silence a frame they filled.
  void Mute() { std::memset(data_, 0, samples_per_channel_ * num_channels_ * sizeof(int16_t)); }
  size_t size() const { return samples_per_channel_ * num_channels_; }

  size_t samples_per_channel_;
  int sample_rate_hz_;
  size_t num_channels_;
  uint32_t timestamp_;
  int64_t ntp_time_ms_;
  int16_t data_[kMaxDataSizeSamples];
};

}  // namespace webrtc
