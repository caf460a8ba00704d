// Callback interfaces of the video coding module used around encoders and decoders.
#pragma once

#include <cstdint>

#include "platform/media/encoded_image.h"
#include "platform/media/rtp_fragmentation_header.h"
#include "platform/media/video_frame.h"

namespace webrtc {

struct RTPVideoHeader;  // platform/rtp/rtp_video_header.h (only passed on here)

// Receives decoded frames and decoder events of one receiver.
class VCMReceiveCallback {
 public:
  virtual int32_t FrameToRender(VideoFrame& videoFrame) = 0;
  virtual int32_t ReceivedDecodedReferenceFrame(const uint64_t /*pictureId*/) { return -1; }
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

}  // namespace webrtc
