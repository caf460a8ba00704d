// The meeting engine's log writer: the line layout on standard output, the cut at 2000 bytes and
// the copy in the engine log file.
#include "rora/conference/kestro/kestro_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "rora/common/file_logger.h"
#include "rora/common/rtc_log.h"
#include "tests/support/files.h"

namespace rora {
namespace {

// Calls the log writer with different levels and destinations and compares the bytes it writes.
// Standard output is captured around the calls, and the last test also opens the shared file
// logger on a temporary directory and reads the file back. Levels 1 to 2 get columns in front of
// the message, which are a zero padded to 11 characters and a location padded to 25, each followed
// by a space. The location is the file name after the last slash or backslash, cut to 20
// characters, plus the line number. The return value is the length of the message alone, so "x=42"
// gives 4 whatever the columns add.
TEST(KestroLogTest, LocationAfterTheLastSeparatorCutTo20Characters) {
  struct Case {
    const char* path;
    int line;
    const char* location;
  };
  const Case cases[] = {
      {"C:\\src\\conference\\kestro_call_peer.cc", 7, "kestro_call_peer.cc:7"},
      {"/work/rora/conference/kestro/kestro_call_peer.cc", 12, "kestro_call_peer.cc:12"},
      {"D:\\build/mixed\\path/peer.cc", 3, "peer.cc:3"},
      {"abcdefghijklmnopqrstuvwxyz.cc", 99, "abcdefghijklmnopqrst:99"},
      {"", 5, ":5"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    const int n = writeLog(false, 1, c.path, c.line, "x=%d", 42);
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[128];
    snprintf(expected, sizeof(expected), "%-11d %-25s x=42\n", 0, c.location);
    EXPECT_EQ(out, expected) << c.path;
    EXPECT_EQ(n, 4);
  }
}

TEST(KestroLogTest, OtherLevelsWriteTheBareMessageAndTheTimeColumnComesWithToFile) {
  testing::internal::CaptureStdout();
  writeLog(true, 0, "a.cc", 1, "bare %s", "text");
  writeLog(false, 5, "a.cc", 1, "five");
  writeLog(true, 1, "a.cc", 1, "timed");
  const std::string out = testing::internal::GetCapturedStdout();
  // Ten bytes for "bare text" and five for "five", each with its newline; the rest belongs to the
  // timed line.
  ASSERT_EQ(out.substr(0, 15), "bare text\nfive\n");
  const std::string timed = out.substr(15);
  // substr(12) below throws on a shorter string, so the test has to stop here first.
  ASSERT_GE(timed.size(), 12u);
  const long long now = static_cast<long long>(time(nullptr));
  // Allows two seconds, as the clock may move on between writing the line and reading the time
  // here.
  EXPECT_LE(std::llabs(std::atoll(timed.substr(0, 12).c_str()) - now), 2);
  EXPECT_EQ(timed.substr(12), "0           a.cc:1                    timed\n");
}

TEST(KestroLogTest, LongLinesAreCutAndStillEndWithANewline) {
  const std::string message(3000, 'm');
  testing::internal::CaptureStdout();
  const int n = writeLog(false, 2, "a.cc", 1, "%s", message.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(n, 3000);
  // The columns take 12 + 26 = 38 bytes and the newline 1, so 1961 of the 3000 message bytes fit.
  // The return value still reports the full 3000.
  ASSERT_EQ(out.size(), 2000u);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.substr(0, 39), std::string("0           a.cc:1                    ") + "m");
}

TEST(KestroLogTest, OnlyLevelTwoWithToFileReachesTheLogFile) {
  // mkdtemp writes the chosen name into this buffer, so it must be a writable array.
  char tmpl[] = "/tmp/kestro_log_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  ASSERT_TRUE(FileLogger::instance().open(dir, "engine", 100000, 1));
  testing::internal::CaptureStdout();
  writeLog(true, 2, "f.cc", 4, "to the file");
  writeLog(false, 2, "f.cc", 5, "not to the file");
  writeLog(true, 1, "f.cc", 6, "level one");
  writeLog(true, 3, "f.cc", 7, "bare");
  testing::internal::GetCapturedStdout();
  // Flushed before the file is read, and the path is asked for while the logger is still open.
  FileLogger::instance().flush();
  const std::string path = FileLogger::instance().currentPath();
  // The logger is a single shared instance, so it is closed to keep later writes out of the
  // directory removed below.
  FileLogger::instance().close();
  const std::string text = testing_support::readFile(path);
  EXPECT_NE(text.find("0           f.cc:4                    to the file\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not to the file"), std::string::npos);
  EXPECT_EQ(text.find("level one"), std::string::npos);
  EXPECT_EQ(text.find("bare"), std::string::npos);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace rora
