#include "rora/webrtc/modules/video_capture/device_manager_factory.h"

#include "rora/webrtc/modules/video_capture/file_video_capturer.h"

namespace cricket {

std::unique_ptr<DeviceManagerInterface> CreateDeviceManager() {
  auto manager = std::make_unique<V4l2DeviceManager>();
  manager->SetFileCapturerFactory(&CreateFileVideoCapturer);
  return manager;
}

}  // namespace cricket
