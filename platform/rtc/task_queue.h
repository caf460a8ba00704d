// The kit's task queue: tasks run one at a time, in posting order, on the queue's own thread.
// Destroying the queue ends its thread after the running task and discards the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/rtc/queued_task.h"

namespace rtc {

class TaskQueue {
 public:
  enum class Priority { NORMAL = 0, HIGH, LOW };

  explicit TaskQueue(const char* queue_name, Priority priority = Priority::NORMAL);
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Whether the calling thread is this queue's.
  bool IsCurrent() const;

  void PostTask(std::unique_ptr<QueuedTask> task);
  void PostDelayedTask(std::unique_ptr<QueuedTask> task, uint32_t milliseconds);

  template <class Closure, typename std::enable_if<!std::is_convertible<Closure, std::unique_ptr<QueuedTask>>::value>::type* = nullptr>
  void PostTask(Closure&& closure) {
    PostTask(NewClosure(std::forward<Closure>(closure)));
  }
  template <class Closure, typename std::enable_if<!std::is_convertible<Closure, std::unique_ptr<QueuedTask>>::value>::type* = nullptr>
  void PostDelayedTask(Closure&& closure, uint32_t milliseconds) {
    PostDelayedTask(NewClosure(std::forward<Closure>(closure)), milliseconds);
  }

 private:
  class Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace rtc
