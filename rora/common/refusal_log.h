// The log gate of one kind of refused outside input: the first refusal is logged, later ones at
// most once per interval, each line with how many went unlogged since the line before.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace rora {

class RefusalLog {
 public:
  explicit RefusalLog(int64_t intervalMs = 1000) : intervalMs_(intervalMs) {}

  // Counts one refusal at `nowMs`. True when its line is to be written now; `unlogged` is then
  // the number of refusals since the last line that were not logged.
  bool note(int64_t nowMs, uint64_t& unlogged) {
    std::lock_guard<std::mutex> lock(lock_);
    if (logged_ && nowMs - lastLineMs_ < intervalMs_) {
      ++unlogged_;
      return false;
    }
    logged_ = true;
    lastLineMs_ = nowMs;
    unlogged = unlogged_;
    unlogged_ = 0;
    return true;
  }

  void reset() {
    std::lock_guard<std::mutex> lock(lock_);
    logged_ = false;
    unlogged_ = 0;
  }

  // The tail a line adds for the refusals it stands for: empty when there were none.
  static std::string unloggedSuffix(uint64_t unlogged) {
    return unlogged == 0 ? std::string() : " (" + std::to_string(unlogged) + " more since the last line)";
  }

 private:
  const int64_t intervalMs_;
  std::mutex lock_;
  bool logged_ = false;
  int64_t lastLineMs_ = 0;
  uint64_t unlogged_ = 0;
};

}  // namespace rora
