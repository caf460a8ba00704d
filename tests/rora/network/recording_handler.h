// A UDP handler that records every delivery for the tests, with waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "rora/network/udp_io_thread_if.h"
#include "tests/support/net/local_servers.h"

namespace rora {

class RecordingUdpHandler : public UdpNetworkIOHandler {
 public:
  struct Delivery {
    testing_support::Bytes data;
    PacketTime time;
    int socket = -1;
    sockaddr_storage from{};
    int fromLength = 0;
    bool viaFrom = false;
    bool marked = false;
  };

  void onPacket(const PacketTime& time, const uint8_t* data, int length, int socket, const sockaddr_storage& from,
                int fromLength) override {
    Delivery d;
    d.data.assign(data, data + length);
    d.time = time;
    d.socket = socket;
    d.from = from;
    d.fromLength = fromLength;
    std::function<void(const Delivery&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = onDelivery_;
    }
    if (hook) hook(d);
    push(std::move(d));
  }
  void onPacketFrom(const uint8_t* data, int length, const sockaddr_storage& from, int fromLength,
                    bool marked) override {
    Delivery d;
    d.data.assign(data, data + length);
    d.from = from;
    d.fromLength = fromLength;
    d.viaFrom = true;
    d.marked = marked;
    push(std::move(d));
  }
  void onNetworkError(int error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors.push_back(error);
    changed_.notify_all();
  }

  bool waitFor(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return deliveries.size() >= count; });
  }
  bool waitForError(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !errors.empty(); });
  }
  std::vector<Delivery> snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries.size();
  }

  // Runs on the I/O thread before the delivery is recorded.
  void setOnDelivery(std::function<void(const Delivery&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onDelivery_ = std::move(hook);
  }
  std::vector<int> errorsCopy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors;
  }

 private:
  std::function<void(const Delivery&)> onDelivery_;
  std::vector<Delivery> deliveries;
  std::vector<int> errors;

  void push(Delivery d) {
    std::lock_guard<std::mutex> lock(mutex_);
    deliveries.push_back(std::move(d));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A malloc'ed copy, for sends that hand the buffer over.
inline uint8_t* ownedCopy(const testing_support::Bytes& b) {
  auto* p = static_cast<uint8_t*>(malloc(b.size() ? b.size() : 1));
  if (!b.empty()) memcpy(p, b.data(), b.size());
  return p;
}

}  // namespace rora
