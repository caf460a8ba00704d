// Capture of the packets a call receives: the kinds "recordPacket" keeps, the text record, and
// the one folder the capture file may be written in; replay of a capture into a new call.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Bytes of the header and the text record at the start of a capture file.
size_t headerAndText(const std::vector<uint8_t>& b) { return 22 + 4 + size_t{u32At(b, 22)}; }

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

TEST_F(PeerCaptureTest, AMissingFolderIsCreatedForThisUserOnlyWhenTheCallRecords) {
  const std::string packets = folder_.path() + "/packets";
  rora::Peer::setPacketCaptureFolder(packets);
  ASSERT_NO_FATAL_FAILURE(videoCall(engineConfig()));
  EXPECT_FALSE(fs::exists(packets));  // a call that does not record leaves it alone
  callerPacketFile_ = packets + "/caller.packet";  // the callee writes the default name
  ASSERT_NO_FATAL_FAILURE(videoCall(engineConfig(",\"recordPacket\":3")));
  struct stat st{};
  ASSERT_EQ(stat(packets.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(readCapture(packets + "/rora.packet").whole);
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

// The packet records of a capture file, each as it arrived.
std::vector<std::vector<uint8_t>> captureRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
  std::vector<std::vector<uint8_t>> records;
  if (b.size() < 26) return records;
  size_t at = headerAndText(b);
  while (at + 12 <= b.size()) {
    const uint32_t length = u32At(b, at + 8);
    at += 12;
    if (at + length > b.size()) break;
    records.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return records;
}

// A direct audio datagram whose payload does not fit the packet fails to parse; the recorder
// still gets it as it arrived and keeps it among the audio it records.
TEST_F(PeerCaptureTest, ADatagramThatFailsToParseIsRecordedAsItArrived) {
  calleePacketFile_ = folder_.file("callee.packet");
  ASSERT_TRUE(connect(false, engineConfig(",\"recordPacket\":1")));
  std::vector<uint8_t> bytes(1500);
  {
    rora::YRTPPacketPtr p = rora::YRTPPacket::create();
    p->setAudioMedia(true, 33, 0, true, false);
    const std::vector<uint8_t> full(rora::YRTPPacket::kMaxPayloadSize, 0x5A);
    ASSERT_TRUE(p->setPayload(full.data(), full.size()));
    bytes.resize(static_cast<size_t>(std::max(0, p->serializeTo(bytes.data(), 1500))));
    ASSERT_EQ(bytes.size(), 9u + full.size());
  }
  bytes.resize(bytes.size() + 20, 0x5A);  // one payload too large for the packet
  {
    rora::YRTPPacketPtr p = rora::YRTPPacket::create();
    ASSERT_FALSE(p->parse(bytes.data(), bytes.size()));
  }
  const int64_t malformed = callee_->peer.malformedPackets();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(callee_->peer.localPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.malformedPackets() > malformed; }, 5000));
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return callee_->peer.callStats()->audioPacketsReceived.sum() > 10; }, 10000));
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  int found = 0;
  for (const auto& record : captureRecords(folder_.file("callee.packet"))) found += record == bytes ? 1 : 0;
  EXPECT_EQ(found, 1);
  EXPECT_GT(readCapture(folder_.file("callee.packet")).audio, 0);
}

// A recorded call replayed into a new caller whose relay has no partner behind it: all media the
// caller gets comes from the capture file.
class PeerReplayTest : public PeerCaptureTest {
 protected:
  // A video call whose caller records what it receives into caller.packet; keeps the callee's answer.
  void recordCall() {
    callerPacketFile_ = folder_.file("caller.packet");
    ASSERT_TRUE(connect(true, engineConfig(",\"recordPacket\":3")));
    // Enough heard media for the replay to find: a loaded machine starts the tones late.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return caller_->peer.partnerFramesDecoded() >= 60 && speaker_.loudBlocks(0, nullptr) >= 200; }, 20000));
    EXPECT_GT(caller_->app.localFrames.load(), 0);  // the camera ran in the recorded call
    answer_ = {callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
  // Plain media: the capture holds RTP as received without SRTP.
  static std::string replayEngine() {
    std::string e = engineConfig();
    e.replace(e.find("\"srtpMode\":1"), 12, "\"srtpMode\":0");
    return e;
  }
  bool placeReplay(Side& side, rora::PeerCallInfo& info, const std::string& input) {
    info = callInfo(true, true, replayEngine(), "");
    info.packetInputFile = input;
    return side.peer.makeCall(&info, &side.app, "[" + silent_.serverJson() + "]");
  }
  testing_support::TestRelay silent_;
  rora::PartnerCodecInfo answer_;
};

TEST_F(PeerReplayTest, ARecordedCallReplaysIntoANewCallersReceivePath) {
  ASSERT_NO_FATAL_FAILURE(recordCall());
  const Capture recorded = readCapture(folder_.file("caller.packet"));
  ASSERT_TRUE(recorded.whole);
  ASSERT_GT(recorded.audio, 100);
  ASSERT_GT(recorded.video, 60);

  Side replayer(y4m_);
  rora::PeerCallInfo info;
  testing_support::LogCapture log;
  ASSERT_TRUE(placeReplay(replayer, info, folder_.file("caller.packet")));
  EXPECT_TRUE(log.any("roraPacketInputFile=" + folder_.file("caller.packet")));
  ASSERT_TRUE(replayer.app.waitFor("init"));
  replayer.peer.setCallState(rora::CallController::RINGRING);
  ASSERT_TRUE(replayer.peer.updateCallerInfo(&answer_));
  const size_t from = speaker_.size();
  replayer.peer.setCallState(rora::CallController::CONFIRMED);
  EXPECT_TRUE(log.any("ROraPacketPlayer start !"));

  // The replay runs at the recording's pace: the tone may come as late as it did in the recorded call.
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return replayer.peer.partnerFramesDecoded() >= 30 && speaker_.loudBlocks(from, nullptr) >= 50; }, 40000))
      << replayer.peer.partnerFramesDecoded() << " frames, " << speaker_.loudBlocks(from, nullptr) << " loud blocks, "
      << replayer.peer.refusedSourcePackets() << " refused";
  double hz = 0;
  speaker_.loudBlocks(from, &hz);
  EXPECT_NEAR(hz, kToneHz, 100);
  const webrtc::VideoFrame frame = replayer.peer.lastPartnerFrame();
  EXPECT_EQ(frame.width(), kWidth);
  EXPECT_EQ(frame.height(), kHeight);
  EXPECT_GE(bestPatternPsnr(frame), 30.0);
  EXPECT_GT(replayer.app.frames.load(), 0);
  EXPECT_EQ(replayer.peer.refusedSourcePackets(), 0);
  // Nothing came over the network: the relay had no partner to relay from.
  EXPECT_EQ(silent_.relayedCount(), 0);
  // The replay call leaves the camera alone.
  EXPECT_EQ(replayer.app.localFrames.load(), 0);

  replayer.peer.endCall(false);
  EXPECT_TRUE(log.any("ROraPacketPlayer stop!"));
  EXPECT_FALSE(replayer.peer.hasCallMedia());
}

