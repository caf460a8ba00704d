// Packet loss rate of the sent media, measured from transport-wide feedback over a time window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {

// Public calls may come from different threads, as each takes the lock. Feedback must refer to
// packets announced through OnPacketAdded to have an effect.
class TransportFeedbackPacketLossTracker {
 public:
  // Until plr_min_num_acked_packets packets in the window have been reported, received and lost
  // together, GetPacketLossRate returns nothing.
  TransportFeedbackPacketLossTracker(int64_t max_window_size_ms, size_t plr_min_num_acked_packets);

  void OnPacketAdded(uint16_t seq_num, int64_t send_time_ms);
  void OnPacketFeedbackVector(const std::vector<PacketFeedback>& packet_feedbacks_vector);
  std::optional<float> GetPacketLossRate() const;

  size_t window_size() const;  // Read by tests: the loss tracker window tests.

 private:
  // Unacked packets occupy the window but enter neither counter.
  enum class PacketStatus { Unacked = 0, Received = 1, Lost = 2 };
  struct PacketStatusInfo {
    int64_t send_time_ms;
    PacketStatus status;
  };
  using PacketStatusMap = std::map<uint16_t, PacketStatusInfo>;
  using PacketStatusIterator = PacketStatusMap::iterator;

  void Reset();
  uint16_t NewestSequenceNumber() const;
  void UpdatePacketStatus(PacketStatusIterator it, PacketStatus new_status);
  void RemoveOldestPacketStatus();
  void ApplyPacketStatus(PacketStatusIterator it, int sign);
  PacketStatusIterator PreviousPacketStatus(PacketStatusIterator it);

  const int64_t max_window_size_ms_;
  PacketStatusMap packet_status_window_;
  // The oldest entry, or end() when the window is empty. Must be declared after the map, because
  // the constructor initialises it from the map's end().
  PacketStatusIterator ref_packet_status_;
  const size_t plr_min_num_acked_packets_;
  // This and lost_packets_ equal the number of window entries with the matching status.
  size_t acked_packets_ = 0;
  size_t lost_packets_ = 0;
  rtc::CriticalSection lock_;
};

}  // namespace webrtc
