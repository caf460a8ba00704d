// Whether this process may put a thread into a real-time class (tried on a thread of its own).
#pragma once

#include <sched.h>

#include <thread>

namespace testing_support {

inline bool realtimeAllowed() {
  bool allowed = false;
  std::thread([&] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = sched_setscheduler(0, SCHED_RR, &param) == 0;
  }).join();
  return allowed;
}

}  // namespace testing_support
