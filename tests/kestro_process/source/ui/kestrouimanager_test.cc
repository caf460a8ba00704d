/*
 * Drives a KestroUiManager with calls from worker threads, as an engine would, and checks what
 * window, toasts, speaker checker and server clock make of them. The GUI thread is the test's own
 * and handles queued work only while the test pumps events. A typical case therefore calls through
 * fromWorker, pumps until the expected change shows, and then asserts. Language, clock and toasts
 * sit in singletons shared between cases, so several cases set or read them first.
 */
#include "kestro_process/source/ui/kestrouimanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <functional>
#include <thread>

#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/config/servertimeoffset.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"
#include <QDateTime>
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "tests/kestro_process/source/ui/frame_helpers.h"
#include "tests/kestro_process/source/ui/meeting_road.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/qt_pump.h"

namespace kestro_native {
namespace {

// The text of the free-standing toast on screen, empty for none; closes it.
QString takeShownToast() {
  // Such a toast is only reachable as a top-level widget, so each one is tried by type. Every
  // shown toast is closed; with several on screen, the text of the last one visited is returned.
  QString text;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* toast = qobject_cast<Toast*>(w);
    if (!toast || !toast->isShown()) continue;
    text = toast->text();
    toast->hideAndDelete();
  }
  return text;
}

using testing_support::pumpUntil;

// Keeps each video quality request in order, so a case can compare counts around a step and read
// the newest with back().
class Events : public testing_support::KestroUiEventsStub {
 public:
  void OnUiRequestVideoQuality(const std::map<int, int>& q) override { qualities.push_back(q); }
  std::vector<std::map<int, int>> qualities;
};

// The string id and the peer id are separate identities. For this user they are "me" and 11, yet
// the window keeps its tile under 2, which is why cases look up participant(2).
std::shared_ptr<KestroUserInfo> videoUser(uint32_t peerId, const std::string& id, const std::string& name) {
  auto u = std::make_shared<KestroUserInfo>();
  u->peerId = peerId;
  u->id = id;
  u->name = name;
  u->videoOn = true;
  return u;
}

std::shared_ptr<YInitInfo> initInfo(const std::string& language) {
  Json::Value value;
  value["language"] = language;
  value["renderType"] = 0;
  auto info = std::make_shared<YInitInfo>(value);
  info->language = language;
  info->renderType = 0;
  return info;
}

using meeting_road::fromWorker;

// events is declared before manager and so destroyed after it: the pointer handed to the manager
// stays valid until the manager is gone.
class UiManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    UIExecutor::instance();
    manager = std::make_shared<KestroUiManager>(&events);
    // The window may come from queued work, so events are pumped until it exists. Cases then use
    // window() unchecked, as a failed ASSERT here keeps their body from running.
    ASSERT_TRUE(pumpUntil([this] { return manager->window() != nullptr; }));
  }
  void join() {
    fromWorker([this] {
      manager->updateInitInfo(initInfo("en"));
      manager->showWindow();
      manager->updateLocalUser(videoUser(11, "me", "Me"));
      manager->addPartner(videoUser(5, "five", "Five"), true);
      manager->addPartner(videoUser(6, "six", "Six"), true);
    });
    ASSERT_TRUE(pumpUntil([this] { return manager->window()->participants().size() == 3; }));
  }
  Events events;
  std::shared_ptr<KestroUiManager> manager;
};

TEST_F(UiManagerTest, JoinShowsMaximisedWindowWithOneRelayoutForTheJoins) {
  join();
  KestroWindow* window = manager->window().get();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMaximized());
  EXPECT_EQ(LanguageManager::instance().language(), 1);
  EXPECT_EQ(window->renderType(), 0);
  EXPECT_TRUE(manager->speakerChecker()->isRunning());
  ASSERT_TRUE(window->newPartnerTimer());
  EXPECT_TRUE(window->newPartnerTimer()->isActive());
  // The join may already have caused relayouts and requests, so only the growth from here is
  // checked. The timer's handler is called directly instead of waiting for the timer: two joined
  // partners cost one relayout and one request.
  const int before = window->relayoutCount();
  const size_t requests = events.qualities.size();
  window->onNewPartnerTimeout();
  EXPECT_EQ(window->relayoutCount(), before + 1);
  ASSERT_EQ(events.qualities.size(), requests + 1);
  // The speaker view at the join: this user in the main picture, both partners as strip rows.
  EXPECT_EQ(events.qualities.back(), (std::map<int, int>{{5, 1}, {6, 1}}));
  EXPECT_EQ(window->participant(2)->user()->name, "Me");
}

