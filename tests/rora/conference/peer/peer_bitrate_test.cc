// Bitrates, congestion control and the call sockets of the media peer: what the allocator, the
// congestion controller, the pacer and the video session are given, the early-call estimate, the
// REMB the legacy controller sends, the video FEC and the socket family.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/pacing/paced_sender.h"
#include "tests/rora/conference/peer/peer_call_fixture.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;

// Without SRTP: the relay sees the RTCP as it is.
std::string plainConfig(const std::string& extra = "") {
  return "{\"audioDeviceLayer\":9,\"srtpMode\":0,\"minBitrate\":300,\"startupBitrate\":800,\"maxBitrate\":1500,"
         "\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"" +
         extra + "}";
}

uint32_t shareOf(const std::vector<webrtc::BitrateAllocator::Share>& shares, const webrtc::BitrateObserver* o) {
  for (const auto& s : shares)
    if (s.observer == o) return s.bitrate_bps;
  return 0;
}

// One peer that places a call (its preparation and media set-up run; nobody answers).
struct Placed {
  explicit Placed(const std::string& y4m) : side(y4m) {}
  bool place(bool video, const std::string& engine) {
    info = callInfo(true, video, engine, "");
    return side.peer.makeCall(&info, &side.app, "[" + relay.serverJson() + "]");
  }
  ~Placed() { side.peer.endCall(false); }
  TestRelay relay;
  Side side;
  rora::PeerCallInfo info;
};

class PeerBitrateTest : public PeerCallTest {};

TEST_F(PeerBitrateTest, TheTargetIsSharedBetweenAudioAndVideoByTheirBoundsAndWeights) {
  ASSERT_TRUE(connect(true));
  for (Side* side : {caller_.get(), callee_.get()}) {
    rora::Peer& peer = side->peer;
    auto allocator = peer.bitrateAllocator();
    ASSERT_TRUE(allocator);
    ASSERT_TRUE(peer.videoSession() && peer.audioSession());
    EXPECT_EQ(allocator->ObserverCount(), 2u);
    // Suspending the video at a low rate is negotiated by default: minimums are not enforced.
    ASSERT_TRUE(peer.controller().isGccSVLR());
    EXPECT_FALSE(allocator->EnforcesMinBitrate());
    EXPECT_FALSE(peer.isEarlyCallEstimating());  // the real media took over
    // Audio 8..64 kbit/s with weight 1, video "minBitrate".."maxBitrate" with weight 4.
    auto low = allocator->Allocate(500000);
    EXPECT_NEAR(shareOf(low, peer.audioSession()), 8000 + 38400, 1);
    EXPECT_NEAR(shareOf(low, peer.videoSession()), 300000 + 153600, 1);
    auto high = allocator->Allocate(5000000);
    EXPECT_EQ(shareOf(high, peer.audioSession()), 64000u);
    EXPECT_EQ(shareOf(high, peer.videoSession()), 1500000u);
  }
  // The congestion controller's target reaches the video session through the allocator.
  EXPECT_TRUE(testing_support::waitUntil(
      [&] {
        const int kbps = callee_->peer.videoSession()->currentTargetKbps();
        return kbps >= 300 && kbps <= 1500;
      },
      15000))
      << callee_->peer.videoSession()->currentTargetKbps();
}

// A stopped camera leaves the target to the audio session; the camera's return brings the video
// session back.
TEST_F(PeerBitrateTest, StoppedCameraLeavesTheTargetToTheAudioSession) {
  ASSERT_TRUE(connect(true));
  rora::Peer& peer = caller_->peer;
  auto allocator = peer.bitrateAllocator();
  ASSERT_TRUE(allocator->HasObserver(peer.videoSession()));
  peer.stopCapture(true);
  EXPECT_FALSE(allocator->HasObserver(peer.videoSession()));
  EXPECT_TRUE(allocator->HasObserver(peer.audioSession()));
  EXPECT_EQ(shareOf(allocator->Allocate(5000000), peer.audioSession()), 64000u);
  peer.stopCapture(false);
  EXPECT_TRUE(allocator->HasObserver(peer.videoSession()));
  EXPECT_EQ(shareOf(allocator->Allocate(5000000), peer.videoSession()), 1500000u);
  // Video comes back to the partner.
  const int frames = callee_->app.frames.load();
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->app.frames.load() > frames + 10; }, 15000));
}

// Video RTP packets one side sent through the relay since it was last cleared: media and padding
// (the header's padding bit). Padding and media share the stream's sequence numbers: a packet of
// one kind numbered after the first of the other kind in the window was sent after it, while one
// numbered before was on its way when the window opened (a busy machine delivers it late).
struct VideoPackets {
  int media = 0;
  int padding = 0;
  int paddingAfterMedia = 0;  // padding sent after the window's first media packet
  int mediaAfterPadding = 0;  // media sent after the window's first padding packet
};
VideoPackets videoFrom(const TestRelay& relay, uint32_t ssrc) {
  VideoPackets out;
  std::vector<std::pair<bool, uint16_t>> packets;  // padding flag, sequence number
  for (const TestRelay::Packet& p : relay.received()) {
    if (p.msgType != 13 || p.raw.size() < 5 + 12) continue;
    const uint8_t* rtp = p.raw.data() + 5;  // after the type and the token
    if (((rtp[8] << 24) | (rtp[9] << 16) | (rtp[10] << 8) | rtp[11]) != static_cast<int>(ssrc)) continue;
    const bool padding = (rtp[0] & 0x20) != 0;
    packets.emplace_back(padding, static_cast<uint16_t>((rtp[2] << 8) | rtp[3]));
    if (padding)
      ++out.padding;
    else
      ++out.media;
  }
  auto countAfterFirst = [&](bool firstPadding) {
    int n = 0;
    std::optional<uint16_t> first;
    for (const auto& [padding, seq] : packets)
      if (padding == firstPadding && !first) first = seq;
    if (!first) return 0;
    for (const auto& [padding, seq] : packets)
      if (padding != firstPadding && static_cast<int16_t>(seq - *first) > 0) ++n;
    return n;
  };
  out.paddingAfterMedia = countAfterFirst(false);
  out.mediaAfterPadding = countAfterFirst(true);
  return out;
}

