// A small event-loop library over libevent: one event base driven by one thread, a list of tasks
// that any thread may queue and the loop thread runs, woken through a socket pair; watchers for
// the wake-up pair and for one-shot time-outs, a socket channel, and self-owned delayed tasks.
//
// Everything but QueueInLoop, RunInLoop, RunAfter and Stop runs on the loop thread. Watchers,
// channels and timers have no locks of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct event;
struct event_base;

namespace evloop {

using Task = std::function<void()>;

class EventLoop;

// Base of the watchers: one libevent event on the loop's base with the task run when it fires.
class EventWatcher {
 public:
  virtual ~EventWatcher();
  EventWatcher(const EventWatcher&) = delete;
  EventWatcher& operator=(const EventWatcher&) = delete;

  // Prepares the event; false (and DoClose) on failure.
  bool Init();
  // Arms the watcher.
  virtual bool AsyncWait() = 0;
  // Frees the event (removing it first when armed), then runs the cancel callback.
  void Cancel();
  void SetCancelCallback(Task callback) { cancel_callback_ = std::move(callback); }

 protected:
  EventWatcher(struct event_base* base, Task handler);
  virtual bool DoInit() = 0;
  virtual void DoClose() {}
  // Removes the event when armed, then adds it: with a time-out of `timeout_ms` milliseconds when
  // it is more than 0, without one otherwise (the event then fires only for its socket, if any).
  bool Watch(int timeout_ms);
  void FreeEvent();
  // Runs a copy of the handler, so the handler may destroy the watcher.
  void RunHandler();

  struct event* event_ = nullptr;
  struct event_base* base_;
  bool attached_ = false;
  Task handler_;
  Task cancel_callback_;
};

// The wake-up socket pair: Notify sends one byte, the reading end runs the handler.
class PipeEventWatcher : public EventWatcher {
 public:
  PipeEventWatcher(EventLoop* loop, Task handler);
  ~PipeEventWatcher() override;
  bool AsyncWait() override;
  // Wakes the watcher: one byte on the socket pair.
  void Notify();

 private:
  bool DoInit() override;
  void DoClose() override;
  static void HandlerFn(int fd, short which, void* arg);

  int pipe_[2] = {-1, -1};  // writing end, reading end
};

// A one-shot time-out.
class TimerEventWatcher : public EventWatcher {
 public:
  TimerEventWatcher(EventLoop* loop, Task handler, int timeout_ms);
  bool AsyncWait() override;

 private:
  bool DoInit() override;
  static void HandlerFn(int fd, short which, void* arg);

  int timeout_ms_;
};

class InvokeTimer;
using InvokeTimerPtr = std::shared_ptr<InvokeTimer>;

class EventLoop {
 public:
  enum Status {
    kNull = 0,
    kInitializing = 1,
    kInitialized = 2,
    kStarting = 3,
    kRunning = 4,
    kStopping = 5,
    kStopped = 6,
  };

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs the loop on the calling thread until it is stopped. A loop is run once.
  void Run();
  // Any thread: every task queued before the loop ends runs before Run returns.
  void Stop();

  // Inline on the loop thread while running, queued otherwise.
  void RunInLoop(Task&& task);
  void QueueInLoop(Task&& task);
  // A one-shot timer (delay in milliseconds; 0 or less never fires); keep the result to cancel it.
  InvokeTimerPtr RunAfter(int delay_ms, Task&& task);

  struct event_base* event_base() const { return base_; }
  bool IsInLoopThread() const { return std::this_thread::get_id() == loop_thread_.load(); }
  int status() const { return status_.load(); }
  std::string StatusToString() const;
  static std::string StatusToString(int status);

  // Wake-up bytes sent and task-list passes run. Read by tests: many queued tasks cost one wake-up.
  uint64_t wakeup_count() const { return wakeups_.load(); }
  uint64_t pending_pass_count() const { return passes_.load(); }

 private:
  void Init();
  void DoPendingFunctors();
  void StopInLoop();
  void Enqueue(Task task);

  std::atomic<int> status_{kNull};
  struct event_base* base_ = nullptr;
  bool owns_base_ = true;
  std::atomic<std::thread::id> loop_thread_;
  std::mutex pending_lock_;
  std::unique_ptr<PipeEventWatcher> watcher_;  // guarded by pending_lock_ against Notify
  std::atomic<bool> notified_{false};
  std::vector<Task> pending_;
  std::atomic<uint64_t> wakeups_{0};
  std::atomic<uint64_t> passes_{0};
};

// Read and write interest on one socket.
class TcpChannel {
 public:
  enum { kNone = 0, kReadable = 0x02, kWritable = 0x04 };

  TcpChannel(EventLoop* loop, int fd, bool watch_read, bool watch_write, bool owns_fd);
  ~TcpChannel();
  TcpChannel(const TcpChannel&) = delete;
  TcpChannel& operator=(const TcpChannel&) = delete;

  void SetReadCallback(Task callback) { read_callback_ = std::move(callback); }
  void SetWriteCallback(Task callback) { write_callback_ = std::move(callback); }

  void AttachToLoop();
  void EnableWriteEvent();
  void DisableWriteEvent();
  void DisableAllEvent();
  // Frees the event, closes the socket when owned, drops both callbacks.
  void Close();

  bool attached() const { return attached_; }  // Read by tests: what attaches and detaches a channel
  bool IsWritable() const { return (events_ & kWritable) != 0; }
  int fd() const { return fd_; }
  std::string EventsToString() const;

 private:
  void Update();
  void DetachFromLoop();
  void FreeEvent();
  void HandleEvent(int fd, short which);
  static void HandlerFn(int fd, short which, void* arg);

  Task read_callback_;
  Task write_callback_;
  EventLoop* loop_;
  bool attached_ = false;
  struct event* event_ = nullptr;
  int events_;
  int fd_;
  bool owns_fd_;
};

// A task run once or periodically after a delay on a loop; it owns itself until it has fired for
// the last time or was cancelled.
class InvokeTimer : public std::enable_shared_from_this<InvokeTimer> {
 public:
  static InvokeTimerPtr Create(EventLoop* loop, int delay_ms, Task&& task, bool periodic);
  ~InvokeTimer();

  // Arms the timer in the loop.
  void Start();
  // Cancels it in the loop; the task does not run afterwards.
  void Cancel();

 private:
  InvokeTimer(EventLoop* loop, int delay_ms, Task task, bool periodic);
  void AsyncWait();
  void OnTrigger();
  void OnCanceled();

  EventLoop* loop_;
  int delay_ms_;
  Task task_;
  std::unique_ptr<TimerEventWatcher> timer_;
  bool periodic_;
  bool canceled_ = false;
  InvokeTimerPtr self_;
};

}  // namespace evloop
