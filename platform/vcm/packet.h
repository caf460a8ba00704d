// One received RTP payload as the jitter buffer takes it: the depacketized bytes with the
// header fields that place it in its frame, and the layer block of group calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/frame_type.h"
#include "platform/media/video_codec.h"
#include "platform/rtp/rtp_video_header.h"

namespace webrtc {

class VCMPacket {
 public:
  VCMPacket() = default;
  // Copies the payload. An empty payload gives an empty packet (kEmptyFrame).
  VCMPacket(const uint8_t* payload, size_t length, const WebRtcRTPHeader& rtp_header);

  uint8_t payloadType = 0;
  uint32_t timestamp = 0;
  int64_t ntp_time_ms_ = -1;
  uint16_t seqNum = 0;
  std::vector<uint8_t> data;
  bool markerBit = false;
  FrameType frameType = kEmptyFrame;
  VideoCodecType codec = kVideoCodecNone;
  // The payload starts a NAL unit (or, for relay and generic payloads, the frame).
  bool isFirstPacket = false;
  uint16_t width = 0;
  uint16_t height = 0;
  RTPVideoHeader codecSpecificHeader{};
  SfuLayerInfo layer;

  size_t sizeBytes() const { return data.size(); }
};

}  // namespace webrtc
