// The video session's receive path, NACK control, RTCP activity, packetization modes and header
// extensions, over the real module and congestion controller.
#include <gtest/gtest.h>

#include <set>

#include "tests/rora/media_session/rtp_bytes.h"
#include "tests/rora/media_session/session_pair.h"
#include "tests/support/log_capture.h"
#include "tests/support/rtp/rtp_traffic.h"

namespace media_test {
namespace {

class VideoSessionTest : public ::testing::Test {
 protected:
  // One video packet into B's session.
  void receive(uint16_t seq, uint8_t pt, uint32_t ssrc = 0x1234, uint32_t timestamp = 9000) {
    auto packet = yrtp(rtpPacket(seq, timestamp, pt, ssrc, std::vector<uint8_t>(100, 0x41)), rora::kYRTPVideoRtpRecv);
    webrtc::RTPHeader header;
    pair_.b().video().incomingRtpPacket(rora::PacketTime(pair_.sim().NowUs(), 0), packet.get(), &header);
  }
  SessionPair pair_{{.mode = 1}};
};

TEST_F(VideoSessionTest, RemoteSsrcComesFromTheFirstPacketOnly) {
  receive(1, 100, 0x1111);
  receive(2, 100, 0x2222);
  EXPECT_EQ(pair_.b().video().remoteSsrc(), 0x1111u);
  EXPECT_EQ(pair_.b().videoModule().RemoteSSRC(), 0x1111u);
}

TEST_F(VideoSessionTest, PacketWithABrokenHeaderIsDropped) {
  testing_support::LogCapture log;
  auto broken = yrtp({0x80, 0x64, 0x00}, rora::kYRTPVideoRtpRecv);
  webrtc::RTPHeader header;
  pair_.b().video().incomingRtpPacket(rora::PacketTime(pair_.sim().NowUs(), 0), broken.get(), &header);
  EXPECT_TRUE(log.any("Invalid RTP packet !!!"));
  EXPECT_TRUE(pair_.b().videoPackets.empty());  // never offered to the owner or the receiver
  EXPECT_EQ(pair_.b().video().remoteSsrc(), 0u);
  EXPECT_TRUE(pair_.b().video().receiveStatistics()->GetActiveStatisticians().empty());
  receive(1, 100);
  EXPECT_EQ(pair_.b().videoPackets.size(), 1u);
}

TEST_F(VideoSessionTest, SuspendedMarkerSwitchesNackOffAfter200Ms) {
  testing_support::LogCapture log;
  uint16_t seq = 1;
  receive(seq++, 101);
  pair_.sim().RunFor(199);
  receive(seq++, 101);
  EXPECT_TRUE(pair_.b().video().nackEnabled());
  pair_.sim().RunFor(1);
  receive(seq++, 101);
  EXPECT_FALSE(pair_.b().video().nackEnabled());
  uint16_t missing[] = {3, 4};
  EXPECT_FALSE(pair_.b().video().sendNack(missing, 2));
  EXPECT_FALSE(log.any("Re-enable video NACK"));
  receive(seq++, 100);
  EXPECT_TRUE(pair_.b().video().nackEnabled());
  EXPECT_TRUE(log.any("Re-enable video NACK"));
}

TEST_F(VideoSessionTest, ReceiverReportsCountAsActivityByTheirRtt) {
  struct Case {
    int64_t rttMs;
    bool legacy;
    bool activity;
  };
  const Case cases[] = {{0, false, false}, {1, false, true},     {9999, false, true},
                        {10000, false, false}, {0, true, true}, {10000, true, true}};
  rora::VideoRtpRtcp& video = pair_.b().video();
  for (const Case& c : cases) {
    pair_.sim().RunFor(100);
    const int64_t before = video.lastRtcpActivityMs();
    video.setLegacyPartner(c.legacy);
    video.OnRtcpReceiverReport({}, c.rttMs, pair_.sim().NowMs());
    EXPECT_EQ(video.lastRtcpActivityMs() != before, c.activity) << c.rttMs << (c.legacy ? " legacy" : "");
  }
}

TEST_F(VideoSessionTest, ReportSummaryOnlyFromTheBlockAboutOurStream) {
  rora::VideoRtpRtcp& video = pair_.b().video();
  receive(1, 100, 0x5555);  // remote SSRC
  webrtc::RTCPReportBlock other;
  other.remoteSSRC = 0x9999;
  other.sourceSSRC = video.localSsrc();
  other.fractionLost = 7;
  video.OnRtcpReceiverReport({other}, 40, pair_.sim().NowMs());
  EXPECT_EQ(video.lastReport().fractionLost, 0u);
  webrtc::RTCPReportBlock ours = other;
  ours.remoteSSRC = 0x5555;
  ours.jitter = 900;
  ours.cumulativeLost = 3;
  video.OnRtcpReceiverReport({other, ours}, 40, pair_.sim().NowMs());
  const rora::RtcpReportSummary summary = video.lastReport();
  EXPECT_EQ(summary.fractionLost, 7u);
  EXPECT_EQ(summary.jitter, 10u);  // 90 kHz units to ms
  EXPECT_EQ(summary.cumulativeLost, 3);
  EXPECT_EQ(summary.rttMs, 40);
}

TEST_F(VideoSessionTest, PacketizationModes) {
  testing_support::LogCapture log;
  const std::pair<int, int> cases[] = {{0, 2}, {5, 2}, {2, 2}, {3, 3}, {4, 4}, {1, 1}};
  for (const auto& c : cases) {
    pair_.b().video().setPacketizationMode(c.first);
    EXPECT_EQ(pair_.b().video().packetizationMode(), c.second) << c.first;
  }
  EXPECT_EQ(log.count("Use YRTP packetization mode"), 1);
}

TEST_F(VideoSessionTest, SendPayloadRefusedByTheModuleIsReportedAsFailed) {
  testing_support::LogCapture log;
  webrtc::VideoCodec codec;
  std::snprintf(codec.plName, sizeof(codec.plName), "%s", "H265");
  codec.plType = 100;  // H264 already holds it
  EXPECT_FALSE(pair_.b().video().registerPayload(codec));
  EXPECT_TRUE(log.any("Fail to register send payload for rtp_rtcp module:"));
}

// The one-byte extension ids of an RTP packet.
std::set<int> extensionIds(const std::vector<uint8_t>& p) {
  std::set<int> ids;
  if (p.size() < 12 || !(p[0] & 0x10)) return ids;
  size_t pos = 12 + 4 * (p[0] & 0x0F);
  if (pos + 4 > p.size() || p[pos] != 0xBE || p[pos + 1] != 0xDE) return ids;
  const size_t end = pos + 4 + 4 * ((p[pos + 2] << 8) | p[pos + 3]);
  for (pos += 4; pos < end && pos < p.size();) {
    if (p[pos] == 0) {
      ++pos;
      continue;
    }
    ids.insert(p[pos] >> 4);
    pos += 2 + (p[pos] & 0x0F);
  }
  return ids;
}

TEST(VideoSessionExtensionsTest, GroupExtensionsByCallTypeAndMode) {
  struct Case {
    int callType;
    int mode;
    std::set<int> ids;
  };
  const Case cases[] = {{0, 0, {}}, {0, 1, {5}}, {1, 1, {5, 13, 14}}, {2, 1, {5, 12, 13}}, {2, 2, {3, 5, 12, 13}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("call type " + std::to_string(c.callType) + ", mode " + std::to_string(c.mode));
    netsim::Simulation sim;
    rora::resetClockBase();
    sim.RunFor(1000);
    auto cc = makeController(sim, c.mode, nullptr);
    cc->SignalNetworkState(0);
    rora::WebRtcVideoCoding coding(static_cast<webrtc::CallType>(c.callType), nullptr, nullptr);
    SimProcessThread thread(&sim);
    rora::VideoRtpRtcp::Config config;
    config.processThread = &thread;
    config.congestionController = cc.get();
    config.videoCoding = &coding;
    config.callType = c.callType;
    config.clock = sim.clock();
    rora::VideoRtpRtcp video(config);
    std::vector<std::vector<uint8_t>> sent;
    struct Capture : public rora::VideoRtpRtcp::VideoRtpRtcpCallback {
      void onSendVideoRtp(const uint8_t* d, size_t n, const webrtc::PacketOptions&) override { out->emplace_back(d, d + n); }
      void onSendVideoRtcp(const uint8_t*, size_t) override {}
      void onKeyFrameRequest(uint32_t) override {}
      void onBandwidthProfile(const rora::BandwidthProfilePtr&) override {}
      void onVideoRtt(int64_t) override {}
      void onVideoTargetBitrate(uint32_t) override {}
      void onVideoSuspended(bool, int) override {}
      void onVideoNetworkChanged(uint32_t, uint8_t, int64_t, float) override {}
      std::vector<std::vector<uint8_t>>* out = nullptr;
    } capture;
    capture.out = &sent;
    video.setLocalSsrc(0x77);
    for (const webrtc::VideoCodec& codec : coding.getReceiveCodecs()) video.registerPayload(codec);
    video.setCallback(&capture);
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x65};
    frame.resize(400, 0x11);
    webrtc::RTPFragmentationHeader fragmentation;
    testing_support::fragmentAtStartCodes(frame.data(), frame.size(), &fragmentation);
    webrtc::RTPVideoHeader header{};
    header.codec = webrtc::kRtpVideoH264;
    video.payloadRouter()->RoutePayload(webrtc::kVideoFrameKey, 100, 3000, sim.NowMs(), frame.data(), frame.size(),
                                        &fragmentation, &header);
    sim.RunFor(200);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(extensionIds(sent[0]), c.ids);
    sim.Clear();
  }
}

}  // namespace
}  // namespace media_test
