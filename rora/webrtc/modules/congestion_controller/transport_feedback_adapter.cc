/*
 * Records outgoing packets in a SendTimeHistory and matches transport feedback against them.
 * AddPacket creates the record, OnSentPacket gives it a send time, and OnTransportFeedback turns a
 * feedback message into a list of received and missing packets, kept until the next message
 * replaces it. Arrival times are moved from the remote clock to a local base that starts at the
 * first feedback and advances by the differences between base times. The lock guards the history
 * and the route ids.
 */
#include "rora/webrtc/modules/congestion_controller/transport_feedback_adapter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtcp_transport_feedback.h"

namespace webrtc {
namespace cc {
namespace {
// Age limit of the history: a record older than a minute goes when a later packet is added.
constexpr int64_t kSendTimeHistoryWindowMs = 60000;
// Base times start again from zero after this period, which the difference between two feedbacks
// has to allow for.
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
  // The route is fixed when the packet is added; a later SetNetworkIds does not change existing
  // records.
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

// Walks the received packets in order, filling the gaps between them with missing entries, and
// acknowledges each number in the history on the way. The result holds just the packets of the
// current route. Also sets the stale and refused flags for this feedback.
std::vector<PacketFeedback> TransportFeedbackAdapter::GetPacketFeedbackVector(const rtcp::TransportFeedback& feedback) {
  const int64_t timestamp_us = feedback.GetBaseTimeUs();
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // -1 means no feedback has come yet: the first one is pinned to the local time of its arrival,
  // and later ones are placed relative to it.
  if (last_timestamp_us_ == -1) {
    current_offset_ms_ = now_ms;
  } else {
    int64_t delta = timestamp_us - last_timestamp_us_;
    // Chooses the smallest step among delta and delta one period up or down. If the last base was
    // 64000 us before the wrap and the new one is 64000 us after it, delta is 128000 minus the
    // period; adding the period gives 128000 us, so the offset grows by 128 ms. A base slightly
    // older than the last gives a small negative step.
    if (std::llabs(delta - kBaseTimestampRangeSizeUs) < std::llabs(delta)) {
      delta -= kBaseTimestampRangeSizeUs;
    } else if (std::llabs(delta + kBaseTimestampRangeSizeUs) < std::llabs(delta)) {
      delta += kBaseTimestampRangeSizeUs;
    }
    current_offset_ms_ += delta / 1000;
  }
  // Updated before the return for an empty feedback, so that such a message still moves the time
  // base and clears the flags of the one before.
  last_timestamp_us_ = timestamp_us;
  last_feedback_stale_ = false;
  last_feedback_refused_ = false;

  std::vector<PacketFeedback> packet_feedback_vector;
  if (feedback.GetPacketStatusCount() == 0) {
    uint64_t unlogged = 0;
    if (empty_feedback_log_.note(now_ms, unlogged))
      RTC_LOG_SEV(rtc::LS_INFO) << "Empty transport feedback packet received."
                                << rora::RefusalLog::unloggedSuffix(unlogged);
    return packet_feedback_vector;
  }
  const std::vector<rtcp::TransportFeedback::ReceivedPacket>& received_packets = feedback.GetReceivedPackets();
  rtc::CritScope cs(&lock_);
  // Read before the loop changes it; the stale test at the end compares against it.
  const std::optional<int64_t> acknowledged_before = send_time_history_.last_acknowledged();
  // The feedback's numbers are taken as they follow its base; only numbers that were sent are
  // handed on. A partner can name any number: one far ahead would move the acknowledgement past
  // everything sent for minutes (nothing sent later counts in flight, every real feedback looks
  // stale), and 65535 statuses in a few bytes would cost as many look-ups. So the feedback ends
  // before its first received packet that was never sent, and numbers reported missing are looked
  // up only where records can be (from the oldest record on): the work is bounded by what was sent.
  const std::optional<int64_t> newest_sent = send_time_history_.newest_added();
  const uint16_t base = feedback.GetBaseSequence();
  // The base alone is unwrapped, and the other numbers are counted forward from it, so the
  // unwrapper moving during the loop cannot shift them.
  const int64_t base_number = send_time_history_.UnwrapWithoutUpdate(base);
  // With no records the start lies beyond any number, and the loop over missing packets does not
  // run.
  const int64_t first_record = send_time_history_.oldest_record().value_or(INT64_MAX);
  packet_feedback_vector.reserve(
      std::min<size_t>(feedback.GetPacketStatusCount(),
                       received_packets.size() + send_time_history_.size()));
  int64_t next_number = base_number;
  int64_t offset_us = 0;
  size_t handed_on = 0;
  for (const auto& packet : received_packets) {
    // The 16-bit subtraction carries across the wrap: base 65534 and packet 1 differ by 3, so base
    // number 65534 gives 65537.
    const int64_t number = base_number + static_cast<uint16_t>(packet.sequence_number() - base);
    if (!newest_sent || number > *newest_sent) break;
    for (int64_t missing_number = std::max(next_number, first_record); missing_number < number; ++missing_number) {
      PacketFeedback missing;
      missing.arrival_time_ms = -1;
      missing.sequence_number = static_cast<uint16_t>(missing_number);
      // The record stays, because a later feedback may still report the packet as received. The
      // acknowledgement advances all the same, so a missing packet no longer counts as in flight.
      send_time_history_.GetFeedback(missing_number, &missing, false);
      if (missing.local_net_id == local_net_id_ && missing.remote_net_id == remote_net_id_)
        packet_feedback_vector.push_back(missing);
    }
    // Deltas are summed in microseconds and divided afterwards, so rounding does not build up: two
    // deltas of 1500 us give 1 ms and then 3 ms. A packet of another route must add its delta too,
    // as the next one builds on it.
    offset_us += packet.delta_us();
    PacketFeedback received;
    received.arrival_time_ms = current_offset_ms_ + offset_us / 1000;
    received.sequence_number = packet.sequence_number();
    // Removes the record, so a repeated report of this packet finds none.
    send_time_history_.GetFeedback(number, &received, true);
    if (received.local_net_id == local_net_id_ && received.remote_net_id == remote_net_id_)
      packet_feedback_vector.push_back(received);
    next_number = number + 1;
    ++handed_on;
  }
  if (handed_on < received_packets.size()) {
    uint64_t unlogged = 0;
    if (unsent_feedback_log_.note(now_ms, unlogged)) {
      const int64_t first_unsent =
          base_number + static_cast<uint16_t>(received_packets[handed_on].sequence_number() - base);
      RTC_LOG_SEV(rtc::LS_WARNING) << "Transport feedback names packets not yet sent (number " << first_unsent
                                   << ", newest sent " << newest_sent.value_or(-1) << "): "
                                   << received_packets.size() - handed_on << " received packets ignored."
                                   << rora::RefusalLog::unloggedSuffix(unlogged);
    }
    // Nothing of it was sent: it tells nothing.
    last_feedback_refused_ = handed_on == 0;
  }
  // After an acknowledgement of 120, a feedback covering 110 to 115 leaves it at 120 and is stale.
  // The first feedback to acknowledge anything cannot be, nor one from which nothing was handed
  // on.
  last_feedback_stale_ = acknowledged_before && handed_on > 0 &&
                         send_time_history_.last_acknowledged() == acknowledged_before;
  return packet_feedback_vector;
}

}  // namespace cc
}  // namespace webrtc
