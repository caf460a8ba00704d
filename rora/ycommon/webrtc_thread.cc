/*
 * Runs queued functions one after another on a single thread, with lock_ guarding the queue and
 * the stop flag. After stop, new work is refused but tasks already queued still run before loop
 * returns, so an accepted invoke is not left waiting.
 */
#include "rora/ycommon/webrtc_thread.h"

#include <pthread.h>

namespace rora {
namespace {
std::mutex gLock;
std::shared_ptr<WebRtcThread> gThread;
}  // namespace

std::shared_ptr<WebRtcThread> WebRtcThread::acquire() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gThread) gThread = std::make_shared<WebRtcThread>();
  return gThread;
}

void WebRtcThread::release() {
  std::shared_ptr<WebRtcThread> t;
  {
    std::lock_guard<std::mutex> g(gLock);
    // Taken out under gLock but stopped after it is released: stop joins, and a queued task that
    // calls acquire would otherwise deadlock.
    t.swap(gThread);
  }
  if (t) t->stop();
}

// thread_ is the last member declared, so the lock, condition, queue and flag exist before loop
// touches them.
WebRtcThread::WebRtcThread() : thread_([this] { loop(); }) {}

WebRtcThread::~WebRtcThread() { stop(); }

void WebRtcThread::stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopped_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable() && !isCurrent()) thread_.join();
}

bool WebRtcThread::invoke(const std::function<void()>& fn) {
  // Queueing from the thread itself would wait for a task that cannot start until this one
  // returns.
  if (isCurrent()) {
    fn();
    return true;
  }
  std::mutex doneLock;
  std::condition_variable doneCv;
  bool done = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (stopped_) return false;
    tasks_.push_back([&] {
      fn();
      // Held through the notify, so the waiting caller cannot return and destroy doneCv while it
      // is still being used.
      std::lock_guard<std::mutex> d(doneLock);
      done = true;
      doneCv.notify_all();
    });
  }
  changed_.notify_all();
  std::unique_lock<std::mutex> d(doneLock);
  doneCv.wait(d, [&] { return done; });
  return true;
}

bool WebRtcThread::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (stopped_) return false;
    tasks_.push_back(std::move(fn));
  }
  changed_.notify_all();
  return true;
}

void WebRtcThread::loop() {
  pthread_setname_np(pthread_self(), "WebRtcThread");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> g(lock_);
      changed_.wait(g, [&] { return stopped_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopped, nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace rora