// A network datagram is never taken for a replayed one: media from an unknown sender is refused
// also while a replay runs.
TEST_F(PeerReplayTest, DuringAReplayMediaFromAnUnknownSenderIsStillRefused) {
  ASSERT_NO_FATAL_FAILURE(recordCall());
  Side replayer(y4m_);
  rora::PeerCallInfo info;
  ASSERT_TRUE(placeReplay(replayer, info, folder_.file("caller.packet")));
  ASSERT_TRUE(replayer.app.waitFor("init"));
  replayer.peer.setCallState(rora::CallController::RINGRING);
  ASSERT_TRUE(replayer.peer.updateCallerInfo(&answer_));
  replayer.peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(testing_support::waitUntil([&] { return replayer.peer.partnerFramesDecoded() >= 5; }, 10000));

  std::ifstream in(folder_.file("caller.packet"), std::ios::binary);
  const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
  size_t at = headerAndText(b);
  const uint32_t length = u32At(b, at + 8);
  const std::vector<uint8_t> datagram(b.begin() + static_cast<long>(at + 12),
                                      b.begin() + static_cast<long>(at + 12 + length));
  const int64_t before = replayer.peer.refusedSourcePackets();
  sockaddr_in stranger{};
  stranger.sin_family = AF_INET;
  stranger.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  stranger.sin_port = htons(9);
  sockaddr_storage from{};
  memcpy(&from, &stranger, sizeof(stranger));
  const sockaddr_storage none{};
  for (const sockaddr_storage& source : {from, none})
    replayer.peer.onPacket(rora::PacketTime(1, 0), datagram.data(), static_cast<int>(datagram.size()), -1, source, 0);
  EXPECT_TRUE(testing_support::waitUntil([&] { return replayer.peer.refusedSourcePackets() >= before + 2; }, 3000))
      << replayer.peer.refusedSourcePackets() - before;
  replayer.peer.endCall(false);
}

// Input files the replay cannot take: the call fails and its set-up is undone.
TEST_F(PeerReplayTest, UnusableInputFilesFailTheCallAndLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(recordCall());
  testing_support::TempDir outside;
  const std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
  fs::copy_file(folder_.file("caller.packet"), outside.file("caller.packet"));
  {
    std::ofstream junk(folder_.file("junk.packet"), std::ios::binary);
    junk << "not a capture file at all\n";
  }
  {
    // Header and text record, no packet record.
    std::ifstream in(folder_.file("caller.packet"), std::ios::binary);
    const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
    std::ofstream head(folder_.file("empty.packet"), std::ios::binary);
    head.write(reinterpret_cast<const char*>(b.data()), static_cast<long>(headerAndText(b)));
  }
  struct Case {
    std::string path;
    std::string line;
  };
  const std::vector<Case> cases = {
      {outside.file("caller.packet"), "packet input path outside the capture folder refused"},
      {folder_.path() + "/../" + outsideName + "/caller.packet", "packet input path outside the capture folder refused"},
      {"caller.packet", "packet input path outside the capture folder refused"},
      {folder_.file("missing.packet"), "Open file to read failed, filepath="},
      {folder_.file("junk.packet"), "Can not read the RORA PACKET PLAYER header !!!"},
      {folder_.file("empty.packet"), "Can not read first packet, filepath="},
  };
  const int threads = liveThreads();
  const int files = openFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing_support::LogCapture log;
    {
      Side replayer(y4m_);
      rora::PeerCallInfo info;
      EXPECT_FALSE(placeReplay(replayer, info, c.path));
      EXPECT_TRUE(log.any(c.line));
      EXPECT_FALSE(replayer.peer.hasCallMedia());
      EXPECT_FALSE(replayer.peer.isCallActive());
      EXPECT_FALSE(log.any("ROraPacketPlayer start !"));
      // The peer places a later call normally.
      info.packetInputFile.clear();
      ASSERT_TRUE(replayer.peer.makeCall(&info, &replayer.app, "[" + silent_.serverJson() + "]"));
      EXPECT_TRUE(replayer.app.waitFor("init"));
      replayer.peer.endCall(false);
    }
    EXPECT_TRUE(testing_support::waitUntil([&] { return liveThreads() <= threads; }, 3000)) << liveThreads();
    EXPECT_EQ(openFiles(), files);
  }
}

}  // namespace
}  // namespace peer_test
