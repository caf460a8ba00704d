/*
 * Exercises the call log through real files in a fresh temporary folder: line layout, level
 * filter, opening and closing, cutting of long messages, rotation at open, byte scrambling and
 * console framing. The log is a process-wide singleton and the level a global, so the fixture
 * closes the one and resets the other around its tests. The file tests write through callLog or
 * YCALL_LOG and read back through messages(), which undoes framing and scrambling, so expectations
 * can be given as plain text.
 */
#include "orlix_call_process/source/ycall/common/ycalllog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

using rora_call::YCallLog;

using testing_support::readFile;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class YCallLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ycalllog_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    log_ = dir_ + "/voip.log";
    old_ = dir_ + "/voip.old.log";
    rora_call::setCallLogLevel(2);
  }
  // rmdir removes only an empty folder, so both files go first; unlink on one that a test never
  // created merely fails.
  void TearDown() override {
    YCallLog::getInstance()->close();
    unlink(log_.c_str());
    unlink(old_.c_str());
    rmdir(dir_.c_str());
    rora_call::setCallLogLevel(2);
  }
  // Lines of the log after the marker, descrambled; checks the plain layout of each.
  std::vector<std::string> messages() {
    std::string content = readFile(log_);
    // Three bytes are the marker line. The substr(3) below throws for anything shorter, so a log
    // that was never opened cannot pass as an empty one.
    EXPECT_EQ(content.substr(0, 3), "1\r\n");
    std::vector<std::string> out;
    // "YYYY-MM-DD hh:mm:ss", a tab, lowercase hex, CR. The stamp alone goes through the regex:
    // std::regex recurses per character and would overflow the stack on long lines.
    static const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    std::istringstream in(content.substr(3));
    std::string l;
    while (std::getline(in, l)) {
      // getline has taken the line feed, so the line ends in the carriage return. The shortest
      // framed line is 19 characters of stamp, a tab and that return, 21 in all; testing the size
      // first keeps l[19] and back() in range.
      const bool framed = l.size() >= 21 && l[19] == '\t' && l.back() == '\r' &&
                          std::regex_match(l.substr(0, 19), stamp);
      EXPECT_TRUE(framed) << l.substr(0, 80);
      if (!framed) continue;
      // The digits start after the stamp and the tab, and the final carriage return is left out: a
      // line of 25 characters holds 25 - 21 = 4 digits, which are two bytes of text.
      std::string hex = l.substr(20, l.size() - 21);
      EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(hex.size() % 2, 0u);
      std::string text;
      EXPECT_TRUE(YCallLog::descramble(hex, &text));
      out.push_back(text);
    }
    return out;
  }
  std::string dir_, log_, old_;
};

// An empty message at level 2 leaves just the prefix. It carries the calling thread's id, so it
// matches only lines logged from the test's own thread.
std::string tid() {
  return rora_call::callLogText(2, "x", 1, "");  // "<tid> "
}

// Level 1 puts "YErr:" before the thread id, and level 3 puts the source location after it. The
// location drops the folders at either kind of slash and keeps 20 characters of the file name; a
// short one is padded with spaces before the message.
TEST_F(YCallLogTest, LineLayoutPerLevel) {
  ASSERT_TRUE(YCallLog::getInstance()->open(dir_));
  rora_call::setCallLogLevel(3);
  rora_call::callLog(2, "/src/ycall/main.cc", 10, "main %d", 5);
  rora_call::callLog(1, "/src/ycall/main.cc", 11, "failed %s", "x");
  rora_call::callLog(3, "/src/dir\\a_very_long_source_file_name.cc", 123, "flow");
  rora_call::callLog(3, "short.cc", 7, "f2");
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], tid() + "main 5");
  EXPECT_EQ(m[1], "YErr:" + tid() + "failed x");
  EXPECT_EQ(m[2], tid() + "a_very_long_source_f:123  flow");
  EXPECT_EQ(m[3], tid() + "short.cc:7                f2");
}

// The flag moves the level between 2 and 3 and never lowers a higher one: from 4, switching it on
// leaves 4. Of the five messages only "two" and "three shown" are at or below the level in force
// when they are logged.
TEST_F(YCallLogTest, LevelFilterFollowsTheDebugFlag) {
  ASSERT_TRUE(YCallLog::getInstance()->open(dir_));
  YCALL_LOG(2, "two");
  YCALL_LOG(3, "three hidden");
  rora_call::applyShowDebugInfo(true);
  EXPECT_EQ(rora_call::callLogLevel(), 3);
  YCALL_LOG(3, "three shown");
  YCALL_LOG(4, "dump hidden");
  rora_call::applyShowDebugInfo(false);
  EXPECT_EQ(rora_call::callLogLevel(), 2);
  YCALL_LOG(3, "hidden again");
  rora_call::setCallLogLevel(4);
  rora_call::applyShowDebugInfo(true);
  EXPECT_EQ(rora_call::callLogLevel(), 4) << "a higher level stays";
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], tid() + "two");
  // Searched for and not compared whole, because a level 3 line also holds this file's name and
  // the line of the call.
  EXPECT_NE(m[1].find("three shown"), std::string::npos);
}

TEST_F(YCallLogTest, NothingIsWrittenBeforeTheLogIsOpened) {
  YCallLog::getInstance()->close();
  YCALL_LOG(1, "early error");
  // A relative path, so this looks in the working directory.
  EXPECT_FALSE(exists("voip.log"));
  ASSERT_TRUE(YCallLog::getInstance()->open(dir_));
  // The early message was dropped, not held back until the log opened.
  EXPECT_TRUE(messages().empty());
}

