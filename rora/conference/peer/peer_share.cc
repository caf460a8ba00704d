// Screen sharing of a one-to-one video call: a desktop capturer replaces the camera as the video
// source, with the share-screen encoder settings and bitrate range, and the times at which the
// sharing started and stopped.
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"
#include "rora/ycommon/clock.h"

namespace rora {

void Peer::startShareScreen(const std::string& sourceId) {
  if (!videoCapturer_) return;
  if (hasCallMedia() && !isVideoCallActive()) return;
  if (auto session = std::atomic_load(&videoRtpRtcp_)) session->markActivity();
  runOnSharedWorker([this] { stopVideoCapturer(); });
  // The partner sees the shared screen even while the camera is off.
  if (videoPaused_) controller_.setVideoState(1, 0);
  sharingScreen_ = true;
  {
    std::lock_guard<std::mutex> lock(shareLock_);
    shareScreenSourceId_ = sourceId;
  }
  runOnSharedWorker([this] { startScreenCapture(); });
  if (videoCoding_) videoCoding_->resetEncoder(1);
  applyShareScreenEncoderSettings(true);
  applySendingVideoRange();
  {
    std::lock_guard<std::mutex> lock(shareLock_);
    shareScreenTimes_.push_back(static_cast<uint32_t>(currentTimeMs()));
  }
  controller_.updateRequestState(108);
}

void Peer::startScreenCapture() {
  std::unique_ptr<ROraDesktopCapturer> old;
  CaptureSelection selection;
  {
    std::lock_guard<std::mutex> lock(shareLock_);
    old = std::move(desktopCapturer_);
    selection.name = shareScreenSourceId_;
  }
  if (old) {
    old->stop();
    old->release();
    old.reset();
  }
  // Screen frames continue the camera's time line.
  selection.rtpTimestampMode = videoCapturer_->isRtpTimestampMode();
  selection.clockOffset = videoCapturer_->getClockOffset();
  videoCapturer_->setMuted(true);
  auto capturer = std::make_unique<ROraDesktopCapturer>(this, this, true, devices_.screenCapture);
  if (!capturer->selectScreen(selection)) RORA_LOG_ERROR("Share screen: no screen \"%s\"", selection.name.c_str());
  if (!capturer->start()) RORA_LOG_ERROR("Share screen: the capture did not start");
  {
    std::lock_guard<std::mutex> lock(shareLock_);
    desktopCapturer_ = std::move(capturer);
  }
  onControllerKeyFrameRequest();
}

void Peer::stopShareScreen() {
  sharingScreen_ = false;
  runOnSharedWorker([this] { releaseCapturers(true); });
  if (videoPaused_) {
    controller_.setVideoState(0, 0);
  } else if (videoCapturer_ && cameraReady_) {
    runOnSharedWorker([this] { videoCapturer_->restartCapturer(); });
    onControllerKeyFrameRequest();
  }
  if (videoCoding_) videoCoding_->resetEncoder(0);
  applyShareScreenEncoderSettings(false);
  applySendingVideoRange();
  if (videoPaused_) onVideoPauseChanged();  // the stopped camera pads again
  {
    std::lock_guard<std::mutex> lock(shareLock_);
    if (shareScreenTimes_.size() % 2 == 1) shareScreenTimes_.push_back(static_cast<uint32_t>(currentTimeMs()));
  }
  controller_.updateRequestState(109);
}

void Peer::releaseCapturers(bool stopSound) {
  if (videoCapturer_) videoCapturer_->setMuted(false);
  std::unique_ptr<ROraDesktopCapturer> capturer;
  {
    std::lock_guard<std::mutex> lock(shareLock_);
    capturer = std::move(desktopCapturer_);
  }
  if (capturer) {
    capturer->stop();
    capturer->release();
  }
  if (stopSound && audioDevice_) audioDevice_->stopMicSourceRecording();
}

void Peer::resetShareScreen() {
  sharingScreen_ = false;
  std::lock_guard<std::mutex> lock(shareLock_);
  shareScreenSourceId_.clear();
  shareScreenTimes_.clear();
}

void Peer::setShareScreenSound(bool on) {
  if (!audioDevice_) return;
  if (on)
    audioDevice_->startMicSourceRecording();
  else
    audioDevice_->stopMicSourceRecording();
}

std::vector<uint32_t> Peer::shareScreenTimes() {
  std::lock_guard<std::mutex> lock(shareLock_);
  return shareScreenTimes_;
}

bool Peer::desktopCapturerRunning() {
  std::lock_guard<std::mutex> lock(shareLock_);
  return desktopCapturer_ && desktopCapturer_->workerRunning();
}

int shareScreenDurationSeconds(std::vector<uint32_t> times, uint32_t nowMs) {
  if (times.size() % 2 == 1) times.push_back(nowMs);
  int64_t total = 0;
  for (size_t i = 0; i + 1 < times.size(); i += 2) total += static_cast<uint32_t>(times[i + 1] - times[i]);
  return static_cast<int>(total / 1000);
}

int Peer::getShareScreenDuration() {
  return shareScreenDurationSeconds(shareScreenTimes(), static_cast<uint32_t>(currentTimeMs()));
}

}  // namespace rora
