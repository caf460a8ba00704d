/*
 * Builds and sends the RTCP traffic of one stream and keeps the time of its next periodic report.
 * The on-demand send calls, other than the transport feedback, fill a Request and pass it to
 * SendRequest, which lets BuildRequest assemble one compound packet under lock_ and then sends the
 * collected buffers with the lock released. The setters change the state that the next build
 * reads, and some of them also move the report time. Nothing here runs by itself: a caller polls
 * TimeToSendRTCPReport and then asks for the report. SendFeedbackPacket bypasses the compound
 * path.
 */
#include "platform/rtp/rtcp_sender.h"

#include <cstring>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtcp_feedback.h"
#include "platform/rtp/rtcp_report.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace {

// Compares modulo 2^16, so order survives the wrap: for a = 2 and b = 65534 the difference is 4
// and a is newer. Equal numbers, and numbers exactly 0x8000 apart, count as not newer.
bool IsNewerSequence(uint16_t a, uint16_t b) {
  const uint16_t diff = static_cast<uint16_t>(a - b);
  return diff != 0 && diff < 0x8000;
}

// Collects the buffers of a report; they are sent once the sender's lock is released.
class PacketCollector : public rtcp::RtcpPacket::PacketReadyCallback {
 public:
  void OnPacketReady(uint8_t* data, size_t length) override {
    // Copies the bytes, because the builder's buffer can be refilled for the next packet and is
    // gone by the time of sending.
    packets.emplace_back(data, data + length);
  }
  std::vector<std::vector<uint8_t>> packets;
};

// Tries every packet even after one has failed, and reports false if any failed. A null transport
// gives false too, even for an empty list.
bool SendAll(Transport* transport, const std::vector<std::vector<uint8_t>>& packets) {
  bool ok = transport != nullptr;
  for (const auto& packet : packets) {
    if (!transport || !transport->SendRtcp(packet.data(), packet.size())) ok = false;
  }
  return ok;
}

}  // namespace

// `clock` is used right here, so it can't be null; the statistics provider, the observer and the
// transport may be. RTCP starts switched off, so nothing is due until SetRTCPStatus picks a mode.
RTCPSender::RTCPSender(bool audio, const Clock* clock, ReceiveStatisticsProvider* receive_statistics,
                       RtcpPacketTypeCounterObserver* packet_type_counter_observer,
                       Transport* outgoing_transport)
    : audio_(audio),
      clock_(clock),
      receive_statistics_(receive_statistics),
      packet_type_counter_observer_(packet_type_counter_observer),
      transport_(outgoing_transport),
      random_(static_cast<uint32_t>(clock->TimeInMicroseconds())),
      rtp_clock_rate_hz_(audio ? 8000 : static_cast<int>(kVideoPayloadTypeFrequency)) {
  // The first report goes out half an interval after start.
  next_time_to_send_rtcp_ = clock->TimeInMilliseconds() + (audio ? kAudioIntervalMs : kVideoIntervalMs) / 2;
}

RTCPMethod RTCPSender::Status() const {
  rtc::CritScope cs(&lock_);
  return method_;
}

void RTCPSender::SetRTCPStatus(RTCPMethod method) {
  rtc::CritScope cs(&lock_);
  // Only the step from off to on restarts the timer. The old time may be long past, and a report
  // would then be due at once. A change between two active modes keeps the schedule.
  if (method_ == kRtcpOff && method != kRtcpOff) {
    next_time_to_send_rtcp_ =
        clock_->TimeInMilliseconds() + (audio_ ? kAudioIntervalMs : kVideoIntervalMs) / 2;
  }
  method_ = method;
}

bool RTCPSender::Sending() const {
  rtc::CritScope cs(&lock_);
  return sending_;
}

int32_t RTCPSender::SetSendingStatus(const FeedbackState& feedback_state, bool enabled) {
  bool send_bye = false;
  {
    rtc::CritScope cs(&lock_);
    // A BYE is due only on the change from sending to not sending; repeated calls with false send
    // nothing more.
    if (method_ != kRtcpOff && sending_ && !enabled) send_bye = true;
    sending_ = enabled;
  }
  // Called after the scope above has released lock_, since SendRequest takes it again. sending_ is
  // already false, so in compound mode the BYE follows a receiver report.
  if (send_bye) return SendRTCP(feedback_state, kRtcpBye);
  return 0;
}

