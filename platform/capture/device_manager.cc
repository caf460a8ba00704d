/*
 * Finds cameras by scanning a device folder for video nodes and creates capturers for them. The
 * listing stores the node's path with each device, and creation uses the id's prefix to choose
 * between the optional file factory and V4L2.
 */
#include "platform/capture/device_manager.h"

#include <dirent.h>

#include <algorithm>

#include "platform/capture/v4l2_capturer.h"
#include "platform/rtc/logging.h"

namespace cricket {

V4l2DeviceManager::V4l2DeviceManager(std::string device_dir) : device_dir_(std::move(device_dir)) {}

bool V4l2DeviceManager::Init() { return true; }

bool V4l2DeviceManager::GetVideoCaptureDevices(std::vector<Device>* devices) {
  devices->clear();
  DIR* dir = opendir(device_dir_.c_str());
  if (!dir) return true;  // no device folder: no camera
  std::vector<std::string> nodes;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.rfind("video", 0) == 0) nodes.push_back(device_dir_ + "/" + name);
  }
  closedir(dir);
  // Shorter paths first gives numeric order: video2 comes before video10, which plain string order
  // would reverse.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const auto& path : nodes) {
    std::string card;
    // Nodes that do not qualify as capture devices are left out; a camera without a card name is
    // listed under its path.
    if (V4l2Capturer::IsCaptureDevice(path, &card)) devices->emplace_back(card.empty() ? path : card, path);
  }
  return true;
}

std::unique_ptr<VideoCapturer> V4l2DeviceManager::CreateVideoCapturer(const Device& device, bool listing_only) {
  (void)listing_only;  // V4L2 nodes are opened only while streaming
  // When the factory returns null, the id still goes through the folder check below.
  if (file_factory_ && device.id.rfind(kFileDevicePrefix, 0) == 0) {
    if (auto capturer = file_factory_(device)) {
      RTC_LOG(LS_INFO) << "Created file video capturer " << device.name;
      return capturer;
    }
  }
  if (device.id.rfind(device_dir_ + "/", 0) != 0) return nullptr;
  auto capturer = std::make_unique<V4l2Capturer>(device);
  if (!capturer->Init()) return nullptr;
  return capturer;
}

}  // namespace cricket
