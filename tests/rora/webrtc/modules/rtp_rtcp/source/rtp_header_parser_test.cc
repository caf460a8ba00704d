/*
 * Feeds hand-built RTP packets to the header parser and checks the fields, the header length and
 * the logged warnings. Parsing has two levels of failure: a broken fixed header, CSRC list,
 * padding count or block length makes Parse return false, while a faulty element inside a
 * well-sized extension block only ends or skips the reading of elements and Parse still returns
 * true. Which elements are understood depends on the ids registered beforehand. A result struct
 * may be reused between calls, as several tests do, because each parse clears what the last one
 * set.
 */
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "tests/platform/rtp/rtp_test_helpers.h"
#include "tests/support/log_lines.h"

namespace webrtc {
namespace {

// RFC 3550 fixed header: V=2, PT 96, seq 0x1234, ts 0x11223344, SSRC 0xAABBCCDD.
std::vector<uint8_t> FixedHeader(uint8_t first = 0x80, uint8_t second = 0x60) {
  // The first byte carries version, padding bit 0x20, extension bit 0x10 and the CSRC count in its
  // low nibble; the second carries the marker bit 0x80 above the payload type. Tests change just
  // these two and append whatever the bits announce.
  return {first, second, 0x12, 0x34, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class HeaderParserTest : public ::testing::Test {
 protected:
  HeaderParserTest() : parser_(RtpHeaderParser::Create()) {
    // Each type is registered under an id equal to its own number, so the high nibble of an
    // element's first byte in these tests is also the type. Ids 9 and 14, among others, stay free.
    for (int type : {1, 2, 3, 4, 5, 12, 13}) {
      parser_->RegisterRtpHeaderExtension(static_cast<RtpExtensionType>(type), static_cast<uint8_t>(type));
    }
  }
  bool Parse(const std::vector<uint8_t>& p, bool fold = false) {
    return parser_->Parse(p.data(), p.size(), &header_, fold);
  }
  std::unique_ptr<RtpHeaderParser> parser_;
  ParsedRtpHeader header_{};
};

struct ParseCase {
  const char* name;
  std::vector<uint8_t> packet;
  bool ok;
  // Compared only when the parse is expected to succeed; failing rows carry 0 as a filler.
  int header_length;
};

TEST_F(HeaderParserTest, ValidTruncatedAndMalformedPackets) {
  std::vector<uint8_t> eleven = FixedHeader();
  eleven.pop_back();
  std::vector<uint8_t> padded = FixedHeader(0xA0);
  padded.resize(100, 0);
  // With the padding bit set, the last byte is the padding count; 200 cannot fit in a packet of
  // 100 bytes.
  padded.back() = 200;
  std::vector<uint8_t> padded_ok = FixedHeader(0xA0);
  // A count of 2 covers the last two bytes, the count byte included. Padding lies at the packet's
  // end, so the header length stays 12.
  padded_ok.insert(padded_ok.end(), {0xDE, 0xAD, 0x00, 0x02});
  std::vector<uint8_t> fifteen_csrcs = FixedHeader(0x8F);
  // Fifteen CSRCs need 15 * 4 = 60 bytes; this packet is one byte short, the next one exact at 12
  // + 60 = 72.
  fifteen_csrcs.resize(12 + 59, 0);
  std::vector<uint8_t> fifteen_csrcs_ok = FixedHeader(0x8F);
  fifteen_csrcs_ok.resize(12 + 60, 0);
  const ParseCase cases[] = {
      {"empty", {}, false, 0},
      {"eleven bytes", eleven, false, 0},
      {"bare fixed header", FixedHeader(), true, 12},
      {"version 3", FixedHeader(0xC0), false, 0},
      {"version 0", FixedHeader(0x00), false, 0},
      {"15 CSRCs, 59 bytes of them", fifteen_csrcs, false, 0},
      {"15 CSRCs", fifteen_csrcs_ok, true, 72},
      {"padding beyond the packet", padded, false, 0},
      {"padding of 2", padded_ok, true, 12},
      {"extension bit, no block", FixedHeader(0x90), false, 0},
      {"extension block header only", Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00}), false, 0},
      {"extension words beyond the packet",
       Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x02, 0x51, 0x00, 0x01, 0x00}), false, 0},
      {"empty extension block", Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x00}), true, 16},
      // RFC 8285 section 4.3 two-byte form (profile 0x100 + appbits): skipped over.
      {"two-byte header form",
       Concat(FixedHeader(0x90), {0x10, 0x00, 0x00, 0x01, 0x05, 0x02, 0x12, 0x34}), true, 20},
      {"unknown profile 0x1000",
       Concat(FixedHeader(0x90), {0x10, 0x00, 0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}), true, 24},
  };
  // An extension block adds 4 bytes plus 4 per announced word whatever its profile, so the
  // two-word block of profile 0x1000 ends the header at 12 + 4 + 8 = 24.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ok, Parse(c.packet));
    if (c.ok) {
      EXPECT_EQ(c.header_length, header_.headerLength);
    }
  }
}

