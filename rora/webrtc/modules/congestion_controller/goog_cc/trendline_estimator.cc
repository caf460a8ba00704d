/*
 * Judges from packet group timing whether the queue on the path is growing. Update sums the
 * differences between arrival and send spacing, smooths the sum and fits a line through the last
 * points. Detect scales the slope and compares it with a threshold to set the state, and
 * UpdateThreshold then adapts that threshold for the next call.
 */
#include "rora/webrtc/modules/congestion_controller/goog_cc/trendline_estimator.h"

#include <algorithm>
#include <cmath>

namespace webrtc {
namespace cc {
namespace {
constexpr unsigned kDeltaCounterMax = 1000;
constexpr int kMinNumDeltas = 60;

// Returns false and leaves slope untouched when all points share one arrival time, as the line
// would be vertical.
bool LinearFitSlope(const std::deque<std::pair<double, double>>& points, double* slope) {
  double sum_x = 0, sum_y = 0;
  for (const auto& p : points) {
    sum_x += p.first;
    sum_y += p.second;
  }
  double x_avg = sum_x / points.size();
  double y_avg = sum_y / points.size();
  double numerator = 0, denominator = 0;
  for (const auto& p : points) {
    numerator += (p.first - x_avg) * (p.second - y_avg);
    denominator += (p.first - x_avg) * (p.first - x_avg);
  }
  if (denominator == 0) return false;
  *slope = numerator / denominator;
  return true;
}
}  // namespace

TrendlineEstimator::TrendlineEstimator(size_t window_size, double smoothing_coef, double threshold_gain)
    : window_size_(window_size), smoothing_coef_(smoothing_coef), threshold_gain_(threshold_gain) {}

void TrendlineEstimator::Update(double recv_delta_ms, double send_delta_ms, int64_t arrival_time_ms) {
  const double delta_ms = recv_delta_ms - send_delta_ms;
  ++num_of_deltas_;
  // Detect uses the count up to 60; the cap keeps it from wrapping back to zero.
  if (num_of_deltas_ > kDeltaCounterMax) num_of_deltas_ = kDeltaCounterMax;
  if (first_arrival_time_ms_ == -1) first_arrival_time_ms_ = arrival_time_ms;

  accumulated_delay_ += delta_ms;
  smoothed_delay_ = smoothing_coef_ * smoothed_delay_ + (1 - smoothing_coef_) * accumulated_delay_;

  delay_hist_.emplace_back(static_cast<double>(arrival_time_ms - first_arrival_time_ms_), smoothed_delay_);
  if (delay_hist_.size() > window_size_) delay_hist_.pop_front();
  // Until the window is full the slope stays 0, which reads as normal. A failed fit keeps the
  // previous slope.
  if (delay_hist_.size() == window_size_) {
    double slope;
    if (LinearFitSlope(delay_hist_, &slope)) trendline_ = slope;
  }
  Detect(trendline_, send_delta_ms, arrival_time_ms);
}

void TrendlineEstimator::Detect(double trend, double ts_delta, int64_t now_ms) {
  if (num_of_deltas_ < 2) {
    hypothesis_ = BandwidthUsage::kBwNormal;
    return;
  }
  const double offset = trend * threshold_gain_;
  // Few samples weigh less. With a gain of 4, a slope of 0.06 after 60 deltas gives 14.4, above
  // the initial 12.5, but after 30 deltas just 7.2.
  const double modified_offset = std::min<double>(num_of_deltas_, kMinNumDeltas) * offset;
  if (modified_offset > threshold_) {
    if (time_over_using_ == -1) {
      // The crossing happened somewhere within this interval, so half is counted. Send deltas of 5
      // ms give 2.5, 7.5 and 12.5, so the third one passes the 10 ms limit.
      time_over_using_ = ts_delta / 2;
    } else {
      time_over_using_ += ts_delta;
    }
    overuse_counter_++;
    if (time_over_using_ > overusing_time_threshold_ && overuse_counter_ > 1) {
      // A slope that is already falling suggests a draining queue, so the earlier state is kept.
      if (offset >= prev_offset_) {
        time_over_using_ = 0;
        overuse_counter_ = 0;
        hypothesis_ = BandwidthUsage::kBwOverusing;
      }
    }
  } else if (modified_offset < -threshold_) {
    time_over_using_ = -1;
    overuse_counter_ = 0;
    hypothesis_ = BandwidthUsage::kBwUnderusing;
  } else {
    time_over_using_ = -1;
    overuse_counter_ = 0;
    hypothesis_ = BandwidthUsage::kBwNormal;
  }
  prev_offset_ = offset;
  UpdateThreshold(modified_offset, now_ms);
}

void TrendlineEstimator::UpdateThreshold(double modified_offset, int64_t now_ms) {
  if (last_update_ms_ == -1) last_update_ms_ = now_ms;
  if (std::fabs(modified_offset) > threshold_ + 15) {
    // Spikes are not allowed to move the threshold.
    last_update_ms_ = now_ms;
    return;
  }
  const double k = std::fabs(modified_offset) < threshold_ ? k_down_ : k_up_;
  const int64_t kMaxTimeDeltaMs = 100;
  // After a long pause the threshold moves as if 100 ms had passed. From 12.5, an offset of 20
  // after 50 ms raises it to about 15.8.
  int64_t time_delta_ms = std::min(now_ms - last_update_ms_, kMaxTimeDeltaMs);
  threshold_ += k * (std::fabs(modified_offset) - threshold_) * time_delta_ms;
  threshold_ = std::clamp(threshold_, 6.0, 600.0);
  last_update_ms_ = now_ms;
}

}  // namespace cc
}  // namespace webrtc
