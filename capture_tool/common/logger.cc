/*
 * Reads a line-based configuration into a level, a layout and a list of appenders, opens the
 * listed files, and then formats each accepted message into the layout and sends it to the console
 * and those files. The shared logger is built on first use: resource registration, configuration,
 * then the level stored in the user's settings, which therefore wins over the configured one. A
 * mutex keeps configure() and write() from touching the open files at the same time. Free
 * functions at the end build the "Class::method | message" text.
 */
#include "capture_tool/common/logger.h"

#include <cxxabi.h>

#include <cstdlib>

#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QMetaObject>
#include <QObject>

#include "platform/desktop/standard_folders.h"

// Q_INIT_RESOURCE declares a function and so cannot be used inside a namespace; that is why this
// stands outside the anonymous one.
static void initLoggerResources() { Q_INIT_RESOURCE(capture_tool_common); }

namespace {

// The names serve both ways, for reading the configured level and for printing #LEVEL; the numbers
// must equal Logger::Level.
const struct {
  const char* name;
  int number;
} kLevels[] = {{"ALL", 1}, {"DEBUG", 2}, {"INFO", 3}, {"WARN", 4}, {"ERROR", 5}, {"FATAL", 6}};

// The application's own data folder. It is made when missing: on a fresh account nothing else has made it
// yet, and the tool's log file lives there. Other folders of a log path are never made.
QString orlixHomeFolder() {
  const QString folder = desktop::roamingAppDataFolder() + "/OrlixApp";
  QDir().mkpath(folder);
  return folder;
}

QString replacePathTokens(QString token) {
  token.replace("$HOME_LOC", desktop::homeFolder());
  // The check matters because orlixHomeFolder() creates the folder: a path that does not use the
  // token must not cause that. The earlier $HOME_LOC replacement cannot hit this token, since
  // "HOME_LOC" follows an underscore here, not a dollar sign.
  if (token.contains("$ORLIX_HOME_LOC")) token.replace("$ORLIX_HOME_LOC", orlixHomeFolder());
  token.replace("$PICT_LOC", desktop::picturesFolder());
  token.replace("$MUSIC_LOC", desktop::musicFolder());
  token.replace("$DOC_LOC", desktop::documentsFolder());
  token.replace("$DESKTOP_LOC", desktop::desktopFolder());
  return token;
}

}  // namespace

Logger* Logger::instance() {
  static Logger* logger = [] {
    // Must come before the constructor, which already opens the configuration resource.
    initLoggerResources();
    Logger* made = new Logger(QString::fromLatin1(kConfigResource));
    qDebug().noquote() << "Logger configuration: " + made->describe();
    std::unique_ptr<QSettings> settings = toolSettings();
    made->applySettings(*settings);
    qDebug().noquote() << "Logger configuration after reading settings: " + made->describe();
    return made;
  }();
  return logger;
}

Logger::Logger(const QString& configPath) : configPath_(configPath) { configure(); }

Logger::~Logger() = default;

QString Logger::levelName(int level) {
  for (const auto& entry : kLevels) {
    if (entry.number == level) return QString::fromLatin1(entry.name);
  }
  return QStringLiteral("Unknown Level");
}

void Logger::setLevel(int n) {
  // Values outside 1 to 6 leave the level alone. A stored setting that is not a number becomes 0
  // through toInt() and is ignored here as well.
  if (n >= 1 && n <= 6) level_ = n;
}

void Logger::applySettings(QSettings& settings) {
  if (settings.contains("setting_log_level")) setLevel(settings.value("setting_log_level").toInt());
}

// Takes the first token starting with "##" as the directive and ignores what stands before it.
// "##LOG_LEVEL: [WARN]" splits into two tokens, the brackets are cut off, and level_ becomes 4.
// Runs while configure() holds mutex_, so problems are reported with qDebug: write() would try to
// lock the same non-recursive mutex again.
void Logger::parseLine(const QString& line) {
  const QStringList tokens = line.split(' ', Qt::KeepEmptyParts);
  int at = -1;
  for (int i = 0; i < tokens.size(); ++i) {
    if (tokens[i].startsWith("##")) {
      at = i;
      break;
    }
  }
  if (at < 0 || at == tokens.size() - 1) return;
  const QString name = tokens[at].mid(2);
  if (name == "LOG_LEVEL:") {
    const QString value = tokens[at + 1];
    if (!value.startsWith('[') || !value.endsWith(']') || value.size() < 2) return;
    const QString levelText = value.mid(1, value.size() - 2);
    for (const auto& entry : kLevels) {
      if (levelText == QLatin1String(entry.name)) {
        level_ = entry.number;
        return;
      }
    }
    qDebug().noquote() << "No log level for string: " + levelText;
  } else if (name == "APPENDERS:") {
    parseAppenders(line, tokens, at + 1);
  } else if (name == "LAYOUT:") {
    // Cut from the whole line, not from the tokens, so the spaces of the layout survive, including
    // one right after the colon.
    layout_ = line.mid(line.indexOf("LAYOUT:") + int(strlen("LAYOUT:")));
  }
}

