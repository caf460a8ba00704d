#include "tests/rora/conference/peer/peer_call_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "rora/common/rtc_log.h"
#include "rora/media_session/max_packet_size.h"
#include "rora/media_session/video_audio_sync.h"
#include "rora/network/yrtp_packet.h"
#include "rora/webrtc/modules/video_capture/device_manager_factory.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"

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

// An audio device that does not set up (an audio layer this system does not have) leaves the call
// without sound: the call still connects and the video flows both ways.
TEST_F(PeerCallTest, AnAudioDeviceThatDoesNotSetUpLeavesTheVideoCallRunning) {
  std::string engine = engineConfig();
  const std::string fileLayer = "\"audioDeviceLayer\":9";
  ASSERT_NE(engine.find(fileLayer), std::string::npos);
  engine.replace(engine.find(fileLayer), fileLayer.size(), "\"audioDeviceLayer\":4");
  testing_support::LogCapture log;
  ASSERT_TRUE(connect(true, engine));
  EXPECT_TRUE(log.any("_initAudioDevice: the device did not initialise")) << log.all();
  EXPECT_TRUE(waitUntil(
      [&] { return caller_->peer.partnerFramesDecoded() >= 10 && callee_->peer.partnerFramesDecoded() >= 10; }, 20000))
      << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
  for (Side* side : {caller_.get(), callee_.get()}) {
    EXPECT_FALSE(side->app.has("error-4")) << side->app.describe();
    EXPECT_TRUE(side->peer.isCallActive());
  }
}

// A packet size above the packet's payload buffer is capped so that a payload and its SRTP tag
// fit it; the protected media still reaches the partner.
TEST_F(PeerCallTest, APacketSizeAboveThePayloadBufferIsCapped) {
  ASSERT_TRUE(connect(false, engineConfig(",\"maxPacketSize\":2000")));
  EXPECT_EQ(rora::maxPacketSize(), rora::YRTPPacket::kMaxPayloadSize - 10);
  const size_t from = speaker_.size();
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 50; }, 10000));
}

// The sessions' RTCP is counted as sent, and an RTP packet sent again as retransmitted, with its
// protected length.
TEST_F(PeerCallTest, SentRtcpAndRetransmissionsAreCounted) {
  // Through the relay only: the test's unreachable direct-path candidates may be tried just as
  // the packet leaves, and a send to them fails.
  ASSERT_TRUE(connect(false, engineConfig(), "{\"p2p\":0}"));
  const rora::CallStats* stats = caller_->peer.callStats();
  ASSERT_TRUE(stats != nullptr);
  EXPECT_TRUE(waitUntil([&] { return stats->audioRtcpPacketsSent.sum() > 0; }, 10000));
  const int32_t packets = stats->audioRetransmittedPackets.sum();
  const int32_t bytes = stats->audioRetransmittedBytes.sum();
  std::vector<uint8_t> rtp(12 + 40, 0x55);
  const uint8_t header[12] = {0x80, 111, 0x12, 0x34, 0, 0, 0x10, 0, 0x0A, 0x0B, 0x0C, 0x0D};
  std::copy(header, header + 12, rtp.begin());
  caller_->peer.onSendRtp(rtp.data(), rtp.size(), true);
  EXPECT_EQ(stats->audioRetransmittedPackets.sum(), packets + 1);
  EXPECT_EQ(stats->audioRetransmittedBytes.sum(), bytes + static_cast<int32_t>(rtp.size()) + 10);  // the SRTP tag
  EXPECT_EQ(stats->videoRetransmittedPackets.sum(), 0);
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
    // The statistics the call's sampler reports carry the sizes (read from the line the application
    // received: a sample taken here would race the controller's).
    Json::Value line;
    EXPECT_TRUE(waitUntil(
        [&] {
          line = parseJson(side->app.lastStats());
          return line["videoWidth"].asInt() == kWidth;
        },
        5000))
        << side->app.lastStats();
    EXPECT_EQ(line["encodeWidth"].asInt(), kWidth);
    EXPECT_EQ(line["encodeHeight"].asInt(), kHeight);
    EXPECT_EQ(line["videoWidth"].asInt(), kWidth);
    EXPECT_EQ(line["videoHeight"].asInt(), kHeight);
  }
}

// Key frames come periodically only when "keyFrameIntervalMs" asks for them; without it (0, the
// default) the first frame is the only one a call without losses sends.
TEST_F(PeerCallTest, PeriodicKeyFramesOnlyWithAConfiguredPeriod) {
  struct Case {
    const char* extra;
    const char* logged;
    bool periodic;
  } cases[] = {{"", "KeyFrameInterval = 0", false}, {",\"keyFrameIntervalMs\":500", "KeyFrameInterval = 500", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    testing_support::LogCapture log;
    ASSERT_TRUE(connect(true, engineConfig(c.extra)));
    ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 15000));
    EXPECT_TRUE(log.any(c.logged)) << log.all();
    const rora::CallStats* stats = caller_->peer.callStats();
    const int32_t keys = stats->encodedKeyFrames.load();
    if (c.periodic) {
      EXPECT_TRUE(waitUntil([&] { return stats->encodedKeyFrames.load() >= keys + 3; }, 10000))
          << stats->encodedKeyFrames.load() << " after " << keys;
    } else {
      waitUntil([] { return false; }, 3000);
      EXPECT_EQ(stats->encodedKeyFrames.load(), keys) << "key frames sent unasked";
      EXPECT_EQ(callee_->peer.partnerKeyFrameRequests(), 0);
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// The controller's key-frame request (its periodic key frames) reaches the encoder each time,
// however close together; only the peer's own requests are held to one a second.
TEST_F(PeerCallTest, ControllersKeyFrameRequestsAreNotSpaced) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 15000));
  rora::CallControllerCallback& slots = caller_->peer;
  const rora::CallStats* stats = caller_->peer.callStats();
  int32_t keys = stats->encodedKeyFrames.load();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    slots.requestKeyFrame();
    ASSERT_TRUE(waitUntil([&] { return stats->encodedKeyFrames.load() > keys; }, 5000));
    keys = stats->encodedKeyFrames.load();
  }
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

// Without periodic key frames, a partner that never got the first key frame asks for one and
// shows the video.
TEST_F(PeerCallTest, PartnerThatMissesTheFirstKeyFrameAsksForOne) {
  // Shared with the relay's thread, which may still call the hook after the test's body.
  struct Drops {
    std::mutex mutex;
    std::map<uint32_t, uint32_t> firstFrameOf;  // SSRC -> RTP time stamp of its first video frame
    std::atomic<int> dropped{0};
  };
  auto drops = std::make_shared<Drops>();
  relay_.setPacketHook([drops](const uint8_t* data, size_t length, int, const sockaddr_storage&, const TestRelay::SendFn&) {
    // Video RTP on its way to the relay: type 13, the 4-byte token, then the RTP packet.
    if (length < 5 + 12 || data[0] != 13) return false;
    const uint8_t* rtp = data + 5;
    if ((rtp[0] & 0x20) || (rtp[1] & 0x7f) == 101) return false;  // padding, early-call filler
    const uint32_t ts = uint32_t(rtp[4]) << 24 | uint32_t(rtp[5]) << 16 | uint32_t(rtp[6]) << 8 | rtp[7];
    const uint32_t ssrc = uint32_t(rtp[8]) << 24 | uint32_t(rtp[9]) << 16 | uint32_t(rtp[10]) << 8 | rtp[11];
    std::lock_guard<std::mutex> lock(drops->mutex);
    if (drops->firstFrameOf.emplace(ssrc, ts).first->second != ts) return false;
    ++drops->dropped;  // the first frame and every retransmission of it
    return true;
  });
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil(
      [&] { return caller_->peer.partnerFramesDecoded() >= 10 && callee_->peer.partnerFramesDecoded() >= 10; }, 20000))
      << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
  EXPECT_GT(drops->dropped.load(), 0);
  for (Side* side : {caller_.get(), callee_.get()}) {
    EXPECT_GE(side->peer.partnerKeyFrameRequests(), 1);
    EXPECT_GE(side->peer.callStats()->encodedKeyFrames.load(), 2);
  }
}

