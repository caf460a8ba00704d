#include <gtest/gtest.h>
#include <pthread.h>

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
#include "tests/support/wait_until.h"

namespace {

using testing_support::waitUntil;
using Clock = std::chrono::steady_clock;

std::string osThreadName() {
  char name[32] = {0};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// ---- PlatformThread

struct Counter {
  std::atomic<int> calls{0};
  std::atomic<int> limit{1 << 30};
  std::string name;
  static bool Run(void* obj) {
    auto* c = static_cast<Counter*>(obj);
    if (c->calls.fetch_add(1) == 0) c->name = osThreadName();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return c->calls.load() < c->limit.load();
  }
};

TEST(PlatformThreadTest, CallsTheRunFunctionWhileItReturnsTrue) {
  Counter c;
  c.limit = 5;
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
  EXPECT_EQ(t.priority(), rtc::kRealtimePriority);
  t.Start();
  ASSERT_TRUE(waitUntil([&] { return c.calls.load() > 3; }));
  t.Stop();
  int after = c.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(c.calls.load(), after);
  t.Start();  // may start again
  ASSERT_TRUE(waitUntil([&] { return c.calls.load() > after; }));
  t.Stop();
}

// ---- rtc::Thread

TEST(RtcThreadTest, PostedTasksRunInOrderOnTheThread) {
  rtc::Thread t;
  t.SetName("worker", nullptr);
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(t.Start());
  std::mutex m;
  std::vector<int> order;
  std::atomic<bool> onThread{true};
  std::string name;
  for (int i = 0; i < 50; ++i)
    t.PostTask([&, i] {
      if (!t.IsCurrent() || rtc::Thread::Current() != &t) onThread = false;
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
  t.PostDelayedTask(record(3), 60);
  t.PostDelayedTask(record(1), 20);
  t.PostDelayedTask(record(2), 40);
  t.PostDelayedTask(record(22), 40);  // same due time: posting order
  t.PostTask(record(0));
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(m);
    return order.size() == 5;
  }));
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(59));  // whole kit milliseconds
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 22, 3}));
}

TEST(RtcThreadTest, InvokeRunsCrossThreadAndInline) {
  rtc::Thread t;
  ASSERT_TRUE(t.Start());
  pthread_t caller = pthread_self();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = 1;
  });
  EXPECT_EQ(t.Invoke<int>([&] { return seen.load(); }), 1);
  t.Stop();
}

TEST(RtcThreadTest, InvokeOnAStoppedThreadDoesNotHang) {
  rtc::Thread t;
  bool ran = false;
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
  t.PostTask([&] {
    running.Set();
    block.Wait(rtc::Event::kForever);
  });
  ASSERT_TRUE(running.Wait(5000));
  std::atomic<bool> lateRan{false};
  t.PostTask([&] { lateRan = true; });
  std::atomic<int> invokeResult{-1};
  std::thread invoker([&] { invokeResult = t.Invoke<int>([] { return 7; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread stopper([&] { t.Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  block.Set();
  stopper.join();
  invoker.join();
  EXPECT_FALSE(lateRan.load());
  EXPECT_TRUE(invokeResult.load() == 0 || invokeResult.load() == 7);
}

class CountingRunThread : public rtc::Thread {
 public:
  ~CountingRunThread() override { Stop(); }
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
    q.PostDelayedTask([&] { done.Set(); }, 30);
    for (int i = 0; i < 10; ++i)
      q.PostTask([&, i] {
        if (i == 0) current = q.IsCurrent() && rtc::TaskQueue::IsCurrent("RtpSendTaskQueue");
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
        if (n->fetch_add(1) + 1 == 3) {
          finished->Set();
          return true;
        }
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
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(rtc::TaskQueue::Current(), nullptr);
}

}  // namespace
