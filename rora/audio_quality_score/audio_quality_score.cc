/*
 * Gathers audio chunks into one 8 kHz mono run and rates such a run from 1 to 4.5. addSamples
 * downmixes, resamples and appends at count_, and take hands the oldest samples out and closes the
 * gap, so the held audio starts at index 0. computeAudioQualityScore keeps no state between calls:
 * it reduces the samples to a level per 10 ms frame, then adds up costs from those levels and from
 * the clipped samples.
 */
#include "rora/audio_quality_score/audio_quality_score.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rora/common/rtc_log.h"

namespace rora {

AudioSegment::AudioSegment() : samples_(kCapacity), downmix_(48000), resampled_(8000) {}

int AudioSegment::addSamples(const int16_t* s, int spc, int rate, int channels) {
  if (channels != 1 && channels != 2) return -1;
  // Room for one full resampled second is demanded before any work, so chunks are refused from
  // 311,999 held samples on, even short ones.
  if (count_ + 8001 >= kCapacity) return -2;
  if (!s || spc <= 0) return count_;
  const int16_t* mono = s;
  if (channels == 2) {
    if (spc > 47999) return -3;
    for (int i = 0; i < spc; ++i) downmix_[static_cast<size_t>(i)] = static_cast<int16_t>((s[2 * i] + s[2 * i + 1]) >> 1);
    mono = downmix_.data();
  }
  if (rate == 8000) {
    if (count_ + spc >= kCapacity) return -2;
    std::memcpy(samples_.data() + count_, mono, static_cast<size_t>(spc) * sizeof(int16_t));
    count_ += spc;
    return count_;
  }
  if (resampler_.InitializeIfNeeded(rate, 8000, 1) != 0) {
    RORA_LOG("Init Resample error");
    return -10;
  }
  // A mono chunk longer than the downmix buffer is resampled in parts that fit the output.
  // Each part goes straight behind the held samples; the count moves only once the whole chunk fits.
  int total = 0;
  // At 48 kHz, 100,000 mono samples go as parts of 48,000, 48,000 and 4,000. A failure part-way
  // leaves count_ as it was, and the next append overwrites what was copied.
  int offset = 0;
  while (offset < spc) {
    int part = std::min(spc - offset, std::max(1, rate));  // at most 1 s, i.e. 8,000 output samples
    int n = resampler_.Resample(mono + offset, static_cast<size_t>(part), resampled_.data(), resampled_.size());
    if (n < 0) return -11;
    if (count_ + total + n >= kCapacity) return -2;
    std::memcpy(samples_.data() + count_ + total, resampled_.data(), static_cast<size_t>(n) * sizeof(int16_t));
    total += n;
    offset += part;
  }
  count_ += total;
  return count_;
}

int AudioSegment::take(int16_t* out, int n) {
  if (n < 0 || count_ < n) return -1;
  std::memcpy(out, samples_.data(), static_cast<size_t>(n) * sizeof(int16_t));
  // The two ranges overlap when more than n samples stay behind, hence memmove.
  std::memmove(samples_.data(), samples_.data() + n, static_cast<size_t>(count_ - n) * sizeof(int16_t));
  count_ -= n;
  return 0;
}

int computeAudioQualityScore(const int16_t* samples, int count, float* score) {
  if (count > 167999) return -1;
  if (count < 40000 || !samples) return -2;
  if (score) *score = -1.0f;
  const int frame = 80;  // 10 ms at 8 kHz
  const int frames = count / frame;
  std::vector<double> db(static_cast<size_t>(frames));
  std::vector<bool> zero(static_cast<size_t>(frames));
  long clipped = 0;
  for (int f = 0; f < frames; ++f) {
    double e = 0;
    bool allZero = true;
    for (int i = 0; i < frame; ++i) {
      int v = samples[f * frame + i];
      e += double(v) * v;
      if (v) allZero = false;
      if (v >= 32000 || v <= -32000) ++clipped;
    }
    zero[static_cast<size_t>(f)] = allZero;
    double ms = e / frame / (32768.0 * 32768.0);
    db[static_cast<size_t>(f)] = ms > 0 ? 10 * std::log10(ms) : -120.0;
  }
  // Step 1: the signal must hold something to score.
  double activeSum = 0;
  int active = 0;
  for (double d : db)
    if (d > -50) {
      // Powers are averaged, not decibels, so loud frames weigh most in the level.
      activeSum += std::pow(10.0, d / 10);
      ++active;
    }
  // Also keeps the division below from meeting zero frames. The score stays at -1 on this return.
  if (active < 100) return -3;
  double level = 10 * std::log10(activeSum / active);
  // Step 2: level.
  double cost = 0;
  if (level < -35) cost += std::min(1.5, (-35 - level) * 0.1);
  if (level > -10) cost += std::min(1.5, (level + 10) * 0.3);
  // Step 3: clipping.
  cost += std::min(1.5, 100.0 * clipped / count);
  // Step 4: dropouts between active frames.
  int dropouts = 0;
  bool seenActive = false;
  int run = 0;
  for (int f = 0; f < frames; ++f) {
    if (zero[static_cast<size_t>(f)]) {
      ++run;
      continue;
    }
    if (db[static_cast<size_t>(f)] > -50) {
      // Silence before the first active frame or after the last does not count, nor does a run
      // ended by a quiet non-zero frame, which resets it uncounted.
      if (seenActive && run >= 2) ++dropouts;
      seenActive = true;
    }
    run = 0;
  }
  double per10s = dropouts * 10.0 / (count / 8000.0);
  cost += std::min(1.5, per10s * 0.25);
  // Step 5: noise floor from the quietest tenth of the non-zero frames.
  std::vector<double> sorted;
  for (int f = 0; f < frames; ++f)
    if (!zero[static_cast<size_t>(f)]) sorted.push_back(db[static_cast<size_t>(f)]);
  std::sort(sorted.begin(), sorted.end());
  // Index size / 20 is the middle of the quietest tenth: the 26th lowest of 500 frames. A signal
  // of constant level has its floor at that level, so it pays the full 1.5.
  double floorDb = sorted.empty() ? -120 : sorted[sorted.size() / 20];
  double snr = level - floorDb;
  if (snr < 30) cost += std::min(1.5, (30 - snr) * 0.05);
  if (score) *score = static_cast<float>(std::max(1.0, 4.5 - cost));
  return 0;
}

}  // namespace rora
