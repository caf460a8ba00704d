/*
 * Picks the capture format nearest to a request and turns raw camera frames into I420 frames for
 * one connected handler. A raw frame passes the mute check and the conversion, then goes through
 * the two-argument OnFrameCaptured to EmitFrame, which calls the handler on the calling thread. A
 * frame that fails conversion goes to the issue handler instead. One mutex guards the mute flag
 * and the frame handler, another the issue handler.
 */
#include "platform/capture/video_capturer.h"

#include <cstdlib>
#include <limits>

#include "platform/capture/frame_conversion.h"

namespace cricket {

std::string FourccToString(uint32_t fourcc) {
  if (fourcc == FOURCC_ANY) return "????";
  std::string s;
  for (int i = 0; i < 4; ++i) {
    // Low byte first: 0x30323449 gives "I420"; bytes outside printable ASCII become a question
    // mark.
    char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

RawVideoType RawVideoTypeOf(uint32_t fourcc) {
  switch (fourcc) {
    case FOURCC_I420: return kVideoI420;
    case FOURCC_YUY2: return kVideoYUY2;
    case FOURCC_NV12: return kVideoNV12;
    case FOURCC_MJPG: return kVideoMJPEG;
    default: return kVideoUnknown;
  }
}

bool VideoCapturer::Restart(const VideoFormat& format) {
  Stop();
  CaptureState state = Start(format);
  return state == CS_STARTING || state == CS_RUNNING;
}

void VideoCapturer::MuteToBlackThenPause(bool muted) {
  std::lock_guard<std::mutex> lock(handler_mutex_);
  muted_ = muted;
}

void VideoCapturer::set_capture_issue_handler(VideoCaptureIssueHandler* handler) {
  // Reports run under this same mutex, so the call waits for one in progress, and a handler must
  // not call it from onCaptureIssue.
  std::lock_guard<std::mutex> lock(issue_mutex_);
  issue_handler_ = handler;
}

bool VideoCapturer::IsMuted() const {
  std::lock_guard<std::mutex> lock(handler_mutex_);
  return muted_;
}


namespace {
int FourccRank(uint32_t fourcc) {
  switch (fourcc) {
    case FOURCC_I420: return 0;
    case FOURCC_YUY2: return 1;
    case FOURCC_NV12: return 2;
    case FOURCC_MJPG: return 3;
    default: return 4;
  }
}
}  // namespace

bool VideoCapturer::GetBestCaptureFormat(const VideoFormat& desired, const std::vector<uint32_t>& excluded,
                                         VideoFormat* best) {
  const int wanted_fps = desired.interval > 0 ? desired.framerate() : 30;
  bool found = false;
  int64_t best_score = std::numeric_limits<int64_t>::max();
  for (const VideoFormat& f : supported_formats_) {
    bool skip = false;
    for (uint32_t code : excluded) skip = skip || code == f.fourcc;
    if (desired.fourcc != FOURCC_ANY && desired.fourcc != 0 && f.fourcc != desired.fourcc) skip = true;
    if (skip) continue;
    const int fps = f.framerate();
    const int64_t slower = fps < wanted_fps ? wanted_fps - fps : 0;
    // Rate outweighs size and size outweighs rank. For 1280x720 at 30, a 640x480 format at 30
    // scores (640 + 240) * 10 = 8800 plus rank, while 1280x720 at 15 scores 15000000 plus rank and
    // loses.
    const int64_t score = slower * 1000000 +
                          (std::llabs(static_cast<long long>(f.width) - desired.width) +
                           std::llabs(static_cast<long long>(f.height) - desired.height)) * 10 +
                          FourccRank(f.fourcc);
    // The comparison is strict, so on a tie the earlier listed format stays.
    if (score < best_score) {
      best_score = score;
      if (best) *best = f;
      found = true;
    }
  }
  return found;
}

void VideoCapturer::ConnectFrameHandler(FrameHandler handler) {
  std::lock_guard<std::mutex> lock(handler_mutex_);
  frame_handler_ = std::move(handler);
}

void VideoCapturer::OnFrameCaptured(const CapturedFrame& frame) {
  if (IsMuted()) return;
  auto buffer = ConvertToI420(frame.fourcc, static_cast<const uint8_t*>(frame.data), frame.data_size, frame.width,
                              frame.height);
  if (!buffer) {
    std::lock_guard<std::mutex> lock(issue_mutex_);
    if (issue_handler_) issue_handler_->onCaptureIssue(RawVideoTypeOf(frame.fourcc));
    return;
  }
  OnFrameCaptured(frame, buffer);
}

void VideoCapturer::OnFrameCaptured(const CapturedFrame& frame,
                                    const rtc::scoped_refptr<webrtc::VideoFrameBuffer>& buffer) {
  if (!buffer) return;
  VideoFrame out;
  out.buffer = buffer;
  out.rotation = frame.rotation;
  out.time_stamp_ns = frame.time_stamp;
  out.frame_index = frame.frame_index;
  EmitFrame(out);
}

void VideoCapturer::EmitFrame(const VideoFrame& frame) {
  // Copied under the lock and called outside it, so the handler may itself mute or reconnect
  // without deadlock; a frame already past this point still reaches a replaced handler.
  FrameHandler handler;
  {
    std::lock_guard<std::mutex> lock(handler_mutex_);
    if (muted_) return;
    handler = frame_handler_;
  }
  if (handler) handler(this, frame);
}

}  // namespace cricket
