// The pacer face every congestion controller offers to the RTP modules and its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/rtc/logging.h"
#include "platform/rtc/module.h"
#include "platform/rtp/rtp_rtcp_defines.h"

// An operation a family does not offer: logged as a failed check, then ignored.
#define RORA_CC_NOT_OFFERED() RTC_LOG_SEV(rtc::LS_ERROR) << "Check failed: false"

namespace webrtc {
namespace cc {

class PacedSenderInterface : public Module, public RtpPacketSender {
 public:
  class PacketSender {
   public:
    // True: sent or nothing to send; false: try again later.
    virtual bool TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                                  bool retransmission, bool audio) = 0;
    virtual size_t TimeToSendPadding(size_t bytes) = 0;
    virtual ~PacketSender() = default;
  };

  int64_t TimeUntilNextProcess() override { RORA_CC_NOT_OFFERED(); return 1000; }
  void Process() override { RORA_CC_NOT_OFFERED(); }
  void ProcessThreadAttached(ProcessThread* /*process_thread*/) override {}
  ~PacedSenderInterface() override = default;
  virtual void Pause() { RORA_CC_NOT_OFFERED(); }
  virtual void Resume() { RORA_CC_NOT_OFFERED(); }
  virtual void SetProbingEnabled(bool /*enabled*/) { RORA_CC_NOT_OFFERED(); }
  virtual void UpdateBitrate(int /*bitrate_kbps*/, int /*max_bitrate_kbps*/, int /*min_bitrate_kbps*/) {
    RORA_CC_NOT_OFFERED();
  }
  virtual int64_t QueueInMs() const { RORA_CC_NOT_OFFERED(); return 0; }
  virtual size_t QueueSizePackets() const { RORA_CC_NOT_OFFERED(); return 0; }
  virtual int64_t AverageQueueTimeMs() { RORA_CC_NOT_OFFERED(); return 0; }
  virtual int64_t FirstSentPacketTimeMs() const { RORA_CC_NOT_OFFERED(); return -1; }
  virtual std::optional<int64_t> GetApplicationLimitedRegionStartTime() const {
    RORA_CC_NOT_OFFERED();
    return std::nullopt;
  }
  virtual void SetEstimatedBitrate(uint32_t /*bitrate_bps*/) { RORA_CC_NOT_OFFERED(); }
  virtual void SetSendBitrateLimits(int /*min_send_bitrate_bps*/, int /*max_padding_bitrate_bps*/) {
    RORA_CC_NOT_OFFERED();
  }
  virtual void CreateProbeCluster(int /*bitrate_bps*/) { RORA_CC_NOT_OFFERED(); }
  virtual int64_t ExpectedQueueTimeMs() const = 0;
};

}  // namespace cc
}  // namespace webrtc
