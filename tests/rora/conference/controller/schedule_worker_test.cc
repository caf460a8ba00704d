/*
 * Runs jobs on a ScheduleWorker's own thread and checks when, how often and in what order their
 * handlers are called. The fixture tests drive time by hand: a job is handed over, the fake clock
 * is moved, wake makes the worker look again, and waitUntil polls for the effect. Handlers record
 * the fake time, so a test must see one run before it moves the clock for the next. The lifetime
 * tests at the end use real time and cover stop and destruction.
 */
#include "rora/conference/controller/schedule_worker.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/ycommon/clock.h"
#include "tests/support/log_lines.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::waitUntil;

// An owner whose handlers record the fake-clock time of each run.
struct Owner {
  // Guards the vectors, which the worker's thread fills while the test thread reads them. The two
  // pointers below are not covered: the tests set them before scheduling the job that uses them.
  std::mutex m;
  std::vector<int64_t> runsA, runsB;
  std::vector<int> order;
  std::vector<int32_t> args;
  ScheduleWorker* worker = nullptr;
  JobEventPtr self;
  void a() {
    std::lock_guard<std::mutex> g(m);
    runsA.push_back(currentTimeMs());
    order.push_back(1);
  }
  void b() {
    std::lock_guard<std::mutex> g(m);
    runsB.push_back(currentTimeMs());
    order.push_back(2);
  }
  void withArg(int32_t v) {
    std::lock_guard<std::mutex> g(m);
    args.push_back(v);
  }
  // a() takes and releases m before the worker is called, so no lock of this struct is held during
  // unschedule. The run is recorded first, so a count of 1 does not yet mean the job is gone.
  void unscheduleSelf() {
    a();
    worker->unschedule(self);
  }
  void stopOwnWorker() {
    a();
    worker->stop();
  }
  size_t countA() {
    std::lock_guard<std::mutex> g(m);
    return runsA.size();
  }
};

using OwnerJob = JobEvent<Owner>;

class ScheduleWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);  // engine time 0 would read as a timer never started
    worker.start();
    owner.worker = &worker;
  }
  // Moves the fake clock on and lets the worker look at its jobs.
  void advance(int ms) {
    clock.AdvanceTimeMillis(ms);
    worker.wake();
  }
  rtc::ScopedFakeClock clock;
  ScheduleWorker worker;
  Owner owner;
};

TEST_F(ScheduleWorkerTest, OneShotWithoutDelayRunsOnceAtTheNextPass) {
  worker.schedule(OwnerJob::oneShot(0, &Owner::a, &owner));
  ASSERT_TRUE(waitUntil([&] { return owner.countA() == 1; }));
  advance(5000);
  advance(5000);
  EXPECT_TRUE(waitUntil([&] { return worker.jobCount() == 0; }));
  EXPECT_EQ(owner.countA(), 1u);
}

// Offsets from creation: the job is handed over at 10 ms, still waiting at 10 + 989 = 999 ms and
// run at 1000 ms. Were the delay counted from schedule, it would be due only at 1010 ms and the
// last wait would time out.
TEST_F(ScheduleWorkerTest, OneShotDelayCountsFromCreation) {
  const int64_t created = currentTimeMs();
  JobEventPtr job = OwnerJob::oneShot(1000, &Owner::a, &owner);
  clock.AdvanceTimeMillis(10);
  worker.schedule(job);
  advance(989);
  ASSERT_TRUE(waitUntil([&] { return worker.jobCount() == 1; }));
  EXPECT_EQ(owner.countA(), 0u);
  advance(1);
  ASSERT_TRUE(waitUntil([&] { return owner.countA() == 1; }));
  std::lock_guard<std::mutex> g(owner.m);
  EXPECT_EQ(owner.runsA[0] - created, 1000);
}