// A delta frame damaged on its way (the second half of a slice zeroed) is decoded all the same by
// the FFmpeg decoder ("h264Decoder" 1): the partner goes on showing pictures and asks for no key
// frame.
TEST_F(PeerCallTest, ADamagedVideoFrameBetweenGoodOnesIsShownNotRefused) {
  // In the clear, so that the relay can damage the payload without the SRTP check refusing it.
  std::string engine = engineConfig(",\"h264Decoder\":1");
  const std::string srtp = "\"srtpMode\":1";
  ASSERT_NE(engine.find(srtp), std::string::npos);
  engine.replace(engine.find(srtp), srtp.size(), "\"srtpMode\":0");
  constexpr uint32_t kCallerVideoSsrc = 11 * 2 + 1, kCalleeVideoSsrc = 22 * 2 + 1;
  // Shared with the relay's thread, which may still call the hook after the test's body.
  struct Damage {
    std::mutex mutex;
    bool calleeKnown = false;
    int calleeTcpIndex = -1;
    sockaddr_storage calleeAddress{};
    std::atomic<bool> on{false};
    std::atomic<int> frames{0};
    uint32_t lastTs = 0;
    int deltaFrames = 0;
  };
  auto damage = std::make_shared<Damage>();
  relay_.setPacketHook([damage](const uint8_t* data, size_t length, int tcpIndex, const sockaddr_storage& from,
                                const TestRelay::SendFn& send) {
    // Video RTP on its way to the relay: type 13, the 4-byte token, then the RTP packet.
    if (length < 5 + 12 || data[0] != 13) return false;
    const uint8_t* rtp = data + 5;
    const size_t rtpLength = length - 5;
    const uint32_t ssrc = uint32_t(rtp[8]) << 24 | uint32_t(rtp[9]) << 16 | uint32_t(rtp[10]) << 8 | rtp[11];
    std::lock_guard<std::mutex> lock(damage->mutex);
    if (ssrc == kCalleeVideoSsrc) {
      damage->calleeKnown = true;
      damage->calleeTcpIndex = tcpIndex;
      damage->calleeAddress = from;
      return false;
    }
    if (ssrc != kCallerVideoSsrc || !damage->on || !damage->calleeKnown || damage->frames >= 3) return false;
    if ((rtp[0] & 0x20) || (rtp[1] & 0x7f) == 101) return false;  // padding, early-call filler
    size_t header = 12 + 4 * (rtp[0] & 0x0f);
    if (rtp[0] & 0x10) {
      if (rtpLength < header + 4) return false;
      header += 4 + 4 * (size_t(rtp[header + 2]) << 8 | rtp[header + 3]);
    }
    if (rtpLength < header + 64) return false;
    const uint8_t* payload = rtp + header;
    const int nal = payload[0] & 0x1f;
    if ((nal == 28 ? payload[1] & 0x1f : nal) != 1) return false;  // a delta frame's slice only
    const uint32_t ts = uint32_t(rtp[4]) << 24 | uint32_t(rtp[5]) << 16 | uint32_t(rtp[6]) << 8 | rtp[7];
    if (ts == damage->lastTs || ++damage->deltaFrames % 10 != 0) return false;  // one packet of every tenth frame
    damage->lastTs = ts;
    // As the relay forwards it (type 14, no token), its second half zeroed.
    TestRelay::Bytes out;
    out.push_back(14);
    out.insert(out.end(), rtp, rtp + rtpLength);
    const size_t half = 1 + header + (rtpLength - header) / 2;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(half), out.end(), 0);
    send(damage->calleeTcpIndex, damage->calleeAddress, std::move(out), 0);
    ++damage->frames;
    return true;
  });
  ASSERT_TRUE(connect(true, engine, "{\"p2p\":0}"));  // through the relay only
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 20; }, 15000));
  waitUntil([] { return false; }, 1500);  // past the requests of the call's start
  const int64_t requests = callee_->peer.partnerKeyFrameRequests();
  const int64_t decoded = callee_->peer.partnerFramesDecoded();
  damage->on = true;
  ASSERT_TRUE(waitUntil([&] { return damage->frames.load() >= 3; }, 15000)) << damage->frames.load();
  waitUntil([] { return false; }, 1500);
  EXPECT_EQ(callee_->peer.partnerKeyFrameRequests(), requests);
  EXPECT_GE(callee_->peer.partnerFramesDecoded(), decoded + 30);
}

// The partner's video is received with the video session's receive timing, a minimum receiver
// delay of 100 ms (so a largest video delay of 10100 ms), not the encoder set-up's
// "minVideoDelayMs"; a session the caller makes again at the call start (its partner on the older
// congestion control) keeps it.
TEST_F(PeerCallTest, PartnerVideoTakesTheSessionsReceiverDelay) {
  for (const bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "session made again" : "session kept");
    calleeEngine_ = rebuilt ? engineConfig(",\"minVideoDelayMs\":150,\"gccMode\":0") : "";
    ASSERT_TRUE(connect(true, engineConfig(",\"minVideoDelayMs\":150")));
    ASSERT_TRUE(waitUntil(
        [&] { return caller_->peer.partnerFramesDecoded() >= 5 && callee_->peer.partnerFramesDecoded() >= 5; }, 15000))
        << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
    EXPECT_EQ(caller_->peer.partnerMaxVideoDelayMs(), 100 + 10000);
    EXPECT_EQ(callee_->peer.partnerMaxVideoDelayMs(), 100 + 10000);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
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

// Whether `n` more partner frames are decoded within the deadline (which a busy machine may need).
bool moreFramesDecoded(Side& side, int64_t n, int timeoutMs = 10000) {
  const int64_t before = side.peer.partnerFramesDecoded();
  return waitUntil([&] { return side.peer.partnerFramesDecoded() >= before + n; }, timeoutMs);
}

class PeerControlTest : public PeerCallTest {};

TEST_F(PeerControlTest, CameraOffStopsThePartnersVideoAndOnBringsItBack) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  caller_->peer.stopCapture(true);
  framesDuring(*callee_, 500);  // frames already on their way
  EXPECT_EQ(framesDuring(*callee_, 1000), 0);
  EXPECT_TRUE(moreFramesDecoded(*caller_, 6));  // the other direction goes on
  caller_->peer.stopCapture(false);
  EXPECT_TRUE(waitUntil([&] { return framesDuring(*callee_, 300) > 0; }, 5000));
}

