/*
 * Assigns each field of the developer configuration its default; the constructor calls it, because
 * the header gives the fields no initializers.
 */
#include "rora/conference/config/dev_config.h"

namespace rora {

void DevConfig::reset() {
  audioLossPercent = 0;
  videoLossPercent = 0;
  videoBitrate = 300;
  videoEncodeFps = 30;
  videoNack = true;
  encodeRes = 360;
  audioNack = true;
  audioBitrate = 20;  // the engine's audio bitrate
  audioChannel = 2;
  audioSampleRate = 48000;
  codec = "opus";
  enableBwEstimate = true;
}

}  // namespace rora
