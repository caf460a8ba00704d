// Receive statistics (RFC 3550 appendix A), the RTP receiver's delivery and sync timing, and
// robustness of the receive paths against garbage from the network.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/rtp/receive_statistics.h"
#include "platform/rtp/rtcp_receiver.h"
#include "platform/rtp/rtp_receiver.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "tests/platform/rtp/rtp_test_helpers.h"

namespace webrtc {
namespace {

// The length of 12 is the fixed RTP header without CSRCs or extensions, and 90000 is the usual
// video clock rate. Zero initialisation leaves out padding and extensions. The default SSRC of 1
// is the stream that Report asks about.
RTPHeader Header(uint16_t seq, uint32_t timestamp, uint32_t ssrc = 1) {
  RTPHeader h{};
  h.sequenceNumber = seq;
  h.timestamp = timestamp;
  h.ssrc = ssrc;
  h.headerLength = 12;
  h.payloadTypeFrequency = 90000;
  return h;
}

class ReceiveStatisticsTest : public ::testing::Test {
 protected:
  void Receive(uint16_t seq, uint32_t ts, size_t length = 112) {
    stats_->IncomingPacket(Header(seq, ts), length, false);
  }
  RtcpStatistics Report() {
    RtcpStatistics s;
    // Passing true also closes the interval, so the next report's fraction covers just the packets
    // received since this call. Calling Report therefore changes state.
    EXPECT_TRUE(stats_->GetStatistician(1)->GetStatistics(&s, true));
    return s;
  }
  SimulatedClock clock_{1000000000};
  // Created with a pointer to the clock, so it is declared after it and destroyed before it.
  std::unique_ptr<ReceiveStatistics> stats_{ReceiveStatistics::Create(&clock_)};
};

TEST_F(ReceiveStatisticsTest, LossAndFractionPerInterval) {
  // Numbers 1 to 5 make five expected packets and four arrived, so one is lost and the fraction is
  // 256 / 5, cut to 51.
  for (uint16_t s : {1, 2, 4, 5}) Receive(s, s * 3000);
  RtcpStatistics s = Report();
  EXPECT_EQ(1, s.cumulative_lost);
  EXPECT_EQ(5u, s.extended_max_sequence_number);
  EXPECT_EQ(256 * 1 / 5, s.fraction_lost);
  // Four expected and four received give this interval a fraction of 0, while the cumulative loss
  // keeps the earlier gap.
  for (uint16_t q : {6, 7, 8, 9}) Receive(q, q * 3000);
  s = Report();
  EXPECT_EQ(0, s.fraction_lost);
  EXPECT_EQ(1, s.cumulative_lost);
  // A late packet fills the gap.
  Receive(3, 9000);
  EXPECT_EQ(0, Report().cumulative_lost);
}

TEST_F(ReceiveStatisticsTest, SequenceWrapAndReordering) {
  // Packet 1 crosses the wrap before 65535 arrives, and that late packet must not count as a
  // second wrap. The highest is 2 in the second cycle, 65536 + 2, and the six numbers from 65533
  // to 2 have each arrived once, so nothing is lost.
  for (uint16_t s : {65533, 65534, 1, 65535, 0, 2}) Receive(s, 0);
  RtcpStatistics s = Report();
  EXPECT_EQ((1u << 16) + 2, s.extended_max_sequence_number);
  EXPECT_EQ(0, s.cumulative_lost);
  StreamStatistician* st = stats_->GetStatistician(1);
  // Seen from 2, number 3 is ahead and 1 is slightly behind, while 64538 is 1000 behind (65538 -
  // 64538).
  EXPECT_TRUE(st->IsPacketInOrder(3));
  EXPECT_FALSE(st->IsPacketInOrder(1));
  // Far behind (more than the reordering threshold): a restart, taken as in order.
  EXPECT_TRUE(st->IsPacketInOrder(64538));
}

TEST_F(ReceiveStatisticsTest, JitterOfASteadyStreamIsZeroAndGrowsWithVariation) {
  for (int i = 0; i < 10; ++i) {
    // 33 ms at 90 ticks per millisecond is 2970 ticks, so arrival and time stamp advance alike and
    // the transit time stays constant.
    Receive(static_cast<uint16_t>(i), i * 2970);
    clock_.AdvanceTimeMilliseconds(33);
  }
  EXPECT_EQ(0u, Report().jitter);
  for (int i = 10; i < 20; ++i) {
    Receive(static_cast<uint16_t>(i), i * 2970);
    // Arrival steps now alternate between 60 and 10 ms against 33 ms of media, a difference of
    // 2430 or 2070 ticks. Each step moves the estimate by a sixteenth of the way, so several
    // packets are needed to pass 500.
    clock_.AdvanceTimeMilliseconds(i % 2 ? 10 : 60);
  }
  EXPECT_GT(Report().jitter, 500u);
}

TEST_F(ReceiveStatisticsTest, JitterFollowsTheTransitDifferenceEitherWay) {
  // For the late packet, 30 ms are 2700 ticks against 900 in the time stamp, so D is 1800 and the
  // jitter 112; for the early one D is 900 and the jitter 56. In the jump cases the arrival step
  // is 900 ticks, or 0x384, so 0x80000384 puts the difference at exactly 2^31, with one tick more
  // and one less beside it.
  struct Case {
    const char* name;
    int64_t arrival_step_ms;
    uint32_t second_timestamp;
    uint32_t jitter;  // |D| / 16 after one step (RFC 3550 A.8)
  } cases[] = {
      {"late packet", 30, 900, (30 * 90 - 900) / 16},
      {"early packet", 20, 2700, (2700 - 20 * 90) / 16},
      // A time stamp jump of exactly 2^31 is a restart-sized jump, not jitter.
      {"jump of 2^31", 10, 0x80000384u, 0},
      {"jump past 2^31", 10, 0x80000385u, 0},
      {"jump just under 2^31", 10, 0x80000383u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object starts with a jitter of 0, so the result is that of a single step and no case
    // inherits from the one before.
    stats_.reset(ReceiveStatistics::Create(&clock_));
    Receive(1, 0);
    clock_.AdvanceTimeMilliseconds(c.arrival_step_ms);
    Receive(2, c.second_timestamp);
    EXPECT_EQ(c.jitter, Report().jitter);
  }
}

TEST_F(ReceiveStatisticsTest, ReportBlocksOfActiveStreams) {
  stats_->IncomingPacket(Header(1, 0, 7), 100, false);
  stats_->IncomingPacket(Header(1, 0, 8), 100, false);
  // The argument caps the number of blocks; 31 is the most that the five-bit count field of an
  // RTCP report can announce.
  std::vector<rtcp::ReportBlock> blocks = stats_->RtcpReportBlocks(31);
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(7u, blocks[0].source_ssrc());
  EXPECT_EQ(1u, stats_->RtcpReportBlocks(1).size());
  // Advancing by exactly the timeout is already enough to make both streams inactive.
  clock_.AdvanceTimeMilliseconds(ReceiveStatistics::kStatisticsTimeoutMs);
  EXPECT_TRUE(stats_->RtcpReportBlocks(31).empty());
  EXPECT_TRUE(stats_->GetActiveStatisticians().empty());
}

TEST_F(ReceiveStatisticsTest, FoldedHeadersCountUnderTheirOwnSsrc) {
  // The packet arrives under the shared folded SSRC, but its statistics must be kept under
  // originalSsrc, with no entry for the shared value, or different streams would be mixed into
  // one.
  RTPHeader h = Header(1, 0, kFoldedSsrc);
  h.originalSsrc = 42;
  stats_->IncomingPacket(h, 100, false);
  EXPECT_NE(nullptr, stats_->GetStatistician(42));
  EXPECT_EQ(nullptr, stats_->GetStatistician(kFoldedSsrc));
  stats_->RemoveStatistician(42);
  EXPECT_EQ(nullptr, stats_->GetStatistician(42));
}

TEST_F(ReceiveStatisticsTest, RetransmissionOfAnOldPacket) {
  for (int i = 0; i < 5; ++i) {
    Receive(static_cast<uint16_t>(10 + i), 90000 + i * 3000);
    clock_.AdvanceTimeMilliseconds(33);
  }
  // The loop left the clock 33 ms past packet 14, so this makes 233 ms. Packet 11 is 9000 ticks,
  // or 100 ms, older than packet 14, so it comes about 333 ms later than its sampling time
  // suggests, far more than a round trip of 30 ms explains.
  clock_.AdvanceTimeMilliseconds(200);
  StreamStatistician* st = stats_->GetStatistician(1);
  // Packet 11 arrives 233 ms after the newest packet, sampled 100 ms before it; RTT 30 ms.
  EXPECT_TRUE(st->IsRetransmitOfOldPacket(Header(11, 93000), 30));
  EXPECT_FALSE(st->IsRetransmitOfOldPacket(Header(15, 105000), 30));  // in order
  size_t bytes = 0;
  uint32_t packets = 0;
  // Asking about packets 11 and 15 must not count them: the totals stay at the five received, with
  // 112 bytes each, header included.
  st->GetDataCounters(&bytes, &packets);
  EXPECT_EQ(5u, packets);
  EXPECT_EQ(5u * 112u, bytes);
}

// Takes the receiver's three callback roles at once and records the calls in order, so a test can
// check both what was reported and how often.
class Collector : public RtpData, public RtpFeedback,
                  public RtpSyncStatistician::RtpSyncStatisticianCallback {
 public:
  int32_t OnReceivedPayloadData(const uint8_t* payload, size_t size,
                                const WebRtcRTPHeader* header) override {
    // Copied, because the buffer that Deliver passes on is gone by the time a test looks.
    payloads.emplace_back(payload, payload + size);
    headers.push_back(*header);
    return 0;
  }
  bool OnRecoveredPacket(const uint8_t*, size_t) override { return false; }
  int32_t OnInitializeDecoder(int8_t pt, const char*, int, size_t, uint32_t) override {
    decoders.push_back(pt);
    return 0;
  }
  void OnIncomingSSRCChanged(uint32_t ssrc) override { ssrc_changes.push_back(ssrc); }
  void OnIncomingCSRCChanged(uint32_t csrc, bool added) override { csrcs.push_back({csrc, added}); }
  // SSRC, time stamp and arrival time are widened to one type so that a test can compare the call
  // as a single vector.
  void OnRtpTiming(uint32_t ssrc, uint32_t ts, int64_t ms) override { rtp_timing.push_back({ssrc, ts, ms}); }
  void OnPacketTiming(uint32_t ssrc, uint32_t s, uint32_t f, uint32_t ts, uint32_t, uint32_t) override {
    packet_timing.push_back({ssrc, s, f, ts});
  }
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<WebRtcRTPHeader> headers;
  std::vector<int8_t> decoders;
  std::vector<uint32_t> ssrc_changes;
  std::vector<std::pair<uint32_t, bool>> csrcs;
  std::vector<std::vector<int64_t>> rtp_timing;
  std::vector<std::vector<uint32_t>> packet_timing;
};

class RtpReceiverTest : public ::testing::Test {
 protected:
  RtpReceiverTest()
      : registry_(RTPPayloadStrategy::CreateStrategy(false)),
        receiver_(RtpReceiver::CreateVideoReceiver(&clock_, &c_, &c_, &registry_, &c_)) {
    receiver_->RegisterReceivePayload("H264", 100, 90000, 0, 0);
  }
  bool Deliver(RTPHeader h, std::vector<uint8_t> payload, bool in_order = true, int mode = 0) {
    PayloadUnion specifics;
    // The codec details come from the registry, as the receiver expects them from its caller, so a
    // payload type the registry does not know fails here.
    EXPECT_TRUE(registry_.PayloadTypeToPayload(h.payloadType, &specifics));
    return receiver_->IncomingRtpPacket(h, payload.data(), payload.size(), specifics, in_order, mode);
  }
  SimulatedClock clock_{1000000000};
  Collector c_;
  RTPPayloadRegistry registry_;
  // Built from pointers to the clock, collector and registry, so it is declared last and destroyed
  // first.
  std::unique_ptr<RtpReceiver> receiver_;
};

TEST_F(RtpReceiverTest, DeliversDepacketizedPayloadsAndTracksChanges) {
  RTPHeader h = Header(1, 3000, 5);
  h.payloadType = 100;
  // The low five bits of the first byte are the H.264 unit type: 0x65 gives 5, an IDR slice and so
  // a key frame, while 0x41 below gives 1, a delta frame.
  ASSERT_TRUE(Deliver(h, {0x65, 0x88}));
  ASSERT_EQ(1u, c_.payloads.size());
  EXPECT_EQ(kVideoFrameKey, c_.headers[0].frameType);
  EXPECT_EQ(kRtpVideoH264, c_.headers[0].type.Video.codec);
  EXPECT_EQ((std::vector<int8_t>{100}), c_.decoders);
  h.payloadType = 97;  // frame-kind type: no record, no decoder change
  h.sequenceNumber = 2;
  h.numCSRCs = 1;
  h.csrcs[0] = 99;
  ASSERT_TRUE(Deliver(h, {0x41, 0x9A}));
  EXPECT_EQ(kVideoFrameDelta, c_.headers[1].frameType);
  EXPECT_EQ(1u, c_.decoders.size());
  EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{99, true}}), c_.csrcs);
  // Only a change is reported: the first SSRC, 5, left no entry. Dropping the CSRC in the same
  // packet adds a second CSRC event.
  h.ssrc = 6;
  h.numCSRCs = 0;
  ASSERT_TRUE(Deliver(h, {0x41, 0x9A}));
  EXPECT_EQ((std::vector<uint32_t>{6}), c_.ssrc_changes);
  EXPECT_EQ(6u, receiver_->SSRC());
  EXPECT_EQ(2u, c_.csrcs.size());
  // 0x7C is unit type 28, a fragment, and the top two bits of 0xC5 mark it as both the first and
  // the last piece, which a fragment may not be.
  EXPECT_FALSE(Deliver(h, {0x7C, 0xC5, 0x01}));  // malformed FU-A: refused, not delivered
  EXPECT_EQ(3u, c_.payloads.size());
}

