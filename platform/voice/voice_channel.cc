/*
 * Carries one voice channel in both directions. On the send side, 10 ms blocks are converted to
 * the codec's format and gathered in send_buffer_ until a packet is full, then encoded and handed
 * to the packetization callback. On the receive side, payloads enter the jitter buffer, missing
 * numbers are requested through the NACK callback, and GetAudioFrame pulls decoded audio and
 * converts it for the caller. A single mutex guards the state of both sides, and it is released
 * before any registered callback runs, so a callback may call the channel again.
 */
#include "platform/voice/voice_channel.h"

#include <algorithm>
#include <cstring>

namespace webrtc {
namespace voe {

namespace {
constexpr size_t kMaxPayload = 4000;
// The round trip a NACK request waits for before it is asked again while none is known.
constexpr int64_t kStartupNackRttMs = 100;

}  // namespace

Channel::Channel(int32_t id, const JitterBuffer::Config& config)
    : id_(id), packet_(kMaxPayload), jitter_(config), clock_(Clock::GetRealTimeClock()) {}

Channel::~Channel() = default;

// The caller holds lock_. A fresh encoder knows nothing of earlier settings, so FEC and the loss
// percentage are applied again; encoder_ is null after a failure.
bool Channel::createEncoderLocked() {
  CodecInst c = send_codec_;
  encoder_ = CreateEncoder(c);
  if (!encoder_) return false;
  encoder_->SetFec(fec_);
  encoder_->SetPacketLossPercent(loss_percent_);
  return true;
}

int Channel::SetSendCodec(const CodecInst& codec) {
  std::lock_guard<std::mutex> lock(lock_);
  // The old codec is kept for a rollback: a failed creation has already replaced encoder_, so the
  // previous encoder has to be built anew.
  CodecInst previous = send_codec_;
  bool had = have_send_codec_;
  send_codec_ = codec;
  if (!createEncoderLocked()) {
    send_codec_ = previous;
    have_send_codec_ = had;
    if (had) createEncoderLocked();
    return -1;
  }
  have_send_codec_ = true;
  if (codec.pacsize > 0 && codec.plfreq > 0) {
    // pacsize counts samples per channel, so 960 at 48000 Hz is 20 ms. A length the encoder does
    // not support leaves frame_ms_ as it was.
    int ms = codec.pacsize * 1000 / codec.plfreq;
    if (encoder_->SupportsFrameMs(ms)) frame_ms_ = ms;
  }
  // Samples gathered so far are in the old codec's rate and channel count and cannot be joined
  // with new ones.
  send_buffer_.clear();
  return 0;
}

int Channel::GetSendCodec(CodecInst& codec) const {
  std::lock_guard<std::mutex> lock(lock_);
  if (!have_send_codec_) return -1;
  codec = send_codec_;
  // The packet size is worked out from the present frame length, so it follows SetPacketSizeMs:
  // 16000 Hz at 20 ms gives 320.
  codec.pacsize = send_codec_.plfreq * frame_ms_ / 1000;
  return 0;
}

int Channel::SetBitRate(int bps) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!encoder_ || bps <= 0) return -1;
  // Codecs other than Opus accept the call and keep their rate.
  if (codecKindOf(send_codec_) != CodecKind::kOpus) return 0;
  if (!encoder_->SetBitrate(bps)) return -1;
  send_codec_.rate = bps;
  return 0;
}

int Channel::SetPacketSizeMs(int ms) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!encoder_ || !encoder_->SupportsFrameMs(ms)) return -1;
  frame_ms_ = ms;
  return 0;
}

int Channel::SetCodecFEC(bool enable) {
  std::lock_guard<std::mutex> lock(lock_);
  fec_ = enable;
  if (encoder_) encoder_->SetFec(enable);
  return 0;
}

int Channel::SetPacketLossRate(int percent) {
  std::lock_guard<std::mutex> lock(lock_);
  loss_percent_ = std::max(0, std::min(100, percent));
  if (encoder_) encoder_->SetPacketLossPercent(loss_percent_);
  return 0;
}

int Channel::packetLossRate() const {
  std::lock_guard<std::mutex> lock(lock_);
  return loss_percent_;
}

