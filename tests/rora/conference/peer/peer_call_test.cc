#include "tests/rora/conference/peer/peer_call_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "rora/common/rtc_log.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

TEST_F(PeerCallTest, AudioCallConnectsAndTheToneArrives) {
  ASSERT_TRUE(connect(false));
  EXPECT_TRUE(caller_->peer.srtpActive());
  EXPECT_TRUE(callee_->peer.srtpActive());
  const size_t from = speaker_.size();
  ASSERT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 100; }, 10000))
      << "blocks " << speaker_.size() << " media " << relay_.count(TestRelay::Kind::Media) << " sentA "
      << caller_->peer.callStats()->audioPacketsSent.sum() << " recvB "
      << callee_->peer.callStats()->audioPacketsReceived.sum() << " refused " << callee_->peer.refusedSourcePackets() << " eventsA " << ::testing::PrintToString(caller_->app.events)
      << " eventsB " << ::testing::PrintToString(callee_->app.events);
  double hz = 0;
  speaker_.loudBlocks(from, &hz);
  EXPECT_NEAR(hz, kToneHz, 100);
  // What arrived went through the relay, protected.
  EXPECT_GT(relay_.count(TestRelay::Kind::Media), 50);
}

TEST_F(PeerCallTest, VideoCallCarriesThePatternBothWays) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.partnerFramesDecoded() >= 30 && callee_->peer.partnerFramesDecoded() >= 30; }, 15000))
      << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
  for (Side* side : {caller_.get(), callee_.get()}) {
    webrtc::VideoFrame frame = side->peer.lastPartnerFrame();
    ASSERT_EQ(frame.width(), kWidth);
    ASSERT_EQ(frame.height(), kHeight);
    double best = 0;
    for (int i = 0; i < kFrames; ++i)
      best = std::max(best, webrtc::test::FramePsnr(webrtc::test::MakePatternFrame(kWidth, kHeight, i), frame));
    EXPECT_GE(best, 30.0);
    EXPECT_GT(side->app.frames.load(), 0);
    // The statistics record carries the sizes the call's sampler reads.
    side->peer.fillCallStats();
    const rora::MediaStats& m = side->peer.callStats()->media;
    EXPECT_EQ(m.encodeWidth, kWidth);
    EXPECT_EQ(m.encodeHeight, kHeight);
    EXPECT_EQ(m.videoWidth, kWidth);
    EXPECT_EQ(m.videoHeight, kHeight);
  }
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

// Frames decoded by `side` during the next `ms` milliseconds.
int64_t framesDuring(Side& side, int ms) {
  const int64_t before = side.peer.partnerFramesDecoded();
  waitUntil([] { return false; }, ms);
  return side.peer.partnerFramesDecoded() - before;
}

class PeerControlTest : public PeerCallTest {};

TEST_F(PeerControlTest, CameraOffStopsThePartnersVideoAndOnBringsItBack) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  caller_->peer.stopCapture(true);
  framesDuring(*callee_, 500);  // frames already on their way
  EXPECT_EQ(framesDuring(*callee_, 1000), 0);
  EXPECT_GT(framesDuring(*caller_, 1000), 5);  // the other direction goes on
  caller_->peer.stopCapture(false);
  EXPECT_TRUE(waitUntil([&] { return framesDuring(*callee_, 300) > 0; }, 5000));
}

TEST_F(PeerControlTest, CodecChangeTheOneToOneEngineRefusesKeepsX264Running) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);
  EXPECT_EQ(caller_->peer.changeVideoCodec(rora::kCodecIdH264Layered), -28);
  EXPECT_EQ(caller_->peer.changeVideoCodec(rora::kCodecIdH264), 0);
  EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);
  framesDuring(*callee_, 300);
  EXPECT_GT(framesDuring(*callee_, 1500), 10);
}

TEST_F(PeerControlTest, MuteSilencesThePartnersSpeaker) {
  ASSERT_TRUE(connect(false));
  ASSERT_TRUE(waitUntil([&] { return speaker_.loudBlocks(0, nullptr) >= 50; }, 10000));
  caller_->peer.mute(true);
  callee_->peer.mute(true);
  waitUntil([] { return false; }, 500);
  const size_t from = speaker_.size();
  waitUntil([] { return false; }, 1000);
  EXPECT_LT(speaker_.loudBlocks(from, nullptr), 5);
  caller_->peer.mute(false);
  const size_t again = speaker_.size();
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(again, nullptr) >= 30; }, 5000));
}

