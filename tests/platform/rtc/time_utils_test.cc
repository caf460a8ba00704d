/*
 * Checks the fake clock that replaces the kit's time within a scope, the simulated clock, and
 * conversions to and from NTP time.
 */
#include "platform/rtc/time_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeUtilsTest, FakeClockReplacesTheMonotonicClock) {
  int64_t before = rtc::TimeMillis();
  {
    // The start is in nanoseconds, so 5,000,000,000 reads as 5000 ms.
    rtc::ScopedFakeClock clock(5'000'000'000);
    EXPECT_EQ(rtc::TimeMillis(), 5000);
    clock.AdvanceTimeMillis(250);
    EXPECT_EQ(rtc::TimeMicros(), 5'250'000);
  }
  EXPECT_GE(rtc::TimeMillis(), before);
}

TEST(TimeUtilsTest, NtpToMsRoundsTheFraction) {
  // The fraction counts in units of 2^-32 s, so 0x80000000 is half a second: 1000 + 500.
  EXPECT_EQ(webrtc::Clock::NtpToMs(1, 0x80000000u), 1500);
  EXPECT_EQ(webrtc::Clock::NtpToMs(0, 0), 0);
}

TEST(TimeUtilsTest, RealClockNtpIsAfter1970) {
  uint32_t s = 0, f = 0;
  webrtc::Clock::GetRealTimeClock()->CurrentNtp(s, f);
  EXPECT_GT(s, webrtc::kNtpJan1970 + 1700000000u);
}

TEST(TimeUtilsTest, SimulatedClockAdvances) {
  webrtc::SimulatedClock clock(1000);
  clock.AdvanceTimeMilliseconds(2);
  EXPECT_EQ(clock.TimeInMicroseconds(), 3000);
  EXPECT_EQ(clock.TimeInMilliseconds(), 3);
}

}  // namespace
