/*
 * Turns a received RTCP datagram into stored receiver state and a PacketInformation for the
 * caller. IncomingRtcpPacket walks the packets under lock_ and sends each recognised type to its
 * handler, which parses the body, updates the maps and counters and sets flags in the
 * PacketInformation. The caller then passes that structure to TriggerCallbacks, which raises the
 * observer calls from it. The getters take the same lock and copy out what earlier packets left
 * behind.
 */
#include "platform/rtp/rtcp_receiver.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtcp_feedback.h"
#include "platform/rtp/rtcp_packet.h"
#include "platform/rtp/rtcp_report.h"
#include "platform/rtp/rtcp_sender.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace {

// Compares modulo 65536, so order survives wraparound: 2 is newer than 65534 (difference 4), while
// 65534 against 2 gives 65532 and is not. At a distance of exactly 0x8000 neither number counts as
// newer.
bool IsNewerSeq(uint16_t a, uint16_t b) {
  const uint16_t diff = static_cast<uint16_t>(a - b);
  return diff != 0 && diff < 0x8000;
}

// Compact NTP interval (1/65536 s) in ms.
int64_t CompactNtpIntervalToMs(uint32_t interval) {
  // Adding 0x8000 rounds to the nearest millisecond: 33 units give 1 ms, 32 give 0. The product is
  // 64 bits wide because a 32-bit one would overflow for intervals beyond about 65 s.
  return (static_cast<int64_t>(interval) * 1000 + 0x8000) >> 16;
}

}  // namespace

// Defined here because the header only forward-declares TransportFeedback, and destroying the
// unique_ptr needs the complete type.
RTCPReceiver::PacketInformation::PacketInformation() = default;
RTCPReceiver::PacketInformation::~PacketInformation() = default;

// The pointers are kept, not owned, so their targets must outlive the receiver. Observers may be
// null and are tested before use; the clock is used without a test.
RTCPReceiver::RTCPReceiver(const Clock* clock, bool receiver_only,
                           RtcpPacketTypeCounterObserver* packet_type_counter_observer,
                           RtcpBandwidthObserver* rtcp_bandwidth_observer,
                           RtcpIntraFrameObserver* rtcp_intra_frame_observer,
                           TransportFeedbackObserver* transport_feedback_observer)
    : clock_(clock),
      receiver_only_(receiver_only),
      packet_type_counter_observer_(packet_type_counter_observer),
      rtcp_bandwidth_observer_(rtcp_bandwidth_observer),
      rtcp_intra_frame_observer_(rtcp_intra_frame_observer),
      transport_feedback_observer_(transport_feedback_observer) {}

// The lock is held for a whole datagram, so its packets are all matched against one SSRC; a change
// takes effect from the next one.
void RTCPReceiver::SetSsrc(uint32_t main_ssrc) {
  rtc::CritScope cs(&lock_);
  main_ssrc_ = main_ssrc;
}

void RTCPReceiver::SetRemoteSSRC(uint32_t ssrc) {
  rtc::CritScope cs(&lock_);
  // The stored report belongs to the old sender, so NTP() fails until the new one sends an SR.
  // Setting the same SSRC again keeps it.
  if (ssrc != remote_ssrc_) has_remote_sr_ = false;
  remote_ssrc_ = ssrc;
}

uint32_t RTCPReceiver::RemoteSSRC() const {
  rtc::CritScope cs(&lock_);
  return remote_ssrc_;
}

