/*
 * Runs a Runnable on a pthread that may outlive its Thread object. startHolder packs the runnable
 * and the shared state into a Run that both sides own; entry executes it and then marks the Run
 * finished, which isRunning, the joins and the destructor consult. While entry runs, a
 * thread-local pointer leads current and trySleep back to the shared state. hasHandle_ and handle_
 * have no lock, so starting, joining and destroying must not overlap.
 */
#include "rora/ycommon/thread.h"

#include <cxxabi.h>

#include "platform/rtc/event.h"
#include "rora/common/rtc_log.h"
#include "rora/ycommon/atomic.h"

namespace rora {

// What the object and its OS threads share, so a thread that outlives its object stays safe.
struct Thread::Shared {
  std::mutex mutex;
  Thread* owner = nullptr;  // cleared when the object is destroyed
  rtc::Event sleep{false, false};  // never set: trySleep waits out its time on it
};

// One started OS thread.
struct Thread::Run {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<Runnable> holder;
  int id = 0;
  // Manual reset: once set it stays set, so a join after a timed-out tryJoin, or long after the
  // end, returns at once.
  rtc::Event done{true, false};
  std::atomic<bool> finished{false};
};

namespace {

// Holds a bare reference, so shared ownership of the holder does not keep the target alive.
class RunnableHolder : public Runnable {
 public:
  explicit RunnableHolder(Runnable& target) : target_(target) {}
  void run() override { target_.run(); }

 private:
  Runnable& target_;
};

AtomicCounter& threadIdCounter() {
  static AtomicCounter counter(0);
  return counter;
}

// A raw pointer is enough, because entry's own reference to the Run keeps the Shared alive while
// the runnable executes.
thread_local Thread::Shared* t_current = nullptr;

}  // namespace

Thread::Thread() : id_(threadIdCounter().increment()), shared_(std::make_shared<Shared>()) {
  name_ = "#" + std::to_string(id_);
  shared_->owner = this;
}

Thread::Thread(const std::string& name)
    : id_(threadIdCounter().increment()), name_(name), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
}

Thread::~Thread() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->owner = nullptr;
  }
  if (hasHandle_) {
    // entry stores finished just before it returns, so this join has no more than the thread's
    // exit to wait for.
    if (run_->finished.load()) {
      pthread_join(handle_, nullptr);
    } else {
      RORA_LOG_ERROR("Thread %s (id %d) destroyed while its thread still runs; detaching it", name().c_str(), id_);
      pthread_detach(handle_);
    }
    hasHandle_ = false;
  }
}

void Thread::start(Runnable& target) { startHolder(std::make_shared<RunnableHolder>(target)); }

void Thread::reapFinished() {
  // The previous thread has ended but was never joined: reclaim it before starting anew.
  if (hasHandle_ && run_->finished.load()) {
    pthread_join(handle_, nullptr);
    hasHandle_ = false;
  }
}

void Thread::startHolder(std::shared_ptr<Runnable> holder) {
  if (isRunning()) throw YException("thread already running");
  reapFinished();
  target_ = std::move(holder);

  auto run = std::make_shared<Run>();
  run->shared = shared_;
  run->holder = target_;
  run->id = id_;
  // Carries one reference through the void* argument. entry takes it over and deletes the box; if
  // creation fails, no thread will, so it is deleted here.
  auto* arg = new std::shared_ptr<Run>(run);
  pthread_t handle;
  if (pthread_create(&handle, nullptr, &Thread::entry, arg) != 0) {
    delete arg;
    throw YException("cannot create thread");
  }
  handle_ = handle;
  hasHandle_ = true;
  run_ = std::move(run);
}

void* Thread::entry(void* arg) {
  std::shared_ptr<Run> run = std::move(*static_cast<std::shared_ptr<Run>*>(arg));
  delete static_cast<std::shared_ptr<Run>*>(arg);
  t_current = run->shared.get();
  try {
    run->holder->run();
  } catch (abi::__forced_unwind&) {
    run->finished.store(true);
    run->done.Set();
    throw;
  } catch (...) {
    // An exception escaping run() ends the thread silently.
  }
  run->holder.reset();
  // Stored before done is set, so whoever wakes from done already sees the thread as finished.
  run->finished.store(true);
  run->done.Set();
  return nullptr;
}

bool Thread::tryJoin(int milliseconds) {
  if (!hasHandle_) return true;
  // 20 waits up to 21 ms and 0 up to 1 ms, while a negative value polls without waiting.
  int wait = milliseconds < 0 ? 0 : milliseconds + 1;
  if (!run_->done.Wait(wait)) return false;
  if (pthread_join(handle_, nullptr) != 0) throw YException("cannot join thread");
  hasHandle_ = false;
  return true;
}

void Thread::join() {
  if (!hasHandle_) return;
  // Checked before the wait: a thread joining itself would block forever on an event that it alone
  // sets.
  if (pthread_equal(handle_, pthread_self())) throw YException("cannot join thread");
  run_->done.Wait(rtc::Event::kForever);
  if (pthread_join(handle_, nullptr) != 0) throw YException("cannot join thread");
  hasHandle_ = false;
}

bool Thread::isRunning() const { return hasHandle_ && !run_->finished.load(); }

void Thread::setName(const std::string& name) {
  std::lock_guard<std::mutex> lock(nameMutex_);
  name_ = name;
}

std::string Thread::name() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return name_;
}

Thread* Thread::current() {
  Shared* shared = t_current;
  if (!shared) return nullptr;
  std::lock_guard<std::mutex> lock(shared->mutex);
  return shared->owner;
}

bool Thread::trySleep(int milliseconds) {
  Shared* shared = t_current;
  if (!shared) return false;
  shared->sleep.Wait(milliseconds < 0 ? 0 : milliseconds);
  return true;
}

}  // namespace rora
