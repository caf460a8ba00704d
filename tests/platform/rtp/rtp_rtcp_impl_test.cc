// Two RTP/RTCP modules wired back to back over a simulated network with delay and loss: reports,
// round-trip time, NACK and layered NACK recovery, key frame requests, REMB, transport feedback,
// BYE, and an x264 stream carried end to end.
#include "platform/rtp/rtp_rtcp.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/media/rtp_fragmentation_header.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtp/byte_io.h"
#include "platform/rtp/receive_statistics.h"
#include "platform/rtp/rtcp_packet.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "platform/rtp/rtp_format.h"
#include "platform/rtp/rtp_receiver.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "tests/platform/rtp/rtp_test_helpers.h"
#include "tests/platform/rtp/x264_test_stream.h"
#include "tests/support/rtp/rtp_traffic.h"

namespace webrtc {
namespace {

// Each Endpoint joins an RTP/RTCP module to a receive chain and serves both as transport and
// observer, so what one module sends passes through Network into the peer's Receive. Time is
// simulated: Network::Run moves the clock, delivers what is due and then runs the modules, which
// makes delays and report times repeatable. Endpoints record what they send and what reaches them,
// and the tests compare those records. Both endpoints must exist before Connect ties them
// together. The later tests use a single module with a recording transport and step the clock by
// hand.
constexpr uint32_t kSsrcA = 0xA0A0A0A0;
constexpr uint32_t kSsrcB = 0xB0B0B0B0;
// The round trip the tests expect is twice this, 80 ms. It is a multiple of the 5 ms step in Run,
// so a packet sent on one step falls due exactly eight steps later.
constexpr int64_t kOneWayDelayMs = 40;

// Network only needs the pointer type here; its methods that call into Endpoint are defined after
// that class.
class Endpoint;

// Packets in flight, delivered once their arrival time has come.
class Network {
 public:
  explicit Network(SimulatedClock* clock) : clock_(clock) {}
  struct Packet {
    int64_t arrival_ms;
    bool rtcp;
    Endpoint* to;
    std::vector<uint8_t> data;
  };
  // The bytes are copied because they have to outlive this call. The delay is the same for every
  // packet, so the queue stays sorted by arrival time and Deliver need only look at its front.
  void Send(Endpoint* to, bool rtcp, const uint8_t* data, size_t length) {
    queue_.push_back({clock_->TimeInMilliseconds() + kOneWayDelayMs, rtcp, to,
                      std::vector<uint8_t>(data, data + length)});
  }
  // Advances the clock in 5 ms steps, delivering what is due and running both modules.
  void Run(int64_t ms);
  // 120 ms covers a request going out (40 ms) and its answer coming back (40 ms), with one more
  // delay to spare.
  void RunUntilIdle() { Run(3 * kOneWayDelayMs); }

  // Not owned; Run processes the modules in this order.
  std::vector<Endpoint*> endpoints;

 private:
  void Deliver();
  SimulatedClock* clock_;
  std::deque<Packet> queue_;
};

class Endpoint : public Transport,
                 public RtpData,
                 public RtpFeedback,
                 public RtcpIntraFrameObserver,
                 public RtcpBandwidthObserver,
                 public TransportFeedbackObserver {
 public:
  // The audio flag reaches the payload registry and the module, while the receiver is a video
  // receiver in either case. The receiver takes a pointer to registry_, so registry_ has to be
  // declared before it.
  Endpoint(SimulatedClock* clock, Network* network, uint32_t ssrc, bool audio = false)
      : clock_(clock),
        network_(network),
        receive_statistics_(ReceiveStatistics::Create(clock)),
        parser_(RtpHeaderParser::Create()),
        registry_(RTPPayloadStrategy::CreateStrategy(audio)),
        receiver_(RtpReceiver::CreateVideoReceiver(clock, this, this, &registry_)) {
    RtpRtcp::Configuration config;
    config.audio = audio;
    config.clock = clock;
    config.receive_statistics = receive_statistics_.get();
    config.outgoing_transport = this;
    config.intra_frame_callback = this;
    config.bandwidth_callback = this;
    config.transport_feedback_callback = this;
    module_.reset(RtpRtcp::CreateRtpRtcp(config));
    module_->SetSSRC(ssrc);
    module_->SetRTCPStatus(kRtcpCompound);
    module_->SetCNAME(ssrc == kSsrcA ? "endpoint-a" : "endpoint-b");
    // Sent packets must be kept for the NACK tests, as a resend is made from the stored packet.
    module_->SetStorePacketsStatus(true, 600);
    module_->SetMaxTransferUnit(1228);  // 1200-byte RTP packets
    module_->RegisterSendPayload("H264", 100, 90000, 0, 0);
    bool created;
    registry_.RegisterReceivePayload("H264", 100, 90000, 0, 0, &created);
  }

  // Reads the peer's SSRC, which its constructor has already set. Feedback such as a key frame
  // request names this SSRC as its target.
  void Connect(Endpoint* peer) {
    peer_ = peer;
    module_->SetRemoteSSRC(peer->module_->SSRC());
  }

  // Transport
  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) override {
    ++rtp_sent;
    if (options.is_retransmit) ++retransmissions_sent;
    // Bytes 2 and 3 of the RTP header hold the sequence number.
    const uint16_t seq = ByteReader::ReadU16(packet + 2);
    // erase() returns 1 only while the number is still in the set, so the first copy is lost and a
    // resend under the same number gets through. The module is told true either way, as a real
    // network gives no sign of a loss.
    if (drop_once.erase(seq) || drop_all) return true;
    network_->Send(peer_, false, packet, length);
    return true;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    // Recorded before the drop decision, so rtcp_sent also holds packets the peer never gets.
    rtcp_sent.emplace_back(packet, packet + length);
    if (!drop_rtcp) network_->Send(peer_, true, packet, length);
    return true;
  }

