#include "platform/voice/jitter_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace webrtc {

namespace {
constexpr int kMaxConcealRun = 10;  // 100 ms of concealment, then silence
constexpr int kFloorBlocks = 100;   // the held level's floor is taken over a second of blocks
constexpr size_t kMaxPacketSamples = 48000 * 120 / 1000 * 2;  // 120 ms of 48 kHz stereo
}  // namespace

JitterBuffer::JitterBuffer(const Config& config) : config_(config), scratch_(kMaxPacketSamples) {
  if (config_.min_delay_ms < 0) config_.min_delay_ms = 0;
  if (config_.max_delay_ms < config_.min_delay_ms) config_.max_delay_ms = config_.min_delay_ms;
  if (config_.max_packets < 1) config_.max_packets = 1;
}

JitterBuffer::~JitterBuffer() = default;

bool JitterBuffer::RegisterPayload(const CodecInst& codec) {
  if (codec.pltype < 0 || codec.pltype > 127) return false;
  auto dec = CreateDecoder(codec);
  if (!dec) return false;
  Decoder& d = decoders_[static_cast<uint8_t>(codec.pltype)];
  if (current_ == &d) current_ = nullptr;
  d.codec = codec;
  d.decoder = std::move(dec);
  return true;
}

JitterBuffer::Decoder* JitterBuffer::decoderFor(uint8_t pt) {
  auto it = decoders_.find(pt);
  return it == decoders_.end() ? nullptr : &it->second;
}

void JitterBuffer::SetMinimumDelay(int ms) {
  const int old = config_.min_delay_ms;
  config_.min_delay_ms = std::max(0, std::min(ms, config_.max_delay_ms));
  // Playing audio keeps the level it started with; a lower minimum is reached by dropping audio.
  if (config_.min_delay_ms < old) {
    drain_to_ms_ = config_.min_delay_ms;
    raised_ = false;
  } else if (config_.min_delay_ms > old) {
    drain_to_ms_ = -1;
    raised_ = true;
  }
}

int JitterBuffer::delaySlackMs() const { return std::max(20, last_packet_ms_) + 10; }

void JitterBuffer::followMinimumDelay() {
  if (buffering_) {
    raised_ = false;  // the buffering in progress already waits for the new minimum
    floor_ms_ = -1;
    floor_blocks_ = 0;
    return;
  }
  const int64_t level = bufferedMs();
  if (raised_) {
    raised_ = false;
    // Raised while playing: hold playout (concealment) until the new delay has built up.
    if (level + delaySlackMs() < config_.min_delay_ms) {
      buffering_ = true;
      return;
    }
  }
  // Audio that stayed above the minimum delay for a whole second is more than the arrivals
  // need (a stall or a late start left it there): it is played down to the minimum as a lowered
  // minimum is. A level that jitter takes down now and then keeps its floor low and stays.
  if (drain_to_ms_ < 0) {
    floor_ms_ = floor_ms_ < 0 ? level : std::min(floor_ms_, level);
    if (++floor_blocks_ >= kFloorBlocks) {
      if (floor_ms_ > config_.min_delay_ms + delaySlackMs()) drain_to_ms_ = config_.min_delay_ms;
      floor_ms_ = -1;
      floor_blocks_ = 0;
    }
  }
  if (drain_to_ms_ < 0) return;
  if (level <= drain_to_ms_ + delaySlackMs()) {
    drain_to_ms_ = -1;
    return;
  }
  // Lowered while playing: skip 10 ms of the held audio per block until the level is down.
  const size_t spc10 = static_cast<size_t>(rate_ / 100);
  while (decoded_.size() < 2 * spc10 * channels_) {
    const size_t before = decoded_.size();
    const int64_t before_ts = next_ts_;
    decodeNext();
    if (buffering_ || (decoded_.size() == before && next_ts_ == before_ts)) break;
  }
  if (decoded_.size() >= 2 * spc10 * channels_)
    decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<long>(spc10 * channels_));
}

void JitterBuffer::SetMaximumDelay(int ms) {
  config_.max_delay_ms = std::max(ms, config_.min_delay_ms);
}

