// Delay-based bandwidth estimate from the one-way delay growth seen in transport-wide feedback.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rora/common/refusal_log.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/aimd_rate_control.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/inter_arrival.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/probe_bitrate_estimator.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/trendline_estimator.h"

namespace webrtc {
class RtcEventLog;
namespace cc {

class DelayBasedBwe {
 public:
  struct Result {
    bool updated = false;
    bool probe = false;
    uint32_t target_bitrate_bps = 0;
    bool recovered_from_overuse = false;
  };

  explicit DelayBasedBwe(RtcEventLog* event_log = nullptr);
  virtual ~DelayBasedBwe();

  Result IncomingPacketFeedbackVector(const std::vector<PacketFeedback>& packet_feedback_vector,
                                      std::optional<uint32_t> acked_bitrate_bps, int64_t at_time_ms);
  void OnRttUpdate(int64_t avg_rtt_ms) { rate_control_.SetRtt(avg_rtt_ms); }
  bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const;
  void SetStartBitrate(int start_bitrate_bps);
  void SetMinBitrate(int min_bitrate_bps) { rate_control_.SetMinBitrate(min_bitrate_bps); }
  int64_t GetExpectedBwePeriodMs() const { return rate_control_.GetExpectedBandwidthPeriodMs(); }
  BandwidthUsage detector_state() const { return delay_detector_->State(); }  // Read by tests.

 private:
  void IncomingPacketFeedback(const PacketFeedback& packet_feedback, int64_t at_time_ms);
  Result MaybeUpdateEstimate(std::optional<uint32_t> acked_bitrate_bps, bool recovered_from_overuse, int64_t at_time_ms);
  bool UpdateEstimate(int64_t now_ms, std::optional<uint32_t> acked_bitrate_bps, uint32_t* target_bitrate_bps);

  RtcEventLog* const event_log_;
  std::unique_ptr<InterArrival> inter_arrival_;
  std::unique_ptr<DelayIncreaseDetectorInterface> delay_detector_;
  int64_t last_seen_packet_ms_ = -1;
  AimdRateControl rate_control_;
  ProbeBitrateEstimator probe_bitrate_estimator_;
  const size_t trendline_window_size_ = 20;
  const double trendline_smoothing_coeff_ = 0.9;
  const double trendline_threshold_gain_ = 4.0;
  int consecutive_delayed_feedbacks_ = 0;
  // Feedback reporting no received packet can arrive with every feedback packet: one line a second.
  rora::RefusalLog late_feedback_log_;
};

}  // namespace cc
}  // namespace webrtc
