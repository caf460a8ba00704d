// Send records of the packets handed out with a transport-wide sequence number, keyed by the
// unwrapped number, and the bytes in flight per route. Not thread-safe: the adapter locks it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {
namespace cc {

class SendTimeHistory {
 public:
  // erase_below_acknowledged false (the older engine's form): feedback only looks records up, so
  // they leave the history by age alone.
  SendTimeHistory(const Clock* clock, int64_t packet_age_limit_ms, bool erase_below_acknowledged = true);
  ~SendTimeHistory();

  void AddAndRemoveOld(const PacketFeedback& packet);
  bool OnSentPacket(uint16_t sequence_number, int64_t send_time_ms);
  std::optional<PacketFeedback> GetPacket(uint16_t sequence_number) const;
  // Fills `packet_feedback` (keeping its arrival time) from the stored record; false when unknown.
  bool GetFeedback(PacketFeedback* packet_feedback, bool remove);
  size_t GetOutstandingData(uint16_t local_net_id, uint16_t remote_net_id) const;

  size_t size() const { return history_.size(); }
  // The newest number a feedback acknowledged; absent before the first.
  std::optional<int64_t> last_acknowledged() const { return last_ack_seq_num_; }

 private:
  using RemoteAndLocalNetworkId = std::pair<uint16_t, uint16_t>;
  int64_t Unwrap(uint16_t sequence_number);
  int64_t UnwrapWithoutUpdate(uint16_t sequence_number) const;
  void AddPacketBytes(const PacketFeedback& packet);
  void RemovePacketBytes(const PacketFeedback& packet);

  const Clock* const clock_;
  const int64_t packet_age_limit_ms_;
  const bool erase_below_acknowledged_;
  std::optional<int64_t> last_unwrapped_;
  std::map<int64_t, PacketFeedback> history_;
  std::optional<int64_t> last_ack_seq_num_;
  std::map<RemoteAndLocalNetworkId, size_t> in_flight_bytes_;
};

}  // namespace cc
}  // namespace webrtc
