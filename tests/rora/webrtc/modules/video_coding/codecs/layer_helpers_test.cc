/*
 * Checks the bitrate bounds, sizes and ids that buildQualityTable produces, and the running
 * figures of VideoTimeStat, against values worked out by hand. One table is rebuilt for layered,
 * simulcast and empty setups, so each build must replace the earlier entries. The time test runs
 * on a fake clock.
 */
#include <gtest/gtest.h>

#include "platform/rtc/time_utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/quality_table.h"

namespace webrtc {
namespace {

// Fields not set here stay zero. Limits are given in kbps and stored in bits per second, while the
// table reports kbps again.
SpatialLayer Layer(int num, int den, int min_kbps, int max_kbps) {
  SpatialLayer layer = {};
  layer.scaling_factor_num = num;
  layer.scaling_factor_den = den;
  layer.minBitrateBps = min_kbps * 1000;
  layer.maxBitrateBps = max_kbps * 1000;
  return layer;
}

TEST(QualityTableTest, LayeredAndSimulcastBounds) {
  const SpatialLayer layers[] = {Layer(1, 2, 100, 400), Layer(1, 1, 500, 1200)};
  std::vector<QualityEntry> table;
  buildQualityTable(table, LayerMode::kLayered, true, 3, 2, layers, 640, 360);
  ASSERT_EQ(table.size(), 6u);
  // Temporal shares halve below the top index: 100, 200, 400 and 300, 600, 1200.
  const int layered_upper[] = {100, 200, 400, 300 + 400, 600 + 400, 1200 + 400};
  for (size_t i = 0; i < table.size(); ++i) {
    // Ids are spatial index times 3 plus temporal index: entry 4 is spatial 1, temporal 1.
    EXPECT_EQ(table[i].qualityId, (i / 3) * 3 + i % 3);
    EXPECT_EQ(table[i].upperKbps, layered_upper[i]) << i;
    EXPECT_EQ(table[i].lowerKbps, 0);
  }
  EXPECT_EQ(table[0].width, 320);
  EXPECT_EQ(table[0].height, 180);
  EXPECT_EQ(table[5].width, 640);

  buildQualityTable(table, LayerMode::kSimulcast, true, 2, 2, layers, 0, 0);
  ASSERT_EQ(table.size(), 4u);
  // Running sum: 200 | 200+400=600 | 600+600=1200 | 1200+1200=2400.
  const int lower[] = {100, 200 + 100, 600 + 500, 1200 + 500};
  // Each lower bound is the preceding upper bound plus the layer's minimum, as in 600 + 500 =
  // 1100.
  const int upper[] = {200, 600, 1200, 2400};
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].lowerKbps, lower[i]) << i;
    EXPECT_EQ(table[i].upperKbps, upper[i]) << i;
    EXPECT_EQ(table[i].width, 0);
  }
  // Ids keep their spacing of 3 even with two temporal layers, giving 0, 1, 3 and 4. Id 4 is thus
  // the last entry, and 2 does not exist.
  EXPECT_EQ(findQuality(table, 4)->upperKbps, 2400);
  EXPECT_EQ(findQuality(table, 2), nullptr);

  buildQualityTable(table, LayerMode::kSimulcast, true, 0, 2, layers, 0, 0);
  EXPECT_TRUE(table.empty());
}

TEST(VideoTimeStatTest, AveragesOverTheWindow) {
  rtc::ScopedFakeClock clock;
  rora::VideoTimeStat stat;
  stat.add(10);
  EXPECT_EQ(stat.average(), 10);
  for (int i = 0; i < 10; ++i) {
    clock.AdvanceTimeMillis(60);
    stat.add(i % 2 ? 30 : 10);
  }
  // Ten steps of 60 ms add to the first sample, making 11 in all. The average is only bounded, as
  // it depends on the window.
  EXPECT_EQ(stat.maximum(), 30);
  EXPECT_GE(stat.average(), 10);
  EXPECT_LE(stat.average(), 30);
  EXPECT_EQ(stat.sampleCount(), 11);
  stat.reset();
  EXPECT_EQ(stat.sampleCount(), 0);
  EXPECT_EQ(stat.average(), 0);
}

}  // namespace
}  // namespace webrtc