  // RTCP goes straight to the module. RTP is parsed, counted in the statistics that feed the
  // module's report blocks, and passed to the receiver, which hands the payload back through
  // OnReceivedPayloadData.
  void Receive(const Network::Packet& packet) {
    if (packet.rtcp) {
      module_->IncomingRtcpPacket(packet.data.data(), packet.data.size());
      return;
    }
    ParsedRtpHeader header;
    ASSERT_TRUE(parser_->Parse(packet.data.data(), packet.data.size(), &header));
    // The clock rate is not carried in the packet, so it is filled in by hand with the rate
    // registered for H264.
    header.payloadTypeFrequency = 90000;
    StreamStatistician* statistician = receive_statistics_->GetStatistician(header.ssrc);
    // The order has to be judged before IncomingPacket counts this packet, because afterwards it
    // would be compared with itself. The first packet of a source has no statistician yet and
    // counts as in order.
    const bool in_order = !statistician || statistician->IsPacketInOrder(header.sequenceNumber);
    receive_statistics_->IncomingPacket(header, packet.data.size(), !in_order);
    PayloadUnion specifics;
    ASSERT_TRUE(registry_.PayloadTypeToPayload(header.payloadType, &specifics));
    received_seqs.push_back(header.sequenceNumber);
    // headerLength is where the payload starts, so the receiver gets only the bytes behind the
    // header.
    receiver_->IncomingRtpPacket(header, packet.data.data() + header.headerLength,
                                 packet.data.size() - header.headerLength, specifics, in_order);
  }

  // RtpData
  int32_t OnReceivedPayloadData(const uint8_t* payload, size_t size,
                                const WebRtcRTPHeader* header) override {
    // The payload lies inside the packet that Deliver destroys after this call, so it is copied.
    // Filing it by time stamp and then by sequence number puts a resent packet in its place
    // between its neighbours, and a duplicate replaces the earlier copy.
    Piece piece;
    piece.data.assign(payload, payload + size);
    piece.type = header->type.Video;
    piece.frame_type = header->frameType;
    frames[header->header.timestamp][header->header.sequenceNumber] = piece;
    return 0;
  }
  bool OnRecoveredPacket(const uint8_t*, size_t) override { return false; }

  // RtpFeedback
  int32_t OnInitializeDecoder(int8_t payload_type, const char*, int, size_t, uint32_t) override {
    // Kept so that a test can show that no decoder change was asked for.
    decoder_payload_types.push_back(payload_type);
    return 0;
  }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}

  // RtcpIntraFrameObserver
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override { intra_requests.push_back(ssrc); }

  // RtcpBandwidthObserver
  void OnReceivedEstimatedBitrate(uint32_t bitrate) override { remb_bitrates.push_back(bitrate); }
  void OnReceivedRtcpReceiverReport(const ReportBlockList& blocks, int64_t rtt, int64_t) override {
    report_block_lists.push_back(blocks);
    // Only the latest round trip is kept, while the block lists above pile up over the whole test.
    last_report_rtt = rtt;
  }

  // TransportFeedbackObserver
  void AddPacket(uint16_t, size_t, int32_t) override {}
  void OnTransportFeedback(const rtcp::TransportFeedback& feedback) override {
    feedback_base_seqs.push_back(feedback.GetBaseSequence());
  }

  // Annex B of the frame with that time stamp, from the payloads received so far.
  std::vector<uint8_t> Frame(uint32_t timestamp) {
    // The inner map is walked in order of sequence number, not of arrival, so late packets are
    // joined where they belong. A time stamp nobody sent gives an empty result.
    std::vector<uint8_t> annexb;
    for (auto& kv : frames[timestamp]) {
      RtpDepacketizer::ParsedPayload parsed;
      parsed.payload = kv.second.data.data();
      parsed.payload_length = kv.second.data.size();
      parsed.type.Video = kv.second.type;
      parsed.frame_type = kv.second.frame_type;
      EXPECT_TRUE(AppendAnnexB(parsed, &annexb));
    }
    return annexb;
  }

  // The frame is cut at its start codes and sent with the current simulated time as capture time.
  // The module adds its own start offset to the time stamp, so a lookup in the receiver's frames
  // needs StartTimestamp() + frame.timestamp. Without a layer the layer fields stay zero.
  int32_t SendFrame(const rtp_test::EncodedTestFrame& frame, const RtpLayerInfo* layer = nullptr) {
    RTPFragmentationHeader f;
    testing_support::fragmentAtStartCodes(frame.annexb.data(), frame.annexb.size(), &f);
    RTPVideoHeader video{};
    video.codec = kRtpVideoH264;
    if (layer) video.layer = *layer;
    return module_->SendOutgoingData(frame.key ? kVideoFrameKey : kVideoFrameDelta, 100,
                                     frame.timestamp, clock_->TimeInMilliseconds(),
                                     frame.annexb.data(), frame.annexb.size(), &f, &video);
  }

