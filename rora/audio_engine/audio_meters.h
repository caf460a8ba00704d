// Small audio stages of the audio device: the far-end amplifier, the level meter, the
// voice-activity meter and the second-source mixer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/voice/apm/voice_apm.h"
#include "platform/voice/audio_frame.h"
#include "platform/voice/resampler.h"

namespace rora {

// Fixed digital gain with limiter on the far-end audio, through a private audio processing
// instance that does nothing else.
class WebRtcAmplifier {
 public:
  WebRtcAmplifier();
  ~WebRtcAmplifier();
  WebRtcAmplifier(const WebRtcAmplifier&) = delete;
  WebRtcAmplifier& operator=(const WebRtcAmplifier&) = delete;

  // Switched off at every set-up; no step of the call process gives it a far-end level, so it
  // stays off and leaves the far-end audio alone.
  void setEnabled(bool enabled) { enabled_ = enabled; }
  void process(webrtc::AudioFrame* frame);

 private:
  VoiceApm* apm_ = nullptr;
  bool enabled_ = false;
};

// RMS level of the blocks fed since the last reading, in dB below full scale (0..127).
class AudioLevelMeter {
 public:
  AudioLevelMeter() = default;
  void process(const webrtc::AudioFrame& frame);
  // 0 before the first block; 127 for digital silence. Each reading starts a new measurement.
  int level();

 private:
  rtc::CriticalSection lock_;
  bool started_ = false;
  int channels_ = 0;
  int rate_ = 0;
  double sum_squares_ = 0;
  uint64_t count_ = 0;
};

// Voice probability 0..100 of 10 ms blocks. Deterministic energy detector: the block is
// brought to 16 kHz mono; its energy is compared with a noise floor that follows the minimum
// at once and rises by 0.3 dB per block. Blocks below -60 dBFS or at the floor (steady tones,
// steady noise) answer 0; 12 dB above the floor or more answer 100.
class VoiceActivityMeter {
 public:
  VoiceActivityMeter();
  void feed(const int16_t* samples, int sample_rate, int channels);
  int probability() const { return probability_; }

 private:
  webrtc::PushResampler resampler_;
  webrtc::AudioFrame work_;
  int16_t mono_[webrtc::AudioFrame::kMaxDataSizeSamples];
  bool have_floor_ = false;
  double floor_db_ = -100;
  int probability_ = 0;
};

// One raw 10 ms record block with its metadata: a block of the second record source waiting to
// be mixed, or a block the peer queues for the encode worker.
struct RawAudioBlock {
  int samplesPerChannel = 0;
  int bytesPerSample = 0;
  uint8_t channels = 0;
  int sampleRate = 0;
  int totalDelayMs = 0;
  int clockDrift = 0;
  int micLevel = 0;
  uint8_t keyPressed = 0;
  int16_t samples[1920] = {0};  // 3,840 bytes, zero-filled behind the data

  // False (and nothing copied) for a block larger than 3,840 bytes.
  bool assign(const void* data, size_t samplesPerChannel, size_t bytesPerSample, size_t channels, uint32_t sampleRate,
              uint32_t totalDelayMs, int32_t clockDrift, uint32_t micLevel, bool keyPressed);
};
using SecondSourceBlock = RawAudioBlock;

// Registry of the record sources and the mixing of a second-source block into a microphone
// block.
class SecondSourceMixer {
 public:
  static constexpr int kMaxSources = 4;
  void registerSource(int id);
  void unregisterSource(int id);
  int sourceCount() const;
  // Mixes `block` (may be null) into `samples`; answers samples per channel unchanged.
  int mixInto(int16_t* samples, int samplesPerChannel, int sampleRate, int channels, float gain,
              const SecondSourceBlock* block);

 private:
  webrtc::PushResampler resampler_;
  int16_t output_[3840];
  int16_t work_[3840];
  rtc::CriticalSection lock_;
  std::map<int, std::vector<SecondSourceBlock>> sources_;
  std::map<int, float> gains_;
};

}  // namespace rora