// Lip sync follows the partner's camera: the partner's camera-off notice switches it off on this
// side, its camera-on notice switches it on again.
TEST_F(PeerControlTest, PartnerCameraOffSwitchesLipSyncOffAndOnSwitchesItBackOn) {
  ASSERT_TRUE(connect(true));
  rora::VideoRtpRtcp* session = callee_->peer.videoSession();
  ASSERT_NE(session, nullptr);
  ASSERT_NE(session->avSync(), nullptr);
  EXPECT_TRUE(session->avSync()->enabled());
  caller_->peer.stopCapture(true);
  ASSERT_TRUE(waitUntil([&] { return callee_->app.has("video8"); }, 5000)) << callee_->app.describe();
  EXPECT_TRUE(waitUntil([&] { return !session->avSync()->enabled(); }, 2000));
  caller_->peer.stopCapture(false);
  ASSERT_TRUE(waitUntil([&] { return callee_->app.has("video9"); }, 5000)) << callee_->app.describe();
  EXPECT_TRUE(waitUntil([&] { return session->avSync()->enabled(); }, 2000));
  EXPECT_TRUE(caller_->peer.videoSession()->avSync()->enabled());  // its own partner's camera stayed on
}

// The controller's note that the partner's video is too slow to show is only kept and answered:
// the partner's frames still reach the render stream and the application.
TEST_F(PeerControlTest, RenderPauseNoteKeepsThePartnersFramesComing) {
  ASSERT_TRUE(connect(true));
  rora::Peer& peer = callee_->peer;
  ASSERT_TRUE(waitUntil([&] { return peer.renderedFrames() >= 5; }, 10000));
  EXPECT_EQ(peer.setVideoRenderPaused(1), 0);
  const int64_t rendered = peer.renderedFrames();
  const int shown = callee_->app.frames.load();
  EXPECT_TRUE(waitUntil([&] { return peer.renderedFrames() >= rendered + 10 && callee_->app.frames >= shown + 10; },
                        10000))
      << peer.renderedFrames() - rendered << " " << callee_->app.frames - shown;
  EXPECT_EQ(peer.setVideoRenderPaused(0), 1);
  EXPECT_EQ(peer.exchangePartnerVideoFlag(0), 0);
}

std::string readAll(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// The partner's decoder follows the encoder switch: frames of the new codec arrive and decode
// at full quality, both ways; only H.264 and H.265 are accepted in a one-to-one call.
TEST_F(PeerControlTest, CodecChangeSwitchesThePartnersDecoderBothWays) {
  callerStatFile_ = tmp_.file("caller_stats.txt");
  // Video is not suspended at a low estimate here: a delay rise (a busy machine handling packets
  // late is one) cuts the estimate below the suspend threshold, and the suspended video waits for
  // the estimate to come back for longer than the waits for decoded frames.
  // The cameras loop: on a busy machine the test outlasts the file's 10 s.
  cricket::SetFileCameras({{y4m_, true}});
  struct Restore {
    ~Restore() { cricket::SetFileCameras({}); }
  } restore;
  cameraId_ = "video-file_0";
  ASSERT_TRUE(connect(true, engineConfig(",\"vieHevcEncEnable\":2,\"gccSuspendVideoLowBitrate\":false")));
  ASSERT_FALSE(caller_->peer.controller().isGccSVLR());
  ASSERT_FALSE(callee_->peer.controller().isGccSVLR());
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().isStatLogOpen(); }, 10000));
  ASSERT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);
  EXPECT_EQ(callee_->peer.decoderKind(), 0);  // OpenH264
  for (int refused : {int{rora::kCodecIdH264Layered}, int{rora::kCodecIdH264SimulcastOpenH264}, int{rora::kCodecIdNone}, 99}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(caller_->peer.changeCodec(refused), -28);
    EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);
  }
  // Decodes frames of the running codec: `kind` is the decoder that must be in use.
  auto decodesAtFullQuality = [&](int kind) {
    if (!waitUntil([&] { return callee_->peer.decoderKind() == kind; }, 10000)) return false;
    const int64_t from = callee_->peer.renderedFrames();
    if (!waitUntil([&] { return callee_->peer.renderedFrames() >= from + 15; }, 10000)) return false;
    return bestPatternPsnr(callee_->peer.lastPartnerFrame()) >= 30.0;
  };
  // The partner's decode state as the controller holds it, so that the periodic codec check,
  // which reads it there, agrees with each announcement.
  auto announce = [&](int state) {
    caller_->peer.controller().setPartnerHevcDecodeState(state);
    caller_->peer.onPartnerHevcDecodeState(state);
  };
  announce(1);
  EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH265);
  EXPECT_TRUE(decodesAtFullQuality(2)) << callee_->peer.decoderKind();  // FFmpeg H.265
  announce(2);
  EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);
  EXPECT_TRUE(decodesAtFullQuality(0)) << callee_->peer.decoderKind();
  // H.265 once per call: a later announcement does not switch again.
  announce(1);
  EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);
  // The other direction was untouched.
  EXPECT_EQ(callee_->peer.encoderCodec(), rora::kCodecIdH264);
  EXPECT_TRUE(moreFramesDecoded(*caller_, 6));
  // Every change, refused or done, is in the statistics file: result, codec, hardware, size.
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  const std::string stats = readAll(callerStatFile_);
  EXPECT_NE(stats.find("[34,\"-28 50 0 0\"]"), std::string::npos) << stats;
  EXPECT_NE(stats.find("[34,\"0 5 0 "), std::string::npos) << stats;
  EXPECT_NE(stats.find("[34,\"0 4 0 "), std::string::npos) << stats;
}

// Four profiles of four sizes, all below the call's bandwidth: the ladder's top is the current
// profile until a load report lowers the limit.
const char kFourSizes[] =
    ",\"bwProfiles\":[{\"id\":1,\"bitrate\":10,\"fps\":15,\"res\":240},{\"id\":2,\"bitrate\":20,\"fps\":15,\"res\":360},"
    "{\"id\":3,\"bitrate\":30,\"fps\":30,\"res\":480},{\"id\":4,\"bitrate\":40,\"fps\":30,\"res\":720}]";

TEST_F(PeerControlTest, LoadReportsMoveTheProfileLimitOncePerFiveSeconds) {
  callerStatFile_ = tmp_.file("caller_stats.txt");
  ASSERT_TRUE(connect(true, engineConfig(kFourSizes)));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(waitUntil([&] { return peer.controller().isStatLogOpen(); }, 10000));
  ASSERT_TRUE(peer.setBandwidthProfile(4));
  peer.controller().fillCallStatsNow();
  EXPECT_EQ(peer.currentResolution(), kHeight);
  EXPECT_EQ(peer.currentCodecType(), rora::kCodecIdH264);
  // The encoder is overloaded: one resolution step down, limited to "minBitrate" at least.
  EXPECT_EQ(peer.onEncoderUsageHigh(), 0);
  auto limit = [&] { return peer.videoSession()->profiles().limitProfile()->id; };
  EXPECT_EQ(limit(), 3);
  // The lower step is also the profile the session sends with from now on.
  ASSERT_NE(peer.videoSession(), nullptr);
  EXPECT_EQ(peer.videoSession()->profiles().currentProfile()->id, 3);
  // Within 5 s nothing moves, either way.
  EXPECT_EQ(peer.onPartnerDecoderUsageHigh(), -1);
  EXPECT_EQ(peer.onEncoderUsageLow(), -1);
  EXPECT_EQ(limit(), 3);
  waitUntil([] { return false; }, 5100);
  // The partner's decoder recovered: back to the top that "maxBitrate" reaches.
  EXPECT_EQ(peer.onPartnerDecoderUsageLow(), 2);
  EXPECT_EQ(limit(), 4);
  EXPECT_EQ(peer.videoSession()->profiles().currentProfile()->id, 4);  // at once, not vote by vote
  EXPECT_TRUE(moreFramesDecoded(*callee_, 1));
  peer.endCall(false);
  callee_->peer.endCall(false);
  const std::string stats = readAll(callerStatFile_);
  EXPECT_NE(stats.find("[58,\"0,3,300\"]"), std::string::npos) << stats;
  EXPECT_NE(stats.find("[58,\"3,4,1500\"]"), std::string::npos) << stats;
}

