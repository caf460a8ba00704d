// Screen sharing from the meeting window to the engine and back, through the process root, the
// real UI manager and window and the real FIFOs to the chat client: the bar's share button opens
// the picker, the engine lists the (synthetic) screens and windows, the picked screen is asked for
// with 2072, the granted stream is announced with 516 and shared by the engine under its id, the
// server's share signals put the bar in its sharing look, and the bar's button stops the share.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <thread>

#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_meeting/sharedwindowsstate.h"
#include "kestro_process/source/kestro_process/kestroprocess.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/control/share/ysharedwindowspicker.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/main/ybottombar.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "platform/capture/synthetic_display.h"
#include "tests/kestro_process/source/kestro_meeting/meeting_fixture.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/orlix_call_process/source/ycall/process/chat_reader.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/qt_pump.h"

namespace {

using namespace kestro_native;
using testsupport::FakeChatClient;
using testing_support::pumpUntil;

constexpr int kShareStream = 40;

std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// The engine call without the line end the share configuration text carries.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

Json::Value message(const char* type, const char* command, const Json::Value& data) {
  Json::Value m;
  m["type"] = type;
  if (command) m["command"] = command;
  m["data"] = data;
  return m;
}

Json::Value serverSignal(int cmd, Json::Value data) {
  data["roomId"] = testing_support::kRoom;
  Json::Value v;
  v["cmd"] = cmd;
  v["data"] = data;
  return message("recvSignal", "socketData", v);
}

// The display's screens and windows as the engine's source capturers report them.
rora::DesktopFrameNSP::WindowListMapPtr listed(capture::SyntheticDisplay& display, bool screens) {
  auto map = std::make_shared<rora::DesktopFrameNSP::WindowListMap>();
  const webrtc::DesktopSize bounds(160, 90);
  if (screens) {
    for (const auto& l : capture::listScreens(display, bounds)) {
      auto info = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
      info->id = l.screen.id;
      info->isScreen = 1;
      info->title = l.screen.name;
      info->setThumbnail(l.thumbnail);
      (*map)[info->id] = info;
    }
  } else {
    for (const auto& l : capture::listWindows(display, bounds)) {
      auto info = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
      info->id = l.window.id;
      info->title = l.window.title;
      info->setThumbnail(l.thumbnail);
      (*map)[info->id] = info;
    }
  }
  return map;
}

class ShareOverLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    UIExecutor::instance();
    YInfoCache::instance().resetFlags();
    YInfoCache::instance().setNetworkState(2);
    ASSERT_TRUE(chat_.ok());
    display_.setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}}, 0xff2040a0);
    display_.setWindows({{{101, "Editor", webrtc::DesktopRect::MakeXYWH(20, 20, 160, 120), 77}, 0xffe0c020, {}}});
    peer_ = std::make_shared<testing_support::FakeKestroPeer>();
    peer_->setDevices({rora::GenericAudioDevice::create(1, "Mic", "mic-1")},
                      {rora::GenericAudioDevice::create(2, "Spk", "spk-1")}, {rora::makeVideoDevice("cam-1", "Cam")});
    peer_->onJoin([](rora::KestroCallback* cb) { std::thread([cb] { cb->onCallJoinMeetingSuccess("a", "b"); }).detach(); });
    KestroProcessOptions options;
    auto peer = peer_;
    options.meeting.peerFactory = [peer] { return peer; };
    options.meeting.shareState = std::make_shared<SharedWindowsState>();
    options.uiFactory = [this](YUiEventCallback* events) {
      ui_ = std::make_shared<KestroUiManager>(events);
      return ui_;
    };
    options.linkFactory = [](const std::string& names, YIncomingMsgHandler* handler) {
      return std::make_shared<YMessageTransfer>(names, handler, FakeChatClient::testSettings());
    };
    root_ = std::make_unique<KestroProcess>(chat_.pipePair(), std::move(options));
    ASSERT_TRUE(chat_.connect(5000));
    ASSERT_TRUE(await("update", "native-ready"));
    send(message("update", "init", testing_support::initJson()));
    send(message("update", "updateLocal", testing_support::initJson()));
    send(message("request", "joinRoom", testing_support::joinJson(joinsAsHost())));
    ASSERT_TRUE(await("localRequest", "-13011"));
    ASSERT_TRUE(pumpUntil([this] { return ui_->window() && ui_->window()->isVisible() && bar(); }));
  }
  void TearDown() override {
    root_.reset();
    ui_.reset();
    YSharedWindowsManager::instance()->resetShareState();
    YSharedWindowsManager::instance()->setSharing(false);
  }

  virtual bool joinsAsHost() const { return true; }
  void send(const Json::Value& m) { ASSERT_TRUE(chat_.sendMessage(compact(m))); }
  // The server shows the granted share stream to the room as presenting.
  void showShareStream() {
    Json::Value clone;
    clone["id"] = kShareStream;
    clone["name"] = "Me";
    clone["audio"] = 0;
    clone["video"] = 2;
    send(serverSignal(502, clone));
    Json::Value started;
    started["id"] = kShareStream;
    started["status"] = 2;
    send(serverSignal(510, started));
  }
  // The next message of that type and command, with the window's events running meanwhile.
  std::optional<testing_support::ProcessMessage> await(const std::string& type, const std::string& command,
                                                       int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      auto m = reader_.next(10);
      if (m && m->type == type && m->command == command) return m;
    }
    return std::nullopt;
  }
  YBottombar* bar() { return ui_->window() ? ui_->window()->bottomBar() : nullptr; }
  void clickShare() { emit static_cast<ClickableWidget*>(bar()->button(5))->mouseClicked(); }
  YSharedWindowsPicker* picker() { return qobject_cast<YSharedWindowsPicker*>(bar()->sharePickerWidget()); }
  YSharedWindowsSingleItem* thumbnail(int id) {
    if (!picker() || !picker()->list()) return nullptr;
    for (YSharedWindowsItem* row : picker()->list()->rows())
      for (YSharedWindowsSingleItem* t : row->thumbnails())
        if (t->sourceId() == id) return t;
    return nullptr;
  }
  bool peerCalled(const std::string& prefix) {
    return pumpUntil([&] { return !peer_->callsOf(prefix).empty(); }, 5000);
  }
  // Runs the picker from the bar's button to "Start presenting" on source `id`; the 2072 request.
  std::optional<testing_support::ProcessMessage> pickAndStart(int id) {
    clickShare();
    if (!pumpUntil([this] { return picker() && picker()->isVisible(); })) return std::nullopt;
    // The engine lists the sources once the picker is open (and the manager asked it to).
    if (!peerCalled("setShareScreenExcludedApps 1")) return std::nullopt;
    peer_->raise([this](rora::KestroCallback* cb) {
      cb->onScreenListChanged(listed(display_, true));
      cb->onWindowListChanged(listed(display_, false));
    });
    if (!pumpUntil([&] { return thumbnail(id) && thumbnail(id)->isVisible(); })) return std::nullopt;
    QTest::mouseClick(thumbnail(id), Qt::LeftButton);
    auto* start = picker()->modalBody()->primary();
    if (!start->isEnabled()) return std::nullopt;
    start->click();
    return await("serverRequest", "2072");
  }
  void grant(const testing_support::ProcessMessage& request) {
    Json::Value root;
    std::istringstream in(request.text);
    Json::CharReaderBuilder b;
    std::string errors;
    Json::parseFromStream(b, in, &root, &errors);
    Json::Value answer;
    answer["type"] = "resServerRequest";
    answer["err"] = 0;
    answer["reqId"] = root["reqId"];
    answer["data"]["callSetting"]["peerId"] = kShareStream;
    answer["data"]["callSetting"]["session"] = "share-session";
    send(answer);
  }

  FakeChatClient chat_{FakeChatClient::testSettings()};
  testing_support::ChatReader reader_{chat_};
  capture::SyntheticDisplay display_;
  std::shared_ptr<testing_support::FakeKestroPeer> peer_;
  std::shared_ptr<KestroUiManager> ui_;
  std::unique_ptr<KestroProcess> root_;
};

