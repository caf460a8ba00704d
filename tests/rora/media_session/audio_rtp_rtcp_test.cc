#include "rora/media_session/audio_rtp_rtcp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <vector>

#include "platform/rtp/rtcp_report.h"
#include "platform/rtp/rtcp_sender.h"
#include "rora/webrtc/modules/congestion_controller/pacing/packet_router.h"
#include "tests/rora/media_session/rtp_bytes.h"
#include "tests/rora/ycommon/clock_fixture.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

using media_test::rtpPacket;
using media_test::yrtp;

struct RecordingCallback : public AudioRtpRtcp::AudioRtpRtcpCallback {
  struct Incoming {
    uint32_t ssrc;
    int level;
    int durationMs;
    int rate;
    bool direct;
    uint16_t seq;
  };
  void onSendRtp(const uint8_t* data, size_t length, bool) override { sent.emplace_back(data, data + length); }
  void onSendRtcp(const uint8_t* data, size_t length) override { rtcp.emplace_back(data, data + length); }
  void onReceivedAudioPayload(const uint8_t*, size_t size, const webrtc::WebRtcRTPHeader& header) override {
    payloadSsrcs.push_back(header.header.ssrc);
    payloadSizes.push_back(size);
  }
  void onIncomingAudioPacket(uint32_t ssrc, int level, int durationMs, int rate, bool direct,
                             const sockaddr_storage&, uint16_t seq) override {
    incoming.push_back({ssrc, level, durationMs, rate, direct, seq});
  }
  void onRtcpReport(uint32_t, const RtcpReportSummary& s) override { reports.push_back(s); }
  void onSendingFec(size_t) override { ++fec; }
  void onReceivedFec(uint32_t ssrc, size_t bytes) override { receivedFec.push_back({ssrc, bytes}); }
  void onAudioRateChange(uint32_t bps, int frameMs) override { changes.push_back({bps, frameMs}); }
  bool acceptAudioSsrc(uint32_t ssrc) override { return ssrc != rejectSsrc; }
  bool acceptAudioPacket(uint32_t, bool voice) override { return voice || !dropSilent; }

  std::vector<std::vector<uint8_t>> sent, rtcp;
  std::vector<uint32_t> payloadSsrcs;
  std::vector<size_t> payloadSizes;
  std::vector<Incoming> incoming;
  std::vector<RtcpReportSummary> reports;
  std::vector<std::pair<uint32_t, int>> changes;
  int fec = 0;
  std::vector<std::pair<uint32_t, size_t>> receivedFec;
  uint32_t rejectSsrc = 0;
  bool dropSilent = false;
};

const webrtc::CodecInst kPcmu = webrtc::CodecInst::make(0, "PCMU", 8000, 160, 1, 64000);
const webrtc::CodecInst kPcma = webrtc::CodecInst::make(8, "PCMA", 8000, 160, 1, 64000);
const webrtc::CodecInst kOpus = webrtc::CodecInst::make(111, "opus", 48000, 960, 2, 32000);
const webrtc::CodecInst kFiller = webrtc::CodecInst::make(101, "filler", 8000, 160, 1, 0);

class AudioSessionTest : public FakeEngineClockTest {
 protected:
  explicit AudioSessionTest(int callType = 0) {
    AudioRtpRtcp::Config config;
    config.callType = callType;
    session_ = std::make_unique<AudioRtpRtcp>(config);
    session_->setLocalSsrc(0x1000);
    EXPECT_TRUE(session_->registerReceivePayloads({kPcmu, kPcma, kOpus, kFiller}));
    session_->setCallback(&cb_);
  }
  bool receive(uint16_t seq, int pt = 0, size_t payload = 160, uint32_t ssrc = 0x2000, int level = -1) {
    auto bytes = rtpPacket(seq, seq * 160u, static_cast<uint8_t>(pt), ssrc, std::vector<uint8_t>(payload, 0x55), level);
    auto packet = yrtp(bytes);
    return session_->incomingRtpPacket(packet.get(), -1);
  }
  RecordingCallback cb_;
  std::unique_ptr<AudioRtpRtcp> session_;
};