// The statistics path asks the codec type from its own thread while the call's end releases the
// video coding: the answer is the running encoder's codec, and H.264 once the coding is gone.
TEST_F(PeerControlTest, TheCodecTypeIsReadSafelyWhileTheCallEnds) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 5; }, 10000));
  rora::Peer& peer = caller_->peer;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, others{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (peer.currentCodecType() != rora::kCodecIdH264) ++others;
      ++reads;
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(waitUntil([&] { return reads.load() > 100; }, 10000));
  peer.endCall(false);
  EXPECT_EQ(peer.encoderCodec(), 0);  // the coding is gone
  const int before = reads.load();
  ASSERT_TRUE(waitUntil([&] { return reads.load() > before + 100; }, 10000));
  done = true;
  reader.join();
  EXPECT_EQ(others.load(), 0);
  EXPECT_EQ(peer.currentCodecType(), rora::kCodecIdH264);
  callee_->peer.endCall(false);
}

TEST_F(PeerControlTest, ScreenSharingReplacesTheCameraAndComesBack) {
  callerStatFile_ = tmp_.file("caller_stats.txt");
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(waitUntil([&] { return peer.controller().isStatLogOpen(); }, 10000));
  const webrtc::VideoCodec camera = peer.encoderSettings();
  auto partnerShows = [&](int w, int h) {
    return waitUntil([&] {
      webrtc::VideoFrame f = callee_->peer.lastPartnerFrame();
      return f.width() == w && f.height() == h;
    }, 10000);
  };
  peer.startShareScreen("main");
  EXPECT_TRUE(peer.sharingScreen());
  EXPECT_TRUE(peer.desktopCapturerRunning());
  webrtc::VideoCodec shared = peer.encoderSettings();
  EXPECT_EQ(shared.qpMin, 28u);
  EXPECT_EQ(shared.qpMax, 34u);
  EXPECT_STREQ(shared.encoderTune, "film+zerolatency+fastdecode");
  EXPECT_STREQ(shared.encoderPreset, "ultrafast");
  EXPECT_TRUE(partnerShows(kScreenWidth, kScreenHeight));
  // The captured size of the statistics, which the profile ladder reads, is the screen's.
  peer.controller().fillCallStatsNow();
  EXPECT_EQ(peer.currentResolution(), std::min(kScreenWidth, kScreenHeight));
  // A second start replaces the capturer; the stop then adds no time (the count is even).
  peer.startShareScreen("main");
  EXPECT_TRUE(peer.desktopCapturerRunning());
  EXPECT_EQ(peer.shareScreenTimes().size(), 2u);
  peer.stopShareScreen();
  EXPECT_FALSE(peer.sharingScreen());
  EXPECT_FALSE(peer.desktopCapturerRunning());
  EXPECT_EQ(peer.shareScreenTimes().size(), 2u);
  const webrtc::VideoCodec back = peer.encoderSettings();
  EXPECT_STREQ(back.encoderTune, camera.encoderTune);
  EXPECT_STREQ(back.encoderPreset, camera.encoderPreset);
  EXPECT_STREQ(back.encoderTune, "zerolatency");
  EXPECT_STREQ(back.encoderPreset, "veryfast");
  EXPECT_EQ(back.qpMin, camera.qpMin);
  EXPECT_EQ(back.qpMax, camera.qpMax);
  EXPECT_TRUE(partnerShows(kWidth, kHeight));
  EXPECT_GE(bestPatternPsnr(callee_->peer.lastPartnerFrame()), 30.0);
  // Each size the partner's decoder gave is told once per change.
  EXPECT_EQ(callee_->app.count("size" + std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "partner"), 1);
  EXPECT_EQ(callee_->app.count("size" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "partner"), 2);
  // The device events of the start and the stop reach the statistics file.
  peer.endCall(false);
  callee_->peer.endCall(false);
  const std::string stats = readAll(callerStatFile_);
  EXPECT_NE(stats.find("[54,"), std::string::npos) << stats;
  EXPECT_NE(stats.find("[55,"), std::string::npos) << stats;
}

TEST_F(PeerControlTest, SharingWhileTheCameraIsOffShowsTheScreenAndStopLeavesItOff) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  rora::Peer& peer = caller_->peer;
  peer.stopCapture(true);
  EXPECT_EQ(peer.controller().localVideoState(), 0);
  peer.startShareScreen("main");
  EXPECT_EQ(peer.controller().localVideoState(), 1);
  EXPECT_TRUE(waitUntil([&] { return callee_->peer.lastPartnerFrame().width() == kScreenWidth; }, 10000));
  // The sharer sees the screen it shares in its local view.
  EXPECT_GT(caller_->app.localShareFrames.load(), 0);
  EXPECT_EQ(caller_->app.localShareWidth.load(), kScreenWidth);
  EXPECT_EQ(caller_->app.localShareHeight.load(), kScreenHeight);
  // The camera is switched on and off while sharing: the partner hears nothing of it.
  peer.stopCapture(false);
  peer.stopCapture(true);
  EXPECT_EQ(peer.controller().localVideoState(), 1);
  peer.stopShareScreen();
  EXPECT_EQ(peer.controller().localVideoState(), 0);
  framesDuring(*callee_, 500);
  EXPECT_EQ(framesDuring(*callee_, 1000), 0);
  // The share counts from its start to its stop, and no longer once stopped.
  const std::vector<uint32_t> times = peer.shareScreenTimes();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(peer.getShareScreenDuration(), static_cast<int>((times[1] - times[0]) / 1000));
  // A call that ends while sharing releases the capture worker.
  peer.startShareScreen("main");
  ASSERT_TRUE(peer.desktopCapturerRunning());
  peer.endCall(false);
  EXPECT_FALSE(peer.desktopCapturerRunning());
  EXPECT_FALSE(peer.sharingScreen());
}

// While a screen is shared the partner sees only the screen: the camera switched off and on
// again, or switched on for the first time during the share, leaves the shared picture alone. The
// camera's video returns when the sharing stops. With and without the stopped camera's padding.
struct ShareCameraCase {
  const char* name;
  bool offBeforeTheShare;
  const char* engine;
};
void PrintTo(const ShareCameraCase& c, std::ostream* os) { *os << c.name; }
class PeerShareCameraTest : public PeerCallTest, public ::testing::WithParamInterface<ShareCameraCase> {};

