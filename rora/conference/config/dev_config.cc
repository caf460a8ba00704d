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

void LowDataModeConfig::reset() {
  minBitrate = 10;
  maxBitrate = 300;
  mobileNwMaxBitrate = 300;
  gccAudioMaxBitrate = 20;
  increaseBwIntervalMs = 1000;
  decreaseBwIntervalMs = 500;
  increaseBwStepByStep = false;
  hevcCoef = 1.0f;
}

}  // namespace rora
