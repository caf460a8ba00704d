// RTCP packets against hand-written bytes of RFC 3550, RFC 4585, RFC 5104, the REMB draft, the
// transport-wide feedback draft and the layered NACK layout, and built/parsed round trips.
#include <gtest/gtest.h>

#include <malloc.h>

#include <vector>

#include "platform/rtp/rtcp_feedback.h"
#include "platform/rtp/rtcp_packet.h"
#include "platform/rtp/rtcp_report.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "tests/platform/rtp/rtp_test_helpers.h"
#include "tests/support/log_lines.h"

namespace webrtc {
namespace rtcp {
namespace {

using rtp_test::Hex;

// Holds RTCP packets to literal bytes in both directions. A typical test fills a packet object,
// compares Build() with a hand-written vector, then runs those bytes through CommonHeader::Parse
// and the packet's own Parse and reads the fields back. Transport feedback takes another path:
// TransportFeedback::ParseFrom reads raw bytes and returns null on refusal. Tests that expect
// several packets in one buffer walk it by adding header.packet_size() to a position, so the
// length field has to be right for the next packet to be found.
constexpr uint32_t kSender = 0x12345678;
constexpr uint32_t kMedia = 0x87654321;

// Returns false when either the common header or the packet body is refused, so a test expecting
// false does not learn which stage refused. The malformed vectors used with it therefore carry a
// correct length field, which leaves the fault to the body parser.
template <typename T>
bool ParseAs(const std::vector<uint8_t>& bytes, T* packet) {
  CommonHeader header;
  if (!header.Parse(bytes.data(), bytes.size())) return false;
  // The buffer must hold exactly one packet. A length field of 7, for example, means (7 + 1) * 4 =
  // 32 bytes. As a non-fatal expectation it also fails a test that wanted false, if the sizes
  // disagree.
  EXPECT_EQ(bytes.size(), header.packet_size());
  return packet->Parse(header);
}

// The values here and the bytes in kBlockBytes describe the same block; change them together.
ReportBlock SampleBlock() {
  ReportBlock block;
  block.SetMediaSsrc(kMedia);
  block.SetFractionLost(0x40);
  block.SetCumulativeLost(5);
  block.SetExtHighestSeqNum(0x00010010);
  block.SetJitter(0x20);
  block.SetLastSr(0x11223344);
  block.SetDelayLastSr(0x00010000);
  return block;
}

// 24 bytes: source SSRC, then fraction lost (1 byte) and cumulative lost (3 bytes) sharing a word,
// highest sequence number, jitter, last SR and delay since last SR. The shared word is 0x40
// followed by 00 00 05.
const std::vector<uint8_t> kBlockBytes = {0x87, 0x65, 0x43, 0x21, 0x40, 0x00, 0x00, 0x05,
                                          0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20,
                                          0x11, 0x22, 0x33, 0x44, 0x00, 0x01, 0x00, 0x00};

// The first vector is taken by value, so the caller's copy stays as it was and a braced list of
// bytes can be passed directly.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RtcpSenderReportTest, GoldenBytesAndRoundTrip) {
  SenderReport sr;
  sr.SetSenderSsrc(kSender);
  sr.SetNtp(0x11223344, 0x55667788);
  sr.SetRtpTimestamp(1000);
  sr.SetPacketCount(10);
  sr.SetOctetCount(4096);
  // 28 bytes are 7 words, and the length field counts words minus one, hence 6. The counters are
  // big-endian: 1000 is 0x03E8, 4096 is 0x1000.
  const std::vector<uint8_t> bare = {0x80, 0xC8, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78,
                                     0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                     0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x00, 0x0A,
                                     0x00, 0x00, 0x10, 0x00};
  EXPECT_EQ(bare, sr.Build()) << Hex(sr.Build());
  // The same object is built again after the block is added, so this also relies on Build()
  // leaving the fields in place.
  sr.AddReportBlock(SampleBlock());
  std::vector<uint8_t> with_block = Cat(bare, kBlockBytes);
  // Two header bytes change with the block: the report count in the low five bits of byte 0 goes
  // from 0 to 1, and the length grows by the block's 6 words, 6 + 6 = 12.
  with_block[0] = 0x81;
  with_block[3] = 0x0C;
  EXPECT_EQ(with_block, sr.Build());

