/*
 * Calls registered modules from one worker thread, which sleeps between passes until the earliest
 * due time or a wake-up. The module list and the stop flag are shared under one lock, which stays
 * held while a module's Process runs, so registering, removing or stopping from another thread
 * waits for the pass to end. Start and Stop create and destroy the worker and tell the modules
 * about it.
 */
#include "platform/rtc/process_thread.h"

#include <atomic>
#include <list>
#include <string>

#include "platform/rtc/checks.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/platform_thread.h"
#include "platform/rtc/time_utils.h"

namespace webrtc {
namespace {

class ProcessThreadImpl : public ProcessThread {
 public:
  explicit ProcessThreadImpl(const char* thread_name) : name_(thread_name ? thread_name : "") {}

  ~ProcessThreadImpl() override {
    Stop();
  }

  void Start() override {
    if (thread_) return;
    {
      rtc::CritScope lock(&lock_);
      // Modules hear of the thread before the worker is created, so none gets a Process call ahead
      // of its attach call.
      for (ModuleCallback& m : modules_) m.module->ProcessThreadAttached(this);
      stop_ = false;
    }
    thread_ = std::make_unique<rtc::PlatformThread>(&ProcessThreadImpl::Run, this, name_);
    thread_->Start();
  }

  void Stop() override {
    if (!thread_) return;
    {
      rtc::CritScope lock(&lock_);
      stop_ = true;
    }
    // Ends a wait that could otherwise last up to a minute; the next pass then sees the flag and
    // returns false.
    wake_up_.Set();
    thread_->Stop();
    thread_.reset();
    rtc::CritScope lock(&lock_);
    stop_ = false;
    for (ModuleCallback& m : modules_) m.module->ProcessThreadAttached(nullptr);
  }

  // Takes no lock: callers may hold locks that a module's Process takes. Every module is asked
  // again on the next pass.
  void WakeUp(Module* /*module*/) override {
    // Set before the signal, so that the pass the signal starts finds the flag.
    ask_again_.store(true);
    wake_up_.Set();
  }

  void RegisterModule(Module* module) override {
    RTC_CHECK(module);
    {
      rtc::CritScope lock(&lock_);
      for (const ModuleCallback& m : modules_) RTC_CHECK(m.module != module) << "module registered twice ";
    }
    if (thread_) module->ProcessThreadAttached(this);
    {
      rtc::CritScope lock(&lock_);
      modules_.push_back(ModuleCallback{module});
    }
    wake_up_.Set();
  }

  void DeRegisterModule(Module* module) override {
    RTC_CHECK(module);
    bool found = false;
    {
      // Processing holds the lock, so this waits for a Process call in progress.
      rtc::CritScope lock(&lock_);
      for (auto it = modules_.begin(); it != modules_.end(); ++it) {
        if (it->module != module || it->removed) continue;
        found = true;
        if (iterating_)
          it->removed = true;  // from the module's own Process: erased after the pass
        else
          modules_.erase(it);
        break;
      }
    }
    if (found) module->ProcessThreadAttached(nullptr);
  }

 private:
  struct ModuleCallback {
    Module* module;
    int64_t next_callback = 0;  // ms; 0 = ask the module
    bool removed = false;
  };

  static bool Run(void* obj) { return static_cast<ProcessThreadImpl*>(obj)->Process(); }

  static int64_t NextCallbackTime(Module* module, int64_t now) {
    int64_t interval = module->TimeUntilNextProcess();
    if (interval < 0) interval = 0;  // late: process at once
    return now + interval;
  }

  bool Process() {
    int64_t now = rtc::TimeMillis();
    int64_t next_checkpoint = now + 60 * 1000;
    {
      rtc::CritScope lock(&lock_);
      if (stop_) return false;
      iterating_ = true;
      const bool ask_again = ask_again_.exchange(false);
      for (ModuleCallback& m : modules_) {
        if (m.removed) continue;
        // A stored time stands until it is due or WakeUp asks for a new answer. With now at 1000,
        // an interval of 20 makes the module due at 1020, while -5 counts as 0 and runs it in this
        // pass.
        if (m.next_callback == 0 || ask_again) m.next_callback = NextCallbackTime(m.module, now);
        if (m.next_callback <= now) {
          m.module->Process();
          // The module may have removed itself during the call and must not be asked again.
          if (m.removed) continue;
          m.next_callback = NextCallbackTime(m.module, rtc::TimeMillis());
        }
        if (m.next_callback < next_checkpoint) next_checkpoint = m.next_callback;
      }
      iterating_ = false;
      modules_.remove_if([](const ModuleCallback& m) { return m.removed; });
      if (stop_) return false;
    }
    // Time spent in the pass counts: a checkpoint at 1020 reached at 1015 leaves a wait of 5 ms, a
    // passed one none.
    int64_t wait = next_checkpoint - rtc::TimeMillis();
    if (wait > 0) wake_up_.Wait(static_cast<int>(wait));
    return true;
  }

  const std::string name_;
  rtc::CriticalSection lock_;
  rtc::Event wake_up_{false, false};
  std::unique_ptr<rtc::PlatformThread> thread_;
  std::list<ModuleCallback> modules_;
  bool stop_ = false;
  bool iterating_ = false;
  std::atomic<bool> ask_again_{false};
};

}  // namespace

std::unique_ptr<ProcessThread> ProcessThread::Create(const char* thread_name) {
  return std::make_unique<ProcessThreadImpl>(thread_name);
}

}  // namespace webrtc