TEST_F(ScheduleWorkerTest, PeriodicRunsAfterFirstDelayThenEveryPeriod) {
  const int64_t created = currentTimeMs();
  // The period comes first and the first delay second, so runs are expected 1200, 3200 and 5200 ms
  // after creation.
  worker.schedule(OwnerJob::periodic(2000, 1200, &Owner::a, &owner));
  ASSERT_TRUE(waitUntil([&] { return worker.jobCount() == 1; }));
  advance(1199);
  // Moves no time; it only gives the worker another look at 1199 ms, one short of the due time.
  advance(0);
  EXPECT_EQ(owner.countA(), 0u);
  advance(1);
  ASSERT_TRUE(waitUntil([&] { return owner.countA() == 1; }));
  advance(2000);
  ASSERT_TRUE(waitUntil([&] { return owner.countA() == 2; }));
  advance(2000);
  ASSERT_TRUE(waitUntil([&] { return owner.countA() == 3; }));
  std::lock_guard<std::mutex> g(owner.m);
  EXPECT_EQ(owner.runsA[0] - created, 1200);
  EXPECT_EQ(owner.runsA[1] - created, 3200);
  EXPECT_EQ(owner.runsA[2] - created, 5200);
}

// The job scheduled first writes 2 and the second writes 1, so the expected {2, 1} follows the
// order of scheduling and not the handlers' numbers.
TEST_F(ScheduleWorkerTest, JobsDueInOnePassRunInScheduledOrder) {
  JobEventPtr first = OwnerJob::oneShot(500, &Owner::b, &owner);
  JobEventPtr second = OwnerJob::oneShot(500, &Owner::a, &owner);
  worker.schedule(first);
  worker.schedule(second);
  ASSERT_TRUE(waitUntil([&] { return worker.jobCount() == 2; }));
  advance(500);
  ASSERT_TRUE(waitUntil([&] { return worker.jobCount() == 0; }));
  std::lock_guard<std::mutex> g(owner.m);
  EXPECT_EQ(owner.order, (std::vector<int>{2, 1}));
}

TEST_F(ScheduleWorkerTest, ArgumentHandlerGetsItsValue) {
  worker.schedule(OwnerJob::oneShotWithArg(0, &Owner::withArg, 42, &owner));
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> g(owner.m);
    return !owner.args.empty();
  }));
  std::lock_guard<std::mutex> g(owner.m);
  EXPECT_EQ(owner.args, std::vector<int32_t>{42});
}

TEST_F(ScheduleWorkerTest, SameJobTwiceRunsOncePerDueTimeAndOneUnscheduleRemovesOneEntry) {
  JobEventPtr job = OwnerJob::periodic(1000, 1000, &Owner::a, &owner);
  worker.schedule(job);
  worker.schedule(job);
  ASSERT_TRUE(waitUntil([&] { return worker.jobCount() == 2; }));
  advance(1000);
  ASSERT_TRUE(waitUntil([&] { return owner.countA() == 1; }));
  worker.unschedule(job);
  ASSERT_TRUE(waitUntil([&] { return worker.jobCount() == 1; }));
  advance(1000);
  EXPECT_TRUE(waitUntil([&] { return owner.countA() == 2; }));
}

TEST_F(ScheduleWorkerTest, PeriodicJobUnschedulingItselfFinishesItsRun) {
  owner.self = OwnerJob::periodic(100, 100, &Owner::unscheduleSelf, &owner);
  worker.schedule(owner.self);
  advance(100);
  ASSERT_TRUE(waitUntil([&] { return owner.countA() == 1 && worker.jobCount() == 0; }));
  advance(100);
  advance(100);
  EXPECT_EQ(owner.countA(), 1u);
  owner.self = nullptr;
}

TEST_F(ScheduleWorkerTest, HandlerStoppingItsOwnWorkerEndsTheLoop) {
  worker.schedule(OwnerJob::oneShot(0, &Owner::stopOwnWorker, &owner));
  // Depending on when stop takes hold, this job may be called once or not at all, hence the bound
  // of at most one run below.
  worker.schedule(OwnerJob::periodic(10, 0, &Owner::b, &owner));
  ASSERT_TRUE(waitUntil([&] { return !worker.isRunning() && owner.countA() == 1; }));
  advance(100);
  std::lock_guard<std::mutex> g(owner.m);
  EXPECT_TRUE(owner.runsB.size() <= 1u);
}

