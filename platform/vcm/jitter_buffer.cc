#include "platform/vcm/jitter_buffer.h"

#include <algorithm>
#include <cmath>

#include "platform/rtp/rtp_format.h"

namespace webrtc {

namespace {

constexpr int kOperatingSystemJitterMs = 10;
// Weight of a new frame in the running figures of the jitter estimate.
constexpr double kJitterWeight = 1.0 / 16;
// A frame's delay beyond this many standard deviations of the estimate counts only up to it.
constexpr double kJitterOutlierDeviations = 4.0;
constexpr int64_t kMinNackResendMs = 20;
constexpr int64_t kMaxSeqGap = 10000;  // a larger jump restarts the sequence tracking
constexpr int kNackLimitForRtt = 3;

bool IsH26x(VideoCodecType codec) {
  return codec == kVideoCodecH264 || codec == kVideoCodecH265 || codec == kVideoCodecOpenH264SVC ||
         codec == kVideoCodecH264SMC;
}

// The payload's isFirstPacket marks the start of the whole frame (relay chunks and the generic
// format) rather than of one NAL unit.
bool FirstPacketStartsFrame(const VCMPacket& packet) {
  if (!IsH26x(packet.codec)) return true;
  return packet.codecSpecificHeader.codecHeader.H264.packetization_type == kH264RawChunk;
}

}  // namespace

VCMJitterBuffer::VCMJitterBuffer(const Clock* clock, std::unique_ptr<rtc::Event> event)
    : clock_(clock), frame_event_(event ? std::move(event) : std::make_unique<rtc::Event>(false, false)) {}

VCMJitterBuffer::~VCMJitterBuffer() { Stop(); }

void VCMJitterBuffer::Start() {
  rtc::CritScope cs(&crit_);
  running_ = true;
  incoming_frames_ = 0;
  incoming_bits_ = 0;
  rate_start_ms_ = clock_->TimeInMilliseconds();
  discarded_packets_ = 0;
  FlushLocked();
}

void VCMJitterBuffer::Stop() {
  {
    rtc::CritScope cs(&crit_);
    running_ = false;
    FlushLocked();
  }
  frame_event_->Set();
}

bool VCMJitterBuffer::Running() const {
  rtc::CritScope cs(&crit_);
  return running_;
}

void VCMJitterBuffer::Flush() {
  rtc::CritScope cs(&crit_);
  FlushLocked();
}

void VCMJitterBuffer::FlushLocked() {
  frames_.clear();
  complete_.clear();
  complete_keys_.clear();
  recent_seq_ts_.Clear();
  padding_seqs_.Clear();
  missing_.clear();
  latest_seq_ = -1;
  seq_init_ = false;
  ts_init_ = false;
  has_decoded_ = false;
  last_decoded_seq_ = -1;
  last_decoded_ts_ = 0;
  jitter_init_ = false;
  jitter_var_ = 0.0;
  prev_frame_bytes_ = 0.0;
  size_delay_cov_ = 0.0;
  size_step_var_ = 0.0;
  nack_count_ = 0;
}

namespace {

// Unwraps a sequence number or time stamp against the newest one seen so far.
template <typename Wrapped, typename SignedStep>
int64_t UnwrapAgainst(Wrapped value, bool* init, int64_t* newest) {
  if (!*init) {
    *init = true;
    *newest = value;
    return *newest;
  }
  const SignedStep step = static_cast<SignedStep>(value - static_cast<Wrapped>(*newest));
  const int64_t unwrapped = *newest + step;
  if (step > 0) *newest = unwrapped;
  return unwrapped;
}

}  // namespace

int64_t VCMJitterBuffer::UnwrapSeq(uint16_t seq) { return UnwrapAgainst<uint16_t, int16_t>(seq, &seq_init_, &last_seq_); }

int64_t VCMJitterBuffer::UnwrapTs(uint32_t ts) { return UnwrapAgainst<uint32_t, int32_t>(ts, &ts_init_, &last_ts_); }

std::map<int64_t, VCMJitterBuffer::Frame>::iterator VCMJitterBuffer::FindFrame(uint32_t timestamp) {
  // Frames are keyed by their time stamp unwrapped against the newest one, which a lookup leaves alone.
  if (!ts_init_) return frames_.end();
  const int64_t uts = last_ts_ + static_cast<int32_t>(timestamp - static_cast<uint32_t>(last_ts_));
  auto it = frames_.find(uts);
  return it != frames_.end() && it->second.timestamp == timestamp ? it : frames_.end();
}

void VCMJitterBuffer::EraseFrames(std::map<int64_t, Frame>::iterator first, std::map<int64_t, Frame>::iterator last) {
  for (auto it = first; it != last; ++it) {
    if (!it->second.complete) continue;
    complete_.erase(it->first);
    complete_keys_.erase(it->first);
  }
  frames_.erase(first, last);
}

std::map<int64_t, VCMJitterBuffer::Frame>::iterator VCMJitterBuffer::FirstDecodable() {
  // Before the first decode only a key frame, in no-NACK mode any complete frame may be decoded.
  if (!has_decoded_ || nack_mode_ == kNoNack) {
    const std::set<int64_t>& ready = ReadyFrames();
    return ready.empty() ? frames_.end() : frames_.find(*ready.begin());
  }
  // Otherwise the first complete key frame, or the one delta frame whose packets follow the decoded ones
  // (padding between them skipped), whichever is older.
  auto best = complete_keys_.empty() ? frames_.end() : frames_.find(*complete_keys_.begin());
  int64_t next = last_decoded_seq_ + 1;
  while (padding_seqs_.Contains(next)) ++next;
  if (const uint32_t* seen = recent_seq_ts_.Find(next)) {
    auto it = FindFrame(*seen);
    if (it != frames_.end() && it->second.complete && (best == frames_.end() || it->first < best->first) &&
        Decodable(it->second))
      best = it;
  }
  return best;
}

bool VCMJitterBuffer::StartKnown(const Frame& frame) const {
  const int64_t first = frame.packets.begin()->first;
  const VCMPacket& first_packet = frame.packets.begin()->second;
  if (first_packet.isFirstPacket && FirstPacketStartsFrame(first_packet)) return true;
  const int64_t before = first - 1;
  if (has_decoded_ && before == last_decoded_seq_) return true;
  if (const uint32_t* seen = recent_seq_ts_.Find(before)) return *seen != frame.timestamp;
  // Nothing is known about the packet before: only a key frame may start the stream here.
  if (missing_.count(before)) return false;
  return first_packet.isFirstPacket && frame.key && !has_decoded_;
}

bool VCMJitterBuffer::IsComplete(const Frame& frame) const {
  if (!frame.has_marker || frame.packets.empty()) return false;
  const int64_t first = frame.packets.begin()->first;
  if (frame.packets.rbegin()->first != frame.marker_seq) return false;
  if (static_cast<int64_t>(frame.packets.size()) != frame.marker_seq - first + 1) return false;
  return StartKnown(frame);
}

bool VCMJitterBuffer::ContinuesDecoded(const Frame& frame) const {
  if (!has_decoded_) return false;
  int64_t before = frame.packets.begin()->first - 1;
  while (before > last_decoded_seq_ && padding_seqs_.Contains(before)) --before;
  return before == last_decoded_seq_;
}

bool VCMJitterBuffer::Decodable(const Frame& frame) const {
  if (!frame.complete) return false;
  if (frame.key) return true;
  if (!has_decoded_) return false;
  if (nack_mode_ == kNoNack) return true;
  return ContinuesDecoded(frame);
}

void VCMJitterBuffer::UpdateJitter(const Frame& frame, int64_t uts) {
  const int64_t arrival = frame.latest_packet_time_ms;
  double bytes = 0;
  for (const auto& [seq, packet] : frame.packets) bytes += static_cast<double>(packet.sizeBytes());
  if (!jitter_init_) {
    jitter_init_ = true;
    prev_arrival_ms_ = arrival;
    prev_frame_ts_ = uts;
    prev_frame_bytes_ = bytes;
    return;
  }
  if (uts <= prev_frame_ts_) return;
  const double delay = static_cast<double>(arrival - prev_arrival_ms_) -
                       static_cast<double>(uts - prev_frame_ts_) / 90.0;
  // A larger frame's last packet comes later: it spends longer in the sender's pacer and on the link. The part of
  // the delay that follows the change in frame size is the sender's own burst, not jitter: its slope (ms per byte)
  // is a running regression of the delay on the size change, and only what is left counts as jitter.
  const double step = bytes - prev_frame_bytes_;
  size_delay_cov_ += (delay * step - size_delay_cov_) * kJitterWeight;
  size_step_var_ += (step * step - size_step_var_) * kJitterWeight;
  double residual = delay - SizeDelaySlope() * step;
  if (jitter_var_ > 0) {
    const double limit = kJitterOutlierDeviations * std::sqrt(jitter_var_);
    residual = std::max(-limit, std::min(limit, residual));
  }
  jitter_var_ += (residual * residual - jitter_var_) * kJitterWeight;
  prev_arrival_ms_ = arrival;
  prev_frame_ts_ = uts;
  prev_frame_bytes_ = bytes;
}

double VCMJitterBuffer::SizeDelaySlope() const {
  return size_step_var_ > 0 ? std::max(0.0, size_delay_cov_ / size_step_var_) : 0.0;
}

bool VCMJitterBuffer::UpdateCompleteness(std::map<int64_t, Frame>::iterator it, int64_t /*now_ms*/) {
  if (it == frames_.end()) return false;
  Frame& frame = it->second;
  if (frame.complete || !IsComplete(frame)) return false;
  frame.complete = true;
  complete_.insert(it->first);
  if (frame.key) complete_keys_.insert(it->first);
  if (!frame.retransmitted && !frame.jitter_counted) {
    frame.jitter_counted = true;
    UpdateJitter(frame, it->first);
  }
  progress_.fetch_add(1, std::memory_order_release);
  return true;
}

void VCMJitterBuffer::WakeWaiterIfDecodable() {
  // Only a waiter that finds a frame is woken: without one a set event would stay signalled and cost the next
  // wait a lap for nothing.
  if (waiters_ > 0 && FirstDecodable() != frames_.end()) frame_event_->Set();
}

VCMFrameBufferEnum VCMJitterBuffer::InsertPacket(const VCMPacket& packet, bool* retransmitted) {
  bool dummy = false;
  if (!retransmitted) retransmitted = &dummy;
  *retransmitted = false;
  rtc::CritScope cs(&crit_);
  if (!running_) return kNotInitialized;
  const int64_t now = clock_->TimeInMilliseconds();

  bool flushed = false;
  if (frames_.size() >= kMaxFrames && FindFrame(packet.timestamp) == frames_.end()) {
    FlushLocked();
    flushed = true;
  }
  const int64_t useq = UnwrapSeq(packet.seqNum);
  const int64_t uts = UnwrapTs(packet.timestamp);
  const bool empty = packet.frameType == kEmptyFrame || packet.data.empty();
  // Padding sent after a frame carries that frame's time stamp: only its sequence number says
  // whether it is old.
  if (has_decoded_ && (useq <= last_decoded_seq_ || (!empty && uts <= last_decoded_ts_))) {
    ++discarded_packets_;
    missing_.erase(useq);
    return kOldPacket;
  }

  auto missing = missing_.find(useq);
  if (missing != missing_.end()) {
    *retransmitted = missing->second >= 0;
    missing_.erase(missing);
  }
  if (latest_seq_ < 0) {
    latest_seq_ = useq;
  } else if (useq > latest_seq_) {
    if (useq - latest_seq_ > kMaxSeqGap) {
      missing_.clear();
    } else {
      for (int64_t s = latest_seq_ + 1; s < useq; ++s) missing_.emplace(s, -1);
    }
    latest_seq_ = useq;
  }
  recent_seq_ts_.Put(useq, packet.timestamp);

  if (empty) {
    padding_seqs_.Put(useq, true);
    // A padding packet may be the missing link before a waiting frame, or bridge the gap after the decoded one. A
    // frame already complete may so become decodable without completing anything: the waiter is checked for in
    // any case, or it would sleep through the frame to the end of its wait.
    auto next = frames_.upper_bound(uts);
    if (next != frames_.end()) UpdateCompleteness(next, now);
    WakeWaiterIfDecodable();
    return kNoError;
  }

  VCMFrameBufferEnum result = kIncomplete;
  auto it = frames_.find(uts);
  if (it == frames_.end()) {
    it = frames_.emplace(uts, Frame()).first;
    it->second.timestamp = packet.timestamp;
    ++incoming_frames_;
    progress_.fetch_add(1, std::memory_order_release);
  }
  Frame& frame = it->second;
  if (frame.packets.count(useq)) {
    ++discarded_packets_;
    return kDuplicatePacket;
  }
  if (frame.packets.size() >= kMaxPacketsPerFrame) return kSizeError;
  frame.packets.emplace(useq, packet);
  incoming_bits_ += packet.sizeBytes() * 8;
  if (packet.frameType == kVideoFrameKey) frame.key = true;
  if (packet.markerBit) {
    frame.has_marker = true;
    frame.marker_seq = useq;
  }
  frame.latest_packet_time_ms = now;
  frame.retransmitted = *retransmitted;
  if (packet.width) frame.width = packet.width;
  if (packet.height) frame.height = packet.height;

  bool completed = UpdateCompleteness(it, now);
  // The packet may also have revealed where the following frame starts.
  auto next = std::next(it);
  if (next != frames_.end() && UpdateCompleteness(next, now)) completed = true;
  if (completed) WakeWaiterIfDecodable();
  if (frame.complete) result = kCompleteSession;
  return flushed ? kFlushIndicator : result;
}

bool VCMJitterBuffer::NextCompleteTimestamp(uint32_t max_wait_ms, uint32_t* timestamp) {
  const int64_t deadline = clock_->TimeInMilliseconds() + max_wait_ms;
  bool waiting = false;  // counted in waiters_
  for (;;) {
    int64_t remaining = 0;
    {
      rtc::CritScope cs(&crit_);
      if (waiting) --waiters_;
      waiting = false;
      if (!running_) return false;
      auto it = FirstDecodable();
      if (it != frames_.end()) {
        *timestamp = it->second.timestamp;
        return true;
      }
      remaining = deadline - clock_->TimeInMilliseconds();
      if (remaining <= 0) return false;
      // Counted under the lock that the check ran under: a frame made decodable from here on sets the event.
      ++waiters_;
      waiting = true;
    }
    if (!frame_event_->Wait(static_cast<int>(remaining))) {
      // A fake clock may not have moved while the event wait timed out.
      if (clock_->TimeInMilliseconds() < deadline) {
        rtc::CritScope cs(&crit_);
        --waiters_;
        return false;
      }
    }
  }
}

int VCMJitterBuffer::waiters() const {
  rtc::CritScope cs(&crit_);
  return waiters_;
}

bool VCMJitterBuffer::NextMaybeIncompleteTimestamp(uint32_t* timestamp) {
  rtc::CritScope cs(&crit_);
  if (!running_ || decode_error_mode_ == kNoErrors || frames_.empty()) return false;
  const Frame& oldest = frames_.begin()->second;
  if (!has_decoded_ && !oldest.key) return false;
  // An incomplete frame is given up on only once a newer frame has begun.
  if (!oldest.complete && frames_.size() < 2) return false;
  *timestamp = oldest.timestamp;
  return true;
}

VCMEncodedFrame* VCMJitterBuffer::ExtractAndSetDecode(uint32_t timestamp) {
  rtc::CritScope cs(&crit_);
  if (!running_) return nullptr;
  auto it = FindFrame(timestamp);
  if (it == frames_.end()) return nullptr;
  Frame& frame = it->second;
  const VCMPacket& first = frame.packets.begin()->second;

  std::vector<uint8_t> bytes;
  for (const auto& entry : frame.packets) {
    const VCMPacket& p = entry.second;
    if (IsH26x(p.codec)) {
      RtpDepacketizer::ParsedPayload parsed;
      parsed.payload = p.data.data();
      parsed.payload_length = p.data.size();
      parsed.frame_type = p.frameType;
      parsed.type.Video = p.codecSpecificHeader;
      if (!AppendAnnexB(parsed, &bytes)) bytes.insert(bytes.end(), p.data.begin(), p.data.end());
    } else {
      bytes.insert(bytes.end(), p.data.begin(), p.data.end());
    }
  }
  EncodedImage image(bytes.data(), bytes.size(), bytes.size());
  image._encodedWidth = frame.width;
  image._encodedHeight = frame.height;
  image._timeStamp = frame.timestamp;
  image.ntp_time_ms_ = first.ntp_time_ms_;
  image._frameType = frame.key ? kVideoFrameKey : kVideoFrameDelta;
  image._completeFrame = frame.complete;
  image.spatialIndex = first.layer.spatialIdx;
  image.temporalIndex = first.layer.temporalIdx;
  image.targetSpatialIndex = first.layer.targetSpatialIdx;
  image.targetTemporalIndex = first.layer.targetTemporalIdx;
  auto* out = new VCMEncodedFrame(image, first.payloadType, first.codec);
  out->SetMissingFrame(!frame.key && !ContinuesDecoded(frame));
  out->SetLatestPacketTime(frame.latest_packet_time_ms, frame.retransmitted);
  out->SetHighestSpatialIndex(first.layer.targetSpatialIdx);

  has_decoded_ = true;
  last_decoded_seq_ = frame.packets.rbegin()->first;
  last_decoded_ts_ = it->first;
  EraseFrames(frames_.begin(), std::next(it));
  for (auto m = missing_.begin(); m != missing_.end() && m->first <= last_decoded_seq_;) m = missing_.erase(m);
  return out;
}

void VCMJitterBuffer::ReleaseFrame(VCMEncodedFrame* frame) { delete frame; }

int64_t VCMJitterBuffer::LastPacketTime(const VCMEncodedFrame* frame, bool* retransmitted) const {
  if (!frame) return -1;
  if (retransmitted) *retransmitted = frame->Retransmitted();
  return frame->LatestPacketTimeMs();
}

bool VCMJitterBuffer::RecycleFramesUntilKeyFrame() {
  auto key = frames_.begin();
  while (key != frames_.end() && !key->second.key) ++key;
  EraseFrames(frames_.begin(), key);
  // Nothing before the first kept frame is wanted any more.
  const int64_t keep_from = frames_.empty() ? latest_seq_ + 1 : frames_.begin()->second.packets.begin()->first;
  for (auto m = missing_.begin(); m != missing_.end() && m->first < keep_from;) m = missing_.erase(m);
  return !frames_.empty();
}

std::vector<uint16_t> VCMJitterBuffer::GetNackList(bool* request_key_frame) {
  *request_key_frame = false;
  rtc::CritScope cs(&crit_);
  std::vector<uint16_t> list;
  if (!running_ || nack_mode_ == kNoNack) return list;
  if (high_rtt_nack_threshold_ms_ >= 0 && rtt_ms_ > high_rtt_nack_threshold_ms_) return list;

  bool give_up = false;
  if (!missing_.empty() && latest_seq_ - missing_.begin()->first > max_packet_age_to_nack_) give_up = true;
  if (missing_.size() > max_nack_list_size_) give_up = true;
  if (!give_up && max_incomplete_time_ms_ > 0 && !frames_.empty()) {
    // The oldest frame that cannot be decoded has waited too long behind newer frames.
    auto waiting = frames_.begin();
    if (!Decodable(waiting->second)) {
      const int64_t span = frames_.rbegin()->first - waiting->first;
      if (span > static_cast<int64_t>(max_incomplete_time_ms_) * 90) give_up = true;
    }
  }
  if (give_up) {
    // Drop the frames the missing packets belong to and go on from the next key frame.
    if (!frames_.empty() && !frames_.begin()->second.key) EraseFrames(frames_.begin(), std::next(frames_.begin()));
    const bool have_key = RecycleFramesUntilKeyFrame();
    if (!have_key || !Decodable(frames_.begin()->second)) {
      *request_key_frame = true;
      missing_.clear();
      return list;
    }
  }

  const int64_t now = clock_->TimeInMilliseconds();
  const int64_t resend_after = std::max<int64_t>(rtt_ms_, kMinNackResendMs);
  for (auto& entry : missing_) {
    if (entry.second >= 0 && now - entry.second < resend_after) continue;
    entry.second = now;
    list.push_back(static_cast<uint16_t>(entry.first & 0xffff));
  }
  if (!list.empty()) ++nack_count_;
  return list;
}

void VCMJitterBuffer::SetNackMode(VCMNackMode mode, int64_t low_rtt_nack_threshold_ms,
                                  int64_t high_rtt_nack_threshold_ms) {
  rtc::CritScope cs(&crit_);
  nack_mode_ = mode;
  if (mode == kNoNack) missing_.clear();
  low_rtt_nack_threshold_ms_ = low_rtt_nack_threshold_ms;
  high_rtt_nack_threshold_ms_ = high_rtt_nack_threshold_ms;
}

VCMNackMode VCMJitterBuffer::nack_mode() const {
  rtc::CritScope cs(&crit_);
  return nack_mode_;
}

void VCMJitterBuffer::SetNackSettings(size_t max_nack_list_size, int max_packet_age_to_nack,
                                      int max_incomplete_time_ms) {
  rtc::CritScope cs(&crit_);
  max_nack_list_size_ = max_nack_list_size;
  max_packet_age_to_nack_ = max_packet_age_to_nack;
  max_incomplete_time_ms_ = max_incomplete_time_ms;
}

void VCMJitterBuffer::SetDecodeErrorMode(VCMDecodeErrorMode mode) {
  rtc::CritScope cs(&crit_);
  decode_error_mode_ = mode;
}

void VCMJitterBuffer::SetMaxJitterEstimate(int max_jitter_ms) {
  rtc::CritScope cs(&crit_);
  max_jitter_estimate_ms_ = max_jitter_ms;
}

void VCMJitterBuffer::UpdateRtt(int64_t rtt_ms) {
  rtc::CritScope cs(&crit_);
  rtt_ms_ = rtt_ms;
}

void VCMJitterBuffer::RegisterStatsCallback(VCMReceiveStatisticsCallback* callback) {
  rtc::CritScope cs(&crit_);
  stats_callback_ = callback;
}

uint32_t VCMJitterBuffer::EstimatedJitterMs() {
  rtc::CritScope cs(&crit_);
  // The network's jitter, and the delay of a frame that is larger than the last by the usual spread of sizes (the
  // spread of size steps over the square root of two).
  double estimate = 3.0 * std::sqrt(jitter_var_) + SizeDelaySlope() * std::sqrt(size_step_var_ / 2.0) +
                    kOperatingSystemJitterMs;
  const bool add_rtt = nack_mode_ == kNack && nack_count_ >= kNackLimitForRtt &&
                       !(low_rtt_nack_threshold_ms_ >= 0 && rtt_ms_ >= low_rtt_nack_threshold_ms_);
  if (add_rtt) estimate += static_cast<double>(rtt_ms_);
  if (max_jitter_estimate_ms_ > 0) estimate = std::min<double>(estimate, max_jitter_estimate_ms_);
  return static_cast<uint32_t>(estimate + 0.5);
}

void VCMJitterBuffer::IncomingRateStatistics(unsigned int* framerate, unsigned int* bitrate) {
  rtc::CritScope cs(&crit_);
  const int64_t now = clock_->TimeInMilliseconds();
  const int64_t elapsed = rate_start_ms_ < 0 ? 0 : now - rate_start_ms_;
  if (elapsed <= 0) {
    *framerate = 0;
    *bitrate = 0;
  } else {
    *framerate = static_cast<unsigned int>((incoming_frames_ * 1000 + elapsed / 2) / elapsed);
    *bitrate = static_cast<unsigned int>(incoming_bits_ * 1000 / elapsed);
  }
  incoming_frames_ = 0;
  incoming_bits_ = 0;
  rate_start_ms_ = now;
}

int VCMJitterBuffer::num_discarded_packets() const {
  rtc::CritScope cs(&crit_);
  return discarded_packets_;
}

size_t VCMJitterBuffer::FrameCount() {
  rtc::CritScope cs(&crit_);
  return frames_.size();
}

size_t VCMJitterBuffer::ReadyFrameCount() {
  rtc::CritScope cs(&crit_);
  return ReadyFrames().size();
}

void VCMJitterBuffer::RenderBufferSize(uint32_t* timestamp_start, uint32_t* timestamp_end) {
  rtc::CritScope cs(&crit_);
  *timestamp_start = 0;
  *timestamp_end = 0;
  const std::set<int64_t>& ready = ReadyFrames();
  if (ready.empty()) return;
  *timestamp_start = frames_.find(*ready.begin())->second.timestamp;
  *timestamp_end = frames_.find(*ready.rbegin())->second.timestamp;
}

}  // namespace webrtc