TEST_F(RtpReceiverTest, TimingOfInOrderPacketsAndRapidSync) {
  // Both timing callbacks must name the original SSRC, 21, and not the folded one the packet
  // carries.
  RTPHeader h = Header(1, 9000, kFoldedSsrc);
  h.originalSsrc = 21;
  h.payloadType = 100;
  h.hasRapidSync = true;
  h.rapidSyncSeconds = 0x123456;
  h.rapidSyncFraction = 0x80000000;
  ASSERT_TRUE(Deliver(h, {0x41, 0x9A}));
  ASSERT_EQ(1u, c_.rtp_timing.size());
  EXPECT_EQ((std::vector<int64_t>{21, 9000, clock_.TimeInMilliseconds()}), c_.rtp_timing[0]);
  ASSERT_EQ(1u, c_.packet_timing.size());
  EXPECT_EQ((std::vector<uint32_t>{21, 0x123456, 0x80000000, 9000}), c_.packet_timing[0]);
  uint32_t ts = 0;
  ASSERT_TRUE(receiver_->Timestamp(&ts));
  EXPECT_EQ(9000u, ts);
  int64_t time = 0;
  ASSERT_TRUE(receiver_->LastReceivedTimeMs(&time));
  // Forgets the arrival time, so the query answers false instead of giving an old value.
  receiver_->ResetLastReceivedTimeMs();
  EXPECT_FALSE(receiver_->LastReceivedTimeMs(&time));
  h.sequenceNumber = 0;
  ASSERT_TRUE(Deliver(h, {0x41, 0x9A}, false));  // out of order: no timing
  EXPECT_EQ(1u, c_.rtp_timing.size());
}