// With the camera stopped the pacer pads the video stream. A screen shared meanwhile is real video:
// the padding ends while it reaches the partner frame after frame, whatever the camera does during
// the share. The share's end with the camera still stopped brings the padding back, and the
// camera's return ends it.
TEST_F(PeerBitrateTest, ScreenSharedWhileTheCameraPadsReachesThePartnerAndTheCameraEndsThePadding) {
  relay_.setRecording(true);
  ASSERT_TRUE(connect(true, plainConfig(), "{\"p2p\":0}"));  // every packet through the relay
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  rora::Peer& peer = caller_->peer;
  const uint32_t video = 11 * 2 + 1;
  auto settle = [] { testing_support::waitUntil([] { return false; }, 300); };  // what the pacer already had
  peer.stopCapture(true);
  relay_.clearReceived();
  ASSERT_TRUE(testing_support::waitUntil([&] { return videoFrom(relay_, video).padding > 50; }, 5000));
  peer.startShareScreen("main");
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return callee_->peer.lastPartnerFrame().width() == kScreenWidth; }, 10000));
  settle();
  relay_.clearReceived();
  const int64_t decoded = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->peer.partnerFramesDecoded() > decoded + 20; }, 5000))
      << callee_->peer.partnerFramesDecoded() - decoded;
  const VideoPackets sharing = videoFrom(relay_, video);
  EXPECT_EQ(sharing.paddingAfterMedia, 0) << "the shared screen is no stopped camera";
  EXPECT_GT(sharing.media, 10);
  // The camera on and off again during the share: still no padding, the screen goes on.
  peer.stopCapture(false);
  peer.stopCapture(true);
  relay_.clearReceived();
  const int64_t toggled = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->peer.partnerFramesDecoded() > toggled + 20; }, 5000))
      << callee_->peer.partnerFramesDecoded() - toggled;
  EXPECT_EQ(videoFrom(relay_, video).paddingAfterMedia, 0);
  EXPECT_EQ(callee_->peer.lastPartnerFrame().width(), kScreenWidth);
  // The share ends with the camera stopped: the padding is back, no video follows.
  peer.stopShareScreen();
  settle();
  relay_.clearReceived();
  EXPECT_TRUE(testing_support::waitUntil([&] { return videoFrom(relay_, video).padding > 50; }, 5000));
  EXPECT_EQ(videoFrom(relay_, video).mediaAfterPadding, 0);
  // The camera runs again: no more padding, the camera's video follows.
  peer.stopCapture(false);
  settle();
  relay_.clearReceived();
  const int64_t before = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(testing_support::waitUntil(
      [&] { return callee_->peer.lastPartnerFrame().width() == kWidth && callee_->peer.partnerFramesDecoded() > before + 10; },
      10000));
  EXPECT_EQ(videoFrom(relay_, video).paddingAfterMedia, 0);
}

// A codec change during a share (the partner announces that it decodes H.265) keeps the share's
// range: the video session's limits stay the share's, the allocator still feeds it, no padding, and
// the partner decodes the screen in the new codec. The share's end brings the camera's range back,
// or the stopped camera's padding.
struct ShareCodecCase {
  const char* name;
  bool cameraStopped;
};
void PrintTo(const ShareCodecCase& c, std::ostream* os) { *os << c.name; }
class PeerShareCodecTest : public PeerCallTest, public ::testing::WithParamInterface<ShareCodecCase> {};

