// Rendered frames to files, from any thread: one line per frame in a times file ("KIND NUMBER US
// WIDTH HEIGHT": the frame number drawn into the test video, -1 unreadable, and the monotonic time
// in microseconds) and, for the frames kept, a y4m file at the size of the first one. Past its first
// kFullFrames frames the y4m file takes one kept frame in kLaterEvery, so a long process test does
// not fill the disk with raw video (at 640x360 a frame is 345 KB).
// The recorder's own cost, the CPU time all recorders of the process spent in add(), is kept in
// "TIMES.cpu" (microseconds, rewritten about once a second), so a benchmark can tell it apart from the
// program's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/media/video_frame.h"

namespace testing_support {

class FrameRecorder {
 public:
  static constexpr int kFullFrames = 150;
  static constexpr int kLaterEvery = 10;

  // Either path may be empty.
  FrameRecorder(const std::string& y4m, const std::string& times);
  ~FrameRecorder();
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  void add(const char* kind, const webrtc::VideoFrame& frame, bool keep);

  // `path` with "-SUFFIX" before its extension.
  static std::string suffixed(const std::string& path, const std::string& suffix);
  // The CPU time (us) in a "TIMES.cpu" file; -1 when unreadable.
  static long long readCost(const std::string& times);

 private:
  std::mutex mutex_;
  std::FILE* y4m_ = nullptr;
  std::FILE* times_ = nullptr;
  int width_ = 0, height_ = 0;
  long offered_ = 0;  // kept frames offered to the y4m file
  std::string costPath_;
  int64_t costWrittenUs_ = 0;
};

}  // namespace testing_support
