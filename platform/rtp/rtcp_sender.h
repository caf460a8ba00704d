// The RTCP sender of one module: periodic compound reports (SR or RR with report blocks, SDES
// CNAME, REMB) and on-demand feedback (generic and layered NACK, PLI, FIR, BYE, transport
// feedback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/receive_statistics.h"
#include "platform/rtp/rtcp_packet.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtcp_layered_nack.h"

namespace webrtc {

namespace rtcp {
class TransportFeedback;
}

// Middle 32 bits of a 64-bit NTP time (RFC 3550 section 4).
inline uint32_t CompactNtp(uint32_t seconds, uint32_t fraction) {
  return (seconds << 16) | (fraction >> 16);
}

class RTCPSender {
 public:
  // What the module knows when a report is built.
  struct FeedbackState {
    uint32_t packets_sent = 0;
    size_t media_bytes_sent = 0;
    uint32_t send_bitrate = 0;
    // Local arrival time of the last received SR, and the middle of that SR's NTP time.
    uint32_t last_rr_ntp_secs = 0;
    uint32_t last_rr_ntp_frac = 0;
    uint32_t remote_sr = 0;
    // The last SR of each sender by SSRC (middle 32 bits of its NTP time, compact local arrival
    // time): a block about a source that sent one answers that source's report.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> sender_reports;
  };

  static constexpr int64_t kVideoIntervalMs = 1000;
  static constexpr int64_t kAudioIntervalMs = 5000;

  RTCPSender(bool audio, const Clock* clock, ReceiveStatisticsProvider* receive_statistics,
             RtcpPacketTypeCounterObserver* packet_type_counter_observer,
             Transport* outgoing_transport);

  RTCPMethod Status() const;
  void SetRTCPStatus(RTCPMethod method);

  bool Sending() const;
  // Stopping to send emits a BYE.
  int32_t SetSendingStatus(const FeedbackState& feedback_state, bool enabled);

  void SetTimestampOffset(uint32_t timestamp_offset);
  // RTP time stamp of the last sent frame and its capture time (ms, the clock's now when unknown).
  void SetLastRtpTime(uint32_t rtp_timestamp, int64_t capture_time_ms);
  void SetRtpClockRate(int rtp_clock_rate_hz);

  void SetSSRC(uint32_t ssrc);
  void SetRemoteSSRC(uint32_t ssrc);
  // Test seam: the SDES item the report tests send.
  int32_t SetCNAME(const char* cname);
  void SetMaxPacketSize(size_t max_packet_size);

  bool TimeToSendRTCPReport(bool send_keyframe_before_rtp = false) const;
  int64_t TimeOfNextReportMs() const;

  // `packet_type` is one flag; kRtcpReport sends the periodic report.
  int32_t SendRTCP(const FeedbackState& feedback_state, RTCPPacketType packet_type,
                   int32_t nack_size = 0, const uint16_t* nack_list = nullptr);
  int32_t SendCompoundRTCP(const FeedbackState& feedback_state,
                           const std::set<RTCPPacketType>& packet_types, int32_t nack_size = 0,
                           const uint16_t* nack_list = nullptr);
  // Layered NACK for `media_ssrc`, in a compound report when the mode is compound.
  int32_t SendLayerNack(const FeedbackState& feedback_state, uint32_t media_ssrc,
                        const LayerNackRequest& request);
  // NACK lists for several streams in one report.
  int32_t SendNackLists(const FeedbackState& feedback_state,
                        const std::map<uint32_t, std::vector<uint16_t>>& nack_lists);

  // Test seam: whether REMB is on, which the feedback tests check.
  bool REMB() const;
  void SetREMBStatus(bool enable);
  void SetREMBData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs);

  // Sent alone, outside the compound reports.
  bool SendFeedbackPacket(const rtcp::TransportFeedback& packet);

  RtcpPacketTypeCounter PacketTypeCounter() const;

 private:
  struct Request {
    std::set<RTCPPacketType> types;
    std::vector<uint16_t> nacks;
    uint32_t layer_media_ssrc = 0;
    LayerNackRequest layer_request;
    std::map<uint32_t, std::vector<uint16_t>> nack_lists;
  };

  int32_t SendRequest(const FeedbackState& feedback_state, const Request& request);
  // Under the lock: 1 and the buffers handed to `collector`, 0 for nothing to send, -1.
  int32_t BuildRequest(const FeedbackState& feedback_state, const Request& request,
                       rtcp::RtcpPacket::PacketReadyCallback* collector);
  void ScheduleNextReport(int64_t now_ms);
  void NotifyCounters();

  const bool audio_;
  const Clock* const clock_;
  ReceiveStatisticsProvider* const receive_statistics_;
  RtcpPacketTypeCounterObserver* const packet_type_counter_observer_;
  Transport* const transport_;

  mutable rtc::CriticalSection lock_;
  std::mt19937 random_;
  RTCPMethod method_ = kRtcpOff;
  bool sending_ = false;
  int64_t next_time_to_send_rtcp_ = 0;
  uint32_t timestamp_offset_ = 0;
  uint32_t last_rtp_timestamp_ = 0;
  int64_t last_frame_capture_time_ms_ = -1;
  int rtp_clock_rate_hz_;
  uint32_t ssrc_ = 0;
  uint32_t remote_ssrc_ = 0;
  std::string cname_;
  size_t max_packet_size_ = kIpPacketSize - 28;
  bool remb_enabled_ = false;
  uint32_t remb_bitrate_ = 0;
  std::vector<uint32_t> remb_ssrcs_;
  uint8_t sequence_number_fir_ = 0;
  RtcpPacketTypeCounter packet_type_counter_;
  uint16_t max_nack_requested_ = 0;
  bool any_nack_requested_ = false;
};

}  // namespace webrtc
