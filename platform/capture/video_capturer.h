// The kit's camera capturer: supported formats, best-format choice, start/stop, and a frame
// signal that carries I420 frames on the capturer's own thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/video_format.h"

namespace cricket {

// Told when a captured frame cannot be converted (the raw video type as int).
class VideoCaptureIssueHandler {
 public:
  virtual ~VideoCaptureIssueHandler() = default;
  virtual void onCaptureIssue(int raw_video_type) = 0;
};

class VideoCapturer {
 public:
  using FrameHandler = std::function<void(VideoCapturer*, const VideoFrame&)>;

  VideoCapturer() = default;
  virtual ~VideoCapturer() = default;
  VideoCapturer(const VideoCapturer&) = delete;
  VideoCapturer& operator=(const VideoCapturer&) = delete;

  virtual CaptureState Start(const VideoFormat& format) = 0;
  virtual void Stop() = 0;
  // Once this returns, the previous handler is not called any more (a frame being converted on
  // the capture thread finishes its report first).
  void set_capture_issue_handler(VideoCaptureIssueHandler* handler);

  // Stop then Start; true when the start reports starting or running.
  bool Restart(const VideoFormat& format);
  // Muted: frames are dropped until unmuted.
  void MuteToBlackThenPause(bool muted);
  bool IsMuted() const;

  // Best supported format for `desired`, skipping the excluded pixel formats: the format rate
  // is not below the wanted rate when possible, then the size nearest to the wanted one, then the
  // pixel format preference (I420, YUY2, NV12, MJPG, others). False when no format is left.
  bool GetBestCaptureFormat(const VideoFormat& desired, const std::vector<uint32_t>& excluded, VideoFormat* best);

  const std::string& GetId() const { return id_; }
  void SetId(const std::string& id) { id_ = id; }
  const std::vector<VideoFormat>* GetSupportedFormats() const { return &supported_formats_; }
  void SetSupportedFormats(const std::vector<VideoFormat>& formats) { supported_formats_ = formats; }

  // The frame signal; one handler (a new one replaces the old one, null disconnects).
  void ConnectFrameHandler(FrameHandler handler);

  // Converts a raw frame to I420 and emits it (called by the subclasses on their capture thread).
  // A frame that cannot be converted goes to the issue handler and is dropped.
  void OnFrameCaptured(const CapturedFrame& frame);
  // As OnFrameCaptured for a frame whose I420 picture is already in `buffer`: emitted with the
  // descriptor's rotation, time stamp and index, without a conversion copy.
  void OnFrameCaptured(const CapturedFrame& frame, const rtc::scoped_refptr<webrtc::VideoFrameBuffer>& buffer);
  // Emits an I420 frame as it is.
  void EmitFrame(const VideoFrame& frame);

 private:
  std::string id_;
  std::vector<VideoFormat> supported_formats_;
  std::mutex issue_mutex_;
  VideoCaptureIssueHandler* issue_handler_ = nullptr;  // guarded by issue_mutex_
  mutable std::mutex handler_mutex_;
  FrameHandler frame_handler_;
  bool muted_ = false;
};

}  // namespace cricket
