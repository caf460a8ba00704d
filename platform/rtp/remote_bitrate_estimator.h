// Receive-side bandwidth estimation interfaces of the kit, and the call statistics that hand
// round-trip times to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"

namespace webrtc {

class CallStatsObserver {
 public:
  virtual void OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) = 0;
  // Further call-statistics notification; the congestion controllers ignore or forward it.
  virtual void OnCallStatsNotification() {}
  virtual ~CallStatsObserver() = default;
};

// Fans round-trip times out to its observers as they arrive. It is also a module of the
// session's process thread; its periodic pass has nothing left to deliver.
class CallStats : public Module {
 public:
  int64_t TimeUntilNextProcess() override { return 1000; }
  void Process() override {}
  void RegisterStatsObserver(CallStatsObserver* observer);
  void DeregisterStatsObserver(CallStatsObserver* observer);
  void OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms);
  // Test seam: how many observers are registered, which the registration tests check.
  size_t observer_count() const;

 private:
  rtc::CriticalSection lock_;
  std::vector<CallStatsObserver*> observers_;
};

class RemoteBitrateObserver {
 public:
  virtual void OnReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) = 0;
  virtual ~RemoteBitrateObserver() = default;
};

struct ReceiveBandwidthEstimatorStats {
  uint32_t bitrate_bps = 0;
  int64_t last_update_ms = -1;
};

class RemoteBitrateEstimator : public CallStatsObserver, public Module {
 public:
  ~RemoteBitrateEstimator() override = default;
  // Called by no one: the empty slot of the kit's estimator interface, kept in its slot order.
  virtual void NoOpDefault() {}
  // `extra` is the engine's addition (1 when the packet was paced).
  virtual void IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RTPHeader& header,
                              int32_t extra) = 0;
  virtual void RemoveStream(uint32_t ssrc) = 0;
  virtual bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const = 0;
  virtual bool GetStats(ReceiveBandwidthEstimatorStats* output) const = 0;
  virtual void SetMinBitrate(int min_bitrate_bps) = 0;
  // The engine's rate-control setters.
  virtual void SetRemoteFrameRate(int /*fps*/) {}
  virtual void SetHoldToIncrease(int /*hold_to_inc_ms*/, int /*hold_to_inc_threshold*/) {}
  virtual void SetLimitRate(float /*limit_rate*/, int /*limit_threshold*/) {}
  virtual void SetMinResetMs(int /*min_reset_ms*/) {}
};

}  // namespace webrtc
