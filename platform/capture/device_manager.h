// The kit's device manager: lists the cameras and creates capturers for them, either for
// listing only (formats readable, device not opened) or opened, ready to start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/video_capturer.h"

namespace cricket {

class DeviceManagerInterface {
 public:
  virtual ~DeviceManagerInterface() = default;
  virtual bool Init() = 0;
  virtual bool GetVideoCaptureDevices(std::vector<Device>* devices) = 0;
  // Null on failure; the caller owns the result.
  virtual std::unique_ptr<VideoCapturer> CreateVideoCapturer(const Device& device, bool listing_only) = 0;
};

// Cameras of this machine over V4L2 (/dev/video*, capture devices only). Devices whose id begins
// with the file-camera prefix go to the file-capturer factory when one is set.
class V4l2DeviceManager : public DeviceManagerInterface {
 public:
  using FileCapturerFactory = std::function<std::unique_ptr<VideoCapturer>(const Device&)>;
  static constexpr const char* kFileDevicePrefix = "video-file_";

  explicit V4l2DeviceManager(std::string device_dir = "/dev");
  bool Init() override;
  bool GetVideoCaptureDevices(std::vector<Device>* devices) override;
  std::unique_ptr<VideoCapturer> CreateVideoCapturer(const Device& device, bool listing_only) override;

  void SetFileCapturerFactory(FileCapturerFactory factory) { file_factory_ = std::move(factory); }

 private:
  const std::string device_dir_;
  FileCapturerFactory file_factory_;
};

}  // namespace cricket
