// The meeting engine's log function: every line to standard output (the meeting process's log
// channel) and, with `toFile` at level 2, to the engine log file. Callers log only while the
// engine log level is above 0 and pass that level; failures pass 1.
//
//   if (rora::logLevel() > 0) rora::writeLog(true, rora::logLevel(), __FILE__, __LINE__, "x=%d", x);
#pragma once

#include <cstdint>

namespace rora {

// Levels 1 and 2: "[time ]thread location message"; any other level the bare message. Returns the
// length of the formatted message, -1 when formatting failed.
// Test seam: the meeting log writer's line form (the engine logs through its macros).
int32_t writeLog(bool toFile, int32_t level, const char* sourcePath, int32_t line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace rora
