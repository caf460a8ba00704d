// Screen capture for screen sharing: a listing mode that hands the owner every screen with a
// thumbnail once a second, and a capture mode that converts the selected screen to I420 at the
// sharing frame rate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rora/device/desktop_capture_base.h"

namespace rora {

class ROraDesktopCapturer : public DesktopCaptureBase {
 public:
  // The name that selects the last listed screen.
  static constexpr const char* kLastScreenName = "THE_MISTERIOUS_SCREEN";

  // Without an options factory the default display is used.
  ROraDesktopCapturer(VideoCapturer::VideoCapturerCallback* sink, DesktopFrameNSP::DesktopFrameCallback* callback,
                      bool captureCursor, OptionsFactory options = nullptr);
  ~ROraDesktopCapturer() override;

  // Empty name: the listing mode. Otherwise the screen whose title is the name, the last listed
  // screen for kLastScreenName, the whole desktop for a name no screen has. False (and not
  // startable) when that cannot be captured.
  bool selectScreen(const CaptureSelection& selection);
  // The meeting process's selection (set before selectScreen): no "screenQt"/"screenName" lines
  // and no last-screen name, only a title that matches selects a screen.
  void setMeetingForm(bool meeting);
  // Windows kept out of the shared picture (blacked out where no other window covers them), by
  // title or id: the owner's excluded applications; set before selectScreen.
  void setExcludedWindows(const std::vector<std::string>& titles, const std::vector<int32_t>& ids);
  // Test seam: the screen the capturer selected.
  int32_t selectedScreenId() const;

  void onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> frame) override;
  void captureStep(int32_t* extraWaitMs) override;

 private:
  class ScreenCapturerCallbackImpl;
  bool selectNamedScreen();
  bool selectScreenById(int32_t id);
  void releaseCapturer() override { screenCapturer_.reset(); }
  void storeThumbnail(int32_t id, std::unique_ptr<webrtc::DesktopFrame> frame);

  std::unique_ptr<webrtc::ScreenCapturer> screenCapturer_;
  std::shared_ptr<webrtc::ScreenCapturer::ScreenList> screenList_;
  DesktopFrameNSP::WindowListMapPtr listMap_;
  int32_t selectedId_ = webrtc::ScreenCapturer::kFullDesktopScreenId;
  std::string screenName_;
  std::vector<std::string> excludedTitles_;
  std::vector<int32_t> excludedIds_;
  bool meetingForm_ = false;
};

}  // namespace rora
