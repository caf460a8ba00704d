// Simulcast H.264 encoder over OpenH264 (one AVC stream per spatial layer); the group call side
// sets the sending quality.
#pragma once

#include "rora/webrtc/modules/video_coding/codecs/h264smc/simulcast_video_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_encoder_core.h"

namespace webrtc {

class OpenH264SmcEncoder : public SimulcastVideoEncoder {
 public:
  OpenH264SmcEncoder() : core_(true) {}
  ~OpenH264SmcEncoder() override = default;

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
  int32_t SetRates(uint32_t /*bitrate*/, uint32_t /*framerate*/) override { return WEBRTC_VIDEO_CODEC_OK; }
  int32_t setEncoderFramerate(int /*framerate*/) override { return WEBRTC_VIDEO_CODEC_OK; }
  void setSendQuality(uint8_t quality_id) override { core_.SetQuality(quality_id); }
  void setPacketMode(int /*mode*/) override {}
  void getReservedStats(int& /*first*/, int& /*second*/) override {}

  int qualityId() const { return core_.qualityId(); }

 private:
  OpenH264EncoderCore core_;
};

}  // namespace webrtc
