// Named item queues drained by loop threads: each item carries a data record and an integer,
// and the owner's member handler is called with them on a loop thread, in arrival order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/rtc/platform_thread.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/rtc_log.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/loop_runnable.h"
#include "rora/ycommon/notification_queue.h"
#include "rora/ycommon/thread.h"

namespace rora {

// The work item of a QueuingManager.
template <class Data>
class WorkItem : public Notification {
 public:
  WorkItem(Data d, int e) : data(std::move(d)), extra(e) {}
  Data data;
  int extra;
};

// Loop runnable whose step is a member of its target (shared, so a thread that outlives a
// timed-out stop keeps what it uses).
template <class T>
class LoopRunnableAdapter : public LoopRunnable {
 public:
  using Step = void (T::*)();
  LoopRunnableAdapter(const std::string& name, std::shared_ptr<T> target, Step step)
      : LoopRunnable(name), target_(std::move(target)), step_(step) {}
  void loop() override { ((*target_).*step_)(); }

 private:
  std::shared_ptr<T> target_;
  Step step_;
};

template <class Owner, class Data>
class QueuingManager {
 public:
  using Handler = void (Owner::*)(Data& data, int extra);
  using DataHandler = void (Owner::*)(Data& data);

  // capacity: 0 takes nothing, a positive value takes nothing while that many items are queued,
  // a negative value means no limit.
  QueuingManager(const std::string& name, Owner* owner, Handler handler, int threadCount, int64_t capacity)
      : QueuingManager(name, threadCount, capacity,
                       [owner, handler](Data& d, int e) { (owner->*handler)(d, e); }) {}
  QueuingManager(const std::string& name, Owner* owner, DataHandler handler, int threadCount, int64_t capacity)
      : QueuingManager(name, threadCount, capacity, [owner, handler](Data& d, int) { (owner->*handler)(d); }) {}

  // Stops with 5000 ms, then waits for any thread still in a handler: none outlives the queue.
  ~QueuingManager() {
    stop(5000);
    for (auto& t : lingering_) {
      while (!joinedWithin(*t.first, 10)) core_->queue.wakeUpAll();
    }
  }
  QueuingManager(const QueuingManager&) = delete;
  QueuingManager& operator=(const QueuingManager&) = delete;

  // The priority the loop threads take as they start (normal unless set before start()).
  void setThreadPriority(rtc::ThreadPriority priority) { core_->priority = priority; }

  // Creates and starts the loop threads; true when threads exist.
  bool start() {
    if (!threads_.empty()) return true;
    for (int i = 0; i < threadCount_; ++i) {
      auto adapter = std::make_unique<LoopRunnableAdapter<Core>>(name_ + "_notify_worker", core_, &Core::step);
      auto thread = std::make_unique<Thread>();
      try {
        thread->start(*adapter);
      } catch (const YException& e) {
        RORA_LOG_ERROR("QueuingManager %s: %s", name_.c_str(), e.what());
        break;
      }
      adapters_.push_back(std::move(adapter));
      threads_.push_back(std::move(thread));
    }
    started_ = !threads_.empty();
    return started_;
  }

  // True when the item was taken (handed to a waiting loop thread or queued).
  bool enqueue(Data data, int extra = 0) {
    if (capacity_ == 0) return false;
    if (capacity_ > 0 && core_->queue.size() >= capacity_) return false;
    core_->queue.enqueueNotification(rtc::make_ref_counted<WorkItem<Data>>(std::move(data), extra));
    core_->enqueued.increment();
    return true;
  }
  // As enqueue, but a waiting loop thread is woken only by wakeHeld (or the next enqueue): a
  // producer handing on a burst wakes the loop once.
  bool enqueueHeld(Data data, int extra = 0) {
    if (capacity_ == 0) return false;
    if (capacity_ > 0 && core_->queue.size() >= capacity_) return false;
    core_->queue.enqueueHeld(rtc::make_ref_counted<WorkItem<Data>>(std::move(data), extra));
    core_->enqueued.increment();
    return true;
  }
  void wakeHeld() { core_->queue.wakeHeld(); }

