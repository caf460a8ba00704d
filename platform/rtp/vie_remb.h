// REMB bookkeeping of the legacy controller: receives the receive-side estimates and sends REMB
// through the first registered sender module (else the first receive channel).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/remote_bitrate_estimator.h"

namespace webrtc {
class RtpRtcp;

class VieRemb : public RemoteBitrateObserver {
 public:
  static constexpr int64_t kRembSendIntervalMs = 200;
  static constexpr int kSendThresholdPercent = 97;

  explicit VieRemb(const Clock* clock);
  ~VieRemb() override;

  void AddReceiveChannel(RtpRtcp* rtp_rtcp);
  void RemoveReceiveChannel(RtpRtcp* rtp_rtcp);
  void AddRembSender(RtpRtcp* rtp_rtcp);
  void RemoveRembSender(RtpRtcp* rtp_rtcp);
  bool InUse() const;
  void SetMinBitrate(int min_bitrate_bps);

  void OnReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) override;

 private:
  const Clock* const clock_;
  rtc::CriticalSection list_crit_;
  int64_t last_remb_time_;
  uint32_t last_send_bitrate_ = 0;
  std::vector<RtpRtcp*> receive_modules_;
  std::vector<RtpRtcp*> rtcp_sender_;
  uint32_t bitrate_ = 0;
  int min_bitrate_bps_ = 0;
};

}  // namespace webrtc
