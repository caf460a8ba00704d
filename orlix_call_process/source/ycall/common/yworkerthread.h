// A worker thread that runs posted jobs one at a time, in posting order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "orlix_call_process/source/ycall/common/yjob.h"

namespace rora_call {

class YWorkerThread {
 public:
  static constexpr int kRan = 0;
  static constexpr int kEmptyJob = -1;
  static constexpr int kTimedOut = -2;  // also: the worker stopped and released the job unrun

  YWorkerThread() = default;
  ~YWorkerThread();
  YWorkerThread(const YWorkerThread&) = delete;
  YWorkerThread& operator=(const YWorkerThread&) = delete;

  void start();
  // Lets the running job complete, releases the queued ones unrun (their waiters are woken) and
  // joins the thread. Never called on the worker's own thread.
  void stop();
  bool onWorkerThread() const { return std::this_thread::get_id() == threadId_.load(); }

  // Sequence id, or -1 for an empty reference.
  int post(const std::shared_ptr<YJobInterface>& job);
  // 0 when the job has run; -2 when its wait limit passed first or it was released unrun; -1 for
  // an empty reference.
  int postAndWait(const std::shared_ptr<YJobInterface>& job);
  // postAndWait in two steps, for callers that post under a lock of their own and wait outside it.
  std::shared_ptr<YJobResult> postForWait(const std::shared_ptr<YJobInterface>& job);
  static int waitFor(const std::shared_ptr<YJobInterface>& job, const std::shared_ptr<YJobResult>& result);

 private:
  void loop();
  void dropQueued(std::deque<std::shared_ptr<YJobInterface>>* jobs);

  std::atomic<bool> running_{false};
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<YJobInterface>> queue_;
  std::atomic<int> nextId_{0};
  bool idle_ = false;
};

}  // namespace rora_call
