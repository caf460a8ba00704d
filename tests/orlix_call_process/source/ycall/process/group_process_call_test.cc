// A real group call between three call processes through the test group server on loopback, each
// process driven over its real FIFOs by its own chat client: the host calls two members, who answer;
// each member's tone and video reach the other two; a member leaves and the others see it go; the
// host and the last member end, and every process exits 0 on "bye". The server's capture of the
// media is then read by tshark.
#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/capture_check.h"
#include "tests/support/call_pair/group_process_call.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"

namespace testing_support {
namespace {

const std::string kMedia = RORA_MEDIA_DIR;
const std::vector<double> kTones = {440, 660, 880};

class GroupProcessCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start(TEST_RELAY_PROGRAM, 0, 0, dir_.file("server.pcap"), true)) << server_.error();
    for (double hz : kTones) {
      media_tools::ToneParams t;
      t.toneHz = hz;
      t.seconds = 4;
      wavs_.push_back(dir_.file("tone" + std::to_string(int(hz)) + ".wav"));
      ASSERT_TRUE(media_tools::writeWav(wavs_.back(), media_tools::makeTone(t), t.rate));
    }
  }
  GroupProcessCall::Options options() {
    GroupProcessCall::Options o;
    o.program = ANSWERING_CALL_PROCESS_PATH;
    o.serverJson = server_.serverJson();
    o.outDir = dir_.path();
    o.cameraY4m = kMedia + "/pattern_640x360.y4m";
    o.inputWavs = wavs_;
    o.members = 3;
    // SRTP with the packets' own sequence numbers: masked ones give every packet of a stream the
    // same key stream, which the payload checks below could not tell from clear media.
    Json::Value config = CallProcesses::srtpConfig();
    config["srtpNoSeq"] = 0;
    config["audSrtpNoSeq"] = 0;
    o.engineConfig = CallProcesses::compact(config);
    return o;
  }
  static bool saw(const CallProcesses::Side& s, const std::string& line) {
    return CallProcesses::readText(s.stderrPath()).find(line) != std::string::npos;
  }
  TempDir dir_;
  RelayProcess server_;
  std::vector<std::string> wavs_;
};

// The recorded file keeps its first frame's size; the figures read the largest shown size of each
// partner from the frame-time lines, by area.
TEST(GroupFiguresTest, TheLargestFrameOfEachPartnerIsReadFromTheFrameTimes) {
  TempDir dir;
  const std::string path = dir.file("frames.txt");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("partner:22 1 100 320 180\n"
             "local 1 110 640 360\n"
             "partner:22 2 200 640 360\n"
             "partner:33 1 210 320 180\n"
             "partner:22 3 300 480 270\n"
             "partner:33 2 310 180 320\n"
             "partner:222 1 320 1280 720\n",
             f);
  std::fclose(f);
  const std::vector<FrameTime> times = readFrameTimes(path);
  ASSERT_EQ(times.size(), 7u);
  const struct {
    int partnerId, width, height;
  } cases[] = {{22, 640, 360}, {33, 320, 180}, {222, 1280, 720}, {44, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partnerId);
    int w = -1, h = -1;
    largestPartnerFrame(times, c.partnerId, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

TEST_F(GroupProcessCallTest, MediaReachesEveryMemberAndALeaverIsSeenByTheOthers) {
  GroupProcessCall::Options o = options();
  o.debugLog = true;
  GroupProcessCall call(o);
  ASSERT_TRUE(call.start()) << call.describe();
  ASSERT_TRUE(call.placeCall(40000)) << call.describe();
  ASSERT_TRUE(call.run(8000)) << call.describe();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(call.side(i).name);
    const GroupFigures f = measureGroupSide(call, i, kMedia + "/pattern_640x360.y4m", kTones);
    ASSERT_EQ(f.partners.size(), 2u);
    for (const PartnerFigures& p : f.partners) {
      SCOPED_TRACE("from " + p.name);
      EXPECT_GT(p.frames, 10) << call.describe();
      EXPECT_GT(p.psnrFrames, 5);
      EXPECT_GE(p.psnrDb, 30.0);
      EXPECT_GT(p.toneDbfs, -45.0) << "the partner's tone";
    }
    std::vector<int16_t> heard;
    int rate = 0;
    ASSERT_TRUE(media_tools::readWav(call.side(i).speakerWav(), heard, rate));
    EXPECT_LT(media_tools::toneDbfs(heard, rate, kTones[size_t(i)]), -50.0) << "a member does not hear itself";
  }

  // The server answers every member's pings; the host (whose log has the flow lines) takes them as
  // its call's, and nobody's answer fails.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(call.side(i).name);
    EXPECT_GT(call.pingAnswers()[size_t(i)], 0) << call.describe();
    EXPECT_EQ(call.side(i).callLog().find("ping fail"), std::string::npos);
  }
  EXPECT_NE(call.side(0).callLog().find("Receive update local data"), std::string::npos)
      << "the answer passed the call check";

  // Member 2 leaves; the host and member 1 see it go.
  ASSERT_TRUE(call.leave(2)) << call.describe();
  const std::string gone = "OrlixCall test: partnerLeaveCall " + std::to_string(call.side(2).userId);
  for (int waited = 0; waited < 10000 && !(saw(call.side(0), gone) && saw(call.side(1), gone)); waited += 100)
    if (!call.run(100)) break;
  EXPECT_TRUE(saw(call.side(0), gone)) << call.describe();
  EXPECT_TRUE(saw(call.side(1), gone)) << call.describe();
  ASSERT_TRUE(call.leave(0)) << call.describe();
  ASSERT_TRUE(call.leave(1)) << call.describe();
  ASSERT_TRUE(call.bye()) << call.describe();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call.side(i).exitCode, 0) << call.side(i).name;

  EXPECT_EQ(server_.stop(), 0) << server_.error();
  EXPECT_GT(server_.relayed(), 300);
  const CaptureFindings c = readSrtpCapture(dir_.file("server.pcap"));
  ASSERT_FALSE(c.toolMissing()) << "tshark is listed in deps/ and must be installed";
  ASSERT_EQ(c.run.exitCode, 0) << c.run.errors;
  ASSERT_GT(c.rows, 100u);
  EXPECT_TRUE(c.malformed.empty()) << "malformed: " << c.malformed.front();
  EXPECT_TRUE(c.badRtp.empty()) << c.badRtp.front();
  // A group call protects RTP only; its RTCP crosses the server in the clear and must dissect.
  EXPECT_GT(c.rtcp, 0);
  EXPECT_EQ(c.rtcpTypes.count("200"), 1u) << "sender reports";
  for (const auto& pt : c.rtcpTypes) EXPECT_TRUE(std::stoi(pt) >= 200 && std::stoi(pt) <= 207) << "RTCP type " << pt;
  EXPECT_GT(c.video, 20);
  EXPECT_GT(c.videoForbiddenBit, c.video / 4) << "video payloads look like plain H.264";
  EXPECT_GT(c.audioFirstBytes.size(), 10u) << "audio payloads look like plain Opus frames";
}

}  // namespace
}  // namespace testing_support
