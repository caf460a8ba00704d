// Rendered frames to files, from any thread: one line per frame in a times file ("KIND NUMBER US
// WIDTH HEIGHT": the frame number drawn into the test video, -1 unreadable, and the monotonic time
// in microseconds) and, for the frames kept, a y4m file at the size of the first one.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/media/video_frame.h"

namespace testing_support {

class FrameRecorder {
 public:
  // Either path may be empty.
  FrameRecorder(const std::string& y4m, const std::string& times);
  ~FrameRecorder();
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  void add(const char* kind, const webrtc::VideoFrame& frame, bool keep);

  // `path` with "-SUFFIX" before its extension.
  static std::string suffixed(const std::string& path, const std::string& suffix);

 private:
  std::mutex mutex_;
  std::FILE* y4m_ = nullptr;
  std::FILE* times_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace testing_support
