/*
 * Each recorded frame passes through add(), which stamps the time, refreshes the cost file when
 * that is due, copies the pixels it needs into a packed buffer, reads the drawn number and then
 * appends to the open files. The copy and the number reading run without the mutex, so threads
 * wait for each other just around the file writes. The CPU time of that work goes into one total
 * shared by the recorders of the process.
 */
#include "tests/support/video/frame_recorder.h"

#include <time.h>

#include <algorithm>
#include <atomic>

#include "platform/rtc/time_utils.h"
#include "tests/support/media_tools/test_media.h"

namespace testing_support {

namespace {

// Atomic because each recorder has its own mutex, so no common lock covers this total.
std::atomic<long long> recorderCpuUs{0};

// Thread CPU time stands still while the thread sleeps or waits for a lock, so waiting is not
// counted as cost.
long long threadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Adds the calling thread's CPU time since its construction to the process's recorder total.
class CostScope {
 public:
  CostScope() : start_(threadCpuUs()) {}
  ~CostScope() { recorderCpuUs += threadCpuUs() - start_; }

 private:
  const long long start_;
};

}  // namespace

FrameRecorder::FrameRecorder(const std::string& y4m, const std::string& times) {
  // A failed open leaves the pointer null, and add() then acts as if that file had not been asked
  // for.
  if (!y4m.empty()) y4m_ = std::fopen(y4m.c_str(), "wb");
  if (!times.empty()) {
    times_ = std::fopen(times.c_str(), "w");
    costPath_ = times + ".cpu";
  }
}

long long FrameRecorder::readCost(const std::string& times) {
  std::FILE* f = std::fopen((times + ".cpu").c_str(), "r");
  if (!f) return -1;
  long long us = -1;
  if (std::fscanf(f, "%lld", &us) != 1) us = -1;
  std::fclose(f);
  return us;
}

FrameRecorder::~FrameRecorder() {
  if (y4m_) std::fclose(y4m_);
  if (times_) std::fclose(times_);
}

std::string FrameRecorder::suffixed(const std::string& path, const std::string& suffix) {
  // A dot counts as an extension only after the last slash: "out/a.y4m" with "b" gives
  // "out/a-b.y4m", while "run.1/log" gives "run.1/log-b".
  if (path.empty()) return path;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "-" + suffix;
  return path.substr(0, dot) + "-" + suffix + path.substr(dot);
}

void FrameRecorder::add(const char* kind, const webrtc::VideoFrame& frame, bool keep) {
  if (!times_ && !(keep && y4m_)) return;
  // Taken before any lock or copy, so the line shows when the frame arrived. Lines from several
  // threads can therefore stand slightly out of time order.
  const int64_t now = rtc::TimeMicros();
  std::unique_lock<std::mutex> costLock(mutex_);
  if (!costPath_.empty() && now - costWrittenUs_ >= 1000000) {
    costWrittenUs_ = now;
    // Written beside and renamed over, so a reader never sees a half-written number.
    const std::string part = costPath_ + ".part";
    if (std::FILE* f = std::fopen(part.c_str(), "w")) {
      std::fprintf(f, "%lld\n", recorderCpuUs.load());
      std::fclose(f);
      std::rename(part.c_str(), costPath_.c_str());
    }
  }
  costLock.unlock();
  // The destructor adds the time on every return path below.
  CostScope cost;
  const int width = frame.width(), height = frame.height();
  if (width <= 0 || height <= 0) return;
  const bool whole = keep && y4m_;
  // The frame number sits in the top rows of the luma plane: without a y4m file only they are copied.
  const int rows = whole ? height : std::min(height, std::max(2, media_tools::frameNumberRows(width)));
  media_tools::Frame f;
  f.width = width;
  f.height = rows;
  f.data.resize(whole ? size_t(width) * height * 3 / 2 : size_t(width) * rows);
  uint8_t* out = f.data.data();
  const webrtc::PlaneType planes[3] = {webrtc::kYPlane, webrtc::kUPlane, webrtc::kVPlane};
  const auto buffer = frame.video_frame_buffer();
  if (!buffer) return;
  for (int p = 0; p < (whole ? 3 : 1); ++p) {
    const int w = p ? (width + 1) / 2 : width, h = p ? (rows + 1) / 2 : rows;
    const uint8_t* in = buffer->data(planes[p]);
    const int stride = buffer->stride(planes[p]);
    if (!in) return;
    // Source rows may be padded to the stride; copying w bytes per row packs them tightly, as the
    // media_tools frame expects.
    for (int r = 0; r < h; ++r, out += w) std::copy(in + size_t(r) * stride, in + size_t(r) * stride + w, out);
  }
  const int number = media_tools::readFrameNumber(f);
  std::lock_guard<std::mutex> lock(mutex_);
  if (times_) {
    std::fprintf(times_, "%s %d %lld %d %d\n", kind, number, static_cast<long long>(now), width, height);
    std::fflush(times_);
  }
  if (whole) {
    const long index = offered_++;
    // Indexes 0 to 150 are written, 151 to 159 are skipped, and 160 is written. The times line is
    // already out by now, so skipping affects the y4m file alone.
    if (index >= kFullFrames && (index - kFullFrames) % kLaterEvery != 0) return;
    if (width_ == 0) {
      width_ = f.width & ~1;
      height_ = f.height & ~1;
      std::fprintf(y4m_, "YUV4MPEG2 W%d H%d F15:1 Ip A1:1 C420\n", width_, height_);
    }
    // The y4m header states one size for the whole stream, so later frames of another size are
    // scaled to it.
    const media_tools::Frame s = media_tools::scaleFrame(f, width_, height_);
    std::fputs("FRAME\n", y4m_);
    std::fwrite(s.data.data(), 1, s.data.size(), y4m_);
    std::fflush(y4m_);
  }
}

}  // namespace testing_support
