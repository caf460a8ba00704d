/*
 * Runs posted tasks on one OS thread from an immediate queue and a map of delayed tasks ordered by
 * due time. Posting, quitting and the loop share one mutex and condition variable; tasks run and
 * are destroyed with the mutex released, so they can post again. A blocking call is queued as a
 * task whose destruction wakes the caller, whether it ran or was discarded. Stop quits the loop,
 * joins the thread and drops what is left, after which Start may be called again.
 */
#include "platform/rtc/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/rtc/event.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/platform_thread.h"
#include "platform/rtc/time_utils.h"

namespace rtc {
namespace {

thread_local Thread* t_current = nullptr;
std::atomic<uint64_t> g_threadNumbers{0};

// Wakes the invoker whether the closure runs or the task is discarded.
class InvokeTask : public QueuedTask {
 public:
  struct State {
    Event done{true, false};
    bool ran = false;
  };
  InvokeTask(const std::function<void()>& closure, std::shared_ptr<State> state)
      : closure_(closure), state_(std::move(state)) {}
  ~InvokeTask() override { state_->done.Set(); }

 private:
  bool Run() override {
    closure_();
    state_->ran = true;
    return true;
  }
  // A reference is enough because the invoker stays blocked until this task is destroyed.
  const std::function<void()>& closure_;
  // Shared, so the event outlives the invoker's return while the destructor is still inside Set.
  std::shared_ptr<State> state_;
};

}  // namespace

Thread::Thread() : number_(++g_threadNumbers) {}

Thread::~Thread() { Stop(); }

Thread* Thread::Current() { return t_current; }

bool Thread::IsCurrent() const { return t_current == this; }

bool Thread::SetName(const std::string& name, const void* obj) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return false;
  name_ = name;
  if (obj) {
    char buf[32];
    snprintf(buf, sizeof(buf), " 0x%p", obj);
    name_ += buf;
  }
  return true;
}

bool Thread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return false;
  quitting_ = false;
  // The mutex is held across the creation, so the new thread's message loop cannot take a task
  // before running_ is set.
  if (pthread_create(&thread_, nullptr, &Thread::PreRun, this) != 0) {
    RTC_LOG(LS_ERROR) << "Thread::Start: cannot create thread " << name_;
    return false;
  }
  running_ = true;
  return true;
}

void* Thread::PreRun(void* arg) {
  Thread* self = static_cast<Thread*>(arg);
  t_current = self;
  if (!self->name_.empty()) SetOsThreadName(self->name_);
  self->Run();
  t_current = nullptr;
  return nullptr;
}

void Thread::Run() { ProcessMessages(kForever); }

void Thread::Quit() {
  std::lock_guard<std::mutex> lock(mutex_);
  quitting_ = true;
  wake_.notify_all();
}

bool Thread::IsRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void Thread::Join() {
  bool joinable;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    joinable = running_;
  }
  if (!joinable) return;
  if (IsCurrent()) {
    RTC_LOG(LS_ERROR) << "Thread::Stop called on its own thread " << name_;
    return;
  }
  // The mutex is free here, since the loop needs it to see quitting_ and end.
  pthread_join(thread_, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
}

void Thread::DiscardTasks() {
  // Filled under the lock but destroyed after it, when this function returns: a task's destructor
  // may post to this thread, and the mutex is not recursive.
  std::deque<std::unique_ptr<QueuedTask>> tasks;
  std::map<std::pair<int64_t, uint64_t>, std::unique_ptr<QueuedTask>> delayed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks.swap(tasks_);
    delayed.swap(delayed_);
  }
}

void Thread::Stop() {
  Quit();
  Join();
  if (!IsCurrent()) DiscardTasks();
}

void Thread::PostTask(std::unique_ptr<QueuedTask> task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

void Thread::PostDelayedTask(std::unique_ptr<QueuedTask> task, int delay_ms) {
  if (!task) return;
  const int64_t due = TimeMillis() + std::max(0, delay_ms);
  std::lock_guard<std::mutex> lock(mutex_);
  // The sequence number keeps posting order among equal due times: two tasks due at 1050 get
  // (1050, 0) and (1050, 1).
  delayed_.emplace(std::make_pair(due, delayed_seq_++), std::move(task));
  wake_.notify_all();
}

bool Thread::ProcessMessages(int cms) {
  const int64_t end = cms == kForever ? -1 : TimeMillis() + cms;
  for (;;) {
    std::unique_ptr<QueuedTask> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (quitting_) return false;
      const int64_t now = TimeMillis();
      while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        tasks_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
      }
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else {
        int64_t wait = end < 0 ? -1 : end - now;
        // Checked only with the queue empty, so a backlog runs on past the limit, and a `cms` of 0
        // runs what is due without waiting.
        if (end >= 0 && wait <= 0) return true;
        if (!delayed_.empty()) {
          // The sleep ends at the nearer of the two: with 200 ms left and a task due in 30 it is
          // 30.
          const int64_t untilDue = delayed_.begin()->first.first - now;
          wait = wait < 0 ? untilDue : std::min(wait, untilDue);
        }
        if (wait < 0)
          wake_.wait(lock);
        else
          wake_.wait_for(lock, std::chrono::milliseconds(wait));
        continue;
      }
    }
    if (task->Run())
      task.reset();
    else
      task.release();
  }
}

bool Thread::InvokeInternal(const std::function<void()>& closure) {
  // Queueing from the thread itself would wait for a loop that is busy with the caller.
  if (IsCurrent()) {
    closure();
    return true;
  }
  auto state = std::make_shared<InvokeTask::State>();
  {
    // Checked and queued under one lock, so a Stop either sees the task (and runs or discards
    // it) or the invoker sees the stop.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || quitting_) {
      RTC_LOG(LS_WARNING) << "Thread::Invoke on a thread that is not running: " << name_;
      return false;
    }
    tasks_.push_back(std::make_unique<InvokeTask>(closure, state));
    wake_.notify_all();
  }
  state->done.Wait(Event::kForever);
  if (!state->ran) RTC_LOG(LS_WARNING) << "Thread::Invoke: the thread stopped before the call ran: " << name_;
  return state->ran;
}

}  // namespace rtc
