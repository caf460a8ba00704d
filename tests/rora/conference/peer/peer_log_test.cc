// The peer's log settings and the kit's log lines handed to the application.
#include "platform/rtc/logging.h"
#include "rora/common/file_logger.h"
#include "tests/support/files.h"
#include "tests/rora/conference/peer/peer_call_fixture.h"

namespace peer_test {
namespace {

// Checks how a peer's log level drives the kit's process-wide log severity, when kit log lines
// reach the application, and that ending a call flushes the engine log file. Level and severity
// outlive a test, so the fixture saves both at construction and puts them back in TearDown. The
// level goes first because setting it also changes the severity, which would overwrite a severity
// restored earlier.
class PeerLogTest : public PeerCallTest {
 protected:
  void TearDown() override {
    rora::Peer::SetLogLevel(level_);
    rtc::LogMessage::SetMinSeverity(severity_);
    PeerCallTest::TearDown();
  }
  const int level_ = rora::logLevel();
  const int severity_ = rtc::LogMessage::MinSeverity();
};

TEST_F(PeerLogTest, LevelsAboveOneBecomeOneAndZeroSilencesTheKit) {
  const struct {
    int given, level, severity;
  } cases[] = {{2, 1, rtc::LS_INFO}, {5, 1, rtc::LS_INFO}, {1, 1, rtc::LS_INFO}, {0, 0, rtc::LS_NONE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    rora::Peer::SetLogLevel(c.given);
    EXPECT_EQ(rora::logLevel(), c.level);
    EXPECT_EQ(rtc::LogMessage::MinSeverity(), c.severity);
  }
}

TEST_F(PeerLogTest, AppLogNineHandsTheKitsLinesToTheApplicationUntilTheCallEnds) {
  ASSERT_TRUE(connect(false, engineConfig(",\"appLog\":9")));
  RTC_LOG(LS_INFO) << "kit probe line";
  // Both peers live in this process, so the single line is counted once by each application.
  EXPECT_EQ(caller_->app.probeLines.load(), 1);
  EXPECT_EQ(callee_->app.probeLines.load(), 1);
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  // Reopens the severity filter, so that an unchanged count means the hand-over ended and not that
  // the line was filtered out.
  rtc::LogMessage::SetMinSeverity(rtc::LS_INFO);
  RTC_LOG(LS_INFO) << "kit probe line";
  EXPECT_EQ(caller_->app.probeLines.load(), 1);
  EXPECT_EQ(callee_->app.probeLines.load(), 1);
}

TEST_F(PeerLogTest, WithoutAppLogTheApplicationGetsNoKitLines) {
  ASSERT_TRUE(connect(false));
  rtc::LogMessage::SetMinSeverity(rtc::LS_INFO);
  RTC_LOG(LS_INFO) << "kit probe line";
  EXPECT_EQ(caller_->app.probeLines.load(), 0);
}

// The stop writes out what the engine log file still holds: the file on disk shows each peer's
// stop as soon as the call has ended.
TEST_F(PeerLogTest, StopWritesTheEngineLogFileOut) {
  rora::Peer::SetLogLevel(2, tmp_.path(), "peer_stop_log", 1 << 22);
  const std::string path = rora::FileLogger::instance().currentPath();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(connect(false));
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  // Read at once, without waiting: lines still buffered after endCall would be missing here.
  const std::string onDisk = testing_support::readFile(path);
  size_t stops = 0;
  for (size_t at = onDisk.find("stop: detachDevices=0"); at != std::string::npos;
       at = onDisk.find("stop: detachDevices=0", at + 1))
    ++stops;
  // Both peers log to the one file, one stop each.
  EXPECT_EQ(stops, 2u) << onDisk.size();
}

}  // namespace
}  // namespace peer_test
