/*
 * Joins one RTP sender, one RTCP sender and one RTCP receiver behind the module interface,
 * forwarding calls to the part that holds the state. Work that needs several parts is done here:
 * keeping SSRC and timestamp offset in step, routing received NACKs to the RTP history, and
 * collecting the counters and remote report times that go with outgoing RTCP. Media enters through
 * SendOutgoingData, and paced packets come back through TimeToSendPacket. A process thread asks
 * TimeUntilNextProcess for a delay and then runs Process; setters that can bring a deadline
 * forward wake it. lock_ covers the RTT timer and the key frame request method.
 */
#include "platform/rtp/rtp_rtcp_impl.h"

#include <algorithm>

#include "platform/media/video_codec.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/process_thread.h"

namespace webrtc {
namespace {

// An IPv4 header without options takes 20 bytes and a UDP header 8, so the largest accepted unit
// of 1500 leaves 1472 bytes for an RTP or RTCP packet.
constexpr uint16_t kIpUdpOverhead = 28;

const Clock* ClockOf(const RtpRtcp::Configuration& config) {
  return config.clock ? config.clock : Clock::GetRealTimeClock();
}

}  // namespace

// The caller owns the returned module and may delete it through the interface pointer, whose
// destructor is virtual.
RtpRtcp* RtpRtcp::CreateRtpRtcp(const Configuration& configuration) {
  return new ModuleRtpRtcpImpl(configuration);
}

// Members initialise in the order the class declares them, so clock_ must stay declared ahead of
// the senders, the receiver and last_rtt_process_time_, which use it here. The RTT timer starts at
// construction, which puts the first RTT update one full interval later. The transport feedback
// observer goes to both the RTP sender and the RTCP receiver.
ModuleRtpRtcpImpl::ModuleRtpRtcpImpl(const Configuration& configuration)
    : audio_(configuration.audio),
      clock_(ClockOf(configuration)),
      rtt_stats_(configuration.rtt_stats),
      rtp_sender_(configuration.audio, clock_, configuration.outgoing_transport,
                  configuration.audio_messages, configuration.paced_sender,
                  configuration.transport_sequence_number_allocator,
                  configuration.transport_feedback_callback, configuration.send_bitrate_observer,
                  configuration.send_frame_count_observer,
                  configuration.send_side_delay_observer,
                  configuration.always_layered_history),
      rtcp_sender_(configuration.audio, clock_, configuration.receive_statistics,
                   configuration.rtcp_packet_type_counter_observer,
                   configuration.outgoing_transport),
      rtcp_receiver_(clock_, configuration.receiver_only,
                     configuration.rtcp_packet_type_counter_observer,
                     configuration.bandwidth_callback, configuration.intra_frame_callback,
                     configuration.transport_feedback_callback),
      last_rtt_process_time_(clock_->TimeInMilliseconds()) {
  UpdateSsrcs();
}

ModuleRtpRtcpImpl::~ModuleRtpRtcpImpl() = default;

// The RTP sender's SSRC is the authority and the RTCP parts hold copies. Run this after anything
// that may change it; otherwise reports would name a different SSRC than the media.
void ModuleRtpRtcpImpl::UpdateSsrcs() {
  const uint32_t ssrc = rtp_sender_.SSRC();
  rtcp_sender_.SetSSRC(ssrc);
  rtcp_receiver_.SetSsrc(ssrc);
}

// ---- process

int64_t ModuleRtpRtcpImpl::TimeUntilNextProcess() {
  // Works with absolute clock times and turns the earliest into a delay at the end. With the clock
  // at 10000, bitrate work due at 10040, RTT at 10900 and a report at 10015, the result is 15.
  int64_t due = rtp_sender_.NextBitrateProcessTimeMs();
  {
    rtc::CritScope cs(&lock_);
    due = std::min(due, last_rtt_process_time_ + kRttUpdateIntervalMs);
  }
  // With RTCP off the report time is left out, so a report time already past cannot hold the delay
  // at 0.
  if (rtcp_sender_.Status() != kRtcpOff) due = std::min(due, rtcp_sender_.TimeOfNextReportMs());
  // An overdue deadline gives 0 rather than a negative delay.
  return std::max<int64_t>(0, due - clock_->TimeInMilliseconds());
}

void ModuleRtpRtcpImpl::ProcessThreadAttached(ProcessThread* process_thread) { process_thread_.store(process_thread); }

// Loads the pointer once, so the null test and the call use the same value even if
// ProcessThreadAttached stores another in between. Without an attached thread this does nothing.
void ModuleRtpRtcpImpl::WakeProcessThread() {
  if (ProcessThread* thread = process_thread_.load()) thread->WakeUp(this);
}

void ModuleRtpRtcpImpl::Process() {
  const int64_t now = clock_->TimeInMilliseconds();
  bool update_rtt = false;
  {
    // The lock is released before the receiver and the RTT observer are called, so an observer
    // that calls back into the module does not meet a held lock_.
    rtc::CritScope cs(&lock_);
    if (now >= last_rtt_process_time_ + kRttUpdateIntervalMs) {
      // Restarts the interval from now instead of adding to the old time, so a late run causes one
      // update and no series of catch-up runs.
      last_rtt_process_time_ = now;
      update_rtt = true;
    }
  }
  rtp_sender_.ProcessBitrate();
  if (update_rtt) {
    std::vector<RTCPReportBlock> blocks;
    rtcp_receiver_.StatisticsReceived(&blocks);
    int64_t max_rtt = 0;
    // The largest RTT among the reporting remotes wins: 40 ms and 95 ms give 95. A block whose
    // sender has no RTT yet is skipped.
    for (const RTCPReportBlock& block : blocks) {
      int64_t rtt = 0;
      if (rtcp_receiver_.RTT(block.remoteSSRC, &rtt, nullptr, nullptr, nullptr) == 0) {
        max_rtt = std::max(max_rtt, rtt);
      }
    }
    // A maximum of 0 means no block yielded an RTT, and the observer is then not called.
    if (max_rtt > 0 && rtt_stats_) rtt_stats_->OnRttUpdate(max_rtt);
  }
  if (rtcp_sender_.TimeToSendRTCPReport()) rtcp_sender_.SendRTCP(GetFeedbackState(), kRtcpReport);
}

// Takes a fresh snapshot for an RTCP send, joining what the RTP sender has counted with what the
// RTCP receiver has heard. Until a remote sender report has arrived, the remote_sr and last_rr
// fields keep their defaults.
RTCPSender::FeedbackState ModuleRtpRtcpImpl::GetFeedbackState() {
  RTCPSender::FeedbackState state;
  StreamDataCounters rtp_stats;
  rtp_sender_.GetDataCounters(&rtp_stats);
  // The transmitted counter includes retransmissions and FEC. Its payload bytes are counted apart
  // from header and padding bytes, which matches the octet count of a sender report.
  state.packets_sent = rtp_stats.transmitted.packets;
  state.media_bytes_sent = rtp_stats.transmitted.payload_bytes;
  uint32_t total, video, fec, nack;
  rtp_sender_.BitrateSent(&total, &video, &fec, &nack);
  state.send_bitrate = total;
  uint32_t ntp_secs = 0, ntp_frac = 0, arrival_secs = 0, arrival_frac = 0, rtp_ts = 0;
  if (rtcp_receiver_.NTP(&ntp_secs, &ntp_frac, &arrival_secs, &arrival_frac, &rtp_ts)) {
    // The compact form is the middle 32 bits of the 64-bit NTP time, as in the last-SR field of a
    // report block: seconds 0x00010002 and fraction 0x80000000 give 0x00028000.
    state.remote_sr = CompactNtp(ntp_secs, ntp_frac);
    state.last_rr_ntp_secs = arrival_secs;
    state.last_rr_ntp_frac = arrival_frac;
  }
  for (const auto& kv : rtcp_receiver_.LastSenderReports())
    state.sender_reports[kv.first] = {kv.second.ntp_compact, kv.second.arrival_compact};
  return state;
}

// ---- feedback face

uint32_t ModuleRtpRtcpImpl::SSRC() const { return rtp_sender_.SSRC(); }

void ModuleRtpRtcpImpl::SetRemb(uint32_t bitrate_bps, const std::vector<uint32_t>& ssrcs) {
  rtcp_sender_.SetREMBStatus(true);
  rtcp_sender_.SetREMBData(bitrate_bps, ssrcs);
  // The thread may be sleeping on a delay computed before this change, so it is made to ask for a
  // new one.
  WakeProcessThread();
}

void ModuleRtpRtcpImpl::UnsetRemb() { rtcp_sender_.SetREMBStatus(false); }

bool ModuleRtpRtcpImpl::SendFeedbackPacket(const rtcp::TransportFeedback& packet) {
  return rtcp_sender_.SendFeedbackPacket(packet);
}

// ---- receive side

int64_t ModuleRtpRtcpImpl::NackRtt() const {
  // A value given through SetRtt takes precedence, and 0 stands for none: after SetRtt(80) this
  // returns 80, after SetRtt(0) it turns to the RTCP receiver's own measurement for the remote
  // SSRC.
  int64_t rtt = rtt_ms_.load();
  if (rtt == 0) rtcp_receiver_.RTT(rtcp_receiver_.RemoteSSRC(), &rtt, nullptr, nullptr, nullptr);
  return rtt;
}

int32_t ModuleRtpRtcpImpl::IncomingRtcpPacket(const uint8_t* incoming_packet,
                                              size_t incoming_packet_length) {
  RTCPReceiver::PacketInformation info;
  // A packet the receiver rejects ends here, before any counting, retransmission or callback.
  if (!rtcp_receiver_.IncomingRtcpPacket(incoming_packet, incoming_packet_length, &info)) return -1;
  if (!info.nack_sequence_numbers.empty()) {
    // Counts requested sequence numbers, not NACK messages, so a NACK for three packets adds 3.
    // This happens even when the history is off and nothing can be resent.
    nacked_packets_ += static_cast<uint32_t>(info.nack_sequence_numbers.size());
    if (rtp_sender_.StorePackets()) rtp_sender_.OnReceivedNACK(info.nack_sequence_numbers, NackRtt());
  }
  // Layered requests also need the history, but they do not add to nacked_packets_.
  if (!info.layer_nacks.empty() && rtp_sender_.StorePackets()) {
    rtp_sender_.OnReceivedLayerNACK(info.layer_nacks, NackRtt());
  }
  // Observers are told after the RTP sender has acted on the NACKs.
  rtcp_receiver_.TriggerCallbacks(info);
  return 0;
}

void ModuleRtpRtcpImpl::SetRemoteSSRC(uint32_t ssrc) {
  // All three parts keep the remote SSRC, so they must be set together. RemoteSSRC and the
  // fallback in NackRtt read the receiver's copy.
  rtcp_sender_.SetRemoteSSRC(ssrc);
  rtcp_receiver_.SetRemoteSSRC(ssrc);
  rtp_sender_.SetRemoteSSRC(ssrc);
}

uint32_t ModuleRtpRtcpImpl::RemoteSSRC() const { return rtcp_receiver_.RemoteSSRC(); }

// ---- identity and payloads

void ModuleRtpRtcpImpl::SetSSRC(uint32_t ssrc) {
  // The RTP sender must change first, because UpdateSsrcs reads the SSRC back from it; the other
  // order would spread the old one.
  rtp_sender_.SetSSRC(ssrc);
  UpdateSsrcs();
  WakeProcessThread();
}

void ModuleRtpRtcpImpl::SetCsrcs(const std::vector<uint32_t>& csrcs) { rtp_sender_.SetCsrcs(csrcs); }

int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const char payload_name[kRtpPayloadNameSize],
                                               int8_t payload_type, uint32_t frequency,
                                               size_t channels, uint32_t rate) {
  return rtp_sender_.RegisterPayload(payload_name, payload_type, frequency, channels, rate);
}

