// Periodic timer: calls its callback at once and then after every period until stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace rora_call {

class YScheduleThread {
 public:
  YScheduleThread() = default;
  ~YScheduleThread();
  YScheduleThread(const YScheduleThread&) = delete;
  YScheduleThread& operator=(const YScheduleThread&) = delete;

  // A period below 1 ms is taken as 1 ms, so a loop never spins. Restarting a running timer
  // stops it and waits for its loop first (not from inside its own callback).
  void start(int periodMs, std::function<void()> callback);
  void stop();
  // Waits for the loop to end after stop(); from inside its own callback the loop is left to end alone.
  void join();
  // Read by tests: whether the loop runs, and its period.
  bool running() const { return running_; }
  int64_t period() const { return period_; }

 private:
  std::function<void()> callback_;
  std::atomic<int64_t> period_{0};
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopSignal_ = false;
  std::thread loop_;
};

}  // namespace rora_call