TEST_P(PeerShareCameraTest, CameraBackOnDuringTheShareLeavesThePartnerOnTheScreen) {
  const bool offBeforeTheShare = GetParam().offBeforeTheShare;
  ASSERT_TRUE(connect(true, engineConfig(GetParam().engine)));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 10000));
  rora::Peer& peer = caller_->peer;
  if (offBeforeTheShare) peer.stopCapture(true);
  peer.startShareScreen("main");
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.lastPartnerFrame().width() == kScreenWidth; }, 10000));
  const std::string cameraSize = "size" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "partner";
  const int cameraSizes = callee_->app.count(cameraSize);
  if (!offBeforeTheShare) peer.stopCapture(true);
  peer.stopCapture(false);
  EXPECT_NE(peer.controller().localVideoState(), 0) << "the partner never heard the camera go off";
  // Two seconds of the partner's pictures, sampled every 100 ms: each one is the screen.
  const webrtc::VideoFrame picture = screenPicture();
  const int64_t decoded = callee_->peer.partnerFramesDecoded();
  int onScreen = 0;
  double worst = 99;
  for (int i = 0; i < 20; ++i) {
    waitUntil([] { return false; }, 100);
    const webrtc::VideoFrame f = callee_->peer.lastPartnerFrame();
    if (f.width() != kScreenWidth || f.height() != kScreenHeight) continue;
    ++onScreen;
    worst = std::min(worst, webrtc::test::FramePsnr(picture, f));
  }
  EXPECT_EQ(onScreen, 20);
  EXPECT_GE(worst, 30.0);
  EXPECT_GT(callee_->peer.partnerFramesDecoded(), decoded + 20) << callee_->peer.partnerFramesDecoded() - decoded;
  EXPECT_EQ(callee_->app.count(cameraSize), cameraSizes) << "a camera frame reached the partner";
  // The share ends: the camera's pattern follows.
  peer.stopShareScreen();
  const int64_t stopped = callee_->peer.partnerFramesDecoded();
  EXPECT_TRUE(waitUntil(
      [&] {
        return callee_->peer.lastPartnerFrame().width() == kWidth && callee_->peer.partnerFramesDecoded() > stopped + 10;
      },
      10000));
  EXPECT_GE(bestPatternPsnr(callee_->peer.lastPartnerFrame()), 30.0);
}

INSTANTIATE_TEST_SUITE_P(CameraState, PeerShareCameraTest,
                         ::testing::Values(ShareCameraCase{"OnBeforeTheShare", false, ""},
                                           ShareCameraCase{"OffBeforeTheShare", true, ""},
                                           ShareCameraCase{"OnBeforeTheShareNoPadding", false,
                                                           ",\"gccAudioPaddingRatio\":0"}),
                         [](const ::testing::TestParamInfo<ShareCameraCase>& p) { return std::string(p.param.name); });

TEST_F(PeerControlTest, NoScreenSharingInAnAudioCall) {
  ASSERT_TRUE(connect(false));
  caller_->peer.startShareScreen("main");
  EXPECT_FALSE(caller_->peer.sharingScreen());
  EXPECT_FALSE(caller_->peer.desktopCapturerRunning());
  EXPECT_TRUE(caller_->peer.shareScreenTimes().empty());
}

// The decoder's requests reach the partner at most once per "requestKeyFrameRateMs"; a decoder
// reset is written to the statistics file.
TEST_F(PeerControlTest, KeyFrameRequestsToThePartnerAreSpacedAndDecoderResetsRecorded) {
  callerStatFile_ = tmp_.file("caller_stats.txt");
  ASSERT_TRUE(connect(true, engineConfig(",\"requestKeyFrameRateMs\":1000")));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.partnerFramesDecoded() >= 10; }, 10000));
  rora::PeerCodingLink& coding = caller_->peer;
  waitUntil([] { return false; }, 1100);  // past any request of the call's start
  const int64_t before = caller_->peer.partnerKeyFrameRequests();
  for (int i = 0; i < 3; ++i) coding.requestKeyFrame();
  EXPECT_EQ(caller_->peer.partnerKeyFrameRequests(), before + 1);
  waitUntil([] { return false; }, 1050);
  coding.requestKeyFrame();
  EXPECT_EQ(caller_->peer.partnerKeyFrameRequests(), before + 2);
  // Encoded and decoded key frames are counted for the call's summary.
  EXPECT_GE(caller_->peer.callStats()->encodedKeyFrames.load(), 1);
  EXPECT_GE(caller_->peer.callStats()->decodedKeyFrames.load(), 1);
  caller_->peer.onDecoderReset(2, 1234);
  callee_->peer.onDecoderReset(2, 1234);  // no statistics file: nothing written
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  const std::string stats = readAll(callerStatFile_);
  EXPECT_NE(stats.find("[57,\"1234,2\"]"), std::string::npos) << stats;
  // The first partner frame shown is recorded once.
  const size_t shown = stats.find("[64,\"1\"]");
  EXPECT_NE(shown, std::string::npos) << stats;
  EXPECT_EQ(stats.find("[64,\"1\"]", shown + 1), std::string::npos) << stats;
}

// Each file microphone records 100 blocks a second and the block rate is engine-wide, so the two
// peers of this program make about 200: with a threshold well above that the media check counts
// the recorder slow and asks for one device reset ("maxResetDeviceBySlow"). The speakers take no
// blocks (a playout rate of 0 is not slow): a speaker that started a second before the
// microphone would otherwise reach its count first and take the one reset.
TEST_F(PeerControlTest, MediaCheckReportsASlowRecorderOnceItsCountIsReached) {
  webrtc::FileAudioEnvironment::instance().setPlayoutStalled(true);
  // The block rates are the process's: both peers' microphones count, and a busy machine delivers
  // late blocks in bursts. A threshold above any such rate makes every second with blocks slow.
  ASSERT_TRUE(connect(false, engineConfig(",\"slowFpsThreshold\":1000000,\"numSlowTimes\":2,\"minDurCheckSlow\":0,"
                                           "\"maxResetDeviceBySlow\":1,\"checkFpsToRestartAudio\":0")));
  ASSERT_TRUE(caller_->app.waitFor("error-30", 25000));
  waitUntil([] { return false; }, 3000);
  EXPECT_EQ(caller_->app.count("error-30"), 1);
  EXPECT_EQ(caller_->app.count("error-31"), 0);
}

// A microphone that stops delivering is reported once a call ("timeCheckNoRecord"), also while it
// is muted: the mute hides its silence, not its stop.
TEST_F(PeerControlTest, MediaCheckReportsAStoppedMicrophoneOnceEvenWhileMuted) {
  ASSERT_TRUE(connect(false, engineConfig(",\"timeCheckNoRecord\":1000")));
  caller_->peer.mute(true);
  webrtc::FileAudioEnvironment::instance().setRecordStalled(true);
  EXPECT_TRUE(caller_->app.waitFor("audio7", 25000));
  waitUntil([] { return false; }, 3000);
  EXPECT_EQ(caller_->app.count("audio7"), 1);
  webrtc::FileAudioEnvironment::instance().setRecordStalled(false);
}