  SenderReport parsed;
  ASSERT_TRUE(ParseAs(with_block, &parsed));
  EXPECT_EQ(kSender, parsed.sender_ssrc());
  EXPECT_EQ(0x11223344u, parsed.ntp_seconds());
  EXPECT_EQ(0x55667788u, parsed.ntp_fraction());
  EXPECT_EQ(1000u, parsed.rtp_timestamp());
  EXPECT_EQ(10u, parsed.sender_packet_count());
  EXPECT_EQ(4096u, parsed.sender_octet_count());
  ASSERT_EQ(1u, parsed.report_blocks().size());
  const ReportBlock& b = parsed.report_blocks()[0];
  EXPECT_EQ(kMedia, b.source_ssrc());
  EXPECT_EQ(0x40, b.fraction_lost());
  EXPECT_EQ(5, b.cumulative_lost());
  EXPECT_EQ(0x00010010u, b.extended_high_seq_num());
  EXPECT_EQ(0x20u, b.jitter());
  EXPECT_EQ(0x11223344u, b.last_sr());
  EXPECT_EQ(0x00010000u, b.delay_since_last_sr());
}

TEST(RtcpReceiverReportTest, GoldenBytesAndNegativeLoss) {
  ReceiverReport rr;
  rr.SetSenderSsrc(kSender);
  ReportBlock block = SampleBlock();
  // Cumulative loss is a signed 24-bit field; it goes negative when duplicates make the received
  // count exceed the expected one. -1 is sent as FF FF FF.
  block.SetCumulativeLost(-1);
  rr.AddReportBlock(block);
  std::vector<uint8_t> expected = Cat({0x81, 0xC9, 0x00, 0x07, 0x12, 0x34, 0x56, 0x78}, kBlockBytes);
  // The block starts at offset 8, after the header and sender SSRC, and bytes 5 to 7 of it hold
  // the cumulative loss.
  expected[8 + 5] = expected[8 + 6] = expected[8 + 7] = 0xFF;
  EXPECT_EQ(expected, rr.Build()) << Hex(rr.Build());
  ReceiverReport parsed;
  ASSERT_TRUE(ParseAs(expected, &parsed));
  ASSERT_EQ(1u, parsed.report_blocks().size());
  // The parser has to extend the sign from bit 23; read as unsigned, the field would come back as
  // 16777215.
  EXPECT_EQ(-1, parsed.report_blocks()[0].cumulative_lost());
  // Cumulative loss beyond 24 bits is clamped.
  block.SetCumulativeLost(1 << 30);
  // 8388607 is the largest signed 24-bit value. The getter already shows the clamped number, so
  // the limit is applied before any packet is built.
  EXPECT_EQ((1 << 23) - 1, block.cumulative_lost());
}

TEST(RtcpReceiverReportTest, CountBeyondThePayloadIsRefused) {
  // RC 2 but room for one block.
  std::vector<uint8_t> bytes = Cat({0x82, 0xC9, 0x00, 0x07, 0x12, 0x34, 0x56, 0x78}, kBlockBytes);
  // The length field matches the 32 bytes, so the common header passes and ReceiverReport::Parse
  // must refuse: two blocks need 48 bytes, and 24 follow the sender SSRC.
  ReceiverReport parsed;
  EXPECT_FALSE(ParseAs(bytes, &parsed));
}

TEST(RtcpSdesTest, GoldenBytesAndRoundTrip) {
  Sdes sdes;
  ASSERT_TRUE(sdes.AddCName(kSender, "abcd"));
  // One chunk: SSRC, item type 1, text length 4, the text, then nulls to the next word boundary. 4
  // + 2 + 4 = 10 bytes are padded to 12, and the 4-byte header makes 16, so the length field is 3.
  const std::vector<uint8_t> expected = {0x81, 0xCA, 0x00, 0x03, 0x12, 0x34, 0x56, 0x78,
                                         0x01, 0x04, 'a',  'b',  'c',  'd',  0x00, 0x00};
  EXPECT_EQ(expected, sdes.Build()) << Hex(sdes.Build());
  // A CNAME that fills the word exactly still needs a terminating null word.
  Sdes two;
  // "ab" gives 4 + 2 + 2 = 8 bytes, already aligned, so four nulls follow and the chunk takes 12.
  // "abcdef" gives 4 + 2 + 6 = 12 and takes 16. Without the extra word a parser would find no end
  // of the item list before the next SSRC.
  two.AddCName(1, "ab");
  two.AddCName(2, "abcdef");
  Sdes parsed;
  ASSERT_TRUE(ParseAs(two.Build(), &parsed));
  ASSERT_EQ(2u, parsed.chunks().size());
  EXPECT_EQ(1u, parsed.chunks()[0].ssrc);
  EXPECT_EQ("ab", parsed.chunks()[0].cname);
  EXPECT_EQ("abcdef", parsed.chunks()[1].cname);
  EXPECT_EQ(4u + 12u + 16u, two.BlockLength());
}

TEST(RtcpSdesTest, ItemRunningPastThePacketIsRefused) {
  // The item announces 9 bytes of text and 2 are left. The packet length is correct, so the check
  // that fails is the one on the item length.
  const std::vector<uint8_t> bytes = {0x81, 0xCA, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78,
                                      0x01, 0x09, 'a',  'b'};
  Sdes parsed;
  EXPECT_FALSE(ParseAs(bytes, &parsed));
}

TEST(RtcpByeTest, GoldenBytesAndRoundTrip) {
  Bye bye;
  bye.SetSenderSsrc(kSender);
  EXPECT_EQ((std::vector<uint8_t>{0x81, 0xCB, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78}), bye.Build());
  // The reason is one length byte plus the text. 1 + 3 bytes fill a word exactly, so no padding
  // follows and the length field rises from 1 to 2.
  bye.SetReason("bye");
  const std::vector<uint8_t> expected = {0x81, 0xCB, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78,
                                         0x03, 'b',  'y',  'e'};
  EXPECT_EQ(expected, bye.Build());
  Bye parsed;
  ASSERT_TRUE(ParseAs(expected, &parsed));
  EXPECT_EQ(kSender, parsed.sender_ssrc());
  EXPECT_EQ("bye", parsed.reason());
}

TEST(RtcpNackTest, GoldenBytesAndRoundTrip) {
  Nack nack;
  nack.SetSenderSsrc(kSender);
  nack.SetMediaSsrc(kMedia);
  // Bit i of the mask stands for PID + i + 1, so with PID 10 the bits 0 and 2 name 11 and 13. 30
  // lies 20 past the PID, outside the 16 bits, and opens a second item.
  nack.SetPacketIds({10, 11, 13, 30});
  // RFC 4585 section 6.2.1: PID 10 BLP 0x0005, PID 30 BLP 0.
  const std::vector<uint8_t> expected = {0x81, 0xCD, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78,
                                         0x87, 0x65, 0x43, 0x21, 0x00, 0x0A, 0x00, 0x05,
                                         0x00, 0x1E, 0x00, 0x00};
  EXPECT_EQ(expected, nack.Build()) << Hex(nack.Build());
  Nack parsed;
  ASSERT_TRUE(ParseAs(expected, &parsed));
  // The format in the low five bits of byte 0 separates the two layouts: 1 (0x81) for the plain
  // NACK here, 14 (0x8E) for the layered one.
  EXPECT_FALSE(parsed.is_layered());
  EXPECT_EQ(kMedia, parsed.media_ssrc());
  EXPECT_EQ((std::vector<uint16_t>{10, 11, 13, 30}), parsed.packet_ids());
}

TEST(RtcpNackTest, SplitsAcrossBuffers) {
  Nack nack;
  nack.SetSenderSsrc(kSender);
  nack.SetMediaSsrc(kMedia);
  std::vector<uint16_t> ids;
  // A mask reaches 16 IDs past its PID, so a spacing of 20 stops neighbours from sharing an item
  // and makes the item count equal the ID count.
  for (uint16_t i = 0; i < 40; ++i) ids.push_back(i * 20);  // one item each
  nack.SetPacketIds(ids);
  // 12 + 4n <= 40: seven items per packet.
  std::vector<uint8_t> all = nack.Build(40);
  // Build returns the packets back to back in one vector. Each pass parses one header from the
  // remaining bytes and steps over that packet.
  size_t pos = 0;
  std::vector<uint16_t> parsed_ids;
  int packets = 0;
  while (pos < all.size()) {
    CommonHeader header;
    // This has to be fatal: after a failed parse there is no dependable packet size to advance by.
    ASSERT_TRUE(header.Parse(all.data() + pos, all.size() - pos));
    ASSERT_LE(header.packet_size(), 40u);
    Nack part;
    ASSERT_TRUE(part.Parse(header));
    parsed_ids.insert(parsed_ids.end(), part.packet_ids().begin(), part.packet_ids().end());
    pos += header.packet_size();
    ++packets;
  }
  // 40 items at seven per packet make five full packets and one with the last five.
  EXPECT_EQ(6, packets);
  // Comparing whole vectors also checks that the split keeps the order and neither drops nor
  // repeats an ID at a packet border.
  EXPECT_EQ(ids, parsed_ids);
}

TEST(RtcpNackTest, NackWithoutItemsRefused) {
  // Header and both SSRCs are complete and the length field of 2 fits the 12 bytes; only the item
  // list is empty.
  const std::vector<uint8_t> bytes = {0x81, 0xCD, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78,
                                      0x87, 0x65, 0x43, 0x21};
  Nack parsed;
  EXPECT_FALSE(ParseAs(bytes, &parsed));
}

TEST(RtcpLayerNackTest, OneItemGoldenBytes) {
  Nack nack;
  nack.SetSenderSsrc(kSender);
  nack.SetMediaSsrc(kMedia);
  // An item takes five bytes on the wire: a 16-bit ID, a 16-bit mask and one layer byte.
  nack.SetLayerItems({LayerNackItem{10, 0x0005, 5}});
  // 12 + 5 = 17 bytes are filled up to 20 with 0x63 bytes. The padding bit in 0x8E is clear, so
  // the filler is not announced; the parser has to drop a tail shorter than one item. Of the 8
  // bytes after the SSRCs, 5 make the item and 3 are left over.
  const std::vector<uint8_t> expected = {0x8E, 0xCD, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78,
                                         0x87, 0x65, 0x43, 0x21, 0x00, 0x0A, 0x00, 0x05,
                                         0x05, 0x63, 0x63, 0x63};
  EXPECT_EQ(expected, nack.Build()) << Hex(nack.Build());
  Nack parsed;
  ASSERT_TRUE(ParseAs(expected, &parsed));
  ASSERT_TRUE(parsed.is_layered());
  EXPECT_EQ((std::vector<LayerNackItem>{{10, 0x0005, 5}}), parsed.layer_items());
}

TEST(RtcpLayerNackTest, FourItemsHaveNoPadding) {
  Nack nack;
  nack.SetSenderSsrc(kSender);
  nack.SetMediaSsrc(kMedia);
  // Both lists are set on purpose, to show that Build writes the layer items and leaves out the
  // plain IDs.
  nack.SetPacketIds({1, 2, 3});  // the layered form wins
  std::vector<LayerNackItem> items = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 0xFFFF, 14}};
  nack.SetLayerItems(items);
  std::vector<uint8_t> bytes = nack.Build();
  // 12 + 4 * 5 = 32 is a multiple of four, the smallest non-zero item count that needs no filler.
  // The length field is 32 / 4 - 1 = 7.
  ASSERT_EQ(32u, bytes.size());
  EXPECT_EQ(0x8E, bytes[0]);
  EXPECT_EQ(7, bytes[3]);
  // The fourth item starts at 12 + 3 * 5 = 27 and runs to the end of the buffer, so a filler byte
  // would show up here.
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x04, 0xFF, 0xFF, 0x0E}),
            std::vector<uint8_t>(bytes.begin() + 27, bytes.end()));
  Nack parsed;
  ASSERT_TRUE(ParseAs(bytes, &parsed));
  EXPECT_EQ(items, parsed.layer_items());
}

