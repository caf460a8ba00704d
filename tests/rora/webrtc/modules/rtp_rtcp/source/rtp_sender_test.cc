#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sender.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/rtp/byte_io.h"
#include "platform/rtp/rtp_video_header.h"
#include "tests/platform/rtp/rtp_test_helpers.h"
#include "tests/support/log_lines.h"

namespace webrtc {
namespace {

using rtp_test::Hex;
using testing_support::LineCapture;
using rtp_test::RecordingTransport;

struct PacedPacket {
  RtpPacketSender::Priority priority;
  uint32_t ssrc;
  uint16_t seq;
  int64_t capture_time_ms;
  size_t bytes;
  bool retransmission;
  bool audio;
};

class FakePacer : public RtpPacketSender {
 public:
  void InsertPacket(Priority priority, uint32_t ssrc, uint16_t seq, int64_t capture_time_ms,
                    size_t bytes, bool retransmission, bool audio) override {
    packets.push_back({priority, ssrc, seq, capture_time_ms, bytes, retransmission, audio});
  }
  std::vector<PacedPacket> packets;
};

class CountingAllocator : public TransportSequenceNumberAllocator {
 public:
  uint16_t AllocateSequenceNumber() override { return next++; }
  uint16_t next = 100;
};

class RecordingFeedbackObserver : public TransportFeedbackObserver {
 public:
  void AddPacket(uint16_t seq, size_t length, int32_t flag) override {
    added.push_back({seq, length});
    EXPECT_EQ(1, flag);
  }
  void OnTransportFeedback(const rtcp::TransportFeedback&) override {}
  std::vector<std::pair<uint16_t, size_t>> added;
};

ParsedRtpHeader ParseSent(const std::vector<uint8_t>& packet, const RtpHeaderExtensionMap* map) {
  ParsedRtpHeader header{};
  EXPECT_TRUE(ParseRtpHeader(packet.data(), packet.size(), &header, map));
  return header;
}

// One H.264 IDR NAL unit of `size` bytes.
std::vector<uint8_t> IdrNalu(size_t size) {
  std::vector<uint8_t> nal(size, 0x11);
  nal[0] = 0x65;
  return nal;
}

class RtpSenderTest : public ::testing::Test {
 protected:
  void SetUp() override { Create(false, nullptr); }

  void Create(bool audio, RtpPacketSender* pacer) {
    sender_.reset(new RTPSender(audio, &clock_, &transport_, nullptr, pacer, &allocator_,
                                &feedback_, nullptr, nullptr, nullptr));
    sender_->SetSSRC(kSsrc);
    sender_->SetSequenceNumber(kSeq);
    sender_->SetStorePacketsStatus(true, 100);
  }

  // Sends one H.264 frame (single NAL unit packets).
  int32_t SendH264(FrameType type, uint32_t timestamp, size_t size = 100,
                   const RtpLayerInfo* layer = nullptr) {
    RTPVideoHeader video{};
    video.codec = kRtpVideoH264;
    if (layer) video.layer = *layer;
    std::vector<uint8_t> nal = IdrNalu(size);
    if (type == kVideoFrameDelta) nal[0] = 0x41;
    return sender_->SendOutgoingData(type, 100, timestamp, clock_.TimeInMilliseconds(), nal.data(),
                                     nal.size(), nullptr, &video);
  }

  void RegisterH264() { ASSERT_EQ(0, sender_->RegisterPayload("H264", 100, 90000, 0, 0)); }

  uint16_t SeqOf(const std::vector<uint8_t>& p) { return ByteReader::ReadU16(p.data() + 2); }