  // What Frame needs to rebuild a ParsedPayload long after the packet is gone.
  struct Piece {
    std::vector<uint8_t> data;
    RTPVideoHeader type;
    FrameType frame_type;
  };

  // The order of the members counts: the module is declared after the statistics it holds a raw
  // pointer to, so it is destroyed before them. The same goes for the receiver and the registry.
  SimulatedClock* clock_;
  Network* network_;
  Endpoint* peer_ = nullptr;
  std::unique_ptr<ReceiveStatistics> receive_statistics_;
  std::unique_ptr<RtpHeaderParser> parser_;
  RTPPayloadRegistry registry_;
  std::unique_ptr<RtpReceiver> receiver_;
  std::unique_ptr<RtpRtcp> module_;

  // Sequence numbers to lose once; each is removed as it is hit, so a test that needs the list
  // later has to copy it first.
  std::set<uint16_t> drop_once;
  bool drop_all = false;
  bool drop_rtcp = false;
  int rtp_sent = 0;
  int retransmissions_sent = 0;
  std::vector<std::vector<uint8_t>> rtcp_sent;
  std::vector<uint16_t> received_seqs;
  std::map<uint32_t, std::map<uint16_t, Piece>> frames;
  std::vector<int8_t> decoder_payload_types;
  std::vector<uint32_t> intra_requests;
  std::vector<uint32_t> remb_bitrates;
  std::vector<ReportBlockList> report_block_lists;
  int64_t last_report_rtt = 0;
  std::vector<uint16_t> feedback_base_seqs;
};

void Network::Deliver() {
  while (!queue_.empty() && queue_.front().arrival_ms <= clock_->TimeInMilliseconds()) {
    // The packet is taken off the queue before it is handled, because Receive may make the module
    // answer, and that answer is pushed onto the same queue. It arrives 40 ms later, so it does
    // not prolong this loop.
    Packet packet = std::move(queue_.front());
    queue_.pop_front();
    packet.to->Receive(packet);
  }
}

void Network::Run(int64_t ms) {
  // Time moves in whole steps, so the span is rounded up: Run(33) takes seven steps and advances
  // the clock by 35 ms.
  for (int64_t t = 0; t < ms; t += 5) {
    clock_->AdvanceTimeMilliseconds(5);
    // Delivery comes before processing, so a report made on this step already takes in the packets
    // that arrived on it.
    Deliver();
    for (Endpoint* e : endpoints) {
      if (e->module_->TimeUntilNextProcess() <= 0) e->module_->Process();
    }
  }
}

// Packet types in an RTCP compound.
std::vector<uint8_t> TypesOf(const std::vector<uint8_t>& compound) {
  std::vector<uint8_t> types;
  size_t pos = 0;
  while (pos < compound.size()) {
    rtcp::CommonHeader header;
    // Bytes that do not parse as an RTCP header end the walk, and the types found so far are
    // returned.
    if (!header.Parse(compound.data() + pos, compound.size() - pos)) break;
    types.push_back(header.type());
    // The size covers the packet with its header, so this lands on the next header; an SR followed
    // by an SDES gives {200, 202}.
    pos += header.packet_size();
  }
  return types;
}

class BackToBackTest : public ::testing::Test {
 protected:
  BackToBackTest() : network_(&clock_), a_(&clock_, &network_, kSsrcA), b_(&clock_, &network_, kSsrcB) {
    // Done in the body because each side reads the SSRC of the other, which must be built by then.
    a_.Connect(&b_);
    b_.Connect(&a_);
    network_.endpoints = {&a_, &b_};
    // Only A is a sender. That is why the tests expect A to open its reports with an SR (200) and
    // B with an RR (201).
    a_.module_->SetSendingStatus(true);
  }

  std::vector<rtp_test::EncodedTestFrame> Frames(int count, bool noise = false) {
    return rtp_test::EncodeX264Frames(320, 240, count, 1, noise);
  }

  // Declared first because the network and both endpoints keep a pointer to it; it is also
  // destroyed last.
  SimulatedClock clock_{1000000000};
  Network network_;
  Endpoint a_;
  Endpoint b_;
};

