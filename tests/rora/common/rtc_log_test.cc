/*
 * Checks where engine log lines go and how they look, for both output modes. In the default mode
 * the macros pass lines to the kit's log stream, where a sink collects them, and from level 2 also
 * to the FileLogger. In the Stdout mode rtcLogPrintf writes fixed-width columns to standard
 * output, which the tests capture. Level, output mode and FileLogger are shared by the whole
 * process, so the fixtures set them up and put them back around each test.
 */
#include "rora/common/rtc_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/rtc/event.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/thread.h"
#include "rora/common/file_logger.h"
#include "rora/ycommon/thread.h"
#include "tests/support/files.h"
#include "tests/support/log_lines.h"

namespace {

using testing_support::readFile;

// Counts overlapping matches too, because the search resumes one character after the last hit. The
// needle must not be empty.
int countOf(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/rora_log_XXXXXX";
    dir_ = mkdtemp(tmpl);
    rtc::LogMessage::LogToStderr(false);
    rtc::LogMessage::AddLogToStream(&sink_, rtc::LS_INFO);
  }
  void TearDown() override {
    // Level 0 comes first, so nothing more is logged while the outputs are taken down. The sink
    // belongs to the fixture and must leave the stream before the fixture is destroyed.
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
  // Level 0 silences errors as well, not just the informational lines.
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
  // Lines may still be buffered, so the file is flushed before it is read back.
  rora::FileLogger::instance().flush();
  std::string text = readFile(rora::FileLogger::instance().currentPath());
  EXPECT_EQ(countOf(text, "server answered 7"), 2);
  // A newline directly before the text tells the bare copy from the decorated line, which has a
  // prefix there.
  EXPECT_NE(text.find("\nserver answered 7\n"), std::string::npos);  // the bare copy
  EXPECT_EQ(countOf(text, "plain line"), 1);                        // decorated only
}

TEST_F(EngineLogTest, LevelTwoWithoutCopyWritesOnlyTheBareText) {
  rtc::LogMessage::SetFileCopy(false);
  rora::configureEngineLog(2, dir_, "bare.log", 1 << 20, false);
  RORA_LOG_FILE("only once");
  RORA_LOG("not in file");
  rora::FileLogger::instance().flush();
  // An exact comparison: with the copy off, neither the plain line nor a line about the level
  // change may reach the file.
  EXPECT_EQ(readFile(dir_ + "/bare.log"), "only once\n");
}

TEST_F(EngineLogTest, LongMessagesAreCutTo1999Characters) {
  rora::configureEngineLog(1, "", "", 0, false);
  // Drops the line that configureEngineLog itself logs at level 1, so that one line is left to
  // count.
  sink_.clear();
  std::string big(3000, 'x');
  RORA_LOG("%s", big.c_str());
  ASSERT_EQ(sink_.lines().size(), 1u);
  EXPECT_EQ(countOf(sink_.lines()[0], "x"), 1999);
}

TEST_F(EngineLogTest, FileLoggerOpenTwiceKeepsTheFirstFile) {
  rora::FileLogger& f = rora::FileLogger::instance();
  ASSERT_TRUE(f.open(dir_, "first.log", 1000, 1));
  // Opening an open logger succeeds without switching files; a new file needs close first.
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
  // Writes 30 lines of 11 bytes, 330 in total, against a maximum of 100. At most 9 whole lines, 99
  // bytes, fit in the file that remains.
  for (int i = 0; i < 30; ++i) f.write("0123456789\n");
  f.close();
  std::string text = readFile(dir_ + "/rot.log");
  EXPECT_LE(text.size(), 100u);
  EXPECT_FALSE(text.empty());
}

// The meeting process's engine writes its lines to standard output.
class MeetingEngineLogTest : public EngineLogTest {
 protected:
  void SetUp() override {
    EngineLogTest::SetUp();
    // The output mode outlives the test, so TearDown must switch it back or later tests would find
    // no lines in their sink.
    rora::setEngineLogOutput(rora::EngineLogOutput::Stdout);
  }
  void TearDown() override {
    rora::setEngineLogOutput(rora::EngineLogOutput::KitStream);
    EngineLogTest::TearDown();
  }
};

TEST_F(MeetingEngineLogTest, LocationAfterTheLastSeparatorCutTo20Characters) {
  struct Case {
    const char* path;
    int line;
    const char* location;
  };
  // Both slash styles separate, whichever comes last. The cut applies to the file name alone and
  // the line number follows it, so the 29-character name ends as "abcdefghijklmnopqrst:99".
  const Case cases[] = {
      {"C:\\src\\conference\\kestro_call_peer.cc", 7, "kestro_call_peer.cc:7"},
      {"/work/rora/conference/kestro/kestro_call_peer.cc", 12, "kestro_call_peer.cc:12"},
      {"D:\\build/mixed\\path/peer.cc", 3, "peer.cc:3"},
      {"abcdefghijklmnopqrstuvwxyz.cc", 99, "abcdefghijklmnopqrst:99"},
      {"", 5, ":5"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    rtcLogPrintf(false, 1, c.path, c.line, "x=%d", 42);
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[128];
    // The columns are the thread number padded to 11, the location padded to 25 and the message,
    // with a space after each padded column. The calling thread is not a kit thread, so its number
    // is 0.
    snprintf(expected, sizeof(expected), "%-11d %-25s x=42\n", 0, c.location);
    EXPECT_EQ(out, expected) << c.path;
  }
}

TEST_F(MeetingEngineLogTest, OtherLevelsWriteTheBareMessageAndTheTimeColumnComesWithToFile) {
  testing::internal::CaptureStdout();
  rtcLogPrintf(true, 0, "a.cc", 1, "bare %s", "text");
  rtcLogPrintf(false, 5, "a.cc", 1, "five");
  rtcLogPrintf(true, 1, "a.cc", 1, "timed");
  const std::string out = testing::internal::GetCapturedStdout();
  // Levels 0 and 5 add no columns, even with the to-file flag. The two lines take 10 and 5 bytes,
  // so the timed line starts at offset 15.
  ASSERT_EQ(out.substr(0, 15), "bare text\nfive\n");
  const std::string timed = out.substr(15);
  ASSERT_GE(timed.size(), 12u);
  const long long now = static_cast<long long>(time(nullptr));
  // The first 12 characters hold the time in whole seconds; a difference of 2 allows for the clock
  // moving on between the call and this check.
  EXPECT_LE(std::llabs(std::atoll(timed.substr(0, 12).c_str()) - now), 2);
  EXPECT_EQ(timed.substr(12), "0           a.cc:1                    timed\n");
}

TEST_F(MeetingEngineLogTest, LongLinesAreCutAndStillEndWithANewline) {
  const std::string message(3000, 'm');
  testing::internal::CaptureStdout();
  rtcLogPrintf(false, 2, "a.cc", 1, "%s", message.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  // The limit of 2000 includes the newline: 38 characters of columns, 1961 of the message and the
  // newline.
  ASSERT_EQ(out.size(), 2000u);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.substr(0, 39), std::string("0           a.cc:1                    ") + "m");
}

TEST_F(MeetingEngineLogTest, OnlyLevelTwoWithToFileReachesTheLogFile) {
  ASSERT_TRUE(rora::FileLogger::instance().open(dir_, "engine", 100000, 1));
  testing::internal::CaptureStdout();
  rtcLogPrintf(true, 2, "f.cc", 4, "to the file");
  rtcLogPrintf(false, 2, "f.cc", 5, "not to the file");
  rtcLogPrintf(true, 1, "f.cc", 6, "level one");
  rtcLogPrintf(true, 3, "f.cc", 7, "bare");
  // The captured text is dropped; the call is needed to end the capture.
  testing::internal::GetCapturedStdout();
  rora::FileLogger::instance().flush();
  const std::string text = readFile(rora::FileLogger::instance().currentPath());
  rora::FileLogger::instance().close();
  EXPECT_NE(text.find("0           f.cc:4                    to the file\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not to the file"), std::string::npos);
  EXPECT_EQ(text.find("level one"), std::string::npos);
  EXPECT_EQ(text.find("bare"), std::string::npos);
}

// The thread column is the number of the kit thread object the line comes from; the engine's own
// worker threads and the process's other threads have none and show 0.
TEST_F(MeetingEngineLogTest, TheThreadColumnNumbersKitThreadsOnly) {
  rtc::Thread first;
  rtc::Thread kit;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(kit.Start());
  // The later thread must have the higher number. The expected line below is built from
  // kit.number() and not from a fixed value.
  ASSERT_GT(kit.number(), first.number());
  class Line : public rora::Runnable {
   public:
    void run() override { rtcLogPrintf(false, 1, "w.cc", 3, "worker"); }
  } worker;
  testing::internal::CaptureStdout();
  // Invoke returns after the lambda has run, and the join below waits for the worker, so the three
  // lines have a fixed order.
  kit.Invoke<void>([] { rtcLogPrintf(false, 1, "k.cc", 2, "kit"); });
  rora::Thread engine;
  engine.start(worker);
  ASSERT_TRUE(engine.tryJoin(5000));
  rtcLogPrintf(false, 1, "m.cc", 4, "main");
  const std::string out = testing::internal::GetCapturedStdout();
  char kitLine[64];
  snprintf(kitLine, sizeof(kitLine), "%-11llu %-25s kit\n", static_cast<unsigned long long>(kit.number()), "k.cc:2");
  EXPECT_EQ(out, std::string(kitLine) + "0           w.cc:3                    worker\n" +
                     "0           m.cc:4                    main\n");
  kit.Stop();
  first.Stop();
}

}  // namespace
