// CPU time per 10 ms block of 48 kHz stereo through the voice engine, as a fraction of real
// time on one core:
//   send path:    audio processing (echo cancellation with its far-end analysis, noise
//                 suppression, gain control, high-pass filter) and Opus encoding;
//   receive path: jitter buffer, Opus decoding and the mix of 4 partners.
//
// Goal: the send path with echo cancellation and noise suppression under 5 % of one core.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "platform/voice/apm/voice_apm.h"
#include "platform/voice/voice_channel.h"

namespace {

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void speechLike(webrtc::AudioFrame& f, std::mt19937& rng, uint64_t& t) {
  std::normal_distribution<double> d(0, 1);
  for (size_t i = 0; i < f.samples_per_channel_; ++i, ++t) {
    double env = 0.5 - 0.5 * std::cos(2 * M_PI * 3.0 * double(t) / 48000);
    int16_t v = static_cast<int16_t>(0.2 * 32767 * env * d(rng));
    f.data_[2 * i] = v;
    f.data_[2 * i + 1] = v;
  }
}

class Sink : public webrtc::AudioPacketizationCallback {
 public:
  int32_t SendData(webrtc::FrameType, uint8_t pt, uint32_t ts, const uint8_t* p, size_t n,
                   const webrtc::RTPFragmentationHeader*) override {
    packets.push_back({pt, ts, std::vector<uint8_t>(p, p + n)});
    return 0;
  }
  struct Packet {
    uint8_t pt;
    uint32_t ts;
    std::vector<uint8_t> payload;
  };
  std::vector<Packet> packets;
};

const webrtc::CodecInst kOpus = webrtc::CodecInst::make(113, "opus", 48000, 960, 2, 32000);

double sendPath(int blocks, bool aec, bool ns, Sink& sink) {
  VoiceApm* apm = voice_apm_create(1, 1, 0);
  voice_apm_enable(apm, VOICE_APM_ECHO_CANCELLER, aec);
  voice_apm_enable(apm, VOICE_APM_NOISE_SUPPRESSION, ns);
  voice_apm_set_agc_mode(apm, VOICE_APM_AGC_FIXED_DIGITAL);
  voice_apm_enable(apm, VOICE_APM_GAIN_CONTROL, 1);
  voice_apm_enable(apm, VOICE_APM_HIGH_PASS, 1);
  webrtc::voe::Channel ch(0);
  ch.SetSendCodec(kOpus);
  ch.RegisterPacketizationCallback(&sink);
  ch.StartSend();
  std::mt19937 rng(1);
  uint64_t t = 0, tf = 0;
  webrtc::AudioFrame near, far;
  near.UpdateFrame(nullptr, 480, 48000, 2);
  far.UpdateFrame(nullptr, 480, 48000, 2);
  double start = threadCpuSeconds();
  for (int b = 0; b < blocks; ++b) {
    speechLike(far, rng, tf);
    speechLike(near, rng, t);
    voice_apm_process_render(apm, far.data_, 480, 48000, 2);
    voice_apm_set_stream_delay_ms(apm, 40);
    voice_apm_process_capture(apm, near.data_, 480, 48000, 2);
    ch.ProcessAndEncodeAudio(near);
  }
  double cpu = threadCpuSeconds() - start;
  voice_apm_destroy(apm);
  return cpu / blocks / 0.010;
}

double receivePath(int blocks, const std::vector<Sink::Packet>& packets, int partners) {
  std::vector<std::unique_ptr<webrtc::voe::Channel>> chans;
  for (int p = 0; p < partners; ++p) {
    chans.push_back(std::make_unique<webrtc::voe::Channel>(p + 1));
    chans.back()->RegisterReceiveCodec(kOpus);
    chans.back()->StartPlayout();
  }
  webrtc::AudioFrame frame, mix;
  size_t next = 0;
  uint16_t seq = 0;
  double start = threadCpuSeconds();
  for (int b = 0; b < blocks; ++b) {
    if (b % 2 == 0) {  // a 20 ms packet every other block, for every partner
      const auto& pk = packets[next++ % packets.size()];
      uint32_t ts = seq * 960u;
      for (auto& c : chans) c->ReceivedPayload(pk.payload.data(), pk.payload.size(), seq, ts, pk.pt);
      ++seq;
    }
    int32_t acc[960] = {0};
    for (auto& c : chans) {
      c->GetAudioFrame(48000, 2, &frame);
      for (size_t i = 0; i < 960; ++i) acc[i] += frame.data_[i];
    }
    for (size_t i = 0; i < 960; ++i) mix.data_[i] = webrtc::SaturateInt16(acc[i]);
    benchmark::DoNotOptimize(mix.data_);
  }
  return (threadCpuSeconds() - start) / blocks / 0.010;
}

}  // namespace

int main() {
  const int blocks = 3000;  // 30 s of audio
  Sink sink;
  double full = sendPath(blocks, true, true, sink);
  Sink other;
  double plain = sendPath(blocks, false, false, other);
  double receive = receivePath(blocks, sink.packets, 4);
  std::printf("send path, echo cancellation + noise suppression + Opus: %6.2f %% of one core\n", full * 100);
  std::printf("send path, processing off + Opus:                       %6.2f %% of one core\n", plain * 100);
  std::printf("receive path, jitter buffer + decode + mix of 4:         %6.2f %% of one core\n", receive * 100);
  std::printf("goal: send path under 5 %% of one core: %s\n", full < 0.05 ? "met" : "NOT met");
  return 0;
}
