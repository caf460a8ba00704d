// Paths for the demo programs: whether a file is there, and its absolute form (the processes they
// start run in other folders).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace testing_support {

inline bool fileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

inline std::string absolutePath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  if (!full) return path;
  std::string out = full;
  free(full);
  return out;
}

}  // namespace testing_support
