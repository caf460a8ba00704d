// Video payload formats: packetizers that cut an encoded frame into RTP payloads and
// depacketizers that read one payload back.
//
//  H.264 and layered H.264 (OpenH264SVC): RFC 6184 non-interleaved mode (single NAL unit, STAP-A,
//    FU-A), which RFC 6190 allows for SVC NAL units in single-session transmission.
//  H.265: RFC 7798 (single NAL unit, aggregation packet 48, fragmentation unit 49, no DONL).
//  Relay packetization: the frame's Annex B bytes in consecutive chunks, no payload header; the
//    receiver finds frame starts from the marker bit and time stamps.
//  Generic: one header byte (0x01 key frame, 0x02 first packet of the frame) before each chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/frame_type.h"
#include "platform/rtp/rtp_video_header.h"

namespace webrtc {

class RTPFragmentationHeader;

// One NAL unit of an encoded frame (start code excluded).
struct NaluSpan {
  size_t offset;
  size_t length;
};

// NAL units of an encoded frame. Each fragment is taken as one NAL unit, except that a fragment
// beginning with an Annex B start code is split at its start codes; without fragments the whole
// buffer is read that way.
std::vector<NaluSpan> FindNaluSpans(const uint8_t* data, size_t size,
                                    const RTPFragmentationHeader* fragmentation);

class RtpPacketizer {
 public:
  // Null for a codec type without a packetizer here. `rtp_type_header` may be null.
  static RtpPacketizer* Create(RtpVideoCodecTypes type, size_t max_payload_len,
                               const RTPVideoTypeHeader* rtp_type_header, FrameType frame_type);
  static RtpPacketizer* CreateRelay(size_t max_payload_len);

  virtual ~RtpPacketizer() = default;
  // The payload must stay valid while packets are taken.
  virtual void SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                              const RTPFragmentationHeader* fragmentation) = 0;
  // Writes the next payload into `buffer` (room for max_payload_len bytes). False when no packet
  // is left or the frame cannot be packetized.
  virtual bool NextPacket(uint8_t* buffer, size_t* bytes_to_send, bool* last_packet) = 0;
};

class RtpDepacketizer {
 public:
  struct ParsedPayload {
    const uint8_t* payload = nullptr;
    size_t payload_length = 0;
    FrameType frame_type = kVideoFrameDelta;
    // type.Video.isFirstPacket: the payload starts a NAL unit (or, for the generic format, the
    // frame).
    RTPTypeHeader type{};
  };

  static RtpDepacketizer* Create(RtpVideoCodecTypes type);
  // The relay's raw chunks of an H.264 (or H.265 when `h265`) stream.
  static RtpDepacketizer* CreateRelay(bool h265);

  virtual ~RtpDepacketizer() = default;
  // The parsed payload may point into `payload_data` or into the depacketizer's own buffer,
  // valid until the next call.
  virtual bool Parse(ParsedPayload* parsed_payload, const uint8_t* payload_data,
                     size_t payload_data_length) = 0;
};

// Appends one depacketized H.264 / H.265 payload to an Annex B frame buffer: a start code before
// each NAL unit (aggregates are split), fragments after the first joined as they are, relay
// chunks copied unchanged.
bool AppendAnnexB(const RtpDepacketizer::ParsedPayload& parsed, std::vector<uint8_t>* frame);

}  // namespace webrtc
