/*
 * Keeps a byte budget that fills at 65% of the estimate and drains with what is sent, so a high
 * level means the sender leaves bandwidth unused. A region opens above 80% and closes below 50%;
 * in between the state is kept, which stops it from flapping.
 */
#include "rora/webrtc/modules/congestion_controller/pacing/alr_detector.h"

#include "platform/rtc/time_utils.h"

namespace webrtc {

AlrDetector::AlrDetector(RtcEventLog* event_log) : alr_budget_(0, true), event_log_(event_log) {}

void AlrDetector::OnBytesSent(size_t bytes_sent, int64_t send_time_ms) {
  // The first call only sets the time base; its bytes are not counted.
  if (!last_send_time_ms_) {
    last_send_time_ms_ = send_time_ms;
    return;
  }
  int64_t delta_time_ms = send_time_ms - *last_send_time_ms_;
  last_send_time_ms_ = send_time_ms;
  alr_budget_.UseBudget(bytes_sent);
  alr_budget_.IncreaseBudget(delta_time_ms);
  if (alr_budget_.budget_level_percent() > alr_start_budget_level_percent_ && !alr_started_time_ms_) {
    alr_started_time_ms_ = rtc::TimeMillis();
  } else if (alr_budget_.budget_level_percent() < alr_stop_budget_level_percent_ && alr_started_time_ms_) {
    alr_started_time_ms_.reset();
  }
}

void AlrDetector::SetEstimatedBitrate(int bitrate_bps) {
  int target_rate_kbps = static_cast<int>(static_cast<int64_t>(bitrate_bps) * bandwidth_usage_percent_ / (1000 * 100));
  alr_budget_.set_target_rate_kbps(target_rate_kbps);
}

}  // namespace webrtc
