// One thread that calls each registered module's Process when its TimeUntilNextProcess says it
// is due.
#pragma once

#include <memory>

#include "platform/rtc/module.h"

namespace webrtc {

class ProcessThread {
 public:
  virtual ~ProcessThread() = default;

  static std::unique_ptr<ProcessThread> Create(const char* thread_name);

  virtual void Start() = 0;
  // Joins the thread; modules stay registered.
  virtual void Stop() = 0;
  // The thread asks the module's TimeUntilNextProcess again at once (safe under any lock).
  virtual void WakeUp(Module* module) = 0;
  virtual void RegisterModule(Module* module) = 0;
  // No Process call of the module starts after this returns.
  virtual void DeRegisterModule(Module* module) = 0;
};

}  // namespace webrtc
