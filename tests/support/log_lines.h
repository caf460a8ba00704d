// Kit log line collectors for tests: a sink keeping the decorated lines, and a scope that routes
// the kit's log stream into a sink.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/logging.h"
#include "rora/common/limited_log.h"

namespace testing_support {

// Keeps every decorated line it is handed (line break included); safe across threads.
class LineSink : public rtc::LogSink {
 public:
  void OnLogMessage(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }
  bool empty() const { return size() == 0; }
  // Lines that contain `part`.
  int countContaining(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
  bool contains(const std::string& part) const { return countContaining(part) > 0; }
  // Every line, in order, one after the other.
  std::string joined() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l;
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// While it lives: the kit's minimum severity at `minSeverity`, the console copy off and `sink`
// receiving the lines from `sinkMinSeverity` on, every limited line's gate opened at the start.
// Afterwards the previous minimum severity is back and the console copy on.
class ScopedLogRoute {
 public:
  ScopedLogRoute(rtc::LogSink* sink, int minSeverity, int sinkMinSeverity)
      : sink_(sink), savedMin_(rtc::LogMessage::MinSeverity()) {
    // The lines limited to one a second start afresh for the sink.
    rora::LimitedLogGate::reopenAll();
    rtc::LogMessage::SetMinSeverity(minSeverity);
    rtc::LogMessage::LogToStderr(false);
    rtc::LogMessage::AddLogToStream(sink_, sinkMinSeverity);
  }
  ScopedLogRoute(rtc::LogSink* sink, int minSeverity) : ScopedLogRoute(sink, minSeverity, minSeverity) {}
  ~ScopedLogRoute() {
    rtc::LogMessage::RemoveLogToStream(sink_);
    rtc::LogMessage::LogToStderr(true);
    rtc::LogMessage::SetMinSeverity(savedMin_);
  }
  ScopedLogRoute(const ScopedLogRoute&) = delete;
  ScopedLogRoute& operator=(const ScopedLogRoute&) = delete;

 private:
  rtc::LogSink* const sink_;
  const int savedMin_;
};

// A LineSink that collects the kit's lines at or above `minSeverity` while it lives.
class LineCapture : public LineSink {
 public:
  explicit LineCapture(int minSeverity = rtc::LS_VERBOSE) : route_(this, minSeverity) {}
  LineCapture(int minSeverity, int sinkMinSeverity) : route_(this, minSeverity, sinkMinSeverity) {}

 private:
  ScopedLogRoute route_;
};

}  // namespace testing_support
