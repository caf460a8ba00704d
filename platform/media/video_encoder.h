// The encoder interface every encoder adapter implements, and its output callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/codec_info.h"
#include "platform/media/encoded_image.h"
#include "platform/media/frame_type.h"
#include "platform/media/rtp_fragmentation_header.h"
#include "platform/media/video_codec.h"
#include "platform/media/video_error_codes.h"
#include "platform/media/video_frame.h"

namespace webrtc {

class EncodedImageCallback {
 public:
  virtual ~EncodedImageCallback() = default;
  // One encoded image; `codec_specific_info` and `fragmentation` may be null.
  virtual int32_t Encoded(const EncodedImage& encoded_image, const CodecSpecificInfo* codec_specific_info,
                          const RTPFragmentationHeader* fragmentation) = 0;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  // Bitrates of `codec_settings` are kbit/s.
  virtual int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                             size_t max_payload_size) = 0;
  virtual int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  // `frame_types` may be null; its first element asks for a key frame (kVideoFrameKey).
  virtual int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info,
                         const std::vector<FrameType>* frame_types) = 0;
  virtual int32_t SetChannelParameters(uint32_t packet_loss, int64_t rtt) = 0;
  // Bitrate in kbit/s.
  virtual int32_t SetRates(uint32_t bitrate, uint32_t framerate) = 0;
  // Frame rate of the active bandwidth profile.
  virtual int32_t setEncoderFramerate(int /*framerate*/) { return 0; }
  // Sending quality id: 3 x spatial (or stream) index + temporal index.
  virtual void setSendQuality(uint8_t /*quality_id*/) {}
  virtual int32_t SetPeriodicKeyFrames(bool /*enable*/) { return -1; }
  virtual void OnDroppedFrame() {}
  // Packetization mode 1 to 4.
  virtual void setPacketMode(int mode) = 0;
};

}  // namespace webrtc
