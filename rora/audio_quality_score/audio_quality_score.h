// Quality score of the played-out audio: an 8 kHz mono collection buffer and the scoring entry
// (the call's estimator, rora::AudioQuality, collects and scores on its own worker).
//
// The score is this engine's own single-ended estimate on the 1..4.5 scale of a mean opinion
// score, not the standardised one. It is deterministic and built from four figures of the
// signal, each taken from 10 ms frames:
//   - level: the active speech level (frames above -50 dBFS); below -35 dBFS or above -10 dBFS
//     it costs up to 1.5 points;
//   - clipping: samples at or beyond +-32000; 1 % of clipped samples cost 1 point (at most 1.5);
//   - dropouts: runs of digitally silent frames (2 or more) between active frames, as lost or
//     concealed-to-silence audio leaves them; each dropout per 10 s costs 0.25 (at most 1.5);
//   - noise: the active level against the quietest tenth of the frames; below 30 dB
//     signal-to-noise each dB costs 0.05 (at most 1.5).
// Score = 4.5 minus the costs, at least 1.0.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/voice/resampler.h"

namespace rora {

class AudioSegment {
 public:
  static constexpr int kCapacity = 320000;  // 40 s at 8 kHz
  AudioSegment();
  // New count, or -1 channels other than 1 and 2, -2 full, -3 stereo chunk too long, -10
  // resampler set-up failed, -11 resampling failed. A chunk of zero samples answers the count.
  int addSamples(const int16_t* samples, int samplesPerChannel, int sampleRate, int channels);
  int size() const { return count_; }
  // Moves the oldest n samples out: 0, or -1 when fewer are held.
  int take(int16_t* out, int n);
  void clear() { count_ = 0; }

 private:
  int count_ = 0;
  std::vector<int16_t> samples_;
  std::vector<int16_t> downmix_;
  webrtc::PushResampler resampler_;
  std::vector<int16_t> resampled_;
};

// 0 with the score written, or -1 more than 167,999 samples, -2 fewer than 40,000 samples,
// -3 when the signal holds less than one second of active audio (nothing to score).
int computeAudioQualityScore(const int16_t* samples, int count, float* score);

}  // namespace rora
