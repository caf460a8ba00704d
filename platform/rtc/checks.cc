#include "platform/rtc/checks.h"

#include <cstdio>
#include <cstdlib>

#include "platform/rtc/logging.h"

namespace rtc {

FatalMessage::FatalMessage(const char* file, int line, const char* condition) : file_(file), line_(line) {
  stream_ << "Check failed: " << condition << " ";
}

FatalMessage::~FatalMessage() {
  const std::string text = stream_.str();
  fprintf(stderr, "\n#\n# Fatal error in %s, line %d\n# %s\n#\n", file_, line_, text.c_str());
  fflush(stderr);
  LogMessage::Emit(file_, line_, LS_ERROR, text);
  abort();
}

}  // namespace rtc
