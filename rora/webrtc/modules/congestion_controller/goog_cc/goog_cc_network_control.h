// The network controller: owns the estimators and turns their results into control updates.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "rora/webrtc/modules/congestion_controller/cwnd/congestion_window.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/acknowledged_bitrate_estimator.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/delay_based_bwe.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/probe_controller.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/send_side_bandwidth_estimation.h"
#include "rora/webrtc/modules/congestion_controller/pacing/alr_detector.h"

namespace webrtc {
namespace cc {
namespace webrtc_cc {

// Takes each message of the controller interface and answers with a NetworkControlUpdate returned
// by value, so results reach the caller through the return and not through a callback. The
// estimators are held by unique_ptr and die with the controller. The const members rule out
// assigning one controller to another.
class GoogCcNetworkController : public NetworkControllerInterface {
 public:
  // In bit/s: 8000 is 1000 bytes a second, as RateFromSize(1000, 1000000) gives.
  static constexpr int kMinBitrateBps = 8000;
  static constexpr double kDefaultPaceMultiplier = 2.5;

  GoogCcNetworkController(RtcEventLog* event_log, NetworkControllerConfig config, bool loss_based_control = true);
  ~GoogCcNetworkController() override;

  NetworkControlUpdate OnNetworkAvailability(NetworkAvailability msg) override;
  // Called by owners of the network-controller interface on a change of route; nothing in this
  // system reports one.
  NetworkControlUpdate OnNetworkRouteChange(NetworkRouteChange msg) override;
  // The factory in network_types.h gives an interval of 50000 microseconds, so a caller that
  // follows it arrives here about twenty times a second.
  NetworkControlUpdate OnProcessInterval(ProcessInterval msg) override;
  NetworkControlUpdate OnRemoteBitrateReport(RemoteBitrateReport msg) override;
  NetworkControlUpdate OnRoundTripTimeUpdate(RoundTripTimeUpdate msg) override;
  NetworkControlUpdate OnSentPacket(SentPacketInfo msg) override;
  NetworkControlUpdate OnStreamsConfig(StreamsConfig msg) override;
  NetworkControlUpdate OnTargetRateConstraints(TargetRateConstraints msg, std::optional<int64_t> starting_rate) override;
  NetworkControlUpdate OnPacketLossRate(float loss_rate, int64_t time_ms) override;
  NetworkControlUpdate OnTransportLossReport(TransportLossReport msg) override;
  NetworkControlUpdate OnTransportPacketsFeedback(TransportPacketsFeedback msg) override;
  // Returns nothing, unlike the On... calls, so the switch itself hands the caller no control
  // update.
  void SetNewLossControl(bool enable) override;

  // For tests: the estimators as they stand.
  const SendSideBandwidthEstimation& bandwidth_estimation() const { return *bandwidth_estimation_; }
  // A null pointer stands for having no window, so code that uses congestion_window_ must test it
  // first.
  bool has_congestion_window() const { return congestion_window_ != nullptr; }

 private:
  void UpdateBitrateConstraints(TargetRateConstraints constraints, std::optional<int64_t> starting_rate);
  void UpdateCongestionWindowType(bool use_goog_congestion_window);
  NetworkControlUpdate MaybeTriggerOnNetworkChanged(int64_t at_time);
  PacerConfig GetPacingRates(int64_t at_time) const;

  // Borrowed, not owned; it is null when the factory is built with its defaults.
  RtcEventLog* const event_log_;
  // Fixed for the life of the controller, so changing it takes a new controller.
  const bool loss_based_control_;
  std::unique_ptr<ProbeController> probe_controller_;
  std::unique_ptr<SendSideBandwidthEstimation> bandwidth_estimation_;
  std::unique_ptr<AlrDetector> alr_detector_;
  std::unique_ptr<DelayBasedBwe> delay_based_bwe_;
  std::unique_ptr<AcknowledgedBitrateEstimator> acknowledged_bitrate_estimator_;
  std::unique_ptr<CongestionWindowProxy> congestion_window_;
  // Has no initializer, unlike the fields just below, so the constructor must set it before
  // anything reads it.
  int64_t last_bandwidth_;
  // Narrower than the int64 rates of the interface: a rate must fit in int32, about 2.1 Gbit/s,
  // before it is stored here.
  int32_t last_estimated_bitrate_bps_ = 0;
  uint8_t last_estimated_fraction_loss_ = 0;
  int64_t last_estimated_rtt_ms_ = 0;
  double pacing_factor_ = kDefaultPaceMultiplier;
  int64_t min_pacing_rate_ = 0;
  int64_t max_padding_rate_ = 0;
  int64_t max_total_allocated_bitrate_ = 0;
  bool congestion_window_enabled_ = true;
  bool use_goog_congestion_window_ = false;
  bool previously_in_alr_ = false;
  // Also without an initializer; the constructor has to supply the value.
  int64_t padding_cap_;
};

}  // namespace webrtc_cc
}  // namespace cc
}  // namespace webrtc
