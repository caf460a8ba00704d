/*
 * Converts interleaved 16-bit audio between sample rates through speexdsp, and between mono and
 * stereo by averaging or duplicating. ConvertAudio ties the pieces together: it downmixes first,
 * sets up the PushResampler for the resulting channel count, resamples, and duplicates to stereo
 * last, so the filter handles one channel whenever either side is mono. A PushResampler should
 * serve one stream, because its filter history carries over from block to block.
 */
#include "platform/voice/resampler.h"

#include <speex/speex_resampler.h>

#include <cstring>

namespace webrtc {

PushResampler::~PushResampler() {
  if (state_) speex_resampler_destroy(state_);
}

int PushResampler::InitializeIfNeeded(int src_rate, int dst_rate, size_t channels) {
  if (src_rate <= 0 || dst_rate <= 0 || src_rate > 384000 || dst_rate > 384000 || channels < 1 || channels > 8)
    return -1;
  if (state_ && src_rate == src_rate_ && dst_rate == dst_rate_ && channels == channels_) return 0;
  // A new format cannot reuse the old filter, so its history is lost here and the next block goes
  // through start-up again.
  if (state_) {
    speex_resampler_destroy(state_);
    state_ = nullptr;
  }
  int err = 0;
  state_ = speex_resampler_init(static_cast<spx_uint32_t>(channels), static_cast<spx_uint32_t>(src_rate),
                                static_cast<spx_uint32_t>(dst_rate), 3, &err);
  if (!state_ || err != RESAMPLER_ERR_SUCCESS) {
    if (state_) speex_resampler_destroy(state_);
    state_ = nullptr;
    return -1;
  }
  src_rate_ = src_rate;
  dst_rate_ = dst_rate;
  channels_ = channels;
  return 0;
}

int PushResampler::Resample(const int16_t* src, size_t src_length, int16_t* dst, size_t dst_capacity) {
  if (!state_) return -1;
  // Equal rates bypass the filter and add no delay; memmove allows src and dst to overlap.
  if (src_rate_ == dst_rate_) {
    size_t n = src_length < dst_capacity ? src_length : dst_capacity;
    std::memmove(dst, src, n * sizeof(int16_t));
    return static_cast<int>(n);
  }
  // Speex counts samples per channel and overwrites both lengths with what it consumed and wrote.
  spx_uint32_t in_len = static_cast<spx_uint32_t>(src_length / channels_);
  spx_uint32_t out_len = static_cast<spx_uint32_t>(dst_capacity / channels_);
  if (speex_resampler_process_interleaved_int(state_, src, &in_len, dst, &out_len) != RESAMPLER_ERR_SUCCESS) return -1;
  return static_cast<int>(out_len * channels_);
}

void StereoToMono(const int16_t* src, size_t spc, int16_t* dst) {
  // The sum is an int, so it cannot overflow: 32767 + 32767 = 65534 gives 32767, and -3 gives -2.
  for (size_t i = 0; i < spc; ++i) dst[i] = static_cast<int16_t>((src[2 * i] + src[2 * i + 1]) >> 1);
}

void MonoToStereo(const int16_t* src, size_t spc, int16_t* dst) {
  // Backwards, so src and dst may be the same buffer.
  for (size_t i = spc; i-- > 0;) {
    dst[2 * i] = src[i];
    dst[2 * i + 1] = src[i];
  }
}

int16_t SaturateInt16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

int ConvertAudio(PushResampler& rs, const AudioFrame& in, int rate, size_t channels, int16_t* out) {
  const int16_t* src = in.data_;
  size_t spc = in.samples_per_channel_;
  int16_t mono[AudioFrame::kMaxDataSizeSamples];
  size_t src_channels = in.num_channels_;
  if (src_channels == 2 && channels == 1) {
    StereoToMono(src, spc, mono);
    src = mono;
    src_channels = 1;
  } else if (src_channels != 1 && src_channels != 2) {
    return -1;
  }
  if (rs.InitializeIfNeeded(in.sample_rate_hz_, rate, src_channels) != 0) return -1;
  // Mono bound for stereo may fill only half of out, since MonoToStereo doubles it in place.
  size_t cap = AudioFrame::kMaxDataSizeSamples / (channels == 2 && src_channels == 1 ? 2 : 1);
  int n = rs.Resample(src, spc * src_channels, out, cap);
  if (n < 0) return -1;
  int out_spc = n / static_cast<int>(src_channels);
  if (src_channels == 1 && channels == 2) MonoToStereo(out, static_cast<size_t>(out_spc), out);
  return out_spc;
}

}  // namespace webrtc
