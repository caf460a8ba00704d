/*
 * Resizes the congestion window on each feedback report. The report's largest round trip joins a
 * short history, and the smallest entry there plus the allowed queue time, multiplied by the
 * estimated bitrate, gives the new size. Averaging with the previous window damps jumps, and a
 * fixed minimum keeps sending possible.
 */
#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/webrtc/modules/congestion_controller/cwnd/congestion_window.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/send_side_bandwidth_estimation.h"

namespace webrtc {

BasicCongestionWindow::BasicCongestionWindow(const cc::SendSideBandwidthEstimation* bandwidth_estimation)
    : current_window_(kMinCwndBytes), bandwidth_estimation_(bandwidth_estimation) {}

BasicCongestionWindow::~BasicCongestionWindow() = default;

void BasicCongestionWindow::SetCwndMs(uint32_t ms) {
  queue_time_ms_ = ms;
  RTC_LOG_SEV(rtc::LS_INFO) << "SetCwndMs: " << ms;
}

void BasicCongestionWindow::OnTransportPacketsFeedback(const TransportPacketsFeedback& report) {
  int64_t feedback_rtt = -1;
  const int64_t feedback_ms = UsToMs(report.feedback_time);
  for (const auto& result : report.packet_feedbacks) {
    // Packets with no known send record or no finite arrival time, such as lost ones, give no
    // round trip.
    if (!result.sent_packet || !IsFinite(result.receive_time)) continue;
    feedback_rtt = std::max(feedback_rtt, feedback_ms - UsToMs(result.sent_packet->send_time));
  }
  if (feedback_rtt >= 0) {
    feedback_rtts_.push_back(feedback_rtt);
    if (feedback_rtts_.size() > kMaxRttSamples) feedback_rtts_.pop_front();
  }
  // Without any RTT sample there is nothing to size the window with: keep it.
  if (feedback_rtts_.empty()) return;
  const int64_t min_rtt = *std::min_element(feedback_rtts_.begin(), feedback_rtts_.end());
  int bitrate = 0;
  uint8_t loss = 0;
  int64_t rtt = 0;
  bandwidth_estimation_->CurrentEstimate(&bitrate, &loss, &rtt);
  const int64_t rate = std::max(bitrate, bandwidth_estimation_->GetMinBitrate());
  // Milliseconds times bits per second, divided by 8000, gives bytes; adding 4000 rounds to
  // nearest. With 100 ms, 500 ms of queue and 1000000 bps this is 75000, which averaged with a
  // window of 3000 gives 39000.
  const int64_t new_window = ((min_rtt + queue_time_ms_) * rate + 4000) / 8000;
  int64_t window = current_window_ ? (new_window + *current_window_) / 2 : new_window;
  current_window_ = std::max(window, kMinCwndBytes);
}

}  // namespace webrtc
