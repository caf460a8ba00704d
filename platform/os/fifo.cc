#include "platform/os/fifo.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace os {

int openFifo(const std::string& path, FifoDirection direction, int waitMs, int* error) {
  const int flags = (direction == FifoDirection::kWrite ? O_WRONLY : O_RDONLY) | O_NONBLOCK |
                    O_CLOEXEC;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0) return fd;
    int e = errno;
    if (e == EINTR) continue;
    // ENXIO: a write end whose reader has not opened yet.
    if (e != ENXIO || std::chrono::steady_clock::now() >= deadline) {
      if (error) *error = e;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool prepareFifo(int fd, int* error) {
  struct stat st;
  if (fd < 0) {
    if (error) *error = EBADF;
    return false;
  }
  if (fstat(fd, &st) != 0) {
    if (error) *error = errno;
    return false;
  }
  if (!S_ISFIFO(st.st_mode)) {
    if (error) *error = EINVAL;
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

bool createFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

FifoWaker::FifoWaker() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FifoWaker::~FifoWaker() { closeFd(fd_); }

void FifoWaker::wake() {
  uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(fd_, &one, sizeof(one));
  } while (n < 0 && errno == EINTR);
}

bool FifoWaker::woken() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

namespace {

// Waits until `fd` shows `events` (or hang-up/error) or the waker fires.
IoResult waitFor(int fd, short events, const FifoWaker& waker, int* error) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {waker.fd(), POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return IoResult::kError;
    }
    if (p[1].revents & POLLIN) return IoResult::kStopped;
    if (p[0].revents & POLLNVAL) {
      if (error) *error = EBADF;
      return IoResult::kError;
    }
    if (p[0].revents) return IoResult::kOk;
  }
}

}  // namespace

IoResult readSome(int fd, const FifoWaker& waker, char* buffer, size_t capacity, size_t* got,
                  int* error) {
  *got = 0;
  for (;;) {
    IoResult w = waitFor(fd, POLLIN, waker, error);
    if (w != IoResult::kOk) return w;
    ssize_t n = ::read(fd, buffer, capacity);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return IoResult::kOk;
    }
    if (n == 0) return IoResult::kClosed;
    if (errno == EINTR || errno == EAGAIN) continue;
    if (error) *error = errno;
    return IoResult::kError;
  }
}

IoResult writeAll(int fd, const FifoWaker& waker, const char* data, size_t size, int* error) {
  size_t done = 0;
  while (done < size) {
    if (waker.woken()) return IoResult::kStopped;
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      IoResult w = waitFor(fd, POLLOUT, waker, error);
      if (w != IoResult::kOk) return w;
      continue;
    }
    if (n < 0 && errno == EPIPE) {
      if (error) *error = EPIPE;
      return IoResult::kClosed;
    }
    if (error) *error = n < 0 ? errno : EIO;
    return IoResult::kError;
  }
  return IoResult::kOk;
}

}  // namespace os
