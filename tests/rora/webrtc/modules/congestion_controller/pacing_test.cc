// Interval budget, prober, application-limited detector, packet queue, pacer and packet router.
#include <gtest/gtest.h>

#include "platform/rtp/rtcp_transport_feedback.h"
#include "platform/rtp/rtp_rtcp_impl.h"
#include "rora/webrtc/modules/congestion_controller/pacing/alr_detector.h"
#include "rora/webrtc/modules/congestion_controller/pacing/bitrate_prober.h"
#include "rora/webrtc/modules/congestion_controller/pacing/interval_budget.h"
#include "rora/webrtc/modules/congestion_controller/pacing/packet_queue.h"
#include "rora/webrtc/modules/congestion_controller/pacing/packet_router.h"
#include "rora/webrtc/modules/congestion_controller/pacing/paced_sender.h"
#include "tests/support/log_capture.h"

namespace webrtc {
namespace cc {
namespace {

TEST(IntervalBudgetTest, Table) {
  struct Case {
    const char* name;
    bool underuse;
    int start_remaining;  // reached by UseBudget from a full budget or by debt
    int64_t increase_ms;
    size_t expected;
  } cases[] = {
      {"from 0", false, 0, 10, 1000},
      {"remainder not carried", false, 3000, 10, 1000},
      {"remainder carried", true, 3000, 10, 4000},
      {"capped at the window", false, 0, 1000, 50000},
  };
  for (const auto& c : cases) {
    IntervalBudget b(800, c.underuse);
    if (c.start_remaining > 0) {
      b.IncreaseBudget(500);  // full: 50000
      b.UseBudget(50000 - c.start_remaining);
    }
    b.IncreaseBudget(c.increase_ms);
    EXPECT_EQ(c.expected, b.bytes_remaining()) << c.name;
  }
  IntervalBudget debt(800);
  debt.UseBudget(2000);
  debt.IncreaseBudget(10);
  EXPECT_EQ(0u, debt.bytes_remaining());
  debt.IncreaseBudget(10);
  EXPECT_EQ(0u, debt.bytes_remaining()) << "-1000 + 1000";
  debt.IncreaseBudget(10);
  EXPECT_EQ(1000u, debt.bytes_remaining()) << "no debt left: a fresh 1000";
  IntervalBudget lower(800);
  lower.IncreaseBudget(500);
  lower.set_target_rate_kbps(80);
  EXPECT_EQ(5000u, lower.bytes_remaining());
  EXPECT_EQ(0, IntervalBudget(0).budget_level_percent());
}

TEST(BitrateProberTest, ClusterAndTiming) {
  BitrateProber p;
  p.CreateProbeCluster(900000, 0);
  EXPECT_EQ(0u, p.cluster_count()) << "disabled: ignored";
  p.SetEnabled(true);
  p.CreateProbeCluster(900000, 0);
  EXPECT_EQ(1687, p.CurrentCluster().probe_cluster_min_bytes);
  EXPECT_EQ(225u, p.RecommendedMinProbeSize());
  p.OnIncomingPacket(199);
  EXPECT_FALSE(p.IsProbing());
  p.OnIncomingPacket(200);
  EXPECT_TRUE(p.IsProbing());
  EXPECT_EQ(0, p.TimeUntilNextProbe(1000));
  p.ProbeSent(1000, 1000);
  EXPECT_EQ(9, p.TimeUntilNextProbe(1000));
  EXPECT_EQ(0, p.TimeUntilNextProbe(1012));
  EXPECT_EQ(-1, p.TimeUntilNextProbe(1013));
  p.CreateProbeCluster(0, 2000);
  EXPECT_EQ(1u, p.cluster_count()) << "a cluster at 0 bps is refused";
  p.CreateProbeCluster(500000, 5001);
  EXPECT_EQ(1u, p.cluster_count()) << "the unfinished cluster timed out first";
}

TEST(AlrDetectorTest, OpensAndClosesARegion) {
  rtc::ScopedFakeClock fake;
  AlrDetector d;
  d.SetEstimatedBitrate(1000000);
  int64_t t = 0;
  d.OnBytesSent(0, t);
  for (int i = 0; i < 50; ++i) d.OnBytesSent(0, t += 10);
  EXPECT_TRUE(d.GetApplicationLimitedRegionStartTime());
  for (int i = 0; i < 100; ++i) d.OnBytesSent(1250, t += 10);  // 1 Mbps, above 65% of the estimate
  EXPECT_FALSE(d.GetApplicationLimitedRegionStartTime());
}

TEST(PacketQueueTest, OrderAndQueueTime) {
  SimulatedClock clock(0);
  PacketQueue q(&clock);
  q.Push(PacketQueue::Packet(2, 1, 1, 10, 0, 100, false, false, 0));
  q.Push(PacketQueue::Packet(0, 1, 2, 10, 0, 100, false, false, 1));
  q.Push(PacketQueue::Packet(2, 1, 3, 20, 0, 100, true, false, 2));
  q.Push(PacketQueue::Packet(2, 1, 4, 5, 0, 100, false, false, 3));
  std::vector<uint16_t> order;
  while (!q.Empty()) {
    const auto& p = q.BeginPop();
    order.push_back(p.sequence_number);
    q.FinalizePop(p);
  }
  EXPECT_EQ((std::vector<uint16_t>{2, 3, 4, 1}), order);

  PacketQueue t(&clock);
  t.Push(PacketQueue::Packet(2, 1, 1, 0, 0, 100, false, false, 0));
  t.Push(PacketQueue::Packet(2, 1, 2, 0, 0, 100, false, false, 1));
  t.UpdateQueueTime(100);
  EXPECT_EQ(100, t.AverageQueueTimeMs());
  t.SetPauseState(true, 100);
  t.UpdateQueueTime(200);
  EXPECT_EQ(100, t.AverageQueueTimeMs()) << "paused time does not count";
  t.SetPauseState(false, 200);
  const auto& p = t.BeginPop();
  t.FinalizePop(p);
  EXPECT_EQ(100, t.AverageQueueTimeMs());
}

class RecordingSender : public PacedSenderInterface::PacketSender {
 public:
  bool TimeToSendPacket(uint32_t /*ssrc*/, uint16_t seq, int64_t, bool, bool audio) override {
    sent.push_back(seq);
    audio_flags.push_back(audio);
    return accept;
  }
  size_t TimeToSendPadding(size_t bytes) override {
    padding_requests.push_back(bytes);
    return bytes;
  }
  std::vector<uint16_t> sent;
  std::vector<bool> audio_flags;
  std::vector<size_t> padding_requests;
  bool accept = true;
};

class PacedSenderTest : public ::testing::Test {
 protected:
  void Advance(int64_t ms) {
    clock_.AdvanceTimeMilliseconds(ms);
    pacer_.Process();
  }
  SimulatedClock clock_{1000000};
  RecordingSender sender_;
  PacedSender pacer_{&clock_, &sender_};
};

TEST_F(PacedSenderTest, PacesAtTheRateAndPadsWhenIdle) {
  pacer_.SetPacingRates(800000, 0);
  for (uint16_t s = 0; s < 20; ++s) pacer_.InsertPacket(RtpPacketSender::kNormalPriority, 1, s, -1, 1000, false, false);
  Advance(5);
  const size_t first = sender_.sent.size();
  EXPECT_GE(first, 1u);
  EXPECT_LT(first, 20u);
  for (int i = 0; i < 100; ++i) Advance(5);
  EXPECT_EQ(20u, sender_.sent.size());
  EXPECT_TRUE(sender_.padding_requests.empty()) << "no padding rate";
  pacer_.SetPacingRates(800000, 100000);
  Advance(10);
  EXPECT_FALSE(sender_.padding_requests.empty());
  EXPECT_EQ(0u, pacer_.QueueSizePackets());
}

TEST_F(PacedSenderTest, PausedSendsNothingButKeepAlive) {
  testing_support::LogCapture log;
  pacer_.SetPacingRates(800000, 0);
  pacer_.InsertPacket(RtpPacketSender::kNormalPriority, 1, 1, -1, 100, false, false);
  Advance(5);
  pacer_.Pause();
  EXPECT_TRUE(log.has("PacedSender paused."));
  pacer_.InsertPacket(RtpPacketSender::kHighPriority, 1, 2, -1, 100, false, true);
  EXPECT_LE(pacer_.TimeUntilNextProcess(), 500);
  Advance(500);
  EXPECT_EQ(1u, sender_.sent.size());
  EXPECT_EQ((std::vector<size_t>{1}), sender_.padding_requests) << "keep-alive padding of 1 byte";
  pacer_.Resume();
  Advance(5);
  EXPECT_EQ(2u, sender_.sent.size());
}

TEST_F(PacedSenderTest, AttachingLogsTheThreadWithOne0xPrefix) {
  testing_support::LogCapture log;
  auto* thread = reinterpret_cast<ProcessThread*>(uintptr_t{0xabc123});
  pacer_.ProcessThreadAttached(thread);
  EXPECT_TRUE(log.has("ProcessThreadAttached 0xabc123")) << log.all();
  pacer_.ProcessThreadAttached(nullptr);
}

TEST_F(PacedSenderTest, StallIsLimitedAndLogged) {
  testing_support::LogCapture log(rtc::LS_WARNING);
  pacer_.SetPacingRates(800000, 0);
  Advance(3000);
  EXPECT_TRUE(log.any("longer than expected, limiting to 2000 ms"));
}

TEST_F(PacedSenderTest, DrainsLargeQueues) {
  pacer_.SetPacingRates(8000, 0);  // 8 kbps would take 100 s for 100000 bytes
  for (uint16_t s = 0; s < 100; ++s) pacer_.InsertPacket(RtpPacketSender::kNormalPriority, 1, s, -1, 1000, false, false);
  for (int i = 0; i < 500; ++i) Advance(5);
  EXPECT_EQ(100u, sender_.sent.size()) << "the queue time limit raises the rate";
}

TEST(PacedSenderDrainTest, DrainOptionDecidesWhetherALongQueueEmptiesInTime) {
  struct Case {
    bool drain;
    size_t min_sent, max_sent;
    bool warns;
  } cases[] = {{true, 100, 100, false}, {false, 1, 5, true}};
  for (const auto& c : cases) {
    testing_support::LogCapture log(rtc::LS_WARNING);
    SimulatedClock clock(1000000);
    RecordingSender sender;
    PacedSender pacer(&clock, &sender, nullptr, c.drain);
    EXPECT_EQ(c.warns, log.has("Pacer queues will not be drained,pushback experiment must be enabled.")) << c.drain;
    pacer.SetPacingRates(8000, 0);  // 8 kbps: 100 s for 100000 bytes at the plain rate
    for (uint16_t s = 0; s < 100; ++s) pacer.InsertPacket(RtpPacketSender::kNormalPriority, 1, s, -1, 1000, false, false);
    for (int i = 0; i < 500; ++i) {
      clock.AdvanceTimeMilliseconds(5);
      pacer.Process();
    }
    EXPECT_GE(sender.sent.size(), c.min_sent) << c.drain;
    EXPECT_LE(sender.sent.size(), c.max_sent) << c.drain;
  }
}

TEST_F(PacedSenderTest, ProbingSwitchAfterFirstPacketIsIgnored) {
  testing_support::LogCapture log(rtc::LS_ERROR);
  pacer_.InsertPacket(RtpPacketSender::kNormalPriority, 1, 1, -1, 100, false, false);
  pacer_.SetProbingEnabled(true);  // would end the process in the kit; here logged and ignored
  EXPECT_TRUE(log.any("Check failed: 0 == packet_counter_"));
  pacer_.CreateProbeCluster(900000);  // the prober stays disabled
  pacer_.SetPacingRates(800000, 0);
  Advance(5);
  EXPECT_EQ(1u, sender_.sent.size());
}

TEST_F(PacedSenderTest, ZeroRatesAreSafe) {
  testing_support::LogCapture log(rtc::LS_ERROR);
  EXPECT_EQ(0, pacer_.ExpectedQueueTimeMs());
  pacer_.InsertPacket(RtpPacketSender::kNormalPriority, 1, 1, -1, 100, false, false);
  EXPECT_GT(pacer_.ExpectedQueueTimeMs(), PacedSender::kMaxQueueLengthMs) << "no rate: the queue cannot drain";
  pacer_.SetEstimatedBitrate(0);
  EXPECT_TRUE(log.has("PacedSender is not designed to handle 0 bitrate."));
  pacer_.SetPacingRates(800000, 0);
  EXPECT_EQ(1, pacer_.ExpectedQueueTimeMs());
}

TEST_F(PacedSenderTest, ProbesWithPaddingWhenEnabled) {
  pacer_.SetProbingEnabled(true);
  pacer_.SetPacingRates(300000, 0);
  pacer_.CreateProbeCluster(900000);
  pacer_.InsertPacket(RtpPacketSender::kNormalPriority, 1, 1, -1, 1200, false, false);
  for (int i = 0; i < 40; ++i) {
    clock_.AdvanceTimeMilliseconds(std::max<int64_t>(1, pacer_.TimeUntilNextProcess()));
    pacer_.Process();
  }
  EXPECT_FALSE(sender_.padding_requests.empty()) << "the cluster is filled with padding";
}

// A real RTP module that records what the router hands it.
class CountingModule : public ModuleRtpRtcpImpl {
 public:
  CountingModule(bool audio, uint32_t ssrc) : ModuleRtpRtcpImpl(Config(audio)) {
    SetSSRC(ssrc);
    SetSendingStatus(true);
    SetSendingMediaStatus(true);
  }
  bool TimeToSendPacket(uint32_t, uint16_t seq, int64_t, bool) override {
    packets.push_back(seq);
    return true;
  }
  size_t TimeToSendPadding(size_t bytes) override {
    padding += std::min<size_t>(bytes, 500);
    return std::min<size_t>(bytes, 500);
  }
  bool SendFeedbackPacket(const rtcp::TransportFeedback& f) override {
    feedback_sender_ssrcs.push_back(f.sender_ssrc());
    return accept_feedback;
  }
  std::vector<uint16_t> packets;
  size_t padding = 0;
  std::vector<uint32_t> feedback_sender_ssrcs;
  bool accept_feedback = true;

