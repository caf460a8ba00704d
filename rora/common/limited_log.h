// Log lines that outside input (packets, pipe frames, files) can raise once per item: each call
// site writes at most one line a second, the line carrying the count of those held back since the
// one before (RefusalLog).
//
//   LOG_LIMITED(LS_WARNING, "NACK without items (" << size << " payload bytes)");
//   LOG_LIMITED_BY(missLog_, clock_->TimeInMilliseconds(), LS_WARNING, "No match ..." << seq);
//   RORA_LOG_ERROR_LIMITED("Too large audio frame:%d", size);
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/refusal_log.h"
#include "rora/common/rtc_log.h"

namespace rora {

// The gate of one call site of the forms below that keep their own (process-wide) gate.
class LimitedLogGate : public RefusalLog {
 public:
  LimitedLogGate() {
    std::lock_guard<std::mutex> g(registryLock());
    registry().push_back(this);
  }
  // Test seam: opens every call site's gate again, so that a test which captures lines sees the
  // first line of each kind whatever tests ran before it in the process.
  static void reopenAll() {
    std::lock_guard<std::mutex> g(registryLock());
    for (LimitedLogGate* gate : registry()) gate->reset();
  }

 private:
  static std::vector<LimitedLogGate*>& registry() {
    static std::vector<LimitedLogGate*> gates;
    return gates;
  }
  static std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
  }
};

}  // namespace rora

// LOG(sev) << stream, limited by `gate` (a RefusalLog) on the clock reading `nowMs`: the form for
// an object that owns its gates and clock.
#define LOG_LIMITED_BY(gate, nowMs, sev, stream)                                         \
  do {                                                                                   \
    uint64_t rora_limited_unlogged_ = 0;                                                 \
    if ((gate).note((nowMs), rora_limited_unlogged_))                                    \
      LOG(sev) << stream << ::rora::RefusalLog::unloggedSuffix(rora_limited_unlogged_);  \
  } while (0)

// The same with a gate of the call site's own on the process clock.
#define LOG_LIMITED(sev, stream)                                                         \
  do {                                                                                   \
    static ::rora::LimitedLogGate rora_limited_gate_;                                        \
    LOG_LIMITED_BY(rora_limited_gate_, ::rtc::TimeMillis(), sev, stream);                \
  } while (0)

// The engine's printf-style lines, limited; `format` is a string literal.
#define RORA_LIMITED_LINE_(form, format, ...)                                            \
  do {                                                                                   \
    static ::rora::LimitedLogGate rora_limited_gate_;                                        \
    uint64_t rora_limited_unlogged_ = 0;                                                 \
    if (rora_limited_gate_.note(::rtc::TimeMillis(), rora_limited_unlogged_))            \
      form(format "%s", ##__VA_ARGS__,                                                   \
           ::rora::RefusalLog::unloggedSuffix(rora_limited_unlogged_).c_str());         \
  } while (0)
#define RORA_LOG_LIMITED(format, ...) RORA_LIMITED_LINE_(RORA_LOG, format, ##__VA_ARGS__)
#define RORA_LOG_ERROR_LIMITED(format, ...) RORA_LIMITED_LINE_(RORA_LOG_ERROR, format, ##__VA_ARGS__)
