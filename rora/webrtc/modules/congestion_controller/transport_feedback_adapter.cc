#include "rora/webrtc/modules/congestion_controller/transport_feedback_adapter.h"

#include <cstdlib>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtcp_transport_feedback.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int64_t kSendTimeHistoryWindowMs = 60000;
constexpr int64_t kBaseTimestampRangeSizeUs = rtcp::TransportFeedback::kTimeWrapPeriodUs;
}  // namespace

TransportFeedbackAdapter::TransportFeedbackAdapter(const Clock* clock, bool erase_below_acknowledged)
    : send_time_history_(clock, kSendTimeHistoryWindowMs, erase_below_acknowledged), clock_(clock) {}

TransportFeedbackAdapter::~TransportFeedbackAdapter() = default;

void TransportFeedbackAdapter::AddPacket(uint32_t /*ssrc*/, uint16_t sequence_number, size_t length,
                                         const PacedPacketInfo& pacing_info) {
  rtc::CritScope cs(&lock_);
  PacketFeedback packet;
  packet.creation_time_ms = clock_->TimeInMilliseconds();
  packet.sequence_number = sequence_number;
  packet.payload_size = static_cast<uint32_t>(length);
  packet.local_net_id = local_net_id_;
  packet.remote_net_id = remote_net_id_;
  packet.pacing_info = pacing_info;
  send_time_history_.AddAndRemoveOld(packet);
}

void TransportFeedbackAdapter::OnSentPacket(uint16_t sequence_number, int64_t send_time_ms) {
  rtc::CritScope cs(&lock_);
  send_time_history_.OnSentPacket(sequence_number, send_time_ms);
}

std::optional<PacketFeedback> TransportFeedbackAdapter::GetPacket(uint16_t sequence_number) const {
  rtc::CritScope cs(&lock_);
  return send_time_history_.GetPacket(sequence_number);
}

void TransportFeedbackAdapter::SetNetworkIds(uint16_t local_id, uint16_t remote_id) {
  rtc::CritScope cs(&lock_);
  local_net_id_ = local_id;
  remote_net_id_ = remote_id;
}

size_t TransportFeedbackAdapter::GetOutstandingBytes() const {
  rtc::CritScope cs(&lock_);
  return send_time_history_.GetOutstandingData(local_net_id_, remote_net_id_);
}

void TransportFeedbackAdapter::OnTransportFeedback(const rtcp::TransportFeedback& feedback) {
  last_packet_feedback_vector_ = GetPacketFeedbackVector(feedback);
}

std::vector<PacketFeedback> TransportFeedbackAdapter::GetPacketFeedbackVector(const rtcp::TransportFeedback& feedback) {
  const int64_t timestamp_us = feedback.GetBaseTimeUs();
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (last_timestamp_us_ == -1) {
    current_offset_ms_ = now_ms;
  } else {
    int64_t delta = timestamp_us - last_timestamp_us_;
    if (std::llabs(delta - kBaseTimestampRangeSizeUs) < std::llabs(delta)) {
      delta -= kBaseTimestampRangeSizeUs;
    } else if (std::llabs(delta + kBaseTimestampRangeSizeUs) < std::llabs(delta)) {
      delta += kBaseTimestampRangeSizeUs;
    }
    current_offset_ms_ += delta / 1000;
  }
  last_timestamp_us_ = timestamp_us;
  last_feedback_stale_ = false;

  std::vector<PacketFeedback> packet_feedback_vector;
  if (feedback.GetPacketStatusCount() == 0) {
    RTC_LOG_SEV(rtc::LS_INFO) << "Empty transport feedback packet received.";
    return packet_feedback_vector;
  }
  packet_feedback_vector.reserve(feedback.GetPacketStatusCount());
  {
    rtc::CritScope cs(&lock_);
    const std::optional<int64_t> acknowledged_before = send_time_history_.last_acknowledged();
    int64_t offset_us = 0;
    uint16_t seq_num = feedback.GetBaseSequence();
    for (const auto& packet : feedback.GetReceivedPackets()) {
      for (; seq_num != packet.sequence_number(); ++seq_num) {
        PacketFeedback missing;
        missing.arrival_time_ms = -1;
        missing.sequence_number = seq_num;
        send_time_history_.GetFeedback(&missing, false);
        if (missing.local_net_id == local_net_id_ && missing.remote_net_id == remote_net_id_)
          packet_feedback_vector.push_back(missing);
      }
      offset_us += packet.delta_us();
      PacketFeedback received;
      received.arrival_time_ms = current_offset_ms_ + offset_us / 1000;
      received.sequence_number = packet.sequence_number();
      send_time_history_.GetFeedback(&received, true);
      if (received.local_net_id == local_net_id_ && received.remote_net_id == remote_net_id_)
        packet_feedback_vector.push_back(received);
      ++seq_num;
    }
    last_feedback_stale_ = acknowledged_before && !feedback.GetReceivedPackets().empty() &&
                           send_time_history_.last_acknowledged() == acknowledged_before;
  }
  return packet_feedback_vector;
}

}  // namespace cc
}  // namespace webrtc