TEST(RtcpLayerNackTest, ItemsSplitAcrossBuffers) {
  Nack nack;
  nack.SetSenderSsrc(kSender);
  nack.SetMediaSsrc(kMedia);
  std::vector<LayerNackItem> items;
  for (uint16_t i = 0; i < 10; ++i) items.push_back({static_cast<uint16_t>(i * 100), 0, 3});
  nack.SetLayerItems(items);
  // A 40-byte buffer takes 12 + 5n + pad <= 40: five items (40 bytes).
  std::vector<uint8_t> all = nack.Build(40);
  // Five items take 12 + 25 = 37 bytes, padded to 40; a sixth would need 42. Ten items thus make
  // two packets of 40.
  ASSERT_EQ(80u, all.size());
  std::vector<LayerNackItem> parsed_items;
  for (size_t pos = 0; pos < all.size();) {
    CommonHeader header;
    ASSERT_TRUE(header.Parse(all.data() + pos, all.size() - pos));
    Nack part;
    ASSERT_TRUE(part.Parse(header));
    EXPECT_EQ(kMedia, part.media_ssrc());
    parsed_items.insert(parsed_items.end(), part.layer_items().begin(), part.layer_items().end());
    pos += header.packet_size();
  }
  EXPECT_EQ(items, parsed_items);
}

