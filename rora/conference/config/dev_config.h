// Developer configuration (simulated loss and forced media parameters) and the limits of the
// low-data mode: two small records of the media peer. Nothing in the call process sets either, so
// the peer runs on their defaults.
#pragma once

#include <string>

namespace rora {

class DevConfig {
 public:
  DevConfig() { reset(); }
  void reset();

  int audioLossPercent;  // simulated loss of sent audio packets, percent
  int videoLossPercent;  // simulated loss of sent video packets, percent
  int videoBitrate;      // kbit/s
  int videoEncodeFps;
  bool videoNack;
  int encodeRes;  // picture height, lines
  bool audioNack;
  int audioBitrate;  // kbit/s
  int audioChannel;
  int audioSampleRate;  // Hz
  std::string codec;    // audio codec name
  bool enableBwEstimate;
};

class LowDataModeConfig {
 public:
  LowDataModeConfig() { reset(); }
  void reset();

  int minBitrate;
  int maxBitrate;
  int mobileNwMaxBitrate;
  int gccAudioMaxBitrate;
  int increaseBwIntervalMs;
  int decreaseBwIntervalMs;
  bool increaseBwStepByStep;
  float hevcCoef;
};

}  // namespace rora
