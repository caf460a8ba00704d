// Screen capture for screen sharing: a listing mode that hands the owner every screen with a
// thumbnail once a second, and a capture mode that converts the selected screen to I420 at the
// sharing frame rate.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/capture/desktop_capturer.h"
#include "platform/rtc/critical_section.h"
#include "rora/device/active_worker.h"
#include "rora/device/desktop_frame_callback.h"
#include "rora/device/desktop_frame_delivery.h"
#include "rora/device/video_capturer.h"

namespace rora {

// Capture options of the screen and window capturers, on top of the kit's defaults.
webrtc::DesktopCaptureOptions makeCaptureOptions(bool withFullScreenDetector);

class ROraDesktopCapturer : public webrtc::DesktopCapturer::Callback {
 public:
  using OptionsFactory = std::function<webrtc::DesktopCaptureOptions(bool withFullScreenDetector)>;
  // The name that selects the last listed screen.
  static constexpr const char* kLastScreenName = "THE_MISTERIOUS_SCREEN";

  // Without an options factory the default display is used.
  ROraDesktopCapturer(VideoCapturer::VideoCapturerCallback* sink, DesktopFrameNSP::DesktopFrameCallback* callback,
                      bool captureCursor, OptionsFactory options = nullptr);
  ~ROraDesktopCapturer() override;
  ROraDesktopCapturer(const ROraDesktopCapturer&) = delete;
  ROraDesktopCapturer& operator=(const ROraDesktopCapturer&) = delete;

  bool selectScreen(const CaptureSelection& selection);
  void setFrameRate(int fps);
  bool start();
  void stop();
  bool release();

  // 0 listing, 1 capturing the selected screen.
  int mode() const;
  int32_t selectedScreenId() const;
  uint32_t captureIntervalMs() const;
  uint32_t workerIntervalMs() const { return worker_.interval(); }
  bool workerRunning() const { return worker_.isRunning(); }

  void onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> frame) override;
  void onI420FrameReady(const webrtc::VideoFrame& frame) override;

  void captureStep(int32_t* extraWaitMs);

 private:
  class ScreenCapturerCallbackImpl;
  bool selectScreenById(int32_t id);
  void storeThumbnail(int32_t id, std::unique_ptr<webrtc::DesktopFrame> frame);

  bool initialised_ = false;
  const bool captureCursor_;
  std::unique_ptr<webrtc::ScreenCapturer> screenCapturer_;
  std::unique_ptr<webrtc::DesktopAndCursorComposer> composer_;
  VideoCapturer::VideoCapturerCallback* const sink_;
  DesktopFrameNSP::DesktopFrameCallback* const callback_;
  OptionsFactory options_;
  ActiveWorker<ROraDesktopCapturer> worker_;
  rtc::CriticalSection lock_;
  std::shared_ptr<webrtc::ScreenCapturer::ScreenList> screenList_;
  DesktopFrameNSP::WindowListMapPtr listMap_;
  int32_t selectedId_ = webrtc::ScreenCapturer::kFullDesktopScreenId;
  DesktopFrameDelivery delivery_;
  std::string screenName_;
  int mode_ = 0;
  AtomicFlag started_;
  uint32_t captureInterval_ = 40;
};

}  // namespace rora
