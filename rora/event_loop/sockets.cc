/*
 * Wraps the socket calls that the connector builds on and turns addresses to and from text.
 * SplitHostPort cuts a host:port text, ParseFromIPPort builds on it to fill a socket address, and
 * ToIPPort goes the other way, for instance on what GetLocalAddr returned. Nothing is shared
 * between calls; results go back by value or through the reference arguments. Failures are
 * reported through the return value or only logged, with the message from ErrorText.
 */
#include "rora/event_loop/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rtc/logging.h"

namespace evloop {

std::string ErrorText(int code) {
  char buf[256];
  // This is the GNU strerror_r, which may return a pointer to a constant string and leave buf
  // untouched, so the result is read and not buf.
  const char* text = strerror_r(code, buf, sizeof(buf));
  return text ? std::string(text) : std::string();
}

int CreateNonblockingSocket(int family) {
  // Setting both flags in the call itself leaves no moment in which another thread's fork and exec
  // could inherit the descriptor.
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    RTC_LOG(LS_ERROR) << "socket error " << ErrorText(errno);
    return -1;
  }
  int on = 1;
  int off = 0;
  // With IPV6_V6ONLY off, an IPv6 socket also handles IPv4 peers as mapped addresses. A failed
  // option is logged and the socket is still returned.
  if (family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) != 0) {
    // errno is copied first because the logging calls may overwrite it.
    const int err = errno;
    RTC_LOG(LS_ERROR) << "setsockopt(IPV6_V6ONLY) failed, errno=" << err << " " << ErrorText(err);
  }
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) {
    const int err = errno;
    RTC_LOG(LS_ERROR) << "setsockopt(SO_KEEPALIVE) failed, errno=" << err << " " << ErrorText(err);
  }
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    const int err = errno;
    RTC_LOG(LS_ERROR) << "setsockopt(SO_REUSEADDR) failed, errno=" << err << " " << ErrorText(err);
  }
  return fd;
}

// Turning it on disables Nagle's algorithm, so small writes go out without waiting for earlier
// data to be acknowledged.
void SetTCPNoDelay(int fd, bool on) {
  int value = on ? 1 : 0;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0) {
    const int err = errno;
    RTC_LOG(LS_ERROR) << "setsockopt(TCP_NODELAY) failed, errno=" << err << " " << ErrorText(err);
  }
}

bool SplitHostPort(const std::string& address, std::string& host, int& port) {
  if (address.empty()) return false;
  // The last colon is the separator, because an IPv6 host has colons of its own: "[::1]:80" splits
  // at index 5 into "[::1]" and 80, and the host then becomes "::1".
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    RTC_LOG(LS_ERROR) << "Address specified error <" << address << ">. Cannot find ':'";
    return false;
  }
  if (colon == address.size() - 1) return false;
  port = atoi(address.c_str() + colon + 1);
  host = address.substr(0, colon);
  // Both outputs are already written here, so they may have changed even when the result is false.
  // An empty host, as in ":80", is accepted.
  if (!host.empty() && host[0] == '[') {
    if (host.back() != ']') {
      RTC_LOG(LS_ERROR) << "Address specified error <" << address << ">. '[' ']' is not pair.";
      return false;
    }
    host = host.substr(1, host.size() - 2);
  }
  return true;
}

bool ParseFromIPPort(const std::string& address, sockaddr_storage& out) {
  memset(&out, 0, sizeof(out));
  std::string host;
  int port = 0;
  if (!SplitHostPort(address, host, port)) return false;
  if (port < 0 || port > 65535) {
    RTC_LOG(LS_ERROR) << "Address specified error <" << address << ">. Port out of range.";
    return false;
  }
  const bool v6 = host.find(':') != std::string::npos;
  void* target;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    target = &a->sin6_addr;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&out);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    target = &a->sin_addr;
  }
  errno = 0;
  // inet_pton returns 1 for a literal address, 0 for text that is not one, and -1 with errno set
  // for an unsupported family.
  const int rc = inet_pton(v6 ? AF_INET6 : AF_INET, host.c_str(), target);
  if (rc == 1) return true;
  const int err = errno;
  // Family and port were filled in before the host was checked. Clearing them again lets
  // TcpConnector take an all-zero address to mean that the host needs a lookup.
  memset(&out, 0, sizeof(out));
  if (rc == 0) {
    RTC_LOG(LS_INFO) << "ParseFromIPPort evutil_inet_pton (AF_INET '" << host << "', ...) rc=0. " << host
                     << " is not a valid IP address. Maybe it is a hostname.";
  } else if (err != 0) {
    RTC_LOG(LS_ERROR) << "ParseFromIPPort evutil_inet_pton (AF_INET, '" << host << "', ...) failed : "
                      << ErrorText(err);
  } else {
    RTC_LOG(LS_INFO) << "[" << host << "] is not a IP address. Maybe it is a hostname.";
  }
  return false;
}

sockaddr_storage GetLocalAddr(int fd) {
  sockaddr_storage address;
  memset(&address, 0, sizeof(address));
  socklen_t length = sizeof(address);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    RTC_LOG(LS_ERROR) << "GetLocalAddr:" << ErrorText(errno);
    // The zeroed family matches neither branch of ToIPPort, which then gives an empty text.
    memset(&address, 0, sizeof(address));
  }
  return address;
}

std::string ToIPPort(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN];
  if (address.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    if (!inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text))) return std::string();
    return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
    if (!inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text))) return std::string();
    // The brackets keep the port apart from the address's own colons, so SplitHostPort can read
    // the text back.
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  RTC_LOG(LS_ERROR) << "unknown socket family connected";
  return std::string();
}

}  // namespace evloop
