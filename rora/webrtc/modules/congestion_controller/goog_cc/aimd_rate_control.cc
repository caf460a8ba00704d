#include "rora/webrtc/modules/congestion_controller/goog_cc/aimd_rate_control.h"

#include <algorithm>
#include <cmath>

#include "platform/rtc/logging.h"
#include "rora/common/stage_trace.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int64_t kDefaultRttMs = 200;
constexpr int64_t kUnderuseHoldMs = 500;
constexpr int kMinExpectedPeriodMs = 500;
constexpr int kMaxExpectedPeriodMs = 50000;
}  // namespace

AimdRateControl::AimdRateControl() {
  RTC_LOG_SEV(rtc::LS_INFO) << "Using aimd rate control with back off factor " << beta_;
}

void AimdRateControl::SetStartBitrate(int start_bitrate_bps) {
  current_bitrate_bps_ = start_bitrate_bps;
  latest_estimated_throughput_bps_ = current_bitrate_bps_;
  bitrate_is_initialized_ = true;
}

void AimdRateControl::SetMinBitrate(int min_bitrate_bps) {
  min_configured_bitrate_bps_ = min_bitrate_bps;
  current_bitrate_bps_ = std::max<uint32_t>(min_bitrate_bps, current_bitrate_bps_);
}

bool AimdRateControl::TimeToReduceFurther(int64_t now_ms, uint32_t estimated_throughput_bps) const {
  // rtt_ is the measured round trip: the audio and video sessions register their RTT statistics
  // with the controller, so the reduce interval and the response time below follow the path;
  // 200 ms holds only until the first RTT update.
  const int64_t reduction_interval_ms = std::clamp<int64_t>(rtt_, 10, kDefaultRttMs);
  if (now_ms - time_last_bitrate_change_ >= reduction_interval_ms) return true;
  if (ValidEstimate()) {
    const uint32_t threshold = static_cast<uint32_t>(0.5 * LatestEstimate());
    return estimated_throughput_bps < threshold;
  }
  return false;
}

uint32_t AimdRateControl::Update(const RateControlInput* input, int64_t now_ms) {
  if (!bitrate_is_initialized_) {
    const int64_t kInitializationTimeMs = 5000;
    if (time_first_throughput_estimate_ < 0) {
      if (input->estimated_throughput_bps) time_first_throughput_estimate_ = now_ms;
    } else if (now_ms - time_first_throughput_estimate_ > kInitializationTimeMs &&
               input->estimated_throughput_bps) {
      current_bitrate_bps_ = *input->estimated_throughput_bps;
      bitrate_is_initialized_ = true;
    }
  }
  current_bitrate_bps_ = ChangeBitrate(current_bitrate_bps_, *input, now_ms);
  return current_bitrate_bps_;
}

void AimdRateControl::SetEstimate(int bitrate_bps, int64_t now_ms) {
  bitrate_is_initialized_ = true;
  current_bitrate_bps_ = std::max<uint32_t>(bitrate_bps < 0 ? 0 : bitrate_bps, min_configured_bitrate_bps_);
  time_last_bitrate_change_ = now_ms;
}

int AimdRateControl::GetNearMaxIncreaseRateBps() const {
  const double bits_per_frame = static_cast<double>(current_bitrate_bps_) / 30.0;
  const double packets_per_frame = std::ceil(bits_per_frame / (8.0 * 1200.0));
  // A zero rate gives no packet; the floor below then applies.
  const double avg_packet_size_bits = packets_per_frame > 0 ? bits_per_frame / packets_per_frame : 0;
  // The measured RTT (see TimeToReduceFurther).
  const int64_t response_time = in_experiment_ ? (rtt_ + 100) * 2 : rtt_ + 100;
  constexpr double kMinIncreaseRateBps = 4000;
  if (response_time <= 0) return static_cast<int>(kMinIncreaseRateBps);
  return static_cast<int>(std::max(kMinIncreaseRateBps, (avg_packet_size_bits * 1000) / response_time));
}

int AimdRateControl::GetExpectedBandwidthPeriodMs() const {
  if (!last_decrease_) return kMinExpectedPeriodMs;
  const int rate = GetNearMaxIncreaseRateBps();
  int64_t period = static_cast<int64_t>(*last_decrease_) * 1000 / rate;
  return static_cast<int>(std::clamp<int64_t>(period, kMinExpectedPeriodMs, kMaxExpectedPeriodMs));
}

