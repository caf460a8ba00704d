// Simulcast encoder kind.
#pragma once

#include "platform/media/video_encoder.h"

namespace webrtc {

class SimulcastVideoEncoder : public VideoEncoder {
 public:
  ~SimulcastVideoEncoder() override = default;
};

}  // namespace webrtc
