/*
 * Wraps a libevent base as a task loop served by one thread. Other threads queue tasks under
 * pending_lock_ and send a byte through a socket pair, whose read event runs the queue on the loop
 * thread. Run arms that wake-up and dispatches until StopInLoop, itself a queued task, has drained
 * the queue and asked the base to exit. Timers and socket channels put their own events on the
 * same base, so those must be freed before the loop is destroyed.
 */
#include "rora/event_loop/event_loop.h"

#include <event2/event.h>
#include <event2/util.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"

namespace evloop {

namespace {

long ThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
timeval ToTimeval(int ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

}  // namespace

// ---- EventWatcher

EventWatcher::EventWatcher(struct event_base* base, Task handler) : base_(base), handler_(std::move(handler)) {}

EventWatcher::~EventWatcher() {
  FreeEvent();
  // DoClose of a derived class already ran in its own destructor.
}

bool EventWatcher::Init() {
  if (!DoInit()) {
    // Releases what a half-finished DoInit opened, such as the socket pair when event_new fails.
    DoClose();
    return false;
  }
  return true;
}

void EventWatcher::FreeEvent() {
  if (!event_) return;
  if (attached_) {
    event_del(event_);
    attached_ = false;
  }
  event_free(event_);
  // Makes a second call a no-op: PipeEventWatcher's destructor frees the event and the base
  // destructor calls this again.
  event_ = nullptr;
}

void EventWatcher::Cancel() {
  FreeEvent();
  if (cancel_callback_) {
    // Run from a copy because the callback may destroy this watcher, as InvokeTimer::OnCanceled
    // does. No member may be touched after the call.
    Task callback = cancel_callback_;
    callback();
  }
}

bool EventWatcher::Watch(int timeout_ms) {
  if (!event_) return false;
  // A pending event is removed first, so the new time-out replaces the old one.
  if (attached_) {
    if (event_del(event_) != 0)
      RTC_LOG(LS_ERROR) << "event_del failed. fd=" << event_get_fd(event_) << " event_=" << event_;
    attached_ = false;
  }
  int rc;
  // A time-out of 0 or less arms none: the event then fires only for its socket, if it has one.
  if (timeout_ms > 0) {
    timeval tv = ToTimeval(timeout_ms);
    rc = event_add(event_, &tv);
  } else {
    rc = event_add(event_, nullptr);
  }
  if (rc != 0) {
    RTC_LOG(LS_ERROR) << "event_add failed. fd=" << event_get_fd(event_) << " event_=" << event_;
    return false;
  }
  attached_ = true;
  return true;
}

void EventWatcher::RunHandler() {
  // Copied for the same reason as in Cancel: InvokeTimer::OnTrigger can destroy the watcher from
  // inside its handler.
  Task handler = handler_;
  if (handler) handler();
}

// ---- PipeEventWatcher

PipeEventWatcher::PipeEventWatcher(EventLoop* loop, Task handler)
    : EventWatcher(loop->event_base(), std::move(handler)) {}

PipeEventWatcher::~PipeEventWatcher() {
  // The event goes before its descriptor is closed. DoClose has to be called here, since the base
  // destructor can no longer reach this override.
  FreeEvent();
  DoClose();
}

bool PipeEventWatcher::DoInit() {
  if (evutil_socketpair(AF_UNIX, SOCK_STREAM, 0, pipe_) < 0) {
    const int err = errno;
    RTC_LOG(LS_ERROR) << "create socketpair ERROR errno=" << err << " " << strerror(err);
    // -1 marks a missing pair; Notify and DoClose test for it.
    pipe_[0] = pipe_[1] = -1;
    return false;
  }
  // Non-blocking, so a full buffer makes send fail at once instead of stalling a caller that holds
  // pending_lock_.
  evutil_make_socket_nonblocking(pipe_[0]);
  evutil_make_socket_nonblocking(pipe_[1]);
  // EV_PERSIST keeps the event armed after a wake-up, so Run needs to arm it just once.
  event_ = event_new(base_, pipe_[1], EV_READ | EV_PERSIST, &PipeEventWatcher::HandlerFn, this);
  return event_ != nullptr;
}

void PipeEventWatcher::DoClose() {
  if (pipe_[0] >= 0) {
    close(pipe_[0]);
    close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
  }
}

bool PipeEventWatcher::AsyncWait() { return Watch(-1); }

void PipeEventWatcher::Notify() {
  if (pipe_[0] < 0) return;
  char byte = 0;
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
  if (send(pipe_[0], &byte, 1, MSG_NOSIGNAL) != 1) {
    const int err = errno;
    RTC_LOG(LS_ERROR) << "PipeEventWatcher notify failed errno=" << err << " " << strerror(err);
  }
}

void PipeEventWatcher::HandlerFn(int fd, short, void* arg) {
  // One read takes up to 128 queued bytes, so several wake-ups collapse into a single handler run.
  char buf[128];
  const ssize_t n = recv(fd, buf, sizeof(buf), 0);
  if (n > 0) static_cast<PipeEventWatcher*>(arg)->RunHandler();
}

// ---- TimerEventWatcher

TimerEventWatcher::TimerEventWatcher(EventLoop* loop, Task handler, int timeout_ms)
    : EventWatcher(loop->event_base(), std::move(handler)), timeout_ms_(timeout_ms) {}

bool TimerEventWatcher::DoInit() {
  // No descriptor and no flags: a pure one-shot timer that must be armed again for another run.
  event_ = event_new(base_, -1, 0, &TimerEventWatcher::HandlerFn, this);
  return event_ != nullptr;
}

// Milliseconds as given; 0 or less arms no time-out, so the watcher never fires.
bool TimerEventWatcher::AsyncWait() { return Watch(timeout_ms_); }

void TimerEventWatcher::HandlerFn(int, short, void* arg) {
  auto* self = static_cast<TimerEventWatcher*>(arg);
  self->attached_ = false;  // a one-shot event is no longer pending once it fired
  self->RunHandler();
}

// ---- EventLoop

EventLoop::EventLoop() {
  // No cached loop time: a timer armed from another thread while callbacks run counts from now.
  event_config* config = event_config_new();
  // Precise timer: the coarse monotonic clock can fire a timeout up to a tick early.
  if (config) event_config_set_flag(config, EVENT_BASE_FLAG_NO_CACHE_TIME | EVENT_BASE_FLAG_PRECISE_TIMER);
  base_ = config ? event_base_new_with_config(config) : event_base_new();
  if (config) event_config_free(config);
  if (!base_) RTC_LOG(LS_ERROR) << "event_base_new failed";
  Init();
}

EventLoop::~EventLoop() {
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    watcher_.reset();
  }
  // Tasks never run may hold watchers of this base: drop them before the base goes.
  std::vector<Task> unrun;
  {
    // Swapped out so the tasks are destroyed without pending_lock_ held; a destructor that queues
    // something would otherwise deadlock.
    std::lock_guard<std::mutex> lock(pending_lock_);
    unrun.swap(pending_);
  }
  unrun.clear();
  if (base_ && owns_base_) event_base_free(base_);
  base_ = nullptr;
}

void EventLoop::Init() {
  status_ = kInitializing;
  pending_.clear();
  // Provisional: Run overwrites it with the thread that really dispatches.
  loop_thread_ = std::this_thread::get_id();
  // Created before Run so that tasks queued early leave their byte in the socket pair and are
  // picked up once dispatching starts.
  auto watcher = std::make_unique<PipeEventWatcher>(this, [this] { DoPendingFunctors(); });
  if (!base_ || !watcher->Init()) RTC_LOG(LS_ERROR) << "PipeEventWatcher init failed.";
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    watcher_ = std::move(watcher);
  }
  status_ = kInitialized;
}

