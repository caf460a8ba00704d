// Jobs of the call process's application layer: a member function of an owner, run on the owner's
// worker thread, with an optional result slot for a caller that waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace rora_call {

// The result slot of a waiting caller. Either side may go first.
class YJobResult {
 public:
  static constexpr int kRan = 0;
  static constexpr int kDropped = -3;  // released unrun by a stopping worker

  void set(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (set_) return;
    value_ = value;
    set_ = true;
    cv_.notify_all();
  }
  // True when set within timeoutMs; a timeout of 0 waits without limit.
  bool wait(int timeoutMs, int* value) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs > 0) {
      if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) return false;
    } else {
      cv_.wait(lock, [this] { return set_; });
    }
    if (value) *value = value_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
  int value_ = 0;
};

class YJobInterface {
 public:
  virtual void run() = 0;
  virtual void setPromise(std::shared_ptr<YJobResult> result) = 0;
  virtual void setId(int id) = 0;
  virtual int getTimeout() = 0;
  virtual int getId() = 0;
  virtual ~YJobInterface() = default;
  // Completes the result slot of a job that will never run.
  virtual void drop() = 0;
};

template <typename T>
class YJob : public YJobInterface {
 public:
  using Function = std::function<void(T&)>;

  // A member function returning a value may be bound; its value is ignored.
  template <typename F>
  YJob(F function, T* owner, int waitLimitMs)
      : owner_(owner), function_([function](T& t) { (void)std::invoke(function, t); }), timeout_(waitLimitMs) {}

  void run() override {
    if (owner_ && function_) function_(*owner_);
    std::shared_ptr<YJobResult> result = takeResult();
    if (result) result->set(YJobResult::kRan);
  }
  void setPromise(std::shared_ptr<YJobResult> result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
  }
  void setId(int id) override { id_ = id; }
  int getTimeout() override { return timeout_; }
  int getId() override { return id_; }
  void drop() override {
    std::shared_ptr<YJobResult> result = takeResult();
    if (result) result->set(YJobResult::kDropped);
  }

 private:
  std::shared_ptr<YJobResult> takeResult() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(result_);
  }

  T* owner_;
  Function function_;
  std::mutex mutex_;
  std::shared_ptr<YJobResult> result_;
  int timeout_;
  int id_ = -1;
};

template <typename T, typename F>
std::shared_ptr<YJobInterface> makeJob(F function, T* owner, int waitLimitMs = 0) {
  return std::make_shared<YJob<T>>(function, owner, waitLimitMs);
}

}  // namespace rora_call
