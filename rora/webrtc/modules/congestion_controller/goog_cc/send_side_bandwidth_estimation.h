// Loss-based bandwidth estimation: the target bitrate of the send side, raised on low loss, lowered
// on high loss, capped by the receiver estimate, the delay-based estimate and the configured bounds.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {
class RtcEventLog;
namespace cc {

// Loss-ratio model with an acknowledged-throughput ceiling; times in µs, rates in bps.
class LossBasedControl {
 public:
  LossBasedControl() = default;
  void Initialize(int64_t bitrate_bps);
  int64_t Update(int64_t at_time_us, int64_t min_bitrate_bps, int64_t wanted_bitrate_bps, int64_t rtt_us);
  void UpdateAcknowledgedBitrate(int64_t acknowledged_bitrate_bps, int64_t at_time_us);
  void UpdateLossStatistics(const std::vector<PacketResult>& packet_results, int64_t at_time_us);

  bool enabled() const { return enabled_; }
  // When disabled, feedback for the model is dropped and UpdateEstimate falls back to the fixed
  // loss thresholds. Stored model state is not cleared.
  void set_enabled(bool e) { enabled_ = e; }
  // The report time doubles as the flag: kPlusInfinity means that no non-empty report has arrived.
  bool has_loss_statistics() const { return last_loss_packet_report_ != kPlusInfinity; }
  double average_loss() const { return average_loss_; }  // Read by tests: the loss-based control tests.
  double last_loss_ratio() const { return last_loss_ratio_; }  // Read by tests: as average_loss.

  static double LossFromBitrate(int64_t bitrate_bps, int64_t balance_bps, double exponent);
  static int64_t BitrateFromLoss(double loss, int64_t balance_bps, double exponent);
  double IncreaseFactor(int64_t rtt_us) const;

 private:
  bool enabled_ = true;
  // Growth factors for long and short round trips; IncreaseFactor interpolates between them.
  const double min_increase_factor_ = 1.02;
  const double max_increase_factor_ = 1.08;
  const int64_t increase_low_rtt_us_ = 200000;
  const int64_t increase_high_rtt_us_ = 800000;
  const double decrease_factor_ = 0.99;
  const int64_t loss_window_us_ = 800000;
  const int64_t loss_max_window_us_ = 800000;
  const int64_t acknowledged_rate_max_window_us_ = 800000;
  const int64_t increase_offset_bps_ = 1000;
  // The balances set the loss tolerated at a given rate. The increase value has to stay below the
  // decrease value, which leaves a band where the rate holds.
  const int64_t loss_bandwidth_balance_increase_bps_ = 500;
  const int64_t loss_bandwidth_balance_decrease_bps_ = 4000;
  const int64_t loss_bandwidth_balance_reset_bps_ = 100;
  const double loss_bandwidth_balance_exponent_ = 0.5;
  const bool allow_resets_ = false;
  const int64_t decrease_interval_us_ = 300000;
  // Increases stop when the last loss report is this old; a decrease does not check the age.
  const int64_t loss_report_timeout_us_ = 6000000;

  double average_loss_ = 0;
  // Gates increases and is not below average_loss_ after an update, as it rises with it and decays
  // towards it.
  double average_loss_max_ = 0;
  int64_t loss_based_bitrate_ = 0;
  // Zero until a throughput was acknowledged, which blocks decreases.
  int64_t acknowledged_bitrate_max_ = 0;
  int64_t acknowledged_bitrate_last_update_ = kPlusInfinity;
  // kPlusInfinity stands for no decrease so far, and then the first one is allowed at once.
  int64_t time_last_decrease_ = kPlusInfinity;
  bool has_decreased_since_last_loss_report_ = false;
  int64_t last_loss_packet_report_ = kPlusInfinity;
  double last_loss_ratio_ = 0;
};

// Feedback goes in through the update methods and the result is read with CurrentEstimate. Methods
// with now_ms take milliseconds, those with at_time_us microseconds, and both must come from the
// same clock. The rate is 0 until a first call applies the limits.
class SendSideBandwidthEstimation {
 public:
  explicit SendSideBandwidthEstimation(RtcEventLog* event_log = nullptr);
  virtual ~SendSideBandwidthEstimation();

  void CurrentEstimate(int* bitrate, uint8_t* loss, int64_t* rtt) const;
  void UpdateEstimate(int64_t now_ms);
  void UpdateReceiverEstimate(int64_t now_ms, uint32_t bandwidth);
  void UpdateDelayBasedEstimate(int64_t now_ms, uint32_t bitrate_bps);
  void UpdatePacketsLost(int packets_lost, int number_of_packets, int64_t now_ms);
  void UpdateRtt(int64_t rtt, int64_t now_ms);
  void OnPacketLossRate(float loss_rate, int64_t now_ms);
  // `now_ms` only paces the low-bitrate warning.
  void SetBitrates(int send_bitrate, int min_bitrate, int max_bitrate, int64_t now_ms);
  void SetSendBitrate(int bitrate, int64_t now_ms);
  int GetMinBitrate() const { return static_cast<int>(min_bitrate_configured_); }
  int GetMaxBitrate() const { return static_cast<int>(max_bitrate_configured_); }
  void IncomingPacketFeedbackVector(std::optional<uint32_t> acknowledged_bitrate, int64_t at_time_us);
  void UpdateLossStatistics(const TransportPacketsFeedback& report);
  void SetNewLossControl(bool enable) { loss_based_control_.set_enabled(enable); }
  const LossBasedControl& loss_based_control() const { return loss_based_control_; }

 private:
  void UpdateMinHistory(int64_t now_ms);
  void CapBitrateToThresholds(int64_t now_ms, uint32_t bitrate_bps);

  // Pairs of time in ms and rate in bps, ordered by both, with the lowest rate in front.
  std::deque<std::pair<int64_t, uint32_t>> min_bitrate_history_;
  // Both sums are reset together once enough packets are covered, so that they describe the same
  // packets.
  int lost_packets_since_last_loss_update_ = 0;
  int expected_packets_since_last_loss_update_ = 0;
  uint32_t current_bitrate_bps_ = 0;
  uint32_t min_bitrate_configured_;
  uint32_t max_bitrate_configured_;
  int64_t last_low_bitrate_log_ms_ = -1;
  bool has_decreased_since_last_fraction_loss_ = false;
  int64_t last_feedback_ms_ = -1;
  int64_t last_packet_report_ms_ = -1;
  // Loss in 256ths, so 26 is just above 10%. It keeps its value between reports.
  uint8_t last_fraction_loss_ = 0;
  int64_t last_round_trip_time_ms_ = 0;
  // For this and the delay-based estimate, zero means unknown and sets no cap.
  uint32_t bwe_incoming_ = 0;
  uint32_t delay_based_bitrate_bps_ = 0;
  int64_t time_last_decrease_ms_ = 0;
  int64_t first_report_time_ms_ = -1;
  // Up to 2% loss the rate grows, up to 10% it holds, and above that it shrinks. Used just when
  // the loss model is not.
  float low_loss_threshold_ = 0.02f;
  float high_loss_threshold_ = 0.1f;
  // Below this rate loss is ignored and the rate grows. At zero no rate is below it, so loss
  // counts at all rates.
  uint32_t bitrate_threshold_bps_ = 0;
  LossBasedControl loss_based_control_;
  RtcEventLog* const event_log_;
};

}  // namespace cc
}  // namespace webrtc
