// Conversion of camera pictures (I420, YUY2, NV12, MJPEG) into I420 buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/video_frame_buffer.h"

namespace cricket {

// Null when the pixel format is not supported, the data is too short for the size, or the
// picture cannot be decoded.
rtc::scoped_refptr<webrtc::I420Buffer> ConvertToI420(uint32_t fourcc, const uint8_t* data, size_t size, int width,
                                                     int height);

}  // namespace cricket
