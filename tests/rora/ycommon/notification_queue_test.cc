/*
 * Tests the notification queue, the loop runnable that a thread runs, and the queuing manager,
 * whose loop threads take items from a queue and pass them to a member function of an owner
 * object. Many cases rely on waitingCount: a test waits until it shows a thread blocked in the
 * queue and then acts, which fixes an order that scheduling would leave open. Owners are declared
 * before their managers, so they are still alive when a manager's destructor stops its threads.
 * Handlers run on those threads, so what they record is atomic or guarded by a mutex.
 */
#include "rora/ycommon/notification_queue.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/logging.h"
#include "rora/ycommon/loop_runnable.h"
#include "rora/ycommon/queuing_manager.h"
#include "rora/ycommon/thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_lines.h"
#include "tests/support/realtime.h"
#include "tests/support/wait_until.h"

namespace {

using testing_support::msSince;
using testing_support::waitUntil;
using Clock = std::chrono::steady_clock;

class Item : public rora::Notification {
 public:
  explicit Item(int v) : value(v) {}
  ~Item() override { ++destroyed; }
  int value;
  // Shared by the tests in the process and not reset, so they compare it with a value taken
  // beforehand.
  static std::atomic<int> destroyed;
};
std::atomic<int> Item::destroyed{0};

rora::NotificationPtr makeItem(int v) { return rtc::make_ref_counted<Item>(v); }
// Gives -1 for an empty reference. The cast is unchecked, so the notification must be an Item.
int valueOf(const rora::NotificationPtr& n) { return n ? static_cast<Item*>(n.get())->value : -1; }


TEST(NotificationQueueTest, FifoAndEmptyReferences) {
  rora::NotificationQueue q;
  EXPECT_EQ(q.size(), 0);
  q.enqueueNotification(nullptr);
  EXPECT_EQ(q.size(), 0);
  for (int v : {1, 2, 3}) q.enqueueNotification(makeItem(v));
  EXPECT_EQ(q.size(), 3);
  EXPECT_EQ(valueOf(q.waitDequeueNotification()), 1);  // items queued: no wait
  EXPECT_EQ(valueOf(q.waitDequeueNotification()), 2);
  // Items 1 and 2 are gone already, as the returned references ended with their statements, so
  // clear releases just item 3.
  int before = Item::destroyed.load();
  q.clear();
  EXPECT_EQ(Item::destroyed.load(), before + 1);
  EXPECT_EQ(q.size(), 0);
}

TEST(NotificationQueueTest, DestructorReleasesQueuedItems) {
  int before = Item::destroyed.load();
  {
    rora::NotificationQueue q;
    q.enqueueNotification(makeItem(1));
    q.enqueueNotification(makeItem(2));
  }
  EXPECT_EQ(Item::destroyed.load(), before + 2);
}

TEST(NotificationQueueTest, FirstWaiterGetsTheItem) {
  rora::NotificationQueue q;
  // -2 means that the thread has not returned yet, as opposed to the -1 of an empty reference.
  std::atomic<int> first{-2}, second{-2};
  std::thread a([&] { first = valueOf(q.waitDequeueNotification()); });
  ASSERT_TRUE(waitUntil([&] { return q.waitingCount() == 1; }));
  // Started once the first thread is waiting, so it is second in line for certain.
  std::thread b([&] { second = valueOf(q.waitDequeueNotification()); });
  ASSERT_TRUE(waitUntil([&] { return q.waitingCount() == 2; }));
  q.enqueueNotification(makeItem(5));
  a.join();
  EXPECT_EQ(first.load(), 5);
  EXPECT_EQ(second.load(), -2);
  EXPECT_EQ(q.waitingCount(), 1);  // the second keeps waiting
  EXPECT_EQ(q.size(), 0);          // a handed-over item never enters the queue
  q.enqueueNotification(makeItem(6));
  b.join();
  EXPECT_EQ(second.load(), 6);
}

// Held items wait for wakeHeld: a producer's burst reaches a waiting thread with one wake-up, in
// order, and an item queued normally after them neither overtakes them nor leaves them held.
TEST(NotificationQueueTest, HeldItemsReachTheWaitersInOrderAtTheWake) {
  rora::NotificationQueue q;
  std::mutex lock;
  std::vector<int> got;
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    while (!stop) {
      rora::NotificationPtr item = q.waitDequeueNotification();
      // wakeUpAll hands out an empty reference; going round again lets the loop see stop.
      if (!item) continue;
      std::lock_guard<std::mutex> guard(lock);
      got.push_back(valueOf(item));
    }
  });
  auto seen = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return got;
  };
  ASSERT_TRUE(waitUntil([&] { return q.waitingCount() == 1; }));
  for (int v : {1, 2, 3}) q.enqueueHeld(makeItem(v));
  // Leaves time for a wrong wake-up to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(seen().empty()) << "held items wake nobody";
  EXPECT_EQ(q.waitingCount(), 1);
  EXPECT_EQ(q.size(), 3);
  q.wakeHeld();
  ASSERT_TRUE(waitUntil([&] { return seen().size() == 3; }));
  // Item 4 is to be held while a thread is waiting; a thread still on its way back could take it
  // just by finding the queue filled.
  ASSERT_TRUE(waitUntil([&] { return q.waitingCount() == 1; }));
  q.enqueueHeld(makeItem(4));
  q.enqueueNotification(makeItem(5));
  ASSERT_TRUE(waitUntil([&] { return seen().size() == 5; }));
  EXPECT_EQ(seen(), (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(waitUntil([&] { return q.waitingCount() == 1; }));
  // Set before the wake: in the other order the woken thread could find stop still false and wait
  // again, with nobody left to wake it.
  stop = true;
  q.wakeUpAll();
  waiter.join();
}

TEST(NotificationQueueTest, WakeUpAllReleasesEveryWaiterEmpty) {
  rora::NotificationQueue q;
  std::atomic<int> empties{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (!q.waitDequeueNotification()) ++empties;
    });
  ASSERT_TRUE(waitUntil([&] { return q.waitingCount() == 3; }));
  q.wakeUpAll();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(empties.load(), 3);
  EXPECT_EQ(q.waitingCount(), 0);
}

