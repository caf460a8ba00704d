// The sending half of one RTP stream: numbering, time stamps, the header and its extension
// block (layer counters, rapid sync), the packet history, the pacer hand-off, retransmission by
// sequence number or layer counter, padding, and send statistics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "platform/media/frame_type.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/bitrate.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtcp_layered_nack.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_extension.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_packet_history.h"

namespace webrtc {

class RTPFragmentationHeader;
class RtpAudioFeedback;
class RTPSenderAudio;
class RTPSenderVideo;
struct RTPVideoHeader;

enum VideoRotationMode { kVideoRotationNone = 0, kVideoRotationInactive = 1, kVideoRotationActive = 2 };

// Wire payload types of the video senders by codec type and frame kind.
constexpr int8_t kH264KeyPayloadType = 98;
constexpr int8_t kH264DeltaPayloadType = 97;
constexpr int8_t kH265KeyPayloadType = 121;
constexpr int8_t kH265DeltaPayloadType = 122;
constexpr int8_t kSvcKeyPayloadType = 126;
constexpr int8_t kSvcDeltaPayloadType = 125;

// Largest padding of one padding-only packet: the padding count is one octet (RFC 3550 5.1).
constexpr size_t kMaxPaddingLength = 255;

// What the payload senders call back into.
class RTPSenderInterface {
 public:
  virtual ~RTPSenderInterface() = default;
  virtual uint32_t SSRC() const = 0;
  virtual uint32_t Timestamp() const = 0;
  // Writes the header and extension block; returns the header length (-1 on failure). Every
  // call consumes a sequence number.
  virtual int32_t BuildHeader(uint8_t* data_buffer, int8_t payload_type, bool marker_bit,
                              uint32_t capture_timestamp, int64_t capture_time_ms,
                              bool timestamp_provided, bool inc_sequence_number,
                              RtpLayerInfo* layer, const RapidSyncTime* rapid_sync) = 0;
  // Called by the kit through slot 4 of this interface, whose slot order is fixed.
  virtual size_t HeaderLength() const = 0;
  virtual uint16_t AllocateSequenceNumber(uint16_t packets_to_send) = 0;
  virtual uint16_t SequenceNumber() const = 0;
  virtual size_t MaxPayloadLength() const = 0;
  virtual size_t MaxDataPayloadLength() const = 0;
  // Called by the kit through slots 9 and 10 of this interface, whose slot order is fixed.
  virtual uint16_t PacketOverhead() const = 0;
  virtual uint16_t ActualSendBitrateKbit() const = 0;  // Called by the kit (slot 10)
  virtual int32_t SendToNetwork(uint8_t* data_buffer, size_t payload_length,
                                size_t rtp_header_length, int64_t capture_time_ms,
                                StorageType storage, RtpPacketSender::Priority priority) = 0;
  virtual bool UpdateVideoRotation(uint8_t* rtp_packet, size_t rtp_packet_length,
                                   const ParsedRtpHeader& rtp_header,
                                   VideoRotation rotation) const = 0;
  virtual bool IsRtpHeaderExtensionRegistered(RtpExtensionType type) = 0;
  virtual VideoRotationMode ActivateVideoRotation() = 0;
  virtual void SetForcedPayloadType(int value) = 0;
};

class RTPSender : public RTPSenderInterface {
 public:
  // `always_layered_history`: the meeting engine's form, whose history applies the layered age
  // limit to every retransmission.
  RTPSender(bool audio, const Clock* clock, Transport* transport,
            RtpAudioFeedback* audio_feedback, RtpPacketSender* paced_sender,
            TransportSequenceNumberAllocator* sequence_number_allocator,
            TransportFeedbackObserver* transport_feedback_callback,
            BitrateStatisticsObserver* bitrate_callback, FrameCountObserver* frame_count_observer,
            SendSideDelayObserver* send_side_delay_observer,
            bool always_layered_history = false);
  ~RTPSender() override;

