#include "rora/webrtc/modules/video_capture/device_manager_factory.h"

#include <mutex>

#include "rora/webrtc/modules/video_capture/file_video_capturer.h"

namespace cricket {

namespace {

std::mutex g_mutex;
std::vector<FileCamera> g_cameras;

std::string fileCameraId(size_t index) { return std::string(V4l2DeviceManager::kFileDevicePrefix) + std::to_string(index); }

// Lists the registered file cameras only; opens them (and any other "video-file_" device) as file
// cameras.
class FileCameraDeviceManager : public DeviceManagerInterface {
 public:
  explicit FileCameraDeviceManager(std::vector<FileCamera> cameras) : cameras_(std::move(cameras)) {}
  bool Init() override { return true; }
  bool GetVideoCaptureDevices(std::vector<Device>* devices) override {
    devices->clear();
    for (size_t i = 0; i < cameras_.size(); ++i) devices->emplace_back(cameras_[i].path, fileCameraId(i));
    return true;
  }
  std::unique_ptr<VideoCapturer> CreateVideoCapturer(const Device& device, bool listing_only) override {
    (void)listing_only;
    auto capturer = std::make_unique<FileVideoCapturer>();
    if (!capturer->Init(device)) return nullptr;
    for (size_t i = 0; i < cameras_.size(); ++i)
      if (device.id == fileCameraId(i) && device.name == cameras_[i].path) capturer->SetLoop(cameras_[i].loop);
    return capturer;
  }

 private:
  const std::vector<FileCamera> cameras_;
};

}  // namespace

void SetFileCameras(std::vector<FileCamera> cameras) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cameras = std::move(cameras);
}

std::vector<FileCamera> FileCameras() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_cameras;
}

std::unique_ptr<DeviceManagerInterface> CreateDeviceManager() {
  std::vector<FileCamera> cameras = FileCameras();
  if (!cameras.empty()) return std::make_unique<FileCameraDeviceManager>(std::move(cameras));
  auto manager = std::make_unique<V4l2DeviceManager>();
  manager->SetFileCapturerFactory(&CreateFileVideoCapturer);
  return manager;
}

}  // namespace cricket
