/*
 * Checks how timers and waitable signals behave on a manager's own loop thread, from registration
 * to destruction. Fixture tests register events with a fresh manager, arm or signal them from the
 * test thread, then read what the callbacks recorded. They poll with waitUntil for what must
 * happen and sleep a fixed time to see that nothing more does. An event has to be added before
 * start takes effect, and what its callback captures by reference has to outlive it. The log and
 * death tests build their own manager, as they check creation and shutdown output or a process
 * abort.
 */
#include "rora/event_loop/yevent_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/event.h"
#include "platform/rtc/logging.h"
#include "tests/support/log_lines.h"
#include "tests/support/wait_until.h"

namespace {

using testing_support::msSince;
using testing_support::waitUntil;
using Clock = std::chrono::steady_clock;
using Timeout = YEventManager::TimeoutEvent;
using Waitable = YEventManager::WaitableEvent;

// Gives an unwanted callback time to show itself, where there is no condition to wait for.
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class YEventManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { manager_ = std::make_unique<YEventManager>(); }
  // Runs after the test body, so events local to a test are gone before the manager. If the test
  // has already reset the pointer, this does nothing.
  void TearDown() override { manager_.reset(); }
  std::unique_ptr<YEventManager> manager_;
};

// The early start is dropped, not remembered: registering the timer afterwards must not arm it.
TEST_F(YEventManagerTest, TimerNeverStartedNeverFires) {
  std::atomic<int> fired{0};
  Timeout t([&](Timeout*) { ++fired; });
  t.start(1, false);  // not registered: ignored
  EXPECT_FALSE(t.isArmed());
  manager_->addEvent(&t);
  sleepMs(30);
  EXPECT_EQ(fired.load(), 0);
  manager_->removeEvent(&t);
}

TEST_F(YEventManagerTest, TimerArmedLateInACallbackCountsFromWhenItIsArmed) {
  std::atomic<int64_t> firedAfter{-1};
  // Needs no lock, since both callbacks run on the loop thread: the first writes it before arming
  // the second, which reads it.
  Clock::time_point armedAt;
  Timeout second([&](Timeout*) { firedAfter = msSince(armedAt); });
  Timeout first([&](Timeout*) {
    sleepMs(30);  // a slow callback: the loop's idea of "now" must not lag behind
    armedAt = Clock::now();
    second.start(10, false);
  });
  manager_->addEvent(&first);
  manager_->addEvent(&second);
  first.start(1, false);
  ASSERT_TRUE(waitUntil([&] { return firedAfter.load() >= 0; }));
  // If the delay counted from when the loop woke for the first timer, the second would already be
  // about 20 ms overdue when armed and would fire after roughly 0 ms instead of 10.
  EXPECT_GE(firedAfter.load(), 9);
  manager_->removeEvent(&first);
  manager_->removeEvent(&second);
}

TEST_F(YEventManagerTest, OneShotFiresOnceAfterItsDelay) {
  std::atomic<int> fired{0};
  std::atomic<int64_t> firedAfter{-1};
  auto begin = Clock::now();
  std::thread::id loopThread;
  std::thread::id callbackThread;
  Timeout t([&](Timeout*) {
    // A plain variable is enough here because it is written before the atomic increment, and the
    // test reads it only after seeing the new count. Moving the increment up would break that
    // order.
    callbackThread = std::this_thread::get_id();
    firedAfter = msSince(begin);
    ++fired;
  });
  manager_->addEvent(&t);
  // Taken again so that registration time is not measured. It must come before start, because the
  // callback reads it on the other thread.
  begin = Clock::now();
  t.start(10, false);
  ASSERT_TRUE(waitUntil([&] { return fired.load() == 1; }));
  EXPECT_GE(firedAfter.load(), 9);
  sleepMs(40);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_TRUE(t.isArmed());  // a one-shot timer stays marked armed
  EXPECT_NE(callbackThread, std::this_thread::get_id());
  // Its owner re-arms it with start.
  t.start(5, false);
  ASSERT_TRUE(waitUntil([&] { return fired.load() == 2; }));
  manager_->removeEvent(&t);
  (void)loopThread;
}

TEST_F(YEventManagerTest, StartAgainReplacesThePendingTimer) {
  std::atomic<int> fired{0};
  std::atomic<int64_t> firedAfter{-1};
  auto begin = Clock::now();
  Timeout t([&](Timeout*) {
    firedAfter = msSince(begin);
    ++fired;
  });
  manager_->addEvent(&t);
  t.start(30, false);
  t.start(150, false);
  ASSERT_TRUE(waitUntil([&] { return fired.load() == 1; }));
  // Had the 30 ms timer survived the second start, it would fire first and give about 30 here. The
  // count checked below also rules out a second firing from it.
  EXPECT_GE(firedAfter.load(), 140);
  sleepMs(60);
  EXPECT_EQ(fired.load(), 1);
  manager_->removeEvent(&t);
}