 private:
  static Configuration Config(bool audio) {
    Configuration c;
    c.audio = audio;
    return c;
  }
};

class FakeFeedbackSender : public RtcpFeedbackSenderInterface {
 public:
  explicit FakeFeedbackSender(uint32_t ssrc) : ssrc_(ssrc) {}
  uint32_t SSRC() const override { return ssrc_; }
  void SetRemb(uint32_t bitrate, const std::vector<uint32_t>&) override { remb.push_back(bitrate); }
  void UnsetRemb() override { ++unset; }
  bool SendFeedbackPacket(const rtcp::TransportFeedback&) override { return true; }
  std::vector<uint32_t> remb;
  int unset = 0;

 private:
  uint32_t ssrc_;
};

TEST(PacketRouterTest, PacketsReachTheModuleOfTheirKind) {
  PacketRouter router;
  CountingModule audio(true, 42), video(false, 42);
  router.AddRtpModule(&audio, false);
  router.AddRtpModule(&video, false);
  EXPECT_TRUE(router.TimeToSendPacket(42, 7, 0, false, true));
  EXPECT_TRUE(router.TimeToSendPacket(42, 8, 0, false, false));
  EXPECT_EQ((std::vector<uint16_t>{7}), audio.packets);
  EXPECT_EQ((std::vector<uint16_t>{8}), video.packets);
  router.RemoveRtpModule(&video);
  EXPECT_TRUE(router.TimeToSendPacket(42, 9, 0, false, false)) << "no module: reported sent";
  EXPECT_EQ(1u, video.packets.size());
  EXPECT_EQ(500u, router.TimeToSendPadding(1200)) << "only the audio module is left";
  router.RemoveRtpModule(&audio);
}

TEST(PacketRouterTest, SequenceNumbersWrap) {
  PacketRouter router;
  router.SetTransportWideSequenceNumber(65535);
  EXPECT_EQ(0, router.AllocateSequenceNumber());
  EXPECT_EQ(1, router.AllocateSequenceNumber());
}

TEST(PacketRouterTest, TransportFeedbackGoesThroughTheFirstModuleThatSends) {
  PacketRouter router;
  CountingModule a(false, 1), b(false, 2);
  a.accept_feedback = false;
  router.AddRtpModule(&a, false);
  router.AddRtpModule(&b, false);
  rtcp::TransportFeedback fb;
  fb.SetBase(1, 0);
  EXPECT_TRUE(router.SendTransportFeedback(fb));
  EXPECT_EQ((std::vector<uint32_t>{1}), a.feedback_sender_ssrcs);
  EXPECT_EQ((std::vector<uint32_t>{2}), b.feedback_sender_ssrcs);
  router.RemoveRtpModule(&a);
  router.RemoveRtpModule(&b);
  EXPECT_FALSE(router.SendTransportFeedback(fb));
}

TEST(PacketRouterTest, RembThrottling) {
  SimulatedClock clock(1000000);
  PacketRouter router(&clock);
  FakeFeedbackSender receiver(9);
  router.AddReceiveRtpModule(&receiver, true);
  clock.AdvanceTimeMilliseconds(200);
  router.OnReceiveBitrateChanged({1}, 1000000);
  ASSERT_EQ(1u, receiver.remb.size());
  clock.AdvanceTimeMilliseconds(10);
  router.OnReceiveBitrateChanged({1}, 980000);
  EXPECT_EQ(1u, receiver.remb.size()) << "98%: waits for the interval";
  router.OnReceiveBitrateChanged({1}, 1000000);
  router.OnReceiveBitrateChanged({1}, 960000);
  ASSERT_EQ(2u, receiver.remb.size()) << "96%: at once";
  EXPECT_EQ(960000u, receiver.remb.back());
  router.SetMaxDesiredReceiveBitrate(500000);
  EXPECT_EQ(500000u, receiver.remb.back());

  CountingModule sender(false, 5);
  router.AddSendRtpModule(&sender, true);
  EXPECT_EQ(1, receiver.unset) << "a sender candidate takes over";
  router.RemoveSendRtpModule(&sender);
  router.RemoveReceiveRtpModule(&receiver);
}

}  // namespace
}  // namespace cc
}  // namespace webrtc