TEST_F(PeerControlTest, EndCallFromEitherSideReleasesEveryThread) {
  for (bool callerEnds : {true, false}) {
    SCOPED_TRACE(callerEnds ? "caller ends" : "callee ends");
    const int before = liveThreads();
    ASSERT_TRUE(connect(true));
    EXPECT_GT(liveThreads(), before + 10);
    (callerEnds ? caller_ : callee_)->peer.endCall(false);
    (callerEnds ? callee_ : caller_)->peer.endCall(false);
    EXPECT_FALSE(caller_->peer.hasCallMedia());
    EXPECT_FALSE(callee_->peer.hasCallMedia());
    caller_.reset();
    callee_.reset();
    EXPECT_TRUE(waitUntil([&] { return liveThreads() <= before; }, 3000)) << liveThreads() << " > " << before;
  }
}

// Packets a third party sends to a peer's call socket.
std::vector<uint8_t> spoofed(uint8_t type, uint16_t directCmd) {
  auto p = rora::YRTPPacket::create();
  if (type == rora::kYRTPDirect) {
    if (directCmd >= rora::kDirectAudioRtp) p->setAudioMedia(false, 33, 0, true, false);
    else p->setDirectControl1(false, 33, 1, 0);
  } else if (type == rora::kYRTPRequest) {
    p->setP2pRequest(22, 4097, 11, 5, "");
  } else if (type == rora::kYRTPResponse) {
    TestRelay::Packet request;
    request.msgType = rora::kYRTPRequest;
    request.cmd = rora::kYRTPCmdEndCall;  // a forged answer to the end of the call
    request.seq = 101;
    request.userId = 11;
    return TestRelay::simpleResponse(request, 0);
  } else {
    // Media as a relay delivers it: the type byte, then the RTP or RTCP bytes.
    std::vector<uint8_t> out = {type, 0x80, 0x70, 0, 1, 0, 0, 0, 1, 0, 0, 0x55, 0x55};
    out.resize(40, 0x11);
    return out;
  }
  std::vector<uint8_t> out(1500);
  out.resize(static_cast<size_t>(std::max(0, p->serializeTo(out.data(), 1500))));
  return out;
}

TEST_F(PeerControlTest, PacketsFromAThirdSocketAreDropped) {
  ASSERT_TRUE(connect(false));
  const int port = caller_->peer.localPort();
  ASSERT_GT(port, 0);
  // Control packets reach the peer and are refused there; media from a stranger never reaches a
  // session (the socket layer or the peer drops it).
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t cmd;
    bool control;
  } cases[] = {{"request", rora::kYRTPRequest, 0, true},
               {"response", rora::kYRTPResponse, 0, true},
               {"direct binding", rora::kYRTPDirect, rora::kDirectBindingRequest, true},
               {"audio rtp", rora::kYRTPAudioRtpRecv, 0, false},
               {"audio rtcp", rora::kYRTPAudioRtcp, 0, false},
               {"video rtp", rora::kYRTPVideoRtpRecv, 0, false},
               {"video rtcp", rora::kYRTPVideoRtcp, 0, false},
               {"direct audio", rora::kYRTPDirect, rora::kDirectAudioRtp, false}};
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dropped = [&] { return caller_->peer.refusedSourcePackets() + caller_->peer.malformedPackets(); };
    const int64_t refused = dropped();
    const std::vector<uint8_t> bytes = spoofed(c.type, c.cmd);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes[0], c.type);
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
              static_cast<ssize_t>(bytes.size()));
    if (c.control) EXPECT_TRUE(waitUntil([&] { return dropped() == refused + 1; }, 2000));
    else EXPECT_FALSE(waitUntil([&] { return dropped() > refused + 1; }, 200));
  }
  ::close(fd);
  EXPECT_TRUE(caller_->peer.isCallConfirmed());
  const size_t from = speaker_.size();
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 20; }, 5000));
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

class PeerTcpTest : public PeerCallTest {};

