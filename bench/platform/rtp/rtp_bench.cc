// RTP and RTCP throughput: a 720p H.264 stream through packetize -> header parse -> depacketize
// (payload format alone, and through the RTP sender and receiver), and RTCP compound build+parse.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/media/rtp_fragmentation_header.h"
#include "platform/rtp/rtcp_feedback.h"
#include "platform/rtp/rtcp_receiver.h"
#include "platform/rtp/rtcp_report.h"
#include "platform/rtp/rtp_format.h"
#include "platform/rtp/rtp_receiver.h"
#include "platform/rtp/rtp_rtcp.h"
#include "platform/rtp/byte_io.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "tests/platform/rtp/x264_test_stream.h"

namespace webrtc {
namespace {

// This is 1172 bytes, from which the RTP header still has to come: with the 24-byte header used
// below, 1148 remain for the payload.
constexpr size_t kMtuPayload = 1200 - 28;  // 1200-byte IP packets

// Parallel vectors: fragments[i] gives the offset and length of each NAL unit in frames[i], so the
// two must grow together.
struct Stream {
  std::vector<rtp_test::EncodedTestFrame> frames;
  std::vector<RTPFragmentationHeader> fragments;
};

// The stream is encoded on the first call and shared afterwards. It is never freed, so the
// reference stays valid for the whole process. Callers fetch it before their timed loop, which
// keeps the x264 encoding out of the results.
const Stream& Stream720p() {
  static Stream* stream = [] {
    Stream* s = new Stream();
    s->frames = rtp_test::EncodeX264Frames(1280, 720, 30, 1, true, 36);
    for (const auto& f : s->frames) {
      std::vector<NaluSpan> spans = FindNaluSpans(f.annexb.data(), f.annexb.size(), nullptr);
      RTPFragmentationHeader h;
      // Sizes the offset and length arrays; it has to come before the loop that writes into them.
      h.VerifyAndAllocateFragmentationHeader(spans.size());
      for (size_t i = 0; i < spans.size(); ++i) {
        h.fragmentationOffset[i] = spans[i].offset;
        h.fragmentationLength[i] = spans[i].length;
      }
      s->fragments.push_back(h);
    }
    return s;
  }();
  return *stream;
}

// Packetizer, a fixed header with two extensions written by hand, the header parser and the
// depacketizer.
void BM_H264PayloadPath(benchmark::State& state) {
  const Stream& stream = Stream720p();
  RtpHeaderExtensionMap map;
  map.Register(kRtpExtensionTransportSequenceNumber, 5);
  map.Register(kRtpExtensionSFUShort, 12);
  // Twelve bytes of fixed RTP header and twelve of extension block. The packetizer's limit, the
  // place where it writes and the parsed length all depend on this sum.
  const size_t header_length = 12 + 12;
  std::unique_ptr<RtpDepacketizer> depacketizer(RtpDepacketizer::Create(kRtpVideoH264));
  uint8_t packet[kIpPacketSize];
  int64_t packets = 0;
  int64_t bytes = 0;
  uint16_t seq = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < stream.frames.size(); ++i) {
      const auto& frame = stream.frames[i];
      // A new packetizer per frame, since it is loaded with one frame's data and drained; its
      // creation is part of the measured time. The depacketizer is reused throughout.
      std::unique_ptr<RtpPacketizer> packetizer(RtpPacketizer::Create(
          kRtpVideoH264, kMtuPayload - header_length, nullptr, kVideoFrameDelta));
      packetizer->SetPayloadData(frame.annexb.data(), frame.annexb.size(), &stream.fragments[i]);
      bool last = false;
      while (!last) {
        size_t payload = 0;
        // The payload goes straight behind the space kept for the header. The header is filled in
        // afterwards because its marker bit depends on `last`, which this call sets. A failure
        // abandons the rest of the frame, and the failed packet is not counted.
        if (!packetizer->NextPacket(packet + header_length, &payload, &last)) break;
        packet[0] = 0x90;
        // The marker bit 0x80 flags the last packet of a frame: payload type 97 gives 0xE1 there
        // and 0x61 on the packets before it.
        packet[1] = static_cast<uint8_t>(97 | (last ? 0x80 : 0));
        // The 16-bit counter runs on across frames and iterations and wraps from 65535 to 0, as
        // RTP sequence numbers do.
        ByteWriter::WriteU16(packet + 2, seq++);
        ByteWriter::WriteU32(packet + 4, frame.timestamp);
        ByteWriter::WriteU32(packet + 8, 0x12345678);
        // These bytes fill the second half of header_length. A change to the extensions has to be
        // made here, in header_length and in the map above.
        const uint8_t block[] = {0xBE, 0xDE, 0x00, 0x02, 0x51, 0x00, 0x01, 0xC2, 0x00, 0x00, 0x01, 0x00};
        std::memcpy(packet + 12, block, sizeof(block));
        ParsedRtpHeader header;
        ClearRtpHeader(&header);
        ParseRtpHeader(packet, header_length + payload, &header, &map);
        RtpDepacketizer::ParsedPayload parsed;
        // The payload is located by the length the parser found, not by the constant, so the
        // depacketizer depends on the header parse before it.
        depacketizer->Parse(&parsed, packet + header.headerLength, payload);
        benchmark::DoNotOptimize(parsed.payload_length);
        ++packets;
        bytes += static_cast<int64_t>(header_length + payload);
      }
    }
  }
  state.SetItemsProcessed(packets);
  state.SetBytesProcessed(bytes);
  // Dividing by iterations times frames gives the mean: 450 packets over 3 iterations of 30 frames
  // would be 5 per frame.
  state.counters["packets/frame"] = static_cast<double>(packets) / (state.iterations() * stream.frames.size());
}
BENCHMARK(BM_H264PayloadPath)->Unit(benchmark::kMillisecond);

