/*
 * Compares codec settings field by field, gives a settings record its defaults and fills its
 * fixed-size text fields.
 */
#include "platform/media/video_codec.h"

#include <cstring>

namespace webrtc {

bool operator==(const VideoCodecVP8& a, const VideoCodecVP8& b) {
  return a.pictureLossIndicationOn == b.pictureLossIndicationOn && a.feedbackModeOn == b.feedbackModeOn &&
         a.complexity == b.complexity && a.resilience == b.resilience &&
         a.numberOfTemporalLayers == b.numberOfTemporalLayers && a.denoisingOn == b.denoisingOn &&
         a.errorConcealmentOn == b.errorConcealmentOn && a.automaticResizeOn == b.automaticResizeOn &&
         a.frameDroppingOn == b.frameDroppingOn && a.keyFrameInterval == b.keyFrameInterval;
}

bool operator==(const VideoCodecVP9& a, const VideoCodecVP9& b) {
  return a.complexity == b.complexity && a.resilience == b.resilience &&
         a.numberOfTemporalLayers == b.numberOfTemporalLayers && a.denoisingOn == b.denoisingOn &&
         a.frameDroppingOn == b.frameDroppingOn && a.keyFrameInterval == b.keyFrameInterval &&
         a.adaptiveQpMode == b.adaptiveQpMode && a.automaticResizeOn == b.automaticResizeOn &&
         a.numberOfSpatialLayers == b.numberOfSpatialLayers && a.flexibleMode == b.flexibleMode;
}

// spsData and ppsData are compared as addresses, not contents: equal bytes held in two different
// buffers make the records unequal.
bool operator==(const VideoCodecH264& a, const VideoCodecH264& b) {
  return a.frameDroppingOn == b.frameDroppingOn && a.keyFrameInterval == b.keyFrameInterval &&
         a.spsData == b.spsData && a.spsLen == b.spsLen && a.ppsData == b.ppsData &&
         a.ppsLen == b.ppsLen && a.profile == b.profile;
}

bool operator==(const SimulcastStream& a, const SimulcastStream& b) {
  return a.width == b.width && a.height == b.height &&
         a.numberOfTemporalLayers == b.numberOfTemporalLayers && a.maxBitrate == b.maxBitrate &&
         a.targetBitrate == b.targetBitrate && a.minBitrate == b.minBitrate && a.qpMax == b.qpMax;
}

VideoCodec::VideoCodec() {
  // Clears the union and the text fields in one go. This works only while the members are plain
  // data; one with its own constructor would have its state overwritten here.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  // Zero would mean VP8, so the "none" value has to be written after the clearing.
  codecType = kVideoCodecNone;
  mode = kRealtimeVideo;
  // 0 is a valid index for both profile and level, so -1 stands for "not set".
  profileH264 = -1;
  levelH264 = -1;
  packetMode = 2;
}

void SetCodecText(char* field, size_t fieldSize, const char* text) {
  // Without this, fieldSize - 1 would wrap round to a huge length.
  if (fieldSize == 0) return;
  if (!text) text = "";
  // strncpy adds no terminator when the text fills the length it is given, so the last byte is set
  // separately. With a field of 4, "high10" is stored as "hig".
  std::strncpy(field, text, fieldSize - 1);
  field[fieldSize - 1] = '\0';
}

}  // namespace webrtc
