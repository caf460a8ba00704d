// The call record the fake engine peers share: each operation becomes one line of text.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class RecordedCalls {
 public:
  std::atomic<int> jobDelayMs{0};  // each operation takes this long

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
    if (jobDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(jobDelayMs.load()));
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(line));
    lastThread_ = std::this_thread::get_id();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::thread::id lastThread_;
};

}  // namespace testing_support
