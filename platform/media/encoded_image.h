// One encoded video frame as encoders hand it on: the whole bitstream in `_buffer` and, for
// layered and simulcast encoders, one bitstream per layer in `layerBuffers`. The record does not
// own its buffers: whoever fills it keeps them alive while the image is in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/frame_type.h"

namespace webrtc {

constexpr int kMaxLayerBuffers = 5;

// One layer's bitstream (spatial layer or simulcast stream).
struct EncodedLayerBuffer {
  uint8_t* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  FrameType frameType = kVideoFrameDelta;
};

class EncodedImage {
 public:
  EncodedImage() = default;
  EncodedImage(uint8_t* buffer, size_t length, size_t size)
      : _buffer(buffer), _length(length), _size(size) {}

  uint32_t _encodedWidth = 0;
  uint32_t _encodedHeight = 0;
  uint32_t _timeStamp = 0;  // RTP time stamp (90 kHz)
  int64_t ntp_time_ms_ = 0;
  int64_t capture_time_ms_ = 0;
  FrameType _frameType = kVideoFrameDelta;
  uint8_t* _buffer = nullptr;
  size_t _length = 0;  // bytes used
  size_t _size = 0;    // bytes allocated
  VideoRotation rotation_ = kVideoRotation_0;
  bool _completeFrame = false;
  int qp_ = -1;

  EncodedLayerBuffer layerBuffers[kMaxLayerBuffers];
  // Layer of this image and the highest layer the sender sent.
  uint8_t spatialIndex = 0;
  uint8_t temporalIndex = 0;
  uint8_t targetSpatialIndex = 0;
  uint8_t targetTemporalIndex = 0;
  // The sending stream.
  uint32_t ssrc = 0;
};

}  // namespace webrtc