void RTCPSender::SetTimestampOffset(uint32_t timestamp_offset) {
  rtc::CritScope cs(&lock_);
  timestamp_offset_ = timestamp_offset;
}

void RTCPSender::SetLastRtpTime(uint32_t rtp_timestamp, int64_t capture_time_ms) {
  rtc::CritScope cs(&lock_);
  last_rtp_timestamp_ = rtp_timestamp;
  // A negative value means unknown. Storing the current time instead keeps the member's own -1
  // reserved for "no frame yet".
  last_frame_capture_time_ms_ = capture_time_ms < 0 ? clock_->TimeInMilliseconds() : capture_time_ms;
}

void RTCPSender::SetRtpClockRate(int rtp_clock_rate_hz) {
  rtc::CritScope cs(&lock_);
  if (rtp_clock_rate_hz > 0) rtp_clock_rate_hz_ = rtp_clock_rate_hz;
}

void RTCPSender::SetSSRC(uint32_t ssrc) {
  rtc::CritScope cs(&lock_);
  // Only a change from one nonzero SSRC to another makes a report due now; the first assignment
  // keeps the start delay.
  if (ssrc_ != 0 && ssrc_ != ssrc) {
    // A new source: report soon.
    next_time_to_send_rtcp_ = clock_->TimeInMilliseconds();
  }
  ssrc_ = ssrc;
}

void RTCPSender::SetRemoteSSRC(uint32_t ssrc) {
  rtc::CritScope cs(&lock_);
  remote_ssrc_ = ssrc;
}

int32_t RTCPSender::SetCNAME(const char* cname) {
  if (!cname) return -1;
  // Looks at no more than 256 bytes, enough to tell a valid length of up to 255 from one that is
  // too long. A refused name leaves the old one in place.
  const size_t length = strnlen(cname, 256);
  if (length > 255) return -1;
  rtc::CritScope cs(&lock_);
  cname_.assign(cname, length);
  return 0;
}

void RTCPSender::SetMaxPacketSize(size_t max_packet_size) {
  rtc::CritScope cs(&lock_);
  // Values outside the range are ignored without notice and the previous size stays in force.
  if (max_packet_size >= 100 && max_packet_size <= kIpPacketSize) max_packet_size_ = max_packet_size;
}

bool RTCPSender::TimeToSendRTCPReport(bool send_keyframe_before_rtp) const {
  rtc::CritScope cs(&lock_);
  if (method_ == kRtcpOff) return false;
  int64_t now = clock_->TimeInMilliseconds();
  // A key frame request is usually followed by a report: send it a little early.
  if (!audio_ && send_keyframe_before_rtp) now += 100;
  return now >= next_time_to_send_rtcp_;
}

int64_t RTCPSender::TimeOfNextReportMs() const {
  rtc::CritScope cs(&lock_);
  return next_time_to_send_rtcp_;
}

// Needs lock_ held, as it changes random_ and the due time. Video gets 500 to 1500 ms, audio 2500
// to 7500 ms; the spread keeps participants from reporting in step.
void RTCPSender::ScheduleNextReport(int64_t now_ms) {
  const int64_t interval = audio_ ? kAudioIntervalMs : kVideoIntervalMs;
  // RFC 3550 section 6.3.5: randomised over [0.5, 1.5] of the interval.
  const int64_t jittered = std::uniform_int_distribution<int64_t>(interval / 2, interval * 3 / 2)(random_);
  next_time_to_send_rtcp_ = now_ms + jittered;
}

int32_t RTCPSender::SendRTCP(const FeedbackState& feedback_state, RTCPPacketType packet_type,
                             int32_t nack_size, const uint16_t* nack_list) {
  return SendCompoundRTCP(feedback_state, {packet_type}, nack_size, nack_list);
}

int32_t RTCPSender::SendCompoundRTCP(const FeedbackState& feedback_state,
                                     const std::set<RTCPPacketType>& packet_types,
                                     int32_t nack_size, const uint16_t* nack_list) {
  Request request;
  request.types = packet_types;
  // A null list or a size of 0 or less leaves the list empty, and a NACK request then adds no
  // packet.
  if (nack_size > 0 && nack_list) request.nacks.assign(nack_list, nack_list + nack_size);
  return SendRequest(feedback_state, request);
}

