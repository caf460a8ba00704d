// KestroMeet's own entry (the meeting engine and the meeting window) for unattended meetings
// between processes, with the window's UI manager wrapped so that
//   ORLIX_TEST_RECEIVED_Y4M=FILE  each partner's frames go to FILE with "-PARTNERID" before its
//                                 extension (at the size of the partner's first frame)
//   ORLIX_TEST_FRAME_TIMES=FILE   one line per rendered frame: "partner:ID|local NUMBER US WIDTH HEIGHT"
//   KESTRO_TEST_ACTIONS=FILE      lines appended to FILE are run as the user's actions in the
//                                 window: "mutePartner ID", "kick ID" (the host removes the
//                                 participant), "share" (the bar's share button, the
//                                 picker's first screen, "Start presenting"), "stopShare" (the
//                                 bar's share button again), "dismiss" (closes the popups over
//                                 the window, as their close buttons do), "leave", "end",
//                                 "chat TEXT", "openChat" (opens the chat panel), "audioMenu"
//                                 (the bar's microphone menu; its rows are written to standard
//                                 error: "audioMenu mic NAME=GUID*|... speaker ...", "*" on the
//                                 checked row, "default" for the automatic row), "chooseMic GUID",
//                                 "chooseSpeaker GUID" (clicks that row of the open menu; an empty
//                                 GUID is the automatic row)
//   KESTRO_TEST_WINDOW_X=N        the meeting window is placed at (N, 0) once shown, and each
//                                 visible partner tile's video is written to standard error
//                                 ("KestroMeet test: tile ID X Y W H", screen coordinates) when
//                                 it first shows or moves
//   KESTRO_TEST_DESKTOP=1         the screens and windows to share are a synthetic desktop: one
//                                 320x240 blue screen "main" with a yellow window "Editor" at
//                                 (20, 20, 160, 120), so the share's picture is known
// and the meeting window's partner events are written to standard error ("KestroMeet test:
// addPartner ID", "removePartner ID CAUSE", "partnerMic ID MUTED CAUSE", "partnerShare ID ON",
// "micOffByHost", "leaveMeeting REASON", "autoHangup" (the engine gave the meeting up), "deviceList
// CODE" (a device notice of the meeting manager), "chat FROMID TEXT" and "chatFrom FROMID NAME" for each
// message the chat shows, NAME as its list names the sender, "sharing ON" when the bar enters or
// leaves its sharing look).
// Everything else is the meeting process as the chat client starts it.
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_meeting/ymeetingmanager.h"
#include "kestro_process/source/kestro_process/kestromeetmain.h"
#include "kestro_process/source/ui/control/chat/ychatview.h"
#include "kestro_process/source/ui/control/device/ymenusetting.h"
#include "kestro_process/source/ui/control/renderwidget.h"
#include "kestro_process/source/ui/control/share/ysharedwindowspicker.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/main/participantui.h"
#include "kestro_process/source/ui/main/ybottombar.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "platform/capture/synthetic_display.h"
#include "rora/conference/kestro/kestro_call_peer.h"
#include "tests/support/video/frame_recorder.h"

namespace {

using testing_support::FrameRecorder;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class RecordingMeetingUi : public kestro_native::KestroUiManager {
 public:
  explicit RecordingMeetingUi(kestro_native::YUiEventCallback* events)
      : KestroUiManager(events),
        events_(events),
        y4mPath_(env("ORLIX_TEST_RECEIVED_Y4M")),
        times_(std::make_shared<FrameRecorder>("", env("ORLIX_TEST_FRAME_TIMES"))),
        actionsPath_(env("KESTRO_TEST_ACTIONS")),
        windowX_(env("KESTRO_TEST_WINDOW_X")) {
    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, [this] {
      runActions();
      stepShare();
      noteChat();
      noteSharing();
      placeAndNoteTiles();
    });
    timer->start(50);
  }