TEST_F(AudioSessionTest, SequenceTrackerCountsLossesWrapsAndDuplicates) {
  struct Case {
    const char* name;
    std::vector<uint16_t> seqs;
    int lost;
  };
  std::vector<uint16_t> fiftyOneThenFirst;
  for (uint16_t s = 0; s <= 50; ++s) fiftyOneThenFirst.push_back(s);
  fiftyOneThenFirst.push_back(0);  // older than the last 50 distinct numbers: counted again
  // After the recent list has turned over twice: 71..120 are the recent ones.
  std::vector<uint16_t> longRun;
  for (uint16_t s = 0; s <= 120; ++s) longRun.push_back(s);
  // 70 counts again and pushes out 71, the oldest, which then counts again too.
  for (uint16_t s : {71, 120, 70, 70, 71}) longRun.push_back(s);
  const Case cases[] = {
      {"one packet", {500}, 0},
      {"wrap", {65530, 65535, 3}, 7},
      {"duplicate among the recent", {10, 11, 11, 12, 10}, 0},
      {"gap", {10, 13}, 2},
      {"jump of 12288 ignored", {100, 101, 101 + 12288}, -1},
      {"jump below 12288 moves", {100, 100 + 12287}, 12286},
      {"old duplicate counted again", fiftyOneThenFirst, -1},
      {"recent list after turning over", longRun, -2},
  };
  for (const auto& c : cases) {
    AudioRtpRtcp::Config config;
    AudioRtpRtcp session(config);
    session.registerReceivePayloads({kPcmu});
    for (uint16_t seq : c.seqs) {
      auto packet = yrtp(rtpPacket(seq, seq * 160u, 0, 0x2000, std::vector<uint8_t>(160, 0)));
      session.incomingRtpPacket(packet.get(), -1);
    }
    EXPECT_EQ(session.lostPackets(), c.lost) << c.name;
  }
}

// The call's per-second link rating takes the growth of the highest received sequence number and
// of the packet count: they follow every packet, before the first RTCP report was computed and
// between reports.
TEST_F(AudioSessionTest, ReceiveStatisticsFollowTheNewestPacketBetweenReports) {
  session_->setRemoteSsrc(0x2000);
  AudioRtpRtcp::StreamStats stats;
  ASSERT_TRUE(session_->receiveStatistics(nullptr, &stats));
  EXPECT_EQ(stats.extendedHighestSequenceNumber, 0u);
  EXPECT_EQ(stats.packetsReceived, 0u);
  for (uint16_t seq = 100; seq < 110; ++seq) ASSERT_TRUE(receive(seq));
  ASSERT_TRUE(session_->receiveStatistics(nullptr, &stats));
  EXPECT_EQ(stats.extendedHighestSequenceNumber, 109u) << "before the first report";
  EXPECT_EQ(stats.packetsReceived, 10u);
  EXPECT_EQ(stats.fractionLost, 0) << "no loss figure before a report";
  session_->receiveStatisticsObject()->RtcpReportBlocks(10);  // a report interval, as the RTCP sender does
  ASSERT_TRUE(session_->receiveStatistics(nullptr, &stats));
  EXPECT_EQ(stats.extendedHighestSequenceNumber, 109u);
  for (uint16_t seq = 110; seq < 160; ++seq) ASSERT_TRUE(receive(seq));
  ASSERT_TRUE(session_->receiveStatistics(nullptr, &stats));
  EXPECT_EQ(stats.extendedHighestSequenceNumber, 159u) << "fifty packets later, no report since";
  EXPECT_EQ(stats.packetsReceived, 60u);
}

TEST_F(AudioSessionTest, ReceiveStatisticsCountTheHighestSequenceNumberOnAcrossAWrap) {
  session_->setRemoteSsrc(0x2000);
  AudioRtpRtcp::StreamStats stats;
  for (uint16_t seq = 65500; seq != 65510; ++seq) ASSERT_TRUE(receive(seq));
  session_->receiveStatisticsObject()->RtcpReportBlocks(10);
  for (uint16_t seq = 65510; seq != 20; ++seq) ASSERT_TRUE(receive(seq));
  ASSERT_TRUE(session_->receiveStatistics(nullptr, &stats));
  EXPECT_EQ(stats.extendedHighestSequenceNumber, 65536u + 19u);
}

