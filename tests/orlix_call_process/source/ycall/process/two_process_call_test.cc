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
#include "tests/support/call_pair/capture_check.h"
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
    o.calleeInputWav = kMedia + "/tone660_click.wav";
    o.cameraY4m = kMedia + "/pattern_640x360.y4m";
    return o;
  }
  // A call whose callee runs `calleeEngineConfig`, ended by the caller after 8 s: both sides got
  // the partner's video and tone. Returns each side's figures (none when the call did not run).
  std::vector<CallFigures> callWithCallee(const std::string& calleeEngineConfig) {
    TwoProcessCall::Options o = options();
    o.calleeEngineConfig = calleeEngineConfig;
    TwoProcessCall call(o);
    std::vector<CallFigures> figures;
    const bool ran = call.start() && call.placeCall(40000) && call.run(8000) && call.endCall(0) && call.bye();
    EXPECT_TRUE(ran) << call.describe();
    if (!ran) return figures;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(call.side(i).name);
      figures.push_back(measureSide(call, i, kMedia + "/pattern_640x360.y4m"));
      const CallFigures& f = figures.back();
      EXPECT_GT(f.framesReceived, 10) << call.describe();
      EXPECT_GE(f.psnrDb, 30.0);
      EXPECT_GT(f.activeSeconds, 2.0);
      EXPECT_NEAR(f.toneHz, i == 0 ? 660.0 : 440.0, 10.0) << "the partner's tone";
    }
    return figures;
  }
  TempDir dir_;
  RelayProcess relay_;
};

TEST_P(TwoProcessCallTest, MediaFlowsBothWaysAndEitherSideEnds) {
  const int ender = GetParam();
  TwoProcessCall call(options());
  ASSERT_TRUE(call.start()) << call.describe();
  ASSERT_TRUE(call.placeCall(40000)) << call.describe();
  // Partner frames more than 6 s after the side's first one: the video still arrives after the
  // controller's 5-second link time-outs.
  auto lateFrames = [&](int i) {
    long long first = -1;
    int late = 0;
    for (const FrameTime& t : readFrameTimes(call.side(i).frameTimes())) {
      if (!t.partner) continue;
      if (first < 0) first = t.us;
      if (t.us - first > 6000000) ++late;
    }
    return late;
  };
  ASSERT_TRUE(call.run(9000)) << call.describe();
  // A loaded machine starts the video later: the call goes on until both sides are past it.
  for (int waited = 0; waited < 15000 && (lateFrames(0) <= 5 || lateFrames(1) <= 5); waited += 500)
    ASSERT_TRUE(call.run(500)) << call.describe();
  ASSERT_TRUE(call.endCall(ender)) << call.describe();
  ASSERT_TRUE(call.bye()) << call.describe();
  EXPECT_EQ(call.side(0).exitCode, 0);
  EXPECT_EQ(call.side(1).exitCode, 0);
  EXPECT_EQ(relay_.stop(), 0) << relay_.error();
  EXPECT_GT(relay_.relayed(), 100);
  // The callee answers at once: nothing on the way waits for a time-out.
  EXPECT_LT(call.answeredMs() - call.dialMs(), 5500) << call.describe();
  long long sentRtp = 0;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(call.side(i).name);
    const CallFigures f = measureSide(call, i, kMedia + "/pattern_640x360.y4m");
    sentRtp += sentRtpPackets(f.summary);
    EXPECT_GT(f.framesReceived, 10) << call.describe();
    EXPECT_GT(lateFrames(i), 5) << "partner frames more than 6 s after the first";
    EXPECT_GT(f.psnrFrames, 5);
    EXPECT_GE(f.psnrDb, 30.0);
    EXPECT_GT(f.activeSeconds, 2.0);
    EXPECT_GT(f.levelDbfs, -40.0);
    EXPECT_NEAR(f.toneHz, i == 0 ? 660.0 : 440.0, 10.0) << "the partner's tone";
    EXPECT_FALSE(f.summary.isNull()) << "the end-of-call summary";
  }
  // The relay carried part of what the sides sent: the rest went on the direct path.
  EXPECT_GT(relay_.relayedRtp(), 0);
  EXPECT_LE(relay_.relayedRtp(), sentRtp);
}

