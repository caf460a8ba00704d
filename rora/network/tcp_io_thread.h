// YRTP packets over one TCP connection to a relay: connecting (name resolution, time-out and
// retries through a TCP connector on its own thread), a 4-byte length frame around each packet,
// a bounded send queue for what cannot be written at once, reassembly of received frames on the
// I/O thread, and reconnection after the relay closes the connection.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtc/critical_section.h"
#include "rora/event_loop/event_loop.h"
#include "rora/event_loop/tcp_connector.h"
#include "rora/network/loopback_io_module.h"
#include "rora/network/tcp_frame_reader.h"
#include "rora/network/yrtp_packet.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/thread.h"

namespace rora {

class TcpNetworkIOHandler {
 public:
  virtual ~TcpNetworkIOHandler() = default;
  // One received packet; the bytes are valid only during the call.
  virtual void onPacket(const PacketTime& time, const uint8_t* data, uint32_t length,
                        const sockaddr_storage& from) = 0;
  // The outcome of a connection attempt: the relay host on success (empty in loopback mode),
  // empty on failure.
  virtual void OnEstablishConnection(bool success, std::string address) = 0;
};

class TcpIOThreadIf {
 public:
  virtual ~TcpIOThreadIf() = default;
  virtual bool CreateConnection(const std::string& host, int port) = 0;
  virtual bool Reconnect() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void setHandler(TcpNetworkIOHandler* handler) = 0;
  virtual bool SendData(const uint8_t* data, uint32_t length) = 0;
  virtual int inputKbps() = 0;
  virtual int outputKbps() = 0;
  virtual int inputKbpsWithHeader() = 0;
  virtual int outputKbpsWithHeader() = 0;
  virtual void setAutoReconnect(bool on) = 0;
  virtual int connectionState() { return -1; }
};

// One outgoing frame: the length field and the packet, written from `readPos` on.
struct TcpBuffer {
  std::unique_ptr<uint8_t[]> data;
  size_t readPos = 0;
  size_t end = 0;
  size_t remaining() const { return end - readPos; }
  bool partlyWritten() const { return readPos > 0; }
};

class TcpIOThread : public TcpIOThreadIf, public Runnable {
 public:
  enum ConnectionState { kNotConnected = 0, kConnected = 2, kConnecting = 3 };
  static constexpr uint32_t kMinFrame = TcpFrameReader::kMinFrame;
  static constexpr uint32_t kMaxFrame = TcpFrameReader::kMaxFrame;
  static constexpr size_t kMaxQueuedFrames = 500;
  static constexpr int kSentHeaderAllowance = 70;
  static constexpr int kReceivedHeaderAllowance = 74;
  static constexpr int kStopWaitMs = 500;
  // How long a stop waits for the relay to take what was handed over before it.
  static constexpr int kStopFlushMs = 1000;
  static constexpr int kReconnectIntervalMs = 3000;

  static constexpr int kConnectTimeoutMs = 3000;
  // A relay that keeps sending bad frame lengths is not redialled in a tight loop: the second and
  // later closes in a row reopen after this pause, doubled each time up to the retry interval. A
  // well-framed packet ends the run.
  static constexpr int kBadFramePauseMs = 200;

  // The built-in relay endpoint used when a connector is handed an empty address.
  static std::string defaultRelayEndpoint();

  explicit TcpIOThread(bool loopback);
  ~TcpIOThread() override;
  TcpIOThread(const TcpIOThread&) = delete;
  TcpIOThread& operator=(const TcpIOThread&) = delete;

  bool CreateConnection(const std::string& host, int port) override;
  bool Reconnect() override;
  void Start() override;
  void Stop() override;
  void setHandler(TcpNetworkIOHandler* handler) override { handler_ = handler; }
  bool SendData(const uint8_t* data, uint32_t length) override;
  int inputKbps() override;
  int outputKbps() override;
  int inputKbpsWithHeader() override;
  int outputKbpsWithHeader() override;
  void setAutoReconnect(bool on) override { autoReconnect_.set(on ? 1 : 0); }
  int connectionState() override { return connectionState_.load(); }

  // Test seam: frames waiting to be written, and whether the first of them is partly written
  // (tests follow a stalled peer's queue).
  size_t queuedFrames() const;
  bool headFramePartlyWritten() const;  // Test seam

  void run() override;

 private:
  void StartConnector(const std::string& address);
  void StopConnector();
  void OnConnected(int fd, const std::string& localAddress);
  void HandleConnect();
  // On the I/O thread: the connector's socket becomes the channel.
  void AttachPendingConnection();
  void AttachChannel(int fd);
  // Closes a socket the connector delivered that no channel took (the instance never ran).
  void ClosePendingConnection();
  void HandleRead();
  void HandleWrite();
  // One receive; 0 leads to a close, a failure to HandleError.
  ssize_t Receive(int fd, uint8_t* buffer, size_t size);
  void HandleError(int code);
  // `reconnectPauseMs`: how long an automatic reconnect waits (0: at once).
  void HandleClose(int reconnectPauseMs = 0);
  // The stop's close of the connection, on the I/O thread: what waits is written and acknowledged
  // first, within kStopFlushMs.
  void FlushAndClose();
  void ResetReader();
  void OnLoopbackPacket(const uint8_t* data, int length);
  void EnableWriteInLoop();
  evloop::EventLoop* loop() const;
  sockaddr_storage remoteAddress() const;

  rtc::CriticalSection sendLock_;
  Thread ioThread_{"TcpIOThread"};
  AtomicFlag started_{0};
  std::atomic<TcpNetworkIOHandler*> handler_{nullptr};  // set by the owner, read on the I/O thread
  std::deque<std::shared_ptr<TcpBuffer>> sendQueue_;
  bool closing_ = false;  // under the send lock: the stop writes the queue; SendData only appends
  RateCounter received_{1000, 500};
  RateCounter sent_{1000, 500};  // counted by SendData, called by the owners' senders
  RateCounter receivedWithHeader_{1000, 500};
  RateCounter sentWithHeader_{1000, 500};

  std::recursive_mutex connectorLock_;
  std::shared_ptr<evloop::TcpConnector> connector_;
  std::unique_ptr<Thread> connectorThread_;

  mutable std::mutex loopLock_;  // replacing the loop after a stop
  std::unique_ptr<evloop::EventLoop> loop_;
  // The connected socket's channel; created, used and closed on the I/O thread, and read under the
  // send lock by direct writes.
  std::unique_ptr<evloop::TcpChannel> channel_;
  // Under the send lock: the connector's socket until the I/O thread makes it the channel. An
  // owner that does not start the instance leaves it here; the stop or the destructor closes it.
  int pendingFd_ = -1;
  std::atomic<int> connectionState_{kNotConnected};
  AtomicFlag autoReconnect_{1};

  mutable std::mutex addressLock_;
  std::string relayHost_;
  int relayPort_;
  sockaddr_storage remoteAddress_{};

  const bool loopback_;
  std::unique_ptr<LoopbackIOModule> loopbackModule_;

  TcpFrameReader reader_;  // I/O thread
  int badFrameCloses_ = 0;  // I/O thread: connections closed in a row for a bad frame length
  evloop::InvokeTimerPtr reconnectTimer_;  // I/O thread: a paused reconnect
};

}  // namespace rora