int Channel::SendEncoderComplexity() const {
  std::lock_guard<std::mutex> lock(lock_);
  return encoder_ ? encoder_->Complexity() : -1;
}

void Channel::RegisterPacketizationCallback(AudioPacketizationCallback* callback) {
  std::lock_guard<std::mutex> lock(lock_);
  packetization_ = callback;
}

int Channel::StartSend() {
  std::lock_guard<std::mutex> lock(lock_);
  sending_ = true;
  return 0;
}

int Channel::StopSend() {
  std::lock_guard<std::mutex> lock(lock_);
  sending_ = false;
  send_buffer_.clear();
  return 0;
}

int Channel::ProcessAndEncodeAudio(const AudioFrame& frame) {
  // The packet is copied into locals so that SendData can run after the lock is released.
  AudioPacketizationCallback* cb = nullptr;
  std::vector<uint8_t> out;
  uint32_t ts = 0;
  uint8_t pt = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!sending_ || !encoder_) return -1;
    int spc = ConvertAudio(send_resampler_, frame, send_codec_.plfreq, send_codec_.channels, work_);
    if (spc < 0) return -1;
    send_buffer_.insert(send_buffer_.end(), work_, work_ + spc * send_codec_.channels);
    size_t packet_spc = static_cast<size_t>(send_codec_.plfreq * frame_ms_ / 1000);
    // At 16000 Hz mono and 20 ms a packet needs 320 samples: the first 10 ms block leaves 160 and
    // returns 0, the second completes the packet.
    if (send_buffer_.size() < packet_spc * send_codec_.channels) return 0;
    int n = encoder_->Encode(send_buffer_.data(), packet_spc, packet_.data(), packet_.size());
    // The samples leave the buffer and the timestamp moves on whether or not encoding succeeded,
    // so the RTP clock keeps step with the audio and a failed packet shows up as a gap.
    send_buffer_.erase(send_buffer_.begin(), send_buffer_.begin() + static_cast<long>(packet_spc * send_codec_.channels));
    ts = send_timestamp_;
    send_timestamp_ += static_cast<uint32_t>(packet_spc);
    if (n <= 0) return -1;
    out.assign(packet_.begin(), packet_.begin() + n);
    pt = static_cast<uint8_t>(send_codec_.pltype);
    cb = packetization_;
  }
  if (cb) cb->SendData(kAudioFrameSpeech, pt, ts, out.data(), out.size(), nullptr);
  return 0;
}

bool Channel::NextBlockStartsPacket(uint32_t* timestamp) const {
  std::lock_guard<std::mutex> lock(lock_);
  // A non-empty buffer means that the next block continues a packet already begun, whose timestamp
  // was due at its first block.
  if (!sending_ || !encoder_ || !send_buffer_.empty()) return false;
  *timestamp = send_timestamp_;
  return true;
}

int Channel::RegisterReceiveCodec(const CodecInst& codec) {
  std::lock_guard<std::mutex> lock(lock_);
  return jitter_.RegisterPayload(codec) ? 0 : -1;
}

int Channel::ReceivedPayload(const uint8_t* payload, size_t size, uint16_t seq, uint32_t ts, uint8_t pt) {
  std::vector<uint16_t> nack;
  ChannelGet10MsAudioDataCallback* cb = nullptr;
  int r;
  int max;
  {
    // The callback and the limit are copied under the lock, because NackRttMs is called without
    // it.
    std::lock_guard<std::mutex> lock(lock_);
    r = jitter_.InsertPacket(seq, ts, pt, payload, size);
    if (!nack_ || !nack_callback_) return r;
    cb = nack_callback_;
    max = nack_max_;
  }
  // The round-trip time bounds how far back a retransmission can still arrive in time.
  int rtt = cb->NackRttMs();
  {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<uint16_t> missing;
    // With 80 ms of current delay and a maximum of 200 ms, a round trip of 280 ms or more requests
    // nothing.
    if (rtt < jitter_.CurrentDelayMs() + jitter_.maximum_delay_ms())
      missing = jitter_.MissingSequenceNumbers(static_cast<size_t>(max));
    // A request and its answer take a round trip: until it has passed, asking again only doubles
    // the requests.
    const int64_t now = clock_->TimeInMilliseconds();
    const int64_t wait = rtt > 0 ? rtt : kStartupNackRttMs;
    // The table is rebuilt from the numbers still missing, so those that arrived or dropped off
    // the list are forgotten and it cannot grow without bound.
    std::map<uint16_t, int64_t> asked;
    for (uint16_t s : missing) {
      auto it = nack_asked_ms_.find(s);
      // With a round trip of 80 ms, a number asked for at 1000 is held back until 1080. Its old
      // time is kept, otherwise each arriving packet would postpone the repeat.
      if (it != nack_asked_ms_.end() && now - it->second < wait) {
        asked.emplace(s, it->second);
        continue;
      }
      asked.emplace(s, now);
      nack.push_back(s);
    }
    nack_asked_ms_.swap(asked);
  }
  if (!nack.empty()) cb->OnNackList(id_, nack);
  return r;
}