TEST(RtcpLayerNackTest, ShortFeedbackHeaderIsLogged) {
  // Set up ahead of the parse, because the test looks for a line logged during it.
  testing_support::LineCapture log;
  // A length field of 1 is consistent with 8 bytes, so the common header parses. The body then has
  // room for the sender SSRC but not the media SSRC.
  const std::vector<uint8_t> bytes = {0x8E, 0xCD, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78};
  Nack parsed;
  EXPECT_FALSE(ParseAs(bytes, &parsed));
  // The text is compared literally, and both sizes in it include the 4-byte common header: 8
  // present, 12 needed.
  EXPECT_TRUE(log.contains(
      "Invalid RTCP packet: Too little data (8 bytes) left in buffer to parse a 12 byte "
      "RTPFB/PSFB message."));
}

TEST(RtcpPliTest, GoldenBytes) {
  Pli pli;
  pli.SetSenderSsrc(kSender);
  pli.SetMediaSsrc(kMedia);
  // A PLI is the two SSRCs with nothing after them, so the packet is 12 bytes and the length field
  // is 2.
  const std::vector<uint8_t> expected = {0x81, 0xCE, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78,
                                         0x87, 0x65, 0x43, 0x21};
  EXPECT_EQ(expected, pli.Build());
  Pli parsed;
  ASSERT_TRUE(ParseAs(expected, &parsed));
  EXPECT_EQ(kSender, parsed.sender_ssrc());
  EXPECT_EQ(kMedia, parsed.media_ssrc());
}

