// Application-limited region detector: the sender uses clearly less than its estimate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "rora/webrtc/modules/congestion_controller/pacing/interval_budget.h"

namespace webrtc {
class RtcEventLog;

class AlrDetector {
 public:
  explicit AlrDetector(RtcEventLog* event_log = nullptr);
  void OnBytesSent(size_t bytes_sent, int64_t send_time_ms);
  void SetEstimatedBitrate(int bitrate_bps);
  // Start of the current region in kit-clock ms, absent outside a region.
  std::optional<int64_t> GetApplicationLimitedRegionStartTime() const { return alr_started_time_ms_; }

 private:
  const int bandwidth_usage_percent_ = 65;
  const int alr_start_budget_level_percent_ = 80;
  const int alr_stop_budget_level_percent_ = 50;
  std::optional<int64_t> last_send_time_ms_;
  IntervalBudget alr_budget_;
  std::optional<int64_t> alr_started_time_ms_;
  RtcEventLog* const event_log_;
};

}  // namespace webrtc