  static constexpr uint32_t kSsrc = 0x11223344;
  static constexpr uint16_t kSeq = 1000;
  SimulatedClock clock_{123456789000};
  RecordingTransport transport_;
  CountingAllocator allocator_;
  RecordingFeedbackObserver feedback_;
  std::unique_ptr<RTPSender> sender_;
};

TEST(RtpSenderNumberingTest, FirstSequenceNumbersAndSsrcChange) {
  SimulatedClock clock(1000000);
  RecordingTransport transport;
  RTPSender sender(false, &clock, &transport, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  EXPECT_EQ(1, sender.SequenceNumber());
  uint8_t packet[1500];
  sender.BuildHeader(packet, 96, false, 0, 0, true, true, nullptr, nullptr);
  EXPECT_EQ(1, ByteReader::ReadU16(packet + 2));
  EXPECT_EQ(2, sender.SequenceNumber());
  sender.SetSSRC(0x12345678);
  EXPECT_GE(sender.SequenceNumber(), 1);
  EXPECT_LE(sender.SequenceNumber(), 32767);
  sender.SetSequenceNumber(5);
  sender.SetSSRC(0x1234567A);
  EXPECT_EQ(5, sender.SequenceNumber());
  EXPECT_EQ(0x1234567Au, sender.SSRC());
}

TEST_F(RtpSenderTest, BareHeaderGoldenBytes) {
  uint8_t packet[1500];
  sender_->SetStartTimestamp(0x10000000, true);
  sender_->SetCsrcs({0xCAFEBABE});
  const int32_t length =
      sender_->BuildHeader(packet, 96, true, 0x00000123, 0, true, true, nullptr, nullptr);
  ASSERT_EQ(16, length);
  const std::vector<uint8_t> expected = {0x81, 0xE0, 0x03, 0xE8, 0x10, 0x00, 0x01, 0x23,
                                         0x11, 0x22, 0x33, 0x44, 0xCA, 0xFE, 0xBA, 0xBE};
  EXPECT_EQ(expected, std::vector<uint8_t>(packet, packet + length)) << Hex(expected);
  EXPECT_EQ(16u, sender_->HeaderLength());
  EXPECT_EQ(0x10000123u, sender_->Timestamp());
  // Without a provided time stamp the previous one advances by 1.
  sender_->BuildHeader(packet, 96, false, 0, 0, false, true, nullptr, nullptr);
  EXPECT_EQ(0x10000124u, ByteReader::ReadU32(packet + 4));
}

TEST_F(RtpSenderTest, TransportSequenceAndRapidSyncBlock) {
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5));
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtensionWithInterval(kRtpExtensionRapidSync, 13, 0));
  EXPECT_EQ(28u, sender_->HeaderLength());
  uint8_t packet[1500];
  RapidSyncTime ntp;
  ntp.seconds = 0xE1020304;
  ntp.fraction = 0xA0B0C0D0;
  const int32_t length = sender_->BuildHeader(packet, 96, false, 0, 0, true, true, nullptr, &ntp);
  ASSERT_EQ(28, length);
  // RFC 8285 one-byte form: 0xBEDE, 3 words; id 5 L 1, id 13 L 6, one padding byte.
  const std::vector<uint8_t> block = {0xBE, 0xDE, 0x00, 0x03, 0x51, 0x00, 0x00, 0xD6,
                                      0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0, 0x00};
  EXPECT_EQ(0x90, packet[0]);
  EXPECT_EQ(block, std::vector<uint8_t>(packet + 12, packet + 28)) << Hex(block);
  // Without a time the rapid-sync data is zero.
  sender_->BuildHeader(packet, 96, false, 0, 0, true, true, nullptr, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(7, 0), std::vector<uint8_t>(packet + 20, packet + 27));
}

// A type registered under a second, higher id: the block carries it once, under the lower id, and
// the elements after it still follow.
TEST_F(RtpSenderTest, ATypeRegisteredTwiceIsWrittenOnceUnderItsLowestId) {
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1));
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5));
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 9));
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionAudioLevel, 10));
  uint8_t packet[1500];
  const int32_t length = sender_->BuildHeader(packet, 96, false, 0, 0, true, true, nullptr, nullptr);
  ASSERT_EQ(28, length);
  EXPECT_LE(static_cast<size_t>(length), sender_->HeaderLength());
  // 0xBEDE, 3 words: id 1 L 2 (3 bytes), id 5 L 1 (2 bytes), id 10 L 0 (level byte), padding.
  EXPECT_EQ(0x90, packet[0]);
  EXPECT_EQ(0xBE, packet[12]);
  EXPECT_EQ(0xDE, packet[13]);
  EXPECT_EQ(0x03, packet[15]);
  EXPECT_EQ(0x12, packet[16]);
  EXPECT_EQ(0x51, packet[20]);
  EXPECT_EQ(0xA0, packet[23]);
  EXPECT_EQ(std::vector<uint8_t>(3, 0), std::vector<uint8_t>(packet + 25, packet + 28));
}

