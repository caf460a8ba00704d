/*
 * Turns bitrate limits, bandwidth estimates and clock ticks into probe cluster configs that wait
 * in a queue until the caller takes them. Each trigger ends in InitiateProbing, which caps the
 * rates, appends to the queue and picks the next state. While a result is awaited, an estimate
 * above a stored threshold starts another probe at twice that estimate, so the rate climbs in
 * steps until a result falls short or the cap is hit. Process has to be called from time to time,
 * since it ends a wait that brought no result and starts the periodic probes.
 */
#include "rora/webrtc/modules/congestion_controller/goog_cc/probe_controller.h"

#include "platform/rtc/logging.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int kProbeDeltasPerCluster = 5;
constexpr int64_t kMaxWaitingTimeForProbingResultMs = 1000;
constexpr int64_t kDefaultMaxProbingBitrateBps = 5000000;
constexpr int64_t kAlrPeriodicProbingIntervalMs = 5000;
constexpr int kRepeatedProbeMinPercentage = 70;
constexpr double kBitrateDropThreshold = 0.66;
constexpr int64_t kBitrateDropTimeoutMs = 5000;
constexpr double kProbeFractionAfterDrop = 0.85;
constexpr int64_t kAlrEndedTimeoutMs = 3000;
constexpr int64_t kMinTimeBetweenAlrProbesMs = 5000;
constexpr double kProbeUncertainty = 0.05;
}  // namespace

ProbeController::ProbeController() = default;

// Sets the limits and may start a probe at once. A positive start rate also overwrites the current
// estimate, while the minimum serves merely as start rate when none is known.
void ProbeController::SetBitrates(int64_t min_bitrate_bps, int64_t start_bitrate_bps, int64_t max_bitrate_bps,
                                  int64_t at_time_ms) {
  if (start_bitrate_bps > 0) {
    start_bitrate_bps_ = start_bitrate_bps;
    estimated_bitrate_bps_ = start_bitrate_bps;
  } else if (start_bitrate_bps_ == 0) {
    start_bitrate_bps_ = min_bitrate_bps;
  }
  // Kept before the overwrite, because the kProbingComplete case needs to know whether the limit
  // went up.
  int64_t old_max_bitrate_bps = max_bitrate_bps_;
  max_bitrate_bps_ = max_bitrate_bps;
  switch (state_) {
    case State::kInit:
      // With the network down the state stays kInit, and OnNetworkAvailability starts the first
      // probes later.
      if (network_available_) InitiateExponentialProbing(at_time_ms);
      break;
    case State::kWaitingForProbingResult:
      break;
    case State::kProbingComplete:
      if (estimated_bitrate_bps_ != 0 && old_max_bitrate_bps < max_bitrate_bps_ &&
          estimated_bitrate_bps_ < max_bitrate_bps_) {
        // With an estimate of 1 Mbps and the maximum raised from 2 to 4 Mbps, one probe at 4 Mbps
        // checks the new room. It has no follow-up, as nothing above the maximum may be probed.
        InitiateProbing(at_time_ms, {max_bitrate_bps_}, false);
      }
      break;
  }
}

void ProbeController::OnMaxTotalAllocatedBitrate(int64_t max_total_allocated_bitrate, int64_t at_time_ms) {
  // A configured maximum of 0 or less means no limit here, so then just the allocation has to lie
  // above the estimate.
  if (state_ == State::kProbingComplete && max_total_allocated_bitrate != max_total_allocated_bitrate_ &&
      estimated_bitrate_bps_ != 0 && (max_bitrate_bps_ <= 0 || estimated_bitrate_bps_ < max_bitrate_bps_) &&
      estimated_bitrate_bps_ < max_total_allocated_bitrate) {
    InitiateProbing(at_time_ms, {max_total_allocated_bitrate}, false);
  }
}

void ProbeController::OnNetworkAvailability(bool available, int64_t at_time_ms) {
  network_available_ = available;
  if (network_available_ && state_ == State::kInit && start_bitrate_bps_ > 0) {
    InitiateExponentialProbing(at_time_ms);
  } else if (!network_available_ && state_ == State::kWaitingForProbingResult) {
    // A result can no longer be expected, so the wait ends. The state does not go back to kInit,
    // so a returning network does not repeat the start probes.
    state_ = State::kProbingComplete;
    min_bitrate_to_probe_further_bps_ = 0;
  }
}

void ProbeController::InitiateExponentialProbing(int64_t at_time_ms) {
  // A start rate of 300 kbps queues probes at 900 and 1800 kbps, and an estimate above 1260 kbps
  // (70% of the last one) then continues the climb.
  InitiateProbing(at_time_ms, {3 * start_bitrate_bps_, 6 * start_bitrate_bps_}, true);
}