// The meeting manager hands this user's fresher record (a ping with a new name) to updateRoomInfo
// under the real peer id: this user's own tile takes it, no second tile appears.
TEST_F(UiManagerTest, ThisUsersFresherRecordUpdatesItsOwnTile) {
  join();
  KestroWindow* window = manager->window().get();
  fromWorker([this] { manager->updateRoomInfo(videoUser(11, "me", "Me renamed")); });
  ASSERT_TRUE(pumpUntil([&] { return window->participant(2)->user()->name == "Me renamed"; }));
  EXPECT_EQ(window->participants().size(), 3u) << "no tile of this user under its peer id";
  EXPECT_EQ(window->participant(11), nullptr);
  EXPECT_EQ(MeetingUserCache::instance().myUserId(), "me");
}

// The code is matched exactly. "en" comes first and sets 1, so "EN" has to move the language back
// to 0; a match that ignored case would leave it at 1 and run into the timeout.
TEST_F(UiManagerTest, LanguageCodes) {
  struct Case {
    const char* code;
    int language;
  } cases[] = {{"en", 1}, {"EN", 0}, {"en-US", 0}, {"vi", 0}};
  for (const auto& c : cases) {
    fromWorker([&] { manager->setLanguage(c.code); });
    ASSERT_TRUE(pumpUntil([&] { return LanguageManager::instance().language() == c.language; })) << c.code;
  }
}

// One window goes through all rows and is joined anew each time, so a row also shows that the one
// before left nothing behind: 13 puts up the reconnect overlay, and the row for 2 expects it gone.
// Every reason resets the window and empties its participants, even those that leave it open.
TEST_F(UiManagerTest, LeaveReasons) {
  LanguageManager::instance().setLanguage(1);
  struct Case {
    int reason;
    bool hidden;
    QString toast;
    bool waitOverlay;
  } cases[] = {
      {4, true, "Meeting has ended by host", false},
      {5, true, "You has been kicked out of meeting", false},
      {9, true, "Can not connect to server. Please check your network connection.", false},
      {1, true, "", false},
      {13, false, "", true},
      {2, false, "", false},
      {3, false, "", false},
  };
  for (const auto& c : cases) {
    join();
    KestroWindow* window = manager->window().get();
    ASSERT_TRUE(window->isVisible());
    takeShownToast();
    const int resets = window->resetCount();
    fromWorker([&] { manager->leaveMeeting(c.reason); });
    // The count grows from row to row, hence the comparison with its earlier value. Nothing below
    // pumps, so hiding, toast and overlay must be settled once the reset is seen.
    ASSERT_TRUE(pumpUntil([&] { return window->resetCount() == resets + 1; })) << c.reason;
    EXPECT_EQ(window->isHidden(), c.hidden) << c.reason;
    EXPECT_EQ(takeShownToast(), c.toast) << c.reason;
    EXPECT_EQ(window->waitReconnectShown(), c.waitOverlay) << c.reason;
    EXPECT_TRUE(window->participants().empty());
  }
}

TEST_F(UiManagerTest, PartnerFrameFromEngineThreadIsPaintedFitted) {
  join();
  KestroWindow* window = manager->window().get();
  auto tile = window->participant(5);
  ASSERT_TRUE(tile);
  auto view = tile->mainView();
  // 1280 x 720 fitted into 400 x 400 becomes 400 x 225, with bars of (400 - 225) / 2 = 87.5 above
  // and below. The samples at rows 85 and 88, 310 and 313 sit just either side of the picture's
  // edges, so a small shift or a wrong scale shows.
  view->setFixedSize(400, 400);
  view->setRenderMode(0);
  fromWorker([this] { manager->renderPartnerFrame(5, testing_support::redFrame(1280, 720)); });
  ASSERT_TRUE(pumpUntil([&] { return tile->videoState() == 1; }));
  const QImage image = view->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), QSize(400, 400));
  EXPECT_TRUE(testing_support::isBlack(image.pixel(200, 85)));
  EXPECT_TRUE(testing_support::isRed(image.pixel(200, 88)));
  EXPECT_TRUE(testing_support::isRed(image.pixel(200, 310)));
  EXPECT_TRUE(testing_support::isBlack(image.pixel(200, 313)));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