TEST_F(BackToBackTest, CompoundReportsAndRoundTripTime) {
  auto frames = Frames(3);
  for (const auto& frame : frames) {
    ASSERT_EQ(0, a_.SendFrame(frame));
    network_.Run(33);
  }
  // Long enough for an SR to reach B and for a later RR to bring its time back to A.
  network_.Run(3000);
  // A sends SR + SDES, B sends RR + SDES.
  ASSERT_FALSE(a_.rtcp_sent.empty());
  ASSERT_FALSE(b_.rtcp_sent.empty());
  EXPECT_EQ((std::vector<uint8_t>{200, 202}), TypesOf(a_.rtcp_sent.back()));
  EXPECT_EQ((std::vector<uint8_t>{201, 202}), TypesOf(b_.rtcp_sent.back()));
  std::string cname;
  ASSERT_EQ(0, b_.module_->RemoteCNAME(kSsrcA, &cname));
  EXPECT_EQ("endpoint-a", cname);
  uint32_t secs, frac, arrival_secs, arrival_frac, rtp;
  ASSERT_EQ(0, b_.module_->RemoteNTP(&secs, &frac, &arrival_secs, &arrival_frac, &rtp));
  EXPECT_NE(0u, secs);
  // RTT from A's SR and B's RR (LSR, DLSR): twice the one-way delay.
  int64_t rtt = 0, avg = 0, min = 0, max = 0;
  ASSERT_EQ(0, a_.module_->RTT(kSsrcB, &rtt, &avg, &min, &max));
  // A takes the arrival time of the RR, less the SR time it echoes and the time B held it: 40 ms
  // out and 40 ms back leave 80. The tolerance leaves room for rounding, as these times are
  // counted in units of 1/65536 s.
  EXPECT_NEAR(2 * kOneWayDelayMs, rtt, 2);
  EXPECT_NEAR(2 * kOneWayDelayMs, min, 2);
  EXPECT_NEAR(2 * kOneWayDelayMs, a_.last_report_rtt, 2);
  // B never sent media: no SR from it, so B has no RTT.
  EXPECT_EQ(-1, b_.module_->RTT(kSsrcA, &rtt, nullptr, nullptr, nullptr));
  // The report blocks A received describe its stream.
  std::vector<RTCPReportBlock> blocks;
  a_.module_->RemoteRTCPStat(&blocks);
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(kSsrcA, blocks[0].sourceSSRC);
  EXPECT_EQ(kSsrcB, blocks[0].remoteSSRC);
  EXPECT_EQ(0, blocks[0].cumulativeLost);
  EXPECT_EQ(0u, blocks[0].fractionLost);
}

// A receiver whose remote SSRC names none of its senders (a group session folds every partner
// under one) still answers each sender's SR in its report block about that sender, so the sender
// measures its round trip.
TEST_F(BackToBackTest, EachReportBlockAnswersTheSenderReportOfItsSource) {
  b_.module_->SetRemoteSSRC(kFoldedSsrc);
  for (const auto& frame : Frames(3)) {
    ASSERT_EQ(0, a_.SendFrame(frame));
    network_.Run(33);
  }
  network_.Run(3000);
  int64_t rtt = 0;
  ASSERT_EQ(0, a_.module_->RTT(kSsrcB, &rtt, nullptr, nullptr, nullptr));
  EXPECT_NEAR(2 * kOneWayDelayMs, rtt, 2);
  EXPECT_NEAR(2 * kOneWayDelayMs, a_.last_report_rtt, 2);
}

TEST_F(BackToBackTest, LossShowsInTheReportBlocks) {
  auto frames = Frames(4, true);
  // Neither loss is the first packet, since a receiver starts counting at the first number it
  // sees. The cast brings the sum back to 16 bits, so it wraps as sequence numbers do.
  a_.drop_once = {static_cast<uint16_t>(a_.module_->SequenceNumber() + 1),
                  static_cast<uint16_t>(a_.module_->SequenceNumber() + 5)};
  for (const auto& frame : frames) {
    ASSERT_EQ(0, a_.SendFrame(frame));
    network_.Run(33);
  }
  network_.Run(2000);
  ASSERT_FALSE(a_.report_block_lists.empty());
  std::vector<RTCPReportBlock> blocks;
  a_.module_->RemoteRTCPStat(&blocks);
  ASSERT_EQ(1u, blocks.size());
  // The total covers the whole stream, so the last report still shows both losses.
  EXPECT_EQ(2, blocks[0].cumulativeLost);
  bool saw_fraction = false;
  // The fraction covers only the time since the previous report and falls back to 0 once nothing
  // more is lost, so the whole history is searched rather than the last block.
  for (const auto& list : a_.report_block_lists) {
    for (const auto& block : list) saw_fraction |= block.fractionLost > 0;
  }
  EXPECT_TRUE(saw_fraction);
}

TEST_F(BackToBackTest, NackRecoversLostPackets) {
  auto frames = Frames(4, true);
  // SequenceNumber() is the number of the next packet to go out, so first + 2 is the third packet
  // of this test.
  const uint16_t first = a_.module_->SequenceNumber();
  const std::set<uint16_t> lost = {static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 7)};
  a_.drop_once = lost;
  for (const auto& frame : frames) {
    ASSERT_EQ(0, a_.SendFrame(frame));
    network_.Run(33);
  }
  network_.RunUntilIdle();
  // Shows that the packets really are missing before the NACK; otherwise the count of 1 below
  // would prove nothing about recovery.
  for (uint16_t seq : lost) {
    EXPECT_EQ(0u, std::count(b_.received_seqs.begin(), b_.received_seqs.end(), seq));
  }
  std::vector<uint16_t> nacks(lost.begin(), lost.end());
  ASSERT_EQ(0, b_.module_->SendNACK(nacks.data(), static_cast<uint16_t>(nacks.size())));
  network_.RunUntilIdle();
  EXPECT_EQ(2, a_.retransmissions_sent);
  for (uint16_t seq : lost) {
    EXPECT_EQ(1u, std::count(b_.received_seqs.begin(), b_.received_seqs.end(), seq));
  }
  for (const auto& frame : frames) {
    uint32_t ts = a_.module_->StartTimestamp() + frame.timestamp;
    EXPECT_EQ(frame.annexb.size() > 0, !b_.Frame(ts).empty());
  }
  RtcpPacketTypeCounter sent, received;
  b_.module_->GetRtcpPacketTypeCounters(&sent, nullptr);
  a_.module_->GetRtcpPacketTypeCounters(nullptr, &received);
  EXPECT_EQ(1u, sent.nack_packets);
  // Both numbers travel in one NACK packet, and the counters keep packets and requested numbers
  // apart: one packet, two requests.
  EXPECT_EQ(2u, sent.nack_requests);
  EXPECT_EQ(1u, received.nack_packets);
  EXPECT_EQ(2u, received.unique_nack_requests);
}