int32_t RTCPSender::SendLayerNack(const FeedbackState& feedback_state, uint32_t media_ssrc,
                                  const LayerNackRequest& request) {
  Request r;
  r.types = {kRtcpLayerNack};
  r.layer_media_ssrc = media_ssrc;
  r.layer_request = request;
  return SendRequest(feedback_state, r);
}

// Each map key is the media SSRC that its list refers to, so the remote SSRC set on this object
// plays no part.
int32_t RTCPSender::SendNackLists(const FeedbackState& feedback_state,
                                  const std::map<uint32_t, std::vector<uint16_t>>& nack_lists) {
  Request r;
  r.types = {kRtcpNack};
  r.nack_lists = nack_lists;
  return SendRequest(feedback_state, r);
}

// The collector outlives the lock scope on purpose: the transport is called without lock_, so a
// slow send doesn't block the other methods. Having nothing to send counts as success and returns
// 0.
int32_t RTCPSender::SendRequest(const FeedbackState& feedback_state, const Request& request) {
  PacketCollector collector;
  {
    rtc::CritScope cs(&lock_);
    const int32_t built = BuildRequest(feedback_state, request, &collector);
    if (built <= 0) return built;
  }
  if (!SendAll(transport_, collector.packets)) {
    LOG_LIMITED(LS_WARNING, "Failed to send RTCP");
    return -1;
  }
  return 0;
}

