/*
 * Keeps one send bitrate and moves it as loss reports, round-trip times and the receiver and
 * delay-based estimates arrive. Loss reports lead to UpdateEstimate, which uses LossBasedControl
 * when that is enabled and has statistics, and otherwise compares the last loss fraction with two
 * fixed thresholds. Increases start from the lowest rate of the past second, kept in a small
 * history, so that frequent calls do not compound the growth. UpdateLossStatistics and
 * IncomingPacketFeedbackVector just feed the loss model; the bitrate changes at the next
 * UpdateEstimate.
 */
#include "rora/webrtc/modules/congestion_controller/goog_cc/send_side_bandwidth_estimation.h"

#include <algorithm>
#include <cmath>

#include "platform/rtc/logging.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int64_t kBweIncreaseIntervalMs = 1000;
constexpr int64_t kBweDecreaseIntervalMs = 300;
constexpr int64_t kStartPhaseMs = 2000;
constexpr int64_t kLimitNumPackets = 20;
constexpr int64_t kMaxRtcpFeedbackIntervalMs = 5000;
constexpr uint32_t kDefaultMaxBitrateBps = 1000000000;
constexpr int64_t kLowBitrateLogPeriodMs = 10000;
constexpr int kMinBitrateBps = 8000;

// Weight of a new sample in a moving average whose samples come at uneven intervals. For an 800 ms
// window, an interval of 50 ms gives about 0.06 and one of 1 s about 0.71. A window of 0 or less
// takes the new sample whole.
double ExponentialUpdate(int64_t window_us, int64_t interval_us) {
  if (window_us <= 0) return 1.0;
  return 1.0 - std::exp(-static_cast<double>(interval_us) / static_cast<double>(window_us));
}
}  // namespace

// Restarts the model at the given rate with no remembered loss. The last loss ratio and the
// acknowledged maximum are kept.
void LossBasedControl::Initialize(int64_t bitrate_bps) {
  loss_based_bitrate_ = bitrate_bps;
  average_loss_ = 0;
  average_loss_max_ = 0;
}

// Loss ratio regarded as balanced at a rate; higher rates tolerate less. With exponent 0.5 and a
// balance of 4000, a rate of 500 kbps gives sqrt(0.008), about 0.089.
double LossBasedControl::LossFromBitrate(int64_t bitrate_bps, int64_t balance_bps, double exponent) {
  // Also keeps a zero rate away from the division, since the balances used here are positive.
  if (balance_bps >= bitrate_bps) return 1.0;
  return std::pow(static_cast<double>(balance_bps) / static_cast<double>(bitrate_bps), exponent);
}

// Inverse of LossFromBitrate: the rate at which a given loss is balanced. With exponent 0.5 and a
// balance of 4000, a loss of 0.1 gives 400 kbps.
int64_t LossBasedControl::BitrateFromLoss(double loss, int64_t balance_bps, double exponent) {
  // Almost no loss sets no bound on the rate, and a loss of zero would have no finite power here.
  if (exponent <= 0 || loss < 0.00001) return kPlusInfinity;
  double r = balance_bps * std::pow(loss, -1.0 / exponent);
  // Written as a negated comparison so that NaN also ends here. Beyond this range the conversion
  // to int64_t would be undefined.
  if (!(r < 9.0e18)) return kPlusInfinity;
  return static_cast<int64_t>(std::llround(r));
}

// Growth slows as the round trip gets longer: 1.08 up to 200 ms, 1.05 at 500 ms, 1.02 from 800 ms
// on.
double LossBasedControl::IncreaseFactor(int64_t rtt_us) const {
  const int64_t range = increase_high_rtt_us_ - increase_low_rtt_us_;
  if (range <= 0) return min_increase_factor_;
  int64_t rtt = std::clamp(rtt_us, increase_low_rtt_us_, increase_high_rtt_us_);
  double r = std::clamp(static_cast<double>(rtt - increase_low_rtt_us_) / range, 0.0, 1.0);
  return min_increase_factor_ + (max_increase_factor_ - min_increase_factor_) * (1 - r);
}

