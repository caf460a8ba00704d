/*
 * Exercises the thread wrapper that runs a Runnable, its exception type and the atomic wrappers.
 * Tests that need a thread in a known state block it on events: the runnable signals that it has
 * started, then waits for release, so the checks do not race with its end. start() takes the
 * runnable by reference, so each runnable here is declared before its thread or outlives the run
 * by other means.
 */
#include "rora/ycommon/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtc/event.h"
#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/ycommon/atomic.h"
#include "tests/support/log_lines.h"
#include "tests/support/wait_until.h"

namespace {

using testing_support::msSince;
using Clock = std::chrono::steady_clock;

// Runs until released.
class GateRunnable : public rora::Runnable {
 public:
  // Once started is set the thread is known to be inside run(). The count rises only after the
  // release, so it counts finished runs.
  void run() override {
    started.Set();
    release.Wait(rtc::Event::kForever);
    runs.fetch_add(1);
  }
  // Both events are manual-reset: once set they stay set, and a later wait returns at once.
  rtc::Event started{true, false};
  rtc::Event release{true, false};
  std::atomic<int> runs{0};
};

class CountingRunnable : public rora::Runnable {
 public:
  void run() override {
    runs.fetch_add(1);
    // Written after the counter, so a test should join before it compares this pointer.
    self = rora::Thread::current();
  }
  std::atomic<int> runs{0};
  std::atomic<rora::Thread*> self{nullptr};
};

TEST(ThreadTest, TryJoinWithoutAThreadReturnsAtOnce) {
  rora::Thread t;
  auto begin = Clock::now();
  EXPECT_TRUE(t.tryJoin(1000));
  EXPECT_TRUE(t.tryJoin(1000));
  // The limit is 1000 ms per call, so staying under 500 ms shows that neither call waited.
  EXPECT_LT(msSince(begin), 500);
  EXPECT_FALSE(t.isRunning());
}

TEST(ThreadTest, RunsTheTargetAndJoins) {
  CountingRunnable r;
  rora::Thread t;
  t.start(r);
  ASSERT_TRUE(t.tryJoin(5000));
  EXPECT_EQ(r.runs.load(), 1);
  EXPECT_EQ(r.self.load(), &t);
  EXPECT_TRUE(t.tryJoin(0));  // the second join after a successful one
  // The test's own thread was not started through the wrapper, so it has no current object.
  EXPECT_EQ(rora::Thread::current(), nullptr);
}

TEST(ThreadTest, TryJoinZeroOnARunningThreadTimesOutQuickly) {
  GateRunnable r;
  rora::Thread t;
  t.start(r);
  ASSERT_TRUE(r.started.Wait(5000));
  auto begin = Clock::now();
  EXPECT_FALSE(t.tryJoin(0));
  EXPECT_LT(msSince(begin), 500);
  // A join that times out leaves the thread running and still joinable, as the later tryJoin
  // shows.
  EXPECT_TRUE(t.isRunning());
  r.release.Set();
  EXPECT_TRUE(t.tryJoin(5000));
  EXPECT_FALSE(t.isRunning());
}

TEST(ThreadTest, TimedJoinWaitsAboutTheLimit) {
  GateRunnable r;
  rora::Thread t;
  t.start(r);
  ASSERT_TRUE(r.started.Wait(5000));
  auto begin = Clock::now();
  EXPECT_FALSE(t.tryJoin(50));
  // Only the lower bound is checked, because a busy machine may wake the caller late.
  EXPECT_GE(msSince(begin), 50);
  // join() has no limit, so without this release it would never return.
  r.release.Set();
  t.join();
}

TEST(ThreadTest, StartWhileRunningThrowsAndLeavesTheThreadAlone) {
  GateRunnable first;
  CountingRunnable second;
  rora::Thread t;
  t.start(first);
  ASSERT_TRUE(first.started.Wait(5000));
  try {
    t.start(second);
    FAIL() << "no exception";
  } catch (const YException& e) {
    EXPECT_STREQ(e.what(), "thread already running");
  }
  EXPECT_TRUE(t.isRunning());
  first.release.Set();
  ASSERT_TRUE(t.tryJoin(5000));
  EXPECT_EQ(first.runs.load(), 1);
  // Checked after the join, when a wrongly accepted second target would have had its chance to
  // run.
  EXPECT_EQ(second.runs.load(), 0);
}

TEST(ThreadTest, RestartAfterTheThreadFinishedWithoutJoin) {
  CountingRunnable first, second;
  rora::Thread t;
  t.start(first);
  // Polls for up to about a second instead of joining, since the restart must meet a finished but
  // unjoined thread. The event is never set, so its wait is a 2 ms pause.
  for (int i = 0; i < 500 && t.isRunning(); ++i) rtc::Event(false, false).Wait(2);
  ASSERT_FALSE(t.isRunning());
  t.start(second);
  ASSERT_TRUE(t.tryJoin(5000));
  EXPECT_EQ(first.runs.load(), 1);
  EXPECT_EQ(second.runs.load(), 1);
}

TEST(ThreadTest, ConsecutiveIdsAndDefaultNames) {
  rora::Thread a;
  rora::Thread b;
  // Ids are given at construction, also to threads that never start and to named ones.
  EXPECT_EQ(b.id(), a.id() + 1);
  EXPECT_EQ(a.name(), "#" + std::to_string(a.id()));
  EXPECT_EQ(b.name(), "#" + std::to_string(b.id()));
  rora::Thread named("io");
  EXPECT_EQ(named.id(), b.id() + 1);
  EXPECT_EQ(named.name(), "io");
  named.setName("io2");
  EXPECT_EQ(named.name(), "io2");
  EXPECT_GT(a.id(), 0);
}

// An exception that leaves a thread's entry function terminates the process, so the wrapper has to
// catch both a std::exception and a plain int.
TEST(ThreadTest, ExceptionInRunEndsTheThread) {
  struct Thrower : rora::Runnable {
    void run() override { throw std::runtime_error("boom"); }
  } standard;
  struct OddThrower : rora::Runnable {
    void run() override { throw 7; }
  } odd;
  // The casts give both pointers one type; without them the element type of the list cannot be
  // deduced.
  for (rora::Runnable* r : {static_cast<rora::Runnable*>(&standard), static_cast<rora::Runnable*>(&odd)}) {
    rora::Thread t;
    t.start(*r);
    EXPECT_TRUE(t.tryJoin(5000));
    EXPECT_FALSE(t.isRunning());
  }
}

TEST(ThreadTest, TrySleepOnlyOnEngineThreads) {
  EXPECT_FALSE(rora::Thread::trySleep(1));
  struct Sleeper : rora::Runnable {
    void run() override {
      const auto begin = Clock::now();
      slept = rora::Thread::trySleep(30);
      sleptMs = msSince(begin);
    }
    std::atomic<bool> slept{false};
    std::atomic<int64_t> sleptMs{0};
  } s;
  rora::Thread t;
  t.start(s);
  ASSERT_TRUE(t.tryJoin(5000));
  EXPECT_TRUE(s.slept.load());
  EXPECT_GE(s.sleptMs.load(), 30);
}

TEST(ThreadTest, DestroyingARunningThreadObjectDetachesAndLogs) {
  testing_support::LineSink sink;
  // Held by pointer so that the route can be ended before the test does.
  auto route = std::make_unique<testing_support::ScopedLogRoute>(&sink, rtc::LS_INFO);

  GateRunnable r;  // outlives the OS thread, as the owner must ensure
  // A non-null start value that is never dereferenced: finding null later proves that the probe
  // stored it.
  std::atomic<rora::Thread*> seen{reinterpret_cast<rora::Thread*>(1)};
  struct Probe : rora::Runnable {
    GateRunnable* gate;
    std::atomic<rora::Thread*>* seen;
    void run() override {
      gate->started.Set();
      gate->release.Wait(rtc::Event::kForever);
      // Stored before the counter rises, so a count of 1 means the pointer has been written.
      seen->store(rora::Thread::current());
      gate->runs.fetch_add(1);
    }
  } probe;
  probe.gate = &r;
  probe.seen = &seen;
  {
    // The inner scope destroys the object while its thread is blocked on the gate; the release
    // comes only afterwards, so current() is asked once the object is gone.
    rora::Thread t("detached");
    t.start(probe);
    ASSERT_TRUE(r.started.Wait(5000));
  }
  r.release.Set();
  // No object is left to join, so the counter is polled for about two seconds.
  for (int i = 0; i < 1000 && r.runs.load() == 0; ++i) rtc::Event(false, false).Wait(2);
  EXPECT_EQ(r.runs.load(), 1);
  for (int i = 0; i < 1000 && seen.load() != nullptr; ++i) rtc::Event(false, false).Wait(2);
  EXPECT_EQ(seen.load(), nullptr);  // the object is gone, so current() answers null

  route.reset();
  bool found = false;
  for (const auto& line : sink.lines())
    if (line.find("detached") != std::string::npos && line.find("still runs") != std::string::npos) found = true;
  EXPECT_TRUE(found);
}

TEST(YExceptionTest, Messages) {
  EXPECT_STREQ(YException("").what(), "Default YException.");
  EXPECT_STREQ(YException().what(), "Default YException.");
  YException e("cannot join thread");
  YException copy(e);
  EXPECT_STREQ(copy.what(), "cannot join thread");
  const std::exception& base = e;
  EXPECT_STREQ(base.what(), "cannot join thread");
}

TEST(AtomicTest, CounterOperations) {
  rora::AtomicCounter c(5);
  EXPECT_EQ(c.increment(), 6);
  EXPECT_EQ(c.increment(), 7);
  // reset() returns the old value and goes back to the constructor's 5, not to zero.
  EXPECT_EQ(c.reset(), 7);
  EXPECT_EQ(c.get(), 5);
  EXPECT_EQ(c.set(9), 9);
  EXPECT_EQ(c.exchange(3), 9);
  EXPECT_TRUE(c.equals(3));
  // fetchAdd() returns the value before the change, 3, and leaves 7; increment() and decrement()
  // return the value after it.
  EXPECT_EQ(c.fetchAdd(4), 3);
  EXPECT_EQ(c.decrement(), 6);
}

TEST(AtomicTest, FlagAsTryEnterMarkerAndInt64) {
  rora::AtomicFlag busy(0);
  // Only the caller that receives 1 has entered. One that receives more must undo its own
  // increment, which brings 2 back to 1 and keeps the first caller's mark.
  EXPECT_EQ(busy.increment(), 1);
  EXPECT_NE(busy.increment(), 1);  // a second enterer backs off
  busy.decrement();
  EXPECT_EQ(busy.get(), 1);

  rora::AtomicInt64 big;
  EXPECT_EQ(big.get(), 0);
  // 2^40 does not fit in 32 bits, so any narrowing on the way would show.
  big.set(int64_t{1} << 40);
  EXPECT_EQ(big.fetchAdd(1), int64_t{1} << 40);
  EXPECT_EQ(big.reset(), (int64_t{1} << 40) + 1);
  EXPECT_EQ(big.get(), 0);
}

TEST(AtomicTest, ConcurrentIncrementsAreNotLost) {
  rora::AtomicCounter c(0);
  struct Adder : rora::Runnable {
    rora::AtomicCounter* c;
    void run() override {
      // Both threads run the same Adder and share its counter, while i is local to each call. With
      // every increment atomic the total is 2 * 10000.
      for (int i = 0; i < 10000; ++i) c->increment();
    }
  } a;
  a.c = &c;
  rora::Thread t1, t2;
  t1.start(a);
  t2.start(a);
  ASSERT_TRUE(t1.tryJoin(10000));
  ASSERT_TRUE(t2.tryJoin(10000));
  EXPECT_EQ(c.get(), 20000);
}

}  // namespace
