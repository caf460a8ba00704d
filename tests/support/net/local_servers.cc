/*
 * Gives tests a UDP socket and a TCP server on numeric IPv4 or IPv6 addresses. The UDP side works
 * directly on the calling thread, while the TCP server has one thread that accepts, reads and
 * records. Test calls and that thread share the connection list and the flags under mutex_: a call
 * that changes what should be polled writes to a pipe to wake the thread, and the thread signals
 * changed_ to wake waiting calls. Connections are appended in the order they are accepted and stay
 * until destruction, so an index keeps its meaning.
 */
#include "tests/support/net/local_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace testing_support {
namespace {

// Accepts numeric addresses only, IPv4 tried before IPv6; a name such as "localhost" is not looked
// up and gives false. Clearing the storage first leaves the IPv6 fields not set here at zero.
bool makeAddress(const std::string& host, int port, sockaddr_storage& out, socklen_t& length) {
  memset(&out, 0, sizeof(out));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Asks the kernel for the port, because binding to port 0 lets it choose one; 0 means the question
// failed.
int boundPort(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof(local);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return portOf(local);
}

}  // namespace

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

// The probe's socket closes on return, so nothing reserves the port; bind it soon.
int freeUdpPort(const std::string& host) {
  UdpPeer probe(host, 0);
  return probe.port();
}

// On a failure fd_ ends as -1 and port_ stays 0, which ok() reports; there is no exception to
// catch.
UdpPeer::UdpPeer(const std::string& host, int port) {
  sockaddr_storage address;
  socklen_t length = 0;
  if (!makeAddress(host, port, address, length)) return;
  fd_ = socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  port_ = boundPort(fd_);
}

UdpPeer::~UdpPeer() {
  if (fd_ >= 0) close(fd_);
}

// True means the kernel took the whole datagram, not that it arrived.
bool UdpPeer::sendTo(const std::string& host, int port, const Bytes& data) {
  sockaddr_storage address;
  socklen_t length = 0;
  if (fd_ < 0 || !makeAddress(host, port, address, length)) return false;
  return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&address), length) ==
         static_cast<ssize_t>(data.size());
}

void UdpPeer::setReceiveBuffer(int bytes) {
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

bool UdpPeer::receive(Datagram& out, int timeoutMs) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  // No UDP payload exceeds 65536 bytes, so nothing is cut off; the buffer is shrunk to the real
  // length afterwards. A datagram of length 0 is valid and returns true with empty data.
  out.data.resize(65536);
  socklen_t length = sizeof(out.from);
  ssize_t n = recvfrom(fd_, out.data.data(), out.data.size(), 0, reinterpret_cast<sockaddr*>(&out.from), &length);
  if (n < 0) return false;
  out.data.resize(static_cast<size_t>(n));
  out.fromPort = portOf(out.from);
  return true;
}

TcpTestServer::TcpTestServer(const std::string& host, int port) {
  sockaddr_storage address;
  socklen_t length = 0;
  if (!makeAddress(host, port, address, length)) return;
  listener_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Lets a fixed port be bound again while connections of an earlier server on it are still in
  // TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 16) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  port_ = boundPort(listener_);
  int pipeFds[2];
  // Both ends must not block: the loop drains the pipe until it is empty, and wake() may find it
  // full, in which case a wakeup is already pending and the lost byte does not matter.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  // Started last, since the loop reads listener_ and the pipe as soon as it runs.
  thread_ = std::thread([this] { loop(); });
}

// The thread is joined before any descriptor is closed; otherwise the loop could poll a number
// that has been closed or given to another socket. After the join no lock is needed for the lists.
TcpTestServer::~TcpTestServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  for (auto& c : connections_)
    if (c->fd >= 0) close(c->fd);
  if (listener_ >= 0) close(listener_);
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

void TcpTestServer::wake() {
  if (wakeWrite_ >= 0) {
    char c = 0;
    ssize_t ignored = write(wakeWrite_, &c, 1);
    (void)ignored;
  }
}

