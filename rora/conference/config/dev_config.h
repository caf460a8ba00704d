// Developer configuration (simulated loss and forced media parameters) and the limits of the
// low-data mode: two small records of the media peer, each parsed from its own JSON text.
#pragma once

#include <string>

namespace rora {

class DevConfig {
 public:
  DevConfig() { reset(); }
  void reset();

  // All or nothing: on false (text not a JSON object, or a required key missing or of the wrong
  // type) the record is unchanged.
  bool parse(const std::string& text);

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

  // A text that is not a JSON object restores the defaults and gives false; otherwise every key of
  // the right type replaces its field and the others keep their current values.
  bool parse(const std::string& text);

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
