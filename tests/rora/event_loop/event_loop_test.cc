#include "rora/event_loop/event_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtc/event.h"
#include "tests/support/wait_until.h"

namespace {

using testing_support::msSince;
using evloop::EventLoop;
using evloop::InvokeTimer;
using evloop::TcpChannel;
using Clock = std::chrono::steady_clock;

// A loop run by a thread of its own; stopped and joined at the end.
class LoopThread {
 public:
  LoopThread() : thread_([this] { loop.Run(); }) {
    // Wait until dispatching.
    rtc::Event running(false, false);
    loop.QueueInLoop([&] { running.Set(); });
    EXPECT_TRUE(running.Wait(5000));
  }
  ~LoopThread() {
    loop.Stop();
    thread_.join();
  }
  // Runs `task` on the loop thread and waits for it.
  void sync(const evloop::Task& task) {
    rtc::Event done(false, false);
    loop.QueueInLoop([&] {
      task();
      done.Set();
    });
    ASSERT_TRUE(done.Wait(5000));
  }
  EventLoop loop;

 private:
  std::thread thread_;
};

TEST(EventLoopTest, StatusNames) {
  struct Case {
    int status;
    const char* name;
  } cases[] = {{0, "kNull"},     {1, "Unknown"},   {2, "kInitialized"}, {3, "Unknown"}, {4, "kRunning"},
               {5, "kStopping"}, {6, "kStopped"},  {7, "Unknown"},      {-1, "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(EventLoop::StatusToString(c.status), c.name) << c.status;
  EventLoop loop;
  EXPECT_EQ(loop.status(), EventLoop::kInitialized);
}

TEST(EventLoopTest, TasksFromAnotherThreadRunInOrderInOnePass) {
  LoopThread t;
  rtc::Event blocked(false, false);
  rtc::Event release(false, false);
  t.loop.QueueInLoop([&] {
    blocked.Set();
    release.Wait(5000);
  });
  ASSERT_TRUE(blocked.Wait(5000));
  const uint64_t wakeups = t.loop.wakeup_count();
  const uint64_t passes = t.loop.pending_pass_count();
  std::vector<int> order;
  std::vector<uint64_t> passOf;
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i)
      t.loop.QueueInLoop([&, i] {
        order.push_back(i);
        passOf.push_back(t.loop.pending_pass_count());
      });
  });
  producer.join();
  EXPECT_EQ(t.loop.wakeup_count(), wakeups + 1);  // one byte for the 1000 tasks
  release.Set();
  t.sync([] {});
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(passOf.front(), passes + 1);
  EXPECT_EQ(passOf.back(), passes + 1);
}

TEST(EventLoopTest, TaskQueuedByATaskRunsInALaterPass) {
  LoopThread t;
  uint64_t first = 0, second = 0;
  rtc::Event done(false, false);
  t.loop.QueueInLoop([&] {
    first = t.loop.pending_pass_count();
    t.loop.QueueInLoop([&] {
      second = t.loop.pending_pass_count();
      done.Set();
    });
  });
  ASSERT_TRUE(done.Wait(5000));
  EXPECT_GT(second, first);
}

TEST(EventLoopTest, RunInLoopInlineOnlyOnTheLoopThread) {
  LoopThread t;
  t.sync([&] {
    bool ran = false;
    t.loop.RunInLoop([&] { ran = true; });
    EXPECT_TRUE(ran);  // before RunInLoop returned
  });
  std::atomic<bool> ran{false};
  rtc::Event gate(false, false);
  t.loop.QueueInLoop([&] { gate.Wait(5000); });
  t.loop.RunInLoop([&] { ran = true; });
  EXPECT_FALSE(ran.load());  // queued behind the blocked task
  gate.Set();
  t.sync([] {});
  EXPECT_TRUE(ran.load());
}

TEST(EventLoopTest, StopFromAnotherThreadRunsQueuedTasksFirst) {
  EventLoop loop;
  std::atomic<int> ran{0};
  rtc::Event inLoop(false, false);
  rtc::Event release(false, false);
  std::thread runner([&] { loop.Run(); });
  loop.QueueInLoop([&] {
    inLoop.Set();
    release.Wait(5000);
  });
  ASSERT_TRUE(inLoop.Wait(5000));
  for (int i = 0; i < 50; ++i) loop.QueueInLoop([&] { ++ran; });
  loop.Stop();
  EXPECT_EQ(loop.status(), EventLoop::kStopping);
  release.Set();
  runner.join();
  EXPECT_EQ(ran.load(), 50);
  EXPECT_EQ(loop.status(), EventLoop::kStopped);
  // Queued after the end: stays unrun.
  bool late = false;
  loop.QueueInLoop([&] { late = true; });
  EXPECT_FALSE(late);
}

TEST(EventLoopTest, StopBeforeRunEndsTheLoopAtOnce) {
  EventLoop loop;
  loop.Stop();
  std::thread runner([&] { loop.Run(); });
  runner.join();
  EXPECT_EQ(loop.status(), EventLoop::kStopped);
}

