// Congestion window: bounds the data in flight to (minimum feedback RTT + queue time) × bitrate.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {
namespace cc {
// A forward declaration is enough, since the header only stores a pointer.
class SendSideBandwidthEstimation;
}

// The two methods with empty bodies are optional, so a window that depends on feedback alone need
// not track sent packets.
class CongestionWindowProxy {
 public:
  virtual ~CongestionWindowProxy() = default;
  virtual void OnTransportPacketsFeedback(const TransportPacketsFeedback& report) = 0;
  virtual std::optional<int64_t> GetCongestionWindow() const = 0;
  virtual void SetCwndMs(uint32_t /*ms*/) {}
  virtual void OnSentPacket(const SentPacketInfo& /*packet*/) {}
};

class BasicCongestionWindow : public CongestionWindowProxy {
 public:
  static constexpr int64_t kMinCwndBytes = 3000;
  static constexpr size_t kMaxRttSamples = 32;
  static constexpr uint32_t kDefaultQueueTimeMs = 500;

  explicit BasicCongestionWindow(const cc::SendSideBandwidthEstimation* bandwidth_estimation);
  ~BasicCongestionWindow() override;
  void OnTransportPacketsFeedback(const TransportPacketsFeedback& report) override;
  std::optional<int64_t> GetCongestionWindow() const override { return current_window_; }
  void SetCwndMs(uint32_t ms) override;

 private:
  // Set to kMinCwndBytes by the constructor, so a window is available before any feedback.
  std::optional<int64_t> current_window_;
  // Holds at most kMaxRttSamples entries, one per usable report, oldest first. Dropping old ones
  // lets the minimum rise again after the path gets longer.
  std::deque<int64_t> feedback_rtts_;
  // Not owned; it must outlive this object, which reads it on feedback.
  const cc::SendSideBandwidthEstimation* const bandwidth_estimation_;
  uint32_t queue_time_ms_ = kDefaultQueueTimeMs;
};

}  // namespace webrtc
