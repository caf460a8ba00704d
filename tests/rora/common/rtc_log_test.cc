#include "rora/common/rtc_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/rtc/logging.h"
#include "rora/common/file_logger.h"
#include "tests/support/files.h"
#include "tests/support/log_lines.h"

namespace {

using testing_support::readFile;

int countOf(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rora_log_XXXXXX";
    dir_ = mkdtemp(tmpl);
    rtc::LogMessage::LogToStderr(false);
    rtc::LogMessage::AddLogToStream(&sink_, rtc::LS_INFO);
  }
  void TearDown() override {
    rora::configureEngineLog(0, "", "", 0, false);
    rtc::LogMessage::SetFileCopy(false);
    rtc::LogMessage::RemoveLogToStream(&sink_);
    rtc::LogMessage::LogToStderr(true);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
  testing_support::LineSink sink_;
};

TEST_F(EngineLogTest, LevelZeroLogsNothingAndKeepsTheFileClosed) {
  rora::configureEngineLog(0, dir_, "engine.log", 1 << 20, true);
  RORA_LOG("hidden %d", 1);
  RORA_LOG_ERROR("failure line");
  EXPECT_TRUE(sink_.lines().empty());
  EXPECT_FALSE(rora::FileLogger::instance().isOpen());
}

TEST_F(EngineLogTest, LevelOneEmitsInfoButWritesNoFile) {
  rora::configureEngineLog(1, dir_, "engine.log", 1 << 20, true);
  RORA_LOG_FILE("to file %s", "maybe");
  ASSERT_EQ(sink_.lines().size(), 2u);  // "SetLogLevel level = 1" and the line itself
  EXPECT_NE(sink_.lines()[0].find("SetLogLevel level = 1"), std::string::npos);
  EXPECT_NE(sink_.lines()[1].find("[INFO]"), std::string::npos);
  EXPECT_FALSE(rora::FileLogger::instance().isOpen());
}

TEST_F(EngineLogTest, LevelTwoWritesToFileLinesTwiceWithTheCopyOn) {
  rora::configureEngineLog(2, dir_, "engine.log", 1 << 20, true);
  RORA_LOG_FILE("server answered %d", 7);
  RORA_LOG("plain line");
  rora::FileLogger::instance().flush();
  std::string text = readFile(rora::FileLogger::instance().currentPath());
  EXPECT_EQ(countOf(text, "server answered 7"), 2);
  EXPECT_NE(text.find("\nserver answered 7\n"), std::string::npos);  // the bare copy
  EXPECT_EQ(countOf(text, "plain line"), 1);                        // decorated only
}

TEST_F(EngineLogTest, LevelTwoWithoutCopyWritesOnlyTheBareText) {
  rtc::LogMessage::SetFileCopy(false);
  rora::configureEngineLog(2, dir_, "bare.log", 1 << 20, false);
  RORA_LOG_FILE("only once");
  RORA_LOG("not in file");
  rora::FileLogger::instance().flush();
  EXPECT_EQ(readFile(dir_ + "/bare.log"), "only once\n");
}

TEST_F(EngineLogTest, LongMessagesAreCutTo1999Characters) {
  rora::configureEngineLog(1, "", "", 0, false);
  sink_.clear();
  std::string big(3000, 'x');
  RORA_LOG("%s", big.c_str());
  ASSERT_EQ(sink_.lines().size(), 1u);
  EXPECT_EQ(countOf(sink_.lines()[0], "x"), 1999);
}

TEST_F(EngineLogTest, FileLoggerOpenTwiceKeepsTheFirstFile) {
  rora::FileLogger& f = rora::FileLogger::instance();
  ASSERT_TRUE(f.open(dir_, "first.log", 1000, 1));
  EXPECT_TRUE(f.open(dir_, "second.log", 1000, 1));
  EXPECT_EQ(f.currentPath(), dir_ + "/first.log");
  f.close();
}

TEST_F(EngineLogTest, FailedOpenIsReportedAndRetried) {
  rora::FileLogger& f = rora::FileLogger::instance();
  EXPECT_FALSE(f.open(dir_ + "/missing/sub", "x.log", 1000, 1));
  EXPECT_FALSE(f.isOpen());
  EXPECT_TRUE(f.open(dir_, "x.log", 1000, 1));
  f.close();
}

TEST_F(EngineLogTest, OneFileIsKeptUnderTheMaximumSize) {
  rora::FileLogger& f = rora::FileLogger::instance();
  ASSERT_TRUE(f.open(dir_, "rot.log", 100, 1));
  for (int i = 0; i < 30; ++i) f.write("0123456789\n");
  f.close();
  std::string text = readFile(dir_ + "/rot.log");
  EXPECT_LE(text.size(), 100u);
  EXPECT_FALSE(text.empty());
}

TEST_F(EngineLogTest, StdoutOutputForTheMeetingEngine) {
  rora::setEngineLogOutput(rora::EngineLogOutput::Stdout);
  rora::configureEngineLog(1, "", "", 0, false);
  testing::internal::CaptureStdout();
  rtcLogPrintf(false, 1, "/src/some/dir/meeting_peer.cc", 12, "joined %s", "room");
  rtcLogPrintf(false, 3, "/src/x.cc", 1, "bare");
  std::string out = testing::internal::GetCapturedStdout();
  rora::setEngineLogOutput(rora::EngineLogOutput::KitStream);
  EXPECT_EQ(out, "0           meeting_peer.cc:12        joined room\nbare\n");
}

}  // namespace
