// Log hook of the pipe link. The process installs its application logger; until then level-1
// lines go to standard error and the others are dropped.
#pragma once

#include <cstdarg>

namespace rora_call {

using IpcLogSink = void (*)(int level, const char* source, int line, const char* format,
                            va_list args);

void setIpcLogSink(IpcLogSink sink);
void ipcLog(int level, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace rora_call

#define YIPC_LOG(level, ...) ::rora_call::ipcLog(level, __FILE__, __LINE__, __VA_ARGS__)