int32_t RTCPSender::BuildRequest(const FeedbackState& feedback_state, const Request& request,
                                 rtcp::RtcpPacket::PacketReadyCallback* collector) {
  if (method_ == kRtcpOff) {
    LOG(LS_WARNING) << "Can't send RTCP while it is off";
    return -1;
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  uint32_t ntp_secs, ntp_frac;
  clock_->CurrentNtp(ntp_secs, ntp_frac);

  // In the modes other than compound, a report is added only if one of these three types was asked
  // for.
  bool want_report = request.types.count(kRtcpReport) || request.types.count(kRtcpSr) ||
                     request.types.count(kRtcpRr);
  // A compound packet always starts with a report (RFC 3550 section 6.1).
  if (method_ == kRtcpCompound) want_report = true;

  // The packets are declared here, outside the branches that fill them, because the compound gets
  // their addresses and they must live until the build at the end.
  rtcp::CompoundPacket compound;
  rtcp::SenderReport sr;
  rtcp::ReceiverReport rr;
  rtcp::Sdes sdes;
  rtcp::Remb remb;
  rtcp::Pli pli;
  rtcp::Fir fir;
  rtcp::Nack nack;
  std::vector<rtcp::Nack> stream_nacks;
  rtcp::Nack layer_nack;
  rtcp::Bye bye;

  if (want_report) {
    std::vector<rtcp::ReportBlock> blocks;
    if (receive_statistics_) blocks = receive_statistics_->RtcpReportBlocks(rtcp::kMaxNumberOfReportBlocks);
    const uint32_t now_compact = CompactNtp(ntp_secs, ntp_frac);
    for (rtcp::ReportBlock& block : blocks) {
      auto own = feedback_state.sender_reports.find(block.source_ssrc());
      // Prefers the sender report of the very source that the block describes. Failing that, the
      // last report received from anyone is used, and if there was none the block keeps the
      // provider's values.
      if (own != feedback_state.sender_reports.end()) {
        block.SetLastSr(own->second.first);
        // Both times are compact NTP, so the difference is already in 1/65536 second: half a
        // second gives 32768. Unsigned arithmetic keeps it right when the compact time wraps.
        block.SetDelayLastSr(now_compact - own->second.second);
      } else if (feedback_state.last_rr_ntp_secs != 0 || feedback_state.last_rr_ntp_frac != 0) {
        block.SetLastSr(feedback_state.remote_sr);
        block.SetDelayLastSr(now_compact -
                             CompactNtp(feedback_state.last_rr_ntp_secs, feedback_state.last_rr_ntp_frac));
      }
    }
    if (sending_) {
      sr.SetSenderSsrc(ssrc_);
      sr.SetNtp(ntp_secs, ntp_frac);
      const int64_t since_capture =
          last_frame_capture_time_ms_ >= 0 ? now_ms - last_frame_capture_time_ms_ : 0;
      // The RTP time must match the NTP time taken above, so the last frame's time stamp is
      // carried forward by the time elapsed since its capture: at 8000 Hz, 20 ms add 160 ticks.
      // Before the first frame the plain offset is used.
      const uint32_t rtp_now =
          (last_frame_capture_time_ms_ >= 0 ? last_rtp_timestamp_ : timestamp_offset_) +
          static_cast<uint32_t>(since_capture * rtp_clock_rate_hz_ / 1000);
      sr.SetRtpTimestamp(rtp_now);
      sr.SetPacketCount(feedback_state.packets_sent);
      sr.SetOctetCount(static_cast<uint32_t>(feedback_state.media_bytes_sent));
      for (const rtcp::ReportBlock& block : blocks) sr.AddReportBlock(block);
      compound.Append(&sr);
    } else {
      rr.SetSenderSsrc(ssrc_);
      for (const rtcp::ReportBlock& block : blocks) rr.AddReportBlock(block);
      compound.Append(&rr);
    }
    // Without a CNAME the report goes out with no source description.
    if (!cname_.empty()) {
      sdes.AddCName(ssrc_, cname_);
      compound.Append(&sdes);
    }
    if (remb_enabled_ && remb_bitrate_ > 0) {
      remb.SetSenderSsrc(ssrc_);
      remb.SetBitrateBps(remb_bitrate_);
      remb.SetSsrcs(remb_ssrcs_);
      compound.Append(&remb);
    }
  }
  // The set iterates in the order of the enum values, so the order in which the caller named the
  // types has no effect on the packet.
  for (RTCPPacketType type : request.types) {
    switch (type) {
      case kRtcpRemb:
        // With a report in the packet, the block above has already dealt with REMB, and a second
        // append would repeat it.
        if (!want_report && remb_bitrate_ > 0) {
          remb.SetSenderSsrc(ssrc_);
          remb.SetBitrateBps(remb_bitrate_);
          remb.SetSsrcs(remb_ssrcs_);
          compound.Append(&remb);
        }
        break;
      case kRtcpPli:
        pli.SetSenderSsrc(ssrc_);
        pli.SetMediaSsrc(remote_ssrc_);
        compound.Append(&pli);
        ++packet_type_counter_.pli_packets;
        break;
      case kRtcpFir:
        fir.SetSenderSsrc(ssrc_);
        // Incremented for each request, so the receiver can tell a new one from a repeat. The
        // first carries 1, and after 255 the 8-bit counter goes on with 0.
        fir.AddRequestTo(remote_ssrc_, ++sequence_number_fir_);
        compound.Append(&fir);
        ++packet_type_counter_.fir_packets;
        break;
      case kRtcpNack:
        // The per-stream lists take precedence; the single list is read only when there are none.
        if (!request.nack_lists.empty()) {
          stream_nacks.reserve(request.nack_lists.size());
          for (const auto& kv : request.nack_lists) {
            // A stream with nothing missing gets no packet, and if all lists are empty the
            // counters don't change either.
            if (kv.second.empty()) continue;
            stream_nacks.emplace_back();
            stream_nacks.back().SetSenderSsrc(ssrc_);
            stream_nacks.back().SetMediaSsrc(kv.first);
            stream_nacks.back().SetPacketIds(kv.second);
            packet_type_counter_.nack_requests += static_cast<uint32_t>(kv.second.size());
          }
          // Appended only once the vector is complete, so no later growth can move a packet whose
          // address was handed out.
          for (rtcp::Nack& n : stream_nacks) compound.Append(&n);
          // Counts one per request, however many streams it covers; the single numbers were added
          // up in the loop.
          if (!stream_nacks.empty()) ++packet_type_counter_.nack_packets;
        } else if (!request.nacks.empty()) {
          nack.SetSenderSsrc(ssrc_);
          nack.SetMediaSsrc(remote_ssrc_);
          nack.SetPacketIds(request.nacks);
          compound.Append(&nack);
          ++packet_type_counter_.nack_packets;
          packet_type_counter_.nack_requests += static_cast<uint32_t>(request.nacks.size());
          for (uint16_t seq : request.nacks) {
            // A number counts as unique only if it is newer than the highest one requested so far.
            // After 10, 12, 11 the count is 2, since 11 is older than 12. The flag lets the very
            // first number count, whatever its value.
            if (!any_nack_requested_ || IsNewerSequence(seq, max_nack_requested_)) {
              ++packet_type_counter_.unique_nack_requests;
              max_nack_requested_ = seq;
              any_nack_requested_ = true;
            }
          }
        }
        break;
      case kRtcpLayerNack: {
        std::vector<LayerNackItem> items = BuildLayerNackItems(request.layer_request);
        // Nothing to request: no packet and no change to the counters.
        if (items.empty()) break;
        layer_nack.SetSenderSsrc(ssrc_);
        layer_nack.SetMediaSsrc(request.layer_media_ssrc);
        layer_nack.SetLayerItems(items);
        compound.Append(&layer_nack);
        ++packet_type_counter_.nack_packets;
        for (const auto& layer : request.layer_request) {
          packet_type_counter_.nack_requests += static_cast<uint32_t>(layer.second.size());
        }
        break;
      }
      case kRtcpBye:
        bye.SetSenderSsrc(ssrc_);
        compound.Append(&bye);
        break;
      // The report types end up here; they were handled before the loop.
      default:
        break;
    }
  }
  // Reached empty only without a report, for instance by a NACK request with no numbers. The
  // return comes before the counters are passed on and the timer is moved.
  if (compound.BlockLength() == 0) return 0;
  if (packet_type_counter_.first_packet_time_ms == -1) packet_type_counter_.first_packet_time_ms = now_ms;
  // Any packet that carries a report restarts the interval, also one that was sent early because
  // of feedback. This happens before the build, so a failed build or send is not retried until the
  // next due time.
  if (want_report) ScheduleNextReport(now_ms);

  std::vector<uint8_t> buffer(max_packet_size_);
  const bool built = compound.BuildExternalBuffer(buffer.data(), buffer.size(), collector);
  NotifyCounters();
  if (!built) {
    LOG(LS_WARNING) << "Failed to build RTCP";
    return -1;
  }
  return 1;
}

// Called from BuildRequest with lock_ held, so the observer runs under the lock and should return
// quickly.
void RTCPSender::NotifyCounters() {
  if (packet_type_counter_observer_) {
    packet_type_counter_observer_->RtcpPacketTypesCounterUpdated(ssrc_, packet_type_counter_);
  }
}

bool RTCPSender::REMB() const {
  rtc::CritScope cs(&lock_);
  return remb_enabled_;
}

void RTCPSender::SetREMBStatus(bool enable) {
  rtc::CritScope cs(&lock_);
  remb_enabled_ = enable;
}

// A bitrate of 0 keeps REMB out of the packets even while it is enabled. With REMB disabled the
// data is only stored and the schedule stays.
void RTCPSender::SetREMBData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs) {
  rtc::CritScope cs(&lock_);
  remb_bitrate_ = bitrate;
  remb_ssrcs_ = ssrcs;
  // Send the new estimate with the next process run.
  if (remb_enabled_) next_time_to_send_rtcp_ = clock_->TimeInMilliseconds();
}

bool RTCPSender::SendFeedbackPacket(const rtcp::TransportFeedback& packet) {
  size_t max_packet_size;
  {
    rtc::CritScope cs(&lock_);
    if (method_ == kRtcpOff) return false;
    max_packet_size = max_packet_size_;
  }
  // Large enough for the whole packet even if it exceeds the configured maximum, so it isn't
  // refused for lack of room.
  std::vector<uint8_t> buffer(std::max(max_packet_size, packet.BlockLength()));
  PacketCollector collector;
  if (!packet.BuildExternalBuffer(buffer.data(), buffer.size(), &collector)) return false;
  // lock_ was needed only to read the mode and the size; the build and the send run without it.
  // These packets don't touch the counters or the report timer.
  return SendAll(transport_, collector.packets);
}

RtcpPacketTypeCounter RTCPSender::PacketTypeCounter() const {
  // Returns a copy taken under the lock, so its fields belong together.
  rtc::CritScope cs(&lock_);
  return packet_type_counter_;
}

}  // namespace webrtc
