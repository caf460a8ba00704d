/*
 * Runs real programs such as cat, sh and sleep through ChildProcess and checks line exchange,
 * environment, time-outs, a failed start and the tie to the parent's life. The limits of several
 * seconds are upper bounds that end early when the expected event comes; the short ones of 30 and
 * 50 ms expect silence.
 */
#include "tests/support/child_process/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/support/process_ended.h"
#include "tests/support/wait_until.h"

namespace testing_support {
namespace {

TEST(ChildProcessTest, EchoesLinesThroughCat) {
  ChildProcess child;
  ASSERT_TRUE(child.start({{"/bin/cat"}, {}, {}, "", "", ""})) << child.error();
  ASSERT_TRUE(child.writeLine("first"));
  // Goes out as "second\r\n"; readLine takes off both ending characters.
  ASSERT_TRUE(child.writeLine("second\r"));
  EXPECT_EQ(child.readLine(5000), "first");
  EXPECT_EQ(child.readLine(5000), "second");
  EXPECT_TRUE(child.quietFor(50));
  // Without its input cat sees end of file and exits, which also ends its output.
  child.closeStdin();
  EXPECT_FALSE(child.readLine(5000).has_value());
  auto status = child.wait(5000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(ChildProcessTest, PassesEnvironmentAndFolder) {
  ChildProcess child;
  // ${HOME-unset} prints "unset" only when HOME is absent, not when it is empty, so this proves
  // the removal.
  ASSERT_TRUE(child.start({{"/bin/sh", "-c", "echo \"$CHILD_VALUE\"; pwd; echo ${HOME-unset}"},
                           {{"CHILD_VALUE", "forty two"}},
                           {"HOME"},
                           "/tmp",
                           "",
                           ""}))
      << child.error();
  EXPECT_EQ(child.readLine(5000), "forty two");
  EXPECT_EQ(child.readLine(5000), "/tmp");
  EXPECT_EQ(child.readLine(5000), "unset");
}

TEST(ChildProcessTest, ReadLineUntilSkipsAndTimesOut) {
  ChildProcess child;
  // exec replaces the shell, so the later SIGKILL hits sleep itself; its output stays open, and
  // the 30 ms read ends by time-out.
  ASSERT_TRUE(child.start({{"/bin/sh", "-c", "echo a; echo b; echo c; exec sleep 30"}, {}, {}, "", "", ""}));
  std::vector<std::string> skipped;
  EXPECT_EQ(child.readLineUntil([](const std::string& l) { return l == "c"; }, 5000, &skipped), "c");
  EXPECT_EQ(skipped, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(child.readLine(30).has_value());
  EXPECT_TRUE(child.running());
  child.kill(SIGKILL);
  auto status = child.wait(5000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status));
}

TEST(ChildProcessTest, ReportsAMissingProgram) {
  ChildProcess child;
  EXPECT_FALSE(child.start({{"/nonexistent/program"}, {}, {}, "", "", ""}));
  EXPECT_NE(child.error().find("exec failed"), std::string::npos);
}

// A test process that dies without ending its child (killed for its time-out, or aborted by a sanitizer
// report) takes a child started with endWithParent along.
TEST(ChildProcessTest, AChildStartedToEndWithTheTestEndsWhenTheTestDies) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    close(fds[0]);
    ChildProcess::Options options;
    options.args = {"/bin/sleep", "60"};
    options.endWithParent = true;
    auto* child = new ChildProcess;  // never destroyed: the test process dies with it running
    const pid_t pid = child->start(options) ? child->pid() : -1;
    // The pid has to travel through the pipe, as the forked process works on its own copy of the
    // memory.
    ssize_t ignored = write(fds[1], &pid, sizeof pid);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  pid_t pid = -1;
  ASSERT_EQ(read(fds[0], &pid, sizeof pid), ssize_t(sizeof pid));
  close(fds[0]);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(test, &status, 0), test);
  // The sleeping program is no direct child of this process, so waitpid cannot be used on it.
  const bool gone = waitUntil([&] { return processEnded(pid); }, 10000);
  if (!gone) ::kill(pid, SIGKILL);
  EXPECT_TRUE(gone) << "the child outlived the test process";
}

}  // namespace
}  // namespace testing_support
