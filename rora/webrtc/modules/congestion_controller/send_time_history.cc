/*
 * Keeps one record per packet in a map sorted by 64-bit sequence number, and a byte count per
 * route of what has been sent but not acknowledged. A packet enters through AddAndRemoveOld,
 * starts to count once it has a send time, and stops counting when GetFeedback moves the
 * acknowledgement past it or when it ages out. The 16-bit numbers are widened against the last
 * number unwrapped, which adding, sending and feedback can all move.
 */
#include "rora/webrtc/modules/congestion_controller/send_time_history.h"

namespace webrtc {
namespace cc {

SendTimeHistory::SendTimeHistory(const Clock* clock, int64_t packet_age_limit_ms, bool erase_below_acknowledged)
    : clock_(clock), packet_age_limit_ms_(packet_age_limit_ms), erase_below_acknowledged_(erase_below_acknowledged) {}

SendTimeHistory::~SendTimeHistory() = default;

// Picks the 64-bit value nearest to the last one. With last 65535, v = 2 is 3 steps ahead, so
// delta -65533 becomes 3 and the result is 65538; from there v = 65535 gives 65535 again. At
// exactly half the range the larger 16-bit value counts as newer. A step back that would end below
// zero is not taken: last 2 and v = 65535 give 65535.
int64_t SendTimeHistory::UnwrapWithoutUpdate(uint16_t v) const {
  if (!last_unwrapped_) return v;
  const int64_t last = *last_unwrapped_;
  const uint16_t c = static_cast<uint16_t>(last & 0xFFFF);
  int64_t delta = static_cast<int64_t>(v) - c;
  const uint16_t fwd = static_cast<uint16_t>(v - c);
  const bool newer = (fwd >= 1 && fwd <= 0x7FFF) || (fwd == 0x8000 && v > c);
  if (newer && delta < 0) delta += 65536;
  if (!newer && delta > 0 && last + delta - 65536 >= 0) delta -= 65536;
  return last + delta;
}

int64_t SendTimeHistory::Unwrap(uint16_t v) {
  int64_t r = UnwrapWithoutUpdate(v);
  last_unwrapped_ = r;
  return r;
}

void SendTimeHistory::AddAndRemoveOld(const PacketFeedback& packet) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  while (!history_.empty() && now_ms - history_.begin()->second.creation_time_ms > packet_age_limit_ms_) {
    // The bytes come off before the erase, because the route and size are read from the record.
    RemovePacketBytes(history_.begin()->second);
    history_.erase(history_.begin());
  }
  const int64_t unwrapped = Unwrap(packet.sequence_number);
  if (!newest_added_ || unwrapped > *newest_added_) newest_added_ = unwrapped;
  PacketFeedback copy = packet;
  copy.long_sequence_number = unwrapped;
  // A number already held keeps its record; counting its bytes again would leave them in flight
  // for good.
  auto inserted = history_.insert(std::make_pair(unwrapped, copy));
  if (inserted.second && packet.send_time_ms >= 0) AddPacketBytes(copy);
}

bool SendTimeHistory::OnSentPacket(uint16_t sequence_number, int64_t send_time_ms) {
  const int64_t unwrapped = Unwrap(sequence_number);
  auto it = history_.find(unwrapped);
  if (it == history_.end()) return false;
  const bool had_send_time = it->second.send_time_ms >= 0;
  it->second.send_time_ms = send_time_ms;
  // Bytes are counted at the first send time; a repeated report just replaces the time.
  if (!had_send_time) AddPacketBytes(it->second);
  return true;
}

std::optional<PacketFeedback> SendTimeHistory::GetPacket(uint16_t sequence_number) const {
  // A look-up must not move the unwrapper, hence the const form.
  auto it = history_.find(UnwrapWithoutUpdate(sequence_number));
  if (it == history_.end()) return std::nullopt;
  return it->second;
}

std::optional<int64_t> SendTimeHistory::oldest_record() const {
  if (history_.empty()) return std::nullopt;
  return history_.begin()->first;
}

bool SendTimeHistory::GetFeedback(int64_t acked, PacketFeedback* packet_feedback, bool remove) {
  // With 20000 as the newest number added, the limit is 3616: feedback on 3000 leaves the
  // unwrapper where it is.
  if (!newest_added_ || acked >= *newest_added_ - kMaxUnwrapperLag) last_unwrapped_ = acked;
  if (!last_ack_seq_num_ || acked > *last_ack_seq_num_) {
    auto start = history_.begin();
    if (last_ack_seq_num_) {
      // Keeps a margin of five numbers below the acknowledged one: acked 20 erases records below
      // 15. The start iterator is taken after this loop, since erasing could invalidate it.
      while (erase_below_acknowledged_ && !history_.empty() && history_.begin()->first < acked - 5) {
        RemovePacketBytes(history_.begin()->second);
        history_.erase(history_.begin());
      }
      start = history_.lower_bound(*last_ack_seq_num_);
    }
    // last_ack_seq_num_ must still hold the old value here, as RemovePacketBytes skips numbers up
    // to it. Going from 10 to 13 subtracts 11, 12 and 13; with the assignment first, nothing would
    // be subtracted.
    for (auto it = start; it != history_.end() && it->first <= acked; ++it) RemovePacketBytes(it->second);
    last_ack_seq_num_ = acked;
  }
  auto it = history_.find(acked);
  if (it == history_.end()) return false;
  // The record overwrites the whole struct, so the caller's arrival time is saved and put back.
  const int64_t arrival_time_ms = packet_feedback->arrival_time_ms;
  *packet_feedback = it->second;
  packet_feedback->arrival_time_ms = arrival_time_ms;
  if (remove) history_.erase(it);
  return true;
}

size_t SendTimeHistory::GetOutstandingData(uint16_t local_net_id, uint16_t remote_net_id) const {
  auto it = in_flight_bytes_.find({local_net_id, remote_net_id});
  return it == in_flight_bytes_.end() ? 0 : it->second;
}

void SendTimeHistory::AddPacketBytes(const PacketFeedback& packet) {
  if (packet.send_time_ms < 0 || packet.payload_size == 0 ||
      (last_ack_seq_num_ && *last_ack_seq_num_ >= packet.long_sequence_number))
    return;
  in_flight_bytes_[{packet.local_net_id, packet.remote_net_id}] += packet.payload_size;
}

void SendTimeHistory::RemovePacketBytes(const PacketFeedback& packet) {
  // The same tests as in AddPacketBytes, so that a packet which was not counted, or was already
  // taken off by an acknowledgement, is not subtracted.
  if (packet.send_time_ms < 0 || packet.payload_size == 0 ||
      (last_ack_seq_num_ && *last_ack_seq_num_ >= packet.long_sequence_number))
    return;
  auto it = in_flight_bytes_.find({packet.local_net_id, packet.remote_net_id});
  if (it == in_flight_bytes_.end()) return;
  // Never below zero, whatever the records say.
  it->second -= std::min<size_t>(it->second, packet.payload_size);
  if (it->second == 0) in_flight_bytes_.erase(it);
}

}  // namespace cc
}  // namespace webrtc
