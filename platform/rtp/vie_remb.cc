/*
 * Decides when a new receive bitrate estimate is reported to the remote side as REMB, and through
 * which module. Estimates arrive in OnReceiveBitrateChanged, which limits the reports to one per
 * interval unless the bitrate drops sharply. list_crit_ guards the module lists and the bitrate
 * state.
 */
#include "platform/rtp/vie_remb.h"

#include <algorithm>

#include "platform/rtp/rtp_rtcp.h"

namespace webrtc {

// Starting the timer here makes the first estimate wait a full interval.
VieRemb::VieRemb(const Clock* clock) : clock_(clock), last_remb_time_(clock->TimeInMilliseconds()) {}

VieRemb::~VieRemb() = default;

void VieRemb::AddReceiveChannel(RtpRtcp* rtp_rtcp) {
  rtc::CritScope cs(&list_crit_);
  // Adding a module twice has no effect, so a single remove is enough. Order matters, as the front
  // entry is the one used for sending.
  if (std::find(receive_modules_.begin(), receive_modules_.end(), rtp_rtcp) == receive_modules_.end())
    receive_modules_.push_back(rtp_rtcp);
}

void VieRemb::RemoveReceiveChannel(RtpRtcp* rtp_rtcp) {
  rtc::CritScope cs(&list_crit_);
  receive_modules_.erase(std::remove(receive_modules_.begin(), receive_modules_.end(), rtp_rtcp), receive_modules_.end());
}

void VieRemb::AddRembSender(RtpRtcp* rtp_rtcp) {
  rtc::CritScope cs(&list_crit_);
  if (std::find(rtcp_sender_.begin(), rtcp_sender_.end(), rtp_rtcp) == rtcp_sender_.end())
    rtcp_sender_.push_back(rtp_rtcp);
}

void VieRemb::RemoveRembSender(RtpRtcp* rtp_rtcp) {
  rtc::CritScope cs(&list_crit_);
  rtcp_sender_.erase(std::remove(rtcp_sender_.begin(), rtcp_sender_.end(), rtp_rtcp), rtcp_sender_.end());
}

bool VieRemb::InUse() const {
  rtc::CritScope cs(&list_crit_);
  return !receive_modules_.empty() || !rtcp_sender_.empty();
}

void VieRemb::SetMinBitrate(int min_bitrate_bps) {
  rtc::CritScope cs(&list_crit_);
  min_bitrate_bps_ = std::max(min_bitrate_bps, 0);
}

void VieRemb::OnReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) {
  RtpRtcp* sender = nullptr;
  uint32_t value = 0;
  {
    rtc::CritScope cs(&list_crit_);
    // A decrease below 97% of the last sent value goes out at once.
    if (last_send_bitrate_ > 0) {
      // Applies the latest change in the estimate to the last sent value, which may have been
      // raised to the minimum. With 300000 sent for an estimate of 100000, a new estimate of 95000
      // gives 295000; that is above 291000 (97%), so it waits.
      int64_t new_remb = static_cast<int64_t>(last_send_bitrate_) - bitrate_ + bitrate;
      if (new_remb < kSendThresholdPercent * static_cast<int64_t>(last_send_bitrate_) / 100)
        last_remb_time_ = clock_->TimeInMilliseconds() - kRembSendIntervalMs;
    }
    bitrate_ = bitrate;
    const int64_t now = clock_->TimeInMilliseconds();
    if (now - last_remb_time_ < kRembSendIntervalMs) return;
    last_remb_time_ = now;
    // A dedicated REMB sender takes precedence over a receive module.
    if (!rtcp_sender_.empty()) {
      sender = rtcp_sender_.front();
    } else if (!receive_modules_.empty()) {
      sender = receive_modules_.front();
    }
    last_send_bitrate_ = std::max<uint32_t>(bitrate_, static_cast<uint32_t>(min_bitrate_bps_));
    value = last_send_bitrate_;
  }
  // Called after the lock is released, so the module's own locking never nests inside list_crit_.
  if (sender) sender->SetREMBData(value, ssrcs);
}

}  // namespace webrtc
