// The meeting window's side panel and device settings driven through the UI manager as the
// meeting logic does: device updates (messages 13 to 16) reach the popup and the quick menus,
// the chat button opens the chat part of the side panel, transcript lines (41) and toggles (42)
// reach the transcript part, and signal 553 from the receive thread reaches the panel.
#include <gtest/gtest.h>

#include <json/json.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QSlider>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/data/signaldata.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/control/chat/ychatinput.h"
#include "kestro_process/source/ui/control/device/ycamerasetting.h"
#include "kestro_process/source/ui/control/device/ydevicesettingpopup.h"
#include "kestro_process/source/ui/control/device/ymenusetting.h"
#include "kestro_process/source/ui/control/device/ymicrosetting.h"
#include "kestro_process/source/ui/control/device/yspeakersetting.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptlist.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"
#include "kestro_process/source/ui/control/ychatpanel.h"
#include "kestro_process/source/ui/control/yinfomeeting.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/main/ybottombar.h"
#include "tests/kestro_process/source/ui/meeting_road.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/qt_pump.h"

namespace kestro_native {
namespace {

using meeting_road::fromWorker;
using testing_support::pumpUntil;

class PanelMeeting : public testing_support::KestroUiEventsStub {
 public:
  void OnUiShowSetting(int kind) override { settings.push_back(kind); }
  void OnUiUpdateDevice(std::shared_ptr<YCallDevice> d, int kind) override {
    reports.emplace_back(kind, d && d->defaultCamera ? d->defaultCamera->id : "");
  }
  std::vector<int> settings;
  std::vector<std::pair<int, std::string>> reports;
};

// The engine's record: the call process's type, as the device inventory keeps it.
std::shared_ptr<rora_call::YCallDevice> engineDevices() {
  auto d = std::make_shared<rora_call::YCallDevice>();
  d->otherCameras = {std::make_shared<YVideoDevice>("cam0", "Front camera"),
                     std::make_shared<YVideoDevice>("cam1", "USB camera")};
  d->defaultCamera = d->otherCameras[0];
  d->otherMics = {std::make_shared<YAudioDevice>(0, "Built-in mic", "{mic-0}")};
  d->defaultMic = d->otherMics[0];
  d->otherSpeakers = {std::make_shared<YAudioDevice>(0, "Speakers", "{spk-0}")};
  d->defaultSpeaker = d->otherSpeakers[0];
  d->speakerVolume = 120;
  return d;
}

QString panelText(int id) { return LanguageManager::instance().getText(id); }

class PanelsRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    UIExecutor::instance();
    LanguageManager::instance().setLanguage(1);
    YInfoCache::instance().resetFlags();
    YSharedWindowsManager::instance()->resetShareState();
    MeetingUserCache::instance().clear();
    manager = std::make_shared<KestroUiManager>(&meeting);
    ASSERT_TRUE(pumpUntil([this] { return manager->window() && manager->worker(); }));
  }
  void join(bool host) {
    auto me = meeting_road::user(11, "me", "Me");
    me->videoOn = true;
    meeting_road::join(*manager, host, {meeting_road::user(5, "five", "Five")}, me);
    ASSERT_TRUE(pumpUntil([this] { return window()->participants().size() == 2 && window()->isVisible(); }));
    ASSERT_TRUE(pumpUntil([this] { return window()->sidePanel() != nullptr; }));
  }
  KestroWindow* window() { return manager->window().get(); }
  void flush() {
    bool done = false;
    fromWorker([&] { UIExecutor::runOnUiThread([&done] { done = true; }); });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }

  PanelMeeting meeting;
  std::shared_ptr<KestroUiManager> manager;
};

