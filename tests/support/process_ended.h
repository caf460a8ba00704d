#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testing_support {

// Gone, or a zombie nobody has reaped yet.
inline bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

}  // namespace testing_support
