// The kit's platform thread: calls its run function over and over while it returns true and
// the thread has not been stopped. Priorities are kept but not applied on this platform.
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

  const std::string& name() const { return name_; }

  // Starts the thread (the run function is called at least once); nothing when started.
  void Start();
  bool IsRunning() const;
  // Asks the loop to end after the current call and waits for the thread.
  void Stop();
  // Stored; always succeeds.
  bool SetPriority(ThreadPriority priority);
  ThreadPriority priority() const { return priority_; }

 private:
  static void* StartThread(void* param);
  void Run();

  ThreadRunFunction const run_function_;
  void* const obj_;
  const std::string name_;
  ThreadPriority priority_ = kNormalPriority;
  std::atomic<bool> stop_flag_{false};
  bool started_ = false;
  pthread_t thread_{};
};

// Names the calling OS thread (cut to the 15 characters the OS keeps).
void SetOsThreadName(const std::string& name);
// The kernel id of the calling thread.
long OsThreadId();

}  // namespace rtc