TEST_F(RtpReceiverTest, RelayChunksTakeTheFrameStartFromTheHeader) {
  RTPHeader h = Header(1, 9000);
  h.payloadType = 100;
  h.firstPacketOfFrame = true;
  // The payload begins with an Annex B start code instead of a unit header, so the frame start
  // comes from the header flag, while the key frame is still recognised from the 0x65 behind the
  // start code.
  ASSERT_TRUE(Deliver(h, {0, 0, 0, 1, 0x65, 0x88}, true, kRelayPacketizationMode));
  EXPECT_TRUE(c_.headers[0].type.Video.isFirstPacket);
  EXPECT_TRUE(c_.headers[0].header.relayPacketization);
  EXPECT_EQ(kH264RawChunk, c_.headers[0].type.Video.codecHeader.H264.packetization_type);
  EXPECT_EQ(kVideoFrameKey, c_.headers[0].frameType);
}

TEST_F(RtpReceiverTest, PaddingOnlyPacketDeliversNothingToDecode) {
  RTPHeader h = Header(1, 9000);
  h.payloadType = 100;
  h.paddingLength = 4;
  // The last byte gives the padding length, 4, which takes up the whole payload. The packet is
  // accepted and reported once, with no bytes and as an empty frame.
  ASSERT_TRUE(Deliver(h, {0, 0, 0, 4}));
  ASSERT_EQ(1u, c_.headers.size());
  EXPECT_EQ(kEmptyFrame, c_.headers[0].frameType);
  EXPECT_TRUE(c_.payloads[0].empty());
}