uint32_t AimdRateControl::ChangeBitrate(uint32_t new_bitrate_bps, const RateControlInput& input, int64_t now_ms) {
  uint32_t estimated_throughput_bps = input.estimated_throughput_bps.value_or(latest_estimated_throughput_bps_);
  if (input.estimated_throughput_bps) latest_estimated_throughput_bps_ = *input.estimated_throughput_bps;

  if (!bitrate_is_initialized_ && input.bw_state != BandwidthUsage::kBwOverusing) return current_bitrate_bps_;

  ChangeState(input, now_ms);
  const float estimated_throughput_kbps = estimated_throughput_bps / 1000.0f;
  const float std_max_bit_rate = std::sqrt(var_max_bitrate_kbps_ * avg_max_bitrate_kbps_);
  switch (rate_control_state_) {
    case kRcHold:
      break;
    case kRcIncrease:
      if (avg_max_bitrate_kbps_ >= 0 && estimated_throughput_kbps > avg_max_bitrate_kbps_ + 3 * std_max_bit_rate) {
        rate_control_region_ = kRcMaxUnknown;
        avg_max_bitrate_kbps_ = -1.0;
      }
      if (rate_control_region_ == kRcNearMax) {
        new_bitrate_bps += AdditiveRateIncrease(now_ms, time_last_bitrate_change_);
      } else {
        new_bitrate_bps += MultiplicativeRateIncrease(now_ms, time_last_bitrate_change_, new_bitrate_bps);
      }
      time_last_bitrate_change_ = now_ms;
      break;
    case kRcDecrease:
      if (rora::stageTraceEnabled()) {
        rora::noteStage("aimd_backoff_from_kbps", current_bitrate_bps_ / 1000);
        rora::noteStage("aimd_backoff_throughput_kbps", estimated_throughput_bps / 1000);
      }
      new_bitrate_bps = static_cast<uint32_t>(beta_ * estimated_throughput_bps + 0.5);
      if (new_bitrate_bps > current_bitrate_bps_) {
        if (rate_control_region_ != kRcMaxUnknown) {
          new_bitrate_bps = static_cast<uint32_t>(beta_ * avg_max_bitrate_kbps_ * 1000 + 0.5f);
        }
        new_bitrate_bps = std::min(new_bitrate_bps, current_bitrate_bps_);
      }
      rate_control_region_ = kRcNearMax;
      if (bitrate_is_initialized_ && estimated_throughput_bps < current_bitrate_bps_) {
        constexpr float kDegradationFactor = 0.9f;
        if (smoothing_experiment_ && new_bitrate_bps < kDegradationFactor * beta_ * current_bitrate_bps_) {
          last_decrease_ = std::nullopt;
        } else {
          last_decrease_ = static_cast<int>(current_bitrate_bps_ - new_bitrate_bps);
        }
      }
      if (estimated_throughput_kbps < avg_max_bitrate_kbps_ - 3 * std_max_bit_rate) avg_max_bitrate_kbps_ = -1.0f;
      bitrate_is_initialized_ = true;
      UpdateMaxThroughputEstimate(estimated_throughput_kbps);
      rate_control_state_ = kRcHold;
      time_last_bitrate_change_ = now_ms;
      break;
  }
  return ClampBitrate(new_bitrate_bps, estimated_throughput_bps);
}

uint32_t AimdRateControl::ClampBitrate(uint32_t new_bitrate_bps, uint32_t estimated_throughput_bps) const {
  const uint32_t max_bitrate_bps = static_cast<uint32_t>(1.5f * estimated_throughput_bps) + 10000;
  if (new_bitrate_bps > current_bitrate_bps_ && new_bitrate_bps > max_bitrate_bps) {
    new_bitrate_bps = std::max(current_bitrate_bps_, max_bitrate_bps);
  }
  return std::max(new_bitrate_bps, min_configured_bitrate_bps_);
}

uint32_t AimdRateControl::MultiplicativeRateIncrease(int64_t now_ms, int64_t last_ms,
                                                     uint32_t current_bitrate_bps) const {
  double alpha = 1.17;
  if (last_ms > -1) {
    auto time_since_last_update_ms = std::min<int64_t>(now_ms - last_ms, 1000);
    alpha = std::pow(alpha, time_since_last_update_ms / 1000.0);
  }
  return static_cast<uint32_t>(std::max(current_bitrate_bps * (alpha - 1.0), 1500.0));
}

uint32_t AimdRateControl::AdditiveRateIncrease(int64_t now_ms, int64_t last_ms) const {
  return static_cast<uint32_t>((now_ms - last_ms) * GetNearMaxIncreaseRateBps() / 1000);
}

void AimdRateControl::UpdateMaxThroughputEstimate(float estimated_throughput_kbps) {
  const float alpha = 0.05f;
  if (avg_max_bitrate_kbps_ == -1.0f) {
    avg_max_bitrate_kbps_ = estimated_throughput_kbps;
  } else {
    avg_max_bitrate_kbps_ = (1 - alpha) * avg_max_bitrate_kbps_ + alpha * estimated_throughput_kbps;
  }
  const float norm = std::max(avg_max_bitrate_kbps_, 1.0f);
  var_max_bitrate_kbps_ = (1 - alpha) * var_max_bitrate_kbps_ +
                          alpha * (avg_max_bitrate_kbps_ - estimated_throughput_kbps) *
                              (avg_max_bitrate_kbps_ - estimated_throughput_kbps) / norm;
  var_max_bitrate_kbps_ = std::clamp(var_max_bitrate_kbps_, 0.4f, 2.5f);
}

void AimdRateControl::ChangeState(const RateControlInput& input, int64_t now_ms) {
  switch (input.bw_state) {
    case BandwidthUsage::kBwNormal:
      if (rate_control_state_ == kRcHold) {
        time_last_bitrate_change_ = now_ms;
        rate_control_state_ = kRcIncrease;
      }
      underuse_start_ms_ = -1;
      break;
    case BandwidthUsage::kBwOverusing:
      rate_control_state_ = kRcDecrease;
      underuse_start_ms_ = -1;
      break;
    case BandwidthUsage::kBwUnderusing:
      if (underuse_start_ms_ == -1) {
        underuse_start_ms_ = now_ms;
        rate_control_state_ = kRcHold;
      } else if (now_ms - underuse_start_ms_ < 0 || now_ms - underuse_start_ms_ <= kUnderuseHoldMs) {
        rate_control_state_ = kRcHold;
      } else {
        rate_control_state_ = kRcIncrease;
        underuse_start_ms_ = -1;
      }
      break;
  }
}

}  // namespace cc
}  // namespace webrtc