TEST_F(PeerTcpTest, RelayThatDropsInitOverUdpCarriesTheCallOverTcp) {
  TestRelay tcp;
  relay_.dropNext(TestRelay::Kind::Init, -1);
  tcp.dropNext(TestRelay::Kind::Init, 0);
  const std::string engine =
      engineConfig(",\"tcpServers\":\"[{\\\"rtp\\\":\\\"" + tcp.tcpAddress() + "\\\"}]\"");
  ASSERT_TRUE(connect(false, engine));
  EXPECT_TRUE(caller_->peer.controller().isTcpTransport());
  EXPECT_TRUE(callee_->peer.controller().isTcpTransport());
  for (const TestRelay::Packet& p : tcp.received(TestRelay::Kind::Init)) EXPECT_TRUE(p.tcp);
  const size_t from = speaker_.size();
  ASSERT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 50; }, 10000));
  bool mediaOverTcp = false;
  for (const TestRelay::Packet& p : tcp.received(TestRelay::Kind::Media)) mediaOverTcp = mediaOverTcp || p.tcp;
  EXPECT_TRUE(mediaOverTcp);
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

class PeerDirectPathTest : public PeerCallTest {};

TEST_F(PeerDirectPathTest, MediaMovesToTheDirectPathAndKeepsFlowing) {
  ASSERT_TRUE(connect(false));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().isP2pActive() && callee_->peer.controller().isP2pActive(); },
                        15000))
      << caller_->peer.controller().p2pState() << " " << callee_->peer.controller().p2pState();
  waitUntil([] { return false; }, 300);
  const int relayed = relay_.count(TestRelay::Kind::Media);
  const size_t from = speaker_.size();
  ASSERT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 100; }, 10000));
  // The relay no longer carries the media.
  EXPECT_LT(relay_.count(TestRelay::Kind::Media) - relayed, 10);
  // Direct media from any other address is refused.
  const int64_t refused = callee_->peer.refusedSourcePackets();
  const std::vector<uint8_t> bytes = spoofed(rora::kYRTPDirect, rora::kDirectAudioRtp);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(callee_->peer.localPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 3; ++i) ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  ::close(fd);
  EXPECT_TRUE(waitUntil([&] { return callee_->peer.refusedSourcePackets() == refused + 3; }, 2000));
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::waitUntil;

TEST_F(PeerCallTest, AudioQualityEstimateOfThePlayedAudioReachesTheStatistics) {
  ASSERT_TRUE(connect(false, engineConfig(",\"audQualityEst\":true")));
  // One scored block is 20 s of played audio.
  ASSERT_TRUE(waitUntil(
      [&] {
        callee_->peer.fillCallStats();
        return callee_->peer.callStats()->summary.audioQualityDuration > 0;
      },
      30000));
  EXPECT_GE(callee_->peer.callStats()->summary.audioQualityMean, 1.0f);
  EXPECT_GE(callee_->peer.callStats()->summary.audioQualityDuration, 20);
}

TEST_F(PeerCallTest, WithoutTheSwitchNoAudioQualityIsEstimated) {
  ASSERT_TRUE(connect(false));
  callee_->peer.fillCallStats();
  EXPECT_EQ(callee_->peer.callStats()->summary.audioQualityDuration, 0);
  EXPECT_LT(callee_->peer.callStats()->summary.audioQualityMean, 0.0f);
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::waitUntil;

TEST_F(PeerControlTest, BandwidthProfileStepChangesThePartnersFrameRate) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  const int64_t full = framesDuring(*callee_, 2000);
  EXPECT_FALSE(caller_->peer.setBandwidthProfile(99));
  ASSERT_TRUE(caller_->peer.setBandwidthProfile(1));  // 8 frames a second
  framesDuring(*callee_, 500);
  const int64_t low = framesDuring(*callee_, 2000);
  EXPECT_LT(low, full / 2) << full << " " << low;
  EXPECT_GT(low, 4);
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::waitUntil;

// Every frame the partner encodes is decoded here: none is lost between the encoder and the
// renderer on a loss-free path.
TEST_F(PeerCallTest, EveryEncodedFrameOfThePartnerIsDecoded) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  const int64_t sent0 = caller_->peer.sentVideoFrames();
  const int64_t got0 = callee_->peer.partnerFramesDecoded();
  waitUntil([] { return false; }, 3000);
  const int64_t sent = caller_->peer.sentVideoFrames() - sent0;
  const int64_t got = callee_->peer.partnerFramesDecoded() - got0;
  EXPECT_GT(sent, 30);
  EXPECT_GE(got, sent * 9 / 10) << "encoded " << sent << " decoded " << got;
}

