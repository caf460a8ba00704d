// Per-packet media descriptions of the RTP layer: the video header a frame is sent with, the
// codec headers the depacketizers fill in, and the header record handed with each received
// payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/frame_type.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_extension.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"

namespace webrtc {

// How an H.264 / H.265 payload was carried (RFC 6184, RFC 7798), or the relay's raw chunks.
enum H264PacketizationTypes {
  kH264SingleNalu = 0,  // one NAL unit
  kH264StapA = 1,       // aggregation packet (STAP-A, or the H.265 AP)
  kH264FuA = 2,         // fragment of a NAL unit (FU-A, or the H.265 FU)
  kH264RawChunk = 3,    // relay packetization: a piece of the Annex B stream, no payload header
};

// H.264 packetization mode of RFC 6184 section 6.2 / 6.3.
enum H264PacketizationMode {
  kH264NonInterleaved = 0,  // single NAL, STAP-A and FU-A
  kH264SingleNalUnitMode = 1,
};

// Encoder hint (CodecSpecificInfoH264::packetizationFlags) that selects the relay's raw chunks.
constexpr uint8_t kPacketizationFlagsRelay = 7;

struct RTPVideoHeaderH264 {
  // Send side.
  H264PacketizationMode packetizationMode;
  uint8_t packetizationFlags;
  // Receive side.
  H264PacketizationTypes packetization_type;
  uint8_t nalu_type;        // NAL unit type (of the first NAL unit of an aggregate)
  bool has_sps;
  bool has_idr;
};

union RTPVideoTypeHeader {
  RTPVideoHeaderH264 H264;  // H.264, OpenH264 SVC and H.265 (nalu_type holds the H.265 type)
};

struct RTPVideoHeader {
  uint16_t width;
  uint16_t height;
  VideoRotation rotation;
  bool isFirstPacket;  // first packet of the frame
  uint8_t simulcastIdx;
  RtpVideoCodecTypes codec;
  RTPVideoTypeHeader codecHeader;
  // Layer of the frame; copied into every packet's layer record.
  RtpLayerInfo layer;
};

struct RTPAudioHeader {
  uint8_t numEnergy;
  uint8_t arrOfEnergy[kRtpCsrcSize];
  bool isCNG;
  size_t channel;
};

union RTPTypeHeader {
  RTPAudioHeader Audio;
  RTPVideoHeader Video;
};

// One received payload's description, handed to RtpData::OnReceivedPayloadData.
struct WebRtcRTPHeader {
  RTPHeader header;
  FrameType frameType;
  RTPTypeHeader type;
  int64_t ntp_time_ms;  // sender NTP time estimate, -1 when unknown
};

// Layer block of a received packet as the per-layer receivers read it.
struct SfuLayerInfo {
  uint8_t spatialIdx = 0;
  uint8_t temporalIdx = 0;
  uint8_t targetSpatialIdx = 0;
  uint8_t targetTemporalIdx = 0;
  uint16_t layerSeqNums[kMaxTemporalLayers] = {0, 0, 0};
  bool allLayers = false;  // the target nibble was 15
};

inline SfuLayerInfo SfuLayerInfoOf(const RTPHeader& header) {
  SfuLayerInfo info;
  info.spatialIdx = header.spatialId;
  info.temporalIdx = header.temporalId;
  info.targetSpatialIdx = header.secondSpatialId;
  info.targetTemporalIdx = header.secondTemporalId;
  for (int k = 0; k < kMaxTemporalLayers; ++k) info.layerSeqNums[k] = header.layerCounters[k];
  info.allLayers = header.retransmitted;
  return info;
}

// Receive-side data callbacks of the RTP receiver.
class RtpData {
 public:
  virtual ~RtpData() = default;
  virtual int32_t OnReceivedPayloadData(const uint8_t* payload_data, size_t payload_size,
                                        const WebRtcRTPHeader* rtp_header) = 0;
  virtual bool OnRecoveredPacket(const uint8_t* packet, size_t packet_length) = 0;
};

class RtpFeedback {
 public:
  virtual ~RtpFeedback() = default;
  virtual int32_t OnInitializeDecoder(int8_t payload_type, const char payload_name[kRtpPayloadNameSize],
                                      int frequency, size_t channels, uint32_t rate) = 0;
  virtual void OnIncomingSSRCChanged(uint32_t ssrc) = 0;
  virtual void OnIncomingCSRCChanged(uint32_t csrc, bool added) = 0;
};

class RtpAudioFeedback {
 public:
  // Test seam: the callback the telephone-event tests observe through their own implementation.
  virtual void OnPlayTelephoneEvent(uint8_t event, uint16_t length_ms, uint8_t volume) = 0;
  virtual ~RtpAudioFeedback() = default;
};

}  // namespace webrtc
