#include "rora/conference/kestro/kestro_log.h"

#include <cstdarg>

#include "rora/common/rtc_log.h"

namespace rora {

int32_t writeLog(bool toFile, int32_t level, const char* sourcePath, int32_t line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = writeStdoutLogLine(toFile, level, sourcePath ? sourcePath : "", line, format, args);
  va_end(args);
  return result;
}

}  // namespace rora
