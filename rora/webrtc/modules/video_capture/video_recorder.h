// Writes video frames to a YUV4MPEG2 file on its own thread: recordFrame queues a copy of the
// frame (a full queue drops it); the file takes the size of the first frame and later frames of
// another size are scaled to it.
//
//   VideoRecorder recorder(VideoRecorder::pathForCamera("/media/pattern.y4m"));
//   if (recorder.init() && recorder.start()) recorder.recordFrame(frame);
//   recorder.stop();  // writes what is queued and closes the file
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/media/scaler.h"
#include "platform/media/video_frame.h"

namespace rora {

class VideoRecorder {
 public:
  static constexpr size_t kQueueCapacity = 30;

  explicit VideoRecorder(std::string path);
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // The recording of a file camera's frames: "NAME-recorded.y4m" beside the camera's file.
  static std::string pathForCamera(const std::string& cameraFile);

  // Creates the file; false when it cannot be written.
  bool init();
  // Starts the writing thread; false before a successful init.
  bool start();
  void recordFrame(const webrtc::VideoFrame& frame);
  // Writes the queued frames, ends the thread and closes the file.
  void stop();

  const std::string& path() const { return path_; }

 private:
  void loop();
  void write(const webrtc::VideoFrame& frame);

  const std::string path_;
  std::FILE* file_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<webrtc::VideoFrame> queue_;
  bool running_ = false;
  int width_ = 0, height_ = 0;  // the file's size (writing thread)
  webrtc::Scaler scaler_;
};

}  // namespace rora
