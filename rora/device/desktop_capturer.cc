#include "rora/device/desktop_capturer.h"

#include "rora/common/rtc_log.h"

namespace rora {

class ROraDesktopCapturer::ScreenCapturerCallbackImpl : public webrtc::DesktopCapturer::Callback {
 public:
  ScreenCapturerCallbackImpl(ROraDesktopCapturer* owner, int32_t id) : owner_(owner), id_(id) {}
  void onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> frame) override {
    owner_->storeThumbnail(id_, std::move(frame));
  }

 private:
  ROraDesktopCapturer* const owner_;
  const int32_t id_;
};

ROraDesktopCapturer::ROraDesktopCapturer(VideoCapturer::VideoCapturerCallback* sink,
                                         DesktopFrameNSP::DesktopFrameCallback* callback, bool captureCursor,
                                         OptionsFactory options)
    : DesktopCaptureBase("Desktop capture worker", sink, callback, captureCursor, std::move(options)) {}

ROraDesktopCapturer::~ROraDesktopCapturer() {
  shutdown();
  rtc::CritScope lock(&lock_);
  listMap_.reset();
  screenList_.reset();
  composer_.reset();
  screenCapturer_.reset();
}

bool ROraDesktopCapturer::selectScreen(const CaptureSelection& selection) {
  rtc::CritScope lock(&lock_);
  if (initialised_) return true;
  screenName_ = selection.name;
  delivery_.setTiming(selection.rtpTimestampMode, selection.clockOffset);
  if (!meetingForm_) RORA_LOG("screenQt:%s ", screenName_.c_str());
  screenCapturer_ = webrtc::ScreenCapturer::Create(options_(true));
  if (!screenCapturer_) return false;
  auto list = std::make_shared<webrtc::ScreenCapturer::ScreenList>();
  if (!screenCapturer_->GetScreenList(list.get())) return false;
  screenList_ = list;
  listMap_ = std::make_shared<DesktopFrameNSP::WindowListMap>();
  initialised_ = true;
  if (screenName_.empty()) return true;
  if (screenList_->empty() || !selectNamedScreen()) {
    // A capturer asked for a screen it cannot share is not started: its listing passes would
    // capture every screen at the sharing rate and hand nothing to the sink.
    initialised_ = false;
    return false;
  }
  return true;
}

bool ROraDesktopCapturer::selectNamedScreen() {
  // A name that matches no screen (one unplugged since the owner listed it) selects the whole
  // desktop.
  int32_t selected = webrtc::ScreenCapturer::kFullDesktopScreenId;
  for (const auto& screen : *screenList_) {
    auto info = std::make_shared<DesktopFrameNSP::WindowInfo>();
    info->id = screen.id;
    info->title = screen.title;
    (*listMap_)[screen.id] = info;
    if (!meetingForm_) RORA_LOG("screenName:%s ", screen.title.c_str());
    // A later match overrides an earlier one, so the last-screen name picks the last listed screen.
    if (screen.title == screenName_ || (!meetingForm_ && screenName_ == kLastScreenName)) selected = screen.id;
  }
  return selectScreenById(selected);
}

void ROraDesktopCapturer::setMeetingForm(bool meeting) {
  rtc::CritScope lock(&lock_);
  meetingForm_ = meeting;
}

bool ROraDesktopCapturer::selectScreenById(int32_t id) {
  auto options = options_(false);
  auto capturer = webrtc::ScreenCapturer::Create(options);
  if (!capturer || !capturer->SelectScreen(id)) return false;
  capturer->SetExcludedWindows(excludedTitles_, excludedIds_);
  startSelected(screenCapturer_, std::move(capturer), webrtc::MouseCursorMonitor::CreateForScreen(options, id));
  selectedId_ = id;
  enterCaptureMode();
  return true;
}

void ROraDesktopCapturer::setExcludedWindows(const std::vector<std::string>& titles,
                                             const std::vector<int32_t>& ids) {
  rtc::CritScope lock(&lock_);
  excludedTitles_ = titles;
  excludedIds_ = ids;
}

int32_t ROraDesktopCapturer::selectedScreenId() const {
  rtc::CritScope lock(&lock_);
  return selectedId_;
}

void ROraDesktopCapturer::storeThumbnail(int32_t id, std::unique_ptr<webrtc::DesktopFrame> frame) {
  if (!listMap_) return;
  auto it = listMap_->find(id);
  if (it == listMap_->end()) return;
  // A failed capture (null) leaves the screen without a thumbnail rather than with a stale one.
  it->second->setThumbnail(std::shared_ptr<webrtc::DesktopFrame>(std::move(frame)));
}

void ROraDesktopCapturer::captureStep(int32_t*) {
  if (!started_.get()) return;
  rtc::CritScope lock(&lock_);
  if (!initialised_) return;
  if (mode_ == 1) {
    captureSelected(screenCapturer_.get());
    return;
  }
  if (!screenCapturer_) return;
  auto list = std::make_shared<webrtc::ScreenCapturer::ScreenList>();
  if (!screenCapturer_->GetScreenList(list.get())) return;
  for (const auto& old : *screenList_) {
    bool still = false;
    for (const auto& s : *list) still = still || s.id == old.id;
    if (!still) listMap_->erase(old.id);
  }
  for (const auto& screen : *list) {
    if (listMap_->find(screen.id) == listMap_->end()) {
      auto info = std::make_shared<DesktopFrameNSP::WindowInfo>();
      info->id = screen.id;
      info->isScreen = 1;
      info->title = screen.title;
      (*listMap_)[screen.id] = info;
    }
    ScreenCapturerCallbackImpl thumbnail(this, screen.id);
    if (screenCapturer_->SelectScreen(screen.id)) {
      screenCapturer_->Start(&thumbnail);
      screenCapturer_->Capture(webrtc::DesktopRegion());
      screenCapturer_->Start(nullptr);
    }
  }
  // Each receiver gets a copy of its own, as the window list (see ROraWindowCapturer::captureStep).
  if (callback_) callback_->onScreenList(std::make_shared<DesktopFrameNSP::WindowListMap>(*listMap_));
  screenList_ = list;
}

void ROraDesktopCapturer::onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> frame) {
  if (frame) deliverFrame(*frame);
}

}  // namespace rora