void EventLoop::Run() {
  // A Stop that came before Run keeps its status.
  int initialized = kInitialized;
  status_.compare_exchange_strong(initialized, kStarting);
  loop_thread_ = std::this_thread::get_id();
  if (!watcher_ || !watcher_->AsyncWait()) RTC_LOG(LS_ERROR) << "PipeEventWatcher init failed.";
  int expected = kStarting;
  status_.compare_exchange_strong(expected, kRunning);
  const int rc = base_ ? event_base_dispatch(base_) : -1;
  // libevent returns 0 after a requested exit, 1 when no event was left to wait for and -1 on
  // failure.
  if (rc == 1) {
    RTC_LOG(LS_ERROR) << "event_base_dispatch error: no event registered";
  } else if (rc == -1) {
    const int err = errno;
    RTC_LOG(LS_ERROR) << "event_base_dispatch error " << err << " " << strerror(err);
  }
  {
    // Under the lock because Enqueue uses watcher_ from other threads. Tasks queued from here on
    // just sit in pending_ until the destructor drops them.
    std::lock_guard<std::mutex> lock(pending_lock_);
    watcher_.reset();
  }
  RTC_LOG(LS_INFO) << "EventLoop stopped, tid=" << ThreadId();
  status_ = kStopped;
}

void EventLoop::Stop() {
  // Set before queueing: from now on RunInLoop queues even on the loop thread, because the status
  // is no longer kRunning.
  status_ = kStopping;
  QueueInLoop([this] { StopInLoop(); });
}

