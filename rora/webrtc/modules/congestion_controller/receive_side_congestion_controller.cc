/*
 * Gives the receive paths one of two estimators: a proxy for send-side estimation, or a wrapper
 * that estimates the bitrate on this side. The wrapper looks at each packet's header, replaces its
 * inner estimator when the timing extension in use changes, and then passes the packet on. A
 * replacement destroys the old estimator, so calls to the inner one are made under crit_sect_. The
 * controller itself only routes calls to these two members.
 */
#include "rora/webrtc/modules/congestion_controller/receive_side_congestion_controller.h"

#include "platform/rtc/logging.h"
#include "platform/rtp/remote_bitrate_estimators.h"
#include "rora/webrtc/modules/congestion_controller/include/packet_router_interface.h"

namespace webrtc {
namespace cc {

// Starts with the single-stream estimator, matching the initial false of
// using_absolute_send_time_.
WrappingBitrateEstimator::WrappingBitrateEstimator(RemoteBitrateObserver* observer, const Clock* clock)
    : observer_(observer), clock_(clock), rbe_(std::make_unique<RemoteBitrateEstimatorSingleStream>(observer, clock)) {}

WrappingBitrateEstimator::~WrappingBitrateEstimator() = default;

void WrappingBitrateEstimator::OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->OnRttUpdate(avg_rtt_ms, max_rtt_ms);
}

void WrappingBitrateEstimator::OnCallStatsNotification() {
  rtc::CritScope cs(&crit_sect_);
  rbe_->OnCallStatsNotification();
}

void WrappingBitrateEstimator::IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RTPHeader& header,
                                              int32_t extra) {
  rtc::CritScope cs(&crit_sect_);
  // Must come first, so that the packet which triggers a switch is already counted by the new
  // estimator.
  PickEstimatorFromHeader(header);
  rbe_->IncomingPacket(arrival_time_ms, payload_size, header, extra);
}

void WrappingBitrateEstimator::RemoveStream(uint32_t ssrc) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->RemoveStream(ssrc);
}

bool WrappingBitrateEstimator::LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const {
  rtc::CritScope cs(&crit_sect_);
  return rbe_->LatestEstimate(ssrcs, bitrate_bps);
}

bool WrappingBitrateEstimator::GetStats(ReceiveBandwidthEstimatorStats* output) const {
  rtc::CritScope cs(&crit_sect_);
  return rbe_->GetStats(output);
}

void WrappingBitrateEstimator::SetMinBitrate(int min_bitrate_bps) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->SetMinBitrate(min_bitrate_bps);
  // Remembered because a later switch builds a fresh estimator, which has to be given this minimum
  // again.
  min_bitrate_bps_ = min_bitrate_bps;
}

void WrappingBitrateEstimator::SetRemoteFrameRate(int fps) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->SetRemoteFrameRate(fps);
}

void WrappingBitrateEstimator::SetHoldToIncrease(int hold_to_inc_ms, int hold_to_inc_threshold) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->SetHoldToIncrease(hold_to_inc_ms, hold_to_inc_threshold);
}

void WrappingBitrateEstimator::SetLimitRate(float limit_rate, int limit_threshold) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->SetLimitRate(limit_rate, limit_threshold);
}

void WrappingBitrateEstimator::SetMinResetMs(int min_reset_ms) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->SetMinResetMs(min_reset_ms);
}

int64_t WrappingBitrateEstimator::TimeUntilNextProcess() {
  rtc::CritScope cs(&crit_sect_);
  return rbe_->TimeUntilNextProcess();
}

void WrappingBitrateEstimator::Process() {
  rtc::CritScope cs(&crit_sect_);
  rbe_->Process();
}

bool WrappingBitrateEstimator::using_absolute_send_time() const {
  rtc::CritScope cs(&crit_sect_);
  return using_absolute_send_time_;
}

RemoteBitrateEstimator* WrappingBitrateEstimator::current_estimator() const {
  rtc::CritScope cs(&crit_sect_);
  // The wrapper keeps ownership, and the pointer is good only until the next switch destroys that
  // estimator.
  return rbe_.get();
}

