#include "rora/audio_engine/audio_meters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rora/common/rtc_log.h"

namespace rora {

WebRtcAmplifier::WebRtcAmplifier() {
  apm_ = voice_apm_create(0, 0, 0);
  if (!apm_) {
    if (logLevel() >= 1) rtcLogPrintf(false, 1, __FILE__, __LINE__, "%s", "Fail to create webrtc engine");
    return;
  }
  voice_apm_set_stream_delay_ms(apm_, 10);
  voice_apm_enable(apm_, VOICE_APM_ECHO_MOBILE, 0);
  voice_apm_enable(apm_, VOICE_APM_HIGH_PASS, 0);
  voice_apm_enable(apm_, VOICE_APM_VOICE_DETECTION, 0);
  voice_apm_enable(apm_, VOICE_APM_LEVEL_ESTIMATOR, 0);
  voice_apm_set_agc_mode(apm_, VOICE_APM_AGC_FIXED_DIGITAL);
  voice_apm_set_agc_compression_gain(apm_, 0);
  voice_apm_enable(apm_, VOICE_APM_GAIN_CONTROL, 1);
}

WebRtcAmplifier::~WebRtcAmplifier() { voice_apm_destroy(apm_); }

void WebRtcAmplifier::process(webrtc::AudioFrame* frame) {
  if (!enabled_ || !apm_) return;
  voice_apm_set_stream_delay_ms(apm_, 10);
  int r = voice_apm_process_capture(apm_, frame->data_, static_cast<int>(frame->samples_per_channel_),
                                    frame->sample_rate_hz_, static_cast<int>(frame->num_channels_));
  if (r != 0) RORA_LOG("Fail to process record audio frame:%d", r);
}

void AudioLevelMeter::process(const webrtc::AudioFrame& frame) {
  rtc::CritScope cs(&lock_);
  int ch = static_cast<int>(frame.num_channels_);
  if (!started_ || ch != channels_ || frame.sample_rate_hz_ != rate_) {
    // A new format starts a fresh measurement.
    started_ = true;
    channels_ = ch;
    rate_ = frame.sample_rate_hz_;
    sum_squares_ = 0;
    count_ = 0;
  }
  size_t n = frame.size();
  for (size_t i = 0; i < n; ++i) sum_squares_ += static_cast<double>(frame.data_[i]) * frame.data_[i];
  count_ += n;
}

int AudioLevelMeter::level() {
  rtc::CritScope cs(&lock_);
  if (!started_) return 0;
  int level = 127;
  if (count_ > 0 && sum_squares_ > 0) {
    double mean = sum_squares_ / static_cast<double>(count_) / (32768.0 * 32768.0);
    double db = -10.0 * std::log10(mean);
    level = static_cast<int>(std::lround(std::max(0.0, std::min(127.0, db))));
  }
  sum_squares_ = 0;
  count_ = 0;
  return level;
}

VoiceActivityMeter::VoiceActivityMeter() {
  work_.UpdateFrame(nullptr, 160, 16000, 1);
}

void VoiceActivityMeter::feed(const int16_t* samples, int rate, int channels) {
  if (!samples || rate < 8000 || rate > 192000 || channels < 1 || channels > 2) return;
  size_t spc = static_cast<size_t>(rate / 100);
  const int16_t* src = samples;
  if (channels == 2) {
    webrtc::StereoToMono(samples, spc, mono_);
    src = mono_;
  }
  if (resampler_.InitializeIfNeeded(rate, 16000, 1) != 0) return;
  int n = resampler_.Resample(src, spc, work_.data_, 160);
  if (n <= 0) return;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(work_.data_[i]) * work_.data_[i];
  double ms = sum / n / (32768.0 * 32768.0);
  double db = ms > 0 ? 10.0 * std::log10(ms) : -120.0;
  if (!have_floor_) {
    have_floor_ = true;
    floor_db_ = db;
  } else if (db < floor_db_) {
    floor_db_ = db;
  } else {
    floor_db_ = std::min(db, floor_db_ + 0.3);
  }
  double snr = db - floor_db_;
  if (db < -60.0) {
    probability_ = 0;
    return;
  }
  double p = (snr - 3.0) / 9.0;
  probability_ = static_cast<int>(std::max(0.0, std::min(1.0, p)) * 100.0);
}

bool RawAudioBlock::assign(const void* data, size_t spc, size_t bps, size_t ch, uint32_t rate, uint32_t delay,
                           int32_t drift, uint32_t level, bool key) {
  if (!data || spc * ch > sizeof(samples) / sizeof(samples[0])) return false;
  samplesPerChannel = static_cast<int>(spc);
  bytesPerSample = static_cast<int>(bps);
  channels = static_cast<uint8_t>(ch);
  sampleRate = static_cast<int>(rate);
  totalDelayMs = static_cast<int>(delay);
  clockDrift = drift;
  micLevel = static_cast<int>(level);
  keyPressed = key ? 1 : 0;
  std::memcpy(samples, data, spc * ch * sizeof(int16_t));
  std::memset(samples + spc * ch, 0, sizeof(samples) - spc * ch * sizeof(int16_t));
  return true;
}

void SecondSourceMixer::registerSource(int id) {
  rtc::CritScope cs(&lock_);
  if (static_cast<int>(sources_.size()) >= kMaxSources || sources_.count(id)) return;
  sources_[id];
  gains_[id] = 1.0f;
}

void SecondSourceMixer::unregisterSource(int id) {
  rtc::CritScope cs(&lock_);
  sources_.erase(id);
  gains_.erase(id);
}

int SecondSourceMixer::sourceCount() const {
  rtc::CritScope cs(&lock_);
  return static_cast<int>(sources_.size());
}

int SecondSourceMixer::mixInto(int16_t* samples, int spc, int rate, int channels, float gain,
                               const SecondSourceBlock* block) {
  if (!block) return spc;
  rtc::CritScope cs(&lock_);
  if (block->channels < 1 || block->channels > 2 || channels < 1 || channels > 2 || block->samplesPerChannel <= 0 ||
      block->samplesPerChannel * block->channels > 1920)
    return spc;
  const int16_t* src = block->samples;
  int srcChannels = block->channels;
  if (srcChannels == 2 && channels == 1) {
    webrtc::StereoToMono(block->samples, static_cast<size_t>(block->samplesPerChannel), work_);
    src = work_;
    srcChannels = 1;
  }
  if (resampler_.InitializeIfNeeded(block->sampleRate, rate, static_cast<size_t>(srcChannels)) != 0) return spc;
  size_t cap = 3840;
  if (srcChannels == 1 && channels == 2) cap = 1920;
  int produced = resampler_.Resample(src, static_cast<size_t>(block->samplesPerChannel * srcChannels), output_, cap);
  if (produced <= 0) return spc;
  if (srcChannels == 1 && channels == 2) {
    webrtc::MonoToStereo(output_, static_cast<size_t>(produced), output_);
    produced *= 2;
  }
  int n = std::min(produced, spc * channels);
  for (int i = 0; i < n; ++i) {
    float sum = static_cast<float>(samples[i]) * gain + static_cast<float>(output_[i]);
    int32_t v = static_cast<int32_t>(sum);
    v = std::max(-32768, std::min(32767, v));
    samples[i] = static_cast<int16_t>(static_cast<float>(v) * 0.9f);
  }
  return spc;
}

}  // namespace rora
