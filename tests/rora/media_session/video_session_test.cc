// The video session's receive path, NACK control, RTCP activity, packetization modes and header
// extensions, over the real module and congestion controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "rora/webrtc/modules/bitrate_controller/bitrate_controller.h"
#include "rora/webrtc/modules/congestion_controller/pacing/packet_router.h"
#include "tests/rora/media_session/rtp_bytes.h"
#include "tests/rora/media_session/session_pair.h"
#include "tests/support/log_capture.h"
#include "tests/support/rtp/rtp_traffic.h"

namespace media_test {
namespace {

// Packets are handed straight to B's video session, past A and the simulated network, so a test
// controls each sequence number, payload type and SSRC. Mode 1 is used throughout.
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

// What reaches the coding engine of packets with padding: the meeting's receiver delivers the
// payload of a padded packet, the call's does not; padding alone sets up no stream in either.
TEST(VideoSessionPaddingTest, PaddedPacketsReachTheCodingEngineByForm) {
  struct Case {
    bool meeting;
    bool payload;
    bool delivered;
  } cases[] = {{false, true, false}, {true, true, true}, {false, false, false}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.meeting ? "meeting" : "call") << (c.payload ? ", payload" : ", padding only"));
    SessionPair pair({.mode = 1, .meetingVideo = c.meeting});
    // The padding-only packet is a bare header followed by the 20 padding bytes, so nothing is
    // left once they are taken off.
    std::vector<uint8_t> rtp = rtpPacket(1, 9000, 100, 0x5555, c.payload ? std::vector<uint8_t>(100, 0x41)
                                                                          : std::vector<uint8_t>());
    rtp[0] |= 0x20;  // padding: 20 bytes, the last one tells how many
    rtp.insert(rtp.end(), 19, 0);
    rtp.push_back(20);
    auto packet = yrtp(rtp, rora::kYRTPVideoRtpRecv);
    webrtc::RTPHeader header;
    pair.b().video().incomingRtpPacket(rora::PacketTime(pair.sim().NowUs(), 0), packet.get(), &header);
    // The length is parsed whether or not the packet is delivered, so a -1 below comes from the
    // decision to withhold it and not from a failed parse.
    EXPECT_EQ(20u, header.paddingLength);
    EXPECT_EQ(c.delivered ? 2 : -1, pair.b().coding().streamState(0x5555));
  }
}

TEST_F(VideoSessionTest, RemoteSsrcComesFromTheFirstPacketOnly) {
  receive(1, 100, 0x1111);
  // A second SSRC must not move the session to another stream; the session and its module must
  // agree on the first one.
  receive(2, 100, 0x2222);
  EXPECT_EQ(pair_.b().video().remoteSsrc(), 0x1111u);
  EXPECT_EQ(pair_.b().videoModule().RemoteSSRC(), 0x1111u);
}

