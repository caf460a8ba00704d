#include "rora/webrtc/modules/video_capture/device_manager_factory.h"

#include <functional>
#include <mutex>

#include "platform/rtc/logging.h"
#include "rora/webrtc/modules/video_capture/file_video_capturer.h"

namespace cricket {

namespace {

std::mutex g_mutex;
std::vector<FileCamera> g_cameras;

std::string fileCameraId(size_t index) { return std::string(V4l2DeviceManager::kFileDevicePrefix) + std::to_string(index); }

// Lists the file cameras its source gives at each listing only; opens them (and any other
// "video-file_" device) as file cameras.
class FileCameraDeviceManager : public DeviceManagerInterface {
 public:
  explicit FileCameraDeviceManager(std::function<std::vector<FileCamera>()> source) : source_(std::move(source)) {}
  bool Init() override { return true; }
  bool GetVideoCaptureDevices(std::vector<Device>* devices) override {
    devices->clear();
    const std::vector<FileCamera> cameras = source_();
    for (size_t i = 0; i < cameras.size(); ++i) devices->emplace_back(cameras[i].path, fileCameraId(i));
    return true;
  }
  std::unique_ptr<VideoCapturer> CreateVideoCapturer(const Device& device, bool listing_only) override {
    (void)listing_only;
    auto capturer = std::make_unique<FileVideoCapturer>();
    if (!capturer->Init(device)) return nullptr;
    const std::vector<FileCamera> cameras = source_();
    for (size_t i = 0; i < cameras.size(); ++i)
      if (device.id == fileCameraId(i) && device.name == cameras[i].path) capturer->SetLoop(cameras[i].loop);
    RTC_LOG(LS_INFO) << "Created file video capturer " << device.name;
    return capturer;
  }

 private:
  const std::function<std::vector<FileCamera>()> source_;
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

std::unique_ptr<DeviceManagerInterface> CreateFileCameraManager(std::function<std::vector<FileCamera>()> cameras) {
  return std::make_unique<FileCameraDeviceManager>(std::move(cameras));
}

std::unique_ptr<DeviceManagerInterface> CreateDeviceManager() {
  std::vector<FileCamera> cameras = FileCameras();
  if (!cameras.empty()) return CreateFileCameraManager([cameras] { return cameras; });
  auto manager = std::make_unique<V4l2DeviceManager>();
  manager->SetFileCapturerFactory(&CreateFileVideoCapturer);
  return manager;
}

}  // namespace cricket
