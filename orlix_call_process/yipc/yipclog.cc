/*
 * Passes each log call through one atomic function pointer, so the sink can be swapped while other
 * threads are logging.
 */
#include "orlix_call_process/yipc/yipclog.h"

#include <atomic>
#include <cstdio>

namespace rora_call {

namespace {

void defaultSink(int level, const char*, int, const char* format, va_list args) {
  if (level != 1) return;
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

std::atomic<IpcLogSink> g_sink{&defaultSink};

}  // namespace

// Null brings back the default sink, so ipcLog can call the pointer without checking it.
void setIpcLogSink(IpcLogSink sink) { g_sink.store(sink ? sink : &defaultSink); }

void ipcLog(int level, const char* source, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_sink.load()(level, source, line, format, args);
  va_end(args);
}

}  // namespace rora_call
