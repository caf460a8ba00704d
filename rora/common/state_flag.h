#pragma once

#include <mutex>

namespace rora {

// An integer under its own lock, starting at a given value.
class StateFlag {
 public:
  explicit StateFlag(int value = 0) : value_(value) {}
  void set(int value) {
    std::lock_guard<std::mutex> g(lock_);
    value_ = value;
  }
  int get() const {
    std::lock_guard<std::mutex> g(lock_);
    return value_;
  }

 private:
  mutable std::mutex lock_;
  int value_;
};

}  // namespace rora
