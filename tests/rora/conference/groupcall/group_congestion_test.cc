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

// The camera's sending range: from the first layer's rate to what the top quality needs, which
// with simulcast (codecs 60, 61) is every layer together and with layered coding the top layer and
// the one beneath; the padding ratio widens the top, a configured maximum caps it.
TEST(GroupBitrateLimitsTest, TheRangeReachesWhatTheTopQualityNeeds) {
  struct Case {
    const char* name;
    int codec;
    int temporal;
    float padding;
    int configuredMax;
    bool ranged;
    int minKbps, maxKbps;
  } cases[] = {
      {"simulcast, built-in layers", 61, 1, 0.0f, 0, true, 100, 1100},
      {"simulcast, padding 0.5", 61, 1, 0.5f, 0, true, 100, 1650},
      {"simulcast, configured maximum below the top", 60, 1, 0.0f, 800, true, 100, 800},
      {"simulcast, configured maximum above the top", 61, 1, 0.0f, 5000, true, 100, 1100},
      {"simulcast, two temporal layers", 61, 2, 0.0f, 0, true, 100, 1650},
      {"layered", 1, 1, 0.0f, 0, true, 100, 1000},
      {"H.265 (no layers)", 4, 1, 0.0f, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupRoraConfig config;
    config.groupcall.codec = c.codec;
    config.groupcall.kind = c.codec == 4 ? 3 : (c.codec == 60 || c.codec == 61) ? 2 : 1;
    config.groupcall.temporalNum = static_cast<uint8_t>(c.temporal);
    config.groupcall.paddingRatio = c.padding;
    config.maxBitrate = c.configuredMax;
    ASSERT_EQ(config.groupcall.layers.size(), 3u);  // 100, 300 and 700 kbit/s
    int minKbps = 0, maxKbps = 0;
    ASSERT_EQ(groupBitrateLimits(config, minKbps, maxKbps), c.ranged);
    if (!c.ranged) continue;
    EXPECT_EQ(minKbps, c.minKbps);
    EXPECT_EQ(maxKbps, c.maxKbps);
  }
}

TEST(GroupCongestionTest, ModeTwoTracksTheBottleneckAndBacksOff) { tracksTheBottleneckAndBacksOff(false); }

TEST(GroupCongestionTest, OlderVariantOfTheMeetingTracksTheBottleneckAndBacksOff) {
  tracksTheBottleneckAndBacksOff(true);
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