TEST_F(BackToBackTest, ReceiverOnlyModuleIgnoresNacks) {
  RtpRtcp::Configuration config;
  config.clock = &clock_;
  config.receiver_only = true;
  rtp_test::RecordingTransport transport;
  config.outgoing_transport = &transport;
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(config));
  module->SetSSRC(kSsrcA);
  // Storage is switched on, so it is receiver_only and not an empty history that keeps the packet
  // from being resent.
  module->SetStorePacketsStatus(true, 10);
  module->RegisterSendPayload("H264", 100, 90000, 0, 0);
  auto frames = Frames(1);
  RTPVideoHeader video{};
  ASSERT_EQ(0, module->SendOutgoingData(kVideoFrameKey, 100, 0, 0, frames[0].annexb.data(),
                                        frames[0].annexb.size(), nullptr, &video));
  const size_t sent = transport.rtp.size();
  rtcp::Nack nack;
  nack.SetSenderSsrc(kSsrcB);
  nack.SetMediaSsrc(kSsrcA);
  // SequenceNumber() names the next packet, so one less is the last packet sent, which the module
  // has stored.
  nack.SetPacketIds({static_cast<uint16_t>(module->SequenceNumber() - 1)});
  std::vector<uint8_t> bytes = nack.Build();
  ASSERT_EQ(0, module->IncomingRtcpPacket(bytes.data(), bytes.size()));
  // The NACK was accepted with 0, yet the count of sent packets has not moved.
  EXPECT_EQ(sent, transport.rtp.size());
}

TEST_F(BackToBackTest, LayeredNackResendsByLayerCounter) {
  // A writes the layer extension and B's parser has to know it under the same id, 14.
  a_.module_->RegisterSendRtpHeaderExtension(kRtpExtensionSFU, 14);
  b_.parser_->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14);
  auto frames = Frames(2, true);
  RtpLayerInfo layer{};
  layer.spatialId = 1;
  layer.temporalId = 0;
  const uint16_t first = a_.module_->SequenceNumber();
  a_.drop_once = {static_cast<uint16_t>(first + 1)};  // layer counter 2 of layer id 3
  for (const auto& frame : frames) {
    ASSERT_EQ(0, a_.SendFrame(frame, &layer));
    network_.Run(33);
  }
  network_.RunUntilIdle();
  // Wrong media SSRC: nothing happens.
  LayerNackRequest request;
  // The key is the layer id and the set holds the layer counters asked for: counter 2 of layer 3,
  // the packet dropped above.
  request[3] = {2};
  // Sending succeeds, since B does not check the SSRC against its peer; it is A that ignores a
  // request for a source it does not have.
  ASSERT_EQ(0, b_.module_->SendLayerNACK(0x1234, request));
  network_.RunUntilIdle();
  EXPECT_EQ(0, a_.retransmissions_sent);
  ASSERT_EQ(0, b_.module_->SendLayerNACK(kSsrcA, request));
  network_.RunUntilIdle();
  EXPECT_EQ(1, a_.retransmissions_sent);
  ASSERT_EQ(1u, std::count(b_.received_seqs.begin(), b_.received_seqs.end(),
                           static_cast<uint16_t>(first + 1)));
  // The NACK went out as RTPFB format 14 inside B's compound report.
  const std::vector<uint8_t>& compound = b_.rtcp_sent.back();
  ASSERT_EQ((std::vector<uint8_t>{201, 202, 205}), TypesOf(compound));
  // 0x8E is binary 10 0 01110: version 2, no padding, format 14. The feedback packet is the last
  // 20 bytes of the compound: a 4-byte header, two 4-byte SSRCs and 8 bytes for the layer request.
  EXPECT_EQ(0x8E, compound[compound.size() - 20]);
}

TEST_F(BackToBackTest, KeyFrameRequests) {
  // No method has been chosen yet, so this goes out as a PLI, which the PLI count at the end
  // confirms.
  ASSERT_EQ(0, b_.module_->RequestKeyFrame());
  network_.RunUntilIdle();
  EXPECT_EQ((std::vector<uint32_t>{kSsrcA}), a_.intra_requests);
  EXPECT_EQ((std::vector<uint8_t>{201, 202, 206}), TypesOf(b_.rtcp_sent.back()));
  b_.module_->SetKeyFrameRequestMethod(kKeyFrameReqFirRtcp);
  ASSERT_EQ(0, b_.module_->RequestKeyFrame());
  network_.RunUntilIdle();
  // The count is now one for the PLI and one for the FIR; both travel as type 206, so the packet
  // types alone would not tell them apart.
  EXPECT_EQ(2u, a_.intra_requests.size());
  // A repeated FIR (same sequence number) is the same request.
  std::vector<uint8_t> fir = b_.rtcp_sent.back();
  a_.module_->IncomingRtcpPacket(fir.data(), fir.size());
  EXPECT_EQ(2u, a_.intra_requests.size());
  RtcpPacketTypeCounter received;
  a_.module_->GetRtcpPacketTypeCounters(nullptr, &received);
  // Neither the FIR nor its repeat is counted as a PLI.
  EXPECT_EQ(1u, received.pli_packets);
}