void LossBasedControl::UpdateLossStatistics(const std::vector<PacketResult>& packet_results, int64_t at_time_us) {
  // An empty report would divide by zero below and says nothing about loss.
  if (packet_results.empty()) return;
  int64_t lost = 0;
  for (const auto& p : packet_results)
    if (p.receive_time == kPlusInfinity) ++lost;
  last_loss_ratio_ = static_cast<double>(lost) / packet_results.size();
  // The first report has no predecessor, so one second is assumed as its interval.
  const int64_t interval = last_loss_packet_report_ == kPlusInfinity ? 1000000 : at_time_us - last_loss_packet_report_;
  last_loss_packet_report_ = at_time_us;
  // A new report permits one more decrease, subject to the time limit in Update.
  has_decreased_since_last_loss_report_ = false;
  average_loss_ += ExponentialUpdate(loss_window_us_, interval) * (last_loss_ratio_ - average_loss_);
  // The maximum follows a rise at once but falls gradually, so that increases stay held back for a
  // while after a loss peak.
  if (average_loss_ > average_loss_max_) {
    average_loss_max_ = average_loss_;
  } else {
    average_loss_max_ += ExponentialUpdate(loss_max_window_us_, interval) * (average_loss_ - average_loss_max_);
  }
}

// Tracks a decaying maximum of the acknowledged rate. From 1000 kbps, a sample of 500 arriving 200
// ms later lowers it to about 889.
void LossBasedControl::UpdateAcknowledgedBitrate(int64_t acknowledged_bitrate_bps, int64_t at_time_us) {
  const int64_t interval = acknowledged_bitrate_last_update_ == kPlusInfinity
                               ? 1000000
                               : at_time_us - acknowledged_bitrate_last_update_;
  acknowledged_bitrate_last_update_ = at_time_us;
  if (acknowledged_bitrate_bps > acknowledged_bitrate_max_) {
    acknowledged_bitrate_max_ = acknowledged_bitrate_bps;
  } else if (IsFinite(acknowledged_bitrate_max_)) {
    acknowledged_bitrate_max_ = static_cast<int64_t>(
        acknowledged_bitrate_max_ - ExponentialUpdate(acknowledged_rate_max_window_us_, interval) *
                                        (acknowledged_bitrate_max_ - acknowledged_bitrate_bps));
  }
}

// Picks one of increase, decrease or hold by comparing the loss averages with the balanced loss at
// the current rate. At 500 kbps the rate may grow below a loss of about 3.2% and may shrink above
// about 8.9%; in between it holds. UpdateEstimate calls this once loss statistics exist, which the
// report age check relies on.
int64_t LossBasedControl::Update(int64_t at_time_us, int64_t min_bitrate_bps, int64_t wanted_bitrate_bps,
                                 int64_t rtt_us) {
  // Zero means that no rate has been set yet.
  if (loss_based_bitrate_ == 0) loss_based_bitrate_ = wanted_bitrate_bps;
  const double loss_for_increase = average_loss_max_;
  // The lower of the two is used, so one bad report after a clean period, or an old average after
  // a clean report, does not bring the rate down.
  const double loss_for_decrease = std::min(last_loss_ratio_, average_loss_);
  // The first decrease needs no wait. Later ones need a newer loss report and the round trip plus
  // 300 ms, that is 400 ms at a round trip of 100, so that the effect of the last decrease can
  // show up first.
  const bool allow_decrease =
      time_last_decrease_ == kPlusInfinity ||
      (!has_decreased_since_last_loss_report_ && at_time_us - time_last_decrease_ >= rtt_us + decrease_interval_us_);
  const bool report_valid = at_time_us - last_loss_packet_report_ < loss_report_timeout_us_;
  const double exponent = loss_bandwidth_balance_exponent_;
  const double increase_threshold = LossFromBitrate(loss_based_bitrate_, loss_bandwidth_balance_increase_bps_, exponent);
  const double decrease_threshold = LossFromBitrate(loss_based_bitrate_, loss_bandwidth_balance_decrease_bps_, exponent);

  if (report_valid && allow_resets_ &&
      loss_for_increase < LossFromBitrate(loss_based_bitrate_, loss_bandwidth_balance_reset_bps_, exponent)) {
    loss_based_bitrate_ = wanted_bitrate_bps;
  } else if (report_valid && loss_for_increase < increase_threshold) {
    // Grows from the lowest rate of the past second, not from the current one: 300 kbps at a short
    // round trip gives about 325.
    int64_t new_bitrate = static_cast<int64_t>(min_bitrate_bps * IncreaseFactor(rtt_us)) + increase_offset_bps_;
    // Growth stops at the rate that the present loss supports, 1250 kbps at a loss of 2%.
    new_bitrate = std::min(new_bitrate, BitrateFromLoss(loss_for_increase, loss_bandwidth_balance_increase_bps_, exponent));
    // The increase branch must not lower the rate, even if the bound above lies below it.
    loss_based_bitrate_ = std::max(new_bitrate, loss_based_bitrate_);
  } else if (loss_for_decrease > decrease_threshold && allow_decrease && acknowledged_bitrate_max_ > 0) {
    // The decrease backs off to what the receiver acknowledged. Before any throughput was measured
    // there is nothing to back off to: the loss floor alone would take a call whose first
    // feedback reports loss down to a few kbit/s, from where the increase needs most of a minute.
    int64_t floor = BitrateFromLoss(loss_for_decrease, loss_bandwidth_balance_decrease_bps_, exponent);
    int64_t decreased = static_cast<int64_t>(std::llround(acknowledged_bitrate_max_ * decrease_factor_));
    // With 400 kbps acknowledged and a loss of 20%, the candidates are 396 and 100 kbps, so 396 is
    // taken. It is applied just when it is lower than the present rate.
    int64_t new_bitrate = std::max(decreased, floor);
    if (new_bitrate < loss_based_bitrate_) {
      time_last_decrease_ = at_time_us;
      loss_based_bitrate_ = new_bitrate;
      has_decreased_since_last_loss_report_ = true;
    }
  }
  return loss_based_bitrate_;
}

