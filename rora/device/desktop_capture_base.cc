#include "rora/device/desktop_capture_base.h"

namespace rora {

webrtc::DesktopCaptureOptions makeCaptureOptions(bool withFullScreenDetector) {
  webrtc::DesktopCaptureOptions options = webrtc::DesktopCaptureOptions::CreateDefault();
  if (!withFullScreenDetector) options.set_full_screen_window_detector(nullptr);
  options.set_allow_directx_capturer(true);
  options.set_use_update_notifications(false);
  options.set_disable_effects(false);
  options.set_allow_use_magnification_api(false);
  return options;
}

DesktopCaptureBase::DesktopCaptureBase(const char* workerName, VideoCapturer::VideoCapturerCallback* sink,
                                       DesktopFrameNSP::DesktopFrameCallback* callback, bool captureCursor,
                                       OptionsFactory options)
    : captureCursor_(captureCursor),
      sink_(sink),
      callback_(callback),
      options_(options ? std::move(options) : OptionsFactory(&makeCaptureOptions)),
      worker_(workerName, 1000, this, &DesktopCaptureBase::captureStep) {}

DesktopCaptureBase::~DesktopCaptureBase() { shutdown(); }

void DesktopCaptureBase::shutdown() {
  started_.set(0);
  worker_.stop(-1);
}

void DesktopCaptureBase::setFrameRate(int fps) {
  if (fps <= 0) return;
  rtc::CritScope lock(&lock_);
  captureInterval_ = static_cast<uint32_t>(1000 / fps);
  worker_.setInterval(captureInterval_);
}

bool DesktopCaptureBase::start() {
  started_.set(1);
  onStart();
  rtc::CritScope lock(&lock_);
  if (!sink_ || !initialised_) return false;
  worker_.start();
  return true;
}

void DesktopCaptureBase::stop() {
  started_.set(0);
  // Without the lock: the step being waited for takes it.
  worker_.stop(1000);
}

bool DesktopCaptureBase::release() {
  rtc::CritScope lock(&lock_);
  if (captureCursor_)
    composer_.reset();
  else
    releaseCapturer();
  return true;
}

int DesktopCaptureBase::mode() const {
  rtc::CritScope lock(&lock_);
  return mode_;
}

void DesktopCaptureBase::enterCaptureMode() {
  if (mode_ == 1) return;
  mode_ = 1;
  worker_.setInterval(captureInterval_);
}

void DesktopCaptureBase::captureSelected(webrtc::DesktopCapturer* kit) {
  if (!captureCursor_ && kit)
    kit->Capture(webrtc::DesktopRegion());
  else if (composer_)
    composer_->Capture(webrtc::DesktopRegion());
}

void DesktopCaptureBase::deliverFrame(webrtc::DesktopFrame& frame) {
  if (callback_) callback_->onDesktopFrame(&frame);
  if (delivery_.convert(frame)) delivery_.deliver(delivery_.i420(), sink_);
}

void DesktopCaptureBase::onI420FrameReady(const webrtc::VideoFrame& frame) {
  webrtc::VideoFrame copy = frame;
  delivery_.deliver(copy, sink_);
}

}  // namespace rora