TEST_F(RtpSenderTest, InactiveRotationIsNotWritten) {
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionVideoRotation, 4));
  EXPECT_EQ(12u, sender_->HeaderLength());
  uint8_t packet[1500];
  EXPECT_EQ(12, sender_->BuildHeader(packet, 96, false, 0, 0, true, true, nullptr, nullptr));
  EXPECT_EQ(0x80, packet[0]);
  EXPECT_EQ(kVideoRotationActive, sender_->ActivateVideoRotation());
  EXPECT_EQ(20, sender_->BuildHeader(packet, 96, false, 0, 0, true, true, nullptr, nullptr));
  EXPECT_EQ(0x90, packet[0]);
  EXPECT_EQ(0x40, packet[16]);
}

TEST_F(RtpSenderTest, LayerCountersAndLayerByte) {
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14));
  uint8_t packet[1500];
  const uint8_t temporal[] = {0, 2, 1, 0};
  const uint16_t expected[][3] = {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {2, 3, 4}};
  for (int i = 0; i < 4; ++i) {
    RtpLayerInfo layer{};
    layer.temporalId = temporal[i];
    sender_->BuildHeader(packet, 96, false, 0, 0, true, true, &layer, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(expected[i][k], layer.layerCounters[k]) << i << "/" << k;
  }
  EXPECT_TRUE(sender_->Layered());
  RtpLayerInfo layer{};
  layer.spatialId = 1;
  layer.temporalId = 2;
  const int32_t length = sender_->BuildHeader(packet, 96, false, 0, 0, true, true, &layer, nullptr);
  ASSERT_EQ(24, length);
  const std::vector<uint8_t> block = {0xBE, 0xDE, 0x00, 0x02, 0xE6, 0x50, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(block, std::vector<uint8_t>(packet + 12, packet + 24)) << Hex(block);
}

TEST_F(RtpSenderTest, ShortLayerExtension) {
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionSFUShort, 12));
  uint8_t packet[1500];
  RtpLayerInfo layer{};
  layer.spatialId = 2;
  layer.secondSpatialId = 1;
  layer.secondTemporalId = 1;
  ASSERT_EQ(20, sender_->BuildHeader(packet, 96, false, 0, 0, true, true, &layer, nullptr));
  const std::vector<uint8_t> block = {0xBE, 0xDE, 0x00, 0x01, 0xC2, 0x64, 0x00, 0x01};
  EXPECT_EQ(block, std::vector<uint8_t>(packet + 12, packet + 20)) << Hex(block);
  // No record: zero data.
  sender_->BuildHeader(packet, 96, false, 0, 0, true, true, nullptr, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(3, 0), std::vector<uint8_t>(packet + 17, packet + 20));
}

TEST_F(RtpSenderTest, SpatialLayerBeyondTheTableIsNotCounted) {
  LineCapture log;
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14));
  uint8_t packet[1500];
  RtpLayerInfo layer{};
  layer.spatialId = 5;
  ASSERT_EQ(24, sender_->BuildHeader(packet, 96, false, 0, 0, true, true, &layer, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(7, 0), std::vector<uint8_t>(packet + 17, packet + 24));
  EXPECT_TRUE(log.contains("Invalid spatial layer 5"));
  // Other layers' counters are untouched.
  RtpLayerInfo base{};
  sender_->BuildHeader(packet, 96, false, 0, 0, true, true, &base, nullptr);
  EXPECT_EQ(1, base.layerCounters[0]);
}

struct PayloadTypeCase {
  const char* name;
  int8_t registered;
  FrameType frame;
  uint8_t wire;
};

TEST_F(RtpSenderTest, WirePayloadTypeByCodecAndFrameKind) {
  const PayloadTypeCase cases[] = {
      {"H264", 100, kVideoFrameKey, 98},          {"H264", 100, kVideoFrameDelta, 97},
      {"H265", 123, kVideoFrameKey, 121},         {"H265", 123, kVideoFrameDelta, 122},
      {"OpenH264SVC", 124, kVideoFrameKey, 126},  {"OpenH264SVC", 124, kVideoFrameDelta, 125},
      {"I420", 96, kVideoFrameKey, 96},
  };
  for (const PayloadTypeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.frame == kVideoFrameKey ? " key" : " delta"));
    SetUp();
    transport_.rtp.clear();
    ASSERT_EQ(0, sender_->RegisterPayload(c.name, c.registered, 90000, 0, 0));
    std::vector<uint8_t> payload = c.registered == 123 ? std::vector<uint8_t>{0x26, 0x01, 0xAF}
                                                       : std::vector<uint8_t>{0x65, 0x88, 0x84};
    ASSERT_EQ(0, sender_->SendOutgoingData(c.frame, c.registered, 0, 1, payload.data(),
                                           payload.size(), nullptr, nullptr));
    ASSERT_EQ(1u, transport_.rtp.size());
    EXPECT_EQ(c.wire | 0x80, transport_.rtp[0].data[1]);  // one packet: marker set
  }
}