int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const VideoCodec& video_codec) {
  // Video has no channel count, hence 0. maxBitrate is in kbit/s and the payload table takes
  // bit/s: 1200 becomes 1200000.
  return rtp_sender_.RegisterPayload(video_codec.plName, static_cast<int8_t>(video_codec.plType),
                                     kVideoPayloadTypeFrequency, 0, video_codec.maxBitrate * 1000);
}

int32_t ModuleRtpRtcpImpl::DeRegisterSendPayload(int8_t payload_type) {
  return rtp_sender_.DeRegisterSendPayload(payload_type);
}

void ModuleRtpRtcpImpl::SetStartTimestamp(uint32_t timestamp) {
  // Sender reports need the same offset as the media packets, or their RTP times would lie on
  // another timeline.
  rtcp_sender_.SetTimestampOffset(timestamp);
  rtp_sender_.SetStartTimestamp(timestamp, true);
}

uint32_t ModuleRtpRtcpImpl::StartTimestamp() const { return rtp_sender_.StartTimestamp(); }

void ModuleRtpRtcpImpl::SetSequenceNumber(uint16_t seq) { rtp_sender_.SetSequenceNumber(seq); }

uint16_t ModuleRtpRtcpImpl::SequenceNumber() const { return rtp_sender_.SequenceNumber(); }

