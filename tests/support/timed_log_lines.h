// The kit's lines with the time each arrived, and the check that a kind of line comes at most
// once a second: a kind is the text with its numbers taken out and without the count of held-back
// lines a limited line carries.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtc/logging.h"
#include "tests/support/log_lines.h"

namespace testing_support {

class TimedLogLines : public rtc::LogSink {
 public:
  struct Line {
    int64_t ms = 0;  // steady clock
    std::string text;
    std::thread::id thread;  // that wrote it
  };

  explicit TimedLogLines(int minSeverity = rtc::LS_WARNING) : route_(this, minSeverity) {}
  TimedLogLines(const TimedLogLines&) = delete;
  TimedLogLines& operator=(const TimedLogLines&) = delete;

  void OnLogMessage(const std::string& line) override {
    const size_t start = line.find("): ");
    std::string text = start == std::string::npos ? line : line.substr(start + 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({ms, std::move(text), std::this_thread::get_id()});
  }

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  bool contains(const std::string& part) const {
    for (const Line& l : lines())
      if (l.text.find(part) != std::string::npos) return true;
    return false;
  }

  static std::string kindOf(const std::string& text) {
    std::string t = text;
    const size_t held = t.find(" more since the last line)");
    if (held != std::string::npos) {
      const size_t open = t.rfind(" (", held);
      if (open != std::string::npos) t.erase(open);
    }
    std::string kind;
    for (char c : t) {
      if (std::isdigit(static_cast<unsigned char>(c))) {
        if (kind.empty() || kind.back() != '#') kind += '#';
      } else {
        kind += c;
      }
    }
    return kind;
  }

  // Kinds that came twice within `minGapMs` (a little under a second: the lines' times are taken
  // after the gate's), each with the number of lines of that kind. `perThread`: only lines of one
  // thread are held against each other, for tests whose process runs several members, each
  // writing its own lines from its own threads.
  std::map<std::string, int> kindsFasterThan(int64_t minGapMs = 900, bool perThread = false) const {
    std::map<std::pair<std::string, std::thread::id>, int64_t> last;
    std::map<std::string, int> count, fast;
    for (const Line& l : lines()) {
      const std::string kind = kindOf(l.text);
      ++count[kind];
      const auto key = std::make_pair(kind, perThread ? l.thread : std::thread::id());
      auto it = last.find(key);
      if (it != last.end() && l.ms - it->second < minGapMs) fast[kind] = 0;
      last[key] = l.ms;
    }
    for (auto& f : fast) f.second = count[f.first];
    return fast;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  ScopedLogRoute route_;
};

}  // namespace testing_support
