// The packet router face: hands paced packets to their modules, allocates transport-wide
// sequence numbers, sends transport feedback and REMB.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtp/remote_bitrate_estimator.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/congestion_controller/include/paced_sender_interface.h"

namespace webrtc {
class RtpRtcp;
namespace rtcp {
class TransportFeedback;
}
namespace cc {

class TransportFeedbackSenderInterface {
 public:
  virtual ~TransportFeedbackSenderInterface() = default;
  virtual bool SendTransportFeedback(const rtcp::TransportFeedback& packet) = 0;
};

class PacketRouterInterface : public PacedSenderInterface::PacketSender,
                              public TransportSequenceNumberAllocator,
                              public RemoteBitrateObserver,
                              public TransportFeedbackSenderInterface {
 public:
  bool TimeToSendPacket(uint32_t, uint16_t, int64_t, bool, bool) override { RORA_CC_NOT_OFFERED(); return true; }
  size_t TimeToSendPadding(size_t) override { RORA_CC_NOT_OFFERED(); return 0; }
  ~PacketRouterInterface() override = default;
  virtual void AddRtpModule(RtpRtcp* /*rtp_module*/, bool /*remb_candidate*/) { RORA_CC_NOT_OFFERED(); }
  virtual void RemoveRtpModule(RtpRtcp* /*rtp_module*/) { RORA_CC_NOT_OFFERED(); }
  virtual void SetTransportWideSequenceNumber(uint16_t /*sequence_number*/) { RORA_CC_NOT_OFFERED(); }
  virtual void AddSendRtpModule(RtpRtcp* /*rtp_module*/, bool /*remb_candidate*/) { RORA_CC_NOT_OFFERED(); }
  virtual void RemoveSendRtpModule(RtpRtcp* /*rtp_module*/) { RORA_CC_NOT_OFFERED(); }
  virtual void AddReceiveRtpModule(RtcpFeedbackSenderInterface* /*rtcp_sender*/, bool /*remb_candidate*/) {
    RORA_CC_NOT_OFFERED();
  }
  virtual void RemoveReceiveRtpModule(RtcpFeedbackSenderInterface* /*rtcp_sender*/) { RORA_CC_NOT_OFFERED(); }
  virtual void SetMaxDesiredReceiveBitrate(int64_t /*bitrate_bps*/) { RORA_CC_NOT_OFFERED(); }
  virtual bool SendRemb(int64_t /*bitrate_bps*/, const std::vector<uint32_t>& /*ssrcs*/) { return false; }
  // Whether a module sending through the router has this SSRC; a router that does not know its
  // modules' SSRCs answers true.
  virtual bool SendsMediaSsrc(uint32_t /*ssrc*/) const { return true; }

  uint16_t AllocateSequenceNumber() override { RORA_CC_NOT_OFFERED(); return 0; }
  void OnReceiveBitrateChanged(const std::vector<uint32_t>&, uint32_t) override { RORA_CC_NOT_OFFERED(); }
  bool SendTransportFeedback(const rtcp::TransportFeedback&) override { RORA_CC_NOT_OFFERED(); return false; }
};

}  // namespace cc
}  // namespace webrtc
