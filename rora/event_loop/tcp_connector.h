// Makes one outgoing TCP connection to a host:port address on an event loop of its own: resolves
// a host name, connects without blocking, gives an attempt up after a time-out and, when told to,
// tries again after a fixed interval until it succeeds or is stopped. The connected socket is
// handed to the owner, who owns it from then on.
//
// Run it on a thread of its own (it is a rora::Runnable); Stop may be called from any thread.
// A refused attempt is reported to the owner with fd -1 (and tried again with auto reconnect);
// with auto reconnect an attempt that timed out, failed otherwise or found no address is tried
// again without a report; without it every failure is reported once.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "rora/event_loop/event_loop.h"
#include "rora/ycommon/thread.h"

namespace evloop {

class DNSResolver;

class TcpConnector : public rora::Runnable, public std::enable_shared_from_this<TcpConnector> {
 public:
  enum State {
    kDisconnected = 0,
    kDNSResolving = 1,
    kDNSResolved = 2,
    kConnecting = 3,
    kConnected = 4,
  };
  // (socket, local address text): the connected socket, or -1 and an empty text for a failure.
  using ConnectionCallback = std::function<void(int fd, const std::string& local_address)>;

  TcpConnector(const std::string& local_address, const std::string& remote_address, int connect_timeout_ms,
               bool auto_reconnect, int reconnect_interval_ms);
  ~TcpConnector() override;
  TcpConnector(const TcpConnector&) = delete;
  TcpConnector& operator=(const TcpConnector&) = delete;

  void SetConnectionCallback(ConnectionCallback callback) { connection_callback_ = std::move(callback); }
  void SetConnectedCallback(Task callback) { connected_callback_ = std::move(callback); }

  // Starts the first attempt and runs the loop until the connector is stopped.
  void run() override;
  // Any thread: no further attempt, a pending one is cancelled, the loop ends.
  void Stop();

  int state() const { return state_.load(); }  // Read by tests: the connector's states
  bool IsConnecting() const { return state_.load() == kConnecting; }

 private:
  void Start();
  void Connect();
  void HandleWrite();
  void HandleError();
  void OnConnectTimeout();
  void OnDNSResolved(const std::vector<in_addr>& addresses);
  void Cancel();
  void StopInLoop();
  void ReleaseAttempt();
  void ReportFailure();

  std::atomic<int> state_{kDisconnected};
  EventLoop* loop_;
  bool owns_loop_ = true;
  std::string local_address_;
  std::string remote_address_;
  std::string remote_host_;
  int remote_port_ = 0;
  int connect_timeout_ms_;
  bool auto_reconnect_;
  int reconnect_interval_ms_;
  InvokeTimerPtr reconnect_timer_;
  sockaddr_storage remote_addr_;
  int fd_ = -1;
  std::unique_ptr<TcpChannel> channel_;
  std::unique_ptr<TimerEventWatcher> timer_;
  std::shared_ptr<DNSResolver> dns_resolver_;
  ConnectionCallback connection_callback_;
  Task connected_callback_;
};

}  // namespace evloop