TEST_F(RtpSenderTest, ForcedPayloadTypeWins) {
  RegisterH264();
  sender_->SetForcedPayloadType(101);
  ASSERT_EQ(0, SendH264(kVideoFrameKey, 0));
  EXPECT_EQ(101, transport_.rtp.back().data[1] & 0x7F);
  sender_->SetForcedPayloadType(0);
  ASSERT_EQ(0, SendH264(kVideoFrameKey, 0));
  EXPECT_EQ(98, transport_.rtp.back().data[1] & 0x7F);
}

TEST_F(RtpSenderTest, UnknownPayloadTypeRefused) {
  LineCapture log;
  EXPECT_EQ(-1, SendH264(kVideoFrameKey, 0));
  EXPECT_TRUE(log.contains("Payload type 100 not registered."));
  EXPECT_TRUE(log.contains("Don't send data with unknown payload type: 100."));
  std::vector<uint8_t> nal = IdrNalu(10);
  EXPECT_EQ(-1, sender_->SendOutgoingData(kVideoFrameKey, -1, 0, 0, nal.data(), nal.size(), nullptr,
                                          nullptr));
  EXPECT_TRUE(log.contains("Invalid payload_type -1"));
  EXPECT_TRUE(transport_.rtp.empty());
}

TEST_F(RtpSenderTest, NotSendingMediaAndEmptyFrames) {
  RegisterH264();
  EXPECT_EQ(0, sender_->SendOutgoingData(kEmptyFrame, 100, 0, 0, nullptr, 0, nullptr, nullptr));
  sender_->SetSendingMediaStatus(false);
  EXPECT_EQ(0, SendH264(kVideoFrameKey, 0));
  EXPECT_TRUE(transport_.rtp.empty());
}

TEST_F(RtpSenderTest, PayloadRegistration) {
  RegisterH264();
  EXPECT_EQ(0, sender_->RegisterPayload("h264", 100, 90000, 0, 0));
  EXPECT_EQ(-1, sender_->RegisterPayload("VP8", 100, 90000, 0, 0));
  EXPECT_EQ(0, sender_->DeRegisterSendPayload(100));
  EXPECT_EQ(-1, sender_->DeRegisterSendPayload(100));
}

TEST_F(RtpSenderTest, TimestampsFromTheStartTimestamp) {
  RegisterH264();
  sender_->SetSendingStatus(true);
  const uint32_t start = static_cast<uint32_t>(clock_.TimeInMilliseconds() * 90);
  EXPECT_EQ(start, sender_->StartTimestamp());
  ASSERT_EQ(0, SendH264(kVideoFrameKey, 3000));
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 6000));
  ASSERT_EQ(2u, transport_.rtp.size());
  EXPECT_EQ(start + 3000, ByteReader::ReadU32(transport_.rtp[0].data.data() + 4));
  EXPECT_EQ(start + 6000, ByteReader::ReadU32(transport_.rtp[1].data.data() + 4));
  EXPECT_EQ(kSeq, SeqOf(transport_.rtp[0].data));
  EXPECT_EQ(kSeq + 1, SeqOf(transport_.rtp[1].data));
  // A forced start time stamp is kept.
  sender_->SetStartTimestamp(7, true);
  sender_->SetSendingStatus(true);
  EXPECT_EQ(7u, sender_->StartTimestamp());
}

