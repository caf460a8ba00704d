// A camera that plays a YUV4MPEG2 file once (or in a loop), at the file's frame rate, on its own
// read thread.
// Chosen for devices whose id begins with "video-file_"; the device name is the file's path.
// The whole file is read when it starts (on the read thread, before the first frame), each frame
// straight into an I420 buffer of its own, which is handed on as the kit frame each time it plays
// (no copy); memory use is the file's size.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/device_manager.h"
#include "platform/capture/video_capturer.h"
#include "platform/media/video_frame_buffer.h"
#include "platform/rtc/thread.h"
#include "rora/webrtc/modules/video_capture/y4m_reader.h"

namespace cricket {

class FileVideoCapturer : public VideoCapturer {
 public:
  class FileReadThread;

  FileVideoCapturer();
  ~FileVideoCapturer() override;

  bool Init(const Device& device);
  // Looping plays the file again from its first frame after the last, until stopped.
  void SetLoop(bool loop) { loop_ = loop; }

  CaptureState Start(const VideoFormat& format) override;
  void Stop() override;

  // One playing step. Not first: emits the current frame. Then moves to the next frame and
  // answers true with the wait before the next step (0 when first, else 1000 / fps ms); false
  // when there is nothing (more) to play, the position then returning to 0.
  bool ReadFrame(bool first, int* wait_ms);

  // Test seam: the read thread has played the file to its end.
  bool PlaybackFinished() const;

 private:
  // Reads the started file's frames into memory and closes it (the read thread, before playing).
  void LoadFrames();

  std::string path_;
  std::FILE* file_ = nullptr;  // open from start until the frames are loaded
  std::atomic<bool> stopping_{false};
  Y4mHeader header_;
  bool header_valid_ = false;
  CapturedFrame frame_;
  // The file's frames, loaded by the read thread when the camera starts.
  std::vector<rtc::scoped_refptr<webrtc::I420Buffer>> frames_;
  // The frame for the next step.
  rtc::scoped_refptr<webrtc::I420Buffer> frame_buffer_;
  int32_t position_ = 0;
  bool loop_ = false;
  std::unique_ptr<FileReadThread> read_thread_;
};

// The file camera for a "video-file_" device, or null when the device or its file is unusable.
std::unique_ptr<VideoCapturer> CreateFileVideoCapturer(const Device& device);

}  // namespace cricket
