/*
 * Routes log records to a coloured console stream and to a rotating file, and takes over Qt's
 * message output. LogHolder owns the loggers: the console one is built with it, the file one by
 * the first caller that finds none. A record for the file logger passes through a dist sink to the
 * colour sink, which hands its text to the stream sink, and then to the file. Folder and base name
 * have to be set before the file logger is created, because its path is put together once.
 */
#include "screenshot_tool/common/shot_logging.h"

#include <spdlog/pattern_formatter.h>

#include <QDebug>

#include <atomic>
#include <exception>

#include "platform/desktop/standard_folders.h"

namespace shot {

namespace {
// Both flags are atomic because log calls and Qt messages can come from other threads than the one
// that sets them.
std::atomic<bool> loggingOn{false};
std::atomic<bool> forwardQtMessages{false};
}  // namespace

void qt_sink::writeFormatted(const std::string& text) {
  // The colour sink calls this directly, past base_sink's own locking, so the lock is taken here.
  // sink_it_ must not call this method: base_sink already holds the same non-recursive mutex there
  // and would deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(stream_, "%s\n", text.c_str());
  std::fflush(stream_);
}

void qt_sink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  const std::string text(formatted.data(), formatted.size());
  std::fprintf(stream_, "%s\n", text.c_str());
  std::fflush(stream_);
}

const char* ansi_colour_sink::colourFor(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "\033[37m";
    case spdlog::level::debug:
      return "\033[36m";
    case spdlog::level::info:
      return "\033[32m";
    case spdlog::level::warn:
      return "\033[33m\033[1m";
    case spdlog::level::err:
      return "\033[31m\033[1m";
    case spdlog::level::critical:
      return "\033[1m\033[41m";
    default:
      return "";
  }
}

void ansi_colour_sink::sink_it_(const spdlog::details::log_msg& msg) {
  // The formatter fills this range in when its pattern marks a coloured part. Clearing it first
  // keeps a range left by another sink's formatting of the same message from being used on this
  // text.
  msg.color_range_start = 0;
  msg.color_range_end = 0;
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  std::string text(formatted.data(), formatted.size());
  const char* colour = colourFor(msg.level);
  // The bounds test leaves the text as it is when there is no colour or no marked part. With
  // "[info] hi" and the range 1 to 5, the result is "[", the colour, "info", the reset code and "]
  // hi".
  if (*colour && msg.color_range_end > msg.color_range_start && msg.color_range_end <= text.size()) {
    text = text.substr(0, msg.color_range_start) + colour +
           text.substr(msg.color_range_start, msg.color_range_end - msg.color_range_start) + "\033[0m" +
           text.substr(msg.color_range_end);
  }
  target_->writeFormatted(text);
}

LogHolder& LogHolder::instance() {
  static LogHolder holder(stderr);
  return holder;
}

LogHolder::LogHolder(FILE* stream) {
  try {
    qtSink_ = std::make_shared<qt_sink>(stream);
    colourSink_ = std::make_shared<ansi_colour_sink>(qtSink_);
    console_ = std::make_shared<spdlog::logger>("console_log", colourSink_);
    console_->set_level(spdlog::level::trace);
  } catch (const std::exception& e) {
    qDebug().noquote() << QString("Logger Exception: ") + QString::fromUtf8(e.what());
  }
  // Installed after the try block, so the qDebug above still goes to the previous handler. Going
  // through qtMessageHandler, it could call instance() while the holder is still being
  // constructed.
  qInstallMessageHandler(qtMessageHandler);
}

void LogHolder::setLogFolder(const QString& folder) { folder_ = folder; }
void LogHolder::setLogBaseName(const QString& name) { baseName_ = name; }

std::shared_ptr<spdlog::logger> LogHolder::fileLogger() {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_;
}

void LogHolder::createFileLogger() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Two threads may both have seen no file logger; the second finds it here and leaves. A change
  // of folder or base name after this point has no effect.
  if (file_) return;
  try {
    // The folder is joined as it stands, so it must end with a separator: "/x/Orlix/" and
    // "scrshot" give "/x/Orlix/scrshot.log".
    const std::string base = (folder_ + baseName_ + "." + extension_).toStdString();
    rotatingSink_ = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(base, maxSize_, maxFiles_);
    distSink_ = std::make_shared<spdlog::sinks::dist_sink_mt>();
    // The console sink is missing if the holder's constructor failed; records then go to the file
    // alone.
    if (colourSink_) distSink_->add_sink(colourSink_);
    distSink_->add_sink(rotatingSink_);
    auto logger = std::make_shared<spdlog::logger>("file_log", distSink_);
    logger->set_level(spdlog::level::trace);
    // Flushing on every level puts each record in the file at once, so the last ones survive a
    // crash.
    logger->flush_on(spdlog::level::trace);
    file_ = logger;
  } catch (const std::exception& e) {
    // file_ is assigned last, so it is still null after a failure, and the next record tries
    // again.
    rotatingSink_.reset();
    distSink_.reset();
    qDebug().noquote() << QString("Logger Exception: ") + QString::fromUtf8(e.what());
  }
}

void setQtMessageForwarding(bool on) { forwardQtMessages = on; }
void setLogFolder(const QString& folder) { LogHolder::instance().setLogFolder(folder); }
void setLogBaseName(const QString& name) { LogHolder::instance().setLogBaseName(name); }

void initLogging() {
  setQtMessageForwarding(false);
  loggingOn = true;
  // The "Orlix" folder of the user's roaming application data, the platform's per-user data folder here (as the
  // capture tool's log), not a Windows path made inside the home folder.
  setLogFolder(desktop::roamingAppDataFolder() + "/Orlix/");
  setLogBaseName("scrshot");
}

bool loggingEnabled() { return loggingOn; }

void logDebug(const char* text) {
  if (!loggingOn) return;
  LogHolder& holder = LogHolder::instance();
  if (!holder.fileLogger()) holder.createFileLogger();
  auto logger = holder.fileLogger();
  // Still null when the file could not be opened; the record is dropped and the caller carries on.
  if (!logger) return;
  logger->debug(text);
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (!forwardQtMessages) return;
  // Critical and fatal messages keep this default prefix.
  const char* format = "[QT ERROR] {}";
  switch (type) {
    case QtDebugMsg:
      format = "[QT DEBUG] {}";
      break;
    case QtWarningMsg:
      format = "[QT WARNING] {}";
      break;
    case QtInfoMsg:
      format = "[QT INFO] {}";
      break;
    default:
      break;
  }
  auto logger = LogHolder::instance().consoleLogger();
  // The prefix tells the types apart, as they are all logged at warning level. The format is
  // chosen at run time, so fmt::runtime is needed to get past the compile-time format check.
  if (logger) logger->warn(fmt::runtime(format), message.toUtf8().toStdString());
}

}  // namespace shot
