// Where the send-side controller runs its work: posting in order, delayed posting, and asking
// whether the caller runs there. The facade runs it on an rtc::TaskQueue; simulations run it on
// simulated time.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtc/task_queue.h"

namespace webrtc {
namespace cc {

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void PostTask(std::function<void()> task) = 0;
  virtual void PostDelayedTask(std::function<void()> task, int64_t delay_ms) = 0;
  virtual bool IsCurrent() const = 0;
};

class TaskQueueRunner : public TaskRunner {
 public:
  explicit TaskQueueRunner(rtc::TaskQueue* queue) : queue_(queue) {}
  void PostTask(std::function<void()> task) override { queue_->PostTask(std::move(task)); }
  void PostDelayedTask(std::function<void()> task, int64_t delay_ms) override {
    queue_->PostDelayedTask(std::move(task), static_cast<uint32_t>(delay_ms < 0 ? 0 : delay_ms));
  }
  bool IsCurrent() const override { return queue_->IsCurrent(); }

 private:
  rtc::TaskQueue* const queue_;
};

}  // namespace cc
}  // namespace webrtc
