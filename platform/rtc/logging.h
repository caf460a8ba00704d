// The kit's log stream: severities, LOG(...) stream macros, sinks and the decorated line.
//
// A line is emitted when its severity is at or above the minimum severity. An emitted line at or
// above the debug severity also goes to standard error (when the console copy is on) and to the
// file-copy writer (when the file copy is on). Every emitted line goes to the registered sinks
// whose own minimum it reaches, called outside the output lock; a line a sink logs while it is
// being called reaches the other outputs but no sink.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace rtc {

enum LoggingSeverity {
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_TRACE = 3,
  LS_WARNING = 4,
  LS_ERROR = 5,
  LS_NONE = 6,
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // `line` is the decorated line, ending with a line break.
  virtual void OnLogMessage(const std::string& line) = 0;
};

class LogMessage {
 public:
  LogMessage(const char* file, int line, LoggingSeverity sev);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

  // Emits one message as if streamed by a LogMessage of that severity.
  static void Emit(const char* file, int line, int severity, const std::string& message);

  // LS_NONE and above never pass.
  static bool Loggable(int sev) { return sev >= MinSeverity() && sev < LS_NONE; }

  static void SetMinSeverity(int sev);
  static int MinSeverity();
  static void SetDebugSeverity(int sev);

  // Test seam: tests and benchmarks that collect the lines keep them off stderr. On by default.
  static void LogToStderr(bool on);

  // Copy of emitted lines into a file; the writer is installed by the file's owner.
  using FileWriter = std::function<void(const std::string& line)>;
  static void SetFileCopy(bool on);
  static void SetFileCopyWriter(FileWriter writer);

  static void AddLogToStream(LogSink* sink, int min_sev);
  static void RemoveLogToStream(LogSink* sink);

  static const char* SeverityLabel(int sev);
  // The decorated form of one message (without emitting it).
  static std::string Decorate(const char* file, int line, int severity, const std::string& message);

 private:
  const char* file_;
  int line_;
  LoggingSeverity severity_;
  std::ostringstream stream_;
};

// Makes the stream expression a void statement in the conditional macros.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

// File name after the last '/' or '\\'.
const char* FileBaseName(const char* path);

}  // namespace rtc

#define RTC_LOG_SEV(sev)                                 \
  !rtc::LogMessage::Loggable(sev) ? static_cast<void>(0) \
                                  : rtc::LogMessageVoidify() & rtc::LogMessage(__FILE__, __LINE__, sev).stream()

#define RTC_LOG(sev) RTC_LOG_SEV(rtc::sev)
#define RTC_LOG_F(sev) RTC_LOG(sev) << __FUNCTION__ << ": "

#ifndef LOG
#define LOG(sev) RTC_LOG(sev)
#endif
#ifndef LOG_F
#define LOG_F(sev) RTC_LOG_F(sev)
#endif
