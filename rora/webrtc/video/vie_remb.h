// Decides when the receive-side bandwidth estimate goes to the sender in an RTCP REMB and
// through which RTP/RTCP module, with an upper limit on the reported bitrate.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/remote_bitrate_estimator.h"

namespace webrtc {

class RtpRtcp;

class VieRemb : public RemoteBitrateObserver {
 public:
  // A REMB goes out at most every this many ms, unless the estimate drops by 3 % or more.
  static constexpr int64_t kRembSendIntervalMs = 200;
  static constexpr int kSendThresholdPercent = 97;

  explicit VieRemb(const Clock* clock);
  ~VieRemb() override;
  VieRemb(const VieRemb&) = delete;
  VieRemb& operator=(const VieRemb&) = delete;

  // The receive-side estimator's observer operation.
  void OnReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) override;

  void AddReceiveChannel(RtpRtcp* rtp_rtcp);
  void RemoveReceiveChannel(RtpRtcp* rtp_rtcp);
  void AddRembSender(RtpRtcp* rtp_rtcp);
  void RemoveRembSender(RtpRtcp* rtp_rtcp);
  // kbit/s; 0 or less: no limit.
  void SetMaxBitrate(int max_bitrate_kbps);
  // bit/s; the reported value never goes below it (the legacy controller's floor). 0 or less: none.
  void SetMinBitrate(int min_bitrate_bps);

 private:
  const Clock* const clock_;
  rtc::CriticalSection lock_;
  int64_t last_remb_time_;
  uint32_t last_send_bitrate_ = 0;
  uint32_t bitrate_ = 0;
  std::list<RtpRtcp*> receive_modules_;
  std::list<RtpRtcp*> remb_senders_;
  int64_t max_bitrate_bps_ = 0;
  int64_t min_bitrate_bps_ = 0;
};

}  // namespace webrtc
