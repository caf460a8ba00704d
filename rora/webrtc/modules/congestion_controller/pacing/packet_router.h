// The facade's packet router: paced packets to the module of their SSRC and kind, padding over the
// sending modules, transport-wide sequence numbers, transport feedback and throttled REMB.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/congestion_controller/include/packet_router_interface.h"

namespace webrtc {
namespace cc {

// Shared by both routers: the first sending module of the packet's SSRC and kind sends it (true
// when none is left); padding is spread over the sending modules in order.
bool SendPacketOnModules(const std::list<RtpRtcp*>& modules, uint32_t ssrc, uint16_t sequence_number,
                         int64_t capture_timestamp, bool retransmission, bool audio);
size_t SendPaddingOnModules(const std::list<RtpRtcp*>& modules, size_t bytes);
// Advances the transport-wide number by one (mod 2^16) and returns the new value, lock-free.
uint16_t NextSequenceNumber(std::atomic<uint16_t>* transport_seq);

class PacketRouter : public PacketRouterInterface {
 public:
  explicit PacketRouter(const Clock* clock = Clock::GetRealTimeClock());
  ~PacketRouter() override;

  bool TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_timestamp, bool retransmission,
                        bool audio) override;
  size_t TimeToSendPadding(size_t bytes) override;
  void AddRtpModule(RtpRtcp* rtp_module, bool remb_candidate) override { AddSendRtpModule(rtp_module, remb_candidate); }
  void RemoveRtpModule(RtpRtcp* rtp_module) override { RemoveSendRtpModule(rtp_module); }
  // Called by owners of the router interface (a slot it offers); test seam for the numbering tests.
  void SetTransportWideSequenceNumber(uint16_t sequence_number) override;
  void AddSendRtpModule(RtpRtcp* rtp_module, bool remb_candidate) override;
  void RemoveSendRtpModule(RtpRtcp* rtp_module) override;
  // Called by owners of the router interface (slots it offers: receive modules and the REMB
  // ceiling); no program registers a receive module here, the tests drive the REMB path.
  void AddReceiveRtpModule(RtcpFeedbackSenderInterface* rtcp_sender, bool remb_candidate) override;
  void RemoveReceiveRtpModule(RtcpFeedbackSenderInterface* rtcp_sender) override;  // Called by owners of the router interface, as above.
  void SetMaxDesiredReceiveBitrate(int64_t bitrate_bps) override;  // Called by owners of the router interface, as above.
  bool SendRemb(int64_t bitrate_bps, const std::vector<uint32_t>& ssrcs) override;
  bool SendsMediaSsrc(uint32_t ssrc) const override;

  uint16_t AllocateSequenceNumber() override;
  void OnReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate_bps) override;
  bool SendTransportFeedback(const rtcp::TransportFeedback& packet) override;

 private:
  void AddRembModuleCandidate(RtcpFeedbackSenderInterface* candidate_module, bool sender);
  void MaybeRemoveRembModuleCandidate(RtcpFeedbackSenderInterface* candidate_module, bool sender);
  void UnsetActiveRembModule();
  void DetermineActiveRembModule();

  const Clock* const clock_;
  mutable rtc::CriticalSection modules_crit_;
  std::list<RtpRtcp*> rtp_send_modules_;
  std::vector<RtcpFeedbackSenderInterface*> rtcp_feedback_senders_;
  rtc::CriticalSection remb_crit_;
  int64_t last_remb_time_ms_;
  int64_t last_send_bitrate_bps_ = 0;
  int64_t bitrate_bps_ = 0;
  int64_t max_bitrate_bps_;
  std::vector<RtcpFeedbackSenderInterface*> sender_remb_candidates_;
  std::vector<RtcpFeedbackSenderInterface*> receiver_remb_candidates_;
  RtcpFeedbackSenderInterface* active_remb_module_ = nullptr;
  std::atomic<uint16_t> transport_seq_{0};
};

}  // namespace cc
}  // namespace webrtc