  // RTPSenderInterface
  uint32_t SSRC() const override;
  uint32_t Timestamp() const override;
  int32_t BuildHeader(uint8_t* data_buffer, int8_t payload_type, bool marker_bit,
                      uint32_t capture_timestamp, int64_t capture_time_ms,
                      bool timestamp_provided, bool inc_sequence_number, RtpLayerInfo* layer,
                      const RapidSyncTime* rapid_sync) override;
  size_t HeaderLength() const override;
  uint16_t AllocateSequenceNumber(uint16_t packets_to_send) override;
  uint16_t SequenceNumber() const override;
  size_t MaxPayloadLength() const override;
  size_t MaxDataPayloadLength() const override;
  uint16_t PacketOverhead() const override;
  uint16_t ActualSendBitrateKbit() const override;
  int32_t SendToNetwork(uint8_t* data_buffer, size_t payload_length, size_t rtp_header_length,
                        int64_t capture_time_ms, StorageType storage,
                        RtpPacketSender::Priority priority) override;
  bool UpdateVideoRotation(uint8_t* rtp_packet, size_t rtp_packet_length,
                           const ParsedRtpHeader& rtp_header,
                           VideoRotation rotation) const override;
  bool IsRtpHeaderExtensionRegistered(RtpExtensionType type) override;
  VideoRotationMode ActivateVideoRotation() override;
  void SetForcedPayloadType(int value) override;

  // Payloads.
  int32_t RegisterPayload(const char payload_name[kRtpPayloadNameSize], int8_t payload_type,
                          uint32_t frequency, size_t channels, uint32_t rate);
  int32_t DeRegisterSendPayload(int8_t payload_type);
  // RTP clock rate (Hz) of a registered send payload type; -1 for an unknown type.
  int SendPayloadFrequency(int8_t payload_type) const;
  int32_t CheckPayloadType(int8_t payload_type, RtpVideoCodecTypes* video_type);
  int32_t SendOutgoingData(FrameType frame_type, int8_t payload_type, uint32_t capture_timestamp,
                           int64_t capture_time_ms, const uint8_t* payload_data,
                           size_t payload_size, const RTPFragmentationHeader* fragmentation,
                           const RTPVideoHeader* rtp_hdr);

  // Pacer and router.
  bool TimeToSendPacket(uint16_t sequence_number, int64_t capture_time_ms, bool retransmission);
  size_t TimeToSendPadding(size_t bytes);

  // Retransmission.
  void OnReceivedNACK(const std::vector<uint16_t>& nack_sequence_numbers, int64_t avg_rtt);
  void OnReceivedLayerNACK(const std::vector<LayerNackPair>& layer_nacks, int64_t avg_rtt);
  void SetStorePacketsStatus(bool enable, uint16_t number_to_store);
  bool StorePackets() const;
  bool Layered() const;

  // Extensions.
  int32_t RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id);
  int32_t RegisterRtpHeaderExtensionWithInterval(RtpExtensionType type, uint8_t id,
                                                 int64_t interval_ms);
  bool UpdateAudioLevel(uint8_t* rtp_packet, size_t rtp_packet_length,
                        const ParsedRtpHeader& rtp_header, bool is_voiced, uint8_t dbov) const;
  // Parses a packet built by this sender with its extension map.
  bool ParseWithMap(const uint8_t* packet, size_t length, ParsedRtpHeader* header) const;

  // Identity and state.
  void SetSSRC(uint32_t ssrc);
  void SetRemoteSSRC(uint32_t ssrc);
  void SetSendingStatus(bool sending);
  void SetSendingMediaStatus(bool enabled);
  bool SendingMedia() const;
  void SetSequenceNumber(uint16_t seq);
  void SetStartTimestamp(uint32_t timestamp, bool force);
  uint32_t StartTimestamp() const;
  void SetRtpState(const RtpState& rtp_state);
  RtpState GetRtpState() const;
  void SetCsrcs(const std::vector<uint32_t>& csrcs);
  int32_t SetMaxPayloadLength(size_t max_payload_length, uint16_t packet_over_head);
  void SetTargetBitrate(uint32_t bitrate);
  uint32_t GetTargetBitrate();
  bool IsAudio() const { return audio_configured_; }

