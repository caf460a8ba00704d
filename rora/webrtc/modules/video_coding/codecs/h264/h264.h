// H.264 encoder and decoder kinds and their factories.
#pragma once

#include "platform/media/video_decoder.h"
#include "platform/media/video_encoder.h"

namespace webrtc {

class H264Encoder : public VideoEncoder {
 public:
  // The single-stream x264 encoder.
  static H264Encoder* Create();
  ~H264Encoder() override = default;
};

class H264Decoder : public VideoDecoder {
 public:
  // The FFmpeg decoder when VideoGlobalStats::h264DecoderChoice is 1, else the OpenH264 one.
  static H264Decoder* Create();
  ~H264Decoder() override = default;
};

}  // namespace webrtc
