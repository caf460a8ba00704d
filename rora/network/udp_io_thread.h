// The UDP sockets of one call: creation and binding, the destination addresses of the relay (or
// of the partner on a direct path), sends on behalf of the media and signalling code, and one
// thread that waits on all sockets and hands every received datagram to a handler. Datagrams that
// cannot go out at once get a second chance on the owned retry thread; in loopback mode all
// traffic goes to a loopback module instead of the network.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "rora/common/refusal_log.h"
#include "rora/network/loopback_io_module.h"
#include "rora/network/network_retry_thread.h"
#include "rora/network/udp_io_thread_if.h"
#include "rora/network/udp_socket_lists.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/thread.h"

namespace rora {

struct UdpSocketEntry {
  std::string host;  // destination
  int port = 0;
  std::string rtcpHost;  // RTCP destination (one-socket mode)
  int rtcpPort = 0;
  int localPort = 0;
  int fd = -1;
  sockaddr_storage localAddress{};
  sockaddr_storage destination{};
  sockaddr_storage rtcpDestination{};
  uint8_t forRead = 0;
  uint8_t forWrite = 0;
  int family = 2;  // engine family value
};

class UdpIOThread : public UdpIOThreadIf, public Runnable, public NetworkRetryThread::NetworkRetryThreadCb {
 public:
  static constexpr int kStatusEarly = -1;
  static constexpr int kStatusExit = 0;
  static constexpr int kStatusContinue = 1;
  static constexpr int kPipeWaitMs = 500;
  static constexpr int kStopWaitMs = 500;
  static constexpr int kEmptyListSleepMs = 200;
  // Datagrams read from one socket in one pass at most.
  static constexpr int kReadsPerPass = 32;

  enum PipeState { kPipeNotWanted = 0, kPipeWanted = 1, kPipeCreated = 2, kPipeFailed = 3 };

  UdpIOThread(bool usePipe, bool timeUdpLog, bool setSocketDF, bool use1Socket, bool retryEnabled, bool loopback,
              bool deliverFrom, bool deliverFromMarked);
  ~UdpIOThread() override;
  UdpIOThread(const UdpIOThread&) = delete;
  UdpIOThread& operator=(const UdpIOThread&) = delete;

  void closeSockets() override;
  bool openSockets(UdpSocketRequest& request) override;
  void updateAddress(const std::string& rtpHost, int rtpPort, const std::string& rtcpHost, int rtcpPort) override;
  void start() override;
  void stop() override;
  void reset() override;
  void setHandler(UdpNetworkIOHandler* handler) override { handler_ = handler; }
  bool sendData(uint8_t* data, int length, bool keep, int kind, const std::string& host, int port) override;
  bool sendDataDefault(uint8_t* data, int length, bool keep, int kind) override;
  bool sendDataNow(const uint8_t* data, int length, int kind, const std::string& host, int port) override;
  int inputKbps() override;
  int outputKbps() override;
  int inputKbpsWithHeader() override;
  int outputKbpsWithHeader() override;
  void retryStats(int& enqueueKbps, int& queueLength, int64_t& queued, int64_t& resent, int64_t& dropped) override;
  void setRetryParams(int limit, int retryTimeMs) override { retry_.setParams(limit, retryTimeMs); }
  void setSocketConfig(const UdpSocketConfig& config) override;
  std::string addressesText() override;
  int isSocketReset() override { return pipeState_.get(); }
  bool retryEnabled() const override { return retryEnabled_; }
  // Waits of the loop ended so far. Read by tests: datagrams queued meanwhile are read in one pass.
  uint64_t waitPasses() { return passes_.ended(); }

  bool onRetry(NetworkRetryThread::NetworkRetryData& data) override;
  void run() override;

 private:
  void createWakeupPair();
  void closeSocketsLocked();
  bool createFamilySocket(int family, uint16_t& port, bool forRead, bool forWrite, int kind, int& fdOut);
  void addEntry(const UdpSocketEntry& entry, bool forRead, bool forWrite, int kind);
  void sortReadList();
  int runPass();
  // Reads what `fd` has queued, at most `limit` datagrams in one call, and hands each on (under the
  // list lock); the number read, 0 when there was none or the socket failed or went away.
  int receiveBatch(int fd, int limit);
  void deliver(int fd, const uint8_t* data, ssize_t n, const sockaddr_storage& from, socklen_t fromLength);
  int readWakeup();
  bool sendStep(const uint8_t* data, int length, int kind, const std::string& host, int port);
  // Loopback mode: hands the datagram to the loopback module.
  void sendToLoopback(const uint8_t* data, int length, const std::string& host, int port);
  void onLoopbackPacket(const uint8_t* data, int length, const sockaddr_storage& source);
  int waitMs() const;
  // Closed sockets stay referenced by a wait in progress; this lets that wait end first.
  void waitForPassAfterClose(uint64_t generation);

  std::vector<UdpSocketEntry> readList_;
  std::vector<UdpSocketEntry> rtpList_;
  std::vector<UdpSocketEntry> rtcpList_;
  AtomicFlag running_{0};
  rtc::CriticalSection listLock_;
  std::mutex wakeLock_;  // the write end, so stop never waits for the list lock
  int wakeWrite_ = -1;
  int wakeRead_ = -1;
  // Oversized datagrams come from outside: one line a second.
  RefusalLog oversizedLog_;
  // The loop's receive buffers: one read call fills up to kReadsPerPass of them.
  struct ReceiveBatch {
    ReceiveBatch() {
      for (int i = 0; i < kReadsPerPass; ++i) {
        vectors[i] = iovec{data[i], sizeof(data[i])};
        msghdr& h = messages[i].msg_hdr;
        h.msg_name = &from[i];
        h.msg_namelen = sizeof(from[i]);
        h.msg_iov = &vectors[i];
        h.msg_iovlen = 1;
      }
    }
    uint8_t data[kReadsPerPass][kUdpMaxDatagram];
    sockaddr_storage from[kReadsPerPass]{};
    iovec vectors[kReadsPerPass]{};
    mmsghdr messages[kReadsPerPass]{};
  };
  std::unique_ptr<ReceiveBatch> batch_ = std::make_unique<ReceiveBatch>();
  std::vector<pollfd> waitSet_;  // the loop's, rebuilt each pass
  std::atomic<UdpNetworkIOHandler*> handler_{nullptr};  // set by the owner, read on the I/O thread
  Thread thread_{"UdpIOThread"};
  NetworkRetryThread retry_;
  RateCounter received_{1000, 500};
  RateCounter sent_{1000, 500};
  RateCounter receivedWithHeader_{1000, 500};
  RateCounter sentWithHeader_{1000, 500};
  mutable std::mutex configLock_;
  UdpSocketConfig socketConfig_;
  bool usePipe_;
  std::mutex countersLock_;
  std::map<std::string, int> destinationCounters_;
  const bool timeUdpLog_;
  const bool setSocketDF_;  // accepted; not applied
  const bool use1Socket_;
  const bool deliverFrom_;
  const bool deliverFromMarked_;
  const bool loopback_;
  const bool retryEnabled_;
  std::unique_ptr<LoopbackIOModule> loopbackModule_;
  AtomicCounter pipeState_{0};
  AtomicCounter family_{2};  // set by openSockets, called by the owners
  AtomicFlag addressesKnown_{0};
  SocketWaitPasses passes_;
};

}  // namespace rora
