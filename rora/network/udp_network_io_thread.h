// The second UDP I/O thread (IPv4 only, no retry, no loopback): callers hand every datagram to the
// I/O thread as a send item; the thread sends them between its receive passes.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "rora/common/refusal_log.h"
#include "rora/network/udp_io_thread_if.h"
#include "rora/network/udp_socket_lists.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/thread.h"

namespace rora {

class UdpNetworkIOThread : public Runnable, public UdpIOThreadIf {
 public:
  static constexpr int kStatusEarly = -1;
  static constexpr int kStatusExit = 0;
  static constexpr int kStatusContinue = 1;
  static constexpr int kWaitMs = 500;
  static constexpr int kStopWaitMs = 500;

  explicit UdpNetworkIOThread(bool sendingDisabled = false);
  ~UdpNetworkIOThread() override;
  UdpNetworkIOThread(const UdpNetworkIOThread&) = delete;
  UdpNetworkIOThread& operator=(const UdpNetworkIOThread&) = delete;

  void closeSockets() override;
  bool openSockets(UdpSocketRequest& request) override;
  void updateAddress(const std::string& rtpHost, int rtpPort, const std::string& rtcpHost, int rtcpPort) override;
  void start() override;
  void stop() override;
  void reset() override;
  void setHandler(UdpNetworkIOHandler* handler) override { handler_ = handler; }
  bool sendData(uint8_t* data, int length, bool keep, int kind, const std::string& host, int port) override;
  bool sendDataDefault(uint8_t* data, int length, bool keep, int kind) override;
  int inputKbps() override;
  int outputKbps() override;
  int inputKbpsWithHeader() override;
  int outputKbpsWithHeader() override;
  void retryStats(int& enqueueKbps, int& queueLength, int64_t& queued, int64_t& resent, int64_t& dropped) override;
  void setRetryParams(int, int) override {}
  void setSocketConfig(const UdpSocketConfig&) override {}
  std::string addressesText() override { return std::string(); }
  int isSocketReset() override { return 0; }

  void run() override;

 private:
  struct SendItem {
    int32_t kind = 0;
    uint8_t data[kUdpMaxDatagram];
    int32_t length = 0;
    std::string host;
    int32_t port = 0;
    bool exit = false;  // the stop marker; never sent
  };
  struct SocketEntry {
    std::string host;
    int port = 0;
    int fd = -1;
    sockaddr_in destination{};
    bool forRead = false;
    bool forWrite = false;
  };

  void createPipe();
  void closePipe();
  // Bound to any address on `port`, no destination yet. -1 on failure.
  int makeSocket(int port, bool forRead, bool forWrite, int kind);
  void sortReadList();
  int runPass();
  // False when the exit item was met.
  bool drainNotifications();
  void sendItem(const SendItem& item);
  bool sendFrom(const SocketEntry& entry, const SendItem& item);

  std::vector<SocketEntry> readList_;
  std::vector<SocketEntry> rtpList_;
  std::vector<SocketEntry> rtcpList_;
  AtomicFlag running_{0};
  rtc::CriticalSection lock_;
  sockaddr_storage receiveAddress_{};
  // Oversized datagrams come from outside: one line a second.
  RefusalLog oversizedLog_;
  uint8_t receiveBuffer_[kUdpMaxDatagram];
  std::atomic<UdpNetworkIOHandler*> handler_{nullptr};  // set by the owner, read on the I/O thread
  Thread thread_{"UdpNetworkIOThread"};
  RateCounter received_{1000, 500};
  RateCounter sent_{1000, 500};
  RateCounter receivedWithHeader_{1000, 500};
  RateCounter sentWithHeader_{1000, 500};
  AtomicFlag sendingDisabled_;

  // Send items wait here in order; the pipe only wakes the thread (one byte per item).
  std::mutex itemLock_;
  std::deque<std::unique_ptr<SendItem>> items_;
  int pipeWrite_ = -1;
  int pipeRead_ = -1;

  // Closed sockets stay referenced by a wait in progress until it ends.
  SocketWaitPasses passes_;
};

}  // namespace rora
