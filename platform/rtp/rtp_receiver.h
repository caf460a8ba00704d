// The RTP receiver of one audio or video stream: follows SSRC, CSRC and payload type changes,
// depacketizes video payloads and delivers every payload with its header description, and
// reports per-packet timing to the group sync statistician.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "platform/rtp/rtp_video_header.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"

namespace webrtc {

// Packetization mode value of the relay's raw chunks at the receiver (the encoder's flag value).
constexpr int kRelayPacketizationMode = kPacketizationFlagsRelay;

class RtpReceiver {
 public:
  // `sync_callback` may be null. The registry must outlive the receiver.
  static RtpReceiver* CreateVideoReceiver(
      const Clock* clock, RtpData* incoming_payload_callback, RtpFeedback* incoming_messages_callback,
      RTPPayloadRegistry* rtp_payload_registry,
      RtpSyncStatistician::RtpSyncStatisticianCallback* sync_callback = nullptr);
  static RtpReceiver* CreateAudioReceiver(
      const Clock* clock, RtpAudioFeedback* incoming_audio_feedback,
      RtpData* incoming_payload_callback, RtpFeedback* incoming_messages_callback,
      RTPPayloadRegistry* rtp_payload_registry,
      RtpSyncStatistician::RtpSyncStatisticianCallback* sync_callback = nullptr);

  virtual ~RtpReceiver() = default;

  virtual int32_t RegisterReceivePayload(const char payload_name[kRtpPayloadNameSize],
                                         int8_t payload_type, uint32_t frequency, size_t channels,
                                         uint32_t rate) = 0;
  virtual int32_t DeRegisterReceivePayload(int8_t payload_type) = 0;

  // `payload` follows the header and its length includes any padding. `packetization_mode`
  // kRelayPacketizationMode reads video payloads as the relay's raw chunks.
  virtual bool IncomingRtpPacket(const RTPHeader& rtp_header, const uint8_t* payload,
                                 size_t payload_length, PayloadUnion payload_specific,
                                 bool in_order, int packetization_mode = 0) = 0;

  // RTP time stamp and local receive time of the last in-order packet.
  virtual bool Timestamp(uint32_t* timestamp) const = 0;
  virtual bool LastReceivedTimeMs(int64_t* receive_time_ms) const = 0;
  // Forgets the receive time until the next in-order packet.
  virtual void ResetLastReceivedTimeMs() = 0;

  virtual uint32_t SSRC() const = 0;
};

}  // namespace webrtc
