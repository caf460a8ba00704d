// Timer thread of a call controller and its reference-counted timed jobs. A job is bound to one
// member of its owner; it runs once after a delay or periodically after a first delay. Jobs are
// added and removed from any thread through a queue of actions that only the worker applies,
// between job passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/ref_count.h"
#include "rora/ycommon/thread.h"
#include "rora/ycommon/timers.h"

namespace rora {

class JobEventInterface : public rtc::RefCountInterface {
 public:
  // Runs the job once; returns the remaining-run count.
  virtual int32_t run() = 0;
  virtual bool isAlive() const = 0;
  virtual bool isPeriodic() const = 0;
  // True when due now; always writes the milliseconds to wait.
  virtual bool timeToRun(int& waitMs) = 0;

 protected:
  ~JobEventInterface() override = default;
};

using JobEventPtr = rtc::scoped_refptr<JobEventInterface>;

template <typename T>
class JobEvent : public JobEventInterface {
 public:
  using Handler = void (T::*)();
  using HandlerWithArg = void (T::*)(int32_t);
  static constexpr int32_t kPeriodic = -10;

  static JobEventPtr oneShot(uint32_t delayMs, Handler handler, T* owner) {
    return JobEventPtr(new rtc::RefCountedObject<JobEvent>(1, 1000, delayMs, handler, nullptr, 0, owner));
  }
  static JobEventPtr oneShotWithArg(uint32_t delayMs, HandlerWithArg handler, int32_t arg, T* owner) {
    return JobEventPtr(new rtc::RefCountedObject<JobEvent>(1, 1000, delayMs, nullptr, handler, arg, owner));
  }
  static JobEventPtr periodic(uint32_t periodMs, uint32_t firstDelayMs, Handler handler, T* owner) {
    return JobEventPtr(
        new rtc::RefCountedObject<JobEvent>(kPeriodic, periodMs, firstDelayMs, handler, nullptr, 0, owner));
  }

  int32_t run() override {
    if (handler_)
      (owner_->*handler_)();
    else if (handlerWithArg_)
      (owner_->*handlerWithArg_)(handlerArg_);
    if (firstRunPending_) {
      if (firstDelay_ > 0) timer_.setInterval(static_cast<int>(period_));
      firstRunPending_ = false;
    }
    if (repeat_ >= 0) --repeat_;
    return repeat_;
  }
  bool isAlive() const override { return isPeriodic() || repeat_ > 0; }
  bool isPeriodic() const override { return repeat_ == kPeriodic; }
  bool timeToRun(int& waitMs) override { return timer_.timeUntilDue(waitMs); }

  JobEvent(int32_t repeat, uint32_t period, uint32_t firstDelay, Handler handler, HandlerWithArg withArg,
           int32_t arg, T* owner)
      : timer_(static_cast<int>(repeat == kPeriodic ? period : 1000)),
        repeat_(repeat),
        period_(period),
        firstDelay_(firstDelay),
        owner_(owner),
        handler_(handler),
        handlerWithArg_(handler ? nullptr : withArg),
        handlerArg_(arg) {
    if (firstDelay_ > 0) {
      timer_.startNow();
      timer_.setInterval(static_cast<int>(firstDelay_));
    }
  }

 private:
  JobTimer timer_;
  int32_t repeat_;
  uint32_t period_;
  uint32_t firstDelay_;
  bool firstRunPending_ = true;
  T* owner_;
  Handler handler_;
  HandlerWithArg handlerWithArg_;
  int32_t handlerArg_;
};

class ScheduleWorker : public Runnable {
 public:
  static constexpr int kMaxWaitMs = 5000;
  static constexpr int kJoinMs = 1000;

  // `joinMs` bounds each wait of stop for the thread.
  explicit ScheduleWorker(int joinMs = kJoinMs);
  // Stops the worker and waits for its thread when it still runs.
  ~ScheduleWorker() override;
  ScheduleWorker(const ScheduleWorker&) = delete;
  ScheduleWorker& operator=(const ScheduleWorker&) = delete;

  // Sets the running flag and starts the thread; throws YException when it cannot be created.
  void start();
  bool isRunning() const { return running_.load(); }  // read by the worker tests
  void schedule(const JobEventPtr& job) { post(job, kAdd); }
  void unschedule(const JobEventPtr& job) { post(job, kRemove); }
  // Drops every job, wakes the loop and waits up to the join bound for the thread.
  void stop();
  // Ends the loop after the pass in progress without waiting for it; for callers that hold a
  // lock the worker's jobs may need. The destructor still waits for the thread.
  void stopAsync();
  // Makes the loop look at its jobs now (after a clock change in tests, for example).
  void wake() { wakeEvent_.Set(); }
  // True on the worker's own thread (a job is running).
  bool runsOnCurrentThread() const { return Thread::current() == &thread_; }
  // Jobs in the list (for diagnostics).
  size_t jobCount() const;  // Test seam: the worker's queue length, read by its tests.

  void run() override;

 private:
  enum Action { kAdd = 1, kRemove = 2 };
  struct PendingAction {
    JobEventPtr job;
    int action;
  };
  void post(const JobEventPtr& job, int action);
  // One bounded join; a failed join is logged and counts as ended (the loop has returned).
  bool joinThread();

  const int joinMs_;
  std::atomic<bool> running_{false};
  Thread thread_;
  rtc::CriticalSection jobsLock_;
  rtc::CriticalSection actionsLock_;
  rtc::Event wakeEvent_{false, false};
  std::vector<JobEventPtr> jobs_;
  std::vector<PendingAction> actions_;
  std::atomic<bool> threadStarted_{false};
};

}  // namespace rora