// The switch is uneven on purpose of stability: one packet with absolute send time switches at
// once, but it takes 30 in a row without it to switch back. After 29 such packets, one that
// carries it resets the count to 0. Requires crit_sect_ to be held.
void WrappingBitrateEstimator::PickEstimatorFromHeader(const RTPHeader& header) {
  if (header.hasAbsoluteSendTime) {
    if (!using_absolute_send_time_) {
      uint64_t unlogged = 0;
      // Only the log line is throttled; the switch below happens whether or not it is written.
      if (to_absolute_send_time_log_.note(clock_->TimeInMilliseconds(), unlogged))
        RTC_LOG_SEV(rtc::LS_INFO) << "WrappingBitrateEstimator: Switching to absolute send time RBE."
                                  << rora::RefusalLog::unloggedSuffix(unlogged);
      // Set before PickEstimator, which reads the flag to choose the type.
      using_absolute_send_time_ = true;
      PickEstimator();
    }
    packets_since_absolute_send_time_ = 0;
  } else if (using_absolute_send_time_) {
    ++packets_since_absolute_send_time_;
    if (packets_since_absolute_send_time_ >= kTimeOffsetSwitchThreshold) {
      uint64_t unlogged = 0;
      if (to_time_offset_log_.note(clock_->TimeInMilliseconds(), unlogged))
        RTC_LOG_SEV(rtc::LS_INFO) << "WrappingBitrateEstimator: Switching to transmission "
                                  << "time offset RBE." << rora::RefusalLog::unloggedSuffix(unlogged);
      using_absolute_send_time_ = false;
      PickEstimator();
    }
  }
}

// Builds the estimator the flag asks for. What the old one had learned from earlier packets is
// lost, and estimation starts anew.
void WrappingBitrateEstimator::PickEstimator() {
  if (using_absolute_send_time_) {
    rbe_ = std::make_unique<RemoteBitrateEstimatorAbsSendTime>(observer_, clock_);
  } else {
    rbe_ = std::make_unique<RemoteBitrateEstimatorSingleStream>(observer_, clock_);
  }
  rbe_->SetMinBitrate(min_bitrate_bps_);
}

// The packet router serves both members: as the observer of the wrapper's estimates and as the
// proxy's way out. Neither use takes ownership here, so the router must outlive this controller.
ReceiveSideCongestionController::ReceiveSideCongestionController(const Clock* clock, PacketRouterInterface* packet_router)
    : remote_bitrate_estimator_(packet_router, clock), remote_estimator_proxy_(clock, packet_router) {}

ReceiveSideCongestionController::~ReceiveSideCongestionController() = default;

// Both results point to members, so they live as long as the controller, and callers must not
// delete them. A switch inside the wrapper does not change the pointer given out.
RemoteBitrateEstimator* ReceiveSideCongestionController::GetRemoteBitrateEstimator(bool send_side_bwe) {
  if (send_side_bwe) return &remote_estimator_proxy_;
  return &remote_bitrate_estimator_;
}

void ReceiveSideCongestionController::OnBitrateChanged(int bitrate_bps) {
  // Goes to the proxy alone; the wrapper's estimators get no bitrate from here.
  remote_estimator_proxy_.OnBitrateChanged(bitrate_bps);
}

void ReceiveSideCongestionController::OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) {
  // Round-trip times go the other way, to the wrapper alone.
  remote_bitrate_estimator_.OnRttUpdate(avg_rtt_ms, max_rtt_ms);
}

void ReceiveSideCongestionController::OnCallStatsNotification() { remote_bitrate_estimator_.OnCallStatsNotification(); }

// Scheduling follows the wrapper's current estimator, so the time until the next run can change
// when a packet causes a switch.
int64_t ReceiveSideCongestionController::TimeUntilNextProcess() { return remote_bitrate_estimator_.TimeUntilNextProcess(); }

void ReceiveSideCongestionController::Process() { remote_bitrate_estimator_.Process(); }

}  // namespace cc
}  // namespace webrtc