  void renderPartnerFrame(uint32_t userId, const webrtc::VideoFrame& frame) override {
    recorderFor(userId)->add("partner", frame, true);
    times_->add(("partner:" + std::to_string(userId)).c_str(), frame, false);
    KestroUiManager::renderPartnerFrame(userId, frame);
  }
  void renderLocalFrame(const webrtc::VideoFrame& frame) override {
    times_->add("local", frame, false);
    KestroUiManager::renderLocalFrame(frame);
  }
  void addPartner(std::shared_ptr<kestro_native::KestroUserInfo> user, bool notify) override {
    if (user) note("addPartner " + std::to_string(user->peerId));
    KestroUiManager::addPartner(user, notify);
  }
  void addPartnerFromSignal(std::shared_ptr<kestro_native::KestroUserInfo> user, bool flag) override {
    if (user) note("addPartner " + std::to_string(user->peerId));
    KestroUiManager::addPartnerFromSignal(user, flag);
  }
  void removePartner(uint32_t userId, int cause) override {
    note("removePartner " + std::to_string(userId) + " " + std::to_string(cause));
    KestroUiManager::removePartner(userId, cause);
  }
  void partnerMicStateChange(uint32_t userId, bool muted, int cause) override {
    note("partnerMic " + std::to_string(userId) + " " + std::to_string(muted ? 1 : 0) + " " + std::to_string(cause));
    KestroUiManager::partnerMicStateChange(userId, muted, cause);
  }
  void updatePartnerShareScreen(uint32_t userId, bool sharing) override {
    note("partnerShare " + std::to_string(userId) + " " + std::to_string(sharing ? 1 : 0));
    KestroUiManager::updatePartnerShareScreen(userId, sharing);
  }
  void toastMicOffByHost() override {
    note("micOffByHost");
    KestroUiManager::toastMicOffByHost();
  }
  void leaveMeeting(int reason) override {
    note("leaveMeeting " + std::to_string(reason));
    KestroUiManager::leaveMeeting(reason);
  }
  void onAutoHangup() override {
    note("autoHangup");
    KestroUiManager::onAutoHangup();
  }
  void updateDeviceList(int kind) override {
    note("deviceList " + std::to_string(kind));
    KestroUiManager::updateDeviceList(kind);
  }

 private:
  static void note(const std::string& line) {
    std::fprintf(stderr, "KestroMeet test: %s\n", line.c_str());
    std::fflush(stderr);
  }

  // GUI thread: the messages the chat shows that were not noted yet.
  void noteChat() {
    const auto& items = kestro_native::KestroChatManager::instance().items();
    for (; chatNoted_ < items.size(); ++chatNoted_) {
      const auto& message = items[chatNoted_]->message();
      if (!message) continue;
      note("chat " + message->fromId + " " + message->message);
      note("chatFrom " + message->fromId + " " + kestro_native::senderNameOf(*message).toStdString());
    }
  }

  std::shared_ptr<FrameRecorder> recorderFor(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& r = partners_[id];
    if (!r) r = std::make_shared<FrameRecorder>(FrameRecorder::suffixed(y4mPath_, std::to_string(id)), "");
    return r;
  }

