// Opens the application log in a private folder for the life of a test and reads its lines back
// in plain text (without the time stamp and the thread id).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "tests/support/files.h"

namespace ycall_test {

class CallLogCapture {
 public:
  explicit CallLogCapture(int level = 3) : savedLevel_(rora_call::callLogLevel()) {
    char tmpl[] = "/tmp/ycall_log_XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    EXPECT_TRUE(rora_call::YCallLog::getInstance()->open(dir_));
    rora_call::setCallLogLevel(level);
    rora::LimitedLogGate::reopenAll();  // each limited line's first one is seen
  }
  ~CallLogCapture() {
    rora_call::YCallLog::getInstance()->close();
    rora_call::setCallLogLevel(savedLevel_);
    unlink((dir_ + "/voip.log").c_str());
    unlink((dir_ + "/voip.old.log").c_str());
    rmdir(dir_.c_str());
  }
  CallLogCapture(const CallLogCapture&) = delete;
  CallLogCapture& operator=(const CallLogCapture&) = delete;

  // Every line written so far, descrambled.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string content = testing_support::readFile(dir_ + "/voip.log");
    size_t pos = content.find("\r\n");
    while (pos != std::string::npos) {
      const size_t tab = content.find('\t', pos);
      const size_t end = tab == std::string::npos ? tab : content.find('\r', tab);
      if (end == std::string::npos) break;
      std::string text;
      if (rora_call::YCallLog::descramble(content.substr(tab + 1, end - tab - 1), &text)) out.push_back(text);
      pos = content.find("\r\n", end);
    }
    return out;
  }
  // True when some line ends with `message` (after the thread id and, at level 3, the source place).
  bool has(const std::string& message) const {
    for (const auto& l : lines())
      if (l.size() >= message.size() && l.compare(l.size() - message.size(), message.size(), message) == 0)
        return true;
    return false;
  }
  // The line ending in `message`, "" when there is none.
  std::string find(const std::string& message) const {
    for (const auto& l : lines())
      if (l.size() >= message.size() && l.compare(l.size() - message.size(), message.size(), message) == 0)
        return l;
    return "";
  }

 private:
  const int savedLevel_;
  std::string dir_;
};

}  // namespace ycall_test
