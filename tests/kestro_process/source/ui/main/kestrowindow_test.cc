#include "kestro_process/source/ui/main/kestrowindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <set>
#include <thread>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/control/participant/memlist.h"
#include "kestro_process/source/ui/control/participant/yparticipantsetting.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/toastcorner.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "kestro_process/source/ui/kit/ytopbar.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/main/mainparticipantsview.h"
#include "platform/capture/desktop_frame.h"
#include "kestro_process/source/ui/control/participant/yinvitemeetingpopup.h"
#include "kestro_process/source/kestro_common/data/signaldata.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"
#include "tests/kestro_process/source/ui/control/screenshot.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/qt_pump.h"

namespace kestro_native {
namespace {

std::shared_ptr<KestroUserInfo> user(uint32_t peerId, const std::string& name) {
  auto u = std::make_shared<KestroUserInfo>();
  u->peerId = peerId;
  u->id = "u" + std::to_string(peerId);
  u->name = name;
  return u;
}

class PinEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnPinPartnerVid(uint32_t id, bool pin) override { pins.emplace_back(id, pin); }
  std::vector<std::pair<uint32_t, bool>> pins;
};

TEST(KestroWindow, JoinsShareOneRelayoutAndLeavesFixPinning) {
  testing_support::ensureOffscreenApp();
  PinEvents events;
  KestroWindow window(&events);
  window.resize(1280, 720);
  window.updateLocalPartner(user(9, "Me"));
  ASSERT_TRUE(window.participant(2));
  EXPECT_FALSE(window.participant(2)->pinAllowed());
  const int before = window.relayoutCount();
  window.addPartner(user(5, "Five"), true);
  window.addPartner(user(6, "Six"), true);
  EXPECT_EQ(window.relayoutCount(), before) << "joins wait for the timer";
  ASSERT_TRUE(window.newPartnerTimer());
  EXPECT_TRUE(window.newPartnerTimer()->isActive());
  EXPECT_EQ(window.newPartnerTimer()->interval(), 400);
  window.onNewPartnerTimeout();
  EXPECT_EQ(window.relayoutCount(), before + 1);
  EXPECT_FALSE(window.newPartnerTimer()->isActive());
  EXPECT_TRUE(window.participant(2)->pinAllowed());
  EXPECT_EQ(window.tileOrder(), (std::list<int>{2, 5, 6}));

  window.changeToGridView();
  ASSERT_EQ(window.viewMode(), 1);
  window.menuPinPartner(5, true, true);
  EXPECT_EQ(events.pins, (std::vector<std::pair<uint32_t, bool>>{{5, true}}));
  EXPECT_EQ(window.pinnedId(), 5);
  EXPECT_EQ(window.viewMode(), 0) << "a pin in the grid switches to the speaker view";
  window.changeMainSpeaker(6);
  EXPECT_EQ(window.currentSpeakerId(), 5) << "the pinned participant wins";

  QSignalSpy left(SignalSender::instance(), &SignalSender::actionParterLeave);
  window.removePartner(5, 3);
  EXPECT_EQ(window.pinnedId(), -1);
  EXPECT_EQ(window.currentSpeakerId(), 2);
  ASSERT_EQ(left.count(), 1);
  EXPECT_EQ(left.at(0).at(0).toInt(), 5);
  window.removePartner(6, 3);
  EXPECT_FALSE(window.participant(2)->pinAllowed());
}

TEST(KestroWindow, HoldSpaceUnmutesOnlyOutsideTextInputs) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  auto* edit = new QLineEdit(&window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(testing_support::pumpUntil([&] { return window.isActiveWindow(); }));
  QSignalSpy spy(SignalSender::instance(), &SignalSender::actionTemporaryUnmute);
  window.setFocus();
  QTest::keyPress(&window, Qt::Key_Space);
  QTest::keyRelease(&window, Qt::Key_Space);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  EXPECT_FALSE(spy.at(1).at(0).toBool());
  edit->setFocus();
  ASSERT_TRUE(testing_support::pumpUntil([&] { return edit->hasFocus(); }));
  QTest::keyPress(&window, Qt::Key_Space);  // the key reaches the window, the focus is in the input
  QTest::keyRelease(&window, Qt::Key_Space);
  EXPECT_EQ(spy.count(), 2);
}

TEST(KestroWindow, UnknownFrameIdIsDroppedAndResetEmptiesTheWindow) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  window.updateLocalPartner(user(1, "Me"));
  window.addPartner(user(5, "Five"), false);
  {
    kestro_test::StdoutLog log;
    window.renderPartnerFrame(77, webrtc::VideoFrame());
    EXPECT_NE(log.text().find("error, no widget handle: 77"), std::string::npos);
  }
  {
    // The frames of an unknown id come at frame rate: the line is written once.
    kestro_test::StdoutLog log;
    for (int i = 0; i < 30; ++i) window.renderPartnerFrame(77, webrtc::VideoFrame());
    EXPECT_EQ(log.text().find("no widget handle: 77"), std::string::npos);
  }
  QSignalSpy ended(SignalSender::instance(), &SignalSender::actionEndMeeting);
  window.resetMeeting();
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(window.participants().empty());
  EXPECT_EQ(window.resetCount(), 1);
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Repaints and this user's share frames that find no tile are logged like partner frames: once per id.
TEST(KestroWindow, RepaintsAndShareFramesWithoutATileAreLoggedOncePerId) {
  testing_support::ensureOffscreenApp();
  MeetingUserCache::instance().clear();
  MeetingUserCache::instance().setMyInfo(user(9, "Me"));
  KestroWindow window(nullptr);
  window.updateLocalPartner(user(9, "Me"));
  window.addPartner(user(5, "Five"), false);
  webrtc::BasicDesktopFrame frame(webrtc::DesktopSize(32, 18));
  {
    kestro_test::StdoutLog log;
    for (int i = 0; i < 30; ++i) window.repaintPartner(77);
    for (int i = 0; i < 30; ++i) window.renderLocalFrameBuffer(frame);  // the share tile is not there yet
    EXPECT_EQ(countOf(log.text(), "error, no widget handle: 77"), 1u) << log.text();
    EXPECT_EQ(countOf(log.text(), "error, no widget handle: -1"), 1u) << log.text();
  }
  auto share = user(900, "Me");
  share->id = "u9";  // this user's own screen-share stream
  window.addPartner(share, false);
  {
    kestro_test::StdoutLog log;
    window.renderLocalFrameBuffer(frame);
    window.repaintPartner(900);
    EXPECT_EQ(log.text().find("no widget handle"), std::string::npos) << log.text();
  }
  window.resetMeeting();
  {
    kestro_test::StdoutLog log;
    window.repaintPartner(77);
    EXPECT_EQ(countOf(log.text(), "error, no widget handle: 77"), 1u) << "a new meeting logs again";
  }
  MeetingUserCache::instance().clear();
}

class HostActionEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiMutePartner(uint32_t id, bool mute) override { mutes.emplace_back(id, mute); }
  void OnUiEnableVideoPartner(uint32_t id, bool on) override { cameras.emplace_back(id, on); }
  std::vector<std::pair<uint32_t, bool>> mutes, cameras;
};