// Each round builds a new poll list under the lock, then polls and receives without it, so test
// calls are not held up by a quiet network.
void TcpTestServer::loop() {
  for (;;) {
    std::vector<pollfd> fds;
    // Runs parallel to fds, with null for the pipe and the listener. The raw pointers survive
    // growth of connections_ because the vector holds unique_ptrs.
    std::vector<Connection*> owners;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // The listener is closed on this thread, between two polls, so it is never closed while
      // being polled; stopListening() waits for this signal.
      if (stopListen_ && listener_ >= 0) {
        close(listener_);
        listener_ = -1;
        changed_.notify_all();
      }
      fds.push_back(pollfd{wakeRead_, POLLIN, 0});
      owners.push_back(nullptr);
      if (listener_ >= 0) {
        fds.push_back(pollfd{listener_, POLLIN, 0});
        owners.push_back(nullptr);
      }
      // A pause leaves out the connections but not the listener, so clients can still connect.
      if (!paused_) {
        for (auto& c : connections_) {
          // A socket at end of stream stays readable, so polling it again would make the loop
          // spin.
          if (c->fd < 0 || c->peerClosed || c->closedHere) continue;
          fds.push_back(pollfd{c->fd, POLLIN, 0});
          owners.push_back(c.get());
        }
      }
    }
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == wakeRead_) {
        char drain[64];
        while (read(wakeRead_, drain, sizeof(drain)) > 0) {
        }
        continue;
      }
      if (owners[i] == nullptr) {
        int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        connections_.push_back(std::move(c));
        changed_.notify_all();
        continue;
      }
      uint8_t buffer[8192];
      ssize_t n = recv(fds[i].fd, buffer, sizeof(buffer), 0);
      std::lock_guard<std::mutex> lock(mutex_);
      Connection* c = owners[i];
      // closeConnection() may have run between the poll and this lock; what was read then is
      // dropped.
      if (c->closedHere) continue;
      // End of stream (0) and an error such as a reset (-1) both count as the peer having closed.
      if (n > 0)
        c->received.insert(c->received.end(), buffer, buffer + n);
      else
        c->peerClosed = true;
      changed_.notify_all();
    }
  }
}

int TcpTestServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

bool TcpTestServer::waitForConnections(int count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return static_cast<int>(connections_.size()) >= count; });
}

Bytes TcpTestServer::received(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(connections_.size())) return {};
  return connections_[index]->received;
}

// The count is the total since the connection began, not what is new since this call. A connection
// not accepted yet is waited for too.
bool TcpTestServer::waitForReceived(int index, size_t bytes, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return index < static_cast<int>(connections_.size()) && connections_[index]->received.size() >= bytes;
  });
}

// The lock is released before sending, because a client that does not read can block the send and
// the loop must go on. The copied descriptor stays valid, as connections are closed only in the
// destructor.
bool TcpTestServer::send(int index, const Bytes& data) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(connections_.size())) return false;
    fd = connections_[index]->fd;
    if (fd < 0 || connections_[index]->closedHere) return false;
  }
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a broken connection into an error return, where SIGPIPE would
    // end the test process. A send may take part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void TcpTestServer::closeConnection(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(connections_.size())) return;
  Connection& c = *connections_[index];
  if (c.closedHere) return;
  c.closedHere = true;
  // The descriptor stays open (shut down) until destruction so it is never reused under the loop.
  shutdown(c.fd, SHUT_RDWR);
  changed_.notify_all();
}

bool TcpTestServer::peerClosed(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index >= 0 && index < static_cast<int>(connections_.size()) && connections_[index]->peerClosed;
}

bool TcpTestServer::waitForPeerClose(int index, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return index < static_cast<int>(connections_.size()) && connections_[index]->peerClosed;
  });
}

// The wakeup ends a poll that still uses the old list, so the change takes effect without waiting
// for the timeout.
void TcpTestServer::setReadPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
  }
  wake();
}

void TcpTestServer::stopListening() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopListen_ = true;
  wake();
  // Waiting frees the mutex, which the loop needs to close the listener. It returns at once if
  // there is no listener.
  changed_.wait(lock, [&] { return listener_ < 0; });
}

}  // namespace testing_support
