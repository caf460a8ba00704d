// Generated test signals: tones, speech-like noise, silence.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace audio_test {

// Sine of `hz` at `amplitude` (0..1 of full scale), `start` counts samples per channel.
inline void tone(int16_t* out, size_t spc, int rate, size_t channels, double hz, double amplitude, uint64_t start) {
  for (size_t i = 0; i < spc; ++i) {
    double v = amplitude * 32767.0 * std::sin(2 * M_PI * hz * static_cast<double>(start + i) / rate);
    for (size_t c = 0; c < channels; ++c) out[i * channels + c] = static_cast<int16_t>(v);
  }
}

// Noise whose loudness rises and falls four times a second, as syllables do; deterministic.
class SpeechLikeNoise {
 public:
  void fill(int16_t* out, size_t spc, int rate, size_t channels, double amplitude) {
    std::normal_distribution<double> d(0.0, 1.0);
    for (size_t i = 0; i < spc; ++i, ++n_) {
      double env = 0.5 - 0.5 * std::cos(2 * M_PI * 4.0 * static_cast<double>(n_) / rate);
      env = env * env;
      // Low-passed noise: a voice band rather than hiss.
      lp_ = 0.7 * lp_ + 0.3 * d(rng_);
      double v = amplitude * 32767.0 * env * lp_ * 1.5;
      if (v > 32767) v = 32767;
      if (v < -32768) v = -32768;
      for (size_t c = 0; c < channels; ++c) out[i * channels + c] = static_cast<int16_t>(v);
    }
  }

 private:
  std::mt19937 rng_{7};
  double lp_ = 0;
  uint64_t n_ = 0;
};

inline double rms(const int16_t* s, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

}  // namespace audio_test
