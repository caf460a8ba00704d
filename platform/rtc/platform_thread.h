// The kit's platform thread: calls its run function over and over while it returns true and
// the thread has not been stopped. Priorities above normal are applied as far as the process
// may: a real-time class where allowed, else a raised nice value (the lowest the limits allow).
#pragma once

#include <pthread.h>

#include <atomic>
#include <string>

namespace rtc {

enum ThreadPriority {
  kLowPriority = 1,
  kNormalPriority = 2,
  kHighPriority = 3,
  kHighestPriority = 4,
  kRealtimePriority = 5,
};

// Returns false to end the thread.
typedef bool (*ThreadRunFunction)(void*);

class PlatformThread {
 public:
  PlatformThread(ThreadRunFunction func, void* obj, const std::string& thread_name);
  virtual ~PlatformThread();
  PlatformThread(const PlatformThread&) = delete;
  PlatformThread& operator=(const PlatformThread&) = delete;

  // Starts the thread (the run function is called at least once); nothing when started. False
  // (logged, the thread not running) when the OS cannot create the thread.
  bool Start();
  bool IsRunning() const;
  // Asks the loop to end after the current call and waits for the thread.
  void Stop();
  // Stored and applied to the thread (at its start when not yet running); true.
  bool SetPriority(ThreadPriority priority);

 private:
  static void* StartThread(void* param);
  void Run();

  ThreadRunFunction const run_function_;
  void* const obj_;
  const std::string name_;
  std::atomic<ThreadPriority> priority_{kNormalPriority};
  std::atomic<long> tid_{0};  // the running thread's kernel id, 0 before it runs
  std::atomic<bool> stop_flag_{false};
  bool started_ = false;
  pthread_t thread_{};
};

// Names the calling OS thread (cut to the 15 characters the OS keeps).
void SetOsThreadName(const std::string& name);
// The kernel id of the calling thread.
long OsThreadId();
// Gives the calling thread `priority` as far as the process may (as PlatformThread::SetPriority).
void SetCurrentThreadPriority(ThreadPriority priority, const std::string& name);

}  // namespace rtc
