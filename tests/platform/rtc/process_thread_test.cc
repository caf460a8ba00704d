/*
 * Checks when a process thread calls its modules and what registering, waking and stopping
 * guarantee. The thread asks a module how long until it is due, runs Process when that time has
 * come, and tells the module when it is attached or detached. PeriodicModule counts these calls in
 * atomics, which the test thread polls with waitUntil. Some tests drive time with a fake clock and
 * others use real time with an interval of 0 or a few milliseconds.
 */
#include "platform/rtc/process_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "platform/rtc/event.h"
#include "platform/rtc/time_utils.h"
#include "tests/support/wait_until.h"

namespace {

using testing_support::waitUntil;

// Due every `interval` ms of the kit clock (driven by a fake clock in these tests).
class PeriodicModule : public webrtc::Module {
 public:
  explicit PeriodicModule(int64_t interval) : interval_(interval), last_(rtc::TimeMillis()) {}
  // Zero or less means due now: with an interval of 10, a last run at 100 and a clock at 107 the
  // answer is 3, and from 110 on the module is due.
  int64_t TimeUntilNextProcess() override {
    asked.fetch_add(1);
    return last_.load() + interval_ - rtc::TimeMillis();
  }
  void Process() override {
    // Set before the hook runs, so the next due time counts from the start of this run, however
    // long the hook takes. With an interval of 0 the module is due again at once.
    last_ = rtc::TimeMillis();
    processed.fetch_add(1);
    if (onProcess) onProcess();
  }
  void ProcessThreadAttached(webrtc::ProcessThread* thread) override { attached = thread; }

  std::atomic<int> processed{0};
  std::atomic<int> asked{0};
  std::atomic<webrtc::ProcessThread*> attached{nullptr};
  // A plain function object read on the process thread, so it must be set before the module is
  // registered with a running thread or the thread is started.
  std::function<void()> onProcess;

 private:
  const int64_t interval_;
  std::atomic<int64_t> last_;
};

TEST(ProcessThreadTest, ProcessesEachModuleWhenDue) {
  rtc::ScopedFakeClock clock;
  auto thread = webrtc::ProcessThread::Create("CongestionControllerProcessThread");
  PeriodicModule fast(10), slow(100);
  thread->RegisterModule(&fast);
  thread->RegisterModule(&slow);
  EXPECT_EQ(fast.attached.load(), nullptr);  // attached when the thread starts
  thread->Start();
  EXPECT_EQ(fast.attached.load(), thread.get());
  ASSERT_TRUE(waitUntil([&] { return fast.asked.load() > 0 && slow.asked.load() > 0; }));
  // Real time passes here to give a wrong call the chance to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fast.processed.load(), 0);  // the fake clock has not moved
  EXPECT_EQ(slow.processed.load(), 0);

  for (int step = 1; step <= 10; ++step) {
    clock.AdvanceTimeMillis(10);
    // The wake-up makes the thread ask for due times again after the fake clock has moved.
    thread->WakeUp(&fast);
    thread->WakeUp(&slow);
    // Waiting for the run before the next advance keeps the count exact: two advances ahead of one
    // run would merge into a single Process, since last_ jumps to the current time.
    ASSERT_TRUE(waitUntil([&] { return fast.processed.load() == step; })) << step;
  }
  // Ten steps of 10 ms add up to 100 ms, which is exactly one interval of the slow module.
  ASSERT_TRUE(waitUntil([&] { return slow.processed.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fast.processed.load(), 10);
  EXPECT_EQ(slow.processed.load(), 1);
  thread->Stop();
  EXPECT_EQ(fast.attached.load(), nullptr);
  thread->DeRegisterModule(&fast);
  thread->DeRegisterModule(&slow);
}

TEST(ProcessThreadTest, ModuleDueAtOnceIsProcessedWithRealTime) {
  auto thread = webrtc::ProcessThread::Create("PacerThread");
  PeriodicModule m(5);
  thread->Start();
  // Registering with a thread that already runs attaches the module before the call returns.
  thread->RegisterModule(&m);
  EXPECT_EQ(m.attached.load(), thread.get());
  ASSERT_TRUE(waitUntil([&] { return m.processed.load() >= 5; }));
  thread->DeRegisterModule(&m);
  EXPECT_EQ(m.attached.load(), nullptr);
  int after = m.processed.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(m.processed.load(), after);  // nothing after DeRegisterModule returned
  thread->Stop();
}

TEST(ProcessThreadTest, DeRegisterWaitsForARunningProcess) {
  auto thread = webrtc::ProcessThread::Create("p");
  PeriodicModule m(0);
  rtc::Event inProcess(true, false);
  std::atomic<bool> processing{false};
  std::atomic<bool> overlapped{false};
  m.onProcess = [&] {
    processing = true;
    inProcess.Set();
    // Keeps Process busy long enough for DeRegisterModule to arrive in the middle of it; if that
    // call returned early, processing would still be true.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    processing = false;
  };
  thread->RegisterModule(&m);
  thread->Start();
  ASSERT_TRUE(inProcess.Wait(5000));
  thread->DeRegisterModule(&m);
  if (processing.load()) overlapped = true;
  EXPECT_FALSE(overlapped.load());
  thread->Stop();
}

TEST(ProcessThreadTest, ModuleMayDeRegisterItself) {
  auto thread = webrtc::ProcessThread::Create("p");
  PeriodicModule m(0);
  webrtc::ProcessThread* raw = thread.get();
  // Called on the process thread from inside Process, where waiting for the running Process to end
  // would mean waiting for itself. The interval of 0 would bring a second run at once if the
  // module were still registered.
  m.onProcess = [&] { raw->DeRegisterModule(&m); };
  thread->RegisterModule(&m);
  thread->Start();
  ASSERT_TRUE(waitUntil([&] { return m.processed.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(m.processed.load(), 1);
  thread->Stop();
}

// A module's Process may wait for a lock that the thread asking for a wake-up holds (the packet
// router's, while it hands a module a new REMB): the wake-up returns without waiting for Process.
TEST(ProcessThreadTest, WakeUpReturnsWhileAProcessWaitsForTheWakersLock) {
  auto thread = webrtc::ProcessThread::Create("p");
  PeriodicModule m(0);
  std::mutex routerLock;
  rtc::Event inProcess(true, false);
  m.onProcess = [&] {
    inProcess.Set();
    std::lock_guard<std::mutex> lock(routerLock);
  };
  // Taken before the thread starts, so Process is certain to block on it.
  std::unique_lock<std::mutex> held(routerLock);
  thread->RegisterModule(&m);
  thread->Start();
  ASSERT_TRUE(inProcess.Wait(20000));
  // Runs on another thread so that a blocked wake-up shows as a timeout.
  auto woken = std::async(std::launch::async, [&] { thread->WakeUp(&m); });
  EXPECT_EQ(std::future_status::ready, woken.wait_for(std::chrono::seconds(20)));
  // The running Process needs this lock to finish, so it is freed before anything waits for the
  // wake-up or stops the thread.
  held.unlock();
  woken.wait();
  thread->Stop();
  thread->DeRegisterModule(&m);
}

}  // namespace