TEST_P(PeerShareCodecTest, CodecChangeDuringTheShareKeepsTheSharesRange) {
  const bool cameraStopped = GetParam().cameraStopped;
  relay_.setRecording(true);
  ASSERT_TRUE(connect(true,
                      plainConfig(",\"vieHevcEncEnable\":2,\"x265Preset\":\"ultrafast\","
                                  "\"minShareScrBitrate\":150,\"maxShareScrBitrate\":1200"),
                      "{\"p2p\":0}"));
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  rora::Peer& peer = caller_->peer;
  rora::VideoRtpRtcp* session = peer.videoSession();
  auto allocator = peer.bitrateAllocator();
  const uint32_t video = 11 * 2 + 1;
  auto settle = [] { testing_support::waitUntil([] { return false; }, 300); };
  if (cameraStopped) {
    peer.stopCapture(true);
    relay_.clearReceived();
    ASSERT_TRUE(testing_support::waitUntil([&] { return videoFrom(relay_, video).padding > 50; }, 5000));
  }
  peer.startShareScreen("main");
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return callee_->peer.lastPartnerFrame().width() == kScreenWidth; }, 10000));
  ASSERT_EQ(session->minBitrateKbps(), 150);
  ASSERT_EQ(session->maxBitrateKbps(), 1200);
  ASSERT_EQ(peer.encoderCodec(), rora::kCodecIdH264);

  peer.controller().setPartnerHevcDecodeState(1);
  peer.onPartnerHevcDecodeState(1);
  ASSERT_EQ(peer.encoderCodec(), rora::kCodecIdH265);
  EXPECT_EQ(session->minBitrateKbps(), 150);
  EXPECT_EQ(session->maxBitrateKbps(), 1200);
  EXPECT_TRUE(allocator->HasObserver(session)) << "the share lost its part of the target";
  EXPECT_GT(shareOf(allocator->Allocate(5000000), session), 0u);
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.decoderKind() == 2; }, 10000));
  settle();
  relay_.clearReceived();
  const int64_t decoded = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->peer.partnerFramesDecoded() > decoded + 20; }, 5000))
      << callee_->peer.partnerFramesDecoded() - decoded;
  const webrtc::VideoFrame shown = callee_->peer.lastPartnerFrame();
  ASSERT_EQ(shown.width(), kScreenWidth);
  EXPECT_GE(webrtc::test::FramePsnr(screenPicture(), shown), 30.0);
  const VideoPackets sharing = videoFrom(relay_, video);
  EXPECT_EQ(sharing.paddingAfterMedia, 0);
  EXPECT_GT(sharing.media, 10);

  peer.stopShareScreen();
  if (cameraStopped) {
    EXPECT_FALSE(allocator->HasObserver(session));
    settle();
    relay_.clearReceived();
    EXPECT_TRUE(testing_support::waitUntil([&] { return videoFrom(relay_, video).padding > 50; }, 5000));
    EXPECT_EQ(videoFrom(relay_, video).mediaAfterPadding, 0);
  } else {
    int minKbps = 0, maxKbps = 0;
    peer.getExpectedMinMaxVideoBitrate(minKbps, maxKbps);  // the H.265 camera range
    EXPECT_EQ(session->minBitrateKbps(), minKbps);
    EXPECT_EQ(session->maxBitrateKbps(), maxKbps);
    EXPECT_NE(maxKbps, 1200);
    EXPECT_TRUE(allocator->HasObserver(session));
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return callee_->peer.lastPartnerFrame().width() == kWidth; }, 10000));
  }
}

INSTANTIATE_TEST_SUITE_P(CameraState, PeerShareCodecTest,
                         ::testing::Values(ShareCodecCase{"CameraOn", false}, ShareCodecCase{"CameraStopped", true}),
                         [](const ::testing::TestParamInfo<ShareCodecCase>& p) { return std::string(p.param.name); });

// The video packets of one side's stream with payload type `pt` (-1: the type most of them carry),
// and how many of them are H.264 fragments of a NAL unit (FU-A) rather than whole ones.
struct H264Packets {
  int payloadType = -1;
  int total = 0;
  int fragments = 0;
};
H264Packets h264From(const TestRelay& relay, uint32_t ssrc, int pt = -1) {
  std::map<int, int> types;
  for (const TestRelay::Packet& p : relay.received())
    if (p.msgType == 13 && p.raw.size() >= 5 + 12 && !(p.raw[5] & 0x20)) ++types[p.raw[6] & 0x7f];
  H264Packets out;
  int most = 0;
  for (const auto& [type, n] : types)
    if (n > most) most = n, out.payloadType = type;
  if (pt >= 0) out.payloadType = pt;
  pt = out.payloadType;
  for (const TestRelay::Packet& p : relay.received()) {
    if (p.msgType != 13 || p.raw.size() < 5 + 12) continue;
    const uint8_t* rtp = p.raw.data() + 5;  // after the type and the token
    const size_t size = p.raw.size() - 5;
    if (((rtp[8] << 24) | (rtp[9] << 16) | (rtp[10] << 8) | rtp[11]) != static_cast<int>(ssrc)) continue;
    if ((rtp[0] & 0x20) || (rtp[1] & 0x7f) != pt) continue;  // padding, another codec
    size_t at = 12 + 4 * (rtp[0] & 0x0f);
    if ((rtp[0] & 0x10) && at + 4 <= size) at += 4 + 4 * ((rtp[at + 2] << 8) | rtp[at + 3]);
    if (at >= size) continue;
    ++out.total;
    if ((rtp[at] & 0x1f) == 28) ++out.fragments;
  }
  return out;
}

// A codec switch builds the encoder anew: it keeps the packetization both sides agreed on and takes
// the bitrate mode (the x264 preset level) the bandwidth profile asks for. Packet mode 3 caps each
// slice to one packet, so the H.264 stream after a switch back from H.265 carries no fragments.
TEST_F(PeerBitrateTest, CodecSwitchKeepsTheAgreedPacketModeAndTakesTheProfilesPresetLevel) {
  cricket::SetFileCameras({{y4m_, true}});  // the camera loops: the test outlasts the file's 10 s
  struct Restore {
    ~Restore() { cricket::SetFileCameras({}); }
  } restore;
  cameraId_ = "video-file_0";
  relay_.setRecording(true);
  // Two profiles that both ask for H.264 at preset level 3; they differ in the encoder type only.
  ASSERT_TRUE(connect(true,
                      plainConfig(",\"packetMode\":3,\"vieHevcEncEnable\":2,\"x265Preset\":\"ultrafast\","
                                  "\"gccSuspendVideoLowBitrate\":false,\"bwProfiles\":["
                                  "{\"id\":1,\"bitrate\":10,\"fps\":30,\"res\":240,\"encId\":4,\"encType\":0,\"encLevel\":3},"
                                  "{\"id\":2,\"bitrate\":20,\"fps\":30,\"res\":240,\"encId\":4,\"encType\":1,\"encLevel\":3}]"),
                      "{\"p2p\":0}"));
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  rora::Peer& peer = caller_->peer;
  ASSERT_EQ(peer.controller().packetMode(), 3);
  ASSERT_EQ(peer.encoderCodec(), rora::kCodecIdH264);
  relay_.clearReceived();
  ASSERT_TRUE(testing_support::waitUntil([&] { return h264From(relay_, 11 * 2 + 1).total > 30; }, 10000));
  const H264Packets first = h264From(relay_, 11 * 2 + 1);
  EXPECT_EQ(first.fragments, 0) << "of " << first.total;
  // The top profile, also as the limit: the ladder stays on it.
  ASSERT_TRUE(peer.setBandwidthProfile(2));
  EXPECT_EQ(peer.encoderSettings().packetMode, 3);
  EXPECT_EQ(peer.encoderSettings().presetLevel, 3);

  peer.controller().setPartnerHevcDecodeState(1);
  peer.onPartnerHevcDecodeState(1);
  ASSERT_EQ(peer.encoderCodec(), rora::kCodecIdH265);
  EXPECT_EQ(peer.encoderSettings().packetMode, 3);
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.decoderKind() == 2; }, 10000));

  // The other profile, now the limit: its encoder type differs, so the peer applies it, and its
  // codec differs from the running one, so the encoder is built anew. The key frame the switch
  // asks for is the largest picture the stream carries.
  relay_.clearReceived();
  ASSERT_TRUE(peer.setBandwidthProfile(1));
  ASSERT_EQ(peer.encoderCodec(), rora::kCodecIdH264);
  const webrtc::VideoCodec h264 = peer.encoderSettings();
  EXPECT_EQ(h264.packetMode, 3);
  EXPECT_EQ(h264.presetLevel, 3);
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.decoderKind() == 0; }, 10000));
  const int64_t decoded = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->peer.partnerFramesDecoded() > decoded + 30; }, 10000));
  EXPECT_GE(bestPatternPsnr(callee_->peer.lastPartnerFrame()), 30.0);
  const H264Packets sent = h264From(relay_, 11 * 2 + 1, first.payloadType);
  EXPECT_GT(sent.total, 30);
  EXPECT_EQ(sent.fragments, 0) << "of " << sent.total;
}

