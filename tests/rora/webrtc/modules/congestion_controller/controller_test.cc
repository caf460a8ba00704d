// Control handler, send-side and receive-side controllers, the facade and the kit's receive-side
// estimators.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/rtp/remote_bitrate_estimators.h"
#include "platform/rtp/remote_estimator_proxy.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/receive_side_congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/send_side_congestion_controller.h"
#include "tests/support/log_capture.h"
#include "tests/support/netsim/netsim.h"
#include "tests/support/wait_until.h"

namespace webrtc {
namespace cc {
namespace {

// Keeps each report in order, so a test reads the latest state from the back of the list and the
// number of reports from its size. The fourth argument is dropped, so nothing here checks it.
struct Reports : public NetworkChangedObserver {
  void OnNetworkChanged(uint32_t bitrate, uint8_t loss, int64_t rtt, int64_t) override {
    calls.push_back({bitrate, loss, rtt});
  }
  struct Call {
    uint32_t bitrate;
    uint8_t loss;
    int64_t rtt;
  };
  std::vector<Call> calls;
};

class NullSender : public PacedSenderInterface::PacketSender {
 public:
  bool TimeToSendPacket(uint32_t, uint16_t, int64_t, bool, bool) override { return true; }
  size_t TimeToSendPadding(size_t) override { return 0; }
};

// Builds an update that carries a target and no congestion window; a test that wants the window to
// matter sets it on the result. The round trip time is given in milliseconds and stored multiplied
// by 1000, so the default 100 becomes 100000.
NetworkControlUpdate Target(int64_t bps, float loss = 0, int64_t rtt_ms = 100) {
  NetworkControlUpdate u;
  TargetTransferRate t;
  t.target_rate = bps;
  t.network_estimate.bandwidth = bps;
  t.network_estimate.loss_rate_ratio = loss;
  t.network_estimate.round_trip_time = rtt_ms * 1000;
  t.network_estimate.bwe_period = 500000;
  u.target_rate = t;
  return u;
}

class ControlHandlerTest : public ::testing::Test {
 protected:
  // The initializers take the addresses of other members, so the declaration order below matters:
  // clock and sender come before the pacer, the pacer before its controller, and the handler last,
  // after everything it points to.
  ControlHandlerTest() : pacer_(&clock_, &sender_), pacer_controller_(&pacer_), handler_(&reports_, &pacer_controller_, &clock_) {
    // Both lower limits are 30000. PushbackFloorAndClamp relies on this when it posts a target of
    // 20000 and expects 30000 to be reported.
    handler_.min_target_bitrate_bps = 30000;
    handler_.min_pushback_target_bitrate_bps = 30000;
    handler_.max_target_bitrate_bps = 2000000;
  }
  SimulatedClock clock_{1000000};
  NullSender sender_;
  PacedSender pacer_;
  PacerController pacer_controller_;
  Reports reports_;
  send_side_cc_internal::ControlHandler handler_;
};

// The raw fill is 250000 / 100000 = 2.5, yet the smoothed value after this one sample is 0.15625,
// a sixteenth of it. The handler therefore still sees a nearly empty window and raises 500000 by
// 1.1 to 550000. Judged by the raw fill, the same numbers would look like an overfull window.
TEST_F(ControlHandlerTest, PushbackRaisesWhileTheWindowIsLightlyFilled) {
  NetworkControlUpdate u = Target(500000);
  u.congestion_window = 100000;
  // The outstanding bytes are handed over before the window is known, so the report made while
  // posting the update already takes both into account.
  handler_.OnOutstandingData(250000);
  handler_.PostUpdates(u);
  ASSERT_EQ(1u, reports_.calls.size());
  EXPECT_EQ(550000u, reports_.calls[0].bitrate);  // smoothed fill 0.15625: ratio 1.1
}

// The target of 20000 lies below the 30000 minimum from the start, and 30000 outstanding bytes
// against a window of 3000 give a raw fill of 10. The fill is smoothed, so it takes many samples
// to climb past 2.0, hence the 100 calls. However far the ratio falls, the reported rate has to
// stay at 30000.
TEST_F(ControlHandlerTest, PushbackFloorAndClamp) {
  NetworkControlUpdate u = Target(20000);
  u.congestion_window = 3000;
  handler_.PostUpdates(u);
  // Fill enough to push the ratio down, then the floor rules apply.
  for (int i = 0; i < 100; ++i) handler_.OnOutstandingData(30000);
  EXPECT_EQ(30000u, reports_.calls.back().bitrate);
  ASSERT_TRUE(handler_.smoothed_fill_ratio());
  EXPECT_GT(*handler_.smoothed_fill_ratio(), 2.0);
}

TEST_F(ControlHandlerTest, LossAndQueueRules) {
  // The loss ratio is limited to the range 0 to 1 and scaled to a byte with the fraction cut off:
  // 0.5 * 255 = 127.5 gives 127, 1.5 gives 255 and -0.5 gives 0.
  struct Case { float loss; uint8_t reported; } cases[] = {{0.5f, 127}, {1.5f, 255}, {-0.5f, 0}};
  for (const auto& c : cases) {
    // Adding the number of calls so far makes each target differ from the one before it, so a
    // report is due even if the loss byte alone did not change.
    handler_.PostUpdates(Target(400000 + reports_.calls.size(), c.loss));
    EXPECT_EQ(c.reported, reports_.calls.back().loss) << c.loss;
  }
  // The limit is inclusive: a queue of 2000 * 1000 still leaves the rate alone, and 2001 * 1000
  // turns it into zero. The first check may be looking at the report from the loop above, which is
  // fine, because it shows that no zero was reported.
  handler_.OnPacerQueueUpdate(2000 * 1000);
  EXPECT_NE(0u, reports_.calls.back().bitrate);
  handler_.OnPacerQueueUpdate(2001 * 1000);
  EXPECT_EQ(0u, reports_.calls.back().bitrate);
}

TEST_F(ControlHandlerTest, RepeatsOncePerSecondAndZeroWhileDown) {
  handler_.PostUpdates(Target(400000));
  const size_t n = reports_.calls.size();
  // Nineteen steps of 50 ms make 950 ms, too early for a repeat of unchanged values. The twentieth
  // step below reaches 1000 ms and brings exactly one more report.
  for (int i = 0; i < 19; ++i) {
    clock_.AdvanceTimeMilliseconds(50);
    handler_.OnPacerQueueUpdate(0);
  }
  EXPECT_EQ(n, reports_.calls.size());
  clock_.AdvanceTimeMilliseconds(50);
  handler_.OnPacerQueueUpdate(0);
  EXPECT_EQ(n + 1, reports_.calls.size());
  NetworkAvailability down;
  down.network_available = false;
  pacer_controller_.OnNetworkAvailability(down);
  handler_.OnNetworkAvailability(down);
  EXPECT_EQ(0u, reports_.calls.back().bitrate);
  EXPECT_TRUE(pacer_.paused());
  // A second "down" must not upset the pause, and pauses must not be counted either: after two
  // downs, the single "up" below has to be enough to resume the pacer.
  pacer_controller_.OnNetworkAvailability(down);
  EXPECT_TRUE(pacer_.paused());
  NetworkAvailability up;
  up.network_available = true;
  pacer_controller_.OnNetworkAvailability(up);
  EXPECT_FALSE(pacer_.paused());
}

// Runs the same sequence against both forms of the handler. Sixty steps of 50 ms are 3000 ms, so
// the repeating form adds three reports to the first one, while the form that reports changes adds
// none.
TEST(ControlHandlerVariantTest, ChangesOnlyHandlerNeverRepeats) {
  struct Case {
    bool changes_only;
    size_t repeats;  // calls for unchanged values over 3 s
  } cases[] = {{false, 3}, {true, 0}};
  for (const auto& c : cases) {
    SimulatedClock clock(1000000);
    NullSender sender;
    PacedSender pacer(&clock, &sender);
    PacerController pacer_controller(&pacer);
    Reports reports;
    send_side_cc_internal::ControlHandler handler(&reports, &pacer_controller, &clock, c.changes_only);
    // A queue update that comes before any target must not produce a report, since there is no
    // rate to send yet.
    handler.OnPacerQueueUpdate(0);
    EXPECT_TRUE(reports.calls.empty()) << "no target yet";
    handler.PostUpdates(Target(400000));
    ASSERT_EQ(1u, reports.calls.size());
    for (int i = 0; i < 60; ++i) {
      clock.AdvanceTimeMilliseconds(50);
      handler.OnPacerQueueUpdate(0);
    }
    EXPECT_EQ(1 + c.repeats, reports.calls.size()) << c.changes_only;
    const size_t before = reports.calls.size();
    // Both values change here. The loss of 0.1 becomes 0.1 * 255 = 25.5, cut to 25.
    handler.PostUpdates(Target(300000, 0.1f));
    ASSERT_EQ(before + 1, reports.calls.size()) << "a change is always reported";
    EXPECT_EQ(300000u, reports.calls.back().bitrate);
    EXPECT_EQ(25, reports.calls.back().loss);
  }
}

// The controller gets raw pointers to the pacer, factory and tracker. It is declared last, so it
// is destroyed first, while they still exist. Tests have to call Make() before they touch cc_.
class SendSideTest : public ::testing::Test {
 protected:
  SendSideTest() : pacer_(sim_.clock(), &sender_) {}
  void Make() {
    cc_ = std::make_unique<SendSideCongestionController>(sim_.clock(), sim_.task_runner(), nullptr, &pacer_, 400000, 10000,
                                                         2000000, &factory_, &tracker_);
    cc_->RegisterNetworkObserver(&reports_);
  }
  // The destructor body runs before any member is destroyed, so the simulation is cleared while
  // the controller and the objects it points to are still alive.
  ~SendSideTest() override { sim_.Clear(); }
  netsim::Simulation sim_;
  NullSender sender_;
  PacedSender pacer_;
  GoogCcNetworkControllerFactory factory_;
  TransportFeedbackPacketLossTracker tracker_{3000, 25};
  Reports reports_;
  std::unique_ptr<SendSideCongestionController> cc_;
};

// Settings made before the network is up have to be remembered. The first report then shows the
// 300000 set here and not the 400000 passed to the constructor. Until that moment there is no
// estimate, so AvailableBandwidth returns false.
TEST_F(SendSideTest, SettingsBeforeTheNetworkComesUp) {
  Make();
  cc_->SetBweBitrates(30000, 300000, 1500000);
  sim_.RunFor(100);
  EXPECT_TRUE(reports_.calls.empty()) << "no controller before the network is up";
  uint32_t bw = 0;
  EXPECT_FALSE(cc_->AvailableBandwidth(&bw));
  // State 0 means the network is up; the tests use 1 for down.
  cc_->SignalNetworkState(0);
  sim_.RunFor(60);
  // Has to be an ASSERT, because calling back() on an empty vector in the lines below would be
  // undefined behaviour.
  ASSERT_FALSE(reports_.calls.empty());
  EXPECT_EQ(300000u, reports_.calls.back().bitrate);
  EXPECT_TRUE(cc_->AvailableBandwidth(&bw));
  EXPECT_EQ(300000u, bw);
}

TEST_F(SendSideTest, MaximumOfZeroMeansNoMaximum) {
  Make();
  cc_->SetCwndMs(500);
  cc_->SignalNetworkState(0);
  sim_.RunFor(100);
  // Taken literally, a maximum of 0 would lie below the minimum and hold the rate at 30000. The
  // start value of 800000 coming through unchanged shows that no upper limit was applied.
  cc_->SetBweBitrates(30000, 800000, 0);
  sim_.RunFor(100);
  ASSERT_FALSE(reports_.calls.empty());
  EXPECT_EQ(800000u, reports_.calls.back().bitrate) << "not pinned at the 30 kbps minimum";
  // Converted to an unsigned number, -1 would be 4294967295, a minimum far above any start rate.
  // Both limits are negative here, so 600000 has to pass untouched.
  cc_->SetBweBitrates(-1, 600000, -1);
  sim_.RunFor(100);
  EXPECT_EQ(600000u, reports_.calls.back().bitrate) << "a negative minimum is none, not 4 Gbps";
}

TEST_F(SendSideTest, ReceiverReportsBecomeLossReportsAndNetworkDownReportsZero) {
  Make();
  cc_->SignalNetworkState(0);
  sim_.RunFor(100);
  // The counters in a report block are running totals, so a single report says nothing about loss;
  // the first one is the baseline. The second gives (500 - 0) / (2000 - 1000) = 50 %.
  ReportBlockList blocks(1);
  blocks.front().sourceSSRC = 5;
  blocks.front().extendedHighSeqNum = 1000;
  blocks.front().cumulativeLost = 0;
  cc_->OnReceivedRtcpReceiverReport(blocks, 50, sim_.NowMs());
  blocks.front().extendedHighSeqNum = 2000;
  blocks.front().cumulativeLost = 500;  // 50% loss
  sim_.RunFor(3000);
  cc_->OnReceivedRtcpReceiverReport(blocks, 50, sim_.NowMs());
  sim_.RunFor(100);
  ASSERT_FALSE(reports_.calls.empty());
  EXPECT_LT(reports_.calls.back().bitrate, 400000u);
  // Half lost would be 127 on the 0 to 255 scale. The check asks for more than 100, about 39 %, so
  // it does not depend on the exact rounding.
  EXPECT_GT(reports_.calls.back().loss, 100);
  cc_->SignalNetworkState(1);
  sim_.RunFor(10);
  EXPECT_EQ(0u, reports_.calls.back().bitrate);
  EXPECT_TRUE(pacer_.paused());
}

// Feeds the same two reports, 500 lost out of 1000, as the previous test, so the tracker setting
// accounts for the different outcome. No transport feedback arrives, so the tracker has nothing to
// report: the loss stays 0 and the rate does not drop below the 400000 it started from.
TEST_F(SendSideTest, WithTheLossTrackerReceiverReportsOnlyCarryTheRtt) {
  Make();
  cc_->SetUsePacketLossTracker(true);
  cc_->SignalNetworkState(0);
  sim_.RunFor(100);
  ReportBlockList blocks(1);
  blocks.front().sourceSSRC = 5;
  blocks.front().extendedHighSeqNum = 1000;
  cc_->OnReceivedRtcpReceiverReport(blocks, 50, sim_.NowMs());
  blocks.front().extendedHighSeqNum = 2000;
  blocks.front().cumulativeLost = 500;
  sim_.RunFor(3000);
  cc_->OnReceivedRtcpReceiverReport(blocks, 50, sim_.NowMs());
  sim_.RunFor(100);
  ASSERT_FALSE(reports_.calls.empty());
  EXPECT_EQ(0, reports_.calls.back().loss) << "the tracker, not the reports, gives the loss";
  EXPECT_GE(reports_.calls.back().bitrate, 400000u);
}

TEST_F(SendSideTest, FeedbackWithUnknownAndEmptyPackets) {
  Make();
  cc_->SignalNetworkState(0);
  sim_.RunFor(100);
  // Adding a packet only registers it; the bytes in flight are expected once it is reported as
  // sent. The id -1 that follows matches no registered packet and must leave the total at 1000.
  cc_->AddPacket(1, 1000, 1);
  cc_->OnSentPacket(SentPacket(1, sim_.NowMs()));
  cc_->OnSentPacket(SentPacket(-1, sim_.NowMs()));
  EXPECT_EQ(1000u, cc_->GetOutstandingBytes());
  rtcp::TransportFeedback empty;
  empty.SetBase(7, 0);
  cc_->OnTransportFeedback(empty);
  rtcp::TransportFeedback fb;
  fb.SetBase(1, 0);
  fb.AddReceivedPacket(1, 1000);
  // The feedback runs from 1 to 40, so 2 to 39 count as missing, and none of them was ever added.
  // Packet 1 must still be acknowledged, which brings the outstanding bytes back to 0.
  fb.AddReceivedPacket(40, 2000);  // never sent
  cc_->OnTransportFeedback(fb);
  sim_.RunFor(100);
  EXPECT_EQ(0u, cc_->GetOutstandingBytes());
}

// Feedback held back on one path arrives after the newer feedback of another (a call moving to the
// direct path): the newer one was used already, so the older ones change nothing. Counted as
// feedback too late to match, every five of them would halve the estimate.
TEST_F(SendSideTest, FeedbackOvertakenByANewerOneLeavesTheEstimate) {
  Make();
  cc_->SignalNetworkState(0);
  sim_.RunFor(100);
  // 1000-byte packets every 20 ms (400 kbit/s), 40 ms to the receiver; each group of five is fed
  // back 50 ms after its last packet.
  std::map<uint16_t, int64_t> sentMs;
  // Builds the feedback for packets group * 5 to group * 5 + 4, so group 30 covers 150 to 154.
  // Arrival times are the recorded send times plus a constant 40 ms, in microseconds. A constant
  // delay gives no sign of a growing queue, so a fall of the estimate could not be blamed on the
  // delays.
  auto feedbackFor = [&](int group) {
    const uint16_t first = static_cast<uint16_t>(group * 5);
    rtcp::TransportFeedback fb;
    fb.SetBase(first, (sentMs[first] + 40) * 1000);
    fb.SetFeedbackSequenceNumber(static_cast<uint8_t>(group));
    for (uint16_t seq = first; seq < first + 5; ++seq) EXPECT_TRUE(fb.AddReceivedPacket(seq, (sentMs[seq] + 40) * 1000));
    return fb;
  };
  std::vector<rtcp::TransportFeedback> held;
  for (int group = 0; group < 60; ++group) {
    for (int i = 0; i < 5; ++i) {
      const uint16_t seq = static_cast<uint16_t>(group * 5 + i);
      cc_->AddPacket(seq, 1000, 1);
      sentMs[seq] = sim_.NowMs();
      cc_->OnSentPacket(SentPacket(seq, sentMs[seq]));
      sim_.RunFor(20);
    }
    sim_.RunFor(30);
    // Groups 30 to 44 are held, fifteen in all. If every five late ones halved the estimate, it
    // would be down to an eighth, far too large a drop for the check below to overlook.
    if (group >= 30 && group < 45) {
      held.push_back(feedbackFor(group));  // the slow path
      continue;
    }
    cc_->OnTransportFeedback(feedbackFor(group));
    // Group 45 has just been used, so everything held is now older than the newest feedback. The
    // 10 ms run lets its effect reach the observer before the reference rate is read. Growth is
    // allowed afterwards, a fall is not.
    if (group == 45) {
      sim_.RunFor(10);
      ASSERT_FALSE(reports_.calls.empty());
      const uint32_t before = reports_.calls.back().bitrate;
      for (const auto& fb : held) cc_->OnTransportFeedback(fb);
      sim_.RunFor(10);
      EXPECT_GE(reports_.calls.back().bitrate, before) << "after the overtaken feedback";
    }
  }
  ASSERT_FALSE(reports_.calls.empty());
  EXPECT_GE(reports_.calls.back().bitrate, 400000u) << "the start rate, with no sign of congestion";
}

// The organisation of the table: kModeOrgREMB stays on the receive side even with a transport
// sequence number, and kModeNewSSCC goes to the send side whatever the header holds. Hybrid goes
// to the send side if there is a transport sequence number and no absolute send time other than
// zero. The unknown mode 7 is treated as send side.
TEST(ReceiveSideTest, EstimatorChoicePerMode) {
  struct Case {
    int32_t mode;
    bool transport_seq, abs_time;
    uint32_t abs_value;
    bool send_side;
  } cases[] = {
      {kModeOrgREMB, true, false, 0, false},  {kModeNewSSCC, false, true, 5, true},
      {kModeHybrid, false, false, 0, false}, {kModeHybrid, true, true, 5, false},
      {kModeHybrid, true, true, 0, true},    {kModeHybrid, true, false, 0, true},
      {7, false, false, 0, true},
  };
  for (const auto& c : cases) {
    RTPHeader h;
    ClearRtpHeader(&h);
    h.hasTransportSequenceNumber = c.transport_seq;
    h.hasAbsoluteSendTime = c.abs_time;
    h.absoluteSendTime = c.abs_value;
    EXPECT_EQ(c.send_side, UseSendSideEstimator(c.mode, h)) << c.mode << c.transport_seq << c.abs_time << c.abs_value;
  }
}

// The video receiver hands REMB-estimated packets to GetRemoteBitrateEstimator(false).
TEST(ReceiveSideTest, WrappingEstimatorSwitchesByExtension) {
  testing_support::LogCapture log;
  SimulatedClock clock(1000000);
  ReceiveSideCongestionController rs(&clock, nullptr);
  RemoteBitrateEstimator* remb = rs.GetRemoteBitrateEstimator(false);
  // The cast is unchecked. It relies on GetRemoteBitrateEstimator(false) handing out the wrapping
  // estimator, and would be undefined behaviour if that changed.
  auto* wrapping = static_cast<WrappingBitrateEstimator*>(remb);
  wrapping->SetMinBitrate(150000);
  RTPHeader h;
  ClearRtpHeader(&h);
  h.ssrc = 1;
  h.hasAbsoluteSendTime = true;
  // One packet with the extension is enough to switch to absolute send time. The way back takes 30
  // packets in a row without it: after 29 nothing has changed, and the next one switches. This
  // keeps a few packets without the extension from resetting the estimate.
  remb->IncomingPacket(clock.TimeInMilliseconds(), 1000, h, 1);
  EXPECT_TRUE(wrapping->using_absolute_send_time());
  h.hasAbsoluteSendTime = false;
  for (int i = 0; i < 29; ++i) remb->IncomingPacket(clock.TimeInMilliseconds(), 1000, h, 1);
  EXPECT_TRUE(wrapping->using_absolute_send_time());
  remb->IncomingPacket(clock.TimeInMilliseconds(), 1000, h, 1);
  EXPECT_FALSE(wrapping->using_absolute_send_time());
  EXPECT_EQ(1, log.count("WrappingBitrateEstimator: Switching to absolute send time RBE."));
  EXPECT_EQ(1, log.count("WrappingBitrateEstimator: Switching to transmission time offset RBE."));
  wrapping->SetRemoteFrameRate(100);
  // Valid only after the switch back, when the current estimator is the single stream one. The
  // frame rate of 100 set just before arrives in its settings as 30.
  auto* single = static_cast<RemoteBitrateEstimatorSingleStream*>(wrapping->current_estimator());
  EXPECT_EQ(30, single->rate_settings().frame_rate);
}

// A sender whose packets carry the absolute send time in every other run of 30 switches the
// estimator on each run; each switch's line is written once a second at most, with the count.
TEST(ReceiveSideTest, SwitchLinesOfASenderFlippingItsExtensionAreLimited) {
  testing_support::LogCapture log;
  SimulatedClock clock(1000000);
  ReceiveSideCongestionController rs(&clock, nullptr);
  RemoteBitrateEstimator* remb = rs.GetRemoteBitrateEstimator(false);
  auto* wrapping = static_cast<WrappingBitrateEstimator*>(remb);
  RTPHeader h;
  ClearRtpHeader(&h);
  h.ssrc = 1;
  int switches = 0;
  // 200 runs of 30 packets 1 ms apart (6 s), then after a second two more runs.
  for (int run = 0; run < 202; ++run) {
    // The pause lets the one second limit run out for both texts, so the last two switches write
    // lines that carry the counts held back until then. Without them the totals below would fall
    // short of 101.
    if (run == 200) clock.AdvanceTimeMilliseconds(1000);
    h.hasAbsoluteSendTime = run % 2 == 0;
    for (int i = 0; i < 30; ++i) {
      // The state is compared around each packet, which counts the switches independently of the
      // log. A run with the extension switches on its first packet and a run without it on its
      // thirtieth, so each of the 202 runs gives one switch.
      const bool before = wrapping->using_absolute_send_time();
      remb->IncomingPacket(clock.TimeInMilliseconds(), 1000, h, 1);
      if (wrapping->using_absolute_send_time() != before) ++switches;
      clock.AdvanceTimeMilliseconds(1);
    }
  }
  EXPECT_EQ(202, switches);
  const std::string toAbs = "WrappingBitrateEstimator: Switching to absolute send time RBE.";
  const std::string toOffset = "WrappingBitrateEstimator: Switching to transmission time offset RBE.";
  for (const std::string& text : {toAbs, toOffset}) {
    SCOPED_TRACE(text);
    // Each text belongs to half of the 202 switches, so lines written plus switches counted inside
    // them must give 101. Six seconds at one line a second, plus the line after the pause, explain
    // the range of 6 to 8.
    const auto lines = testing_support::refusalLines(log, text);
    EXPECT_GE(lines.lines, 6);
    EXPECT_LE(lines.lines, 8);
    EXPECT_EQ(101, lines.accounted);
  }
}

class FeedbackSink : public TransportFeedbackSenderInterface {
 public:
  // Stores a copy, so the tests can inspect the feedback after the proxy is done with it, and
  // returns true to report it as sent.
  bool SendTransportFeedback(const rtcp::TransportFeedback& packet) override {
    packets.push_back(packet);
    return true;
  }
  std::vector<rtcp::TransportFeedback> packets;
};

TEST(RemoteEstimatorProxyTest, FeedbackIntervalAndPackets) {
  // The interval shrinks as the bitrate grows and is held between 50 and 250 ms. 43520 is where
  // the upper limit ends: 43520 * 250 / 100000 = 108.8, rounded to 109, while for 1000000 the same
  // sum gives 10.88 and the lower limit of 50 applies.
  struct Case { int bitrate; int64_t interval; } cases[] = {{0, 250}, {43520, 250}, {100000, 109}, {1000000, 50}};
  for (const auto& c : cases) {
    SimulatedClock clock(0);
    RemoteEstimatorProxy proxy(&clock, nullptr);
    proxy.OnBitrateChanged(c.bitrate);
    EXPECT_EQ(c.interval, proxy.send_interval_ms()) << c.bitrate;
  }
  SimulatedClock clock(1000000);
  FeedbackSink sink;
  RemoteEstimatorProxy proxy(&clock, &sink);
  RTPHeader h;
  ClearRtpHeader(&h);
  h.hasTransportSequenceNumber = true;
  for (uint16_t s : {65534, 65535, 1}) {
    h.transportSequenceNumber = s;
    proxy.IncomingPacket(clock.TimeInMilliseconds(), 100, h, 1);
    clock.AdvanceTimeMilliseconds(5);
  }
  h.transportSequenceNumber = 40000;  // far behind the newest: not tracked
  proxy.IncomingPacket(clock.TimeInMilliseconds(), 100, h, 1);
  proxy.IncomingPacket(-5, 100, h, 1);
  proxy.Process();
  ASSERT_EQ(1u, sink.packets.size());
  EXPECT_EQ(65534, sink.packets[0].GetBaseSequence());
  // The statuses run over the wrap: 65534, 65535, 0 and 1. Number 0 did not arrive, so there are
  // four statuses and three received packets. Neither the packet numbered 40000 nor the one with
  // the negative arrival time leaves a trace.
  EXPECT_EQ(4, sink.packets[0].GetPacketStatusCount());
  EXPECT_EQ(3u, sink.packets[0].GetReceivedPackets().size());
  proxy.Process();
  EXPECT_EQ(1u, sink.packets.size()) << "nothing new";
}

TEST(RemoteBitrateEstimatorTest, EstimatesTheIncomingRate) {
  struct Observer : RemoteBitrateObserver {
    void OnReceiveBitrateChanged(const std::vector<uint32_t>&, uint32_t bitrate) override { last = bitrate; }
    uint32_t last = 0;
  } observer;
  for (bool abs : {false, true}) {
    SimulatedClock clock(1000000);
    std::unique_ptr<RemoteBitrateEstimator> e;
    if (abs) {
      e = std::make_unique<RemoteBitrateEstimatorAbsSendTime>(&observer, &clock);
    } else {
      e = std::make_unique<RemoteBitrateEstimatorSingleStream>(&observer, &clock);
    }
    // The observer is shared by both passes, so without the reset the second estimator could pass
    // on the rate left by the first.
    observer.last = 0;
    RTPHeader h;
    ClearRtpHeader(&h);
    h.ssrc = 7;
    // 500 kbps in 1000-byte packets, 16 ms apart, arriving as sent.
    for (int i = 0; i < 1000; ++i) {
      // Video timestamps tick at 90 kHz, so packets 16 ms apart differ by 1440 ticks, matching the
      // spacing of their arrival.
      h.timestamp = static_cast<uint32_t>(i * 16 * 90);
      h.hasAbsoluteSendTime = abs;
      // The absolute send time is a 24-bit number of seconds with 18 fractional bits: 1000 ms
      // gives 262144. It wraps every 64 s, which the mask takes care of.
      h.absoluteSendTime = static_cast<uint32_t>(((clock.TimeInMilliseconds() << 18) / 1000) & 0xFFFFFF);
      e->IncomingPacket(clock.TimeInMilliseconds(), 1000, h, 1);
      clock.AdvanceTimeMilliseconds(16);
      if (e->TimeUntilNextProcess() <= 0) e->Process();
    }
    EXPECT_GT(observer.last, 300000u) << abs;
    std::vector<uint32_t> ssrcs;
    uint32_t bitrate = 0;
    EXPECT_TRUE(e->LatestEstimate(&ssrcs, &bitrate));
    EXPECT_EQ((std::vector<uint32_t>{7}), ssrcs);
  }
}

// The facade may call this from its own threads while the test thread polls, hence the atomics.
// The rate is stored before the call count goes up, so a test that has seen the count rise reads a
// rate at least as new as that call.
struct OwnerObserver : public BitrateObserver {
  void OnNetworkChanged(uint32_t bitrate, uint8_t, int64_t) override {
    last = bitrate;
    ++calls;
  }
  void OnRtcpReceiverReport(const ReportBlockList&, int64_t, int64_t) override { ++reports; }
  std::atomic<uint32_t> last{0};
  std::atomic<int> calls{0};
  std::atomic<int> reports{0};
};

class FacadeSimTest : public ::testing::Test {
 protected:
  // Clock and task runner come from the simulation and the pacer gets no thread, so time moves,
  // and queued work runs, as the test calls RunFor.
  std::unique_ptr<CongestionController> Make(int32_t mode) {
    CongestionController::Environment env;
    env.clock = sim_.clock();
    env.task_runner = sim_.task_runner();
    env.pacer_thread = false;
    return std::make_unique<CongestionController>(nullptr, nullptr, &observer_, nullptr, mode, env);
  }
  ~FacadeSimTest() override { sim_.Clear(); }
  netsim::Simulation sim_;
  OwnerObserver observer_;
};

TEST_F(FacadeSimTest, SmoothingSeedsThenStepsEvery50ms) {
  auto cc = Make(kModeNewSSCC);  // network never up: only the calls below report
  cc->OnNetworkChanged(1000000, 0, 0, 0);
  EXPECT_EQ(1000000u, cc->GetEstimatedBitrate(true));
  EXPECT_EQ(0u, cc->GetSmoothedBitrate()) << "seeded from the current estimate (none yet)";
  sim_.RunFor(40);
  cc->OnNetworkChanged(1000000, 0, 0, 0);
  EXPECT_EQ(0u, cc->GetSmoothedBitrate()) << "less than 50 ms later: unchanged";
  // The call at 40 ms must not restart the interval. Counted from the seed, 175 / 50 gives three
  // whole steps; counted from that call, 135 / 50 would give two.
  sim_.RunFor(135);  // 175 ms after the seed: three steps
  cc->OnNetworkChanged(1000000, 0, 0, 0);
  float s = 0;
  // Repeats the smoothing step with its cut to a whole number after each round, since rounding
  // once at the end could differ. From 0 the values go 100000, 190000, 271000.
  for (int i = 0; i < 3; ++i) s = static_cast<float>(static_cast<uint32_t>(s * 0.9f + 1000000.0f * 0.1f));
  EXPECT_EQ(static_cast<uint32_t>(s), cc->GetSmoothedBitrate());
  EXPECT_EQ(3, observer_.calls.load());
}

TEST_F(FacadeSimTest, AllocatedLimitsUseTheConfiguredMinimumAndLossRateStates) {
  testing_support::LogCapture log;
  auto cc = Make(kModeHybrid);
  EXPECT_EQ(kModeHybrid, cc->mode());
  EXPECT_TRUE(cc->IsSendSideMode());
  EXPECT_EQ(nullptr, cc->GetBitrateController());
  // -1 says that no loss tracker is in use. Once it is enabled the result is 0, even though no
  // packet has been tracked yet.
  EXPECT_EQ(-1, cc->GetPacketLossRate());
  cc->EnablePacketLossTracker(true);
  EXPECT_EQ(0, cc->GetPacketLossRate());
  cc->SetAllocatedSendBitrateLimits(0, 50000, 0);
  EXPECT_TRUE(log.has("SetAllocatedSendBitrateLimits: 0, 50000"));
  cc->SetBweBitrates(30000, 0, 1000000);
  EXPECT_TRUE(log.has("SetBweBitrates: (30000, 0, 1000000)"));
  EXPECT_NE(cc->GetRemoteBitrateEstimator(true), cc->GetRemoteBitrateEstimator(false));
  cc->RegisterCallStats(nullptr);  // a programming error: logged, not fatal
  EXPECT_TRUE(log.has("Check failed: call_stats"));
}

// 45 packets over 4.4 s, the first 10 lost: a 3000 ms window has forgotten them, a 5000 ms one not.
TEST_F(FacadeSimTest, LossTrackerWindowOption) {
  struct Case {
    int64_t window_ms;
    int32_t loss_percent;
  } cases[] = {{3000, 0}, {5000, 22}};
  // Packets leave every 100 ms, so the ten lost ones were sent at 0 to 900 ms and the last at 4400
  // ms. That is at least 3500 ms between them: outside a window of 3000, inside one of 5000, where
  // 10 / 45 = 22.2 % is reported as 22.
  for (const auto& c : cases) {
    CongestionController::Environment env;
    env.clock = sim_.clock();
    env.task_runner = sim_.task_runner();
    env.pacer_thread = false;
    env.loss_tracker_window_ms = c.window_ms;
    auto cc = std::make_unique<CongestionController>(nullptr, nullptr, &observer_, nullptr, kModeNewSSCC, env);
    cc->EnablePacketLossTracker(true);
    // The stream the packets and the feedback belong to.
    RtpRtcp::Configuration config;
    config.clock = sim_.clock();
    std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(config));
    module->SetSSRC(0x1234);
    cc->packet_router()->AddRtpModule(module.get(), false);
    rtcp::TransportFeedback fb;
    fb.SetMediaSsrc(0x1234);
    fb.SetBase(0, sim_.NowUs());
    for (uint16_t s = 0; s < 45; ++s) {
      cc->GetTransportFeedbackObserver()->AddPacket(s, 1000, 1);
      cc->OnSentPacket(SentPacket(s, sim_.NowMs()));
      // Packets 0 to 9 are left out. As the feedback starts at 0, they are reported as missing and
      // not simply unmentioned.
      if (s >= 10) fb.AddReceivedPacket(s, sim_.NowUs() + 20000);
      sim_.RunFor(100);
    }
    cc->GetTransportFeedbackObserver()->OnTransportFeedback(fb);
    EXPECT_EQ(c.loss_percent, cc->GetPacketLossRate()) << c.window_ms;
    // The router was given a raw pointer, so the module is taken out before it is destroyed at the
    // end of the iteration. The facade goes next, before the simulation is cleared for the
    // following case.
    cc->packet_router()->RemoveRtpModule(module.get());
    cc.reset();
    sim_.Clear();
  }
}

TEST(FacadeThreadsTest, RunsOnItsOwnThreadsAndStopsCleanly) {
  OwnerObserver observer;
  auto process = ProcessThread::Create("CongestionControllerProcessThread");
  process->Start();
  CallStats stats;
  {
    CongestionController cc(process.get(), &stats, &observer, kModeHybrid);
    // The facade registers two observers by itself when it is constructed; DeregisterCallStats
    // below has to remove both.
    EXPECT_EQ(2u, stats.observer_count());
    cc.SetPacingFactor(2.5f);
    cc.SetCwndMs(500);
    cc.EnablePacketLossTracker(true);
    cc.SetNewLossControl(true);
    cc.SignalNetworkState(0);
    // The work happens on other threads, so the test polls for the start rate for up to 5 s. The
    // receiver report further down is passed on within the call itself, so its count can be
    // checked at once.
    EXPECT_TRUE(testing_support::waitUntil([&] { return observer.last.load() == 400000u; }, 5000));
    cc.GetBandwidthObserver()->OnReceivedRtcpReceiverReport(ReportBlockList(), 10, 1000);
    EXPECT_EQ(1, observer.reports.load());
    cc.DeregisterCallStats(&stats);
    EXPECT_EQ(0u, stats.observer_count());
  }
  // Stopped after the inner scope has ended, so the facade can still use the process thread while
  // it is being destroyed.
  process->Stop();
}

// The send side's periodic tasks run on the facade's own queue and repost themselves through its
// runner; the facade is destroyed while they run, many times over (under the sanitizers a closure
// that outlives the runner is reported).
TEST(FacadeThreadsTest, DestroyedWhileItsPeriodicTasksRun) {
  OwnerObserver observer;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    // Read before the facade exists, so that any later increase comes from this round's facade.
    // Waiting for it ensures that the tasks are really running when the scope ends and destroys
    // the facade.
    const int before = observer.calls.load();
    {
      CongestionController cc(nullptr, nullptr, &observer, kModeNewSSCC);
      cc.SignalNetworkState(0);
      ASSERT_TRUE(testing_support::waitUntil([&] { return observer.calls.load() > before; }, 5000));
    }
  }
}

}  // namespace
}  // namespace cc
}  // namespace webrtc
