// The record the recording window fakes share: each call one line of text, with the thread it
// ran on. Safe to read from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"

namespace testing_support {

class RecordedWindowCalls {
 public:
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // True when every recorded call ran on `thread`.
  bool allOnThread(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& id : threads_)
      if (id != thread) return false;
    return true;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    threads_.clear();
  }

 protected:
  static std::string n(int v) { return std::to_string(v); }
  static std::string userText(const std::shared_ptr<rora_call::YCallUserInfo>& u) {
    return u ? "user" + n(u->userId) : std::string("null");
  }
  template <class T>
  static std::string ptr(const std::shared_ptr<T>& p) {
    return p ? "set" : "null";
  }
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(line));
    threads_.push_back(std::this_thread::get_id());
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::thread::id> threads_;
};

}  // namespace testing_support