// Steps that set the camera's range while a screen is shared: the share keeps its own range and
// its part of the target; the share's end brings the camera's range from that step.
struct ShareStepCase {
  const char* name;
  bool partnerPlatform;  // else the bandwidth-profile limit
};
void PrintTo(const ShareStepCase& c, std::ostream* os) { *os << c.name; }
class PeerShareStepTest : public PeerCallTest, public ::testing::WithParamInterface<ShareStepCase> {};

TEST_P(PeerShareStepTest, CameraRangeStepDuringTheShareWaitsForItsEnd) {
  const bool platform = GetParam().partnerPlatform;
  ASSERT_TRUE(connect(true,
                      plainConfig(",\"maxBitrate\":2500,\"minShareScrBitrate\":150,\"maxShareScrBitrate\":1200,"
                                  "\"minMbShrScreenBr\":120,\"maxMbShrScreenBr\":900,\"minMbBr\":200,\"maxMbBr\":800"),
                      "{\"p2p\":0}"));
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  rora::Peer& peer = caller_->peer;
  rora::VideoRtpRtcp* session = peer.videoSession();
  auto allocator = peer.bitrateAllocator();
  peer.startShareScreen("main");
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return callee_->peer.lastPartnerFrame().width() == kScreenWidth; }, 10000));
  ASSERT_EQ(session->minBitrateKbps(), 150);
  ASSERT_EQ(session->maxBitrateKbps(), 1200);

  if (platform) {
    peer.updatePartnerPlatform(1);
    // The share's range for a partner of that platform, not the camera's 200..800.
    EXPECT_EQ(session->minBitrateKbps(), 120);
    EXPECT_EQ(session->maxBitrateKbps(), 900);
  } else {
    ASSERT_EQ(peer.onEncoderUsageHigh(), 0);
    ASSERT_TRUE(session->profiles().isLimited());
    EXPECT_EQ(session->minBitrateKbps(), 150);
    EXPECT_EQ(session->maxBitrateKbps(), 1200);
  }
  EXPECT_TRUE(allocator->HasObserver(session)) << "the share lost its part of the target";
  EXPECT_GT(shareOf(allocator->Allocate(5000000), session), 0u);
  const int64_t decoded = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->peer.partnerFramesDecoded() > decoded + 10; }, 5000));
  EXPECT_EQ(callee_->peer.lastPartnerFrame().width(), kScreenWidth);

  peer.stopShareScreen();
  int minKbps = 0, maxKbps = 0;
  peer.getExpectedMinMaxVideoBitrate(minKbps, maxKbps);
  if (platform) {
    EXPECT_EQ(minKbps, 200);
    EXPECT_EQ(maxKbps, 800);
  } else {
    EXPECT_EQ(maxKbps, session->profiles().limitProfile()->bitrate);
    EXPECT_LT(maxKbps, 2500);
  }
  EXPECT_EQ(session->minBitrateKbps(), minKbps);
  EXPECT_EQ(session->maxBitrateKbps(), maxKbps) << "min " << minKbps;
  EXPECT_TRUE(allocator->HasObserver(session));
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->peer.lastPartnerFrame().width() == kWidth; }, 10000));
}

INSTANTIATE_TEST_SUITE_P(Steps, PeerShareStepTest,
                         ::testing::Values(ShareStepCase{"PartnerPlatform", true}, ShareStepCase{"ProfileLimit", false}),
                         [](const ::testing::TestParamInfo<ShareStepCase>& p) { return std::string(p.param.name); });