TEST_F(ShareOverLinkTest, PickedScreenIsSharedUnderTheGrantedStreamAndTheBarStopsIt) {
  const auto request = pickAndStart(0);
  ASSERT_TRUE(request) << reader_.describe();
  EXPECT_EQ(request->data["id"].asString(), testing_support::kRoom);
  EXPECT_TRUE(peerCalled("setShareScreenExcludedApps 0")) << "the picker closed";
  grant(*request);
  const auto announce = await("serverRequest", "516");
  ASSERT_TRUE(announce) << reader_.describe();
  EXPECT_EQ(announce->data["peerId"].asInt(), kShareStream);
  EXPECT_EQ(announce->data["status"].asInt(), 1);
  EXPECT_TRUE(await("localRequest", "-13011"));
  // The engine shares the picked screen, chosen by its name, under the granted stream with the
  // answer's session.
  ASSERT_TRUE(peerCalled("startShareScreen " + std::to_string(kShareStream)));
  EXPECT_EQ(trimmed(peer_->callsOf("startShareScreen ")[0]),
            "startShareScreen 40 main {\"roraConfig\":null,\"session\":\"share-session\"}");
  EXPECT_TRUE(YSharedWindowsManager::instance()->isSharing());
  EXPECT_FALSE(bar()->isSharing()) << "only the server's share signals change the bar";

  // The server shows the share stream to the room: the bar takes its sharing look.
  showShareStream();
  ASSERT_TRUE(pumpUntil([this] { return bar()->isSharing(); })) << reader_.describe();

  // The bar's button stops it: the engine's share ends and the stream leaves the room.
  clickShare();
  ASSERT_TRUE(peerCalled("stopShareScreen"));
  const auto leave = await("serverRequest", "2069");
  ASSERT_TRUE(leave) << reader_.describe();
  EXPECT_EQ(leave->data["peerId"].asInt(), kShareStream);
  Json::Value stopped;
  stopped["id"] = kShareStream;
  stopped["status"] = 0;
  send(serverSignal(510, stopped));
  EXPECT_TRUE(pumpUntil([this] { return !bar()->isSharing(); }));
  EXPECT_FALSE(YSharedWindowsManager::instance()->isSharing());
}