TEST(InvokeTimerTest, DelaysAreMillisecondsNotWholeSeconds) {
  LoopThread t;
  struct Case {
    int delay;
    int64_t atLeast;
    int64_t below;
  } cases[] = {{1, 0, 500}, {250, 240, 900}, {1200, 1190, 1900}};
  for (const auto& c : cases) {
    rtc::Event fired(false, false);
    std::atomic<int> count{0};
    const auto start = Clock::now();
    std::weak_ptr<InvokeTimer> weak = t.loop.RunAfter(c.delay, [&] {
      ++count;
      fired.Set();
    });
    ASSERT_TRUE(fired.Wait(5000)) << c.delay;
    const int64_t elapsed = msSince(start);
    EXPECT_GE(elapsed, c.atLeast) << c.delay;
    EXPECT_LT(elapsed, c.below) << c.delay;
    t.sync([] {});
    EXPECT_EQ(count.load(), 1);
    EXPECT_TRUE(weak.expired()) << "a fired one-shot timer releases itself";
  }
}

// A delay of 0 or less arms no time-out: the timer never fires and stays until it is cancelled.
TEST(InvokeTimerTest, ADelayOfZeroOrLessNeverFires) {
  LoopThread t;
  for (const int delay : {0, -5}) {
    std::atomic<int> count{0};
    std::shared_ptr<InvokeTimer> timer = t.loop.RunAfter(delay, [&] { ++count; });
    std::weak_ptr<InvokeTimer> weak = timer;
    timer.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.sync([] {});
    EXPECT_EQ(count.load(), 0) << delay;
    ASSERT_FALSE(weak.expired()) << delay;
    weak.lock()->Cancel();
    // The cancel task's own reference goes once the loop has run it.
    EXPECT_TRUE(testing_support::waitUntil([&] { return weak.expired(); }, 2000)) << "a cancelled timer releases itself";
    EXPECT_EQ(count.load(), 0) << delay;
  }
}

TEST(InvokeTimerTest, PeriodicUntilCancelled) {
  LoopThread t;
  std::atomic<int> count{0};
  rtc::Event third(false, false);
  auto timer = InvokeTimer::Create(&t.loop, 40, [&] {
    if (++count == 3) third.Set();
  }, true);
  const auto start = Clock::now();
  timer->Start();
  ASSERT_TRUE(third.Wait(5000));
  EXPECT_GE(msSince(start), 110);
  timer->Cancel();
  t.sync([] {});
  const int atCancel = count.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  t.sync([] {});
  EXPECT_EQ(count.load(), atCancel);
  std::weak_ptr<InvokeTimer> weak = timer;
  timer.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(InvokeTimerTest, CancelledBeforeFiringNeverRuns) {
  LoopThread t;
  std::atomic<bool> ran{false};
  auto timer = t.loop.RunAfter(100, [&] { ran = true; });
  timer->Cancel();
  std::weak_ptr<InvokeTimer> weak = timer;
  timer.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.sync([] {});
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(weak.expired());
}

TEST(TcpChannelTest, InterestCallbacksAndClose) {
  LoopThread t;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::unique_ptr<TcpChannel> channel;
  std::atomic<int> reads{0};
  rtc::Event readable(false, false);
  t.sync([&] {
    channel.reset(new TcpChannel(&t.loop, fds[0], true, true, true));
    EXPECT_EQ(channel->EventsToString(), "kReadable | kWritable");
    channel->SetReadCallback([&] {
      char buf[16];
      if (read(channel->fd(), buf, sizeof(buf)) > 0) ++reads;
      readable.Set();
    });
    channel->AttachToLoop();
    EXPECT_TRUE(channel->attached());
    channel->DisableWriteEvent();
    EXPECT_EQ(channel->EventsToString(), "kReadable");
    EXPECT_TRUE(channel->attached());
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(readable.Wait(5000));
  EXPECT_EQ(reads.load(), 1);
  t.sync([&] {
    channel->DisableAllEvent();
    EXPECT_FALSE(channel->attached());
    EXPECT_EQ(channel->EventsToString(), "");
  });
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  t.sync([&] {
    EXPECT_EQ(reads.load(), 1);  // detached: no more callbacks
    char pending[4];
    EXPECT_EQ(read(channel->fd(), pending, sizeof(pending)), 1);
    channel->Close();
    EXPECT_EQ(channel->fd(), -1);
  });
  // The owned socket is closed: the peer sees the end of the stream.
  char buf[4];
  EXPECT_EQ(read(fds[1], buf, sizeof(buf)), 0);
  close(fds[1]);
}

TEST(TcpChannelTest, WriteCallbackMayCloseTheChannel) {
  LoopThread t;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::unique_ptr<TcpChannel> channel;
  rtc::Event wrote(false, false);
  t.sync([&] {
    channel.reset(new TcpChannel(&t.loop, fds[0], false, true, false));
    channel->SetWriteCallback([&] {
      channel->DisableAllEvent();
      channel->Close();
      channel.reset();
      wrote.Set();
    });
    channel->AttachToLoop();
  });
  ASSERT_TRUE(wrote.Wait(5000));
  t.sync([&] { EXPECT_EQ(channel, nullptr); });
  // Not owned: still open.
  EXPECT_EQ(write(fds[0], "z", 1), 1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