INSTANTIATE_TEST_SUITE_P(EndingSide, TwoProcessCallTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param == 0 ? "Caller" : "Callee"; });

// The relay's capture through tshark: every packet dissects, every RTCP type sent is a known one,
// and RTP payloads are encrypted (not the plain codec bytes). The direct path is off, so the relay
// carries the whole call: otherwise the first sender reports may already take the direct path.
TEST_F(TwoProcessCallTest, TheRelayedPacketsAreWellFormedSrtpAndSrtcp) {
  {
    TwoProcessCall::Options o = options();
    o.settings = R"({"p2p":0})";
    TwoProcessCall call(o);
    ASSERT_TRUE(call.start()) << call.describe();
    ASSERT_TRUE(call.placeCall(40000)) << call.describe();
    ASSERT_TRUE(call.run(6000)) << call.describe();
    ASSERT_TRUE(call.endCall(0)) << call.describe();
    ASSERT_TRUE(call.bye()) << call.describe();
  }
  ASSERT_EQ(relay_.stop(), 0) << relay_.error();
  const CaptureFindings f = readSrtpCapture(dir_.file("relay.pcap"));
  if (f.toolMissing()) GTEST_SKIP() << "tshark is not installed";
  ASSERT_EQ(f.run.exitCode, 0) << f.run.errors;
  ASSERT_GT(f.rows, 100u);
  EXPECT_TRUE(f.malformed.empty()) << "malformed: " << f.malformed.front();
  EXPECT_TRUE(f.badRtp.empty()) << f.badRtp.front();
  EXPECT_TRUE(f.clearRtcp.empty()) << "clear RTCP on port " << f.clearRtcp.front();
  EXPECT_GT(f.rtcp, 0);
  RecordProperty("transport_feedback_packets", f.transportFeedback);
  EXPECT_EQ(f.rtcpTypes.count("200"), 1u) << "sender reports";
  for (const auto& pt : f.rtcpTypes) {
    const int t = std::stoi(pt);
    EXPECT_TRUE(t >= 200 && t <= 207) << "RTCP type " << t;
  }
  EXPECT_GT(f.video, 20);
  EXPECT_GT(f.videoForbiddenBit, f.video / 4) << "video payloads look like plain H.264";
  EXPECT_GT(f.audioFirstBytes.size(), 10u) << "audio payloads look like plain Opus frames";
}

// A callee that does not agree SRTP: the call runs in the clear, with audio and video both ways,
// each side's summary saying that its media was not protected, and clear RTP at the relay.
TEST_F(TwoProcessCallTest, PartnerWithoutSrtpGetsAClearCallWithMediaBothWays) {
  const std::vector<CallFigures> figures = callWithCallee("{\"srtpMode\":0}");
  ASSERT_EQ(figures.size(), 2u);
  for (const CallFigures& f : figures) {
    EXPECT_EQ(f.protection, "not protected") << f.summary.toStyledString();
    EXPECT_NE(formatFigures("side", f).find("media protection     not protected"), std::string::npos);
  }
  ASSERT_EQ(relay_.stop(), 0) << relay_.error();
  const CaptureFindings f = readSrtpCapture(dir_.file("relay.pcap"));
  if (f.toolMissing()) GTEST_SKIP() << "tshark is not installed";
  ASSERT_EQ(f.run.exitCode, 0) << f.run.errors;
  EXPECT_GT(f.video, 20);
  EXPECT_LT(f.videoForbiddenBit, f.video / 4) << "video payloads are plain H.264";
}

// A callee on the older congestion control (mode 0): the caller takes it on, and audio and video
// flow both ways.
TEST_F(TwoProcessCallTest, PartnerOnTheOlderCongestionControlGetsMediaBothWays) {
  const std::vector<CallFigures> figures = callWithCallee("{\"gccMode\":0}");
  ASSERT_EQ(figures.size(), 2u);
  for (const CallFigures& f : figures)
    EXPECT_EQ(findSummaryValue(f.summary, {"gccMode"}), "0") << f.summary.toStyledString();
  EXPECT_EQ(relay_.stop(), 0) << relay_.error();
}

}  // namespace
}  // namespace testing_support
