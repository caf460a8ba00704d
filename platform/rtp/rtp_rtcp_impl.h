// The RTP/RTCP module behind RtpRtcp.
#pragma once

#include <atomic>
#include <memory>

#include "platform/rtc/critical_section.h"
#include "platform/rtp/rtcp_receiver.h"
#include "platform/rtp/rtcp_sender.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sender.h"

namespace webrtc {

// Combines an RTP sender, an RTCP sender and an RTCP receiver behind the RtpRtcp interface.
// Outgoing media enters through SendOutgoingData, or as a caller-built packet through
// BuildRTPHeader and SendToNetwork; incoming RTCP enters through IncomingRtcpPacket. Periodic work
// is driven by a process thread, which asks TimeUntilNextProcess how long to wait and then calls
// Process. Media calls, RTCP input and periodic work can come from different threads, so the state
// they share is held in atomics or needs lock_.
class ModuleRtpRtcpImpl : public RtpRtcp {
 public:
  explicit ModuleRtpRtcpImpl(const Configuration& configuration);
  ~ModuleRtpRtcpImpl() override;

  // Module: processed when an RTCP report, an RTT update or a bitrate computation is due; a change
  // that brings the next report forward wakes the process thread.
  int64_t TimeUntilNextProcess() override;
  void Process() override;
  void ProcessThreadAttached(ProcessThread* process_thread) override;

  // RtcpFeedbackSenderInterface
  uint32_t SSRC() const override;
  void SetRemb(uint32_t bitrate_bps, const std::vector<uint32_t>& ssrcs) override;
  void UnsetRemb() override;
  bool SendFeedbackPacket(const rtcp::TransportFeedback& packet) override;

  int32_t IncomingRtcpPacket(const uint8_t* incoming_packet, size_t incoming_packet_length) override;
  void SetRemoteSSRC(uint32_t ssrc) override;
  uint32_t RemoteSSRC() const override;

  void SetSSRC(uint32_t ssrc) override;
  void SetCsrcs(const std::vector<uint32_t>& csrcs) override;
  int32_t RegisterSendPayload(const char payload_name[kRtpPayloadNameSize], int8_t payload_type,
                              uint32_t frequency, size_t channels, uint32_t rate) override;
  int32_t RegisterSendPayload(const VideoCodec& video_codec) override;
  int32_t DeRegisterSendPayload(int8_t payload_type) override;
  void SetStartTimestamp(uint32_t timestamp) override;
  uint32_t StartTimestamp() const override;
  // RTP sequence numbers are 16 bits wide and wrap, so 65535 is followed by 0; compare two of them
  // modulo 65536, not with a plain less-than.
  void SetSequenceNumber(uint16_t seq) override;
  uint16_t SequenceNumber() const override;
  void SetRtpState(const RtpState& rtp_state) override;
  RtpState GetRtpState() const override;

  int32_t RegisterSendRtpHeaderExtension(RtpExtensionType type, uint8_t id) override;
  int32_t RegisterSendRtpHeaderExtensionWithInterval(RtpExtensionType type, uint8_t id,
                                                     int64_t interval_ms) override;

  int32_t SetSendingStatus(bool sending) override;
  void SetSendingMediaStatus(bool sending) override;
  bool SendingMedia() const override;
  int32_t SetMaxTransferUnit(uint16_t mtu) override;
  size_t MaxPayloadLength() const override;
  // RTPSender's method of the same name is the limit the payload senders work to: audio refuses a
  // larger frame, while video passes the limit to its packetizer, which splits the frame.
  size_t MaxDataPayloadLength() const override;
  int32_t SendOutgoingData(FrameType frame_type, int8_t payload_type, uint32_t timestamp,
                           int64_t capture_time_ms, const uint8_t* payload_data,
                           size_t payload_size, const RTPFragmentationHeader* fragmentation,
                           const RTPVideoHeader* rtp_video_hdr) override;
  int32_t BuildRTPHeader(uint8_t* data_buffer, int8_t payload_type, bool marker_bit,
                         uint32_t timestamp) override;
  // The buffer holds the RTP header directly followed by the payload, and payload_length leaves
  // the header out. A 12-byte header with 160 bytes of payload is passed as 160 and 12, not 172.
  // The buffer is not const, so header fields can still be rewritten in it.
  int32_t SendToNetwork(uint8_t* data_buffer, size_t payload_length, size_t rtp_header_length,
                        int64_t capture_time_ms, StorageType storage,
                        RtpPacketSender::Priority priority) override;
  bool TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                        bool retransmission) override;
  size_t TimeToSendPadding(size_t bytes) override;
  void SetStorePacketsStatus(bool enable, uint16_t number_to_store) override;
  bool StorePackets() const override;
  bool IsAudio() const override { return audio_; }
  void SetTargetSendBitrate(uint32_t bitrate_bps) override;
  void BitrateSent(uint32_t* total_rate, uint32_t* video_rate, uint32_t* fec_rate,
                   uint32_t* nack_rate) const override;
  void GetSendStreamDataCounters(StreamDataCounters* rtp_counters) const override;
  void SetForcedPayloadType(int payload_type) override;
  // The level is in -dBov, so 0 is the loudest and 127 the quietest. RTPSenderAudio refuses larger
  // values with -1.
  int32_t SetAudioLevel(uint8_t level_dbov) override;
  int32_t SetAudioPacketSize(uint16_t packet_size_samples) override;
  void SetGenericFECStatus(bool enable, uint8_t payload_type_red, uint8_t payload_type_fec) override;
  void GenericFECStatus(bool* enable, uint8_t* payload_type_red,
                        uint8_t* payload_type_fec) const override;
  int32_t SetFecParameters(const FecProtectionParams* delta_params, const FecProtectionParams* key_params) override;
  void FecParameters(FecProtectionParams* delta_params, FecProtectionParams* key_params) const override;
  // A bit mask of RetransmissionMode values: FEC packets plus base layer is 0x1 | 0x2 = 0x3.
  // RTPSenderVideo tests the base layer bit to choose the storage type of a frame's packets.
  int32_t SetSelectiveRetransmissions(uint8_t settings) override;