TEST(NotificationTest, NameIsTheDynamicType) {
  rora::NotificationPtr n = makeItem(1);
  EXPECT_NE(n->name().find("Item"), std::string::npos);
}

class CountingLoop : public rora::LoopRunnable {
 public:
  explicit CountingLoop(int throwAt, bool standard = true)
      : LoopRunnable("counting"), throwAt_(throwAt), standard_(standard) {}
  void loop() override {
    // Throws before the step completes, so throwAt 4 leaves 3 completed steps. The stop after a
    // million steps ends a loop that goes on in spite of the exception, so the test fails instead
    // of running forever.
    if (++steps_ == throwAt_) {
      if (standard_) throw std::runtime_error("step failed");
      throw 42;
    }
    if (steps_ >= 1000000) stop();
  }
  int steps_ = 0;

 private:
  int throwAt_;
  bool standard_;
};

TEST(LoopRunnableTest, ExceptionEndsTheLoopWithOneErrorLine) {
  testing_support::LineCapture log(rtc::LS_WARNING, rtc::LS_VERBOSE);
  CountingLoop loop(4);
  rora::Thread t;
  t.start(loop);
  ASSERT_TRUE(t.tryJoin(5000));
  EXPECT_EQ(loop.loopCount(), 3);  // the steps that completed
  EXPECT_FALSE(loop.isRunning());
  EXPECT_EQ(log.countContaining("[ERROR]"), 1);
  EXPECT_EQ(log.countContaining("LoopRunnable::run:Exception step failed"), 1);
  EXPECT_EQ(log.countContaining("started"), 0);  // the start line needs TRACE admitted
}

TEST(LoopRunnableTest, UnknownExceptionAndTraceStartLine) {
  testing_support::LineCapture log(rtc::LS_TRACE, rtc::LS_VERBOSE);
  CountingLoop loop(2, false);
  // Runs on the test's own thread: run returns once the exception is caught, so there is nothing
  // to join.
  loop.run();
  EXPECT_EQ(loop.loopCount(), 1);
  EXPECT_EQ(log.countContaining("LoopRunnable::runUnknow Exception"), 1);
  EXPECT_EQ(log.countContaining("LoopRunnable::run:Thread counting started"), 1);
}

struct Owner {
  std::mutex mutex;
  std::vector<int> seen;
  std::vector<int> extras;
  void handle(std::string& data, int extra) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(std::stoi(data));
    extras.push_back(extra);
  }
  void handleData(int& data) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(data);
  }
  // Takes the lock, so once it gives the final count a test may read seen directly, as long as no
  // more items come.
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};

