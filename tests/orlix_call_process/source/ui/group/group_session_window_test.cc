// The group session over the fake engine and a fake chat client, with the real UI manager and so the
// real group window: partners join, their engine frames reach their tiles, and a leaver's tile goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <thread>

#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/group/ycallgroupwindow.h"
#include "orlix_call_process/source/ui/ycalluimanager.h"
#include "tests/orlix_call_process/source/ui/group/group_fixture.h"
#include "tests/orlix_call_process/source/ycall/group/ycallgroupinfo_fixture.h"
#include "tests/support/fake_ui/recording_ui_events.h"

namespace rora_call {
namespace {

class GroupSessionWindowTest : public GroupSessionTest {
 protected:
  void SetUp() override {
    GroupSessionTest::SetUp();
    session_.reset();
    manager_ = std::make_shared<YCallUiManager>(&windowEvents_);
    YCallGroupInfo::Options options;
    options.clock = [this] { return clock_.load(); };
    options.engineEndWaitMs = 1000;
    options.stillShowingPauseMs = 1;
    auto engine = engine_;
    session_ = std::make_unique<YCallGroupInfo>(manager_, link_, devices_, [engine] { return engine; }, options);
  }
  void TearDown() override {
    GroupSessionTest::TearDown();
    manager_.reset();
    group_test::pump();
  }
  YCallGroupWindow* window() { return dynamic_cast<YCallGroupWindow*>(manager_->groupWindow().get()); }

  testing_support::RecordingUiEvents windowEvents_;
  std::shared_ptr<YCallUiManager> manager_;
};

// The link thread answers for a partner and then broadcasts its status again and again while the
// window shows it: the window reads a copy of its own, and its tile ends with the last status.
TEST_F(GroupSessionWindowTest, StatusFromTheLinkThreadWhileTheWindowShowsThePartner) {
  ASSERT_NE(window(), nullptr);
  startOutgoingCall();
  QTRY_VERIFY_WITH_TIMEOUT(window()->tile(201), 5000);
  std::atomic<bool> done{false};
  std::thread link([this, &done] {
    session_->recvGroupAnswer(answer(call_, 201, 0));
    for (int i = 1; i <= 200; ++i) {
      auto status = std::make_shared<YPingUserData>();
      status->userId = 201;
      status->callState = 3;
      status->lastActivate = i;
      status->audioState = i % 2;
      status->videoState = (i + 1) % 2;
      auto broadcast = std::make_shared<YGroupBroadcast>();
      broadcast->callId = call_;
      broadcast->hostCall = kHost;
      broadcast->userState = status;
      session_->recvBroadcast(broadcast);
    }
    done = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
  link.join();
  // Every status has been posted to the window; what the event loop has not handled yet is handled now. (A
  // tile state of 21 alone does not mean the last status arrived: every second status shows it, and the
  // microphone's change of a status reaches the window before the camera's.)
  QCoreApplication::sendPostedEvents();
  // The last status: microphone on (audio state 0), camera off (video state 1).
  EXPECT_EQ(window()->tile(201)->state(), 21);
  EXPECT_TRUE(window()->tile(201)->mainMicOff()->isHidden()) << "the microphone is on";
  auto shown = window()->tile(201)->userInfo();
  ASSERT_TRUE(shown && shown->state);
  EXPECT_NE(shown, session_->findPartner(201)->getUser()) << "the window's own copy";
  EXPECT_EQ(shown->state->videoState, 1);
  EXPECT_EQ(shown->state->audioState, 0);
}

TEST_F(GroupSessionWindowTest, PartnersJoinShowFramesAndLeave) {
  ASSERT_NE(window(), nullptr) << "the UI manager creates the real group window";
  group_test::ManualScheduler clock;
  window()->setScheduler(clock.scheduler());
  ToastCornerManager::instance()->setMessageTransfer(link_);
  startOutgoingCall();
  QTRY_VERIFY_WITH_TIMEOUT(window()->isShown(), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(window()->tile(201) && window()->tile(202), 5000);
  EXPECT_EQ(window()->tile(201)->state(), 0);

  ASSERT_EQ(session_->recvGroupAnswer(answer(call_, 201, 0)), 0);
  QTRY_VERIFY_WITH_TIMEOUT(window()->viewState() == 2, 5000);
  QTRY_COMPARE_WITH_TIMEOUT(window()->tile(201)->state(), 11, 5000);

  ASSERT_TRUE(engine_->raise([](YEngineGroupCallback& e) {
    e.onPartnerVideoFrame(201, group_test::solidFrame(320, 180, 81, 90, 240));
  }));
  QTRY_COMPARE_WITH_TIMEOUT(window()->tile(201)->state(), 20, 5000);
  QWidget* view = window()->tile(201)->mainView()->widget();
  const QImage picture = view->grab().toImage();
  const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 60);

  auto left = std::make_shared<YGroupEndCallInfo>();
  left->id = call_;
  left->fromId = 202;
  ASSERT_EQ(session_->recvGroupEndCall(left), 0);
  QTRY_VERIFY_WITH_TIMEOUT(window()->tile(202) && window()->tile(202)->hasLeft(), 5000);
  EXPECT_TRUE(window()->tile(201));
  EXPECT_TRUE(next("showNotification", 300).isNull()) << "another partner is still there";
  clock.advance(3000);
  EXPECT_FALSE(window()->tile(202));

  // The last partner leaving raises the chat client's notification.
  left->fromId = 201;
  ASSERT_EQ(session_->recvGroupEndCall(left), 0);
  Json::Value notice = next("showNotification");
  ASSERT_FALSE(notice.isNull());
  EXPECT_EQ(notice["data"]["reason"].asString(), "partner_endcall");
  EXPECT_EQ(notice["data"]["toUid"].asString(), "g-noise");
  EXPECT_EQ(notice["data"]["userId"].asString(), "n201");
  EXPECT_TRUE(notice["data"]["isGroup"].asBool());
  ToastCornerManager::instance()->setMessageTransfer(nullptr);
}

}  // namespace
}  // namespace rora_call