TEST_F(RtpSenderTest, SendWithoutPacerRewritesExtensionsAndAllocatesTransportNumber) {
  RegisterH264();
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1));
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionAbsoluteSendTime, 3));
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5));
  RTPVideoHeader video{};
  std::vector<uint8_t> nal = IdrNalu(50);
  const int64_t capture = clock_.TimeInMilliseconds() - 10;
  ASSERT_EQ(0, sender_->SendOutgoingData(kVideoFrameKey, 100, 90, capture, nal.data(), nal.size(),
                                         nullptr, &video));
  ASSERT_EQ(1u, transport_.rtp.size());
  RtpHeaderExtensionMap map;
  map.Register(kRtpExtensionTransmissionTimeOffset, 1);
  map.Register(kRtpExtensionAbsoluteSendTime, 3);
  map.Register(kRtpExtensionTransportSequenceNumber, 5);
  ParsedRtpHeader header = ParseSent(transport_.rtp[0].data, &map);
  EXPECT_EQ(10 * 90, header.transmissionTimeOffset);
  EXPECT_EQ(((clock_.TimeInMilliseconds() << 18) + 500) / 1000 & 0xFFFFFF, header.absoluteSendTime);
  EXPECT_EQ(100, header.transportSequenceNumber);
  EXPECT_EQ(100, transport_.rtp[0].options.packet_id);
  ASSERT_EQ(1u, feedback_.added.size());
  EXPECT_EQ(100, feedback_.added[0].first);
  EXPECT_EQ(transport_.rtp[0].data.size(), feedback_.added[0].second);
  StreamDataCounters rtp;
  sender_->GetDataCounters(&rtp);
  EXPECT_EQ(1u, rtp.transmitted.packets);
  EXPECT_EQ(50u, rtp.transmitted.payload_bytes);
  EXPECT_EQ(static_cast<size_t>(header.headerLength), rtp.transmitted.header_bytes);
}

TEST_F(RtpSenderTest, TransportFailureReported) {
  RegisterH264();
  transport_.fail_rtp = true;
  LineCapture log;
  SendH264(kVideoFrameKey, 0);
  EXPECT_TRUE(log.contains("Transport failed to send packet"));
}

TEST_F(RtpSenderTest, NackResendsFromTheHistory) {
  RegisterH264();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, SendH264(kVideoFrameDelta, 3000 * i));
    clock_.AdvanceTimeMilliseconds(10);
  }
  ASSERT_EQ(3u, transport_.rtp.size());
  sender_->OnReceivedNACK({kSeq, static_cast<uint16_t>(kSeq + 2), 4000}, 0);
  ASSERT_EQ(5u, transport_.rtp.size());
  EXPECT_EQ(transport_.rtp[0].data, transport_.rtp[3].data);
  EXPECT_EQ(transport_.rtp[2].data, transport_.rtp[4].data);
  EXPECT_TRUE(transport_.rtp[3].options.is_retransmit);
  // Asked again within 5 + RTT ms: not resent.
  clock_.AdvanceTimeMilliseconds(20);
  sender_->OnReceivedNACK({kSeq}, 100);
  EXPECT_EQ(5u, transport_.rtp.size());
  clock_.AdvanceTimeMilliseconds(100);
  sender_->OnReceivedNACK({kSeq}, 100);
  EXPECT_EQ(6u, transport_.rtp.size());
  StreamDataCounters rtp;
  sender_->GetDataCounters(&rtp);
  EXPECT_EQ(3u, rtp.retransmitted.packets);
}

TEST_F(RtpSenderTest, NeverRetransmitStorageIsSkipped) {
  RegisterH264();
  sender_->SetSelectiveRetransmissions(0);
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 0));
  sender_->SetSelectiveRetransmissions(0xFF);
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 3000));
  sender_->OnReceivedNACK({kSeq, static_cast<uint16_t>(kSeq + 1)}, 0);
  ASSERT_EQ(3u, transport_.rtp.size());
  EXPECT_EQ(kSeq + 1, SeqOf(transport_.rtp[2].data));
}

TEST_F(RtpSenderTest, NackBudget) {
  RegisterH264();
  sender_->SetTargetBitrate(100000);
  // 13 packets of 1000 bytes sent and resent within one second.
  for (int i = 0; i < 13; ++i) ASSERT_EQ(0, SendH264(kVideoFrameDelta, i, 1000 - 12));
  for (int i = 0; i < 13; ++i) {
    sender_->OnReceivedNACK({static_cast<uint16_t>(kSeq + i)}, 0);
    clock_.AdvanceTimeMilliseconds(10);
  }
  ASSERT_EQ(26u, transport_.rtp.size());
  LineCapture log;
  clock_.AdvanceTimeMilliseconds(100);
  sender_->OnReceivedNACK({kSeq}, 0);
  EXPECT_EQ(26u, transport_.rtp.size());
  EXPECT_TRUE(log.contains("NACK bitrate reached. Skip sending NACK response. Target 100000"));
  // Once the window has passed the budget opens again.
  clock_.AdvanceTimeMilliseconds(1000);
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 99, 1000 - 12));
  sender_->OnReceivedNACK({static_cast<uint16_t>(kSeq + 13)}, 0);
  EXPECT_EQ(28u, transport_.rtp.size());
}