TEST_F(YEventManagerTest, PeriodicTimerRepeatsUntilStopped) {
  std::atomic<int> fired{0};
  Timeout t([&](Timeout*) { ++fired; });
  manager_->addEvent(&t);
  t.stop();  // not armed: nothing happens
  t.start(5, true);
  ASSERT_TRUE(waitUntil([&] { return fired.load() >= 4; }));
  t.stop();
  EXPECT_FALSE(t.isArmed());
  int after = fired.load();
  sleepMs(40);
  EXPECT_LE(fired.load(), after + 1);  // at most one firing already under way
  // A firing that overlapped stop has landed by now, so the count may no longer move: with 4 read
  // after stop, 5 is still accepted above, but then it must stay 5.
  int settled = fired.load();
  sleepMs(30);
  EXPECT_EQ(fired.load(), settled);
  manager_->removeEvent(&t);
}

TEST_F(YEventManagerTest, ZeroTimeoutFiresAtOnce) {
  std::atomic<int> fired{0};
  Timeout t([&](Timeout*) { ++fired; });
  manager_->addEvent(&t);
  auto begin = Clock::now();
  t.start(0, false);
  ASSERT_TRUE(waitUntil([&] { return fired.load() == 1; }));
  // The bound is loose on purpose to tolerate a slow machine; it only rules out a real wait. Zero
  // is valid for a one-shot timer, but not for a periodic one.
  EXPECT_LT(msSince(begin), 1000);
  manager_->removeEvent(&t);
}

TEST_F(YEventManagerTest, CallbackMayRestartItsOwnTimer) {
  std::atomic<int> fired{0};
  Timeout t([&](Timeout* self) {
    // The count runs 1, 2, 3: the first two firings re-arm the timer and the third does not. A
    // start made inside the callback must still hold once the callback returns.
    if (++fired < 3) self->start(2, false);
  });
  manager_->addEvent(&t);
  t.start(2, false);
  ASSERT_TRUE(waitUntil([&] { return fired.load() == 3; }));
  sleepMs(20);
  EXPECT_EQ(fired.load(), 3);
  manager_->removeEvent(&t);
}

TEST_F(YEventManagerTest, WaitableSignalledFromOtherThreads) {
  std::atomic<int> calls{0};
  Waitable w([&](Waitable*) { ++calls; });
  manager_->addEvent(&w);
  std::vector<std::thread> signallers;
  for (int i = 0; i < 3; ++i)
    signallers.emplace_back([&] { w.signal(); });
  for (auto& s : signallers) s.join();
  ASSERT_TRUE(waitUntil([&] { return calls.load() >= 1; }));
  sleepMs(20);
  // Signals that arrive before the loop reads them merge, so three signals may give one, two or
  // three callbacks.
  EXPECT_LE(calls.load(), 3);
  // The baseline is read after the sleep, so that callbacks from the first three signals are not
  // mistaken for the one expected next.
  int before = calls.load();
  w.signal();
  ASSERT_TRUE(waitUntil([&] { return calls.load() == before + 1; }));
  manager_->removeEvent(&w);
}

// While the loop thread is busy in another callback, two signals arrive: one read, one callback.
TEST_F(YEventManagerTest, TwoSignalsBeforeOneReadGiveOneCallback) {
  // Both are manual-reset and start unset, so a Set that comes before the matching Wait is not
  // lost.
  rtc::Event inBlocker(true, false), release(true, false);
  Timeout blocker([&](Timeout*) {
    inBlocker.Set();
    release.Wait(5000);
  });
  std::atomic<int> calls{0};
  Waitable w([&](Waitable*) { ++calls; });
  manager_->addEvent(&blocker);
  manager_->addEvent(&w);
  blocker.start(0, false);
  // The loop thread is now held inside the blocker, so it cannot read the first signal before the
  // second is sent. Without this wait the two could give two callbacks.
  ASSERT_TRUE(inBlocker.Wait(5000));
  w.signal();
  w.signal();
  release.Set();
  ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
  sleepMs(30);
  EXPECT_EQ(calls.load(), 1);
  manager_->removeEvent(&w);
  manager_->removeEvent(&blocker);
}