// A tile menu's mute and camera actions reach the meeting only for a participant that has a tile.
TEST(KestroWindow, TileMenuMuteAndCameraNeedTheParticipantsTile) {
  testing_support::ensureOffscreenApp();
  HostActionEvents events;
  KestroWindow window(&events);
  window.updateLocalPartner(user(9, "Me"));
  window.addPartner(user(5, "Five"), false);
  window.menuMutePartner(77, true);
  window.menuCameraPartner(77, false);
  EXPECT_TRUE(events.mutes.empty());
  EXPECT_TRUE(events.cameras.empty());
  window.menuMutePartner(5, true);
  window.menuCameraPartner(5, false);
  EXPECT_EQ(events.mutes, (std::vector<std::pair<uint32_t, bool>>{{5, true}}));
  EXPECT_EQ(events.cameras, (std::vector<std::pair<uint32_t, bool>>{{5, false}}));
}

// The panel lists the participants the strip does not show first (the last found first), then the
// strip's in its order; and a meeting's end hides it and empties its list.
TEST(KestroWindow, ParticipantsPanelPutsTheOnesOutsideTheStripFirst) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  window.resize(1280, 720);
  window.show();
  window.updateLocalPartner(user(9, "Me"));
  window.addPartner(user(5, "Five"), false);
  window.addPartner(user(6, "Six"), false);
  window.onNewPartnerTimeout();
  ASSERT_TRUE(window.speakerStrip());
  ASSERT_EQ(window.speakerStrip()->getListSpeakerCur(), (QList<int>{5, 6}));
  window.changeToGridView();
  window.addPartner(user(7, "Seven"), false);
  window.addPartner(user(8, "Eight"), false);
  window.onNewPartnerTimeout();
  ASSERT_EQ(window.speakerStrip()->getListSpeakerCur(), (QList<int>{5, 6})) << "the grid leaves the strip alone";
  window.showSettingParticipant();
  YParticipantSetting* panel = window.participantPanel();
  ASSERT_TRUE(panel);
  QList<int> rows;
  for (MemDataItem* item : panel->members()) rows << item->userId();
  EXPECT_EQ(rows, (QList<int>{2, 8, 7, 5, 6}));
  ASSERT_TRUE(testing_support::pumpUntil([&] { return panel->isVisible(); }));
  emit SignalSender::instance()->actionEndMeeting();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(panel->members().isEmpty());
}