TEST_F(AudioSessionTest, PacketDurationsAndFillerPackets) {
  struct Case {
    int pt;
    size_t length;
    int durationMs;
  };
  const Case cases[] = {{0, 160, 20}, {8, 160, 20}, {0, 170, 0}, {0, 320, 40}};
  uint16_t seq = 1;
  for (const auto& c : cases) {
    cb_.incoming.clear();
    ASSERT_TRUE(receive(seq++, c.pt, c.length)) << c.pt << "/" << c.length;
    ASSERT_EQ(cb_.incoming.size(), 1u);
    EXPECT_EQ(cb_.incoming[0].durationMs, c.durationMs) << c.pt << "/" << c.length;
    EXPECT_EQ(cb_.incoming[0].rate, 8000);
  }
  cb_.incoming.clear();
  receive(seq++, 101, 160);
  EXPECT_TRUE(cb_.incoming.empty());
}

TEST_F(AudioSessionTest, OpusDurationFromTheRealCodec) {
  auto encoder = webrtc::CreateEncoder(kOpus);
  ASSERT_TRUE(encoder);
  std::vector<int16_t> pcm(960 * 2, 0);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 97) % 2000);
  uint8_t out[1500];
  const int size = encoder->Encode(pcm.data(), 960, out, sizeof(out));
  ASSERT_GT(size, 0);
  auto packet = yrtp(rtpPacket(7, 960, 111, 0x2000, std::vector<uint8_t>(out, out + size)));
  ASSERT_TRUE(session_->incomingRtpPacket(packet.get(), -1));
  ASSERT_EQ(cb_.incoming.size(), 1u);
  EXPECT_EQ(cb_.incoming[0].durationMs, 20);
  EXPECT_EQ(cb_.incoming[0].rate, 48000);
  EXPECT_EQ(cb_.payloadSizes.back(), static_cast<size_t>(size));
}

// Received Opus frames that carry in-band FEC are reported with their size (the meeting's FEC
// receive rate); frames without it are not.
TEST_F(AudioSessionTest, ReceivedOpusFramesWithInbandFecAreReported) {
  struct Case {
    const char* name;
    bool fec;
  };
  for (const Case& c : {Case{"with FEC", true}, Case{"without FEC", false}}) {
    SCOPED_TRACE(c.name);
    cb_.receivedFec.clear();
    auto encoder = webrtc::CreateEncoder(kOpus);
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->SetBitrate(32000));
    ASSERT_TRUE(encoder->SetFec(c.fec));
    ASSERT_TRUE(encoder->SetPacketLossPercent(30));
    std::vector<int16_t> pcm(960 * 2);
    size_t fecBytes = 0;
    for (int frame = 0; frame < 20; ++frame) {
      for (size_t i = 0; i < 960; ++i) {
        const double t = (frame * 960 + static_cast<double>(i)) / 48000.0;
        const auto v = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 220 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)));
        pcm[2 * i] = pcm[2 * i + 1] = v;
      }
      uint8_t out[1500];
      const int size = encoder->Encode(pcm.data(), 960, out, sizeof(out));
      ASSERT_GT(size, 0);
      if (webrtc::OpusPacketHasFec(out, static_cast<size_t>(size))) fecBytes += static_cast<size_t>(size);
      auto packet = yrtp(rtpPacket(static_cast<uint16_t>(100 + frame), 960u * frame, 111, 0x2000,
                                   std::vector<uint8_t>(out, out + size)));
      ASSERT_TRUE(session_->incomingRtpPacket(packet.get(), -1));
    }
    size_t reported = 0;
    for (const auto& r : cb_.receivedFec) {
      EXPECT_EQ(r.first, 0x2000u);
      reported += r.second;
    }
    if (c.fec) {
      EXPECT_GE(cb_.receivedFec.size(), 10u);
    } else {
      EXPECT_TRUE(cb_.receivedFec.empty());
    }
    EXPECT_EQ(reported, fecBytes);
  }
}

