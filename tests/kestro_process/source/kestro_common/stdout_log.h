// Captures the meeting process's application log (framed lines on standard output) at a given
// level while it lives.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "rora/common/limited_log.h"

namespace kestro_test {

class StdoutLog {
 public:
  explicit StdoutLog(int level = 3) : saved_(rora_call::callLogLevel()) {
    rora_call::setCallLogLevel(level);
    rora::LimitedLogGate::reopenAll();  // each limited line's first one is seen
    testing::internal::CaptureStdout();
  }
  ~StdoutLog() {
    if (!taken_) testing::internal::GetCapturedStdout();
    rora_call::setCallLogLevel(saved_);
  }
  // Ends the capture and returns everything written.
  const std::string& text() {
    if (!taken_) {
      text_ = testing::internal::GetCapturedStdout();
      taken_ = true;
    }
    return text_;
  }
  bool has(const std::string& piece) { return text().find(piece) != std::string::npos; }
  int count(const std::string& piece) {
    int n = 0;
    for (size_t at = text().find(piece); at != std::string::npos; at = text_.find(piece, at + 1)) ++n;
    return n;
  }

 private:
  const int saved_;
  bool taken_ = false;
  std::string text_;
};

}  // namespace kestro_test
