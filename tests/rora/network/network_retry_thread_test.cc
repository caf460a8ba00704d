/*
 * Checks how NetworkRetryThread queues datagrams, offers them to a callback and counts them as
 * resent or dropped. The work happens on the retry thread, so most tests set a callback, enqueue,
 * start, poll the counters until the outcome is known, and stop before comparing results.
 * ScriptedCallback decides by attempt number whether a retry succeeds, and its recorded times show
 * the spacing. Other tests cover the queue limit, expiry under a fake clock, and stopping or
 * destroying the object while it is busy.
 */
#include "rora/network/network_retry_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/ycommon/clock.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::msSince;
using testing_support::waitUntil;
using Clock = std::chrono::steady_clock;

// The time is stored before answer_ is asked, so the first call passes 1; the number runs on
// across datagrams. The mutex stays locked while answer_ runs, so attempts() and times() block for
// as long as a slow answer takes.
class ScriptedCallback : public NetworkRetryThread::NetworkRetryThreadCb {
 public:
  explicit ScriptedCallback(std::function<bool(int attempt)> answer) : answer_(std::move(answer)) {}
  bool onRetry(NetworkRetryThread::NetworkRetryData& data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(Clock::now());
    lengths_.push_back(data.length);
    return answer_(static_cast<int>(times_.size()));
  }
  int attempts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(times_.size());
  }
  std::vector<Clock::time_point> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  std::function<bool(int)> answer_;
  std::mutex mutex_;
  std::vector<Clock::time_point> times_;
  std::vector<int> lengths_;
};

const uint8_t kDatagram[20] = {0x80, 1, 2, 3};

struct Totals {
  int64_t queued, resent, dropped;
};
Totals totals(const NetworkRetryThread& t) {
  Totals x{};
  t.counters(x.queued, x.resent, x.dropped);
  return x;
}

TEST(NetworkRetryThreadTest, QueueHoldsAtMostLimitPlusOne) {
  NetworkRetryThread t;
  t.setParams(100, 1000);
  for (int i = 0; i < 105; ++i) t.enqueue(kDatagram, sizeof(kDatagram), 0, "", 0);
  // The thread is never started, so only the limit removes anything: 105 enqueued less 4 dropped
  // leaves 101. The queued counter includes the datagrams that were dropped.
  EXPECT_EQ(t.queueLength(), 101);
  Totals x = totals(t);
  EXPECT_EQ(x.queued, 105);
  EXPECT_EQ(x.dropped, 4);
}

TEST(NetworkRetryThreadTest, LimitZeroIsUnbounded) {
  NetworkRetryThread t;
  t.setParams(0, 1000);
  for (int i = 0; i < 1000; ++i) t.enqueue(kDatagram, sizeof(kDatagram), 0, "", 0);
  EXPECT_EQ(t.queueLength(), 1000);
  EXPECT_EQ(totals(t).dropped, 0);
  t.clear();
  EXPECT_EQ(t.queueLength(), 0);
}

TEST(NetworkRetryThreadTest, OversizedDatagramIsKeptWithoutData) {
  NetworkRetryThread t;
  std::vector<uint8_t> big(1501, 1);
  // Starts at -1 so that a callback given length 0 can be told from no callback at all.
  std::atomic<int> seenLength{-1};
  // A local class cannot capture the test's variables as a lambda can, so the result leaves
  // through a reference.
  class Probe : public NetworkRetryThread::NetworkRetryThreadCb {
   public:
    explicit Probe(std::atomic<int>& l) : l_(l) {}
    bool onRetry(NetworkRetryThread::NetworkRetryData& d) override {
      l_ = d.length;
      return true;
    }
    std::atomic<int>& l_;
  } probe(seenLength);
  t.setCallback(&probe);
  t.enqueue(big.data(), 1501, 0, "h", 1);
  t.start();
  ASSERT_TRUE(waitUntil([&] { return seenLength.load() >= 0; }, 2000));
  EXPECT_EQ(seenLength.load(), 0);
  t.stop();
}

TEST(NetworkRetryThreadTest, ExpiredDatagramIsDroppedWithoutAttempt) {
  rtc::ScopedFakeClock clock;
  resetClockBase();
  clock.AdvanceTimeMillis(1000);
  NetworkRetryThread t;
  t.setParams(100, 1000);
  ScriptedCallback cb([](int) { return true; });
  t.setCallback(&cb);
  t.enqueue(kDatagram, sizeof(kDatagram), 0, "", 0);
  // Time moves only when the test advances it, so the datagram is exactly 1000 ms old when the
  // thread starts, and an age equal to the retry time already counts as expired. Starting the
  // thread before this step would let it pick up the datagram while still fresh.
  clock.AdvanceTimeMillis(1000);  // exactly the retry time
  t.start();
  ASSERT_TRUE(waitUntil([&] { return totals(t).dropped == 1; }, 2000));
  t.stop();
  EXPECT_EQ(cb.attempts(), 0);
  EXPECT_EQ(totals(t).resent, 0);
}

struct AttemptCase {
  const char* name;
  std::function<bool(int)> answer;
  int attempts;
  int64_t resent;
  int64_t dropped;
};

