/*
 * Splits an encoded video frame into RTP packets and sends them one after another, counting their
 * bytes for the video bitrate. SendVideo creates a packetizer for the codec, then for each piece
 * builds a header, appends the payload, patches the rotation if needed and calls the RTP sender.
 * The remaining methods keep the settings: crit_ guards them, and SendVideo holds it just long
 * enough to read the retransmission mask.
 */
#include "platform/rtp/rtp_sender_video.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtp_format.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sender.h"
#include "rora/common/limited_log.h"

namespace webrtc {

RTPSenderVideo::RTPSenderVideo(const Clock* clock, RTPSenderInterface* rtp_sender)
    : clock_(clock), rtp_sender_(rtp_sender), video_bitrate_(clock, nullptr) {}

// Compares prefixes without regard to case, so "h264-high" also gives kRtpVideoH264. "OpenH264SVC"
// is not caught by the H264 test because it starts with "Open". An unknown name falls back to
// generic.
RtpVideoCodecTypes RTPSenderVideo::SendVideoCodecTypeByName(const char* name) {
  if (strncasecmp(name, "VP8", 3) == 0) return kRtpVideoVp8;
  if (strncasecmp(name, "VP9", 3) == 0) return kRtpVideoVp9;
  if (strncasecmp(name, "H264", 4) == 0) return kRtpVideoH264;
  if (strncasecmp(name, "H265", 4) == 0) return kRtpVideoH265;
  if (strncasecmp(name, "I420", 4) == 0) return kRtpVideoGeneric;
  if (strncasecmp(name, "OpenH264SVC", 11) == 0) return kRtpVideoOpenH264Svc;
  return kRtpVideoGeneric;
}

// The caller owns the returned record. Zeroing it first keeps the name terminated when strncpy
// cuts it short.
Payload* RTPSenderVideo::CreateVideoPayload(const char payload_name[kRtpPayloadNameSize],
                                            int8_t /*payload_type*/, uint32_t max_bitrate) {
  Payload* payload = new Payload();
  std::memset(payload, 0, sizeof(*payload));
  std::strncpy(payload->name, payload_name, kRtpPayloadNameSize - 1);
  payload->audio = false;
  payload->typeSpecific.Video.videoCodecType = SendVideoCodecTypeByName(payload_name);
  payload->typeSpecific.Video.maxRate = max_bitrate;
  return payload;
}

// Returns 0 for an empty frame and once the packets have been handed over, and -1 if there is no
// packetizer or a packet cannot be built. After a -1 from inside the loop, the packets before it
// have already been passed on.
int32_t RTPSenderVideo::SendVideo(RtpVideoCodecTypes video_type, FrameType frame_type,
                                  int8_t payload_type, uint32_t capture_timestamp,
                                  int64_t capture_time_ms, const uint8_t* payload_data,
                                  size_t payload_size, const RTPFragmentationHeader* fragmentation,
                                  const RTPVideoHeader* video_header) {
  if (payload_size == 0 || !payload_data) return 0;
  const size_t max_payload = rtp_sender_->MaxDataPayloadLength();
  std::unique_ptr<RtpPacketizer> packetizer(RtpPacketizer::Create(
      video_type, max_payload, video_header ? &video_header->codecHeader : nullptr, frame_type));
  if (!packetizer) {
    LOG(LS_ERROR) << "No packetizer for video codec type " << video_type;
    return -1;
  }
  packetizer->SetPayloadData(payload_data, payload_size, fragmentation);

  StorageType storage;
  {
    rtc::CritScope cs(&crit_);
    // Read once, so all packets of a frame get the same storage type. Mask 0xFF contains bit 0x2
    // and allows retransmission; 0x4 alone does not.
    storage = (retransmission_settings_ & kRetransmitBaseLayer) ? kAllowRetransmission
                                                                : kDontRetransmit;
  }
  const VideoRotation rotation = video_header ? video_header->rotation : kVideoRotation_0;
  // Done before the loop so that the extension is active by the time the first header is built. An
  // unrotated frame does not switch it on.
  if (rotation != kVideoRotation_0) rtp_sender_->ActivateVideoRotation();

  uint8_t payload[kIpPacketSize];
  uint8_t packet[kIpPacketSize];
  bool last = false;
  bool any = false;
  while (!last) {
    size_t payload_bytes = 0;
    // Sets last along with the payload, so it has to run before BuildHeader, which takes last as
    // the marker bit. A frame of three packets gets markers 0, 0, 1, telling the receiver where
    // the frame ends.
    if (!packetizer->NextPacket(payload, &payload_bytes, &last)) {
      if (!any) LOG(LS_ERROR) << "Failed to packetize a video frame of " << payload_size << " bytes";
      return -1;
    }
    any = true;
    // Without a video header the packet carries an all-zero layer record.
    RtpLayerInfo layer{};
    if (video_header) layer = video_header->layer;
    RapidSyncTime ntp;
    // Read anew for each packet, whereas the capture timestamp is the same throughout the frame.
    clock_->CurrentNtp(ntp.seconds, ntp.fraction);
    const int32_t header_length =
        rtp_sender_->BuildHeader(packet, payload_type, last, capture_timestamp, capture_time_ms,
                                 true, true, &layer, &ntp);
    // A failed header is caught before the cast, and the sum is checked so that the copy below
    // stays inside the packet buffer.
    if (header_length <= 0 ||
        static_cast<size_t>(header_length) + payload_bytes > sizeof(packet)) {
      return -1;
    }
    std::memcpy(packet + header_length, payload, payload_bytes);
    // Rotation is written into the frame's last packet only, the one with the marker bit. The
    // extension can be unregistered even for a rotated frame, so that is checked too.
    if (last && rotation != kVideoRotation_0 &&
        rtp_sender_->IsRtpHeaderExtensionRegistered(kRtpExtensionVideoRotation)) {
      ParsedRtpHeader header{};
      if (ParseRtpHeader(packet, header_length + payload_bytes, &header, nullptr)) {
        rtp_sender_->UpdateVideoRotation(packet, header_length + payload_bytes, header, rotation);
      }
    }
    // A failed send is logged and the loop goes on, so the rest of the frame still goes out and
    // the result stays 0.
    if (rtp_sender_->SendToNetwork(packet, payload_bytes, static_cast<size_t>(header_length),
                                   capture_time_ms, storage,
                                   RtpPacketSender::kNormalPriority) != 0) {
      LOG_LIMITED(LS_WARNING, "Failed to send video packet " << payload_bytes << " bytes");
    }
    // Counts header and payload: a 20-byte header with 1000 bytes of payload adds 1020.
    video_bitrate_.Update(header_length + payload_bytes);
  }
  return 0;
}

void RTPSenderVideo::SetVideoCodecType(RtpVideoCodecTypes type) {
  rtc::CritScope cs(&crit_);
  video_type_ = type;
}

RtpVideoCodecTypes RTPSenderVideo::VideoCodecType() const {
  rtc::CritScope cs(&crit_);
  return video_type_;
}

void RTPSenderVideo::SetMaxConfiguredBitrateVideo(uint32_t max_bitrate) {
  rtc::CritScope cs(&crit_);
  max_bitrate_ = max_bitrate;
}

void RTPSenderVideo::SetGenericFECStatus(bool enable, uint8_t payload_type_red,
                                         uint8_t payload_type_fec) {
  rtc::CritScope cs(&crit_);
  fec_enabled_ = enable;
  // Stored signed so that -1 can mean unset. Types 0 to 127 survive the round trip, but an unset
  // type is reported by GenericFECStatus as 255, so look at the enable flag first.
  payload_type_red_ = static_cast<int8_t>(payload_type_red);
  payload_type_fec_ = static_cast<int8_t>(payload_type_fec);
}

void RTPSenderVideo::GenericFECStatus(bool* enable, uint8_t* payload_type_red,
                                      uint8_t* payload_type_fec) const {
  rtc::CritScope cs(&crit_);
  *enable = fec_enabled_;
  *payload_type_red = static_cast<uint8_t>(payload_type_red_);
  *payload_type_fec = static_cast<uint8_t>(payload_type_fec_);
}

// Zero because no FEC packets are produced, so no room has to be set aside for them.
size_t RTPSenderVideo::FECPacketOverhead() const { return 0; }

void RTPSenderVideo::SetFecParameters(const FecProtectionParams& delta_params,
                                      const FecProtectionParams& key_params) {
  rtc::CritScope cs(&crit_);
  delta_fec_params_ = delta_params;
  key_fec_params_ = key_params;
}

void RTPSenderVideo::FecParameters(FecProtectionParams* delta_params, FecProtectionParams* key_params) const {
  rtc::CritScope cs(&crit_);
  // Either pointer may be null when the caller wants just one of the two sets. Both are read under
  // one lock and so come from the same SetFecParameters call.
  if (delta_params) *delta_params = delta_fec_params_;
  if (key_params) *key_params = key_fec_params_;
}

int RTPSenderVideo::SelectiveRetransmissions() const {
  rtc::CritScope cs(&crit_);
  return retransmission_settings_;
}

// Takes effect with the next frame, since SendVideo reads the mask once at its start.
int RTPSenderVideo::SetSelectiveRetransmissions(uint8_t settings) {
  rtc::CritScope cs(&crit_);
  retransmission_settings_ = settings;
  return 0;
}

// SendVideo adds the bytes, this call turns them into a rate, and VideoBitrateSent reads the
// latest result. It has to be called regularly for that figure to stay current.
void RTPSenderVideo::ProcessBitrate() { video_bitrate_.Process(); }

int64_t RTPSenderVideo::NextBitrateProcessTimeMs() const { return video_bitrate_.NextProcessTimeMs(); }

uint32_t RTPSenderVideo::VideoBitrateSent() const { return video_bitrate_.BitrateLast(); }

}  // namespace webrtc