int Channel::SetMinimumPlayoutDelay(int ms) {
  std::lock_guard<std::mutex> lock(lock_);
  if (ms < 0 || ms > 10000) return -1;
  jitter_.SetMinimumDelay(ms);
  return 0;
}

int Channel::SetMaximumPlayoutDelay(int ms) {
  std::lock_guard<std::mutex> lock(lock_);
  if (ms < 0 || ms > 10000) return -1;
  jitter_.SetMaximumDelay(ms);
  return 0;
}

int Channel::SetNACKStatus(bool enable, int max_packets) {
  std::lock_guard<std::mutex> lock(lock_);
  nack_ = enable;
  nack_max_ = std::max(0, max_packets);
  return 0;
}

void Channel::SetClock(const Clock* clock) {
  std::lock_guard<std::mutex> lock(lock_);
  // Null restores the process clock, so clock_ can be used without a check.
  clock_ = clock ? clock : Clock::GetRealTimeClock();
}

void Channel::RegisterNackCallback(ChannelGet10MsAudioDataCallback* callback) {
  std::lock_guard<std::mutex> lock(lock_);
  nack_callback_ = callback;
}

int Channel::StartPlayout() {
  std::lock_guard<std::mutex> lock(lock_);
  playing_ = true;
  return 0;
}

int Channel::StopPlayout() {
  std::lock_guard<std::mutex> lock(lock_);
  playing_ = false;
  return 0;
}

bool Channel::GetAudioFrame(int rate, size_t channels, AudioFrame* out, int* decoded_rate, size_t* decoded_channels) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!playing_) return false;
  jitter_.GetAudio(&decoded_);
  if (decoded_rate) *decoded_rate = decoded_.sample_rate_hz_;
  if (decoded_channels) *decoded_channels = decoded_.num_channels_;
  int spc = ConvertAudio(playout_resampler_, decoded_, rate, channels, out->data_);
  // A block is 10 ms, for example 480 samples per channel at 48000 Hz.
  size_t want = static_cast<size_t>(rate / 100);
  // A failed conversion counts as zero samples, so the padding below turns the whole block into
  // silence and the caller still gets a full frame.
  if (spc < 0) spc = 0;
  // The resampler's filter start-up may give a few samples less; pad with silence.
  if (static_cast<size_t>(spc) < want)
    std::memset(out->data_ + spc * channels, 0, (want - spc) * channels * sizeof(int16_t));
  out->samples_per_channel_ = want;
  out->sample_rate_hz_ = rate;
  out->num_channels_ = channels;
  return true;
}

int Channel::GetDelayEstimate() const {
  std::lock_guard<std::mutex> lock(lock_);
  return jitter_.CurrentDelayMs();
}

bool Channel::LastPlayedTimestamp(uint32_t* timestamp) const {
  std::lock_guard<std::mutex> lock(lock_);
  return jitter_.LastPlayedTimestamp(timestamp);
}

int Channel::LeastRequiredDelayMs() const {
  std::lock_guard<std::mutex> lock(lock_);
  return jitter_.Statistics().preferred_buffer_ms;
}

int Channel::MinimumPlayoutDelayMs() const {
  std::lock_guard<std::mutex> lock(lock_);
  return jitter_.minimum_delay_ms();
}

NetworkStatistics Channel::GetNetworkStatistics() const {
  std::lock_guard<std::mutex> lock(lock_);
  return jitter_.Statistics();
}

}  // namespace voe
}  // namespace webrtc
