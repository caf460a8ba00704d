// RTCP compound packets from the peer into a sending video module: reports, SDES, BYE, NACK and
// layered NACK (resends from the packet history), PLI, FIR, REMB and transport feedback, and the
// module's own reports after them.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtp/rtcp_transport_feedback.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "tests/fuzz/rtp/rtp_fuzz_ids.h"

namespace {

class NullTransport : public webrtc::Transport {
 public:
  bool SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
};

class Observers : public webrtc::RtcpIntraFrameObserver,
                  public webrtc::RtcpBandwidthObserver,
                  public webrtc::TransportFeedbackObserver {
 public:
  void OnReceivedIntraFrameRequest(uint32_t) override {}
  void OnReceivedEstimatedBitrate(uint32_t) override {}
  void OnReceivedRtcpReceiverReport(const webrtc::ReportBlockList&, int64_t, int64_t) override {}
  void AddPacket(uint16_t, size_t, int32_t) override {}
  void OnTransportFeedback(const webrtc::rtcp::TransportFeedback& feedback) override {
    feedback.GetBaseSequence();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webrtc::SimulatedClock clock(1000000000);
  NullTransport transport;
  Observers observers;
  webrtc::RtpRtcp::Configuration config;
  config.clock = &clock;
  config.outgoing_transport = &transport;
  config.intra_frame_callback = &observers;
  config.bandwidth_callback = &observers;
  config.transport_feedback_callback = &observers;
  std::unique_ptr<webrtc::RtpRtcp> module(webrtc::RtpRtcp::CreateRtpRtcp(config));
  module->SetSSRC(fuzzing::kLocalSsrc);
  module->SetRemoteSSRC(fuzzing::kRemoteSsrc);
  module->SetRTCPStatus(webrtc::kRtcpCompound);
  module->SetStorePacketsStatus(true, 100);
  module->RegisterSendPayload("H264", fuzzing::kH264PayloadType, 90000, 0, 0);
  module->SetSendingStatus(true);
  // A few packets in the history for NACKs to name (sequence numbers 1000..1003).
  module->SetSequenceNumber(1000);
  const uint8_t frame[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
  for (int i = 0; i < 4; ++i) {
    module->SendOutgoingData(webrtc::kVideoFrameKey, fuzzing::kH264PayloadType, 3000u * i,
                             clock.TimeInMilliseconds(), frame, sizeof(frame), nullptr, nullptr);
    clock.AdvanceTimeMilliseconds(10);
  }
  module->IncomingRtcpPacket(data, size);
  clock.AdvanceTimeMilliseconds(1000);
  module->Process();
  return 0;
}