// The RTP sender (header, extensions, history) into a transport that parses each packet and
// hands it to the RTP receiver.
class LoopbackReceiver : public Transport, public RtpData {
 public:
  // The receiver gets this object as its payload callback and the address of registry_, so
  // registry_ has to stay declared before receiver_. Extension ids 5, 12 and 13 and payload type
  // 100 must equal those registered on the sending module, or its packets would be misread here.
  LoopbackReceiver(const Clock* clock)
      : parser_(RtpHeaderParser::Create()),
        registry_(RTPPayloadStrategy::CreateStrategy(false)),
        receiver_(RtpReceiver::CreateVideoReceiver(clock, this, nullptr, &registry_)) {
    parser_->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5);
    parser_->RegisterRtpHeaderExtension(kRtpExtensionSFUShort, 12);
    parser_->RegisterRtpHeaderExtension(kRtpExtensionRapidSync, 13);
    receiver_->RegisterReceivePayload("H264", 100, 90000, 0, 0);
  }
  // Called by the sender for each outgoing packet, and parses and receives it on the spot, so
  // receiving is part of the sender's measured time. A packet whose header does not parse is
  // refused and left out of the counters.
  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions&) override {
    ParsedRtpHeader header;
    if (!parser_->Parse(packet, length, &header)) return false;
    PayloadUnion specifics;
    registry_.PayloadTypeToPayload(header.payloadType, &specifics);
    receiver_->IncomingRtpPacket(header, packet + header.headerLength, length - header.headerLength,
                                 specifics, true);
    ++packets;
    bytes += static_cast<int64_t>(length);
    return true;
  }
  // Reports success and drops the packet; RTCP takes no part in this loop.
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
  int32_t OnReceivedPayloadData(const uint8_t*, size_t size, const WebRtcRTPHeader*) override {
    payload_bytes += static_cast<int64_t>(size);
    return 0;
  }
  bool OnRecoveredPacket(const uint8_t*, size_t) override { return false; }

  int64_t packets = 0;
  int64_t bytes = 0;
  int64_t payload_bytes = 0;

 private:
  std::unique_ptr<RtpHeaderParser> parser_;
  RTPPayloadRegistry registry_;
  std::unique_ptr<RtpReceiver> receiver_;
};

// Hands out transport-wide sequence numbers from 0; the 16-bit counter wraps after 65535.
class SequenceAllocator : public TransportSequenceNumberAllocator {
 public:
  uint16_t AllocateSequenceNumber() override { return next_++; }

 private:
  uint16_t next_ = 0;
};