// A report that the network is back neither shows the loss overlay nor cuts its 2000 ms short.
TEST(KestroWindow, NetworkBackKeepsTheLossOverlayForItsTime) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  window.resize(900, 600);
  window.show();
  emit SignalSender::instance()->actionNetworkChanged(true);
  EXPECT_EQ(window.networkOverlay(), nullptr);
  emit SignalSender::instance()->actionNetworkChanged(false);
  ASSERT_TRUE(window.networkOverlay());
  emit SignalSender::instance()->actionNetworkChanged(true);
  EXPECT_TRUE(window.networkOverlay()->isVisible());
  EXPECT_TRUE(window.networkOverlayTimer()->isActive());
}

TEST(KestroWindow, JoinedRoomGoesToTheShareStateAndResetEndsTheShare) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-9";
  room->shareLink = "https://meet.example/r/9?token=t9&x=1";
  window.setJoinRoomInfo(room);
  YSharedWindowsManager* share = YSharedWindowsManager::instance();
  EXPECT_EQ(share->roomId(), "room-9");
  EXPECT_EQ(share->tokenFromUrl(), "t9");
  share->setSharing(true);
  share->setShareStreamId(31);
  window.resetMeeting();
  EXPECT_EQ(share->roomId(), "");
  EXPECT_FALSE(share->isSharing());
  EXPECT_EQ(share->shareStreamId(), 0);
}

