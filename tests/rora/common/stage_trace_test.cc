// The stage trace in a child process of its own: it reads RORA_STAGE_TRACE once, at its first mark.
#include "rora/common/stage_trace.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A trace file of this test process, removed when the test ends however it ends.
struct TraceFile {
  explicit TraceFile(const char* name)
      : path(::testing::TempDir() + "stage_trace_" + name + "_" + std::to_string(getpid()) + ".txt") {
    std::remove(path.c_str());
  }
  ~TraceFile() { std::remove(path.c_str()); }
  const std::string path;
};

constexpr int kThreads = 3;
constexpr int kMarks = 2000;

// Marks from three threads, then a note; the child ends with exit(0).
void markFromThreads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      const std::string stage = "stage" + std::to_string(t);
      for (int i = 0; i < kMarks; ++i) rora::markStage(stage.c_str(), static_cast<uint32_t>(i));
    });
  for (auto& th : threads) th.join();
  rora::noteStage("total", kThreads * kMarks);
}

TEST(StageTrace, EveryMarkOfEveryThreadIsInTheFileAfterExit) {
  const TraceFile trace("exit");
  const std::string& path = trace.path;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("RORA_STAGE_TRACE", path.c_str(), 1);
    markFromThreads();
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::vector<std::string> lines = linesOf(path);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kMarks + 1));
  std::map<std::string, std::vector<long long>> byStage;  // each stage's RTP time stamps in file order
  for (const std::string& line : lines) {
    if (line.rfind("note ", 0) == 0) continue;
    std::istringstream in(line);
    std::string stage;
    long long value = 0, us = 0;
    ASSERT_TRUE(static_cast<bool>(in >> stage >> value >> us)) << line;
    byStage[stage].push_back(value);
  }
  EXPECT_EQ(lines.back(), "note total " + std::to_string(kThreads * kMarks));
  ASSERT_EQ(byStage.size(), static_cast<size_t>(kThreads));
  for (const auto& [stage, stamps] : byStage) {
    ASSERT_EQ(stamps.size(), static_cast<size_t>(kMarks)) << stage;
    for (int i = 0; i < kMarks; ++i) ASSERT_EQ(stamps[i], i) << stage << ": whole lines in each thread's order";
  }
}

// A reader during the run (a test printing the trace beside a failure) sees the marks of a batch
// once a later mark came 200 ms or more after the batch began.
TEST(StageTrace, AMarkAfterTheBatchIntervalWritesTheEarlierOnesWhileTheProcessRuns) {
  const TraceFile trace("running");
  const std::string& path = trace.path;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    setenv("RORA_STAGE_TRACE", path.c_str(), 1);
    for (int i = 0; i < 100; ++i) rora::markStage("early", static_cast<uint32_t>(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    rora::markStage("late", 100);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    pause();  // killed by the test: no exit flush
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const std::vector<std::string> lines = linesOf(path);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  ASSERT_EQ(lines.size(), 101u) << "the 100 early marks and the late one that wrote them out";
  EXPECT_EQ(lines.front().rfind("early 0 ", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back().rfind("late 100 ", 0), 0u) << lines.back();
}

}  // namespace
