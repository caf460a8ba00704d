// Receive half of the facade: the remote estimator proxy for send-side estimation and a wrapping
// estimator that switches between the kit's two REMB estimators by the extensions packets carry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/remote_bitrate_estimator.h"
#include "platform/rtp/remote_estimator_proxy.h"
#include "rora/common/refusal_log.h"

namespace webrtc {
namespace cc {
class PacketRouterInterface;

class WrappingBitrateEstimator : public RemoteBitrateEstimator {
 public:
  static constexpr uint32_t kTimeOffsetSwitchThreshold = 30;

  WrappingBitrateEstimator(RemoteBitrateObserver* observer, const Clock* clock);
  ~WrappingBitrateEstimator() override;

  void OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) override;
  void OnCallStatsNotification() override;
  void IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RTPHeader& header, int32_t extra) override;
  void RemoveStream(uint32_t ssrc) override;
  bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const override;
  bool GetStats(ReceiveBandwidthEstimatorStats* output) const override;
  void SetMinBitrate(int min_bitrate_bps) override;
  void SetRemoteFrameRate(int fps) override;
  void SetHoldToIncrease(int hold_to_inc_ms, int hold_to_inc_threshold) override;
  void SetLimitRate(float limit_rate, int limit_threshold) override;
  void SetMinResetMs(int min_reset_ms) override;
  int64_t TimeUntilNextProcess() override;
  void Process() override;

  // Test seam: which estimator runs, for the tests of the switch by extension.
  bool using_absolute_send_time() const;
  RemoteBitrateEstimator* current_estimator() const;  // Test seam: as above.

 private:
  void PickEstimatorFromHeader(const RTPHeader& header);
  void PickEstimator();

  RemoteBitrateObserver* const observer_;
  const Clock* const clock_;
  rtc::CriticalSection crit_sect_;
  std::unique_ptr<RemoteBitrateEstimator> rbe_;
  bool using_absolute_send_time_ = false;
  uint32_t packets_since_absolute_send_time_ = 0;
  int min_bitrate_bps_ = 100000;
  // The senders decide which extensions their packets carry, and so how often the estimator is
  // switched: each switch's line is written at most once a second, with the count.
  rora::RefusalLog to_absolute_send_time_log_;
  rora::RefusalLog to_time_offset_log_;
};

class ReceiveSideCongestionController : public CallStatsObserver, public Module {
 public:
  ReceiveSideCongestionController(const Clock* clock, PacketRouterInterface* packet_router);
  ~ReceiveSideCongestionController() override;

  void OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) override;
  void OnCallStatsNotification() override;
  // The receive paths hand each packet to the estimator this gives (the video receiver chooses
  // per stream).
  virtual RemoteBitrateEstimator* GetRemoteBitrateEstimator(bool send_side_bwe);
  void OnBitrateChanged(int bitrate_bps);

  int64_t TimeUntilNextProcess() override;
  void Process() override;

 private:
  WrappingBitrateEstimator remote_bitrate_estimator_;
  RemoteEstimatorProxy remote_estimator_proxy_;
};

}  // namespace cc
}  // namespace webrtc