TEST(KestroWindow, TopBarShowsTheRoomTheClockTheLockAndSwitchesTheView) {
  testing_support::ensureOffscreenApp();
  LanguageManager::instance().setLanguage(1);
  KestroWindow window(nullptr);
  window.resize(1000, 700);
  window.show();
  YTopbar* bar = window.topBar();
  ASSERT_TRUE(bar);
  window.relayout(true, true);
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 1000, 55));
  EXPECT_TRUE(bar->isVisible());
  auto room = std::make_shared<YRoomInfo>();
  room->id = "r1";
  room->name = "Weekly sync";
  room->locked = true;
  window.setJoinRoomInfo(room);
  EXPECT_EQ(bar->room()->fullText(), "Weekly sync");
  EXPECT_TRUE(bar->lock()->isVisibleTo(bar));
  window.menuLockRoom(false);
  EXPECT_FALSE(bar->lock()->isVisibleTo(bar));

  // The meeting clock: 3599 s elapsed shows 01:00:00 one second later.
  window.startMeetingTimer(3599);
  EXPECT_EQ(bar->clock()->text(), "00:00:00");
  ASSERT_TRUE(testing_support::pumpUntil([&] { return bar->clock()->text() == "01:00:00"; }, 5000));

  // Alone: no view switch; with another participant it switches to the grid and back.
  window.updateLocalPartner(user(9, "Me"));
  EXPECT_FALSE(bar->viewSwitch()->isVisibleTo(bar));
  window.addPartner(user(5, "Five"), false);
  window.onNewPartnerTimeout();
  EXPECT_TRUE(bar->viewSwitch()->isVisibleTo(bar));
  emit bar->viewSwitch()->mouseClicked();
  EXPECT_EQ(window.viewMode(), 1);
  EXPECT_EQ(bar->viewSwitch()->toolTipId(), 31);  // "Switch to speaker view"
  emit bar->viewSwitch()->mouseClicked();
  EXPECT_EQ(window.viewMode(), 0);
  EXPECT_EQ(bar->viewSwitch()->toolTipId(), 30);  // "Switch to grid view"

  // The end of the meeting stops the clock.
  window.resetMeeting();
  EXPECT_EQ(bar->clock()->text(), "00:00:00");
  EXPECT_FALSE(bar->lock()->isVisibleTo(bar));
}

TEST(KestroWindow, ResetKeepsTheRoomAndMakesANewParticipantsPanel) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  EXPECT_EQ(window.minimumSize(), QSize(570, 500));
  auto room = std::make_shared<YRoomInfo>();
  room->id = "r2";
  room->name = "Room";
  window.setJoinRoomInfo(room);
  window.updateLocalPartner(user(9, "Me"));
  window.setTileOverlaysVisible(true);
  window.showSettingParticipant();
  QPointer<YParticipantSetting> panel = window.participantPanel();
  ASSERT_TRUE(panel);
  window.resetMeeting();
  EXPECT_EQ(window.participantPanel(), nullptr) << "the next meeting gets a fresh panel";
  ASSERT_TRUE(testing_support::pumpUntil([&] { return panel.isNull(); }));
  EXPECT_FALSE(window.buildInvitationText().isEmpty()) << "the room information survives a reset";
  window.updateLocalPartner(user(9, "Me"));
  window.addPartner(user(5, "Five"), false);
  auto tile = window.participant(5);
  EXPECT_FALSE(tile->statsLabel()->isVisibleTo(tile->mainContainer())) << "tile overlays are off again";
}

// Participant 5 with his screen share, participant 15 (the same user id, video state 2).
std::shared_ptr<KestroUserInfo> shareOf(uint32_t peerId, const std::shared_ptr<KestroUserInfo>& owner) {
  auto u = user(peerId, owner->name);
  u->id = owner->id;
  u->videoState = 2;
  return u;
}

TEST(KestroWindow, AShareStartedInTheGridShowsTheSpeakerView) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  window.resize(1280, 720);
  window.updateLocalPartner(user(9, "Me"));
  auto five = user(5, "Five");
  window.addPartner(five, false);
  window.addPartner(user(6, "Six"), false);
  window.addPartner(shareOf(15, five), false);
  window.changeToGridView();
  ASSERT_EQ(window.viewMode(), 1);
  window.show();
  window.updatePartnerShareScreen(15, true);
  EXPECT_EQ(window.viewMode(), 0) << "the share is shown large";
  testing_support::shoot(&window, "share_started_in_grid");
  EXPECT_EQ(window.sharerId(), 15);
  EXPECT_EQ(window.currentSpeakerId(), 15);
  for (int id : {2, 5, 6, 15}) EXPECT_FALSE(window.participant(id)->pinAllowed()) << id;
  window.updatePartnerShareScreen(15, false);
  EXPECT_EQ(window.sharerId(), -1);
  EXPECT_TRUE(window.participant(6)->pinAllowed());

  // A share reported for an id without a tile changes no view.
  window.changeToGridView();
  window.updatePartnerShareScreen(44, true);
  EXPECT_EQ(window.viewMode(), 1);
}

