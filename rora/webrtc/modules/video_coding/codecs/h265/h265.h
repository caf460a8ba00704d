// H.265 encoder and decoder kinds and their factories.
#pragma once

#include "platform/media/video_decoder.h"
#include "platform/media/video_encoder.h"

namespace webrtc {

class H265Encoder : public VideoEncoder {
 public:
  // The x265 encoder.
  static H265Encoder* Create();
  ~H265Encoder() override = default;
};

class H265Decoder : public VideoDecoder {
 public:
  // Null (and H.265 marked unavailable) when VideoGlobalStats::hevcDecoderMode is 1; else the
  // FFmpeg H.265 decoder.
  static H265Decoder* Create();
  ~H265Decoder() override = default;
};

}  // namespace webrtc