TEST(RtcpFirTest, GoldenBytes) {
  Fir fir;
  fir.SetSenderSsrc(kSender);
  fir.AddRequestTo(kMedia, 5);
  // RFC 5104 section 4.3.1: media SSRC 0, FCI SSRC, seq nr, 24 reserved bits.
  const std::vector<uint8_t> expected = {0x84, 0xCE, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78,
                                         0x00, 0x00, 0x00, 0x00, 0x87, 0x65, 0x43, 0x21,
                                         0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(expected, fir.Build()) << Hex(fir.Build());
  Fir parsed;
  ASSERT_TRUE(ParseAs(expected, &parsed));
  ASSERT_EQ(1u, parsed.requests().size());
  EXPECT_EQ(kMedia, parsed.requests()[0].ssrc);
  EXPECT_EQ(5, parsed.requests()[0].seq_nr);
  // With no request added, Build yields no bytes at all instead of a FIR without entries.
  Fir empty;
  EXPECT_TRUE(empty.Build().empty());
}

TEST(RtcpRembTest, GoldenBytesAndRoundTrip) {
  Remb remb;
  remb.SetSenderSsrc(kSender);
  // The mantissa has 18 bits, at most 262143, so 1000000 must be halved twice. 0x3D090 then
  // spreads over three bytes: 0x0B carries the exponent 2 in its upper six bits and the top two
  // mantissa bits, 3, below it; D0 90 follow.
  remb.SetBitrateBps(1000000);
  remb.SetSsrcs({kMedia});
  // 1000000 = 250000 * 2^2: exponent 2, mantissa 0x3D090.
  const std::vector<uint8_t> expected = {0x8F, 0xCE, 0x00, 0x05, 0x12, 0x34, 0x56, 0x78,
                                         0x00, 0x00, 0x00, 0x00, 'R',  'E',  'M',  'B',
                                         0x01, 0x0B, 0xD0, 0x90, 0x87, 0x65, 0x43, 0x21};
  EXPECT_EQ(expected, remb.Build()) << Hex(remb.Build());
  Remb parsed;
  ASSERT_TRUE(ParseAs(expected, &parsed));
  // The value comes back exactly because 1000000 is divisible by 4; a rate with low bits set below
  // the exponent could not.
  EXPECT_EQ(1000000u, parsed.bitrate_bps());
  EXPECT_EQ((std::vector<uint32_t>{kMedia}), parsed.ssrcs());
}

TEST(RtcpRembTest, MalformedRembs) {
  // The one buffer is altered step by step. Byte 12 starts the identifier, byte 16 is the SSRC
  // count and byte 17 holds the exponent with the top mantissa bits.
  std::vector<uint8_t> bytes = {0x8F, 0xCE, 0x00, 0x05, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0,
                                'R',  'E',  'M',  'B',  0x02, 0x0B, 0xD0, 0x90, 0x87, 0x65, 0x43, 0x21};
  Remb parsed;
  EXPECT_FALSE(ParseAs(bytes, &parsed));  // two SSRCs announced, one present
  // The count is put right before the identifier is broken, and the identifier is restored below
  // before the exponent is changed, so one fault is present at a time.
  bytes[16] = 0x01;
  bytes[12] = 'X';
  EXPECT_FALSE(ParseAs(bytes, &parsed));  // another application feedback
  bytes[12] = 'R';
  // 0xFF sets the exponent to 63 and keeps the top mantissa bits at 3. A mantissa of 0x3D090
  // shifted left by 63 does not fit in 64 bits.
  bytes[17] = 0xFF;  // exponent 63 overflows
  EXPECT_FALSE(ParseAs(bytes, &parsed));
}

// One row of the header table; the name is printed when the result differs from ok.
struct HeaderCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool ok;
};

TEST(RtcpCommonHeaderTest, MalformedHeaders) {
  // The padding rows test both ends of the range. The last byte is the count and includes itself:
  // with 4 payload bytes, 0 and 5 are refused, while 4 is accepted though it uses up the whole
  // payload. In the length row, 2 announces 12 bytes and 8 are there.
  const HeaderCase cases[] = {
      {"three bytes", {0x80, 0xC9, 0x00}, false},
      {"version 1", {0x40, 0xC9, 0x00, 0x00}, false},
      {"length beyond the buffer", {0x80, 0xC9, 0x00, 0x02, 0, 0, 0, 0}, false},
      {"padding bit with no payload", {0xA0, 0xC9, 0x00, 0x00}, false},
      {"padding count 0", {0xA0, 0xC9, 0x00, 0x01, 1, 2, 3, 0}, false},
      {"padding count too large", {0xA0, 0xC9, 0x00, 0x01, 1, 2, 3, 5}, false},
      {"padding count 4", {0xA0, 0xC9, 0x00, 0x01, 0, 0, 0, 4}, true},
      {"empty RR", {0x80, 0xC9, 0x00, 0x00}, true},
  };
  for (const HeaderCase& c : cases) {
    CommonHeader header;
    EXPECT_EQ(c.ok, header.Parse(c.bytes.data(), c.bytes.size())) << c.name;
  }
}