TEST(KestroWindow, OwnShareTileShowsThisUsersNetworkQualityWhilePresenting) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  auto me = user(9, "Me");
  window.updateLocalPartner(me);
  window.addPartner(user(5, "Five"), false);
  window.addPartner(shareOf(40, me), false);
  YSharedWindowsManager::instance()->setSharing(true);
  auto stats = std::make_shared<KestroStatInfo>("{}");
  stats->callQuality = 2;
  window.updateCallStats(stats);
  YSharedWindowsManager::instance()->setSharing(false);
  EXPECT_EQ(window.participant(2)->networkQuality(), 2);
  EXPECT_EQ(window.participant(40)->networkQuality(), 2) << "this user's own share";
  EXPECT_EQ(window.participant(5)->networkQuality(), 1) << "no figures for the partner";
}

TEST(KestroWindow, AShareStreamsMicrophoneFollowsItsOwner) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  window.updateLocalPartner(user(9, "Me"));
  auto five = user(5, "Five");
  five->audioOn = true;
  window.addPartner(five, false);
  window.addPartner(user(6, "Six"), false);
  window.addPartner(shareOf(15, five), false);
  auto clone = window.participant(15);
  ASSERT_TRUE(clone);
  window.updatePartnerMic(5, true, 4);
  EXPECT_FALSE(window.participant(5)->user()->audioOn);
  EXPECT_FALSE(clone->user()->audioOn) << "the owner muted: his share shows muted";
  window.updatePartnerMic(15, false, 4);
  EXPECT_FALSE(clone->user()->audioOn) << "the stream's own report does not count";
  window.updatePartnerMic(5, false, 4);
  EXPECT_TRUE(clone->user()->audioOn);
  window.updatePartnerMic(6, true, 4);
  EXPECT_TRUE(clone->user()->audioOn) << "another participant's microphone is not the owner's";
}

TEST(KestroWindow, AnOpenParticipantsPanelFollowsRaisedHands) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  window.resize(1280, 720);
  window.show();
  window.updateLocalPartner(user(9, "Me"));
  window.addPartner(user(5, "Five"), false);
  window.showSettingParticipant();
  YParticipantSetting* panel = window.participantPanel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(testing_support::pumpUntil([&] { return panel->isVisible(); }));
  auto handOf = [panel](int id) {
    for (MemDataItem* item : panel->members())
      if (item->userId() == id) return item->isRaiseHand();
    return false;
  };
  window.updateRaiseHand(5, true, false);
  EXPECT_TRUE(handOf(5));
  window.updateRaiseHand(5, false, false);
  EXPECT_FALSE(handOf(5));
}