TEST_F(RtpSenderTest, ResendStopsAtTheRttShare) {
  RegisterH264();
  sender_->SetTargetBitrate(100000);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(0, SendH264(kVideoFrameDelta, i, 500 - 12));
  clock_.AdvanceTimeMilliseconds(200);
  // (100000 / 1000 * 100) >> 3 = 1250 bytes: the third resend passes it.
  std::vector<uint16_t> all;
  for (int i = 0; i < 5; ++i) all.push_back(static_cast<uint16_t>(kSeq + i));
  sender_->OnReceivedNACK(all, 100);
  EXPECT_EQ(5u + 3u, transport_.rtp.size());
}

TEST_F(RtpSenderTest, LayeredNackResendMarksTheCopyOnly) {
  RegisterH264();
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14));
  RtpLayerInfo layer{};
  layer.spatialId = 1;
  layer.temporalId = 2;
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 0, 100, &layer));
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 3000, 100, &layer));
  ASSERT_EQ(2u, transport_.rtp.size());
  EXPECT_EQ(0x50, transport_.rtp[1].data[17]);
  // Layer id 5 (spatial 1, temporal 2), counter 2: the second packet.
  sender_->OnReceivedLayerNACK({{5, 2}, {5, 9}}, 0);
  ASSERT_EQ(3u, transport_.rtp.size());
  std::vector<uint8_t> resent = transport_.rtp[2].data;
  EXPECT_EQ(0x5F, resent[17]);
  resent[17] = 0x50;
  EXPECT_EQ(transport_.rtp[1].data, resent);
  // The stored original is unchanged: a second resend is marked the same way.
  clock_.AdvanceTimeMilliseconds(100);
  sender_->OnReceivedLayerNACK({{5, 2}}, 0);
  ASSERT_EQ(4u, transport_.rtp.size());
  EXPECT_EQ(transport_.rtp[2].data, transport_.rtp[3].data);
}

TEST_F(RtpSenderTest, LayeredModeRefusesOldPackets) {
  RegisterH264();
  RtpLayerInfo layer{};
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 0, 100, &layer));
  clock_.AdvanceTimeMilliseconds(600);
  sender_->OnReceivedNACK({kSeq}, 0);
  EXPECT_EQ(1u, transport_.rtp.size());
}

TEST_F(RtpSenderTest, PacerPathAndRelease) {
  FakePacer pacer;
  Create(false, &pacer);
  RegisterH264();
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 0));
  ASSERT_EQ(1u, pacer.packets.size());
  EXPECT_TRUE(transport_.rtp.empty());
  EXPECT_EQ(RtpPacketSender::kNormalPriority, pacer.packets[0].priority);
  EXPECT_EQ(kSsrc, pacer.packets[0].ssrc);
  EXPECT_EQ(kSeq, pacer.packets[0].seq);
  EXPECT_EQ(100u, pacer.packets[0].bytes);
  EXPECT_FALSE(pacer.packets[0].retransmission);
  EXPECT_FALSE(pacer.packets[0].audio);
  EXPECT_TRUE(sender_->TimeToSendPacket(kSeq, pacer.packets[0].capture_time_ms, false));
  ASSERT_EQ(1u, transport_.rtp.size());
  LineCapture log;
  EXPECT_TRUE(sender_->TimeToSendPacket(4242, 0, false));
  EXPECT_EQ(1u, transport_.rtp.size());
  EXPECT_TRUE(log.contains("Packet not found : sequence_number=4242"));
  // A NACK goes back to the pacer as a retransmission.
  clock_.AdvanceTimeMilliseconds(50);
  sender_->OnReceivedNACK({kSeq}, 0);
  ASSERT_EQ(2u, pacer.packets.size());
  EXPECT_EQ(RtpPacketSender::kNormalPriority, pacer.packets[1].priority);
  EXPECT_TRUE(pacer.packets[1].retransmission);
  EXPECT_TRUE(sender_->TimeToSendPacket(kSeq, 0, true));
  ASSERT_EQ(2u, transport_.rtp.size());
  EXPECT_TRUE(transport_.rtp[1].options.is_retransmit);
}

