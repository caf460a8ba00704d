/*
 * Turns a payload and its parsed RTP header into one self-contained packet: header fields are
 * copied one by one, and the depacketizer's codec type is mapped to the codec enum used by the
 * decoding side.
 */
#include "platform/vcm/packet.h"

namespace webrtc {

namespace {

// A type without a case here yields kVideoCodecNone rather than an error.
VideoCodecType CodecOf(RtpVideoCodecTypes type) {
  switch (type) {
    case kRtpVideoVp8: return kVideoCodecVP8;
    case kRtpVideoVp9: return kVideoCodecVP9;
    case kRtpVideoH264: return kVideoCodecH264;
    case kRtpVideoH265: return kVideoCodecH265;
    case kRtpVideoOpenH264Svc: return kVideoCodecOpenH264SVC;
    case kRtpVideoGeneric: return kVideoCodecGeneric;
    default: return kVideoCodecNone;
  }
}

}  // namespace

VCMPacket::VCMPacket(const uint8_t* payload, size_t length, const WebRtcRTPHeader& rtp_header)
    : payloadType(rtp_header.header.payloadType),
      timestamp(rtp_header.header.timestamp),
      ntp_time_ms_(rtp_header.ntp_time_ms),
      seqNum(rtp_header.header.sequenceNumber),
      markerBit(rtp_header.header.markerBit),
      frameType(length == 0 || payload == nullptr ? kEmptyFrame : rtp_header.frameType),
      codec(CodecOf(rtp_header.type.Video.codec)),
      isFirstPacket(rtp_header.type.Video.isFirstPacket),
      width(rtp_header.type.Video.width),
      height(rtp_header.type.Video.height),
      codecSpecificHeader(rtp_header.type.Video),
      layer(SfuLayerInfoOf(rtp_header.header)) {
  // Same test as for frameType above, so a null payload with a nonzero length also ends up with no
  // bytes and kEmptyFrame.
  if (payload && length > 0) data.assign(payload, payload + length);
}

}  // namespace webrtc
