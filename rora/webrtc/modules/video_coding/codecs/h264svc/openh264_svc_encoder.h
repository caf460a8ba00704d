// Layered H.264 (SVC) encoder over OpenH264: the adapter picks the sending quality from the
// bitrate and hands on the layers up to it.
#pragma once

#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_encoder_adapter.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/svc_video_codec.h"

namespace webrtc {

class OpenH264SvcEncoder : public OpenH264EncoderAdapter<SvcVideoEncoder> {
 public:
  OpenH264SvcEncoder() : OpenH264EncoderAdapter(false) {}

  // Chooses the layers to send; the encoder's own bitrates stay.
  int32_t SetRates(uint32_t bitrate, uint32_t /*framerate*/) override {
    core_.EstimateQuality(bitrate);
    return WEBRTC_VIDEO_CODEC_OK;
  }

  const std::vector<QualityEntry>& qualityTable() const { return core_.qualityTable(); }  // Read by tests
};

}  // namespace webrtc