// A datagram gets at most four attempts: success at the fourth still counts as resent, and a
// fourth failure drops it. Each case has its own thread and callback, so counters and attempt
// numbers begin afresh.
TEST(NetworkRetryThreadTest, AttemptsPerDatagram) {
  const std::vector<AttemptCase> cases = {
      {"succeeds at once", [](int) { return true; }, 1, 1, 0},
      {"succeeds at the fourth attempt", [](int n) { return n == 4; }, 4, 1, 0},
      {"always fails", [](int) { return false; }, 4, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkRetryThread t;
    ScriptedCallback cb(c.answer);
    t.setCallback(&cb);
    t.start();
    t.enqueue(kDatagram, sizeof(kDatagram), 0, "", 0);
    // Only one datagram is enqueued, so the sum reaches 1 when its fate is settled, whichever way
    // it went.
    ASSERT_TRUE(waitUntil([&] { return totals(t).resent + totals(t).dropped == 1; }, 2000));
    t.stop();
    EXPECT_EQ(cb.attempts(), c.attempts);
    EXPECT_EQ(totals(t).resent, c.resent);
    EXPECT_EQ(totals(t).dropped, c.dropped);
    auto times = cb.times();
    for (size_t i = 1; i < times.size(); ++i) {
      auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
      // duration_cast cuts off fractions, so a gap of 9.9 ms is seen as 9.
      EXPECT_GE(gap, 9) << "attempts are about 10 ms apart";
      EXPECT_LT(gap, 200);
    }
  }
}

TEST(NetworkRetryThreadTest, QueueIsSentInOrder) {
  NetworkRetryThread t;
  std::mutex m;
  std::vector<uint8_t> order;
  class Recorder : public NetworkRetryThread::NetworkRetryThreadCb {
   public:
    Recorder(std::mutex& m, std::vector<uint8_t>& o) : m_(m), o_(o) {}
    bool onRetry(NetworkRetryThread::NetworkRetryData& d) override {
      std::lock_guard<std::mutex> lock(m_);
      o_.push_back(d.data[0]);
      return true;
    }
    std::mutex& m_;
    std::vector<uint8_t>& o_;
  } recorder(m, order);
  t.setCallback(&recorder);
  // Passes the address of the loop variable, which changes on the next pass. The order can only
  // come out right if enqueue() copies the bytes.
  for (uint8_t i = 0; i < 50; ++i) t.enqueue(&i, 1, 0, "", 0);
  t.start();
  ASSERT_TRUE(waitUntil([&] { return totals(t).resent == 50; }, 3000));
  t.stop();
  std::lock_guard<std::mutex> lock(m);
  for (uint8_t i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(NetworkRetryThreadTest, StopReturnsPromptlyWithALongQueue) {
  NetworkRetryThread t;
  // No queue limit and a retry time of 60 s, so neither can shorten the queue. Failing datagrams
  // take four attempts about 10 ms apart, so 500 of them would need some 15 s; stop() has to
  // abandon the rest.
  t.setParams(0, 60000);
  ScriptedCallback cb([](int) { return false; });
  t.setCallback(&cb);
  for (int i = 0; i < 500; ++i) t.enqueue(kDatagram, sizeof(kDatagram), 0, "", 0);
  t.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto begin = Clock::now();
  t.stop();
  auto took = msSince(begin);
  EXPECT_LT(took, 700);
  EXPECT_FALSE(t.isRunning());
}

TEST(NetworkRetryThreadTest, StartAndStopAreIdempotent) {
  NetworkRetryThread t;
  // Stopping a thread that was never started must return as well.
  t.stop();
  t.start();
  t.start();
  EXPECT_TRUE(t.isRunning());
  t.stop();
  t.stop();
  EXPECT_FALSE(t.isRunning());
}

// A retry that takes longer than the stop's wait (a send held up on a busy host) keeps the thread
// past the stop; destroying the retry thread then waits for it rather than leave it running on a
// freed object.
TEST(NetworkRetryThreadTest, DestructionWaitsForARetryInProgress) {
  std::atomic<bool> inRetry{false};
  std::atomic<bool> retryReturned{false};
  ScriptedCallback cb([&](int) {
    inRetry = true;
    // Outlasts the stop's wait by 400 ms, so the destructor has to wait beyond it to see the retry
    // return.
    std::this_thread::sleep_for(std::chrono::milliseconds(NetworkRetryThread::kStopWaitMs + 400));
    retryReturned = true;
    return true;
  });
  // Kept in storage that outlives the object, so a thread left running touches no freed memory.
  alignas(NetworkRetryThread) static unsigned char storage[sizeof(NetworkRetryThread)];
  // Placement new into static storage means that the test runs the destructor itself and no delete
  // follows.
  auto* t = new (storage) NetworkRetryThread();
  t->setCallback(&cb);
  t->start();
  t->enqueue(kDatagram, sizeof(kDatagram), 0, "", 0);
  ASSERT_TRUE(waitUntil([&] { return inRetry.load(); }, 3000));
  t->~NetworkRetryThread();
  // Read right after the destructor, before the extra sleep, so that a retry ending later is not
  // taken for one that was waited for. The sleep also keeps cb and the flags alive for a thread
  // still using them.
  const bool waited = retryReturned.load();
  if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // let the stray thread end
  EXPECT_TRUE(waited) << "the destructor returned while its thread was still retrying";
}

}  // namespace
}  // namespace rora
