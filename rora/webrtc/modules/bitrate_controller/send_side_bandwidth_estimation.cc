/*
 * Keeps a send bitrate that grows while loss is low, holds in between and falls when loss or round
 * trip time is high. Receiver reports are gathered until they cover enough packets for a loss
 * figure, then UpdateEstimate runs; it also runs on the owner's periodic tick. Results pass
 * through CapBitrateToThresholds, which applies the receiver's estimate and the configured limits.
 * There is no locking here: BitrateControllerImpl makes its calls under its own lock.
 */
#include "rora/webrtc/modules/bitrate_controller/send_side_bandwidth_estimation.h"

#include <algorithm>

#include "platform/rtc/logging.h"

namespace webrtc {
namespace {
constexpr int64_t kBweIncreaseIntervalMs = 1000;
constexpr int64_t kBweDecreaseIntervalMs = 300;
constexpr int64_t kStartPhaseMs = 2000;
constexpr int kLimitNumPackets = 20;
constexpr uint32_t kMinBitrateBps = 10000;
constexpr uint32_t kDefaultMaxBitrateBps = 1000000000;
constexpr int64_t kLowBitrateLogPeriodMs = 10000;
}  // namespace

void SendSideBandwidthEstimation::SetSendBitrate(int bitrate, int64_t now_ms) {
  bitrate_ = static_cast<uint32_t>(std::max(bitrate, 0));
  // Without a report time UpdateEstimate skips the loss-based step, so the rate set here is not
  // moved by loss figures from before it.
  time_last_receiver_block_ms_ = -1;
  min_bitrate_history_.clear();
  min_bitrate_history_.emplace_back(now_ms, bitrate_);
}

void SendSideBandwidthEstimation::SetMinMaxBitrate(int min_bitrate, int max_bitrate) {
  // Both limits stay ordered and at or above 10000: a minimum of 0 with a maximum of 5000 gives
  // 10000 for both. A maximum of 0 or less means the default one.
  min_bitrate_configured_ = std::max<uint32_t>(std::max(min_bitrate, 0), kMinBitrateBps);
  if (max_bitrate > 0) {
    max_bitrate_configured_ = std::max<uint32_t>(min_bitrate_configured_, max_bitrate);
  } else {
    max_bitrate_configured_ = kDefaultMaxBitrateBps;
  }
}

void SendSideBandwidthEstimation::CurrentEstimate(int* bitrate, uint8_t* loss, int64_t* rtt) const {
  *bitrate = static_cast<int>(bitrate_);
  *loss = last_fraction_loss_;
  *rtt = last_round_trip_time_ms_;
}

void SendSideBandwidthEstimation::UpdateReceiverEstimate(int64_t now_ms, uint32_t bandwidth) {
  bwe_incoming_ = bandwidth;
  // Here a new estimate can only cap the rate. A higher one takes effect in UpdateEstimate, at
  // once in the start phase or by steps later.
  bitrate_ = CapBitrateToThresholds(now_ms, bitrate_);
}

void SendSideBandwidthEstimation::SetLossThresholds(int low_loss, int high_loss, int low_rtt_ms, int high_rtt_ms) {
  // A loss threshold of 0 or less keeps the former value, while a round trip threshold of 0
  // switches its check off.
  if (low_loss > 0) low_loss_threshold_ = low_loss;
  if (high_loss > 0) high_loss_threshold_ = high_loss;
  low_rtt_threshold_ms_ = low_rtt_ms;
  high_rtt_threshold_ms_ = high_rtt_ms;
}

void SendSideBandwidthEstimation::SetFastStart(int threshold_kbps, int percent) {
  fast_start_threshold_kbps_ = threshold_kbps;
  fast_start_percent_ = percent;
}

void SendSideBandwidthEstimation::UpdateReceiverBlock(uint8_t fraction_loss, int64_t rtt, int number_of_packets,
                                                      int64_t now_ms) {
  if (first_report_time_ms_ == -1) first_report_time_ms_ = now_ms;
  // A round trip from a bad report is bounded to a minute.
  last_round_trip_time_ms_ = std::clamp<int64_t>(rtt, 0, 60000);
  if (number_of_packets > 0) {
    // Keeps the product below within an int: 255 * 1048576 is 267386880.
    number_of_packets = std::min(number_of_packets, 1 << 20);
    lost_packets_since_last_loss_update_Q8_ += fraction_loss * number_of_packets;
    expected_packets_since_last_loss_update_ += number_of_packets;
    // Too few packets for a loss figure: the counts are kept and the estimate waits. 12 packets at
    // 26 give 312 and return; 10 more without loss make it 312 / 22 = 14.
    if (expected_packets_since_last_loss_update_ < kLimitNumPackets) return;
    // A new loss figure permits one new decrease.
    has_decreased_since_last_fraction_loss_ = false;
    last_fraction_loss_ = static_cast<uint8_t>(
        std::min(lost_packets_since_last_loss_update_Q8_ / expected_packets_since_last_loss_update_, 255));
    lost_packets_since_last_loss_update_Q8_ = 0;
    expected_packets_since_last_loss_update_ = 0;
  }
  time_last_receiver_block_ms_ = now_ms;
  UpdateEstimate(now_ms);
}

void SendSideBandwidthEstimation::UpdateEstimate(int64_t now_ms) {
  // Until two seconds after the first report, and while no loss is known, the rate jumps straight
  // to a higher receiver estimate. The history restarts there so that later growth is not computed
  // from the older, lower rate.
  if (last_fraction_loss_ == 0 && (first_report_time_ms_ == -1 || now_ms - first_report_time_ms_ < kStartPhaseMs) &&
      bwe_incoming_ > bitrate_) {
    bitrate_ = CapBitrateToThresholds(now_ms, bwe_incoming_);
    min_bitrate_history_.clear();
    min_bitrate_history_.emplace_back(now_ms, bitrate_);
    return;
  }
  // Has to come before the increase, which reads the front of the history; the current rate is
  // added here, so it is never empty.
  UpdateMinHistory(now_ms);
  state_ = 0;
  if (time_last_receiver_block_ms_ != -1) {
    // A round trip of 0 counts as not measured and blocks growth.
    const bool rtt_allows_increase =
        last_round_trip_time_ms_ > 0 && (low_rtt_threshold_ms_ == 0 || last_round_trip_time_ms_ <= low_rtt_threshold_ms_);
    if (last_fraction_loss_ <= low_loss_threshold_ && rtt_allows_increase) {
      int percent = 8;
      if (fast_start_threshold_kbps_ * 1000 > 0 && fast_start_percent_ > 0 &&
          bitrate_ < static_cast<uint32_t>(fast_start_threshold_kbps_) * 1000) {
        percent = fast_start_percent_;
      }
      // Growth starts from the lowest rate of the last second, not from the current one, so
      // frequent calls do not compound it. From 300000 the result is 324000 + 1000 = 325000, and
      // it stays there on each call until 300000 leaves the window.
      const uint32_t base = min_bitrate_history_.front().second;
      bitrate_ = static_cast<uint32_t>(static_cast<float>(base) * (percent / 100.0f + 1.0f) + 0.5f) + 1000;
      if (observer_) observer_->OnEstimation(bitrate_, last_fraction_loss_, expected_packets_since_last_loss_update_);
      state_ = 1;
    } else if (last_fraction_loss_ > high_loss_threshold_ ||
               (high_rtt_threshold_ms_ > 0 && last_round_trip_time_ms_ > high_rtt_threshold_ms_)) {
      // At most one decrease per loss figure, and none until 300 ms plus a round trip after the
      // last, so that the effect of a decrease can show in the reports first.
      if (!has_decreased_since_last_fraction_loss_ &&
          now_ms - time_last_decrease_ms_ >= kBweDecreaseIntervalMs + last_round_trip_time_ms_) {
        time_last_decrease_ms_ = now_ms;
        // Cuts by half the loss fraction: a loss of 51 (about 20%) takes 300000 to 300000 * 461 /
        // 512 = 270117.
        bitrate_ = static_cast<uint32_t>((512 - last_fraction_loss_) * static_cast<double>(bitrate_) / 512.0);
        has_decreased_since_last_fraction_loss_ = true;
      }
      state_ = -1;
      if (observer_) observer_->OnEstimation(bitrate_, last_fraction_loss_, expected_packets_since_last_loss_update_);
    }
  }
  bitrate_ = CapBitrateToThresholds(now_ms, bitrate_);
}

void SendSideBandwidthEstimation::UpdateMinHistory(int64_t now_ms) {
  while (!min_bitrate_history_.empty() && now_ms - min_bitrate_history_.front().first >= kBweIncreaseIntervalMs)
    min_bitrate_history_.pop_front();
  // Dropping entries that are not below the current rate keeps the history ascending, with the
  // window's minimum in front. With 300000 and 325000 stored, a rate of 310000 leaves 300000 and
  // 310000.
  while (!min_bitrate_history_.empty() && bitrate_ <= min_bitrate_history_.back().second)
    min_bitrate_history_.pop_back();
  min_bitrate_history_.emplace_back(now_ms, bitrate_);
}

uint32_t SendSideBandwidthEstimation::CapBitrateToThresholds(int64_t now_ms, uint32_t bitrate) {
  // A receiver estimate of 0 means no cap.
  if (bwe_incoming_ > 0 && bitrate > bwe_incoming_) bitrate = bwe_incoming_;
  if (bitrate > max_bitrate_configured_) bitrate = max_bitrate_configured_;
  // Checked last, so the minimum wins over the receiver estimate: an estimate of 50000 with a
  // minimum of 100000 gives 100000.
  if (bitrate < min_bitrate_configured_) {
    if (last_low_bitrate_log_ms_ == -1 || now_ms - last_low_bitrate_log_ms_ > kLowBitrateLogPeriodMs) {
      RTC_LOG_SEV(rtc::LS_WARNING) << "Estimated available bandwidth " << bitrate / 1000
                                   << " kbps is below configured min bitrate " << min_bitrate_configured_ / 1000
                                   << " kbps.";
      last_low_bitrate_log_ms_ = now_ms;
    }
    bitrate = min_bitrate_configured_;
  }
  return bitrate;
}

}  // namespace webrtc
