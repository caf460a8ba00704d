// A process's stage trace (RORA_STAGE_TRACE): lines "<stage> <rtp time stamp> <us>" and
// "note <name> <value>", read back for benchmarks and test failure reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// The first time of each stage per RTP time stamp, the notes as lists.
struct StageTrace {
  std::map<std::string, std::map<uint32_t, long long>> marks;
  std::map<std::string, std::vector<double>> notes;
  // Per note, the time of the mark written last before it (-1 before the first mark).
  std::map<std::string, std::vector<long long>> noteTimes;
};

// Empty when the file is missing; a malformed line ends the reading there.
inline StageTrace readStageTrace(const std::string& path) {
  StageTrace t;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return t;
  char stage[64];
  char name[64];
  long long lastUs = -1;
  while (std::fscanf(f, "%63s", stage) == 1) {
    if (std::string(stage) == "note") {
      long long value = 0;
      if (std::fscanf(f, "%63s %lld", name, &value) != 2) break;
      t.notes[name].push_back(double(value));
      t.noteTimes[name].push_back(lastUs);
      continue;
    }
    unsigned ts = 0;
    long long us = 0;
    if (std::fscanf(f, "%u %lld", &ts, &us) != 2) break;
    t.marks[stage].emplace(ts, us);
    lastUs = us;
  }
  std::fclose(f);
  return t;
}

}  // namespace testing_support
