#include "tests/support/xvfb/xvfb_server.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/process_ended.h"
#include "tests/support/wait_until.h"

namespace testing_support {
namespace {

// The process listening on display ":N"'s socket in the abstract namespace (the one a parallel
// test's server cannot take over while its owner lives), or -1 when nothing answers there.
pid_t serverPid(const std::string& display) {
  const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto addrLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  pid_t pid = -1;
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), addrLength) == 0 &&
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0)
    pid = cred.pid;
  ::close(fd);
  return pid;
}

// A test process that dies without stopping its server (killed for its time-out, or aborted by a
// sanitizer report) takes the server along.
TEST(XvfbServerTest, TheServerEndsWhenTheTestProcessDies) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    ::close(fds[0]);
    auto* server = new XvfbServer;  // never stopped: the test process dies with it running
    const pid_t pid = server->start(320, 240) ? serverPid(server->display()) : -1;
    ssize_t ignored = ::write(fds[1], &pid, sizeof pid);
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  pid_t pid = -1;
  ASSERT_EQ(::read(fds[0], &pid, sizeof pid), ssize_t(sizeof pid));
  ::close(fds[0]);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(test, &status, 0), test);
  const bool gone = waitUntil([&] { return processEnded(pid); }, 10000);
  if (!gone) ::kill(pid, SIGKILL);
  EXPECT_TRUE(gone) << "the server outlived the test process";
}

TEST(XvfbServerTest, StartsAServerThatClientsReachAndStopsIt) {
  XvfbServer server;
  ASSERT_TRUE(server.start(640, 480)) << server.error();
  ASSERT_FALSE(server.display().empty());
  const std::string probe = "DISPLAY=" + server.display() + " xdpyinfo 2>/dev/null | grep -q '640x480 pixels'";
  EXPECT_EQ(std::system(probe.c_str()), 0);
  // The server process is gone. Another test's server may take the freed display number at once,
  // so the process is told by the pid behind the display's socket, not by whether the display answers.
  const std::string display = server.display();
  const pid_t pid = serverPid(display);
  ASSERT_GT(pid, 0);
  server.stop();
  EXPECT_FALSE(server.running());
  const int signalled = ::kill(pid, 0);
  const int error = errno;
  EXPECT_EQ(signalled, -1);
  EXPECT_EQ(error, ESRCH);
  EXPECT_NE(serverPid(display), pid);
}

TEST(XvfbServerTest, TwoServersGetTheirOwnDisplays) {
  XvfbServer a, b;
  ASSERT_TRUE(a.start()) << a.error();
  ASSERT_TRUE(b.start()) << b.error();
  EXPECT_NE(a.display(), b.display());
}

}  // namespace
}  // namespace testing_support
