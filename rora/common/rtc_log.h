// The engine log: one printf-style entry point guarded by the process-wide engine log level
// (0 off, 1 normal, 2 normal plus the engine log file).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace rora {

constexpr int kLogBufferSize = 2000;

int logLevel();
void setLogLevelValue(int level);

// Where engine lines go: the kit's log stream (call process) or standard output, one line per
// message (the meeting process's older engine).
enum class EngineLogOutput { KitStream, Stdout };
void setEngineLogOutput(EngineLogOutput output);
EngineLogOutput engineLogOutput();

// The number of the calling thread's kit thread object (rtc::Thread), shown in standard-output
// lines; 0 on every other thread.
uint64_t currentThreadNumber();

// Common body of the peers' SetLogLevel: sets the level; opens the engine file logger (one file)
// when the level is 2 with a non-empty directory and prefix and a positive size, otherwise
// closes it; logs "SetLogLevel level = %d" when the level is above 0; turns the kit's copy of
// emitted lines into the file on when `fileCopy` is set and the level is 2 (never off again);
// sets the kit's minimum and debug severities to INFO for levels 1 and 2, to none otherwise.
void configureEngineLog(int level, const std::string& directory, const std::string& prefix,
                        int64_t maxSize, bool fileCopy);

// The meeting engine's log writer, behind rtcLogPrintf while the output is Stdout: one line on
// standard output. Levels 1 and 2 get the time column (with `toFile`), the kit thread number and
// the source location (base name after the last '/' or '\\', cut to 20 characters, and the line);
// other levels the bare message. The line is cut to 1999 characters; with `toFile` at level 2 it
// is copied to the engine log file. Returns the message formatting's result (-1 when formatting
// failed; then nothing is written at levels 1 and 2).
int32_t writeLog(bool toFile, int32_t level, const char* sourcePath, int32_t line, const char* format,
                 va_list args);

}  // namespace rora

// Formats into at most 1999 characters; emits an INFO kit line when `level` is not 0 and, when
// `toFile` is set and `level` is 2, writes the bare text and a line break to the engine file.
void rtcLogPrintf(bool toFile, int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Call-site forms: nothing is formatted while the engine log level is 0.
#define RORA_LOG(...)                                                                    \
  do {                                                                                   \
    int rora_log_level_ = ::rora::logLevel();                                            \
    if (rora_log_level_ > 0) rtcLogPrintf(false, rora_log_level_, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)
#define RORA_LOG_FILE(...)                                                               \
  do {                                                                                   \
    int rora_log_level_ = ::rora::logLevel();                                            \
    if (rora_log_level_ > 0) rtcLogPrintf(true, rora_log_level_, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)
// Failure lines pass level 1 without testing the engine level.
#define RORA_LOG_ERROR(...) rtcLogPrintf(false, 1, __FILE__, __LINE__, __VA_ARGS__)
