#include "kestro_process/source/ui/main/kestrowindow.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"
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
    EXPECT_NE(log.text().find("renderPartnerFrame: no tile for 77"), std::string::npos);
  }
  QSignalSpy ended(SignalSender::instance(), &SignalSender::actionEndMeeting);
  window.resetMeeting();
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(window.participants().empty());
  EXPECT_EQ(window.resetCount(), 1);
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

}  // namespace
}  // namespace kestro_native