TEST_F(PanelsRoadTest, DeviceUpdatesReachThePopupAndTheQuickMenus) {
  join(false);
  auto devices = engineDevices();
  fromWorker([&] { manager->updateCurrentDevice(devices, 2); });
  ASSERT_TRUE(pumpUntil([&] { return window()->currentDevice() == devices; }));

  emit SignalSender::instance()->actionShowDeviceSettingPopup();
  YDeviceSettingPopup* popup = window()->deviceSettingPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->cameraWidget()->comboBox()->itemText(0), "Front camera");
  emit window()->bottomBar()->actionShowMenuMic();
  emit window()->bottomBar()->actionShowMenuCamera();
  ASSERT_NE(window()->micMenu(), nullptr);
  ASSERT_NE(window()->cameraMenu(), nullptr);
  EXPECT_EQ(meeting.settings, (std::vector<int>{0, 0, 0}));

  // 13 and 14: the engine's level and volume, nothing reported back.
  fromWorker([&] {
    devices->micLevel = 80;
    devices->speakerVolume = 200;
    manager->updateRecordDevicePower();
    manager->updatePlayoutDeviceVolume();
  });
  ASSERT_TRUE(pumpUntil([&] { return popup->speakerWidget()->volumeSlider()->value() == 200; }));
  EXPECT_EQ(popup->microWidget()->levelBar()->value(), 80);
  EXPECT_TRUE(meeting.reports.empty());

  // 15: a new current camera shows in the popup and the camera menu.
  auto changed = engineDevices();
  changed->defaultCamera = changed->otherCameras[1];
  fromWorker([&] { manager->updateCurrentDevice(changed, 2); });
  ASSERT_TRUE(pumpUntil([&] { return window()->currentDevice() == changed; }));
  EXPECT_EQ(popup->cameraWidget()->comboBox()->itemText(0), "USB camera");
  EXPECT_EQ(window()->cameraMenu()->currentDevice()->defaultCamera->id, "cam1");
  EXPECT_EQ(window()->micMenu()->currentDevice()->defaultCamera->id, "cam1");

  // 16: a camera plugged in refills the camera list.
  fromWorker([&] {
    changed->otherCameras.push_back(std::make_shared<YVideoDevice>("cam2", "Third camera"));
    manager->updateCurrentDevice(changed, 2);
    manager->updateDeviceList(12);
  });
  ASSERT_TRUE(pumpUntil([&] { return popup->cameraWidget()->comboBox()->count() == 3; }));

  // Cancel puts the camera back and reports it with kind 0; the popup goes.
  popup->onCancel();
  ASSERT_FALSE(meeting.reports.empty());
  EXPECT_EQ(meeting.reports.back().first, 0);
  ASSERT_TRUE(pumpUntil([&] { return window()->deviceSettingPopup() == nullptr; }));

  // A reset of the meeting drops the menus.
  fromWorker([&] { manager->leaveMeeting(4); });
  ASSERT_TRUE(pumpUntil([&] { return window()->micMenu() == nullptr && window()->cameraMenu() == nullptr; }));
}

TEST_F(PanelsRoadTest, NoLocalTileOpensNoDeviceSettings) {
  emit SignalSender::instance()->actionShowDeviceSettingPopup();
  EXPECT_EQ(window()->deviceSettingPopup(), nullptr);
  window()->showSettingCam();
  window()->showSettingMic();
  EXPECT_EQ(window()->cameraMenu(), nullptr);
  EXPECT_EQ(window()->micMenu(), nullptr);
}

TEST_F(PanelsRoadTest, ChatButtonOpensTheChatBesideTheViews) {
  join(false);
  window()->resize(1024, 700);
  YTranscriptPanel* panel = window()->sidePanel();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(panel->chatPanel(), window()->chatPanel());
  EXPECT_EQ(panel->width(), 300);
  EXPECT_EQ(panel->height(), window()->height() - 55);

  emit window()->bottomBar()->actionToggleChat();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_TRUE(window()->chatPanel()->isVisible());
  EXPECT_TRUE(window()->chatPanel()->input()->isVisible());
  EXPECT_EQ(window()->mainView()->x(), 300);  // the views start at the panel's width

  emit window()->bottomBar()->actionToggleChat();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(window()->mainView()->x(), 0);
}

