// One-shot timer: after the set duration it calls a member function of its owner, unless stopped
// first. Every start is a run of its own with its own token, so a stopped run never fires, even
// when a new run was started right after the stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace rora_call {

template <typename T>
class YTimeout {
 public:
  using Callback = std::function<void(T&)>;

  YTimeout() = default;
  ~YTimeout() {
    std::list<std::shared_ptr<Run>> runs;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed_ = false;
      ++token_;
      runs.swap(runs_);
      cv_.notify_all();
    }
    for (auto& run : runs) finish(run);
  }
  YTimeout(const YTimeout&) = delete;
  YTimeout& operator=(const YTimeout&) = delete;

  void setDuration(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    duration_ = ms;
  }
  // Test seam: whether the time-out runs, read by the session tests.
  bool armed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return armed_;
  }

  template <typename F>
  void start(F callback, T* owner) {
    if (!owner) return;
    std::list<std::shared_ptr<Run>> finished;
    std::lock_guard<std::mutex> lock(mutex_);
    if (armed_) return;
    armed_ = true;
    const uint64_t token = ++token_;
    const int duration = duration_;
    // Runs that have ended are joined here (their threads have nothing left to do).
    for (auto it = runs_.begin(); it != runs_.end();) {
      if ((*it)->done) {
        if ((*it)->thread.joinable()) (*it)->thread.join();
        it = runs_.erase(it);
      } else {
        ++it;
      }
    }
    auto run = std::make_shared<Run>();
    Callback cb = [callback](T& t) { (void)std::invoke(callback, t); };
    run->thread = std::thread([this, run, token, duration, cb, owner] {
      bool fire = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(duration);
        cv_.wait_until(lock, deadline, [&] { return token_ != token || !armed_; });
        fire = token_ == token && armed_;
      }
      if (fire) {
        cb(*owner);
        std::lock_guard<std::mutex> lock(mutex_);
        if (token_ == token) armed_ = false;
      }
      run->done = true;
    });
    runs_.push_back(run);
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    ++token_;
    cv_.notify_all();
  }

 private:
  struct Run {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  static void finish(const std::shared_ptr<Run>& run) {
    if (!run->thread.joinable()) return;
    if (run->thread.get_id() == std::this_thread::get_id())
      run->thread.detach();  // destroyed from its own callback
    else
      run->thread.join();
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool armed_ = false;
  int duration_ = 0;
  uint64_t token_ = 0;
  std::list<std::shared_ptr<Run>> runs_;
};

}  // namespace rora_call