TEST_F(RtpSenderTest, LayeredResendOfAudioHasHighPriority) {
  FakePacer pacer;
  Create(true, &pacer);
  uint8_t packet[1500] = {};
  RtpLayerInfo layer{};
  sender_->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14);
  const int32_t header = sender_->BuildHeader(packet, 111, false, 0, 0, true, true, &layer, nullptr);
  ASSERT_EQ(0, sender_->SendToNetwork(packet, 20, header, -1, kAllowRetransmission,
                                      RtpPacketSender::kHighPriority));
  ASSERT_EQ(1u, pacer.packets.size());
  EXPECT_TRUE(pacer.packets[0].audio);
  ASSERT_TRUE(sender_->TimeToSendPacket(kSeq, 0, false));
  clock_.AdvanceTimeMilliseconds(10);
  sender_->OnReceivedLayerNACK({{0, 1}}, 0);
  ASSERT_EQ(2u, pacer.packets.size());
  EXPECT_EQ(RtpPacketSender::kHighPriority, pacer.packets[1].priority);
  EXPECT_TRUE(pacer.packets[1].retransmission);
}

TEST_F(RtpSenderTest, PaddingPackets) {
  RegisterH264();
  EXPECT_EQ(0u, sender_->TimeToSendPadding(2500));  // no marker packet yet
  ASSERT_EQ(0, SendH264(kVideoFrameKey, 0));
  transport_.rtp.clear();
  // The padding count is one octet: 255-byte paddings, as many as the request needs.
  EXPECT_EQ(10u * 255u, sender_->TimeToSendPadding(2500));
  ASSERT_EQ(10u, transport_.rtp.size());
  for (size_t i = 0; i < 10; ++i) {
    const std::vector<uint8_t>& p = transport_.rtp[i].data;
    ASSERT_EQ(12u + 255u, p.size());
    EXPECT_EQ(0xA0, p[0]);  // padding bit
    EXPECT_EQ(100, p[1]);    // current payload type, no marker
    EXPECT_EQ(kSeq + 1 + i, SeqOf(p));
    EXPECT_EQ(255, p.back());  // all of it padding: no payload
  }
  EXPECT_EQ(0u, sender_->TimeToSendPadding(0));
}

// The pacer asks for padding when its queue is empty, which the encoder thread may have filled since:
// padding on the media stream never takes a number ahead of a media packet not yet sent, so the
// receiver sees no reordering (nor, around a report, a loss).
TEST_F(RtpSenderTest, PaddingWaitsForTheMediaPacketsAlreadyNumbered) {
  FakePacer pacer;
  Create(false, &pacer);
  RegisterH264();
  ASSERT_EQ(0, SendH264(kVideoFrameKey, 0));
  ASSERT_EQ(1u, pacer.packets.size());
  EXPECT_EQ(0u, sender_->TimeToSendPadding(500));
  EXPECT_TRUE(transport_.rtp.empty());
  ASSERT_TRUE(sender_->TimeToSendPacket(kSeq, pacer.packets[0].capture_time_ms, false));
  EXPECT_EQ(2u * 255u, sender_->TimeToSendPadding(500));
  ASSERT_EQ(3u, transport_.rtp.size());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(kSeq + i, SeqOf(transport_.rtp[i].data)) << i;
  // The next frame is numbered after the padding; until it goes out, no padding.
  ASSERT_EQ(0, SendH264(kVideoFrameDelta, 3000));
  ASSERT_EQ(2u, pacer.packets.size());
  EXPECT_EQ(kSeq + 3, pacer.packets[1].seq);
  EXPECT_EQ(0u, sender_->TimeToSendPadding(500));
  // A resend is no new media: it neither holds nor frees the padding.
  clock_.AdvanceTimeMilliseconds(50);
  sender_->OnReceivedNACK({kSeq}, 0);
  ASSERT_EQ(3u, pacer.packets.size());
  EXPECT_TRUE(sender_->TimeToSendPacket(kSeq, 0, true));
  EXPECT_EQ(0u, sender_->TimeToSendPadding(500));
  ASSERT_TRUE(sender_->TimeToSendPacket(kSeq + 3, pacer.packets[1].capture_time_ms, false));
  EXPECT_EQ(255u, sender_->TimeToSendPadding(100));
  EXPECT_EQ(kSeq + 4, SeqOf(transport_.rtp.back().data));
}

