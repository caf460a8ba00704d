// The meeting window's controls driving the meeting logic through the UI manager: the bottom
// bar, the participants panel, the host menu, the invitation popup and the share lock and ban.
#include <gtest/gtest.h>

#include <json/json.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <thread>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/control/ymoresetting.h"
#include "kestro_process/source/ui/control/participant/memlist.h"
#include "kestro_process/source/ui/control/participant/yinvitemeetingpopup.h"
#include "kestro_process/source/ui/control/participant/yparticipantsetting.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/yraisehand.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/main/ybottombar.h"
#include "kestro_process/source/ui/yuiworker.h"
#include "tests/kestro_process/source/ui/meeting_road.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/qt_pump.h"

namespace kestro_native {
namespace {

using testing_support::pumpUntil;

// Records what the controls ask of the meeting and answers nothing. A test compares the recorded
// calls, then plays the meeting's reply itself by calling the manager or worker through
// fromWorker.
class Meeting : public testing_support::KestroUiEventsStub {
 public:
  void OnUIMute(bool mute, int cause) override { mutes.emplace_back(mute, cause); }
  void OnUiOnOffCamera(bool on) override { cameras.push_back(on); }
  void OnUiRaiseHand(bool raise, ARequestListener*) override { raises.push_back(raise); }
  void OnUiShareScreen(bool start, const std::string&) override { shares.push_back(start); }
  void OnUiMutePartner(uint32_t id, bool mute) override { hostMutes.emplace_back(id, mute); }
  void OnUiMuteAllPartner(bool mute, ARequestListener*) override { muteAll.push_back(mute); }
  void OnUiChangeRoomSetting(bool on, ARequestListener* l) override {
    locks.push_back(on);
    // The raw pointer is kept so that a test can build a request around it and deliver the reply
    // to whoever asked for the change.
    lockListener = l;
  }
  void OnUiInviteMembers(const std::vector<std::string>& ids) override { invites.push_back(ids); }
  void OnUiRequestFriendList() override { ++friendRequests; }
  std::vector<std::pair<bool, int>> mutes;
  std::vector<bool> cameras, raises, shares, muteAll, locks;
  std::vector<std::pair<uint32_t, bool>> hostMutes;
  std::vector<std::vector<std::string>> invites;
  ARequestListener* lockListener = nullptr;
  int friendRequests = 0;
};

// Microphone and camera both start on, so a first click on either control asks to turn it off, and
// a row whose microphone shows off must have been changed by the test.
std::shared_ptr<KestroUserInfo> talkingUser(uint32_t peerId, const std::string& id, const std::string& name) {
  auto u = meeting_road::user(peerId, id, name);
  u->audioOn = true;
  u->videoOn = true;
  return u;
}

using meeting_road::fromWorker;

QString text(int id) { return LanguageManager::instance().getText(id); }

class ControlsRoadTest : public ::testing::Test {
 protected:
  // The language, flags, network state, share state and user cache live in process-wide
  // singletons, so they are put into a known state before the manager is built and can read them.
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    UIExecutor::instance();
    LanguageManager::instance().setLanguage(1);
    YInfoCache::instance().resetFlags();
    YInfoCache::instance().setNetworkState(2);
    YSharedWindowsManager::instance()->resetShareState();
    MeetingUserCache::instance().clear();  // no hand raised by an earlier test
    manager = std::make_shared<KestroUiManager>(&meeting);
    // The window and worker are there only after events have been pumped. The assertion also
    // guards the next line, which dereferences the worker; when SetUp fails fatally, the test body
    // does not run.
    ASSERT_TRUE(pumpUntil([this] { return manager->window() && manager->worker(); }));
    manager->worker()->setToastSink([this](const QString& t) { workerToasts << t; });
  }
  // Joins two remote users, peers 5 and 6, and the local user, peer 11, hence three participants.
  // The host role is waited for separately, since the window being filled does not prove the
  // worker knows the role yet.
  void join(bool host) {
    meeting_road::join(*manager, host, {talkingUser(5, "five", "Five"), talkingUser(6, "six", "Six")}, talkingUser(11, "me", "Me"));
    ASSERT_TRUE(pumpUntil([this] { return window()->participants().size() == 3 && window()->isVisible(); }));
    ASSERT_TRUE(pumpUntil([this, host] { return manager->worker()->isHost() == host; }));
    ASSERT_NE(bar(), nullptr);
    // The bar gets a toast manager running on the test's manual clock, so a toast ends when
    // takeKitToast advances that clock and not after real time.
    barToasts.setParentWidget(window());
    bar()->setToastManager(&barToasts);
  }
  // The text of the bar's toast on screen, empty for none; lets it run out.
  QString takeKitToast() {
    Toast* t = barToasts.currentToast();
    // The text is copied before the clock moves, because the toast may be gone afterwards.
    // Deferred deletions are then dispatched explicitly, as plain sendPostedEvents calls leave
    // them pending, so the next check does not meet the old toast.
    const QString shown = t && t->isVisible() ? t->text() : QString();
    clock.advance(4000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown;
  }
  KestroWindow* window() { return manager->window().get(); }
  YBottombar* bar() { return window()->bottomBar(); }
  // Emits the signal directly instead of sending a mouse event, so position and visibility play no
  // part. The cast is unchecked: the widget passed must really be a ClickableWidget.
  void click(QWidget* w) { emit static_cast<ClickableWidget*>(w)->mouseClicked(); }
  // Queues a marker to the UI thread from a worker and pumps until it has run, giving UI work
  // queued earlier its turn. Tests need this before checking a toast or flag that has no condition
  // of its own to wait for.
  void flush() {
    bool done = false;
    fromWorker([&] { UIExecutor::runOnUiThread([&done] { done = true; }); });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }
  // Builds the parsed form of a room setting change. With subCmd 1, status 2 locks screen sharing
  // and status 0 unlocks it. The caller passes the raw pointer on to onSignal and does not delete
  // it.
  ParserHostChangeSetting* setting(int subCmd, int status) {
    Json::Value data;
    data["subCmd"] = subCmd;
    data["status"] = status;
    auto* parser = new ParserHostChangeSetting();
    parser->parse(data);
    return parser;
  }

  // Members are destroyed in reverse order of declaration: the fixture drops its manager before
  // the meeting it points to, and barToasts goes before the clock it uses. Keep this order when
  // adding members.
  Meeting meeting;
  ManualKitTimer clock;
  YToastManager barToasts{&clock};
  std::shared_ptr<KestroUiManager> manager;
  QStringList workerToasts;
};

TEST_F(ControlsRoadTest, BarDrivesMicrophoneCameraAndRaisedHand) {
  join(false);
  EXPECT_EQ(bar()->geometry(), QRect(0, window()->height() - 55, window()->width(), 55));
  click(bar()->micButton());
  click(bar()->cameraButton());
  // The two calls have opposite polarity: switching the microphone off reports mute true, while
  // switching the camera off reports on false.
  EXPECT_EQ(meeting.mutes, (std::vector<std::pair<bool, int>>{{true, 6}}));
  EXPECT_EQ(meeting.cameras, (std::vector<bool>{false}));
  // The meeting answers with the new local state; the bar follows it.
  fromWorker([&] { manager->partnerMicStateChange(2, true, 6); });
  ASSERT_TRUE(pumpUntil([this] { return barToasts.currentToast() != nullptr; }));
  EXPECT_EQ(bar()->micButton()->shownIcon(), 2);
  EXPECT_EQ(takeKitToast(), text(45));
  click(bar()->button(10));
  ASSERT_TRUE(pumpUntil([this] { return !meeting.raises.empty(); }));  // after the 500 ms debounce
  // Waiting for a non-empty list would also pass with two entries, so the count is checked
  // separately: one click, one request.
  ASSERT_EQ(meeting.raises.size(), 1u);
  EXPECT_TRUE(meeting.raises[0]);
}

TEST_F(ControlsRoadTest, ParticipantsPanelHostActionsReachTheMeeting) {
  join(true);
  click(bar()->button(4));
  YParticipantSetting* panel = window()->participantPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  ASSERT_EQ(panel->rowCount(), 3);
  // In the window this user goes by id 2, although join gave peer id 11; the remote users keep 5
  // and 6.
  EXPECT_EQ(panel->members()[0]->userId(), 2);  // the host, this user
  // The menu is owned by the test and never popped up. Its entry is found by the localized text
  // and triggered directly; if none matched, hostMutes would stay empty and the comparison below
  // would fail.
  std::unique_ptr<QMenu> menu(panel->buildContextMenu(5, true, true));
  for (QAction* a : menu->actions())
    if (a->text() == text(40)) a->trigger();
  EXPECT_EQ(meeting.hostMutes, (std::vector<std::pair<uint32_t, bool>>{{5, true}}));
  // The microphone change comes back and the row follows it.
  fromWorker([&] { manager->partnerMicStateChange(5, true, 3); });
  // The order of users 5 and 6 is not assumed. Row 1 is watched first, and row 2 only if that wait
  // runs out. Both began with the microphone on, so whichever row turns off is user 5.
  ASSERT_TRUE(pumpUntil([&] { return panel->rowCount() == 3 && !panel->members()[1]->isMicOn(); }) ||
              pumpUntil([&] { return !panel->members()[2]->isMicOn(); }));
  emit panel->card()->onPrimaryClick();  // "Mute all"
  ASSERT_EQ(meeting.muteAll, (std::vector<bool>{true}));
  // The host menu's mute-all entry is greyed now.
  click(bar()->button(8));
  ASSERT_NE(bar()->moreMenu(), nullptr);
  EXPECT_TRUE(bar()->moreMenu()->row(8)->greyed());
}

TEST_F(ControlsRoadTest, InviteFromTheHostMenuSendsOneSortedInvitation) {
  join(true);
  click(bar()->button(8));
  YMoreSetting* menu = bar()->moreMenu();
  ASSERT_NE(menu, nullptr);
  click(menu->row(11));
  YInviteMeetingPopup* popup = window()->invitePopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(meeting.friendRequests, 1);  // no friend list yet: asked for
  Json::Value none(Json::objectValue);
  auto friends = std::make_shared<YFriendListInfo>(none);
  // Four friends are offered and three are chosen below, so the result also shows that the
  // unchosen f2 is left out.
  for (const char* id : {"f3", "f1", "f2", "f4"}) {
    auto info = std::make_shared<YFriendInfo>();
    info->id = id;
    info->name = std::string("Friend ") + id;
    friends->friends[id] = info;
  }
  fromWorker([&] { manager->updateFriendList(friends); });
  ASSERT_TRUE(pumpUntil([&] { return popup->listedIds().size() == 4; }));
  // The contact list's rows report clicks once its scrolling has stopped.
  ASSERT_TRUE(pumpUntil([&] { return !popup->contacts()->listBox()->stopScrollPending(); }));
  // Selected as f4, f1, f3 on purpose: the expected f1, f3, f4 then proves sorting and not just
  // click order.
  for (const char* id : {"f4", "f1", "f3"}) {
    ASSERT_NE(popup->listRow(id), nullptr) << id;
    emit popup->listRow(id)->onSelect(true, id);
  }
  emit popup->onPrimaryClick();
  ASSERT_EQ(meeting.invites.size(), 1u);
  EXPECT_EQ(meeting.invites[0], (std::vector<std::string>{"f1", "f3", "f4"}));
}

TEST_F(ControlsRoadTest, ShareLockAndBanForANonHost) {
  join(false);
  // This user shares: the share is granted and its layout message arrives.
  YSharedWindowsManager::instance()->setSharing(true);
  // "me" is the id join gave the local user. The cache entry, the shared windows flag and the
  // layout call together put this user in the sharing state.
  MeetingUserCache::instance().setSharing("me", true);
  fromWorker([&] { manager->setShareScreenLayout(true); });
  ASSERT_TRUE(pumpUntil([this] { return bar()->isSharing(); }));
  // The host locks screen sharing: the share stops with text 183.
  fromWorker([&] { manager->worker()->onSignal(setting(1, 2), 515); });
  ASSERT_TRUE(pumpUntil([this] { return !meeting.shares.empty(); }));
  EXPECT_FALSE(meeting.shares.back());
  // The stop request can be recorded before the worker's toast has reached the UI thread, so
  // queued work is run before the toast list is read.
  flush();
  EXPECT_TRUE(workerToasts.contains(text(183)));
  EXPECT_TRUE(YInfoCache::instance().shareScreenFlag());
  // While locked, a new attempt is refused with text 166.
  fromWorker([&] { manager->setShareScreenLayout(false); });
  ASSERT_TRUE(pumpUntil([this] { return !bar()->isSharing(); }));
  // Discards any toast left from the steps before, so the next one read can only come from the
  // click.
  takeKitToast();
  click(bar()->button(5));
  EXPECT_EQ(takeKitToast(), text(166));
  // Unlocked, then banned by the host: a later attempt shows 166 again.
  fromWorker([&] { manager->worker()->onSignal(setting(1, 0), 515); });
  flush();
  EXPECT_FALSE(YInfoCache::instance().shareScreenFlag());
  Json::Value ban;
  // The ban names its target by peer id, so this user is 11 here and not the window's 2.
  ban["receiver"] = 11;
  ban["ban"] = 1;
  auto* parser = new ParserHostBanShareScreen();
  parser->parse(ban);
  fromWorker([&] { manager->worker()->onSignal(parser, 514); });
  flush();
  EXPECT_TRUE(YInfoCache::instance().isShareScreenBanned());
  click(bar()->button(5));
  EXPECT_EQ(takeKitToast(), text(166));
  // No popup opened: the refusal replaces the picker instead of appearing along with it.
  EXPECT_EQ(bar()->openPopup(), 0);
}

// After the host lifts this user's ban the share button opens the picker again; lifting another
// participant's ban leaves this user's in place, and an un-ban shows no toast.
TEST_F(ControlsRoadTest, AnUnbanLetsTheShareButtonOpenThePickerAgain) {
  join(false);
  // Delivers a ban (1) or un-ban (0) for the given peer id and flushes, so flags and toasts can be
  // checked as soon as it returns.
  auto signal = [this](int receiver, int ban) {
    Json::Value data;
    data["receiver"] = receiver;
    data["ban"] = ban;
    auto* parser = new ParserHostBanShareScreen();
    parser->parse(data);
    fromWorker([&] { manager->worker()->onSignal(parser, 514); });
    flush();
  };
  signal(11, 1);
  ASSERT_TRUE(YInfoCache::instance().isShareScreenBanned());
  // Drops whatever the ban itself showed. The list is not cleared again, so the later emptiness
  // check covers both un-bans, the one for user 5 and the one for this user.
  workerToasts.clear();
  signal(5, 0);  // another participant's un-ban
  EXPECT_TRUE(YInfoCache::instance().isShareScreenBanned());
  takeKitToast();
  click(bar()->button(5));
  EXPECT_EQ(takeKitToast(), text(166));
  EXPECT_EQ(bar()->openPopup(), 0);

  signal(11, 0);
  EXPECT_FALSE(YInfoCache::instance().isShareScreenBanned());
  EXPECT_TRUE(workerToasts.isEmpty()) << workerToasts.join("|").toStdString();
  click(bar()->button(5));
  EXPECT_EQ(takeKitToast(), QString());
  EXPECT_EQ(bar()->openPopup(), 5) << "the share picker opens";
}

TEST_F(ControlsRoadTest, LockAnswersShowWhoMayShare) {
  join(true);
  click(bar()->button(8));
  ASSERT_NE(bar()->moreMenu(), nullptr);
  // Each row pairs the status in the answer with the text expected for it. The order matters: the
  // same menu row is clicked on each pass, asking for the lock first and for its release second.
  const struct {
    int status;
    int toast;
  } answers[] = {{2, 164}, {0, 165}};
  for (const auto& a : answers) {
    workerToasts.clear();
    click(bar()->moreMenu()->row(10));  // "Disallow/Allow participant to share screen"
    ASSERT_NE(meeting.lockListener, nullptr);
    // The request is built around the captured listener and handed a successful answer from a
    // worker, so the reply takes the request's own response path. On the first pass status 2 makes
    // the flag argument true, on the second status 0 makes it false.
    std::unique_ptr<RequestBase> request(createRequestChangeSetting("room-1", a.status == 2, meeting.lockListener));
    Json::Value answer;
    answer["err"] = 0;
    answer["data"]["subCmd"] = 1;
    answer["data"]["status"] = a.status;
    fromWorker([&] { request->onResponse(answer); });
    ASSERT_TRUE(pumpUntil([this] { return !workerToasts.isEmpty(); })) << a.status;
    EXPECT_EQ(workerToasts.back(), text(a.toast));
    EXPECT_EQ(YInfoCache::instance().shareScreenFlag(), a.status == 2);
    click(bar()->button(8));
  }
  EXPECT_EQ(meeting.locks, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace kestro_native