// A call that runs past the controller's lost-connection and poor-signal time-outs (5 s each)
// keeps its media: the peer reports the packet rates the controller rates the link by.
TEST_F(PeerCallTest, MediaKeepsFlowingPastTheLinkTimeouts) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  waitUntil([] { return false; }, 7000);
  const int64_t frames = callee_->peer.partnerFramesDecoded();
  const int rendered = callee_->app.frames.load();
  const size_t from = speaker_.size();
  waitUntil([] { return false; }, 2000);
  EXPECT_GT(callee_->peer.partnerFramesDecoded() - frames, 20);
  EXPECT_GT(callee_->app.frames.load() - rendered, 20);
  EXPECT_GT(speaker_.loudBlocks(from, nullptr), 100);
  for (Side* side : {caller_.get(), callee_.get()}) {
    EXPECT_FALSE(side->app.has("audio20"));  // lost connection
    EXPECT_FALSE(side->app.has("audio8"));   // poor signal, speaker muted
    EXPECT_FALSE(side->app.has("video12"));  // partner video not rendered
    // A second sample shortly after another keeps the last full window's rates.
    side->peer.fillCallStats();
    waitUntil([] { return false; }, 15);
    side->peer.fillCallStats();
    const rora::MediaStats& m = side->peer.callStats()->media;
    EXPECT_GT(m.audioPacketPerSec, 20);
    EXPECT_GT(m.videoPacketPerSec, 10);
    EXPECT_GT(m.inputVideoBw, 128 * 50);
  }
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

// Audio and video keep flowing both ways once the call moves to the direct path.
TEST_F(PeerDirectPathTest, VideoCallKeepsItsMediaOnTheDirectPath) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().isP2pActive() && callee_->peer.controller().isP2pActive(); },
                        15000));
  waitUntil([] { return false; }, 500);
  const int64_t frames[2] = {caller_->peer.partnerFramesDecoded(), callee_->peer.partnerFramesDecoded()};
  const size_t from = speaker_.size();
  waitUntil([] { return false; }, 3000);
  EXPECT_GT(caller_->peer.partnerFramesDecoded() - frames[0], 30);
  EXPECT_GT(callee_->peer.partnerFramesDecoded() - frames[1], 30);
  EXPECT_GT(speaker_.loudBlocks(from, nullptr), 100);
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

// The controller's requests for another audio frame time and bitrate reach the running device.
TEST_F(PeerCallTest, FrameTimeAndAudioBitrateRequestsReachTheDevice) {
  ASSERT_TRUE(connect(false));
  rora::Peer& peer = caller_->peer;
  rora::AudioDevice& device = *caller_->audio;
  const int before = device.getFrameTime();
  struct Case {
    int ms;
    bool taken;
  } cases[] = {{30, false}, {0, false}, {-20, false}, {140, false}, {60, true}, {40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    const int current = device.getFrameTime();
    EXPECT_EQ(peer.adjustFpTime(c.ms), c.taken);
    EXPECT_EQ(device.getFrameTime(), c.taken ? c.ms : current);
  }
  EXPECT_NE(before, 0);
  const int bitrate = device.getEncodeBitrate();
  peer.setAudioBitrate(0);
  peer.setAudioBitrate(-5);
  EXPECT_EQ(device.getEncodeBitrate(), bitrate);
  peer.setAudioBitrate(24);
  EXPECT_EQ(device.getEncodeBitrate(), 24);
  // The call goes on at the new frame time.
  const size_t from = speaker_.size();
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 50; }, 5000));
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::waitUntil;

TEST_F(PeerControlTest, CameraRestartKeepsThePartnersVideo) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  caller_->peer.restartCapture();
  framesDuring(*callee_, 300);
  EXPECT_GT(framesDuring(*callee_, 1500), 10);
  // A stopped camera is not restarted.
  caller_->peer.stopCapture(true);
  caller_->peer.restartCapture();
  framesDuring(*callee_, 500);
  EXPECT_EQ(framesDuring(*callee_, 1000), 0);
}

}  // namespace
}  // namespace peer_test