// An "init" without a log folder leaves the log closed: nothing goes to the working directory,
// nor to the folder of an earlier open.
TEST_F(YCallLogTest, AnEmptyFolderOpensNoLog) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  char work[] = "/tmp/ycalllog_cwd_XXXXXX";
  ASSERT_NE(mkdtemp(work), nullptr);
  // The working directory moves to a new, empty folder, so a voip.log found there can only come
  // from the calls below.
  ASSERT_EQ(chdir(work), 0);
  ASSERT_TRUE(YCallLog::getInstance()->open(dir_));
  // The failed open also ends the earlier one: path() becomes empty, and the log in dir_ keeps
  // nothing but its marker.
  EXPECT_FALSE(YCallLog::getInstance()->open(""));
  EXPECT_TRUE(YCallLog::getInstance()->path().empty());
  YCALL_LOG(1, "after an empty folder");
  EXPECT_FALSE(exists(std::string(work) + "/voip.log"));
  EXPECT_TRUE(messages().empty());
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(cwd), 0);
  unlink((std::string(work) + "/voip.log").c_str());
  rmdir(work);
}

TEST_F(YCallLogTest, LongMessagesAreCut) {
  ASSERT_TRUE(YCallLog::getInstance()->open(dir_));
  rora_call::setCallLogLevel(3);
  std::string big(20000, 'm');
  rora_call::callLog(2, "a.cc", 1, "%s", big.c_str());
  rora_call::callLog(3, "a.cc", 1, "%s", big.c_str());
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 2u);
  // At level 2 the limit of 8191 characters covers the message alone and the thread id comes on
  // top; at level 3 the 8172 is the whole text, thread id and location included.
  EXPECT_EQ(m[0].size(), tid().size() + 8191);
  EXPECT_EQ(m[1].size(), 8172u);
}

// The file is kept only if its first line is exactly "1" and its size is at most 2 MiB, marker
// included: 3 + 2097149 = 2097152 bytes stay, one more byte rotates. "12" shows that a match on
// the first character is not enough.
TEST_F(YCallLogTest, RotationAtOpen) {
  struct Case { const char* name; std::string content; bool rotated; } cases[] = {
      {"marker and small", "1\r\nabc\r\n", false},
      {"first line not 1", "7\r\nabc\r\n", true},
      {"first value 12", "12\r\n", true},
      {"empty file", "", true},
      {"exactly 2 MiB", "1\r\n" + std::string(2097152 - 3, 'x'), false},
      {"one byte more", "1\r\n" + std::string(2097152 - 2, 'x'), true},
  };
  for (const auto& c : cases) {
    { std::ofstream(old_, std::ios::binary) << "previous old copy"; }
    { std::ofstream(log_, std::ios::binary) << c.content; }
    // The log is still open from the case before; each open has to look at the file on disk again.
    ASSERT_TRUE(YCallLog::getInstance()->open(dir_)) << c.name;
    if (c.rotated) {
      EXPECT_EQ(readFile(old_), c.content) << c.name << ": the older copy is replaced";
      EXPECT_EQ(readFile(log_), "1\r\n") << c.name;
    } else {
      EXPECT_EQ(readFile(old_), "previous old copy") << c.name;
      EXPECT_EQ(readFile(log_), c.content) << c.name;
    }
  }
  unlink(log_.c_str());
  ASSERT_TRUE(YCallLog::getInstance()->open(dir_));
  EXPECT_EQ(readFile(log_), "1\r\n") << "a missing file is created with its marker";
}

TEST(YCallLogScrambleTest, SubstitutionIsReversibleOverAllBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string hex = YCallLog::scramble(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string back;
  ASSERT_TRUE(YCallLog::descramble(hex, &back));
  EXPECT_EQ(back, all);
  // A permutation; ASCII stays in the lower half, so ASCII lines read as before.
  std::vector<bool> seen(256, false);
  for (int b = 0; b < 256; ++b) {
    uint8_t s = YCallLog::scrambleByte(static_cast<uint8_t>(b));
    // 256 inputs without a repeated result fill all 256 values, which is what makes the
    // substitution reversible.
    EXPECT_FALSE(seen[s]);
    seen[s] = true;
    EXPECT_EQ(s & 0x80, b & 0x80);
  }
  // These two bytes differ only in the top bit; a substitution that ignored it could not be
  // undone.
  EXPECT_NE(YCallLog::scrambleByte(0xC3), YCallLog::scrambleByte(0x43));
  // An odd number of digits is refused, and so are characters that are not hex digits.
  EXPECT_FALSE(YCallLog::descramble("abc", &back));
  EXPECT_FALSE(YCallLog::descramble("zz", &back));
}

TEST(YCallLogConsoleTest, FramedLines) {
  rora_call::setCallLogLevel(2);
  testing::internal::CaptureStdout();
  rora_call::callLogConsole(2, "a.cc", 1, "hello %d", 1);
  rora_call::callLogConsole(1, "a.cc", 2, "bad");
  rora_call::callLogConsole(3, "a.cc", 3, "hidden");
  std::string out = testing::internal::GetCapturedStdout();
  // regex_match has to cover the entire output, so a printed "hidden" line would fail the test as
  // surely as a wrong frame.
  std::regex expected(R"(\n___\{\[hello 1\]\}\d{1,5}___\n\n___YErr\{\[bad\]\}\d{1,5}___\n\n)");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

}  // namespace