TEST(QueuingManagerTest, HandlesItemsInArrivalOrder) {
  Owner owner;
  // The single loop thread is what keeps the arrival order; several threads could overtake each
  // other in the handler.
  rora::QueuingManager<Owner, std::string> q("rora_network_queue", &owner, &Owner::handle, 1, 1000000);
  EXPECT_FALSE(q.isStarted());
  ASSERT_TRUE(q.start());
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(q.enqueue(std::to_string(i), i * 2));
  ASSERT_TRUE(waitUntil([&] { return owner.count() == 200; }));
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(owner.seen[i], i);
    EXPECT_EQ(owner.extras[i], i * 2);
  }
  EXPECT_EQ(q.enqueuedCount(), 200);
  // The handler adds to the owner's count before it returns, so the manager's own counters may not
  // have settled yet and are waited for.
  EXPECT_TRUE(waitUntil([&] { return q.processedCount() == 200 && q.inProgressCount() == 0; }));
  auto begin = Clock::now();
  q.stop(200);
  EXPECT_LT(msSince(begin), 1000);
  EXPECT_FALSE(q.isStarted());
}

// Capacity 0 refuses everything, 2 refuses the third item and -1 sets no limit. The managers are
// filled before any start, so nothing drains their queues. The final count of 2 comes from the
// manager two alone, since unlimited is not started.
TEST(QueuingManagerTest, CapacityRules) {
  Owner owner;
  rora::QueuingManager<Owner, int> none("none", &owner, &Owner::handleData, 1, 0);
  EXPECT_FALSE(none.enqueue(1));
  rora::QueuingManager<Owner, int> two("audio_encode_queue", &owner, &Owner::handleData, 1, 2);
  EXPECT_TRUE(two.enqueue(1));
  EXPECT_TRUE(two.enqueue(2));
  EXPECT_FALSE(two.enqueue(3));  // not started, so the queue holds its capacity
  EXPECT_EQ(two.queue().size(), 2);
  rora::QueuingManager<Owner, int> unlimited("unlimited", &owner, &Owner::handleData, 1, -1);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(unlimited.enqueue(i));
  ASSERT_TRUE(two.start());
  ASSERT_TRUE(waitUntil([&] { return owner.count() == 2; }));
}

// An item of another type put straight into the queue is dropped with an error line; the items
// around it are handled.
TEST(QueuingManagerTest, AForeignItemIsDroppedAndTheNextHandled) {
  testing_support::LogCapture log;
  Owner owner;
  rora::QueuingManager<Owner, int> q("mixed", &owner, &Owner::handleData, 1, -1);
  EXPECT_TRUE(q.enqueue(1));
  q.queue().enqueueNotification(makeItem(99));
  EXPECT_TRUE(q.enqueue(2));
  ASSERT_TRUE(q.start());
  // The foreign item is not counted as processed, so the count stops at 2. Waiting for the thread
  // to block again makes sure that all three items are behind it.
  ASSERT_TRUE(waitUntil([&] { return q.processedCount() == 2 && q.queue().waitingCount() == 1; }));
  EXPECT_EQ(owner.seen, (std::vector<int>{1, 2}));
  int lines = 0;
  for (const auto& m : log.messages()) lines += m.find("dropped a foreign item") != std::string::npos;
  EXPECT_EQ(lines, 1);
  q.stop(1000);
}

// Bursts handed on with one wake each reach several waiting loop threads: every item is handled
// once, and the threads end up waiting again.
TEST(QueuingManagerTest, HeldBurstsReachEveryItemToSeveralThreads) {
  Owner owner;
  rora::QueuingManager<Owner, int> q("bursts", &owner, &Owner::handleData, 3, -1);
  ASSERT_TRUE(q.start());
  std::thread producer([&] {
    for (int burst = 0; burst < 400; ++burst) {
      // Bursts hold 1 to 5 items, and burst * 10 + i is unique because i stays below 10: burst 7
      // enqueues 70, 71 and 72. The 400 bursts are 80 rounds of 1 + 2 + 3 + 4 + 5 = 15 items, 1200
      // in all.
      for (int i = 0; i < burst % 5 + 1; ++i) q.enqueueHeld(burst * 10 + i);
      q.wakeHeld();
      if (burst % 7 == 0) std::this_thread::yield();
    }
  });
  producer.join();
  size_t expected = 0;
  for (int burst = 0; burst < 400; ++burst) expected += burst % 5 + 1;
  ASSERT_TRUE(waitUntil([&] { return owner.count() == expected && q.queue().waitingCount() == 3; }));
  std::vector<int> seen = owner.seen;
  // Three threads keep no order, so the values are sorted first; no equal neighbours, together
  // with the matching count, means that each item was handled once.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(q.processedCount(), static_cast<int64_t>(expected));
  q.stop(1000);
}