bool RTCPReceiver::IncomingRtcpPacket(const uint8_t* packet, size_t length,
                                      PacketInformation* info) {
  if (length == 0) return false;
  // Held for the whole walk; the handlers rely on it and do not lock themselves.
  rtc::CritScope cs(&lock_);
  rtcp::CommonHeader header;
  const uint8_t* p = packet;
  const uint8_t* end = packet + length;
  bool any = false;
  while (p < end) {
    if (!header.Parse(p, static_cast<size_t>(end - p))) {
      // Only a bad first header fails the call. After a good packet the results so far are kept,
      // but the walk ends, since without a valid length the start of the next packet is unknown.
      if (!any) {
        LOG_LIMITED(LS_WARNING, "Incoming RTCP packet of " << length << " bytes dropped");
        return false;
      }
      ++num_skipped_packets_;
      break;
    }
    any = true;
    switch (header.type()) {
      case rtcp::kPacketTypeSr:
        HandleSenderReport(header, info);
        break;
      case rtcp::kPacketTypeRr:
        HandleReceiverReport(header, info);
        break;
      case rtcp::kPacketTypeSdes:
        HandleSdes(header);
        break;
      case rtcp::kPacketTypeBye:
        HandleBye(header);
        break;
      case rtcp::kPacketTypeRtpfb:
        if (header.fmt() == rtcp::Nack::kFeedbackMessageType ||
            header.fmt() == rtcp::Nack::kLayerFeedbackMessageType) {
          HandleNack(header, info);
        } else if (header.fmt() == rtcp::TransportFeedback::kFeedbackMessageType) {
          HandleTransportFeedback(header, info);
        } else {
          ++num_skipped_packets_;
        }
        break;
      case rtcp::kPacketTypePsfb:
        if (header.fmt() == rtcp::Pli::kFeedbackMessageType) {
          HandlePli(header, info);
        } else if (header.fmt() == rtcp::Fir::kFeedbackMessageType) {
          HandleFir(header, info);
        } else if (header.fmt() == rtcp::Remb::kFeedbackMessageType) {
          HandleRemb(header, info);
        } else if (header.fmt() == 2) {
          HandleSli(header, info);
        } else if (header.fmt() == 3) {
          HandleRpsi(header, info);
        } else {
          ++num_skipped_packets_;
        }
        break;
      default:
        ++num_skipped_packets_;
        break;
    }
    // The step comes from the common header, so a body that its handler refused does not stop the
    // walk. It covers at least the 4 header bytes, so the loop ends.
    p = header.NextPacket();
  }
  // Reported once per accepted datagram, even if no counter changed.
  if (packet_type_counter_observer_) {
    packet_type_counter_observer_->RtcpPacketTypesCounterUpdated(main_ssrc_, packet_type_counter_);
  }
  return true;
}

