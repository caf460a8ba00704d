/*
 * Checks the logging helpers by what they really write. Two tests hand a LogHolder a temporary
 * stdio stream, log through it and search the text read back; one of them also reads the log file
 * from disk. The last test captures standard error around Qt warnings, after initLogging(), and
 * turns forwarding off again before it ends.
 */
#include <gtest/gtest.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "screenshot_tool/common/shot_logging.h"

namespace shot {
namespace {

std::string readAll(FILE* f) {
  // A stream that was just written must be flushed or repositioned before it is read; the rewind
  // also makes the text start at the first record.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(ShotLogging, ConsoleRecordIsColouredAndFollowedByExtraLineFeed) {
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    LogHolder holder(stream);
    holder.consoleLogger()->warn("hello {}", 5);
  }
  const std::string text = readAll(stream);
  std::fclose(stream);
  // The escape codes are yellow, bold and reset, placed inside the level's brackets. The first
  // line feed ends the record, the second leaves a blank line.
  EXPECT_NE(text.find("[console_log] [\033[33m\033[1mwarning\033[0m] hello 5\n\n"), std::string::npos) << text;
}

TEST(ShotLogging, FileLoggerCreatedOnFirstRecordAndRetriedAfterFailure) {
  QTemporaryDir dir;
  FILE* stream = std::tmpfile();
  LogHolder holder(stream);
  // A folder below a plain file cannot be created: no logger, no crash.
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  holder.setLogFolder(dir.filePath("blocker") + "/Orlix/");
  holder.setLogBaseName("scrshot");
  holder.createFileLogger();
  EXPECT_EQ(holder.fileLogger(), nullptr);
  holder.setLogFolder(dir.path() + "/data/Orlix/");
  // The same holder succeeds once the folder can be made, so the earlier failure is not final.
  holder.createFileLogger();
  ASSERT_NE(holder.fileLogger(), nullptr);
  holder.fileLogger()->debug("MainWindow::onScreenAccept w = {}, h = {}", 10, 20);
  QFile file(dir.path() + "/data/Orlix/scrshot.log");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray content = file.readAll();
  EXPECT_TRUE(content.contains("[file_log] [debug] MainWindow::onScreenAccept w = 10, h = 20")) << content.constData();
  // A record sent to the file logger reaches the console stream too.
  EXPECT_NE(readAll(stream).find("MainWindow::onScreenAccept w = 10, h = 20\n\n"), std::string::npos);
  std::fclose(stream);
}

TEST(ShotLogging, ToolkitWarningWithForwardingOffWritesNothing) {
  initLogging();
  testing::internal::CaptureStderr();
  qWarning() << "should vanish";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  setQtMessageForwarding(true);
  testing::internal::CaptureStderr();
  qWarning().noquote() << "shown";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[QT WARNING] shown"), std::string::npos);
  setQtMessageForwarding(false);
}

}  // namespace
}  // namespace shot
