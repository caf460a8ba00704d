#include "orlix_call_process/source/ycall/ycrashdump.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// The crash signals are what this program tests: under the sanitizers they are left to the handler
// under test instead of the sanitizers' own (read at start-up; the environment still overrides).
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
}
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:report_signal_unsafe=0";
}

namespace {

using namespace rora_call;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CrashDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    char tmpl[] = "/tmp/crashdump_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/call.dmp";
  }
  void TearDown() override {
    unlink(path_.c_str());
    unlink((dir_ + "/other").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

[[noreturn]] void crashWith(const std::string& path, int signal) {
  if (!setCrashDumpFile(path)) _exit(3);
  if (signal == SIGSEGV) {
    // A real fault on a page without access (a null store would be reported by UBSan first).
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) _exit(5);
    *static_cast<volatile int*>(page) = 1;
  }
  raise(signal);
  _exit(4);  // the signal was caught and not raised again
}

// Runs out of stack on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int recurse(int depth) {
  volatile char pad[512];
  pad[0] = char(depth);
  return recurse(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

TEST_F(CrashDumpTest, EachSignalWritesTheDumpAndStillEndsTheProcessWithIt) {
  struct Case {
    int signal;
    const char* line;
  };
  const Case cases[] = {{SIGSEGV, "signal: 11 (SIGSEGV)"},
                        {SIGABRT, "signal: 6 (SIGABRT)"},
                        {SIGBUS, "signal: 7 (SIGBUS)"},
                        {SIGFPE, "signal: 8 (SIGFPE)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The same path every time: each dump replaces the one before.
    EXPECT_EXIT(crashWith(path_, c.signal), ::testing::KilledBySignal(c.signal), "");
    std::string dump = readFile(path_);
    EXPECT_EQ(dump.rfind("OrlixCall crash\n", 0), 0u) << dump;
    EXPECT_NE(dump.find(c.line), std::string::npos) << dump;
    EXPECT_EQ(dump.find("signal: ", dump.find("signal: ") + 1), std::string::npos)
        << "one dump per file";
    EXPECT_NE(dump.find("\nbacktrace:\n"), std::string::npos);
    EXPECT_NE(dump.find("thread: "), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST_F(CrashDumpTest, StackOverflowIsDumpedFromTheAlternateStack) {
  EXPECT_EXIT(
      {
        prepareCrashStack();
        if (!setCrashDumpFile(path_)) _exit(3);
        recurse(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_NE(readFile(path_).find("signal: 11 (SIGSEGV)"), std::string::npos);
}

TEST_F(CrashDumpTest, ALinkAtTheDumpPathIsNotWrittenThrough) {
  const std::string target = dir_ + "/other";
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  EXPECT_EXIT(crashWith(path_, SIGABRT), ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(readFile(target), "keep");
}

TEST_F(CrashDumpTest, AFifoAtTheDumpPathIsNotWrittenAndDoesNotBlock) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EXIT(crashWith(path_, SIGABRT), ::testing::KilledBySignal(SIGABRT), "");
}

TEST(CrashDumpPathTest, OnlyAbsoluteBoundedPathsAreUsable) {
  struct Case {
    std::string path;
    bool usable;
    const char* why;
  };
  const Case cases[] = {
      {"/tmp/a.dmp", true, ""},
      {"/" + std::string(254, 'a'), true, ""},
      {"/" + std::string(255, 'a'), false, "longer than 255 characters"},
      {"", false, "empty"},
      {"dumps/a.dmp", false, "not absolute"},
      {"../a.dmp", false, "not absolute"},
      {"/tmp/", false, "names a folder"},
      {std::string("/tmp/a\0b", 8), false, "holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string why;
    EXPECT_EQ(isUsableCrashDumpPath(c.path, &why), c.usable);
    EXPECT_EQ(why, c.why);
  }
}

TEST(CrashDumpPathTest, AnUnusablePathInstallsNothing) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        if (setCrashDumpFile("relative.dmp")) _exit(3);
        struct sigaction action {};
        sigaction(SIGSEGV, nullptr, &action);
        _exit(action.sa_handler == SIG_DFL ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