void ProbeController::SetEstimatedBitrate(int64_t bitrate_bps, int64_t at_time_ms) {
  if (state_ == State::kWaitingForProbingResult) {
    if (min_bitrate_to_probe_further_bps_ != 0 && bitrate_bps > min_bitrate_to_probe_further_bps_) {
      // An estimate of 1300 kbps against a threshold of 1260 leads to a probe at 2600 kbps and a
      // new threshold of 1820.
      InitiateProbing(at_time_ms, {2 * bitrate_bps}, true);
    }
  }
  // Compared before the new estimate is stored below. A fall from 1000 to 650 kbps counts as
  // large, a fall to 700 does not.
  if (bitrate_bps < kBitrateDropThreshold * estimated_bitrate_bps_) {
    time_of_last_large_drop_ms_ = at_time_ms;
    bitrate_before_last_large_drop_bps_ = estimated_bitrate_bps_;
  }
  estimated_bitrate_bps_ = bitrate_bps;
}

// Tries to win back the rate lost in a recent large drop, during ALR or within 3 seconds after it.
// If the rate before the drop was 1000 kbps, the probe is at 850, and it is sent just while the
// estimate is below about 807, since otherwise the result could not show a clear gain.
void ProbeController::RequestProbe(int64_t at_time_ms) {
  bool in_alr = alr_start_time_ms_.has_value();
  bool alr_ended_recently = alr_end_time_ms_.has_value() && at_time_ms - *alr_end_time_ms_ < kAlrEndedTimeoutMs;
  if ((in_alr || alr_ended_recently) && state_ == State::kProbingComplete) {
    const uint32_t suggested = static_cast<uint32_t>(kProbeFractionAfterDrop * bitrate_before_last_large_drop_bps_);
    const uint32_t min_expected = static_cast<uint32_t>((1 - kProbeUncertainty) * suggested);
    const int64_t since_drop = at_time_ms - time_of_last_large_drop_ms_;
    const int64_t since_probe = at_time_ms - last_bwe_drop_probing_time_ms_;
    if (min_expected > estimated_bitrate_bps_ && since_drop < kBitrateDropTimeoutMs &&
        since_probe > kMinTimeBetweenAlrProbesMs) {
      RTC_LOG_SEV(rtc::LS_INFO) << "Detected big bandwidth drop, start probing.";
      InitiateProbing(at_time_ms, {suggested}, false);
      last_bwe_drop_probing_time_ms_ = at_time_ms;
    }
  }
}

void ProbeController::Process(int64_t at_time_ms) {
  if (at_time_ms - time_last_probing_initiated_ms_ > kMaxWaitingTimeForProbingResultMs &&
      state_ == State::kWaitingForProbingResult) {
    RTC_LOG_SEV(rtc::LS_INFO) << "kWaitingForProbingResult: timeout";
    state_ = State::kProbingComplete;
    min_bitrate_to_probe_further_bps_ = 0;
  }
  if (state_ != State::kProbingComplete || !enable_periodic_alr_probing_) return;
  if (alr_start_time_ms_ && estimated_bitrate_bps_ > 0) {
    // Counts from the later of ALR start and last probe: with ALR from 10000 ms and a probe at
    // 12000 ms, the next one is due at 17000 ms.
    int64_t next = std::max(*alr_start_time_ms_, time_last_probing_initiated_ms_) + kAlrPeriodicProbingIntervalMs;
    if (at_time_ms >= next) InitiateProbing(at_time_ms, {estimated_bitrate_bps_ * 2}, true);
  }
}

std::vector<ProbeClusterConfig> ProbeController::GetAndResetPendingProbes() {
  std::vector<ProbeClusterConfig> pending;
  // The swap leaves the member queue empty, so a cluster is handed out once.
  pending.swap(pending_probes_);
  return pending;
}

void ProbeController::InitiateProbing(int64_t now_ms, std::initializer_list<int64_t> bitrates_to_probe,
                                      bool probe_further) {
  int64_t max_probe_bitrate_bps = max_bitrate_bps_ > 0 ? max_bitrate_bps_ : kDefaultMaxProbingBitrateBps;
  int64_t last = 0;
  for (int64_t bitrate : bitrates_to_probe) {
    // Holds the rate before capping. That does no harm to the threshold below, because capping any
    // rate also switches off further probing.
    last = bitrate;
    // A rate of 0 or less (no start rate known yet) is no probe.
    if (bitrate <= 0) continue;
    if (bitrate > max_probe_bitrate_bps) {
      bitrate = max_probe_bitrate_bps;
      // Once the cap is reached there is nothing higher to try. With a maximum of 1500 kbps, start
      // probes of 900 and 1800 become 900 and 1500, and the state goes straight to
      // kProbingComplete.
      probe_further = false;
    }
    ProbeClusterConfig config;
    config.at_time = now_ms * 1000;
    config.target_data_rate = bitrate;
    config.target_duration = 15000;
    config.target_probe_count = kProbeDeltasPerCluster;
    pending_probes_.push_back(config);
  }
  time_last_probing_initiated_ms_ = now_ms;
  if (probe_further) {
    state_ = State::kWaitingForProbingResult;
    min_bitrate_to_probe_further_bps_ = last * kRepeatedProbeMinPercentage / 100;
  } else {
    state_ = State::kProbingComplete;
    min_bitrate_to_probe_further_bps_ = 0;
  }
}

}  // namespace cc
}  // namespace webrtc
