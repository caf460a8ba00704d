// Small local network peers for tests: a UDP socket on a loopback address and a scripted TCP
// server that records what each connection sent and sends or closes on request.
#pragma once

#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A free UDP port on `host` at the time of the call.
int freeUdpPort(const std::string& host = "127.0.0.1");
// The port of a socket address.
int portOf(const sockaddr_storage& address);

class UdpPeer {
 public:
  struct Datagram {
    Bytes data;
    sockaddr_storage from{};
    int fromPort = 0;
  };

  explicit UdpPeer(const std::string& host = "127.0.0.1", int port = 0);
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  int fd() const { return fd_; }
  bool sendTo(const std::string& host, int port, const Bytes& data);
  void setReceiveBuffer(int bytes);
  // Waits at most `timeoutMs` for one datagram (up to 64 KiB).
  bool receive(Datagram& out, int timeoutMs);

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TcpTestServer {
 public:
  explicit TcpTestServer(const std::string& host = "127.0.0.1", int port = 0);
  ~TcpTestServer();
  TcpTestServer(const TcpTestServer&) = delete;
  TcpTestServer& operator=(const TcpTestServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // Connections accepted so far (closed ones included).
  int connectionCount() const;
  bool waitForConnections(int count, int timeoutMs);
  Bytes received(int index) const;
  bool waitForReceived(int index, size_t bytes, int timeoutMs);
  bool send(int index, const Bytes& data);
  // Closes the server side of a connection.
  void closeConnection(int index);
  // The client closed (or reset) the connection.
  bool peerClosed(int index) const;
  bool waitForPeerClose(int index, int timeoutMs);
  // While paused nothing is read, so the client's send buffer fills up.
  void setReadPaused(bool paused);
  // New connections are refused from now on.
  void stopListening();

 private:
  struct Connection {
    int fd = -1;
    Bytes received;
    bool peerClosed = false;
    bool closedHere = false;
  };
  void loop();
  void wake();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Connection>> connections_;
  int listener_ = -1;
  int port_ = 0;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  bool paused_ = false;
  bool stopping_ = false;
  bool stopListen_ = false;
  std::thread thread_;
};

}  // namespace testing_support
