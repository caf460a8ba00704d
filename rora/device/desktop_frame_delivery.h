// Conversion of BGRA desktop frames to I420 and their delivery to a frame sink with the camera's
// time stamps, shared by the desktop and window capturers.
#pragma once

#include <cstdint>

#include "platform/capture/desktop_frame.h"
#include "platform/media/i420_buffer_pool.h"
#include "platform/media/video_frame.h"
#include "rora/device/video_capturer.h"

namespace rora {

class DesktopFrameDelivery {
 public:
  void setTiming(bool rtpTimestampMode, int64_t clockOffset) {
    rtpTimestampMode_ = rtpTimestampMode;
    clockOffset_ = clockOffset;
  }
  // Converts into the I420 frame (rows of `stride` bytes, any padding skipped); false, logged,
  // when it cannot.
  bool convert(const webrtc::DesktopFrame& frame);
  webrtc::VideoFrame& i420() { return i420_; }
  // Stamps the frame and hands it to the sink: onCapturedFrame(frame, true), then onFrameToEncode
  // when that answers true.
  void deliver(webrtc::VideoFrame& frame, VideoCapturer::VideoCapturerCallback* sink);

 private:
  bool rtpTimestampMode_ = true;
  int64_t clockOffset_ = 0;
  webrtc::I420BufferPool pool_;
  webrtc::VideoFrame i420_;
};

}  // namespace rora
