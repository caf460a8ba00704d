// A scripted camera layer for unit tests: a device manager whose camera list the test edits, and
// capturers whose start results the test chooses and whose frames the test pushes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/device_manager.h"

namespace cricket {

struct FakeCamera {
  Device device;
  std::vector<VideoFormat> formats;
  bool can_open = true;  // Test seam: a camera that is listed but fails to open
};

class FakeVideoCapturer;

// Shared state, so a test can keep editing it after the manager is handed over.
struct FakeCameraState {
  std::mutex mutex;
  std::vector<FakeCamera> cameras;
  bool init_ok = true;  // Test seam: the device manager fails to start
  bool list_ok = true;  // Test seam: listing the cameras fails
  // Test seam: start results, taken in order; CS_RUNNING once empty.
  std::vector<CaptureState> start_results;
  std::vector<VideoFormat> started_formats;
  int created_opened = 0;
  int created_listing = 0;
  int stops = 0;  // Test seam: how many times a capturer was stopped
  FakeVideoCapturer* last_opened = nullptr;  // the newest opened capturer still alive
  // Test seam: called on the starting thread after a start that runs (a camera whose first frame
  // comes before its start returns), outside the state's lock.
  std::function<void(FakeVideoCapturer&)> on_started;
};


class FakeVideoCapturer : public VideoCapturer {
 public:
  FakeVideoCapturer(std::shared_ptr<FakeCameraState> state, const Device& device, const std::vector<VideoFormat>& formats);
  ~FakeVideoCapturer() override;

  CaptureState Start(const VideoFormat& format) override;
  void Stop() override;
  // Test seam: whether the capturer was started and not stopped since.
  bool IsRunning() const { return running_; }

  // Test seam: pushes an I420 frame of that size (grey level `luma`) through the frame path, as
  // if from the capture thread.
  void PushFrame(int width, int height, int32_t frame_index = 0, uint8_t luma = 128);
  // Test seam: pushes a raw frame (conversion and the issue handler included).
  void PushRaw(const CapturedFrame& frame) { OnFrameCaptured(frame); }

 private:
  std::shared_ptr<FakeCameraState> state_;
  bool running_ = false;
};

class FakeDeviceManager : public DeviceManagerInterface {
 public:
  using Camera = FakeCamera;

  bool Init() override;
  bool GetVideoCaptureDevices(std::vector<Device>* devices) override;
  std::unique_ptr<VideoCapturer> CreateVideoCapturer(const Device& device, bool listing_only) override;

  using State = FakeCameraState;

  explicit FakeDeviceManager(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

}  // namespace cricket