void BM_H264SenderToReceiver(benchmark::State& state) {
  const Stream& stream = Stream720p();
  // Simulated time moves only when the loop advances it, so the module sees a steady frame rate
  // however fast the benchmark runs.
  SimulatedClock clock(1000000000);
  LoopbackReceiver loopback(&clock);
  SequenceAllocator allocator;
  RtpRtcp::Configuration config;
  config.clock = &clock;
  // The configuration holds plain pointers to locals. Clock, loopback and allocator are declared
  // before the module so that they are destroyed after it.
  config.outgoing_transport = &loopback;
  config.transport_sequence_number_allocator = &allocator;
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(config));
  module->SetMaxTransferUnit(1200);
  module->SetStorePacketsStatus(true, 600);
  module->RegisterSendPayload("H264", 100, 90000, 0, 0);
  module->RegisterSendRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5);
  module->RegisterSendRtpHeaderExtension(kRtpExtensionSFUShort, 12);
  module->RegisterSendRtpHeaderExtensionWithInterval(kRtpExtensionRapidSync, 13, 0);
  RTPVideoHeader video{};
  video.codec = kRtpVideoH264;
  uint32_t timestamp = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < stream.frames.size(); ++i) {
      const auto& frame = stream.frames[i];
      // 3000 ticks of the 90000 Hz RTP clock are one frame at 30 per second, in step with the 33
      // ms the simulated clock advances below. The timestamp runs on across iterations instead of
      // restarting with the stream.
      module->SendOutgoingData(frame.key ? kVideoFrameKey : kVideoFrameDelta, 100, timestamp += 3000,
                               clock.TimeInMilliseconds(), frame.annexb.data(), frame.annexb.size(),
                               &stream.fragments[i], &video);
      clock.AdvanceTimeMilliseconds(33);
    }
  }
  // Counted on the receiving side, so only packets whose header parsed enter the throughput.
  state.SetItemsProcessed(loopback.packets);
  state.SetBytesProcessed(loopback.bytes);
}
BENCHMARK(BM_H264SenderToReceiver)->Unit(benchmark::kMillisecond);

// SR with two report blocks, SDES, REMB and a NACK, built and parsed by an RTCP receiver.
void BM_RtcpCompoundBuildParse(benchmark::State& state) {
  SimulatedClock clock(1000000000);
  RTCPReceiver receiver(&clock, false, nullptr, nullptr, nullptr, nullptr);
  // The packets below are sent as 0x2222 and address 0x1111, matching this pair; changing one side
  // alone would make the receiver see feedback from or for a stranger.
  receiver.SetSsrc(0x1111);
  receiver.SetRemoteSSRC(0x2222);
  std::vector<uint16_t> nacks;
  // Ids 100, 103 and so on to 127. A NACK item covers an id and the 16 after it, so these ten need
  // two items, starting at 100 and 118.
  for (uint16_t i = 0; i < 10; ++i) nacks.push_back(static_cast<uint16_t>(100 + 3 * i));
  std::vector<uint8_t> buffer(1200);
  int64_t bytes = 0;
  for (auto _ : state) {
    rtcp::SenderReport sr;
    sr.SetSenderSsrc(0x2222);
    sr.SetNtp(0x11223344, 0x55667788);
    // The first block is about 0x1111, the receiver's own stream, and the second about 0x1112,
    // which is not.
    for (uint32_t b = 0; b < 2; ++b) {
      rtcp::ReportBlock block;
      block.SetMediaSsrc(0x1111 + b);
      block.SetExtHighestSeqNum(1000);
      block.SetLastSr(0x33445566);
      sr.AddReportBlock(block);
    }
    rtcp::Sdes sdes;
    sdes.AddCName(0x2222, "benchmark-cname");
    rtcp::Remb remb;
    remb.SetSenderSsrc(0x2222);
    remb.SetBitrateBps(1500000);
    remb.SetSsrcs({0x1111});
    rtcp::Nack nack;
    nack.SetSenderSsrc(0x2222);
    nack.SetMediaSsrc(0x1111);
    nack.SetPacketIds(nacks);
    rtcp::CompoundPacket compound;
    // The report goes first because a compound RTCP packet has to begin with a sender or receiver
    // report. Parts are passed by address and must stay alive until Create has run.
    compound.Append(&sr);
    compound.Append(&sdes);
    compound.Append(&remb);
    compound.Append(&nack);
    // Create writes from this position and moves it on, so afterwards it is the packet's length,
    // used both for parsing and for the byte count.
    size_t index = 0;
    compound.Create(buffer.data(), &index, buffer.size(), nullptr);
    // A fresh result per iteration keeps the NACK list from growing from one packet to the next.
    RTCPReceiver::PacketInformation info;
    receiver.IncomingRtcpPacket(buffer.data(), index, &info);
    benchmark::DoNotOptimize(info.nack_sequence_numbers.size());
    bytes += static_cast<int64_t>(index);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RtcpCompoundBuildParse);

}  // namespace
}  // namespace webrtc

BENCHMARK_MAIN();
