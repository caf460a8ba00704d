// The engine's periodic worker: runs its owner's step on its own thread, paced to an interval
// (the step's own time counted), until stopped. Stopping wakes any wait at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/rtc/event.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/clock.h"
#include "rora/ycommon/thread.h"

namespace rora {

template <class Owner>
class ActiveWorker : public Runnable {
 public:
  // The step may set an extra wait in milliseconds.
  using Step = void (Owner::*)(int32_t* extraWaitMs);

  ActiveWorker(std::string name, uint32_t intervalMs, Owner* owner, Step step)
      : name_(std::move(name)), interval_(intervalMs), owner_(owner), step_(step) {}
  ~ActiveWorker() override { stop(-1); }
  ActiveWorker(const ActiveWorker&) = delete;
  ActiveWorker& operator=(const ActiveWorker&) = delete;

  const std::string& name() const { return name_; }
  uint32_t interval() const { return interval_.load(); }
  void setInterval(uint32_t ms) { interval_ = ms; }
  bool isRunning() const { return running_.get() != 0 && thread_.isRunning(); }

  // Starts the thread when it is not running.
  void start() {
    if (isRunning()) return;
    if (thread_.isRunning()) thread_.join();  // a previous run that is still ending
    running_.set(1);
    thread_.setName(name_);
    thread_.start(*this);
  }

  // Ends the loop and waits up to `joinMs` (no limit when negative) for the thread; a time-out is
  // not an error (the next stop or the destructor waits again).
  void stop(int joinMs = 1000) {
    running_.set(0);
    wake_.Set();
    if (joinMs < 0) {
      if (thread_.isRunning()) thread_.join();
    } else {
      thread_.tryJoin(joinMs);
    }
  }

  void run() override {
    while (running_.get()) {
      int32_t extraWait = 0;
      const int64_t before = currentTimeMs();
      (owner_->*step_)(&extraWait);
      const int64_t took = currentTimeMs() - before;
      const uint32_t interval = interval_.load();
      if (!running_.get()) break;
      if (interval != 0 && took >= 0 && took < interval) wake_.Wait(static_cast<int>(interval - took));
      if (extraWait > 0 && running_.get()) wake_.Wait(extraWait);
    }
  }

 private:
  const std::string name_;
  std::atomic<uint32_t> interval_;
  AtomicFlag running_;
  Owner* const owner_;
  const Step step_;
  Thread thread_;
  rtc::Event wake_{false, false};
};

}  // namespace rora
