/*
 * Keeps frames in the order they were added, without sorting by render time, so the front frame
 * alone decides when anything is released. There is no lock here; callers must serialise their
 * calls.
 */
#include "platform/vcm/video_render_frames.h"

#include "platform/rtc/time_utils.h"

namespace webrtc {

int32_t VideoRenderFrames::AddFrame(const VideoFrame& new_frame) {
  const int64_t now = rtc::TimeMillis();
  // Old frames go only when others wait, so that a slow system still shows something.
  if (!incoming_frames_.empty() && new_frame.render_time_ms() + kOldRenderTimestampMs < now) return -1;
  if (new_frame.render_time_ms() > now + kFutureRenderTimestampMs) return -1;
  incoming_frames_.push_back(new_frame);
  return static_cast<int32_t>(incoming_frames_.size());
}

VideoFrame VideoRenderFrames::FrameToRender() {
  VideoFrame render_frame;
  // An empty list reports a nonzero wait, and each pass overwrites the previous due frame.
  while (!incoming_frames_.empty() && TimeToNextFrameRelease() == 0) {
    render_frame = incoming_frames_.front();
    incoming_frames_.pop_front();
  }
  return render_frame;
}

void VideoRenderFrames::ReleaseAllFrames() { incoming_frames_.clear(); }

uint32_t VideoRenderFrames::TimeToNextFrameRelease() {
  if (incoming_frames_.empty()) return kEventMaxWaitTimeMs;
  // Render time 1000 with a delay of 10 at time 950 leaves 40 ms; an overdue frame gives 0.
  const int64_t release = incoming_frames_.front().render_time_ms() - render_delay_ms_ - rtc::TimeMillis();
  return release < 0 ? 0 : static_cast<uint32_t>(release);
}

int32_t VideoRenderFrames::SetRenderDelay(uint32_t render_delay) {
  if (render_delay < kMinRenderDelayMs || render_delay > kMaxRenderDelayMs) return -1;
  render_delay_ms_ = render_delay;
  return 0;
}

}  // namespace webrtc
