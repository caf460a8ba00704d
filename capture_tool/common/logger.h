// The capture tool's logger: a small configuration language (level, appenders, layout) read once from a
// built-in resource, with a level override in the user's settings. Never writes to standard output.
#pragma once

#include <typeinfo>

#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <mutex>
#include <vector>

class Logger {
 public:
  enum Level { ALL = 1, DEBUG = 2, INFO = 3, WARN = 4, ERROR = 5, FATAL = 6 };

  static Logger* instance();

  // A logger reading `configPath` (for tests; the tool uses instance()).
  explicit Logger(const QString& configPath);
  ~Logger();

  void debug(const QString& message) { write(DEBUG, message); }
  void info(const QString& message) { write(INFO, message); }
  void fatal(const QString& message) { write(FATAL, message); }
  void write(int level, const QString& message);

  void setLevel(int n);
  void configure();
  QString describe() const;
  // Read by tests (the logger tests): the configuration as read, and the files opened for it.
  int level() const { return level_; }
  QString layout() const { return layout_; }
  bool consoleEnabled() const { return consoleEnabled_; }
  // Appender entries: file paths, or kConsoleMarker.
  QStringList appenders() const { return appenders_; }
  int openFileCount() const { return int(files_.size()); }
  // Applies "setting_log_level" from the store when it holds a valid level.
  void applySettings(QSettings& settings);

  static QString levelName(int level);
  static constexpr const char* kConsoleMarker = "\x01STD_OUT";
  static constexpr const char* kConfigResource = ":/texts/log_conf.txt";

 private:
  void parseLine(const QString& line);
  void parseAppenders(const QString& line, const QStringList& tokens, int from);

  int baseLevel_ = 1;
  int level_ = 1;
  QStringList appenders_;
  QString configPath_;
  QString layout_;
  struct FileOut {
    std::unique_ptr<QFile> file;
    std::unique_ptr<QTextStream> stream;
  };
  std::vector<FileOut> files_;
  bool consoleEnabled_ = false;
  std::mutex mutex_;
};

// Stores the level override for later starts (the running logger is not changed).
void setPermanentLogLevel(int n);
// The settings store of the tool.
std::unique_ptr<QSettings> toolSettings();

// "Class::method | message" at DEBUG or FATAL.
void logDebug(const QObject* object, const char* method, const QString& message);
void logFatal(const QObject* object, const char* method, const QString& message);
QString logLine(const char* className, const char* method, const QString& message);
QString logLine(const QString& className, const char* method, const QString& message);
// The class name of a run-time type as written in source ("NS::Name"), not the compiler's mangled form.
QString runtimeClassName(const std::type_info& type);
// "class " and the object's class name: the run-time type name of the trace lines of the legacy tool bar.
QString classTypeName(const QObject* object);
