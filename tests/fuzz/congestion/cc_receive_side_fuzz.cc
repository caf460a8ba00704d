// Received RTP packets (outside input) into the receive-side estimators: the transport-wide
// feedback proxy and the REMB estimators, through the header parser.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/rtc/time_utils.h"
#include "platform/rtp/remote_bitrate_estimators.h"
#include "platform/rtp/remote_estimator_proxy.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/webrtc/modules/congestion_controller/include/packet_router_interface.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"

namespace {
// Parses length-prefixed packets and hands each header that parses to a feedback proxy and two
// bitrate estimators, all on one simulated clock. Time moves only by the step byte of each record,
// and each of the three is processed when its own timer says it is due. Feedback from the proxy
// comes back to the sink, which serializes it into a local buffer and discards it.
class Sink : public webrtc::cc::TransportFeedbackSenderInterface {
 public:
  bool SendTransportFeedback(const webrtc::rtcp::TransportFeedback& packet) override {
    uint8_t buffer[1500];
    size_t index = 0;
    packet.Create(buffer, &index, sizeof(buffer), nullptr);
    // Success is reported whatever Create did, so the proxy carries on as after a completed send.
    return true;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webrtc::SimulatedClock clock(1000000000);
  Sink sink;
  webrtc::RemoteEstimatorProxy proxy(&clock, &sink);
  webrtc::RemoteBitrateEstimatorAbsSendTime abs(nullptr, &clock);
  webrtc::RemoteBitrateEstimatorSingleStream single(nullptr, &clock);
  std::unique_ptr<webrtc::RtpHeaderParser> parser(webrtc::RtpHeaderParser::Create());
  parser->RegisterRtpHeaderExtension(webrtc::kRtpExtensionTransportSequenceNumber, 5);
  parser->RegisterRtpHeaderExtension(webrtc::kRtpExtensionAbsoluteSendTime, 3);
  parser->RegisterRtpHeaderExtension(webrtc::kRtpExtensionTransmissionTimeOffset, 1);
  // Packets of up to 255 bytes, each prefixed by its length and an arrival step.
  size_t pos = 0;
  while (pos + 2 <= size) {
    const size_t len = data[pos];
    const int64_t step = data[pos + 1];
    pos += 2;
    // A truncated last packet is dropped, not shortened: with size 10, pos 2 and len 9, 11 exceeds
    // 10 and the loop stops.
    if (pos + len > size) break;
    webrtc::ParsedRtpHeader header;
    if (parser->Parse(data + pos, len, &header)) {
      const int64_t arrival = clock.TimeInMilliseconds();
      proxy.IncomingPacket(arrival, len, header, 1);
      abs.IncomingPacket(arrival, len, header, 1);
      single.IncomingPacket(arrival, len, header, 1);
    }
    pos += len;
    // The step is added after delivery, so it is the gap to the next packet: 20 makes the next one
    // arrive 20 ms later, 0 at the same millisecond. Packets that fail to parse move the clock
    // too.
    clock.AdvanceTimeMilliseconds(step);
    if (proxy.TimeUntilNextProcess() <= 0) proxy.Process();
    if (abs.TimeUntilNextProcess() <= 0) abs.Process();
    if (single.TimeUntilNextProcess() <= 0) single.Process();
  }
  proxy.Process();
  return 0;
}
