/*
 * Puts a task queue on top of a Thread of its own: posts are handed to the worker, whose message
 * loop runs them, and a thread-local pointer tells a task which queue it is on.
 */
#include "platform/rtc/task_queue.h"

#include <cstring>
#include <string>

#include "platform/rtc/thread.h"

namespace rtc {
namespace {
thread_local TaskQueue* t_current_queue = nullptr;
}  // namespace

class TaskQueue::Worker : public Thread {
 public:
  explicit Worker(TaskQueue* queue) : queue_(queue) {}
  // Stops here, while this class's Run can still be dispatched, not in the base destructor.
  ~Worker() override { Stop(); }
  void Run() override {
    t_current_queue = queue_;
    ProcessMessages(kForever);
    t_current_queue = nullptr;
  }

 private:
  TaskQueue* const queue_;
};

TaskQueue::TaskQueue(const char* queue_name, Priority) : worker_(std::make_unique<Worker>(this)) {
  worker_->SetName(queue_name ? queue_name : "");
  worker_->Start();
}

TaskQueue::~TaskQueue() { worker_->Stop(); }

bool TaskQueue::IsCurrent() const { return t_current_queue == this; }

void TaskQueue::PostTask(std::unique_ptr<QueuedTask> task) { worker_->PostTask(std::move(task)); }

void TaskQueue::PostDelayedTask(std::unique_ptr<QueuedTask> task, uint32_t milliseconds) {
  worker_->PostDelayedTask(std::move(task), static_cast<int>(milliseconds));
}

}  // namespace rtc