  // Statistics.
  void GetDataCounters(StreamDataCounters* rtp_stats) const;
  void ProcessBitrate();
  // When ProcessBitrate next recomputes one of the rates (ms).
  int64_t NextBitrateProcessTimeMs() const;
  void BitrateSent(uint32_t* total_rate, uint32_t* video_rate, uint32_t* fec_rate,
                   uint32_t* nack_rate) const;

  // Audio forwards.
  int32_t SetAudioPacketSize(uint16_t packet_size_samples);
  int32_t SetAudioLevel(uint8_t level_dbov);
  int32_t SetRED(int8_t payload_type);
  int32_t RED(int8_t* payload_type) const;
  // Video forwards.
  void SetGenericFECStatus(bool enable, uint8_t payload_type_red, uint8_t payload_type_fec);
  void GenericFECStatus(bool* enable, uint8_t* payload_type_red, uint8_t* payload_type_fec) const;
  int32_t SetFecParameters(const FecProtectionParams* delta_params, const FecProtectionParams* key_params);
  void FecParameters(FecProtectionParams* delta_params, FecProtectionParams* key_params) const;
  int SelectiveRetransmissions() const;
  int SetSelectiveRetransmissions(uint8_t settings);
  RtpVideoCodecTypes VideoCodecType() const;

 private:
  class BitrateAggregator {
   public:
    explicit BitrateAggregator(BitrateStatisticsObserver* callback);
    Bitrate::Observer* total_bitrate_observer() { return &total_; }
    Bitrate::Observer* retransmit_bitrate_observer() { return &retransmit_; }
    void set_ssrc(uint32_t ssrc);

   private:
    class BitrateObserver : public Bitrate::Observer {
     public:
      explicit BitrateObserver(BitrateAggregator* aggregator) : aggregator_(aggregator) {}
      void BitrateUpdated(const BitrateStatistics& stats) override;
      BitrateStatistics statistics() const;

     private:
      BitrateAggregator* aggregator_;
      mutable rtc::CriticalSection lock_;
      BitrateStatistics statistics_;
    };
    void OnStatsUpdated() const;

    BitrateStatisticsObserver* const callback_;
    BitrateObserver total_;
    BitrateObserver retransmit_;
    std::atomic<uint32_t> ssrc_{0};
  };

  int32_t BuildRtpHeaderInternal(uint8_t* buffer, int8_t payload_type, bool marker_bit,
                                 uint32_t timestamp, uint32_t ssrc, uint16_t sequence_number,
                                 const std::vector<uint32_t>& csrcs, const RtpLayerInfo* layer,
                                 const RapidSyncTime* rapid_sync);
  size_t BuildExtensionBlock(uint8_t* data, const RtpLayerInfo* layer,
                             const RapidSyncTime* rapid_sync);
  void CountLayer(RtpLayerInfo* layer);
  size_t HeaderLengthLocked() const;
  bool PrepareAndSendPacket(uint8_t* buffer, size_t length, int64_t capture_time_ms, bool is_retransmit);
  bool SendPacketToNetwork(const uint8_t* packet, size_t length, const PacketOptions& options);
  // Writes a fresh transport-wide number when extension 5 is in use; packet_id is -1 when not.
  int AssignTransportSequenceNumber(uint8_t* packet, size_t length, const ParsedRtpHeader& header);
  size_t SendPadData(size_t bytes);
  bool ResendOne(uint8_t* buffer, size_t length, int64_t stored_time_ms,
                 RtpPacketSender::Priority priority);
  // Whether the NACK bitrate budget has room; `room_bytes` is then what may still be resent
  // (unbounded with target 0).
  bool IsNackBudgetOpen(uint32_t now, uint32_t target, uint64_t* room_bytes);
  void UpdateNackHistory(uint32_t now, size_t bytes);
  // Resends, while the NACK budget lasts, the stored packet `fetch` finds for each request;
  // `describe` names a request in the line about a failed resend.
  template <typename Request, typename Fetch, typename Describe>
  void ResendRequested(const std::vector<Request>& requests, int64_t avg_rtt, RtpPacketSender::Priority priority,
                       Fetch fetch, Describe describe);
  void UpdateRtpStats(const uint8_t* buffer, size_t packet_length, const ParsedRtpHeader& header,
                      bool is_retransmit);
  void UpdateDelayStatistics(int64_t capture_time_ms, int64_t now_ms);
  bool IsFecPacket(const uint8_t* buffer, const ParsedRtpHeader& header) const;