// Corner notices show the picture the tile shows, also for a participant who raised a hand or left.
TEST(KestroWindow, CornerNoticesShowTheTilesPicture) {
  testing_support::ensureOffscreenApp();
  LanguageManager::instance().setLanguage(1);
  KestroWindow window(nullptr);
  window.updateLocalPartner(user(9, "Me"));
  window.addPartner(user(5, "Five"), false);
  window.addPartner(user(6, "Six"), false);
  window.updateHostRole(true);
  QPixmap red(40, 40);
  red.fill(QColor("#ff0000"));
  window.participant(5)->receivePixmapAvatar(red);
  ASSERT_TRUE(window.participant(5)->avatar() && !window.participant(5)->avatar()->isNull());
  // A notice with the text that was not there before (earlier tests leave notices of their own).
  std::set<QWidget*> before;
  const auto mark = [&before] {
    before.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) before.insert(w);
  };
  const auto noticeOf = [&before](const QString& text) -> ToastCorner* {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* n = qobject_cast<ToastCorner*>(w);
      if (n && !before.count(w) && n->textLabel()->text() == text) return n;
    }
    return nullptr;
  };
  const auto showsRed = [](ToastCorner* n) {
    const QImage face = n->avatar()->grab().toImage();
    const QColor centre = face.pixelColor(face.width() / 2, face.height() / 2);
    return centre.red() > 200 && centre.green() < 60 && centre.blue() < 60;
  };
  mark();
  window.updateRaiseHand(5, true, true);
  ToastCorner* hand = noticeOf(LanguageManager::instance().getText(76));
  ASSERT_TRUE(hand);
  EXPECT_TRUE(showsRed(hand)) << "the raised hand's notice shows the participant's picture";
  mark();
  window.removePartner(5, 3);
  ToastCorner* left = nullptr;
  ASSERT_TRUE(testing_support::pumpUntil(
      [&] { return (left = noticeOf(LanguageManager::instance().getText(24))) != nullptr; }));
  EXPECT_TRUE(showsRed(left)) << "the leave notice keeps the picture of the tile that is gone";
  // A participant the host removed (reason 5) has the kick text; a join asked to notify has the join text.
  mark();
  window.removePartner(6, 5);
  ASSERT_TRUE(testing_support::pumpUntil(
      [&] { return noticeOf(LanguageManager::instance().getText(23)) != nullptr; }));
  EXPECT_EQ(LanguageManager::instance().getText(23), " was kicked out");
  EXPECT_EQ(noticeOf(LanguageManager::instance().getText(24)), nullptr);
  mark();
  auto seven = user(7, "Seven");
  window.addPartner(seven, true);
  ASSERT_TRUE(testing_support::pumpUntil(
      [&] { return noticeOf(LanguageManager::instance().getText(25)) != nullptr; }));
  // The share stream of a participant joins without a notice.
  mark();
  window.addPartner(shareOf(17, seven), true);
  ASSERT_TRUE(window.participant(17));
  testing_support::pumpUntil([] { return false; }, 300);
  EXPECT_EQ(noticeOf(LanguageManager::instance().getText(25)), nullptr);
}

// The hold works wherever the focus is (the grid after a click, a push button), and is logged.
TEST(KestroWindow, HoldSpaceWorksWhateverWidgetHasTheFocus) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  window.resize(1000, 700);
  auto* button = new QPushButton("Retry", &window);
  window.updateLocalPartner(user(9, "Me"));
  window.addPartner(user(5, "Five"), false);
  window.changeToGridView();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(testing_support::pumpUntil([&] { return window.isActiveWindow(); }));
  QSignalSpy spy(SignalSender::instance(), &SignalSender::actionTemporaryUnmute);
  for (QWidget* focus : std::vector<QWidget*>{window.gridView(), button}) {
    focus->setFocusPolicy(Qt::StrongFocus);
    focus->setFocus();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return focus->hasFocus(); }));
    spy.clear();
    kestro_test::StdoutLog log(1);
    QTest::keyPress(focus, Qt::Key_Space);
    EXPECT_TRUE(window.temporaryUnmuteActive());
    QTest::keyPress(focus, Qt::Key_Space, Qt::NoModifier, -1);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(focus, &repeat);
    QTest::keyRelease(focus, Qt::Key_Space);
    QTest::keyRelease(focus, Qt::Key_Space);
    ASSERT_EQ(spy.count(), 2) << focus->metaObject()->className();
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
    const std::string text = log.text();
    for (const char* line : {"[tempmute] handle [space]", "[tempmute] press [space]",
                             "[tempmute] call start inviteMeeting popup is null", "[tempmute] handle [space] auto",
                             "[tempmute] release [space]", "[tempmute] call stop but not in temporaryUnmute mode"})
      EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Losing the focus ends a hold.
  spy.clear();
  QTest::keyPress(button, Qt::Key_Space);
  ASSERT_TRUE(window.temporaryUnmuteActive());
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(button, &out);
  EXPECT_FALSE(window.temporaryUnmuteActive());
  ASSERT_EQ(spy.count(), 2);
  EXPECT_FALSE(spy.at(1).at(0).toBool());
}