TEST_F(BackToBackTest, RembGoesOutWithTheNextReport) {
  b_.module_->SetRemb(500000, {kSsrcA});
  EXPECT_TRUE(b_.module_->REMB());
  // SetRemb makes a report due at once, so it leaves on the first 5 ms step and arrives 40 ms
  // later, well within 100 ms.
  network_.Run(100);
  ASSERT_FALSE(a_.remb_bitrates.empty());
  EXPECT_EQ(500000u, a_.remb_bitrates.back());
  EXPECT_EQ((std::vector<uint8_t>{201, 202, 206}), TypesOf(b_.rtcp_sent.back()));
  b_.module_->UnsetRemb();
  EXPECT_FALSE(b_.module_->REMB());
}

TEST_F(BackToBackTest, TransportFeedbackIsSentAlone) {
  rtcp::TransportFeedback feedback;
  feedback.SetMediaSsrc(kSsrcA);
  // The feedback starts at sequence number 77, and that base is what A's observer records.
  feedback.SetBase(77, 1000);
  ASSERT_TRUE(feedback.AddReceivedPacket(77, 2000));
  ASSERT_TRUE(b_.module_->SendFeedbackPacket(feedback));
  network_.RunUntilIdle();
  EXPECT_EQ((std::vector<uint16_t>{77}), a_.feedback_base_seqs);
  // B is set to compound reports, yet the feedback has no RR or SDES in front of it. The first
  // packet B sent is checked, so later reports do not matter.
  EXPECT_EQ((std::vector<uint8_t>{205}), TypesOf(b_.rtcp_sent.front()));
}

TEST_F(BackToBackTest, ByeWhenSendingStops) {
  // The BYE goes out within this call, so neither the clock nor the network has to run before the
  // check.
  a_.module_->SetSendingStatus(false);
  ASSERT_FALSE(a_.rtcp_sent.empty());
  EXPECT_EQ((std::vector<uint8_t>{201, 202, 203}), TypesOf(a_.rtcp_sent.back()));
}

TEST_F(BackToBackTest, NoReportsWhileRtcpIsOff) {
  a_.module_->SetRTCPStatus(kRtcpOff);
  // Several report intervals pass, and an explicit request afterwards is refused as well.
  network_.Run(3000);
  EXPECT_TRUE(a_.rtcp_sent.empty());
  EXPECT_EQ(-1, a_.module_->SendRTCP(kRtcpPli));
}

TEST_F(BackToBackTest, ReducedSizeFeedbackWithoutReport) {
  b_.module_->SetRTCPStatus(kRtcpNonCompound);
  ASSERT_EQ(0, b_.module_->SendRTCP(kRtcpPli));
  // In compound mode the same PLI would follow an RR and an SDES, as in KeyFrameRequests.
  EXPECT_EQ((std::vector<uint8_t>{206}), TypesOf(b_.rtcp_sent.back()));
}

TEST_F(BackToBackTest, X264StreamAcrossLossyNetwork) {
  auto frames = Frames(8, true);
  const uint16_t first = a_.module_->SequenceNumber();
  // Single losses and one pair in a row, first + 10 and first + 11.
  a_.drop_once = {static_cast<uint16_t>(first + 3), static_cast<uint16_t>(first + 10),
                  static_cast<uint16_t>(first + 11), static_cast<uint16_t>(first + 40)};
  // Copied now because SendRtp empties drop_once as the packets are lost.
  const std::set<uint16_t> lost = a_.drop_once;
  for (const auto& frame : frames) {
    ASSERT_EQ(0, a_.SendFrame(frame));
    network_.Run(33);
  }
  network_.RunUntilIdle();
  // The receiver asks for what its sequence numbers miss.
  std::vector<uint16_t> missing;
  for (uint16_t seq : lost) {
    if (!std::count(b_.received_seqs.begin(), b_.received_seqs.end(), seq)) missing.push_back(seq);
  }
  // Guards against a run without loss, in which the comparison below would say nothing about
  // recovery.
  ASSERT_FALSE(missing.empty());
  b_.module_->SendNACK(missing.data(), static_cast<uint16_t>(missing.size()));
  network_.RunUntilIdle();
  for (const auto& frame : frames) {
    const uint32_t ts = a_.module_->StartTimestamp() + frame.timestamp;
    std::vector<uint8_t> rebuilt = b_.Frame(ts);
    // Annex B allows start codes of three or four bytes, so the two streams are compared as lists
    // of NAL units and not as one run of bytes.
    auto units = [](const std::vector<uint8_t>& v) {
      std::vector<std::vector<uint8_t>> out;
      for (const NaluSpan& s : FindNaluSpans(v.data(), v.size(), nullptr)) {
        out.emplace_back(v.begin() + s.offset, v.begin() + s.offset + s.length);
      }
      return out;
    };
    EXPECT_EQ(units(frame.annexb), units(rebuilt)) << frame.timestamp;
  }
  // The frame-kind payload types 97 and 98 have no record of their own: no decoder change.
  EXPECT_TRUE(b_.decoder_payload_types.empty());
}

