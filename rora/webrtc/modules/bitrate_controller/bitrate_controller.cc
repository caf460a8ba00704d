/*
 * Feeds receiver estimates, RTCP receiver reports and a periodic tick into one
 * SendSideBandwidthEstimation and passes changed results to the observer. The inputs share one
 * path: update the estimate under critsect_, leave the lock, then call
 * MaybeTriggerOnNetworkChanged, which locks again to compare with the last reported values and
 * calls the observer outside the lock. RTCP input comes in through a small adapter that forwards
 * to its owner. Process has to run regularly, because the estimate also changes with time.
 */
#include "rora/webrtc/modules/bitrate_controller/bitrate_controller.h"

#include <algorithm>

#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"

namespace webrtc {
namespace {
constexpr int64_t kBitrateUpdateIntervalMs = 25;
}

class BitrateControllerImpl::RtcpBandwidthObserverImpl : public RtcpBandwidthObserver {
 public:
  explicit RtcpBandwidthObserverImpl(BitrateControllerImpl* owner) : owner_(owner) {}
  void OnReceivedEstimatedBitrate(uint32_t bitrate) override { owner_->OnReceivedEstimatedBitrate(bitrate); }
  void OnReceivedRtcpReceiverReport(const ReportBlockList& report_blocks, int64_t rtt, int64_t now_ms) override {
    owner_->OnReceivedRtcpReceiverReport(report_blocks, rtt, now_ms);
  }