// The scheduling class the loop thread had while it handled an item.
struct PolicyOwner {
  std::atomic<int> policy{-1};
  // On Linux, 0 asks about the calling thread, which is the loop thread here.
  void handleData(int&) { policy = sched_getscheduler(0); }
};

// A queue given the real-time priority before its start runs its items in a real-time class
// (where the process may use one); a queue without keeps the normal class.
TEST(QueuingManagerTest, LoopThreadsTakeThePriorityGivenBeforeTheStart) {
  if (!testing_support::realtimeAllowed()) GTEST_SKIP() << "this process may not use a real-time class";
  PolicyOwner raised, normal;
  rora::QueuingManager<PolicyOwner, int> fast("audio_encode_queue", &raised, &PolicyOwner::handleData, 1, 15);
  rora::QueuingManager<PolicyOwner, int> plain("plain", &normal, &PolicyOwner::handleData, 1, 15);
  fast.setThreadPriority(rtc::kRealtimePriority);
  ASSERT_TRUE(fast.start());
  ASSERT_TRUE(plain.start());
  EXPECT_TRUE(fast.enqueue(1));
  EXPECT_TRUE(plain.enqueue(1));
  ASSERT_TRUE(waitUntil([&] { return raised.policy >= 0 && normal.policy >= 0; }));
  EXPECT_EQ(raised.policy, SCHED_RR);
  EXPECT_EQ(normal.policy, SCHED_OTHER);
  fast.stop(200);
  plain.stop(200);
}

TEST(QueuingManagerTest, SeveralThreadsStopPromptlyAndKeepQueuedItems) {
  Owner owner;
  auto q = std::make_unique<rora::QueuingManager<Owner, int>>("multi", &owner, &Owner::handleData, 4, -1);
  ASSERT_TRUE(q->start());
  for (int i = 0; i < 1000; ++i) q->enqueue(i);
  ASSERT_TRUE(waitUntil([&] { return owner.count() == 1000; }));
  // With all four threads blocked in the queue, stop has to wake them to finish in time.
  ASSERT_TRUE(waitUntil([&] { return q->queue().waitingCount() == 4; }));
  auto begin = Clock::now();
  q->stop(1000);
  EXPECT_LT(msSince(begin), 1000);
  q->enqueue(7);  // nobody takes it now
  EXPECT_EQ(q->queue().size(), 1);
  // Item 7 was queued after the stop and stayed there, so the restarted threads handle it as
  // number 1001.
  ASSERT_TRUE(q->start());  // and it can run again
  ASSERT_TRUE(waitUntil([&] { return owner.count() == 1001; }));
  q.reset();  // the destructor stops it
}

// A handler still running when the stop's limit passes keeps its thread: the stop returns, and
// the queue's destructor waits for the handler before anything is freed.
TEST(QueuingManagerTest, AThreadPastTheStopLimitIsJoinedBeforeTheQueueGoes) {
  struct Blocking {
    std::atomic<bool> entered{false}, release{false};
    std::atomic<int> done{0};
    void handle(int&) {
      entered = true;
      while (!release) std::this_thread::yield();
      ++done;
    }
  } owner;
  auto q = std::make_unique<rora::QueuingManager<Blocking, int>>("slow", &owner, &Blocking::handle, 1, -1);
  ASSERT_TRUE(q->start());
  q->enqueue(1);
  ASSERT_TRUE(waitUntil([&] { return owner.entered.load(); }));
  const auto begin = Clock::now();
  // The handler spins until release is set, so its thread cannot end within 50 ms and stop returns
  // without it.
  q->stop(50);
  EXPECT_LT(msSince(begin), 5000);  // the stop itself is bounded
  EXPECT_EQ(owner.done.load(), 0);
  std::atomic<bool> destroyed{false};
  // The destructor blocks until the handler ends, so it runs on a thread of its own while this one
  // checks that it is held and then sets release. Setting release after the join would deadlock.
  std::thread destroyer([&] {
    q.reset();
    destroyed = true;
  });
  EXPECT_FALSE(waitUntil([&] { return destroyed.load(); }, 200));  // held by the running handler
  owner.release = true;
  destroyer.join();
  EXPECT_EQ(owner.done.load(), 1);
}

}  // namespace
