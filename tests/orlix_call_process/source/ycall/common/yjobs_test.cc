/*
 * Tests three threading helpers with real threads and clocks: a worker that runs queued jobs one
 * at a time, a one-shot timeout, and a schedule that repeats a callback. Owner and TimerOwner
 * supply the members bound as callbacks; their counters are atomic because the test thread polls
 * them while a helper's thread writes. An owner is declared before its helper and so outlives it.
 * Lower time limits lie 5 ms under the nominal value, and fixed sleeps give an unwanted call time
 * to show itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "orlix_call_process/source/ycall/common/yjob.h"
#include "orlix_call_process/source/ycall/common/yschedulethread.h"
#include "orlix_call_process/source/ycall/common/ytimeout.h"
#include "orlix_call_process/source/ycall/common/yworkerthread.h"
#include "tests/support/wait_until.h"

using namespace rora_call;
using testing_support::waitUntil;

namespace {

struct Owner {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  // Guarded by the mutex, like order.
  int next = 0;

  // fetch_add returns the count before the call, so anything but 0 means another record() is still
  // inside; the short sleep widens that window. calls goes up last, so whoever sees the new count
  // also finds the entry in order.
  void record() {
    if (running.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(next++);
    }
    running.fetch_sub(1);
    calls++;
  }
  // Counts before it blocks, so a test can wait for calls to reach 1 and know that the job is
  // running, not just queued.
  void blockUntilReleased() {
    calls++;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int count() { return ++calls; }  // a member returning a value may be bound
};

TEST(YWorkerThreadTest, SequenceIdsStartAtZeroAndEmptyJobsAreRefused) {
  Owner owner;
  YWorkerThread worker;
  worker.start();
  // An empty job answers -1 and uses up no sequence id: the first real job still gets 0.
  // postAndWait answers 0 for a completed job, not its id.
  EXPECT_EQ(worker.post(nullptr), -1);
  EXPECT_EQ(worker.postAndWait(nullptr), -1);
  EXPECT_EQ(worker.post(makeJob(&Owner::record, &owner)), 0);
  EXPECT_EQ(worker.post(makeJob(&Owner::count, &owner)), 1);
  EXPECT_EQ(worker.postAndWait(makeJob(&Owner::record, &owner)), 0);
  EXPECT_EQ(owner.calls, 3);
}

TEST(YWorkerThreadTest, JobsFromManyThreadsRunOneAtATimeInOrderPerThread) {
  Owner owner;
  YWorkerThread worker;
  worker.start();
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) worker.post(makeJob(&Owner::record, &owner));
    });
  for (auto& t : posters) t.join();
  // All posters have been joined, so this job is queued behind their 4 * 50 = 200. Once it
  // returns, everything has run, the count is 201, and order can be read without the lock.
  EXPECT_EQ(worker.postAndWait(makeJob(&Owner::record, &owner)), 0);
  EXPECT_EQ(owner.calls, 201);
  EXPECT_FALSE(owner.overlapped);
  for (size_t i = 0; i < owner.order.size(); ++i) EXPECT_EQ(owner.order[i], static_cast<int>(i));
}

TEST(YWorkerThreadTest, WaitLimitPassesWhileTheJobStillCompletesLater) {
  Owner owner;
  YWorkerThread worker;
  worker.start();
  // The last argument of makeJob limits the wait to 30 ms. -2 says the wait ended, not the job: it
  // keeps blocking the worker until it is released.
  EXPECT_EQ(worker.postAndWait(makeJob(&Owner::blockUntilReleased, &owner, 30)), -2);
  owner.release = true;
  // A limit of 0 waits as long as it takes, here until the released job has finished and this one
  // has had its turn.
  EXPECT_EQ(worker.postAndWait(makeJob(&Owner::count, &owner, 0)), 0);
  EXPECT_EQ(owner.calls, 2);
}

TEST(YWorkerThreadTest, StopCompletesTheRunningJobDropsQueuedOnesAndWakesTheirWaiters) {
  Owner owner;
  YWorkerThread worker;
  worker.start();
  worker.post(makeJob(&Owner::blockUntilReleased, &owner));
  // Without this wait stop() could find the blocking job still queued and drop it with the others.
  ASSERT_TRUE(waitUntil([&] { return owner.calls == 1; }));
  for (int i = 0; i < 3; ++i) worker.post(makeJob(&Owner::record, &owner));
  // Starts at 1, which is neither of the results for a completed job (0) or an abandoned wait
  // (-2).
  std::atomic<int> waited{1};
  std::thread waiter([&] { waited = worker.postAndWait(makeJob(&Owner::record, &owner, 0)); });
  // Gives the waiter time to queue its job before stop() is called.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The release must come from another thread, because stop() holds this one until the running job
  // ends.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    owner.release = true;
  });
  worker.stop();  // returns after the running job has completed
  EXPECT_TRUE(owner.release);
  waiter.join();  // an unlimited wait on a dropped job never hangs
  releaser.join();
  EXPECT_EQ(waited, -2);
  EXPECT_EQ(owner.calls, 1);
  EXPECT_TRUE(owner.order.empty());
}

// stop() drops what is queued at that moment, but a job posted afterwards stays in the queue for
// the next start.
TEST(YWorkerThreadTest, JobPostedAfterStopRunsAfterTheNextStart) {
  Owner owner;
  YWorkerThread worker;
  worker.start();
  worker.stop();
  worker.post(makeJob(&Owner::record, &owner));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(owner.calls, 0);
  worker.start();
  ASSERT_TRUE(waitUntil([&] { return owner.calls == 1; }));
}

TEST(YWorkerThreadTest, DestroyingAStoppedWorkerCompletesQueuedWaiters) {
  Owner owner;
  auto job = makeJob(&Owner::record, &owner);
  auto result = std::make_shared<YJobResult>();
  // The result is attached by hand, so the test can wait on it directly without a second thread
  // sitting in postAndWait.
  job->setPromise(result);
  {
    // Never started, so only the destructor can complete the job, and it does so without running
    // it.
    YWorkerThread worker;
    worker.post(job);
  }
  int value = 0;
  ASSERT_TRUE(result->wait(1000, &value));
  EXPECT_EQ(value, YJobResult::kDropped);
  EXPECT_EQ(owner.calls, 0);
}

struct TimerOwner {
  std::atomic<int> fired{0};
  std::atomic<int> restartedInside{0};
  // Set by the test, so that the callback can reach the timer that is calling it.
  YTimeout<TimerOwner>* timer = nullptr;
  void onTimeout() { fired++; }
  void onTimeoutRestart() {
    fired++;
    timer->start(&TimerOwner::onTimeout, this);  // ignored: still armed
  }
};

TEST(YTimeoutTest, SecondStartWhileArmedIsIgnored) {
  TimerOwner owner;
  YTimeout<TimerOwner> timer;
  timer.setDuration(30);
  timer.start(&TimerOwner::onTimeout, &owner);
  timer.start(&TimerOwner::onTimeout, &owner);
  // The timer is still armed while its callback runs, so both conditions are needed to know that
  // the run is over.
  ASSERT_TRUE(waitUntil([&] { return owner.fired == 1 && !timer.armed(); }));
  // Twice the duration: a run begun by the second start would have fired by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(owner.fired, 1);
}

TEST(YTimeoutTest, StopBeforeTheDurationCancels) {
  TimerOwner owner;
  YTimeout<TimerOwner> timer;
  timer.setDuration(80);
  timer.start(&TimerOwner::onTimeout, &owner);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  timer.stop();
  // Stopped 20 ms into a run of 80; another 120 ms takes the clock well past the point where it
  // would have fired.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(owner.fired, 0);
  EXPECT_FALSE(timer.armed());
}

TEST(YTimeoutTest, StopThenStartFiresOnceForTheNewRunOnly) {
  TimerOwner owner;
  YTimeout<TimerOwner> timer;
  timer.setDuration(100);
  timer.start(&TimerOwner::onTimeout, &owner);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  timer.stop();
  const auto restarted = std::chrono::steady_clock::now();
  timer.start(&TimerOwner::onTimeout, &owner);
  // The stopped run would have fired about 50 ms after the restart. Seeing the first call only
  // after 95 ms or more shows that it belongs to the new run.
  ASSERT_TRUE(waitUntil([&] { return owner.fired == 1; }));
  EXPECT_GE(testing_support::msSince(restarted), 95);  // a full duration after the new start
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(owner.fired, 1);  // the stopped run never fires
}

TEST(YTimeoutTest, StartFromInsideTheCallbackIsIgnoredAndDestructionIsClean) {
  TimerOwner owner;
  {
    YTimeout<TimerOwner> timer;
    owner.timer = &timer;
    timer.setDuration(10);
    timer.start(&TimerOwner::onTimeoutRestart, &owner);
    ASSERT_TRUE(waitUntil([&] { return owner.fired == 1 && !timer.armed(); }));
    // Four times the duration, enough for a start that had wrongly been accepted inside the
    // callback to fire.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(owner.fired, 1);
    timer.setDuration(10000);
    timer.start(&TimerOwner::onTimeout, &owner);  // pending when the timer goes
  }
  EXPECT_EQ(owner.fired, 1);
}

TEST(YScheduleThreadTest, CallsAtOnceThenEveryPeriodAndNotAfterStop) {
  std::atomic<int> calls{0};
  YScheduleThread schedule;
  schedule.stop();  // on a stopped timer: nothing
  const auto begin = std::chrono::steady_clock::now();
  // A period long enough that "at once" stands apart from the first period on a loaded machine.
  schedule.start(200, [&] { calls++; });
  ASSERT_TRUE(waitUntil([&] { return calls >= 1; }));
  // Under the period of 200 ms, so the first call cannot have waited for one.
  EXPECT_LT(testing_support::msSince(begin), 150);
  ASSERT_TRUE(waitUntil([&] { return calls >= 3; }));
  // The third call comes after two full pauses, 400 ms.
  EXPECT_GE(testing_support::msSince(begin), 395);
  schedule.stop();
  schedule.stop();
  // stop() may return while the thread is still finishing, so the count is taken only once
  // running() is false.
  ASSERT_TRUE(waitUntil([&] { return !schedule.running(); }));
  const int after = calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls, after);
}

// The period is the pause after each call: a callback slower than the period is not followed at
// once by the next call.
TEST(YScheduleThreadTest, ThePeriodRunsFromTheEndOfEachCall) {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> calls;
  YScheduleThread schedule;
  // The callback takes 150 ms against a period of 100. If periods ran from the start of a call,
  // the next would already be due when this one ends and the pause would be near 0.
  schedule.start(100, [&] {
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(begin, Clock::now());
  });
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return calls.size() >= 3;
  }));
  schedule.stop();
  ASSERT_TRUE(waitUntil([&] { return !schedule.running(); }));
  std::lock_guard<std::mutex> lock(mutex);
  for (size_t i = 1; i < calls.size(); ++i) {
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(calls[i].first - calls[i - 1].second);
    EXPECT_GE(pause.count(), 95) << "call " << i;
  }
}

TEST(YScheduleThreadTest, RestartReplacesTheCallbackAndAZeroPeriodDoesNotSpin) {
  std::atomic<int> first{0}, second{0};
  YScheduleThread schedule;
  // With a period of a second the first callback runs once in this test; a second call would mean
  // that the old schedule outlived the restart.
  schedule.start(1000, [&] { first++; });
  ASSERT_TRUE(waitUntil([&] { return first == 1; }));
  schedule.start(0, [&] { second++; });
  // A period of 0 is raised to 1 ms.
  EXPECT_EQ(schedule.period(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  schedule.stop();
  EXPECT_EQ(first, 1);
  EXPECT_GT(second, 1);
  EXPECT_LT(second, 200);  // about one call per millisecond, not a busy loop
}

}  // namespace