 private:
  // Not owned: the adapter must not be called once the controller is destroyed.
  BitrateControllerImpl* const owner_;
};

BitrateController* BitrateController::CreateBitrateController(const Clock* clock, BitrateObserver* observer) {
  return new BitrateControllerImpl(clock, observer);
}

// The observer is not told about the start rate here. The last reported values are still 0, so the
// first MaybeTriggerOnNetworkChanged reports it.
BitrateControllerImpl::BitrateControllerImpl(const Clock* clock, BitrateObserver* observer)
    : clock_(clock), observer_(observer), last_bitrate_update_ms_(clock->TimeInMilliseconds()) {
  // The estimate starts at the controller's default start rate.
  bandwidth_estimation_.SetSendBitrate(300000, clock->TimeInMilliseconds());
}

BitrateControllerImpl::~BitrateControllerImpl() = default;

RtcpBandwidthObserver* BitrateControllerImpl::CreateRtcpBandwidthObserver() { return new RtcpBandwidthObserverImpl(this); }

void BitrateControllerImpl::SetStartBitrate(int start_bitrate_bps) {
  {
    rtc::CritScope cs(&critsect_);
    bandwidth_estimation_.SetSendBitrate(start_bitrate_bps, clock_->TimeInMilliseconds());
  }
  MaybeTriggerOnNetworkChanged();
}

// The estimation only stores the limits; they are applied to the rate at the next receiver
// estimate, full report or Process.
void BitrateControllerImpl::SetMinMaxBitrate(int min_bitrate_bps, int max_bitrate_bps) {
  {
    rtc::CritScope cs(&critsect_);
    bandwidth_estimation_.SetMinMaxBitrate(min_bitrate_bps, max_bitrate_bps);
  }
  MaybeTriggerOnNetworkChanged();
}

// This observer is called from inside the estimation, so with critsect_ held, unlike the
// BitrateObserver.
void BitrateControllerImpl::SetEstimationObserver(BitrateEstimationObserver* observer) {
  rtc::CritScope cs(&critsect_);
  bandwidth_estimation_.SetEstimationObserver(observer);
}

void BitrateControllerImpl::SetLossThresholds(int low_loss, int high_loss, int low_rtt_ms, int high_rtt_ms) {
  rtc::CritScope cs(&critsect_);
  bandwidth_estimation_.SetLossThresholds(low_loss, high_loss, low_rtt_ms, high_rtt_ms);
}

void BitrateControllerImpl::SetFastStart(int threshold_kbps, int percent) {
  rtc::CritScope cs(&critsect_);
  bandwidth_estimation_.SetFastStart(threshold_kbps, percent);
}

void BitrateControllerImpl::OnReceivedEstimatedBitrate(uint32_t bitrate) {
  {
    rtc::CritScope cs(&critsect_);
    bandwidth_estimation_.UpdateReceiverEstimate(clock_->TimeInMilliseconds(), bitrate);
  }
  MaybeTriggerOnNetworkChanged();
}

int64_t BitrateControllerImpl::TimeUntilNextProcess() {
  rtc::CritScope cs(&critsect_);
  // For example, 10 ms after the last Process this gives 15, and from 25 ms on it gives 0.
  return std::max<int64_t>(kBitrateUpdateIntervalMs - (clock_->TimeInMilliseconds() - last_bitrate_update_ms_), 0);
}

void BitrateControllerImpl::Process() {
  {
    rtc::CritScope cs(&critsect_);
    bandwidth_estimation_.UpdateEstimate(clock_->TimeInMilliseconds());
    // Process alone moves this time after construction, so reports arriving in between do not
    // postpone the next tick.
    last_bitrate_update_ms_ = clock_->TimeInMilliseconds();
  }
  MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::OnReceivedRtcpReceiverReport(const ReportBlockList& report_blocks, int64_t rtt,
                                                         int64_t now_ms) {
  if (report_blocks.empty()) return;
  {
    rtc::CritScope cs(&critsect_);
    int fraction_lost_aggregate = 0;
    int total_number_of_packets = 0;
    for (const RTCPReportBlock& block : report_blocks) {
      // A source seen for the first time has no earlier sequence number to count from: its block
      // adds no packets and no loss, and only sets the starting point for the next report.
      auto seq_num_it = ssrc_to_last_received_extended_high_seq_num_.find(block.sourceSSRC);
      int number_of_packets = 0;
      if (seq_num_it != ssrc_to_last_received_extended_high_seq_num_.end()) {
        // A sequence number going back (or jumping absurdly) counts no packets.
        int64_t delta = static_cast<int64_t>(block.extendedHighSeqNum) - seq_num_it->second;
        number_of_packets = delta > 0 && delta < (1 << 20) ? static_cast<int>(delta) : 0;
      }
      // Weights each block's loss by its new packets. With 100 packets at 26 and 300 at 0, the sum
      // is 2600 and the rounded average (2600 + 200) / 400 = 7, in units of 1/256.
      fraction_lost_aggregate += number_of_packets * block.fractionLost;
      total_number_of_packets += number_of_packets;
      ssrc_to_last_received_extended_high_seq_num_[block.sourceSSRC] = block.extendedHighSeqNum;
    }
    if (total_number_of_packets < 0) total_number_of_packets = 0;
    if (total_number_of_packets > 0) {
      fraction_lost_aggregate = (fraction_lost_aggregate + total_number_of_packets / 2) / total_number_of_packets;
    }
    if (fraction_lost_aggregate > 255) fraction_lost_aggregate = 255;
    // Called even when no new packets were counted, so that the round trip time is still updated.
    bandwidth_estimation_.UpdateReceiverBlock(static_cast<uint8_t>(fraction_lost_aggregate), rtt,
                                              total_number_of_packets, now_ms);
  }
  MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::MaybeTriggerOnNetworkChanged() {
  uint32_t bitrate;
  uint8_t fraction_loss;
  int64_t rtt;
  {
    rtc::CritScope cs(&critsect_);
    int current;
    bandwidth_estimation_.CurrentEstimate(&current, &fraction_loss, &rtt);
    bitrate = static_cast<uint32_t>(current);
    // Ticks come far more often than changes, so an unchanged result is dropped here. The new
    // values are stored under the same lock as the comparison, so two threads cannot both report
    // one change.
    if (bitrate == last_bitrate_bps_ && fraction_loss == last_fraction_loss_ && rtt == last_rtt_ms_) return;
    last_bitrate_bps_ = bitrate;
    last_fraction_loss_ = fraction_loss;
    last_rtt_ms_ = rtt;
  }
  // Outside critsect_, so the observer may take its own locks or wait without blocking the other
  // inputs.
  if (observer_) observer_->OnNetworkChanged(bitrate, fraction_loss, rtt);
}

bool BitrateControllerImpl::AvailableBandwidth(uint32_t* bandwidth) const {
  rtc::CritScope cs(&critsect_);
  int bitrate;
  uint8_t fraction_loss;
  int64_t rtt;
  bandwidth_estimation_.CurrentEstimate(&bitrate, &fraction_loss, &rtt);
  // A start rate set below the minimum has not been capped yet, hence the maximum of the two. With
  // an estimate of 0 the output is left untouched.
  if (bitrate > 0) {
    *bandwidth = static_cast<uint32_t>(std::max(bitrate, bandwidth_estimation_.GetMinBitrate()));
    return true;
  }
  return false;
}

}  // namespace webrtc
