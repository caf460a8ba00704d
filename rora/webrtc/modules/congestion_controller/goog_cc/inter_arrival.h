// Groups packets by send time and gives the send, arrival and size deltas between groups.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

enum class BandwidthUsage { kBwNormal = 0, kBwUnderusing = 1, kBwOverusing = 2 };

namespace cc {

class InterArrival {
 public:
  static constexpr int kReorderedResetThreshold = 3;
  static constexpr int64_t kArrivalTimeOffsetThresholdMs = 3000;
  static constexpr int64_t kBurstDeltaThresholdMs = 5;

  InterArrival(uint32_t timestamp_group_length_ticks, double timestamp_to_ms_coeff,
               bool enable_burst_grouping);

  // True when deltas of the previous two complete groups were produced.
  bool ComputeDeltas(uint32_t timestamp, int64_t arrival_time_ms, int64_t system_time_ms,
                     size_t packet_size, uint32_t* timestamp_delta, int64_t* arrival_time_delta_ms,
                     int* packet_size_delta);

 private:
  struct TimestampGroup {
    bool IsFirstPacket() const { return complete_time_ms == -1; }
    size_t size = 0;
    uint32_t first_timestamp = 0;
    uint32_t timestamp = 0;
    int64_t complete_time_ms = -1;
    int64_t last_system_time_ms = 0;
  };
  bool PacketInOrder(uint32_t timestamp);
  bool NewTimestampGroup(int64_t arrival_time_ms, uint32_t timestamp) const;
  bool BelongsToBurst(int64_t arrival_time_ms, uint32_t timestamp) const;
  void Reset();

  const uint32_t group_length_ticks_;
  TimestampGroup current_;
  TimestampGroup prev_;
  const double timestamp_to_ms_coeff_;
  const bool burst_grouping_;
  int num_consecutive_reordered_packets_ = 0;
};

// True when `a` is newer than `b` in 32-bit wrap-around order (exactly half apart: the larger).
bool IsNewerTimestamp(uint32_t a, uint32_t b);

}  // namespace cc
}  // namespace webrtc
