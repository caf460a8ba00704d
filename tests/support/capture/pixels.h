// Pixel access for BGRA desktop frames in tests.
#pragma once

#include <cstdint>

#include "platform/capture/desktop_frame.h"

namespace testing_support {

// 0xAARRGGBB of pixel (x, y).
inline uint32_t pixelAt(const webrtc::DesktopFrame& frame, int x, int y) {
  return *reinterpret_cast<const uint32_t*>(frame.GetFrameDataAtPos(webrtc::DesktopVector(x, y)));
}

}  // namespace testing_support
