/*
 * Routes engine log lines to the kit's log stream or to standard output, with an optional copy to
 * the engine file. configureEngineLog sets the level, the file and the kit severities together;
 * rtcLogPrintf then picks the path for each line from the current output setting. The level and
 * the output are atomics, so they can be changed while other threads log.
 */
#include "rora/common/rtc_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/rtc/logging.h"
#include "platform/rtc/thread.h"
#include "rora/common/file_logger.h"

namespace rora {
namespace {

std::atomic<int> g_logLevel{0};
std::atomic<EngineLogOutput> g_output{EngineLogOutput::KitStream};

// The kit's file copy goes to the engine file logger.
const bool g_fileCopyInstalled = [] {
  rtc::LogMessage::SetFileCopyWriter([](const std::string& line) { FileLogger::instance().write(line); });
  return true;
}();

}  // namespace

int logLevel() { return g_logLevel.load(std::memory_order_relaxed); }
void setLogLevelValue(int level) { g_logLevel.store(level, std::memory_order_relaxed); }
void setEngineLogOutput(EngineLogOutput output) { g_output.store(output); }
EngineLogOutput engineLogOutput() { return g_output.load(); }
uint64_t currentThreadNumber() {
  const rtc::Thread* thread = rtc::Thread::Current();
  return thread ? thread->number() : 0;
}

void configureEngineLog(int level, const std::string& directory, const std::string& prefix, int64_t maxSize,
                        bool fileCopy) {
  (void)g_fileCopyInstalled;
  setLogLevelValue(level);
  FileLogger& file = FileLogger::instance();
  // An open file stays in use when level 2 is configured again with another directory, because
  // open() does nothing while a stream is open.
  if (level == 2 && !directory.empty() && !prefix.empty() && maxSize > 0)
    file.open(directory, prefix, static_cast<size_t>(maxSize), 1);
  else
    file.close();
  const int severity = (level == 1 || level == 2) ? rtc::LS_INFO : rtc::LS_NONE;
  rtc::LogMessage::SetMinSeverity(severity);
  rtc::LogMessage::SetDebugSeverity(severity);
  if (fileCopy && level == 2) rtc::LogMessage::SetFileCopy(true);
  // Comes last so that the line already passes through the new severities and file settings.
  if (level > 0) rtcLogPrintf(false, level, __FILE__, __LINE__, "SetLogLevel level = %d", level);
}

}  // namespace rora

namespace rora {

int32_t writeLog(bool toFile, int32_t level, const char* file, int32_t line, const char* format, va_list args) {
  char buffer[kLogBufferSize];
  // Zeroing keeps the buffer a terminated string, which the bare-message path prints without
  // checking the formatting result.
  memset(buffer, 0, sizeof(buffer));
  // The length is that of the full message, so the returned value can exceed the 1999 characters
  // kept.
  const int length = vsnprintf(buffer, sizeof(buffer), format, args);
  std::string text;
  if (level != 1 && level != 2) {
    text = buffer;
  } else {
    if (length < 0) return length;
    char head[kLogBufferSize];
    int n = 0;
    if (toFile) n = snprintf(head, sizeof(head), "%-12lld", static_cast<long long>(time(nullptr)));
    const char* base = rtc::FileBaseName(file);
    char site[30];
    snprintf(site, sizeof(site), "%.*s:%d", 20, base, line);
    snprintf(head + n, sizeof(head) - n, "%-11llu %-25.*s ", static_cast<unsigned long long>(currentThreadNumber()),
             25, site);
    text = head;
    text += buffer;
    if (text.size() > kLogBufferSize - 1) text.resize(kLogBufferSize - 1);
  }
  fprintf(stdout, "%s\n", text.c_str());
  fflush(stdout);
  if (toFile && level == 2) {
    rtc::scoped_refptr<FileLogger> logger(&FileLogger::instance());
    logger->write(text + "\n");
  }
  return length;
}

}  // namespace rora

void rtcLogPrintf(bool toFile, int level, const char* file, int line, const char* format, ...) {
  (void)rora::g_fileCopyInstalled;
  va_list args;
  va_start(args, format);
  // An argument list can be walked only once, so each path formats for itself and then ends the
  // list.
  if (rora::engineLogOutput() == rora::EngineLogOutput::Stdout) {
    rora::writeLog(toFile, level, file, line, format, args);
    va_end(args);
    return;
  }
  char buffer[rora::kLogBufferSize];
  memset(buffer, 0, sizeof(buffer));
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);

  const int severity = level == 0 ? rtc::LS_NONE : rtc::LS_INFO;
  if (severity >= rtc::LogMessage::MinSeverity()) rtc::LogMessage::Emit(file, line, severity, buffer);
  if (toFile && level == 2) {
    // This copy holds the message alone, without the thread and location columns that writeLog
    // puts in front.
    std::string text(buffer);
    text += "\n";
    rora::FileLogger::instance().write(text);
  }
}
