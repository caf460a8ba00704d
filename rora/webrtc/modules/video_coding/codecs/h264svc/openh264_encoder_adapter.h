// The VideoEncoder calls that the layered and the simulcast OpenH264 adapters hand to their
// shared core alike; each adapter adds its own rate and quality handling.
#pragma once

#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_encoder_core.h"

namespace webrtc {

template <class EncoderKind>
class OpenH264EncoderAdapter : public EncoderKind {
 public:
  explicit OpenH264EncoderAdapter(bool simulcast) : core_(simulcast) {}
  ~OpenH264EncoderAdapter() override = default;

  int32_t InitEncode(const VideoCodec* codec_settings, int32_t /*number_of_cores*/,
                     size_t /*max_payload_size*/) override {
    return core_.InitEncode(codec_settings);
  }
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override {
    return core_.RegisterEncodeCompleteCallback(callback);
  }
  int32_t Release() override { return core_.Release(); }
  int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* /*codec_specific_info*/,
                 const std::vector<FrameType>* frame_types) override {
    return core_.Encode(frame, frame_types);
  }
  int32_t SetChannelParameters(uint32_t /*packet_loss*/, int64_t /*rtt*/) override { return WEBRTC_VIDEO_CODEC_OK; }
  int32_t setEncoderFramerate(int /*framerate*/) override { return WEBRTC_VIDEO_CODEC_OK; }
  void setPacketMode(int /*mode*/) override {}

  int qualityId() const { return core_.qualityId(); }  // Read by tests: the sending quality chosen

 protected:
  OpenH264EncoderCore core_;
};

}  // namespace webrtc
