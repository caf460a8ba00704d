#include "rora/ycommon/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clock_fixture.h"
#include "rora/ycommon/clock.h"

namespace {

using TimersTest = FakeEngineClockTest;

TEST_F(TimersTest, EngineClockFollowsTheBase) {
  EXPECT_EQ(rora::currentTimeMs(), 1000);
  advance(250);
  EXPECT_EQ(rora::currentTimeMs(), 1250);
  uint64_t us = rora::currentTimeUs();
  rora::resetClockBase();
  EXPECT_EQ(rora::currentTimeMs(), 0);
  EXPECT_EQ(rora::currentTimeUs(), us);  // the microsecond clock is not shifted by the base
  clock_.AdvanceTimeMicros(1500);
  EXPECT_EQ(rora::currentTimeMs(), 1);
  EXPECT_EQ(rora::currentTimeUs(), us + 1500);
}

TEST_F(TimersTest, JobTimerIsDueOncePerInterval) {
  rora::JobTimer t(1000);
  EXPECT_TRUE(t.isDue());  // starts it
  advance(999);
  EXPECT_FALSE(t.isDue());
  advance(1);
  EXPECT_TRUE(t.isDue());
  advance(999);
  EXPECT_FALSE(t.isDue());
  advance(1500);  // late: the next interval starts from this check, not catching up
  EXPECT_TRUE(t.isDue());
  advance(500);
  EXPECT_FALSE(t.isDue());
}

TEST_F(TimersTest, JobTimerZeroIntervalIsAlwaysDue) {
  rora::JobTimer t(1000);
  t.startNow();
  EXPECT_FALSE(t.isDue());
  rora::JobTimer zero(0);
  EXPECT_TRUE(zero.isDue());
  EXPECT_TRUE(zero.isDue());
}

TEST_F(TimersTest, JobTimerRestartAndReset) {
  rora::JobTimer t(100);
  EXPECT_TRUE(t.isDue());
  advance(60);
  t.restart();
  advance(60);
  EXPECT_FALSE(t.isDue());
  t.resetStart();
  EXPECT_TRUE(t.isDue());
  EXPECT_FALSE(t.isDue());
  t.setInterval(10);
  advance(10);
  EXPECT_TRUE(t.isDue());
}

TEST_F(TimersTest, JobTimerRemainingTime) {
  int left = -1;
  rora::JobTimer u(500);
  EXPECT_TRUE(u.timeUntilDue(left));
  EXPECT_EQ(left, 500);  // the interval when due
  advance(200);
  EXPECT_FALSE(u.timeUntilDue(left));
  EXPECT_EQ(left, 300);
}

TEST_F(TimersTest, JobTimerAfterAClockResetIsDue) {
  rora::JobTimer t(1000);
  advance(5000);
  EXPECT_TRUE(t.isDue());
  rora::resetClockBase();
  advance(10);
  EXPECT_TRUE(t.isDue());  // the unsigned difference is huge
}

// The first millisecond after a clock base reset reads as engine time 0; timers started then
// still wait their interval (a call's 1 s time-outs once all fired at once there).
TEST_F(TimersTest, TimersStartedAtEngineTimeZeroWait) {
  rora::resetClockBase();
  ASSERT_EQ(rora::currentTimeMs(), 0);
  rora::JobTimer t(1000);
  t.startNow();
  int left = 0;
  EXPECT_FALSE(t.timeUntilDue(left));
  EXPECT_EQ(left, 1000);
  advance(999);
  EXPECT_FALSE(t.isDue());
  advance(1);
  EXPECT_TRUE(t.isDue());

  rora::resetClockBase();
  rora::JobTimer first(1000);
  EXPECT_TRUE(first.isDue());  // the first check starts it, at engine time 0
  advance(500);
  EXPECT_FALSE(first.isDue());

  rora::resetClockBase();
  rora::ElapsedTimer e;
  e.start();
  EXPECT_TRUE(e.isRunning());
  advance(30);
  EXPECT_EQ(e.elapsedMs(), 30);
  EXPECT_TRUE(e.hasElapsed(30));
  e.stop();
  EXPECT_FALSE(e.isRunning());
}

TEST_F(TimersTest, SharedJobTimer) {
  auto t = rtc::make_ref_counted<rora::JobTimerShared>(50);
  rtc::scoped_refptr<rora::JobTimerShared> other = t;
  EXPECT_TRUE(t->isDue());
  EXPECT_FALSE(other->isDue());
  advance(50);
  EXPECT_TRUE(other->isDue());
}

TEST_F(TimersTest, ElapsedTimer) {
  rora::ElapsedTimer e;
  EXPECT_FALSE(e.isRunning());
  EXPECT_EQ(e.elapsedMs(), 0);
  EXPECT_FALSE(e.hasElapsed(0));
  EXPECT_TRUE(e.hasElapsedOrZero(0));
  EXPECT_TRUE(e.hasElapsedOrZero(-3));
  EXPECT_FALSE(e.hasElapsedOrZero(1));
  EXPECT_FALSE(e.isWithin(100));
  e.setRunning(true);
  EXPECT_EQ(e.elapsedMs(), 0);
  advance(40);
  e.setRunning(true);  // already running: keeps its start
  EXPECT_EQ(e.elapsedMs(), 40);
  EXPECT_TRUE(e.isWithin(41));
  EXPECT_FALSE(e.isWithin(40));
  EXPECT_TRUE(e.hasElapsed(40));
  EXPECT_FALSE(e.hasElapsed(41));
  int32_t got = 0;
  EXPECT_FALSE(e.hasElapsedGet(50, got));
  EXPECT_EQ(got, 40);
  EXPECT_TRUE(e.hasElapsedOrZero(40));
  e.setRunning(false);
  EXPECT_FALSE(e.isRunning());
  e.start();
  rora::resetClockBase();
  advance(5);
  EXPECT_LT(e.elapsedMs(), 0);  // a previous call's timer reads negative, so not elapsed
  EXPECT_FALSE(e.hasElapsed(1));
}

TEST_F(TimersTest, StopWatch) {
  rora::StopWatch w;
  EXPECT_FALSE(w.isRunning());
  EXPECT_EQ(w.elapsedMs(), 0);
  w.stop();
  EXPECT_EQ(w.elapsedMs(), 0);
  EXPECT_EQ(w.start(), 1000);
  advance(70);
  EXPECT_TRUE(w.isRunning());
  EXPECT_EQ(w.elapsedMs(), 70);
  w.stop();
  advance(100);
  EXPECT_EQ(w.elapsedMs(), 70);
  w.start();
  rora::resetClockBase();
  advance(1);
  EXPECT_EQ(w.elapsedMs(), 0);  // never below 0
  w.stop();
  EXPECT_EQ(w.elapsedMs(), 0);
  w.reset();
  EXPECT_FALSE(w.isRunning());
}

// The controller starts and stops its stopwatches on one thread while the statistics read them on
// another: a read never sees a start time as an elapsed time or the reverse.
TEST_F(TimersTest, StopWatchReadWhileItIsStartedAndStopped) {
  rora::StopWatch w;
  advance(1000000);  // a start time that would read as a huge elapsed time
  std::atomic<bool> done{false};
  std::thread owner([&] {
    for (int i = 0; i < 20000; ++i) {
      w.start();
      w.stop();
    }
    done = true;
  });
  int wrong = 0;
  while (!done) {
    if (w.elapsedMs() != 0) ++wrong;  // the clock stands still: 0 whether running or stopped
  }
  owner.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(w.isRunning());
}

TEST_F(TimersTest, ActivityTracker) {
  rora::ActivityTracker a;
  a.setActive(true);
  EXPECT_EQ(a.lastStartTime(), 1000);
  advance(10);
  a.setActive(true);
  EXPECT_EQ(a.activeCount(), 2);
  EXPECT_EQ(a.lastStartTime(), 1010);
  a.setActive(false);
  a.setActive(false);
  a.setActive(false);
  EXPECT_EQ(a.activeCount(), 0);
  a.reset();
  EXPECT_EQ(a.lastStartTime(), 0);
}

}  // namespace