// While the invitation popup shows, space is typed, not held.
TEST(KestroWindow, HoldSpaceIsDiscardedWhileTheInvitationShows) {
  testing_support::ensureOffscreenApp();
  KestroWindow window(nullptr);
  window.show();
  window.showInviteMeetingPopup();
  ASSERT_TRUE(window.invitePopup());
  ASSERT_FALSE(window.invitePopup()->isHidden());
  QSignalSpy spy(SignalSender::instance(), &SignalSender::actionTemporaryUnmute);
  kestro_test::StdoutLog log(1);
  QTest::keyPress(&window, Qt::Key_Space);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_NE(log.text().find("[tempmute] call start but inviteMeeting popup is show => discard"), std::string::npos);
}

// The server's "share refused" closes the share stream's tile and tells the meeting.
class LeaveEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) override { leaves.push_back(data); }
  std::vector<std::shared_ptr<YPeerLeaveMeetingData>> leaves;
};

TEST(KestroWindow, NetworkLossOverlayAndRefusedShareReachTheWindow) {
  testing_support::ensureOffscreenApp();
  UIExecutor::instance();
  LeaveEvents events;
  KestroWindow window(&events);
  window.resize(900, 600);
  window.show();
  emit SignalSender::instance()->actionNetworkChanged(false);
  ASSERT_TRUE(window.networkOverlay());
  EXPECT_TRUE(window.networkOverlay()->isVisible());
  ASSERT_TRUE(window.networkOverlayTimer());
  EXPECT_TRUE(window.networkOverlayTimer()->isActive());
  EXPECT_EQ(window.networkOverlayTimer()->interval(), 2000);
  // The overlay shows 2000 ms after the last report of a loss.
  ASSERT_TRUE(testing_support::pumpUntil([&] { return !window.networkOverlay()->isVisible(); }, 5000));
  EXPECT_FALSE(window.networkOverlayTimer()->isActive());
  window.setWaitReconnectOverlay(true);
  EXPECT_TRUE(window.waitReconnectShown());
  window.setWaitReconnectOverlay(false);
  EXPECT_FALSE(window.waitReconnectShown());

  auto room = std::make_shared<YRoomInfo>();
  room->id = "r7";
  window.setJoinRoomInfo(room);
  window.updateLocalPartner(user(9, "Me"));
  window.addPartner(user(40, "Clone"), false);
  emit SignalSender::instance()->actionCloneLeave(40, "other-room");
  EXPECT_TRUE(window.participant(40));
  emit SignalSender::instance()->actionCloneLeave(40, "r7");
  EXPECT_FALSE(window.participant(40));
  ASSERT_EQ(events.leaves.size(), 1u);
  EXPECT_EQ(events.leaves[0]->id, 40);
  EXPECT_EQ(events.leaves[0]->roomId, "r7");

  // The local signal of this user's ended share stops the bar's share, on the GUI thread.
  QSignalSpy stopped(&window, &KestroWindow::shareScreenStopRequested);
  std::thread link([] { SignalRegistry::instance().notify(KestroWindow::kLocalShareStoppedSignal, nullptr); });
  link.join();
  ASSERT_TRUE(testing_support::pumpUntil([&] { return stopped.count() == 1; }));
}

}  // namespace
}  // namespace kestro_native