// The tone keeps the microphone level steady: inside the band it is reported as low each
// "lowMicTime" checks; levels that spread wider than "lowMicDelta" end the check for the call.
TEST_F(PeerControlTest, MediaCheckReportsASteadyLowMicrophoneLevel) {
  struct Case {
    const char* name;
    int delta;
    bool reported;
  };
  for (const Case& c : {Case{"steady", 1000000, true}, Case{"spread", -1, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(connect(false, engineConfig(",\"lowMicTime\":2,\"lowMicPercent\":100,\"lowMicMinLvl\":1,"
                                             "\"lowMicMaxLvl\":1000000,\"lowMicDelta\":" + std::to_string(c.delta))));
    ASSERT_TRUE(waitUntil([&] { return speaker_.loudBlocks(0, nullptr) >= 10; }, 10000));
    if (c.reported) {
      ASSERT_TRUE(caller_->app.waitFor("audio14", 10000));
      // The counts start again: the next full window reports once more.
      EXPECT_TRUE(waitUntil([&] { return caller_->app.count("audio14") >= 2; }, 6000));
    } else {
      waitUntil([] { return false; }, 6000);
      EXPECT_EQ(caller_->app.count("audio14"), 0);
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// The controller hands the statistics line to the application once per tick; the media check
// adds none.
TEST_F(PeerControlTest, OneStatisticsLinePerSecond) {
  ASSERT_TRUE(connect(false));
  waitUntil([] { return false; }, 1000);
  const int before = caller_->app.statsJson.load();
  waitUntil([] { return false; }, 4000);
  const int lines = caller_->app.statsJson.load() - before;
  EXPECT_GE(lines, 3);
  EXPECT_LE(lines, 5);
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
  // Every packet of the stranger, control or media, is refused by the peer's source check before
  // it reaches the controller or a session. Only the refusals count: the caller also drops packets
  // of its own relay that it cannot read, at any time. Each packet is counted before the next is
  // sent, so a late count never lands on the next case.
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t cmd;
  } cases[] = {{"request", rora::kYRTPRequest, 0},
               {"response", rora::kYRTPResponse, 0},
               {"direct binding", rora::kYRTPDirect, rora::kDirectBindingRequest},
               {"audio rtp", rora::kYRTPAudioRtpRecv, 0},
               {"audio rtcp", rora::kYRTPAudioRtcp, 0},
               {"video rtp", rora::kYRTPVideoRtpRecv, 0},
               {"video rtcp", rora::kYRTPVideoRtcp, 0},
               {"direct audio", rora::kYRTPDirect, rora::kDirectAudioRtp}};
  // The stranger is on an address of its own: a binding request from any port of the partner's
  // address (127.0.0.1 here) is the partner's through a NAT.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(0x7f000002);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof(own)), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = [&] { return caller_->peer.refusedSourcePackets(); };
    const int64_t before = refused();
    const std::vector<uint8_t> bytes = spoofed(c.type, c.cmd);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes[0], c.type);
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
              static_cast<ssize_t>(bytes.size()));
    // A stall bound: the count is exact.
    EXPECT_TRUE(waitUntil([&] { return refused() > before; }, 5000));
    EXPECT_EQ(refused(), before + 1);
  }
  ::close(fd);
  EXPECT_TRUE(caller_->peer.isCallConfirmed());
  const size_t from = speaker_.size();
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 20; }, 5000));
}

// The UDP ports of this process's sockets, from the kernel's socket tables.
std::set<int> udpPortsOfThisProcess() {
  std::set<std::string> inodes;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char link[64] = {0};
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(path.c_str(), link, sizeof(link) - 1);
      if (n > 9 && std::strncmp(link, "socket:[", 8) == 0) inodes.insert(std::string(link + 8, link + n - 1));
    }
    closedir(d);
  }
  std::set<int> ports;
  for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos || !inodes.count(inode)) continue;
      ports.insert(static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
  }
  return ports;
}

// A stranger's datagrams that reach the call's new sockets while the call is still being set up
// find the receive queues already in place (the I/O thread reads them from its first datagram on);
// the call is placed as usual.
TEST_F(PeerCallTest, DatagramsArrivingWhileTheCallIsSetUpFindTheQueuesInPlace) {
  const std::set<int> before = udpPortsOfThisProcess();
  std::atomic<bool> flooding{true};
  std::atomic<int> sent{0};
  std::thread stranger([&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const std::vector<uint8_t> media = spoofed(rora::kYRTPAudioRtpRecv, 0);
    const std::vector<uint8_t> control = spoofed(rora::kYRTPRequest, 0);
    while (flooding) {
      for (const int port : udpPortsOfThisProcess()) {
        if (before.count(port)) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (const auto* bytes : {&media, &control})
          ::sendto(fd, bytes->data(), bytes->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        ++sent;
      }
    }
    ::close(fd);
  });
  Side side(y4m_);
  rora::PeerCallInfo info = callInfo(true, true, engineConfig(), "");
  const bool placed = side.peer.makeCall(&info, &side.app, "[" + relay_.serverJson() + "]");
  const bool init = placed && side.app.waitFor("init", 10000);
  flooding = false;
  stranger.join();
  ASSERT_TRUE(placed);
  EXPECT_TRUE(init) << side.app.describe();
  EXPECT_GT(sent.load(), 0);
  side.peer.endCall(false);
}

// A stranger who floods the call's port gets its refused control packets and its malformed media
// logged once, then at most once a second with a count: every refusal is counted, few are written.
TEST_F(PeerControlTest, AStrangersFloodIsLoggedOnceASecondPerKind) {
  ASSERT_TRUE(connect(false));
  const int port = caller_->peer.localPort();
  ASSERT_GT(port, 0);
  testing_support::LogCapture log;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in own{};
  socklen_t ownLength = sizeof(own);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength), 0);
  const std::string stranger = "unknown source 127.0.0.1:" + std::to_string(ntohs(own.sin_port));
  const std::vector<uint8_t> control = spoofed(rora::kYRTPRequest, 0);
  const std::vector<uint8_t> malformed = {rora::kYRTPAudioRtcp, 0, 0, 0};  // no room for its token
  const int64_t refusedBefore = caller_->peer.refusedSourcePackets();
  const int64_t malformedBefore = caller_->peer.malformedPackets();
  // Twenty of each at a time, the next once the peer has counted them: within the socket buffer
  // however slowly the peer reads (a slow reader would otherwise lose the rest in the kernel).
  int64_t sent = 0;
  auto burst = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(::send(fd, control.data(), control.size(), 0), static_cast<ssize_t>(control.size()));
      ASSERT_EQ(::send(fd, malformed.data(), malformed.size(), 0), static_cast<ssize_t>(malformed.size()));
      ++sent;
      if (sent % 20 == 0) {
        ASSERT_TRUE(waitUntil([&] {
          return caller_->peer.refusedSourcePackets() >= refusedBefore + sent &&
                 caller_->peer.malformedPackets() >= malformedBefore + sent;
        }, 10000)) << "counted after " << sent;
      }
    }
  };
  const auto start = std::chrono::steady_clock::now();
  burst(200);
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.refusedSourcePackets() >= refusedBefore + 200; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.malformedPackets() >= malformedBefore + 200; }, 10000));
  const int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  const testing_support::RefusalLines control1 = testing_support::refusalLines(log, stranger);
  const testing_support::RefusalLines malformed1 = testing_support::refusalLines(log, "Fail to deserialize RORA rtcp packet:4");
  EXPECT_GE(control1.lines, 1);
  EXPECT_LE(control1.lines, 1 + seconds);
  EXPECT_GE(malformed1.lines, 1);
  EXPECT_LE(malformed1.lines, 1 + seconds);
  // A second later one more of each writes a line that counts those left out.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  burst(1);
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.refusedSourcePackets() >= refusedBefore + 201; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.malformedPackets() >= malformedBefore + 201; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return testing_support::refusalLines(log, stranger).accounted == 201; }, 5000))
      << testing_support::refusalLines(log, stranger).accounted << "\n" << log.all();
  EXPECT_EQ(testing_support::refusalLines(log, "Fail to deserialize RORA rtcp packet:4").accounted,
            caller_->peer.malformedPackets() - malformedBefore);
  ::close(fd);
  EXPECT_TRUE(caller_->peer.isCallConfirmed());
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

