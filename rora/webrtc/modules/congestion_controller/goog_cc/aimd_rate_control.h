// Delay-based rate control: multiplicative increase far from the known maximum, additive increase
// near it, back-off to 0.85 of the measured throughput on overuse.
#pragma once

#include <cstdint>
#include <optional>

#include "rora/webrtc/modules/congestion_controller/goog_cc/inter_arrival.h"

namespace webrtc {
namespace cc {

struct RateControlInput {
  RateControlInput(BandwidthUsage bw_state, std::optional<uint32_t> estimated_throughput_bps)
      : bw_state(bw_state), estimated_throughput_bps(estimated_throughput_bps) {}
  BandwidthUsage bw_state;
  std::optional<uint32_t> estimated_throughput_bps;
};

class AimdRateControl {
 public:
  enum RateControlState { kRcHold = 0, kRcIncrease = 1, kRcDecrease = 2 };
  enum RateControlRegion { kRcNearMax = 0, kRcMaxUnknown = 2 };

  AimdRateControl();

  bool ValidEstimate() const { return bitrate_is_initialized_; }
  void SetStartBitrate(int start_bitrate_bps);
  void SetMinBitrate(int min_bitrate_bps);
  bool TimeToReduceFurther(int64_t now_ms, uint32_t estimated_throughput_bps) const;
  uint32_t LatestEstimate() const { return current_bitrate_bps_; }
  void SetRtt(int64_t rtt_ms) { rtt_ = rtt_ms; }
  uint32_t Update(const RateControlInput* input, int64_t now_ms);
  void SetEstimate(int bitrate_bps, int64_t now_ms);
  int GetNearMaxIncreaseRateBps() const;
  int GetExpectedBandwidthPeriodMs() const;


 private:
  uint32_t ChangeBitrate(uint32_t current_bitrate, const RateControlInput& input, int64_t now_ms);
  uint32_t ClampBitrate(uint32_t new_bitrate_bps, uint32_t estimated_throughput_bps) const;
  uint32_t MultiplicativeRateIncrease(int64_t now_ms, int64_t last_ms, uint32_t current_bitrate_bps) const;
  uint32_t AdditiveRateIncrease(int64_t now_ms, int64_t last_ms) const;
  void UpdateMaxThroughputEstimate(float estimated_throughput_kbps);
  void ChangeState(const RateControlInput& input, int64_t now_ms);

  uint32_t min_configured_bitrate_bps_ = 10000;
  uint32_t max_configured_bitrate_bps_ = 30000000;
  uint32_t current_bitrate_bps_ = 30000000;
  uint32_t latest_estimated_throughput_bps_ = 30000000;
  float avg_max_bitrate_kbps_ = -1.0f;
  float var_max_bitrate_kbps_ = 0.4f;
  RateControlState rate_control_state_ = kRcHold;
  RateControlRegion rate_control_region_ = kRcMaxUnknown;
  int64_t time_last_bitrate_change_ = -1;
  int64_t time_first_throughput_estimate_ = -1;
  int64_t underuse_start_ms_ = -1;
  bool bitrate_is_initialized_ = false;
  float beta_ = 0.85f;
  int64_t rtt_ = 200;
  const bool in_experiment_ = true;  // doubled response time
  const bool smoothing_experiment_ = true;
  std::optional<int> last_decrease_;
};

}  // namespace cc
}  // namespace webrtc
