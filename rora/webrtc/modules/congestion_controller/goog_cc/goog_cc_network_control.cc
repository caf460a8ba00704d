#include "rora/webrtc/modules/congestion_controller/goog_cc/goog_cc_network_control.h"

#include <algorithm>
#include <cmath>

#include "platform/rtc/logging.h"
#include "rora/common/stage_trace.h"

namespace webrtc {
namespace cc {
namespace webrtc_cc {
namespace {
constexpr int64_t kPacerTimeWindowUs = 1000000;

void ClampBitrates(int64_t* start, int64_t* min, int64_t* max) {
  if (*min < GoogCcNetworkController::kMinBitrateBps) *min = GoogCcNetworkController::kMinBitrateBps;
  if (*max > 0) *max = std::max(*min, *max);
  if (*start > 0) *start = std::max(*min, *start);
}

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::vector<PacketFeedback> ReceivedPacketFeedbackVector(const TransportPacketsFeedback& report) {
  std::vector<PacketFeedback> out;
  const int64_t feedback_ms = UsToMs(report.feedback_time);
  for (const auto& r : report.packet_feedbacks) {
    if (!IsFinite(r.receive_time)) continue;
    PacketFeedback pf;
    pf.arrival_time_ms = UsToMs(r.receive_time);
    pf.creation_time_ms = feedback_ms;
    if (r.sent_packet) {
      pf.payload_size = static_cast<uint32_t>(std::clamp<int64_t>(r.sent_packet->size, 0, UINT32_MAX));
      pf.pacing_info = r.sent_packet->pacing_info;
      pf.send_time_ms = UsToMs(r.sent_packet->send_time);
    } else {
      pf.send_time_ms = -1;
    }
    out.push_back(pf);
  }
  return out;
}
}  // namespace

GoogCcNetworkController::GoogCcNetworkController(RtcEventLog* event_log, NetworkControllerConfig config,
                                                 bool loss_based_control)
    : event_log_(event_log),
      loss_based_control_(loss_based_control),
      probe_controller_(std::make_unique<ProbeController>()),
      bandwidth_estimation_(std::make_unique<SendSideBandwidthEstimation>(event_log)),
      alr_detector_(std::make_unique<AlrDetector>(event_log)),
      delay_based_bwe_(std::make_unique<DelayBasedBwe>(event_log)),
      acknowledged_bitrate_estimator_(std::make_unique<AcknowledgedBitrateEstimator>()),
      last_bandwidth_(config.starting_bandwidth),
      padding_cap_(config.starting_bandwidth) {
  if (!loss_based_control_) bandwidth_estimation_->SetNewLossControl(false);
  delay_based_bwe_->SetMinBitrate(kMinBitrateBps);
  UpdateBitrateConstraints(config.constraints, config.starting_bandwidth);
  OnStreamsConfig(config.stream_based_config);
  UpdateCongestionWindowType(use_goog_congestion_window_);
}

GoogCcNetworkController::~GoogCcNetworkController() {
  congestion_window_.reset();
  acknowledged_bitrate_estimator_.reset();
  delay_based_bwe_.reset();
  alr_detector_.reset();
  bandwidth_estimation_.reset();
  probe_controller_.reset();
}

NetworkControlUpdate GoogCcNetworkController::OnNetworkAvailability(NetworkAvailability msg) {
  probe_controller_->OnNetworkAvailability(msg.network_available, UsToMs(msg.at_time));
  return NetworkControlUpdate();
}

NetworkControlUpdate GoogCcNetworkController::OnNetworkRouteChange(NetworkRouteChange msg) {
  // Nothing reports route changes in this system; a new route starts the estimators afresh.
  int64_t at_ms = UsToMs(msg.at_time);
  probe_controller_ = std::make_unique<ProbeController>();
  acknowledged_bitrate_estimator_ = std::make_unique<AcknowledgedBitrateEstimator>();
  delay_based_bwe_ = std::make_unique<DelayBasedBwe>(event_log_);
  delay_based_bwe_->SetMinBitrate(kMinBitrateBps);
  UpdateBitrateConstraints(msg.constraints, msg.starting_rate);
  if (congestion_window_enabled_) UpdateCongestionWindowType(use_goog_congestion_window_);
  (void)at_ms;
  return MaybeTriggerOnNetworkChanged(msg.at_time);
}

NetworkControlUpdate GoogCcNetworkController::OnProcessInterval(ProcessInterval msg) {
  const int64_t at_ms = UsToMs(msg.at_time);
  bandwidth_estimation_->UpdateEstimate(at_ms);
  probe_controller_->SetAlrStartTimeMs(alr_detector_->GetApplicationLimitedRegionStartTime());
  probe_controller_->Process(at_ms);
  NetworkControlUpdate update = MaybeTriggerOnNetworkChanged(msg.at_time);
  for (const auto& probe : probe_controller_->GetAndResetPendingProbes()) update.probe_cluster_configs.push_back(probe);
  if (msg.last_target_rate != padding_cap_) {
    padding_cap_ = msg.last_target_rate;
    update.pacer_config = GetPacingRates(msg.at_time);
  }
  return update;
}

NetworkControlUpdate GoogCcNetworkController::OnRemoteBitrateReport(RemoteBitrateReport msg) {
  // A report outside 0..int32 (or infinite) is bounded before it reaches the estimate.
  int64_t bw = IsFinite(msg.bandwidth) ? std::clamp<int64_t>(msg.bandwidth, 0, INT32_MAX) : INT32_MAX;
  bandwidth_estimation_->UpdateReceiverEstimate(UsToMs(msg.receive_time), static_cast<uint32_t>(bw));
  return NetworkControlUpdate();
}

NetworkControlUpdate GoogCcNetworkController::OnRoundTripTimeUpdate(RoundTripTimeUpdate msg) {
  if (!IsFinite(msg.round_trip_time)) return NetworkControlUpdate();
  int64_t rtt_ms = std::clamp<int64_t>(UsToMs(msg.round_trip_time), 0, 60000);
  if (msg.smoothed) {
    delay_based_bwe_->OnRttUpdate(rtt_ms);
  } else {
    bandwidth_estimation_->UpdateRtt(rtt_ms, UsToMs(msg.receive_time));
  }
  return NetworkControlUpdate();
}

NetworkControlUpdate GoogCcNetworkController::OnSentPacket(SentPacketInfo sent_packet) {
  alr_detector_->OnBytesSent(static_cast<size_t>(std::max<int64_t>(sent_packet.size, 0)), UsToMs(sent_packet.send_time));
  if (congestion_window_) congestion_window_->OnSentPacket(sent_packet);
  return NetworkControlUpdate();
}

NetworkControlUpdate GoogCcNetworkController::OnStreamsConfig(StreamsConfig msg) {
  NetworkControlUpdate update;
  UpdateCongestionWindowType(msg.use_goog_congestion_window);
  if (msg.cwnd_ms != 0) {
    if (!congestion_window_enabled_) {
      congestion_window_enabled_ = true;
      UpdateCongestionWindowType(msg.use_goog_congestion_window);
    }
    if (congestion_window_) congestion_window_->SetCwndMs(static_cast<uint32_t>(msg.cwnd_ms));
  } else {
    congestion_window_enabled_ = false;
    congestion_window_.reset();
    RTC_LOG_SEV(rtc::LS_INFO) << "SetCwndMs = 0, DISABLE congestion windows experiment!";
  }
  probe_controller_->EnablePeriodicAlrProbing(msg.requests_alr_probing);
  if (msg.max_total_allocated_bitrate && *msg.max_total_allocated_bitrate != max_total_allocated_bitrate_) {
    probe_controller_->OnMaxTotalAllocatedBitrate(*msg.max_total_allocated_bitrate, UsToMs(msg.at_time));
    max_total_allocated_bitrate_ = *msg.max_total_allocated_bitrate;
  }
  bool pacing_changed = false;
  if (msg.pacing_factor && *msg.pacing_factor != pacing_factor_) {
    pacing_factor_ = *msg.pacing_factor;
    RTC_LOG_SEV(rtc::LS_INFO) << "SetPacingFactor = " << pacing_factor_;
    pacing_changed = true;
  }
  if (msg.min_pacing_rate && *msg.min_pacing_rate != min_pacing_rate_) {
    min_pacing_rate_ = *msg.min_pacing_rate;
    pacing_changed = true;
  }
  if (msg.max_padding_rate && *msg.max_padding_rate != max_padding_rate_) {
    max_padding_rate_ = *msg.max_padding_rate;
    pacing_changed = true;
  }
  if (pacing_changed) update.pacer_config = GetPacingRates(msg.at_time);
  return update;
}

NetworkControlUpdate GoogCcNetworkController::OnTargetRateConstraints(TargetRateConstraints constraints,
                                                                      std::optional<int64_t> starting_rate) {
  UpdateBitrateConstraints(constraints, starting_rate);
  return MaybeTriggerOnNetworkChanged(constraints.at_time);
}

void GoogCcNetworkController::UpdateBitrateConstraints(TargetRateConstraints constraints,
                                                       std::optional<int64_t> starting_rate) {
  int64_t min_bitrate_bps =
      constraints.min_data_rate && IsFinite(*constraints.min_data_rate) ? *constraints.min_data_rate : 0;
  int64_t max_bitrate_bps =
      constraints.max_data_rate && IsFinite(*constraints.max_data_rate) ? *constraints.max_data_rate : -1;
  int64_t start_bitrate_bps = starting_rate && IsFinite(*starting_rate) ? *starting_rate : -1;
  ClampBitrates(&start_bitrate_bps, &min_bitrate_bps, &max_bitrate_bps);
  const int64_t at_ms = IsFinite(constraints.at_time) ? UsToMs(constraints.at_time) : 0;
  probe_controller_->SetBitrates(min_bitrate_bps, start_bitrate_bps, max_bitrate_bps, at_ms);
  bandwidth_estimation_->SetBitrates(ClampToInt32(start_bitrate_bps), ClampToInt32(min_bitrate_bps),
                                     ClampToInt32(max_bitrate_bps), at_ms);
  if (start_bitrate_bps > 0) {
    delay_based_bwe_->SetStartBitrate(ClampToInt32(start_bitrate_bps));
    last_bandwidth_ = start_bitrate_bps;
    padding_cap_ = start_bitrate_bps;
  }
  delay_based_bwe_->SetMinBitrate(ClampToInt32(min_bitrate_bps));
}

NetworkControlUpdate GoogCcNetworkController::OnPacketLossRate(float loss_rate, int64_t time_ms) {
  bandwidth_estimation_->OnPacketLossRate(loss_rate, time_ms);
  return NetworkControlUpdate();
}

NetworkControlUpdate GoogCcNetworkController::OnTransportLossReport(TransportLossReport msg) {
  // Counts from receiver reports are bounded to the int range of the estimate. The packets of the
  // interval are lost + received even when the lost delta is negative (the cumulative loss falls
  // after duplicates); the estimate then counts no loss among them.
  int64_t lost = std::clamp<int64_t>(msg.packets_lost_delta, -(1 << 20), 1 << 20);
  int64_t received = std::clamp<int64_t>(msg.packets_received_delta, 0, 1 << 20);
  bandwidth_estimation_->UpdatePacketsLost(static_cast<int>(lost), static_cast<int>(lost + received),
                                           UsToMs(msg.receive_time));
  return NetworkControlUpdate();
}

NetworkControlUpdate GoogCcNetworkController::OnTransportPacketsFeedback(TransportPacketsFeedback report) {
  const int64_t feedback_ms = UsToMs(report.feedback_time);
  std::vector<PacketFeedback> received = ReceivedPacketFeedbackVector(report);
  std::optional<int64_t> alr_start_time = alr_detector_->GetApplicationLimitedRegionStartTime();
  if (previously_in_alr_ && !alr_start_time) {
    acknowledged_bitrate_estimator_->SetAlrEndedTimeMs(feedback_ms);
    probe_controller_->SetAlrEndedTimeMs(feedback_ms);
  }
  previously_in_alr_ = alr_start_time.has_value();
  acknowledged_bitrate_estimator_->IncomingPacketFeedbackVector(received);
  if (loss_based_control_) {
    bandwidth_estimation_->IncomingPacketFeedbackVector(acknowledged_bitrate_estimator_->bitrate_bps(),
                                                        report.feedback_time);
    bandwidth_estimation_->UpdateLossStatistics(report);
  }

  DelayBasedBwe::Result result = delay_based_bwe_->IncomingPacketFeedbackVector(
      received, acknowledged_bitrate_estimator_->bitrate_bps(), feedback_ms);
  NetworkControlUpdate update;
  if (rora::stageTraceEnabled()) {
    if (acknowledged_bitrate_estimator_->bitrate_bps())
      rora::noteStage("acked_kbps", *acknowledged_bitrate_estimator_->bitrate_bps() / 1000);
    if (result.updated) rora::noteStage("delay_bwe_kbps", result.target_bitrate_bps / 1000);
  }
  if (result.updated) {
    if (result.probe) bandwidth_estimation_->SetSendBitrate(static_cast<int>(result.target_bitrate_bps), feedback_ms);
    bandwidth_estimation_->UpdateDelayBasedEstimate(feedback_ms, result.target_bitrate_bps);
    update = MaybeTriggerOnNetworkChanged(report.feedback_time);
  }
  if (result.recovered_from_overuse) {
    probe_controller_->SetAlrStartTimeMs(alr_start_time);
    probe_controller_->RequestProbe(feedback_ms);
  }
  if (congestion_window_) {
    congestion_window_->OnTransportPacketsFeedback(report);
    update.congestion_window = congestion_window_->GetCongestionWindow();
  }
  // Probe clusters decided inside the feedback leave with the next tick.
  return update;
}

void GoogCcNetworkController::SetNewLossControl(bool enable) {
  // The meeting form has no loss-based control to switch.
  if (!loss_based_control_) return;
  bandwidth_estimation_->SetNewLossControl(enable);
}

void GoogCcNetworkController::UpdateCongestionWindowType(bool use_goog_congestion_window) {
  if (!congestion_window_enabled_) return;
  // Only the basic window exists; the other kind falls back to it.
  congestion_window_ = std::make_unique<BasicCongestionWindow>(bandwidth_estimation_.get());
  use_goog_congestion_window_ = use_goog_congestion_window;
}

NetworkControlUpdate GoogCcNetworkController::MaybeTriggerOnNetworkChanged(int64_t at_time) {
  int32_t estimated_bitrate_bps = 0;
  uint8_t fraction_loss = 0;
  int64_t rtt_ms = 0;
  int bitrate = 0;
  bandwidth_estimation_->CurrentEstimate(&bitrate, &fraction_loss, &rtt_ms);
  estimated_bitrate_bps = std::max<int32_t>(bitrate, bandwidth_estimation_->GetMinBitrate());
  NetworkControlUpdate update;
  if (estimated_bitrate_bps == last_estimated_bitrate_bps_ && fraction_loss == last_estimated_fraction_loss_ &&
      rtt_ms == last_estimated_rtt_ms_) {
    return update;
  }
  last_estimated_bitrate_bps_ = estimated_bitrate_bps;
  last_estimated_fraction_loss_ = fraction_loss;
  last_estimated_rtt_ms_ = rtt_ms;
  last_bandwidth_ = estimated_bitrate_bps;
  if (rora::stageTraceEnabled()) rora::noteStage("cc_target_kbps", estimated_bitrate_bps / 1000);

  TargetTransferRate target;
  target.at_time = at_time;
  target.network_estimate.at_time = at_time;
  target.network_estimate.bandwidth = estimated_bitrate_bps;
  target.network_estimate.round_trip_time = rtt_ms * 1000;
  target.network_estimate.bwe_period = delay_based_bwe_->GetExpectedBwePeriodMs() * 1000;
  target.network_estimate.loss_rate_ratio = fraction_loss / 255.0f;
  target.target_rate = estimated_bitrate_bps;
  update.target_rate = target;
  update.pacer_config = GetPacingRates(at_time);

  alr_detector_->SetEstimatedBitrate(estimated_bitrate_bps);
  probe_controller_->SetEstimatedBitrate(estimated_bitrate_bps, UsToMs(at_time));
  return update;
}

PacerConfig GoogCcNetworkController::GetPacingRates(int64_t at_time) const {
  int64_t base = std::max(min_pacing_rate_, last_bandwidth_);
  int64_t pacing_rate;
  if (!IsFinite(base)) {
    pacing_rate = kPlusInfinity;
  } else {
    double r = std::round(static_cast<double>(base) * pacing_factor_);
    pacing_rate = r >= 9.2e18 ? kPlusInfinity : static_cast<int64_t>(r);
  }
  int64_t padding_rate = std::min({max_padding_rate_, last_bandwidth_, padding_cap_});
  PacerConfig msg;
  msg.at_time = at_time;
  msg.time_window = kPacerTimeWindowUs;
  msg.data_window = SizeFromRate(pacing_rate, kPacerTimeWindowUs);
  msg.pad_window = SizeFromRate(padding_rate, kPacerTimeWindowUs);
  return msg;
}

}  // namespace webrtc_cc

std::unique_ptr<NetworkControllerInterface> GoogCcNetworkControllerFactory::Create(NetworkControllerConfig config) {
  return std::make_unique<webrtc_cc::GoogCcNetworkController>(event_log_, config, loss_based_control_);
}

}  // namespace cc
}  // namespace webrtc
