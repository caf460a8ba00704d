// The send side's memory of packets with a transport-wide sequence number: records them, stamps
// their send time, counts the bytes in flight and turns transport-wide feedback into
// PacketFeedback records on a local time base.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/refusal_log.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"
#include "rora/webrtc/modules/congestion_controller/send_time_history.h"

namespace webrtc {
namespace rtcp {
class TransportFeedback;
}
namespace cc {

class TransportFeedbackAdapter {
 public:
  // erase_below_acknowledged: see SendTimeHistory.
  explicit TransportFeedbackAdapter(const Clock* clock, bool erase_below_acknowledged = true);
  virtual ~TransportFeedbackAdapter();

  void AddPacket(uint32_t ssrc, uint16_t sequence_number, size_t length, const PacedPacketInfo& pacing_info);
  void OnSentPacket(uint16_t sequence_number, int64_t send_time_ms);
  std::optional<PacketFeedback> GetPacket(uint16_t sequence_number) const;
  void OnTransportFeedback(const rtcp::TransportFeedback& feedback);
  std::vector<PacketFeedback> GetTransportFeedbackVector() const { return last_packet_feedback_vector_; }
  size_t GetOutstandingBytes() const;
  // True when the last feedback acknowledged nothing newer than the feedback before it (it came
  // out of order, after a newer one): its packets' records are gone, it tells nothing of the delay.
  bool LastFeedbackWasStale() const { return last_feedback_stale_; }
  // True when every packet the last feedback reported received was never sent: it was refused
  // (and logged) as a whole.
  bool LastFeedbackWasRefused() const { return last_feedback_refused_; }
  // Called by owners that report routes; nothing in this system does, the ids stay 0.
  void SetNetworkIds(uint16_t local_id, uint16_t remote_id);

 private:
  std::vector<PacketFeedback> GetPacketFeedbackVector(const rtcp::TransportFeedback& feedback);

  rtc::CriticalSection lock_;
  SendTimeHistory send_time_history_;
  const Clock* const clock_;
  int64_t current_offset_ms_ = -1;
  int64_t last_timestamp_us_ = -1;
  std::vector<PacketFeedback> last_packet_feedback_vector_;
  bool last_feedback_stale_ = false;
  bool last_feedback_refused_ = false;
  rora::RefusalLog empty_feedback_log_;
  rora::RefusalLog unsent_feedback_log_;
  uint16_t local_net_id_ = 0;
  uint16_t remote_net_id_ = 0;
};

}  // namespace cc
}  // namespace webrtc