int JitterBuffer::InsertPacket(uint16_t seq, uint32_t timestamp, uint8_t pt, const uint8_t* payload, size_t size) {
  Decoder* d = decoderFor(pt);
  if (!d) return kUnknownPayload;
  if (!payload || size == 0 || size > 4000) {
    ++stats_.packets_discarded;
    return kBadPayload;
  }
  int duration = d->decoder->PacketDuration(payload, size);
  if (duration <= 0 || static_cast<size_t>(duration) * d->decoder->Channels() > kMaxPacketSamples) {
    ++stats_.packets_discarded;
    return kBadPayload;
  }
  last_packet_ms_ = static_cast<int>(int64_t{duration} * 1000 / std::max(1, d->decoder->SampleRate()));
  if (!current_) switchFormat(d);
  if (!have_ts_base_) {
    have_ts_base_ = true;
    ts_base_ = timestamp;
    next_ts_ = 0;
  }
  // Position relative to the playout point, with 32-bit wrap.
  int32_t rel = static_cast<int32_t>(timestamp - static_cast<uint32_t>(ts_base_ + next_ts_));
  int64_t key = next_ts_ + rel;
  if (!buffering_ && key < next_ts_) {
    ++stats_.packets_discarded;  // too late
    return kDiscarded;
  }
  if (packets_.count(key)) {
    ++stats_.packets_discarded;
    return kDiscarded;
  }
  if (buffering_ && !packets_.empty() && key < packets_.begin()->first) next_ts_ = std::min(next_ts_, key);
  packets_[key] = Packet{seq, pt, std::vector<uint8_t>(payload, payload + size), duration};
  ++stats_.packets_received;
  if (!have_newest_seq_ || static_cast<int16_t>(seq - newest_seq_) > 0) newest_seq_ = seq;
  have_newest_seq_ = true;
  while (static_cast<int>(packets_.size()) > config_.max_packets ||
         (bufferedMs() > config_.max_delay_ms && packets_.size() > 1))
    dropOldest();
  return kOk;
}

void JitterBuffer::dropOldest() {
  auto it = packets_.begin();
  ++stats_.packets_discarded;
  int64_t end = it->first + it->second.duration;
  packets_.erase(it);
  if (!buffering_) {
    next_ts_ = std::max(next_ts_, packets_.empty() ? end : packets_.begin()->first);
    decoded_.clear();
  }
}

int64_t JitterBuffer::bufferedSamples() const {
  int64_t decoded = static_cast<int64_t>(decoded_.size() / std::max<size_t>(1, channels_));
  if (packets_.empty()) return decoded;
  const auto& last = *packets_.rbegin();
  int64_t start = buffering_ ? packets_.begin()->first : next_ts_;
  return decoded + last.first + last.second.duration - start;
}

int64_t JitterBuffer::bufferedMs() const { return bufferedSamples() * 1000 / std::max(1, rate_); }

int JitterBuffer::CurrentDelayMs() const {
  return static_cast<int>(std::min<int64_t>(bufferedMs(), std::numeric_limits<int>::max()));
}

void JitterBuffer::switchFormat(Decoder* d) {
  if (d == current_) return;
  current_ = d;
  int rate = d->decoder->SampleRate();
  size_t ch = d->decoder->Channels();
  if (rate != rate_ || ch != channels_) decoded_.clear();
  rate_ = rate;
  channels_ = ch;
}

void JitterBuffer::appendDecoded(const int16_t* s, int spc, size_t channels) {
  if (spc <= 0) return;
  if (channels == channels_) {
    decoded_.insert(decoded_.end(), s, s + spc * channels);
  } else if (channels == 1) {
    for (int i = 0; i < spc; ++i) {
      decoded_.push_back(s[i]);
      decoded_.push_back(s[i]);
    }
  } else {
    for (int i = 0; i < spc; ++i) decoded_.push_back(static_cast<int16_t>((s[2 * i] + s[2 * i + 1]) >> 1));
  }
}

