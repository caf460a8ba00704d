/*
 * Runs posted jobs one after another on a single thread and lets callers wait for the outcome.
 * Jobs go through queue_ under mutex_; loop() takes the front one and runs it with the lock
 * released, so a running job can post more. Jobs posted while the worker is not running stay
 * queued until start() or the destructor.
 */
#include "orlix_call_process/source/ycall/common/yworkerthread.h"

namespace rora_call {

YWorkerThread::~YWorkerThread() {
  stop();
  std::deque<std::shared_ptr<YJobInterface>> left;
  {
    // stop() returns early when the worker is not running, so jobs may still be queued here; they
    // are dropped so that none is destroyed without its drop() call.
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(queue_);
  }
  dropQueued(&left);
}

void YWorkerThread::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return;
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::thread([this] { loop(); });
}

void YWorkerThread::stop() {
  std::deque<std::shared_ptr<YJobInterface>> dropped;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    running_ = false;
    dropped.swap(queue_);
    thread.swap(thread_);
    cv_.notify_all();
  }
  // Dropping and joining happen outside mutex_: loop() needs that lock to leave its wait, and a
  // join under it would deadlock.
  dropQueued(&dropped);
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();  // a job stopping its own worker: the loop ends after it
    else
      thread.join();
  }
}

void YWorkerThread::dropQueued(std::deque<std::shared_ptr<YJobInterface>>* jobs) {
  for (auto& job : *jobs) job->drop();
  jobs->clear();
}

int YWorkerThread::post(const std::shared_ptr<YJobInterface>& job) {
  if (!job) return kEmptyJob;
  std::lock_guard<std::mutex> lock(mutex_);
  job->setId(nextId_.fetch_add(1));
  queue_.push_back(job);
  if (idle_) cv_.notify_one();
  return job->getId();
}

int YWorkerThread::postAndWait(const std::shared_ptr<YJobInterface>& job) {
  return waitFor(job, postForWait(job));
}

std::shared_ptr<YJobResult> YWorkerThread::postForWait(const std::shared_ptr<YJobInterface>& job) {
  if (!job) return nullptr;
  auto result = std::make_shared<YJobResult>();
  // The promise is attached before posting because the worker may run the job before post()
  // returns.
  job->setPromise(result);
  post(job);
  return result;
}

int YWorkerThread::waitFor(const std::shared_ptr<YJobInterface>& job, const std::shared_ptr<YJobResult>& result) {
  if (!job || !result) return kEmptyJob;
  int value = YJobResult::kRan;
  if (!result->wait(job->getTimeout(), &value)) return kTimedOut;
  return value == YJobResult::kRan ? kRan : kTimedOut;
}

void YWorkerThread::loop() {
  threadId_ = std::this_thread::get_id();
  while (running_) {
    std::shared_ptr<YJobInterface> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (running_ && queue_.empty()) {
        // idle_ changes only under mutex_, so post() either sees a waiting worker and notifies it,
        // or the worker sees the new job before waiting.
        idle_ = true;
        cv_.wait(lock);
        idle_ = false;
      }
      if (!running_) break;
      job = queue_.front();
      queue_.pop_front();
    }
    job->run();
  }
  threadId_ = std::thread::id();
}

}  // namespace rora_call