// The caller's relay connection is closed by a bad frame length and reopened: a request the relay
// sends on the new connection still reaches the caller's controller.
TEST_F(PeerTcpTest, RelayRequestsOnAReopenedConnectionReachTheController) {
  TestRelay tcp;
  relay_.dropNext(TestRelay::Kind::Init, -1);
  // Shared with the relay's thread, which may still call the hook after the test's body.
  struct Caller {
    std::atomic<int32_t> token{0};
    std::atomic<int> tcpIndex{-1};
    std::mutex mutex;
    sockaddr_storage address{};
  };
  auto caller = std::make_shared<Caller>();
  tcp.setPacketHook([caller](const uint8_t* data, size_t length, int tcpIndex, const sockaddr_storage& from,
                             const TestRelay::SendFn&) {
    TestRelay::Packet p;
    if (tcpIndex < 0 || caller->token == 0 || !TestRelay::decode(data, length, p) || p.token != caller->token)
      return false;
    std::lock_guard<std::mutex> lock(caller->mutex);
    caller->tcpIndex = tcpIndex;
    caller->address = from;
    return false;
  });
  const std::string engine =
      engineConfig(",\"tcpServers\":\"[{\\\"rtp\\\":\\\"" + tcp.tcpAddress() + "\\\"}]\"");
  ASSERT_TRUE(connect(true, engine, "{\"p2p\":0}"));
  ASSERT_TRUE(caller_->peer.controller().isTcpTransport());
  caller->token = caller_->peer.controller().currentServer().token;
  ASSERT_NE(caller->token, 0);
  ASSERT_TRUE(waitUntil([&] { return caller->tcpIndex >= 0; }, 5000));
  // Sent outside the lock: the relay calls the hook with its own lock held.
  const auto callerAddress = [&] {
    std::lock_guard<std::mutex> lock(caller->mutex);
    return caller->address;
  };
  // The partner's video state as the relay passes it on: a relayed request of that sub-command.
  const auto sendVideoState = [&](uint8_t subCmd, int seq) {
    auto request = rora::YRTPPacket::create();
    request->setP2pRequest(22, caller->token, subCmd, seq, std::string(4, '\0'));
    TestRelay::Bytes bytes(1500);
    const int32_t n = request->serializeTo(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_GT(n, 0);
    bytes.resize(static_cast<size_t>(n));
    tcp.sendLater(caller->tcpIndex, callerAddress(), bytes, 0);
  };
  sendVideoState(9, 1);
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().partnerVideoState() == 2; }, 5000));

  // A frame of length 4 (no packet) is out of bounds: the caller closes the connection and reconnects.
  const int first = caller->tcpIndex;
  tcp.sendLater(first, callerAddress(), TestRelay::Bytes(), 0);
  ASSERT_TRUE(waitUntil([&] { return caller->tcpIndex != first; }, 15000));
  sendVideoState(8, 2);
  EXPECT_TRUE(waitUntil([&] { return caller_->peer.controller().partnerVideoState() == 0; }, 5000));
}

// The caller's ping of its server cycle, as the relay passes it on, is answered with a pong on the
// link it came on; the relay takes the pong to the caller, whose cycle counts it. Over TCP the
// pong goes on the relay connection whatever the connection reports as its remote address (none
// once it was reopened).
TEST_F(PeerTcpTest, RelayedPingIsAnsweredOnTheLinkItCameOn) {
  struct Case {
    const char* name;
    bool tcp;
    bool reopened;
  };
  for (const Case& k : {Case{"udp", false, false}, Case{"tcp", true, false}, Case{"tcp reopened", true, true}}) {
    SCOPED_TRACE(k.name);
    relay_.clearScript();
    TestRelay tcp;
    TestRelay& relay = k.tcp ? tcp : relay_;
    // Shared with the relay's thread, which may still call the hook after the case's body.
    struct Callee {
      std::atomic<int32_t> token{0};
      std::atomic<bool> seen{false};
      std::atomic<int> tcpIndex{-1};
      std::mutex mutex;
      sockaddr_storage address{};
    };
    auto callee = std::make_shared<Callee>();
    relay.setPacketHook([callee](const uint8_t* data, size_t length, int tcpIndex, const sockaddr_storage& from,
                                 const TestRelay::SendFn&) {
      TestRelay::Packet p;
      if (callee->token == 0 || !TestRelay::decode(data, length, p) || p.token != callee->token) return false;
      std::lock_guard<std::mutex> lock(callee->mutex);
      callee->tcpIndex = tcpIndex;
      callee->address = from;
      callee->seen = true;
      return false;
    });
    std::string engine = engineConfig();
    if (k.tcp) {
      relay_.dropNext(TestRelay::Kind::Init, -1);
      engine = engineConfig(",\"tcpServers\":\"[{\\\"rtp\\\":\\\"" + tcp.tcpAddress() + "\\\"}]\"");
    }
    ASSERT_TRUE(connect(false, engine, "{\"p2p\":0}"));
    ASSERT_EQ(callee_->peer.controller().isTcpTransport(), k.tcp);
    callee->token = callee_->peer.controller().currentServer().token;
    ASSERT_NE(callee->token, 0);
    ASSERT_TRUE(waitUntil([&] { return callee->seen.load(); }, 5000));
    ASSERT_EQ(callee->tcpIndex >= 0, k.tcp);
    const auto calleeAddress = [&] {
      std::lock_guard<std::mutex> lock(callee->mutex);
      return callee->address;
    };
    if (k.reopened) {
      // A frame of length 4 (no packet) is out of bounds: the callee closes the connection and reconnects.
      const int first = callee->tcpIndex;
      tcp.sendLater(first, calleeAddress(), TestRelay::Bytes(), 0);
      ASSERT_TRUE(waitUntil([&] { return callee->tcpIndex != first; }, 15000));
    }

    const int seq = caller_->peer.controller().curSeq();
    auto ping = rora::YRTPPacket::create();
    ping->setP2pRequest(11, caller_->peer.controller().currentServer().token, 11, seq, "");
    TestRelay::Bytes bytes(1500);
    const int32_t n = ping->serializeTo(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_GT(n, 0);
    bytes.resize(static_cast<size_t>(n));
    relay.sendLater(callee->tcpIndex, calleeAddress(), bytes, 0);

    const auto pongs = [&] {
      std::vector<TestRelay::Packet> out;
      for (const TestRelay::Packet& p : relay.received(TestRelay::Kind::Relayed))
        if (p.subCmd == 16) out.push_back(p);
      return out;
    };
    if (waitUntil([&] { return !pongs().empty(); }, 5000)) {
      const TestRelay::Packet pong = pongs()[0];
      EXPECT_EQ(pong.tcp, k.tcp);
      EXPECT_EQ(pong.token, callee->token.load());
      EXPECT_EQ(pong.seq, seq);
      // The relay passed the pong on: the caller's cycle took it as its answer.
      EXPECT_TRUE(waitUntil([&] { return caller_->peer.controller().curSeq() == seq + 1; }, 5000));
    } else {
      ADD_FAILURE() << "the relay got no pong";
    }
    relay.setPacketHook(nullptr);
    caller_.reset();
    callee_.reset();
  }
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

// A NAT in front of the caller that gives its direct path a port of its own: what the caller
// sends to `front` leaves from `back` to the callee's socket, and what the callee sends to `back`
// reaches the caller from `front`. The caller's own announced address (`announced`, a socket
// nobody reads) takes no packet the caller did not ask for, as a NAT's mapping toward the relay.
class PortChangingNat {
 public:
  PortChangingNat() {
    for (int* fd : {&front_, &back_}) {
      *fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    thread_ = std::thread([this] { run(); });
  }
  ~PortChangingNat() {
    stop_ = true;
    thread_.join();
    ::close(front_);
    ::close(back_);
  }
  int frontPort() const { return portOf(front_); }
  int backPort() const { return portOf(back_); }
  void setTarget(int port) { target_ = port; }
  int64_t toCallee() const { return toCallee_; }
  int64_t toCaller() const { return toCaller_; }
  // The "p2p" member of `extendData` replaced by one candidate.
  static std::string announce(const std::string& extendData, int port) {
    Json::Value v = parseJson(extendData);
    Json::Value c;
    c["type"] = 1;
    c["port"] = port;
    c["ip"] = "127.0.0.1";
    v["p2p"] = Json::Value(Json::arrayValue);
    v["p2p"].append(c);
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
  }

 private:
  static int portOf(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
  }
  void run() {
    sockaddr_in caller{};
    bool callerKnown = false;
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::recvfrom(front_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0 && target_ > 0) {
          caller = from;
          callerKnown = true;
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(static_cast<uint16_t>(target_.load()));
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          if (::sendto(back_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == n)
            ++toCallee_;
        }
      }
      length = sizeof(from);
      if (fds[1].revents & POLLIN) {
        const ssize_t n = ::recvfrom(back_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Only the callee's answers pass, and only once the caller has sent.
        if (n > 0 && callerKnown && ntohs(from.sin_port) == target_ &&
            ::sendto(front_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&caller), sizeof(caller)) == n)
          ++toCaller_;
      }
    }
  }

  int front_ = -1, back_ = -1;
  std::atomic<int> target_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> toCallee_{0}, toCaller_{0};
  std::thread thread_;
};

// The caller's NAT changes the port of its direct path: the callee sees the caller's binding
// requests from another port of the address the caller announced, answers them, and the direct
// path forms through the NAT, with the callee sending to the port it saw.
TEST_F(PeerDirectPathTest, PartnerSeenFromAnotherPortGetsTheDirectPath) {
  PortChangingNat nat;
  testing_support::UdpPeer announced("127.0.0.1");
  ASSERT_TRUE(announced.ok());
  const int mapped = announced.port();
  editOffer_ = [mapped](const std::string& text) { return PortChangingNat::announce(text, mapped); };
  editAnswer_ = [this, &nat](const std::string& text) {
    nat.setTarget(callee_->peer.localPort());
    return PortChangingNat::announce(text, nat.frontPort());
  };
  ASSERT_TRUE(connect(false));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().isP2pActive() && callee_->peer.controller().isP2pActive(); },
                        15000))
      << "states " << caller_->peer.controller().p2pState() << " " << callee_->peer.controller().p2pState()
      << ", through the NAT " << nat.toCallee() << " and " << nat.toCaller() << " datagrams, refused by the callee "
      << callee_->peer.refusedSourcePackets();
  EXPECT_EQ(caller_->peer.controller().getP2pAddress(), "127.0.0.1");
  EXPECT_EQ(caller_->peer.controller().getP2pPort(), nat.frontPort());
  EXPECT_EQ(callee_->peer.controller().getP2pAddress(), "127.0.0.1");
  EXPECT_EQ(callee_->peer.controller().getP2pPort(), nat.backPort());
  waitUntil([] { return false; }, 300);
  const int relayed = relay_.count(TestRelay::Kind::Media);
  const int64_t through[2] = {nat.toCallee(), nat.toCaller()};
  const size_t from = speaker_.size();
  ASSERT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 100; }, 10000));
  // The media go through the NAT both ways, not through the relay.
  EXPECT_LT(relay_.count(TestRelay::Kind::Media) - relayed, 10);
  EXPECT_GT(nat.toCallee() - through[0], 50);
  EXPECT_GT(nat.toCaller() - through[1], 50);
  // Past the binding exchange, another port of the partner's address is no longer the partner.
  const int64_t refused = callee_->peer.refusedSourcePackets();
  auto stop = rora::YRTPPacket::create();
  stop->setDirectControl5(true, static_cast<int32_t>(callee_->peer.controller().getCallId()), 2, 0);
  std::vector<uint8_t> bytes(1500);
  bytes.resize(static_cast<size_t>(std::max(0, stop->serializeTo(bytes.data(), 1500))));
  ASSERT_TRUE(announced.sendTo("127.0.0.1", callee_->peer.localPort(), bytes));
  EXPECT_TRUE(waitUntil([&] { return callee_->peer.refusedSourcePackets() == refused + 1; }, 2000));
  EXPECT_TRUE(callee_->peer.controller().isP2pActive());
}

}  // namespace
}  // namespace peer_test

