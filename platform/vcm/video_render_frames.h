// The kit's render buffer: decoded frames wait here until their render time (less the render
// delay); the newest due frame is released, older due ones are skipped.
#pragma once

#include <cstdint>
#include <list>

#include "platform/media/video_frame.h"

namespace webrtc {

// Receives frames to show.
class VideoRenderCallback {
 public:
  virtual int32_t RenderFrame(const uint32_t streamId, const VideoFrame& videoFrame) = 0;

 protected:
  virtual ~VideoRenderCallback() = default;
};

class VideoRenderFrames {
 public:
  static constexpr int64_t kOldRenderTimestampMs = 500;
  static constexpr int64_t kFutureRenderTimestampMs = 10000;
  static constexpr uint32_t kEventMaxWaitTimeMs = 200;
  static constexpr uint32_t kMinRenderDelayMs = 10;
  static constexpr uint32_t kMaxRenderDelayMs = 500;

  VideoRenderFrames() = default;

  // Frames in the buffer after adding, or -1 when the frame is too old or too far ahead.
  int32_t AddFrame(const VideoFrame& new_frame);
  // The newest frame that is due now; an empty frame when none is.
  VideoFrame FrameToRender();
  void ReleaseAllFrames();
  // Ms until the oldest frame is due (kEventMaxWaitTimeMs when empty).
  uint32_t TimeToNextFrameRelease();
  int32_t SetRenderDelay(uint32_t render_delay);
  size_t Size() const { return incoming_frames_.size(); }

 private:
  std::list<VideoFrame> incoming_frames_;
  uint32_t render_delay_ms_ = kMinRenderDelayMs;
};

}  // namespace webrtc
