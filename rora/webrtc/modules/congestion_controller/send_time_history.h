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
  // Advances the acknowledgement to the unwrapped `number` and fills `packet_feedback` (keeping its
  // arrival time) from its record; false when there is none. The caller unwraps the feedback's
  // numbers (UnwrapWithoutUpdate) and keeps them to what was added. The unwrapper moves to the
  // number, but never further than kMaxUnwrapperLag below the newest number added, so that feedback
  // about old numbers cannot make the next packet added unwrap backwards.
  bool GetFeedback(int64_t number, PacketFeedback* packet_feedback, bool remove);
  size_t GetOutstandingData(uint16_t local_net_id, uint16_t remote_net_id) const;

  // The 64-bit number of `sequence_number` against the last one unwrapped; changes nothing.
  int64_t UnwrapWithoutUpdate(uint16_t sequence_number) const;

  size_t size() const { return history_.size(); }
  // The newest number a feedback acknowledged; absent before the first.
  std::optional<int64_t> last_acknowledged() const { return last_ack_seq_num_; }
  // The highest number ever added; absent before the first packet.
  std::optional<int64_t> newest_added() const { return newest_added_; }
  // The lowest number that has a record; absent while the history is empty.
  std::optional<int64_t> oldest_record() const;

  static constexpr int64_t kMaxUnwrapperLag = 0x4000;

 private:
  using RemoteAndLocalNetworkId = std::pair<uint16_t, uint16_t>;
  int64_t Unwrap(uint16_t sequence_number);
  void AddPacketBytes(const PacketFeedback& packet);
  void RemovePacketBytes(const PacketFeedback& packet);

  const Clock* const clock_;
  const int64_t packet_age_limit_ms_;
  const bool erase_below_acknowledged_;
  std::optional<int64_t> last_unwrapped_;
  std::optional<int64_t> newest_added_;
  std::map<int64_t, PacketFeedback> history_;
  std::optional<int64_t> last_ack_seq_num_;
  std::map<RemoteAndLocalNetworkId, size_t> in_flight_bytes_;
};

}  // namespace cc
}  // namespace webrtc
