/*
 * Runs Xvfb as a child process and manages it from launch to reaping. start() forks, reads the
 * display number that Xvfb writes into a pipe, then probes the display's socket until it accepts a
 * connection; one deadline covers both waits. A positive pid_ means there is a child still to be
 * reaped, and stop() is the common way out for failed starts, restarts and destruction.
 */
#include "tests/support/xvfb/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace testing_support {

namespace {

// True when the server's socket in the abstract namespace accepts a connection. Not the socket
// file: another server looking for a free display removes a live server's file before it finds
// the display taken, while a name in the abstract namespace stays its owner's as long as it lives
// (clients try it first).
bool socketAccepts(int number) {
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
  // Abstract names are delimited by length, not by a terminating zero, so padding would make a
  // different name. For display 99 the length is 2 for the family, 1 for the leading zero and 18
  // for the path: 21.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::start(int width, int height, int depth, int timeoutMs) {
  // Ends a server left from an earlier start(), so the object owns at most one child.
  stop();
  error_.clear();
  int fds[2];
  // Close-on-exec keeps the pipe out of other programs this process launches; a stray copy of the
  // write end would hold back the end-of-file that reports a dead Xvfb.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  const pid_t parent = ::getpid();
  // Linux ties the child's parent-death signal to the thread that forked, so the thread calling
  // start() has to live as long as the server.
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // The server goes with the test process, also when that is killed before it could stop it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would follow; the changed parent pid
    // reveals that.
    if (::getppid() != parent) ::_exit(127);
    ::close(fds[0]);
    const int writeFd = ::dup(fds[1]);  // without O_CLOEXEC, so Xvfb inherits it
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, STDIN_FILENO);
      ::dup2(devnull, STDOUT_FILENO);
      ::dup2(devnull, STDERR_FILENO);
    }
    const std::string fdText = std::to_string(writeFd);
    // The array borrows pointers from `fdText` and `screen`, which must live until execvp. With
    // -noreset the server does not reset when its last client leaves, as happens after the socket
    // probe.
    std::vector<const char*> args = {"Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
                                     "-nolisten", "tcp", "-noreset", nullptr};
    ::execvp("Xvfb", const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  ::close(fds[1]);
  pid_ = pid;

  std::string number;
  const auto begin = std::chrono::steady_clock::now();
  // If the display number takes 400 ms of 15000, the connection probe has 14600 ms left.
  auto remaining = [&] {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    return static_cast<int>(timeoutMs - spent);
  };
  // The newline marks the end of the number, which may arrive in pieces: "1" and then "07\n" make
  // 107.
  while (number.empty() || number.back() != '\n') {
    pollfd p{fds[0], POLLIN, 0};
    const int left = remaining();
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof(buf));
    // Zero is end of file: the child has exited, so there is no point in waiting for the deadline.
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    int status = 0;
    // Exit code 127 is what the child uses when execvp fails.
    const bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
    error_ = exited && WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "Xvfb is not installed"
                                                                        : "Xvfb did not report a display";
    // The child is already reaped and its pid may be reused, so stop() must not signal it. stop()
    // leaves error_ intact.
    if (exited) pid_ = -1;
    stop();
    return false;
  }
  const int display = std::atoi(number.c_str());
  while (!socketAccepts(display)) {
    if (remaining() <= 0) {
      error_ = "Xvfb display :" + number + " does not accept connections";
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  display_ = ":" + number;
  return true;
}

// Asks with SIGTERM and polls up to 300 times at 10 ms, about 3 seconds, before using SIGKILL.
// Both paths reap the child, so no zombie keeps the pid. Repeated calls do nothing more.
void XvfbServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  display_.clear();
}

// Call this after a successful start() and before an X client reads DISPLAY. stop() does not
// restore the variable.
void XvfbServer::exportDisplay() const { ::setenv("DISPLAY", display_.c_str(), 1); }

}  // namespace testing_support
