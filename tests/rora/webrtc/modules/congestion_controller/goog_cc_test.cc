// The estimators of the network controller on synthetic traces.
#include <gtest/gtest.h>

#include <cmath>

#include "rora/webrtc/modules/congestion_controller/cwnd/congestion_window.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/acknowledged_bitrate_estimator.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/aimd_rate_control.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/delay_based_bwe.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/goog_cc_network_control.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/inter_arrival.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/probe_bitrate_estimator.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/probe_controller.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/send_side_bandwidth_estimation.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/trendline_estimator.h"
#include "tests/support/log_capture.h"
#include "tests/support/netsim/netsim.h"

namespace webrtc {
namespace cc {
namespace {

// Halves round away from zero: 1500 us gives 2 ms and -1500 us gives -2. The -499 case tells this
// apart from rounding down, which would give -1 there instead of 0.
TEST(NetworkTypesTest, MillisecondRoundingAndRates) {
  struct Case { int64_t us; int64_t ms; } cases[] = {{-1500, -2}, {1499, 1}, {1500, 2}, {0, 0}, {-499, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.ms, UsToMs(c.us)) << c.us;
  // Infinity is a marker, not a quantity, so the conversion must hand it on unscaled. Dividing it
  // by 1000 would leave a large finite time that no longer compares equal to kPlusInfinity.
  EXPECT_EQ(kPlusInfinity, UsToMs(kPlusInfinity));
  // Sizes are in bytes, durations in microseconds and rates in bits per second: 125000 bytes are
  // 1000000 bits, and over 1000000 us that is 1000000 bps. The last check runs the same numbers
  // backwards.
  EXPECT_EQ(1000000, RateFromSize(125000, 1000000));
  EXPECT_EQ(kPlusInfinity, RateFromSize(100, 0)) << "zero duration gives infinite, not a division by zero";
  EXPECT_EQ(125000, SizeFromRate(1000000, 1000000));
}

TEST(NetworkTypesTest, ConstraintsAndPacketResults) {
  // The arguments are minimum, maximum and time in milliseconds. A negative minimum becomes 0, a
  // maximum of 0 means no upper limit, and 7 ms is stored as 7000 us.
  TargetRateConstraints a = ConvertConstraints(-5, 0, 7);
  EXPECT_EQ(0, *a.min_data_rate);
  EXPECT_EQ(kPlusInfinity, *a.max_data_rate);
  EXPECT_EQ(7000, a.at_time);
  TargetRateConstraints b = ConvertConstraints(30000, 2000000, 0);
  EXPECT_EQ(30000, *b.min_data_rate);
  EXPECT_EQ(2000000, *b.max_data_rate);

  std::vector<PacketFeedback> v(3);
  // The three entries cover the two uses of -1. As an arrival time it marks a packet that never
  // arrived, which becomes an infinite receive time; as a send time it marks a packet with no send
  // record, which leaves sent_packet empty. The results keep the order and number of the input.
  v[0].arrival_time_ms = -1;
  v[0].send_time_ms = 10;
  v[0].payload_size = 100;
  v[1].arrival_time_ms = 50;
  v[1].send_time_ms = 20;
  // 65536 is one past the 16-bit range, so the check on sequence_number fails if the conversion
  // takes a wrapped 16-bit number instead of the long one.
  v[1].long_sequence_number = 65536;
  v[2].arrival_time_ms = 60;
  v[2].send_time_ms = -1;
  auto r = PacketResultsFromPacketFeedbackVector(v);
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(kPlusInfinity, r[0].receive_time);
  ASSERT_TRUE(r[0].sent_packet);
  EXPECT_EQ(10000, r[0].sent_packet->send_time);
  EXPECT_EQ(100, r[0].sent_packet->size);
  EXPECT_EQ(50000, r[1].receive_time);
  EXPECT_EQ(65536, r[1].sent_packet->sequence_number);
  EXPECT_FALSE(r[2].sent_packet);
  // The interval is in microseconds as well: 50 ms between two process calls.
  EXPECT_EQ(50000, GoogCcNetworkControllerFactory().GetProcessInterval());
}

TEST(InterArrivalTest, GroupsPacketsBySendTime) {
  // Absolute-send-time ticks: 2^26 per second.
  const double to_ms = 1000.0 / (1 << 26);
  // The group length is 5 ms expressed in send-time ticks. InterArrival compares raw ticks, and
  // to_ms only serves to turn tick differences back into milliseconds.
  const uint32_t group = (5 << 26) / 1000;
  InterArrival ia(group, to_ms, true);
  auto ts = [](int64_t ms) { return static_cast<uint32_t>((ms << 26) / 1000); };
  uint32_t td;
  int64_t ad;
  int sd;
  EXPECT_FALSE(ia.ComputeDeltas(ts(0), 100, 100, 100, &td, &ad, &sd));
  EXPECT_FALSE(ia.ComputeDeltas(ts(4), 104, 104, 100, &td, &ad, &sd)) << "4 ms apart: same group";
  EXPECT_FALSE(ia.ComputeDeltas(ts(6), 110, 110, 100, &td, &ad, &sd)) << "new group, no previous complete one";
  // The packet sent at 20 ms opens a third group, which completes the second, so two complete
  // groups can be compared. The first holds the packets sent at 0 and 4 ms (200 bytes, last
  // arrival 104), the second the one sent at 6 ms (100 bytes, arrival 110). That gives an arrival
  // delta of 110 - 104 = 6 and a size delta of 100 - 200 = -100. The packet at 20 ms is in
  // neither.
  EXPECT_TRUE(ia.ComputeDeltas(ts(20), 125, 125, 100, &td, &ad, &sd));
  EXPECT_NEAR(2.0, td * to_ms, 0.01);  // 6 - 4 ms between the groups' last packets
  EXPECT_EQ(6, ad);
  EXPECT_EQ(-100, sd);
}

TEST(TrendlineEstimatorTest, SlopeDecidesTheState) {
  struct Case { double slope; BandwidthUsage state; } cases[] = {
      {0.0, BandwidthUsage::kBwNormal},
      {0.01, BandwidthUsage::kBwNormal},
      {0.06, BandwidthUsage::kBwOverusing},
      {-0.06, BandwidthUsage::kBwUnderusing},
  };
  // A new estimator for each slope keeps the delay history and state of one case out of the next.
  for (const auto& c : cases) {
    TrendlineEstimator t(20, 0.9, 4.0);
    // Arrival deltas exceed send deltas by slope × 10 ms each step: the smoothed delay grows with
    // that slope per ms of arrival time.
    int64_t arrival = 0;
    for (int i = 0; i < 100; ++i) {
      arrival += 10;
      // With slope 0.06 each step reports 10.6 ms between arrivals against 10 ms between sends, so
      // 0.6 ms of delay builds up per step and 60 ms over the 100 steps. With 0.01 only 10 ms
      // build up, which has to stay normal.
      t.Update(10 + c.slope * 10, 10, arrival);
    }
    EXPECT_EQ(c.state, t.State()) << c.slope;
  }
}

TEST(AimdRateControlTest, NearMaxIncreaseRate) {
  AimdRateControl a;
  // Bitrate and RTT are both set before the query. The expected value is a whole number of bits
  // per second with the fraction cut off, so an exact comparison is possible.
  a.SetStartBitrate(1000000);
  a.SetRtt(200);
  EXPECT_EQ(13888, a.GetNearMaxIncreaseRateBps());
}

TEST(AimdRateControlTest, Table) {
  struct Case {
    const char* name;
    uint32_t current;
    BandwidthUsage state;
    uint32_t throughput;
    int64_t elapsed_ms;
    uint32_t expected_min, expected_max;
  } cases[] = {
      // First normal input after hold only starts the increase: the step is the 1500 bps minimum.
      {"first increase", 1000000, BandwidthUsage::kBwNormal, 1000000, 0, 1001500, 1001500},
      {"overuse at half throughput", 1000000, BandwidthUsage::kBwOverusing, 500000, 0, 425000, 425000},
      {"overuse near current", 1100000, BandwidthUsage::kBwOverusing, 1000000, 0, 850000, 850000},
  };
  for (const auto& c : cases) {
    AimdRateControl a;
    a.SetMinBitrate(8000);
    a.SetStartBitrate(c.current);
    // Update receives a pointer to the input, so it needs a named object that lives through the
    // call.
    RateControlInput in(c.state, c.throughput);
    uint32_t r = a.Update(&in, 1000 + c.elapsed_ms);
    EXPECT_GE(r, c.expected_min) << c.name;
    EXPECT_LE(r, c.expected_max) << c.name;
  }
}

TEST(AimdRateControlTest, MultiplicativeIncreaseAndPeriod) {
  AimdRateControl a;
  a.SetMinBitrate(8000);
  a.SetStartBitrate(1000000);
  RateControlInput normal(BandwidthUsage::kBwNormal, 1000000);
  a.Update(&normal, 1000);  // hold -> increase
  // The second normal input comes 500 ms after the first and grows the rate by a factor of 1.17
  // per second: 1001500 * 1.17^0.5 is about 1083288. The tolerance of 2 absorbs the cutting of
  // fractions. The throughput limit of 1.5 * 1000000 + 10000 = 1510000 is too high to interfere.
  uint32_t r = a.Update(&normal, 1500);
  EXPECT_NEAR(1001500 + 1001500 * (std::pow(1.17, 0.5) - 1), r, 2);
  // Overuse with throughput 500000 clears the last decrease: period 500.
  RateControlInput over(BandwidthUsage::kBwOverusing, 500000);
  a.Update(&over, 2000);
  EXPECT_EQ(500, a.GetExpectedBandwidthPeriodMs());
  // Throughput clamp: an increase never exceeds 1.5 × throughput + 10 kbps above the current.
  AimdRateControl b;
  b.SetStartBitrate(1200000);
  RateControlInput low(BandwidthUsage::kBwNormal, 100000);
  b.Update(&low, 1000);
  // The limit here is 1.5 * 100000 + 10000 = 160000, far below the current 1200000. It blocks the
  // increase but must not pull the rate down, so the rate stays exactly where it was.
  EXPECT_EQ(1200000u, b.Update(&low, 3000));
}

TEST(AimdRateControlTest, ReduceIntervalFollowsRtt) {
  // The interval is the RTT held between 10 and 200 ms: 5 is raised to 10, 500 is cut to 200 and
  // 100 passes unchanged.
  struct Case { int64_t rtt, interval; } cases[] = {{5, 10}, {500, 200}, {100, 100}};
  for (const auto& c : cases) {
    AimdRateControl a;
    a.SetStartBitrate(1000000);
    a.SetRtt(c.rtt);
    // The estimate is set at time 0, so the first argument of TimeToReduceFurther equals the time
    // since the last change. The throughput of 900000 is close to the estimate of 1000000, which
    // leaves the elapsed time to decide. The two checks pin the exact millisecond at which the
    // answer turns.
    a.SetEstimate(1000000, 0);
    EXPECT_FALSE(a.TimeToReduceFurther(c.interval - 1, 900000)) << c.rtt;
    EXPECT_TRUE(a.TimeToReduceFurther(c.interval, 900000)) << c.rtt;
  }
}

TEST(BitrateEstimatorTest, FirstSampleAfterTheInitialWindow) {
  BitrateEstimator e;
  // The loop feeds 50 packets, at 0 to 490 ms, and the window is still open after the last one, so
  // there is no estimate yet.
  for (int64_t t = 0; t < 500; t += 10) e.Update(t, 1000);
  EXPECT_FALSE(e.bitrate_bps());
  // This packet closes the window but is not part of it. The expected 800000 bps counts the 50
  // earlier packets; counting this one too would give 816000.
  e.Update(500, 1000);
  ASSERT_TRUE(e.bitrate_bps());
  EXPECT_EQ(8u * 50 * 1000 * 1000 / 500, *e.bitrate_bps());  // 50 packets of 1000 bytes over 500 ms
}

TEST(ProbeControllerTest, ExponentialProbingAtStart) {
  ProbeController p;
  // The maximum of -1 sets no cap, so the two probes go out at 3 and 6 times the start rate of
  // 300000. Their duration is in microseconds, 15 ms.
  p.SetBitrates(30000, 300000, -1, 0);
  auto probes = p.GetAndResetPendingProbes();
  ASSERT_EQ(2u, probes.size());
  EXPECT_EQ(900000, probes[0].target_data_rate);
  EXPECT_EQ(1800000, probes[1].target_data_rate);
  EXPECT_EQ(15000, probes[0].target_duration);
  EXPECT_EQ(5, probes[0].target_probe_count);
  EXPECT_EQ(ProbeController::State::kWaitingForProbingResult, p.state());
  // Probing goes on only if the estimate passes 0.7 of the highest probe: 0.7 * 1800000 = 1260000.
  EXPECT_EQ(1260000, p.min_bitrate_to_probe_further_bps());
}

TEST(ProbeControllerTest, FurtherProbingCappedAtMax) {
  // The two estimates lie on either side of the 1260000 threshold. 1300000 passes it and asks for
  // twice the estimate, 2600000, which the maximum cuts to 2000000; 1200000 stays below it and
  // ends the probing.
  struct Case { int64_t estimate; size_t probes; int64_t rate; } cases[] = {{1300000, 1, 2000000}, {1200000, 0, 0}};
  for (const auto& c : cases) {
    ProbeController p;
    p.SetBitrates(30000, 300000, 2000000, 0);
    // The two start probes have to be taken out first, or they would be counted together with the
    // follow-up probe.
    p.GetAndResetPendingProbes();
    p.SetEstimatedBitrate(c.estimate, 100);
    auto probes = p.GetAndResetPendingProbes();
    ASSERT_EQ(c.probes, probes.size()) << c.estimate;
    if (c.probes) { EXPECT_EQ(c.rate, probes[0].target_data_rate); }
  }
}

TEST(ProbeControllerTest, TimeoutAndZeroStart) {
  testing_support::LogCapture log;
  ProbeController p;
  p.SetBitrates(0, 0, 0, 0);
  EXPECT_TRUE(p.GetAndResetPendingProbes().empty()) << "no probe at rate 0";
  ProbeController q;
  q.SetBitrates(30000, 300000, 0, 0);
  // The start probes were created at time 0, so at 1001 ms the wait for their result has run past
  // one second and is given up.
  q.Process(1001);
  EXPECT_EQ(1, log.count("kWaitingForProbingResult: timeout"));
  EXPECT_EQ(ProbeController::State::kProbingComplete, q.state());
}

TEST(ProbeControllerTest, ProbesOnceAfterALargeDropWhileApplicationLimited) {
  ProbeController p;
  p.SetBitrates(30000, 1000000, 5000000, 10000);
  p.Process(12000);  // times out the start probing
  // Discards the start probes, so that the list read after RequestProbe holds only what the
  // request produced.
  p.GetAndResetPendingProbes();
  p.SetEstimatedBitrate(1000000, 12000);
  // The fall from 1000000 to 600000 is what makes the later request count. The probe then aims at
  // 0.85 of the rate before the drop, 850000, and not at a multiple of the reduced estimate.
  p.SetEstimatedBitrate(600000, 12100);
  p.SetAlrStartTimeMs(int64_t{12000});
  p.RequestProbe(13000);
  auto probes = p.GetAndResetPendingProbes();
  ASSERT_EQ(1u, probes.size());
  EXPECT_EQ(850000, probes[0].target_data_rate);
  // One drop justifies one probe: a second request a second later, with no new drop in between,
  // must yield nothing.
  p.RequestProbe(14000);
  EXPECT_TRUE(p.GetAndResetPendingProbes().empty());
}

PacketFeedback Probe(int64_t send_ms, int64_t arrival_ms, uint32_t bytes) {
  PacketFeedback p;
  p.send_time_ms = send_ms;
  p.arrival_time_ms = arrival_ms;
  p.payload_size = bytes;
  // The packets belong to cluster 0, which asks for at least 5 probes and 1000 bytes. The table
  // shows that a part of that is enough: 4 packets of 250 bytes give an estimate, 3 do not.
  p.pacing_info = PacedPacketInfo(0, 5, 1000);
  return p;
}

TEST(ProbeBitrateEstimatorTest, Table) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> send_arrival;
    int expected;
  } cases[] = {
      {"saturated link", {{0, 10}, {3, 14}, {6, 18}, {9, 22}}, 475000},
      {"too few packets", {{0, 10}, {3, 14}, {6, 18}}, -1},
      {"zero receive interval", {{0, 10}, {3, 10}, {6, 10}, {9, 10}}, -1},
      {"receive much faster than send", {{0, 10}, {30, 11}, {60, 12}, {90, 13}}, -1},
  };
  for (const auto& c : cases) {
    ProbeBitrateEstimator e;
    int r = -1;
    // Each packet is handed in separately and the estimate is worked out anew from the cluster so
    // far. Only the result of the last call is compared, with -1 standing for no estimate.
    for (const auto& sa : c.send_arrival) r = e.HandleProbeAndEstimateBitrate(Probe(sa.first, sa.second, 250));
    EXPECT_EQ(c.expected, r) << c.name;
  }
}

TEST(SendSideBandwidthEstimationTest, BoundsAndStartPhase) {
  SendSideBandwidthEstimation e;
  // The arguments are start rate, minimum, maximum and time. The minimum of 5000 is raised to the
  // floor of 8000, and the maximum of 0 selects the default ceiling of 1000000000.
  e.SetBitrates(300000, 5000, 0, 0);
  int bitrate;
  uint8_t loss;
  int64_t rtt;
  e.CurrentEstimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(300000, bitrate);
  EXPECT_EQ(8000, e.GetMinBitrate());
  EXPECT_EQ(1000000000, e.GetMaxBitrate());
  e.UpdateReceiverEstimate(100, 500000);
  // At 200 ms the estimator is still in its start phase, in which a receiver estimate above the
  // current rate is taken over at once instead of being approached in steps.
  e.UpdateEstimate(200);
  e.CurrentEstimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(500000, bitrate);
}

TEST(SendSideBandwidthEstimationTest, LossThresholdTable) {
  struct Case {
    const char* name;
    int lost, expected;
    int64_t expected_bitrate;
  } cases[] = {
      {"19 of 19: too few", 19, 19, 1000000},
      {"no loss: +8% of the history minimum + 1000", 0, 100, 1081000},
      {"5%: hold", 5, 100, 1000000},
      {"25%: decrease", 25, 100, 1000000 * (512 - 64) / 512},
  };
  for (const auto& c : cases) {
    SendSideBandwidthEstimation e;
    // Switches to the control driven by loss reports, whose thresholds the table describes.
    e.SetNewLossControl(false);
    e.SetBitrates(1000000, 8000, 0, 0);
    e.UpdateRtt(100, 0);
    e.UpdatePacketsLost(0, 0, 0);  // first report at 0 ms: start phase ends at 2000
    e.UpdatePacketsLost(c.lost, c.expected, 5000);
    int bitrate;
    uint8_t loss;
    int64_t rtt;
    e.CurrentEstimate(&bitrate, &loss, &rtt);
    EXPECT_EQ(c.expected_bitrate, bitrate) << c.name;
  }
}

TEST(SendSideBandwidthEstimationTest, OutOfRangeReportsAreBounded) {
  SendSideBandwidthEstimation e;
  e.SetBitrates(1000000, 8000, 0, 0);
  // The loss rate is a fraction that should lie between 0 and 1 and is stored in 8 bits. 7.5 ends
  // at 255 instead of wrapping, and NaN, which fails every ordered comparison, ends at 0.
  e.OnPacketLossRate(7.5f, 3000);
  int bitrate;
  uint8_t loss;
  int64_t rtt;
  e.CurrentEstimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(255, loss);
  e.OnPacketLossRate(std::nanf(""), 4000);
  e.CurrentEstimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(0, loss);
  e.UpdatePacketsLost(-50, 10, 5000);
  // 2^30 lost packets scaled by 256 make 2^38, more than a 32-bit integer holds. Whatever these
  // counts do to the loss fraction, the rate has to stay at or above the minimum.
  e.UpdatePacketsLost(1 << 30, 1 << 30, 6000);
  e.CurrentEstimate(&bitrate, &loss, &rtt);
  EXPECT_GE(bitrate, 8000);
}

TEST(SendSideBandwidthEstimationTest, LowBitrateIsRaisedAndLoggedOncePer10s) {
  testing_support::LogCapture log(rtc::LS_WARNING);
  SendSideBandwidthEstimation e;
  e.SetBitrates(5000, 8000, 0, 0);
  e.SetSendBitrate(5000, 1000);
  int bitrate;
  uint8_t loss;
  int64_t rtt;
  e.CurrentEstimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(8000, bitrate);
  // The text gives both rates in kbps, so 5000 and 8000 appear as 5 and 8.
  EXPECT_EQ(1, log.count("Estimated available bandwidth 5 kbps is below configured min bitrate 8 kbps."));
}

TEST(LossBasedControlTest, Formulas) {
  // The model is loss = (balance / bitrate)^exponent, here (500 / 1000000)^0.5, about 0.022. A
  // bitrate below the balance would give more than 1, so the result is limited to 1.
  EXPECT_NEAR(std::sqrt(500.0 / 1000000), LossBasedControl::LossFromBitrate(1000000, 500, 0.5), 1e-9);
  EXPECT_EQ(1.0, LossBasedControl::LossFromBitrate(400, 500, 0.5));
  EXPECT_EQ(kPlusInfinity, LossBasedControl::BitrateFromLoss(0.0, 500, 0.5));
  // The inverse formula is balance * loss^(-1 / exponent): 4000 * 0.05^-2 = 4000 * 400 = 1600000.
  // Zero loss has no finite solution, hence the infinity above.
  EXPECT_EQ(1600000, LossBasedControl::BitrateFromLoss(0.05, 4000, 0.5));
  LossBasedControl c;
  TransportPacketsFeedback all_lost;
  // Results left at their defaults have no receive time and therefore count as lost, which makes
  // the latest ratio 1. The average moves towards it by 1 - e^(-1000 / 800), about 0.71.
  all_lost.packet_feedbacks.resize(4);
  c.UpdateLossStatistics(all_lost.packet_feedbacks, 1000000);
  EXPECT_DOUBLE_EQ(1.0, c.last_loss_ratio());
  EXPECT_NEAR(1 - std::exp(-1000.0 / 800), c.average_loss(), 1e-9);
}

TEST(LossBasedControlTest, AcknowledgedMaxDecaysAsOneTruncatedValue) {
  // max = trunc(max - (1 - e^(-interval / 800 ms)) * (max - bitrate)); the decrease then backs off
  // to 0.99 of it, which shows the one bit per second that truncating only the step would add.
  struct Case {
    int64_t max_bps, then_bps, interval_us;
  } cases[] = {{1000000, 0, 1000000}, {1000000, 400000, 300000}, {2500000, 1234567, 50000}};
  for (const Case& k : cases) {
    LossBasedControl c;
    c.UpdateAcknowledgedBitrate(k.max_bps, 0);
    c.UpdateAcknowledgedBitrate(k.then_bps, k.interval_us);
    const double e = 1 - std::exp(-static_cast<double>(k.interval_us) / 800000);
    // In the first case the decayed value is 286504.797, cut to 286504, and 0.99 of it rounds to
    // 283639. Cutting only the step, 713495.2, would leave 286505 and end at 283640.
    const int64_t max = static_cast<int64_t>(k.max_bps - e * (k.max_bps - k.then_bps));
    TransportPacketsFeedback all_lost;
    all_lost.packet_feedbacks.resize(4);
    c.UpdateLossStatistics(all_lost.packet_feedbacks, k.interval_us);
    EXPECT_EQ(std::llround(max * 0.99), c.Update(k.interval_us, 100000, 100000000, 200000)) << k.max_bps << " " << k.then_bps;
  }
}

// A loss report before the receiver acknowledged enough to measure a throughput leaves the rate:
// there is nothing to back off to yet. Once a throughput is known the same loss backs off to 0.99
// of it.
TEST(LossBasedControlTest, DecreaseWaitsForAnAcknowledgedThroughput) {
  struct Case {
    const char* name;
    int64_t acknowledged_bps;  // 0: none measured yet
    int64_t expected_bps;
  } cases[] = {{"nothing acknowledged yet", 0, 200000}, {"150 kbit/s acknowledged", 150000, 148500}};
  for (const Case& k : cases) {
    LossBasedControl c;
    c.Initialize(200000);
    if (k.acknowledged_bps > 0) c.UpdateAcknowledgedBitrate(k.acknowledged_bps, 0);
    TransportPacketsFeedback half_lost;
    half_lost.packet_feedbacks.resize(10);
    // Every second packet gets a receive time, so 5 of 10 count as lost. That is heavy enough to
    // ask for a decrease in both cases, and only the acknowledged throughput differs.
    for (int i = 0; i < 10; i += 2) half_lost.packet_feedbacks[i].receive_time = 100000 + i * 1000;
    c.UpdateLossStatistics(half_lost.packet_feedbacks, 100000);
    EXPECT_EQ(k.expected_bps, c.Update(100000, 200000, 200000, 80000)) << k.name;
  }
}

// The same through the network controller: the call's first feedback reports half its packets lost
// within the first 500 ms, before any throughput could be measured.
TEST(GoogCcNetworkControllerTest, EarlyLossBeforeAnyThroughputKeepsTheStartRate) {
  NetworkControllerConfig config;
  config.constraints = ConvertConstraints(8000, 864000, 0);
  config.starting_bandwidth = 200000;
  webrtc_cc::GoogCcNetworkController c(nullptr, config);
  ProcessInterval tick;
  tick.at_time = 0;
  tick.last_target_rate = 200000;
  // The first tick comes before any feedback, so the controller has taken over its configured
  // rates when the loss arrives.
  c.OnProcessInterval(tick);
  TransportPacketsFeedback report;
  report.feedback_time = 300000;
  for (int i = 0; i < 20; ++i) {
    PacketResult r;
    r.sent_packet = SentPacketInfo();
    r.sent_packet->send_time = 100000 + i * 5000;
    r.sent_packet->size = 1000;
    // The ten packets that arrive span only 140 to 230 ms. These 90 ms are too short for a first
    // throughput measurement.
    r.receive_time = i % 2 ? kPlusInfinity : 140000 + i * 5000;
    report.packet_feedbacks.push_back(r);
  }
  c.OnTransportPacketsFeedback(report);
  // This call takes milliseconds, unlike the feedback and tick times, which are in microseconds.
  // The fraction 0.5 becomes 127, half of 255 with the remainder cut off.
  c.OnPacketLossRate(0.5f, 300);
  tick.at_time = 350000;
  c.OnProcessInterval(tick);
  int bitrate = 0;
  uint8_t loss = 0;
  int64_t rtt = 0;
  c.bandwidth_estimation().CurrentEstimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(127, loss);
  EXPECT_GE(bitrate, 190000) << "not the loss floor of a few kbit/s";
}

TEST(CongestionWindowTest, Table) {
  SendSideBandwidthEstimation bwe;
  bwe.SetBitrates(1000000, 8000, 0, 0);
  BasicCongestionWindow w(&bwe);
  EXPECT_EQ(3000, *w.GetCongestionWindow());
  TransportPacketsFeedback fb;
  fb.feedback_time = 200000;
  PacketResult r;
  r.sent_packet = SentPacketInfo();
  r.sent_packet->send_time = 100000;
  r.receive_time = 150000;
  fb.packet_feedbacks = {r};
  w.OnTransportPacketsFeedback(fb);
  // At 1000000 bps the window aims at 75000 bytes, which is 600 ms of traffic including the 100 ms
  // from sending to feedback. Each feedback moves halfway there: (3000 + 75000) / 2 = 39000, then
  // (39000 + 75000) / 2 = 57000.
  EXPECT_EQ(39000, *w.GetCongestionWindow());
  w.OnTransportPacketsFeedback(fb);
  EXPECT_EQ(57000, *w.GetCongestionWindow());
  TransportPacketsFeedback none;  // no result with both times: reuses the minimum
  none.feedback_time = 300000;
  w.OnTransportPacketsFeedback(none);
  EXPECT_EQ((75000 + 57000) / 2, *w.GetCongestionWindow());

  SendSideBandwidthEstimation slow;
  slow.SetBitrates(8000, 8000, 0, 0);
  BasicCongestionWindow small(&slow);
  r.sent_packet->send_time = 150000;
  // The vector holds its own copy of r, so the new send time only takes effect once the list is
  // filled again.
  fb.packet_feedbacks = {r};
  small.OnTransportPacketsFeedback(fb);
  // At 8000 bps, 600 ms of traffic is only 600 bytes. Averaging towards so small a target falls
  // below the 3000 byte minimum, which then applies.
  EXPECT_EQ(3000, *small.GetCongestionWindow());

  testing_support::LogCapture log;
  // This window uses the 1000000 bps estimate, so a result of 3000 can only come from the missing
  // RTT sample and not from a low rate.
  BasicCongestionWindow empty(&bwe);
  empty.SetCwndMs(300);
  EXPECT_TRUE(log.has("SetCwndMs: 300"));
  empty.OnTransportPacketsFeedback(none);
  EXPECT_EQ(3000, *empty.GetCongestionWindow()) << "no RTT sample yet: the window stays";
}

TEST(GoogCcNetworkControllerTest, FirstTickEmitsTheStartRate) {
  NetworkControllerConfig config;
  config.constraints = ConvertConstraints(10000, 2000000, 0);
  config.starting_bandwidth = 400000;
  webrtc_cc::GoogCcNetworkController c(nullptr, config);
  ProcessInterval tick;
  tick.at_time = 1000;
  tick.last_target_rate = 400000;
  NetworkControlUpdate u = c.OnProcessInterval(tick);
  ASSERT_TRUE(u.target_rate);
  EXPECT_EQ(400000, u.target_rate->target_rate);
  ASSERT_TRUE(u.pacer_config);
  // The pacer runs at 2.5 times the target, 400000 * 2.5 = 1000000 bps, and the data window of
  // 125000 bytes is one second at that rate.
  EXPECT_EQ(1000000, u.pacer_config->data_rate());
  EXPECT_EQ(125000, u.pacer_config->data_window);
  EXPECT_EQ(2u, u.probe_cluster_configs.size());
  tick.at_time = 51000;
  // Nothing has changed 50 ms later, so the update carries neither a target nor a pacer setting.
  // Callers have to keep the last values they received.
  NetworkControlUpdate second = c.OnProcessInterval(tick);
  EXPECT_FALSE(second.target_rate);
  EXPECT_FALSE(second.pacer_config);
}

TEST(GoogCcNetworkControllerTest, LossBasedControlOption) {
  struct Case {
    bool available;
    bool enabled_after;
    bool has_loss_statistics;
  } cases[] = {{true, true, true}, {false, false, false}};
  for (const auto& c : cases) {
    testing_support::LogCapture log(rtc::LS_WARNING);
    NetworkControllerConfig config;
    config.constraints = ConvertConstraints(10000, 2000000, 0);
    config.starting_bandwidth = 400000;
    auto controller = GoogCcNetworkControllerFactory(nullptr, c.available).Create(config);
    // The cast is unchecked and relies on the factory creating this concrete type. It is needed to
    // reach bandwidth_estimation(), while controller keeps ownership.
    auto* gcc = static_cast<webrtc_cc::GoogCcNetworkController*>(controller.get());
    controller->SetNewLossControl(true);
    EXPECT_EQ(c.enabled_after, gcc->bandwidth_estimation().loss_based_control().enabled()) << c.available;
    EXPECT_EQ("", log.all()) << c.available << ": the meeting form ignores the switch silently";
    TransportPacketsFeedback report;
    report.feedback_time = 200000;
    for (int i = 0; i < 10; ++i) {
      PacketResult r;
      r.sent_packet = SentPacketInfo();
      r.sent_packet->send_time = 100000 + i * 1000;
      r.sent_packet->size = 1000;
      r.receive_time = i % 2 ? kPlusInfinity : 150000 + i * 1000;
      report.packet_feedbacks.push_back(r);
    }
    controller->OnTransportPacketsFeedback(report);
    EXPECT_EQ(c.has_loss_statistics, gcc->bandwidth_estimation().loss_based_control().has_loss_statistics())
        << c.available;
  }
}

// Receiver-report deltas reach the estimate as (lost, lost + received): a negative lost delta
// counts no loss over the packets the interval expected, and an interval that expected none adds
// nothing.
TEST(GoogCcNetworkControllerTest, ReceiverReportLossCountsTheExpectedPackets) {
  struct Case {
    const char* name;
    int64_t lost1, received1;  // a first report
    int64_t lost2, received2;  // and a second one
    int fraction;              // the fraction loss (of 256) after both
  } cases[] = {
      // 17 expected, not evaluated yet; with 8 of 9 the 26 are: 8 * 256 / 26.
      {"a negative delta still counts the packets expected", -5, 22, 8, 1, 78},
      // No packet expected in the first: the second alone stays below 20.
      {"an interval expecting none adds nothing", -30, 22, 8, 1, 0},
      // 2 of 20 are evaluated at once; the 9 after them wait for more.
      {"plain counts", 2, 18, 8, 1, (2 * 256) / 20},
  };
  for (const auto& c : cases) {
    NetworkControllerConfig config;
    config.constraints = ConvertConstraints(10000, 2000000, 0);
    config.starting_bandwidth = 400000;
    webrtc_cc::GoogCcNetworkController gcc(nullptr, config);
    // The fraction is to come from the accumulated report counts, so the other loss control is
    // turned off before the first report.
    gcc.SetNewLossControl(false);
    TransportLossReport report;
    report.packets_lost_delta = c.lost1;
    report.packets_received_delta = c.received1;
    report.receive_time = 5000000;
    gcc.OnTransportLossReport(report);
    report.packets_lost_delta = c.lost2;
    report.packets_received_delta = c.received2;
    report.receive_time = 6000000;
    gcc.OnTransportLossReport(report);
    int bitrate;
    uint8_t loss;
    int64_t rtt;
    gcc.bandwidth_estimation().CurrentEstimate(&bitrate, &loss, &rtt);
    EXPECT_EQ(c.fraction, int(loss)) << c.name;
  }
}

TEST(GoogCcNetworkControllerTest, StreamsConfig) {
  testing_support::LogCapture log;
  NetworkControllerConfig config;
  config.constraints = ConvertConstraints(5000, 0, 0);
  config.starting_bandwidth = 6000;
  config.stream_based_config.cwnd_ms = 500;
  webrtc_cc::GoogCcNetworkController c(nullptr, config);
  EXPECT_EQ(8000, c.bandwidth_estimation().GetMinBitrate());
  StreamsConfig s;
  s.at_time = 0;
  s.cwnd_ms = 500;
  s.pacing_factor = 1.0;
  // The start rate of 6000 has been raised to the 8000 minimum, and a pacing factor of 1.0 passes
  // that on unchanged as the pacer rate. Sending the same configuration again produces no new
  // pacer setting.
  NetworkControlUpdate u = c.OnStreamsConfig(s);
  EXPECT_TRUE(log.has("SetPacingFactor = 1"));
  ASSERT_TRUE(u.pacer_config);
  EXPECT_EQ(8000, u.pacer_config->data_rate());
  EXPECT_FALSE(c.OnStreamsConfig(s).pacer_config);
  s.cwnd_ms = 0;
  c.OnStreamsConfig(s);
  EXPECT_EQ(1, log.count("SetCwndMs = 0, DISABLE congestion windows experiment!"));
  EXPECT_FALSE(c.has_congestion_window());
  // A zero removes the congestion window, but not for good: a later positive value has to create
  // it again.
  s.cwnd_ms = 300;
  c.OnStreamsConfig(s);
  EXPECT_TRUE(c.has_congestion_window());
}

// Probing at the start, through a simulated bottleneck: the probe cluster's feedback lifts the
// estimate well above the start rate within the first second.
TEST(GoogCcNetworkControllerTest, ProbingRaisesTheEstimateAtTheStart) {
  netsim::Simulation sim(0);
  netsim::BottleneckLink link(&sim, {.capacity_bps = 3000000, .queue_limit_bytes = 200000, .loss_rate = 0, .delay_ms = 20});
  NetworkControllerConfig config;
  config.constraints = ConvertConstraints(30000, 5000000, 0);
  config.starting_bandwidth = 300000;
  webrtc_cc::GoogCcNetworkController c(nullptr, config);
  ProcessInterval tick;
  tick.at_time = 0;
  NetworkControlUpdate first = c.OnProcessInterval(tick);
  ASSERT_FALSE(first.probe_cluster_configs.empty());
  // Send each cluster as 1000-byte packets at its rate, then report them at once.
  TransportPacketsFeedback report;
  int cluster_id = 0;
  for (const auto& probe : first.probe_cluster_configs) {
    const int64_t rate = probe.target_data_rate;
    // The number of bytes the cluster sends in 15 ms at its rate, for example 900000 * 15 / 8000 =
    // 1687. Six packets of 1000 bytes exceed this for both clusters.
    const int min_bytes = static_cast<int>(rate * 15 / 8000);
    for (int i = 0; i < 6; ++i) {
      // Packets are spaced so that 1000 bytes each add up to the probe rate: about 8.9 ms apart at
      // 900000 bps and 4.4 ms at 1800000.
      const int64_t send_us = sim.NowUs() + static_cast<int64_t>(i) * 1000 * 8000000 / rate;
      // The callbacks run later, inside RunFor, when the loop variables have moved on or are gone.
      // The cluster id, byte count and send time are therefore captured by value, while link and
      // report outlive the simulation run and are used by reference.
      sim.At(send_us, [&, cluster_id, min_bytes, send_us]() {
        link.Send(1000, [&, cluster_id, min_bytes, send_us](int64_t arrival_ms) {
          PacketResult r;
          r.sent_packet = SentPacketInfo();
          r.sent_packet->send_time = send_us;
          r.sent_packet->size = 1000;
          r.sent_packet->pacing_info = PacedPacketInfo(cluster_id, 5, min_bytes);
          r.receive_time = arrival_ms * 1000;
          report.packet_feedbacks.push_back(r);
        });
      });
    }
    sim.RunFor(60);
    ++cluster_id;
  }
  // Lets the packets still in the link arrive, since the report is filled by their callbacks and
  // its feedback time must lie after their arrival.
  sim.RunFor(100);
  report.feedback_time = sim.NowUs();
  NetworkControlUpdate u = c.OnTransportPacketsFeedback(report);
  ASSERT_TRUE(u.target_rate);
  EXPECT_GT(u.target_rate->target_rate, 1500000) << "the probe result, far above the 300 kbps start";
  EXPECT_LE(u.target_rate->target_rate, 3000000);
}


// One sent packet of the delay-based estimator's feedback.
PacketFeedback sentPacket(int64_t sendMs, int64_t arrivalMs, uint16_t seq) {
  PacketFeedback p;
  p.creation_time_ms = sendMs;
  p.send_time_ms = sendMs;
  p.arrival_time_ms = arrivalMs;
  p.sequence_number = seq;
  p.payload_size = 1200;
  return p;
}

// A packet the feedback names but no sent packet matches.
PacketFeedback unmatchedPacket(int64_t arrivalMs) {
  PacketFeedback p;
  p.arrival_time_ms = arrivalMs;
  return p;
}

// Feedback that reports no received packet can come with every feedback packet of a peer: the
// warning is written once a second (by feedback time), the next line counting those held back.
TEST(DelayBasedBweTest, VeryLateFeedbackIsLoggedOnceASecond) {
  testing_support::LogCapture log(rtc::LS_WARNING);
  DelayBasedBwe bwe;
  // The calls run from 1000 to 2900 ms. The one at 1000 writes the plain line, the nine from 1100
  // to 1900 are held back, and the one at 2000 writes the line with their count. The rest stay
  // silent, as the next second is not over.
  for (int64_t at_ms = 1000; at_ms < 3000; at_ms += 100) bwe.IncomingPacketFeedbackVector({}, std::nullopt, at_ms);
  EXPECT_EQ(log.count("Very late feedback received."), 1);
  EXPECT_EQ(log.count("Very late feedback received. (9 more since the last line)"), 1);
}

TEST(DelayBasedBweTest, EmptyFeedbackIsVeryLateAndChangesNothing) {
  testing_support::LogCapture log(rtc::LS_WARNING);
  DelayBasedBwe bwe;
  bwe.SetStartBitrate(800000);
  DelayBasedBwe::Result result = bwe.IncomingPacketFeedbackVector({}, std::nullopt, 1000);
  EXPECT_FALSE(result.updated);
  EXPECT_EQ(log.count("Very late feedback received."), 1);
  std::vector<uint32_t> ssrcs;
  uint32_t bps = 0;
  ASSERT_TRUE(bwe.LatestEstimate(&ssrcs, &bps));
  EXPECT_EQ(bps, 800000u);
}

TEST(DelayBasedBweTest, FiveDelayedFeedbacksInARowHalveTheEstimate) {
  testing_support::LogCapture log(rtc::LS_WARNING);
  DelayBasedBwe bwe;
  bwe.SetStartBitrate(800000);
  int64_t now = 1000;
  auto delayed = [&] {
    now += 100;
    // Both packets carry an arrival time but no send time, so the feedback is not empty and yet
    // offers nothing to measure. That is the case counted towards the reduction.
    return bwe.IncomingPacketFeedbackVector({unmatchedPacket(now - 10), unmatchedPacket(now - 5)}, std::nullopt, now);
  };
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(delayed().updated) << i;
  DelayBasedBwe::Result result = delayed();
  EXPECT_TRUE(result.updated);
  EXPECT_FALSE(result.probe);
  EXPECT_EQ(result.target_bitrate_bps, 400000u);
  EXPECT_EQ(log.count("Long feedback delay detected, reducing BWE to 400000"), 1);
  // The count starts again; a feedback with a sent packet in it also starts it again.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(delayed().updated);
  now += 100;
  // Three delayed feedbacks came before this one and four follow. Without the restart the count
  // would reach five within those four and halve the estimate too early.
  bwe.IncomingPacketFeedbackVector({sentPacket(now - 50, now - 10, 1)}, std::nullopt, now);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(delayed().updated) << i;
  std::vector<uint32_t> ssrcs;
  uint32_t before = 0;
  // The matched packet went through the normal path, so the estimate is read again rather than
  // assumed to be 400000.
  ASSERT_TRUE(bwe.LatestEstimate(&ssrcs, &before));
  result = delayed();
  EXPECT_TRUE(result.updated);
  EXPECT_EQ(result.target_bitrate_bps, before / 2);
}

TEST(DelayBasedBweTest, TwoSecondsWithoutFeedbackStartTheDetectorAgain) {
  // The limit is strict: a gap of exactly 2000 ms keeps the detector's state, and one millisecond
  // more resets it.
  for (int64_t gapMs : {2000, 2001}) {
    SCOPED_TRACE("gap " + std::to_string(gapMs));
    DelayBasedBwe bwe;
    bwe.SetStartBitrate(800000);
    // Each 10 ms group of packets arrives 8 ms later than the one before: a growing queue.
    int64_t send = 10000, arrival = 10050;
    uint16_t seq = 0;
    // The loop stops as soon as overuse is detected, and the bound of 120 groups keeps it from
    // running forever. The assertion after it makes sure that the state to be reset was really
    // reached.
    for (int group = 0; group < 120 && bwe.detector_state() != BandwidthUsage::kBwOverusing; ++group) {
      send += 10;
      arrival += 18;
      bwe.IncomingPacketFeedbackVector({sentPacket(send, arrival, seq++), sentPacket(send, arrival + 1, seq++)},
                                       std::nullopt, arrival + 1);
    }
    ASSERT_EQ(bwe.detector_state(), BandwidthUsage::kBwOverusing);
    // A packet of the same send group: it completes nothing, so only a reset changes the state.
    bwe.IncomingPacketFeedbackVector({sentPacket(send, arrival + 2, seq++)}, std::nullopt, arrival + 1 + gapMs);
    EXPECT_EQ(bwe.detector_state(), gapMs > 2000 ? BandwidthUsage::kBwNormal : BandwidthUsage::kBwOverusing);
  }
}

}  // namespace
}  // namespace cc
}  // namespace webrtc