void EventLoop::StopInLoop() {
  // Repeats until the queue is empty, as a task may queue more. The lock is released before
  // DoPendingFunctors, which takes it itself.
  auto drain = [this] {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(pending_lock_);
        if (pending_.empty()) return;
      }
      DoPendingFunctors();
    }
  };
  drain();
  event_base_loopexit(base_, nullptr);
  // Picks up tasks that other threads queued since the first drain.
  drain();
}

void EventLoop::RunInLoop(Task&& task) {
  // Runs inline just on the loop thread of a running loop. Before Run, even the constructing
  // thread has its tasks queued.
  if (status_.load() == kRunning && IsInLoopThread())
    task();
  else
    QueueInLoop(std::move(task));
}

void EventLoop::QueueInLoop(Task&& task) { Enqueue(std::move(task)); }

void EventLoop::Enqueue(Task task) {
  std::lock_guard<std::mutex> lock(pending_lock_);
  pending_.push_back(std::move(task));
  // One byte serves a whole batch: three tasks queued before the loop wakes send one byte, raise
  // wakeups_ by 1 and run in the same pass.
  if (notified_.exchange(true)) return;  // a wake-up is outstanding
  if (watcher_) {
    watcher_->Notify();
    ++wakeups_;
  } else {
    RTC_LOG(LS_INFO) << "status=" << StatusToString();
  }
}

void EventLoop::DoPendingFunctors() {
  std::vector<Task> tasks;
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    // Cleared under the same lock as the swap. A task queued afterwards sees false and sends its
    // own wake-up; clearing it later could leave that task waiting.
    notified_ = false;
    tasks.swap(pending_);
  }
  ++passes_;
  // Run without the lock, so tasks may queue others; those wait for the next pass.
  for (auto& task : tasks) task();
}

// The caller may drop the returned pointer, since the timer holds a reference to itself until it
// fires or is cancelled.
InvokeTimerPtr EventLoop::RunAfter(int delay_ms, Task&& task) {
  InvokeTimerPtr timer = InvokeTimer::Create(this, delay_ms, std::move(task), false);
  timer->Start();
  return timer;
}

std::string EventLoop::StatusToString() const { return StatusToString(status_.load()); }

std::string EventLoop::StatusToString(int status) {
  switch (status) {
    case kNull: return "kNull";
    case kInitialized: return "kInitialized";
    case kRunning: return "kRunning";
    case kStopping: return "kStopping";
    case kStopped: return "kStopped";
    default: return "Unknown";
  }
}

// ---- TcpChannel

TcpChannel::TcpChannel(EventLoop* loop, int fd, bool watch_read, bool watch_write, bool owns_fd)
    : loop_(loop),
      events_((watch_read ? kReadable : 0) | (watch_write ? kWritable : 0)),
      fd_(fd),
      owns_fd_(owns_fd) {}

TcpChannel::~TcpChannel() {
  // Owners call Close first; an event left behind must not fire into a destroyed channel.
  FreeEvent();
}

void TcpChannel::FreeEvent() {
  if (!event_) return;
  if (attached_) event_del(event_);
  attached_ = false;
  event_free(event_);
  event_ = nullptr;
}

// An event keeps the mask it was created with, so a change of events_ means freeing it and
// building another.
void TcpChannel::AttachToLoop() {
  if (attached_) DetachFromLoop();
  if (event_) {
    event_free(event_);
    event_ = nullptr;
    attached_ = false;
  }
  event_ = event_new(loop_->event_base(), fd_, static_cast<short>(events_ | EV_PERSIST), &TcpChannel::HandlerFn, this);
  if (!event_ || event_add(event_, nullptr) != 0) {
    RTC_LOG(LS_ERROR) << "event_add failed. fd=" << fd_ << " event_=" << event_;
    return;
  }
  attached_ = true;
}

void TcpChannel::EnableWriteEvent() {
  const int before = events_;
  events_ |= kWritable;
  // Skips rebuilding the event when writing was already enabled.
  if (events_ != before) Update();
}

void TcpChannel::DisableWriteEvent() {
  const int before = events_;
  events_ &= ~kWritable;
  if (events_ != before) Update();
}

void TcpChannel::DisableAllEvent() {
  if (events_ == kNone) return;
  events_ = kNone;
  Update();
}

void TcpChannel::Update() {
  if (events_ == kNone)
    DetachFromLoop();
  else
    AttachToLoop();
}

void TcpChannel::DetachFromLoop() {
  if (!event_ || !attached_) {
    attached_ = false;
    return;
  }
  if (event_del(event_) != 0) {
    RTC_LOG(LS_ERROR) << "DetachFromLoop this=" << this << "fd=" << fd_ << " with event " << EventsToString()
                      << " detach from event loop failed";
    return;
  }
  RTC_LOG(LS_VERBOSE) << "fd=" << fd_ << " detach from event loop";
  attached_ = false;
}

