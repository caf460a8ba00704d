// The kit's receive-side bandwidth estimators: per-stream on the RTP timestamp with the
// transmission time offset, and over all streams on the absolute send time. Both group packets,
// detect delay growth and run the rate control of the send side's delay-based estimate, and
// report their estimate to a RemoteBitrateObserver.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/remote_bitrate_estimator.h"

namespace webrtc {
namespace cc {
class AimdRateControl;
class InterArrival;
class TrendlineEstimator;
}  // namespace cc

// Received bitrate over a sliding one-second window.
class ReceivedRateWindow {
 public:
  explicit ReceivedRateWindow(int64_t window_ms = 1000) : window_ms_(window_ms) {}
  void Update(size_t bytes, int64_t now_ms);
  // Absent until the window has a full second of history or holds no data.
  bool Rate(int64_t now_ms, uint32_t* bitrate_bps);

 private:
  void Erase(int64_t now_ms);
  const int64_t window_ms_;
  std::deque<std::pair<int64_t, size_t>> samples_;
  uint64_t bytes_ = 0;
  int64_t first_ms_ = -1;
};

class DelayRemoteBitrateEstimator : public RemoteBitrateEstimator {
 public:
  enum class TimeSource { kTransmissionOffset, kAbsoluteSendTime };

  DelayRemoteBitrateEstimator(RemoteBitrateObserver* observer, const Clock* clock, TimeSource source);
  ~DelayRemoteBitrateEstimator() override;

  void OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) override;
  void IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RTPHeader& header, int32_t extra) override;
  void RemoveStream(uint32_t ssrc) override;
  bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const override;
  bool GetStats(ReceiveBandwidthEstimatorStats* output) const override;
  void SetMinBitrate(int min_bitrate_bps) override;
  int64_t TimeUntilNextProcess() override;
  void Process() override;

 protected:
  struct Detector;
  struct Probe {
    int64_t send_time_ms;
    int64_t recv_time_ms;
    size_t payload_size;
  };
  void UpdateEstimate(int64_t now_ms);
  // Start-up probes (absolute send time only): a cluster of evenly sent packets that arrives at
  // about its send rate sets the estimate at once.
  void MaybeProcessProbes(int64_t send_time_ms, int64_t arrival_time_ms, size_t payload_size, int64_t now_ms);

  RemoteBitrateObserver* const observer_;
  const Clock* const clock_;
  const TimeSource source_;
  rtc::CriticalSection lock_;
  std::map<uint32_t, std::unique_ptr<Detector>> detectors_;  // one shared entry (key 0) for absolute send time
  std::map<uint32_t, int64_t> last_packet_ms_;
  ReceivedRateWindow incoming_bitrate_;
  std::unique_ptr<cc::AimdRateControl> rate_control_;
  int64_t last_process_time_ = -1;
  int64_t last_update_ms_ = -1;
  uint32_t last_estimate_bps_ = 0;
  bool has_estimate_ = false;
  int64_t first_packet_time_ms_ = -1;
  std::vector<Probe> probes_;
};

class RemoteBitrateEstimatorSingleStream : public DelayRemoteBitrateEstimator {
 public:
  RemoteBitrateEstimatorSingleStream(RemoteBitrateObserver* observer, const Clock* clock)
      : DelayRemoteBitrateEstimator(observer, clock, TimeSource::kTransmissionOffset) {}

  // The engine's rate-control settings; kept for the rate control of this estimator.
  void SetRemoteFrameRate(int fps) override;
  void SetHoldToIncrease(int hold_to_inc_ms, int hold_to_inc_threshold) override;
  void SetLimitRate(float limit_rate, int limit_threshold) override;
  void SetMinResetMs(int min_reset_ms) override;

  struct RateSettings {
    int frame_rate = 30;
    int hold_to_inc_ms = 0;
    int hold_to_inc_threshold = 0;
    float limit_rate = 0;
    int limit_threshold = 0;
    int min_reset_ms = 0;
  };
  // Test seam: the rate control's settings, which the estimator tests read back.
  RateSettings rate_settings() const;

 private:
  RateSettings settings_;
};

class RemoteBitrateEstimatorAbsSendTime : public DelayRemoteBitrateEstimator {
 public:
  RemoteBitrateEstimatorAbsSendTime(RemoteBitrateObserver* observer, const Clock* clock)
      : DelayRemoteBitrateEstimator(observer, clock, TimeSource::kAbsoluteSendTime) {}
};

}  // namespace webrtc
