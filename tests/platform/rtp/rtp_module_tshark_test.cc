// The RTP/RTCP module's output checked by an independent dissector: video with every header
// extension, audio, padding-only packets and every RTCP type we send, written to a pcap file and
// read back by tshark.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/pcap/pcap_file.h"
#include "tests/support/rtp/rtp_traffic.h"

namespace {

using testing_support::Packet;

// Records RTP and RTCP traffic, wraps it in UDP frames in a temporary pcap file and compares what
// tshark decodes with what was sent. The fixture writes the file before each test and removes it
// afterwards. While writing, it notes the kind and the bytes of each frame in file order, so row i
// of the dissection can be held against packet i. The ports matter because dissect() tells tshark
// by port number whether a frame is RTP or RTCP.
constexpr uint16_t kVideoPort = 5004;
constexpr uint16_t kAudioPort = 5006;
constexpr uint16_t kRtcpPort = 5005;

// The two vectors grow together: index i in both belongs to the same pcap frame, which tshark
// numbers i + 1.
struct Written {
  std::string path;
  std::vector<std::string> kinds;  // per frame: "video", "audio", "padding", "rtcp"
  std::vector<Packet> packets;
};

class RtpModuleTsharkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/rtp_module_XXXXXX.pcap";
    // mkstemps replaces the six X in place, so the name has to be a writable array; 5 is the
    // length of the suffix ".pcap". Only the unique name is wanted, so the descriptor is closed
    // and the writer opens the file by path.
    const int fd = mkstemps(name, 5);
    ASSERT_GE(fd, 0);
    ::close(fd);
    written_.path = name;
    const testing_support::RtpTraffic traffic = testing_support::recordRtpTraffic();
    // With an empty list the test would check nothing of that kind and still pass its per-frame
    // checks.
    ASSERT_FALSE(traffic.video.empty());
    ASSERT_FALSE(traffic.audio.empty());
    ASSERT_FALSE(traffic.padding.empty());
    ASSERT_FALSE(traffic.rtcp.empty());
    testing_support::PcapWriter pcap(written_.path);
    ASSERT_TRUE(pcap.ok());
    int64_t time = 1700000000000000;
    // The time is raised before each frame and carries on over the four calls, so the time stamps
    // in the file keep increasing.
    auto add = [&](const std::vector<Packet>& list, const char* kind, uint16_t port) {
      for (const Packet& p : list) {
        pcap.addUdp(p, port, port, time += 1000);
        written_.kinds.push_back(kind);
        written_.packets.push_back(p);
      }
    };
    // Padding goes to the video port, so it is decoded as RTP like the video it belongs with.
    add(traffic.video, "video", kVideoPort);
    add(traffic.padding, "padding", kVideoPort);
    add(traffic.audio, "audio", kAudioPort);
    add(traffic.rtcp, "rtcp", kRtcpPort);
    ASSERT_TRUE(pcap.close());
  }
  void TearDown() override { std::remove(written_.path.c_str()); }

  // One row per frame with the given fields.
  std::vector<std::vector<std::string>> dissect(const std::vector<std::string>& fields) {
    // The -d options force the dissector for each port, and -n turns name resolution off. A field
    // that occurs several times in a frame, such as the packet types of a compound, comes out in
    // one column joined by commas, which split() takes apart again.
    std::vector<std::string> args = {"-r", written_.path, "-n",
                                     "-d", "udp.port==" + std::to_string(kVideoPort) + ",rtp",
                                     "-d", "udp.port==" + std::to_string(kAudioPort) + ",rtp",
                                     "-d", "udp.port==" + std::to_string(kRtcpPort) + ",rtcp",
                                     "-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,"};
    // Columns come out in the order of the fields asked for, so callers index a row by position in
    // their list.
    for (const std::string& f : fields) {
      args.push_back("-e");
      args.push_back(f);
    }
    const testing_support::ToolRun run = testing_support::runTshark(args);
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and the caller goes on with whatever rows came out.
    EXPECT_EQ(run.exitCode, 0) << "tshark missing or failed: " << run.output;
    return testing_support::tsharkRows(run.output);
  }

  Written written_;
};

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  // An absent field gives no elements rather than one empty string; "200,202" gives two.
  if (list.empty()) return out;
  size_t start = 0;
  for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
    out.push_back(list.substr(start, comma - start));
  out.push_back(list.substr(start));
  return out;
}

TEST_F(RtpModuleTsharkTest, EveryPacketDissectsCleanly) {
  const auto rows = dissect({"frame.number", "_ws.col.Protocol", "_ws.malformed", "_ws.expert.severity",
                             "_ws.expert.message", "rtp.version", "rtp.padding", "rtp.padding.count", "rtp.payload",
                             "rtp.ext.rfc5285.id", "rtp.ssrc", "rtcp.pt", "rtcp.rtpfb.fmt", "rtcp.psfb.fmt",
                             "rtcp.length_check"});
  // This must stop the test on a mismatch, since the loop uses the row index to read kinds and
  // packets.
  ASSERT_EQ(rows.size(), written_.kinds.size());
  std::map<std::string, int> rtcp_types;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string>& r = rows[i];
    const std::string& kind = written_.kinds[i];
    const Packet& sent = written_.packets[i];
    SCOPED_TRACE("frame " + r[0] + " (" + kind + ")");
    ASSERT_EQ(r.size(), 15u);
    EXPECT_EQ(r[2], "") << "malformed";
    EXPECT_EQ(r[3], "") << "expert: " << r[4];
    if (kind == "rtcp") {
      EXPECT_EQ(r[1], "RTCP");
      // A compound counts once for each packet in it: "200,202" raises both the SR and the SDES
      // count. Feedback formats get keys of their own, such as "205/15".
      for (const std::string& pt : split(r[11])) ++rtcp_types[pt];
      for (const std::string& fmt : split(r[12])) ++rtcp_types["205/" + fmt];
      for (const std::string& fmt : split(r[13])) ++rtcp_types["206/" + fmt];
      for (const std::string& check : split(r[14])) EXPECT_EQ(check, "1") << "RTCP length check";
      continue;
    }
    EXPECT_EQ(r[1], "RTP");
    EXPECT_EQ(r[5], "2");
    if (kind == "padding") {
      // The padding count is our last byte, and with it the packet is all header and padding.
      EXPECT_EQ(r[6], "1");
      EXPECT_EQ(r[7], std::to_string(sent.back()));
      EXPECT_EQ(r[8], "") << "payload in a padding packet";
    } else {
      EXPECT_EQ(r[6], "0");
      EXPECT_NE(r[8], "");
    }
    const std::vector<std::string> ids = split(r[9]);
    if (kind == "audio") {
      // The whole list is compared, so any further extension on audio fails; the video check below
      // only asks that each listed id is present.
      EXPECT_EQ(ids, std::vector<std::string>{"2"});  // audio level
    } else {
      // Time offset, absolute send time, transport-wide number and the layer extensions.
      for (const char* id : {"1", "3", "5", "12", "13", "14"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "extension " << id;
    }
  }
  // SR, RR, SDES, BYE; NACK and layered NACK (RTPFB 1 and 14), transport feedback (RTPFB 15);
  // PLI, FIR and REMB (PSFB 1, 4, 15).
  for (const char* type : {"200", "201", "202", "203", "205", "206", "205/1", "205/14", "205/15", "206/1", "206/4",
                           "206/15"})
    EXPECT_GT(rtcp_types[type], 0) << "RTCP type " << type;
}

}  // namespace
