// What the single-stream encoder adapters share: the common checks of InitEncode, Encode and
// SetRates, and the time and size an output image carries.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/video_encoder.h"

namespace webrtc {

// The settings every encoder needs: 0, or ERR_PARAMETER without settings, without a frame rate,
// with a start above a set maximum bitrate, without a size or without a core.
int32_t CheckEncoderSettings(const VideoCodec* settings, int32_t number_of_cores);
// Before encoding: UNINITIALIZED before InitEncode or without a callback, ERR_PARAMETER for an
// empty frame, else 0.
int32_t CheckEncodeCall(bool initialized, const VideoFrame& frame, const EncodedImageCallback* callback);
// The type the first element of `frame_types` asks for; delta when there is none.
FrameType RequestedFrameType(const std::vector<FrameType>* frame_types);
// `bitrate` brought down to the codec's maximum (when set), then up to its minimum.
uint32_t ClampToCodecBitrate(const VideoCodec& settings, uint32_t bitrate);

// A frame inside an encoder that may hand its output on later.
struct PendingFrame {
  uint32_t timestamp;
  int64_t renderTimeMs;
  int width;
  int height;
};
// The image carries the frame's RTP time, capture time and size.
void StampEncodedImage(EncodedImage& image, const PendingFrame& source);

}  // namespace webrtc