void RTCPReceiver::HandleSenderReport(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::SenderReport sr;
  if (!sr.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  const uint32_t sender = sr.sender_ssrc();
  info->remote_ssrc = sender;
  {
    uint32_t arrival_secs = 0, arrival_frac = 0;
    clock_->CurrentNtp(arrival_secs, arrival_frac);
    // Caps the map at kMaxSenderReports. A known sender replaces its own entry, so eviction is
    // needed only for a new one.
    if (sender_reports_.size() >= kMaxSenderReports && sender_reports_.count(sender) == 0) {
      // Forget the sender heard from longest ago.
      auto oldest = sender_reports_.begin();
      // The signed difference keeps the order when compact time wraps: an arrival at 0xFFFFFFF0
      // minus one at 0x00000010 is -32, so the first is older.
      for (auto it = sender_reports_.begin(); it != sender_reports_.end(); ++it)
        if (static_cast<int32_t>(it->second.arrival_compact - oldest->second.arrival_compact) < 0) oldest = it;
      sender_reports_.erase(oldest);
    }
    LastSenderReport& last = sender_reports_[sender];
    last.ntp_compact = CompactNtp(sr.ntp_seconds(), sr.ntp_fraction());
    last.arrival_compact = CompactNtp(arrival_secs, arrival_frac);
  }
  // The map above holds shortened times for many senders; the full NTP and RTP times are kept for
  // the configured remote sender alone, for NTP().
  if (remote_ssrc_ == sender) {
    has_remote_sr_ = true;
    remote_sr_ntp_secs_ = sr.ntp_seconds();
    remote_sr_ntp_frac_ = sr.ntp_fraction();
    remote_sr_rtp_timestamp_ = sr.rtp_timestamp();
    clock_->CurrentNtp(remote_sr_arrival_secs_, remote_sr_arrival_frac_);
    info->packet_type_flags |= kRtcpSr;
  } else {
    // Reports of other sources still carry report blocks.
    info->packet_type_flags |= kRtcpRr;
  }
  last_received_report_ms_ = clock_->TimeInMilliseconds();
  HandleReportBlocks(sender, sr.report_blocks(), info);
}

void RTCPReceiver::HandleReceiverReport(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::ReceiverReport rr;
  if (!rr.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  info->remote_ssrc = rr.sender_ssrc();
  info->packet_type_flags |= kRtcpRr;
  last_received_report_ms_ = clock_->TimeInMilliseconds();
  HandleReportBlocks(rr.sender_ssrc(), rr.report_blocks(), info);
}

void RTCPReceiver::HandleReportBlocks(uint32_t sender_ssrc,
                                      const std::vector<rtcp::ReportBlock>& blocks,
                                      PacketInformation* info) {
  // One arrival time serves all blocks of the report, so time spent in the loop does not enter the
  // RTT.
  uint32_t now_secs, now_frac;
  clock_->CurrentNtp(now_secs, now_frac);
  const uint32_t now_compact = CompactNtp(now_secs, now_frac);
  for (const rtcp::ReportBlock& block : blocks) {
    // Only blocks about the local streams concern this module.
    if (block.source_ssrc() != main_ssrc_) continue;
    RTCPReportBlock report;
    report.remoteSSRC = sender_ssrc;
    report.sourceSSRC = block.source_ssrc();
    report.fractionLost = block.fraction_lost();
    report.cumulativeLost = block.cumulative_lost();
    report.extendedHighSeqNum = block.extended_high_seq_num();
    report.jitter = block.jitter();
    report.lastSR = block.last_sr();
    report.delaySinceLastSR = block.delay_since_last_sr();
    // The map keeps the latest block per sender and source, while the list in info collects the
    // blocks of the whole datagram.
    received_report_blocks_[sender_ssrc][block.source_ssrc()] = report;
    info->report_blocks.push_back(report);
    // An LSR of 0 means the reporter has not received an SR yet, so there is nothing to measure;
    // the block itself has already been stored.
    if (block.last_sr() == 0) continue;
    // RFC 3550 section 6.4.1: RTT = A - LSR - DLSR.
    const uint32_t rtt_compact = now_compact - block.delay_since_last_sr() - block.last_sr();
    // Units are 1/65536 s. Now 0x00050000, DLSR 0x00010000 and LSR 0x0003C000 leave 0x4000, which
    // is 250 ms. Clock error can make the result zero or negative; read as signed, it becomes 1 ms
    // instead of a huge interval.
    int64_t rtt_ms = static_cast<int32_t>(rtt_compact) <= 0 ? 1 : CompactNtpIntervalToMs(rtt_compact);
    // Intervals that round down to 0 are raised as well, so an rtt_ms of 0 in info means that
    // nothing was measured.
    if (rtt_ms <= 0) rtt_ms = 1;
    RttStats& stats = rtts_[sender_ssrc];
    stats.last_ms = rtt_ms;
    // min_ms starts at 0 and would stay there without the count test. max_ms needs no such test
    // because samples are at least 1.
    stats.min_ms = stats.count == 0 ? rtt_ms : std::min(stats.min_ms, rtt_ms);
    stats.max_ms = std::max(stats.max_ms, rtt_ms);
    stats.sum_ms += rtt_ms;
    ++stats.count;
    stats.avg_ms = stats.sum_ms / stats.count;
    // With several measurable blocks in a datagram, the last one wins.
    info->rtt_ms = rtt_ms;
  }
}

void RTCPReceiver::HandleSdes(const rtcp::CommonHeader& header) {
  rtcp::Sdes sdes;
  if (!sdes.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  // A later chunk for the same SSRC replaces the earlier name.
  for (const rtcp::Sdes::Chunk& chunk : sdes.chunks()) cnames_[chunk.ssrc] = chunk.cname;
}

void RTCPReceiver::HandleBye(const rtcp::CommonHeader& header) {
  rtcp::Bye bye;
  if (!bye.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  // If the SSRC appears again, its RTT statistics start afresh and its first FIR is accepted
  // whatever its sequence number.
  received_report_blocks_.erase(bye.sender_ssrc());
  sender_reports_.erase(bye.sender_ssrc());
  rtts_.erase(bye.sender_ssrc());
  cnames_.erase(bye.sender_ssrc());
  last_fir_sequence_.erase(bye.sender_ssrc());
}

void RTCPReceiver::HandleNack(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Nack nack;
  if (!nack.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  // A well-formed NACK for another stream is ignored without counting as skipped.
  if (receiver_only_ || nack.media_ssrc() != main_ssrc_) return;
  if (packet_type_counter_.first_packet_time_ms == -1) {
    packet_type_counter_.first_packet_time_ms = clock_->TimeInMilliseconds();
  }
  if (nack.is_layered()) {
    std::vector<LayerNackPair> pairs = ExpandLayerNackItems(nack.layer_items());
    if (pairs.empty()) return;
    LOG(LS_VERBOSE) << "Incoming NACK layer length: " << pairs.size();
    ++packet_type_counter_.nack_packets;
    packet_type_counter_.nack_requests += static_cast<uint32_t>(pairs.size());
    // Each pair.first has its own highest number, so a high number under one key does not hide new
    // requests under another.
    for (const LayerNackPair& pair : pairs) {
      auto it = max_layer_nack_received_.find(pair.first);
      if (it == max_layer_nack_received_.end() || IsNewerSeq(pair.second, it->second)) {
        ++packet_type_counter_.unique_nack_requests;
        max_layer_nack_received_[pair.first] = pair.second;
      }
    }
    info->layer_nacks.insert(info->layer_nacks.end(), pairs.begin(), pairs.end());
    info->packet_type_flags |= kRtcpLayerNack;
    return;
  }
  const std::vector<uint16_t>& ids = nack.packet_ids();
  if (ids.empty()) return;
  ++packet_type_counter_.nack_packets;
  packet_type_counter_.nack_requests += static_cast<uint32_t>(ids.size());
  // A request is unique if it is newer than the highest seen so far. For 10, 12, 11 and a repeated
  // 12, nack_requests grows by 4 but unique_nack_requests by 2.
  for (uint16_t seq : ids) {
    // The flag is needed because 0 is a valid sequence number: a first NACK for 40000 compared
    // with the initial 0 would not look newer.
    if (!any_nack_received_ || IsNewerSeq(seq, max_nack_received_)) {
      ++packet_type_counter_.unique_nack_requests;
      max_nack_received_ = seq;
      any_nack_received_ = true;
    }
  }
  // Repeated numbers are passed on too; the uniqueness test affects only the counters.
  info->nack_sequence_numbers.insert(info->nack_sequence_numbers.end(), ids.begin(), ids.end());
  info->packet_type_flags |= kRtcpNack;
}

void RTCPReceiver::HandleTransportFeedback(const rtcp::CommonHeader& header,
                                           PacketInformation* info) {
  std::unique_ptr<rtcp::TransportFeedback> feedback(new rtcp::TransportFeedback());
  if (!feedback->Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  // info takes ownership; a second feedback packet in the same datagram replaces the first. No
  // media SSRC is compared here.
  info->transport_feedback = std::move(feedback);
  info->packet_type_flags |= kRtcpTransportFeedback;
}

void RTCPReceiver::HandlePli(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Pli pli;
  if (!pli.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  if (pli.media_ssrc() != main_ssrc_) return;
  ++packet_type_counter_.pli_packets;
  info->packet_type_flags |= kRtcpPli;
}

void RTCPReceiver::HandleFir(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Fir fir;
  if (!fir.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  for (const rtcp::Fir::Request& request : fir.requests()) {
    if (request.ssrc != main_ssrc_) continue;
    ++packet_type_counter_.fir_packets;
    // RFC 5104 section 4.3.1.2: a repeated sequence number is the same request.
    auto it = last_fir_sequence_.find(fir.sender_ssrc());
    // Keyed by the FIR's sender. A repeat still raises fir_packets but sets no flag, so it asks
    // for no further intra frame. Only equality is tested: after 7, another 7 is dropped, while 8
    // or 6 is a new request.
    if (it != last_fir_sequence_.end() && it->second == request.seq_nr) continue;
    last_fir_sequence_[fir.sender_ssrc()] = request.seq_nr;
    info->packet_type_flags |= kRtcpFir;
  }
}

void RTCPReceiver::HandleRemb(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Remb remb;
  if (!remb.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  info->packet_type_flags |= kRtcpRemb;
  // Clamped because a plain cast would wrap: 5,000,000,000 bps would become 705,032,704 instead of
  // the 32-bit maximum.
  info->receiver_estimated_max_bitrate_bps =
      static_cast<uint32_t>(std::min<uint64_t>(remb.bitrate_bps(), UINT32_MAX));
}

namespace {

// Feedback payloads start with the sender SSRC in bytes 0 to 3, then the media SSRC in network
// byte order. The caller must have checked for at least 8 bytes.
uint32_t mediaSsrcOf(const uint8_t* payload) {
  return (uint32_t(payload[4]) << 24) | (uint32_t(payload[5]) << 16) | (uint32_t(payload[6]) << 8) |
         payload[7];
}

}  // namespace

void RTCPReceiver::HandleSli(const rtcp::CommonHeader& header, PacketInformation* info) {
  const uint8_t* p = header.payload();
  const size_t size = header.payload_size_bytes();
  // Two SSRCs take 8 bytes and each loss entry 4, so 12 and 16 pass, while 8 (no entry) and 14 (a
  // partial entry) are refused.
  if (size < 12 || (size - 8) % 4 != 0) {
    ++num_skipped_packets_;
    return;
  }
  if (mediaSsrcOf(p) != main_ssrc_) return;
  info->packet_type_flags |= kRtcpSli;
  info->sli_picture_id = p[size - 1] & 0x3F;  // the last entry's 6-bit picture id
}

void RTCPReceiver::HandleRpsi(const rtcp::CommonHeader& header, PacketInformation* info) {
  const uint8_t* p = header.payload();
  const size_t size = header.payload_size_bytes();
  if (size < 12 || (size - 8) % 4 != 0) {
    ++num_skipped_packets_;
    return;
  }
  const uint8_t* fci = p + 8;
  const size_t fciSize = size - 8;
  const size_t paddingBits = fci[0];
  // Padding must be whole bytes and leave at least one byte of bit string after the two leading
  // bytes. With an fciSize of 8, 40 padding bits pass (5 + 2 < 8) and 48 do not.
  if (paddingBits % 8 != 0 || paddingBits / 8 + 2 >= fciSize) {
    ++num_skipped_packets_;
    return;
  }
  if (mediaSsrcOf(p) != main_ssrc_) return;
  // The native bit string: the picture id in groups of 7 bits, most significant first.
  uint64_t id = 0;
  // The top bit of each byte is dropped: 0x81 0x05 gives (1 << 7) | 5 = 133. Stopping after 9
  // bytes limits the id to 63 bits, which fits the uint64_t; further bytes are ignored.
  for (size_t i = 2; i < fciSize - paddingBits / 8 && i < 2 + 9; ++i) id = (id << 7) | (fci[i] & 0x7F);
  info->packet_type_flags |= kRtcpRpsi;
  info->rpsi_picture_id = id;
}

// Meant to run after IncomingRtcpPacket has returned. The lock covers only the copy of main_ssrc_,
// so these observers run without it and do not block the receiver's other users.
void RTCPReceiver::TriggerCallbacks(const PacketInformation& info) {
  uint32_t main_ssrc;
  {
    rtc::CritScope cs(&lock_);
    main_ssrc = main_ssrc_;
  }
  // PLI and FIR share one call, so a datagram carrying both requests a single intra frame.
  if (rtcp_intra_frame_observer_ && (info.packet_type_flags & (kRtcpPli | kRtcpFir))) {
    rtcp_intra_frame_observer_->OnReceivedIntraFrameRequest(main_ssrc);
  }
  if (rtcp_intra_frame_observer_ && (info.packet_type_flags & kRtcpSli))
    rtcp_intra_frame_observer_->OnReceivedSLI(main_ssrc, info.sli_picture_id);
  if (rtcp_intra_frame_observer_ && (info.packet_type_flags & kRtcpRpsi))
    rtcp_intra_frame_observer_->OnReceivedRPSI(main_ssrc, info.rpsi_picture_id);
  if (rtcp_bandwidth_observer_) {
    if (info.packet_type_flags & kRtcpRemb) {
      rtcp_bandwidth_observer_->OnReceivedEstimatedBitrate(info.receiver_estimated_max_bitrate_bps);
    }
    // The flags alone are not enough: a report with no block about the local stream leaves the
    // list empty and raises no call.
    if ((info.packet_type_flags & (kRtcpSr | kRtcpRr)) && !info.report_blocks.empty()) {
      rtcp_bandwidth_observer_->OnReceivedRtcpReceiverReport(info.report_blocks, info.rtt_ms,
                                                             clock_->TimeInMilliseconds());
    }
  }
  // Passed by reference while info keeps ownership, so the object lives no longer than info.
  if (transport_feedback_observer_ && info.transport_feedback) {
    transport_feedback_observer_->OnTransportFeedback(*info.transport_feedback);
  }
}

// Returns a copy, so the caller can iterate while new reports arrive.
std::map<uint32_t, RTCPReceiver::LastSenderReport> RTCPReceiver::LastSenderReports() const {
  rtc::CritScope cs(&lock_);
  return sender_reports_;
}

int32_t RTCPReceiver::RTT(uint32_t remote_ssrc, int64_t* last_rtt_ms, int64_t* avg_rtt_ms,
                          int64_t* min_rtt_ms, int64_t* max_rtt_ms) const {
  rtc::CritScope cs(&lock_);
  auto it = rtts_.find(remote_ssrc);
  // Without a measurement the outputs stay untouched; otherwise null outputs are skipped.
  if (it == rtts_.end()) return -1;
  if (last_rtt_ms) *last_rtt_ms = it->second.last_ms;
  if (avg_rtt_ms) *avg_rtt_ms = it->second.avg_ms;
  if (min_rtt_ms) *min_rtt_ms = it->second.min_ms;
  if (max_rtt_ms) *max_rtt_ms = it->second.max_ms;
  return 0;
}

bool RTCPReceiver::NTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                       uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                       uint32_t* rtcp_timestamp) const {
  rtc::CritScope cs(&lock_);
  // On false nothing is written, so callers must check the result before using the values.
  if (!has_remote_sr_) return false;
  if (received_ntp_secs) *received_ntp_secs = remote_sr_ntp_secs_;
  if (received_ntp_frac) *received_ntp_frac = remote_sr_ntp_frac_;
  if (rtcp_arrival_time_secs) *rtcp_arrival_time_secs = remote_sr_arrival_secs_;
  if (rtcp_arrival_time_frac) *rtcp_arrival_time_frac = remote_sr_arrival_frac_;
  if (rtcp_timestamp) *rtcp_timestamp = remote_sr_rtp_timestamp_;
  return true;
}

int32_t RTCPReceiver::StatisticsReceived(std::vector<RTCPReportBlock>* receive_blocks) const {
  rtc::CritScope cs(&lock_);
  // Earlier contents are dropped. Blocks come out ordered by report sender, then by source SSRC,
  // and the result is 0 even when there are none.
  receive_blocks->clear();
  for (const auto& sender : received_report_blocks_) {
    for (const auto& block : sender.second) receive_blocks->push_back(block.second);
  }
  return 0;
}

int32_t RTCPReceiver::CNAME(uint32_t remote_ssrc, std::string* cname) const {
  rtc::CritScope cs(&lock_);
  auto it = cnames_.find(remote_ssrc);
  // No name is known before an SDES chunk for this SSRC arrives, or after its BYE; cname is then
  // left as it was.
  if (it == cnames_.end()) return -1;
  *cname = it->second;
  return 0;
}

RtcpPacketTypeCounter RTCPReceiver::PacketTypeCounter() const {
  rtc::CritScope cs(&lock_);
  return packet_type_counter_;
}

}  // namespace webrtc