TEST_F(PanelsRoadTest, TranscriptLinesTogglesAndSignal553ReachThePanel) {
  YConfigApp::instance().transcriptEnable = 1;  // the transcript feature is on for this client
  join(false);
  YTranscriptPanel* panel = window()->sidePanel();
  ManualKitTimer clock;
  YToastManager toasts(&clock);
  toasts.setParentWidget(window());
  panel->setToastManager(&toasts);

  // 42: the host turned the transcript on for this room; one for another room changes nothing.
  fromWorker([&] {
    Json::Value other;
    other["enable"] = 1;
    other["roomId"] = "room-2";
    manager->toggleTranscript(std::make_shared<YToggleTranscriptData>(other));
    Json::Value on;
    on["enable"] = 1;
    on["roomId"] = "room-1";
    manager->toggleTranscript(std::make_shared<YToggleTranscriptData>(on));
  });
  ASSERT_TRUE(pumpUntil([&] { return panel->viewMode() == YTranscriptPanel_NS::Transcript; }));

  // 41: live lines become rows.
  fromWorker([&] {
    for (const char* words : {"good morning", "shall we start"}) {
      Json::Value line;
      line["fromId"] = "five";
      line["dName"] = "Five";
      line["data"] = std::string(R"({"text":")") + words + "\"}";
      line["ts"] = "1620000000000";
      manager->addTranscript(std::make_shared<YTranscriptMsgData>(line));
    }
  });
  ASSERT_TRUE(pumpUntil([&] { return panel->transcriptModel() && panel->transcriptModel()->rowCount() == 2; }));
  EXPECT_EQ(panel->transcriptModel()->items().at(1)->text(), "shall we start");

  // Signal 553 from the receive thread: the host withdrew the transcript.
  fromWorker([] {
    auto* parser = createResponseParser(553);
    Json::Value data;
    data["enable"] = 0;
    parser->parse(data);
    SignalRegistry::instance().notify(553, parser);
    delete parser;
  });
  ASSERT_TRUE(pumpUntil([&] {
    Toast* t = toasts.currentToast();
    return t && t->text() == panelText(140);
  }));
  EXPECT_EQ(panel->viewMode(), YTranscriptPanel_NS::Closed);
  YConfigApp::instance().transcriptEnable = 0;
}

TEST_F(PanelsRoadTest, NotePanelOpensAndTheCompactShareWindowKeepsRoomForIt) {
  join(false);
  emit SignalSender::instance()->actionEnableMeetingNote();
  YTranscriptPanel* panel = window()->sidePanel();
  EXPECT_EQ(panel->viewMode(), YTranscriptPanel_NS::Note);
  EXPECT_TRUE(window()->sidePanelOpen());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(window()->minimumWidth(), 700);

  YSharedWindowsManager::instance()->setSharing(true);
  fromWorker([&] { manager->setShareScreenLayout(true); });
  ASSERT_TRUE(pumpUntil([this] { return window()->width() == 700; }));
  EXPECT_EQ(window()->height(), 500);
  fromWorker([&] { manager->setShareScreenLayout(false); });
  ASSERT_TRUE(pumpUntil([this] { return window()->width() != 700; }));

  // Closing the note closes the panel: the views take the whole width again.
  emit SignalSender::instance()->actionDisableMeetingNote();
  EXPECT_EQ(panel->viewMode(), YTranscriptPanel_NS::Closed);
  EXPECT_FALSE(window()->sidePanelOpen());
  EXPECT_EQ(window()->minimumWidth(), 570);
}

// The server's share signal and the share stream both report this user's share: the second "on"
// keeps the geometry saved by the first, so the end of the share brings the maximised window back.
TEST_F(PanelsRoadTest, ATwiceReportedShareStillRestoresTheMaximisedWindow) {
  join(false);
  ASSERT_TRUE(pumpUntil([this] { return window()->isMaximized(); }));
  const QRect before = window()->geometry();
  YSharedWindowsManager::instance()->setSharing(true);
  fromWorker([&] {
    manager->setShareScreenLayout(true);
    manager->setShareScreenLayout(true);
  });
  ASSERT_TRUE(pumpUntil([this] { return window()->width() == 570 && window()->height() == 500; }));
  flush();
  fromWorker([&] { manager->setShareScreenLayout(false); });
  ASSERT_TRUE(pumpUntil([&] { return window()->isMaximized() && window()->geometry() == before; }))
      << window()->geometry().width() << "x" << window()->geometry().height();
}

// The joined-meeting notice goes with the meeting: a leave that waits for a reconnect keeps the
// window shown, without the notice over it.
TEST_F(PanelsRoadTest, TheJoinedNoticeGoesWhenTheMeetingIsLeft) {
  join(false);
  fromWorker([&] { manager->showJoinSuccess(); });
  ASSERT_TRUE(pumpUntil([this] {
    const auto notices = window()->findChildren<YInfoJoinMeeting*>();
    return notices.size() == 1 && notices.front()->isVisible();
  }));
  fromWorker([&] { manager->leaveMeeting(13); });
  ASSERT_TRUE(pumpUntil([this] { return window()->waitReconnectShown(); }));
  EXPECT_TRUE(pumpUntil([this] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window()->findChildren<YInfoJoinMeeting*>().isEmpty();
  }));
}

}  // namespace
}  // namespace kestro_native
