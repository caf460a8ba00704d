#include "orlix_call_process/source/ycall/common/yschedulethread.h"

#include <chrono>

namespace rora_call {

YScheduleThread::~YScheduleThread() {
  stop();
  join();
}

void YScheduleThread::join() {
  if (!loop_.joinable()) return;
  if (loop_.get_id() == std::this_thread::get_id())
    loop_.detach();
  else
    loop_.join();
}

void YScheduleThread::start(int periodMs, std::function<void()> callback) {
  if (!callback) return;
  stop();
  join();
  period_ = periodMs < 1 ? 1 : periodMs;
  callback_ = std::move(callback);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopSignal_ = false;
  }
  running_ = true;
  loop_ = std::thread([this] {
    const auto period = std::chrono::milliseconds(period_.load());
    callback_();
    std::unique_lock<std::mutex> lock(mutex_);
    // Each wait starts when the last call has returned, so a slow callback never shortens the
    // pause before the next one.
    while (!cv_.wait_for(lock, period, [this] { return stopSignal_; })) {
      lock.unlock();
      callback_();
      lock.lock();
    }
    running_ = false;
  });
}

void YScheduleThread::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_ || stopSignal_) return;
  stopSignal_ = true;
  cv_.notify_all();
}

}  // namespace rora_call