void ModuleRtpRtcpImpl::SetRtpState(const RtpState& rtp_state) {
  rtp_sender_.SetRtpState(rtp_state);
  // Restoring a stream also restores its offset in the RTCP sender, so reports continue on the
  // resumed timeline.
  rtcp_sender_.SetTimestampOffset(rtp_state.start_timestamp);
}

RtpState ModuleRtpRtcpImpl::GetRtpState() const { return rtp_sender_.GetRtpState(); }

int32_t ModuleRtpRtcpImpl::RegisterSendRtpHeaderExtension(RtpExtensionType type, uint8_t id) {
  return rtp_sender_.RegisterRtpHeaderExtension(type, id);
}

int32_t ModuleRtpRtcpImpl::RegisterSendRtpHeaderExtensionWithInterval(RtpExtensionType type,
                                                                      uint8_t id,
                                                                      int64_t interval_ms) {
  return rtp_sender_.RegisterRtpHeaderExtensionWithInterval(type, id, interval_ms);
}

// ---- sending

int32_t ModuleRtpRtcpImpl::SetSendingStatus(bool sending) {
  // Repeating the current status has no effect, so a second stop sends no second BYE.
  if (rtcp_sender_.Sending() == sending) return 0;
  // The RTCP sender goes first, so a BYE still carries the SSRC of the stream that is ending. A
  // failed BYE is logged and the status change goes on, with 0 returned.
  if (rtcp_sender_.SetSendingStatus(GetFeedbackState(), sending) != 0) {
    LOG(LS_WARNING) << "Failed to send RTCP BYE";
  }
  rtp_sender_.SetSendingStatus(sending);
  // Read after the RTP sender has started, so the offset is the one its packets will use.
  if (sending) rtcp_sender_.SetTimestampOffset(rtp_sender_.StartTimestamp());
  // Stopping may have drawn a new SSRC.
  UpdateSsrcs();
  return 0;
}

