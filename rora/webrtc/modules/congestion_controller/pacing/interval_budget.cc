/*
 * Tracks how many bytes may still be sent at a target rate: elapsed time adds bytes, sending takes
 * them away. Credit and debt are each limited to one 500 ms window of the rate.
 */
#include "rora/webrtc/modules/congestion_controller/pacing/interval_budget.h"

#include <algorithm>

namespace webrtc {
namespace {
constexpr int64_t kWindowMs = 500;
}

IntervalBudget::IntervalBudget(int initial_target_rate_kbps) : IntervalBudget(initial_target_rate_kbps, false) {}

IntervalBudget::IntervalBudget(int initial_target_rate_kbps, bool can_build_up_underuse)
    : bytes_remaining_(0), can_build_up_underuse_(can_build_up_underuse) {
  set_target_rate_kbps(initial_target_rate_kbps);
}

void IntervalBudget::set_target_rate_kbps(int target_rate_kbps) {
  target_rate_kbps_ = target_rate_kbps;
  // kbps times ms gives bits: 1000 * 500 / 8 = 62500 bytes.
  max_bytes_in_budget_ = static_cast<int>(static_cast<int64_t>(target_rate_kbps_) * kWindowMs / 8);
  bytes_remaining_ = std::min(std::max(-max_bytes_in_budget_, bytes_remaining_), max_bytes_in_budget_);
}

void IntervalBudget::IncreaseBudget(int64_t delta_time_ms) {
  int64_t bytes = static_cast<int64_t>(target_rate_kbps_) * delta_time_ms / 8;
  // Debt is paid off first: at 1000 kbps, 5 ms turn -1000 into -375. Without build-up, unused
  // credit is replaced, not added to: 200 left over become 625, not 825.
  if (bytes_remaining_ < 0 || can_build_up_underuse_) {
    bytes_remaining_ = static_cast<int>(std::min<int64_t>(bytes_remaining_ + bytes, max_bytes_in_budget_));
  } else {
    bytes_remaining_ = static_cast<int>(std::min<int64_t>(bytes, max_bytes_in_budget_));
  }
  // A negative delta (time going backwards) must not drive the budget below its debt floor.
  bytes_remaining_ = std::max(bytes_remaining_, -max_bytes_in_budget_);
}

void IntervalBudget::UseBudget(size_t bytes) {
  int64_t remaining = static_cast<int64_t>(bytes_remaining_) - static_cast<int64_t>(bytes);
  bytes_remaining_ = static_cast<int>(std::max<int64_t>(remaining, -max_bytes_in_budget_));
}

size_t IntervalBudget::bytes_remaining() const { return static_cast<size_t>(std::max(0, bytes_remaining_)); }

// Negative while in debt; a zero rate gives 0 instead of a division by zero.
int IntervalBudget::budget_level_percent() const {
  if (max_bytes_in_budget_ == 0) return 0;
  return static_cast<int>(static_cast<int64_t>(bytes_remaining_) * 100 / max_bytes_in_budget_);
}

}  // namespace webrtc