void TcpChannel::Close() {
  // The event goes before the descriptor, whose number the system may hand out again once closed.
  // A descriptor the channel does not own stays open.
  FreeEvent();
  if (owns_fd_ && fd_ >= 0) {
    RORA_LOG("Close() %d", fd_);
    close(fd_);
    fd_ = -1;
  }
  read_callback_ = nullptr;
  write_callback_ = nullptr;
}

void TcpChannel::HandlerFn(int fd, short which, void* arg) { static_cast<TcpChannel*>(arg)->HandleEvent(fd, which); }

void TcpChannel::HandleEvent(int, short which) {
  // Copies: a callback may close or destroy the channel.
  Task read = (which & kReadable) ? read_callback_ : Task();
  // Both callbacks are picked before either runs, so when an event reports both, write still runs
  // after a read that closed the channel.
  Task write = (which & kWritable) ? write_callback_ : Task();
  if (read) read();
  if (write) write();
}

std::string TcpChannel::EventsToString() const {
  std::string s;
  if (events_ & kReadable) s = "kReadable";
  if (events_ & kWritable) {
    if (!s.empty()) s += " | ";
    s += "kWritable";
  }
  return s;
}

// ---- InvokeTimer

InvokeTimer::InvokeTimer(EventLoop* loop, int delay_ms, Task task, bool periodic)
    : loop_(loop), delay_ms_(delay_ms), task_(std::move(task)), periodic_(periodic) {}

InvokeTimerPtr InvokeTimer::Create(EventLoop* loop, int delay_ms, Task&& task, bool periodic) {
  InvokeTimerPtr timer(new InvokeTimer(loop, delay_ms, std::move(task), periodic));
  // A deliberate reference cycle that keeps an armed timer alive without an outside owner.
  // OnTrigger, OnCanceled or Cancel breaks it.
  timer->self_ = timer;
  RTC_LOG(LS_VERBOSE) << "loop=" << loop;
  return timer;
}

InvokeTimer::~InvokeTimer() { RTC_LOG(LS_VERBOSE) << "loop=" << loop_; }

void InvokeTimer::Start() {
  RTC_LOG(LS_VERBOSE) << "loop=" << loop_ << " refcount=" << self_.use_count();
  InvokeTimerPtr self = shared_from_this();
  loop_->RunInLoop([self] { self->AsyncWait(); });
}

void InvokeTimer::Cancel() {
  InvokeTimerPtr self = shared_from_this();
  // Done on the loop thread, where canceled_ and timer_ are also read, so they need no lock. For
  // an armed timer, the watcher's cancel callback leads to OnCanceled.
  loop_->RunInLoop([self] {
    self->canceled_ = true;
    if (self->timer_)
      self->timer_->Cancel();
    else
      self->self_.reset();  // not armed yet: nothing will fire
  });
}

void InvokeTimer::AsyncWait() {
  if (canceled_) return;  // cancelled before it was armed
  // The watcher belongs to this timer, so its handlers hold weak references and leave self_ in
  // charge of the lifetime.
  std::weak_ptr<InvokeTimer> weak = shared_from_this();
  auto watcher = std::make_unique<TimerEventWatcher>(
      loop_,
      [weak] {
        if (InvokeTimerPtr t = weak.lock()) t->OnTrigger();
      },
      delay_ms_);
  watcher->SetCancelCallback([weak] {
    if (InvokeTimerPtr t = weak.lock()) t->OnCanceled();
  });
  timer_ = std::move(watcher);
  timer_->Init();
  timer_->AsyncWait();
  RTC_LOG(LS_VERBOSE) << "timer=" << timer_.get() << " loop=" << loop_ << " refcount=" << self_.use_count()
                      << " periodic=" << periodic_ << " timeout(ms)=" << delay_ms_;
}

void InvokeTimer::OnTrigger() {
  RTC_LOG(LS_VERBOSE) << "loop=" << loop_ << " use_count=" << self_.use_count();
  Task task = task_;
  if (task) task();
  // Checked after the task, which may have cancelled the timer. The next delay starts when the
  // task ends: with 1000 ms and a task of 200 ms, runs start about 1200 ms apart.
  if (periodic_ && !canceled_ && timer_) {
    timer_->AsyncWait();
  } else {
    // The caller of this step holds a reference, so the timer lives until it returns.
    timer_.reset();
    self_.reset();
  }
}

void InvokeTimer::OnCanceled() {
  RTC_LOG(LS_VERBOSE) << "loop=" << loop_ << " use_count=" << self_.use_count();
  // Keeps OnTrigger from arming again when the cancel came from within its own task.
  periodic_ = false;
  timer_.reset();
  self_.reset();
}

}  // namespace evloop