TEST_F(AudioSessionTest, DropsBadHeadersUnknownTypesAndRejectedSenders) {
  testing_support::LogCapture log;
  auto bad = yrtp({0x80, 0x00, 0x01});
  EXPECT_FALSE(session_->incomingRtpPacket(bad.get(), -1));
  EXPECT_TRUE(log.any("Fail to parse RTP header:"));
  EXPECT_FALSE(session_->incomingRtpPacket(nullptr, -1));
  EXPECT_FALSE(receive(1, 96));  // not registered
  cb_.rejectSsrc = 0x3000;
  EXPECT_FALSE(receive(2, 0, 160, 0x3000));
  session_->enableAudioLevelHeader(true);
  cb_.dropSilent = true;
  EXPECT_FALSE(receive(3, 0, 160, 0x2000, 40));           // level extension without the voice bit
  EXPECT_TRUE(receive(4, 0, 160, 0x2000, 0x80 | 40));     // voice
  ASSERT_EQ(cb_.incoming.size(), 1u);
  EXPECT_EQ(cb_.incoming[0].level, 40);
  EXPECT_EQ(cb_.payloadSizes.size(), 1u);
}

TEST_F(AudioSessionTest, PayloadRegistrationFailureIsReported) {
  testing_support::LogCapture log;
  // The same type under another name is refused; the earlier codecs stay.
  EXPECT_FALSE(session_->registerReceivePayloads({webrtc::CodecInst::make(0, "opus", 48000, 960, 2, 32000)}));
  EXPECT_TRUE(log.any("Fail to register receive payload for rtp payload registry:"));
  EXPECT_TRUE(receive(1, 0, 160));
}

