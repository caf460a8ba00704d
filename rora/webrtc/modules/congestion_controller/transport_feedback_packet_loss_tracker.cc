/*
 * Measures the share of lost packets among those that feedback has reported on. OnPacketAdded puts
 * a sent packet into the window as unacked, OnPacketFeedbackVector marks it received or lost, and
 * two counters follow these changes so that the rate needs no scan. The map is sorted by 16-bit
 * number but used as a ring, with ref_packet_status_ at the oldest entry. The public methods take
 * the lock; the private helpers rely on it being held.
 */
#include "rora/webrtc/modules/congestion_controller/transport_feedback_packet_loss_tracker.h"

#include <iterator>

namespace webrtc {
namespace {
constexpr uint16_t kSeqNumHalf = 0x8000u;
// Steps forward from a to b around the 16-bit ring: from 65535 to 2 it is 3.
uint16_t ForwardDiff(uint16_t a, uint16_t b) { return static_cast<uint16_t>(b - a); }
}  // namespace

TransportFeedbackPacketLossTracker::TransportFeedbackPacketLossTracker(int64_t max_window_size_ms,
                                                                       size_t plr_min_num_acked_packets)
    : max_window_size_ms_(max_window_size_ms),
      ref_packet_status_(packet_status_window_.end()),
      plr_min_num_acked_packets_(plr_min_num_acked_packets) {
  Reset();
}

void TransportFeedbackPacketLossTracker::Reset() {
  acked_packets_ = 0;
  lost_packets_ = 0;
  packet_status_window_.clear();
  ref_packet_status_ = packet_status_window_.end();
}

TransportFeedbackPacketLossTracker::PacketStatusIterator TransportFeedbackPacketLossTracker::PreviousPacketStatus(
    PacketStatusIterator it) {
  // The entry before the first in the map is the last one. The window must not be empty.
  if (it == packet_status_window_.begin()) it = packet_status_window_.end();
  return std::prev(it);
}

uint16_t TransportFeedbackPacketLossTracker::NewestSequenceNumber() const {
  auto* self = const_cast<TransportFeedbackPacketLossTracker*>(this);
  // The newest entry sits just before the oldest on the ring. With 0, 1, 65534 and 65535 in the
  // map and the oldest at 65534, it is 1.
  return self->PreviousPacketStatus(self->ref_packet_status_)->first;
}

size_t TransportFeedbackPacketLossTracker::window_size() const {
  rtc::CritScope cs(&lock_);
  return packet_status_window_.size();
}

void TransportFeedbackPacketLossTracker::OnPacketAdded(uint16_t seq_num, int64_t send_time_ms) {
  rtc::CritScope cs(&lock_);
  if (packet_status_window_.find(seq_num) != packet_status_window_.end() ||
      (!packet_status_window_.empty() && ForwardDiff(seq_num, NewestSequenceNumber()) <= kSeqNumHalf)) {
    // The stream lay dormant long enough for the numbers to wrap, or went back: start over.
    Reset();
  }
  // Keeps the window shorter than half the number range, so that older and newer stay
  // distinguishable. With 10 as the oldest, adding 32778 removes it, as they are 32768 apart.
  while (!packet_status_window_.empty() && ForwardDiff(ref_packet_status_->first, seq_num) >= kSeqNumHalf) {
    RemoveOldestPacketStatus();
  }
  auto inserted = packet_status_window_.emplace(seq_num, PacketStatusInfo{send_time_ms, PacketStatus::Unacked});
  // Inserting into a map leaves iterators valid, so the oldest entry needs setting just for the
  // first packet.
  if (packet_status_window_.size() == 1) ref_packet_status_ = inserted.first;
}

void TransportFeedbackPacketLossTracker::OnPacketFeedbackVector(const std::vector<PacketFeedback>& feedbacks) {
  rtc::CritScope cs(&lock_);
  for (const auto& feedback : feedbacks) {
    auto it = packet_status_window_.find(feedback.sequence_number);
    // Packets that have left the window, or were not added, are ignored.
    if (it == packet_status_window_.end()) continue;
    UpdatePacketStatus(it, feedback.arrival_time_ms == -1 ? PacketStatus::Lost : PacketStatus::Received);
  }
}

std::optional<float> TransportFeedbackPacketLossTracker::GetPacketLossRate() const {
  rtc::CritScope cs(&lock_);
  const size_t total = lost_packets_ + acked_packets_;
  // The zero test guards the division when the required minimum is 0.
  if (total < plr_min_num_acked_packets_ || total == 0) return std::nullopt;
  return static_cast<float>(lost_packets_) / total;
}

void TransportFeedbackPacketLossTracker::UpdatePacketStatus(PacketStatusIterator it, PacketStatus new_status) {
  // A first report is taken as it is; after that the one change accepted is from lost to received,
  // for a packet that arrived late. Its loss is taken back while the entry still holds the old
  // status, since ApplyPacketStatus picks the counter by it.
  if (it->second.status != PacketStatus::Unacked) {
    if (it->second.status == PacketStatus::Lost && new_status == PacketStatus::Received) {
      ApplyPacketStatus(it, -1);
    } else {
      return;
    }
  }
  it->second.status = new_status;
  ApplyPacketStatus(it, +1);
  const int64_t send_time_ms = it->second.send_time_ms;
  // Age is measured against the send time of the packet just reported, not a clock. With a window
  // of 1000 ms and a packet sent at 5000, an oldest entry sent at 3999 goes and one sent at 4000
  // stays.
  while (ref_packet_status_ != packet_status_window_.end() &&
         send_time_ms - ref_packet_status_->second.send_time_ms > max_window_size_ms_) {
    RemoveOldestPacketStatus();
  }
}

void TransportFeedbackPacketLossTracker::RemoveOldestPacketStatus() {
  auto it = ref_packet_status_;
  // The counter is corrected and the successor found before the erase, which invalidates the
  // iterator. With a single entry the successor would be that entry itself, so end() is used.
  ApplyPacketStatus(it, -1);
  auto next = std::next(it);
  if (next == packet_status_window_.end()) next = packet_status_window_.begin();
  const bool last_one = packet_status_window_.size() == 1;
  packet_status_window_.erase(it);
  ref_packet_status_ = last_one ? packet_status_window_.end() : next;
}

void TransportFeedbackPacketLossTracker::ApplyPacketStatus(PacketStatusIterator it, int sign) {
  switch (it->second.status) {
    case PacketStatus::Unacked:
      return;
    case PacketStatus::Received:
      // Adding -1 to the unsigned counter wraps around and so subtracts one.
      acked_packets_ += sign;
      return;
    case PacketStatus::Lost:
      lost_packets_ += sign;
      return;
  }
}

}  // namespace webrtc
