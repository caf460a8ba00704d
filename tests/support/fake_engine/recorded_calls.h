// The call record the fake engine peers share: each operation becomes one line of text.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class RecordedCalls {
 public:
  std::atomic<int> jobDelayMs{0};  // each operation takes this long

  // While held, every operation waits (on the caller's thread) until release().
  void hold() {
    std::lock_guard<std::mutex> lock(gateMutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(gateMutex_);
      held_ = false;
    }
    gate_.notify_all();
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::thread::id threadOfLastCall() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastThread_;
  }

 protected:
  static std::string n(int v) { return std::to_string(v); }
  void add(std::string line) {
    {
      std::unique_lock<std::mutex> lock(gateMutex_);
      gate_.wait(lock, [this] { return !held_; });
    }
    if (jobDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(jobDelayMs.load()));
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(line));
    lastThread_ = std::this_thread::get_id();
  }

 private:
  std::mutex mutex_;
  std::mutex gateMutex_;
  std::condition_variable gate_;
  bool held_ = false;
  std::vector<std::string> calls_;
  std::thread::id lastThread_;
};

}  // namespace testing_support
