/*
 * Forks and executes a program with pipes on its standard input and output, and learns through a
 * third, close-on-exec pipe whether the exec worked. start() fills pid_ and the two pipe ends,
 * which the write, read and wait methods then use. Output collects in buffer_ until a newline
 * completes a line, and eof_ marks its end. Once wait() has reaped the child, status_ keeps the
 * result and no signal is sent to that pid any more.
 */
#include "tests/support/child_process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace testing_support {

ChildProcess::~ChildProcess() {
  closeStdin();
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait(30000);  // a killed process is reaped at once, on a loaded machine within seconds
  }
  if (stdout_ >= 0) ::close(stdout_);
}

int64_t ChildProcess::nowMs() const {
  // The steady clock keeps time-outs right when the wall clock is changed.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ChildProcess::start(const Options& options) {
  if (options.args.empty()) {
    error_ = "no program";
    return false;
  }
  int in[2], out[2], report[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // The environment is built before fork: the child only calls async-signal-safe functions.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  // Removal comes first, so a name listed in both unsetEnv and env ends up set.
  for (const auto& name : options.unsetEnv) env.erase(name);
  for (const auto& kv : options.env) env[kv.first] = kv.second;
  std::vector<std::string> envText;
  for (const auto& kv : env) envText.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp, argv;
  // Pointers are taken only after envText is complete; a later push_back could move the strings
  // and leave the pointers dangling.
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    if (options.endWithParent) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);  // the parent ended before the signal was set
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The files are opened before chdir, so relative paths count from the parent's folder, not
    // from workDir.
    if (!options.stdoutPath.empty()) {
      int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 1);
    }
    if (!options.stderrPath.empty()) {
      int fd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) {
      int e = errno;
      ssize_t ignored = write(report[1], &e, sizeof e);
      (void)ignored;
      _exit(127);
    }
    // No PATH search is done, and a relative args[0] is resolved after the change to workDir.
    execve(argv[0], argv.data(), envp.data());
    int e = errno;
    ssize_t ignored = write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(report[1]);
  int childErrno = 0;
  // A successful exec closes the child's report end and the read returns 0; a failed chdir or exec
  // delivers its errno instead. The parent's own copy of the write end has to be closed before
  // this, or the read would not end.
  const ssize_t n = read(report[0], &childErrno, sizeof childErrno);
  ::close(report[0]);
  stdin_ = in[1];
  stdout_ = out[0];
  if (n == sizeof childErrno) {
    error_ = std::string("exec failed: ") + std::strerror(childErrno);
    wait(5000);
    return false;
  }
  return true;
}

bool ChildProcess::writeRaw(const std::string& bytes) {
  if (stdin_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool ChildProcess::writeLine(const std::string& line) { return writeRaw(line + "\n"); }

void ChildProcess::closeStdin() {
  if (stdin_ >= 0) ::close(stdin_);
  stdin_ = -1;
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs) {
  const int64_t end = nowMs() + timeoutMs;
  for (;;) {
    const size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Checked after the buffer, so lines received before the end of output are still delivered.
    if (eof_ || stdout_ < 0) return std::nullopt;
    const int64_t left = end - nowMs();
    if (left <= 0) return std::nullopt;
    pollfd pfd{stdout_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, size_t(n));
  }
}

// A line that does arrive is consumed; end of output counts as quiet and returns without waiting.
bool ChildProcess::quietFor(int ms) { return !readLine(ms).has_value(); }

std::optional<int> ChildProcess::wait(int timeoutMs) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const int64_t end = nowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    // WNOHANG returns at once, and the check comes before the deadline test, so running() gets a
    // real answer with a time-out of 0.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = status;
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (nowMs() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

bool ChildProcess::running() { return pid_ > 0 && !wait(0).has_value(); }

}  // namespace testing_support
