// The RTCP receiver of one module: parses compound packets, keeps the remote sender's last SR,
// the received report blocks and the round-trip times, and collects the feedback addressed to
// the module's own streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtcp_layered_nack.h"

namespace webrtc {

namespace rtcp {
class CommonHeader;
class ReportBlock;
class TransportFeedback;
}  // namespace rtcp

class RTCPReceiver {
 public:
  // What one received compound packet asks of the module.
  struct PacketInformation {
    PacketInformation();
    ~PacketInformation();
    uint32_t packet_type_flags = 0;  // RTCPPacketType bits
    uint32_t remote_ssrc = 0;
    std::vector<uint16_t> nack_sequence_numbers;
    std::vector<LayerNackPair> layer_nacks;
    ReportBlockList report_blocks;
    int64_t rtt_ms = 0;
    uint32_t receiver_estimated_max_bitrate_bps = 0;
    uint8_t sli_picture_id = 0;
    uint64_t rpsi_picture_id = 0;
    std::unique_ptr<rtcp::TransportFeedback> transport_feedback;
  };

  struct RttStats {
    int64_t last_ms = 0;
    int64_t min_ms = 0;
    int64_t max_ms = 0;
    int64_t avg_ms = 0;
    int64_t sum_ms = 0;
    int64_t count = 0;
  };

  RTCPReceiver(const Clock* clock, bool receiver_only,
               RtcpPacketTypeCounterObserver* packet_type_counter_observer,
               RtcpBandwidthObserver* rtcp_bandwidth_observer,
               RtcpIntraFrameObserver* rtcp_intra_frame_observer,
               TransportFeedbackObserver* transport_feedback_observer);

  // False for a packet that does not parse at all; single bad packets of a compound are skipped.
  bool IncomingRtcpPacket(const uint8_t* packet, size_t length, PacketInformation* info);
  // Raises the observer callbacks (bandwidth, intra frame, transport feedback).
  void TriggerCallbacks(const PacketInformation& info);

  // Own SSRC: the feedback target, and the stream report blocks must name.
  void SetSsrc(uint32_t main_ssrc);
  void SetRemoteSSRC(uint32_t ssrc);
  uint32_t RemoteSSRC() const;

  // Round-trip times measured against `remote_ssrc`'s reports; -1 when none.
  int32_t RTT(uint32_t remote_ssrc, int64_t* last_rtt_ms, int64_t* avg_rtt_ms, int64_t* min_rtt_ms,
              int64_t* max_rtt_ms) const;
  // Last SR of the remote sender: its NTP time, the local NTP time of arrival, its RTP time.
  bool NTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac, uint32_t* rtcp_arrival_time_secs,
           uint32_t* rtcp_arrival_time_frac, uint32_t* rtcp_timestamp) const;
  // The last SR of every sender (a group session receives many under one remote SSRC): the middle
  // 32 bits of its NTP time and the local compact NTP time of its arrival, by sender SSRC.
  struct LastSenderReport {
    uint32_t ntp_compact = 0;
    uint32_t arrival_compact = 0;
  };
  std::map<uint32_t, LastSenderReport> LastSenderReports() const;
  // Report blocks received about the local streams.
  int32_t StatisticsReceived(std::vector<RTCPReportBlock>* receive_blocks) const;
  int32_t CNAME(uint32_t remote_ssrc, std::string* cname) const;
  RtcpPacketTypeCounter PacketTypeCounter() const;

 private:
  void HandleSenderReport(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleReceiverReport(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleReportBlocks(uint32_t sender_ssrc, const std::vector<rtcp::ReportBlock>& blocks,
                          PacketInformation* info);
  void HandleSdes(const rtcp::CommonHeader& header);
  void HandleBye(const rtcp::CommonHeader& header);
  void HandleNack(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleTransportFeedback(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandlePli(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleFir(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleRemb(const rtcp::CommonHeader& header, PacketInformation* info);
  // Slice loss (RFC 4585 6.3.2) and reference picture selection (6.3.3) about our stream.
  void HandleSli(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleRpsi(const rtcp::CommonHeader& header, PacketInformation* info);

  const Clock* const clock_;
  const bool receiver_only_;
  RtcpPacketTypeCounterObserver* const packet_type_counter_observer_;
  RtcpBandwidthObserver* const rtcp_bandwidth_observer_;
  RtcpIntraFrameObserver* const rtcp_intra_frame_observer_;
  TransportFeedbackObserver* const transport_feedback_observer_;

  mutable rtc::CriticalSection lock_;
  uint32_t main_ssrc_ = 0;
  uint32_t remote_ssrc_ = 0;

  // Last SR of the remote sender.
  bool has_remote_sr_ = false;
  uint32_t remote_sr_ntp_secs_ = 0;
  uint32_t remote_sr_ntp_frac_ = 0;
  uint32_t remote_sr_rtp_timestamp_ = 0;
  uint32_t remote_sr_arrival_secs_ = 0;
  uint32_t remote_sr_arrival_frac_ = 0;

  static constexpr size_t kMaxSenderReports = 256;
  std::map<uint32_t, LastSenderReport> sender_reports_;

  // Per report sender, per local source.
  std::map<uint32_t, std::map<uint32_t, RTCPReportBlock>> received_report_blocks_;
  std::map<uint32_t, RttStats> rtts_;
  std::map<uint32_t, std::string> cnames_;
  std::map<uint32_t, uint8_t> last_fir_sequence_;
  RtcpPacketTypeCounter packet_type_counter_;
  uint16_t max_nack_received_ = 0;
  bool any_nack_received_ = false;
  std::map<uint8_t, uint16_t> max_layer_nack_received_;
  int64_t last_received_report_ms_ = -1;
  uint32_t num_skipped_packets_ = 0;
};

}  // namespace webrtc
