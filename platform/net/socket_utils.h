// Thin helpers over POSIX sockets for the engine's I/O threads: error codes and texts, socket
// options, local socket pairs and address lengths.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace osnet {

// Socket error codes the engine reacts to (errno values of this platform).
constexpr int kErrInterrupted = EINTR;
constexpr int kErrWouldBlock = EWOULDBLOCK;
constexpr int kErrInProgress = EINPROGRESS;
constexpr int kErrTimedOut = ETIMEDOUT;
constexpr int kErrConnectionReset = ECONNRESET;
constexpr int kErrConnectionRefused = ECONNREFUSED;
constexpr int kErrBrokenPipe = EPIPE;
constexpr int kErrMessageSize = EMSGSIZE;

int lastError();
// The system's text for a socket error code; empty when it has none.
std::string errorText(int code);
// A would-block or interrupted call that may be repeated later.
inline bool isTransientError(int code) {
  return code == EINTR || code == EAGAIN || code == EWOULDBLOCK;
}

bool setNonBlocking(int fd);
bool setReceiveTimeoutMs(int fd, int milliseconds);
bool setIPv6Only(int fd, bool on);
// Closes a descriptor >= 0 and sets it to -1.
void closeSocket(int& fd);
// Shuts the socket down first, so a thread waiting on it wakes and the socket (its port, its
// peer's connection) is released at once rather than when that wait ends.
void shutdownAndClose(int fd);

// A connected pair of local sockets, both non-blocking and close-on-exec. `type` is SOCK_STREAM or
// SOCK_DGRAM (message boundaries kept).
bool makeLocalPair(int type, int& writeEnd, int& readEnd);

// The platform family of an engine family value (2 IPv4, 23 IPv6); -1 for any other.
int nativeFamily(int engineFamily);
// 16 for IPv4, 28 for IPv6, 0 otherwise.
socklen_t addressLength(int nativeFamily);
socklen_t addressLength(const sockaddr_storage& address);
// The bound port of a socket (host order), or -1.
int localPort(int fd);

// send() that never raises SIGPIPE.
ssize_t sendNoSignal(int fd, const void* data, size_t length);

}  // namespace osnet
