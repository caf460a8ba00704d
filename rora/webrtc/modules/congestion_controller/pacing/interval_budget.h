// Byte budget refilled at a target rate over a 500 ms window; may run into debt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

class IntervalBudget {
 public:
  explicit IntervalBudget(int initial_target_rate_kbps);
  IntervalBudget(int initial_target_rate_kbps, bool can_build_up_underuse);
  void set_target_rate_kbps(int target_rate_kbps);
  void IncreaseBudget(int64_t delta_time_ms);
  void UseBudget(size_t bytes);
  size_t bytes_remaining() const;
  int budget_level_percent() const;
  int target_rate_kbps() const { return target_rate_kbps_; }

 private:
  int target_rate_kbps_;
  int max_bytes_in_budget_;
  int bytes_remaining_;
  bool can_build_up_underuse_;
};

}  // namespace webrtc
