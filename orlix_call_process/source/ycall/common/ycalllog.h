// The application log of the call process: one printf-style call, filtered by level, written to
// "voip.log" as a time stamp, a tab and the scrambled message in hexadecimal.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "rora/common/limited_log.h"

namespace rora_call {

enum CallLogLevel {
  kLogError = 1,  // written with "YErr:" in front
  kLogMain = 2,   // main events
  kLogFlow = 3,   // flow details, with the source place
  kLogDump = 4,   // message dumps (never enabled by the call process)
};

int callLogLevel();
void setCallLogLevel(int level);
// The call response's debug flag: 3 when set (a higher level stays), else 2.
void applyShowDebugInfo(bool showDebugInfo);

void callLog(int level, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void callLogV(int level, const char* source, int line, const char* format, va_list args);
// The same layout, framed, on standard output (blank line first, every call).
void callLogConsole(int level, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The laid-out text of one message as callLog hands it to the writer (exposed for tests).
std::string callLogText(int level, const char* source, int line, const std::string& message);

class YCallLog {
 public:
  static constexpr int64_t kMaxFileSize = 2097152;  // rotate above 2 MiB

  static YCallLog* getInstance();

  // Sets the path to <folder>/voip.log, rotates the file when its first value is not 1 or it is
  // larger than kMaxFileSize (into voip.old.log), and writes the marker line to a new file.
  // An empty folder leaves the log closed and returns false.
  bool open(const std::string& folder);
  // Appends one line; dropped while no path is set or the file cannot be opened.
  void write(const std::string& text);
  // Read by tests: the file lines go to ("" while closed).
  std::string path() const;
  // Forgets the path (lines are dropped again until the next open).
  void close();

  // The substitution: a fixed permutation of the 256 byte values that maps ASCII bytes into
  // ASCII positions and the others into the upper half, so every byte can be read back.
  // Test seam: the byte substitution, checked against its table by the log tests.
  static uint8_t scrambleByte(uint8_t byte);
  static std::string scramble(const std::string& text);  // as lowercase hexadecimal
  // Reads back the hexadecimal part of a line; false for odd length or non-hex digits.
  // Test seam: reads the log back in the tests (the chat client's support tools do the same).
  static bool descramble(const std::string& hex, std::string* text);

 private:
  YCallLog() = default;
  void createFileLocked();

  mutable std::mutex mutex_;
  std::string path_;
};

}  // namespace rora_call

#define YCALL_LOG(level, ...) ::rora_call::callLog(level, __FILE__, __LINE__, __VA_ARGS__)
// An error line about refused outside input (pipe frames, server messages, files): at most one a
// second per call site, carrying the count held back since the line before; `format` is a literal.
#define YCALL_LOG_ERROR_FORM_(...) YCALL_LOG(::rora_call::kLogError, __VA_ARGS__)
#define YCALL_LOG_ERROR_LIMITED(format, ...) RORA_LIMITED_LINE_(YCALL_LOG_ERROR_FORM_, format, ##__VA_ARGS__)
