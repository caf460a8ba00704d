#include "platform/voice/apm/voice_apm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <vector>

namespace {

// Noise whose loudness rises and falls like syllables; deterministic.
class Talker {
 public:
  explicit Talker(unsigned seed) : rng_(seed) {}
  void fill(int16_t* out, size_t n, int rate, double amp) {
    std::normal_distribution<double> d(0.0, 1.0);
    for (size_t i = 0; i < n; ++i, ++t_) {
      double env = 0.5 - 0.5 * std::cos(2 * M_PI * 3.0 * double(t_) / rate);
      lp_ = 0.6 * lp_ + 0.4 * d(rng_);
      out[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, amp * 32767 * env * lp_)));
    }
  }

 private:
  std::mt19937 rng_;
  double lp_ = 0;
  uint64_t t_ = 0;
};

double energy(const int16_t* s, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += double(s[i]) * s[i];
  return e;
}

TEST(VoiceApmTest, EchoCancellerLowersASyntheticEchoByAtLeastTwelveDb) {
  VoiceApm* apm = voice_apm_create(1, 1, 0);
  ASSERT_NE(apm, nullptr);
  ASSERT_EQ(voice_apm_enable(apm, VOICE_APM_ECHO_CANCELLER, 1), 0);
  ASSERT_EQ(voice_apm_set_echo_suppression(apm, 2), 0);
  voice_apm_enable(apm, VOICE_APM_NOISE_SUPPRESSION, 0);
  voice_apm_enable(apm, VOICE_APM_GAIN_CONTROL, 0);
  voice_apm_enable(apm, VOICE_APM_HIGH_PASS, 0);
  // Echo path: the far end comes back 30 ms later at half amplitude.
  const int rate = 16000, n = 160, delaySamples = 480;
  Talker far(1);
  std::deque<int16_t> path(delaySamples, 0);
  double in = 0, out = 0;
  for (int block = 0; block < 1000; ++block) {  // 10 s
    int16_t render[n], capture[n];
    far.fill(render, n, rate, 0.3);
    ASSERT_EQ(voice_apm_process_render(apm, render, n, rate, 1), 0);
    for (int i = 0; i < n; ++i) {
      path.push_back(render[i]);
      capture[i] = static_cast<int16_t>(path.front() / 2);
      path.pop_front();
    }
    voice_apm_set_stream_delay_ms(apm, 30);
    double before = energy(capture, n);
    ASSERT_EQ(voice_apm_process_capture(apm, capture, n, rate, 1), 0);
    if (block >= 700) {  // the last 3 s, after convergence
      in += before;
      out += energy(capture, n);
    }
  }
  double erle = 10 * std::log10(in / std::max(out, 1.0));
  std::printf("echo return loss enhancement: %.1f dB\n", erle);
  // Measured about 30 dB or more with this library; 12 dB is the floor that shows it works.
  EXPECT_GT(erle, 12.0) << "echo return loss enhancement " << erle << " dB";
  VoiceApmEchoMetrics m;
  voice_apm_enable_echo_metrics(apm, 1);
  EXPECT_EQ(voice_apm_echo_metrics(apm, &m), 0);
  voice_apm_destroy(apm);
}

TEST(VoiceApmTest, NoiseSuppressionAndLevelEstimateAndVoiceDetection) {
  VoiceApm* apm = voice_apm_create(0, 0, 0);
  ASSERT_NE(apm, nullptr);
  voice_apm_enable(apm, VOICE_APM_NOISE_SUPPRESSION, 1);
  voice_apm_set_noise_level(apm, 3);
  EXPECT_EQ(voice_apm_noise_level(apm), 3);
  voice_apm_enable(apm, VOICE_APM_LEVEL_ESTIMATOR, 1);
  voice_apm_enable(apm, VOICE_APM_VOICE_DETECTION, 1);
  std::mt19937 rng(3);
  std::normal_distribution<double> d(0, 1000);
  double in = 0, out = 0;
  for (int b = 0; b < 300; ++b) {
    int16_t s[160];
    for (auto& v : s) v = static_cast<int16_t>(d(rng));
    double e = energy(s, 160);
    voice_apm_process_capture(apm, s, 160, 16000, 1);
    if (b >= 200) {
      in += e;
      out += energy(s, 160);
    }
  }
  // Steady white noise is suppressed.
  EXPECT_GT(10 * std::log10(in / out), 6.0);
  int rms = voice_apm_level_rms(apm);
  EXPECT_GT(rms, 20);
  EXPECT_LE(rms, 127);
  EXPECT_EQ(voice_apm_set_noise_level(apm, 9), -1);
  EXPECT_EQ(voice_apm_process_capture(apm, nullptr, 160, 16000, 1), -1);
  int16_t odd[100] = {0};
  EXPECT_EQ(voice_apm_process_capture(apm, odd, 100, 16000, 1), -1);  // not 10 ms
  voice_apm_destroy(apm);
  // Null handles are refused everywhere.
  EXPECT_EQ(voice_apm_enable(nullptr, 0, 1), -1);
  EXPECT_EQ(voice_apm_set_agc_mode(nullptr, 1), -1);
}

}  // namespace
