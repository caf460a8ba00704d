/*
 * Keeps the observers that receive round-trip times, and turns packet arrivals into transport-wide
 * feedback. IncomingPacket hands the sequence number to OnPacketArrival, which unwraps it to 64
 * bits and files the arrival time in an ordered map. Process later drains that map through
 * BuildFeedbackPacket, starting at window_start_seq_, the next number to report. OnBitrateChanged
 * sets the interval behind TimeUntilNextProcess. Both private helpers rely on their caller holding
 * lock_.
 */
#include "platform/rtp/remote_estimator_proxy.h"

#include <algorithm>
#include <cmath>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/webrtc/modules/congestion_controller/include/packet_router_interface.h"

namespace webrtc {
namespace {
constexpr double kBitsPerFeedbackInterval = 544000;
}  // namespace

void CallStats::RegisterStatsObserver(CallStatsObserver* observer) {
  rtc::CritScope cs(&lock_);
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void CallStats::DeregisterStatsObserver(CallStatsObserver* observer) {
  rtc::CritScope cs(&lock_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// The lock is held during the callbacks, so a DeregisterStatsObserver on another thread returns
// only after a running round is over. A callback must not change the observer list, which the loop
// is iterating.
void CallStats::OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) {
  rtc::CritScope cs(&lock_);
  for (auto* observer : observers_) observer->OnRttUpdate(avg_rtt_ms, max_rtt_ms);
}

size_t CallStats::observer_count() const {
  rtc::CritScope cs(&lock_);
  return observers_.size();
}

RemoteEstimatorProxy::RemoteEstimatorProxy(const Clock* clock, cc::TransportFeedbackSenderInterface* feedback_sender)
    : clock_(clock), feedback_sender_(feedback_sender) {}

RemoteEstimatorProxy::~RemoteEstimatorProxy() = default;

void RemoteEstimatorProxy::IncomingPacket(int64_t arrival_time_ms, size_t /*payload_size*/, const RTPHeader& header,
                                          int32_t /*extra*/) {
  if (!header.hasTransportSequenceNumber) {
    RTC_LOG_SEV(rtc::LS_WARNING) << "RemoteEstimatorProxy: incoming packet is missing the transport sequence number";
    return;
  }
  rtc::CritScope cs(&lock_);
  media_ssrc_ = header.ssrc;
  OnPacketArrival(header.transportSequenceNumber, arrival_time_ms);
}

int64_t RemoteEstimatorProxy::TimeUntilNextProcess() {
  rtc::CritScope cs(&lock_);
  if (last_process_time_ms_ < 0) return 0;
  return std::max<int64_t>(last_process_time_ms_ + send_interval_ms_ - clock_->TimeInMilliseconds(), 0);
}

void RemoteEstimatorProxy::Process() {
  std::vector<rtcp::TransportFeedback> packets;
  {
    rtc::CritScope cs(&lock_);
    last_process_time_ms_ = clock_->TimeInMilliseconds();
    while (true) {
      rtcp::TransportFeedback feedback;
      const bool more = BuildFeedbackPacket(&feedback);
      if (feedback.GetPacketStatusCount() > 0) packets.push_back(std::move(feedback));
      if (!more) break;
    }
  }
  // Sending happens after the lock is released, so a slow sender does not hold up IncomingPacket.
  // Without a sender the arrivals still count as reported.
  if (!feedback_sender_) return;
  for (const auto& packet : packets) feedback_sender_->SendTransportFeedback(packet);
}

void RemoteEstimatorProxy::OnBitrateChanged(int bitrate_bps) {
  // The bounds give 544000 / 10880 = 50 ms at the fastest and 544000 / 2176 = 250 ms at the
  // slowest. A bitrate of 150000 gives 7500, so 73 ms.
  const double rate = std::clamp(0.05 * bitrate_bps, 2176.0, 10880.0);
  rtc::CritScope cs(&lock_);
  send_interval_ms_ = static_cast<int64_t>(std::lround(kBitsPerFeedbackInterval / rate));
}

int64_t RemoteEstimatorProxy::send_interval_ms() const {
  rtc::CritScope cs(&lock_);
  return send_interval_ms_;
}

void RemoteEstimatorProxy::OnPacketArrival(uint16_t sequence_number, int64_t arrival_time_ms) {
  // The upper bound keeps the later conversion to microseconds within int64_t: 2^50 * 1000 is
  // about 1.1e18, the limit about 9.2e18.
  if (arrival_time_ms < 0 || arrival_time_ms > (int64_t{1} << 50)) {
    RTC_LOG_SEV(rtc::LS_WARNING) << "RemoteEstimatorProxy: arrival time " << arrival_time_ms << " out of range";
    return;
  }
  int64_t seq;
  if (!last_unwrapped_) {
    seq = sequence_number;
  } else {
    const int64_t last = *last_unwrapped_;
    // The signed 16-bit difference picks the nearer direction around the wrap: after 65535, number
    // 2 gives +3 and becomes 65538, and a late 65534 then gives -4 and stays 65534.
    int64_t delta = static_cast<int16_t>(static_cast<uint16_t>(sequence_number - static_cast<uint16_t>(last)));
    seq = last + delta;
  }
  if (!last_unwrapped_ || seq > *last_unwrapped_) last_unwrapped_ = seq;
  // Numbers far behind the newest one (old or forged) are not tracked.
  if (seq < *last_unwrapped_ - kMaxTrackedSpan) return;
  if (window_start_seq_ >= 0 && seq < window_start_seq_) {
    // Reported already: a late packet only opens the window again when it is still near.
    if (window_start_seq_ - seq > 0x100) return;
    window_start_seq_ = seq;
  }
  if (window_start_seq_ < 0) window_start_seq_ = seq;
  // A number that comes twice keeps its first arrival time.
  packet_arrival_times_.emplace(seq, arrival_time_ms);
  while (!packet_arrival_times_.empty() && packet_arrival_times_.begin()->first < *last_unwrapped_ - kMaxTrackedSpan) {
    packet_arrival_times_.erase(packet_arrival_times_.begin());
  }
  if (window_start_seq_ < *last_unwrapped_ - kMaxTrackedSpan) window_start_seq_ = *last_unwrapped_ - kMaxTrackedSpan;
}

bool RemoteEstimatorProxy::BuildFeedbackPacket(rtcp::TransportFeedback* feedback_packet) {
  auto it = packet_arrival_times_.lower_bound(window_start_seq_);
  if (it == packet_arrival_times_.end()) return false;
  feedback_packet->SetMediaSsrc(media_ssrc_);
  // The base is the window start, not the first arrival, so numbers lost just before that arrival
  // are covered too.
  feedback_packet->SetBase(static_cast<uint16_t>(window_start_seq_ & 0xFFFF), it->second * 1000);
  feedback_packet->SetFeedbackSequenceNumber(feedback_sequence_++);
  for (; it != packet_arrival_times_.end(); ++it) {
    // If 10 and 11 fit but 12 does not, the window start becomes 12, and the next packet takes its
    // base time from the arrival of 12. The start moves forward on this path, which lets the loop
    // in Process end.
    if (!feedback_packet->AddReceivedPacket(static_cast<uint16_t>(it->first & 0xFFFF), it->second * 1000)) {
      // The packet is full (or the delta does not fit): the rest goes into the next one. A packet
      // that fits in no feedback at all is skipped.
      window_start_seq_ = feedback_packet->GetPacketStatusCount() == 0 ? it->first + 1 : it->first;
      return true;
    }
  }
  window_start_seq_ = packet_arrival_times_.rbegin()->first + 1;
  // Reported numbers are kept a while for late neighbours, then dropped.
  while (!packet_arrival_times_.empty() && packet_arrival_times_.begin()->first < window_start_seq_ - 0x100) {
    packet_arrival_times_.erase(packet_arrival_times_.begin());
  }
  return false;
}

}  // namespace webrtc