TEST(RtcpCompoundTest, PacketsBackToBack) {
  ReceiverReport rr;
  rr.SetSenderSsrc(kSender);
  Sdes sdes;
  sdes.AddCName(kSender, "abcd");
  Pli pli;
  pli.SetSenderSsrc(kSender);
  pli.SetMediaSsrc(kMedia);
  // Append is given pointers to locals declared earlier, which are thus still alive when Build
  // runs.
  CompoundPacket compound;
  compound.Append(&rr);
  compound.Append(&sdes);
  compound.Append(&pli);
  std::vector<uint8_t> bytes = compound.Build();
  // A receiver report without blocks is 8 bytes, the SDES chunk for "abcd" with its header 16, and
  // the PLI 12.
  ASSERT_EQ(8u + 16u + 12u, bytes.size());
  const uint8_t types[] = {201, 202, 206};
  size_t pos = 0;
  for (uint8_t type : types) {
    CommonHeader header;
    ASSERT_TRUE(header.Parse(bytes.data() + pos, bytes.size() - pos));
    EXPECT_EQ(type, header.type());
    pos += header.packet_size();
  }
  // Ending exactly at the buffer size shows that nothing follows the third packet.
  EXPECT_EQ(bytes.size(), pos);
}

// ---- transport-wide feedback