TEST_F(AudioSessionTest, SendPayloadTakesTheNewSettingsOfARegisteredType) {
  // A one-to-one audio call registers its codec at set-up with the configured bitrate and again at the
  // start of the media with the agreed one (same type and rate, another bitrate).
  const webrtc::CodecInst opus16k = webrtc::CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  struct Case {
    const char* name;
    webrtc::CodecInst next;
  };
  const Case cases[] = {
      {"same settings", opus16k},
      {"another bitrate", webrtc::CodecInst::make(112, "opus", 16000, 320, 1, 32000)},
      {"another sample rate", webrtc::CodecInst::make(112, "opus", 48000, 960, 2, 32000)},
      {"another name", webrtc::CodecInst::make(112, "PCMU", 8000, 160, 1, 64000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioRtpRtcp::Config config;
    AudioRtpRtcp session(config);
    ASSERT_TRUE(session.registerSendPayload(opus16k));
    testing_support::LogCapture log;
    EXPECT_TRUE(session.registerSendPayload(c.next));
    EXPECT_FALSE(log.any("Fail to register send payload for rtp_rtcp module:"));
  }
}

TEST_F(AudioSessionTest, FrameTimeLimitAcceptsOnlyValidValues) {
  for (int ms : {0, 10, 50, 140}) EXPECT_FALSE(session_->setFrameTimeMs(ms)) << ms;
  EXPECT_EQ(session_->maxFrameTimeMs(), 60);
  for (int ms : {20, 40, 60, 80, 100, 120}) {
    EXPECT_TRUE(session_->setFrameTimeMs(ms));
    EXPECT_EQ(session_->maxFrameTimeMs(), ms);
  }
}

class GroupAudioSessionTest : public AudioSessionTest {
 protected:
  GroupAudioSessionTest() : AudioSessionTest(2) {}
};

TEST_F(GroupAudioSessionTest, ReceiverSeesTheFoldedSsrcCallbacksThePartner) {
  ASSERT_TRUE(receive(1, 0, 160, 0xABCD));
  ASSERT_TRUE(receive(2, 0, 160, 0xBCDE));
  ASSERT_EQ(cb_.payloadSsrcs.size(), 2u);
  EXPECT_EQ(cb_.payloadSsrcs[0], webrtc::kFoldedSsrc);
  EXPECT_EQ(cb_.payloadSsrcs[1], webrtc::kFoldedSsrc);
  ASSERT_EQ(cb_.incoming.size(), 2u);
  EXPECT_EQ(cb_.incoming[0].ssrc, 0xABCDu);
  EXPECT_EQ(cb_.incoming[1].ssrc, 0xBCDEu);
  // The packet counters count before any report; the RTCP figures once a report interval was
  // computed (as the RTCP sender does).
  std::map<uint32_t, AudioRtpRtcp::StreamStats> perSsrc;
  RtcpReportSummary summary;
  EXPECT_TRUE(session_->groupReceiveStatistics(&perSsrc, &summary));
  ASSERT_EQ(perSsrc.size(), 2u);
  EXPECT_EQ(perSsrc[0xABCD].packetsReceived, 1u);
  EXPECT_EQ(perSsrc[0xBCDE].packetsReceived, 1u);
  session_->receiveStatisticsObject()->RtcpReportBlocks(10);
  EXPECT_TRUE(session_->groupReceiveStatistics(&perSsrc, &summary));
  EXPECT_EQ(perSsrc.size(), 2u);
  EXPECT_EQ(perSsrc.count(0xABCD), 1u);
}

// The media SSRCs of the generic NACKs (RTPFB, format 1) in the compound RTCP packets sent.
std::vector<uint32_t> nackMediaSsrcs(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint32_t> out;
  auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  for (const auto& bytes : packets) {
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
      const size_t length = (size_t(bytes[at + 2]) << 8 | bytes[at + 3]) * 4 + 4;
      if (at + length > bytes.size()) break;
      if (bytes[at + 1] == 205 && (bytes[at] & 0x1f) == 1 && length >= 12) out.push_back(be32(&bytes[at + 8]));
      at += length;
    }
  }
  return out;
}

// Every partner's audio arrives on the one session under the folded SSRC, which is the session's
// remote SSRC: a retransmission request names the partner whose packets were lost, so that this
// partner (and no other) sends them again.
TEST_F(GroupAudioSessionTest, ARetransmissionRequestNamesThePartnerThatLostThePackets) {
  ASSERT_TRUE(receive(1, 0, 160, 0xABCD));
  ASSERT_TRUE(receive(5, 0, 160, 0xBCDE));
  session_->setRemoteSsrc(webrtc::kFoldedSsrc);
  const uint16_t lostOfFirst[] = {2, 3}, lostOfSecond[] = {4};
  ASSERT_TRUE(session_->sendNack(lostOfFirst, 2, 0xABCD));
  ASSERT_TRUE(session_->sendNack(lostOfSecond, 1, 0xBCDE));
  EXPECT_EQ(nackMediaSsrcs(cb_.rtcp), (std::vector<uint32_t>{0xABCD, 0xBCDE}));
}

// A folded session's remote SSRC sends no reports: its round-trip time (the audio repair's wait) is
// the largest that any partner's reports give, and follows each new report and bye.
TEST(FoldedAudioSessionRttTest, TheLargestPartnersRoundTripFollowsReportsAndByes) {
  webrtc::SimulatedClock clock(1000000000);
  AudioRtpRtcp::Config config;
  config.callType = 2;
  config.clock = &clock;
  AudioRtpRtcp session(config);
  session.setLocalSsrc(0x1000);
  session.setRemoteSsrc(webrtc::kFoldedSsrc);
  // A receiver report about our stream whose last-report stamp makes the round trip `rttMs` now.
  auto report = [&](uint32_t from, int rttMs) {
    uint32_t seconds = 0, fraction = 0;
    clock.CurrentNtp(seconds, fraction);
    webrtc::rtcp::ReportBlock block;
    block.SetMediaSsrc(0x1000);
    block.SetLastSr(webrtc::CompactNtp(seconds, fraction) - static_cast<uint32_t>(rttMs * 65536 / 1000));
    block.SetDelayLastSr(0);
    webrtc::rtcp::ReceiverReport rr;
    rr.SetSenderSsrc(from);
    rr.AddReportBlock(block);
    const std::vector<uint8_t> bytes = rr.Build();
    session.incomingRtcpPacket(bytes.data(), bytes.size());
  };
  auto bye = [&](uint32_t from) {
    webrtc::rtcp::Bye b;
    b.SetSenderSsrc(from);
    const std::vector<uint8_t> bytes = b.Build();
    session.incomingRtcpPacket(bytes.data(), bytes.size());
  };
  EXPECT_EQ(session.rtt(), 0);
  struct Step {
    std::function<void()> act;
    int64_t rtt;
  } steps[] = {
      {[&] { report(0xA, 40); }, 40},
      {[&] { report(0xB, 120); }, 120},
      {[&] { report(0xB, 60); }, 60},   // the slow partner got faster
      {[&] { report(0xA, 80); }, 80},
      {[&] { bye(0xA); }, 60},          // the slowest left
      {[&] { bye(0xB); }, 0},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    SCOPED_TRACE(i);
    clock.AdvanceTimeMilliseconds(500);
    steps[i].act();
    EXPECT_NEAR(session.rtt(), steps[i].rtt, 1);
  }
}

// Without a named stream (or naming the remote SSRC) the request goes to the remote SSRC.
TEST_F(AudioSessionTest, ARetransmissionRequestWithoutAStreamGoesToTheRemoteSsrc) {
  session_->setRemoteSsrc(0x2000);
  const uint16_t lost[] = {7};
  ASSERT_TRUE(session_->sendNack(lost, 1));
  ASSERT_TRUE(session_->sendNack(lost, 1, 0x2000));
  EXPECT_EQ(nackMediaSsrcs(cb_.rtcp), (std::vector<uint32_t>{0x2000, 0x2000}));
}

// The congestion controller as the frame-time adaptation reads it: only its window fill ratio.
class FillRatioController : public webrtc::cc::CongestionControllerInterface {
 public:
  void RegisterCallStats(webrtc::CallStats*) override {}
  void DeregisterCallStats(webrtc::CallStats*) override {}
  bool IsSendSideMode() const override { return false; }
  webrtc::TransportFeedbackObserver* GetTransportFeedbackObserver() override { return nullptr; }
  webrtc::cc::PacketRouterInterface* packet_router() override { return &router; }
  webrtc::cc::PacedSenderInterface* pacer() override { return nullptr; }
  webrtc::RemoteBitrateEstimator* GetRemoteBitrateEstimator(bool) override { return nullptr; }
  double GetCongestionWindowFillRatio() const override { return ratio; }
  webrtc::cc::PacketRouter router;
  double ratio = 0.0;
};

// A controller in a send-side mode that records how the session reports sent packets.
class SentPacketController : public FillRatioController {
 public:
  bool IsSendSideMode() const override { return true; }
  void OnSentPacketId(int32_t packet_id) override { ids.push_back(packet_id); }
  void OnSentPacket(const webrtc::SentPacket& packet) override { stamped.push_back(packet.packet_id); }
  std::vector<int32_t> ids, stamped;
};

// Each packet the session sends is reported to the controller by its transport-wide number, which
// the controller stamps with its own clock.
TEST_F(AudioSessionTest, SentPacketsReachTheControllerByTheirTransportWideNumber) {
  SentPacketController cc;
  AudioRtpRtcp::Config config;
  config.congestionController = &cc;
  AudioRtpRtcp session(config);
  session.setLocalSsrc(0x1000);
  ASSERT_TRUE(session.registerSendPayload(kPcmu));
  RecordingCallback cb;
  session.setCallback(&cb);
  const uint8_t payload[160] = {};
  for (uint32_t i = 0; i < 3; ++i)
    session.sendAudioFrame(webrtc::kAudioFrameSpeech, 0, i * 160, payload, sizeof(payload), nullptr);
  ASSERT_EQ(3u, cb.sent.size());
  ASSERT_EQ(3u, cc.ids.size());
  for (size_t i = 0; i < 3; ++i) {
    // The number the packet carries in its extension (id 5, right after the 12-byte header and
    // the 4-byte block header).
    ASSERT_GE(cb.sent[i].size(), 19u);
    EXPECT_EQ(0x51, cb.sent[i][16]);
    EXPECT_EQ((cb.sent[i][17] << 8) | cb.sent[i][18], cc.ids[i]);
  }
  EXPECT_EQ(cc.ids[0] + 1, cc.ids[1]);
  EXPECT_TRUE(cc.stamped.empty());
}

class FrameTimeAdaptationTest : public FakeEngineClockTest {
 protected:
  void SetUp() override {
    FakeEngineClockTest::SetUp();
    AudioRtpRtcp::Config config;
    config.congestionController = &cc_;
    session_ = std::make_unique<AudioRtpRtcp>(config);
    session_->setAudioBitrates(16, 32, 64);
    session_->setFrameTimeAdaptation(true);
    session_->setFrameTimeMs(120);
    session_->setCallback(&cb_);
  }
  // One tick: network change at `bps`, the owner applies a reported frame time.
  int tick(uint32_t bps, double ratio, int64_t advanceMs) {
    advance(advanceMs);
    cc_.ratio = ratio;
    cb_.changes.clear();
    session_->OnNetworkChanged(bps, 0, 50);
    if (cb_.changes.empty()) return -1;
    const int ft = cb_.changes.back().second;
    if (ft != 0) {
      frameTime_ = ft;
      session_->setCurrentFrameTimeMs(ft);
    }
    return ft;
  }
  FillRatioController cc_;
  RecordingCallback cb_;
  std::unique_ptr<AudioRtpRtcp> session_;
  int frameTime_ = 20;
};

TEST_F(FrameTimeAdaptationTest, WaitsThreeSecondsThenJumpsOnBothConditions) {
  EXPECT_EQ(tick(16000, 1.0, 0), -1);     // sets the reference time
  EXPECT_EQ(tick(16000, 1.0, 2999), -1);  // too early
  EXPECT_EQ(tick(16000, 1.0, 1), 120);    // low bitrate and full window: straight to the maximum
  EXPECT_EQ(frameTime_, 120);
}

TEST_F(FrameTimeAdaptationTest, StepsUpEvery500MsAndRecoversAfterFiveSeconds) {
  tick(16000, 0.0, 0);
  tick(16000, 0.0, 3000);  // congestion timer starts
  struct Step {
    uint32_t bps;
    double ratio;
    int64_t advanceMs;
    int reported;  // -1: no call, 0: no change
    int frameTime;
  };
  const Step steps[] = {
      {16000, 0.0, 499, 0, 20},    // only one condition, timer below 500 ms
      {16000, 0.0, 1, 40, 40},     // 500 ms: +20
      {16000, 0.0, 500, 0, 40},    // the timer restarts
      {16000, 0.0, 500, 60, 60},   // +20
      {16000, 0.0, 500, 0, 60},
      {16000, 0.0, 500, 120, 120}, // from 60 on: the maximum
      {16000, 0.0, 500, 0, 120},   // at the maximum: no change
      {32000, 0.75, 100, 0, 120},  // recovery timer starts
      {32000, 0.75, 4999, 0, 120},
      {32000, 0.75, 1, 60, 60},    // above 60 straight to 60
      {32000, 0.5, 5000, 0, 60},   // the timer restarts
      {32000, 0.5, 5000, 40, 40},
      {32000, 0.5, 5000, 0, 40},
      {32000, 0.5, 5000, 20, 20},
      {32000, 0.5, 5000, 0, 20},
      {32000, 0.5, 5000, 0, 20},   // never below 20
      {20000, 0.5, 5000, 0, 20},   // neither: timers unchanged
  };
  int i = 0;
  for (const auto& s : steps) {
    EXPECT_EQ(tick(s.bps, s.ratio, s.advanceMs), s.reported) << "step " << i;
    EXPECT_EQ(frameTime_, s.frameTime) << "step " << i;
    ++i;
  }
}

TEST_F(FrameTimeAdaptationTest, SwitchOffStillReportsBitrateChanges) {
  session_->setFrameTimeAdaptation(false);
  tick(16000, 1.0, 0);
  EXPECT_EQ(tick(16000, 1.0, 3000), 0);
  EXPECT_EQ(cb_.changes.back().first, 16000u);
  EXPECT_EQ(tick(16000, 1.0, 1000), 0);
  EXPECT_EQ(cb_.changes.back().first, 0u);  // unchanged bitrate
  EXPECT_EQ(tick(24000, 1.0, 1000), 0);
  EXPECT_EQ(cb_.changes.back().first, 24000u);
}

}  // namespace
}  // namespace rora
