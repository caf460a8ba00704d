// Capture of the packets a call receives: the kinds "recordPacket" keeps, the text record, and
// the one folder the capture file may be written in.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rora/common/redact.h"
#include "rora/network/packet_capture.h"
#include "rora/network/yrtp_packet.h"
#include "tests/rora/conference/peer/peer_call_fixture.h"
#include "tests/support/log_capture.h"

namespace peer_test {
namespace {

namespace fs = std::filesystem;

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

struct Capture {
  bool whole = false;  // header, text record and packet records end exactly at the file's end
  int audio = 0, video = 0, other = 0;
  int64_t firstTimeUs = -1;
};

Capture readCapture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
  Capture c;
  const std::string header = "RORA PACKET VER 1.0.0\n";
  if (b.size() < header.size() + 4 || memcmp(b.data(), header.data(), header.size()) != 0) return c;
  size_t at = header.size();
  at += 4 + size_t{u32At(b, at)};
  while (at + 12 <= b.size()) {
    int64_t time = 0;
    memcpy(&time, &b[at], 8);
    const uint32_t length = u32At(b, at + 8);
    at += 12;
    if (length == 0 || at + length > b.size()) return c;
    if (c.firstTimeUs < 0) c.firstTimeUs = time;
    rora::YRTPPacketPtr p = rora::YRTPPacket::create();
    if (!p->parse(&b[at], length)) ++c.other;
    else if (p->msgType == rora::kYRTPAudioRtpRecv || (p->msgType == rora::kYRTPDirect && p->cmd == rora::kDirectAudioRtp))
      ++c.audio;
    else if (p->msgType == rora::kYRTPVideoRtpRecv || (p->msgType == rora::kYRTPDirect && p->cmd == rora::kDirectVideoRtp))
      ++c.video;
    else
      ++c.other;
    at += length;
  }
  c.whole = at == b.size();
  return c;
}

class PeerCaptureTest : public PeerCallTest {
 protected:
  void SetUp() override {
    PeerCallTest::SetUp();
    rora::Peer::setPacketCaptureFolder(folder_.path());
  }
  void TearDown() override {
    PeerCallTest::TearDown();
    rora::Peer::setPacketCaptureFolder("");
  }
  // A short video call with both directions decoding, then ended on both sides.
  void videoCall(const std::string& engine) {
    ASSERT_TRUE(connect(true, engine));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return caller_->peer.partnerFramesDecoded() >= 10 && callee_->peer.partnerFramesDecoded() >= 10; },
        15000));
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
  testing_support::TempDir folder_;
};

class PeerCaptureModeTest : public PeerCaptureTest, public ::testing::WithParamInterface<int> {};

TEST_P(PeerCaptureModeTest, RecordPacketKeepsItsKindsAndTheProfileTextAndTheStopClosesTheFile) {
  const int mode = GetParam();
  const std::string engine = engineConfig(",\"recordPacket\":" + std::to_string(mode));
  callerPacketFile_ = folder_.file("caller.packet");
  ASSERT_NO_FATAL_FAILURE(videoCall(engine));
  if (mode == 0) {
    EXPECT_TRUE(fs::is_empty(folder_.path()));
    return;
  }
  // The caller writes the file its call information names, the callee the default name.
  for (const std::string& path : {folder_.file("caller.packet"), folder_.file("rora.packet")}) {
    SCOPED_TRACE(path);
    const Capture c = readCapture(path);
    EXPECT_TRUE(c.whole);
    EXPECT_EQ(c.other, 0);
    EXPECT_EQ(c.audio > 0, mode != 2) << c.audio;
    EXPECT_EQ(c.video > 0, mode != 1) << c.video;
    EXPECT_GT(c.firstTimeUs, 0);
    rora::ROraPacketPlayer player;
    ASSERT_TRUE(player.open(path));
    EXPECT_EQ(player.text(), rora::redactSecrets(engine));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PeerCaptureModeTest, ::testing::Values(0, 1, 2, 3));

TEST_F(PeerCaptureTest, PathsOutsideTheFolderAreRefusedAndNothingIsWritten) {
  testing_support::TempDir outside;
  const std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
  callerPacketFile_ = outside.file("caller.packet");
  calleePacketFile_ = folder_.path() + "/../" + outsideName + "/callee.packet";
  testing_support::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(videoCall(engineConfig(",\"recordPacket\":3")));
  EXPECT_EQ(log.count("packet output path outside the capture folder refused"), 2);
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_TRUE(fs::is_empty(folder_.path()));  // a refused name does not fall back to the default
}

TEST_F(PeerCaptureTest, WithoutAFolderTheCallGoesOnUnrecorded) {
  rora::Peer::setPacketCaptureFolder("");
  const bool before = fs::exists("rora.packet");
  testing_support::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(videoCall(engineConfig(",\"recordPacket\":3")));
  EXPECT_TRUE(log.any("no capture folder for the packet file"));
  if (!before) {
    EXPECT_FALSE(fs::exists("rora.packet"));
  }
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

}  // namespace
}  // namespace peer_test
