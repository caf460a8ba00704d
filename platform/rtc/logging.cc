#include "platform/rtc/logging.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/rtc/time_utils.h"

namespace rtc {
namespace {

std::atomic<int> g_min_sev{LS_NONE};
std::atomic<int> g_debug_sev{LS_NONE};
std::atomic<bool> g_stderr{true};
std::atomic<bool> g_file_copy{false};

struct Outputs {
  std::mutex mutex;  // the lists below and whole lines on standard error
  // Filled by AddLogToStream (called by the engine log's app-log sink).
  std::vector<std::pair<LogSink*, int>> sinks;
  LogMessage::FileWriter file_writer;
  int64_t start_ms = -1;
  // Held while sinks are called and while one is added or removed, so a removed sink is never
  // called afterwards. Re-entrant: a sink may log or remove itself.
  std::recursive_mutex sink_calls;
};

// Set while the calling thread is inside a sink: a line the sink logs reaches the other outputs
// but no sink, so a sink that logs neither deadlocks nor recurses.
thread_local bool t_in_sink = false;

Outputs& outputs() {
  static Outputs* o = new Outputs();  // never destroyed: logging may run during exit
  return *o;
}

const char* Colour(int sev) {
  switch (sev) {
    case LS_ERROR: return "\033[31m";
    case LS_WARNING: return "\033[33m";
    case LS_TRACE: return "\033[36m";
    default: return "";
  }
}

}  // namespace

const char* FileBaseName(const char* path) {
  if (!path) return "";
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

const char* LogMessage::SeverityLabel(int sev) {
  switch (sev) {
    case LS_INFO: return "INFO";
    case LS_TRACE: return "TRACE";
    case LS_WARNING: return "WARN";
    case LS_ERROR: return "ERROR";
    default: return "----";
  }
}

std::string LogMessage::Decorate(const char* file, int line, int severity, const std::string& message) {
  std::string out;
  char buf[64];
  int64_t now = TimeMillis();
  int64_t start;
  {
    Outputs& o = outputs();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (o.start_ms < 0) o.start_ms = now;
    start = o.start_ms;
  }
  int64_t elapsed = std::max<int64_t>(0, now - start);
  snprintf(buf, sizeof(buf), "[%03lld:%03lld] ", static_cast<long long>(elapsed / 1000),
           static_cast<long long>(elapsed % 1000));
  out += buf;
  out += "[";
  out += SeverityLabel(severity);
  out += "] ";
  snprintf(buf, sizeof(buf), "[%ld] ", static_cast<long>(syscall(SYS_gettid)));
  out += buf;
  out += "(";
  out += FileBaseName(file);
  snprintf(buf, sizeof(buf), ":%d): ", line);
  out += buf;
  out += message;
  out += "\n";
  return out;
}

void LogMessage::Emit(const char* file, int line, int severity, const std::string& message) {
  if (!Loggable(severity)) return;
  const std::string decorated = Decorate(file, line, severity, message);
  Outputs& o = outputs();
  std::vector<LogSink*> sinks;
  {
    std::lock_guard<std::mutex> lock(o.mutex);
    if (severity >= g_debug_sev.load()) {
      if (g_stderr.load()) {
        static const bool tty = isatty(STDERR_FILENO) == 1;
        const char* colour = tty ? Colour(severity) : "";
        if (*colour)
          fprintf(stderr, "%s%s\033[0m", colour, decorated.c_str());
        else
          fputs(decorated.c_str(), stderr);
      }
      if (g_file_copy.load() && o.file_writer) o.file_writer(decorated);
    }
  }
  if (t_in_sink) return;
  // Sinks are called outside the output lock, so one that logs through the kit does not wait for
  // itself.
  std::lock_guard<std::recursive_mutex> calls(o.sink_calls);
  {
    std::lock_guard<std::mutex> lock(o.mutex);
    for (auto& entry : o.sinks)
      if (severity >= entry.second) sinks.push_back(entry.first);
  }
  t_in_sink = true;
  for (LogSink* sink : sinks) {
    bool listed = false;  // a sink called before it may have removed it
    {
      std::lock_guard<std::mutex> lock(o.mutex);
      listed = std::any_of(o.sinks.begin(), o.sinks.end(), [sink](auto& e) { return e.first == sink; });
    }
    if (listed) sink->OnLogMessage(decorated);
  }
  t_in_sink = false;
}

LogMessage::LogMessage(const char* file, int line, LoggingSeverity sev)
    : file_(file), line_(line), severity_(sev) {}

LogMessage::~LogMessage() { Emit(file_, line_, severity_, stream_.str()); }

void LogMessage::SetMinSeverity(int sev) { g_min_sev.store(sev); }
int LogMessage::MinSeverity() { return g_min_sev.load(); }
void LogMessage::SetDebugSeverity(int sev) { g_debug_sev.store(sev); }
void LogMessage::LogToStderr(bool on) { g_stderr.store(on); }
void LogMessage::SetFileCopy(bool on) { g_file_copy.store(on); }

void LogMessage::SetFileCopyWriter(FileWriter writer) {
  Outputs& o = outputs();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.file_writer = std::move(writer);
}

void LogMessage::AddLogToStream(LogSink* sink, int min_sev) {
  Outputs& o = outputs();
  std::lock_guard<std::recursive_mutex> calls(o.sink_calls);
  std::lock_guard<std::mutex> lock(o.mutex);
  o.sinks.emplace_back(sink, min_sev);
}

void LogMessage::RemoveLogToStream(LogSink* sink) {
  Outputs& o = outputs();
  std::lock_guard<std::recursive_mutex> calls(o.sink_calls);
  std::lock_guard<std::mutex> lock(o.mutex);
  o.sinks.erase(std::remove_if(o.sinks.begin(), o.sinks.end(), [sink](auto& e) { return e.first == sink; }),
                o.sinks.end());
}

}  // namespace rtc
