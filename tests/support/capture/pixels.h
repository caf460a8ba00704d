// Pixel access and colour helpers for BGRA desktop frames in tests.
#pragma once

#include <libyuv.h>

#include <cstdint>

#include "platform/capture/desktop_frame.h"

namespace testing_support {

// 0xAARRGGBB of pixel (x, y).
inline uint32_t pixelAt(const webrtc::DesktopFrame& frame, int x, int y) {
  return *reinterpret_cast<const uint32_t*>(frame.GetFrameDataAtPos(webrtc::DesktopVector(x, y)));
}

// Luma of a BGRA colour (0xAARRGGBB) as the I420 conversion computes it.
inline uint8_t lumaOf(uint32_t argb) {
  uint8_t y, u, v;
  libyuv::ARGBToI420(reinterpret_cast<const uint8_t*>(&argb), 4, &y, 1, &u, 1, &v, 1, 1, 1);
  return y;
}

}  // namespace testing_support
