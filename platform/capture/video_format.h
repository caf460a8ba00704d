// Camera-side types of the kit: devices, capture formats with four-character codes, capture
// states, the raw frame a camera hands over and the I420 frame it becomes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/video_frame_buffer.h"
#include "platform/media/frame_type.h"

namespace cricket {

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum FourCC : uint32_t {
  FOURCC_I420 = MakeFourCC('I', '4', '2', '0'),
  FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
  FOURCC_NV12 = MakeFourCC('N', 'V', '1', '2'),
  FOURCC_MJPG = MakeFourCC('M', 'J', 'P', 'G'),
  FOURCC_ANY = 0xFFFFFFFF,
};

// The four characters of a code, low byte first ("????" for FOURCC_ANY).
std::string FourccToString(uint32_t fourcc);

// The kit's raw video types, as reported to a capture-issue handler.
enum RawVideoType {
  kVideoI420 = 0,
  kVideoYV12 = 1,
  kVideoYUY2 = 2,
  kVideoUYVY = 3,
  kVideoIYUV = 4,
  kVideoARGB = 5,
  kVideoRGB24 = 6,
  kVideoRGB565 = 7,
  kVideoARGB4444 = 8,
  kVideoARGB1555 = 9,
  kVideoMJPEG = 10,
  kVideoNV12 = 11,
  kVideoNV21 = 12,
  kVideoBGRA = 13,
  kVideoUnknown = 99,
};
RawVideoType RawVideoTypeOf(uint32_t fourcc);

struct Device {
  Device() = default;
  Device(const std::string& n, const std::string& i) : name(n), id(i) {}
  std::string name;
  std::string id;
};

struct VideoFormat {
  static constexpr int64_t kNanosPerSecond = 1000000000;

  VideoFormat() = default;
  VideoFormat(int w, int h, int64_t interval_ns, uint32_t cc) : width(w), height(h), interval(interval_ns), fourcc(cc) {}

  // 1e9 / rate, and 100000 for a rate of 0.
  static int64_t FpsToInterval(int fps) { return fps > 0 ? kNanosPerSecond / fps : 100000; }
  // Whole frames per second, 0 for an interval of 0.
  static int IntervalToFps(int64_t interval_ns) {
    return interval_ns > 0 ? static_cast<int>(kNanosPerSecond / interval_ns) : 0;
  }
  int framerate() const { return IntervalToFps(interval); }
  bool operator==(const VideoFormat& o) const {
    return width == o.width && height == o.height && interval == o.interval && fourcc == o.fourcc;
  }
  bool operator!=(const VideoFormat& o) const { return !(*this == o); }

  int width = 0;
  int height = 0;
  int64_t interval = 0;
  uint32_t fourcc = 0;
};

enum CaptureState {
  CS_STOPPED = 0,
  CS_STARTING = 1,
  CS_RUNNING = 2,
  CS_PAUSED = 3,
  CS_FAILED = 4,
};

// A frame as a camera delivers it, before conversion. The data is the camera's own memory and
// is valid only during the frame signal.
struct CapturedFrame {
  int width = 0;
  int height = 0;
  uint32_t fourcc = 0;
  uint32_t pixel_width = 0;
  uint32_t pixel_height = 0;
  int64_t elapsed_time = 0;
  int64_t time_stamp = 0;  // nanoseconds
  uint32_t data_size = 0;
  webrtc::VideoRotation rotation = webrtc::kVideoRotation_0;
  const void* data = nullptr;
  int32_t frame_index = 0;
};

// The kit frame: an I420 picture handed from a capturer to its frame signal.
struct VideoFrame {
  rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer;
  webrtc::VideoRotation rotation = webrtc::kVideoRotation_0;
  int64_t time_stamp_ns = 0;
  int32_t frame_index = 0;
  // Test seams: read by the camera tests (the engine takes the buffer's own size).
  int width() const { return buffer ? buffer->width() : 0; }
  int height() const { return buffer ? buffer->height() : 0; }  // Test seam, as width()
};

}  // namespace cricket
