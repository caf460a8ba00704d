// The base of an owner whose operations become jobs on a worker of its own, with their arguments
// kept in per-operation FIFOs or single fields. An operation stores its arguments and posts its
// job under one lock, so records and jobs stay paired in call order across threads.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "orlix_call_process/source/ycall/common/yworkerthread.h"

namespace rora_call {

template <typename T>
class YJobOwner {
 protected:
  using Job = void (T::*)();

  template <typename V>
  void queue(std::deque<V>& fifo, V value, Job job) {
    std::lock_guard<std::mutex> lock(argsMutex_);
    fifo.push_back(std::move(value));
    worker_.post(makeJob(job, self()));
  }
  // The front record, false when the FIFO is empty.
  template <typename V>
  bool take(std::deque<V>& fifo, V* value) {
    std::lock_guard<std::mutex> lock(argsMutex_);
    if (fifo.empty()) return false;
    *value = std::move(fifo.front());
    fifo.pop_front();
    return true;
  }
  // Runs `store` and posts the job under the lock.
  void post(Job job, const std::function<void()>& store) {
    std::lock_guard<std::mutex> lock(argsMutex_);
    if (store) store();
    worker_.post(makeJob(job, self()));
  }
  // As post, then waits outside the lock: 0 when the job ran, -2 when the limit passed first.
  int postAndWait(Job function, int waitLimitMs, const std::function<void()>& store) {
    auto job = makeJob(function, self(), waitLimitMs);
    std::shared_ptr<YJobResult> result;
    {
      std::lock_guard<std::mutex> lock(argsMutex_);
      if (store) store();
      result = worker_.postForWait(job);
    }
    return YWorkerThread::waitFor(job, result);
  }
  // A copy of single fields, read under the lock.
  template <typename V>
  V read(const V& fields) {
    std::lock_guard<std::mutex> lock(argsMutex_);
    return fields;
  }

  std::mutex argsMutex_;
  YWorkerThread worker_;

 private:
  T* self() { return static_cast<T*>(this); }
};

}  // namespace rora_call
