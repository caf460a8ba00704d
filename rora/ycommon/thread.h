// The engine's thread object: created idle with a generated name ("#<id>"), started with a
// runnable, joined with a time-out by its owner. Only this class throws (YException).
#pragma once

#include <pthread.h>

#include <memory>
#include <mutex>
#include <string>

#include "rora/ycommon/y_exception.h"

namespace rora {

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void run() = 0;
};

class Thread {
 public:
  Thread();
  explicit Thread(const std::string& name);
  // Never waits. A thread that still runs is detached (and logged); its runnable must outlive it.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Throws "thread already running" while the previous thread is active and "cannot create
  // thread" when the OS refuses. The target must outlive the thread.
  void start(Runnable& target);
  void start(void (*function)(void*), void* data);

  // Waits up to ms + 1 milliseconds for the thread to end; true when it ended (or none was
  // started). On false the thread is kept and a later join may succeed.
  bool tryJoin(int milliseconds);
  // Waits without limit; throws "cannot join thread" when the wait fails.
  void join();
  // As tryJoin, but a time-out throws a YException with an empty message.
  void join(int milliseconds);

  // A thread was started and has not finished yet.
  bool isRunning() const;

  // Priorities are kept for the owner; on this platform applying them always succeeds. Called by
  // no product code: every engine thread keeps the priority it started with.
  void setPriority(int priority);
  int priority() const;

  void setName(const std::string& name);
  std::string name() const;
  int id() const { return id_; }

  // The engine thread object of the calling thread; null on other threads.
  static Thread* current();
  // False on threads not started by an engine thread object; otherwise waits on the thread's
  // wake-up event (manual reset) for at most `milliseconds` and returns true.
  static bool trySleep(int milliseconds);
  void wakeUp();

  struct Shared;
  struct Run;

 private:
  void startHolder(std::shared_ptr<Runnable> holder);
  static void* entry(void* arg);
  void reapFinished();

  std::shared_ptr<Runnable> target_;
  bool hasHandle_ = false;
  pthread_t handle_{};
  std::shared_ptr<Run> run_;  // state of the last started OS thread
  int priority_ = 0;
  const int id_;
  std::string name_;
  mutable std::mutex nameMutex_;
  std::shared_ptr<Shared> shared_;  // made by the constructors, called by every thread's owner
};

}  // namespace rora
