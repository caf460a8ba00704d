/*
 * Queues outgoing packets by priority and releases them at a paced rate. InsertPacket stores
 * packets; the caller waits for the time given by TimeUntilNextProcess and then runs Process,
 * which refills two byte budgets from the elapsed time, sends packets while media budget remains
 * or a probe runs, and may end with padding. What is sent is charged to both budgets,
 * high-priority packets excepted. Budgets, queue and prober have no lock of their own: they rely
 * on critsect_ of PacedSender, which is released around the sending callbacks.
 */
#include "rora/webrtc/modules/pacing/paced_sender.h"

#include <algorithm>

#include "platform/rtc/logging.h"

namespace webrtc {
namespace paced_sender {
namespace {
// Limits debt: a budget can fall at most this many milliseconds of its target rate below zero.
constexpr int64_t kWindowMs = 500;
constexpr size_t kMinProbePacketSize = 200;
constexpr int kPacketsPerProbe = 5;
}  // namespace

void SimpleBudget::set_target_rate_kbps(int target_rate_kbps) {
  target_rate_kbps_ = target_rate_kbps;
  // Kilobits per second times milliseconds gives bits, so 800 kbps allows a debt of 800 * 500 / 8
  // = 50000 bytes. Lowering the rate to that value cuts a larger debt back to -50000.
  bytes_remaining_ = std::max(-static_cast<int>(static_cast<int64_t>(target_rate_kbps) * kWindowMs / 8), bytes_remaining_);
}

// Debt is paid off, but unused credit is replaced instead of added up, so an idle time cannot
// build a burst. At 800 kbps, 5 ms bring 500 bytes: a balance of -200 becomes 300, while 300
// becomes 500 and not 800.
void SimpleBudget::IncreaseBudget(int64_t delta_time_ms) {
  int64_t bytes = static_cast<int64_t>(target_rate_kbps_) * delta_time_ms / 8;
  bytes = std::min<int64_t>(bytes, INT32_MAX / 2);
  if (bytes_remaining_ < 0) {
    bytes_remaining_ = static_cast<int>(bytes_remaining_ + bytes);
  } else {
    bytes_remaining_ = static_cast<int>(bytes);
  }
}

void SimpleBudget::UseBudget(size_t bytes) {
  // With a target rate of zero the floor is zero too, so no debt is recorded.
  int64_t floor = -static_cast<int64_t>(target_rate_kbps_) * kWindowMs / 8;
  bytes_remaining_ = static_cast<int>(std::max<int64_t>(bytes_remaining_ - static_cast<int64_t>(bytes), floor));
}

// Enabling has an effect only from kDisabled. InsertPacket can therefore call it again and again
// without restarting a probe that has finished.
void StartupProber::SetEnabled(bool enable) {
  if (enable) {
    if (state_ == State::kDisabled) state_ = State::kAllowedToProbe;
  } else {
    state_ = State::kDisabled;
  }
}

// Queues one target rate per probe packet: 300000 bps gives five entries of 900000 and five of
// 1800000. Without a positive bitrate the state stays kAllowedToProbe, so a later packet can still
// start the probe.
void StartupProber::MaybeInitializeProbe(int bitrate_bps) {
  if (state_ != State::kAllowedToProbe) return;
  // No probe without a rate to probe from.
  if (bitrate_bps <= 0) return;
  probe_bitrates_ = std::queue<int>();
  for (int multiplier : {3, 6})
    for (int i = 0; i < kPacketsPerProbe; ++i) probe_bitrates_.push(multiplier * bitrate_bps);
  RTC_LOG_SEV(rtc::LS_INFO) << "Start probing at " << 3 * bitrate_bps << " and " << 6 * bitrate_bps << " bps";
  state_ = State::kProbing;
}

// Returns the wait in milliseconds, or -1 when no probe is running. The end of a probe is noticed
// here and not in PacketSent: after the last entry is popped, IsProbing stays true until the next
// call.
int StartupProber::TimeUntilNextProbe(int64_t now_ms) {
  if (state_ != State::kDisabled && probe_bitrates_.empty()) state_ = State::kWait;
  if (probe_bitrates_.empty() || state_ != State::kProbing) return -1;
  int64_t elapsed_time_ms = time_last_send_ms_ < 0 ? 0 : now_ms - time_last_send_ms_;
  int time_until_probe_ms = 0;
  if (packet_size_last_send_ > kMinProbePacketSize && probe_bitrates_.front() > 0) {
    // Bytes * 8000 / bps is the time in ms the last packet fills at the probe rate. 1200 bytes at
    // 900000 bps give 10 ms after truncation; with 4 ms already gone, 6 remain.
    int next_delta_ms = static_cast<int>(8000 * static_cast<int64_t>(packet_size_last_send_) / probe_bitrates_.front());
    time_until_probe_ms = static_cast<int>(next_delta_ms - elapsed_time_ms);
    if (next_delta_ms < 1) time_until_probe_ms = 0;  // too small to space: sent at once
  }
  return std::max(time_until_probe_ms, 0);
}

void StartupProber::PacketSent(int64_t now_ms, size_t packet_size) {
  // A small packet uses up no probe entry and leaves the spacing data alone. Outside a probe any
  // size is recorded, so the first probe packet is spaced from the packet sent before it.
  if (packet_size < kMinProbePacketSize && state_ == State::kProbing) return;
  time_last_send_ms_ = now_ms;
  packet_size_last_send_ = packet_size;
  if (state_ != State::kProbing) return;
  if (!probe_bitrates_.empty()) probe_bitrates_.pop();
}

PacketQueue::PacketQueue(const Clock* clock) : clock_(clock), time_last_updated_(clock->TimeInMilliseconds()) {}

void PacketQueue::Push(const Packet& packet) {
  // A packet whose SSRC and sequence number are already queued is dropped silently. FinalizePop
  // removes the pair, after which the same number can be queued again.
  if (!dupe_map_[packet.ssrc].insert(packet.sequence_number).second) return;
  // Must run before the list grows, so that the time passed is charged only to packets that were
  // already waiting.
  UpdateQueueTime(packet.enqueue_time_ms);
  packet_list_.push_front(packet);
  auto it = packet_list_.begin();
  // The stored copy remembers its own position, so it can be erased without a search. List
  // elements do not move, which keeps the pointers in prio_queue_ valid.
  it->this_it = it;
  prio_queue_.push(&(*it));
  bytes_ += packet.bytes;
}

// Takes the packet off the heap only; it stays in packet_list_, so the reference holds until
// FinalizePop. The queue must not be empty, and each call must be followed by CancelPop or
// FinalizePop.
const Packet& PacketQueue::BeginPop() {
  const Packet& packet = *prio_queue_.top();
  prio_queue_.pop();
  return packet;
}

void PacketQueue::CancelPop(const Packet& packet) { prio_queue_.push(&(*packet.this_it)); }

void PacketQueue::FinalizePop(const Packet& packet) {
  auto it = dupe_map_.find(packet.ssrc);
  if (it != dupe_map_.end()) {
    it->second.erase(packet.sequence_number);
    if (it->second.empty()) dupe_map_.erase(it);
  }
  bytes_ -= packet.bytes;
  // Takes out the packet's own share of the sum: queued at 100 and last updated at 130, it
  // contributed 30 ms.
  queue_time_sum_ -= time_last_updated_ - packet.enqueue_time_ms;
  if (queue_time_sum_ < 0) queue_time_sum_ = 0;
  // Must come last, as `packet` refers to the element erased here.
  packet_list_.erase(packet.this_it);
}

// Push adds at the front, so the back is the packet inserted first. Zero stands for an empty
// queue, which QueueInMs relies on.
int64_t PacketQueue::OldestEnqueueTimeMs() const {
  if (packet_list_.empty()) return 0;
  return packet_list_.back().enqueue_time_ms;
}

void PacketQueue::UpdateQueueTime(int64_t timestamp_ms) {
  // Each waiting packet ages by the same amount: three packets over 10 ms add 30.
  queue_time_sum_ += (timestamp_ms - time_last_updated_) * static_cast<int64_t>(packet_list_.size());
  time_last_updated_ = timestamp_ms;
}

int64_t PacketQueue::AverageQueueTimeMs() const {
  // A non-empty heap implies a non-empty list, so this check also rules out a division by zero.
  if (prio_queue_.empty()) return 0;
  return queue_time_sum_ / static_cast<int64_t>(packet_list_.size());
}

}  // namespace paced_sender

namespace {
constexpr int64_t kMinPacketLimitMs = 5;
// After a long gap between two Process calls, no more than this much time is credited to the
// budgets.
constexpr int64_t kMaxIntervalTimeMs = 30;
constexpr int64_t kMaxQueueLengthMs = 2000;
}  // namespace

PacedSender::PacedSender(const Clock* clock, cc::PacedSenderInterface::PacketSender* callback, int bitrate_kbps,
                         int max_bitrate_kbps, int min_bitrate_kbps)
    : clock_(clock),
      callback_(callback),
      bitrate_bps_(1000 * bitrate_kbps),
      max_bitrate_kbps_(max_bitrate_kbps),
      time_last_update_us_(clock->TimeInMicroseconds()),
      packets_(std::make_unique<paced_sender::PacketQueue>(clock)) {
  // Media is paced at the maximum bitrate, not at bitrate_kbps, which serves as the base for
  // probing.
  media_budget_.set_target_rate_kbps(max_bitrate_kbps);
  padding_budget_.set_target_rate_kbps(min_bitrate_kbps);
  UpdateBytesPerInterval(kMinPacketLimitMs);
}

PacedSender::~PacedSender() = default;

void PacedSender::Pause() {
  rtc::CritScope cs(&critsect_);
  paused_ = true;
}

void PacedSender::Resume() {
  rtc::CritScope cs(&critsect_);
  paused_ = false;
}

bool PacedSender::paused() const {
  rtc::CritScope cs(&critsect_);
  return paused_;
}

bool PacedSender::probing() const {
  rtc::CritScope cs(&critsect_);
  return prober_.IsProbing();
}

void PacedSender::SetProbingEnabled(bool enabled) {
  rtc::CritScope cs(&critsect_);
  if (packet_counter_ != 0) {
    // Switching probing once packets flowed would break a running probe: refused and logged as the
    // failed check, without ending the process (and the call) for a set-up in the wrong order.
    RTC_LOG_SEV(rtc::LS_ERROR) << "Check failed: 0u == packet_counter_ (probing switch after the first packet ignored)";
    return;
  }
  probing_enabled_ = enabled;
}

// Negative rates count as zero. The media budget is not touched here; Process gives it the new
// maximum on its next unpaused round.
void PacedSender::UpdateBitrate(int bitrate_kbps, int max_bitrate_kbps, int min_bitrate_kbps) {
  rtc::CritScope cs(&critsect_);
  padding_budget_.set_target_rate_kbps(std::max(min_bitrate_kbps, 0));
  bitrate_bps_ = 1000 * std::max(bitrate_kbps, 0);
  max_bitrate_kbps_ = std::max(max_bitrate_kbps, 0);
}

void PacedSender::InsertPacket(RtpPacketSender::Priority priority, uint32_t ssrc, uint16_t sequence_number,
                               int64_t capture_time_ms, size_t bytes, bool retransmission, bool audio) {
  rtc::CritScope cs(&critsect_);
  if (probing_enabled_ && !prober_.IsProbing()) prober_.SetEnabled(true);
  prober_.MaybeInitializeProbe(bitrate_bps_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (capture_time_ms < 0) capture_time_ms = now_ms;
  // The counter also advances for a packet that Push drops as a duplicate. Once it is non-zero,
  // SetProbingEnabled refuses changes.
  packets_->Push(paced_sender::Packet(priority, ssrc, sequence_number, capture_time_ms, now_ms, bytes, retransmission,
                                      audio, packet_counter_++));
}

int64_t PacedSender::ExpectedQueueTimeMs() const {
  rtc::CritScope cs(&critsect_);
  // Without a rate the queue cannot drain: it counts as hopelessly long once it holds data.
  if (max_bitrate_kbps_ <= 0) return packets_->SizeInBytes() > 0 ? kMaxQueueLengthMs + 1 : 0;
  // Bits divided by kbps are milliseconds: 50000 queued bytes at 800 kbps take 500 ms.
  return static_cast<int64_t>(packets_->SizeInBytes() * 8 / max_bitrate_kbps_);
}

size_t PacedSender::QueueSizePackets() const {
  rtc::CritScope cs(&critsect_);
  return packets_->SizeInPackets();
}

int64_t PacedSender::QueueInMs() const {
  rtc::CritScope cs(&critsect_);
  int64_t oldest_packet = packets_->OldestEnqueueTimeMs();
  if (oldest_packet == 0) return 0;
  return clock_->TimeInMilliseconds() - oldest_packet;
}

int64_t PacedSender::AverageQueueTimeMs() {
  rtc::CritScope cs(&critsect_);
  // Brings the sum up to now; otherwise the average would stop at the last insertion or Process
  // round.
  packets_->UpdateQueueTime(clock_->TimeInMilliseconds());
  return packets_->AverageQueueTimeMs();
}

int64_t PacedSender::TimeUntilNextProcess() {
  rtc::CritScope cs(&critsect_);
  if (prober_.IsProbing()) {
    int ret = prober_.TimeUntilNextProbe(clock_->TimeInMilliseconds());
    // A running probe sets its own pace; -1 means it has just ended, and the normal interval
    // applies.
    if (ret >= 0) return ret;
  }
  int64_t elapsed_time_us = clock_->TimeInMicroseconds() - time_last_update_us_;
  // Rounds to the nearest millisecond, so 4600 us count as 5 ms and no wait is left.
  int64_t elapsed_time_ms = (elapsed_time_us + 500) / 1000;
  return std::max<int64_t>(kMinPacketLimitMs - elapsed_time_ms, 0);
}

void PacedSender::Process() {
  int64_t now_us = clock_->TimeInMicroseconds();
  rtc::CritScope cs(&critsect_);
  int64_t elapsed_time_ms = (now_us - time_last_update_us_ + 500) / 1000;
  // Advances even while paused, so the paused time is not credited after Resume.
  time_last_update_us_ = now_us;
  int target_bitrate_kbps = max_bitrate_kbps_;
  if (!paused_ && elapsed_time_ms > 0) {
    size_t queue_size_bytes = packets_->SizeInBytes();
    if (queue_size_bytes > 0) {
      packets_->UpdateQueueTime(clock_->TimeInMilliseconds());
      // Raises the rate when the queue would otherwise wait too long. With 300000 bytes queued and
      // an average wait of 1000 ms, 1000 ms are left, which needs 2400 kbps. The minimum of 1
      // avoids dividing by zero or a negative number once the average reaches the limit.
      int64_t avg_time_left_ms = std::max<int64_t>(1, kMaxQueueLengthMs - packets_->AverageQueueTimeMs());
      int64_t min_bitrate_needed_kbps = static_cast<int64_t>(queue_size_bytes * 8 / avg_time_left_ms);
      if (min_bitrate_needed_kbps > target_bitrate_kbps)
        target_bitrate_kbps = static_cast<int>(std::min<int64_t>(min_bitrate_needed_kbps, INT32_MAX / 500));
    }
    media_budget_.set_target_rate_kbps(target_bitrate_kbps);
    int64_t delta = std::min(kMaxIntervalTimeMs, elapsed_time_ms);
    UpdateBytesPerInterval(delta);
  }
  while (!packets_->Empty()) {
    // Debt reads as zero here, so it stops sending as well. A probe ignores the budget, because it
    // has to exceed the normal rate.
    if (media_budget_.bytes_remaining() == 0 && !prober_.IsProbing()) return;
    const paced_sender::Packet& packet = packets_->BeginPop();
    // While paused, only high-priority packets leave; the first other packet goes back on the heap
    // and ends the round.
    if (paused_ && packet.priority != RtpPacketSender::kHighPriority) {
      packets_->CancelPop(packet);
      return;
    }
    if (SendPacket(packet)) {
      packets_->FinalizePop(packet);
      // One packet per call during a probe, so that TimeUntilNextProbe can set the gap before the
      // next.
      if (prober_.IsProbing()) return;
    } else {
      packets_->CancelPop(packet);
      return;
    }
  }
  if (paused_) return;
  // With the queue empty, a probe goes on with padding of the last recorded packet size.
  size_t padding_needed = prober_.IsProbing() ? prober_.RecommendedPacketSize() : padding_budget_.bytes_remaining();
  if (padding_needed > 0) SendPadding(padding_needed);
}

bool PacedSender::SendPacket(const paced_sender::Packet& packet) {
  // The lock is released so that the callback, or another thread, can call into the pacer. The
  // packet is off the heap but still in the list and in dupe_map_, so an insertion of the same
  // packet in the meantime is refused.
  critsect_.Leave();
  const bool success = callback_->TimeToSendPacket(packet.ssrc, packet.sequence_number, packet.capture_time_ms,
                                                   packet.retransmission, packet.audio);
  critsect_.Enter();
  if (success && packet.priority != RtpPacketSender::kHighPriority) {
    prober_.PacketSent(clock_->TimeInMilliseconds(), packet.bytes);
    media_budget_.UseBudget(packet.bytes);
    padding_budget_.UseBudget(packet.bytes);
  }
  return success;
}

void PacedSender::SendPadding(size_t padding_needed) {
  critsect_.Leave();
  size_t bytes_sent = callback_->TimeToSendPadding(padding_needed);
  critsect_.Enter();
  // When the callback sends nothing, neither budgets nor prober change; otherwise the bytes really
  // sent are charged, not those asked for.
  if (bytes_sent > 0) {
    prober_.PacketSent(clock_->TimeInMilliseconds(), bytes_sent);
    media_budget_.UseBudget(bytes_sent);
    padding_budget_.UseBudget(bytes_sent);
  }
}

void PacedSender::UpdateBytesPerInterval(int64_t delta_time_ms) {
  media_budget_.IncreaseBudget(delta_time_ms);
  padding_budget_.IncreaseBudget(delta_time_ms);
}

}  // namespace webrtc
