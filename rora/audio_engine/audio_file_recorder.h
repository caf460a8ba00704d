// Call recording: the processed microphone and the played-out mix summed into one 16 kHz mono
// 16-bit WAV file.
#pragma once

#include <algorithm>
#include <deque>
#include <string>

#include "platform/voice/audio_frame.h"
#include "platform/voice/resampler.h"
#include "platform/voice/wav_file.h"

namespace rora {

class AudioFileRecorder {
 public:
  bool start(const std::string& path) { return writer_.Open(path, 16000, 1); }
  void stop() { writer_.Close(); }
  void push(bool playout, const webrtc::AudioFrame& frame) {
    int16_t mono[webrtc::AudioFrame::kMaxDataSizeSamples];
    const int16_t* src = frame.data_;
    if (frame.num_channels_ == 2) {
      webrtc::StereoToMono(frame.data_, frame.samples_per_channel_, mono);
      src = mono;
    } else if (frame.num_channels_ != 1) {
      return;
    }
    webrtc::PushResampler& rs = playout ? playoutResampler_ : micResampler_;
    if (rs.InitializeIfNeeded(frame.sample_rate_hz_, 16000, 1) != 0) return;
    int16_t out[1920];
    int n = rs.Resample(src, frame.samples_per_channel_, out, 1920);
    if (n <= 0) return;
    std::deque<int16_t>& q = playout ? playout_ : mic_;
    q.insert(q.end(), out, out + n);
    // Both directions are summed; a direction that does not run is not waited for.
    while (true) {
      size_t both = std::min(mic_.size(), playout_.size());
      if (both >= 160) {
        write(160, true, true);
      } else if (mic_.size() >= 800 && playout_.empty()) {
        write(160, true, false);
      } else if (playout_.size() >= 800 && mic_.empty()) {
        write(160, false, true);
      } else {
        break;
      }
    }
  }

 private:
  void write(size_t n, bool fromMic, bool fromPlayout) {
    int16_t block[160];
    for (size_t i = 0; i < n; ++i) {
      int32_t v = 0;
      if (fromMic) v += mic_[i];
      if (fromPlayout) v += playout_[i];
      block[i] = webrtc::SaturateInt16(v);
    }
    if (fromMic) mic_.erase(mic_.begin(), mic_.begin() + static_cast<long>(n));
    if (fromPlayout) playout_.erase(playout_.begin(), playout_.begin() + static_cast<long>(n));
    writer_.WriteSamples(block, n);
  }

  webrtc::WavWriter writer_;
  webrtc::PushResampler micResampler_, playoutResampler_;
  std::deque<int16_t> mic_, playout_;
};

}  // namespace rora
