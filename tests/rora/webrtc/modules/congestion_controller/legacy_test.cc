// Mode 0: the legacy loss-based estimate, pacer, router and controller.
#include <gtest/gtest.h>

#include "platform/rtp/remote_bitrate_estimators.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/webrtc/call/congestion_controller.h"
#include "rora/webrtc/modules/bitrate_controller/send_side_bandwidth_estimation.h"
#include "rora/webrtc/modules/pacing/paced_sender.h"
#include "tests/support/log_capture.h"

namespace webrtc {
namespace {

struct LegacyCase {
  const char* name;
  int start_bps;
  uint8_t loss;
  int64_t rtt;
  int packets;
  int fast_kbps, fast_percent;
  int low_rtt, high_rtt;
  int expected;
};

TEST(LegacyBandwidthEstimationTest, Table) {
  const LegacyCase cases[] = {
      {"clean: +8% +1000", 100000, 0, 100, 20, 0, 0, 2500, 5000, 109000},
      {"rtt 0 never increases", 100000, 0, 0, 20, 0, 0, 2500, 5000, 100000},
      {"rtt between the thresholds holds", 100000, 0, 1200, 20, 0, 0, 1000, 2000, 100000},
      // Loss 4 lies between the loss thresholds: only the round trip puts the rate in the decrease zone.
      {"loss between the thresholds, rtt between them holds", 100000, 4, 1200, 20, 0, 0, 1000, 2000, 100000},
      {"rtt above the high threshold decreases", 100000, 4, 2500, 20, 0, 0, 1000, 2000, 100000 * (512 - 4) / 512},
      // The decrease scales by the loss: a long round trip without loss leaves the rate as it is.
      {"rtt above the high threshold without loss holds", 100000, 0, 2500, 20, 0, 0, 1000, 2000, 100000},
      {"fast start below the threshold", 50000, 0, 100, 20, 60, 30, 2500, 5000, 66000},
      {"fast start at the threshold: 8%", 60000, 0, 100, 20, 60, 30, 2500, 5000, 65800},
      {"25% loss decreases", 100000, 64, 100, 20, 0, 0, 2500, 5000, 100000 * (512 - 64) / 512},
      {"10 packets: no evaluation", 100000, 64, 100, 10, 0, 0, 2500, 5000, 100000},
  };
  for (const auto& c : cases) {
    SendSideBandwidthEstimation e;
    e.SetMinMaxBitrate(10000, 0);
    e.SetSendBitrate(c.start_bps, 0);
    e.SetLossThresholds(2, 5, c.low_rtt, c.high_rtt);
    e.SetFastStart(c.fast_kbps, c.fast_percent);
    e.UpdateReceiverBlock(0, 0, 0, 0);  // first report at 0 (the start phase ends at 2000); rtt 0: no step
    e.UpdateReceiverBlock(c.loss, c.rtt, c.packets, 5000);
    int bitrate;
    uint8_t loss;
    int64_t rtt;
    e.CurrentEstimate(&bitrate, &loss, &rtt);
    EXPECT_EQ(c.expected, bitrate) << c.name;
  }
}

TEST(LegacyBandwidthEstimationTest, StartPhaseFollowsRemb) {
  SendSideBandwidthEstimation e;
  e.SetSendBitrate(300000, 0);
  e.UpdateReceiverEstimate(100, 800000);
  e.UpdateEstimate(200);
  int bitrate;
  uint8_t loss;
  int64_t rtt;
  e.CurrentEstimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(800000, bitrate);
  e.SetMinMaxBitrate(5000, -1);
  EXPECT_EQ(10000, e.GetMinBitrate());
}

class Recorder : public cc::PacedSenderInterface::PacketSender {
 public:
  bool TimeToSendPacket(uint32_t, uint16_t seq, int64_t, bool, bool) override {
    sent.push_back(seq);
    return true;
  }
  size_t TimeToSendPadding(size_t bytes) override {
    padding += bytes;
    return bytes;
  }
  std::vector<uint16_t> sent;
  size_t padding = 0;
};

TEST(LegacyPacedSenderTest, DuplicatesPauseAndBudget) {
  testing_support::LogCapture log(rtc::LS_ERROR);
  SimulatedClock clock(1000000);
  Recorder r;
  PacedSender pacer(&clock, &r, 300, 750, 0);
  pacer.SetProbingEnabled(false);
  pacer.InsertPacket(RtpPacketSender::kNormalPriority, 1, 1, -1, 100, false, false);
  pacer.InsertPacket(RtpPacketSender::kNormalPriority, 1, 1, -1, 100, false, false);
  EXPECT_EQ(1u, pacer.QueueSizePackets()) << "same SSRC and number: dropped";
  pacer.SetProbingEnabled(true);
  EXPECT_TRUE(log.any("Check failed: 0u == packet_counter_"));
  pacer.Pause();
  pacer.InsertPacket(RtpPacketSender::kHighPriority, 1, 2, -1, 100, false, true);
  clock.AdvanceTimeMilliseconds(5);
  pacer.Process();
  EXPECT_EQ((std::vector<uint16_t>{2}), r.sent) << "audio still leaves while paused";
  pacer.Resume();
  clock.AdvanceTimeMilliseconds(5);
  pacer.Process();
  EXPECT_EQ(2u, r.sent.size());
  pacer.UpdateBitrate(0, 0, 0);
  EXPECT_EQ(0, pacer.ExpectedQueueTimeMs());
  pacer.InsertPacket(RtpPacketSender::kNormalPriority, 1, 3, -1, 100, false, false);
  EXPECT_GT(pacer.ExpectedQueueTimeMs(), 2000) << "no rate: no division by zero";
}

TEST(LegacyPacedSenderTest, SimpleBudget) {
  paced_sender::SimpleBudget b;
  b.set_target_rate_kbps(800);
  b.UseBudget(3000);
  b.IncreaseBudget(10);
  EXPECT_EQ(0u, b.bytes_remaining());  // -3000 + 1000 = -2000
  b.IncreaseBudget(30);
  EXPECT_EQ(1000u, b.bytes_remaining());  // -2000 + 3000
  b.IncreaseBudget(10);
  EXPECT_EQ(1000u, b.bytes_remaining()) << "no debt: replaced, not added";
}

TEST(LegacyPacedSenderTest, ProbesAtStartUp) {
  SimulatedClock clock(1000000);
  Recorder r;
  PacedSender pacer(&clock, &r, 300, 750, 0);
  for (uint16_t s = 0; s < 20; ++s) pacer.InsertPacket(RtpPacketSender::kNormalPriority, 1, s, -1, 1000, false, false);
  EXPECT_TRUE(pacer.probing());
  for (int i = 0; i < 200 && pacer.probing(); ++i) {
    clock.AdvanceTimeMilliseconds(std::max<int64_t>(1, pacer.TimeUntilNextProcess()));
    pacer.Process();
  }
  EXPECT_FALSE(pacer.probing());
  EXPECT_GE(r.sent.size(), 10u);
}

struct Owner : BitrateObserver {
  void OnNetworkChanged(uint32_t bitrate, uint8_t, int64_t) override { last = bitrate; }
  uint32_t last = 0;
};

TEST(LegacyCongestionControllerTest, Operations) {
  SimulatedClock clock(1000000);
  Owner owner;
  CongestionController::Environment env;
  env.clock = &clock;
  env.pacer_thread = false;
  CongestionController cc(nullptr, nullptr, &owner, env);
  EXPECT_EQ(0, cc.mode());
  EXPECT_FALSE(cc.IsSendSideMode());
  EXPECT_NE(nullptr, cc.GetBitrateController());
  cc.SetBweBitrates(50000, 0, 1000000);
  TransportFeedbackObserver* adapter = cc.GetTransportFeedbackObserver();
  EXPECT_EQ(adapter, cc.GetTransportFeedbackObserver());
  CallStats stats;
  cc.RegisterCallStats(&stats);
  EXPECT_EQ(2u, stats.observer_count()) << "estimator and adapter";
  cc.DeregisterCallStats(&stats);
  EXPECT_EQ(0u, stats.observer_count());
  cc.SignalNetworkState(1);
  EXPECT_TRUE(cc.legacy_pacer()->paused());
  cc.SignalNetworkState(0);
  EXPECT_FALSE(cc.legacy_pacer()->paused());
  cc.GetBandwidthObserver()->OnReceivedEstimatedBitrate(200000);
  EXPECT_EQ(200000u, owner.last);
  EXPECT_EQ(200000u, cc.GetEstimatedBitrate(false));
  EXPECT_EQ(0.0, cc.GetCongestionWindowFillRatio());
  EXPECT_EQ(0, cc.GetPacketLossRate());
  auto* wrapping = static_cast<WrappingBitrateEstimator*>(cc.GetRemoteBitrateEstimator(false));
  RTPHeader h;
  ClearRtpHeader(&h);
  h.hasAbsoluteSendTime = true;
  wrapping->IncomingPacket(clock.TimeInMilliseconds(), 100, h, 1);
  EXPECT_TRUE(wrapping->using_absolute_send_time());
  // Feedback through the adapter reaches the bitrate controller as a receiver estimate: 250-byte
  // packets every 20 ms (100 kbit/s) that arrive 40 ms later, fed back in groups of five, bring the
  // estimate down from the 200 kbit/s above.
  auto* legacy_adapter = cc.transport_feedback_adapter();
  RemoteBitrateEstimator* estimator = legacy_adapter->GetBitrateEstimator();
  ASSERT_NE(nullptr, estimator);
  std::vector<int64_t> sent_ms;
  for (int group = 0; group < 60; ++group) {
    const uint16_t first = static_cast<uint16_t>(group * 5);
    for (uint16_t seq = first; seq < first + 5; ++seq) {
      adapter->AddPacket(seq, 250, 0);
      sent_ms.push_back(clock.TimeInMilliseconds());
      cc.OnSentPacket(SentPacket(seq, clock.TimeInMilliseconds()));
      clock.AdvanceTimeMilliseconds(20);
    }
    rtcp::TransportFeedback fb;
    fb.SetBase(first, (sent_ms[first] + 40) * 1000);
    fb.SetFeedbackSequenceNumber(static_cast<uint8_t>(group));
    for (uint16_t seq = first; seq < first + 5; ++seq) ASSERT_TRUE(fb.AddReceivedPacket(seq, (sent_ms[seq] + 40) * 1000));
    clock.AdvanceTimeMilliseconds(40);
    adapter->OnTransportFeedback(fb);
    estimator->Process();
  }
  std::vector<uint32_t> ssrcs;
  uint32_t estimate = 0;
  ASSERT_TRUE(estimator->LatestEstimate(&ssrcs, &estimate));
  EXPECT_LT(estimate, 200000u);
  // Nothing else lowers the rate here: the receiver estimates reached the bitrate controller, whose
  // rate stays within the latest one.
  EXPECT_LT(owner.last, 200000u);
  EXPECT_LE(owner.last, estimate);
  EXPECT_EQ(owner.last, cc.GetEstimatedBitrate(false));
}

}  // namespace
}  // namespace webrtc
