#include "rora/webrtc/modules/video_capture/file_video_capturer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"

namespace cricket {

class FileVideoCapturer::FileReadThread : public rtc::Thread {
 public:
  explicit FileReadThread(FileVideoCapturer* capturer) : capturer_(capturer) { SetName("FileReadThread"); }
  ~FileReadThread() override { Stop(); }

  void Run() override {
    capturer_->LoadFrames();
    int wait = 0;
    if (capturer_->ReadFrame(true, &wait)) {
      PostStep(wait);
      ProcessMessages(kForever);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }

  bool Finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

 private:
  void PostStep(int wait) {
    PostDelayedTask(
        [this] {
          int next = 0;
          if (capturer_->ReadFrame(false, &next))
            PostStep(next);
          else
            Quit();
        },
        wait);
  }

  FileVideoCapturer* const capturer_;
  mutable std::mutex mutex_;
  bool finished_ = false;
};

FileVideoCapturer::FileVideoCapturer() = default;

FileVideoCapturer::~FileVideoCapturer() { Stop(); }

bool FileVideoCapturer::Init(const Device& device) {
  if (device.id.rfind(V4l2DeviceManager::kFileDevicePrefix, 0) != 0) return false;
  path_ = device.name;
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (!file) {
    RTC_LOG(LS_WARNING) << "Unable to open the file " << path_ << " err=" << errno;
    return false;
  }
  Y4mHeader header;
  if (!ReadY4mHeader(file, &header)) {
    RTC_LOG(LS_ERROR) << "Failed to read the first frame header";
    std::fclose(file);
    return false;
  }
  std::fclose(file);
  SetSupportedFormats({VideoFormat(header.width, header.height, 100000, FOURCC_I420)});
  SetId(device.id);
  return true;
}

CaptureState FileVideoCapturer::Start(const VideoFormat& /*format*/) {
  Stop();
  file_ = std::fopen(path_.c_str(), "rb");
  if (!file_) {
    RTC_LOG(LS_WARNING) << "Unable to open the file " << path_ << " err=" << errno;
    return CS_FAILED;
  }
  header_valid_ = ReadY4mHeader(file_, &header_);
  if (header_valid_) {
    frame_ = CapturedFrame();
    frame_.width = header_.width;
    frame_.height = header_.height;
    frame_.fourcc = FOURCC_I420;
    frame_.data_size = static_cast<uint32_t>(header_.frame_size);
  } else {
    RTC_LOG(LS_ERROR) << "File video capture header read failed !!!";
  }
  position_ = 0;
  read_thread_ = std::make_unique<FileReadThread>(this);
  if (!read_thread_->Start()) {
    RTC_LOG(LS_ERROR) << "File video capturer '" << GetId() << "' failed to start";
    read_thread_.reset();
    std::fclose(file_);
    file_ = nullptr;
    return CS_FAILED;
  }
  RTC_LOG(LS_INFO) << "File video capturer '" << GetId() << "' started";
  return CS_RUNNING;
}

void FileVideoCapturer::LoadFrames() {
  if (header_valid_) {
    std::vector<int64_t> offsets;
    IndexY4mFrames(file_, header_, &offsets);
    // The whole file is held from here on: playing reads no file, and a file cut or rewritten
    // while it plays changes nothing. Loaded on the read thread, so a large file does not hold up
    // the thread that starts the camera. The header's even size makes the file's frame layout the
    // buffer's: one contiguous read per frame.
    frames_.reserve(offsets.size());
    for (int64_t offset : offsets) {
      if (stopping_.load()) break;
      rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(header_.width, header_.height);
      if (!ReadY4mFrameDataAt(fileno(file_), offset, header_, buffer->MutableDataY())) {
        RTC_LOG(LS_ERROR) << "Could not read frame " << frames_.size() << " of " << path_;
        break;
      }
      frames_.push_back(std::move(buffer));
    }
    RTC_LOG(LS_INFO) << "Total " << frames_.size() << " frames !!!";
  }
  std::fclose(file_);
  file_ = nullptr;
}

bool FileVideoCapturer::ReadFrame(bool first, int* wait_ms) {
  if (!first) {
    frame_.time_stamp = rtc::TimeMillis() * 1000000;
    if (frame_buffer_) OnFrameCaptured(frame_, frame_buffer_);
  }
  if (frames_.empty()) return false;
  if (loop_ && position_ >= static_cast<int32_t>(frames_.size())) position_ = 0;
  if (position_ < static_cast<int32_t>(frames_.size())) {
    // Loaded frames are never written again: each play hands the same buffer on.
    frame_buffer_ = frames_[static_cast<size_t>(position_)];
    frame_.data = frame_buffer_->DataY();
    frame_.frame_index = position_;
    ++position_;
    *wait_ms = first ? 0 : 1000 / header_.fps;
    return true;
  }
  RTC_LOG(LS_INFO) << "Done capture video file!";
  position_ = 0;
  return false;
}

bool FileVideoCapturer::PlaybackFinished() const { return read_thread_ && read_thread_->Finished(); }

void FileVideoCapturer::Stop() {
  stopping_.store(true);
  if (read_thread_) {
    read_thread_->Stop();
    read_thread_.reset();
    RTC_LOG(LS_INFO) << "File video capturer '" << GetId() << "' stopped";
  }
  frames_.clear();
  frame_buffer_ = nullptr;
  frame_ = CapturedFrame();
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  stopping_.store(false);
}

std::unique_ptr<VideoCapturer> CreateFileVideoCapturer(const Device& device) {
  auto capturer = std::make_unique<FileVideoCapturer>();
  if (!capturer->Init(device)) return nullptr;
  return capturer;
}

}  // namespace cricket
