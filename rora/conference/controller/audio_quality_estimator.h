// Estimates how the call sounds to the local user: collects the audio the speaker plays as
// 8 kHz mono, scores every 20 s of it on a thread of its own and keeps the scores. The mean,
// the population standard deviation and the covered duration go into the call statistics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "rora/audio_quality_score/audio_quality_score.h"
#include "rora/ycommon/thread.h"

namespace rora {

class AudioQuality : public Runnable {
 public:
  static constexpr int kBlockSamples = 160000;  // 20 s at 8 kHz
  static constexpr int kBlockSeconds = 20;

  // Scores one block of kBlockSamples 8 kHz samples; 0 on success.
  using Scorer = std::function<int(const int16_t* samples, int count, float* score)>;

  // `scorer` defaults to computeAudioQualityScore. The thread looks for a full block when audio
  // completes one and otherwise every `pollMs`.
  explicit AudioQuality(Scorer scorer = nullptr, int pollMs = 1000);
  // Stops the estimate and waits for the thread, however long a scoring in progress takes.
  ~AudioQuality() override;
  AudioQuality(const AudioQuality&) = delete;
  AudioQuality& operator=(const AudioQuality&) = delete;

  // Begins a new estimate; nothing happens while one runs. Throws YException when the thread
  // cannot be created.
  void start();
  // Ends the estimate, waits up to 2000 ms for the thread and drops unscored samples; the scores
  // stay readable until the next start.
  void stop();
  // One played frame: interleaved 16-bit samples, 1 or 2 channels, any rate. -1 while idle,
  // otherwise the samples now held or the segment's negative refusal code.
  int32_t pushAudio(const int16_t* samples, int channels, int sampleRate, int samplesPerChannel);
  void getQuality(float& meanScore, float& stdDev, int32_t& durationSec);

  void run() override;

 private:
  const Scorer scorer_;
  const int pollMs_;
  rtc::CriticalSection lock_;
  rtc::Event wakeEvent_{false, false};
  AudioSegment segment_;
  std::atomic<bool> stopped_{true};
  std::vector<float> scores_;
  bool resultDirty_ = false;
  Thread thread_;
  float meanScore_ = -1.0f;
  float scoreStdDev_ = 0.0f;
  int32_t durationSec_ = 0;
  std::vector<int16_t> block_;
};

}  // namespace rora
