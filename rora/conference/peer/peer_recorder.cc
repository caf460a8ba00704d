// The partner's rendered video to a file: a file camera's call records what it receives beside
// the camera's file.
#include "platform/capture/device_manager.h"
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"

namespace rora {

bool Peer::startVideoRecorder() {
  std::string file;
  const VideoDevicePtr camera = preferredCamera_;
  if (camera && camera->id.rfind(cricket::V4l2DeviceManager::kFileDevicePrefix, 0) == 0 && !camera->name.empty())
    file = VideoRecorder::pathForCamera(camera->name);
  auto recorder = std::make_unique<VideoRecorder>(file);
  if (!recorder->init()) {
    RORA_LOG_ERROR("Init Video Recorder Device Fail");
    return false;
  }
  if (!recorder->start()) {
    RORA_LOG_ERROR("Start Video Recorder Device Fail");
    return false;
  }
  std::lock_guard<std::mutex> lock(recorderLock_);
  if (videoRecorder_) videoRecorder_->stop();
  videoRecorder_ = std::move(recorder);
  return true;
}

void Peer::stopVideoRecorder() {
  std::unique_ptr<VideoRecorder> recorder;
  {
    std::lock_guard<std::mutex> lock(recorderLock_);
    recorder.swap(videoRecorder_);
  }
  if (recorder) recorder->stop();
}

std::string Peer::videoRecorderPath() {
  std::lock_guard<std::mutex> lock(recorderLock_);
  return videoRecorder_ ? videoRecorder_->path() : std::string();
}

void Peer::recordRenderedFrame(const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(recorderLock_);
  if (videoRecorder_) videoRecorder_->recordFrame(frame);
}

}  // namespace rora
