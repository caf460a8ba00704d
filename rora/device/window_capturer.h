// Window capture for screen sharing: a listing mode that hands the owner every shareable window
// with a thumbnail and its program's icon once a second, and a capture mode that converts the
// selected window to I420 at the sharing frame rate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rora/device/desktop_capture_base.h"

namespace rora {

class ROraWindowCapturer : public DesktopCaptureBase {
 public:
  ROraWindowCapturer(VideoCapturer::VideoCapturerCallback* sink, DesktopFrameNSP::DesktopFrameCallback* callback,
                     bool captureCursor, const std::vector<std::string>& excludedTitles,
                     const std::vector<int32_t>& excludedIds, OptionsFactory options = nullptr);
  ~ROraWindowCapturer() override;

  bool initialize(const CaptureSelection& selection);
  bool selectWindowById(int32_t id);
  int32_t selectedWindowId() const;
  // Test seam: a refused window stopped the listing thumbnails (until the next start), read by the
  // window listing tests.
  bool thumbnailsStopped() const { return thumbnailsStopped_.get() != 0; }

  void onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> frame) override;
  void captureStep(int32_t* extraWaitMs) override;

 private:
  class WindowCapturerCallbackImpl;
  void onStart() override { thumbnailsStopped_.set(0); }
  void releaseCapturer() override { windowCapturer_.reset(); }
  bool excluded(const webrtc::WindowCapturer::Window& window) const;
  void storeThumbnail(int32_t id, std::unique_ptr<webrtc::DesktopFrame> frame);

  std::unique_ptr<webrtc::WindowCapturer> windowCapturer_;
  std::shared_ptr<capture::DisplaySource> display_;  // for the program icons
  std::shared_ptr<webrtc::WindowCapturer::WindowList> windowList_;
  DesktopFrameNSP::WindowListMapPtr listMap_;
  int32_t selectedId_ = 0;
  std::string name_;
  AtomicFlag thumbnailsStopped_;
  const std::vector<std::string> excludedTitles_;
  const std::vector<int32_t> excludedIds_;
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
};

}  // namespace rora