TEST(ReceivePathRobustnessTest, GarbageNeverCrashes) {
  SimulatedClock clock(1000000000);
  rtp_test::RecordingTransport transport;
  RtpRtcp::Configuration config;
  config.clock = &clock;
  config.outgoing_transport = &transport;
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(config));
  module->SetSSRC(1);
  module->SetStorePacketsStatus(true, 100);
  std::unique_ptr<RtpHeaderParser> parser(RtpHeaderParser::Create());
  // Uses the type's number as the extension id too; these ids all lie in the range 1 to 14 that
  // one-byte extension headers can carry.
  for (int type : {1, 2, 3, 4, 5, 12, 13, 14}) {
    parser->RegisterRtpHeaderExtension(static_cast<RtpExtensionType>(type), static_cast<uint8_t>(type));
  }
  RTPPayloadRegistry registry(RTPPayloadStrategy::CreateStrategy(false));
  Collector collector;
  std::unique_ptr<RtpReceiver> receiver(
      RtpReceiver::CreateVideoReceiver(&clock, &collector, &collector, &registry));
  receiver->RegisterReceivePayload("H264", 100, 90000, 0, 0);
  receiver->RegisterReceivePayload("H265", 123, 90000, 0, 0);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(1);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 63, so empty input is covered as well.
    std::vector<uint8_t> bytes(random() % 64);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    // The top two bits become version 2, while the padding, extension and count bits stay random.
    if (!bytes.empty()) {
      // Plausible headers most of the time, to get past the first checks.
      bytes[0] = static_cast<uint8_t>(0x80 | (bytes[0] & 0x3F));
      // On odd rounds the second byte falls between 200 and 207, the range of RTCP packet types.
      if (bytes.size() > 1 && i % 2) bytes[1] = static_cast<uint8_t>(200 + random() % 8);
      // The RTCP length field counts 32-bit words minus one, so 24 bytes give 5 and the stated
      // length matches the buffer.
      if (bytes.size() > 3 && i % 3 == 0) {
        bytes[2] = 0;
        bytes[3] = static_cast<uint8_t>((bytes.size() - 4) / 4);
      }
    }
    module->IncomingRtcpPacket(bytes.data(), bytes.size());
    RTPHeader h;
    if (parser->Parse(bytes.data(), bytes.size(), &h, i % 2)) {
      PayloadUnion specifics;
      specifics.Video.videoCodecType = (i % 3) ? kRtpVideoH264 : kRtpVideoH265;
      specifics.Video.maxRate = 0;
      // The random type is replaced by a registered one that matches the codec chosen above, so
      // that the bytes reach the H.264 and H.265 depacketizers.
      h.payloadType = (i % 3) ? 100 : 123;
      ++parsed;
      // The subtraction below relies on Parse accepting only headers that fit in the buffer; a
      // longer one would wrap the unsigned size.
      const size_t header = static_cast<size_t>(h.headerLength);
      receiver->IncomingRtpPacket(h, bytes.data() + header, bytes.size() - header, specifics, true,
                                  (i % 5 == 0) ? kRelayPacketizationMode : 0);
    }
  }
  // The garbage reached the depacketizers, and only registered payload types came out of them.
  EXPECT_GT(parsed, 1000);
  // The collector adds to both lists in the same callback, so their sizes must agree.
  ASSERT_EQ(collector.payloads.size(), collector.headers.size());
  for (const WebRtcRTPHeader& h : collector.headers) {
    EXPECT_TRUE(h.header.payloadType == 100 || h.header.payloadType == 123) << int(h.header.payloadType);
  }
  // Nothing was sent, so no request in the garbage can make the module retransmit.
  EXPECT_TRUE(transport.rtp.empty());
}

}  // namespace
}  // namespace webrtc
