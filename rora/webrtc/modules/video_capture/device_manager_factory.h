// The engine's camera device manager: the machine's cameras, plus the file camera for
// "video-file_" devices. Registered file cameras replace the machine's cameras in the list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/device_manager.h"

namespace cricket {

struct FileCamera {
  std::string path;  // a YUV4MPEG2 file
  bool loop = true;  // start again from the first frame at the end
};

// Process-wide: the cameras every manager made afterwards lists instead of the V4L2 nodes; each is
// the device ("<path>", "video-file_<n>"). An empty list goes back to the machine's cameras.
void SetFileCameras(std::vector<FileCamera> cameras);
std::vector<FileCamera> FileCameras();

std::unique_ptr<DeviceManagerInterface> CreateDeviceManager();
// A manager that lists the file cameras `cameras` gives at each listing, and only those.
std::unique_ptr<DeviceManagerInterface> CreateFileCameraManager(std::function<std::vector<FileCamera>()> cameras);

}  // namespace cricket