// The video session's suspension stops the video and pads the stream up to "minBitrate" +
// "gccAudioMaxBitrate"; it is written to the statistics. On resumption the padding stops and the
// partner decodes the video that follows the padding.
TEST_F(PeerBitrateTest, VideoSuspensionPadsTheVideoStreamUntilItResumes) {
  callerStatFile_ = tmp_.file("caller_stats.txt");
  relay_.setRecording(true);
  ASSERT_TRUE(connect(true, plainConfig(), "{\"p2p\":0}"));
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(peer.controller().isGccSVLR());
  // The partner's first report brings its network type, and applying the type limit sets the
  // camera's padding limits afresh (none with the camera on): a suspension before it would lose
  // its padding to it. The video ceiling, held while the type was unknown, falls to none once the
  // limit is applied.
  ASSERT_TRUE(testing_support::waitUntil(
      [&] {
        return peer.controller().isStatLogOpen() && callee_->peer.renderedFrames() >= 10 &&
               peer.controller().partnerNetworkType() == 1 && peer.videoSession()->networkBitrateCapKbps() == 0;
      },
      10000))
      << peer.controller().partnerNetworkType() << " " << peer.videoSession()->networkBitrateCapKbps();
  const uint32_t video = 11 * 2 + 1;
  testing_support::LogCapture log(rtc::LS_INFO);
  peer.onVideoSuspended(true, 0);
  EXPECT_TRUE(log.has("Turn padding on maxBitrateBps=364000")) << log.all();
  testing_support::waitUntil([] { return false; }, 300);  // frames already on their way
  relay_.clearReceived();
  const int64_t suspendedAt = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(testing_support::waitUntil([&] { return videoFrom(relay_, video).padding > 50; }, 5000));
  // The suspended time counts for the call's summary.
  EXPECT_TRUE(testing_support::waitUntil([&] { return peer.controller().suspendedVideoSeconds() >= 1; }, 3000));
  EXPECT_EQ(videoFrom(relay_, video).media, 0);
  EXPECT_EQ(callee_->peer.partnerFramesDecoded(), suspendedAt);
  peer.onVideoSuspended(false, 1);
  EXPECT_TRUE(log.has("Turn padding off"));
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->peer.partnerFramesDecoded() > suspendedAt + 10; }, 5000))
      << callee_->peer.partnerFramesDecoded() - suspendedAt;
  relay_.clearReceived();
  testing_support::waitUntil([] { return false; }, 500);
  const VideoPackets resumed = videoFrom(relay_, video);
  EXPECT_EQ(resumed.padding, 0);
  EXPECT_GT(resumed.media, 5);
  peer.endCall(false);
  callee_->peer.endCall(false);
  const std::string stats = testing_support::readFile(callerStatFile_);
  EXPECT_NE(stats.find("[28,\"0\"]"), std::string::npos) << stats;
  EXPECT_NE(stats.find("[29,\"1\"]"), std::string::npos) << stats;
}

// A call on the legacy controller (the partners agreed on no send-side mode) has no padding to
// pace: a suspension of its video asks the controller for no limits, which it does not offer.
TEST_F(PeerBitrateTest, ALegacyCallsVideoSuspensionAsksTheControllerForNoPadding) {
  ASSERT_TRUE(connect(true, plainConfig(",\"gccMode\":0"), "{\"p2p\":0}"));
  rora::Peer& peer = caller_->peer;
  ASSERT_EQ(peer.congestionController()->mode(), 0);
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  testing_support::LogCapture log(rtc::LS_INFO);
  peer.onVideoSuspended(true, 0);
  peer.onVideoSuspended(false, 1);
  EXPECT_FALSE(log.any("Check failed")) << log.all();
  EXPECT_FALSE(log.any("Turn padding")) << log.all();
  peer.endCall(false);
  callee_->peer.endCall(false);
}