SendSideBandwidthEstimation::SendSideBandwidthEstimation(RtcEventLog* event_log)
    : min_bitrate_configured_(kMinBitrateBps), max_bitrate_configured_(kDefaultMaxBitrateBps), event_log_(event_log) {}

SendSideBandwidthEstimation::~SendSideBandwidthEstimation() = default;

// The minimum is set first because the maximum is raised to at least that value. The send rate
// comes last so that it is capped by the new limits.
void SendSideBandwidthEstimation::SetBitrates(int send_bitrate, int min_bitrate, int max_bitrate, int64_t now_ms) {
  min_bitrate_configured_ = static_cast<uint32_t>(std::max(min_bitrate, kMinBitrateBps));
  if (max_bitrate > 0) {
    max_bitrate_configured_ = std::max<uint32_t>(min_bitrate_configured_, max_bitrate);
  } else {
    max_bitrate_configured_ = kDefaultMaxBitrateBps;
  }
  if (send_bitrate > 0) SetSendBitrate(send_bitrate, now_ms);
}

void SendSideBandwidthEstimation::SetSendBitrate(int bitrate, int64_t now_ms) {
  // An older delay-based estimate would otherwise cap the rate that is being set.
  delay_based_bitrate_bps_ = 0;
  CapBitrateToThresholds(now_ms, bitrate > 0 ? static_cast<uint32_t>(bitrate) : 0);
  // Older rates would otherwise serve as the base of the next increase.
  min_bitrate_history_.clear();
}

void SendSideBandwidthEstimation::CurrentEstimate(int* bitrate, uint8_t* loss, int64_t* rtt) const {
  *bitrate = static_cast<int>(current_bitrate_bps_);
  *loss = last_fraction_loss_;
  *rtt = last_round_trip_time_ms_;
}

// Takes effect at once, but as a cap: the current rate can fall to it, while a higher value merely
// leaves room for later increases.
void SendSideBandwidthEstimation::UpdateReceiverEstimate(int64_t now_ms, uint32_t bandwidth) {
  bwe_incoming_ = bandwidth;
  CapBitrateToThresholds(now_ms, current_bitrate_bps_);
}

void SendSideBandwidthEstimation::UpdateDelayBasedEstimate(int64_t now_ms, uint32_t bitrate_bps) {
  delay_based_bitrate_bps_ = bitrate_bps;
  CapBitrateToThresholds(now_ms, current_bitrate_bps_);
}

void SendSideBandwidthEstimation::UpdateRtt(int64_t rtt, int64_t /*now_ms*/) {
  // A value of 0 or less is ignored and the last known round trip stays in use.
  if (rtt > 0) last_round_trip_time_ms_ = rtt;
}

