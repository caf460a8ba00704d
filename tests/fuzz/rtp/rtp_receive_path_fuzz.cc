// A stream of RTP packets through the receive path of a session: header parser, receive
// statistics (order, loss, jitter), RTP receiver with depacketization, and the report blocks.
// Input: records of [flags, u16 length, packet]; flags bits 0-5 advance the clock (ms),
// bit 6 folds the SSRC, bit 7 reads video payloads as relay chunks. The first byte picks an
// audio (odd) or video receiver.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtp/receive_statistics.h"
#include "platform/rtp/rtp_receiver.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/rtp/rtp_fuzz_ids.h"

namespace {

// Takes each record through header parsing, the stream statistics and then the receiver, which
// delivers payloads to this sink. The registry ties the steps together: payload types registered
// through the receiver are looked up there for their clock rate and format. Parser, statistics,
// registry and receiver are new for each input, so order and loss are judged within one input
// only.
class Sink : public webrtc::RtpData, public webrtc::RtpFeedback, public webrtc::RtpAudioFeedback {
 public:
  int32_t OnReceivedPayloadData(const uint8_t* payload, size_t size, const webrtc::WebRtcRTPHeader*) override {
    // Reading every byte turns a size beyond the real payload into an out-of-bounds read that a
    // memory checker can report.
    for (size_t i = 0; i < size; ++i) sum += payload[i];
    return 0;
  }
  bool OnRecoveredPacket(const uint8_t*, size_t) override { return false; }
  int32_t OnInitializeDecoder(int8_t, const char*, int, size_t, uint32_t) override { return 0; }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}
  void OnPlayTelephoneEvent(uint8_t, uint16_t, uint8_t) override {}
  size_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const bool audio = in.u8() & 1;
  webrtc::SimulatedClock clock(1000000000);
  std::unique_ptr<webrtc::RtpHeaderParser> parser(webrtc::RtpHeaderParser::Create());
  for (webrtc::RtpExtensionType type : fuzzing::kAllExtensions) parser->RegisterRtpHeaderExtension(type, type);
  std::unique_ptr<webrtc::ReceiveStatistics> statistics(webrtc::ReceiveStatistics::Create(&clock));
  webrtc::RTPPayloadRegistry registry(webrtc::RTPPayloadStrategy::CreateStrategy(audio));
  Sink sink;
  // Holds pointers to the clock, sink and registry, so it is declared after them and destroyed
  // before them.
  std::unique_ptr<webrtc::RtpReceiver> receiver(
      audio ? webrtc::RtpReceiver::CreateAudioReceiver(&clock, &sink, &sink, &sink, &registry)
            : webrtc::RtpReceiver::CreateVideoReceiver(&clock, &sink, &sink, &registry));
  if (audio) {
    receiver->RegisterReceivePayload("opus", fuzzing::kOpusPayloadType, 48000, 2, 0);
    receiver->RegisterReceivePayload("PCMU", 0, 8000, 1, 0);
  } else {
    receiver->RegisterReceivePayload("H264", fuzzing::kH264PayloadType, 90000, 0, 0);
    receiver->RegisterReceivePayload("H265", fuzzing::kH265PayloadType, 90000, 0, 0);
  }
  int count = 0;
  while (!in.empty()) {
    const uint8_t flags = in.u8();
    std::vector<uint8_t> packet = in.piece(true);
    // Time moves even if the packet is then rejected. Flags 0x4A, for example, advance 10 ms and
    // fold the SSRC.
    clock.AdvanceTimeMilliseconds(flags & 0x3F);
    webrtc::RTPHeader header;
    if (!parser->Parse(packet.data(), packet.size(), &header, flags & 0x40)) continue;
    // The rate comes from the registry, not the packet, and must be set before the statistics use
    // it for jitter.
    header.payloadTypeFrequency = registry.GetPayloadTypeFrequency(header.payloadType);
    webrtc::StreamStatistician* statistician = statistics->GetStatistician(header.StreamSsrc());
    // Asked before IncomingPacket records this packet, which would otherwise be compared with
    // itself. A stream's first packet has no statistician yet and counts as in order and not
    // retransmitted.
    const bool in_order = !statistician || statistician->IsPacketInOrder(header.sequenceNumber);
    const bool retransmitted = statistician && statistician->IsRetransmitOfOldPacket(header, 50);
    statistics->IncomingPacket(header, packet.size(), retransmitted);
    webrtc::PayloadUnion specifics;
    // A packet with an unregistered payload type is counted above but not delivered.
    if (registry.PayloadTypeToPayload(header.payloadType, &specifics)) {
      // Relies on the parser accepting no header longer than the packet, or the subtraction below
      // would wrap. Only the header is taken off, so padding is still in the length.
      const size_t offset = static_cast<size_t>(header.headerLength);
      receiver->IncomingRtpPacket(header, packet.data() + offset, packet.size() - offset, specifics, in_order,
                                  (flags & 0x80) ? webrtc::kRelayPacketizationMode : 0);
    }
    if (++count % 8 == 0) statistics->RtcpReportBlocks(31);
  }
  for (const auto& entry : statistics->GetActiveStatisticians()) {
    webrtc::RtcpStatistics s;
    entry.second->GetStatistics(&s, true);
  }
  // Covers packets since the last multiple of 8; with fewer than 8 parsed, these are the only
  // reports built.
  statistics->RtcpReportBlocks(31);
  return 0;
}