// A confirmed change of the local address resumes a video suspended for a low bitrate: the padding
// stops and the partner decodes again. Without a suspension it changes nothing.
TEST_F(PeerBitrateTest, AddressChangeResumesASuspendedVideo) {
  ASSERT_TRUE(connect(true, plainConfig(), "{\"p2p\":0}"));
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(peer.controller().isGccSVLR());
  ASSERT_TRUE(testing_support::waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  testing_support::LogCapture log(rtc::LS_INFO);
  peer.onServerMediaStarted();
  EXPECT_FALSE(log.any("Turn padding"));
  peer.onVideoSuspended(true, 0);
  ASSERT_TRUE(log.any("Turn padding on"));
  testing_support::waitUntil([] { return false; }, 500);
  const int64_t suspendedAt = callee_->peer.partnerFramesDecoded();
  peer.onServerMediaStarted();
  EXPECT_TRUE(log.has("Turn padding off")) << log.all();
  EXPECT_TRUE(testing_support::waitUntil([&] { return callee_->peer.partnerFramesDecoded() > suspendedAt + 10; }, 5000))
      << callee_->peer.partnerFramesDecoded() - suspendedAt;
}

// The statistics monitor's report of failing sends makes the call's sockets again; the call goes on.
TEST_F(PeerBitrateTest, FailingSendsRebuildTheCallSockets) {
  callerStatFile_ = tmp_.file("caller_socket_stats.txt");
  ASSERT_TRUE(connect(false, plainConfig(), "{\"p2p\":0}"));
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(testing_support::waitUntil([&] { return peer.controller().isStatLogOpen(); }, 10000));
  testing_support::LogCapture log;
  const int pings = relay_.count(testing_support::TestRelay::Kind::Ping);
  EXPECT_TRUE(peer.OnReportSendingPacketHasError());
  EXPECT_TRUE(log.any("resetUdpIoThreadSocket: reason=-1, preferIPv6=0")) << log.all();
  EXPECT_TRUE(log.any("End _createCallSocket(): isSuccess=1")) << log.all();
  // The relay is pinged from the new sockets at once, well before the periodic ping.
  EXPECT_TRUE(log.any("_sendRequestYRTPPing to ")) << log.all();
  EXPECT_TRUE(testing_support::waitUntil([&] { return relay_.count(testing_support::TestRelay::Kind::Ping) > pings; }, 2000));
  const int64_t before = callee_->peer.callStats()->audioPacketsReceived.sum();
  EXPECT_TRUE(testing_support::waitUntil(
      [&] { return callee_->peer.callStats()->audioPacketsReceived.sum() > before + 50; }, 10000));
  EXPECT_TRUE(peer.isCallConfirmed());
  // The summary lists the reset with its reason.
  const Json::Value summary = parseJson(peer.getCallSummary(0, 0, "{}"));
  ASSERT_TRUE(summary["ResetSocket"].isArray()) << peer.getCallSummary(0, 0, "{}");
  ASSERT_EQ(summary["ResetSocket"].size(), 1u);
  EXPECT_EQ(summary["ResetSocket"][0][1].asInt(), -1);
  EXPECT_FALSE(parseJson(callee_->peer.getCallSummary(0, 0, "{}")).isMember("ResetSocket"));
  peer.endCall(false);
  callee_->peer.endCall(false);
  // The statistics log has the socket events: the reset for failing sends (-1) with the new
  // sockets open (1), and made again (1), IPv4, for failing sends (-1).
  const std::string stats = testing_support::readFile(callerStatFile_);
  EXPECT_NE(stats.find("[25,\"-1 1\"]"), std::string::npos) << stats;
  EXPECT_NE(stats.find("[65,\"1,4,-1\"]"), std::string::npos) << stats;
}

class PeerStartupBitrateTest : public PeerCallTest, public ::testing::WithParamInterface<bool> {};

// With "gccSVLR" off the video's minimum is enforced; on, the video may get nothing at a low rate.
TEST_P(PeerStartupBitrateTest, StartupBitrateAndThePartnersPlatformSetTheVideoBounds) {
  const bool svlr = GetParam();
  ASSERT_TRUE(connect(true, engineConfig(svlr ? "" : ",\"gccSuspendVideoLowBitrate\":false")));
  rora::Peer& peer = caller_->peer;
  ASSERT_EQ(peer.controller().isGccSVLR(), svlr);
  EXPECT_EQ(peer.updateStartupBitrate(700), 700);
  auto allocator = peer.bitrateAllocator();
  EXPECT_EQ(allocator->EnforcesMinBitrate(), !svlr);
  EXPECT_EQ(shareOf(allocator->Allocate(5000000), peer.videoSession()), 1500000u);
  EXPECT_EQ(shareOf(allocator->Allocate(100000), peer.videoSession()), svlr ? 0u : 300000u);
  // A partner of platform 1: "minMbBr".."maxMbBr" (200..800 kbit/s).
  peer.updatePartnerPlatform(1);
  EXPECT_EQ(peer.updateStartupBitrate(600), 600);
  EXPECT_EQ(shareOf(allocator->Allocate(5000000), peer.videoSession()), 800000u);
  EXPECT_EQ(shareOf(allocator->Allocate(100000), peer.videoSession()), svlr ? 0u : 200000u);
  EXPECT_EQ(shareOf(allocator->Allocate(100000), peer.audioSession()), 8000u);
  int minKbps = 0, maxKbps = 0;
  peer.getExpectedMinMaxVideoBitrate(minKbps, maxKbps);
  EXPECT_EQ(minKbps, 200);
  EXPECT_EQ(maxKbps, 800);
}

INSTANTIATE_TEST_SUITE_P(Svlr, PeerStartupBitrateTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "On" : "Off"; });

TEST_F(PeerBitrateTest, ExpectedVideoRangeFollowsLowDataModeAndTheProfileLimit) {
  ASSERT_TRUE(connect(true, engineConfig(",\"maxBitrate\":2500")));
  rora::Peer& peer = caller_->peer;
  int minKbps = 0, maxKbps = 0;
  peer.getExpectedMinMaxVideoBitrate(minKbps, maxKbps);
  EXPECT_EQ(minKbps, 300);
  EXPECT_EQ(maxKbps, 2500);
  // A lowered bandwidth-profile limit caps the maximum at that profile's bitrate.
  ASSERT_EQ(peer.onEncoderUsageHigh(), 0);
  rora::BandwidthProfileManager& profiles = peer.videoSession()->profiles();
  ASSERT_TRUE(profiles.isLimited());
  peer.getExpectedMinMaxVideoBitrate(minKbps, maxKbps);
  EXPECT_EQ(maxKbps, profiles.limitProfile()->bitrate);
  EXPECT_LT(maxKbps, 2500);
}

// The callee probes the path while it rings; its estimate becomes its start-up bitrate when the
// media starts, and the filler stops. The call is an SRTP call: the probes leave protected.
TEST_F(PeerBitrateTest, EarlyCallEstimatorProbesWhileRingingAndHandsOverAtTheStart) {
  ASSERT_TRUE(dialToIncoming(true, engineConfig()));
  ASSERT_NE(callee_->peer.controller().srtpMode(), 0);
  EXPECT_EQ(callee_->peer.applyEarlyCallEstimate(), 0);  // nothing runs yet
  EXPECT_EQ(caller_->peer.applyEarlyCallEstimate(), 1);  // the caller hands over at its start
  callee_->peer.setCallState(rora::CallController::RINGRING);
  ASSERT_TRUE(callee_->peer.controller().isGccEarlyCall());
  EXPECT_TRUE(callee_->peer.isEarlyCallEstimating());
  auto allocator = callee_->peer.bitrateAllocator();
  EXPECT_EQ(allocator->ObserverCount(), 1u);  // the estimator alone
  // Filler video leaves through the relay before the call is answered.
  EXPECT_TRUE(testing_support::waitUntil([&] { return relay_.relayedCount(13, false) > 10; }, 10000))
      << relay_.relayedCount(13, false);
  EXPECT_EQ(callee_->app.frames.load(), 0);
  EXPECT_EQ(callee_->peer.unkeyedSendDrops(), 0u);
  caller_->peer.setCallState(rora::CallController::RINGRING);
  callee_->peer.setCallState(rora::CallController::CONNECTING);
  rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
  ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));
  caller_->peer.setCallState(rora::CallController::CONFIRMED);
  callee_->peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(caller_->app.waitFor("state5") && callee_->app.waitFor("state5"));
  for (Side* side : {caller_.get(), callee_.get()}) {
    EXPECT_FALSE(side->peer.isEarlyCallEstimating());
    auto a = side->peer.bitrateAllocator();
    EXPECT_TRUE(a->HasObserver(side->peer.videoSession()));
    EXPECT_TRUE(a->HasObserver(side->peer.audioSession()));
    EXPECT_EQ(a->ObserverCount(), 2u);
  }
  // Real video follows.
  EXPECT_TRUE(testing_support::waitUntil([&] { return caller_->app.frames.load() > 5; }, 15000));
}

