// A named runnable that calls one loop step over and over until it is stopped, logging its
// start and any exception that ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "rora/ycommon/thread.h"

namespace rora {

class LoopRunnable : public Runnable {
 public:
  explicit LoopRunnable(const std::string& name);
  ~LoopRunnable() override;

  void run() override;
  // One loop step, supplied by the subclass.
  virtual void loop() = 0;

  // Sets the stop flag, read between steps: a step blocked in its queue is woken by the queue.
  void stop();

  // Read by tests: an exception ends the loop, and the steps that completed.
  bool isRunning() const { return running_.load() == 1; }
  int loopCount() const { return loopCount_.load(); }

 private:
  const std::string name_;
  std::atomic<int32_t> stop_{0};
  std::atomic<int32_t> running_{0};
  std::atomic<int32_t> loopCount_{0};
};

}  // namespace rora
