// The platform's own H.264 encoder (a hardware encoder where the system offers one). This machine
// has none: the probe answers no until the process installs a factory.
#pragma once

#include <functional>

#include "platform/media/video_encoder.h"

namespace webrtc {

class PlatformVideoEncoders {
 public:
  using Factory = std::function<VideoEncoder*()>;
  // Test seam: this machine has no platform encoder; tests install one to drive the path that
  // prefers it. An empty factory removes the encoder again.
  static void setH264Factory(Factory factory);
  static bool hasH264();
  // A new encoder owned by the caller, or null.
  static VideoEncoder* createH264();
};

}  // namespace webrtc
