/*
 * Pins down the wire format of YRTPPacket in both directions, using packets written as hex text.
 * One table runs the builder methods and compares the encoding with fixed bytes; another feeds
 * bytes to the parser and checks the verdict and the decoded fields. The tables are separate
 * because several kinds look different when sent and when received, and some exist in one
 * direction only. Kinds that share one form are also encoded, decoded and encoded again. The
 * remaining tests cover size limits, refusals and the recognition of ping answers. Integers wider
 * than a byte are little-endian throughout.
 */
#include "rora/network/yrtp_packet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace rora {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns digit pairs into bytes and skips white space, so the grouping in the tables is purely for
// the reader. A first digit waits in nibble, where -1 means none is pending; "c8" gives 12, then
// 12 << 4 | 8 = 200. An unpaired last digit is dropped silently, and characters that are not hex
// digits are not rejected, so a typo in a table yields wrong bytes and not an error.
Bytes hex(const std::string& text) {
  Bytes out;
  int nibble = -1;
  for (char c : text) {
    if (isspace(static_cast<unsigned char>(c))) continue;
    int v = isdigit(static_cast<unsigned char>(c)) ? c - '0' : tolower(c) - 'a' + 10;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

// Writes lower case without separators. Comparing this text in place of the vectors makes a failed
// expectation print readable hex.
std::string toHex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

// Returns an empty vector when the packet is refused, which callers use as the failure sign. The
// length argument works both ways: it goes in as the capacity, 1500 here, and comes out as the
// number of bytes written.
Bytes encode(const YRTPPacket& p) {
  Bytes out(1500, 0xEE);  // not zero: the encoder must write every byte itself
  uint32_t length = static_cast<uint32_t>(out.size());
  if (!p.serialize(out.data(), length)) return {};
  out.resize(length);
  return out;
}

// Returns null when parsing fails, so a test can use the pointer itself as the verdict. Tests that
// look at fields of a refused packet must call parse directly.
YRTPPacketPtr decode(const Bytes& b) {
  YRTPPacketPtr p = YRTPPacket::create();
  if (!p->parse(b.data(), b.size())) return nullptr;
  return p;
}

// Has to return void because ASSERT_TRUE leaves the function with a plain return. A failure ends
// this helper alone; the calling builder carries on, and the mismatch then shows up in the encoded
// bytes too.
void putPayload(YRTPPacket& p, const std::string& hexPayload) {
  Bytes b = hex(hexPayload);
  ASSERT_TRUE(p.setPayload(b.data(), b.size()));
}

// One row: a builder call and the exact bytes it must produce, as hex text. The name goes into the
// failure trace.
struct BuilderCase {
  const char* name;
  std::function<void(YRTPPacket&)> build;
  const char* expected;
};

// The header of every request: type, flag, reserved, seq, userId, token, cmd, subCmd.
const std::vector<BuilderCase>& builderCases() {
  // Built on the first call and shared by two tests. A request header is 1 + 1 + 4 + 4 + 4 + 4 + 2
  // + 1 = 21 bytes. In the ping row, user id 0x01020304 appears as 04030201, command 2 as 0200 and
  // sub command 1 as 01; the body is the 16-bit length 0200 followed by "ab", which makes 25 bytes
  // in total.
  static const std::vector<BuilderCase> cases = {
      {"ping", [](YRTPPacket& p) { p.setPingRequest(0x01020304, 0x0A0B0C0D, "ab"); },
       "01 01 00000000 00000000 04030201 0d0c0b0a 0200 01 0200 6162"},
      {"end call", [](YRTPPacket& p) { p.setEndCallRequest(7, 0x11223344, 9, 4); },
       "01 7e 00000000 00000000 07000000 09000000 0300 04 44332211"},
      {"kick partner", [](YRTPPacket& p) { p.setKickPartnerRequest(7, 8, 9); },
       "01 01 00000000 00000000 07000000 09000000 0300 02 08000000"},
      {"meeting init", [](YRTPPacket& p) { p.setMeetingInitRequest(7, 0x63, true, "ab", false, std::string(1, '\1')); },
       "01 00 00000000 00000000 07000000 00000000 0c00 06 63000000 01 03 00 0200 6162 0100 01 0000"},
      {"meeting init without text", [](YRTPPacket& p) { p.setMeetingInitRequest(7, 0x63, false, "ab", true, ""); },
       "01 00 00000000 00000000 07000000 00000000 0c00 06 63000000 00 03 01 0200 6162 0000"},
      {"meeting keep-alive", [](YRTPPacket& p) { p.setMeetingAliveRequest(7, 0x63, 9, true, "ab", false, std::string(1, '\0')); },
       "01 00 00000000 00000000 07000000 09000000 3300 00 63000000 01 03 00 0200 6162 0100 00 0000"},
      {"meeting end", [](YRTPPacket& p) { p.setMeetingEndRequest(7, 0x63, 9, 1); },
       "01 00 00000000 00000000 07000000 09000000 0300 01 63000000"},
      {"echo", [](YRTPPacket& p) { p.setEchoRequest(5, "12"); },
       "01 01 00000000 05000000 ffffff7f 4543484f 0500 00 0200 3132"},
      {"init 1:1 caller with extra",
       [](YRTPPacket& p) { p.setInitRequestOneToOne(true, 1, 2, 3, "x", 1, "yy", true); },
       "01 7e 00000000 00000000 01000000 00000000 0b00 05 03000000 02000000 0100 78"},
      {"init 1:1 callee", [](YRTPPacket& p) { p.setInitRequestOneToOne(false, 1, 2, 3, "x", 2, "yy", false); },
       "01 7e 00000000 00000000 01000000 00000000 0c00 02 03000000 02000000 0100 78 0200 7979"},
      {"init group", [](YRTPPacket& p) { p.setInitRequest(1, 0x55, true, "ab", 9, "c"); },
       "01 7e 00000000 00000000 01000000 00000000 0b00 04 00000000 00000000 0200 6162 0100 63"},
      {"update server", [](YRTPPacket& p) { p.setUpdateServerRequest(1, 0x55, 0x66, 2, "ab", 9, ""); },
       "01 7e 00000000 00000000 01000000 66000000 3300 01 00000000 00000000 0200 6162"},
      {"init extended caller",
       [](YRTPPacket& p) {
         // The builder stores more than the plain layout writes. In the "init group" row 0x55 and
         // 9 do not appear and two zero words stand in the body; switching subCmd to 6 afterwards
         // selects the extended layout, which does write 0x55 as 55000000 and 9 as a single byte.
         // The override must follow the builder call, since the builder sets subCmd itself.
         p.setInitRequest(1, 0x55, true, "ab", 9, "c");
         p.subCmd = 6;
       },
       "01 7e 00000000 00000000 01000000 00000000 0b00 06 55000000 00 03 09 0200 6162 0100 63 00"},
      {"init extended callee without text2",
       [](YRTPPacket& p) {
         // Passing false changes the command from 0x0b to 0x0c. With an empty second text the body
         // ends in just 0000, whereas the row above ends in 0100 63 00, so the final zero byte
         // belongs to the case with text.
         p.setInitRequest(1, 0x55, false, "ab", 9, "");
         p.subCmd = 6;
       },
       "01 7e 00000000 00000000 01000000 00000000 0c00 06 55000000 00 03 09 0200 6162 0000"},
      {"update server extended",
       [](YRTPPacket& p) {
         // Here the 2 fills the byte after 55000000, which is 00 in the init rows, and 0x66
         // travels in the token field of the header.
         p.setUpdateServerRequest(1, 0x55, 0x66, 2, "ab", 9, "");
         p.subCmd = 6;
       },
       "01 7e 00000000 00000000 01000000 66000000 3300 06 55000000 02 03 09 0200 6162 0000"},
      {"change address", [](YRTPPacket& p) { p.setChangeAddressRequest(1, 2, 3, "ab"); },
       "01 01 00000000 03000000 01000000 02000000 0e00 01 0200 6162"},
      {"p2p 17 text32", [](YRTPPacket& p) { p.setP2pRequest(1, 2, 17, 3, "ab"); },
       "01 01 00000000 03000000 01000000 02000000 2000 11 02000000 6162"},
      {"p2p 7 text32", [](YRTPPacket& p) { p.setP2pRequest(1, 2, 7, 3, ""); },
       "01 01 00000000 03000000 01000000 02000000 2000 07 00000000"},
      {"p2p 20 no body", [](YRTPPacket& p) { p.setP2pRequest(1, 2, 20, 3, "ab"); },
       "01 01 00000000 03000000 01000000 02000000 2000 14"},
      {"p2p 10", [](YRTPPacket& p) { p.setP2pRequest10(1, 2, 3, "ab"); },
       "01 01 00000000 03000000 01000000 02000000 2000 0a 02000000 6162"},
      {"group list 12", [](YRTPPacket& p) { p.setGroupListRequest12(1, 2, 3, "ab"); },
       "01 01 00000000 03000000 01000000 02000000 2000 0c 0200 6162"},
      {"group list 13", [](YRTPPacket& p) { p.setGroupListRequest13(1, 2, 3, "ab"); },
       "01 01 00000000 03000000 01000000 02000000 2000 0d 0200 6162"},
      {"group 14", [](YRTPPacket& p) { p.setGroupRequest14(1, 2, 3); },
       "01 01 00000000 03000000 01000000 02000000 2100 0e"},
      {"group 15", [](YRTPPacket& p) { p.setGroupRequest15(1, 2, 3); },
       "01 01 00000000 03000000 01000000 02000000 2100 0f"},
      {"audio rtp relay",
       [](YRTPPacket& p) {
         // With the fourth argument false the packet goes through the relay: one type byte, four
         // token bytes, then the payload. The 5 is not written in this form. The last argument
         // selects RTCP and turns type 3 into type 5.
         p.setAudioMedia(true, 5, 0x01020304, false, false);
         putPayload(p, "8000 aabb");
       },
       "03 04030201 8000aabb"},
      {"audio rtcp relay",
       [](YRTPPacket& p) {
         p.setAudioMedia(true, 5, 0x01020304, false, true);
         putPayload(p, "80c8");
       },
       "05 04030201 80c8"},
      {"video rtp relay",
       [](YRTPPacket& p) {
         // Video follows the same relay layout with its own types, 13 (0d) for RTP and 15 (0f) for
         // RTCP.
         p.setVideoMedia(false, 5, 7, false, false);
         putPayload(p, "80");
       },
       "0d 07000000 80"},
      {"video rtcp relay",
       [](YRTPPacket& p) {
         p.setVideoMedia(false, 5, 7, false, true);
         putPayload(p, "81");
       },
       "0f 07000000 81"},
      {"audio rtp direct callee",
       [](YRTPPacket& p) {
         // With the fourth argument true the header is the 9-byte direct one: type 127, a zero
         // byte, the role, the second argument as four bytes, and a 16-bit command. False as first
         // argument gives role 1. The token 7 is not written, because this form has no place for
         // it.
         p.setAudioMedia(false, 0x0A0B0C0D, 7, true, false);
         putPayload(p, "8000");
       },
       "7f 00 01 0d0c0b0a 0600 8000"},
      {"audio rtcp direct caller",
       [](YRTPPacket& p) {
         p.setAudioMedia(true, 1, 7, true, true);
         putPayload(p, "80c9");
       },
       "7f 00 00 01000000 0700 80c9"},
      {"video rtp direct",
       [](YRTPPacket& p) {
         // The type stays 127 for direct media, so the command tells the streams apart: 6 and 7
         // are audio RTP and RTCP, 8 and 9 are video RTP and RTCP.
         p.setVideoMedia(true, 1, 7, true, false);
         putPayload(p, "90");
       },
       "7f 00 00 01000000 0800 90"},
      {"video rtcp direct",
       [](YRTPPacket& p) {
         p.setVideoMedia(true, 1, 7, true, true);
         putPayload(p, "91");
       },
       "7f 00 00 01000000 0900 91"},
      {"binding request", [](YRTPPacket& p) { p.setDirectControl1(true, 1, 2, 3); },
       "7f 00 00 01000000 0100 00 02000000 03"},
      {"binding response", [](YRTPPacket& p) { p.setDirectControl2(false, 1, 2, 3, "h|5"); },
       "7f 00 01 01000000 0200 00 02000000 03 03000000 687c35"},
      {"binding ack", [](YRTPPacket& p) { p.setDirectControl3(true, 1, 2, 3, "h|5"); },
       "7f 00 00 01000000 0300 00 02000000 03 03000000 687c35"},
      {"direct echo request", [](YRTPPacket& p) { p.setDirectControl4(true, 1, 1, 2, "123"); },
       "7f 00 00 01000000 0400 01 02000000 03000000 313233 00000000000000000000"},
      {"direct echo response", [](YRTPPacket& p) { p.setDirectControl4(true, 1, 2, 2, "abc"); },
       "7f 00 00 01000000 0400 02 02000000 616263"},
      {"direct echo other", [](YRTPPacket& p) { p.setDirectControl4(true, 1, 3, 2, "abc"); },
       "7f 00 00 01000000 0400 03 02000000"},
      {"direct path start", [](YRTPPacket& p) { p.setDirectControl5(false, 1, 1, 2); },
       "7f 00 01 01000000 0500 01 02000000"},
  };
  return cases;
}

TEST(YRTPPacketTest, BuildersEncodeToGoldenBytes) {
  for (const auto& c : builderCases()) {
    SCOPED_TRACE(c.name);
    YRTPPacketPtr p = YRTPPacket::create();
    c.build(*p);
    Bytes expected = hex(c.expected);
    // Checked separately from the bytes, since the size is computed without writing anything and
    // must agree with what the encoder really produces.
    EXPECT_EQ(p->encodedSize(), expected.size());
    EXPECT_EQ(toHex(encode(*p)), toHex(expected));
  }
}

TEST(YRTPPacketTest, SerializeNeedsTheWholeSize) {
  for (const auto& c : builderCases()) {
    SCOPED_TRACE(c.name);
    YRTPPacketPtr p = YRTPPacket::create();
    c.build(*p);
    const uint32_t size = p->encodedSize();
    // The buffer has 8 spare bytes, so the refusal below comes from the stated length and not from
    // the real one.
    Bytes buffer(size + 8, 0);
    uint32_t length = size - 1;
    EXPECT_FALSE(p->serialize(buffer.data(), length));
    EXPECT_EQ(length, 0u);  // a failed encoding reports no bytes
    length = size;
    EXPECT_TRUE(p->serialize(buffer.data(), length));
    EXPECT_EQ(length, size);
    // serializeTo reports through its return value, the byte count or -1, whereas serialize
    // changes its length argument and returns a bool.
    EXPECT_EQ(p->serializeTo(buffer.data(), static_cast<int32_t>(size) - 1), -1);
    EXPECT_EQ(p->serializeTo(buffer.data(), 1500), static_cast<int32_t>(size));
  }
}

TEST(YRTPPacketTest, ConstructionDefaults) {
  YRTPPacketPtr p = YRTPPacket::create();
  EXPECT_EQ(p->msgType, 0);
  EXPECT_EQ(p->flag, 1);
  // Starts at the size of the request and response header; parsing a direct packet changes it to 9
  // or 14.
  EXPECT_EQ(p->headerSize, 21);
  EXPECT_EQ(p->payloadLength, 0);
  EXPECT_TRUE(p->text1.empty());
  EXPECT_TRUE(p->text2.empty());
  // A size of 0 is how encodedSize says that a packet cannot be encoded.
  EXPECT_EQ(p->encodedSize(), 0u);  // type 0 is not a packet
  Bytes buffer(1500);
  uint32_t length = 1500;
  EXPECT_FALSE(p->serialize(buffer.data(), length));
  EXPECT_EQ(length, 0u);
}

TEST(YRTPPacketTest, InitWithEmptyText1CannotBeEncoded) {
  // Covers both body layouts, plain and extended, because the refusal has to hold in each of them.
  for (uint8_t sub : {1, 6}) {
    YRTPPacketPtr p = YRTPPacket::create();
    p->setInitRequest(1, 2, true, "", 0, "x");
    p->subCmd = sub;
    EXPECT_EQ(p->encodedSize(), 0u);
    // The temporary vector lives until the end of the full expression, so its pointer stays valid
    // during the call.
    EXPECT_EQ(p->serializeTo(Bytes(1500).data(), 1500), -1);
  }
  YRTPPacketPtr u = YRTPPacket::create();
  u->setUpdateServerRequest(1, 2, 3, 4, "", 5, "");
  EXPECT_EQ(u->serializeTo(Bytes(1500).data(), 1500), -1);
}

TEST(YRTPPacketTest, KindsAndCommandsThatCannotBeEncoded) {
  struct Case {
    uint8_t type;
    uint16_t cmd;
  } cases[] = {{2, 11}, {4, 0}, {14, 0}, {6, 0}, {1, 4}, {1, 50}, {127, 11}, {200, 0}};
  for (const auto& c : cases) {
    // The cast matters for the trace: a uint8_t would be printed as a character.
    SCOPED_TRACE(testing::Message() << int(c.type) << "/" << c.cmd);
    YRTPPacketPtr p = YRTPPacket::create();
    p->msgType = c.type;
    p->cmd = c.cmd;
    // Command 11 needs a first text, so it is filled in here to make sure that its absence is not
    // the reason for the refusal.
    p->text1 = "x";
    EXPECT_EQ(p->encodedSize(), 0u);
    EXPECT_EQ(p->serializeTo(Bytes(1500).data(), 1500), -1);
  }
}

TEST(YRTPPacketTest, PayloadSizeBoundaries) {
  // 1401 bytes is the largest payload; this is one more. Through the relay a full payload gives 1
  // + 4 + 1401 = 1406 bytes, and with the direct header 9 + 1401 = 1410.
  Bytes big(1402, 0x42);
  YRTPPacketPtr p = YRTPPacket::create();
  p->setAudioMedia(true, 1, 2, false, false);
  EXPECT_FALSE(p->setPayload(big.data(), 1402));
  // A refused payload leaves the packet as it was, with no partial copy recorded.
  EXPECT_EQ(p->payloadLength, 0);
  EXPECT_TRUE(p->setPayload(big.data(), 1401));
  EXPECT_EQ(p->encodedSize(), 1406u);
  EXPECT_EQ(encode(*p).size(), 1406u);

  YRTPPacketPtr d = YRTPPacket::create();
  d->setVideoMedia(true, 1, 2, true, false);
  ASSERT_TRUE(d->setPayload(big.data(), 1401));
  EXPECT_EQ(d->encodedSize(), 1410u);

  // A payload length outside the buffer is refused rather than read past it.
  p->payloadLength = 1402;
  EXPECT_EQ(p->encodedSize(), 0u);
  p->payloadLength = -1;
  EXPECT_EQ(p->encodedSize(), 0u);
}

TEST(YRTPPacketTest, ReceivedRelayMediaSizeBoundaries) {
  // These kinds arrive without a token, so the payload starts right after the type byte: 1 + 1401
  // = 1402 bytes are accepted and 1403 are not.
  for (uint8_t type : {4, 7, 14}) {
    Bytes ok(1402, 0x11);
    ok[0] = type;
    YRTPPacketPtr p = decode(ok);
    ASSERT_TRUE(p) << int(type);
    EXPECT_EQ(p->payloadLength, 1401);
    EXPECT_EQ(p->payload[1400], 0x11);
    Bytes tooLong(1403, 0x11);
    tooLong[0] = type;
    EXPECT_FALSE(decode(tooLong)) << int(type);
  }
  // RTCP types 5 and 15 keep their four token bytes on arrival, which moves the limit to 1 + 4 +
  // 1401 = 1406. The fill value 0x11 makes the token 0x11111111.
  for (uint8_t type : {5, 15}) {
    Bytes ok(1406, 0x11);
    ok[0] = type;
    YRTPPacketPtr p = decode(ok);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->payloadLength, 1401);
    EXPECT_EQ(p->token, 0x11111111);
    Bytes tooLong(1407, 0x11);
    tooLong[0] = type;
    EXPECT_FALSE(decode(tooLong));
  }
  Bytes direct(9 + 1401, 0);
  direct[0] = 127;
  // Offset 7 is the low byte of the command, after type, zero byte, role and the four-byte value.
  // Command 6 makes this direct audio RTP with a full payload of 1401 bytes.
  direct[7] = 6;
  EXPECT_TRUE(decode(direct));
  direct.push_back(0);
  EXPECT_FALSE(decode(direct));
}

// One input and its verdict. A null check means that the verdict is all there is to test;
// otherwise check runs on the decoded packet, and only after a successful parse.
struct ParseCase {
  const char* name;
  std::string input;
  bool ok;
  std::function<void(const YRTPPacket&)> check;
};

TEST(YRTPPacketTest, ParseTable) {
  // Flag 5, reserved 1, seq 2, user id 3 and token 4 are all different, so a parser that swaps two
  // fields is caught.
  const char* H = "02 05 01000000 02000000 03000000 04000000";  // response header up to cmd
  // Appends the command as two little-endian bytes, a zero sub command and the body. "0e00" is
  // therefore command 14.
  auto resp = [&](const char* cmd, const char* rest) { return std::string(H) + cmd + "00" + rest; };
  // The verdict on a non-zero result depends on the command: responses 3 and 14 fail, while 11 and
  // 50 decode and skip the rest of the body. Short text is also treated unevenly. A p2p request
  // with sub command 10 that announces 5 bytes and holds 2 is refused, yet sub command 17 with the
  // same body decodes, and so does an init response whose second text is cut off. Changing a
  // shared text reader can easily break one of these rows.
  const std::vector<ParseCase> cases = {
      {"empty", "", false, nullptr},
      {"one byte request", "01", false, nullptr},
      {"request one byte short of its header", "01 01 00000000 00000000 00000000 00000000 0500", false, nullptr},
      {"end call response result 0", resp("0300", "00000000"), true,
       [](const YRTPPacket& p) {
         EXPECT_EQ(p.msgType, 2);
         EXPECT_EQ(p.flag, 5);
         EXPECT_EQ(p.reserved, 1);
         EXPECT_EQ(p.seq, 2);
         EXPECT_EQ(p.userId, 3);
         EXPECT_EQ(p.token, 4);
         EXPECT_EQ(p.cmd, 3);
         EXPECT_EQ(p.result, 0);
       }},
      {"end call response result 5", resp("0300", "05000000"), false, nullptr},
      {"change address response result 0", resp("0e00", "00000000"), true, nullptr},
      {"change address response result 5", resp("0e00", "05000000"), false, nullptr},
      {"end call response without result", resp("0300", ""), false, nullptr},
      {"init response result 7", resp("0b00", "07000000"), true,
       [](const YRTPPacket& p) {
         // Reading stops after a non-zero result, so value stays 0 and the token is still the 4
         // from the header.
         EXPECT_EQ(p.result, 7);
         EXPECT_EQ(p.value, 0);
         EXPECT_EQ(p.token, 4);
       }},
      {"init response result 0 full", resp("0c00", "00000000 0a000000 0b000000 0200 6869"), true,
       [](const YRTPPacket& p) {
         EXPECT_EQ(p.result, 0);
         EXPECT_EQ(p.value, 10);
         // On success the token in the body, 0x0b, replaces the header's 4.
         EXPECT_EQ(p.token, 11);
         EXPECT_EQ(p.text2, "hi");
       }},
      {"init response without text2", resp("0b00", "00000000 0a000000 0b000000"), true,
       [](const YRTPPacket& p) {
         EXPECT_EQ(p.token, 11);
         // The second text is optional here: a body that ends after the token is complete.
         EXPECT_TRUE(p.text2.empty());
       }},
      {"init response with short text2", resp("0b00", "00000000 0a000000 0b000000 0500 68"), true, nullptr},
      {"init response without token", resp("0b00", "00000000 0a000000"), false, nullptr},
      {"ping response", resp("0200", "00000000"), false, nullptr},
      {"echo response", resp("0500", "0200 3132"), false, nullptr},
      {"p2p response reads nothing", resp("2000", ""), true, nullptr},
      {"group response", resp("2100", "00000000 0200 6869"), true,
       [](const YRTPPacket& p) { EXPECT_EQ(p.text2, "hi"); }},
      {"group response without text", resp("2100", "00000000"), false, nullptr},
      {"group message result 0", resp("3200", "00000000 aabbcc"), true,
       [](const YRTPPacket& p) {
         // The payload is whatever follows the four result bytes; no length is sent with it.
         EXPECT_EQ(p.payloadLength, 3);
         EXPECT_EQ(p.payload[2], 0xcc);
       }},
      {"group message result 3", resp("3200", "03000000 aabbcc"), true,
       [](const YRTPPacket& p) {
         EXPECT_EQ(p.result, 3);
         // With a non-zero result the three trailing bytes are ignored and not stored as payload.
         EXPECT_EQ(p.payloadLength, 0);
       }},
      {"echo as request", "01 01 00000000 09000000 00000000 00000000 0500 00 0300 313233", true,
       [](const YRTPPacket& p) {
         EXPECT_EQ(p.seq, 9);
         EXPECT_EQ(p.text2, "123");
       }},
      {"echo request without its text", "01 01 00000000 09000000 00000000 00000000 0500 00", false, nullptr},
      {"p2p request 10", "01 01 00000000 00000000 00000000 00000000 2000 0a 02000000 6869", true,
       [](const YRTPPacket& p) { EXPECT_EQ(p.text2, "hi"); }},
      {"p2p request 10 short", "01 01 00000000 00000000 00000000 00000000 2000 0a 05000000 6869", false, nullptr},
      {"p2p request 17 short still decodes", "01 01 00000000 00000000 00000000 00000000 2000 11 05000000 6869",
       true, nullptr},
      {"p2p request 7 missing text", "01 01 00000000 00000000 00000000 00000000 2000 07", true, nullptr},
      {"group list request 12", "01 01 00000000 00000000 00000000 00000000 2000 0c 0100 41", true,
       [](const YRTPPacket& p) { EXPECT_EQ(p.text2, "A"); }},
      {"group list request 13 missing", "01 01 00000000 00000000 00000000 00000000 2000 0d", false, nullptr},
      {"p2p request other sub", "01 01 00000000 00000000 00000000 00000000 2000 63 ffff", true, nullptr},
      {"received ping request", "01 01 00000000 00000000 00000000 00000000 0200 01 0000", false, nullptr},
      {"audio rtp received", "04 80 00 01 02", true,
       [](const YRTPPacket& p) {
         // Type 4 has no token, so 80 is already the first payload byte. The same bytes under type
         // 5 would be read as a token.
         EXPECT_EQ(p.payloadLength, 4);
         EXPECT_EQ(p.payload[0], 0x80);
       }},
      {"audio rtp as sent", "03 01000000 80", false, nullptr},
      {"video rtp as sent", "0d 01000000 80", false, nullptr},
      {"audio rtcp", "05 07000000 80c8", true,
       [](const YRTPPacket& p) {
         EXPECT_EQ(p.token, 7);
         EXPECT_EQ(p.payloadLength, 2);
       }},
      {"rtcp without token", "0f 0700", false, nullptr},
      {"unknown type 6", "06 00000000", false, nullptr},
      {"unknown type 0", "00", false, nullptr},
      {"direct media", "7f 00 01 05000000 0800 aabb", true,
       [](const YRTPPacket& p) {
         EXPECT_EQ(p.role, 1);
         EXPECT_EQ(p.value, 5);
         EXPECT_EQ(p.cmd, 8);
         EXPECT_EQ(p.payloadLength, 2);
         // Replaces the initial 21, so code that locates the payload through headerSize depends on
         // this update.
         EXPECT_EQ(p.headerSize, 9);
       }},
      {"direct header short", "7f 00 01 05000000 08", false, nullptr},
      {"direct binding request", "7f 00 00 01000000 0100 00 02000000 03", true,
       [](const YRTPPacket& p) {
         EXPECT_EQ(p.seq, 2);
         EXPECT_EQ(p.candidateId, 3);
         // Control packets extend the direct header by a sub command and a four-byte sequence
         // number: 9 + 1 + 4 = 14. The candidate id is the first byte after that.
         EXPECT_EQ(p.headerSize, 14);
       }},
      {"direct binding request without candidate", "7f 00 00 01000000 0100 00 02000000", false, nullptr},
      {"direct binding response", "7f 00 01 01000000 0200 00 02000000 03 03000000 687c35", true,
       [](const YRTPPacket& p) { EXPECT_EQ(p.text2, "h|5"); }},
      {"direct binding ack short", "7f 00 01 01000000 0300 00 02000000 03 03000000 68", false, nullptr},
      {"direct echo request with no body", "7f 00 00 01000000 0400 01 02000000", false, nullptr},
      {"direct echo request body taken whole", "7f 00 00 01000000 0400 01 02000000 03000000 313233 0000", true,
       [](const YRTPPacket& p) { EXPECT_EQ(p.text2, std::string("\x03\0\0\0" "123\0\0", 9)); }},
      {"direct echo response", "7f 00 00 01000000 0400 02 02000000 03000000 313233 0000", true,
       [](const YRTPPacket& p) { EXPECT_EQ(p.text2, "123"); }},
      {"direct echo response short", "7f 00 00 01000000 0400 02 02000000 09000000 31", false, nullptr},
      {"direct echo other", "7f 00 00 01000000 0400 07 02000000", true, nullptr},
      {"direct path stop", "7f 00 00 01000000 0500 02 02000000", true,
       [](const YRTPPacket& p) { EXPECT_EQ(p.subCmd, 2); }},
      {"direct unknown cmd", "7f 00 00 01000000 0b00 00 02000000", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes input = hex(c.input);
    YRTPPacketPtr p = YRTPPacket::create();
    // parse is called directly because decode would discard a refused packet, and the type is
    // checked below in either case.
    bool ok = p->parse(input.data(), input.size());
    EXPECT_EQ(ok, c.ok);
    if (ok && c.check) c.check(*p);
    // Without input there is no first byte to compare with.
    if (!input.empty()) {
      EXPECT_EQ(p->msgType, input[0]);  // stored before anything is checked
    }
  }
}

TEST(YRTPPacketTest, GroupMessageLargerThanPayloadFails) {
  Bytes b = hex("02 05 00000000 00000000 00000000 00000000 3200 00 00000000");
  // 25 is the 21-byte header plus the four bytes of result 0. The bytes beyond that are payload,
  // so 1402 of them are one too many and 1401 just fit.
  b.resize(25 + 1402, 0x33);
  EXPECT_FALSE(decode(b));
  b.resize(25 + 1401);
  YRTPPacketPtr p = decode(b);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payloadLength, 1401);
}

TEST(YRTPPacketTest, DirectEchoExchangeReturnsTheRequesterText) {
  YRTPPacketPtr request = YRTPPacket::create();
  // The request body is a 32-bit length, the text and ten zero bytes: 4 + 3 + 10 = 17. Together
  // with the 14 header bytes that makes 31.
  request->setDirectControl4(true, 42, 1, 77, "123");
  Bytes wire = encode(*request);
  ASSERT_EQ(wire.size(), 31u);

  // Responder: the whole body comes back unchanged with the same seq.
  YRTPPacketPtr received = decode(wire);
  ASSERT_TRUE(received);
  YRTPPacketPtr response = YRTPPacket::create();
  // The parser hands the request body over whole, so text2 is 17 bytes long, length prefix and
  // padding included. The response encoder writes text2 as it stands, without adding a prefix; if
  // it added one, the requester would read the wrong text.
  response->setDirectControl4(false, 42, 2, received->seq, received->text2);
  Bytes back = encode(*response);
  EXPECT_EQ(back.size(), 31u);

  YRTPPacketPtr answer = decode(back);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->seq, 77);
  // Parsing the response does read the length prefix, takes 3 bytes and ignores the padding, which
  // brings back the original text.
  EXPECT_EQ(answer->text2, "123");
}

