#include "rora/webrtc/modules/congestion_controller/goog_cc/delay_based_bwe.h"

#include "platform/rtc/logging.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int64_t kStreamTimeOutMs = 2000;
constexpr int kTimestampGroupLengthMs = 5;
constexpr int kAbsSendTimeFraction = 18;
constexpr int kAbsSendTimeInterArrivalUpshift = 8;
constexpr int kInterArrivalShift = kAbsSendTimeFraction + kAbsSendTimeInterArrivalUpshift;
constexpr double kTimestampToMs = 1000.0 / static_cast<double>(1 << kInterArrivalShift);
constexpr uint32_t kTimestampGroupTicks = (kTimestampGroupLengthMs << kInterArrivalShift) / 1000;
constexpr int kMaxConsecutiveFailedLookups = 5;
}  // namespace

DelayBasedBwe::DelayBasedBwe(RtcEventLog* event_log)
    : event_log_(event_log),
      delay_detector_(std::make_unique<TrendlineEstimator>(trendline_window_size_, trendline_smoothing_coeff_,
                                                           trendline_threshold_gain_)),
      probe_bitrate_estimator_(event_log) {
  RTC_LOG_SEV(rtc::LS_INFO) << "Using Trendline filter for delay change estimation with window size "
                            << trendline_window_size_;
}

DelayBasedBwe::~DelayBasedBwe() = default;

DelayBasedBwe::Result DelayBasedBwe::IncomingPacketFeedbackVector(const std::vector<PacketFeedback>& packets,
                                                                  std::optional<uint32_t> acked_bitrate_bps,
                                                                  int64_t at_time_ms) {
  if (packets.empty()) {
    uint64_t unlogged = 0;
    if (late_feedback_log_.note(at_time_ms, unlogged)) {
      RTC_LOG_SEV(rtc::LS_WARNING) << "Very late feedback received." << rora::RefusalLog::unloggedSuffix(unlogged);
    }
    return Result();
  }
  bool delayed_feedback = true;
  bool recovered_from_overuse = false;
  BandwidthUsage prev_detector_state = delay_detector_->State();
  for (const auto& packet : packets) {
    if (packet.send_time_ms < 0) continue;
    delayed_feedback = false;
    IncomingPacketFeedback(packet, at_time_ms);
    if (prev_detector_state == BandwidthUsage::kBwUnderusing && delay_detector_->State() == BandwidthUsage::kBwNormal)
      recovered_from_overuse = true;
    prev_detector_state = delay_detector_->State();
  }
  if (delayed_feedback) {
    ++consecutive_delayed_feedbacks_;
    if (consecutive_delayed_feedbacks_ >= kMaxConsecutiveFailedLookups) {
      consecutive_delayed_feedbacks_ = 0;
      rate_control_.SetEstimate(rate_control_.LatestEstimate() / 2, packets.back().arrival_time_ms);
      Result result;
      result.updated = true;
      result.probe = false;
      result.target_bitrate_bps = rate_control_.LatestEstimate();
      RTC_LOG_SEV(rtc::LS_WARNING) << "Long feedback delay detected, reducing BWE to " << result.target_bitrate_bps;
      return result;
    }
    return Result();
  }
  consecutive_delayed_feedbacks_ = 0;
  return MaybeUpdateEstimate(acked_bitrate_bps, recovered_from_overuse, at_time_ms);
}

void DelayBasedBwe::IncomingPacketFeedback(const PacketFeedback& packet, int64_t at_time_ms) {
  if (last_seen_packet_ms_ == -1 || at_time_ms - last_seen_packet_ms_ > kStreamTimeOutMs) {
    inter_arrival_ = std::make_unique<InterArrival>(kTimestampGroupTicks, kTimestampToMs, true);
    delay_detector_ = std::make_unique<TrendlineEstimator>(trendline_window_size_, trendline_smoothing_coeff_,
                                                           trendline_threshold_gain_);
  }
  last_seen_packet_ms_ = at_time_ms;

  uint32_t send_time_24bits =
      static_cast<uint32_t>(((static_cast<uint64_t>(packet.send_time_ms) << kAbsSendTimeFraction) + 500) / 1000) &
      0x00FFFFFF;
  uint32_t timestamp = send_time_24bits << kAbsSendTimeInterArrivalUpshift;

  uint32_t ts_delta = 0;
  int64_t t_delta = 0;
  int size_delta = 0;
  if (inter_arrival_->ComputeDeltas(timestamp, packet.arrival_time_ms, at_time_ms, packet.payload_size, &ts_delta,
                                    &t_delta, &size_delta)) {
    double ts_delta_ms = (1000.0 * ts_delta) / (1 << kInterArrivalShift);
    delay_detector_->Update(static_cast<double>(t_delta), ts_delta_ms, packet.arrival_time_ms);
  }
  if (packet.pacing_info.probe_cluster_id != PacedPacketInfo::kNotAProbe)
    probe_bitrate_estimator_.HandleProbeAndEstimateBitrate(packet);
}

DelayBasedBwe::Result DelayBasedBwe::MaybeUpdateEstimate(std::optional<uint32_t> acked_bitrate_bps,
                                                         bool recovered_from_overuse, int64_t at_time_ms) {
  Result result;
  const int64_t now_ms = at_time_ms;
  std::optional<int> probe_bitrate_bps = probe_bitrate_estimator_.FetchAndResetLastEstimatedBitrateBps();
  if (delay_detector_->State() == BandwidthUsage::kBwOverusing) {
    if (acked_bitrate_bps && rate_control_.TimeToReduceFurther(now_ms, *acked_bitrate_bps)) {
      result.updated = UpdateEstimate(now_ms, acked_bitrate_bps, &result.target_bitrate_bps);
    } else if (!acked_bitrate_bps && rate_control_.ValidEstimate() &&
               rate_control_.TimeToReduceFurther(now_ms, rate_control_.LatestEstimate() / 2 - 1)) {
      rate_control_.SetEstimate(rate_control_.LatestEstimate() / 2, now_ms);
      result.updated = true;
      result.probe = false;
      result.target_bitrate_bps = rate_control_.LatestEstimate();
    }
  } else {
    if (probe_bitrate_bps && *probe_bitrate_bps > 0) {
      result.probe = true;
      result.updated = true;
      result.target_bitrate_bps = *probe_bitrate_bps;
      rate_control_.SetEstimate(*probe_bitrate_bps, now_ms);
    } else {
      result.updated = UpdateEstimate(now_ms, acked_bitrate_bps, &result.target_bitrate_bps);
      result.recovered_from_overuse = recovered_from_overuse;
    }
  }
  return result;
}

bool DelayBasedBwe::UpdateEstimate(int64_t now_ms, std::optional<uint32_t> acked_bitrate_bps,
                                   uint32_t* target_bitrate_bps) {
  const RateControlInput input(delay_detector_->State(), acked_bitrate_bps);
  *target_bitrate_bps = rate_control_.Update(&input, now_ms);
  return rate_control_.ValidEstimate();
}

bool DelayBasedBwe::LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const {
  if (!rate_control_.ValidEstimate()) return false;
  *ssrcs = {};
  *bitrate_bps = rate_control_.LatestEstimate();
  return true;
}

void DelayBasedBwe::SetStartBitrate(int start_bitrate_bps) {
  RTC_LOG_SEV(rtc::LS_INFO) << "BWE Setting start bitrate to: " << start_bitrate_bps;
  rate_control_.SetStartBitrate(start_bitrate_bps);
}

}  // namespace cc
}  // namespace webrtc
