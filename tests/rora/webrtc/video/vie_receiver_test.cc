/*
 * Drives ViEReceiver with RTP packets built byte by byte and checks which bitrate estimator it
 * feeds, what it hands to the packet sink and what it counts. Send builds a packet from a
 * PacketShape, parses its header with a real parser and passes both to the receiver, which is
 * wired to Source, Sink and Feedback. The receiver refuses packets until StartReceive, and its
 * payload types come from SetReceiveCodec. The estimator is chosen at the first packet and then
 * kept, so testing another choice takes a fresh receiver.
 */
#include "rora/webrtc/video/vie_receiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/media/video_codec.h"
#include "platform/rtc/time_utils.h"
#include "tests/support/log_capture.h"

namespace webrtc {
namespace {

class Estimator : public ReceiveBitrateEstimator {
 public:
  void IncomingPacket(int64_t arrival, size_t size, const RTPHeader&, bool paced) override {
    ++packets;
    last_arrival = arrival;
    last_size = size;
    last_paced = paced;
  }
  int packets = 0;
  int64_t last_arrival = 0;
  size_t last_size = 0;
  bool last_paced = false;
};

class Source : public ReceiveEstimatorSource {
 public:
  int mode() const override { return mode_; }
  ReceiveBitrateEstimator* estimator(bool send_side) override { return send_side ? &send_side_ : &remb_; }
  int mode_ = kModeHybrid;
  Estimator remb_;
  Estimator send_side_;
};

class Sink : public VideoPacketSink {
 public:
  int32_t incomingPacket(const uint8_t* payload, size_t length, const WebRtcRTPHeader& header) override {
    // Copies the bytes, because the packet buffer lives only as long as the call that sends it.
    payloads.emplace_back(payload, payload + length);
    headers.push_back(header);
    return 0;
  }
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<WebRtcRTPHeader> headers;
};

class Feedback : public RtpFeedback {
 public:
  int32_t OnInitializeDecoder(int8_t, const char[kRtpPayloadNameSize], int, size_t, uint32_t) override { return 0; }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}
};

struct PacketShape {
  uint16_t seq = 1;
  uint32_t ssrc = 0x1234;
  uint8_t pt = 100;
  bool tsn = false;
  bool ast = false;
  uint32_t ast_value = 0;
  uint8_t padding = 0;
  std::vector<uint8_t> payload = {0x65, 0x88, 0x80};
};

// Writes a 12-byte RTP header (version 2, marker set, timestamp 3000), then the optional
// extensions in their one-byte form, the payload and the padding. The ids 3 and 5 must match those
// the fixture registers with the parser.
std::vector<uint8_t> Build(const PacketShape& s) {
  std::vector<uint8_t> p = {static_cast<uint8_t>(0x80 | (s.padding ? 0x20 : 0)), static_cast<uint8_t>(0x80 | s.pt),
                            static_cast<uint8_t>(s.seq >> 8), static_cast<uint8_t>(s.seq), 0, 0, 0x0b, 0xb8,
                            static_cast<uint8_t>(s.ssrc >> 24), static_cast<uint8_t>(s.ssrc >> 16),
                            static_cast<uint8_t>(s.ssrc >> 8), static_cast<uint8_t>(s.ssrc)};
  std::vector<uint8_t> ext;
  if (s.ast) {
    ext.push_back(0x32);  // id 3, 3 bytes
    ext.push_back(static_cast<uint8_t>(s.ast_value >> 16));
    ext.push_back(static_cast<uint8_t>(s.ast_value >> 8));
    ext.push_back(static_cast<uint8_t>(s.ast_value));
  }
  if (s.tsn) {
    ext.push_back(0x51);  // id 5, 2 bytes
    // The high byte is fixed at 0, so the transport number follows seq up to 255 and starts again
    // from 0 at 256.
    ext.push_back(0);
    ext.push_back(static_cast<uint8_t>(s.seq));
  }
  if (!ext.empty()) {
    p[0] |= 0x10;
    while (ext.size() % 4) ext.push_back(0);
    // The extension length counts 32-bit words, so the block is first filled up with zero bytes:
    // both extensions together take 4 + 3 = 7 bytes, are filled to 8 and give length 2.
    p.insert(p.end(), {0xbe, 0xde, 0, static_cast<uint8_t>(ext.size() / 4)});
    p.insert(p.end(), ext.begin(), ext.end());
  }
  p.insert(p.end(), s.payload.begin(), s.payload.end());
  if (s.padding) {
    // The last byte holds the padding length including itself: padding 4 appends 0, 0, 0, 4.
    p.insert(p.end(), s.padding - 1, 0);
    p.push_back(s.padding);
  }
  return p;
}

class ViEReceiverTest : public ::testing::Test {
 protected:
  ViEReceiverTest() : parser_(RtpHeaderParser::Create()) {
    // 50 s in nanoseconds; the 64-bit factor keeps the product from overflowing int.
    clock_.SetTimeNanos(int64_t{50000} * 1000000);
    parser_->RegisterRtpHeaderExtension(kRtpExtensionAbsoluteSendTime, 3);
    parser_->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5);
    receiver_ = std::make_unique<ViEReceiver>(&sink_, &source_, &feedback_, ONE_VS_ONE, nullptr);
    VideoCodec codec;
    codec.codecType = kVideoCodecH264;
    SetCodecText(codec.plName, sizeof(codec.plName), "H264");
    // Equals the default pt of PacketShape; a packet of an unregistered type is refused with -1.
    codec.plType = 100;
    EXPECT_TRUE(receiver_->SetReceiveCodec(codec));
  }
  int Send(const PacketShape& shape, uint32_t second_ssrc = 0) {
    const std::vector<uint8_t> packet = Build(shape);
    RTPHeader header;
    EXPECT_TRUE(parser_->Parse(packet.data(), packet.size(), &header));
    // 0 stands for no second SSRC: the stream key is then the packet's own SSRC.
    header.originalSsrc = second_ssrc;
    return receiver_->ReceivedRTPPacket(packet.data(), packet.size(), ViEReceiver::ArrivalInfo(), header);
  }