  void SetRTCPStatus(RTCPMethod method) override;
  int32_t SetCNAME(const char* c_name) override;
  int32_t RemoteCNAME(uint32_t remote_ssrc, std::string* c_name) const override;
  // NTP times come as whole seconds plus a fraction in units of 1/2^32 second, so a fraction of
  // 2147483648 means half a second.
  int32_t RemoteNTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                    uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                    uint32_t* rtcp_timestamp) const override;
  int32_t RTT(uint32_t remote_ssrc, int64_t* rtt, int64_t* avg_rtt, int64_t* min_rtt,
              int64_t* max_rtt) const override;
  void SetRtt(int64_t rtt_ms) override;
  int32_t SendRTCP(RTCPPacketType rtcp_packet_type) override;
  int32_t RemoteRTCPStat(std::vector<RTCPReportBlock>* receive_blocks) const override;
  void GetRtcpPacketTypeCounters(RtcpPacketTypeCounter* packets_sent,
                                 RtcpPacketTypeCounter* packets_received) const override;
  bool REMB() const override;
  void SetREMBStatus(bool enable) override;
  // VieRemb calls this on the one module it picks to report the receive bitrate, after releasing
  // its own lock.
  void SetREMBData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs) override;
  int32_t SendNACK(const uint16_t* nack_list, uint16_t size) override;
  int32_t SendNACKLists(const std::map<uint32_t, std::vector<uint16_t>>& nack_lists) override;
  int32_t SendLayerNACK(uint32_t media_ssrc, const LayerNackRequest& request) override;
  void SetKeyFrameRequestMethod(KeyFrameRequestMethod method) override;
  int32_t RequestKeyFrame() override;


 private:
  static constexpr int64_t kRttUpdateIntervalMs = 1000;

  RTCPSender::FeedbackState GetFeedbackState();
  void UpdateSsrcs();
  int64_t NackRtt() const;
  void WakeProcessThread();

  const bool audio_;
  const Clock* const clock_;
  RtcpRttStats* const rtt_stats_;
  // Members are built in this order and destroyed in reverse. lock_ and the atomics below are
  // built after the senders and the receiver and are gone before them, so nothing the constructors
  // or destructors of these three call may reach back into that state.
  RTPSender rtp_sender_;
  RTCPSender rtcp_sender_;
  RTCPReceiver rtcp_receiver_;

  // Mutable so that const getters can take it too.
  mutable rtc::CriticalSection lock_;
  // Has no initializer here, unlike the fields below, so the constructor has to set it before it
  // is first read.
  int64_t last_rtt_process_time_;
  // Null until a thread has been attached, so a reader must load it once, test that copy and use
  // the same copy; a second load could give a different value.
  std::atomic<ProcessThread*> process_thread_{nullptr};
  // Picture loss indication is the default. This is a plain field, so access from more than one
  // thread needs lock_, unlike the atomics around it.
  KeyFrameRequestMethod key_frame_req_method_ = kKeyFrameReqPliRtcp;
  // Zero until a round-trip time has been set, so zero cannot be told apart from "not measured
  // yet".
  std::atomic<int64_t> rtt_ms_{0};
  // Unsigned, so it wraps to 0 after 4294967295; take differences in uint32_t arithmetic to stay
  // correct across the wrap.
  std::atomic<uint32_t> nacked_packets_{0};
};

}  // namespace webrtc
