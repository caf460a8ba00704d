#include "platform/media/webrtc_libyuv.h"

namespace webrtc {

size_t CalcBufferSize(VideoType type, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  switch (type) {
    case VideoType::kI420:
    case VideoType::kIYUV:
    case VideoType::kYV12:
    case VideoType::kNV12:
    case VideoType::kNV21: {
      const size_t half_w = (w + 1) / 2;
      const size_t half_h = (h + 1) / 2;
      return w * h + half_w * half_h * 2;
    }
    case VideoType::kARGB4444:
    case VideoType::kRGB565:
    case VideoType::kARGB1555:
    case VideoType::kYUY2:
    case VideoType::kUYVY:
      return w * h * 2;
    case VideoType::kRGB24:
      return w * h * 3;
    case VideoType::kABGR:
    case VideoType::kARGB:
    case VideoType::kBGRA:
      return w * h * 4;
    default:
      return 0;
  }
}

}  // namespace webrtc