// The legacy controller (mode 0) sends REMB for the partner's video when "rembPacket" is on.
struct RembCase {
  bool remb;
};
class PeerRembTest : public PeerCallTest, public ::testing::WithParamInterface<RembCase> {};

// REMB blocks in the relayed video RTCP of one side (the payload is not protected here).
std::vector<std::vector<uint8_t>> rembBlocks(const TestRelay& relay) {
  std::vector<std::vector<uint8_t>> out;
  for (const TestRelay::Packet& p : relay.received()) {
    if (p.msgType != 15) continue;
    const auto& raw = p.raw;
    for (size_t i = 12; i + 12 <= raw.size(); ++i)
      if (std::memcmp(raw.data() + i, "REMB", 4) == 0) out.emplace_back(raw.begin() + (i - 12), raw.begin() + (i + 12));
  }
  return out;
}

// The bitrate of a REMB block as rembBlocks gives it.
uint64_t rembBps(const std::vector<uint8_t>& b) {
  const uint32_t mantissa = ((b[17] & 0x03) << 16) | (b[18] << 8) | b[19];
  return uint64_t{mantissa} << (b[17] >> 2);
}

TEST_P(PeerRembTest, LegacyControllerSendsRembForThePartnersVideo) {
  relay_.setRecording(true);
  const std::string config =
      plainConfig(std::string(",\"gccMode\":0,\"rembPacket\":") + (GetParam().remb ? "true" : "false"));
  // Relayed only: the relay's recording sees every REMB (on the direct path it would see none).
  ASSERT_TRUE(connect(true, config, "{\"p2p\":0}"));
  ASSERT_EQ(caller_->peer.congestionController()->mode(), 0);
  ASSERT_TRUE(testing_support::waitUntil([&] { return caller_->app.frames.load() > 20 && callee_->app.frames.load() > 20; },
                                         20000));
  if (!GetParam().remb) {
    // Both sides have received video for a while: no REMB at all.
    EXPECT_TRUE(rembBlocks(relay_).empty());
    return;
  }
  ASSERT_TRUE(testing_support::waitUntil([&] { return !rembBlocks(relay_).empty(); }, 15000));
  const uint32_t callerVideo = 11 * 2 + 1, calleeVideo = 22 * 2 + 1;
  bool seen[2] = {false, false};
  for (const auto& b : rembBlocks(relay_)) {
    const uint32_t sender = (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
    const uint32_t listed = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
    // 10001111 (version 2, format 15), type 206, 5 words after the first; media SSRC 0; one SSRC.
    const std::vector<uint8_t> fixed = {0x8F, 206, 0, 5};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), fixed);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 12), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(b[16], 1);
    EXPECT_GT(rembBps(b), 0u);
    if (sender == callerVideo) {
      EXPECT_EQ(listed, calleeVideo);
      seen[0] = true;
    } else {
      EXPECT_EQ(sender, calleeVideo);
      EXPECT_EQ(listed, callerVideo);
      seen[1] = true;
    }
  }
  EXPECT_TRUE(seen[0] || seen[1]);
}

INSTANTIATE_TEST_SUITE_P(Switch, PeerRembTest, ::testing::Values(RembCase{true}, RembCase{false}),
                         [](const ::testing::TestParamInfo<RembCase>& i) { return i.param.remb ? "On" : "Off"; });

// The call's minimum ("minBitrate") is the floor of what the legacy controller reports: a partner
// whose video comes in well below it is still told the minimum.
class PeerRembFloorTest : public PeerCallTest {};

TEST_F(PeerRembFloorTest, LegacyControllerReportsNoLessThanTheCallsMinimum) {
  relay_.setRecording(true);
  auto config = [](int minKbps, int startKbps, int maxKbps) {
    return "{\"audioDeviceLayer\":9,\"srtpMode\":0,\"minBitrate\":" + std::to_string(minKbps) +
           ",\"startupBitrate\":" + std::to_string(startKbps) + ",\"maxBitrate\":" + std::to_string(maxKbps) +
           ",\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\",\"gccMode\":0,\"rembPacket\":true}";
  };
  // The callee sends at most 300 kbit/s; the caller's minimum is 1200.
  calleeEngine_ = config(100, 200, 300);
  ASSERT_TRUE(connect(true, config(1200, 1300, 1500), "{\"p2p\":0}"));
  ASSERT_EQ(caller_->peer.congestionController()->mode(), 0);
  const uint32_t callerVideo = 11 * 2 + 1;
  auto fromCaller = [&] {
    std::vector<uint64_t> out;
    for (const auto& b : rembBlocks(relay_))
      if (((uint32_t{b[4]} << 24) | (b[5] << 16) | (b[6] << 8) | b[7]) == callerVideo) out.push_back(rembBps(b));
    return out;
  };
  ASSERT_TRUE(testing_support::waitUntil([&] { return fromCaller().size() >= 10; }, 20000));
  for (uint64_t bps : fromCaller()) EXPECT_GE(bps, 1200000u);
}