// A picked window is shared by its id; a window the engine no longer lists starts nothing.
TEST_F(ShareOverLinkTest, PickedWindowIsSharedByItsId) {
  const auto request = pickAndStart(101);
  ASSERT_TRUE(request) << reader_.describe();
  grant(*request);
  ASSERT_TRUE(peerCalled("startShareScreenEx"));
  EXPECT_EQ(trimmed(peer_->callsOf("startShareScreenEx")[0]),
            "startShareScreenEx 40 101 [] {\"roraConfig\":null,\"session\":\"share-session\"}");
  EXPECT_TRUE(peer_->callsOf("startShareScreen ").empty());
}

// A member's running share ends when the host locks screen sharing (515): the engine's share
// stops and the stream leaves the room, not only the request to the server.
class ShareAsMemberTest : public ShareOverLinkTest {
 protected:
  bool joinsAsHost() const override { return false; }
};

TEST_F(ShareAsMemberTest, TheHostsLockStopsTheEnginesShare) {
  const auto request = pickAndStart(0);
  ASSERT_TRUE(request) << reader_.describe();
  grant(*request);
  ASSERT_TRUE(peerCalled("startShareScreen " + std::to_string(kShareStream)));
  showShareStream();
  ASSERT_TRUE(pumpUntil([this] { return bar()->isSharing(); })) << reader_.describe();
  Json::Value lock;
  lock["subCmd"] = 1;
  lock["status"] = 2;
  Json::Value locked = message("resLocalRequest", nullptr, lock);
  locked["command"] = 515;
  send(locked);
  ASSERT_TRUE(peerCalled("stopShareScreen")) << reader_.describe();
  const auto leave = await("serverRequest", "2069");
  ASSERT_TRUE(leave) << reader_.describe();
  EXPECT_EQ(leave->data["peerId"].asInt(), kShareStream);
}

}  // namespace
