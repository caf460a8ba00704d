// Simulcast H.264 encoder over OpenH264 (one AVC stream per spatial layer); the group call side
// sets the sending quality.
#pragma once

#include "rora/webrtc/modules/video_coding/codecs/h264smc/simulcast_video_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_encoder_adapter.h"

namespace webrtc {

class OpenH264SmcEncoder : public OpenH264EncoderAdapter<SimulcastVideoEncoder> {
 public:
  OpenH264SmcEncoder() : OpenH264EncoderAdapter(true) {}

  int32_t SetRates(uint32_t /*bitrate*/, uint32_t /*framerate*/) override { return WEBRTC_VIDEO_CODEC_OK; }
  void setSendQuality(uint8_t quality_id) override { core_.SetQuality(quality_id); }
};

}  // namespace webrtc
