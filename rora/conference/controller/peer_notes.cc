// What the media peer notes about its encoder and decoder: statistics file events and log lines.
#include <cstdio>

#include "rora/conference/controller/call_controller.h"

namespace rora {

void CallController::noteCodecChange(int result, int codec, bool hardware, int resolution) {
  char text[64];
  std::snprintf(text, sizeof(text), "%d %d %d %d", result, codec, hardware ? 1 : 0, resolution);
  writeStatEvent(34, text);
}

void CallController::noteDecoderChange(int, int value) { writeStatEvent(59, std::to_string(value)); }

void CallController::noteEncoderReset(int reason) { log("encoder reset reason = %d", reason); }

void CallController::noteEncodeSizeNotSupported(int codec, int width, int height) {
  char text[64];
  std::snprintf(text, sizeof(text), "%d %dx%d", codec, width, height);
  writeStatEvent(35, text);
}

}  // namespace rora
