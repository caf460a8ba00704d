// The kit's RTP/RTCP module: one RTP sender (with its payload sender, history, pacer hand-off)
// and one RTCP sender and receiver, driven by a process thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/media/frame_type.h"
#include "platform/rtc/module.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "platform/rtp/rtp_video_header.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtcp_layered_nack.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_extension.h"

namespace webrtc {

class ReceiveStatistics;
class RTPFragmentationHeader;
struct VideoCodec;

namespace rtcp {
class TransportFeedback;
}

class RtpRtcp : public Module, public RtcpFeedbackSenderInterface {
 public:
  struct Configuration {
    bool audio = false;          // the module carries an audio stream
    bool receiver_only = false;  // never sends media; ignores feedback about own streams
    const Clock* clock = nullptr;  // the process's real-time clock when null
    // The session's receive statistics: the report blocks of its RTCP reports.
    ReceiveStatistics* receive_statistics = nullptr;
    Transport* outgoing_transport = nullptr;
    RtcpIntraFrameObserver* intra_frame_callback = nullptr;
    MultiSyncCallback* multi_sync_callback = nullptr;
    RtcpBandwidthObserver* bandwidth_callback = nullptr;
    TransportFeedbackObserver* transport_feedback_callback = nullptr;
    RtcpRttStats* rtt_stats = nullptr;
    RtcpPacketTypeCounterObserver* rtcp_packet_type_counter_observer = nullptr;
    RtpAudioFeedback* audio_messages = nullptr;
    RtpPacketSender* paced_sender = nullptr;
    TransportSequenceNumberAllocator* transport_sequence_number_allocator = nullptr;
    BitrateStatisticsObserver* send_bitrate_observer = nullptr;
    FrameCountObserver* send_frame_count_observer = nullptr;
    SendSideDelayObserver* send_side_delay_observer = nullptr;
    // The meeting engine: retransmissions by sequence number older than 500 ms are refused for
    // every stream.
    bool always_layered_history = false;
  };

  static RtpRtcp* CreateRtpRtcp(const Configuration& configuration);
  ~RtpRtcp() override = default;

  // ---- receive side
  virtual int32_t IncomingRtcpPacket(const uint8_t* incoming_packet, size_t incoming_packet_length) = 0;
  virtual void SetRemoteSSRC(uint32_t ssrc) = 0;
  virtual uint32_t RemoteSSRC() const = 0;

  // ---- identity and payloads
  virtual void SetSSRC(uint32_t ssrc) = 0;
  virtual void SetCsrcs(const std::vector<uint32_t>& csrcs) = 0;
  virtual int32_t RegisterSendPayload(const char payload_name[kRtpPayloadNameSize],
                                      int8_t payload_type, uint32_t frequency, size_t channels,
                                      uint32_t rate) = 0;
  virtual int32_t RegisterSendPayload(const VideoCodec& video_codec) = 0;
  virtual int32_t DeRegisterSendPayload(int8_t payload_type) = 0;
  virtual void SetStartTimestamp(uint32_t timestamp) = 0;
  virtual uint32_t StartTimestamp() const = 0;
  virtual void SetSequenceNumber(uint16_t seq) = 0;
  // Test seam: the next sequence number, which the module tests check.
  virtual uint16_t SequenceNumber() const = 0;
  virtual void SetRtpState(const RtpState& rtp_state) = 0;
  virtual RtpState GetRtpState() const = 0;

  // ---- header extensions of the sent packets
  virtual int32_t RegisterSendRtpHeaderExtension(RtpExtensionType type, uint8_t id) = 0;
  virtual int32_t RegisterSendRtpHeaderExtensionWithInterval(RtpExtensionType type, uint8_t id,
                                                             int64_t interval_ms) = 0;

