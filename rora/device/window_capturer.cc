/*
 * Shares windows in two modes driven by one step method. While listing, captureStep compares the
 * current windows with the previous pass, keeps a record per shareable window in listMap_, takes
 * thumbnails through a short-lived callback and gives the owner a copy of the map. Once
 * selectWindowById has picked a window, the step captures that one instead, and its frames arrive
 * in onCaptureCompleted. initialize must succeed before a step does anything, and setup, selection
 * and the steps run under lock_.
 */
#include "rora/device/window_capturer.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/webrtc/modules/desktop_capture/cropping_window_capturer.h"

namespace rora {

// Ties a delivered thumbnail to its window: the frame callback carries no id, so a short-lived
// instance supplies it.
class ROraWindowCapturer::WindowCapturerCallbackImpl : public webrtc::DesktopCapturer::Callback {
 public:
  WindowCapturerCallbackImpl(ROraWindowCapturer* owner, int32_t id) : owner_(owner), id_(id) {}
  void onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> frame) override {
    owner_->storeThumbnail(id_, std::move(frame));
  }

 private:
  ROraWindowCapturer* const owner_;
  const int32_t id_;
};

ROraWindowCapturer::ROraWindowCapturer(VideoCapturer::VideoCapturerCallback* sink,
                                       DesktopFrameNSP::DesktopFrameCallback* callback, bool captureCursor,
                                       const std::vector<std::string>& excludedTitles,
                                       const std::vector<int32_t>& excludedIds, OptionsFactory options)
    : DesktopCaptureBase("Window capture worker", sink, callback, captureCursor, std::move(options)),
      excludedTitles_(excludedTitles),
      excludedIds_(excludedIds) {}

ROraWindowCapturer::~ROraWindowCapturer() {
  // Called here and not left to the base destructor, where virtual calls would no longer reach
  // this class. It precedes the lock because a pass under way needs lock_ to finish.
  shutdown();
  rtc::CritScope lock(&lock_);
  listMap_.reset();
  windowList_.reset();
  composer_.reset();
  windowCapturer_.reset();
}

bool ROraWindowCapturer::initialize(const CaptureSelection& selection) {
  rtc::CritScope lock(&lock_);
  // A repeated call succeeds and ignores the new selection.
  if (initialised_) return true;
  name_ = selection.name;
  delivery_.setTiming(selection.rtpTimestampMode, selection.clockOffset);
  auto options = options_(false);
  display_ = options.display();
  windowCapturer_ = webrtc::CroppingWindowCapturer::CreateCapturer(options);
  if (!windowCapturer_) return false;
  auto list = std::make_shared<webrtc::WindowCapturer::WindowList>();
  if (!windowCapturer_->GetWindowList(list.get())) return false;
  // The first listing is the baseline for the first pass, while the empty map makes that pass
  // create the records. initialised_ is set last, so a failed call can be repeated.
  windowList_ = list;
  listMap_ = std::make_shared<DesktopFrameNSP::WindowListMap>();
  initialised_ = true;
  return true;
}

bool ROraWindowCapturer::selectWindowById(int32_t id) {
  rtc::CritScope lock(&lock_);
  auto options = options_(true);
  auto capturer = webrtc::CroppingWindowCapturer::CreateCapturer(options);
  // The new capturer must accept the window before anything is replaced; on failure the current
  // mode carries on unchanged.
  if (!capturer || !capturer->SelectWindow(id)) return false;
  capturer->BringSelectedWindowToFront();
  if (!display_) display_ = options.display();
  startSelected(windowCapturer_, std::move(capturer), webrtc::MouseCursorMonitor::CreateForWindow(options, id));
  selectedId_ = id;
  enterCaptureMode();
  return true;
}

int32_t ROraWindowCapturer::selectedWindowId() const {
  rtc::CritScope lock(&lock_);
  return selectedId_;
}

bool ROraWindowCapturer::excluded(const webrtc::WindowCapturer::Window& window) const {
  // Titles must match in full: excluding "Notes" does not exclude "Notes - draft". A match on
  // either list is enough.
  return std::find(excludedTitles_.begin(), excludedTitles_.end(), window.title) != excludedTitles_.end() ||
         std::find(excludedIds_.begin(), excludedIds_.end(), window.id) != excludedIds_.end();
}

void ROraWindowCapturer::storeThumbnail(int32_t id, std::unique_ptr<webrtc::DesktopFrame> frame) {
  if (!listMap_) return;
  auto it = listMap_->find(id);
  if (it == listMap_->end()) return;
  // The frame becomes shared because map copies held by receivers point to the same record.
  it->second->setThumbnail(std::shared_ptr<webrtc::DesktopFrame>(std::move(frame)));
}

void ROraWindowCapturer::captureStep(int32_t*) {
  if (!started_.get()) return;
  rtc::CritScope lock(&lock_);
  if (!initialised_) return;
  if (mode_ == 1) {
    captureSelected(windowCapturer_.get());
    return;
  }
  if (!windowCapturer_) return;
  auto list = std::make_shared<webrtc::WindowCapturer::WindowList>();
  // On failure the old list and map stay as they are and the owner hears nothing this pass.
  if (!windowCapturer_->GetWindowList(list.get())) return;
  // Drops the records of windows that are gone. With old ids 5, 7 and new ids 7, 9, record 5 is
  // erased, 7 keeps its title and icon, and 9 gets a record below.
  for (const auto& old : *windowList_) {
    bool still = false;
    for (const auto& w : *list) still = still || w.id == old.id;
    if (!still) listMap_->erase(old.id);
  }
  for (const auto& window : *list) {
    if (listMap_->find(window.id) == listMap_->end()) {
      // Tested just for windows without a record, so one that is listed stays listed if its title
      // changes later.
      if (excluded(window)) continue;
      auto info = std::make_shared<DesktopFrameNSP::WindowInfo>();
      info->id = window.id;
      info->title = window.title;
      capture::Image icon;
      if (display_ && display_->windowIcon(window.id, &icon))
        info->icon = std::make_shared<const capture::Image>(std::move(icon));
      (*listMap_)[window.id] = info;
    }
    if (thumbnailsStopped_.get()) continue;
    WindowCapturerCallbackImpl thumbnail(this, window.id);
    if (windowCapturer_->SelectWindow(window.id)) {
      windowCapturer_->Start(&thumbnail);
      windowCapturer_->Capture(webrtc::DesktopRegion());
      // The callback lives on the stack, so it is detached before this iteration ends.
      windowCapturer_->Start(nullptr);
    } else {
      RTC_LOG(LS_WARNING) << "SelectWindow failed: windowId=" << window.id;
      // One refusal also ends thumbnails for the remaining windows of this pass; listing and icons
      // go on.
      thumbnailsStopped_.set(1);
    }
  }
  // Receivers keep the list and read it on their own threads while later passes change this one:
  // each gets a copy of its own (the records themselves are shared, their thumbnails locked).
  if (callback_) callback_->onWindowList(std::make_shared<DesktopFrameNSP::WindowListMap>(*listMap_));
  windowList_ = list;
}

void ROraWindowCapturer::onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> frame) {
  if (!frame) {
    if (callback_) callback_->onWindowCaptureLost();
    return;
  }
  const int32_t width = frame->size().width(), height = frame->size().height();
  if (width == 1 || height == 1) return;
  // The first frame of a new size is recorded but not delivered. For two frames of 800x600
  // followed by two of 1024x768, the second and the fourth go out.
  if (width != lastWidth_ || height != lastHeight_) {
    lastWidth_ = width;
    lastHeight_ = height;
    return;
  }
  deliverFrame(*frame);
}

}  // namespace rora
