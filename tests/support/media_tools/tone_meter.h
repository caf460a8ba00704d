// Energy of played-out audio at a few tone frequencies (Goertzel over each block handed in), to
// tell which partner's tone a peer plays.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace media_tools {

class ToneMeter {
 public:
  explicit ToneMeter(std::vector<double> tonesHz) : tones_(std::move(tonesHz)), energy_(tones_.size(), 0.0) {}

  // Interleaved samples; the first channel is measured.
  void take(const int16_t* samples, size_t samplesPerChannel, size_t channels, int rate) {
    std::vector<double> e(tones_.size(), 0.0);
    for (size_t t = 0; t < tones_.size(); ++t) {
      const double w = 2 * M_PI * tones_[t] / rate;
      const double c = 2 * std::cos(w);
      double s1 = 0, s2 = 0;
      for (size_t i = 0; i < samplesPerChannel; ++i) {
        const double s0 = samples[i * channels] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      e[t] = s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    std::lock_guard<std::mutex> g(lock_);
    for (size_t t = 0; t < tones_.size(); ++t) energy_[t] += e[t];
  }
  // The summed energy per tone since the last reset, in the order of the constructor's tones.
  void energy(double* out) const {
    std::lock_guard<std::mutex> g(lock_);
    for (size_t t = 0; t < energy_.size(); ++t) out[t] = energy_[t];
  }
  void reset() {
    std::lock_guard<std::mutex> g(lock_);
    for (double& x : energy_) x = 0;
  }

 private:
  const std::vector<double> tones_;
  mutable std::mutex lock_;
  std::vector<double> energy_;
};

}  // namespace media_tools