void ModuleRtpRtcpImpl::SetSendingMediaStatus(bool sending) { rtp_sender_.SetSendingMediaStatus(sending); }

bool ModuleRtpRtcpImpl::SendingMedia() const { return rtp_sender_.SendingMedia(); }

int32_t ModuleRtpRtcpImpl::SetMaxTransferUnit(uint16_t mtu) {
  // Accepts 29 to 1500 and rejects other values before either sender is changed. An mtu of 1200
  // gives both senders 1172 bytes.
  if (mtu <= kIpUdpOverhead || mtu > kIpPacketSize) {
    LOG(LS_ERROR) << "Invalid max transfer unit " << mtu;
    return -1;
  }
  rtcp_sender_.SetMaxPacketSize(mtu - kIpUdpOverhead);
  return rtp_sender_.SetMaxPayloadLength(mtu - kIpUdpOverhead, kIpUdpOverhead);
}

size_t ModuleRtpRtcpImpl::MaxPayloadLength() const { return rtp_sender_.MaxPayloadLength(); }

size_t ModuleRtpRtcpImpl::MaxDataPayloadLength() const { return rtp_sender_.MaxDataPayloadLength(); }

int32_t ModuleRtpRtcpImpl::SendOutgoingData(FrameType frame_type, int8_t payload_type,
                                            uint32_t timestamp, int64_t capture_time_ms,
                                            const uint8_t* payload_data, size_t payload_size,
                                            const RTPFragmentationHeader* fragmentation,
                                            const RTPVideoHeader* rtp_video_hdr) {
  // Sender reports extrapolate the RTP time in the units of the packets sent.
  const int rtp_clock_rate_hz = rtp_sender_.SendPayloadFrequency(payload_type);
  // A payload type without a positive frequency leaves the previous clock rate in place.
  if (rtp_clock_rate_hz > 0) rtcp_sender_.SetRtpClockRate(rtp_clock_rate_hz);
  // The caller's timestamp is relative to the start timestamp, and the sum wraps at 32 bits: start
  // 4294967000 plus 1000 gives 704. It is set before the report check so that a report sent below
  // already refers to this frame.
  rtcp_sender_.SetLastRtpTime(rtp_sender_.StartTimestamp() + timestamp, capture_time_ms);
  // A report goes ahead of a key frame when one is nearly due.
  if (rtcp_sender_.TimeToSendRTCPReport(frame_type == kVideoFrameKey)) {
    rtcp_sender_.SendRTCP(GetFeedbackState(), kRtcpReport);
  }
  return rtp_sender_.SendOutgoingData(frame_type, payload_type, timestamp, capture_time_ms,
                                      payload_data, payload_size, fragmentation, rtp_video_hdr);
}