TEST_F(HeaderParserTest, FixedHeaderFields) {
  // 0x82 announces two CSRCs, and 0xE0 is the marker bit 0x80 plus payload type 0x60, which is 96.
  std::vector<uint8_t> p = FixedHeader(0x82, 0xE0);
  p.insert(p.end(), {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D});
  ASSERT_TRUE(Parse(p));
  EXPECT_TRUE(header_.markerBit);
  EXPECT_EQ(96, header_.payloadType);
  EXPECT_EQ(0x1234, header_.sequenceNumber);
  EXPECT_EQ(0x11223344u, header_.timestamp);
  EXPECT_EQ(0xAABBCCDDu, header_.ssrc);
  EXPECT_EQ(0u, header_.originalSsrc);
  ASSERT_EQ(2, header_.numCSRCs);
  EXPECT_EQ(0x01020304u, header_.csrcs[0]);
  EXPECT_EQ(0x0A0B0C0Du, header_.csrcs[1]);
  EXPECT_EQ(20, header_.headerLength);
  EXPECT_EQ(0, header_.paddingLength);
}

TEST_F(HeaderParserTest, FoldsSsrc) {
  std::vector<uint8_t> p = FixedHeader();
  p[8] = p[9] = p[10] = 0;
  p[11] = 7;
  // With folding on, ssrc is replaced and the value from the wire moves to originalSsrc, which
  // StreamSsrc then returns.
  ASSERT_TRUE(Parse(p, true));
  EXPECT_EQ(12345678u, header_.ssrc);
  EXPECT_EQ(7u, header_.originalSsrc);
  EXPECT_EQ(7u, header_.StreamSsrc());
  ASSERT_TRUE(Parse(p, false));
  EXPECT_EQ(7u, header_.ssrc);
  // The same struct held 7 here after the folded parse, so this also shows that the field is
  // cleared.
  EXPECT_EQ(0u, header_.originalSsrc);
}

TEST_F(HeaderParserTest, EveryExtension) {
  // One-byte elements (RFC 8285 section 4.2): TOffset -2, audio level voiced 0x21, abs send
  // time 0x123456, rotation 1, transport seq 0xBEEF, then a zero padding byte before the
  // rapid-sync element, then padding to the word boundary.
  std::vector<uint8_t> ext = {0xBE, 0xDE, 0x00, 0x08,
                              0x12, 0xFF, 0xFF, 0xFE,         // id 1, L 2
                              0x20, 0xA1,                     // id 2, L 0
                              0x32, 0x12, 0x34, 0x56,         // id 3, L 2
                              0x40, 0x01,                     // id 4, L 0
                              0x51, 0xBE, 0xEF,               // id 5, L 1
                              0x00,                           // padding
                              0xD6, 0x01, 0x02, 0x03, 0xA0, 0xB0, 0xC0, 0xD0,  // id 13, L 6
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Element bytes add up to 4 + 2 + 4 + 2 + 3 + 1 + 8 = 24, and 8 zeros fill the eight words
  // announced. In each element's first byte the high nibble is the id and the low nibble L is the
  // data length minus one.
  ASSERT_EQ(4u + 32u, ext.size());
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), ext)));
  EXPECT_EQ(12 + 36, header_.headerLength);
  EXPECT_TRUE(header_.hasTransmissionTimeOffset);
  // 0xFFFFFE is a signed 24-bit number and must be sign-extended; read as unsigned it would be
  // 16777214.
  EXPECT_EQ(-2, header_.transmissionTimeOffset);
  EXPECT_TRUE(header_.hasAudioLevel);
  // Byte 0xA1 splits into the voice flag 0x80 and the level 0x21.
  EXPECT_TRUE(header_.voiceActivity);
  EXPECT_EQ(0x21, header_.audioLevel);
  EXPECT_TRUE(header_.hasAbsoluteSendTime);
  EXPECT_EQ(0x123456u, header_.absoluteSendTime);
  EXPECT_TRUE(header_.hasVideoRotation);
  EXPECT_EQ(1, header_.videoRotation);
  EXPECT_TRUE(header_.hasTransportSequenceNumber);
  EXPECT_EQ(0xBEEF, header_.transportSequenceNumber);
  EXPECT_TRUE(header_.hasRapidSync);
  // The seven data bytes are a 24-bit seconds part followed by a 32-bit fraction, both big-endian.
  EXPECT_EQ(0x010203u, header_.rapidSyncSeconds);
  EXPECT_EQ(0xA0B0C0D0u, header_.rapidSyncFraction);
}

