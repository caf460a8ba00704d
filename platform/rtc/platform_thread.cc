#include "platform/rtc/platform_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/rtc/checks.h"

namespace rtc {

void SetOsThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

long OsThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

PlatformThread::PlatformThread(ThreadRunFunction func, void* obj, const std::string& thread_name)
    : run_function_(func), obj_(obj), name_(thread_name) {
  RTC_CHECK(func);
}

PlatformThread::~PlatformThread() { Stop(); }

void* PlatformThread::StartThread(void* param) {
  static_cast<PlatformThread*>(param)->Run();
  return nullptr;
}

void PlatformThread::Start() {
  if (started_) return;
  stop_flag_.store(false);
  RTC_CHECK(pthread_create(&thread_, nullptr, &PlatformThread::StartThread, this) == 0)
      << "cannot create thread " << name_;
  started_ = true;
}

bool PlatformThread::IsRunning() const { return started_; }

void PlatformThread::Stop() {
  if (!started_) return;
  stop_flag_.store(true);
  pthread_join(thread_, nullptr);
  started_ = false;
}

bool PlatformThread::SetPriority(ThreadPriority priority) {
  priority_ = priority;
  return true;
}

void PlatformThread::Run() {
  if (!name_.empty()) SetOsThreadName(name_);
  // Each turn waits for its own work; a yield between turns would only cost a switch.
  do {
    if (!run_function_(obj_)) break;
  } while (!stop_flag_.load());
}

}  // namespace rtc
