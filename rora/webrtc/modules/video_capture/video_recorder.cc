#include "rora/webrtc/modules/video_capture/video_recorder.h"

#include <utility>

#include "platform/rtc/logging.h"

namespace rora {

VideoRecorder::VideoRecorder(std::string path) : path_(std::move(path)) {}

VideoRecorder::~VideoRecorder() { stop(); }

std::string VideoRecorder::pathForCamera(const std::string& cameraFile) {
  const size_t slash = cameraFile.rfind('/');
  const size_t dot = cameraFile.rfind('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (extension ? cameraFile.substr(0, dot) : cameraFile) + "-recorded.y4m";
}

bool VideoRecorder::init() {
  if (file_) return true;
  if (path_.empty()) return false;
  file_ = std::fopen(path_.c_str(), "wb");
  return file_ != nullptr;
}

bool VideoRecorder::start() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!file_) return false;
  if (running_) return true;
  running_ = true;
  thread_ = std::thread([this] { loop(); });
  return true;
}

void VideoRecorder::recordFrame(const webrtc::VideoFrame& frame) {
  if (frame.IsZeroSize()) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!running_) return;
    if (queue_.size() >= kQueueCapacity) return;
    queue_.push_back(frame);
  }
  changed_.notify_one();
}

void VideoRecorder::stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    running_ = false;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void VideoRecorder::loop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return !running_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped with nothing left
    webrtc::VideoFrame frame = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    write(frame);
    lock.lock();
  }
}

void VideoRecorder::write(const webrtc::VideoFrame& frame) {
  if (width_ == 0) {
    width_ = frame.width() & ~1;
    height_ = frame.height() & ~1;
    if (width_ <= 0 || height_ <= 0) {
      width_ = height_ = 0;
      return;
    }
    std::fprintf(file_, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420\n", width_, height_);
  }
  webrtc::VideoFrame sized = frame;
  if (frame.width() != width_ || frame.height() != height_) {
    webrtc::VideoFrame scaled;
    if (scaler_.Set(frame.width(), frame.height(), width_, height_, webrtc::VideoType::kI420,
                    webrtc::VideoType::kI420, webrtc::kScaleBox) != 0 ||
        scaler_.Scale(frame, &scaled) != 0) {
      LOG(LS_WARNING) << "Video recorder cannot scale " << frame.width() << "x" << frame.height() << " to " << width_
                      << "x" << height_;
      return;
    }
    sized = scaled;
  }
  const webrtc::VideoFrameBuffer& b = *sized.video_frame_buffer();
  std::fputs("FRAME\n", file_);
  for (int y = 0; y < height_; ++y) std::fwrite(b.DataY() + y * b.StrideY(), 1, width_, file_);
  for (int y = 0; y < height_ / 2; ++y) std::fwrite(b.DataU() + y * b.StrideU(), 1, width_ / 2, file_);
  for (int y = 0; y < height_ / 2; ++y) std::fwrite(b.DataV() + y * b.StrideV(), 1, width_ / 2, file_);
  std::fflush(file_);
}

}  // namespace rora
