// Receive side of send-side estimation: records the arrival time of every packet with a
// transport-wide sequence number and answers with transport-wide feedback at an interval that
// follows the send bitrate.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/remote_bitrate_estimator.h"

namespace webrtc {
namespace cc {
class TransportFeedbackSenderInterface;
}
namespace rtcp {
class TransportFeedback;
}

class RemoteEstimatorProxy : public RemoteBitrateEstimator {
 public:
  static constexpr int64_t kDefaultSendIntervalMs = 100;
  static constexpr int64_t kMinSendIntervalMs = 50;
  static constexpr int64_t kMaxSendIntervalMs = 250;
  // Packets further back than this behind the newest are not tracked.
  static constexpr int64_t kMaxTrackedSpan = 0x2000;

  RemoteEstimatorProxy(const Clock* clock, cc::TransportFeedbackSenderInterface* feedback_sender);
  ~RemoteEstimatorProxy() override;

  void OnRttUpdate(int64_t, int64_t) override {}
  void IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RTPHeader& header, int32_t extra) override;
  void RemoveStream(uint32_t) override {}
  bool LatestEstimate(std::vector<uint32_t>*, uint32_t*) const override { return false; }
  bool GetStats(ReceiveBandwidthEstimatorStats*) const override { return false; }
  void SetMinBitrate(int) override {}
  int64_t TimeUntilNextProcess() override;
  void Process() override;

  // Feedback interval = 544000 / clamp(0.05 × bitrate, 2176, 10880) ms.
  void OnBitrateChanged(int bitrate_bps);
  int64_t send_interval_ms() const;  // Read by tests: the controller's feedback interval tests.

 private:
  void OnPacketArrival(uint16_t sequence_number, int64_t arrival_time_ms);
  bool BuildFeedbackPacket(rtcp::TransportFeedback* feedback_packet);

  const Clock* const clock_;
  cc::TransportFeedbackSenderInterface* const feedback_sender_;
  int64_t last_process_time_ms_ = -1;
  rtc::CriticalSection lock_;
  uint32_t media_ssrc_ = 0;
  uint8_t feedback_sequence_ = 0;
  std::optional<int64_t> last_unwrapped_;
  int64_t window_start_seq_ = -1;
  std::map<int64_t, int64_t> packet_arrival_times_;
  int64_t send_interval_ms_ = kDefaultSendIntervalMs;
};

}  // namespace webrtc
