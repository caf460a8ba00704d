// A playlist player that plays nothing and writes each request as a line ("index 2", "play"),
// for tests of the call sounds and of the windows that play them.
#pragma once

#include <string>
#include <vector>

#include "orlix_call_process/source/ui/windows/callsoundplayer.h"

namespace testing_support {

class SilentOutput : public rora_call::SoundOutput {
 public:
  explicit SilentOutput(std::vector<std::string>* log) : log_(log) {}
  void setSources(const std::vector<std::string>& urls) override {
    log_->push_back("sources " + std::to_string(urls.size()));
  }
  void setLooping(bool loop) override { log_->push_back(loop ? "loop" : "once"); }
  void setCurrentIndex(int index) override { log_->push_back("index " + std::to_string(index)); }
  void play() override { log_->push_back("play"); }
  void stop() override { log_->push_back("stop"); }

 private:
  std::vector<std::string>* log_;
};

// The index of the sound a SilentOutput log started last, or -1.
inline int lastStartedSound(const std::vector<std::string>& log) {
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->rfind("index ", 0) == 0) return std::stoi(it->substr(6));
  return -1;
}

}  // namespace testing_support
