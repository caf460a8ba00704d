// Delay-increase detector: least-squares slope of the smoothed accumulated delay over a window.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "rora/webrtc/modules/congestion_controller/goog_cc/inter_arrival.h"

namespace webrtc {
namespace cc {

// Lets callers feed deltas and read the state without knowing the detection method.
class DelayIncreaseDetectorInterface {
 public:
  virtual ~DelayIncreaseDetectorInterface() = default;
  virtual void Update(double recv_delta_ms, double send_delta_ms, int64_t arrival_time_ms) = 0;
  virtual BandwidthUsage State() const = 0;
};

class TrendlineEstimator : public DelayIncreaseDetectorInterface {
 public:
  TrendlineEstimator(size_t window_size, double smoothing_coef, double threshold_gain);
  void Update(double recv_delta_ms, double send_delta_ms, int64_t arrival_time_ms) override;
  BandwidthUsage State() const override { return hypothesis_; }

 private:
  // The first argument is the raw slope; the gain is applied inside.
  void Detect(double offset, double ts_delta, int64_t now_ms);
  void UpdateThreshold(double modified_offset, int64_t now_ms);

  // A window below 2 yields no slope, so the state would stay normal.
  const size_t window_size_;
  const double smoothing_coef_;
  const double threshold_gain_;
  unsigned num_of_deltas_ = 0;
  // Arrival times are stored relative to this one, which keeps the numbers in the fit small.
  int64_t first_arrival_time_ms_ = -1;
  double accumulated_delay_ = 0;
  double smoothed_delay_ = 0;
  std::deque<std::pair<double, double>> delay_hist_;
  double trendline_ = 0;
  const double k_up_ = 0.0087;
  const double k_down_ = 0.039;
  const double overusing_time_threshold_ = 10;
  // Adapts between 6 and 600, so that a steady moderate offset does not keep signalling overuse.
  double threshold_ = 12.5;
  int64_t last_update_ms_ = -1;
  double prev_offset_ = 0;
  // Send time in ms spent above the threshold; -1 means not above it.
  double time_over_using_ = -1;
  int overuse_counter_ = 0;
  BandwidthUsage hypothesis_ = BandwidthUsage::kBwNormal;
};

}  // namespace cc
}  // namespace webrtc
