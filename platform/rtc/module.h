// A module processed periodically by a process thread.
#pragma once

#include <cstdint>

namespace webrtc {

class ProcessThread;

class Module {
 public:
  // Milliseconds until Process is due (0 or less: now).
  virtual int64_t TimeUntilNextProcess() = 0;
  virtual void Process() = 0;
  // Called with the process thread when the module is attached to a running thread, and with
  // null when it is detached.
  virtual void ProcessThreadAttached(ProcessThread* /*process_thread*/) {}

 protected:
  virtual ~Module() = default;
};

}  // namespace webrtc
