// Layered H.264 (SVC) encoder over OpenH264: the adapter picks the sending quality from the
// bitrate and hands on the layers up to it.
#pragma once

#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_encoder_core.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/svc_video_codec.h"

namespace webrtc {

class OpenH264SvcEncoder : public SvcVideoEncoder {
 public:
  OpenH264SvcEncoder() : core_(false) {}
  ~OpenH264SvcEncoder() override = default;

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
  // Chooses the layers to send; the encoder's own bitrates stay.
  int32_t SetRates(uint32_t bitrate, uint32_t /*framerate*/) override {
    core_.EstimateQuality(bitrate);
    return WEBRTC_VIDEO_CODEC_OK;
  }
  int32_t setEncoderFramerate(int /*framerate*/) override { return WEBRTC_VIDEO_CODEC_OK; }
  void setPacketMode(int /*mode*/) override {}
  void getReservedStats(int& /*first*/, int& /*second*/) override {}

  int qualityId() const { return core_.qualityId(); }
  const std::vector<QualityEntry>& qualityTable() const { return core_.qualityTable(); }

 private:
  OpenH264EncoderCore core_;
};

}  // namespace webrtc
