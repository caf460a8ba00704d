// Video payload sender: packetizes one encoded frame and hands each packet, with its layer
// record and the rapid-sync time, to the RTP sender.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/frame_type.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/bitrate.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "platform/rtp/rtp_video_header.h"

namespace webrtc {

class RTPFragmentationHeader;
class RTPSenderInterface;

enum RetransmissionMode : uint8_t {
  kRetransmitOff = 0x0,
  kRetransmitFECPackets = 0x1,
  kRetransmitBaseLayer = 0x2,
  kRetransmitHigherLayers = 0x4,
  kRetransmitAllPackets = 0xFF,
};

class RTPSenderVideo {
 public:
  RTPSenderVideo(const Clock* clock, RTPSenderInterface* rtp_sender);

  // Send-side codec type of a payload name.
  static RtpVideoCodecTypes SendVideoCodecTypeByName(const char* name);
  static Payload* CreateVideoPayload(const char payload_name[kRtpPayloadNameSize],
                                     int8_t payload_type, uint32_t max_bitrate);

  int32_t SendVideo(RtpVideoCodecTypes video_type, FrameType frame_type, int8_t payload_type,
                    uint32_t capture_timestamp, int64_t capture_time_ms,
                    const uint8_t* payload_data, size_t payload_size,
                    const RTPFragmentationHeader* fragmentation,
                    const RTPVideoHeader* video_header);

  void SetVideoCodecType(RtpVideoCodecTypes type);
  RtpVideoCodecTypes VideoCodecType() const;
  void SetMaxConfiguredBitrateVideo(uint32_t max_bitrate);

  // Generic FEC: the state is kept and reported; no FEC packets are produced.
  void SetGenericFECStatus(bool enable, uint8_t payload_type_red, uint8_t payload_type_fec);
  void GenericFECStatus(bool* enable, uint8_t* payload_type_red, uint8_t* payload_type_fec) const;
  size_t FECPacketOverhead() const;
  // The protection the coding module asked for, delta and key frames.
  void SetFecParameters(const FecProtectionParams& delta_params, const FecProtectionParams& key_params);
  void FecParameters(FecProtectionParams* delta_params, FecProtectionParams* key_params) const;

  int SelectiveRetransmissions() const;
  int SetSelectiveRetransmissions(uint8_t settings);

  void ProcessBitrate();
  // When ProcessBitrate next recomputes the video rate (ms).
  int64_t NextBitrateProcessTimeMs() const;
  uint32_t VideoBitrateSent() const;

 private:
  const Clock* const clock_;
  RTPSenderInterface* const rtp_sender_;
  mutable rtc::CriticalSection crit_;
  RtpVideoCodecTypes video_type_ = kRtpVideoGeneric;
  uint32_t max_bitrate_ = 0;
  int retransmission_settings_ = kRetransmitBaseLayer;
  bool fec_enabled_ = false;
  int8_t payload_type_red_ = -1;
  int8_t payload_type_fec_ = -1;
  FecProtectionParams delta_fec_params_, key_fec_params_;
  Bitrate video_bitrate_;
};

}  // namespace webrtc
