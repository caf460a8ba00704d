// Throughput of acknowledged packets: a Bayesian rate estimate over the received payload bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {
namespace cc {

class BitrateEstimator {
 public:
  virtual ~BitrateEstimator() = default;
  virtual void Update(int64_t now_ms, int bytes);
  virtual std::optional<uint32_t> bitrate_bps() const;
  virtual void ExpectFastRateChange();

 private:
  float UpdateWindow(int64_t now_ms, int bytes, int rate_window_ms);
  int sum_ = 0;
  const int64_t initial_window_ms_ = 500;
  const int64_t noninitial_window_ms_ = 150;
  int64_t current_window_ms_ = 0;
  int64_t prev_time_ms_ = -1;
  float bitrate_estimate_ = -1.0f;
  float bitrate_estimate_var_ = 50.0f;
};

class AcknowledgedBitrateEstimator {
 public:
  explicit AcknowledgedBitrateEstimator(std::unique_ptr<BitrateEstimator> estimator = nullptr);
  void IncomingPacketFeedbackVector(const std::vector<PacketFeedback>& packet_feedback_vector);
  std::optional<uint32_t> bitrate_bps() const { return bitrate_estimator_->bitrate_bps(); }
  void SetAlrEndedTimeMs(int64_t alr_ended_time_ms) { alr_ended_time_ms_ = alr_ended_time_ms; }

 private:
  std::optional<int64_t> alr_ended_time_ms_;
  std::unique_ptr<BitrateEstimator> bitrate_estimator_;
};

}  // namespace cc
}  // namespace webrtc