void SendSideBandwidthEstimation::UpdatePacketsLost(int packets_lost, int number_of_packets, int64_t now_ms) {
  last_feedback_ms_ = now_ms;
  if (first_report_time_ms_ == -1) first_report_time_ms_ = now_ms;
  if (number_of_packets > 0) {
    // Counts from the network are bounded so the sums cannot overflow.
    number_of_packets = std::min(number_of_packets, 1 << 20);
    packets_lost = std::clamp(packets_lost, 0, number_of_packets);
    lost_packets_since_last_loss_update_ += packets_lost;
    expected_packets_since_last_loss_update_ += number_of_packets;
    // Small reports are summed until they cover 20 packets, because one loss among a few packets
    // would look like a high loss rate.
    if (expected_packets_since_last_loss_update_ < kLimitNumPackets) return;
    has_decreased_since_last_fraction_loss_ = false;
    int64_t lost_q8 = static_cast<int64_t>(lost_packets_since_last_loss_update_) << 8;
    // The fraction is in 256ths: 3 lost of 25 gives 768 / 25 = 30, about 11.7%. Losing all packets
    // would give 256, which does not fit in a byte, hence the bound of 255.
    last_fraction_loss_ = static_cast<uint8_t>(std::min<int64_t>(lost_q8 / expected_packets_since_last_loss_update_, 255));
    lost_packets_since_last_loss_update_ = 0;
    expected_packets_since_last_loss_update_ = 0;
    last_packet_report_ms_ = now_ms;
    UpdateEstimate(now_ms);
  }
}

void SendSideBandwidthEstimation::OnPacketLossRate(float loss_rate, int64_t now_ms) {
  if (first_report_time_ms_ == -1) first_report_time_ms_ = now_ms;
  last_feedback_ms_ = now_ms;
  has_decreased_since_last_fraction_loss_ = false;
  last_packet_report_ms_ = now_ms;
  // A rate outside 0..1 (or NaN) from a bad report is bounded.
  float bounded = std::isnan(loss_rate) ? 0.0f : std::clamp(loss_rate, 0.0f, 1.0f);
  last_fraction_loss_ = static_cast<uint8_t>(bounded * 255.0);
  UpdateEstimate(now_ms);
}

// Recomputes the rate from the stored loss state, so it may also be called without a new report.
void SendSideBandwidthEstimation::UpdateEstimate(int64_t now_ms) {
  // In the first two seconds after the first report, and before it, a lossless call may jump
  // straight to the highest known estimate. This avoids a slow climb by 8% steps from a low start
  // rate.
  if (last_fraction_loss_ == 0 && (first_report_time_ms_ == -1 || now_ms - first_report_time_ms_ < kStartPhaseMs)) {
    uint32_t prev_bitrate = current_bitrate_bps_;
    uint32_t new_bitrate = std::max({bwe_incoming_, current_bitrate_bps_, delay_based_bitrate_bps_});
    if (loss_based_control_.enabled()) loss_based_control_.Initialize(new_bitrate);
    if (new_bitrate != prev_bitrate) {
      min_bitrate_history_.clear();
      min_bitrate_history_.emplace_back(now_ms, loss_based_control_.enabled() ? new_bitrate : current_bitrate_bps_);
      CapBitrateToThresholds(now_ms, new_bitrate);
      return;
    }
  }
  UpdateMinHistory(now_ms);
  // Without a loss report there is no ground for raising or lowering, but the caps may have
  // changed and are applied again.
  if (last_packet_report_ms_ == -1) {
    RTC_LOG_SEV(rtc::LS_VERBOSE) << "No RtcpReceiverReport received, keep constant bitrate !!!";
    CapBitrateToThresholds(now_ms, current_bitrate_bps_);
    return;
  }
  const uint32_t history_front = min_bitrate_history_.empty() ? current_bitrate_bps_ : min_bitrate_history_.front().second;
  if (loss_based_control_.enabled() && loss_based_control_.has_loss_statistics()) {
    // The model works in microseconds, whereas this class keeps milliseconds.
    int64_t estimate = loss_based_control_.Update(now_ms * 1000, history_front, delay_based_bitrate_bps_,
                                                  last_round_trip_time_ms_ * 1000);
    int64_t upper = max_bitrate_configured_;
    if (delay_based_bitrate_bps_ > 0) upper = std::min<int64_t>(upper, delay_based_bitrate_bps_);
    int64_t bitrate = std::min(estimate, upper);
    // Applied last, so the configured minimum wins over both upper bounds.
    if (bitrate < min_bitrate_configured_) bitrate = min_bitrate_configured_;
    current_bitrate_bps_ = static_cast<uint32_t>(bitrate);
    return;
  }
  uint32_t new_bitrate = current_bitrate_bps_;
  const double time_since_packet_report_ms = static_cast<double>(now_ms - last_packet_report_ms_);
  // A report stays usable for 6 seconds. After that the rate holds, apart from the caps.
  if (time_since_packet_report_ms < 1.2 * kMaxRtcpFeedbackIntervalMs) {
    const float loss = last_fraction_loss_ / 256.0f;
    if (current_bitrate_bps_ < bitrate_threshold_bps_ || loss <= low_loss_threshold_) {
      // Adds 8%, rounded, plus 1 kbps so that very low rates also move: 300 kbps becomes 325.
      // Repeated calls within a second share the same base and so do not stack up.
      new_bitrate = static_cast<uint32_t>(history_front * 1.08 + 0.5);
      new_bitrate += 1000;
    } else if (current_bitrate_bps_ > bitrate_threshold_bps_) {
      if (loss <= high_loss_threshold_) {
        // Loss between the thresholds holds the rate.
      } else if (!has_decreased_since_last_fraction_loss_ &&
                 (now_ms - time_last_decrease_ms_) >= (kBweDecreaseIntervalMs + last_round_trip_time_ms_)) {
        time_last_decrease_ms_ = now_ms;
        // Cuts by half the loss fraction. For a fraction of 30 the factor is 482 / 512, which
        // takes 1000 kbps to about 941.
        new_bitrate = static_cast<uint32_t>((current_bitrate_bps_ * static_cast<double>(512 - last_fraction_loss_)) / 512.0);
        has_decreased_since_last_fraction_loss_ = true;
      }
    }
  }
  CapBitrateToThresholds(now_ms, new_bitrate);
}