// ---- one placed call: congestion-controller switches, pacer probing, FEC, the socket family

class PlacedCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    y4m_ = tmp_.file("placed_pattern.y4m");
    writeY4m(y4m_);
    webrtc::FileAudioEnvironment::instance().reset();
  }
  void TearDown() override {
    webrtc::FileAudioEnvironment::instance().reset();
    rora::Peer::setAddressProbeTargets(kDefaultProbeIPv4, kDefaultProbeIPv6);
  }
  static constexpr const char* kDefaultProbeIPv4 = "198.41.0.4";
  static constexpr const char* kDefaultProbeIPv6 = "2001:503:ba3e::2:30";
  testing_support::TempDir tmp_;
  std::string y4m_;
};

TEST_F(PlacedCallTest, PacketLossTrackingFollowsItsSwitch) {
  for (bool plt : {true, false}) {
    SCOPED_TRACE(plt);
    Placed placed(y4m_);
    ASSERT_TRUE(placed.place(true, engineConfig(plt ? "" : ",\"gccPlt\":false")));
    auto* cc = placed.side.peer.congestionController();
    ASSERT_TRUE(cc);
    ASSERT_NE(cc->mode(), 0);
    if (plt) {
      EXPECT_GE(cc->GetPacketLossRate(), 0);
    } else {
      EXPECT_EQ(cc->GetPacketLossRate(), -1);
    }
  }
}

// With audio through the congestion controller the pacer never probes: a probe request makes
// no cluster.
TEST_F(PlacedCallTest, PacerDoesNotProbeWhenAudioGoesThroughTheController) {
  Placed placed(y4m_);
  ASSERT_TRUE(placed.place(true, engineConfig()));
  ASSERT_TRUE(placed.side.peer.controller().isGccAudio());
  auto* pacer = dynamic_cast<webrtc::cc::PacedSender*>(placed.side.peer.congestionController()->pacer());
  ASSERT_TRUE(pacer);
  pacer->CreateProbeCluster(2000000);
  EXPECT_EQ(pacer->prober_state(), webrtc::BitrateProber::ProbingState::kDisabled);
  EXPECT_EQ(pacer->probe_cluster_count(), 0u);
}

// The partner of a one-to-one call is our own program, whose feedback names the stream it heard:
// feedback about any other stream is ignored there (the group and meeting forms take it all).
TEST_F(PlacedCallTest, OneToOneControllerTakesFeedbackAboutItsOwnStreamsOnly) {
  Placed placed(y4m_);
  ASSERT_TRUE(placed.place(true, engineConfig()));
  const auto* cc = dynamic_cast<const webrtc::cc::CongestionController*>(placed.side.peer.congestionController());
  ASSERT_TRUE(cc);
  EXPECT_TRUE(cc->environment().own_streams_feedback_only);
}

// "videoFec" is always read as off: the video session protects with NACK alone.
TEST_F(PlacedCallTest, VideoSessionUsesNackWithoutFec) {
  Placed placed(y4m_);
  ASSERT_TRUE(placed.place(true, engineConfig(",\"videoFec\":true")));
  EXPECT_FALSE(placed.side.peer.engineConfig().videoFec);
  rora::VideoRtpRtcp* video = placed.side.peer.videoSession();
  ASSERT_TRUE(video && video->rtpRtcpModule());
  bool fec = true;
  uint8_t red = 0, ulpfec = 0;
  video->rtpRtcpModule()->GenericFECStatus(&fec, &red, &ulpfec);
  EXPECT_FALSE(fec);
  EXPECT_TRUE(video->nackEnabled());
}

struct FamilyCase {
  const char* what;
  const char* probeIPv4;
  const char* probeIPv6;
  bool preferIPv6;
  bool expectIPv6;
  const char* logLine;  // a line the choice logs (empty: none required)
};

TEST_F(PlacedCallTest, SocketFamilyFollowsTheAddressProbes) {
  const FamilyCase cases[] = {
      {"both usable, no preference: IPv4", "127.0.0.1", "::1", false, false, ""},
      {"both usable, IPv6 preferred: IPv6", "127.0.0.1", "::1", true, true, ""},
      {"IPv6 preferred but unusable: IPv4", "127.0.0.1", "not-an-address", true, false, "preferIPv6 but not support !!!"},
      {"only IPv6 usable: IPv6", "not-an-address", "::1", false, true, ""},
      {"neither usable: IPv4 still tried", "not-an-address", "not-an-address", false, false,
       "Check support isSupportIPv4=0, isSupportIPv6=0, preferIPv6=0"},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.what);
    rora::Peer::setAddressProbeTargets(c.probeIPv4, c.probeIPv6);
    testing_support::LogCapture log;
    Placed placed(y4m_);
    ASSERT_TRUE(placed.place(false, engineConfig(c.preferIPv6 ? ",\"testIPv6Caller\":true" : "")));
    EXPECT_EQ(placed.side.peer.callSocketIPv6(), c.expectIPv6);
    EXPECT_GT(placed.side.peer.localPort(), 0);
    if (*c.logLine) {
      EXPECT_TRUE(log.any(c.logLine));
    }
    EXPECT_TRUE(log.any("End _createCallSocket(): isSuccess=1"));
  }
}

}  // namespace
}  // namespace peer_test
