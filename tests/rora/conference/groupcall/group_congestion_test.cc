// The group call peer's mode-2 congestion control over a simulated bottleneck: the target
// follows the link, backs off when its capacity halves and stays inside the camera layers' range;
// the same with the older variant the meeting peers run.
#include <gtest/gtest.h>

#include "rora/conference/groupcall/group_call_peer.h"
#include "tests/support/netsim/call_harness.h"

namespace rora {
namespace groupcall {
namespace {

void tracksTheBottleneckAndBacksOff(bool olderEngine) {
  GroupRoraConfig config;
  int minKbps = 0, maxKbps = 0;
  ASSERT_TRUE(groupBitrateLimits(config, minKbps, maxKbps));
  ASSERT_GT(maxKbps, minKbps);
  const int64_t capacity = static_cast<int64_t>(maxKbps) * 1000 * 6 / 10;
  cc_test::CallHarness::Options options;
  options.mode = webrtc::cc::kModeHybrid;
  options.cwnd_ms = config.gccCwndMs;
  options.loss_tracker = config.gccPlt;
  options.older_engine = olderEngine;
  options.min_bps = minKbps * 1000;
  options.start_bps = minKbps * 1000;
  options.max_bps = maxKbps * 1000;
  options.forward.capacity_bps = capacity;
  options.forward.queue_limit_bytes = capacity / 8;
  options.forward.delay_ms = 40;
  cc_test::CallHarness call(options);
  configureGroupCongestion(call.sender_cc(), config);
  const int64_t start = call.sim().NowMs();
  call.sim().RunFor(15000);
  const double mean = call.TargetMean(start + 14000, start + 15000);
  EXPECT_GE(mean, 0.75 * capacity) << "capacity " << capacity;
  EXPECT_LE(mean, 1.15 * capacity);

  call.forward().SetCapacity(capacity / 2);
  const int64_t halved = call.sim().NowMs();
  call.sim().RunFor(3000);
  const auto after = call.TargetRange(halved + 2900, halved + 3000);
  EXPECT_LE(after.second, 0.65 * capacity) << "target 3 s after the capacity halved";
  EXPECT_GE(after.first, static_cast<double>(options.min_bps)) << "never below the lowest layer";
}

TEST(GroupCongestionTest, ModeTwoTracksTheBottleneckAndBacksOff) { tracksTheBottleneckAndBacksOff(false); }

TEST(GroupCongestionTest, OlderVariantOfTheMeetingTracksTheBottleneckAndBacksOff) {
  tracksTheBottleneckAndBacksOff(true);
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
