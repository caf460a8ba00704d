// Raw picture types and buffer sizes.
#pragma once

#include <cstddef>

namespace webrtc {

enum class VideoType {
  kUnknown,
  kI420,
  kIYUV,
  kRGB24,
  kABGR,
  kARGB,
  kARGB4444,
  kRGB565,
  kARGB1555,
  kYUY2,
  kYV12,
  kUYVY,
  kMJPG,
  kNV21,
  kNV12,
  kBGRA,
};

// Bytes of one picture of that type and size (tight rows; chroma rounded up). 0 for unknown
// or compressed types.
size_t CalcBufferSize(VideoType type, int width, int height);

}  // namespace webrtc