TEST_F(HeaderParserTest, Id15StopsButKeepsEarlierElements) {
  testing_support::LineCapture log;
  // 0x51 0x00 0x07 is read first; 0xF0 has id 15 and ends the walk, so the well-formed audio level
  // 0x20 0x80 behind it is not reached.
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90),
                           {0xBE, 0xDE, 0x00, 0x02, 0x51, 0x00, 0x07, 0xF0, 0x20, 0x80, 0, 0})));
  EXPECT_TRUE(header_.hasTransportSequenceNumber);
  EXPECT_EQ(7, header_.transportSequenceNumber);
  EXPECT_FALSE(header_.hasAudioLevel);
  EXPECT_TRUE(log.contains("RTP extension header 15 encountered. Terminate parsing."));
}

TEST_F(HeaderParserTest, UnregisteredIdIsSkipped) {
  testing_support::LineCapture log;
  // id 9 (unregistered, L 1) then transport seq.
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90),
                           {0xBE, 0xDE, 0x00, 0x02, 0x91, 0xAA, 0xBB, 0x51, 0x00, 0x09, 0, 0})));
  // The unknown element's own L gives the step: one header byte plus two data bytes lead straight
  // to 0x51. Unlike id 15, an unknown id does not end the walk.
  EXPECT_TRUE(header_.hasTransportSequenceNumber);
  EXPECT_EQ(9, header_.transportSequenceNumber);
  EXPECT_TRUE(log.contains("Failed to find extension id: 9"));
}

TEST_F(HeaderParserTest, WrongLengthStopsParsing) {
  testing_support::LineCapture log;
  // Rapid sync with L = 5, then a transport seq element that is no longer read.
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x03, 0xD5, 1, 2, 3, 4, 5, 6,
                                               0x51, 0x00, 0x09, 0, 0})));
  // Rapid sync needs L = 6. With another length the element is not read, and the walk ends there
  // instead of stepping over it.
  EXPECT_FALSE(header_.hasRapidSync);
  EXPECT_FALSE(header_.hasTransportSequenceNumber);
  EXPECT_TRUE(log.contains("Incorrect rapid sync format len: 5"));
  // The header length comes from the block's word count, 4 + 3 * 4 = 16, so the payload is still
  // found after the element walk broke off.
  EXPECT_EQ(12 + 16, header_.headerLength);
}

