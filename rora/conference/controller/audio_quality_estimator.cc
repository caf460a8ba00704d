/*
 * Turns played audio into a running quality score. Callers push frames into a segment under the
 * lock; the worker thread takes out full blocks, scores them with the lock released and appends
 * the results. Readers compute the statistics from those scores on demand. The stopped flag gates
 * both sides, and a new start clears the earlier scores.
 */
#include "rora/conference/controller/audio_quality_estimator.h"

#include <cmath>
#include <utility>

#include "rora/common/rtc_log.h"

namespace rora {

AudioQuality::AudioQuality(Scorer scorer, int pollMs)
    : scorer_(scorer ? std::move(scorer) : Scorer(computeAudioQualityScore)),
      pollMs_(pollMs > 0 ? pollMs : 1000),
      block_(static_cast<size_t>(kBlockSamples)) {}

AudioQuality::~AudioQuality() {
  stop();
  // A scoring still running after stop's wait must not outlive this object.
  try {
    thread_.join();
  } catch (const YException& e) {
    RORA_LOG_ERROR("AudioQuality: joining the estimator thread failed: %s", e.what());
  }
}

void AudioQuality::start() {
  if (!stopped_) return;
  // The previous turn's thread may still be finishing a scoring.
  thread_.join();
  // Cleared before the thread starts, because run() leaves its loop at once while the flag is set.
  stopped_ = false;
  rtc::CritScope cs(&lock_);
  resultDirty_ = true;
  segment_.clear();
  meanScore_ = -1.0f;
  scoreStdDev_ = 0.0f;
  durationSec_ = 0;
  scores_.clear();
  thread_.start(*this);
}

void AudioQuality::stop() {
  // The exchange lets one caller through; a second stop, such as the destructor's after an
  // explicit one, returns at once.
  if (stopped_.exchange(true)) return;
  wakeEvent_.Set();
  try {
    thread_.tryJoin(2000);
  } catch (const YException&) {
  }
  rtc::CritScope cs(&lock_);
  segment_.clear();
  resultDirty_ = true;
}

int32_t AudioQuality::pushAudio(const int16_t* samples, int channels, int sampleRate, int samplesPerChannel) {
  if (stopped_) return -1;
  int32_t held;
  {
    rtc::CritScope cs(&lock_);
    held = segment_.addSamples(samples, samplesPerChannel, sampleRate, channels);
  }
  if (held >= kBlockSamples) wakeEvent_.Set();
  return held;
}

void AudioQuality::run() {
  while (!stopped_) {
    bool taken;
    {
      rtc::CritScope cs(&lock_);
      taken = segment_.size() >= kBlockSamples && segment_.take(block_.data(), kBlockSamples) == 0;
    }
    // stop() may have come in after the block was taken; the block is then dropped unscored.
    if (taken && !stopped_) {
      float score = -1.0f;
      if (scorer_(block_.data(), kBlockSamples, &score) == 0 && score >= 0.0f) {
        rtc::CritScope cs(&lock_);
        scores_.push_back(score);
        resultDirty_ = true;
      }
    }
    wakeEvent_.Wait(pollMs_);
  }
}

void AudioQuality::getQuality(float& meanScore, float& stdDev, int32_t& durationSec) {
  rtc::CritScope cs(&lock_);
  // Recomputed only after a change. Scores 3 and 4 give mean 3.5, deviation sqrt(0.5 / 2) = 0.5
  // and 40 seconds.
  if (resultDirty_) {
    meanScore_ = -1.0f;
    scoreStdDev_ = 0.0f;
    durationSec_ = 0;
    const size_t n = scores_.size();
    if (n > 0) {
      float sum = 0.0f;
      for (float s : scores_) sum += s;
      meanScore_ = sum / static_cast<float>(n);
      durationSec_ = kBlockSeconds * static_cast<int32_t>(n);
      float squares = 0.0f;
      for (float s : scores_) squares += (s - meanScore_) * (s - meanScore_);
      scoreStdDev_ = static_cast<float>(std::sqrt(static_cast<double>(squares / static_cast<float>(n))));
    }
    resultDirty_ = false;
  }
  meanScore = meanScore_;
  stdDev = scoreStdDev_;
  durationSec = durationSec_;
}

}  // namespace rora
