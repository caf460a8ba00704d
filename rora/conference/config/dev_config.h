// Developer configuration (simulated loss and forced media parameters), a small record of the media
// peer. Nothing in the call process sets it, so the peer runs on its defaults.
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

}  // namespace rora
