#include "platform/capture/fake_camera.h"

#include <cstring>

namespace cricket {

FakeVideoCapturer::FakeVideoCapturer(std::shared_ptr<FakeCameraState> state, const Device& device,
                                     const std::vector<VideoFormat>& formats)
    : state_(std::move(state)) {
  SetId(device.id);
  SetSupportedFormats(formats);
}

FakeVideoCapturer::~FakeVideoCapturer() {
  auto& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.last_opened == this) s.last_opened = nullptr;
}

CaptureState FakeVideoCapturer::Start(const VideoFormat& format) {
  auto& s = *state_;
  CaptureState result = CS_RUNNING;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.started_formats.push_back(format);
    if (!s.start_results.empty()) {
      result = s.start_results.front();
      s.start_results.erase(s.start_results.begin());
    }
  }
  running_ = result == CS_RUNNING || result == CS_STARTING;
  std::function<void(FakeVideoCapturer&)> started;
  if (running_) {
    std::lock_guard<std::mutex> lock(s.mutex);
    started = s.on_started;
  }
  if (started) started(*this);
  return result;
}

void FakeVideoCapturer::Stop() {
  auto& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.stops;
  }
  running_ = false;
}

void FakeVideoCapturer::PushFrame(int width, int height, int32_t frame_index, uint8_t luma) {
  auto buffer = webrtc::I420Buffer::Create(width, height);
  std::memset(buffer->MutableDataY(), luma, buffer->PlaneSize(webrtc::kYPlane));
  std::memset(buffer->MutableDataU(), 128, buffer->PlaneSize(webrtc::kUPlane));
  std::memset(buffer->MutableDataV(), 128, buffer->PlaneSize(webrtc::kVPlane));
  VideoFrame frame;
  frame.buffer = buffer;
  frame.frame_index = frame_index;
  EmitFrame(frame);
}

bool FakeDeviceManager::Init() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->init_ok;
}

bool FakeDeviceManager::GetVideoCaptureDevices(std::vector<Device>* devices) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->list_ok) return false;
  devices->clear();
  for (const auto& c : state_->cameras) devices->push_back(c.device);
  return true;
}

std::unique_ptr<VideoCapturer> FakeDeviceManager::CreateVideoCapturer(const Device& device, bool listing_only) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const auto& c : state_->cameras) {
    if (c.device.id != device.id || !c.can_open) continue;
    auto capturer = std::make_unique<FakeVideoCapturer>(state_, c.device, c.formats);
    if (listing_only) {
      ++state_->created_listing;
    } else {
      ++state_->created_opened;
      state_->last_opened = capturer.get();
    }
    return capturer;
  }
  return nullptr;
}

}  // namespace cricket
