// Stands in for the relay in debug loopback mode: outgoing datagrams are answered on the module's
// own event-loop thread as a relay would (init accepted, the client's own media sent back).
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "rora/event_loop/event_loop.h"
#include "rora/ycommon/thread.h"

namespace rora {

class IOModuleInterface {
 public:
  using ReceiveCallback = std::function<void(const uint8_t* data, int length, const sockaddr_storage& source)>;

  virtual ~IOModuleInterface() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void send(const uint8_t* data, int length, const sockaddr_storage& source) = 0;
  virtual void setReceiveCallback(ReceiveCallback callback) = 0;
};

class LoopbackIOModule : public IOModuleInterface, public Runnable {
 public:
  static constexpr int kStopWaitMs = 500;
  static constexpr int32_t kDefaultSessionToken = 0x4C4F4F50;
  static constexpr int kInitResponseSize = 33;

  struct LoopbackPacket {
    std::unique_ptr<uint8_t[]> data;
    int length = 0;
    sockaddr_storage source{};
  };

  LoopbackIOModule();
  ~LoopbackIOModule() override;
  LoopbackIOModule(const LoopbackIOModule&) = delete;
  LoopbackIOModule& operator=(const LoopbackIOModule&) = delete;

  void start() override;
  void stop() override;
  // Queues the datagram for the loop thread; returns at once.
  void send(const uint8_t* data, int length, const sockaddr_storage& source) override;
  // Set once, before start; the callback runs on the module's thread.
  void setReceiveCallback(ReceiveCallback callback) override { callback_ = std::move(callback); }

  void run() override;

 private:
  void process(const LoopbackPacket& packet);
  void deliver(const uint8_t* data, int length, const sockaddr_storage& source);

  ReceiveCallback callback_;
  std::mutex loopLock_;  // guards replacing the loop; a loop runs once
  std::unique_ptr<evloop::EventLoop> loop_;
  Thread thread_{"LoopbackIOModule"};
  std::atomic<uint8_t> started_{0};
  int32_t sessionToken_ = kDefaultSessionToken;
};

}  // namespace rora
