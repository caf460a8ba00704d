#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/ntp_offset_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "clock_fixture.h"

namespace {

using CountersTest = FakeEngineClockTest;

TEST_F(CountersTest, StatCounterEmptyAndMixedSamples) {
  rora::StatCounter c;
  EXPECT_EQ(c.min(), 0);
  EXPECT_EQ(c.max(), 0);
  EXPECT_EQ(c.average(), 0);
  c.add(-5);
  c.add(10);
  EXPECT_EQ(c.min(), -5);
  EXPECT_EQ(c.max(), 10);
  EXPECT_EQ(c.average(), 2);  // 5 / 2 truncated
  EXPECT_EQ(c.last(), 10);
  EXPECT_EQ(c.count(), 2);
  EXPECT_EQ(c.sum(), 5);
}

TEST_F(CountersTest, StatCounterDeltaSumsAndReset) {
  rora::StatCounter c;
  c.add(7);
  EXPECT_EQ(c.delta(), 7);
  EXPECT_EQ(c.takeDelta(), 7);
  EXPECT_EQ(c.delta(), 0);
  c.add(3);
  EXPECT_EQ(c.takeDelta(), 3);
  for (int i = 0; i < 3; ++i) c.add(2000000000);  // the sum runs past 32 bits
  EXPECT_EQ(c.sum64(), 6000000010LL);
  EXPECT_EQ(c.average(), 1200000002);
  c.reset();
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(c.max(), 0);
  EXPECT_EQ(c.delta(), 0);
}

TEST_F(CountersTest, StatCounterAddNow) {
  rora::StatCounter c;
  c.addNow();  // only records the time
  EXPECT_EQ(c.count(), 0);
  advance(150000);
  c.addNow();  // 150000 ms apart: nothing added
  EXPECT_EQ(c.count(), 0);
  advance(20);
  c.addNow();
  EXPECT_EQ(c.count(), 1);
  EXPECT_EQ(c.last(), 20);
}

TEST_F(CountersTest, FloatStatCounter) {
  rora::FloatStatCounter f;
  EXPECT_EQ(f.count(), 0);
  EXPECT_FLOAT_EQ(f.lockedAverage(), 0.0f);
  f.add(1.5f);
  f.add(2.5f);
  EXPECT_FLOAT_EQ(f.lockedAverage(), 2.0f);
  EXPECT_FLOAT_EQ(f.last(), 2.5f);
  EXPECT_FLOAT_EQ(f.max(), 2.5f);
  EXPECT_FLOAT_EQ(f.min(), 1.5f);
  EXPECT_EQ(f.count(), 2);
  f.reset();
  EXPECT_EQ(f.count(), 0);
}

TEST_F(CountersTest, RateCounterPerSecondRate) {
  rora::RateCounter r(1000, 500);
  EXPECT_FALSE(r.add(100));  // the first sample only starts the window
  std::vector<int> computedAt;
  for (int t = 10; t <= 500; t += 10) {
    advance(10);
    if (r.add(100)) computedAt.push_back(t);
  }
  // 500 ms after the start: 51 samples of 100 over 500 ms.
  ASSERT_EQ(computedAt, std::vector<int>{500});
  EXPECT_EQ(r.lastCount(), 51);
  EXPECT_EQ(r.maxAmount(), 100);
  EXPECT_EQ(r.averageAmount(), 100);
  EXPECT_NEAR(r.rate(), 10000, 250);
  // Every later add computes again (the window keeps accumulating until 1000 ms).
  advance(10);
  EXPECT_TRUE(r.add(100));
  EXPECT_EQ(r.lastCount(), 52);
}

TEST_F(CountersTest, RateCounterWindowRestartsAfterTheWindow) {
  rora::RateCounter r(1000, 500);
  r.add(100);
  for (int t = 10; t <= 1000; t += 10) {
    advance(10);
    r.add(100);
  }
  // At 1000 ms the window restarts: 101 samples over 1000 ms.
  EXPECT_EQ(r.lastCount(), 101);
  EXPECT_EQ(r.rate(), 10100);
  for (int t = 10; t <= 500; t += 10) {
    advance(10);
    r.add(100);
  }
  EXPECT_EQ(r.lastCount(), 50);  // only the samples of the new window
  EXPECT_EQ(r.rate(), 10000);
  EXPECT_EQ(r.takeRate(), 10000);
  EXPECT_EQ(r.rate(), 0);
  EXPECT_EQ(r.maxAmount(), 0);
  EXPECT_EQ(r.takeAverageAmount(), 0);
}

TEST_F(CountersTest, RateCounterHighRatesDoNotOverflow) {
  rora::RateCounter r(1000, 1000);
  r.add(0);
  for (int i = 0; i < 10; ++i) {
    advance(100);
    r.add(100000000);  // 1e9 bytes over one second
  }
  EXPECT_EQ(r.lastSum(), 1000000000LL);
  EXPECT_EQ(r.rate(), 1000000000);
}

TEST_F(CountersTest, RateCounterZeroPeriodDoesNotDivideByZero) {
  rora::RateCounter r(0, 0);
  EXPECT_FALSE(r.add(5));
  EXPECT_FALSE(r.add(5));  // same millisecond
  advance(1);
  EXPECT_TRUE(r.add(5));
  EXPECT_EQ(r.rate(), 15000);
}

TEST_F(CountersTest, SlidingWindowStatsOneSample) {
  rora::SlidingWindowStats s(1000);
  s.addSample(100);
  bool stable = false;
  int span = -1;
  EXPECT_FLOAT_EQ(s.evaluate(0.0f, stable, span), 100.0f);
  EXPECT_TRUE(stable);
  EXPECT_EQ(span, 0);
  auto f = s.figures();
  EXPECT_FLOAT_EQ(f.spread, 0.0f);
  EXPECT_EQ(f.firstHalfAverage, 0);
  EXPECT_EQ(f.secondHalfAverage, 0);
  s.evaluate(-0.1f, stable, span);
  EXPECT_FALSE(stable);
  rora::SlidingWindowStats negative(1000);
  negative.addSample(-4);
  negative.evaluate(1.0f, stable, span);
  EXPECT_FALSE(stable);
}

TEST_F(CountersTest, SlidingWindowStatsSpreadTrendAndExpiry) {
  rora::SlidingWindowStats s(1000);
  for (int v : {100, 100, 200, 200}) {
    s.addSample(v);
    advance(100);
  }
  bool stable = true;
  int span = 0;
  EXPECT_FLOAT_EQ(s.evaluate(0.1f, stable, span), 150.0f);
  auto f = s.figures();
  EXPECT_EQ(span, 300);
  EXPECT_EQ(f.count, 4);
  EXPECT_EQ(f.min, 100);
  EXPECT_EQ(f.max, 200);
  EXPECT_EQ(f.last, 200);
  EXPECT_EQ(f.firstHalfAverage, 100);
  EXPECT_EQ(f.secondHalfAverage, 200);
  EXPECT_FLOAT_EQ(f.spread, 25.0f);  // sqrt(4 * 50^2) / 4
  EXPECT_FALSE(stable);              // the trend (100 / 150) exceeds 2/3 of 0.1
  s.evaluate(1.0f, stable, span);
  EXPECT_TRUE(stable);  // 25/150 <= 1 and 0.667 <= 0.667

  advance(1000);  // the first samples are now older than the window
  s.addSample(50);
  EXPECT_FLOAT_EQ(s.average(), 50.0f);
  EXPECT_EQ(s.figures().count, 1);
  s.clear();
  EXPECT_FLOAT_EQ(s.average(), 0.0f);
  s.setWindow(10);
  s.addSample(1);
  advance(11);
  EXPECT_EQ((s.average(), s.figures().count), 0);
}

TEST_F(CountersTest, SlidingWindowRatio) {
  rora::SlidingWindowRatio r(5);
  EXPECT_EQ(r.ratio(), 0);  // empty
  for (int v = 1; v <= 6; ++v) r.add(v);
  EXPECT_EQ(r.ratio(), 4);
}

// Frames every 50 ms (20 fps); after two seconds the measured input rate is exactly 20.
TEST_F(CountersTest, FrameRateLimiterHalvesTheRate) {
  rora::FrameRateLimiter l(10);
  for (int t = 0; t <= 2000; t += 50) {
    l.onFrame(1);
    l.shouldDropFrame();
    advance(50);
  }
  EXPECT_EQ(l.inputFps(), 20);
  std::vector<bool> drops;
  for (int i = 0; i < 19; ++i) {
    l.onFrame(1);
    drops.push_back(l.shouldDropFrame());
    advance(50);
  }
  int kept = 0;
  for (size_t i = 0; i < drops.size(); ++i) {
    if (!drops[i]) ++kept;
    if (i > 0) {
      EXPECT_NE(drops[i], drops[i - 1]) << i;  // every second frame passes
    }
  }
  EXPECT_GE(kept, 9);
  EXPECT_LE(kept, 10);
}

// The input reading refreshes itself once a second: with the frames gone it falls to 0 within
// two seconds (the camera check reads it while nothing calls shouldDropFrame).
TEST_F(CountersTest, FrameRateLimiterInputFallsToZeroWhenFramesStop) {
  rora::FrameRateLimiter l(30);
  for (int t = 0; t <= 2000; t += 50) {
    l.onFrame(1);
    l.shouldDropFrame();
    advance(50);
  }
  EXPECT_EQ(l.inputFps(), 20);
  advance(1000);
  l.inputFps();
  advance(1000);
  EXPECT_EQ(l.inputFps(), 0);
  for (int t = 0; t <= 1500; t += 100) {
    l.onFrame(1);
    advance(100);
  }
  advance(1000);
  EXPECT_EQ(l.inputFps(), 10);  // back without a single shouldDropFrame
}

// A 30 fps camera thinned to 15 stalls for 750 ms: the second measured across the stall reads about
// 8 fps, below the target, yet the frames after it may not pass at the camera's full rate (twice the
// bits the encoder was given): in no second do more than 16 pass. Steady input keeps its 15.
TEST_F(CountersTest, FrameRateLimiterKeepsItsTargetAfterAStall) {
  rora::FrameRateLimiter l(15);
  std::vector<int64_t> kept;
  int64_t now = 0;
  auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      l.onFrame(1);
      if (!l.shouldDropFrame()) kept.push_back(now);
      advance(33);
      now += 33;
    }
  };
  frames(91);  // 3 s at 30 fps
  const size_t steady = kept.size();
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [&](int64_t t) { return t >= now - 1000; }), 15);
  advance(750);  // the stall
  now += 750;
  const int64_t resumed = now;
  frames(60);  // 2 s at 30 fps again
  EXPECT_GE(steady, 40u);
  for (int64_t from = resumed - 1000; from <= now; from += 33) {
    const auto inSecond =
        std::count_if(kept.begin(), kept.end(), [&](int64_t t) { return t >= from && t < from + 1000; });
    EXPECT_LE(inSecond, 16) << "second from " << from - resumed << " ms";
  }
  // Within two seconds of the stall the spread is back at the target.
  EXPECT_GE(std::count_if(kept.begin(), kept.end(), [&](int64_t t) { return t >= now - 1000; }), 14);
}