int32_t ModuleRtpRtcpImpl::BuildRTPHeader(uint8_t* data_buffer, int8_t payload_type,
                                          bool marker_bit, uint32_t timestamp) {
  // The interface takes no time from the caller, so the current time is passed.
  return rtp_sender_.BuildHeader(data_buffer, payload_type, marker_bit, timestamp,
                                 clock_->TimeInMilliseconds(), true, true, nullptr, nullptr);
}

int32_t ModuleRtpRtcpImpl::SendToNetwork(uint8_t* data_buffer, size_t payload_length,
                                         size_t rtp_header_length, int64_t capture_time_ms,
                                         StorageType storage, RtpPacketSender::Priority priority) {
  return rtp_sender_.SendToNetwork(data_buffer, payload_length, rtp_header_length, capture_time_ms,
                                   storage, priority);
}

bool ModuleRtpRtcpImpl::TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number,
                                         int64_t capture_time_ms, bool retransmission) {
  // A packet with another SSRC, such as one queued before SetSSRC, or one due after media stopped
  // is reported as handled without being sent. Returning false would tell the pacer it still has
  // to be sent.
  if (!SendingMedia() || ssrc != rtp_sender_.SSRC()) return true;
  return rtp_sender_.TimeToSendPacket(sequence_number, capture_time_ms, retransmission);
}

size_t ModuleRtpRtcpImpl::TimeToSendPadding(size_t bytes) {
  return rtp_sender_.TimeToSendPadding(bytes);
}

void ModuleRtpRtcpImpl::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  rtp_sender_.SetStorePacketsStatus(enable, number_to_store);
}

bool ModuleRtpRtcpImpl::StorePackets() const { return rtp_sender_.StorePackets(); }

void ModuleRtpRtcpImpl::SetTargetSendBitrate(uint32_t bitrate_bps) {
  rtp_sender_.SetTargetBitrate(bitrate_bps);
}

void ModuleRtpRtcpImpl::BitrateSent(uint32_t* total_rate, uint32_t* video_rate, uint32_t* fec_rate,
                                    uint32_t* nack_rate) const {
  rtp_sender_.BitrateSent(total_rate, video_rate, fec_rate, nack_rate);
}

void ModuleRtpRtcpImpl::GetSendStreamDataCounters(StreamDataCounters* rtp_counters) const {
  rtp_sender_.GetDataCounters(rtp_counters);
}

void ModuleRtpRtcpImpl::SetForcedPayloadType(int payload_type) {
  rtp_sender_.SetForcedPayloadType(payload_type);
}

int32_t ModuleRtpRtcpImpl::SetAudioLevel(uint8_t level_dbov) { return rtp_sender_.SetAudioLevel(level_dbov); }

int32_t ModuleRtpRtcpImpl::SetAudioPacketSize(uint16_t packet_size_samples) {
  return rtp_sender_.SetAudioPacketSize(packet_size_samples);
}

void ModuleRtpRtcpImpl::SetGenericFECStatus(bool enable, uint8_t payload_type_red,
                                            uint8_t payload_type_fec) {
  rtp_sender_.SetGenericFECStatus(enable, payload_type_red, payload_type_fec);
}

int32_t ModuleRtpRtcpImpl::SetFecParameters(const FecProtectionParams* delta_params,
                                            const FecProtectionParams* key_params) {
  return rtp_sender_.SetFecParameters(delta_params, key_params);
}

void ModuleRtpRtcpImpl::FecParameters(FecProtectionParams* delta_params, FecProtectionParams* key_params) const {
  rtp_sender_.FecParameters(delta_params, key_params);
}

void ModuleRtpRtcpImpl::GenericFECStatus(bool* enable, uint8_t* payload_type_red,
                                         uint8_t* payload_type_fec) const {
  rtp_sender_.GenericFECStatus(enable, payload_type_red, payload_type_fec);
}

int32_t ModuleRtpRtcpImpl::SetSelectiveRetransmissions(uint8_t settings) {
  return rtp_sender_.SetSelectiveRetransmissions(settings);
}

// ---- RTCP


void ModuleRtpRtcpImpl::SetRTCPStatus(RTCPMethod method) {
  rtcp_sender_.SetRTCPStatus(method);
  // While RTCP is off the thread's delay ignores the report time, so switching it on needs a new
  // calculation.
  WakeProcessThread();
}