// Keeps a queue whose rates rise from front to back, so the front is the minimum of the past
// second without a search.
void SendSideBandwidthEstimation::UpdateMinHistory(int64_t now_ms) {
  while (!min_bitrate_history_.empty() && now_ms - min_bitrate_history_.front().first + 1 > kBweIncreaseIntervalMs) {
    min_bitrate_history_.pop_front();
  }
  // Older entries that are not lower than the current rate can no longer be the minimum. With 300
  // and 310 stored, a current rate of 305 removes 310 and leaves 300, 305.
  while (!min_bitrate_history_.empty() && current_bitrate_bps_ <= min_bitrate_history_.back().second) {
    min_bitrate_history_.pop_back();
  }
  min_bitrate_history_.emplace_back(now_ms, current_bitrate_bps_);
}

void SendSideBandwidthEstimation::IncomingPacketFeedbackVector(std::optional<uint32_t> acknowledged_bitrate,
                                                               int64_t at_time_us) {
  if (acknowledged_bitrate && loss_based_control_.enabled())
    loss_based_control_.UpdateAcknowledgedBitrate(*acknowledged_bitrate, at_time_us);
}

void SendSideBandwidthEstimation::UpdateLossStatistics(const TransportPacketsFeedback& report) {
  if (loss_based_control_.enabled())
    loss_based_control_.UpdateLossStatistics(report.packet_feedbacks, report.feedback_time);
}

// Stores the current rate after applying the limits. The minimum is checked after the upper
// limits, so it prevails when an estimate lies below it.
void SendSideBandwidthEstimation::CapBitrateToThresholds(int64_t now_ms, uint32_t bitrate_bps) {
  if (bwe_incoming_ > 0 && bitrate_bps > bwe_incoming_) bitrate_bps = bwe_incoming_;
  if (delay_based_bitrate_bps_ > 0 && bitrate_bps > delay_based_bitrate_bps_) bitrate_bps = delay_based_bitrate_bps_;
  if (bitrate_bps > max_bitrate_configured_) bitrate_bps = max_bitrate_configured_;
  if (bitrate_bps < min_bitrate_configured_) {
    // The warning is repeated at most about every 10 seconds, since this runs on each update.
    if (last_low_bitrate_log_ms_ == -1 || now_ms - last_low_bitrate_log_ms_ > kLowBitrateLogPeriodMs) {
      RTC_LOG_SEV(rtc::LS_WARNING) << "Estimated available bandwidth " << bitrate_bps / 1000
                                   << " kbps is below configured min bitrate " << min_bitrate_configured_ / 1000
                                   << " kbps.";
      last_low_bitrate_log_ms_ = now_ms;
    }
    bitrate_bps = min_bitrate_configured_;
  }
  current_bitrate_bps_ = bitrate_bps;
}

}  // namespace cc
}  // namespace webrtc
