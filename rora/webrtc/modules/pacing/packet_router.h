// The legacy packet router of mode 0: paced packets to their module, padding, transport-wide
// sequence numbers. REMB goes through VieRemb instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "platform/rtc/critical_section.h"
#include "rora/webrtc/modules/congestion_controller/include/packet_router_interface.h"

namespace webrtc {

class PacketRouter : public cc::PacketRouterInterface {
 public:
  PacketRouter() = default;
  ~PacketRouter() override = default;

  bool TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_timestamp, bool retransmission,
                        bool audio) override;
  size_t TimeToSendPadding(size_t bytes) override;
  void AddRtpModule(RtpRtcp* rtp_module, bool remb_candidate) override;
  void RemoveRtpModule(RtpRtcp* rtp_module) override;
  void RemoveSendRtpModule(RtpRtcp* rtp_module) override { RemoveRtpModule(rtp_module); }
  void SetTransportWideSequenceNumber(uint16_t sequence_number) override { transport_seq_.store(sequence_number); }
  uint16_t AllocateSequenceNumber() override;

 private:
  rtc::CriticalSection modules_crit_;
  std::list<RtpRtcp*> rtp_modules_;
  std::atomic<uint16_t> transport_seq_{0};
};

}  // namespace webrtc
