#include "tests/support/video/frame_recorder.h"

#include <algorithm>

#include "platform/rtc/time_utils.h"
#include "tests/support/media_tools/test_media.h"

namespace testing_support {

FrameRecorder::FrameRecorder(const std::string& y4m, const std::string& times) {
  if (!y4m.empty()) y4m_ = std::fopen(y4m.c_str(), "wb");
  if (!times.empty()) times_ = std::fopen(times.c_str(), "w");
}

FrameRecorder::~FrameRecorder() {
  if (y4m_) std::fclose(y4m_);
  if (times_) std::fclose(times_);
}

std::string FrameRecorder::suffixed(const std::string& path, const std::string& suffix) {
  if (path.empty()) return path;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "-" + suffix;
  return path.substr(0, dot) + "-" + suffix + path.substr(dot);
}

void FrameRecorder::add(const char* kind, const webrtc::VideoFrame& frame, bool keep) {
  if (!times_ && !(keep && y4m_)) return;
  const int64_t now = rtc::TimeMicros();
  media_tools::Frame f;
  f.width = frame.width();
  f.height = frame.height();
  if (f.width <= 0 || f.height <= 0) return;
  f.data.resize(size_t(f.width) * f.height * 3 / 2);
  uint8_t* out = f.data.data();
  const webrtc::PlaneType planes[3] = {webrtc::kYPlane, webrtc::kUPlane, webrtc::kVPlane};
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (f.width + 1) / 2 : f.width, h = p ? (f.height + 1) / 2 : f.height;
    const uint8_t* in = frame.buffer(planes[p]);
    const int stride = frame.stride(planes[p]);
    if (!in) return;
    for (int r = 0; r < h; ++r, out += w) std::copy(in + size_t(r) * stride, in + size_t(r) * stride + w, out);
  }
  const int number = media_tools::readFrameNumber(f);
  std::lock_guard<std::mutex> lock(mutex_);
  if (times_) {
    std::fprintf(times_, "%s %d %lld %d %d\n", kind, number, static_cast<long long>(now), f.width, f.height);
    std::fflush(times_);
  }
  if (keep && y4m_) {
    const long index = offered_++;
    if (index >= kFullFrames && (index - kFullFrames) % kLaterEvery != 0) return;
    if (width_ == 0) {
      width_ = f.width & ~1;
      height_ = f.height & ~1;
      std::fprintf(y4m_, "YUV4MPEG2 W%d H%d F15:1 Ip A1:1 C420\n", width_, height_);
    }
    const media_tools::Frame s = media_tools::scaleFrame(f, width_, height_);
    std::fputs("FRAME\n", y4m_);
    std::fwrite(s.data.data(), 1, s.data.size(), y4m_);
    std::fflush(y4m_);
  }
}

}  // namespace testing_support
