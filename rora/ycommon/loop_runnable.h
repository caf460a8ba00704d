// A named runnable that calls one loop step over and over until it is stopped, logging its
// start and any exception that ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/rtc/event.h"
#include "rora/ycommon/thread.h"

namespace rora {

class LoopRunnable : public Runnable {
 public:
  explicit LoopRunnable(const std::string& name);
  ~LoopRunnable() override;

  void run() override;
  // One loop step, supplied by the subclass.
  virtual void loop() = 0;

  // Sets the stop flag (read between steps); with `wake`, also ends a sleep in waitFor.
  void stop(bool wake);
  // Ends a sleep in waitFor; false when nobody sleeps.
  bool wakeUp();
  // Sleeps at most `milliseconds` between steps; true when woken, false on time-out or when
  // another thread already sleeps.
  bool waitFor(int milliseconds);
  // Back to the created state (flags and count 0), then sets the wake-up event.
  void reset();

  bool isRunning() const { return running_.load() == 1; }
  bool isWaiting() const { return waiting_.load() == 1; }
  bool isStopped() const { return stop_.load() == 1; }
  const std::string& name() const { return name_; }
  int loopCount() const { return loopCount_.load(); }

 private:
  rtc::Event wakeEvent_{false, false};
  const std::string name_;
  std::atomic<int32_t> stop_{0};
  std::atomic<int32_t> running_{0};
  std::atomic<int32_t> waiting_{0};
  std::atomic<int32_t> loopCount_{0};
};

}  // namespace rora
