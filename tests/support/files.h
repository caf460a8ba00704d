// Small file helpers for tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// The whole content of `path` (empty when it cannot be read).
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testing_support
