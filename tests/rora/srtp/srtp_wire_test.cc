// The bytes on the wire stay what they were: a fixed table of packets is protected and compared
// byte for byte with a recorded transcript, and the recorded packets are unprotected with the
// results recorded with them (accepted with the same clear bytes, or refused).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "rora/srtp/srtp_transport.h"

#ifndef RORA_SRTP_WIRE_FIXTURE
#error RORA_SRTP_WIRE_FIXTURE names the recorded transcript
#endif

namespace rora {
namespace wire {
namespace {

const std::string kKey = "0123456789abcdefghijklmnopqrst";
const std::string kNewKey = "ZYXWVUTSRQPONMLKJIHGFEDCBA9876";
constexpr uint32_t kSsrcA = 0x11223344;
constexpr uint32_t kSsrcB = 0xA0B0C0D0;

struct TransportCase {
  const char* name;
  int suite;
  int sequenceMasking;
  bool timestampMasking;
};

const TransportCase kCases[] = {
    {"suite1", 1, 0, false},
    {"suite2", 2, 0, false},
    {"suite3", 3, 0, false},
    {"masked", 1, 1, false},
    {"masked_ts", 2, 1, true},
};

using Bytes = std::vector<uint8_t>;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

Bytes rtp(uint16_t seq, uint32_t ts, uint32_t ssrc, int payload, int csrcs = 0, int extensionWords = -1) {
  Bytes b(12);
  b[0] = static_cast<uint8_t>(0x80 | csrcs | (extensionWords >= 0 ? 0x10 : 0));
  b[1] = static_cast<uint8_t>(96 + (seq & 1));
  b[2] = static_cast<uint8_t>(seq >> 8);
  b[3] = static_cast<uint8_t>(seq);
  put32(&b[4], ts);
  put32(&b[8], ssrc);
  for (int i = 0; i < csrcs; ++i) {
    b.resize(b.size() + 4);
    put32(&b[b.size() - 4], 0x0C000000u + i);
  }
  if (extensionWords >= 0) {
    const uint8_t head[4] = {0xBE, 0xDE, 0, static_cast<uint8_t>(extensionWords)};
    b.insert(b.end(), head, head + 4);
    for (int i = 0; i < extensionWords * 4; ++i) b.push_back(static_cast<uint8_t>(0x40 + i));
  }
  for (int i = 0; i < payload; ++i) b.push_back(static_cast<uint8_t>(i * 31 + seq * 7 + 3));
  return b;
}

// An RTCP packet of `length` bytes (a multiple of 4) and type `type`, from `ssrc`.
Bytes rtcp(uint8_t type, uint32_t ssrc, int length) {
  Bytes b(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(i * 11 + type);
  b[0] = 0x80;
  b[1] = type;
  if (length >= 4) {
    const int words = length / 4 - 1;
    b[2] = static_cast<uint8_t>(words >> 8);
    b[3] = static_cast<uint8_t>(words);
  }
  if (length >= 8) put32(&b[4], ssrc);
  return b;
}

// Receiver report followed by a source description: a compound report.
Bytes compoundReport() {
  Bytes rr = rtcp(201, kSsrcA, 32);
  rr[0] = 0x81;
  Bytes sdes = rtcp(202, kSsrcA, 20);
  sdes[0] = 0x81;
  rr.insert(rr.end(), sdes.begin(), sdes.end());
  return rr;
}

// What is sent, in order; the keys change before the packet marked so.
struct Send {
  Bytes clear;
  bool rekeyBefore = false;
};

std::vector<Send> sends() {
  std::vector<Send> s;
  s.push_back({rtp(65533, 1000, kSsrcA, 0)});
  s.push_back({rtp(65534, 1000, kSsrcA, 1)});
  s.push_back({rtp(10, 5000, kSsrcB, 160)});
  s.push_back({rtp(65535, 4000, kSsrcA, 1188)});
  s.push_back({rtp(0, 4000, kSsrcA, 2026)});  // 2038 bytes: with an 80-bit tag 2048
  s.push_back({rtp(1, 7000, kSsrcA, 2036)});  // 2048 bytes, the largest packet taken
  s.push_back({rtp(2, 7000, kSsrcA, 100, 2, 1)});
  s.push_back({rtcp(200, kSsrcA, 28)});
  s.push_back({compoundReport()});
  s.push_back({rtcp(200, kSsrcA, 4)});  // refused: too short for a report
  s.push_back({rtcp(204, kSsrcB, 2000)});
  s.push_back({rtcp(204, kSsrcA, 2048)});
  s.push_back({rtp(11, 5090, kSsrcB, 50)});
  s.push_back({rtp(3, 7000, kSsrcA, 200), true});
  s.push_back({rtcp(200, kSsrcA, 28)});
  s.push_back({rtp(12, 5180, kSsrcB, 20)});
  return s;
}

// What is received: a sent packet by index, maybe changed on the way.
enum class Change { None, Payload, Last };
struct Receive {
  int sent;
  Change change = Change::None;
  bool rekeyBefore = false;
};

const Receive kReceives[] = {
    {0},  {2}, {2} /* replay */, {1}, {3, Change::Payload}, {3}, {4},  {5},
    {6},  {7}, {7} /* replay */, {7, Change::Last}, {8}, {9}, {10}, {11}, {12},
    {13, Change::None, true}, {14}, {15}, {1} /* old packet after the new keys */,
};

std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

Bytes unhex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return b;
}

// Protected packets of one case: hex, or "-" for a refusal.
std::vector<std::string> protectAll(const TransportCase& c) {
  SrtpTransport sender(0, c.sequenceMasking, c.timestampMasking);
  EXPECT_TRUE(sender.setKeys(c.suite, kKey, kKey));
  std::vector<std::string> out;
  for (const Send& s : sends()) {
    if (s.rekeyBefore) {
      EXPECT_TRUE(sender.setKeys(c.suite, kNewKey, kNewKey));
    }
    Bytes buffer(s.clear.size() + kSrtpMaxTrailer + 8, 0xEE);
    memcpy(buffer.data(), s.clear.data(), s.clear.size());
    const int n = sender.protect(buffer.data(), static_cast<int>(s.clear.size()), static_cast<int>(buffer.size()));
    out.push_back(n < 0 ? "-" : hex(buffer.data(), static_cast<size_t>(n)));
  }
  return out;
}

// Results of receiving the protected packets: "-" refused, "=" the clear packet sent, else hex.
std::vector<std::string> unprotectAll(const TransportCase& c, const std::vector<std::string>& wire) {
  const std::vector<Send> sent = sends();
  SrtpTransport receiver(0, c.sequenceMasking, c.timestampMasking);
  EXPECT_TRUE(receiver.setKeys(c.suite, kKey, kKey));
  std::vector<std::string> out;
  for (const Receive& r : kReceives) {
    if (r.rekeyBefore) {
      EXPECT_TRUE(receiver.setKeys(c.suite, kNewKey, kNewKey));
    }
    if (wire[r.sent] == "-") {
      out.push_back("not sent");
      continue;
    }
    Bytes packet = unhex(wire[r.sent]);
    if (r.change == Change::Payload) packet[40] ^= 0x01;
    if (r.change == Change::Last) packet.back() ^= 0x80;
    const int n = receiver.unprotect(packet.data(), static_cast<int>(packet.size()));
    if (n < 0)
      out.push_back("-");
    else if (Bytes(packet.begin(), packet.begin() + n) == sent[r.sent].clear)
      out.push_back("=");
    else
      out.push_back(hex(packet.data(), static_cast<size_t>(n)));
  }
  return out;
}

// Lines "P <case> <index> <bytes>" and "U <case> <index> <result>".
std::map<std::string, std::string> readFixture() {
  std::map<std::string, std::string> lines;
  std::ifstream in(RORA_SRTP_WIRE_FIXTURE);
  std::string kind, name, index, value;
  while (in >> kind >> name >> index) {
    std::getline(in >> std::ws, value);
    lines[kind + " " + name + " " + index] = value;
  }
  return lines;
}

std::string key(const char* kind, const char* name, size_t index) {
  return std::string(kind) + " " + name + " " + std::to_string(index);
}

class SrtpWireTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(SrtpWireTest, ProtectsAsRecorded) {
  const TransportCase c = GetParam();
  const auto fixture = readFixture();
  ASSERT_FALSE(fixture.empty()) << RORA_SRTP_WIRE_FIXTURE;
  const std::vector<std::string> wire = protectAll(c);
  for (size_t i = 0; i < wire.size(); ++i) {
    auto it = fixture.find(key("P", c.name, i));
    ASSERT_NE(it, fixture.end()) << key("P", c.name, i);
    EXPECT_EQ(wire[i], it->second) << c.name << " packet " << i;
  }
}

TEST_P(SrtpWireTest, UnprotectsTheRecordedPackets) {
  const TransportCase c = GetParam();
  const auto fixture = readFixture();
  ASSERT_FALSE(fixture.empty()) << RORA_SRTP_WIRE_FIXTURE;
  std::vector<std::string> wire;
  for (size_t i = 0; i < sends().size(); ++i) {
    auto it = fixture.find(key("P", c.name, i));
    ASSERT_NE(it, fixture.end());
    wire.push_back(it->second);
  }
  const std::vector<std::string> results = unprotectAll(c, wire);
  for (size_t i = 0; i < results.size(); ++i) {
    auto it = fixture.find(key("U", c.name, i));
    ASSERT_NE(it, fixture.end()) << key("U", c.name, i);
    EXPECT_EQ(results[i], it->second) << c.name << " receive " << i << " (packet " << kReceives[i].sent << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SrtpWireTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wire
}  // namespace rora
