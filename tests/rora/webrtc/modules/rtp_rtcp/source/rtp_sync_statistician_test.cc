#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

TEST(SyncStatisticianTest, RtpTimingOfAnSsrcSeenOnlyInRapidSync) {
  RtpSyncStatistician stats;
  stats.updatePacketTiming(5, 1, 2, 3, 4, 5);
  uint32_t ts = 99;
  int64_t time = 99;
  ASSERT_TRUE(stats.getRtpTiming(5, &ts, &time));
  EXPECT_EQ(0u, ts);
  EXPECT_EQ(0, time);
  stats.updateRtpTiming(5, 9000, 1234);
  ASSERT_TRUE(stats.getRtpTiming(5, &ts, &time));
  EXPECT_EQ(9000u, ts);
  EXPECT_EQ(1234, time);
  uint32_t secs, frac, rtp;
  ASSERT_TRUE(stats.getPacketTiming(5, &secs, &frac, &rtp));
  EXPECT_EQ(1u, secs);
  EXPECT_EQ(2u, frac);
  EXPECT_EQ(3u, rtp);
}

TEST(SyncStatisticianTest, UnknownSsrc) {
  RtpSyncStatistician stats;
  uint32_t secs = 7, frac = 7, rtp = 7;
  EXPECT_FALSE(stats.getPacketTiming(1, &secs, &frac, &rtp));
  EXPECT_EQ(7u, secs);
  uint32_t ts;
  int64_t time;
  EXPECT_FALSE(stats.getRtpTiming(1, &ts, &time));
  EXPECT_TRUE(stats.snapshot().empty());
}

TEST(SyncStatisticianTest, Snapshot) {
  RtpSyncStatistician stats;
  stats.updatePacketTiming(10, 5, 0, 0, 5, 2147483648u);
  stats.updatePacketTiming(11, 100, 0, 0, 99, 0);
  // Fractions round half up: 2^32 / 2000 is half a millisecond.
  stats.updatePacketTiming(12, 0, 0, 0, 0, 2147484u);
  std::map<uint32_t, int32_t> snap = stats.snapshot();
  EXPECT_EQ(500, snap[10]);
  EXPECT_EQ(-1000, snap[11]);
  EXPECT_EQ(1, snap[12]);
}

}  // namespace
}  // namespace webrtc
