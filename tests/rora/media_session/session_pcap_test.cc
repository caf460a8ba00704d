// The RTP/RTCP of a back-to-back call written to pcap files from the test, once before SRTP and
// once after, and read back by tshark.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/rora/media_session/session_pair.h"
#include "tests/support/pcap/pcap_file.h"

namespace media_test {
namespace {

// The UDP port is all that tells tshark which dissector to use: SetUp writes each packet under one
// of these ports and dissect() passes the same ports as decode rules, so both must use the same
// constants.
constexpr uint16_t kVideoPort = 5004;
constexpr uint16_t kRtcpPort = 5005;
constexpr uint16_t kAudioPort = 5006;

std::string tempPcap() {
  char name[] = "/tmp/media_session_XXXXXX.pcap";
  // mkstemps fills in the X's in place and creates the file; 5 is the length of the ".pcap" suffix
  // that follows them. The descriptor is not needed, since the writer opens the path itself, and
  // the caller removes the file.
  const int fd = mkstemps(name, 5);
  if (fd >= 0) ::close(fd);
  return name;
}

// RTCP types of one compound packet of ours: "200", ... and "205/1", "206/4" for feedback.
void rtcpTypesOf(const std::vector<uint8_t>& p, std::set<std::string>* types) {
  for (size_t pos = 0; pos + 4 <= p.size();) {
    const int pt = p[pos + 1];
    const int fmt = p[pos] & 0x1F;
    types->insert(std::to_string(pt));
    // For 205 and 206 the low five bits of the first byte are the feedback format; for other types
    // they hold something else, so only the bare type goes in.
    if (pt == 205 || pt == 206) types->insert(std::to_string(pt) + "/" + std::to_string(fmt));
    // The RTCP length field counts 32-bit words less one: 00 06 means 4 * (6 + 1) = 28 bytes. Even
    // a zero length moves on by 4, so the walk ends.
    pos += 4 * (((p[pos + 2] << 8) | p[pos + 3]) + 1);
  }
}

struct Capture {
  std::string path;
  // Kept in the order written to the file, so that row i of the tshark output belongs to
  // packets[i].
  std::vector<Recorded> packets;
};

class SessionPcapTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The loss makes receivers ask for packets again; without it the 205/1 the plain test looks
    // for need not appear.
    SessionPair pair({.mode = GetParam(), .lossRate = 0.03});
    pair.a().video().setRembStatus(true);  // as the peers set it up
    pair.b().video().setRembStatus(true);
    pair.onPlain = [this](const Recorded& r) { plain_.packets.push_back(r); };
    pair.onProtected = [this](const Recorded& r) { protected_.packets.push_back(r); };
    uint32_t ia = 0, ib = 0;
    pair.sim().Every(20, [&]() {
      pair.a().sendAudioFrame(ia++);
      pair.b().sendAudioFrame(ib++);
    });
    auto frames = std::make_shared<int>(0);
    pair.sim().Every(33, [&pair, frames]() {
      pair.a().sendVideoFrame((*frames)++ % 60 == 0, pair.a().frameBytesForTarget());
    });
    pair.sim().RunFor(2000);
    pair.b().video().requestKeyFrame();  // PLI
    pair.sim().RunFor(500);
    // Switches the second request from PLI to FIR, so that one run holds both 206/1 and 206/4.
    pair.b().videoModule().SetKeyFrameRequestMethod(webrtc::kKeyFrameReqFirRtcp);
    pair.b().video().requestKeyFrame();
    pair.sim().RunFor(1500);
    // The periodic tasks hold references to pair and to the local counters, so they must not run
    // once SetUp returns.
    pair.sim().Clear();
    for (Capture* c : {&plain_, &protected_}) {
      c->path = tempPcap();
      testing_support::PcapWriter pcap(c->path);
      ASSERT_TRUE(pcap.ok());
      for (const Recorded& r : c->packets) {
        const uint16_t port = r.rtcp ? kRtcpPort : (r.audio ? kAudioPort : kVideoPort);
        pcap.addUdp(r.bytes, port, port, 1700000000000000 + r.timeUs);
      }
      ASSERT_TRUE(pcap.close());
    }
  }
  void TearDown() override {
    // The variable's mere presence keeps both files, even with an empty value.
    if (getenv("KEEP_PCAP")) return;
    std::remove(plain_.path.c_str());
    std::remove(protected_.path.c_str());
  }