TEST(TransportFeedbackTest, TwoBitVectorGoldenBytes) {
  TransportFeedback fb;
  fb.SetSenderSsrc(kSender);
  fb.SetMediaSsrc(kMedia);
  // The reference time is sent in units of 64 ms, so 128500 us is stored as 2 units, 128000 us.
  // Deltas are counted from that rounded value, not from the time passed in.
  fb.SetBase(1, 128000 + 500);
  fb.SetFeedbackSequenceNumber(7);
  ASSERT_TRUE(fb.AddReceivedPacket(1, 129000));          // 1 ms after the reference: 4 ticks
  ASSERT_TRUE(fb.AddReceivedPacket(3, 129000 + 75000));  // 300 ticks: large delta
  // Sequence 1 has a small delta, 2 is missing, 3 has a large one: symbols 01, 00, 10 behind the
  // two set chunk bits give 0xD200. A small delta takes one byte (04), a large one two (01 2C =
  // 300). 20 + 2 + 3 = 25 bytes are zero-filled to 28, again with the padding bit clear.
  const std::vector<uint8_t> expected = {0x8F, 0xCD, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78,
                                         0x87, 0x65, 0x43, 0x21, 0x00, 0x01, 0x00, 0x03,
                                         0x00, 0x00, 0x02, 0x07, 0xD2, 0x00, 0x04, 0x01,
                                         0x2C, 0x00, 0x00, 0x00};
  EXPECT_EQ(expected, fb.Build()) << Hex(fb.Build());
  std::unique_ptr<TransportFeedback> parsed = TransportFeedback::ParseFrom(expected.data(), expected.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(1, parsed->GetBaseSequence());
  EXPECT_EQ(3, parsed->GetPacketStatusCount());
  EXPECT_EQ(128000, parsed->GetBaseTimeUs());
  EXPECT_EQ(7, parsed->GetFeedbackSequenceNumber());
  ASSERT_EQ(2u, parsed->GetReceivedPackets().size());
  EXPECT_EQ(1, parsed->GetReceivedPackets()[0].sequence_number());
  EXPECT_EQ(4, parsed->GetReceivedPackets()[0].delta_ticks());
  EXPECT_EQ(3, parsed->GetReceivedPackets()[1].sequence_number());
  EXPECT_EQ(300, parsed->GetReceivedPackets()[1].delta_ticks());
}

TEST(TransportFeedbackTest, RunLengthAndOneBitChunks) {
  TransportFeedback fb;
  // The base sits just below the 16-bit limit so that the run crosses the wrap: the seventh packet
  // has sequence number 0.
  fb.SetBase(65530, 0);
  int64_t t = 0;
  // Steps of 1000 us are 4 ticks, so all 20 packets share the small-delta symbol and can go into
  // one run.
  for (uint16_t i = 0; i < 20; ++i) ASSERT_TRUE(fb.AddReceivedPacket(static_cast<uint16_t>(65530 + i), t += 1000));
  std::vector<uint8_t> bytes = fb.Build();
  // One run-length chunk: T=0, S=01, run 20.
  EXPECT_EQ(0x20, bytes[20]);
  // The run length is the low 13 bits of the chunk, which starts right after the 20 fixed bytes:
  // 0x14 is 20.
  EXPECT_EQ(0x14, bytes[21]);

  TransportFeedback sparse;
  // Packet 11 is left out, and the others are 250 us, one tick, apart. With small deltas alone,
  // one bit per packet is enough.
  sparse.SetBase(10, 0);
  ASSERT_TRUE(sparse.AddReceivedPacket(10, 250));
  ASSERT_TRUE(sparse.AddReceivedPacket(12, 500));
  ASSERT_TRUE(sparse.AddReceivedPacket(13, 750));
  bytes = sparse.Build();
  // One-bit vector: T=1, S=0, symbols 1 0 1 1.
  EXPECT_EQ(0xAC, bytes[20]);
  EXPECT_EQ(0x00, bytes[21]);
  std::unique_ptr<TransportFeedback> parsed = TransportFeedback::ParseFrom(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  ASSERT_EQ(3u, parsed->GetReceivedPackets().size());
  // Missing packets take no entry in the received list, so index 1 is packet 12. Its delta runs
  // from the previous received packet, 500 - 250 us, hence one tick.
  EXPECT_EQ(12, parsed->GetReceivedPackets()[1].sequence_number());
  EXPECT_EQ(1, parsed->GetReceivedPackets()[1].delta_ticks());
}

TEST(TransportFeedbackTest, RoundTripOfAMixedPattern) {
  TransportFeedback fb;
  fb.SetSenderSsrc(kSender);
  // A base that is a multiple of 64 ms loses nothing to rounding, which the exact comparison of
  // arrival times below depends on.
  fb.SetBase(100, 10 * 64000);
  std::vector<std::pair<uint16_t, int64_t>> sent;
  int64_t t = 10 * 64000;
  uint16_t seq = 100;
  for (int i = 0; i < 200; ++i) {
    // Leaves single gaps at i = 5, 22, 39 and so on, plus a block of 29 missing packets from 61 to
    // 89. The sequence number still advances across a gap; the clock does not.
    if (i % 17 == 5 || (i > 60 && i < 90)) {
      ++seq;
      continue;
    }
    // The three steps cover the delta forms: 90000 us is 360 ticks and needs two bytes, -750 is -3
    // ticks and needs the signed form, 2500 is 10 ticks in one byte. All are multiples of 250 us,
    // so no rounding creeps in.
    t += (i % 23 == 0) ? 90000 : (i % 7 == 0 ? -750 : 2500);
    ASSERT_TRUE(fb.AddReceivedPacket(seq, t));
    sent.push_back({seq, t});
    ++seq;
  }
  std::vector<uint8_t> bytes = fb.Build();
  EXPECT_EQ(0u, bytes.size() % 4);
  std::unique_ptr<TransportFeedback> parsed = TransportFeedback::ParseFrom(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  ASSERT_EQ(sent.size(), parsed->GetReceivedPackets().size());
  int64_t arrival = parsed->GetBaseTimeUs();
  for (size_t i = 0; i < sent.size(); ++i) {
    // Deltas are relative, so arrival times come back as a running sum from the base time; one
    // wrong delta would shift all later packets too.
    arrival += parsed->GetReceivedPackets()[i].delta_us();
    EXPECT_EQ(sent[i].first, parsed->GetReceivedPackets()[i].sequence_number());
    EXPECT_EQ(sent[i].second, arrival);
  }
  // The feedback hears of received packets only, so its status count ends at the last one. i = 199
  // is received, which brings the count to the full 200.
  EXPECT_EQ(seq - 100, parsed->GetPacketStatusCount());
}

TEST(TransportFeedbackTest, RefusesWhatCannotBeEncoded) {
  TransportFeedback fb;
  fb.SetBase(10, 0);
  // Starting two past the base is allowed; 10 and 11 become statuses of packets not received.
  ASSERT_TRUE(fb.AddReceivedPacket(12, 1000));
  EXPECT_FALSE(fb.AddReceivedPacket(11, 2000));                  // before the last one
  // 40000 ticks exceed 32767, the largest signed 16-bit delta.
  EXPECT_FALSE(fb.AddReceivedPacket(13, 1000 + 250 * 40000LL));  // delta beyond 16 bits
  // Packet 13 is offered again after its refusal, so a refused call must not have recorded it as
  // the last one. The delta here is -100 ticks.
  EXPECT_TRUE(fb.AddReceivedPacket(13, 1000 - 250 * 100));       // negative delta is fine
}

TEST(TransportFeedbackTest, EmptyFeedback) {
  TransportFeedback fb;
  fb.SetBase(5, 64000);
  std::vector<uint8_t> bytes = fb.Build();
  // Only the fixed part remains, with neither chunks nor deltas, and the parser has to accept a
  // status count of 0.
  ASSERT_EQ(20u, bytes.size());
  std::unique_ptr<TransportFeedback> parsed = TransportFeedback::ParseFrom(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(0, parsed->GetPacketStatusCount());
  EXPECT_TRUE(parsed->GetReceivedPackets().empty());
}

// 40 bytes that claim 65535 statuses: eight runs of 8191 packets not received, then a one-bit
// vector whose last status is the only received packet. The parsed packet holds memory in
// proportion to the bytes, not to the statuses claimed.
TEST(TransportFeedbackTest, ManyStatusesInFewBytesTakeLittleMemory) {
  std::vector<uint8_t> bytes = {0x8F, 0xCD, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0x87, 0x65,
                                0x43, 0x21, 0x00, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x03};
  // 0x1FFF is a run of symbol 00 with all 13 length bits set. 8 * 8191 = 65528 statuses, and the 7
  // in the vector below complete 65535.
  for (int k = 0; k < 8; ++k) {
    bytes.push_back(0x1F);  // run length chunk: not received, 8191
    bytes.push_back(0xFF);
  }
  // 0x8080 has the vector bit set, then six zero symbols in the rest of the first byte; the
  // seventh symbol is the top bit of the second byte.
  bytes.push_back(0x80);  // one-bit vector of the last 7 statuses, the last received
  bytes.push_back(0x80);
  bytes.push_back(0x04);  // its delta: 4 ticks
  bytes.push_back(0x00);
  ASSERT_EQ(40u, bytes.size());
  // Adds blocks from the heap arenas and blocks obtained by mmap, since a large allocation may
  // land in the second group and be missed by the first figure.
  const auto heapBytes = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const size_t before = heapBytes();
  std::unique_ptr<TransportFeedback> parsed = TransportFeedback::ParseFrom(bytes.data(), bytes.size());
  // Measured while the parsed packet is alive and before any assertion runs, so that the test
  // framework's own allocations stay out. Memory freed again within the parse does not count.
  const size_t held = heapBytes() - before;
  ASSERT_TRUE(parsed);
  EXPECT_EQ(0x10, parsed->GetBaseSequence());
  EXPECT_EQ(65535, parsed->GetPacketStatusCount());
  ASSERT_EQ(1u, parsed->GetReceivedPackets().size());
  // The received packet is the last status, index 65534. 16 + 65534 = 65550 wraps to 14 in 16
  // bits.
  EXPECT_EQ(static_cast<uint16_t>(0x10 + 65534), parsed->GetReceivedPackets()[0].sequence_number());
  EXPECT_EQ(4, parsed->GetReceivedPackets()[0].delta_ticks());
  // Storing even one byte per status would take about 64 KB, far over this limit.
  EXPECT_LT(held, 1024u) << "the parsed packet holds memory by its received packets";
}

TEST(TransportFeedbackTest, MalformedFeedback) {
  // The same packet as in the two-bit vector test. It must parse first, so that each refusal below
  // comes from the altered bytes; the copy is reset before each new fault.
  const std::vector<uint8_t> good = {0x8F, 0xCD, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78,
                                     0x87, 0x65, 0x43, 0x21, 0x00, 0x01, 0x00, 0x03,
                                     0x00, 0x00, 0x02, 0x07, 0xD2, 0x00, 0x04, 0x01,
                                     0x2C, 0x00, 0x00, 0x00};
  ASSERT_TRUE(TransportFeedback::ParseFrom(good.data(), good.size()));
  std::vector<uint8_t> bad = good;
  bad[14] = 0xFF;  // 65535 statuses: the chunks run past the packet
  bad[15] = 0xFF;
  EXPECT_FALSE(TransportFeedback::ParseFrom(bad.data(), bad.size()));
  bad = good;
  // 0xF2 keeps the two-bit vector form but turns the first symbol from 01 into 11.
  bad[20] = 0xF2;  // reserved two-bit symbol 11
  EXPECT_FALSE(TransportFeedback::ParseFrom(bad.data(), bad.size()));
  bad = good;
  // A clear top bit makes this a run-length chunk, and the next two bits, 11, are its symbol.
  bad[20] = 0x7F;  // run-length chunk of symbol 11
  EXPECT_FALSE(TransportFeedback::ParseFrom(bad.data(), bad.size()));
  bad = good;
  // The length field is shortened along with the buffer, so only the deltas are wrong: bytes 22
  // and 23 hold the small delta and the first half of the large one.
  bad[3] = 0x05;  // receive deltas cut off
  bad.resize(24);
  EXPECT_FALSE(TransportFeedback::ParseFrom(bad.data(), bad.size()));
  // 16 bytes end after the status count, ahead of the reference time and the feedback count, while
  // the length field of 3 matches the buffer.
  bad.assign(good.begin(), good.begin() + 16);
  bad[3] = 0x03;  // fixed fields truncated
  EXPECT_FALSE(TransportFeedback::ParseFrom(bad.data(), bad.size()));
}

}  // namespace
}  // namespace rtcp
}  // namespace webrtc
