// Collects the kit log lines emitted while it lives, with the engine log level at 1 and the kit's
// minimum severity at `minSeverity`; restores both afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "tests/support/log_lines.h"

namespace testing_support {

// Sets the engine log level while it lives.
class ScopedEngineLogLevel {
 public:
  explicit ScopedEngineLogLevel(int level) : saved_(rora::logLevel()) { rora::setLogLevelValue(level); }
  ~ScopedEngineLogLevel() { rora::setLogLevelValue(saved_); }
  ScopedEngineLogLevel(const ScopedEngineLogLevel&) = delete;
  ScopedEngineLogLevel& operator=(const ScopedEngineLogLevel&) = delete;

 private:
  const int saved_;
};

class LogCapture : public rtc::LogSink {
 public:
  explicit LogCapture(int minSeverity = rtc::LS_VERBOSE, int engineLevel = 1)
      : engineLevel_(engineLevel), route_(this, minSeverity) {}
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void OnLogMessage(const std::string& line) override {
    // The message follows the "(file:line): " decoration.
    size_t start = line.find("): ");
    std::string message = start == std::string::npos ? line : line.substr(start + 3);
    if (!message.empty() && message.back() == '\n') message.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
  }

  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Messages equal to `message`.
  int count(const std::string& message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(messages_.begin(), messages_.end(), message));
  }
  bool has(const std::string& message) const { return count(message) > 0; }
  // Some message contains `part`.
  bool any(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& m : messages_)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const auto& m : messages_) out += m + "\n";
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  // Last, so that lines stop arriving before the messages go.
  ScopedEngineLogLevel engineLevel_;
  ScopedLogRoute route_;
};

// The log lines about one kind of refused input: how many there are, and the refusals they stand for
// (each line one, plus the count it gives of those left unlogged before it).
struct RefusalLines {
  int lines = 0;
  int64_t accounted = 0;
};
inline RefusalLines refusalLines(const LogCapture& log, const std::string& part) {
  RefusalLines r;
  for (const std::string& m : log.messages()) {
    if (m.find(part) == std::string::npos) continue;
    ++r.lines;
    ++r.accounted;
    const size_t open = m.find(" (");
    if (open != std::string::npos && m.find("more since the last line", open) != std::string::npos)
      r.accounted += std::atoll(m.c_str() + open + 2);
  }
  return r;
}

}  // namespace testing_support
