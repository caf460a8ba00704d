// Turns probe requests into clusters of packets sent at a given rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {
class RtcEventLog;

class BitrateProber {
 public:
  // kDisabled refuses new clusters, kInactive waits for a large enough packet, kActive is probing,
  // and kSuspended has run out of clusters until a new one moves it back to kInactive.
  enum class ProbingState { kDisabled = 0, kInactive = 1, kActive = 2, kSuspended = 3 };

  explicit BitrateProber(RtcEventLog* event_log = nullptr);
  void SetEnabled(bool enable);
  bool IsProbing() const { return probing_state_ == ProbingState::kActive; }
  void OnIncomingPacket(size_t packet_size);
  void CreateProbeCluster(int bitrate_bps, int64_t now_ms);
  int TimeUntilNextProbe(int64_t now_ms);
  PacedPacketInfo CurrentCluster() const;
  size_t RecommendedMinProbeSize() const;
  void ProbeSent(int64_t now_ms, size_t bytes);
  ProbingState state() const { return probing_state_; }
  size_t cluster_count() const { return clusters_.size(); }

 private:
  struct ProbeCluster {
    PacedPacketInfo pace_info;
    // Counts calls of ProbeSent, not packets; one call may cover several.
    int sent_probes = 0;
    int sent_bytes = 0;
    int64_t time_created_ms = -1;
    int64_t time_started_ms = -1;
  };

  ProbingState probing_state_ = ProbingState::kDisabled;
  std::deque<ProbeCluster> clusters_;
  // Negative means due at once. The value outlives a finished cluster, so the first probe of the
  // following one waits for it.
  int64_t next_probe_time_ms_ = -1;
  int next_cluster_id_ = 0;
  RtcEventLog* const event_log_;
};

}  // namespace webrtc