TEST_F(RtpSenderTest, AudioNeverPads) {
  Create(true, nullptr);
  EXPECT_EQ(0u, sender_->TimeToSendPadding(1000));
}

TEST_F(RtpSenderTest, AudioLevelAndMarker) {
  Create(true, nullptr);
  ASSERT_EQ(0, sender_->RegisterPayload("opus", 111, 48000, 2, 0));
  ASSERT_EQ(0, sender_->RegisterRtpHeaderExtension(kRtpExtensionAudioLevel, 2));
  sender_->SetAudioLevel(0x2A);
  const uint8_t frame[] = {1, 2, 3, 4};
  ASSERT_EQ(0, sender_->SendOutgoingData(kAudioFrameSpeech, 111, 960, -1, frame, 4, nullptr, nullptr));
  ASSERT_EQ(0, sender_->SendOutgoingData(kAudioFrameSpeech, 111, 1920, -1, frame, 4, nullptr, nullptr));
  ASSERT_EQ(2u, transport_.rtp.size());
  RtpHeaderExtensionMap map;
  map.Register(kRtpExtensionAudioLevel, 2);
  ParsedRtpHeader first = ParseSent(transport_.rtp[0].data, &map);
  EXPECT_TRUE(first.markerBit);
  EXPECT_TRUE(first.hasAudioLevel);
  EXPECT_TRUE(first.voiceActivity);
  EXPECT_EQ(0x2A, first.audioLevel);
  EXPECT_FALSE(ParseSent(transport_.rtp[1].data, &map).markerBit);
}

TEST_F(RtpSenderTest, MaxDataPayloadLength) {
  sender_->SetMaxPayloadLength(1200, 28);
  EXPECT_EQ(1200u - 12u, sender_->MaxDataPayloadLength());
  sender_->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5);
  EXPECT_EQ(1200u - 20u, sender_->MaxDataPayloadLength());
}

}  // namespace
}  // namespace webrtc

namespace webrtc {
namespace {

TEST(MeetingSenderTest, AgeLimitAppliesToAudioToo) {
  SimulatedClock clock(123456789000);
  RecordingTransport transport;
  RTPSender sender(true, &clock, &transport, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, true);
  sender.SetStorePacketsStatus(true, 10);
  ASSERT_EQ(0, sender.RegisterPayload("opus", 111, 48000, 2, 0));
  const uint8_t frame[] = {1, 2, 3};
  ASSERT_EQ(0, sender.SendOutgoingData(kAudioFrameSpeech, 111, 960, -1, frame, 3, nullptr, nullptr));
  const uint16_t seq = ByteReader::ReadU16(transport.rtp[0].data.data() + 2);
  clock.AdvanceTimeMilliseconds(100);
  sender.OnReceivedNACK({seq}, 0);
  EXPECT_EQ(2u, transport.rtp.size());
  clock.AdvanceTimeMilliseconds(600);
  sender.OnReceivedNACK({seq}, 0);
  EXPECT_EQ(2u, transport.rtp.size());
  EXPECT_FALSE(sender.Layered());
}

// One request is bounded by the round trip's share of the target ((target / 1000) x RTT >> 3
// bytes); without a round trip that cap is off and the budget's room bounds it instead. At
// 100 kbit/s the room is 12 500 bytes a second: of 30 packets of 1000 bytes 13 go again without a
// round trip; with 2000 ms the cap is 25 000 bytes, so 26 go.
TEST_F(RtpSenderTest, OneRequestIsBoundedByTheRoundTripOrWithoutOneByTheBudget) {
  struct Case {
    int64_t rtt_ms;
    size_t resent;
  } cases[] = {{0, 13}, {2000, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtt_ms);
    Create(false, nullptr);
    RegisterH264();
    sender_->SetTargetBitrate(100000);
    std::vector<uint16_t> all;
    for (int i = 0; i < 30; ++i) {
      ASSERT_EQ(0, SendH264(kVideoFrameDelta, i, 1000 - 12));
      all.push_back(static_cast<uint16_t>(kSeq + i));
    }
    clock_.AdvanceTimeMilliseconds(100);
    const size_t before = transport_.rtp.size();
    sender_->OnReceivedNACK(all, c.rtt_ms);
    EXPECT_EQ(c.resent, transport_.rtp.size() - before);
  }
}

}  // namespace
}  // namespace webrtc