TEST(YRTPPacketTest, DecodableKindsRoundTrip) {
  // Everything the program both sends and receives in the same form.
  const std::vector<std::function<void(YRTPPacket&)>> builds = {
      [](YRTPPacket& p) { p.setEchoRequest(3, "1699999999"); },
      [](YRTPPacket& p) { p.setP2pRequest(1, 2, 16, 4, std::string(300, 'z')); },
      [](YRTPPacket& p) { p.setP2pRequest10(1, 2, 4, "{\"a\":1}"); },
      [](YRTPPacket& p) { p.setGroupListRequest12(1, 2, 4, "list"); },
      [](YRTPPacket& p) { p.setGroupListRequest13(1, 2, 4, ""); },
      [](YRTPPacket& p) {
        // A negative token checks that the sign survives the four bytes on the wire, together with
        // the largest payload.
        p.setAudioMedia(true, 1, -5, false, true);
        Bytes b(1401, 0x80);
        p.setPayload(b.data(), b.size());
      },
      [](YRTPPacket& p) {
        p.setVideoMedia(true, 1, 99, false, true);
        Bytes b(60, 0x81);
        p.setPayload(b.data(), b.size());
      },
      [](YRTPPacket& p) { p.setDirectControl1(false, -1, 8, 255); },
      [](YRTPPacket& p) { p.setDirectControl2(true, 1, 8, 2, "10.0.0.1|4000"); },
      [](YRTPPacket& p) { p.setDirectControl3(true, 1, 8, 2, "[::1]|4000"); },
      [](YRTPPacket& p) { p.setDirectControl5(true, 1, 1, 9); },
  };
  // Runs through the direct data commands. 6 to 9 have builders, split into audio and video, with
  // the odd command of each pair being RTCP.
  for (int dcmd = 6; dcmd <= 10; ++dcmd) {
    Bytes b(1200, static_cast<uint8_t>(dcmd));
    Bytes wire;
    if (dcmd <= 9) {
      YRTPPacketPtr p = YRTPPacket::create();
      if (dcmd <= 7)
        p->setAudioMedia(false, 123, 0, true, dcmd == 7);
      else
        p->setVideoMedia(false, 123, 0, true, dcmd == 9);
      ASSERT_TRUE(p->setPayload(b.data(), b.size()));
      wire = encode(*p);
    } else {
      // Role 1 and value 0x7b = 123 match the built packets, so the same expectations hold for
      // command 10.
      wire = hex("7f 00 01 7b000000 0a00");  // other data, direct: only received here
      wire.insert(wire.end(), b.begin(), b.end());
    }
    YRTPPacketPtr q = decode(wire);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->cmd, dcmd);
    EXPECT_EQ(q->role, 1);
    EXPECT_EQ(q->value, 123);
    EXPECT_EQ(q->payloadLength, 1200);
    // Command 10 has no builder call here, yet a decoded packet of that kind must still encode to
    // the same bytes.
    EXPECT_EQ(toHex(encode(*q)), toHex(wire));
  }
  for (size_t i = 0; i < builds.size(); ++i) {
    SCOPED_TRACE(i);
    YRTPPacketPtr p = YRTPPacket::create();
    builds[i](*p);
    Bytes wire = encode(*p);
    // encode returns an empty vector on refusal; stopping here keeps that from looking like a
    // parse failure.
    ASSERT_FALSE(wire.empty());
    YRTPPacketPtr q = decode(wire);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->msgType, p->msgType);
    EXPECT_EQ(q->cmd, p->cmd);
    EXPECT_EQ(q->subCmd, p->subCmd);
    EXPECT_EQ(q->seq, p->seq);
    EXPECT_EQ(q->text2, p->text2);
    EXPECT_EQ(q->payloadLength, p->payloadLength);
    // Re-encoding what was decoded gives the same bytes.
    EXPECT_EQ(toHex(encode(*q)), toHex(wire));
  }
}