TEST_F(CountersTest, FrameRateLimiterDropsNothingAtOrAboveTheInput) {
  for (int target : {25, 30}) {
    rora::FrameRateLimiter l(target);
    EXPECT_EQ(l.targetFps(), target);
    int dropped = 0;
    for (int t = 0; t <= 4000; t += 50) {
      l.onFrame(1);
      if (l.shouldDropFrame()) ++dropped;
      advance(50);
    }
    EXPECT_EQ(dropped, 0) << target;
  }
  rora::FrameRateLimiter off(0);
  off.onFrame(1);
  EXPECT_FALSE(off.shouldDropFrame());
  off.setTargetFps(5);
  EXPECT_EQ(off.targetFps(), 5);
}

// The local NTP time moved by whole and part milliseconds, both ways, across a second.
TEST(ShiftedNtpTest, MovesTheClocksNtpTimeByMilliseconds) {
  webrtc::SimulatedClock clock(5000000);  // 5 s
  uint32_t s0 = 0, f0 = 0;
  clock.CurrentNtp(s0, f0);
  const uint64_t base = (uint64_t{s0} << 32) | f0;
  for (int shift : {0, -250, 250, -1500, 2750}) {
    uint32_t s = 0, f = 0;
    rora::shiftedNtp(clock, shift, s, f);
    const int64_t moved = static_cast<int64_t>(((uint64_t{s} << 32) | f) - base);
    EXPECT_NEAR(static_cast<double>(moved) / 4294967296.0 * 1000.0, shift, 0.001) << shift;
  }
}

// Server time = local time + (server - local), the fraction borrowing from the seconds.
TEST(NtpOffsetClockTest, ReportsServerTimeOnceAnOffsetIsSet) {
  rora::NtpOffsetClock& c = rora::NtpOffsetClock::instance();
  c.clear();
  EXPECT_FALSE(c.hasOffset());
  EXPECT_EQ(c.offset(), 0);
  // Server 100.25 against local 90.75: 9.5 s ahead.
  c.setOffset(100 - 90, static_cast<int64_t>(0x40000000u) - static_cast<int64_t>(0xC0000000u));
  EXPECT_TRUE(c.hasOffset());
  EXPECT_EQ(c.offset(), static_cast<int64_t>(9) * 4294967296LL + 0x80000000LL);
  // Behind the local time.
  c.setOffset(-3, 0);
  EXPECT_EQ(c.offset(), static_cast<int64_t>(-3) * 4294967296LL);
  c.clear();
  EXPECT_FALSE(c.hasOffset());
}

}  // namespace
