/*
 * Exercises three layers of threading: a raw platform thread that calls a function until it
 * returns false, a message thread with posted, delayed and blocking calls, and a task queue that
 * owns its tasks. Work runs on the other thread and leaves its results in atomics, or in plain
 * data guarded by a mutex or read after a join. The priority tests also look at what the kernel
 * granted, and those that lower limits do it in a child process because the change cannot be
 * undone.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/event.h"
#include "platform/rtc/platform_thread.h"
#include "platform/rtc/task_queue.h"
#include "platform/rtc/thread.h"
#include "tests/support/realtime.h"
#include "tests/support/wait_until.h"

namespace {

using testing_support::waitUntil;
using Clock = std::chrono::steady_clock;

std::string osThreadName() {
  // Linux keeps at most 15 characters plus the terminator, so this buffer is large enough.
  char name[32] = {0};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// ---- PlatformThread

struct Counter {
  std::atomic<int> calls{0};
  // Practically endless unless a test lowers it.
  std::atomic<int> limit{1 << 30};
  std::string name;
  static bool Run(void* obj) {
    auto* c = static_cast<Counter*>(obj);
    // fetch_add returns the old value, so only the first call writes the name. It is a plain
    // string, to be read after Stop.
    if (c->calls.fetch_add(1) == 0) c->name = osThreadName();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    // With a limit of 5, calls one to four return true and the fifth compares 5 < 5 and ends the
    // loop.
    return c->calls.load() < c->limit.load();
  }
};

TEST(PlatformThreadTest, CallsTheRunFunctionWhileItReturnsTrue) {
  Counter c;
  c.limit = 5;
  // The name is longer than the system allows and is expected to be cut to its first 15
  // characters, "a very long pla", rather than refused.
  rtc::PlatformThread t(&Counter::Run, &c, "a very long platform thread name");
  EXPECT_FALSE(t.IsRunning());
  t.Start();
  EXPECT_TRUE(t.IsRunning());
  ASSERT_TRUE(waitUntil([&] { return c.calls.load() == 5; }));
  t.Stop();
  EXPECT_EQ(c.calls.load(), 5);  // false ended the loop
  EXPECT_EQ(c.name, "a very long pla");
  EXPECT_FALSE(t.IsRunning());
}

TEST(PlatformThreadTest, StopEndsALoopThatKeepsReturningTrue) {
  Counter c;
  rtc::PlatformThread t(&Counter::Run, &c, "looper");
  EXPECT_TRUE(t.SetPriority(rtc::kRealtimePriority));
  t.Start();
  ASSERT_TRUE(waitUntil([&] { return c.calls.load() > 3; }));
  t.Stop();
  // At about 100 microseconds a call, a loop that survived Stop would add many calls during the
  // sleep below.
  int after = c.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(c.calls.load(), after);
  t.Start();  // may start again
  ASSERT_TRUE(waitUntil([&] { return c.calls.load() > after; }));
  t.Stop();
}

// Every thread made while it lives asks for a stack larger than the address space.
class NoRoomForThreads {
 public:
  NoRoomForThreads() {
    // The default attributes belong to the whole process, so they are saved here and put back by
    // the destructor. Keep such an object alive just around the start that should fail, as threads
    // made elsewhere meanwhile would fail too.
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    // Creating a thread has to map its stack, and 2^47 bytes (128 TiB) cannot be mapped, so
    // creation returns an error.
    pthread_attr_setstacksize(&huge, size_t{1} << 47);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoRoomForThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

TEST(PlatformThreadTest, AThreadTheSystemCannotCreateAnswersFalseAndDoesNotRun) {
  Counter c;
  rtc::PlatformThread t(&Counter::Run, &c, "no room");
  {
    NoRoomForThreads noRoom;
    EXPECT_FALSE(t.Start());
  }
  EXPECT_FALSE(t.IsRunning());
  // Stopping a thread that never came to life has to return without waiting.
  t.Stop();
  EXPECT_EQ(c.calls.load(), 0);
  ASSERT_TRUE(t.Start()) << "a later start, with room again, works";
  EXPECT_TRUE(waitUntil([&] { return c.calls.load() > 0; }));
  t.Stop();
}

// What the thread itself sees of its scheduling.
struct SchedulingProbe {
  std::atomic<bool> go{true};  // looked only once this is set
  // SCHED_OTHER is 0 and nice values run from -20 to 19, so -1 and 99 cannot be mistaken for
  // something the thread saw.
  std::atomic<int> policy{-1};
  std::atomic<int> nice{99};
  static bool Run(void* obj) {
    auto* p = static_cast<SchedulingProbe*>(obj);
    if (!p->go.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return true;
    }
    // On Linux the nice value belongs to the single thread, so it is asked for by thread id; the 0
    // below likewise means the calling thread. The policy is stored last because probeThread takes
    // a value of 0 or more as the sign that the probe has looked.
    p->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(rtc::OsThreadId()));
    p->policy = sched_getscheduler(0);
    return false;
  }
};

// The nice value this test process was started with (under `nice`, say).
int processNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())); }

struct Scheduling {
  int policy;
  int nice;
};

// A thread given `priority` before its start or (setAfterStart) as it runs: what it saw.
Scheduling probeThread(rtc::ThreadPriority priority, bool setAfterStart = false) {
  SchedulingProbe probe;
  probe.go = !setAfterStart;
  rtc::PlatformThread t(&SchedulingProbe::Run, &probe, "probe");
  if (!setAfterStart) t.SetPriority(priority);
  t.Start();
  if (setAfterStart) {
    // The thread is already running and idles until go is set; setting go first could let it look
    // before the priority has changed.
    t.SetPriority(priority);
    probe.go = true;
  }
  EXPECT_TRUE(waitUntil([&] { return probe.policy.load() >= 0; }));
  // The thread holds a pointer to the local probe, so it must end before this function returns.
  t.Stop();
  return {probe.policy.load(), probe.nice.load()};
}

using testing_support::realtimeAllowed;

TEST(PlatformThreadTest, ARealtimeThreadGetsARealTimeClassWhereTheProcessMay) {
  if (!realtimeAllowed()) GTEST_SKIP() << "this process may not use a real-time class";
  EXPECT_EQ(probeThread(rtc::kRealtimePriority).policy, SCHED_RR);
  const Scheduling normal = probeThread(rtc::kNormalPriority);
  EXPECT_EQ(normal.policy, SCHED_OTHER);
  EXPECT_EQ(normal.nice, processNice()) << "a normal thread keeps the nice value the process was started with";
}

bool hasCapability(int capability) {
  // This version of the call describes capabilities in two 32-bit words, which is why data has two
  // elements. Number 24, for instance, is bit 24 of the first word and 38 is bit 6 of the second.
  // The pid 0 means the caller.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  return syscall(SYS_capget, &header, data) == 0 && (data[capability / 32].effective & (1u << (capability % 32)));
}

// Whether this process may set its nice limit to `limit`.
bool mayRaiseNiceLimitTo(rlim_t limit) {
  rlimit current{};
  // Without the capability a process may move its limit only up to the hard limit, so a hard limit
  // that is already high enough will do.
  return hasCapability(CAP_SYS_RESOURCE) || (getrlimit(RLIMIT_NICE, &current) == 0 && current.rlim_max >= limit);
}

// Leaves the process without the capability to raise priorities beyond its limits.
bool dropSysNice() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // The sets were read first so that the other capabilities stay as they are. Clearing the
  // permitted bit as well keeps the thread from taking the capability back. The change applies to
  // the calling thread, and threads created afterwards inherit it.
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

// In a child process: the limits given, without the capability; exits 0 when a real-time
// thread (its priority set before or after its start) got `wantedNice` and no real-time class.
void expectFallback(rlim_t niceLimit, int wantedNice) {
  const rlimit rt{0, 0}, nice{niceLimit, niceLimit};
  // A real-time limit of 0 matters only once the capability is gone, as a holder of CAP_SYS_NICE
  // is not bound by it. Exit code 3 means that this preparation failed, not the fallback.
  if (setrlimit(RLIMIT_RTPRIO, &rt) != 0 || setrlimit(RLIMIT_NICE, &nice) != 0 || !dropSysNice()) _exit(3);
  for (bool after : {false, true}) {
    const Scheduling seen = probeThread(rtc::kRealtimePriority, after);
    if (seen.policy != SCHED_OTHER) _exit(4);
    if (seen.nice != wantedNice) _exit(10 + seen.nice);
  }
  _exit(0);
}

TEST(PlatformThreadTest, WithoutARealTimeClassTheThreadGetsTheLowestNiceValueAllowed) {
  // This style runs the child from a fresh start of the test binary instead of continuing a fork
  // of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The priority is relative to the process's own nice value (0 unless started under `nice`).
  const int base = processNice();
  // A limit of 0 allows no raise at all, and the thread still runs at the process's value.
  EXPECT_EXIT(expectFallback(0, base), ::testing::ExitedWithCode(0), "");
  // A limit of 25 allows nice -5 (20 - 25), short of the 10 steps asked.
  if (!mayRaiseNiceLimitTo(25)) GTEST_SKIP() << "this process may not raise its nice limit to 25";
  // From a base of 0 the ten steps would give -10 and the limit stops them at -5; from a base of 8
  // they give -2, which the limit allows.
  EXPECT_EXIT(expectFallback(25, std::max(base - 10, -5)), ::testing::ExitedWithCode(0), "");
}

// ---- rtc::Thread

TEST(RtcThreadTest, PostedTasksRunInOrderOnTheThread) {
  rtc::Thread t;
  t.SetName("worker", nullptr);
  ASSERT_TRUE(t.Start());
  // A second start of a running thread is refused.
  EXPECT_FALSE(t.Start());
  std::mutex m;
  std::vector<int> order;
  std::atomic<bool> onThread{true};
  std::string name;
  for (int i = 0; i < 50; ++i)
    t.PostTask([&, i] {
      if (!t.IsCurrent() || rtc::Thread::Current() != &t) onThread = false;
      // Written by the first task before it takes the mutex; the test reads it after seeing all 50
      // entries under the same mutex, so the write is visible.
      if (i == 0) name = osThreadName();
      std::lock_guard<std::mutex> lock(m);
      order.push_back(i);
    });
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(m);
    return order.size() == 50;
  }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(onThread.load());
  EXPECT_FALSE(t.IsCurrent());
  // The test's own thread was not started by the kit, so it has no current Thread.
  EXPECT_EQ(rtc::Thread::Current(), nullptr);
  t.Stop();
  EXPECT_EQ(name, "worker");
}

TEST(RtcThreadTest, DelayedPostsRunByDueTime) {
  rtc::Thread t;
  ASSERT_TRUE(t.Start());
  std::mutex m;
  std::vector<int> order;
  auto record = [&](int v) {
    return [&, v] {
      std::lock_guard<std::mutex> lock(m);
      order.push_back(v);
    };
  };
  auto begin = Clock::now();
  // Posted out of order on purpose, so that a queue running them in posting order would fail.
  t.PostDelayedTask(record(3), 60);
  t.PostDelayedTask(record(1), 20);
  t.PostDelayedTask(record(2), 40);
  t.PostDelayedTask(record(22), 40);  // same due time: posting order
  t.PostTask(record(0));
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(m);
    return order.size() == 5;
  }));
  // Due times are cut to whole milliseconds: a post at 100.9 counts as 100 and falls due at 160,
  // only 59.1 ms later.
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(59));  // whole kit milliseconds
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 22, 3}));
}

TEST(RtcThreadTest, InvokeRunsCrossThreadAndInline) {
  rtc::Thread t;
  ASSERT_TRUE(t.Start());
  pthread_t caller = pthread_self();
  // Starts as the caller's own id, so a functor that never ran would fail the check below as well.
  pthread_t ranOn = caller;
  int v = t.Invoke<int>([&] {
    ranOn = pthread_self();
    return 41 + 1;
  });
  EXPECT_EQ(v, 42);
  EXPECT_FALSE(pthread_equal(ranOn, caller));
  // From the thread itself the functor runs inline (a queued call would deadlock).
  bool inlineRan = false;
  t.Invoke<void>([&] {
    pthread_t self = pthread_self();
    t.Invoke<void>([&] { inlineRan = pthread_equal(self, pthread_self()); });
  });
  EXPECT_TRUE(inlineRan);
  // The call runs after the tasks posted before it.
  std::atomic<int> seen{0};
  t.PostTask([&] {
    // Gives an Invoke that overtook the queue time to read 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = 1;
  });
  EXPECT_EQ(t.Invoke<int>([&] { return seen.load(); }), 1);
  t.Stop();
}

TEST(RtcThreadTest, InvokeOnAStoppedThreadDoesNotHang) {
  rtc::Thread t;
  bool ran = false;
  // With no thread running, the call returns a default value without running the functor; 5 would
  // show that it ran. The case after Stop below must behave the same.
  EXPECT_EQ(t.Invoke<int>([&] {
    ran = true;
    return 5;
  }), 0);
  EXPECT_FALSE(ran);
  ASSERT_TRUE(t.Start());
  t.Stop();
  t.Invoke<void>([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(RtcThreadTest, StopDiscardsTasksThatDidNotRunAndReleasesInvokers) {
  rtc::Thread t;
  ASSERT_TRUE(t.Start());
  rtc::Event block(true, false);
  rtc::Event running(true, false);
  // Occupies the thread so that the posts that follow stay queued until Stop has been called.
  t.PostTask([&] {
    running.Set();
    block.Wait(rtc::Event::kForever);
  });
  ASSERT_TRUE(running.Wait(5000));
  std::atomic<bool> lateRan{false};
  t.PostTask([&] { lateRan = true; });
  std::atomic<int> invokeResult{-1};
  std::thread invoker([&] { invokeResult = t.Invoke<int>([] { return 7; }); });
  // The sleeps give the invoker and then the stopper time to get into their calls; they make that
  // order likely, not certain.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread stopper([&] { t.Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Stop has to wait for the task that is running, so that task is let go only after the stopper
  // has started.
  block.Set();
  stopper.join();
  // This join would hang if Stop threw away the queued call without waking its caller.
  invoker.join();
  EXPECT_FALSE(lateRan.load());
  EXPECT_TRUE(invokeResult.load() == 0 || invokeResult.load() == 7);
}

class CountingRunThread : public rtc::Thread {
 public:
  // Run uses rounds and belongs to the derived class, so the thread must stop before that part is
  // destroyed; a Stop in the base destructor would come too late.
  ~CountingRunThread() override { Stop(); }
  // Handles messages in slices of 5 ms and counts the slices; Stop has to make ProcessMessages
  // return false, or the loop would not end.
  void Run() override {
    while (ProcessMessages(5)) ++rounds;
  }
  std::atomic<int> rounds{0};
};

TEST(RtcThreadTest, SubclassRunWithProcessMessages) {
  CountingRunThread t;
  ASSERT_TRUE(t.Start());
  std::atomic<bool> ran{false};
  t.PostTask([&] { ran = true; });
  ASSERT_TRUE(waitUntil([&] { return ran.load() && t.rounds.load() >= 2; }));
  t.Stop();
}

// ---- TaskQueue

TEST(TaskQueueTest, RunsTasksInOrderAndKnowsItsThread) {
  std::mutex m;
  std::vector<int> order;
  rtc::Event done(true, false);
  {
    rtc::TaskQueue q("RtpSendTaskQueue");
    EXPECT_FALSE(q.IsCurrent());
    std::atomic<bool> current{false};
    // Posted first but due 30 ms later, so it signals after the ten immediate tasks have run.
    q.PostDelayedTask([&] { done.Set(); }, 30);
    for (int i = 0; i < 10; ++i)
      q.PostTask([&, i] {
        if (i == 0) current = q.IsCurrent();
        std::lock_guard<std::mutex> lock(m);
        order.push_back(i);
      });
    ASSERT_TRUE(done.Wait(5000));
    EXPECT_TRUE(current.load());
    // A task returning false keeps its ownership: it re-posts itself.
    struct Repeat : rtc::QueuedTask {
      rtc::TaskQueue* q;
      std::atomic<int>* n;
      rtc::Event* finished;
      bool Run() override {
        // The old value plus one is the number of this run, so the third run signals and returns
        // true, which leaves the deletion to the queue.
        if (n->fetch_add(1) + 1 == 3) {
          finished->Set();
          return true;
        }
        // Wrapping this in a new unique_ptr hands the object back to the queue. Returning false is
        // what keeps the finished run from deleting it as well.
        q->PostDelayedTask(std::unique_ptr<rtc::QueuedTask>(this), 1);
        return false;
      }
    };
    std::atomic<int> n{0};
    rtc::Event finished(true, false);
    auto task = std::make_unique<Repeat>();
    task->q = &q;
    task->n = &n;
    task->finished = &finished;
    q.PostTask(std::move(task));
    ASSERT_TRUE(finished.Wait(5000));
    EXPECT_EQ(n.load(), 3);
    // Pending tasks are discarded with the queue.
    q.PostDelayedTask([&] { order.push_back(99); }, 10000);
  }
  // Read without the mutex, as the queue and its thread are gone. A 99 at the end would mean that
  // the destructor ran the pending task.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
