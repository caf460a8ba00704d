// Decides when the pacer sends probe clusters and at which rate.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {
namespace cc {

// Times passed in are milliseconds and must come from one clock, as they are subtracted from each
// other.
class ProbeController {
 public:
  // kInit lasts until the first probes are started and is not entered again.
  // kWaitingForProbingResult allows follow-up probes, and kProbingComplete is the state in which
  // the other triggers may act.
  enum class State { kInit = 0, kWaitingForProbingResult = 1, kProbingComplete = 2 };

  ProbeController();

  void SetBitrates(int64_t min_bitrate_bps, int64_t start_bitrate_bps, int64_t max_bitrate_bps, int64_t at_time_ms);
  void OnMaxTotalAllocatedBitrate(int64_t max_total_allocated_bitrate, int64_t at_time_ms);
  void OnNetworkAvailability(bool available, int64_t at_time_ms);
  void SetEstimatedBitrate(int64_t bitrate_bps, int64_t at_time_ms);
  // Sends nothing by itself; Process reads the flag on its next call.
  void EnablePeriodicAlrProbing(bool enable) { enable_periodic_alr_probing_ = enable; }
  // An empty value means that ALR is over. The end time is a separate setter and does not clear
  // the start.
  void SetAlrStartTimeMs(std::optional<int64_t> alr_start_time) { alr_start_time_ms_ = alr_start_time; }
  void SetAlrEndedTimeMs(int64_t alr_end_time) { alr_end_time_ms_ = alr_end_time; }
  void RequestProbe(int64_t at_time_ms);
  void Process(int64_t at_time_ms);
  std::vector<ProbeClusterConfig> GetAndResetPendingProbes();

  State state() const { return state_; }  // Read by tests: the probe controller tests.
  int64_t min_bitrate_to_probe_further_bps() const { return min_bitrate_to_probe_further_bps_; }  // Read by tests.

 private:
  void InitiateExponentialProbing(int64_t at_time_ms);
  void InitiateProbing(int64_t now_ms, std::initializer_list<int64_t> bitrates_to_probe, bool probe_further);

  bool network_available_ = true;
  State state_ = State::kInit;
  // Zero means that no estimate leads to a follow-up probe.
  int64_t min_bitrate_to_probe_further_bps_ = 0;
  int64_t time_last_probing_initiated_ms_ = 0;
  int64_t estimated_bitrate_bps_ = 0;
  int64_t start_bitrate_bps_ = 0;
  int64_t max_bitrate_bps_ = 0;
  int64_t last_bwe_drop_probing_time_ms_ = 0;
  std::optional<int64_t> alr_start_time_ms_;
  std::optional<int64_t> alr_end_time_ms_;
  bool enable_periodic_alr_probing_ = false;
  int64_t time_of_last_large_drop_ms_ = 0;
  // While this is zero the rate suggested by RequestProbe is zero too, so no recovery probe is
  // sent before a first large drop.
  int64_t bitrate_before_last_large_drop_bps_ = 0;
  int64_t max_total_allocated_bitrate_ = 0;
  std::vector<ProbeClusterConfig> pending_probes_;
};

}  // namespace cc
}  // namespace webrtc
