// A real one-to-one call between two call processes through the test relay on loopback, each
// process driven over its real FIFOs by its own chat client: the caller dials, the callee is rung
// and answers, audio and video flow both ways, either side ends, and both exit 0 on "bye". The
// relay's capture is then checked by tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/pcap/pcap_file.h"

namespace testing_support {
namespace {

const std::string kMedia = RORA_MEDIA_DIR;

class TwoProcessCallTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
#ifndef ORLIX_CALL_HAS_MEDIA_PEER
    GTEST_SKIP() << "OrlixCall has no media peer yet (its PeerFactory makes no rora::Peer), so makeCall is refused";
#endif
    ASSERT_TRUE(relay_.start(TEST_RELAY_PROGRAM, 0, 0, dir_.file("relay.pcap"))) << relay_.error();
  }
  TwoProcessCall::Options options() {
    TwoProcessCall::Options o;
    o.program = ANSWERING_CALL_PROCESS_PATH;
    o.serverJson = relay_.serverJson();
    o.outDir = dir_.path();
    o.inputWav = kMedia + "/tone440_click.wav";
    o.cameraY4m = kMedia + "/pattern_640x360.y4m";
    return o;
  }
  TempDir dir_;
  RelayProcess relay_;
};

TEST_P(TwoProcessCallTest, MediaFlowsBothWaysAndEitherSideEnds) {
  const int ender = GetParam();
  TwoProcessCall call(options());
  ASSERT_TRUE(call.start()) << call.describe();
  ASSERT_TRUE(call.placeCall(40000)) << call.describe();
  ASSERT_TRUE(call.run(9000)) << call.describe();
  ASSERT_TRUE(call.endCall(ender)) << call.describe();
  ASSERT_TRUE(call.bye()) << call.describe();
  EXPECT_EQ(call.side(0).exitCode, 0);
  EXPECT_EQ(call.side(1).exitCode, 0);
  EXPECT_EQ(relay_.stop(), 0);
  EXPECT_GT(relay_.relayed(), 100);
  // The callee answers at once: nothing on the way waits for a time-out.
  EXPECT_LT(call.answeredMs() - call.dialMs(), 5500) << call.describe();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(call.side(i).name);
    const CallFigures f = measureSide(call, i, kMedia + "/pattern_640x360.y4m");
    EXPECT_GT(f.framesReceived, 10) << call.describe();
    // The partner's video still arrives after the controller's 5-second link time-outs.
    long long first = -1;
    int late = 0;
    for (const FrameTime& t : readFrameTimes(call.side(i).frameTimes())) {
      if (!t.partner) continue;
      if (first < 0) first = t.us;
      if (t.us - first > 6000000) ++late;
    }
    EXPECT_GT(late, 5) << "partner frames more than 6 s after the first";
    EXPECT_GT(f.psnrFrames, 5);
    EXPECT_GE(f.psnrDb, 30.0);
    EXPECT_GT(f.activeSeconds, 2.0);
    EXPECT_GT(f.levelDbfs, -40.0);
    EXPECT_NEAR(f.toneHz, 440.0, 10.0);
    EXPECT_FALSE(f.summary.isNull()) << "the end-of-call summary";
  }
}

INSTANTIATE_TEST_SUITE_P(EndingSide, TwoProcessCallTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param == 0 ? "Caller" : "Callee"; });

// The relay's capture through tshark: every packet dissects, every RTCP type sent is a known one,
// and RTP payloads are encrypted (not the plain codec bytes).
TEST_F(TwoProcessCallTest, TheRelayedPacketsAreWellFormedSrtpAndSrtcp) {
  {
    TwoProcessCall call(options());
    ASSERT_TRUE(call.start()) << call.describe();
    ASSERT_TRUE(call.placeCall(40000)) << call.describe();
    ASSERT_TRUE(call.run(6000)) << call.describe();
    ASSERT_TRUE(call.endCall(0)) << call.describe();
    ASSERT_TRUE(call.bye()) << call.describe();
  }
  ASSERT_EQ(relay_.stop(), 0);
  const std::vector<std::string> decode = {"udp.port==5004,rtp", "udp.port==5006,rtp", "udp.port==5005,srtcp",
                                           "udp.port==5007,srtcp"};
  ToolRun run;
  auto rows = tsharkFields(dir_.file("relay.pcap"), decode,
                           {"udp.dstport", "_ws.malformed", "rtp.version", "rtp.p_type", "rtp.payload", "rtcp.pt",
                            "rtcp.rtpfb.fmt", "udp.length", "rtcp.length"},
                           &run);
  if (run.exitCode == 127 || run.exitCode == -1) GTEST_SKIP() << "tshark is not installed";
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_GT(rows.size(), 100u);
  std::set<std::string> rtcpTypes;
  std::set<std::string> audioFirstBytes;
  int video = 0, videoForbiddenBit = 0, rtcp = 0;
  int transportFeedback = 0;
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 6u);
    // Encrypted transport-wide feedback (205, format 15) does not dissect: counted, not failed.
    auto has = [](const std::vector<std::string>& list, const char* v) {
      return std::find(list.begin(), list.end(), v) != list.end();
    };
    const bool feedback = r.size() > 6 && has(tsharkList(r[5]), "205") && has(tsharkList(r[6]), "15");
    if (feedback) ++transportFeedback;
    if (!feedback) EXPECT_TRUE(r[1].empty()) << "malformed: " << r[0] << " " << r[5];
    if (r[0] == "5004" || r[0] == "5006") {
      EXPECT_EQ(r[2], "2");
      const std::string payload = r[4];
      if (payload.size() < 2) continue;
      if (r[0] == "5004") audioFirstBytes.insert(payload.substr(0, 2));
      if (r[0] == "5006") {
        ++video;
        // A plain H.264 payload never has the NAL header's forbidden bit set.
        if (std::stoi(payload.substr(0, 2), nullptr, 16) & 0x80) ++videoForbiddenBit;
      }
    } else {
      ++rtcp;
      // SRTCP always adds its index (and tag) after the RTCP bytes: a datagram holding exactly one
      // RTCP packet's length went out in the clear.
      if (r.size() > 8 && !r[7].empty() && !tsharkList(r[8]).empty()) {
        const int datagram = std::stoi(r[7]) - 8;
        const int first = (std::stoi(tsharkList(r[8]).front()) + 1) * 4;
        EXPECT_NE(datagram, first) << "clear RTCP on port " << r[0] << " (type " << r[5] << ")";
      }
      // The undissectable feedback packets yield no trustworthy types.
      if (!feedback)
        for (const auto& pt : tsharkList(r[5])) rtcpTypes.insert(pt);
    }
  }
  EXPECT_GT(rtcp, 0);
  RecordProperty("transport_feedback_packets", transportFeedback);
  EXPECT_EQ(rtcpTypes.count("200"), 1u) << "sender reports";
  for (const auto& pt : rtcpTypes) {
    const int t = std::stoi(pt);
    EXPECT_TRUE(t >= 200 && t <= 207) << "RTCP type " << t;
  }
  EXPECT_GT(video, 20);
  EXPECT_GT(videoForbiddenBit, video / 4) << "video payloads look like plain H.264";
  EXPECT_GT(audioFirstBytes.size(), 10u) << "audio payloads look like plain Opus frames";
}

}  // namespace
}  // namespace testing_support
