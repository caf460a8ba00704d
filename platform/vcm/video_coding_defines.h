// Callback interfaces of the video coding module used around encoders and decoders.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/encoded_image.h"
#include "platform/media/rtp_fragmentation_header.h"
#include "platform/media/video_frame.h"
#include "platform/rtp/rtp_rtcp_defines.h"

namespace webrtc {

struct RTPVideoHeader;  // platform/rtp/rtp_video_header.h (only passed on here)

// The kind of call a receive path serves, fixed for its life. The value 3 has no name and is
// served like ONE_VS_ONE.
enum CallType { ONE_VS_ONE = 0, MCU = 1, SFU_SIMULCAST = 2 };
inline bool IsGroupCall(int call_type) { return call_type == MCU || call_type == SFU_SIMULCAST; }

// Receives decoded frames and decoder events of one receiver.
class VCMReceiveCallback {
 public:
  virtual int32_t FrameToRender(VideoFrame& videoFrame) = 0;
  virtual void OnIncomingPayloadType(int /*payloadType*/) {}
  // The decoder in use changed; `value` is the new decoder's kind.
  virtual void OnDecoderChange(int /*value*/) {}

 protected:
  virtual ~VCMReceiveCallback() = default;
};

// Receives every encoded image with the payload type of the send codec.
class VCMPacketizationCallback {
 public:
  virtual int32_t SendData(uint8_t payloadType, const EncodedImage& encodedImage,
                           const RTPFragmentationHeader* fragmentationHeader,
                           const RTPVideoHeader* rtpVideoHdr) = 0;

 protected:
  virtual ~VCMPacketizationCallback() = default;
};

// Told the rates the encoder was set to (bit/s, frames per second).
class VideoEncoderRateObserver {
 public:
  virtual ~VideoEncoderRateObserver() = default;
  virtual void OnSetRates(uint32_t bitrateBps, int framerate) = 0;
};

// Receive statistics and decoder events of one receiver.
class VCMReceiveStatisticsCallback {
 public:
  virtual void OnReceiveRatesUpdated(uint32_t /*bitRate*/, uint32_t /*frameRate*/) {}
  // Decodes that failed in a row, decoder resets so far and the partner stream.
  virtual void OnDecoderError(int /*consecutiveCount*/, int /*totalResetDecoder*/, uint32_t /*partnerSsrc*/) {}
  virtual void OnDecoderReset(int /*reason*/, uint32_t /*partnerSsrc*/) {}

 protected:
  virtual ~VCMReceiveStatisticsCallback() = default;
};

class VCMDecoderTimingCallback {
 public:
  virtual void OnDecoderTiming(int decode_ms, int max_decode_ms, int current_delay_ms,
                               int target_delay_ms, int jitter_buffer_ms, int min_playout_delay_ms,
                               int render_delay_ms) = 0;

 protected:
  virtual ~VCMDecoderTimingCallback() = default;
};

// Key frame and slice-loss requests towards the sender.
class VCMFrameTypeCallback {
 public:
  virtual int32_t RequestKeyFrame() = 0;
  virtual int32_t SliceLossIndicationRequest(const uint64_t /*pictureId*/) { return -1; }

 protected:
  virtual ~VCMFrameTypeCallback() = default;
};

// Per-layer lists of missing sequence numbers (layer index = spatial x 3 + temporal).
constexpr int kNumLayerIndexes = 15;
typedef std::vector<uint16_t> LayerNackLists[kNumLayerIndexes];

// Retransmission requests towards the sender.
class VCMPacketRequestCallback {
 public:
  virtual int32_t ResendPacketsOfLayers(const LayerNackLists& /*layerLists*/, uint32_t /*partnerSsrc*/) {
    return -1;
  }
  virtual int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) = 0;

 protected:
  virtual ~VCMPacketRequestCallback() = default;
};

class VCMRenderBufferSizeCallback {
 public:
  virtual void RenderBufferSizeMs(int buffer_size_ms) = 0;

 protected:
  virtual ~VCMRenderBufferSizeCallback() = default;
};

// Told of the bitrate and frame rate actually sent (once a second) and of each new target.
class VCMSendStatisticsCallback {
 public:
  virtual int32_t SendStatistics(uint32_t bitRate, uint32_t frameRate) = 0;
  virtual void OnTargetBitrate(uint32_t /*targetBitrate*/) {}

 protected:
  virtual ~VCMSendStatisticsCallback() = default;
};

// Asked to apply forward error correction and to report what the protection sends.
class VCMProtectionCallback {
 public:
  virtual int ProtectionRequest(const FecProtectionParams* delta_params, const FecProtectionParams* key_params,
                                uint32_t* sent_video_rate_bps, uint32_t* sent_nack_rate_bps,
                                uint32_t* sent_fec_rate_bps) = 0;

 protected:
  virtual ~VCMProtectionCallback() = default;
};

}  // namespace webrtc
