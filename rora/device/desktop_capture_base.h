// What the screen and window capturers share: the capture worker and its pacing, the listing and
// capture modes, the cursor composer, and the conversion and delivery of the selected source's
// frames.
#pragma once

#include <functional>
#include <memory>

#include "platform/capture/desktop_capturer.h"
#include "platform/rtc/critical_section.h"
#include "rora/device/active_worker.h"
#include "rora/device/desktop_frame_callback.h"
#include "rora/device/desktop_frame_delivery.h"
#include "rora/device/video_capturer.h"

namespace rora {

// Capture options of the screen and window capturers, on top of the kit's defaults.
webrtc::DesktopCaptureOptions makeCaptureOptions(bool withFullScreenDetector);

class DesktopCaptureBase : public webrtc::DesktopCapturer::Callback {
 public:
  using OptionsFactory = std::function<webrtc::DesktopCaptureOptions(bool withFullScreenDetector)>;

  ~DesktopCaptureBase() override;
  DesktopCaptureBase(const DesktopCaptureBase&) = delete;
  DesktopCaptureBase& operator=(const DesktopCaptureBase&) = delete;

  // Frames per second (> 0): capture interval = worker interval = 1000 / fps.
  void setFrameRate(int fps);
  // Runs the worker; false without a frame sink or before the source set-up.
  bool start();
  void stop();
  // Drops the cursor composer (with the cursor) or the kit capturer.
  bool release();

  // 0 listing, 1 capturing the selected source.
  int mode() const;
  // Test seam: the worker's period (1000 ms listing, the capture interval capturing), read by the
  // frame-rate tests.
  uint32_t workerIntervalMs() const { return worker_.interval(); }
  bool workerRunning() const { return worker_.isRunning(); }

  void onI420FrameReady(const webrtc::VideoFrame& frame) override;

  // The worker's step (public so tests can run a pass on their own thread).
  virtual void captureStep(int32_t* extraWaitMs) = 0;

 protected:
  DesktopCaptureBase(const char* workerName, VideoCapturer::VideoCapturerCallback* sink,
                     DesktopFrameNSP::DesktopFrameCallback* callback, bool captureCursor, OptionsFactory options);

  // Derived destructors call this first, so no step runs on a half-destroyed object.
  void shutdown();
  virtual void onStart() {}
  virtual void releaseCapturer() = 0;
  // Starts `capturer` with this object as its callback: inside a cursor composer (taking both
  // over, `kit` emptied) when the cursor is drawn, else as `kit`.
  template <class Kit>
  void startSelected(std::unique_ptr<Kit>& kit, std::unique_ptr<Kit> capturer,
                     std::unique_ptr<webrtc::MouseCursorMonitor> monitor) {
    if (captureCursor_) {
      composer_ = std::make_unique<webrtc::DesktopAndCursorComposer>(capturer.release(), monitor.release());
      kit.reset();
      composer_->Start(this);
    } else {
      kit = std::move(capturer);
      kit->Start(this);
    }
  }
  void enterCaptureMode();
  // Capture mode: one frame from the composer or, without the cursor, from `kit`.
  void captureSelected(webrtc::DesktopCapturer* kit);
  // onDesktopFrame, then the I420 conversion and delivery.
  void deliverFrame(webrtc::DesktopFrame& frame);

  bool initialised_ = false;
  const bool captureCursor_;
  std::unique_ptr<webrtc::DesktopAndCursorComposer> composer_;
  VideoCapturer::VideoCapturerCallback* const sink_;
  DesktopFrameNSP::DesktopFrameCallback* const callback_;
  OptionsFactory options_;
  ActiveWorker<DesktopCaptureBase> worker_;
  rtc::CriticalSection lock_;
  DesktopFrameDelivery delivery_;
  AtomicFlag started_;
  int mode_ = 0;
  uint32_t captureInterval_ = 40;
};

}  // namespace rora