TEST_F(UiManagerTest, RepaintsWaitingForABusyGuiThreadAreMergedPerParticipant) {
  join();
  KestroWindow* window = manager->window().get();
  auto tile = window->participant(5);
  ASSERT_TRUE(tile);
  fromWorker([this] { manager->renderPartnerFrame(5, testing_support::redFrame(64, 64)); });
  ASSERT_TRUE(pumpUntil([&] { return tile->videoState() == 1; }));
  // The tile's picture on screen: in the strip of the speaker view.
  QWidget* widget = tile->thumbView()->widget();
  // A hidden widget gets no paint events, so counting cannot start before this.
  ASSERT_TRUE(pumpUntil([&] { return widget->isVisible(); }));
  PaintCounter counter;
  widget->installEventFilter(&counter);
  // Everything queued for the GUI thread so far has run once this marker has.
  auto drained = [] {
    // The flag is shared with the posted task, which may still run after a timed-out wait has
    // returned.
    auto done = std::make_shared<bool>(false);
    UIExecutor::postToUiThread([done] { *done = true; });
    return pumpUntil([done] { return *done; });
  };
  ASSERT_TRUE(drained());
  counter.paints = 0;

  // The GUI thread is busy (this test's thread runs no events) while 50 frames come in.
  fromWorker([this] {
    for (int i = 0; i < 50; ++i) manager->OnRepaintRenderWidget(5);
  });
  ASSERT_TRUE(drained());
  EXPECT_EQ(counter.paints, 1);

  // A GUI thread that keeps up still paints every frame.
  counter.paints = 0;
  for (int i = 0; i < 3; ++i) {
    fromWorker([this] { manager->OnRepaintRenderWidget(5); });
    ASSERT_TRUE(drained());
  }
  EXPECT_EQ(counter.paints, 3);
  widget->removeEventFilter(&counter);
}

TEST_F(UiManagerTest, RemovingCurrentSpeakerResetsCheckerFirst) {
  join();
  // The checks run on the worker directly after each call, while the GUI thread handles no events,
  // so the checker must change within the call itself. It falls back to 2, this user; the tile
  // goes later, leaving 3 - 1 = 2.
  fromWorker([this] {
    manager->activeSpeakerChanged(6, false);
    EXPECT_EQ(manager->speakerChecker()->currentSpeaker(), 6);
    manager->removePartner(6, 3);
    EXPECT_EQ(manager->speakerChecker()->currentSpeaker(), 2);
  });
  ASSERT_TRUE(pumpUntil([this] { return manager->window()->participants().size() == 2; }));
}

TEST_F(UiManagerTest, CallStatsSetTileQualitiesAndGateTheAutoHangupNotice) {
  join();
  KestroWindow* window = manager->window().get();
  int lostNotices = 0;
  QObject::connect(SignalSender::instance(), &SignalSender::actionNetworkChanged, window,
                   [&lostNotices](bool good) { lostNotices += good ? 0 : 1; });
  fromWorker([this] {
    manager->updateRoomUsers(std::make_shared<KestroStatInfo>(
        R"({"callQuality":4,"partners":[{"id":5,"callQuality":2,"videoWidth":640,"videoHeight":360}]})"));
    manager->onAutoHangup();
  });
  ASSERT_TRUE(pumpUntil([window] { return window->localCallQuality() == 4; }));
  EXPECT_EQ(window->participant(2)->networkQuality(), 4);
  EXPECT_EQ(window->participant(5)->networkQuality(), 2);
  EXPECT_EQ(window->participant(6)->networkQuality(), 1);  // no record: the worst
  // A notice from the hangup call could still be queued behind the stats just seen, so events run
  // once more before its absence is checked.
  QApplication::processEvents();
  EXPECT_EQ(lostNotices, 0);  // quality 4 is no reason to warn
  fromWorker([this] {
    manager->updateRoomUsers(std::make_shared<KestroStatInfo>(R"({"callQuality":2,"partners":[]})"));
  });
  ASSERT_TRUE(pumpUntil([window] { return window->localCallQuality() == 2; }));
  fromWorker([this] { manager->onAutoHangup(); });
  ASSERT_TRUE(pumpUntil([&lostNotices] { return lostNotices == 1; }));
}

// -127 and 102 have texts of their own, 127 and 129, while 5 takes the general text 128 with the
// code filled in by arg(). The toast is read from the toast manager, not with takeShownToast().
TEST_F(UiManagerTest, ShareScreenErrorTexts) {
  LanguageManager::instance().setLanguage(1);
  EXPECT_EQ(KestroUiManager::shareScreenErrorText(-127), LanguageManager::instance().getText(127));
  EXPECT_EQ(KestroUiManager::shareScreenErrorText(102), LanguageManager::instance().getText(129));
  EXPECT_EQ(KestroUiManager::shareScreenErrorText(5), LanguageManager::instance().getText(128).arg(5));
  fromWorker([this] { manager->showShareScreenError(5); });
  auto queued = [] {
    Toast* toast = YToastManager::instance()->currentToast();
    return toast && toast->isShown() ? toast->text() : QString();
  };
  ASSERT_TRUE(pumpUntil([&] { return !queued().isEmpty(); }));
  EXPECT_EQ(queued(), LanguageManager::instance().getText(128).arg(5));
}

