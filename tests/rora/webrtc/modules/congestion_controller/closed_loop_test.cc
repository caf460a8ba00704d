// The facade's feedback loop closed through a simulated bottleneck, per mode.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/netsim/call_harness.h"
#include "tests/support/rtp/rtcp_abuse.h"

namespace cc_test {
namespace {

CallHarness::Options Path(int32_t mode, int64_t capacity_bps, double loss = 0.0) {
  CallHarness::Options o;
  o.mode = mode;
  o.forward.capacity_bps = capacity_bps;
  o.forward.queue_limit_bytes = capacity_bps / 8;  // one second of queue
  o.forward.delay_ms = 30;
  o.forward.loss_rate = loss;
  o.reverse_delay_ms = 30;
  return o;
}

class ClosedLoopTest : public ::testing::TestWithParam<int32_t> {};

void ExpectConvergesBacksOffAndRecovers(CallHarness::Options options) {
  const int64_t capacity = 1000000;
  options.forward.capacity_bps = capacity;
  options.forward.queue_limit_bytes = capacity / 8;
  CallHarness call(options);
  const int64_t start = call.sim().NowMs();
  call.sim().RunFor(10000);
  const double mean = call.TargetMean(start + 9000, start + 10000);
  EXPECT_GE(mean, 0.85 * capacity) << "mean target in the 10th second";
  EXPECT_LE(mean, 1.15 * capacity) << "mean target in the 10th second";
  auto converged = call.TargetRange(start + 9000, start + 10000);
  EXPECT_GE(converged.first, 0.75 * capacity) << "lowest target in the 10th second";
  EXPECT_LE(converged.second, 1.25 * capacity) << "highest target in the 10th second";

  call.forward().SetCapacity(capacity / 2);
  const int64_t halved = call.sim().NowMs();
  call.sim().RunFor(2000);
  auto after = call.TargetRange(halved + 1900, halved + 2000);
  EXPECT_LE(after.second, 0.6 * capacity) << "target 2 s after the capacity halved";

  call.forward().SetCapacity(capacity);
  const int64_t restored = call.sim().NowMs();
  call.sim().RunFor(20000);
  auto recovered = call.TargetRange(restored + 19000, restored + 20000);
  EXPECT_GE(recovered.first, 0.8 * capacity) << "target 20 s after the capacity came back";
}

TEST_P(ClosedLoopTest, ConvergesBacksOffAndRecovers) { ExpectConvergesBacksOffAndRecovers(Path(GetParam(), 1000000)); }

// The older engine's variant (mode 2 only): 5000 ms loss window, no queue draining, change-only
// reports, no loss-based control.
TEST(OlderEngineClosedLoopTest, ConvergesBacksOffAndRecovers) {
  CallHarness::Options o = Path(webrtc::cc::kModeHybrid, 1000000);
  o.older_engine = true;
  ExpectConvergesBacksOffAndRecovers(o);
}

TEST_P(ClosedLoopTest, CongestionWindowLimitsTheDataInFlight) {
  CallHarness call(Path(GetParam(), 1000000));
  call.sim().RunFor(8000);
  // Window = (min RTT + 500 ms) × target; the pushback keeps in-flight data near it.
  int64_t max_in_flight = 0;
  for (const auto& s : call.samples()) {
    max_in_flight = std::max(max_in_flight, s.in_flight);
    // Window at the reported target with a 60 ms RTT and 500 ms queue time, twice for the averaging.
    const int64_t window = std::max<int64_t>(3000, (60 + 500) * int64_t{s.target_bps} / 8000);
    EXPECT_LE(s.in_flight, 2 * window + 3000) << "at " << s.time_ms << " ms";
  }
  const double bound = (0.060 + 0.5 + 0.5) * 2500000 / 8.0;  // generous: RTT, queue time, a queue of slack
  EXPECT_GT(max_in_flight, 0);
  EXPECT_LT(max_in_flight, bound);
  EXPECT_GT(call.sender_cc().GetCongestionWindowFillRatio(), 0.0);
}

TEST_P(ClosedLoopTest, RandomLossDoesNotCollapseTheTarget) {
  CallHarness call(Path(GetParam(), 1000000, 0.05));
  call.sim().RunFor(20000);
  auto range = call.TargetRange(call.sim().NowMs() - 5000, call.sim().NowMs());
  // The loss-based control holds the rate where (4000 / rate)^0.5 ≈ the loss; 5% gives ~1.6 Mbps,
  // so the link, not the loss, sets the target.
  EXPECT_GE(range.first, 300000u);
  EXPECT_LE(range.second, 1150000u);
  EXPECT_GT(call.forward().stats().dropped_loss, 0);
  EXPECT_GT(call.sender_cc().GetPacketLossRate(), 0);
}

// A partner that forges transport feedback, every 20 ms beside the real feedback: feedback 20000
// numbers ahead of the newest packet sent, 65535 statuses whose only received packet wraps ahead,
// and an empty one. The target still follows the link down to a third and back up.
TEST_P(ClosedLoopTest, FeedbackNamingPacketsNotYetSentLeavesTheTargetFollowingTheLink) {
  CallHarness call(Path(GetParam(), 1000000));
  uint32_t round = 0;
  call.sim().Every(20, [&]() {
    const int newest = call.newest_transport_number();
    if (newest < 0) return;
    const uint16_t n = static_cast<uint16_t>(newest);
    using testing_support::rtcp_abuse::transportFeedback;
    ++round;
    const uint8_t count = static_cast<uint8_t>(round);
    call.DeliverRtcpToSender(transportFeedback(kReceiverSsrc, kSenderSsrc, uint16_t(n + 20000), 0, 5, round, count));
    call.DeliverRtcpToSender(transportFeedback(kReceiverSsrc, kSenderSsrc, uint16_t(n - 100), 65534, 1, round, count));
    call.DeliverRtcpToSender(transportFeedback(kReceiverSsrc, kSenderSsrc, n, 0, 0, round, count));
  });
  call.sim().RunFor(10000);
  auto open = call.TargetRange(call.sim().NowMs() - 1000, call.sim().NowMs());
  EXPECT_GE(open.first, 750000u) << "lowest target in the 10th second";
  call.forward().SetCapacity(300000);
  call.sim().RunFor(4000);
  auto narrow = call.TargetRange(call.sim().NowMs() - 1000, call.sim().NowMs());
  EXPECT_LE(narrow.second, 450000u) << "highest target in the 4th second at 300 kbit/s";
  EXPECT_GE(narrow.first, 150000u) << "lowest target in the 4th second at 300 kbit/s";
  call.forward().SetCapacity(1000000);
  call.sim().RunFor(20000);
  auto back = call.TargetRange(call.sim().NowMs() - 1000, call.sim().NowMs());
  EXPECT_GE(back.first, 800000u) << "target 20 s after the capacity came back";
  EXPECT_GT(round, 1000u);
}

// Transport feedback naming the packets in flight as received. In a one-to-one call feedback
// about a stream that is not the sender's is ignored, and the same feedback about the sender's
// stream takes them out of flight. In the group and meeting forms, whose feedback comes from a
// server, every one of them is taken.
TEST_P(ClosedLoopTest, FeedbackAboutAnotherStreamIsIgnoredOnlyInAOneToOneCall) {
  struct Case {
    bool one_to_one, older_engine;
    uint32_t media;
    bool taken;
  } cases[] = {{true, false, 0x0BADF00D, false}, {true, false, kReceiverSsrc, false}, {true, false, kSenderSsrc, true},
               {false, false, 0x0BADF00D, true}, {false, false, kReceiverSsrc, true}, {false, false, kSenderSsrc, true},
               {false, true, 0x0BADF00D, true},  {false, true, kSenderSsrc, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.media << (c.one_to_one ? " one-to-one" : c.older_engine ? " meeting" : " group"));
    CallHarness::Options o = Path(GetParam(), 1000000);
    o.one_to_one = c.one_to_one;
    o.older_engine = c.older_engine;
    CallHarness call(o);
    call.sim().RunFor(3000);
    const int newest = call.newest_transport_number();
    ASSERT_GE(newest, 100);
    const int64_t in_flight = call.in_flight();
    ASSERT_GT(in_flight, 0);
    call.DeliverRtcpToSender(testing_support::rtcp_abuse::transportFeedback(
        kReceiverSsrc, c.media, static_cast<uint16_t>(newest - 99), 0, 100, 0, 0));
    if (c.taken)
      EXPECT_EQ(0, call.in_flight());
    else
      EXPECT_EQ(in_flight, call.in_flight());
  }
}

// A call's video on an uncongested loopback path: the sender sends what the target allows, from
// the call's start bitrate. After the start phase the target grows by the loss-based control's
// pace, at most 8 % a second (plus 1 kbit/s), and so reaches the call's maximum in about 12 s.
TEST_P(ClosedLoopTest, ApplicationLimitedCallRampsToItsMaximumAtTheLossBasedPace) {
  CallHarness::Options o = Path(GetParam(), 100000000);
  o.forward.delay_ms = 1;
  o.reverse_delay_ms = 1;
  o.min_bps = 38000;   // video 30 and audio 8 kbit/s
  o.start_bps = 232000;  // video 200 and audio 32
  o.max_bps = 864000;  // video 800 and audio 64
  CallHarness call(o);
  const int64_t start = call.sim().NowMs();
  call.sim().RunFor(20000);
  std::map<int64_t, uint32_t> second;  // whole seconds since the start -> the target then
  for (const auto& s : call.samples())
    if ((s.time_ms - start) % 1000 < 100) second.emplace((s.time_ms - start) / 1000, s.target_bps);
  ASSERT_GE(second.size(), 19u);
  for (int64_t t = 4; t < 20; ++t) {
    ASSERT_TRUE(second.count(t) && second.count(t - 1));
    EXPECT_GE(second[t], second[t - 1]) << "at " << t << " s";
    EXPECT_LE(second[t], second[t - 1] * 1.09 + 1000) << "at " << t << " s";
  }
  EXPECT_LT(second[8], 864000u) << "the maximum was reached faster than the loss-based pace allows";
  EXPECT_EQ(second[15], 864000u);
}

// Two calls through one 1200 kbit/s bottleneck, the second 5 s after the first: from 20 s after
// the second began, each has 35 to 65 % of the link.
TEST_P(ClosedLoopTest, TwoCallsShareOneBottleneck) {
  CallHarness::Options o = Path(GetParam(), 1200000);
  o.forward.queue_limit_bytes = 1200000 / 8 / 10;  // 100 ms
  o.forward.delay_ms = 40;
  o.reverse_delay_ms = 40;
  o.min_bps = 38000;
  o.start_bps = 232000;
  o.max_bps = 864000;
  CallHarness first(o);
  first.sim().RunFor(5000);
  CallHarness second(o, first);
  const int64_t start = first.sim().NowMs();
  first.sim().RunFor(40000);
  const double a = first.TargetMean(start + 20000, start + 40000);
  const double b = second.TargetMean(start + 20000, start + 40000);
  EXPECT_GE(a, 0.35 * 1200000) << "first " << a << ", second " << b;
  EXPECT_LE(a, 0.65 * 1200000) << "first " << a << ", second " << b;
  EXPECT_GE(b, 0.35 * 1200000) << "first " << a << ", second " << b;
  EXPECT_LE(b, 0.65 * 1200000) << "first " << a << ", second " << b;
}

std::string ModeName(const ::testing::TestParamInfo<int32_t>& info) {
  switch (info.param) {
    case webrtc::cc::kModeOrgREMB:
      return "OrgREMB";
    case webrtc::cc::kModeNewSSCC:
      return "NewSSCC";
    default:
      return "Hybrid";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ClosedLoopTest, ::testing::Values(webrtc::cc::kModeNewSSCC, webrtc::cc::kModeHybrid),
                         ModeName);

// Mode 0: REMB from the receiver's estimate and receiver reports drive the bitrate controller.
class LegacyClosedLoopTest : public ::testing::Test {};

TEST_F(LegacyClosedLoopTest, ConvergesBacksOffAndRecovers) {
  const int64_t capacity = 1000000;
  CallHarness call(Path(webrtc::cc::kModeOrgREMB, capacity));
  const int64_t start = call.sim().NowMs();
  call.sim().RunFor(10000);
  const double mean = call.TargetMean(start + 9000, start + 10000);
  EXPECT_GE(mean, 0.85 * capacity);
  EXPECT_LE(mean, 1.15 * capacity);
  auto converged = call.TargetRange(start + 9000, start + 10000);
  EXPECT_GE(converged.first, 0.75 * capacity);
  EXPECT_LE(converged.second, 1.25 * capacity);
  call.forward().SetCapacity(capacity / 2);
  const int64_t halved = call.sim().NowMs();
  call.sim().RunFor(2000);
  EXPECT_LE(call.TargetRange(halved + 1900, halved + 2000).second, 0.6 * capacity);
  call.forward().SetCapacity(capacity);
  const int64_t restored = call.sim().NowMs();
  call.sim().RunFor(20000);
  EXPECT_GE(call.TargetRange(restored + 19000, restored + 20000).first, 0.8 * capacity);
}

TEST_F(LegacyClosedLoopTest, RandomLossDoesNotCollapseTheTarget) {
  CallHarness call(Path(webrtc::cc::kModeOrgREMB, 1000000, 0.05));
  call.sim().RunFor(20000);
  // 5% is 12/256: between the low (2) and high (5... 10 in a call) thresholds the rate holds, so
  // the receiver estimate sets it.
  auto range = call.TargetRange(call.sim().NowMs() - 5000, call.sim().NowMs());
  EXPECT_GE(range.first, 100000u);
}

}  // namespace
}  // namespace cc_test