// The caller owns the module, but the module keeps plain pointers to the clock and the transport,
// so both have to outlive it. The tests declare them first for that reason.
std::unique_ptr<RtpRtcp> AudioModule(SimulatedClock* clock, rtp_test::RecordingTransport* transport) {
  RtpRtcp::Configuration config;
  config.audio = true;
  config.clock = clock;
  config.outgoing_transport = transport;
  return std::unique_ptr<RtpRtcp>(RtpRtcp::CreateRtpRtcp(config));
}

TEST(AudioModuleTest, AudioFramesAndPadding) {
  SimulatedClock clock(1000000000);
  rtp_test::RecordingTransport transport;
  std::unique_ptr<RtpRtcp> module = AudioModule(&clock, &transport);
  EXPECT_TRUE(module->IsAudio());
  ASSERT_EQ(0, module->RegisterSendPayload("opus", 111, 48000, 2, 0));
  const uint8_t frame[] = {0xFC, 0xFF, 0xFE};
  ASSERT_EQ(0, module->SendOutgoingData(kAudioFrameSpeech, 111, 960, -1, frame, 3, nullptr, nullptr));
  ASSERT_EQ(1u, transport.rtp.size());
  // The fixed RTP header is 12 bytes and no extension is registered, so the packet is the header
  // and the three payload bytes.
  EXPECT_EQ(12u + 3u, transport.rtp[0].data.size());
  // An audio module sends no padding, whatever amount is asked for.
  EXPECT_EQ(0u, module->TimeToSendPadding(500));
}