void JitterBuffer::decodeNext() {
  // Late packets behind the playout point are of no use any more.
  while (!packets_.empty() && packets_.begin()->first + packets_.begin()->second.duration <= next_ts_) {
    packets_.erase(packets_.begin());
    ++stats_.packets_discarded;
  }
  const int spc10 = rate_ / 100;
  auto it = packets_.find(next_ts_);
  if (it == packets_.end() && !packets_.empty() && packets_.begin()->first < next_ts_) it = packets_.begin();
  if (it != packets_.end() && it->first <= next_ts_) {
    Decoder* d = decoderFor(it->second.payload_type);
    if (d) {
      switchFormat(d);
      size_t cap = scratch_.size() / d->decoder->Channels();
      int n = d->decoder->Decode(it->second.data.data(), it->second.data.size(), scratch_.data(), cap);
      if (n > 0) {
        appendDecoded(scratch_.data(), n, d->decoder->Channels());
        conceal_run_ = 0;
      } else {
        ++stats_.packets_discarded;
      }
      last_played_seq_ = it->second.seq;
      last_played_ts_ = static_cast<uint32_t>(ts_base_ + static_cast<uint32_t>(it->first));
      have_last_seq_ = true;
      next_ts_ = it->first + it->second.duration;
    } else {
      next_ts_ = it->first + it->second.duration;
    }
    packets_.erase(it);
    return;
  }
  if (packets_.empty()) {
    // Nothing to play: conceal briefly, then wait for the delay to build up again.
    ++stats_.underruns;
    buffering_ = true;
    return;
  }
  // A gap before the next packet: FEC when the next packet carries the missing audio, else PLC.
  auto next = packets_.begin();
  int64_t gap = next->first - next_ts_;
  if (current_) {
    int n = -1;
    if (gap == next->second.duration)
      n = current_->decoder->DecodeFec(next->second.data.data(), next->second.data.size(),
                                       static_cast<size_t>(gap), scratch_.data());
    if (n > 0) {
      ++stats_.fec_recovered;
      appendDecoded(scratch_.data(), n, current_->decoder->Channels());
      next_ts_ += n;
      return;
    }
    int want = static_cast<int>(std::min<int64_t>(gap, spc10));
    n = current_->decoder->Conceal(static_cast<size_t>(want), scratch_.data());
    if (n > 0) {
      appendDecoded(scratch_.data(), n, current_->decoder->Channels());
      stats_.concealed_ms += static_cast<uint32_t>(n * 1000 / std::max(1, rate_));
      next_ts_ += n;
      return;
    }
  }
  next_ts_ = next->first;
}

void JitterBuffer::GetAudio(AudioFrame* out) {
  const size_t spc10 = static_cast<size_t>(rate_ / 100);
  followMinimumDelay();
  if (buffering_) {
    int64_t held_ms = packets_.empty() ? 0 : bufferedMs();
    if (!packets_.empty() && held_ms >= config_.min_delay_ms) {
      buffering_ = false;
      next_ts_ = packets_.begin()->first;
      conceal_run_ = 0;
    }
  }
  while (!buffering_ && decoded_.size() < spc10 * channels_) {
    size_t before = decoded_.size();
    int64_t before_ts = next_ts_;
    decodeNext();
    if (decoded_.size() == before && next_ts_ == before_ts) break;
  }
  out->samples_per_channel_ = spc10;
  out->sample_rate_hz_ = rate_;
  out->num_channels_ = channels_;
  size_t want = spc10 * channels_;
  size_t have = std::min(want, decoded_.size());
  if (have) std::memcpy(out->data_, decoded_.data(), have * sizeof(int16_t));
  if (have < want) {
    // Underrun: short concealment, then silence.
    size_t missing = (want - have) / channels_;
    if (current_ && conceal_run_ < kMaxConcealRun &&
        current_->decoder->Conceal(missing, scratch_.data()) == static_cast<int>(missing) &&
        current_->decoder->Channels() == channels_) {
      std::memcpy(out->data_ + have, scratch_.data(), missing * channels_ * sizeof(int16_t));
      ++conceal_run_;
      stats_.concealed_ms += static_cast<uint32_t>(missing * 1000 / std::max(1, rate_));
    } else {
      std::memset(out->data_ + have, 0, (want - have) * sizeof(int16_t));
    }
  }
  decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<long>(have));
  stats_.current_buffer_ms = CurrentDelayMs();
  stats_.preferred_buffer_ms = config_.min_delay_ms;
}

std::vector<uint16_t> JitterBuffer::MissingSequenceNumbers(size_t max_count) const {
  std::vector<uint16_t> out;
  if (!have_newest_seq_) return out;
  const uint16_t from = have_last_seq_ ? static_cast<uint16_t>(last_played_seq_ + 1)
                                       : (packets_.empty() ? newest_seq_ : packets_.begin()->second.seq);
  if (static_cast<int16_t>(newest_seq_ - from) <= 0 || max_count == 0) return out;
  // Asked with every received packet: the held numbers go to a buffer kept between calls,
  // sorted, rather than to a set built anew each time.
  held_seqs_.clear();
  for (const auto& p : packets_) held_seqs_.push_back(p.second.seq);
  std::sort(held_seqs_.begin(), held_seqs_.end());
  for (uint16_t s = from; static_cast<int16_t>(newest_seq_ - s) > 0 && out.size() < max_count; ++s)
    if (!std::binary_search(held_seqs_.begin(), held_seqs_.end(), s)) out.push_back(s);
  return out;
}

}  // namespace webrtc
