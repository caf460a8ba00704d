// Pieces both UDP I/O threads use on their socket lists: the wait set, the closing of every
// listed socket, and the count of ended waits that lets a caller outlast a wait on closed sockets.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/net/socket_utils.h"

namespace rora {

// One read wait per distinct open socket of `entries`, in list order, into `fds` (its storage
// is reused from pass to pass).
template <class Entry>
void readWaitSet(const std::vector<Entry>& entries, std::vector<pollfd>& fds) {
  fds.clear();
  for (const auto& e : entries) {
    if (e.fd < 0) continue;
    bool seen = false;
    for (const auto& p : fds) seen = seen || p.fd == e.fd;
    if (!seen) fds.push_back(pollfd{e.fd, POLLIN, 0});
  }
}

template <class Entry>
std::vector<pollfd> readWaitSet(const std::vector<Entry>& entries) {
  std::vector<pollfd> fds;
  fds.reserve(entries.size());
  readWaitSet(entries, fds);
  return fds;
}

template <class Entry>
bool listsSocket(const std::vector<Entry>& entries, int fd) {
  bool listed = false;
  for (const auto& e : entries) listed = listed || e.fd == fd;
  return listed;
}

// Shuts down and closes each distinct open socket of the lists once, except `kept` (-1: none).
template <class Entry>
void closeListedSockets(std::initializer_list<const std::vector<Entry>*> lists, int kept) {
  std::vector<int> fds;
  for (const auto* list : lists)
    for (const auto& e : *list)
      if (e.fd >= 0 && e.fd != kept && std::find(fds.begin(), fds.end(), e.fd) == fds.end()) fds.push_back(e.fd);
  for (int fd : fds) osnet::shutdownAndClose(fd);
}

// The waits of an I/O thread's loop that have ended.
class SocketWaitPasses {
 public:
  uint64_t ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }
  void passEnded() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++ended_;
    }
    done_.notify_all();
  }
  // Until a wait ends after `ended` had been counted, for at most `timeoutMs`.
  void waitPast(uint64_t ended, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_ != ended; });
  }
  // Until the next wait ends, for at most `timeoutMs`.
  void waitNext(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ended = ended_;
    done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_ != ended; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  uint64_t ended_ = 0;
};

}  // namespace rora