// Reads appenders until the first malformed token; those accepted before it stay in the list.
void Logger::parseAppenders(const QString& line, const QStringList& tokens, int from) {
  for (int i = from; i < tokens.size(); ++i) {
    QString token = tokens[i];
    if (!token.startsWith('#')) {
      qDebug().noquote() << "Invalid line: " + line + " | at 9token: " + token;
      return;
    }
    // Folders are filled in after the line was split at spaces, so a folder name containing spaces
    // stays in one piece.
    token = replacePathTokens(token.mid(1));
    if (token.startsWith("FILE:")) {
      const int open = token.indexOf('[');
      const int close = token.indexOf(']');
      if (open < 0 || close < 0 || close < open) {
        qDebug().noquote() << "Invalid line: " + line;
        return;
      }
      appenders_.append(token.mid(open + 1, close - open - 1));
    } else if (token.startsWith("STD_OUT")) {
      appenders_.append(QString::fromLatin1(kConsoleMarker));
    } else {
      qDebug().noquote() << "Invalid line: " + line;
      return;
    }
  }
}

void Logger::configure() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Starts from the base level again, so calling this a second time drops a level set through
  // setLevel() or the settings.
  level_ = baseLevel_;
  appenders_.clear();
  QFile config(configPath_);
  if (config.open(QIODevice::ReadOnly)) {
    while (!config.atEnd()) {
      QString line = QString::fromUtf8(config.readLine());
      while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
      parseLine(line);
    }
  } else {
    qDebug().noquote() << "File not exist " + config.fileName();
    appenders_ = QStringList{QString::fromLatin1(kConsoleMarker)};
  }
  consoleEnabled_ = false;
  files_.clear();
  for (const QString& entry : appenders_) {
    if (entry == QLatin1String(kConsoleMarker)) {
      consoleEnabled_ = true;
      continue;
    }
    FileOut out;
    out.file = std::make_unique<QFile>(entry);
    // A file that cannot be opened is skipped without stopping the others. Its entry remains in
    // appenders_, so describe() still lists it, while openFileCount() does not count it.
    if (!out.file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) continue;
    // The stream keeps a plain pointer to the QFile, which lives on the heap so that its address
    // survives the move into files_. In FileOut the stream is declared after the file and is thus
    // destroyed first.
    out.stream = std::make_unique<QTextStream>(out.file.get());
    out.stream->setCodec("UTF-8");
    files_.push_back(std::move(out));
  }
}

void Logger::write(int level, const QString& message) {
  if (level < level_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  QString line = layout_;
  line.replace("#TIME", QDateTime::currentDateTime().toString("yyyy/MM/dd - hh:mm:ss:zzz"));
  line.replace("#LEVEL", levelName(level));
  // The message goes in last and is not scanned again.
  const int at = line.indexOf("#MESSAGE");
  if (at >= 0) {
    QString built;
    int from = 0;
    // Searches go on in the layout while the output grows in `built`, so placeholders inside a
    // message stay literal. With layout "[#LEVEL] #MESSAGE", the message "a #TIME" at WARN gives
    // "[WARN] a #TIME".
    for (int i = at; i >= 0; i = line.indexOf("#MESSAGE", from)) {
      built += line.mid(from, i - from) + message;
      from = i + int(strlen("#MESSAGE"));
    }
    line = built + line.mid(from);
  }
  if (consoleEnabled_) qDebug().noquote() << line;
  for (FileOut& out : files_) {
    *out.stream << line << '\n';
    // Flushed after each line, so that the lines written so far are not lost in a buffer if the
    // process dies.
    out.stream->flush();
  }
}

QString Logger::describe() const {
  QStringList entries;
  for (const QString& entry : appenders_) {
    entries << (entry == QLatin1String(kConsoleMarker) ? QStringLiteral("StdOutput") : entry);
  }
  QString text = QStringLiteral("CONF: $CF # LOG_LEVEL: $LL # LOG_FILES: $LF\n\twith pattern: $PATT");
  text.replace("$CF", configPath_);
  text.replace("$LL", levelName(level_));
  text.replace("$LF", entries.join('|'));
  // The layout goes in last, so its own text is not searched for the other placeholders.
  text.replace("$PATT", layout_);
  return text;
}

std::unique_ptr<QSettings> toolSettings() {
  // Reader and writer of the level must use the same two names, or a stored level would not be
  // found at the next start.
  return std::make_unique<QSettings>(QStringLiteral("tovmar.orlix.pc"), QStringLiteral("ImageTools"));
}

void setPermanentLogLevel(int n) {
  qDebug().noquote() << "Set to permanent log level: " + QString::number(n);
  std::unique_ptr<QSettings> settings = toolSettings();
  // Stored without a range check; setLevel() ignores an invalid number when the next start applies
  // it.
  settings->setValue("setting_log_level", n);
}

QString logLine(const char* className, const char* method, const QString& message) {
  return logLine(QString::fromLatin1(className), method, message);
}

QString logLine(const QString& className, const char* method, const QString& message) {
  return className + "::" + QString::fromLatin1(method) + " | " + message;
}

QString runtimeClassName(const std::type_info& type) {
  int status = 0;
  // The returned buffer comes from malloc and belongs to the caller, hence free() below, which
  // also accepts the null pointer of a failed call. In that case the mangled name is used.
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const QString name = QString::fromLatin1(status == 0 && readable ? readable : type.name());
  std::free(readable);
  return name;
}

QString classTypeName(const QObject* object) {
  return object ? "class " + QString::fromLatin1(object->metaObject()->className()) : QString();
}

void logDebug(const QObject* object, const char* method, const QString& message) {
  // A null object is allowed and leaves the class name empty: "::method | message".
  Logger::instance()->debug(logLine(object ? object->metaObject()->className() : "", method, message));
}

void logFatal(const QObject* object, const char* method, const QString& message) {
  Logger::instance()->fatal(logLine(object ? object->metaObject()->className() : "", method, message));
}