// RFC 3550 6.4.1: the SR's RTP time is in the units of the data packets, extrapolated from the last
// sent frame; here computed from the sent packets themselves.
TEST(AudioModuleTest, SenderReportTimeUsesThePayloadClock) {
  // Both codecs have 20 ms frames (960 / 48 and 160 / 8), but their clocks differ, so a time
  // computed at one fixed rate would fail for at least one of them.
  struct Case {
    const char* name;
    int8_t payload_type;
    uint32_t frequency;
    size_t channels;
    uint32_t samples_per_frame;
  } cases[] = {{"opus", 111, 48000, 2, 960}, {"PCMU", 0, 8000, 1, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedClock clock(1000000000);
    rtp_test::RecordingTransport transport;
    std::unique_ptr<RtpRtcp> module = AudioModule(&clock, &transport);
    module->SetSSRC(kSsrcA);
    module->SetRTCPStatus(kRtcpCompound);
    ASSERT_EQ(0, module->RegisterSendPayload(c.name, c.payload_type, c.frequency, c.channels, 0));
    module->SetSendingStatus(true);
    const uint8_t frame[] = {0xFC, 0xFF, 0xFE};
    int64_t last_capture_ms = 0;
    for (uint32_t i = 0; i < 5; ++i) {
      last_capture_ms = clock.TimeInMilliseconds();
      ASSERT_EQ(0, module->SendOutgoingData(kAudioFrameSpeech, c.payload_type, 1000 + i * c.samples_per_frame,
                                            last_capture_ms, frame, sizeof(frame), nullptr, nullptr));
      clock.AdvanceTimeMilliseconds(20);
    }
    // The last frame was captured at 80 ms and the clock stood at 100 ms after the loop, so 137 ms
    // have gone by when the SR is made.
    clock.AdvanceTimeMilliseconds(117);
    // Drops whatever went out earlier, so that the packet read below comes from the request that
    // follows.
    transport.rtcp.clear();
    ASSERT_EQ(0, module->SendRTCP(kRtcpSr));
    ASSERT_FALSE(transport.rtcp.empty());
    const std::vector<uint8_t>& sr = transport.rtcp.back();
    // An SR has 8 bytes of header and SSRC and 20 bytes of sender information. The NTP time is at
    // offset 8 and the RTP time at offset 16.
    ASSERT_GE(sr.size(), 28u);
    ASSERT_EQ(200, sr[1]);
    const std::vector<uint8_t>& last_packet = transport.rtp.back().data;
    const uint32_t last_rtp_time = ByteReader::ReadU32(last_packet.data() + 4);
    const int64_t elapsed_ms = clock.TimeInMilliseconds() - last_capture_ms;
    // 137 ms are 6576 ticks for opus and 1096 for PCMU. The addition is in 32 bits, so it wraps in
    // the same way as RTP time stamps.
    EXPECT_EQ(last_rtp_time + static_cast<uint32_t>(elapsed_ms * c.frequency / 1000), ByteReader::ReadU32(sr.data() + 16));
  }
}

// A process thread that only counts the wake-ups asked of it.
class CountingProcessThread : public ProcessThread {
 public:
  void Start() override {}
  void Stop() override {}
  // It does not call Process, so a test can look at the module's new waiting time before anything
  // is sent.
  void WakeUp(Module*) override { ++wake_ups; }
  void RegisterModule(Module*) override {}
  void DeRegisterModule(Module*) override {}
  int wake_ups = 0;
};

// As with AudioModule, the clock and the transport are borrowed and must outlive the module. No
// CNAME is set, which shows in the packet types expected below.
std::unique_ptr<RtpRtcp> VideoModule(SimulatedClock* clock, rtp_test::RecordingTransport* transport) {
  RtpRtcp::Configuration config;
  config.clock = clock;
  config.outgoing_transport = transport;
  return std::unique_ptr<RtpRtcp>(RtpRtcp::CreateRtpRtcp(config));
}

// The module's process thread sleeps until a report, an RTT update or a rate computation is due,
// rather than waking every few milliseconds to find nothing to do.
TEST(ModuleProcessTimeTest, WaitsUntilTheNextReportOrOnceASecond) {
  struct Case {
    const char* name;
    RTCPMethod method;
    int64_t first_wait_ms;  // from creation: the first report (half the 1 s video interval) or the 1 s updates
  } cases[] = {{"compound", kRtcpCompound, 500}, {"reduced size", kRtcpNonCompound, 500}, {"off", kRtcpOff, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedClock clock(1000000000);
    rtp_test::RecordingTransport transport;
    std::unique_ptr<RtpRtcp> module = VideoModule(&clock, &transport);
    module->SetSSRC(kSsrcA);
    module->SetRTCPStatus(c.method);
    EXPECT_EQ(c.first_wait_ms, module->TimeUntilNextProcess());
    // Waking early finds nothing due: nothing is sent and the wait shrinks by the time gone.
    clock.AdvanceTimeMilliseconds(100);
    module->Process();
    EXPECT_TRUE(transport.rtcp.empty());
    EXPECT_EQ(c.first_wait_ms - 100, module->TimeUntilNextProcess());
    // Moves to the exact moment the first wait ends, where the remaining time must be 0.
    clock.AdvanceTimeMilliseconds(c.first_wait_ms - 100);
    EXPECT_EQ(0, module->TimeUntilNextProcess());
    module->Process();
    // With RTCP off the module still has its updates to do, but no report leaves.
    EXPECT_EQ(c.method == kRtcpOff ? 0u : 1u, transport.rtcp.size());
    // The next report comes 0.5 to 1.5 intervals later; the rates and the RTT are due 1 s after creation.
    const int64_t next = module->TimeUntilNextProcess();
    EXPECT_GT(next, 0);
    // For the report modes this is checked at 500 ms: the updates are due in 500 ms and the next
    // report no sooner than that, so both bounds meet at 500. With RTCP off it is checked at 1000
    // ms, and the next updates are at most 1000 ms away.
    EXPECT_LE(next, c.method == kRtcpOff ? 1000 - c.first_wait_ms + 1000 : 1000 - c.first_wait_ms);
    if (c.method != kRtcpOff) {
      EXPECT_GE(next, 1000 - c.first_wait_ms);
    }
  }
}

// What brings the next report forward wakes the process thread, which then asks the module again.
TEST(ModuleProcessTimeTest, ChangesThatBringTheReportForwardWakeTheProcessThread) {
  SimulatedClock clock(1000000000);
  rtp_test::RecordingTransport transport;
  std::unique_ptr<RtpRtcp> module = VideoModule(&clock, &transport);
  module->SetSSRC(kSsrcA);
  module->SetRTCPStatus(kRtcpCompound);
  CountingProcessThread thread;
  module->ProcessThreadAttached(&thread);
  // The module has to be waiting at first, or the drop to 0 after SetRemb would show nothing.
  ASSERT_GT(module->TimeUntilNextProcess(), 0);
  module->SetRemb(300000, {kSsrcB});
  EXPECT_EQ(1, thread.wake_ups);
  EXPECT_EQ(0, module->TimeUntilNextProcess());
  module->Process();
  ASSERT_EQ(1u, transport.rtcp.size());
  // No CNAME was set, and the compound has no SDES (202) between the RR and the REMB.
  EXPECT_EQ((std::vector<uint8_t>{201, 206}), TypesOf(transport.rtcp.back()));
  EXPECT_GT(module->TimeUntilNextProcess(), 0);
  module->SetSSRC(kSsrcA + 1);  // a new source reports soon
  EXPECT_EQ(2, thread.wake_ups);
  EXPECT_EQ(0, module->TimeUntilNextProcess());
  module->SetRTCPStatus(kRtcpOff);
  module->SetRTCPStatus(kRtcpCompound);
  // Switching RTCP off and on again each woke the thread, which takes the count from 2 to 4.
  EXPECT_EQ(4, thread.wake_ups);
  // After detaching, the module must leave the thread alone. The thread is declared after the
  // module and so is destroyed first, which makes detaching necessary as well.
  module->ProcessThreadAttached(nullptr);
  module->SetRemb(200000, {kSsrcB});
  EXPECT_EQ(4, thread.wake_ups);
}

TEST(ModuleSettingsTest, MtuBounds) {
  RtpRtcp::Configuration config;
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(config));
  // A size out of range is refused with -1, whether too small or too large.
  EXPECT_EQ(-1, module->SetMaxTransferUnit(20));
  EXPECT_EQ(-1, module->SetMaxTransferUnit(1600));
  EXPECT_EQ(0, module->SetMaxTransferUnit(1400));
  // 28 bytes are set aside for the IPv4 and UDP headers (20 + 8): 1400 - 28 = 1372.
  EXPECT_EQ(1372u, module->MaxPayloadLength());
}

}  // namespace
}  // namespace webrtc
