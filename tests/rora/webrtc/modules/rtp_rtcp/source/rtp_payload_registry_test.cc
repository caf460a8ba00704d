#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/platform/rtp/rtp_test_helpers.h"
#include "tests/support/log_lines.h"

namespace webrtc {
namespace {

class VideoRegistryTest : public ::testing::Test {
 protected:
  VideoRegistryTest() : registry_(RTPPayloadStrategy::CreateStrategy(false)) {}
  int32_t Register(const char* name, int8_t type, uint32_t rate = 0) {
    bool created;
    return registry_.RegisterReceivePayload(name, type, 90000, 0, rate, &created);
  }
  RTPPayloadRegistry registry_;
};

struct NameCase {
  const char* name;
  RtpVideoCodecTypes type;
};

TEST(CodecTypeByNameTest, Table) {
  const NameCase cases[] = {
      {"h264", kRtpVideoH264},     {"H264", kRtpVideoH264},        {"H264-SVC", kRtpVideoH264},
      {"OpenH264SVC", kRtpVideoOpenH264Svc}, {"openh264svc", kRtpVideoOpenH264Svc},
      {"H265", kRtpVideoH265},     {"VP8", kRtpVideoVp8},          {"VP9", kRtpVideoVp9},
      {"I420", kRtpVideoGeneric},  {"red", kRtpVideoNone},         {"ulpfec", kRtpVideoNone},
      {"foo", kRtpVideoGeneric},   {"OpenH264", kRtpVideoGeneric},
  };
  for (const NameCase& c : cases) EXPECT_EQ(c.type, ReceiveVideoCodecTypeByName(c.name)) << c.name;
}

TEST_F(VideoRegistryTest, InvalidTypesRefused) {
  testing_support::LineCapture log;
  EXPECT_EQ(-1, Register("H264", 64));
  EXPECT_EQ(-1, Register("H264", 72));
  EXPECT_EQ(-1, Register("H264", 79));
  EXPECT_TRUE(log.contains("Can't register invalid receiver payload type: 72"));
  EXPECT_EQ(0, Register("H264", 71));
  EXPECT_EQ(0, Register("H264", 80));
}

TEST_F(VideoRegistryTest, ReRegistrationAndConflict) {
  EXPECT_EQ(0, Register("H264", 100));
  EXPECT_EQ(0, Register("h264", 100, 500));
  PayloadUnion specifics;
  ASSERT_TRUE(registry_.PayloadTypeToPayload(100, &specifics));
  EXPECT_EQ(500u, specifics.Video.maxRate);
  testing_support::LineCapture log;
  EXPECT_EQ(-1, Register("VP8", 100));
  EXPECT_TRUE(log.contains("Payload type already registered: 100"));
  ASSERT_TRUE(registry_.PayloadTypeToPayload(100, &specifics));
  EXPECT_EQ(kRtpVideoH264, specifics.Video.videoCodecType);
}

TEST_F(VideoRegistryTest, FrameKindAliases) {
  Register("H264", 100);
  Register("H265", 123);
  Register("OpenH264SVC", 124);
  struct AliasCase {
    int8_t wire;
    RtpVideoCodecTypes type;
  } cases[] = {{97, kRtpVideoH264},  {98, kRtpVideoH264},  {100, kRtpVideoH264},
               {121, kRtpVideoH265}, {122, kRtpVideoH265}, {125, kRtpVideoOpenH264Svc},
               {126, kRtpVideoOpenH264Svc}};
  for (const AliasCase& c : cases) {
    PayloadUnion specifics;
    ASSERT_TRUE(registry_.PayloadTypeToPayload(c.wire, &specifics)) << int(c.wire);
    EXPECT_EQ(c.type, specifics.Video.videoCodecType) << int(c.wire);
  }
  EXPECT_EQ(nullptr, registry_.PayloadRecord(97));
  ASSERT_NE(nullptr, registry_.PayloadRecord(100));
  EXPECT_STREQ("H264", registry_.PayloadRecord(100)->name);
  PayloadUnion specifics;
  EXPECT_FALSE(registry_.PayloadTypeToPayload(99, &specifics));
  EXPECT_EQ(90000, registry_.GetPayloadTypeFrequency(98));
}

TEST_F(VideoRegistryTest, RedAndUlpfec) {
  Register("red", 118);
  Register("ulpfec", 119);
  EXPECT_EQ(118, registry_.red_payload_type());
  EXPECT_EQ(119, registry_.ulpfec_payload_type());
  ParsedRtpHeader header{};
  header.payloadType = 118;
  EXPECT_TRUE(registry_.IsRed(header));
  header.payloadType = 100;
  EXPECT_FALSE(registry_.IsRed(header));
}

TEST_F(VideoRegistryTest, ReceivePayloadType) {
  Register("H264", 100);
  Register("H265", 123);
  int8_t type = -1;
  ASSERT_EQ(0, registry_.ReceivePayloadType("h265", 90000, 0, 0, &type));
  EXPECT_EQ(123, type);
  EXPECT_EQ(-1, registry_.ReceivePayloadType("H26", 90000, 0, 0, &type));
}

TEST_F(VideoRegistryTest, DeRegister) {
  Register("H264", 100);
  EXPECT_EQ(0, registry_.DeRegisterReceivePayload(100));
  EXPECT_EQ(0, registry_.DeRegisterReceivePayload(100));
  EXPECT_EQ(nullptr, registry_.PayloadRecord(100));
}

TEST(AudioRegistryTest, CompatibilityAndUniqueCodecs) {
  RTPPayloadRegistry registry(RTPPayloadStrategy::CreateStrategy(true));
  bool created;
  ASSERT_EQ(0, registry.RegisterReceivePayload("opus", 111, 48000, 2, 0, &created));
  EXPECT_TRUE(created);
  EXPECT_EQ(0, registry.RegisterReceivePayload("opus", 111, 48000, 2, 64000, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(-1, registry.RegisterReceivePayload("opus", 111, 16000, 1, 0, &created));
  // The same codec under another type replaces the old registration.
  ASSERT_EQ(0, registry.RegisterReceivePayload("opus", 120, 48000, 2, 64000, &created));
  EXPECT_EQ(nullptr, registry.PayloadRecord(111));
  int8_t type;
  ASSERT_EQ(0, registry.ReceivePayloadType("OPUS", 48000, 2, 64000, &type));
  EXPECT_EQ(120, type);
  EXPECT_EQ(-1, registry.ReceivePayloadType("opus", 48000, 1, 0, &type));
  EXPECT_EQ(48000, registry.GetPayloadTypeFrequency(120));
}

}  // namespace
}  // namespace webrtc