int32_t ModuleRtpRtcpImpl::SetCNAME(const char* c_name) { return rtcp_sender_.SetCNAME(c_name); }

int32_t ModuleRtpRtcpImpl::RemoteCNAME(uint32_t remote_ssrc, std::string* c_name) const {
  return rtcp_receiver_.CNAME(remote_ssrc, c_name);
}

int32_t ModuleRtpRtcpImpl::RemoteNTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                                     uint32_t* rtcp_arrival_time_secs,
                                     uint32_t* rtcp_arrival_time_frac,
                                     uint32_t* rtcp_timestamp) const {
  return rtcp_receiver_.NTP(received_ntp_secs, received_ntp_frac, rtcp_arrival_time_secs,
                            rtcp_arrival_time_frac, rtcp_timestamp)
             ? 0
             : -1;
}

int32_t ModuleRtpRtcpImpl::RTT(uint32_t remote_ssrc, int64_t* rtt, int64_t* avg_rtt,
                               int64_t* min_rtt, int64_t* max_rtt) const {
  return rtcp_receiver_.RTT(remote_ssrc, rtt, avg_rtt, min_rtt, max_rtt);
}

// Read by NackRtt; a value of 0 hands the choice back to the RTCP measurement.
void ModuleRtpRtcpImpl::SetRtt(int64_t rtt_ms) { rtt_ms_ = rtt_ms; }

int32_t ModuleRtpRtcpImpl::SendRTCP(RTCPPacketType rtcp_packet_type) {
  return rtcp_sender_.SendRTCP(GetFeedbackState(), rtcp_packet_type);
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(std::vector<RTCPReportBlock>* receive_blocks) const {
  return rtcp_receiver_.StatisticsReceived(receive_blocks);
}

void ModuleRtpRtcpImpl::GetRtcpPacketTypeCounters(RtcpPacketTypeCounter* packets_sent,
                                                  RtcpPacketTypeCounter* packets_received) const {
  // Either pointer may be null when the caller wants one direction.
  if (packets_sent) *packets_sent = rtcp_sender_.PacketTypeCounter();
  if (packets_received) *packets_received = rtcp_receiver_.PacketTypeCounter();
}

bool ModuleRtpRtcpImpl::REMB() const { return rtcp_sender_.REMB(); }

void ModuleRtpRtcpImpl::SetREMBStatus(bool enable) { rtcp_sender_.SetREMBStatus(enable); }

void ModuleRtpRtcpImpl::SetREMBData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs) {
  // Sets the data without switching REMB on, unlike SetRemb, which does both.
  rtcp_sender_.SetREMBData(bitrate, ssrcs);
  WakeProcessThread();
}

int32_t ModuleRtpRtcpImpl::SendNACK(const uint16_t* nack_list, uint16_t size) {
  // An empty request is refused with -1 and no RTCP is sent; the two calls below keep the same
  // rule.
  if (!nack_list || size == 0) return -1;
  return rtcp_sender_.SendRTCP(GetFeedbackState(), kRtcpNack, size, nack_list);
}

int32_t ModuleRtpRtcpImpl::SendNACKLists(const std::map<uint32_t, std::vector<uint16_t>>& nack_lists) {
  if (nack_lists.empty()) return -1;
  return rtcp_sender_.SendNackLists(GetFeedbackState(), nack_lists);
}

int32_t ModuleRtpRtcpImpl::SendLayerNACK(uint32_t media_ssrc, const LayerNackRequest& request) {
  if (request.empty()) return -1;
  return rtcp_sender_.SendLayerNack(GetFeedbackState(), media_ssrc, request);
}

void ModuleRtpRtcpImpl::SetKeyFrameRequestMethod(KeyFrameRequestMethod method) {
  rtc::CritScope cs(&lock_);
  key_frame_req_method_ = method;
}

int32_t ModuleRtpRtcpImpl::RequestKeyFrame() {
  KeyFrameRequestMethod method;
  {
    // The method is copied under the lock and the request sent after its release, so RTCP sending
    // does not run with lock_ held.
    rtc::CritScope cs(&lock_);
    method = key_frame_req_method_;
  }
  // Any method other than FIR results in a PLI.
  return SendRTCP(method == kKeyFrameReqFirRtcp ? kRtcpFir : kRtcpPli);
}

}  // namespace webrtc