namespace peer_test {
namespace {

using testing_support::waitUntil;

TEST_F(PeerCallTest, AudioQualityEstimateOfThePlayedAudioReachesTheStatistics) {
  ASSERT_TRUE(connect(false, engineConfig(",\"audQualityEst\":true")));
  // One scored block is 20 s of played audio. The call's summary samples under the controller's
  // sampling lock; it is asked once per reported statistics period.
  std::string seen;
  Json::Value summary;
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string line = callee_->app.lastStats();
        if (line.empty() || line == seen) return false;
        seen = line;
        summary = parseJson(callee_->peer.getCallSummary(0, 0, "{}"));
        return summary["AQDur"].asInt() > 0;
      },
      30000))
      << summary.toStyledString();
  EXPECT_EQ(summary["AudQualityEst"].asInt(), 1);
  EXPECT_GE(summary["AQMOS"].asDouble(), 1.0);
  EXPECT_GE(summary["AQDur"].asInt(), 20);
}

TEST_F(PeerCallTest, WithoutTheSwitchNoAudioQualityIsEstimated) {
  ASSERT_TRUE(connect(false));
  // The controller's sampler has run (a statistics line was reported); nothing scored the audio.
  ASSERT_TRUE(waitUntil([&] { return !callee_->app.lastStats().empty(); }, 5000));
  EXPECT_FALSE(parseJson(callee_->peer.getCallSummary(0, 0, "{}")).isMember("AQDur"));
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
  writeY4m(y4m_, 20 * 30);  // the camera file plays once: 20 s outlast a slow set-up and the 9 s
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  waitUntil([] { return false; }, 7000);
  const int64_t frames = callee_->peer.partnerFramesDecoded();
  const int rendered = callee_->app.frames.load();
  const size_t from = speaker_.size();
  waitUntil([] { return false; }, 2000);
  EXPECT_GT(callee_->peer.partnerFramesDecoded() - frames, 20);
  EXPECT_GT(callee_->app.frames.load() - rendered, 20);
  EXPECT_GT(speaker_.loudBlocks(from, nullptr), 50);  // of about 200 blocks in the 2 s
  for (Side* side : {caller_.get(), callee_.get()}) {
    EXPECT_FALSE(side->app.has("audio20"));  // lost connection
    EXPECT_FALSE(side->app.has("audio8"));   // poor signal, speaker muted
    EXPECT_FALSE(side->app.has("video12"));  // partner video not rendered
    // The controller's own samples (its thread alone moves the rate window; a sample taken here
    // beside it could measure a torn window) show the rates it rates the link by.
    rora::MediaStats m;
    EXPECT_TRUE(waitUntil(
        [&] {
          m = side->peer.controller().sampledMedia();
          return m.audioPacketPerSec > 20 && m.videoPacketPerSec > 10 && m.inputVideoBw > 128 * 50;
        },
        10000))
        << m.audioPacketPerSec << " " << m.videoPacketPerSec << " " << m.inputVideoBw;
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
