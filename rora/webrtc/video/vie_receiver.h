// The receive end of one video RTP/RTCP session: takes each received video RTP packet with its
// parsed header, feeds the receive-side bandwidth estimator (chosen at the first packet from the
// congestion mode and the packet's extensions), keeps receive statistics, unwraps RED,
// depacketizes through the RTP receiver and delivers payloads with an NTP time estimate to the
// video engine. It also takes the session's RTCP.
//
// Entry points of the video RTP session: ReceivedRTPPacket and ReceivedRTCPPacket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/receive_statistics.h"
#include "platform/rtp/rtp_receiver.h"
#include "platform/rtp/rtp_rtcp.h"
#include "platform/vcm/video_coding_defines.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "rora/webrtc/video/stream_synchronization.h"

namespace webrtc {

struct VideoCodec;

// Where depacketized payloads go (the video engine).
class VideoPacketSink {
 public:
  virtual int32_t incomingPacket(const uint8_t* payload, size_t length, const WebRtcRTPHeader& header) = 0;

 protected:
  virtual ~VideoPacketSink() = default;
};

// A receive-side bandwidth estimator as the receiver feeds it.
class ReceiveBitrateEstimator {
 public:
  virtual void IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RTPHeader& header, bool paced) = 0;

 protected:
  virtual ~ReceiveBitrateEstimator() = default;
};

// The congestion controller as the receiver sees it: its mode and its two estimators.
class ReceiveEstimatorSource {
 public:
  enum Mode { kModeOrgREMB = 0, kModeNewSSCC = 1, kModeHybrid = 2 };
  virtual int mode() const = 0;
  // The REMB (absolute send time) estimator for false, the send-side one for true; not owned.
  virtual ReceiveBitrateEstimator* estimator(bool send_side) = 0;

 protected:
  virtual ~ReceiveEstimatorSource() = default;
};

// Sender NTP time of an RTP time stamp from the last two sender reports.
class RemoteNtpTimeEstimator {
 public:
  bool UpdateRtcpTimestamp(int64_t rtt, uint32_t ntp_secs, uint32_t ntp_frac, uint32_t rtcp_timestamp);
  // -1 when unknown.
  int64_t Estimate(uint32_t rtp_timestamp) const;

 private:
  RtcpList rtcp_list_;
  int64_t rtt_ms_ = 0;
};

class ViEReceiver : public RtpData {
 public:
  // Sees every plain (not RED) packet before depacketization.
  class ViEReceiverCb {
   public:
    virtual void onIncomingRtpPacket(const uint8_t* packet, size_t length, const RTPHeader& header) = 0;

   protected:
    virtual ~ViEReceiverCb() = default;
  };

  // Arrival information of a packet: the packet time (microseconds, -1 when absent) and whether
  // it is the first packet of a frame.
  struct ArrivalInfo {
    int64_t timestamp_us = -1;
    bool first_packet_of_frame = false;
  };

  static constexpr int64_t kPacketLogIntervalMs = 10000;
  static constexpr int kDefaultMaxReorderingThreshold = 50;
  static constexpr int kRelayPacketizationMode = 7;  // the relay (YRTP) packetization

  ViEReceiver(VideoPacketSink* owner, ReceiveEstimatorSource* estimators, RtpFeedback* rtp_feedback, CallType call_type,
              RtpSyncStatistician::RtpSyncStatisticianCallback* sync_callback);
  ~ViEReceiver() override;

  bool SetReceiveCodec(const VideoCodec& video_codec);
  void SetNackStatus(bool enable, int max_nack_reordering_threshold);
  void setPacketizationMode(int mode);
  void SetRtpRtcpModule(RtpRtcp* module);
  RtpReceiver* GetRtpReceiver() const { return rtp_receiver_.get(); }
  ReceiveStatistics* GetReceiveStatistics() const { return receive_statistics_.get(); }
  bool SetReceiveAbsoluteSendTimeStatus(bool enable, int id);
  bool SetReceiveTransportSequenceNumber(bool enable, int id);
  bool SetReceiveRapidSyncStatus(bool enable, int id);
  bool SetReceiveExtension(bool enable, RtpExtensionType type, int id);
  void StartReceive();
  void setCallback(ViEReceiverCb* callback);
  // The meeting engine's receiver delivers the payload of a padded packet as well.
  void setDeliverPaddedPayloads(bool deliver) { deliver_padded_payloads_ = deliver; }
  void ResetRtpReceiver();

  // 0, or -1 when refused.
  int ReceivedRTPPacket(const uint8_t* packet, size_t length, const ArrivalInfo& arrival, const RTPHeader& header);
  int ReceivedRTCPPacket(const uint8_t* packet, size_t length);

  int32_t OnReceivedPayloadData(const uint8_t* payload_data, size_t payload_size,
                                const WebRtcRTPHeader* rtp_header) override;
  bool OnRecoveredPacket(const uint8_t* packet, size_t packet_length) override;


 private:
  int InsertRTPPacket(const uint8_t* packet, size_t length, const ArrivalInfo& arrival, const RTPHeader& header);
  bool ReceivePacket(const uint8_t* packet, size_t length, const RTPHeader& header, bool in_order);
  bool ParseAndHandleEncapsulatingHeader(const uint8_t* packet, size_t length, const RTPHeader& header);
  bool IsPacketInOrder(const RTPHeader& header) const;
  bool IsPacketRetransmitted(const RTPHeader& header, bool in_order) const;
  void ChooseEstimator(const RTPHeader& header);

  VideoPacketSink* const owner_;
  rtc::CriticalSection receive_cs_;
  const Clock* const clock_;
  std::unique_ptr<RtpHeaderParser> rtp_header_parser_;
  RTPPayloadRegistry payload_registry_;
  std::unique_ptr<RtpReceiver> rtp_receiver_;
  std::unique_ptr<ReceiveStatistics> receive_statistics_;
  RtpRtcp* rtp_rtcp_ = nullptr;
  ReceiveEstimatorSource* const estimators_;
  ReceiveBitrateEstimator* remote_bitrate_estimator_ = nullptr;
  RemoteNtpTimeEstimator ntp_estimator_;
  bool receiving_ = false;
  bool receiving_ast_enabled_ = false;
  bool receiving_tsn_enabled_ = false;
  int64_t last_packet_log_ms_ = -1;
  int packetization_mode_ = 0;
  ViEReceiverCb* packet_callback_ = nullptr;
  const CallType call_type_;
  bool deliver_padded_payloads_ = false;
};

}  // namespace webrtc