  std::vector<std::vector<std::string>> dissect(const std::string& path, const std::vector<std::string>& fields) {
    testing_support::ToolRun run;
    auto rows = testing_support::tsharkFields(path,
                                              {"udp.port==" + std::to_string(kVideoPort) + ",rtp",
                                               "udp.port==" + std::to_string(kAudioPort) + ",rtp",
                                               "udp.port==" + std::to_string(kRtcpPort) + ",rtcp"},
                                              fields, &run);
    // A missing tshark fails the test rather than skipping it. EXPECT is used because ASSERT needs
    // a function that returns void.
    EXPECT_EQ(run.exitCode, 0) << "tshark missing or failed: " << run.errors;
    return rows;
  }

  Capture plain_, protected_;
};

TEST_P(SessionPcapTest, PlainPacketsDissectCleanlyWithEveryRtcpTypeRecognised) {
  const auto rows = dissect(plain_.path, {"_ws.col.Protocol", "_ws.malformed", "_ws.expert.severity",
                                          "_ws.expert.message", "rtp.version", "rtp.ssrc", "rtcp.pt",
                                          "rtcp.rtpfb.fmt", "rtcp.psfb.fmt", "rtcp.length_check"});
  ASSERT_EQ(rows.size(), plain_.packets.size());
  std::set<std::string> sent, recognised;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const Recorded& p = plain_.packets[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[1], "") << "malformed";
    EXPECT_EQ(r[2], "") << "expert: " << r[3];
    if (p.rtcp) {
      EXPECT_EQ(r[0], "RTCP");
      rtcpTypesOf(p.bytes, &sent);
      // A compound packet yields several values per field. They are spelt as rtcpTypesOf() spells
      // them, so the two sets can be compared.
      for (const auto& pt : testing_support::tsharkList(r[6])) recognised.insert(pt);
      for (const auto& fmt : testing_support::tsharkList(r[7])) recognised.insert("205/" + fmt);
      for (const auto& fmt : testing_support::tsharkList(r[8])) recognised.insert("206/" + fmt);
      for (const auto& check : testing_support::tsharkList(r[9])) EXPECT_EQ(check, "1") << "RTCP length check";
    } else {
      EXPECT_EQ(r[0], "RTP");
      EXPECT_EQ(r[4], "2");
    }
  }
  for (const std::string& type : sent) EXPECT_EQ(recognised.count(type), 1u) << "RTCP type " << type;
  // Sender reports, audio NACK, PLI and FIR; transport feedback in the send-side mode.
  std::vector<std::string> expected = {"200", "205/1", "206/1", "206/4"};
  if (GetParam() != 0) expected.push_back("205/15");
  for (const std::string& type : expected) EXPECT_EQ(sent.count(type), 1u) << "the sessions never sent RTCP type " << type;
}

TEST_P(SessionPcapTest, ProtectedPacketsKeepTheirClearHeaders) {
  const auto rows = dissect(protected_.path, {"_ws.col.Protocol", "_ws.malformed", "rtp.version", "rtp.ssrc",
                                              "rtp.seq", "rtcp.pt", "rtcp.senderssrc"});
  ASSERT_EQ(rows.size(), protected_.packets.size());
  // The comparison below pairs packets by index, so each plain packet needs its protected
  // counterpart at the same position.
  ASSERT_EQ(plain_.packets.size(), protected_.packets.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const Recorded& p = protected_.packets[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    ASSERT_EQ(r.size(), 7u);
    EXPECT_GT(p.bytes.size(), plain_.packets[i].bytes.size()) << "no authentication tag";
    if (p.rtcp) {
      // The first header and the sender SSRC stay in the clear; the rest is ciphertext.
      EXPECT_EQ(r[0], "RTCP");
      EXPECT_EQ(testing_support::tsharkList(r[5]).front(), std::to_string(plain_.packets[i].bytes[1]));
    } else {
      EXPECT_EQ(r[1], "") << "malformed";
      // The ciphertext payload may be guessed as events; the header is what must read right.
      EXPECT_TRUE(r[0] == "RTP" || r[0] == "RTP EVENT") << r[0];
      EXPECT_EQ(r[2], "2");
      const auto& clear = plain_.packets[i].bytes;
      EXPECT_EQ(r[4], std::to_string((clear[2] << 8) | clear[3]));
      // Compares from the end of the fixed 12-byte header, over the plain packet's length; the
      // protected one is longer by its tag. A single differing byte is enough.
      EXPECT_FALSE(std::equal(clear.begin() + 12, clear.end(), p.bytes.begin() + 12)) << "payload in the clear";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SessionPcapTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace media_test