  // ---- sending
  virtual int32_t SetSendingStatus(bool sending) = 0;
  virtual void SetSendingMediaStatus(bool sending) = 0;
  virtual bool SendingMedia() const = 0;
  // Largest IP packet; RTP and RTCP payloads are 28 bytes less (IP and UDP headers).
  virtual int32_t SetMaxTransferUnit(uint16_t mtu) = 0;
  // Test seam: the payload room a transfer unit leaves, which the module tests check.
  virtual size_t MaxPayloadLength() const = 0;
  virtual size_t MaxDataPayloadLength() const = 0;
  virtual int32_t SendOutgoingData(FrameType frame_type, int8_t payload_type, uint32_t timestamp,
                                   int64_t capture_time_ms, const uint8_t* payload_data,
                                   size_t payload_size, const RTPFragmentationHeader* fragmentation,
                                   const RTPVideoHeader* rtp_video_hdr) = 0;
  // A header with the sender's SSRC and next sequence number; the caller puts a payload behind
  // it and hands both to SendToNetwork.
  virtual int32_t BuildRTPHeader(uint8_t* data_buffer, int8_t payload_type, bool marker_bit,
                                 uint32_t timestamp) = 0;
  virtual int32_t SendToNetwork(uint8_t* data_buffer, size_t payload_length,
                                size_t rtp_header_length, int64_t capture_time_ms,
                                StorageType storage, RtpPacketSender::Priority priority) = 0;
  virtual bool TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                                bool retransmission) = 0;
  virtual size_t TimeToSendPadding(size_t bytes) = 0;
  virtual void SetStorePacketsStatus(bool enable, uint16_t number_to_store) = 0;
  virtual bool StorePackets() const = 0;
  virtual bool IsAudio() const = 0;
  virtual void SetTargetSendBitrate(uint32_t bitrate_bps) = 0;
  virtual void BitrateSent(uint32_t* total_rate, uint32_t* video_rate, uint32_t* fec_rate,
                           uint32_t* nack_rate) const = 0;
  virtual void GetSendStreamDataCounters(StreamDataCounters* rtp_counters) const = 0;
  // A value above 0 replaces the payload type of every video frame.
  virtual void SetForcedPayloadType(int payload_type) = 0;
  virtual int32_t SetAudioLevel(uint8_t level_dbov) = 0;
  virtual int32_t SetAudioPacketSize(uint16_t packet_size_samples) = 0;
  virtual void SetGenericFECStatus(bool enable, uint8_t payload_type_red,
                                   uint8_t payload_type_fec) = 0;
  virtual void GenericFECStatus(bool* enable, uint8_t* payload_type_red,
                                uint8_t* payload_type_fec) const = 0;
  // -1 for an audio module or a missing parameter set.
  virtual int32_t SetFecParameters(const FecProtectionParams* delta_params,
                                   const FecProtectionParams* key_params) = 0;
  virtual void FecParameters(FecProtectionParams* delta_params, FecProtectionParams* key_params) const = 0;
  virtual int32_t SetSelectiveRetransmissions(uint8_t settings) = 0;

  // ---- RTCP
  virtual void SetRTCPStatus(RTCPMethod method) = 0;
  virtual int32_t SetCNAME(const char* c_name) = 0;
  // Test seam: the partner's CNAME, which the SDES tests read back.
  virtual int32_t RemoteCNAME(uint32_t remote_ssrc, std::string* c_name) const = 0;
  // The remote sender's last SR: its NTP time, the local NTP time of arrival, its RTP time.
  virtual int32_t RemoteNTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                            uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                            uint32_t* rtcp_timestamp) const = 0;
  virtual int32_t RTT(uint32_t remote_ssrc, int64_t* rtt, int64_t* avg_rtt, int64_t* min_rtt,
                      int64_t* max_rtt) const = 0;
  // Round-trip time from the call statistics.
  virtual void SetRtt(int64_t rtt_ms) = 0;
  virtual int32_t SendRTCP(RTCPPacketType rtcp_packet_type) = 0;
  virtual int32_t RemoteRTCPStat(std::vector<RTCPReportBlock>* receive_blocks) const = 0;
  virtual void GetRtcpPacketTypeCounters(RtcpPacketTypeCounter* packets_sent,
                                         RtcpPacketTypeCounter* packets_received) const = 0;
  virtual bool REMB() const = 0;
  virtual void SetREMBStatus(bool enable) = 0;
  virtual void SetREMBData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs) = 0;
  // Generic NACK for the remote SSRC.
  virtual int32_t SendNACK(const uint16_t* nack_list, uint16_t size) = 0;
  // One NACK per stream, in one report.
  virtual int32_t SendNACKLists(const std::map<uint32_t, std::vector<uint16_t>>& nack_lists) = 0;
  // Layered NACK for `media_ssrc`.
  virtual int32_t SendLayerNACK(uint32_t media_ssrc, const LayerNackRequest& request) = 0;
  // Test seam: the FIR form of the key-frame request tests; the sessions keep the PLI default.
  virtual void SetKeyFrameRequestMethod(KeyFrameRequestMethod method) = 0;
  // PLI or FIR, by the key frame request method.
  virtual int32_t RequestKeyFrame() = 0;
};

}  // namespace webrtc
