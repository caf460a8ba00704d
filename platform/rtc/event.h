// An auto- or manual-reset event with a timed wait.
#pragma once

#include <condition_variable>
#include <mutex>

namespace rtc {

class Event {
 public:
  static constexpr int kForever = -1;

  Event(bool manual_reset, bool initially_signaled)
      : manual_reset_(manual_reset), signaled_(initially_signaled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits at most `give_up_after_ms` (kForever: no limit). True when the event was set; an
  // auto-reset event is cleared by the wait that takes it.
  bool Wait(int give_up_after_ms);

 private:
  const bool manual_reset_;
  bool signaled_;
  std::mutex mutex_;
  std::condition_variable cond_;
};

}  // namespace rtc