TEST_F(ScheduleWorkerTest, JobsDroppedByStopAndJobsScheduledAfterItNeverRun) {
  worker.schedule(OwnerJob::oneShot(100, &Owner::a, &owner));
  ASSERT_TRUE(waitUntil([&] { return worker.jobCount() == 1; }));
  const int64_t stopTime = currentTimeMs();
  worker.schedule(OwnerJob::oneShot(0, &Owner::a, &owner));  // an action that may still be pending
  worker.stop();
  EXPECT_EQ(worker.jobCount(), 0u);
  worker.schedule(OwnerJob::oneShot(0, &Owner::a, &owner));
  worker.schedule(OwnerJob::periodic(10, 0, &Owner::b, &owner));
  // A loop that outlived stop would run these within a few of these passes.
  for (int i = 0; i < 20; ++i) {
    advance(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(worker.jobCount(), 0u);
  std::lock_guard<std::mutex> g(owner.m);
  EXPECT_LE(owner.runsA.size(), 1u);  // only the action posted before stop may have run, at once
  // The clock stands still until stop has returned and then moves in steps of 200 ms, so a run by
  // a surviving loop after such a step would carry at least stopTime + 200.
  for (int64_t t : owner.runsA) EXPECT_EQ(t, stopTime);
  EXPECT_TRUE(owner.runsB.empty());
}

TEST(ScheduleWorkerLifetimeTest, ANeverStartedWorkerStopsAndIsDestroyedWithoutWaiting) {
  Owner owner;
  const auto begin = std::chrono::steady_clock::now();
  {
    ScheduleWorker w(60000);  // a join attempted on the missing thread would stall here
    w.schedule(OwnerJob::oneShot(0, &Owner::a, &owner));
    w.stop();
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.jobCount(), 0u);
  }
  // Measured in real time against half of the 60 s join limit: a join that waited it out would
  // fail here, while a slow machine has ample room.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
  EXPECT_EQ(owner.countA(), 0u);
}

// A thread whose join fails (here it detached itself): stop and destruction swallow the error and
// log it once instead of letting it escape (from the destructor that would end the process).
struct DetachingOwner {
  std::atomic<bool> detached{false};
  void detachOwnThread() {
    pthread_detach(pthread_self());
    // Set after the detach, so a test that sees the flag knows the thread can no longer be joined.
    detached = true;
  }
};

TEST(ScheduleWorkerLifetimeTest, AFailedFinalJoinIsSwallowedAndLogged) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer does not model joining a detached thread";
#endif
  for (bool viaStop : {true, false}) {
    SCOPED_TRACE(viaStop ? "stop, then destruction" : "destruction alone");
    // Sink, route and owner live outside the inner block, so a line logged by the worker's
    // destructor is still counted.
    testing_support::LineSink sink;
    testing_support::ScopedLogRoute route(&sink, rtc::LS_INFO);
    DetachingOwner owner;
    {
      ScheduleWorker w(10);
      w.start();
      w.schedule(JobEvent<DetachingOwner>::oneShot(0, &DetachingOwner::detachOwnThread, &owner));
      ASSERT_TRUE(waitUntil([&] { return owner.detached.load(); }));
      if (viaStop) {
        EXPECT_NO_THROW(w.stop());
        EXPECT_FALSE(w.isRunning());
      }
    }
    // One line in both rounds: after a stop that already failed to join, the destructor must not
    // report it again.
    EXPECT_EQ(sink.countContaining("ScheduleWorker: the join of thread"), 1) << sink.joined();
  }
}

// A slow job keeps the worker's thread past the bounded join of stop; destruction still waits
// for it, so the job never runs on freed memory.
struct SlowOwner {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> started{false};
  void slow() {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Keeps the job busy a little after its release, so a destructor that did not wait for the
    // handler's end would leave finished false at the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
  }
};

// The job ends about 80 ms after the releaser starts, 60 ms until release and 20 ms of its own,
// well past one 10 ms join. Leaving the inner block destroys the worker, which must block until
// then.
TEST(ScheduleWorkerLifetimeTest, DestructionWaitsForARunningJob) {
  SlowOwner owner;
  std::thread releaser;
  {
    ScheduleWorker w(10);  // stop waits 10 ms at a time
    w.start();
    w.schedule(JobEvent<SlowOwner>::oneShot(0, &SlowOwner::slow, &owner));
    ASSERT_TRUE(waitUntil([&] { return owner.started.load(); }));
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));  // past several bounded joins
      owner.release = true;
    });
  }
  EXPECT_TRUE(owner.finished.load());
  releaser.join();
}

}  // namespace
}  // namespace rora