// A peer can send the same faulty extension in every packet: a parser writes one line a second
// of each kind of warning, and the next line counts those it held back.
TEST_F(HeaderParserTest, ExtensionWarningsOfReceivedPacketsAreLimitedPerKind) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    const char* text;
  };
  // One block per kind of warning. Each is a complete block, so Parse succeeds and only the log
  // shows the fault.
  const Case cases[] = {
      {"unregistered id", {0xBE, 0xDE, 0x00, 0x01, 0x91, 0xAA, 0xBB, 0x00}, "Failed to find extension id: 9"},
      {"wrong length", {0xBE, 0xDE, 0x00, 0x02, 0xD5, 1, 2, 3, 4, 5, 6, 0}, "Incorrect rapid sync format len: 5"},
      {"id 15", {0xBE, 0xDE, 0x00, 0x01, 0xF0, 0x00, 0x00, 0x00}, "RTP extension header 15 encountered. Terminate parsing."},
  };
  rtc::ScopedFakeClock clock;  // starts at 1 s
  testing_support::LineCapture log;
  for (int round = 0; round < 2; ++round) {
    // Five packets of each kind arrive at 0 to 400 ms of a round: the first writes a line and the
    // other four are held back.
    for (int i = 0; i < 5; ++i) {
      for (const Case& c : cases) ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), c.block))) << c.name;
      clock.AdvanceTimeMicros(100000);  // 5 × 100 ms: all inside one second
    }
    // Together with the 500 ms above this puts the next round 1100 ms after the first line, past
    // the one-second limit, so its first packet writes again and reports the 4.
    clock.AdvanceTimeMicros(600000);
  }
  for (const Case& c : cases) {
    // The plain text is also part of the line with the count, so both lines match here: one per
    // round.
    EXPECT_EQ(2, log.countContaining(c.text)) << c.name << "\n" << log.joined();
    EXPECT_EQ(1, log.countContaining(std::string(c.text) + " (4 more since the last line)")) << c.name;
  }
  // A parser of its own has its own limit.
  std::unique_ptr<RtpHeaderParser> other(RtpHeaderParser::Create());
  ParsedRtpHeader h{};
  const std::vector<uint8_t> p = Concat(FixedHeader(0x90), cases[0].block);
  ASSERT_TRUE(other->Parse(p.data(), p.size(), &h));
  EXPECT_EQ(3, log.countContaining(cases[0].text));
}

TEST_F(HeaderParserTest, ElementRunningPastTheBlockStops) {
  // After two padding bytes, 0x52 announces three data bytes but the one-word block has just one
  // left. The element is dropped, not read from whatever follows the block.
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x01, 0x00, 0x00, 0x52, 0x01})));
  EXPECT_FALSE(header_.hasTransportSequenceNumber);
}

TEST_F(HeaderParserTest, NotImplementedTypeStops) {
  testing_support::LineCapture log;
  // Registration accepts a type the parser has no reader for. The id is then found, but the walk
  // ends at that element, whereas an unregistered id would be stepped over.
  parser_->RegisterRtpHeaderExtension(static_cast<RtpExtensionType>(7), 7);
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x02, 0x70, 0x00, 0x51, 0x00,
                                               0x09, 0, 0, 0})));
  EXPECT_FALSE(header_.hasTransportSequenceNumber);
  EXPECT_TRUE(log.contains("Extension type not implemented: 7"));
}

TEST(LayerExtensionTest, LayerByteDecoding) {
  std::unique_ptr<RtpHeaderParser> sfu(RtpHeaderParser::Create());
  sfu->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14);
  // 0xE6 is id 14 with seven data bytes: the layer byte 0x5F, then three 16-bit counters.
  std::vector<uint8_t> p = Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x02, 0xE6, 0x5F, 0x00,
                                                      0x01, 0x00, 0x02, 0x00, 0x03});
  ParsedRtpHeader h{};
  ASSERT_TRUE(sfu->Parse(p.data(), p.size(), &h));
  EXPECT_TRUE(h.hasLayerInfo);
  // The high nibble is spatial * 3 + temporal: 5 gives spatial 1 and temporal 2. The low nibble,
  // 15, splits the same way into 5 and 0.
  EXPECT_EQ(1, h.spatialId);
  EXPECT_EQ(2, h.temporalId);
  EXPECT_EQ(5, h.secondSpatialId);
  EXPECT_EQ(0, h.secondTemporalId);
  EXPECT_TRUE(h.retransmitted);
  EXPECT_EQ(1, h.layerCounters[0]);
  EXPECT_EQ(2, h.layerCounters[1]);
  EXPECT_EQ(3, h.layerCounters[2]);
  // The position of the layer byte within the elements, one past the element's first byte.
  EXPECT_EQ(1, h.layerExtensionOffset);

  std::unique_ptr<RtpHeaderParser> short_form(RtpHeaderParser::Create());
  short_form->RegisterRtpHeaderExtension(kRtpExtensionSFUShort, 12);
  // The short form has three data bytes: the layer byte and a single counter. The same 0x5F
  // decodes differently here, with temporal 0 and second spatial 4, so the two forms must not
  // share one decoding.
  p = Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x01, 0xC2, 0x5F, 0x12, 0x34});
  ASSERT_TRUE(short_form->Parse(p.data(), p.size(), &h));
  EXPECT_TRUE(h.hasLayerInfo);
  EXPECT_EQ(1, h.spatialId);
  EXPECT_EQ(0, h.temporalId);
  EXPECT_EQ(4, h.secondSpatialId);
  EXPECT_EQ(0, h.secondTemporalId);
  EXPECT_TRUE(h.retransmitted);
  EXPECT_EQ(0x1234, h.layerCounters[0]);
}

