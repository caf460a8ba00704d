// Turns the feedback of probe packets into a probe bitrate, per cluster.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {
class RtcEventLog;
namespace cc {

class ProbeBitrateEstimator {
 public:
  explicit ProbeBitrateEstimator(RtcEventLog* event_log = nullptr) : event_log_(event_log) {}
  // The probe bitrate of the packet's cluster once it has enough feedback, else -1.
  int HandleProbeAndEstimateBitrate(const PacketFeedback& packet_feedback);
  std::optional<int> FetchAndResetLastEstimatedBitrateBps();

 private:
  struct AggregatedCluster {
    int num_probes = 0;
    int64_t first_send_ms = std::numeric_limits<int64_t>::max();
    int64_t last_send_ms = 0;
    int64_t first_receive_ms = std::numeric_limits<int64_t>::max();
    int64_t last_receive_ms = 0;
    int size_last_send = 0;
    int size_first_receive = 0;
    int size_total = 0;
  };
  void EraseOldClusters(int64_t timestamp_ms);

  std::map<int, AggregatedCluster> clusters_;
  RtcEventLog* const event_log_;
  std::optional<int> estimated_bitrate_bps_;
};

}  // namespace cc
}  // namespace webrtc