  rtc::ScopedFakeClock clock_;
  std::unique_ptr<RtpHeaderParser> parser_;
  Source source_;
  Sink sink_;
  Feedback feedback_;
  // Declared last, so it is destroyed before the sink, source and feedback whose addresses it was
  // given.
  std::unique_ptr<ViEReceiver> receiver_;
};

TEST_F(ViEReceiverTest, RefusesEverythingUntilStarted) {
  EXPECT_EQ(-1, Send(PacketShape()));
  // Complete by its own length field: 1 means (1 + 1) * 4 = 8 bytes, so its size gives no reason
  // to refuse it.
  uint8_t rtcp[8] = {0x80, 201, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(-1, receiver_->ReceivedRTCPPacket(rtcp, sizeof(rtcp)));
  receiver_->StartReceive();
  EXPECT_EQ(0, Send(PacketShape()));
  ASSERT_EQ(1u, sink_.payloads.size());
  EXPECT_EQ((std::vector<uint8_t>{0x65, 0x88, 0x80}), sink_.payloads[0]);
  EXPECT_EQ(-1, sink_.headers[0].ntp_time_ms) << "no sender report yet";
  EXPECT_EQ(90000, sink_.headers[0].header.payloadTypeFrequency);
}

TEST_F(ViEReceiverTest, HybridModeTakesTheSendSideEstimatorForAZeroSendTime) {
  testing_support::LogCapture log(rtc::LS_INFO);
  receiver_->StartReceive();
  PacketShape shape;
  shape.tsn = true;
  shape.ast = true;
  shape.ast_value = 0;
  Send(shape);
  EXPECT_EQ(1, source_.send_side_.packets);
  EXPECT_TRUE(log.has("Create SSCC rbe because abs-sendtime is zero !!!"));
  shape.seq = 2;
  // By itself this packet would lead to REMB, as it has no transport number; it still goes to the
  // send-side estimator because the first packet decided.
  shape.tsn = false;
  Send(shape);
  EXPECT_EQ(2, source_.send_side_.packets) << "the choice is kept";
  EXPECT_EQ(0, source_.remb_.packets);
  EXPECT_TRUE(source_.send_side_.last_paced);
  // Payload bytes alone: the header and the extension are left out.
  EXPECT_EQ(3u, source_.send_side_.last_size);
}

TEST_F(ViEReceiverTest, HybridModeWithoutTransportNumberTakesRemb) {
  testing_support::LogCapture log(rtc::LS_INFO);
  receiver_->StartReceive();
  Send(PacketShape());
  PacketShape later;
  later.seq = 2;
  later.tsn = true;
  Send(later);
  EXPECT_EQ(2, source_.remb_.packets) << "the choice is kept";
  EXPECT_EQ(0, source_.send_side_.packets);
  EXPECT_TRUE(log.has("Create REMB rbe because no transport seq found!"));
}

TEST_F(ViEReceiverTest, EstimatorByMode) {
  struct Case {
    int mode;
    bool send_side;
    const char* line;
  } cases[] = {{0, false, "Create REMB rbe because use kModeOrgREMB"},
               {1, true, "Create SSCC rbe because use kModeNewSSCC"},
               {7, true, nullptr}};
  for (const Case& c : cases) {
    testing_support::LogCapture log(rtc::LS_INFO);
    source_.mode_ = c.mode;
    source_.remb_.packets = source_.send_side_.packets = 0;
    // A new receiver per case, as the choice is made once. It has no codec set, so the counts also
    // show that the estimator is fed without a registered payload type.
    ViEReceiver receiver(&sink_, &source_, &feedback_, ONE_VS_ONE, nullptr);
    receiver.StartReceive();
    const std::vector<uint8_t> packet = Build(PacketShape());
    RTPHeader header;
    ASSERT_TRUE(parser_->Parse(packet.data(), packet.size(), &header));
    receiver.ReceivedRTPPacket(packet.data(), packet.size(), ViEReceiver::ArrivalInfo(), header);
    EXPECT_EQ(c.send_side ? 1 : 0, source_.send_side_.packets) << c.mode;
    EXPECT_EQ(c.send_side ? 0 : 1, source_.remb_.packets) << c.mode;
    if (c.line) { EXPECT_TRUE(log.has(c.line)); }
  }
}

TEST_F(ViEReceiverTest, SecondSsrcIsTheStreamKey) {
  receiver_->StartReceive();
  Send(PacketShape(), 0);
  Send([] { PacketShape s; s.seq = 2; return s; }(), 0x9999);
  ASSERT_EQ(2u, sink_.headers.size());
  EXPECT_EQ(0x1234u, sink_.headers[0].header.StreamSsrc());
  EXPECT_EQ(0x9999u, sink_.headers[1].header.StreamSsrc());
  EXPECT_NE(nullptr, receiver_->GetReceiveStatistics()->GetStatistician(0x9999));
}

TEST_F(ViEReceiverTest, PacketLogAtMostEveryTenSeconds) {
  testing_support::LogCapture log(rtc::LS_INFO);
  receiver_->StartReceive();
  int lines = 0;
  // Packets go out one second apart. At 10 s the interval is not yet exceeded, so the second line
  // comes at 11 s and the third at 22 s; a fourth would need 33 s, and the last packet is sent at
  // 29 s. 4660 is the SSRC 0x1234 in decimal.
  for (int i = 0; i < 30; ++i) {
    PacketShape shape;
    shape.seq = static_cast<uint16_t>(i + 1);
    Send(shape);
    clock_.AdvanceTimeMillis(1000);
  }
  for (const auto& m : log.messages())
    if (m.rfind("Packet received on SSRC: 4660 with payload type: 100", 0) == 0) ++lines;
  EXPECT_EQ(3, lines);  // at 0, 11 and 22 s
}

// Payload and padding together: the estimator and the statistics see the packet, the sink does
// not. A packet of padding alone does reach the sink, as the next test shows.
TEST_F(ViEReceiverTest, PaddedPacketIsCountedButNotDelivered) {
  receiver_->StartReceive();
  PacketShape shape;
  shape.padding = 4;
  Send(shape);
  EXPECT_TRUE(sink_.payloads.empty());
  EXPECT_EQ(1, source_.remb_.packets);
  StreamStatistician* stats = receiver_->GetReceiveStatistics()->GetStatistician(0x1234);
  ASSERT_NE(nullptr, stats);
  size_t bytes = 0;
  uint32_t packets = 0;
  stats->GetDataCounters(&bytes, &packets);
  EXPECT_EQ(1u, packets);
}

// Padding on the media stream reaches the coding engine as an empty packet
// with its sequence number, so that the gap it leaves is not taken for a loss.
TEST_F(ViEReceiverTest, PaddingOnlyPacketReachesTheCodingEngineEmpty) {
  receiver_->StartReceive();
  PacketShape shape;
  shape.seq = 77;
  shape.payload.clear();
  shape.padding = 200;
  Send(shape);
  ASSERT_EQ(1u, sink_.payloads.size());
  EXPECT_TRUE(sink_.payloads[0].empty());
  EXPECT_EQ(77, sink_.headers[0].header.sequenceNumber);
  EXPECT_EQ(200, sink_.headers[0].header.paddingLength);
  EXPECT_EQ(kEmptyFrame, sink_.headers[0].frameType);
}

TEST_F(ViEReceiverTest, UnregisteredPayloadTypeIsRefused) {
  receiver_->StartReceive();
  PacketShape shape;
  shape.pt = 77;
  EXPECT_EQ(-1, Send(shape));
  EXPECT_TRUE(sink_.payloads.empty());
}

TEST(RemoteNtpTimeEstimatorTest, NeedsTwoSenderReports) {
  RemoteNtpTimeEstimator estimator;
  EXPECT_EQ(-1, estimator.Estimate(90000));
  estimator.UpdateRtcpTimestamp(10, 1000, 0, 0);
  EXPECT_EQ(-1, estimator.Estimate(90000));
  estimator.UpdateRtcpTimestamp(10, 1001, 0, 90000);
  // The reports pair RTP 0 with 1000 s and 90000 with 1001 s, so 180000 lies one second further,
  // at 1002 s or 1002000 ms.
  EXPECT_EQ(1002000, estimator.Estimate(180000));
}

}  // namespace
}  // namespace webrtc
