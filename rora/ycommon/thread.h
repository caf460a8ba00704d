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

  // Waits up to ms + 1 milliseconds for the thread to end; true when it ended (or none was
  // started). On false the thread is kept and a later join may succeed.
  bool tryJoin(int milliseconds);
  // Waits without limit; throws "cannot join thread" when the wait fails.
  void join();

  // A thread was started and has not finished yet.
  bool isRunning() const;

  void setName(const std::string& name);
  std::string name() const;
  int id() const { return id_; }  // Read by tests: consecutive ids and the "#<id>" names

  // The engine thread object of the calling thread; null on other threads.
  static Thread* current();
  // False on threads not started by an engine thread object; otherwise sleeps for `milliseconds`
  // and returns true.
  static bool trySleep(int milliseconds);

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
  const int id_;
  std::string name_;
  mutable std::mutex nameMutex_;
  std::shared_ptr<Shared> shared_;  // made by the constructors, called by every thread's owner
};

}  // namespace rora
