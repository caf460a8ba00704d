// The screenshot tool's logging: a console logger on standard error (coloured), a rotating file logger made on
// the first record, and the toolkit message handler. A failure while building a logger never stops the tool.
#pragma once

#include <spdlog/details/log_msg.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace shot {

// Writes each formatted record to a stream (standard error) as "%s\n" and flushes it.
class qt_sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit qt_sink(FILE* stream = stderr) : stream_(stream) {}
  // An already formatted record (used by the colour sink that wraps this one).
  void writeFormatted(const std::string& text);

 protected:
  // Called by spdlog's base_sink for each record.
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  FILE* stream_;
};

// Wraps a qt_sink: formats the record and puts the level's ANSI colour around the level part.
class ansi_colour_sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit ansi_colour_sink(std::shared_ptr<qt_sink> target) : target_(std::move(target)) {}
  static const char* colourFor(spdlog::level::level_enum level);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override { target_->flush(); }

 private:
  std::shared_ptr<qt_sink> target_;
};

class LogHolder {
 public:
  static LogHolder& instance();

  std::shared_ptr<spdlog::logger> consoleLogger() const { return console_; }
  std::shared_ptr<spdlog::logger> fileLogger();
  void createFileLogger();
  void setLogFolder(const QString& folder);
  void setLogBaseName(const QString& name);
  // For tests: the console sinks write to this stream instead of standard error.
  explicit LogHolder(FILE* stream);

 private:
  std::shared_ptr<spdlog::logger> console_;
  std::shared_ptr<spdlog::logger> file_;
  std::shared_ptr<qt_sink> qtSink_;
  std::shared_ptr<ansi_colour_sink> colourSink_;
  std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> rotatingSink_;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> distSink_;
  std::mutex mutex_;
  QString folder_;
  QString baseName_ = "orlix";
  QString extension_ = "log";
  std::size_t maxSize_ = 2097152;
  std::size_t maxFiles_ = 3;
};

void setQtMessageForwarding(bool on);
void setLogFolder(const QString& folder);
void setLogBaseName(const QString& name);
// Start-up: forwarding off, logging on, folder "Orlix" in the roaming application data, base name "scrshot".
void initLogging();
// True once initLogging has run.
bool loggingEnabled();
void logDebug(const char* text);
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace shot