TEST(LayerExtensionTest, OutOfRangeLayerIdIsClamped) {
  testing_support::LineCapture log;
  std::unique_ptr<RtpHeaderParser> sfu(RtpHeaderParser::Create());
  sfu->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14);
  // High nibble 15 would be spatial layer 5.
  std::vector<uint8_t> p = Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x02, 0xE6, 0xF0, 0, 1,
                                                      0, 1, 0, 1});
  ParsedRtpHeader h{};
  ASSERT_TRUE(sfu->Parse(p.data(), p.size(), &h));
  // The packet is still accepted: a bad layer id is brought into range and logged, so code using
  // spatialId can rely on it being below kMaxSpatialLayers.
  EXPECT_LT(h.spatialId, kMaxSpatialLayers);
  EXPECT_TRUE(log.contains("Invalid layer id 15"));
}

TEST(LayerExtensionTest, OffsetCountsFromTheFirstElementByte) {
  std::unique_ptr<RtpHeaderParser> parser(RtpHeaderParser::Create());
  parser->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5);
  parser->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14);
  std::vector<uint8_t> p = Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x03, 0x51, 0x00, 0x01,
                                                      0xE6, 0x10, 0, 1, 0, 1, 0, 1, 0});
  ParsedRtpHeader h{};
  ASSERT_TRUE(parser->Parse(p.data(), p.size(), &h));
  // The sequence number element takes bytes 0 to 2 and 0xE6 is byte 3, which puts the layer byte
  // at 4. The 12-byte fixed header and 4-byte block header are not included, hence the sum in the
  // next check.
  EXPECT_EQ(4, h.layerExtensionOffset);
  EXPECT_EQ(0x10, p[12 + 4 + h.layerExtensionOffset]);
}

TEST(PlainParseTest, WithoutMapExtensionsAreSkipped) {
  std::vector<uint8_t> p = Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x01, 0x51, 0x00, 0x01, 0});
  ParsedRtpHeader h{};
  ASSERT_TRUE(ParseRtpHeader(p.data(), p.size(), &h, nullptr));
  EXPECT_FALSE(h.hasTransportSequenceNumber);
  // Without a map the elements are not looked at, but the block still counts: 12 + 4 + 4.
  EXPECT_EQ(20, h.headerLength);
}

TEST(PlainParseTest, DeregisteredExtensionNoLongerRead) {
  std::unique_ptr<RtpHeaderParser> parser(RtpHeaderParser::Create());
  ASSERT_TRUE(parser->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5));
  // The refused second type must leave id 5 with the sequence number, which the first parse below
  // relies on.
  ASSERT_FALSE(parser->RegisterRtpHeaderExtension(kRtpExtensionAudioLevel, 5));
  std::vector<uint8_t> p = Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x01, 0x51, 0x00, 0x01, 0});
  ParsedRtpHeader h{};
  ASSERT_TRUE(parser->Parse(p.data(), p.size(), &h));
  EXPECT_TRUE(h.hasTransportSequenceNumber);
  EXPECT_TRUE(parser->DeregisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber));
  ASSERT_TRUE(parser->Parse(p.data(), p.size(), &h));
  // The flag was true in this same struct after the previous parse; it must be reset, not just
  // left unset.
  EXPECT_FALSE(h.hasTransportSequenceNumber);
}

}  // namespace
}  // namespace webrtc
