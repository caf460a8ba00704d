#include "platform/rtc/platform_thread.h"

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/rtc/checks.h"
#include "platform/rtc/logging.h"

namespace rtc {

void SetOsThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

long OsThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

namespace {

constexpr int kRealtimeRoundRobinPriority = 10;

// The process's own nice value (its main thread's), which a normal thread keeps: a process started
// under `nice` keeps its lower priority on every thread.
int processNice() {
  static const int base = [] {
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno == 0 ? n : 0;
  }();
  return base;
}

// The nice value a priority asks for, relative to the process's own.
int niceFor(ThreadPriority priority) {
  int offset = 0;
  switch (priority) {
    case kLowPriority: offset = 5; break;
    case kNormalPriority: offset = 0; break;
    case kHighPriority: offset = -5; break;
    case kHighestPriority:
    case kRealtimePriority: offset = -10; break;
  }
  return std::clamp(processNice() + offset, -20, 19);
}

// Gives the thread `tid` as much of `priority` as the process may; what it got, in words.
std::string applyPriority(long tid, ThreadPriority priority) {
  const pid_t id = static_cast<pid_t>(tid);
  if (priority == kRealtimePriority) {
    sched_param param{};
    param.sched_priority = std::clamp(kRealtimeRoundRobinPriority, sched_get_priority_min(SCHED_RR),
                                      sched_get_priority_max(SCHED_RR));
    if (sched_setscheduler(id, SCHED_RR, &param) == 0)
      return "real-time class (round robin " + std::to_string(param.sched_priority) + ")";
  } else {
    sched_param param{};
    sched_setscheduler(id, SCHED_OTHER, &param);  // back from a real-time class, if it had one
  }
  const int wanted = niceFor(priority);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), wanted) == 0)
    return wanted < processNice() ? "nice " + std::to_string(wanted) : "normal";
  // Not allowed that far: the lowest nice value the process's limit allows.
  rlimit limit{};
  if (wanted < processNice() && getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const int lowest = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
    if (lowest < processNice() && setpriority(PRIO_PROCESS, static_cast<id_t>(id), std::max(wanted, lowest)) == 0)
      return "nice " + std::to_string(std::max(wanted, lowest));
  }
  return "normal (neither a real-time class nor a raised nice value allowed)";
}

// Says once per process what a raised priority came to.
void applyAndLog(long tid, ThreadPriority priority, const std::string& name) {
  const std::string got = applyPriority(tid, priority);
  static std::atomic<bool> logged{false};
  if (priority > kNormalPriority && !logged.exchange(true))
    RTC_LOG(LS_INFO) << "Thread priority " << priority << " of " << name << ": " << got;
}

}  // namespace

void SetCurrentThreadPriority(ThreadPriority priority, const std::string& name) {
  applyAndLog(OsThreadId(), priority, name);
}

PlatformThread::PlatformThread(ThreadRunFunction func, void* obj, const std::string& thread_name)
    : run_function_(func), obj_(obj), name_(thread_name) {
  RTC_CHECK(func);
}

PlatformThread::~PlatformThread() { Stop(); }

void* PlatformThread::StartThread(void* param) {
  static_cast<PlatformThread*>(param)->Run();
  return nullptr;
}

bool PlatformThread::Start() {
  if (started_) return true;
  stop_flag_.store(false);
  const int error = pthread_create(&thread_, nullptr, &PlatformThread::StartThread, this);
  if (error != 0) {
    RTC_LOG(LS_ERROR) << "cannot create thread " << name_ << ": " << error << " " << strerror(error);
    return false;
  }
  started_ = true;
  return true;
}

bool PlatformThread::IsRunning() const { return started_; }

void PlatformThread::Stop() {
  if (!started_) return;
  stop_flag_.store(true);
  pthread_join(thread_, nullptr);
  tid_.store(0);
  started_ = false;
}

bool PlatformThread::SetPriority(ThreadPriority priority) {
  priority_.store(priority);
  // A running thread gets it now; one not yet running applies it itself as it starts.
  if (const long tid = tid_.load()) applyAndLog(tid, priority, name_);
  return true;
}

void PlatformThread::Run() {
  if (!name_.empty()) SetOsThreadName(name_);
  tid_.store(OsThreadId());
  if (priority_.load() != kNormalPriority) applyAndLog(tid_.load(), priority_.load(), name_);
  // Each turn waits for its own work; a yield between turns would only cost a switch.
  do {
    if (!run_function_(obj_)) break;
  } while (!stop_flag_.load());
}

}  // namespace rtc
