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
}

// Streams come and go with the partners (and any SSRC a sender makes up): a new stream takes the
// place of those not heard for a minute, and the table never holds more than its bound.
TEST(SyncStatisticianTest, StreamsNotHeardForAMinuteOrBeyondTheBoundAreDropped) {
  RtpSyncStatistician stats;
  const int64_t t0 = 5000000;
  stats.updateRtpTiming(1, 100, t0);  // goes quiet
  stats.updatePacketTiming(1, 7, 8, 100, 9, 10);
  stats.updateRtpTiming(2, 200, t0);
  stats.updateRtpTiming(2, 300, t0 + 50000);  // still heard
  stats.updateRtpTiming(3, 400, t0 + RtpSyncStatistician::kStaleStreamMs + 1);
  uint32_t ts = 0, secs = 0, frac = 0, rtp = 0;
  int64_t time = 0;
  EXPECT_FALSE(stats.getRtpTiming(1, &ts, &time));
  EXPECT_FALSE(stats.getPacketTiming(1, &secs, &frac, &rtp));
  ASSERT_TRUE(stats.getRtpTiming(2, &ts, &time));
  EXPECT_EQ(300u, ts);
  ASSERT_TRUE(stats.getRtpTiming(3, &ts, &time));
  // A stream that comes back starts afresh.
  stats.updateRtpTiming(1, 500, t0 + RtpSyncStatistician::kStaleStreamMs + 2);
  ASSERT_TRUE(stats.getRtpTiming(1, &ts, &time));
  EXPECT_EQ(500u, ts);
  ASSERT_TRUE(stats.getPacketTiming(1, &secs, &frac, &rtp));
  EXPECT_EQ(0u, secs);

  // Within one minute: the bound holds, the stream written longest ago makes room.
  RtpSyncStatistician full;
  for (uint32_t ssrc = 0; ssrc < RtpSyncStatistician::kMaxStreams; ++ssrc)
    full.updateRtpTiming(1000 + ssrc, ssrc, t0 + ssrc);
  full.updateRtpTiming(1000, 1, t0 + 2000);  // the first is heard again
  full.updateRtpTiming(9, 9, t0 + 2001);
  EXPECT_TRUE(full.getRtpTiming(1000, &ts, &time));
  EXPECT_FALSE(full.getRtpTiming(1001, &ts, &time));
  EXPECT_TRUE(full.getRtpTiming(1002, &ts, &time));
  EXPECT_TRUE(full.getRtpTiming(9, &ts, &time));
  // A stream seen first in its packet timing is bounded too.
  full.updatePacketTiming(10, 1, 2, 3, 4, 5);
  EXPECT_FALSE(full.getRtpTiming(1002, &ts, &time));
  EXPECT_TRUE(full.getPacketTiming(10, &secs, &frac, &rtp));
}

}  // namespace
}  // namespace webrtc
