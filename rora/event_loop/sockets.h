// Socket helpers of the event-loop library: non-blocking stream sockets, TCP_NODELAY, host:port
// texts and socket addresses as text.
#pragma once

#include <sys/socket.h>

#include <string>

namespace evloop {

// A non-blocking stream socket of `family` (AF_INET or AF_INET6, dual stack) with SO_KEEPALIVE
// and SO_REUSEADDR on; -1 on failure.
int CreateNonblockingSocket(int family);
void SetTCPNoDelay(int fd, bool on);

// Splits at the last ':'; a host in brackets loses them. False for an empty text, no ':', a ':'
// at the end, or a '[' without its ']'. A port that is not a number is 0.
bool SplitHostPort(const std::string& address, std::string& host, int& port);
// A literal IPv4 or IPv6 host with its port (IPv6 when the host holds ':'); false, with a cleared
// address, for anything else (a host name included).
bool ParseFromIPPort(const std::string& address, sockaddr_storage& out);

// The socket's local address; all zero on failure.
sockaddr_storage GetLocalAddr(int fd);
// "1.2.3.4:80" or "[::1]:80"; empty for other families or an address that has no text form.
std::string ToIPPort(const sockaddr_storage& address);

// The system's message for an error code; empty when it has none.
std::string ErrorText(int code);

}  // namespace evloop
