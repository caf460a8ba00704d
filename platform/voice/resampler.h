// Sample-rate conversion of interleaved 16-bit blocks (speexdsp), and the channel helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/voice/audio_frame.h"

struct SpeexResamplerState_;

namespace webrtc {

// Converts blocks from one rate to another at a fixed channel count. Initialize again when
// a format changes; the filter state carries over between blocks of one stream.
class PushResampler {
 public:
  PushResampler() = default;
  ~PushResampler();
  PushResampler(const PushResampler&) = delete;
  PushResampler& operator=(const PushResampler&) = delete;

  // 0 on success; -1 for rates or channel counts out of range. A call with the current format
  // keeps the state.
  int InitializeIfNeeded(int src_rate, int dst_rate, size_t channels);
  // Resamples `src_length` interleaved samples; answers the samples written (at most
  // `dst_capacity`), or -1 before a successful initialisation.
  int Resample(const int16_t* src, size_t src_length, int16_t* dst, size_t dst_capacity);

 private:
  SpeexResamplerState_* state_ = nullptr;
  int src_rate_ = 0;
  int dst_rate_ = 0;
  size_t channels_ = 0;
};

// (L + R) / 2 per pair, arithmetic shift.
void StereoToMono(const int16_t* src, size_t samples_per_channel, int16_t* dst);
// Each sample twice; dst holds 2 × samples_per_channel.
void MonoToStereo(const int16_t* src, size_t samples_per_channel, int16_t* dst);
int16_t SaturateInt16(int32_t v);

// Converts `in` to `rate`/`channels` into `out` (capacity AudioFrame::kMaxDataSizeSamples) with
// `resampler`, which keeps the stream's filter state; answers the samples per channel written
// (the filter's start-up may give a few less than the block's), or -1.
int ConvertAudio(PushResampler& resampler, const AudioFrame& in, int rate, size_t channels, int16_t* out);

}  // namespace webrtc