TEST_F(YEventManagerTest, AddTwiceRegistersOnceAndRemoveUnregisteredIsIgnored) {
  std::atomic<int> calls{0};
  Waitable w([&](Waitable*) { ++calls; });
  Waitable never([&](Waitable*) {});
  manager_->removeEvent(&never);  // not registered: nothing
  manager_->addEvent(&w);
  manager_->addEvent(&w);
  EXPECT_EQ(w.manager(), manager_.get());
  w.signal();
  ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
  manager_->removeEvent(&w);  // one removal unregisters it
  EXPECT_EQ(w.manager(), nullptr);
  // Signalling an unregistered event runs no callback, but the signal stays pending: the count
  // holds at 1 here and reaches 2 once the event is added again.
  w.signal();
  sleepMs(30);
  EXPECT_EQ(calls.load(), 1);
  // It can be registered again.
  manager_->addEvent(&w);
  ASSERT_TRUE(waitUntil([&] { return calls.load() == 2; }));  // the byte left in the socket
  manager_->removeEvent(&w);
}

TEST_F(YEventManagerTest, EventsDestroyedWhileRegisteredOrFromTheirCallback) {
  std::atomic<int> fired{0};
  {
    Timeout t([&](Timeout*) { ++fired; });
    manager_->addEvent(&t);
    t.start(5, true);
    ASSERT_TRUE(waitUntil([&] { return fired.load() >= 1; }));
  }  // destroyed while registered and armed
  // Unlike after stop, no extra firing is tolerated: once the destructor returns, the callback
  // must not run again.
  int after = fired.load();
  sleepMs(30);
  EXPECT_EQ(fired.load(), after);

  rtc::Event gone(true, false);
  Timeout* self = nullptr;
  self = new Timeout([&](Timeout* t) {
    delete t;
    gone.Set();
  });
  manager_->addEvent(self);
  self->start(1, true);
  ASSERT_TRUE(gone.Wait(5000));
  // The timer was periodic at 1 ms, so an entry left behind by the deletion would come due many
  // times during this sleep.
  sleepMs(20);
}

TEST_F(YEventManagerTest, ManagerDestroyedBeforeItsEvents) {
  std::atomic<int> calls{0};
  auto w = std::make_unique<Waitable>([&](Waitable*) { ++calls; });
  auto t = std::make_unique<Timeout>([&](Timeout*) { ++calls; });
  manager_->addEvent(w.get());
  manager_->addEvent(t.get());
  // The long delay keeps the timer pending while the manager is destroyed, so its own expiry
  // cannot raise the count.
  t->start(10000, false);
  manager_.reset();
  EXPECT_EQ(w->manager(), nullptr);
  w->signal();
  t->start(1, false);  // no longer registered: ignored
  w.reset();
  t.reset();
  EXPECT_EQ(calls.load(), 0);
}

TEST(YEventManagerLogTest, CreationAndDestructionLogLinesInOrder) {
  std::vector<std::string> lines;
  {
    testing_support::LineCapture capture(rtc::LS_INFO);
    { YEventManager manager; }
    // Read after the manager's scope has closed but while the capture still exists, so the
    // destruction lines are included.
    lines = capture.lines();
  }

  // The loop thread's own line may come before "Thread stopping..." (the stop is signalled
  // first), but always before the join ends.
  auto indexOf = [&](const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  std::string all;
  for (const auto& line : lines) all += line;
  const std::vector<std::string> ordered = {"YEventManager method=", "YEventManager created !!!",
                                            "Thread stopping...",    "Thread stopped !!!",
                                            "Remove list event, tid=", "YEventManager destroyed !!!"};
  int previous = -1;
  for (const auto& text : ordered) {
    int at = indexOf(text);
    // A missing text gives -1, which is never greater than the previous index, so this catches
    // absent lines as well as misplaced ones.
    EXPECT_GT(at, previous) << text << "\n" << all;
    previous = at;
  }
  const int loopStopped = indexOf("EventLoop stopped, tid=");
  EXPECT_GT(loopStopped, indexOf("YEventManager created !!!")) << all;
  EXPECT_LT(loopStopped, indexOf("Thread stopped !!!")) << all;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
    EXPECT_EQ(line.find("[WARN]"), std::string::npos) << line;
  }
  EXPECT_NE(lines.front().find("YEventManager method=epoll"), std::string::npos) << lines.front();
}

TEST(YEventManagerDeathTest, NullEventIsAFatalError) {
  // This style re-executes the test binary for the child process instead of continuing from a bare
  // fork, which matters for code that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        YEventManager manager;
        manager.addEvent(nullptr);
      },
      "Check failed: ev != nullptr");
}

TEST(YEventManagerDeathTest, PeriodicZeroTimeoutIsAFatalError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sleep keeps the child alive while the loop thread handles the timer. If the check did not
  // abort within those five seconds, the statement would finish and the test would fail.
  EXPECT_DEATH(
      {
        YEventManager manager;
        Timeout t([](Timeout*) {});
        manager.addEvent(&t);
        t.start(0, true);
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      "Check failed: ev->_timeoutMs > 0");
}

}  // namespace