TEST(YRTPPacketTest, SentRelayMediaComesBackAsReceivedKind) {
  // A relay strips the token from audio and video RTP: 3 -> 4 and 13 -> 14.
  for (auto [sent, received] : {std::pair<uint8_t, uint8_t>{3, 4}, {13, 14}, {7, 7}}) {
    YRTPPacketPtr p = YRTPPacket::create();
    // The type is set by hand because the loop chooses kinds by number. Type 7 keeps its number,
    // but it too is sent with a token and received without one.
    p->msgType = sent;
    p->token = 0x12345678;
    Bytes rtp(100, 0x80);
    p->setPayload(rtp.data(), rtp.size());
    Bytes wire = encode(*p);
    // 1 type byte + 4 token bytes + 100 payload bytes. Dropping the first four leaves 101, whose
    // first byte is then overwritten with the received type.
    ASSERT_EQ(wire.size(), 105u);
    Bytes relayed(wire.begin() + 4, wire.end());  // type byte takes the last token byte's place
    relayed[0] = received;
    YRTPPacketPtr q = decode(relayed);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->payloadLength, 100);
  }
}

TEST(YRTPPacketTest, ParseFromKeepsTheSourceAddress) {
  // Zeroing the whole structure gives the bytes behind the IPv4 address a known value, which the
  // memcmp over its full size relies on.
  sockaddr_storage from{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&from);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(4000);
  inet_pton(AF_INET, "10.1.2.3", &v4->sin_addr);
  Bytes b = hex("04 80");
  YRTPPacketPtr p = YRTPPacket::create();
  EXPECT_TRUE(p->parseFrom(b.data(), b.size(), from));
  EXPECT_EQ(memcmp(&p->sourceAddress, &from, sizeof(from)), 0);
  // A null buffer must be refused even when the stated size is not zero.
  EXPECT_FALSE(p->parseFrom(nullptr, 3, from));
}

