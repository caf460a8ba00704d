// Opens the application log in a fresh folder and reads its lines back, descrambled.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace testsupport {

class LogCapture {
 public:
  explicit LogCapture(int level = 3) {
    char tmpl[] = "/tmp/logcapture_XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    rora_call::YCallLog::getInstance()->open(dir_);
    rora_call::setCallLogLevel(level);
    rora::LimitedLogGate::reopenAll();  // each limited line's first one is seen
  }
  ~LogCapture() {
    rora_call::YCallLog::getInstance()->close();
    rora_call::setCallLogLevel(2);
    unlink((dir_ + "/voip.log").c_str());
    rmdir(dir_.c_str());
  }
  // Message texts of every line after the marker (thread id and place included).
  std::vector<std::string> lines() const {
    std::ifstream in(dir_ + "/voip.log", std::ios::binary);
    std::vector<std::string> out;
    std::string l;
    std::getline(in, l);  // marker
    while (std::getline(in, l)) {
      size_t tab = l.find('\t');
      if (tab == std::string::npos) continue;
      std::string hex = l.substr(tab + 1);
      if (!hex.empty() && hex.back() == '\r') hex.pop_back();
      std::string text;
      if (rora_call::YCallLog::descramble(hex, &text)) out.push_back(text);
    }
    return out;
  }
  bool contains(const std::string& piece) const {
    for (const auto& l : lines())
      if (l.find(piece) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::ofstream(dir_ + "/voip.log", std::ios::binary | std::ios::trunc) << "1\r\n";
  }

 private:
  std::string dir_;
};

}  // namespace testsupport