  // Position of an extension element that may be updated in place, -1 when refused.
  int VerifyExtension(RtpExtensionType type, const uint8_t* rtp_packet, size_t rtp_packet_length,
                      const ParsedRtpHeader& rtp_header, size_t extension_length_bytes) const;
  void UpdateTransmissionTimeOffset(uint8_t* rtp_packet, size_t rtp_packet_length,
                                    const ParsedRtpHeader& rtp_header, int64_t time_diff_ms) const;
  void UpdateAbsoluteSendTime(uint8_t* rtp_packet, size_t rtp_packet_length,
                              const ParsedRtpHeader& rtp_header, int64_t now_ms) const;
  bool UpdateTransportSequenceNumber(uint8_t* rtp_packet, size_t rtp_packet_length,
                                     const ParsedRtpHeader& rtp_header, uint16_t number) const;


  const Clock* const clock_;
  const int64_t clock_delta_ms_;
  std::mt19937 random_;

  BitrateAggregator bitrates_;
  Bitrate total_bitrate_sent_;
  Bitrate nack_bitrate_;

  const bool audio_configured_;
  std::unique_ptr<RTPSenderAudio> audio_;
  std::unique_ptr<RTPSenderVideo> video_;

  RtpPacketSender* const paced_sender_;
  TransportSequenceNumberAllocator* const transport_sequence_number_allocator_;
  TransportFeedbackObserver* const transport_feedback_observer_;
  Transport* const transport_;

  rtc::CriticalSection send_critsect_;
  bool sending_media_ = true;
  size_t max_payload_length_ = kIpPacketSize - 28;
  uint16_t packet_over_head_ = 28;
  int8_t payload_type_ = -1;
  std::map<int8_t, std::unique_ptr<Payload>> payload_type_map_;
  RtpHeaderExtensionMap rtp_header_extension_map_;
  int32_t transmission_time_offset_ = 0;
  uint32_t absolute_send_time_ = 0;
  uint16_t transport_sequence_number_ = 0;
  VideoRotation rotation_ = kVideoRotation_0;
  VideoRotationMode video_rotation_mode_ = kVideoRotationNone;

  // NACK bitrate history, newest first.
  static constexpr int kNackByteCountSize = 60;
  uint32_t nack_byte_count_times_[kNackByteCountSize] = {};
  uint32_t nack_byte_count_[kNackByteCountSize] = {};

  RtpSentPacketHistory packet_history_;

  mutable rtc::CriticalSection statistics_crit_;
  std::map<int64_t, int> send_delays_;
  FrameCounts frame_counts_;
  StreamDataCounters rtp_stats_;
  FrameCountObserver* const frame_count_observer_;
  SendSideDelayObserver* const send_side_delay_observer_;

  uint32_t start_timestamp_ = 0;
  bool start_timestamp_forced_ = false;
  uint16_t sequence_number_ = 1;
  bool sequence_number_forced_ = false;
  uint16_t layer_counters_[kMaxSpatialLayers][kMaxTemporalLayers] = {};
  uint32_t ssrc_ = 0;
  bool ssrc_forced_ = false;
  uint32_t remote_ssrc_ = 0;
  uint32_t timestamp_ = 0;
  int64_t capture_time_ms_ = 0;
  int64_t last_timestamp_time_ms_ = 0;
  bool media_has_been_sent_ = false;
  bool last_packet_marker_bit_ = false;
  // The number of the newest media packet handed to the network (padding on the media stream included):
  // padding there waits while a packet numbered before it is still on its way to the pacer.
  uint16_t last_media_seq_out_ = 0;
  std::vector<uint32_t> csrcs_;

  rtc::CriticalSection target_bitrate_critsect_;
  uint32_t target_bitrate_ = 0;

  rtc::CriticalSection forced_payload_type_critsect_;
  int forced_payload_type_ = 0;

  bool layered_ = false;
};

}  // namespace webrtc
