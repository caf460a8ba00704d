// POSIX FIFO ends for the pipe link: non-blocking opens with a bounded wait, reads and writes
// that wait with poll and can be woken by a stop signal.
#pragma once

#include <cstddef>
#include <string>

namespace os {

enum class FifoDirection { kWrite, kRead };

// Opens an existing FIFO and returns its descriptor, or -1 with `*error` set to errno.
// A write end waits up to `waitMs` for the other side to open its read end (ENXIO),
// retrying every 10 ms; a read end opens at once. Never creates the FIFO.
int openFifo(const std::string& path, FifoDirection direction, int waitMs, int* error);

// Checks that `fd` is a FIFO and puts it in non-blocking mode; false with `*error` otherwise.
bool prepareFifo(int fd, int* error);

// Makes a write to a FIFO without reader fail with EPIPE instead of ending the process.
void ignoreSigpipe();

// Test seam: the chat client makes the pipes; the test chat client makes them here. Creates a
// FIFO (mode 0600); true when it exists afterwards as a FIFO.
bool createFifo(const std::string& path);

void closeFd(int fd);

// A one-shot stop signal (eventfd) that wakes every waitable operation below for good.
class FifoWaker {
 public:
  FifoWaker();
  ~FifoWaker();
  FifoWaker(const FifoWaker&) = delete;
  FifoWaker& operator=(const FifoWaker&) = delete;

  void wake();
  bool woken() const;
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class IoResult {
  kOk,       // data moved
  kClosed,   // the other side closed its end (read: end of file; write: EPIPE)
  kStopped,  // the waker fired
  kError,    // any other failure, errno in *error
};

// Waits for data and reads at most `capacity` bytes into `buffer` (`*got` bytes).
IoResult readSome(int fd, const FifoWaker& waker, char* buffer, size_t capacity, size_t* got,
                  int* error);

// Writes every byte, waiting for room in the FIFO as needed.
IoResult writeAll(int fd, const FifoWaker& waker, const char* data, size_t size, int* error);

}  // namespace os