TEST_F(UiManagerTest, OpenGlRequestWithoutUsableContextFallsBackToPainter) {
  // The offscreen platform offers no OpenGL context: the window still opens, painting.
  fromWorker([this] {
    auto info = initInfo("en");
    info->renderType = 1;
    manager->updateInitInfo(info);
    manager->showWindow();
  });
  ASSERT_TRUE(pumpUntil([this] { return manager->window()->isVisible(); }));
  // Where the probe finds a usable context, OpenGL may stay on, so the fallback to 0 is checked
  // only when it finds none.
  if (!KestroUiManager::probeOpenGl(true)) {
    EXPECT_EQ(manager->renderType(), 0);
    EXPECT_EQ(manager->window()->renderType(), 0);
  }
}

TEST_F(UiManagerTest, PingTimesSetTheServerClock) {
  const int64_t start = QDateTime::currentMSecsSinceEpoch();
  const uint64_t server = static_cast<uint64_t>(start) + 3600000;  // the server runs an hour ahead
  // The engine thread is joined before any pumping, so updateServerTime must return without
  // waiting for the GUI thread. The offset is local minus server: start - (start + 3600000) =
  // -3600000, whatever time has passed since start.
  std::thread engine([&] { manager->updateServerTime(server, static_cast<uint64_t>(start)); });
  engine.join();
  ASSERT_TRUE(pumpUntil([&] { return ServerTimeOffset::instance().lastServerTime() == server; }, 3000));
  EXPECT_EQ(ServerTimeOffset::instance().offset(), start - static_cast<int64_t>(server));
  EXPECT_GE(ServerTimeOffset::instance().now(), static_cast<int64_t>(server));
}

// A ping whose server time lies beyond any date (or beyond the signed range) is ignored, so the
// next sound ping still sets the clock.
TEST_F(UiManagerTest, AnAbsurdPingTimeLeavesTheServerClockToTheNextPing) {
  const int64_t start = QDateTime::currentMSecsSinceEpoch();
  // The limit itself is refused too, so it is exclusive. UINT64_MAX would become -1 as a signed
  // value, far behind any real clock.
  for (const uint64_t absurd : {UINT64_MAX, ServerTimeOffset::kMaxServerTimeMs}) {
    SCOPED_TRACE(absurd);
    const uint64_t before = ServerTimeOffset::instance().lastServerTime();
    fromWorker([&] { manager->updateServerTime(absurd, static_cast<uint64_t>(start)); });
    bool handled = false;
    // An ignored ping changes nothing that could be waited for. This marker is sent after it, so
    // once it has run, an unchanged time means refused and not still queued.
    fromWorker([&] { UIExecutor::runOnUiThread([&handled] { handled = true; }); });
    ASSERT_TRUE(pumpUntil([&] { return handled; }));
    EXPECT_EQ(ServerTimeOffset::instance().lastServerTime(), before);
  }
  const uint64_t server = static_cast<uint64_t>(start) + 2 * 3600000;  // the server two hours ahead
  fromWorker([&] { manager->updateServerTime(server, static_cast<uint64_t>(start)); });
  ASSERT_TRUE(pumpUntil([&] { return ServerTimeOffset::instance().lastServerTime() == server; }, 3000));
  EXPECT_EQ(ServerTimeOffset::instance().offset(), start - static_cast<int64_t>(server));
}

TEST_F(UiManagerTest, MissingCameraAndMicrophoneShowTheirOwnTexts) {
  LanguageManager::instance().setLanguage(1);
  auto shown = [] {
    Toast* toast = YToastManager::instance()->currentToast();
    return toast && toast->isShown() ? toast->text() : QString();
  };
  struct Case {
    std::function<void(KestroUiManager&)> call;
    const char* text;
  } cases[] = {
      {[](KestroUiManager& m) { m.toastCameraOffByHost(); },
       "Camera is not available or malfunctioned. Please check your device."},
      {[](KestroUiManager& m) { m.toastMicOffByHost(); },
       "Microphone is not available or malfunctioned. Please check your device."},
  };
  for (const Case& c : cases) {
    fromWorker([&] { c.call(*manager); });
    // The second waits for the first toast's time on screen.
    ASSERT_TRUE(pumpUntil([&] { return shown() == c.text; }, 10000)) << c.text << " / " << shown().toStdString();
  }
}

TEST_F(UiManagerTest, PainterRenderTypeIsLoggedAsNoOpenGl) {
  // Has to exist before the call, or the line looked for could be printed uncaptured.
  kestro_test::StdoutLog log(3);
  fromWorker([this] { manager->updateInitInfo(initInfo("en")); });
  // The condition can never hold, so this pumps for the whole 300 ms, giving the queued work time
  // to write its log line. The false result is expected and not checked.
  pumpUntil([this] { return manager->window()->renderType() == 0 && false; }, 300);
  EXPECT_NE(log.text().find("fallback NoOpenGL"), std::string::npos);
}

}  // namespace
}  // namespace kestro_native
