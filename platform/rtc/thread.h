// The kit's message thread: runs posted tasks one at a time in posting order (delayed tasks when
// they are due), and runs a blocking Invoke on its own thread (inline when called from it).
// A subclass may replace Run; it must call Stop in its own destructor.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/rtc/queued_task.h"

namespace rtc {

class Thread {
 public:
  static constexpr int kForever = -1;

  Thread();
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The kit thread object of the calling thread, or null.
  static Thread* Current();
  bool IsCurrent() const;

  // Before Start; the OS thread takes the first 15 characters.
  bool SetName(const std::string& name, const void* obj = nullptr);
  const std::string& name() const { return name_; }
  // Unique in the process, from 1 in construction order; the meeting engine's log lines show the
  // number of the thread they come from.
  uint64_t number() const { return number_; }

  // False when already running.
  bool Start();
  // Quit, wait for the thread to end, discard the tasks that did not run.
  void Stop();
  // Makes the running loop end after the current task.
  void Quit();
  // Started and not yet stopped.
  bool IsRunning() const;

  // The thread body: runs tasks until Quit.
  virtual void Run();
  // Runs due tasks for `cms` milliseconds (kForever: until Quit); false once quitting.
  bool ProcessMessages(int cms);

  // Read by tests: tasks posted ahead of an Invoke or a Stop.
  void PostTask(std::unique_ptr<QueuedTask> task);
  template <class Closure, typename std::enable_if<!std::is_convertible<Closure, std::unique_ptr<QueuedTask>>::value>::type* = nullptr>
  void PostTask(Closure&& closure) {
    PostTask(NewClosure(std::forward<Closure>(closure)));
  }
  void PostDelayedTask(std::unique_ptr<QueuedTask> task, int delay_ms);
  template <class Closure, typename std::enable_if<!std::is_convertible<Closure, std::unique_ptr<QueuedTask>>::value>::type* = nullptr>
  void PostDelayedTask(Closure&& closure, int delay_ms) {
    PostDelayedTask(NewClosure(std::forward<Closure>(closure)), delay_ms);
  }

  // Runs the functor on this thread and waits for it; inline when called on this thread. On a
  // thread that is not running (or stops before the functor ran) nothing runs, a warning is
  // logged and ReturnT() is returned.
  template <class ReturnT, class FunctorT>
  ReturnT Invoke(FunctorT&& functor) {
    if constexpr (std::is_void<ReturnT>::value) {
      InvokeInternal([&functor] { functor(); });
    } else {
      ReturnT result{};
      InvokeInternal([&functor, &result] { result = functor(); });
      return result;
    }
  }

 private:
  static void* PreRun(void* arg);
  // True when the closure ran.
  bool InvokeInternal(const std::function<void()>& closure);
  void Join();
  void DiscardTasks();

  const uint64_t number_;
  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<QueuedTask>> tasks_;
  // (due time ms, posting order) -> task
  std::map<std::pair<int64_t, uint64_t>, std::unique_ptr<QueuedTask>> delayed_;
  uint64_t delayed_seq_ = 0;
  bool quitting_ = false;
  bool running_ = false;
  pthread_t thread_{};
};

}  // namespace rtc
