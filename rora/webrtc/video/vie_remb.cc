/*
 * Passes the receive bitrate estimate on to one RTP/RTCP module as REMB data, at a limited rate.
 * Estimates arrive in OnReceiveBitrateChanged, which caps them, checks the interval and picks the
 * module from the lists that the add and remove methods keep. lock_ guards the lists, the limits
 * and the send history; the send itself runs after it is released.
 */
#include "rora/webrtc/video/vie_remb.h"

#include <algorithm>

#include "platform/rtp/rtp_rtcp.h"

namespace webrtc {

VieRemb::VieRemb(const Clock* clock) : clock_(clock), last_remb_time_(clock->TimeInMilliseconds()) {}

VieRemb::~VieRemb() = default;

void VieRemb::AddReceiveChannel(RtpRtcp* rtp_rtcp) {
  rtc::CritScope cs(&lock_);
  if (std::find(receive_modules_.begin(), receive_modules_.end(), rtp_rtcp) == receive_modules_.end())
    receive_modules_.push_back(rtp_rtcp);
}

void VieRemb::RemoveReceiveChannel(RtpRtcp* rtp_rtcp) {
  rtc::CritScope cs(&lock_);
  auto it = std::find(receive_modules_.begin(), receive_modules_.end(), rtp_rtcp);
  if (it != receive_modules_.end()) receive_modules_.erase(it);
}

void VieRemb::AddRembSender(RtpRtcp* rtp_rtcp) {
  rtc::CritScope cs(&lock_);
  if (std::find(remb_senders_.begin(), remb_senders_.end(), rtp_rtcp) == remb_senders_.end())
    remb_senders_.push_back(rtp_rtcp);
}

void VieRemb::RemoveRembSender(RtpRtcp* rtp_rtcp) {
  rtc::CritScope cs(&lock_);
  auto it = std::find(remb_senders_.begin(), remb_senders_.end(), rtp_rtcp);
  if (it != remb_senders_.end()) remb_senders_.erase(it);
}

void VieRemb::SetMaxBitrate(int max_bitrate_kbps) {
  rtc::CritScope cs(&lock_);
  // Widened before the multiplication: 3000000 kbit/s is 3000000000 bit/s, too large for a 32-bit
  // int.
  max_bitrate_bps_ = static_cast<int64_t>(max_bitrate_kbps) * 1000;
}

void VieRemb::SetMinBitrate(int min_bitrate_bps) {
  rtc::CritScope cs(&lock_);
  min_bitrate_bps_ = min_bitrate_bps > 0 ? min_bitrate_bps : 0;
}

void VieRemb::OnReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) {
  RtpRtcp* sender = nullptr;
  {
    rtc::CritScope cs(&lock_);
    if (max_bitrate_bps_ > 0 && bitrate > max_bitrate_bps_) bitrate = static_cast<uint32_t>(max_bitrate_bps_);
    // A large drop goes out at once.
    if (last_send_bitrate_ > 0) {
      // The last sent value shifted by the change in the estimate. With 1000000 sent and a step
      // from 1000000 to 960000 it is 960000, under the threshold of 970000, so the timer is moved
      // back and the interval check below passes. Signed 64-bit, because the shift can be
      // negative.
      const int64_t new_remb = static_cast<int64_t>(last_send_bitrate_) - bitrate_ + bitrate;
      if (new_remb < static_cast<int64_t>(last_send_bitrate_) * kSendThresholdPercent / 100)
        last_remb_time_ = clock_->TimeInMilliseconds() - kRembSendIntervalMs;
    }
    bitrate_ = bitrate;
    const int64_t now = clock_->TimeInMilliseconds();
    if (now - last_remb_time_ < kRembSendIntervalMs) return;
    last_remb_time_ = now;
    if (ssrcs.empty() || receive_modules_.empty()) return;
    sender = !remb_senders_.empty() ? remb_senders_.front() : receive_modules_.front();
    // Raised only after bitrate_ was stored, so the drop test keeps following the estimate without
    // the floor.
    if (min_bitrate_bps_ > 0 && bitrate < min_bitrate_bps_) bitrate = static_cast<uint32_t>(min_bitrate_bps_);
    last_send_bitrate_ = bitrate;
  }
  sender->SetREMBData(bitrate, ssrcs);
}

}  // namespace webrtc
