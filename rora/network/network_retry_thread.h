// Second chance for outgoing RTP datagrams of the UDP I/O thread: a queue sent out in order, a
// few attempts per datagram, while the datagram is younger than the retry time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/ref_count.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/thread.h"

namespace rora {

class NetworkRetryThread : public Runnable {
 public:
  static constexpr int kMaxDatagram = 1500;
  static constexpr int kAttempts = 4;
  static constexpr int kAttemptWaitMs = 10;
  static constexpr int kIdleWaitMs = 5000;
  static constexpr int kStopWaitMs = 500;

  class NetworkRetryData : public rtc::RefCountInterface {
   public:
    uint8_t data[kMaxDatagram];
    int32_t length = 0;  // 0 when the datagram was too long to keep
    int32_t kind = 0;    // 0 RTP, 1 RTCP
    std::string host;
    int32_t port = 0;
    int64_t enqueueTimeMs = 0;

   protected:
    ~NetworkRetryData() override = default;
  };
  using DataPtr = rtc::scoped_refptr<NetworkRetryData>;

  class NetworkRetryThreadCb {
   public:
    virtual ~NetworkRetryThreadCb() = default;
    // True when the datagram was sent whole.
    virtual bool onRetry(NetworkRetryData& data) = 0;
  };

  NetworkRetryThread();
  ~NetworkRetryThread() override;
  NetworkRetryThread(const NetworkRetryThread&) = delete;
  NetworkRetryThread& operator=(const NetworkRetryThread&) = delete;

  void setCallback(NetworkRetryThreadCb* cb) { callback_ = cb; }
  // limit 0: unlimited.
  void setParams(int limit, int retryTimeMs);
  void start();
  // Waits at most kStopWaitMs for the thread; a retry in progress may keep it a little longer.
  void stop();
  // After stop: waits without limit for the thread to end. The owner and the destructor call it
  // before the thread's callback or this object go away.
  void join();
  bool isRunning() const { return running_.get() != 0; }  // Read by tests: start and stop

  void enqueue(const uint8_t* data, int length, int kind, const std::string& host, int port);
  int queueLength() const;
  int enqueueKbps();
  void counters(int64_t& queued, int64_t& resent, int64_t& dropped) const;
  void clear();

  void run() override;

 private:
  DataPtr takeOldest();

  rtc::Event wakeUp_{false, false};
  // Ends the pause between attempts only on stop (an enqueue must not cut it short).
  rtc::Event stopEvent_{true, false};
  AtomicFlag running_{0};
  Thread thread_{"NetworkRetryThread"};
  int limit_ = 100;
  rtc::CriticalSection queueLock_;
  std::deque<DataPtr> queue_;
  NetworkRetryThreadCb* callback_ = nullptr;
  RateCounter enqueueRate_{1000, 500};
  AtomicValue<int32_t> retryTimeMs_{1000};
  AtomicInt64 queued_{0};
  AtomicInt64 resent_{0};
  AtomicInt64 dropped_{0};
};

}  // namespace rora
