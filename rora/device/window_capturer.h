// Window capture for screen sharing: a listing mode that hands the owner every shareable window
// with a thumbnail and its program's icon once a second, and a capture mode that converts the
// selected window to I420 at the sharing frame rate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rora/device/desktop_capturer.h"

namespace rora {

class ROraWindowCapturer : public webrtc::DesktopCapturer::Callback {
 public:
  using OptionsFactory = ROraDesktopCapturer::OptionsFactory;

  ROraWindowCapturer(VideoCapturer::VideoCapturerCallback* sink, DesktopFrameNSP::DesktopFrameCallback* callback,
                     bool captureCursor, const std::vector<std::string>& excludedTitles,
                     const std::vector<int32_t>& excludedIds, OptionsFactory options = nullptr);
  ~ROraWindowCapturer() override;
  ROraWindowCapturer(const ROraWindowCapturer&) = delete;
  ROraWindowCapturer& operator=(const ROraWindowCapturer&) = delete;

  bool initialize(const CaptureSelection& selection);
  bool selectWindowById(int32_t id);
  void setFrameRate(int fps);
  bool start();
  void stop();
  bool release();

  int mode() const;
  int32_t selectedWindowId() const;
  uint32_t captureIntervalMs() const;
  uint32_t workerIntervalMs() const { return worker_.interval(); }
  bool thumbnailsStopped() const { return thumbnailsStopped_.get() != 0; }

  void onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> frame) override;
  void onI420FrameReady(const webrtc::VideoFrame& frame) override;

  void captureStep(int32_t* extraWaitMs);

 private:
  class WindowCapturerCallbackImpl;
  bool excluded(const webrtc::WindowCapturer::Window& window) const;
  void storeThumbnail(int32_t id, std::unique_ptr<webrtc::DesktopFrame> frame);

  bool initialised_ = false;
  const bool captureCursor_;
  std::unique_ptr<webrtc::WindowCapturer> windowCapturer_;
  std::unique_ptr<webrtc::DesktopAndCursorComposer> composer_;
  VideoCapturer::VideoCapturerCallback* const sink_;
  DesktopFrameNSP::DesktopFrameCallback* const callback_;
  OptionsFactory options_;
  std::shared_ptr<capture::DisplaySource> display_;  // for the program icons
  ActiveWorker<ROraWindowCapturer> worker_;
  rtc::CriticalSection lock_;
  std::shared_ptr<webrtc::WindowCapturer::WindowList> windowList_;
  DesktopFrameNSP::WindowListMapPtr listMap_;
  int32_t selectedId_ = 0;
  DesktopFrameDelivery delivery_;
  std::string name_;
  AtomicFlag started_;
  AtomicFlag thumbnailsStopped_;
  int mode_ = 0;
  uint32_t captureInterval_ = 40;
  const std::vector<std::string> excludedTitles_;
  const std::vector<int32_t> excludedIds_;
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
};

}  // namespace rora