  // GUI thread: the lines added since the last look.
  void runActions() {
    if (actionsPath_.empty()) return;
    std::ifstream in(actionsPath_);
    if (!in) return;
    in.seekg(std::streamoff(actionsRead_));
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      actionsRead_ += line.size() + 1;
      std::istringstream words(line);
      std::string verb;
      words >> verb;
      note("action " + line);
      if (verb == "mutePartner") {
        uint32_t id = 0;
        words >> id;
        events_->OnUiMutePartner(id, true);
      } else if (verb == "kick") {
        uint32_t id = 0;
        words >> id;
        events_->OnUiKickPartner(id, false, nullptr);
      } else if (verb == "share") {
        shareStep_ = 1;
      } else if (verb == "dismiss") {
        if (window())
          for (kestro_native::YModal* modal : window()->findChildren<kestro_native::YModal*>())
            if (modal->isVisible()) modal->hideModal();
      } else if (verb == "stopShare") {
        if (bar()) clickShareButton();
      } else if (verb == "leave") {
        events_->OnUiLeaveMeeting();
      } else if (verb == "end") {
        events_->OnUiEndMeeting();
      } else if (verb == "chat") {
        std::string text;
        std::getline(words >> std::ws, text);
        kestro_native::KestroChatManager::instance().sendMessage(QString::fromStdString(text), {});
      } else if (verb == "openChat") {
        if (window() && window()->bottomBar()) emit window()->bottomBar()->actionToggleChat();
      } else if (verb == "audioMenu") {
        if (bar()) emit bar()->actionShowMenuMic();
        noteAudioMenu();
      } else if (verb == "chooseMic" || verb == "chooseSpeaker") {
        std::string guid;
        words >> guid;
        chooseAudio(verb == "chooseMic", guid);
      }
    }
  }

  // The open microphone menu's rows, in their order.
  void noteAudioMenu() {
    kestro_native::YMenuMic* menu = window() ? window()->micMenu() : nullptr;
    if (!menu) {
      note("audioMenu none");
      return;
    }
    std::string line = "audioMenu";
    for (bool input : {true, false}) {
      line += input ? " mic " : " speaker ";
      const auto& entries = input ? menu->microList() : menu->speakerList();
      std::string rows;
      for (const auto& entry : entries) {
        kestro_native::ItemMenu* row = input ? menu->microRow(entry->guid) : menu->speakerRow(entry->guid);
        rows += entry->name + "=" + entry->guid + (row && row->isChecked() ? "*" : "") + "|";
      }
      kestro_native::ItemMenu* automatic = input ? menu->microDefault() : menu->speakerDefault();
      line += rows + "default" + (automatic && automatic->isChecked() ? "*" : "");
    }
    note(line);
  }

  void chooseAudio(bool input, const std::string& guid) {
    kestro_native::YMenuMic* menu = window() ? window()->micMenu() : nullptr;
    kestro_native::ItemMenu* row = nullptr;
    if (menu)
      row = guid.empty() ? (input ? menu->microDefault() : menu->speakerDefault())
                         : (input ? menu->microRow(guid) : menu->speakerRow(guid));
    if (!row) {
      note(std::string(input ? "chooseMic" : "chooseSpeaker") + " no row " + guid);
      return;
    }
    emit row->mouseClicked();
  }

  kestro_native::YBottombar* bar() const { return window() ? window()->bottomBar() : nullptr; }
  void clickShareButton() { emit static_cast<kestro_native::ClickableWidget*>(bar()->button(5))->mouseClicked(); }

  // GUI thread: the share as a user makes it, one step a tick: the bar's share button, then (once
  // the engine has listed them) the picker's first screen, then "Start presenting".
  void stepShare() {
    if (shareStep_ == 0 || !bar()) return;
    if (shareStep_ == 1) {
      clickShareButton();
      shareStep_ = 2;
      return;
    }
    auto* picker = qobject_cast<kestro_native::YSharedWindowsPicker*>(bar()->sharePickerWidget());
    if (!picker || !picker->isVisible() || !picker->list()) return;
    for (kestro_native::YSharedWindowsItem* row : picker->list()->rows())
      for (kestro_native::YSharedWindowsSingleItem* thumbnail : row->thumbnails()) {
        const auto info = kestro_native::YSharedWindowsManager::instance()->windowInfo(thumbnail->sourceId());
        if (!info || !info->isScreen || !thumbnail->isVisible()) continue;
        QTest::mouseClick(thumbnail, Qt::LeftButton);
        YPushButton* start = picker->modalBody()->primary();
        if (!start->isEnabled()) return;
        note("share " + info->title);
        start->click();
        shareStep_ = 0;
        return;
      }
  }

  void placeAndNoteTiles() {
    if (windowX_.empty() || !window() || !window()->isVisible()) return;
    if (!placed_) {
      window()->move(std::atoi(windowX_.c_str()), 0);
      placed_ = true;
      return;
    }
    for (const auto& [id, tile] : window()->participants()) {
      if (!tile || id == int(kestro_native::YMeetingManager::kLocalUiId)) continue;
      QWidget* view = nullptr;
      for (const auto& wrapper : {tile->mainView(), tile->thumbView()})
        if (!view && wrapper && wrapper->widget() && wrapper->widget()->isVisible()) view = wrapper->widget();
      if (!view) continue;
      const QRect r(view->mapToGlobal(QPoint(0, 0)), view->size());
      QRect& last = tiles_[id];
      if (r == last) continue;
      last = r;
      note("tile " + std::to_string(id) + " " + std::to_string(r.x()) + " " + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + " " + std::to_string(r.height()));
    }
  }

  void noteSharing() {
    const bool sharing = bar() && bar()->isSharing();
    if (sharing == barSharing_) return;
    barSharing_ = sharing;
    note(std::string("sharing ") + (sharing ? "1" : "0"));
  }

  kestro_native::YUiEventCallback* events_;
  int shareStep_ = 0;
  bool placed_ = false;
  std::map<int, QRect> tiles_;
  bool barSharing_ = false;
  std::string y4mPath_;
  std::shared_ptr<FrameRecorder> times_;
  std::string actionsPath_;
  std::string windowX_;
  size_t actionsRead_ = 0;
  size_t chatNoted_ = 0;
  std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<FrameRecorder>> partners_;
};

}  // namespace

int main(int argc, char** argv) {
  kestro_native::KestroProcessOptions options;
  options.uiFactory = [](kestro_native::YUiEventCallback* events) -> std::shared_ptr<kestro_native::KestroUiManagerApi> {
    return std::make_shared<RecordingMeetingUi>(events);
  };
  if (env("KESTRO_TEST_DESKTOP") == "1") {
    auto display = std::make_shared<capture::SyntheticDisplay>();
    display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}}, 0xff2040a0);
    display->setWindows({{{101, "Editor", webrtc::DesktopRect::MakeXYWH(20, 20, 160, 120), 77}, 0xffe0c020, {}}});
    options.meeting.peerFactory = [display] {
      auto peer = std::make_shared<rora::kestro::KestroCallPeer>();
      peer->media().setShareCaptureOptions([display](bool detector) {
        webrtc::DesktopCaptureOptions o;
        o.set_display(display);
        if (detector) o.set_full_screen_window_detector(std::make_shared<webrtc::FullScreenWindowDetector>());
        return o;
      });
      return peer;
    };
  }
  return kestro_native::kestroMeetMain(argc, argv, std::move(options));
}
