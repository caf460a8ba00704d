// A program started by a test as a child process with its standard streams on pipes: write lines to its
// standard input, read lines of its standard output with a time-out, wait for it or kill it. Standard error is
// left to the test's own (or sent to a file); standard output may go to a file instead, for programs
// that log there while the test never reads it (a full pipe would stop them).
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> args;              // args[0] is the program path
    std::map<std::string, std::string> env;     // set (or overridden) in the child's environment
    std::vector<std::string> unsetEnv;          // removed from the child's environment
    std::string workDir;                        // empty: the test's current folder
    std::string stderrPath;                     // empty: inherited
    std::string stdoutPath;                     // empty: a pipe that readLine reads
    // The child is killed when the thread that started it ends, also when the test process is killed or
    // aborts before it could end the child itself.
    bool endWithParent = false;
  };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False (with error()) when the program could not be started.
  bool start(const Options& options);
  // Writes the text and a newline; false once standard input is closed or broken.
  bool writeLine(const std::string& line);
  bool writeRaw(const std::string& bytes);
  void closeStdin();
  // The next line of standard output without its newline (a trailing '\r' is dropped too); nothing after
  // `timeoutMs` or at end of output.
  std::optional<std::string> readLine(int timeoutMs);
  // Reads lines until one satisfies `pred` (returned) or the time runs out; skipped lines go to `skipped`.
  template <class Pred>
  std::optional<std::string> readLineUntil(Pred pred, int timeoutMs, std::vector<std::string>* skipped = nullptr);
  // True when no line arrives within `ms`.
  bool quietFor(int ms);
  // Exit status as waitpid reports it; nothing when the child is still running after `timeoutMs`.
  std::optional<int> wait(int timeoutMs);
  void kill(int signal);
  bool running();
  pid_t pid() const { return pid_; }
  const std::string& error() const { return error_; }

 private:
  int64_t nowMs() const;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  bool eof_ = false;
  std::optional<int> status_;
  std::string error_;
};

template <class Pred>
std::optional<std::string> ChildProcess::readLineUntil(Pred pred, int timeoutMs, std::vector<std::string>* skipped) {
  const int64_t end = nowMs() + timeoutMs;
  for (;;) {
    const int64_t left = end - nowMs();
    if (left <= 0) return std::nullopt;
    std::optional<std::string> line = readLine(int(left));
    if (!line) return std::nullopt;
    if (pred(*line)) return line;
    if (skipped) skipped->push_back(*line);
  }
}

}  // namespace testing_support