TEST_F(VideoSessionTest, PacketWithABrokenHeaderIsDropped) {
  testing_support::LogCapture log;
  // Three bytes, where a fixed RTP header takes 12, so parsing fails before an SSRC can be read.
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

// A partner sending broken packets: one line a second, the next one with the count left out.
TEST_F(VideoSessionTest, BrokenHeadersLogOneLineASecond) {
  testing_support::LogCapture log;
  auto broken = yrtp({0x80, 0x64, 0x00}, rora::kYRTPVideoRtpRecv);
  // Gives the same broken packet to the session n times without moving the clock, so one batch
  // falls within a single second of the log limit.
  auto refuse = [&](int n) {
    for (int i = 0; i < n; ++i) {
      webrtc::RTPHeader header;
      pair_.b().video().incomingRtpPacket(rora::PacketTime(pair_.sim().NowUs(), 0), broken.get(), &header);
    }
  };
  const std::string line = "Invalid RTP packet !!!";
  refuse(40);
  EXPECT_EQ(testing_support::refusalLines(log, line).lines, 1);
  pair_.sim().RunFor(1000);
  refuse(1);
  const testing_support::RefusalLines lines = testing_support::refusalLines(log, line);
  EXPECT_EQ(lines.lines, 2);
  // The first line stands for one packet; the second for its own and the 39 left out: 1 + 1 + 39 =
  // 41.
  EXPECT_EQ(lines.accounted, 41);
}

TEST_F(VideoSessionTest, SuspendedMarkerSwitchesNackOffAfter200Ms) {
  testing_support::LogCapture log;
  uint16_t seq = 1;
  // Payload type 101 is the marker. The time runs from the first one: at 199 ms NACK is still on,
  // at 200 ms the next marker turns it off.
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
  // An RTT counts when it lies above 0 and below 10000 ms, with 1 and 9999 as the outermost
  // accepted values. A legacy partner's report counts even with the RTTs refused otherwise, hence
  // the last two rows.
  const Case cases[] = {{0, false, false}, {1, false, true},     {9999, false, true},
                        {10000, false, false}, {0, true, true}, {10000, true, true}};
  rora::VideoRtpRtcp& video = pair_.b().video();
  for (const Case& c : cases) {
    // Moves the clock so that a renewed activity time differs from the old one; within the same
    // millisecond a refresh could not be seen.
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
  // A block naming our stream as source but sent by another remote SSRC. On its own it must leave
  // the summary untouched.
  other.remoteSSRC = 0x9999;
  other.sourceSSRC = video.localSsrc();
  other.fractionLost = 7;
  video.OnRtcpReceiverReport({other}, 40, pair_.sim().NowMs());
  EXPECT_EQ(video.lastReport().fractionLost, 0u);
  webrtc::RTCPReportBlock ours = other;
  ours.remoteSSRC = 0x5555;
  ours.jitter = 900;
  ours.cumulativeLost = 3;
  // The foreign block comes first, so taking the first block would fail; the copy shares its
  // fraction lost of 7, so jitter and cumulative loss tell them apart.
  video.OnRtcpReceiverReport({other, ours}, 40, pair_.sim().NowMs());
  const rora::RtcpReportSummary summary = video.lastReport();
  EXPECT_EQ(summary.fractionLost, 7u);
  EXPECT_EQ(summary.jitter, 10u);  // 90 kHz units to ms
  EXPECT_EQ(summary.cumulativeLost, 3);
  EXPECT_EQ(summary.rttMs, 40);
}

TEST_F(VideoSessionTest, PacketizationModes) {
  testing_support::LogCapture log;
  // Modes 1 to 4 are kept as given; 0 and 5 lie outside and become 2. The cases run on one
  // session, each starting from the mode the one before left.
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

// What the video session tells its owner.
struct Events : public rora::VideoRtpRtcp::VideoRtpRtcpCallback {
  void onSendVideoRtp(const uint8_t* d, size_t n, const webrtc::PacketOptions&) override { sent.emplace_back(d, d + n); }
  void onSendVideoRtcp(const uint8_t*, size_t) override {}
  void onKeyFrameRequest(uint32_t) override {}
  // order keeps the sequence of three of the callbacks, so tests can check what is reported first;
  // onVideoTargetBitrate() and onVideoNetworkChanged() add to it too.
  void onBandwidthProfile(const rora::BandwidthProfilePtr&) override { order.push_back("profile"); }
  void onVideoRtt(int64_t) override {}
  uint32_t onVideoTargetBitrate(uint32_t bps) override {
    order.push_back("target");
    const uint32_t previous = target;
    target = bps;
    return previous;
  }
  void onVideoSuspended(bool, int) override {}
  void onVideoNetworkChanged(uint32_t bps, uint8_t, int64_t, float ratio) override {
    order.push_back("network");
    networkBps = bps;
    fillRatio = ratio;
  }
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::string> order;
  uint32_t target = 0, networkBps = 0;
  float fillRatio = 0;
};

// The one-byte extension ids of an RTP packet.
std::set<int> extensionIds(const std::vector<uint8_t>& p) {
  std::set<int> ids;
  // Needs the fixed header and the extension bit 0x10; without them the set is empty, which is
  // what mode 0 expects.
  if (p.size() < 12 || !(p[0] & 0x10)) return ids;
  // The extension header follows the CSRC list, 4 bytes for each entry counted in the low four
  // bits of the first byte.
  size_t pos = 12 + 4 * (p[0] & 0x0F);
  if (pos + 4 > p.size() || p[pos] != 0xBE || p[pos + 1] != 0xDE) return ids;
  // The length counts 32-bit words after the 4-byte extension header: with 00 02 the elements end
  // 4 + 8 = 12 bytes past pos.
  const size_t end = pos + 4 + 4 * ((p[pos + 2] << 8) | p[pos + 3]);
  for (pos += 4; pos < end && pos < p.size();) {
    // A zero byte is padding between or after elements and has no length of its own, so the step
    // is one byte.
    if (p[pos] == 0) {
      ++pos;
      continue;
    }
    ids.insert(p[pos] >> 4);
    // The low four bits hold the data length less one, so header and data take 2 + L bytes: 0x52
    // is id 5 with three data bytes and moves on by 4.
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
  // The columns are call type, mode and the ids the first packet must carry. Ids compare as an
  // exact set, so an extra extension fails as much as a missing one.
  const Case cases[] = {{0, 0, {}}, {0, 1, {5}}, {1, 1, {5, 13, 14}}, {2, 1, {5, 12, 13}}, {2, 2, {3, 5, 12, 13}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("call type " + std::to_string(c.callType) + ", mode " + std::to_string(c.mode));
    // Each case builds its own simulation, controller and session, so nothing registered for one
    // call type is seen by the next. The session is declared after everything its config points to
    // and is thus destroyed before it.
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
    Events capture;
    video.setLocalSsrc(0x77);
    for (const webrtc::VideoCodec& codec : coding.getReceiveCodecs()) video.registerPayload(codec);
    video.setCallback(&capture);
    // A start code and 0x65, the NAL header of an H.264 IDR slice, then filler.
    // fragmentAtStartCodes() needs the start code to find the unit.
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x65};
    frame.resize(400, 0x11);
    webrtc::RTPFragmentationHeader fragmentation;
    testing_support::fragmentAtStartCodes(frame.data(), frame.size(), &fragmentation);
    webrtc::RTPVideoHeader header{};
    header.codec = webrtc::kRtpVideoH264;
    video.payloadRouter()->RoutePayload(webrtc::kVideoFrameKey, 100, 3000, sim.NowMs(), frame.data(), frame.size(),
                                        &fragmentation, &header);
    sim.RunFor(200);
    ASSERT_FALSE(capture.sent.empty());
    EXPECT_EQ(extensionIds(capture.sent[0]), c.ids);
    sim.Clear();
  }
}

// A simulated process thread that also keeps the order of registration.
class RecordingProcessThread : public SimProcessThread {
 public:
  using SimProcessThread::SimProcessThread;
  void RegisterModule(webrtc::Module* module) override {
    registered.push_back(module);
    SimProcessThread::RegisterModule(module);
  }
  void DeRegisterModule(webrtc::Module* module) override {
    deregistered.push_back(module);
    SimProcessThread::DeRegisterModule(module);
  }
  std::vector<webrtc::Module*> registered, deregistered;
};

// An RTCP payload-specific feedback packet (RFC 4585) from 0x11111111 about `mediaSsrc`.
rora::YRTPPacketPtr feedback(uint8_t fmt, uint32_t mediaSsrc, std::vector<uint8_t> fci) {
  // The length field is the packet's 32-bit words less one. The packet is 12 bytes plus the FCI,
  // so (8 + FCI) / 4 is that count: 4 FCI bytes give 3 for 16 bytes. The FCI has to be a multiple
  // of 4 bytes, since the division drops a remainder.
  std::vector<uint8_t> p = {uint8_t(0x80 | fmt), 206, 0, uint8_t((8 + fci.size()) / 4), 0x11, 0x11, 0x11, 0x11,
                            uint8_t(mediaSsrc >> 24), uint8_t(mediaSsrc >> 16), uint8_t(mediaSsrc >> 8),
                            uint8_t(mediaSsrc)};
  p.insert(p.end(), fci.begin(), fci.end());
  auto packet = rora::YRTPPacket::create();
  packet->msgType = rora::kYRTPVideoRtcp;
  packet->setPayload(p.data(), p.size());
  return packet;
}

TEST(VideoSessionSetUpTest, ProcessThreadModulesReceiveTimingAndFeedbackHooks) {
  netsim::Simulation sim;
  rora::resetClockBase();
  sim.RunFor(1000);
  auto cc = makeController(sim, 0, nullptr);
  rora::WebRtcVideoCoding coding(webrtc::ONE_VS_ONE, nullptr, nullptr);
  RecordingProcessThread thread(&sim);
  rora::VideoRtpRtcp::Config config;
  config.processThread = &thread;
  config.congestionController = cc.get();
  config.videoCoding = &coding;
  config.clock = sim.clock();
  {
    // The block ends the session's life before the deregistration check; it is the destructor that
    // takes the modules off the thread.
    rora::VideoRtpRtcp video(config);
    // The module, the RTT statistics, the coding module, the receive statistics, the lip sync.
    ASSERT_EQ(thread.registered.size(), 5u);
    EXPECT_NE(dynamic_cast<webrtc::CallStats*>(thread.registered[1]), nullptr);
    EXPECT_EQ(thread.registered[2], coding.getCodingModule());
    // A receiver the coding module makes from here on takes the session's timing: a minimum
    // receiver delay of 100 ms (the frame delay bound is 10000 ms above it) and a minimum
    // playout delay of 100 ms (its target delay, the render delay being 10 ms).
    auto receiver = coding.getCodingModule()->getOrCreateReceiver(5);
    EXPECT_EQ(receiver->receiver().maxVideoDelayMs(), 10100);
    EXPECT_EQ(receiver->Delay(), 100);

    video.setLocalSsrc(0x77);
    testing_support::LogCapture log;
    // Format 2 is slice loss, format 3 reference picture selection. Feedback naming another media
    // SSRC must not reach the session's handlers; 0x78 is not the local 0x77.
    video.incomingRtcpPacket(feedback(2, 0x78, {0, 0, 0, 5}).get());  // about another stream
    video.incomingRtcpPacket(feedback(3, 0x78, {0, 100, 1, 2}).get());
    EXPECT_FALSE(log.any("OnReceivedSLI"));
    EXPECT_FALSE(log.any("OnReceivedRPSI"));
    video.incomingRtcpPacket(feedback(2, 0x77, {0, 0, 0, 5}).get());
    EXPECT_EQ(log.count("VideoRtpRtcp::OnReceivedSLI: ssrc:119"), 1);
    video.incomingRtcpPacket(feedback(3, 0x77, {0, 100, 1, 2}).get());
    EXPECT_EQ(log.count("VideoRtpRtcp::OnReceivedRPSI: ssrc:119"), 1);
    // The first FCI byte is the number of padding bits; 9 is not a multiple of 8, so the message
    // is dropped and the count stays at 1.
    video.incomingRtcpPacket(feedback(3, 0x77, {9, 100, 1, 2}).get());  // padding not whole bytes
    EXPECT_EQ(log.count("VideoRtpRtcp::OnReceivedRPSI: ssrc:119"), 1);
  }
  // Compares whole vectors: each registration is matched by one removal, in the same order.
  EXPECT_EQ(thread.deregistered, thread.registered);
  sim.Clear();
}

TEST(VideoSessionSetUpTest, MultiStreamSyncWithoutVideoCodingIsLogged) {
  netsim::Simulation sim;
  rora::resetClockBase();
  auto cc = makeController(sim, 0, nullptr);
  SimProcessThread thread(&sim);
  rora::VideoRtpRtcp::Config config;
  config.processThread = &thread;
  config.congestionController = cc.get();
  config.clock = sim.clock();
  rora::VideoRtpRtcp video(config);
  testing_support::LogCapture log;
  // config.videoCoding was left null, so the notification has nowhere to go and must end in a log
  // line, not in a call on the null pointer.
  static_cast<webrtc::MultiSyncCallback&>(video).OnMultiSyncNotify(0x77, 40);
  EXPECT_EQ(log.count("Error: no video coding module."), 1);
  sim.Clear();
}

}  // namespace
}  // namespace media_test

namespace media_test {
namespace {

// What the bitrate control hands the controller's send side in mode 0.
class RecordingBitrateController : public webrtc::BitrateController {
 public:
  webrtc::RtcpBandwidthObserver* CreateRtcpBandwidthObserver() override { return nullptr; }
  void SetStartBitrate(int bps) override { starts.push_back(bps); }
  void SetMinMaxBitrate(int, int) override {}
  bool AvailableBandwidth(uint32_t*) const override { return false; }
  void SetEstimationObserver(webrtc::BitrateEstimationObserver*) override {}
  void SetLossThresholds(int lowLoss, int highLoss, int lowRtt, int highRtt) override {
    loss = {lowLoss, highLoss, lowRtt, highRtt};
  }
  void SetFastStart(int kbps, int percent) override { fastStart = {kbps, percent}; }
  int64_t TimeUntilNextProcess() override { return 1000; }
  void Process() override {}
  std::vector<int> starts, loss, fastStart;
};

// A controller that records what the video session gives it.
class RecordingController : public webrtc::cc::CongestionControllerInterface {
 public:
  explicit RecordingController(int mode) : mode_(mode) {}
  void RegisterCallStats(webrtc::CallStats*) override {}
  void DeregisterCallStats(webrtc::CallStats*) override {}
  int32_t mode() const override { return mode_; }
  // Any mode but 0 is send-side; GetBitrateController() follows the same split and returns null
  // there.
  bool IsSendSideMode() const override { return mode_ != 0; }
  void SetBweBitrates(int minBps, int startBps, int maxBps) override { bwe.push_back({minBps, startBps, maxBps}); }
  void SetRembStatus(bool, bool, webrtc::RtpRtcp*) override {}
  webrtc::BitrateController* GetBitrateController() const override {
    return mode_ == 0 ? const_cast<RecordingBitrateController*>(&bitrate) : nullptr;
  }
  webrtc::RtcpBandwidthObserver* GetBandwidthObserver() const override { return nullptr; }
  webrtc::RemoteBitrateEstimator* GetRemoteBitrateEstimator(bool) override { return nullptr; }
  webrtc::cc::PacedSenderInterface* pacer() override { return nullptr; }
  webrtc::cc::PacketRouterInterface* packet_router() override { return &router; }
  webrtc::TransportFeedbackObserver* GetTransportFeedbackObserver() override { return nullptr; }
  void UpdatePacerBitrate(int kbps, int maxKbps, int minKbps) override { pacing = {kbps, maxKbps, minKbps}; }
  void OnSentPacket(const webrtc::SentPacket&) override {}
  void SetRembMinBitrate(int minBps) override { rembMin.push_back(minBps); }
  void SetRemoteRateControlParams(int32_t holdToInc, int32_t holdThreshold, float limitRate, int32_t limitThreshold,
                                  int32_t minResetMs) override {
    // The rate is stored times ten so that it fits in a vector of ints: 1.7 is read back as 17.
    remote = {holdToInc, holdThreshold, static_cast<int>(limitRate * 10), limitThreshold, minResetMs};
  }
  uint32_t GetEstimatedBitrate(bool) override { return available; }
  uint32_t GetSmoothedBitrate() override { return smoothed; }
  double GetCongestionWindowFillRatio() const override { return ratio; }
  void SetAllocatedSendBitrateLimits(int64_t minBps, int64_t maxPaddingBps, int64_t maxTotalBps) override {
    allocated = {minBps, maxPaddingBps, maxTotalBps};
  }

  RecordingBitrateController bitrate;
  webrtc::cc::PacketRouter router;
  std::vector<std::vector<int>> bwe;
  std::vector<int> pacing, remote, rembMin;
  std::vector<int64_t> allocated;
  // Two separate values, so that a test can tell which of the two the session read.
  uint32_t available = 400000;
  uint32_t smoothed = 400000;
  double ratio = 0.25;

 private:
  const int mode_;
};


class VideoBitrateControlTest : public ::testing::Test {
 protected:
  // The session is given the raw controller pointer, so tests declare the controller first and the
  // session is destroyed before it. The callback is set only after construction, so what the
  // constructor does is not reported to events_.
  std::unique_ptr<rora::VideoRtpRtcp> make(RecordingController* cc, int callType = 0) {
    rora::VideoRtpRtcp::Config config;
    config.processThread = &thread_;
    config.congestionController = cc;
    config.videoCoding = &coding_;
    config.callType = callType;
    config.clock = sim_.clock();
    auto video = std::make_unique<rora::VideoRtpRtcp>(config);
    video->setCallback(&events_);
    return video;
  }
  // Without the bitrate hold and the retransmission overhead, so that targets follow the input.
  std::unique_ptr<rora::VideoRtpRtcp> makePlain(RecordingController* cc) {
    auto video = make(cc);
    rora::VideoRtpRtcp::BweParams params;
    // With these left on, the target could differ from the estimate, as the overhead is taken off
    // and a fall may be held back for a while.
    params.subtractNackOverhead = false;
    params.holdThresholdKbps = 0;
    video->setBweParams(params);
    return video;
  }
  netsim::Simulation sim_;
  // Present only for its side effects: members are built in order, so the clock base is reset and
  // 1000 ms pass after sim_ exists and before the thread and the sessions are made. Moving it
  // would change that order.
  int reset_ = (rora::resetClockBase(), sim_.RunFor(1000), 0);
  SimProcessThread thread_{&sim_};
  rora::WebRtcVideoCoding coding_;
  Events events_;
};

TEST_F(VideoBitrateControlTest, LimitsAndParametersReachTheController) {
  for (int callType : {0, 2}) {
    SCOPED_TRACE("call type " + std::to_string(callType));
    RecordingController cc(0);
    auto video = make(&cc, callType);
    ASSERT_EQ(cc.bwe.size(), 1u);  // the set-up's own bounds
    EXPECT_EQ(cc.bwe[0], (std::vector<int>{100000, 200000, 1800000}));
    video->setBitrateLimit(150, 300, 1200);
    ASSERT_EQ(cc.bwe.size(), 2u);
    EXPECT_EQ(cc.bwe[1], (std::vector<int>{150000, 300000, 1200000}));
    // The reported receive estimate keeps the call's minimum.
    EXPECT_EQ(cc.rembMin, (std::vector<int>{150000}));
    // Layered sending may pad up to its maximum.
    EXPECT_EQ(cc.allocated, callType == 2 ? (std::vector<int64_t>{150000, 1200000, 1200000}) : std::vector<int64_t>{});
    // The new limits stay inside the session: the bounds seen by the controller do not change, yet
    // the target is clamped to 250..900 at the end of the loop.
    video->updateBitrateLimit(250, 900);
    EXPECT_EQ(cc.bwe.size(), 2u);  // the controller is not told
    rora::VideoRtpRtcp::BweParams params;
    params.subtractNackOverhead = false;
    params.holdThresholdKbps = 0;
    params.holdToInc = 3;
    params.holdToIncThreshold = 400;
    params.bweLimitRate = 1.7f;
    params.bweLimitThreshold = 160;
    params.bweMinResetMs = 2500;
    video->setBweParams(params);
    EXPECT_EQ(cc.remote, (std::vector<int>{3, 400, 17, 160, 2500}));
    video->setLossThresholds(0, 15, 100, 400);
    EXPECT_EQ(video->lowLossPercent(), 2);  // only positive values are kept
    EXPECT_EQ(video->highLossPercent(), 15);
    // The session keeps its own 2 in place of the 0, while the controller is given the four values
    // as they came, 0 included.
    EXPECT_EQ(cc.bitrate.loss, (std::vector<int>{0, 15, 100, 400}));
    video->setFastStartParams(500, 80);
    EXPECT_EQ(cc.bitrate.fastStart, (std::vector<int>{500, 80}));
    // The updated limits bound the target.
    video->OnNetworkChanged(100000, 0, 20);
    EXPECT_EQ(events_.target, 250000u);
    video->OnNetworkChanged(5000000, 0, 20);
    EXPECT_EQ(events_.target, 900000u);
  }
}

TEST_F(VideoBitrateControlTest, SendSideModeHasNoSendSideController) {
  RecordingController cc(1);
  auto video = make(&cc);
  // In mode 1 GetBitrateController() returns null, so both calls must cope with that; the
  // session's own thresholds are still updated.
  video->setLossThresholds(3, 12, 100, 400);
  video->setFastStartParams(500, 80);
  EXPECT_TRUE(cc.bitrate.loss.empty());
  EXPECT_TRUE(cc.bitrate.fastStart.empty());
  EXPECT_EQ(video->highLossPercent(), 12);
  webrtc::ReceiveBandwidthEstimatorStats stats;
  stats.bitrate_bps = 77;
  video->fillBweStatistics(&stats);  // no receive-side estimator here: unchanged
  EXPECT_EQ(stats.bitrate_bps, 77u);
}

TEST_F(VideoBitrateControlTest, NetworkChangeIsReportedFirstThenDrivesPacerAndStatistics) {
  RecordingController cc(0);
  auto video = makePlain(&cc);
  video->setBitrateLimit(200, 300, 1500);
  // Drops what the limit call may have reported, so front() is the first event of the network
  // change itself.
  events_.order.clear();
  video->OnNetworkChanged(301000, 5, 42);
  ASSERT_FALSE(events_.order.empty());
  EXPECT_EQ(events_.order.front(), "network");
  EXPECT_EQ(events_.order.back(), "target");
  EXPECT_EQ(events_.networkBps, 301000u);
  EXPECT_FLOAT_EQ(events_.fillRatio, 0.25f);
  EXPECT_EQ(cc.pacing, (std::vector<int>{301, 752, 0}));
  const rora::VideoRtpRtcp::BitrateInfo info = video->bitrateInfo();
  EXPECT_EQ(info.rttMs, 42);
  EXPECT_EQ(info.estimateKbps, 301);
  EXPECT_EQ(info.targetKbps, 301);
  EXPECT_EQ(info.sendKbps, 0);
  for (int kbps : {150, 300, 800, 1500}) {
    rora::BandwidthProfilePtr profile = video->profiles().profileFor(kbps);
    EXPECT_EQ(video->fpsForBitrate(kbps), profile ? profile->fps : 0) << kbps;
  }
  sim_.Clear();
}


// Stands in for the capture side: the profile manager asks for the current resolution, which the
// test changes from step to step.
struct ProfileCapture : public rora::BandwidthProfileManager::BandwidthProfileManagerCb {
  int currentResolution() override { return resolution; }
  int currentCodecType() override { return 4; }
  int resolution = 0;
};

TEST_F(VideoBitrateControlTest, ProfileSteppingByBitrateResolutionAndRtt) {
  RecordingController cc(0);
  auto video = makePlain(&cc);
  ProfileCapture capture;
  rora::BandwidthProfileIntervals intervals;
  intervals.increaseStepByStep = true;
  // Rising bitrates of 100, 200 and 300 kbit/s, so an estimate of 500 covers all three, and only
  // the RTT condition on the second and the resolution on the third can hold a step back.
  video->loadBandwidthProfiles(R"({"bwProfiles":[{"id":1,"fps":10,"bitrate":100,"res":0},)"
                               R"({"id":2,"fps":15,"bitrate":200,"res":0,"requireRttMs":100},)"
                               R"({"id":3,"fps":30,"bitrate":300,"res":720}]})",
                               intervals, &capture);
  video->setUseProfileBitrate(true);
  video->setBitrateLimit(100, 100, 1500);
  struct Step {
    int availableKbps, resolution, rttMs;
    int profile;   // selected profile
    bool changed;  // reported to the owner
  };
  // The rows depend on each other: each starts from the profile the row before left, so they
  // cannot be reordered. The last two have the same input; 2 s is too short for the drop in the
  // first and enough in the second.
  const Step steps[] = {
      {500, 0, 150, 1, false},   // the next profile needs an RTT below 100 ms
      {500, 0, 50, 2, true},
      {500, 360, 50, 2, false},  // the next one needs a 720p capture
      {500, 720, 50, 3, true},
      {5000, 720, 50, 3, false},  // the top
      {150, 720, 50, 3, false},   // a drop waits for the decrease timer
      {150, 720, 50, 2, true},    // then goes down a step
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    // The profile follows the controller's estimate, not its smoothed target.
    cc.available = static_cast<uint32_t>(s.availableKbps) * 1000;
    // Far above all the profile bitrates, so a session that followed it would see no reason to
    // step down and would show a wrong profile in the last row.
    cc.smoothed = 5000000;
    capture.resolution = s.resolution;
    events_.order.clear();
    // Reports 200 ms apart for 2 s: the first five fill the RTT window, and a change wanted from
    // then on falls due within the rest.
    for (int k = 0; k < 10; ++k) {
      sim_.RunFor(200);
      video->OnNetworkChanged(cc.available, 0, s.rttMs);
    }
    const bool changed = std::find(events_.order.begin(), events_.order.end(), "profile") != events_.order.end();
    EXPECT_EQ(video->profiles().currentProfile()->id, s.profile);
    EXPECT_EQ(changed, s.changed);
    // With setUseProfileBitrate(true) the target is the profile's bitrate and not the estimate:
    // profile 2 at an estimate of 500 gives 200000.
    EXPECT_EQ(events_.target, static_cast<uint32_t>(video->profiles().currentProfile()->bitrate) * 1000);
    EXPECT_EQ(video->fpsForBitrate(video->profiles().currentProfile()->bitrate), video->profiles().currentProfile()->fps);
  }
  sim_.Clear();
}
}  // namespace
}  // namespace media_test
