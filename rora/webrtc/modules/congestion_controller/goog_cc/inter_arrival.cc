/*
 * Gathers packets into groups by send timestamp and, when a packet opens a new group, compares the
 * two groups before it. ComputeDeltas drives the rest: it drops packets older than the current
 * group, asks whether a new group starts, and then adds the packet to the current one. The first
 * deltas therefore come with the packet that opens the third group. A clock jump or repeated
 * reordering clears both groups and grouping starts over.
 */
#include "rora/webrtc/modules/congestion_controller/goog_cc/inter_arrival.h"

#include "platform/rtc/logging.h"

namespace webrtc {
namespace cc {

bool IsNewerTimestamp(uint32_t a, uint32_t b) {
  // Exactly half the range apart, a - b equals b - a, so the plain comparison breaks the tie and
  // only one of the two is newer.
  if (a - b == 0x80000000u) return a > b;
  // Unsigned subtraction handles the wrap: 5 against 0xFFFFFFFE gives 7, so 5 is newer.
  return a != b && static_cast<uint32_t>(a - b) < 0x80000000u;
}

InterArrival::InterArrival(uint32_t timestamp_group_length_ticks, double timestamp_to_ms_coeff,
                           bool enable_burst_grouping)
    : group_length_ticks_(timestamp_group_length_ticks),
      timestamp_to_ms_coeff_(timestamp_to_ms_coeff),
      burst_grouping_(enable_burst_grouping) {}

// The outputs may be overwritten even when the result is false, so callers must read them only
// after true.
bool InterArrival::ComputeDeltas(uint32_t timestamp, int64_t arrival_time_ms, int64_t system_time_ms,
                                 size_t packet_size, uint32_t* timestamp_delta,
                                 int64_t* arrival_time_delta_ms, int* packet_size_delta) {
  bool calculated = false;
  if (current_.IsFirstPacket()) {
    current_.timestamp = timestamp;
    current_.first_timestamp = timestamp;
  } else if (!PacketInOrder(timestamp)) {
    return false;
  } else if (NewTimestampGroup(arrival_time_ms, timestamp)) {
    // Still -1 while the first group is the only one finished, so there is nothing to compare with
    // yet.
    if (prev_.complete_time_ms >= 0) {
      *timestamp_delta = current_.timestamp - prev_.timestamp;
      *arrival_time_delta_ms = current_.complete_time_ms - prev_.complete_time_ms;
      int64_t system_delta = current_.last_system_time_ms - prev_.last_system_time_ms;
      // Arrival and system clocks should advance alike. An arrival delta of 3100 ms against a
      // system delta of 50 ms differs by 3050, which reaches the 3000 limit. The present packet is
      // dropped too, and the next one starts the first group.
      if (*arrival_time_delta_ms - system_delta >= kArrivalTimeOffsetThresholdMs) {
        RTC_LOG_SEV(rtc::LS_WARNING) << "The arrival time clock offset has changed (diff = "
                                     << *arrival_time_delta_ms - system_delta << " ms), resetting.";
        Reset();
        return false;
      }
      // Returning here leaves both groups as they were, so the next packet that opens a group
      // meets the same comparison; the third in a row resets.
      if (*arrival_time_delta_ms < 0) {
        ++num_consecutive_reordered_packets_;
        if (num_consecutive_reordered_packets_ >= kReorderedResetThreshold) {
          RTC_LOG_SEV(rtc::LS_WARNING)
              << "Packets are being reordered on the path from the socket to the bandwidth "
                 "estimator. Ignoring this packet for bandwidth estimation, resetting.";
          Reset();
        }
        return false;
      }
      num_consecutive_reordered_packets_ = 0;
      *packet_size_delta = static_cast<int>(current_.size) - static_cast<int>(prev_.size);
      calculated = true;
    }
    // Must come before current_ is overwritten. The size goes to zero because the shared code
    // below adds this packet.
    prev_ = current_;
    current_.first_timestamp = timestamp;
    current_.timestamp = timestamp;
    current_.size = 0;
  } else {
    // A late packet within the group still counts for size and arrival, but must not move the
    // group's newest timestamp back.
    if (IsNewerTimestamp(timestamp, current_.timestamp)) current_.timestamp = timestamp;
  }
  current_.size += packet_size;
  current_.complete_time_ms = arrival_time_ms;
  current_.last_system_time_ms = system_time_ms;
  return calculated;
}

bool InterArrival::PacketInOrder(uint32_t timestamp) {
  if (current_.IsFirstPacket()) return true;
  // An older timestamp wraps to a huge difference: 990 against a first timestamp of 1000 gives
  // 0xFFFFFFF6 and is rejected.
  uint32_t diff = timestamp - current_.first_timestamp;
  return diff < 0x80000000u;
}

bool InterArrival::NewTimestampGroup(int64_t arrival_time_ms, uint32_t timestamp) const {
  if (current_.IsFirstPacket()) return false;
  // Tested before the length, so a burst can stretch a group beyond group_length_ticks_.
  if (BelongsToBurst(arrival_time_ms, timestamp)) return false;
  uint32_t diff = timestamp - current_.first_timestamp;
  return diff > group_length_ticks_;
}

bool InterArrival::BelongsToBurst(int64_t arrival_time_ms, uint32_t timestamp) const {
  if (!burst_grouping_) return false;
  uint32_t ts_delta = timestamp - current_.timestamp;
  int64_t ts_delta_ms = static_cast<int64_t>(timestamp_to_ms_coeff_ * ts_delta + 0.5);
  if (ts_delta_ms == 0) return true;
  int64_t arrival_delta = arrival_time_ms - current_.complete_time_ms;
  int64_t propagation_delta = arrival_delta - ts_delta_ms;
  // Packets sent 10 ms apart that arrive 3 ms apart give -7 and join the burst; arriving 8 ms
  // apart they give -2 but exceed the 5 ms limit.
  return propagation_delta < 0 && arrival_delta <= kBurstDeltaThresholdMs;
}

void InterArrival::Reset() {
  num_consecutive_reordered_packets_ = 0;
  current_ = TimestampGroup();
  prev_ = TimestampGroup();
}

}  // namespace cc
}  // namespace webrtc
