/*
 * Drives the process-wide logger through its static settings and reads back what its outputs
 * received. A logged line has to pass the severity threshold, is then decorated, and goes to the
 * registered sinks and, when enabled, to the file copy writer. The settings outlive a test, so the
 * fixture registers its sink before the body and restores the thresholds afterwards, while tests
 * that touch the file copy or add sinks undo that themselves.
 */
#include "platform/rtc/logging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include "tests/support/log_lines.h"

namespace {

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtc::LogMessage::LogToStderr(false);
    rtc::LogMessage::AddLogToStream(&sink_, rtc::LS_INFO);
  }
  void TearDown() override {
    // The logger was given the address of a fixture member, so it must forget the sink before the
    // fixture is destroyed.
    rtc::LogMessage::RemoveLogToStream(&sink_);
    rtc::LogMessage::SetMinSeverity(rtc::LS_NONE);
    rtc::LogMessage::SetDebugSeverity(rtc::LS_NONE);
    rtc::LogMessage::LogToStderr(true);
  }
  testing_support::LineSink sink_;
};

TEST_F(LoggingTest, NothingPassesAtTheInitialThreshold) {
  rtc::LogMessage::SetMinSeverity(rtc::LS_NONE);
  LOG(LS_ERROR) << "hidden";
  // The message carries the same severity as the threshold, so an at-or-above comparison alone
  // would let it through; LS_NONE has to be dropped as a message severity too.
  rtc::LogMessage::Emit(__FILE__, __LINE__, rtc::LS_NONE, "never");
  EXPECT_TRUE(sink_.lines().empty());
}

TEST_F(LoggingTest, DecoratedLineFormat) {
  rtc::LogMessage::SetMinSeverity(rtc::LS_INFO);
  LOG(LS_WARNING) << "value " << 42;
  ASSERT_EQ(sink_.lines().size(), 1u);
  // regex_match must cover the whole string, so this also pins the single trailing newline and the
  // file name without its directory, as in "[012:345] [WARN] [77] (logging_test.cc:40): value 42".
  std::regex form(R"(\[\d{3,}:\d{3}\] \[WARN\] \[\d+\] \(logging_test\.cc:\d+\): value 42\n)");
  EXPECT_TRUE(std::regex_match(sink_.lines()[0], form)) << sink_.lines()[0];
}

TEST_F(LoggingTest, SeverityLabels) {
  // A severity without a label of its own, and a number outside the enumeration such as 9, both
  // give the dashes.
  struct Case { int sev; const char* label; } cases[] = {
      {rtc::LS_INFO, "INFO"}, {rtc::LS_TRACE, "TRACE"}, {rtc::LS_WARNING, "WARN"},
      {rtc::LS_ERROR, "ERROR"}, {rtc::LS_VERBOSE, "----"}, {9, "----"}};
  for (const auto& c : cases) EXPECT_STREQ(rtc::LogMessage::SeverityLabel(c.sev), c.label);
}

TEST_F(LoggingTest, SinkMinimumAndFileCopy) {
  rtc::LogMessage::SetMinSeverity(rtc::LS_INFO);
  // The info line passes the minimum but not this level, so it reaches sink_ alone; the error line
  // reaches sink_, errors and the copy, which gives the counts 2, 1 and 1.
  rtc::LogMessage::SetDebugSeverity(rtc::LS_WARNING);
  testing_support::LineSink errors;
  rtc::LogMessage::AddLogToStream(&errors, rtc::LS_ERROR);
  std::vector<std::string> copied;
  rtc::LogMessage::SetFileCopyWriter([&](const std::string& l) { copied.push_back(l); });
  rtc::LogMessage::SetFileCopy(true);
  LOG(LS_INFO) << "info";
  LOG(LS_ERROR) << "error";
  // Unhook before the assertions: a failing ASSERT returns at once, and the logger would keep a
  // writer and a sink that refer to dead locals.
  rtc::LogMessage::SetFileCopy(false);
  rtc::LogMessage::SetFileCopyWriter(nullptr);
  rtc::LogMessage::RemoveLogToStream(&errors);
  EXPECT_EQ(sink_.lines().size(), 2u);
  ASSERT_EQ(errors.lines().size(), 1u);
  ASSERT_EQ(copied.size(), 1u);  // only lines at or above the debug severity
  EXPECT_NE(copied[0].find("error"), std::string::npos);
}

// A sink that logs through the kit while it is called (an application log that reports its own
// trouble) neither deadlocks nor hears itself; its line still reaches the kit's other outputs.
TEST_F(LoggingTest, ASinkThatLogsWhileCalledNeitherWaitsForItselfNorRecurses) {
  class TalkingSink : public rtc::LogSink {
   public:
    void OnLogMessage(const std::string& line) override {
      lines.push_back(line);
      LOG(LS_WARNING) << "sink saw a line";
    }
    std::vector<std::string> lines;
  } talking;
  rtc::LogMessage::SetMinSeverity(rtc::LS_INFO);
  rtc::LogMessage::SetDebugSeverity(rtc::LS_INFO);
  std::vector<std::string> copied;
  rtc::LogMessage::SetFileCopyWriter([&](const std::string& l) { copied.push_back(l); });
  rtc::LogMessage::SetFileCopy(true);
  rtc::LogMessage::AddLogToStream(&talking, rtc::LS_INFO);
  // Logging on a second thread turns a deadlock into a timeout that the test can report.
  std::packaged_task<void()> emit([] { LOG(LS_INFO) << "first"; });
  std::future<void> done = emit.get_future();
  std::thread logger(std::move(emit));
  const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    // Destroying a joinable std::thread ends the process, so it has to be detached before FAIL
    // returns.
    logger.detach();  // stuck on the output lock for good
    FAIL() << "logging from inside a sink did not return";
  }
  // The vectors have no lock; joining makes the logger thread's writes visible to the checks
  // below.
  logger.join();
  rtc::LogMessage::RemoveLogToStream(&talking);
  rtc::LogMessage::SetFileCopy(false);
  rtc::LogMessage::SetFileCopyWriter(nullptr);
  ASSERT_EQ(talking.lines.size(), 1u);
  EXPECT_NE(talking.lines[0].find("first"), std::string::npos);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_NE(copied[0].find("first"), std::string::npos);
  EXPECT_NE(copied[1].find("sink saw a line"), std::string::npos);
  ASSERT_EQ(sink_.lines().size(), 1u) << "the sink's own line reaches no sink";
}

}  // namespace
