// The engine's camera device manager: the machine's cameras, plus the file camera for
// "video-file_" devices.
#pragma once

#include <memory>

#include "platform/capture/device_manager.h"

namespace cricket {

std::unique_ptr<DeviceManagerInterface> CreateDeviceManager();

}  // namespace cricket
