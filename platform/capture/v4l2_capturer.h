// A V4L2 camera: formats from the driver's enumeration, memory-mapped streaming on a capture
// thread, frames converted to I420 by the kit capturer base.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/video_capturer.h"

namespace cricket {

class V4l2Capturer : public VideoCapturer {
 public:
  explicit V4l2Capturer(const Device& device);
  ~V4l2Capturer() override;

  // Reads the device's formats (I420, YUY2, NV12 and MJPEG only). False when the node is not a
  // capture device.
  bool Init();

  CaptureState Start(const VideoFormat& format) override;
  void Stop() override;

  // The device node is a video capture device.
  static bool IsCaptureDevice(const std::string& path, std::string* card_name);

 private:
  struct Mapping {
    void* start = nullptr;
    size_t length = 0;
  };
  void CaptureLoop();
  void ReleaseBuffers();

  const Device device_;
  int fd_ = -1;
  std::vector<Mapping> buffers_;
  VideoFormat running_format_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace cricket