  // Stops every loop, wakes the waiters and joins each thread for at most `milliseconds`, then
  // deletes the threads; a thread still in a handler is kept until the destructor joins it.
  // Queued items stay (clear them with queue().clear()).
  void stop(int milliseconds) {
    started_ = false;
    for (auto& adapter : adapters_) adapter->stop();
    core_->queue.wakeUpAll();
    const int64_t deadline = rtc::SystemTimeNanos() / 1000000 + (milliseconds > 0 ? milliseconds : 0);
    for (size_t i = 0; i < threads_.size(); ++i) {
      bool joined = false;
      for (;;) {
        // A loop thread that checked its stop flag just before the stop may enter its wait
        // after the first wake-up; wake again while waiting for it.
        core_->queue.wakeUpAll();
        const int64_t left = deadline - rtc::SystemTimeNanos() / 1000000;
        try {
          joined = threads_[i]->tryJoin(static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, 10))));
        } catch (const YException& e) {
          RORA_LOG_ERROR("QueuingManager %s: %s", name_.c_str(), e.what());
          break;
        }
        if (joined || left <= 0) break;
      }
      if (!joined) {
        RORA_LOG_ERROR("QueuingManager %s: worker thread did not stop within %d ms", name_.c_str(), milliseconds);
        lingering_.emplace_back(std::move(threads_[i]), std::move(adapters_[i]));
      }
    }
    threads_.clear();
    adapters_.clear();
  }

  NotificationQueue& queue() { return core_->queue; }
  const std::string& name() const { return name_; }
  // Safe from any thread, while the owner starts or stops the queue.
  bool isStarted() const { return started_; }
  int64_t enqueuedCount() const { return core_->enqueued.get(); }
  int64_t processedCount() const { return core_->processed.get(); }  // Read by tests: all items handled
  int64_t inProgressCount() const { return core_->inProgress.get(); }

 private:
  struct Core {
    NotificationQueue queue;
    std::function<void(Data&, int)> handler;
    AtomicInt64 enqueued;
    AtomicInt64 processed;
    AtomicInt64 inProgress;
    std::atomic<rtc::ThreadPriority> priority{rtc::kNormalPriority};
    std::string name;

    void step() {
      thread_local const Core* prioritized = nullptr;
      if (prioritized != this) {
        prioritized = this;
        if (priority.load() != rtc::kNormalPriority) rtc::SetCurrentThreadPriority(priority.load(), name);
      }
      NotificationPtr item = queue.waitDequeueNotification();
      if (!item) return;  // woken without an item
      // enqueue's items have one exact type: comparing it spares the hierarchy walk per item.
      Notification& taken = *item;
      auto* work = typeid(taken) == typeid(rtc::RefCountedObject<WorkItem<Data>>)
                       ? static_cast<WorkItem<Data>*>(item.get())
                       : dynamic_cast<WorkItem<Data>*>(item.get());
      if (!work) {
        RORA_LOG_ERROR("QueuingManager: dropped a foreign item %s", item->name().c_str());
        return;
      }
      processed.increment();
      inProgress.increment();
      handler(work->data, work->extra);
      inProgress.decrement();
    }
  };

  static bool joinedWithin(Thread& thread, int milliseconds) {
    try {
      return thread.tryJoin(milliseconds);
    } catch (const YException&) {
      return true;  // nothing left to join
    }
  }

  QueuingManager(const std::string& name, int threadCount, int64_t capacity, std::function<void(Data&, int)> handler)
      : name_(name), threadCount_(threadCount), capacity_(capacity), core_(std::make_shared<Core>()) {
    core_->handler = std::move(handler);
    core_->name = name;
  }

  const std::string name_;
  const int threadCount_;
  const int64_t capacity_;
  std::shared_ptr<Core> core_;
  std::vector<std::unique_ptr<LoopRunnableAdapter<Core>>> adapters_;
  std::vector<std::unique_ptr<Thread>> threads_;  // made by start, called by the queue's owner
  std::atomic<bool> started_{false};
  // Threads that were still running at the end of a stop, with their loops.
  std::vector<std::pair<std::unique_ptr<Thread>, std::unique_ptr<LoopRunnableAdapter<Core>>>> lingering_;
};

}  // namespace rora
