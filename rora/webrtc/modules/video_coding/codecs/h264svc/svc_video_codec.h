// Layered (SVC) H.264 encoder and decoder kinds.
#pragma once

#include "platform/media/video_decoder.h"
#include "platform/media/video_encoder.h"

namespace webrtc {

class SvcVideoEncoder : public VideoEncoder {
 public:
  ~SvcVideoEncoder() override = default;
};

class SvcVideoDecoder : public VideoDecoder {
 public:
  // The OpenH264 layered decoder.
  static SvcVideoDecoder* Create();
  ~SvcVideoDecoder() override = default;
};

}  // namespace webrtc
