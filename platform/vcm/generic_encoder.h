// The coding module's wrapper around one encoder and the callback that takes its output to
// the packetizer with the send payload type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/video_encoder.h"
#include "platform/rtc/critical_section.h"
#include "platform/vcm/video_coding_defines.h"

namespace webrtc {

class VCMEncodedFrameCallback : public EncodedImageCallback {
 public:
  VCMEncodedFrameCallback() = default;

  void SetTransportCallback(VCMPacketizationCallback* transport);
  void SetPayloadType(uint8_t payload_type) { payload_type_ = payload_type; }
  uint8_t PayloadType() const { return payload_type_; }  // Read by the codec database tests
  void SetInternalSource(bool internal_source) { internal_source_ = internal_source; }

  // Hands the image to the transport callback; 0 without one. An H.264 encoder's codec-specific
  // info goes with it as the RTP video header; without such info no header is passed.
  int32_t Encoded(const EncodedImage& encoded_image, const CodecSpecificInfo* codec_specific_info,
                  const RTPFragmentationHeader* fragmentation) override;

 private:
  rtc::CriticalSection lock_;
  VCMPacketizationCallback* transport_ = nullptr;
  uint8_t payload_type_ = 0;
  bool internal_source_ = false;
};

// Does not own the encoder.
class VCMGenericEncoder {
 public:
  VCMGenericEncoder(VideoEncoder* encoder, VideoEncoderRateObserver* rate_observer,
                    VCMEncodedFrameCallback* encoded_frame_callback, bool internal_source);
  ~VCMGenericEncoder();

  // Registers the encoded-frame callback with the encoder, then initialises it.
  int32_t InitEncode(const VideoCodec* settings, int32_t number_of_cores, size_t max_payload_size);
  int32_t Release();
  int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific,
                 const std::vector<FrameType>& frame_types);
  int32_t SetPeriodicKeyFrames(bool enable);
  VideoEncoder* encoder() const { return encoder_; }

 private:
  VideoEncoder* const encoder_;
  VideoEncoderRateObserver* const rate_observer_;  // told the rates by the coding module
  VCMEncodedFrameCallback* const encoded_frame_callback_;
  const bool internal_source_;
};

}  // namespace webrtc
