// The capture tool's logger: its configuration language, levels, layout and the settings override.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTextStream>

#include "capture_tool/common/logger.h"

namespace {

// Drives the logger through small configuration texts and checks both what it parsed and what
// reached its log file. Most tests write a text with writeConfig and build a Logger on the
// returned path; those that check output send messages and compare the lines that logLines reads
// back from logPath. Configuration and log share one temporary folder that is new for each test,
// so lines of one test cannot show up in another. BuiltInConfiguration differs in that it looks at
// the shared Logger::instance().
class LoggerTest : public ::testing::Test {
 protected:
  // The QFile closes in its destructor on return, so the whole text is on disk before the caller
  // builds a Logger on the path. A second call in the same test replaces the first text.
  QString writeConfig(const QString& text) {
    const QString path = dir_.filePath("conf.txt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
  }
  QString logPath() const { return dir_.filePath("out.log"); }
  QStringList logLines() const {
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Text that ends in a newline splits into one empty piece too many, which would count as an
    // extra log line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  QTemporaryDir dir_;
};

TEST_F(LoggerTest, BuiltInConfiguration) {
  Logger* logger = Logger::instance();
  EXPECT_EQ(logger->layout(), " #TIME | #MESSAGE");
  EXPECT_TRUE(logger->consoleEnabled());
  ASSERT_EQ(logger->appenders().size(), 2);
  EXPECT_TRUE(logger->appenders()[0].endsWith("/OrlixApp/scrshot.log"));
  EXPECT_TRUE(logger->describe().startsWith("CONF: :/texts/log_conf.txt # LOG_LEVEL: "));
}

TEST_F(LoggerTest, LevelsFilterMessages) {
  Logger logger(writeConfig(" ##LOG_LEVEL: [INFO]\n ##APPENDERS: #FILE:[" + logPath() + "]\n ##LAYOUT: #MESSAGE\n"));
  EXPECT_EQ(logger.level(), 3);
  logger.debug("dropped");
  logger.info("kept info");
  logger.fatal("kept fatal");
  // The leading blank belongs to the layout, which starts right after the colon of the directive.
  EXPECT_EQ(logLines(), (QStringList{" kept info", " kept fatal"}));
}

TEST_F(LoggerTest, ConfigurationLinesTable) {
  struct Case {
    const char* text;
    int level;
    int appenders;
    bool console;
    const char* layout;
  } cases[] = {
      {" ##LOG_LEVEL: [TRACE]\n", 1, 0, false, ""},
      {" ##LOG_LEVEL: WARN\n", 1, 0, false, ""},
      {" ##LOG_LEVEL: [WARN]\n", 4, 0, false, ""},
      {"x ##APPENDERS: #STD_OUT FILE:[x] #STD_OUT\n", 1, 1, true, ""},
      {" ##APPENDERS: #FILE:x]\n", 1, 0, false, ""},
      {" ##APPENDERS: #OTHER #STD_OUT\n", 1, 0, false, ""},
      {" ##APPENDERS:\n", 1, 0, false, ""},
      {"x ##LAYOUT: [#LEVEL] #MESSAGE\n", 1, 0, false, " [#LEVEL] #MESSAGE"},
      {"no directive here\n ##UNKNOWN: [x]\n", 1, 0, false, ""},
      {" ##log_level: [FATAL]\n", 1, 0, false, ""},
  };
  // Values a line fails to set stay at level 1, no appenders, console off and an empty layout.
  // WARN without brackets therefore leaves level 1, while [WARN] gives 4. A repeated #STD_OUT
  // counts once, and #OTHER also stops the #STD_OUT behind it from being taken.
  for (const Case& c : cases) {
    Logger logger(writeConfig(c.text));
    EXPECT_EQ(logger.level(), c.level) << c.text;
    EXPECT_EQ(logger.appenders().size(), c.appenders) << c.text;
    EXPECT_EQ(logger.consoleEnabled(), c.console) << c.text;
    EXPECT_EQ(logger.layout(), c.layout) << c.text;
  }
}

TEST_F(LoggerTest, LayoutWithLevelAndMessageNotRescanned) {
  Logger logger(
      writeConfig("x ##LAYOUT: [#LEVEL] #MESSAGE\n ##APPENDERS: #FILE:[" + logPath() + "]\n ##LOG_LEVEL: [ALL]\n"));
  logger.info("text with #LEVEL and #TIME inside");
  // Level 9 has no name, yet the message is written and #LEVEL becomes a fixed text.
  logger.write(9, "odd");
  EXPECT_EQ(logLines(), (QStringList{" [INFO] text with #LEVEL and #TIME inside", " [Unknown Level] odd"}));
}

TEST_F(LoggerTest, TimeFormat) {
  Logger logger(writeConfig(" ##LAYOUT: #TIME|#MESSAGE\n ##APPENDERS: #FILE:[" + logPath() + "]\n"));
  logger.fatal("m");
  const QStringList lines = logLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(QRegularExpression(R"(^ \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d:\d{3}\|m$)").match(lines[0]).hasMatch())
      << lines[0].toStdString();
}

TEST_F(LoggerTest, MissingConfigurationOrFolder) {
  Logger missing(dir_.filePath("none.txt"));
  EXPECT_EQ(missing.level(), 1);
  EXPECT_TRUE(missing.consoleEnabled());
  // The folder does not exist, so the file cannot be opened, but the #STD_OUT after it must still
  // take effect.
  Logger noFolder(writeConfig(" ##APPENDERS: #FILE:[" + dir_.filePath("no/such/dir/x.log") + "] #STD_OUT\n"));
  EXPECT_EQ(noFolder.openFileCount(), 0);
  EXPECT_TRUE(noFolder.consoleEnabled());
  noFolder.fatal("still fine");
}

TEST_F(LoggerTest, SettingsOverride) {
  struct Case {
    QVariant stored;
    int expected;
  } cases[] = {{QVariant(6), 6}, {QVariant(7), 3}, {QVariant("text"), 3}, {QVariant(2), 2}};
  for (const Case& c : cases) {
    // A new logger per case starts again at 3, so a rejected value such as 7 or "text" shows as 3
    // and not as the level left by the case before.
    Logger logger(writeConfig(" ##LOG_LEVEL: [INFO]\n"));
    QSettings settings(dir_.filePath("s.ini"), QSettings::IniFormat);
    settings.setValue("setting_log_level", c.stored);
    logger.applySettings(settings);
    EXPECT_EQ(logger.level(), c.expected) << c.stored.toString().toStdString();
  }
}

TEST_F(LoggerTest, PathTokensAreReplaced) {
  Logger logger(writeConfig(" ##APPENDERS: #FILE:[$HOME_LOC/a.log] #FILE:[$ORLIX_HOME_LOC/b.log]\n"));
  ASSERT_EQ(logger.appenders().size(), 2);
  EXPECT_EQ(logger.appenders()[0], QDir::homePath() + "/a.log");
  EXPECT_TRUE(logger.appenders()[1].endsWith("/OrlixApp/b.log"));
  EXPECT_FALSE(logger.appenders()[1].contains('$'));
}

TEST(LogLineTest, Form) {
  EXPECT_EQ(logLine("MainWindow", "onActionCapture", "started"), "MainWindow::onActionCapture | started");
}

}  // namespace