TEST(YRTPPacketTest, ToStringAndEndCall) {
  YRTPPacketPtr p = YRTPPacket::create();
  p->setEndCallRequest(1, 2, 3, 4);
  EXPECT_TRUE(p->isEndCallRequest());
  // The 3 and 4 are the token and sub command passed in above; the second argument, 2, goes into
  // the body and does not appear in this text.
  EXPECT_EQ(p->toString(), "[MsgType:1, cmd:3, subCmd=4, token:3, data size:0]");
  YRTPPacketPtr q = YRTPPacket::create();
  q->setKickPartnerRequest(1, 2, 3);
  // Kicking a partner is command 3 as well, with sub command 2 in place of 4, so the test for an
  // end call must not depend on the sub command.
  EXPECT_TRUE(q->isEndCallRequest());
  q->setPingRequest(1, 2, "x");
  EXPECT_FALSE(q->isEndCallRequest());
}

TEST(YRTPPacketTest, Text16LimitIsEnforced) {
  YRTPPacketPtr p = YRTPPacket::create();
  // The text length travels in 16 bits. 0x10000 would wrap to 0 there, so the packet is refused
  // and not sent with a wrong length.
  p->setPingRequest(1, 2, std::string(0x10000, 'a'));
  EXPECT_EQ(p->encodedSize(), 0u);
  p->setPingRequest(1, 2, std::string(0xFFFF, 'a'));
  // 65535 bytes is the longest text the field can express, giving 21 + 2 + 65535 = 65558.
  // encodedSize describes the layout alone and does not apply the limit of a datagram.
  EXPECT_EQ(p->encodedSize(), 21u + 2 + 0xFFFF);
}

}  // namespace
}  // namespace rora

namespace rora {
namespace {

// A ping answer is recognised by its header alone; the decoder still takes no body for it.
TEST(YRTPPacketTest, PingResponseIsRecognisedByItsHeader) {
  // With the command and sub command added this makes the 21 bytes that recognition needs; 20
  // bytes are not enough.
  const char* H = "02 05 01000000 02000000 03000000 04000000";  // response header up to cmd
  struct Case {
    const char* name;
    std::string bytes;
    bool ping;
  };
  // Command 512 has the bytes 00 02 and guards against looking for the 2 in the wrong byte or in
  // either one. The request row has the right command but type 1, so the type must be compared as
  // well.
  const std::vector<Case> cases = {
      {"ping answer with a result", std::string(H) + "0200 00 00000000", true},
      {"ping answer, header only", std::string(H) + "0200 00", true},
      {"one byte short of the header", std::string(H) + "0200", false},
      {"ping request", "01 05 01000000 02000000 03000000 04000000 0200 01 0000", false},
      {"end call answer", std::string(H) + "0300 00 00000000", false},
      {"command 512", std::string(H) + "0002 00 00000000", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = hex(c.bytes);
    EXPECT_EQ(YRTPPacket::isPingResponse(b.data(), b.size()), c.ping);
    if (c.ping) {
      // The same bytes are refused by parse, so a receiver that depends on parse alone would never
      // see a ping answer and has to ask isPingResponse separately.
      EXPECT_FALSE(YRTPPacket::create()->parse(b.data(), b.size()));
    }
  }
  // The stated length would pass, so the null pointer has to be checked before any byte is read.
  EXPECT_FALSE(YRTPPacket::isPingResponse(nullptr, 30));
}

}  // namespace
}  // namespace rora
