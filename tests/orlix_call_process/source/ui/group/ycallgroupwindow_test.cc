/*
 * Drives the group call window through its public calls and checks the grid, tiles, toasts,
 * delayed actions and teardown. Each test gets a window, an event recorder and a manual clock: the
 * window's scheduled calls run only when clock_.advance reaches them, while work posted from other
 * threads waits for pump(). showWithPartners builds the usual outgoing call, and reports to the
 * call logic are read back as strings from events_. The share manager and the toast corner are
 * singletons that outlive a test, so tests reset them or compare with a count taken beforehand.
 */
#include "orlix_call_process/source/ui/group/ycallgroupwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "orlix_call_process/source/ui/control/tip.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/control/debuglabel.h"
#include "orlix_call_process/source/ui/control/popupsharescreenerror.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ysharedwindowspicker.h"
#include "orlix_call_process/source/ui/ycalleewindow.h"
#include "platform/rtc/time_utils.h"
#include "tests/orlix_call_process/source/ui/group/group_fixture.h"
#include "tests/orlix_call_process/source/ui/shared_screen/share_fixtures.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/net/local_http_server.h"
#include "tests/support/fake_ui/recording_ui_events.h"

namespace {

using namespace rora_call;
using group_test::pump;
using group_test::user;

constexpr int kLocal = 100;

// Looks the text up in the same table as the window does, so a test pins which text id is shown
// and not its wording.
QString text(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

class GroupWindowTest : public ::testing::Test {
 protected:
  // The language is set before the window exists, because tests compare its labels with English
  // texts. The scheduler goes in before a call is shown, so that the call's delays land on clock_
  // and not on real time.
  void SetUp() override {
    LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
    window_ = std::make_unique<YCallGroupWindow>(nullptr, &events_, nullptr);
    window_->setScheduler(clock_.scheduler());
  }
  // The window goes first and pump() then runs the deferred deletes it leaves behind, while
  // events_ and clock_ still exist.
  void TearDown() override {
    window_.reset();
    pump();
  }

  // An outgoing call shown for the local user, with `partners` partners (ids 201, 202, ...).
  void showWithPartners(int partners, bool inCall = true) {
    // Role, user limit and local user are in place before showCall. The in-call state comes last
    // because updateIncallState does nothing until the window is shown.
    window_->setUserRole(1);
    window_->setMAX(30);
    window_->updateLocalInfo(user(kLocal, "Me"));
    window_->_translateVideoUi();
    window_->showCall();
    for (int i = 0; i < partners; ++i) window_->updatePartnerInfoId(user(201 + i, "User " + std::to_string(201 + i)));
    if (inCall) window_->updateIncallState();
    pump();
  }
  // Returns the requests of the whole test in the order they were made. Callers therefore compare
  // the number of them or look at the last one.
  std::vector<std::string> qualityEvents() {
    std::vector<std::string> found;
    for (const auto& e : events_.events())
      if (e.rfind("quality", 0) == 0) found.push_back(e);
    return found;
  }
  // Counts exact matches since the start of the test, not since the last call, so an expected
  // count includes earlier steps.
  int count(const std::string& event) {
    int n = 0;
    for (const auto& e : events_.events()) n += e == event;
    return n;
  }

  // The window holds a pointer to events_ and a scheduler bound to clock_. Members are destroyed
  // in reverse order, so both have to be declared before window_.
  testing_support::RecordingUiEvents events_;
  group_test::ManualScheduler clock_;
  std::unique_ptr<YCallGroupWindow> window_;
};

TEST_F(GroupWindowTest, GridShapeTable) {
  struct Case {
    int width, height;
    std::vector<std::pair<int, int>> tilesToShape;  // tile count -> columns * 10 + rows
  };
  // The shapes agree with how many tile units of 306 fit the width: 1200 holds three (918) but not
  // four (1224), so 12 and 16 tiles stay at 33. At 900 two columns fit, and at 280, less than one
  // unit, there is still one column.
  const std::vector<Case> cases = {
      {1200, 625, {{1, 21}, {2, 21}, {3, 22}, {4, 22}, {5, 32}, {6, 32}, {7, 33}, {9, 33}, {12, 33}, {16, 33}}},
      {900, 500, {{1, 21}, {2, 21}, {3, 22}, {4, 22}, {6, 22}, {9, 22}}},
      {2500, 1300, {{7, 33}, {9, 33}, {10, 43}, {12, 43}, {13, 44}, {16, 44}}},
      {280, 400, {{1, 11}, {2, 12}, {5, 12}}},
  };
  for (const auto& c : cases) {
    for (const auto& [tiles, shape] : c.tilesToShape) {
      // Each row gets a new window, because computeGridShape keeps the last shape and a shared
      // window would carry it from one row to the next.
      YCallGroupWindow window(nullptr, &events_, nullptr);
      window.setTileUnitWidth(306);
      window.setGridLimitValues(25, 1, 4);
      window.computeGridShape(tiles, c.width, c.height);
      EXPECT_EQ(window.gridColumns() * 10 + window.gridRows(), shape)
          << c.width << "x" << c.height << " with " << tiles << " tiles";
    }
  }
  YCallGroupWindow window(nullptr, &events_, nullptr);
  window.setTileUnitWidth(306);
  EXPECT_FALSE(window.computeGridShape(0, 1200, 625));
  // The result says whether the shape changed, not whether one was found. Five and six tiles both
  // need three columns and two rows, so the second call returns false.
  EXPECT_TRUE(window.computeGridShape(5, 1200, 625));
  EXPECT_FALSE(window.computeGridShape(6, 1200, 625)) << "same shape, no change";
}

TEST_F(GroupWindowTest, TwelveTilesPageByNine) {
  window_->setGridLimitValues(9, 4, 6);
  // Eleven partners and the local tile make twelve. The first page of nine holds the local tile
  // and 201 to 208, which leaves 209 to 211 for the second.
  showWithPartners(11);
  ASSERT_EQ(window_->gridColumns() * 10 + window_->gridRows(), 33);
  auto visible = [this](int id) { return !window_->tile(id)->mainSurface()->isHidden(); };
  EXPECT_FALSE(window_->localTile()->mainSurface()->isHidden());
  for (int id = 201; id <= 208; ++id) EXPECT_TRUE(visible(id)) << id;
  for (int id = 209; id <= 211; ++id) EXPECT_FALSE(visible(id)) << id;
  EXPECT_FALSE(window_->nextPageButton()->isHidden());
  EXPECT_TRUE(window_->previousPageButton()->isHidden());

  window_->btnNextPageClick();
  pump();
  // The page start is an index over all tiles with the local one at 0, so the second page begins
  // at 9.
  EXPECT_EQ(window_->pageStart(), 9);
  EXPECT_TRUE(window_->localTile()->mainSurface()->isHidden());
  for (int id = 201; id <= 208; ++id) EXPECT_FALSE(visible(id)) << id;
  for (int id = 209; id <= 211; ++id) EXPECT_TRUE(visible(id)) << id;
  EXPECT_TRUE(window_->nextPageButton()->isHidden());
  EXPECT_FALSE(window_->previousPageButton()->isHidden());
  EXPECT_TRUE(!window_->lastRowWidget() || window_->lastRowWidget()->isHidden()) << "one full row";

  // Another full step would start at 18, past the twelve tiles.
  window_->btnNextPageClick();  // past the end comes back to the last page
  EXPECT_EQ(window_->pageStart(), 9);
  window_->btnPreviousPageClick();
  EXPECT_EQ(window_->pageStart(), 0);
}

// Eleven tiles leave two for the second page, fewer than the three columns. They are moved under
// the last-row widget, which centres them, instead of taking the first two cells of the grid.
TEST_F(GroupWindowTest, ElevenTilesPutTheLastTwoInACentredRow) {
  window_->setGridLimitValues(9, 4, 6);
  showWithPartners(10);
  window_->btnNextPageClick();
  pump();
  EXPECT_EQ(window_->pageStart(), 9);
  ASSERT_TRUE(window_->lastRowWidget());
  EXPECT_FALSE(window_->lastRowWidget()->isHidden());
  for (int id : {209, 210}) {
    // The surfaces change parent, so code that looks for a tile's surface under the grid widget
    // would miss those of a short last row.
    EXPECT_EQ(window_->tile(id)->mainSurface()->parentWidget(), window_->lastRowWidget()) << id;
    EXPECT_FALSE(window_->tile(id)->mainSurface()->isHidden());
  }
  EXPECT_TRUE(window_->localTile()->mainSurface()->isHidden());
}

TEST_F(GroupWindowTest, TileStatesFromCreationToVideo) {
  showWithPartners(0);
  window_->updatePartnerInfoId(user(201, "Ann"));
  auto tile = window_->tile(201);
  ASSERT_TRUE(tile);
  // A tile goes from 0 when created to 1 while ringing, 11 once in the call without a picture, and
  // 20 when video is shown.
  EXPECT_EQ(tile->state(), 0);
  EXPECT_EQ(tile->statusLabel()->text(), text(0));
  window_->partnerRingRing(201);
  EXPECT_EQ(tile->state(), 1);
  EXPECT_EQ(tile->statusLabel()->text(), text(2));
  window_->partnerIncall(201);
  EXPECT_EQ(tile->state(), 11);
  EXPECT_TRUE(tile->mainView()->isShowDefaultImage());
  // Frames are delivered on a thread that is not the GUI thread, as the engine does. The join
  // guarantees that the frame has been handed over, so the state still being 11 can only mean that
  // the change was posted.
  std::thread engine([this] { window_->renderPartnerFrame(201, group_test::solidFrame(64, 36, 81, 90, 240)); });
  engine.join();
  EXPECT_EQ(tile->state(), 11) << "the state change waits for the GUI thread";
  pump();
  EXPECT_EQ(tile->state(), 20);
  EXPECT_FALSE(tile->mainView()->isShowDefaultImage());
  window_->renderPartnerFrame(999, group_test::solidFrame(16, 16, 0, 128, 128));  // no tile: dropped
}

TEST_F(GroupWindowTest, EarlyFramesMoveTheTileOnceAndKeepAStateSetBeforeTheyAreHandled) {
  showWithPartners(2);
  auto tile = window_->tile(201);
  auto other = window_->tile(202);
  window_->partnerIncall(201);
  window_->partnerIncall(202);
  ASSERT_EQ(tile->state(), 11);
  ASSERT_EQ(other->state(), 11);
  // Three frames for each partner arrive before the GUI thread handles anything, so several of
  // them can find their tile still in state 11.
  std::thread engine([this] {
    for (int i = 0; i < 3; ++i) {
      window_->renderPartnerFrame(201, group_test::solidFrame(64, 36, 81, 90, 240));
      window_->renderPartnerFrame(202, group_test::solidFrame(64, 36, 81, 90, 240));
    }
  });
  engine.join();
  // The camera goes off before the GUI thread handles the frames' state change.
  window_->updatePartnerCameraState(201, false);
  // The change to 20 was queued while the tile was at 11. When pump() runs it the tile is at 21,
  // and the change has to see that and give way, or a camera just switched off would show as
  // video. Tile 202, left alone, does go to 20.
  ASSERT_EQ(tile->state(), 21);
  pump();
  EXPECT_EQ(tile->state(), 21);
  EXPECT_TRUE(tile->mainView()->isShowDefaultImage());
  EXPECT_EQ(other->state(), 20);
  EXPECT_FALSE(other->mainView()->isShowDefaultImage());
}

TEST_F(GroupWindowTest, TheStatusTextSpansASixthToAFifthOfTheWindowWidth) {
  showWithPartners(0);
  window_->resize(400, 300);
  pump();
  // The width is read back because a minimum size may keep the window wider than 400. The
  // divisions drop the remainder: 400 would give a maximum of 80 and a minimum of 66.
  const int width = window_->width();
  ASSERT_LT(width / 5, 120) << "a window this narrow shows the fifth rule";
  window_->updatePartnerInfoId(user(201, "Ann"));
  auto tile = window_->tile(201);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->statusLabel()->maximumWidth(), width / 5);
  EXPECT_EQ(tile->statusLabel()->minimumWidth(), width / 6);
}

TEST_F(GroupWindowTest, LeaveRemovesAfterThreeSecondsUnlessTheyCameBack) {
  showWithPartners(3);
  window_->partnerLeaveCall(201, 4);
  EXPECT_EQ(window_->tile(201)->state(), 2);
  EXPECT_EQ(window_->tile(201)->statusLabel()->text(), text(79));
  // The removal is due at 3000 ms. It must not have run at 2999, and the next millisecond has to
  // bring it.
  clock_.advance(2999);
  EXPECT_TRUE(window_->tile(201));
  clock_.advance(1);
  EXPECT_FALSE(window_->tile(201));

  window_->partnerLeaveCall(202, 5);
  clock_.advance(1000);
  // 202 comes back one second after leaving, with its removal still queued for two seconds later.
  // The advance of 5000 ms runs that removal, which has to notice that the partner is in the call
  // again.
  window_->updatePartnerInfoId(user(202, "User 202"));
  window_->partnerIncall(202);
  EXPECT_EQ(window_->tile(202)->state(), 11);
  clock_.advance(5000);
  EXPECT_TRUE(window_->tile(202)) << "a re-join keeps the tile";
  EXPECT_EQ(window_->displayOrder(), (std::vector<int>{202, 203}));
}

TEST_F(GroupWindowTest, TheShareTileOfReasonEightGoesAtOnceLeavingTheOthersQueued) {
  showWithPartners(3);
  window_->partnerLeaveCall(201, 4);
  // Reason 8 skips the three seconds. It must take out only its own entry: 201 is waiting for
  // removal at the same moment and still gets its full delay.
  window_->partnerLeaveCall(203, 8);
  EXPECT_TRUE(window_->tile(201)) << "the earlier leaver still waits";
  EXPECT_FALSE(window_->tile(203));
  clock_.advance(3000);
  EXPECT_FALSE(window_->tile(201));
  EXPECT_TRUE(window_->tile(202));
}

TEST_F(GroupWindowTest, OnlyTheLastPartnerLeavingRaisesTheCornerCard) {
  showWithPartners(2);
  auto* corner = ToastCornerManager::instance();
  // The corner is shared by the whole process and may hold cards from earlier tests, so the check
  // is on the difference. Used and pending are added up because a card may have to wait for a free
  // slot.
  const int before = corner->usedSlotCount() + corner->pendingCount();
  window_->partnerLeaveCall(201, 0);
  EXPECT_EQ(corner->usedSlotCount() + corner->pendingCount(), before);
  // The delay removes the tile of 201, which leaves 202 as the only partner. Its leaving with the
  // same reason 0 now raises the card.
  clock_.advance(3000);
  window_->partnerLeaveCall(202, 0);
  EXPECT_EQ(window_->tile(202)->state(), 6);
  EXPECT_EQ(corner->usedSlotCount() + corner->pendingCount(), before + 1);
}

// The share-screen peer is no partner who left the call: its tile going last raises no card.
TEST_F(GroupWindowTest, TheLastTileBeingTheShareRaisesNoCornerCard) {
  showWithPartners(1);
  auto* corner = ToastCornerManager::instance();
  const int before = corner->usedSlotCount() + corner->pendingCount();
  // Reason 0 on a last tile raises a card in the test above; only the reason differs here.
  window_->partnerLeaveCall(201, 8);
  EXPECT_FALSE(window_->tile(201));
  EXPECT_EQ(corner->usedSlotCount() + corner->pendingCount(), before);
}

TEST_F(GroupWindowTest, QualityRequestsAreThrottledWithTheGridLevels) {
  window_->setGridLimitValues(9, 4, 6);
  showWithPartners(3);
  ASSERT_EQ(window_->gridColumns() * 10 + window_->gridRows(), 22);
  // Showing the call and adding three partners all happen at time 0, yet nothing is sent before
  // 400 ms and then just one request goes out.
  clock_.advance(399);
  EXPECT_TRUE(qualityEvents().empty());
  clock_.advance(1);
  ASSERT_EQ(qualityEvents().size(), 1u);
  // The request lists each partner with a level and leaves the local user out. The 2 by 2 grid
  // asks for level 3; the 3 by 2 grid further down, with its smaller tiles, asks for level 2.
  EXPECT_EQ(qualityEvents().back(), "quality 201:3 202:3 203:3");

  window_->updatePartnerInfoId(user(204, "User 204"));
  // The new partner and two layout passes at the same moment are the burst. The fifth tile also
  // changes the grid to 3 by 2, so the one request must carry the new level and the new partner.
  window_->_resizeAllVideoWidget();
  window_->_resizeAllVideoWidget();
  ASSERT_EQ(window_->gridColumns() * 10 + window_->gridRows(), 32);
  clock_.advance(100);
  EXPECT_EQ(qualityEvents().size(), 1u);
  clock_.advance(300);
  ASSERT_EQ(qualityEvents().size(), 2u) << "one request for the burst";
  EXPECT_EQ(qualityEvents().back(), "quality 201:2 202:2 203:2 204:2");
}

TEST_F(GroupWindowTest, AQualityRequestStillDueFromTheLastCallWaitsForTheNextCallsOwn) {
  window_->setGridLimitValues(9, 4, 6);
  showWithPartners(2);
  // The first call's request is due at 400 ms and is still queued when the call is hidden at 200.
  // The second call's own request is due at 600.
  clock_.advance(200);
  window_->hideCall();
  pump();
  showWithPartners(3);  // the next call's request is due 400 ms from here
  // This reaches 400 ms, where the old request comes due. It must stay silent, or it would cut
  // short the wait of the call now shown.
  clock_.advance(200);
  EXPECT_TRUE(qualityEvents().empty()) << "the last call's request went out in the next call";
  clock_.advance(200);
  ASSERT_EQ(qualityEvents().size(), 1u);
  EXPECT_EQ(qualityEvents().back(), "quality 201:3 202:3 203:3");
}

TEST_F(GroupWindowTest, PushToTalkTurnsTheMicrophoneOnWhileSpaceIsHeld) {
  showWithPartners(1);
  // Push to talk acts only on a microphone that is off, so the test starts from there.
  window_->micButton()->setChecked(false);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &press);
  EXPECT_TRUE(window_->micButton()->isChecked());
  EXPECT_EQ(window_->toastLabel()->text(), text(44));
  EXPECT_FALSE(window_->toastWidget()->isHidden());
  EXPECT_FALSE(window_->toastTimer()->isActive()) << "stays while held";
  // The last argument marks an auto-repeat, which the system sends while a key is held. It must
  // not count as a new press: the checks below allow one report in each direction.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(window_.get(), &repeat);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &release);
  EXPECT_FALSE(window_->micButton()->isChecked());
  EXPECT_EQ(count("mute 1"), 1);
  EXPECT_EQ(count("mute 0"), 1);

  // A press that finds the microphone on must not take it over, so the count stays where the first
  // press left it.
  window_->micButton()->setChecked(true);  // already on: space does nothing
  QApplication::sendEvent(window_.get(), &press);
  QApplication::sendEvent(window_.get(), &release);
  EXPECT_EQ(count("mute 1"), 1);
}

TEST_F(GroupWindowTest, EndCallReportsTwoHundredMillisecondsLater) {
  showWithPartners(1);
  // The window disappears at the click, but the call logic hears of it only 200 ms later. The
  // further second at the end shows that the report is not repeated.
  window_->endCallButton()->click();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->uiState(), 0);
  clock_.advance(199);
  EXPECT_EQ(count("end"), 0);
  clock_.advance(1);
  EXPECT_EQ(count("end"), 1);
  clock_.advance(1000);
  EXPECT_EQ(count("end"), 1);
}

TEST_F(GroupWindowTest, DelayedHideWaitsOneSecondAndReportsOnce) {
  showWithPartners(1);
  // This turns the following hideCall into a delayed one. Without it, hideCall tears the call down
  // at once, as other tests here rely on.
  window_->keepShowInSeconds();
  window_->hideCall();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(count("finishedHide"), 0);
  clock_.advance(1000);
  EXPECT_FALSE(window_->isVisible());
  // The report comes with the real hide and not with the request, and by then the tiles are gone
  // and the view state is back at 0.
  EXPECT_EQ(count("finishedHide"), 1);
  EXPECT_FALSE(window_->tile(201));
  EXPECT_EQ(window_->viewState(), 0);
  // A second call builds a fresh tree.
  showWithPartners(2);
  EXPECT_TRUE(window_->tile(202));
  EXPECT_TRUE(window_->micButton());
}

TEST_F(GroupWindowTest, CallTimeFormatsAndKeepsCountingPastADay) {
  showWithPartners(1);
  const std::vector<std::pair<int, QString>> cases = {
      {59, "00:59"}, {3599, "59:59"}, {3600, "01:00:00"}, {86400, "24:00:00"}, {90061, "25:01:01"}};
  for (const auto& [seconds, expected] : cases) {
    // The counter is set one short because _increaseTimeIncall adds the second before it writes
    // the label: 3599 becomes 3600 and shows 01:00:00. Hours do not wrap at a day, so 90061
    // seconds, 25 * 3600 + 61, show 25:01:01.
    window_->setSecondsInCall(seconds - 1);
    window_->_increaseTimeIncall();
    EXPECT_EQ(window_->timerLabel()->text(), expected) << seconds;
  }
}

TEST_F(GroupWindowTest, SpeakerSwitchesOnlyMoreThanThreeSecondsAfterThePreviousRequest) {
  // The speaker switch reads the rtc clock, not clock_. The fake one is in place before the call
  // is shown, so all times the window compares come from the same clock.
  rtc::ScopedFakeClock fake;
  showWithPartners(3);
  window_->changeCurrentMainUserId(201, true);
  EXPECT_EQ(window_->currentMainUserId(), 201);
  // A refused request restarts the three seconds too. The switch is at 0 and the refusals are at
  // 2000, 3500 and 6500 ms, the last exactly 3000 after the one before. The request at 10000 comes
  // 3500 ms after the last refusal and passes.
  fake.AdvanceTimeMillis(2000);
  window_->changeCurrentMainUserId(202, false);
  EXPECT_EQ(window_->currentMainUserId(), 201);
  // 3500 ms after the switch but 1500 ms after the request that restarted the window.
  fake.AdvanceTimeMillis(1500);
  window_->changeCurrentMainUserId(202, false);
  EXPECT_EQ(window_->currentMainUserId(), 201);
  fake.AdvanceTimeMillis(3000);
  window_->changeCurrentMainUserId(203, false);
  EXPECT_EQ(window_->currentMainUserId(), 201) << "exactly 3000 ms is not more than 3000 ms";
  fake.AdvanceTimeMillis(3500);
  window_->changeCurrentMainUserId(203, false);
  EXPECT_EQ(window_->currentMainUserId(), 203) << "3500 ms after the previous request";
  fake.AdvanceTimeMillis(100);
  // Only 100 ms have passed since the last switch, but true as the second argument skips the wait.
  window_->changeCurrentMainUserId(202, true);
  EXPECT_EQ(window_->currentMainUserId(), 202) << "an immediate request switches at once";
}

TEST_F(GroupWindowTest, PinningSwitchesToTheSpeakerViewAndHighlights) {
  showWithPartners(3);
  window_->menuPinPartner(202, true);
  EXPECT_FALSE(window_->isGridView());
  EXPECT_EQ(window_->currentMainUserId(), 202);
  EXPECT_EQ(window_->tile(202)->borderWidth(), 2);
  // Even an immediate request loses against a pin.
  window_->changeCurrentMainUserId(203, true);
  EXPECT_EQ(window_->currentMainUserId(), 202) << "the pinned partner stays";
  // Unpinning clears the pin but leaves the main view alone: 202 stays there until a later request
  // moves it.
  window_->menuPinPartner(202, false);
  EXPECT_EQ(window_->pinnedUserId(), 0);
  EXPECT_EQ(window_->currentMainUserId(), 202);
}

TEST_F(GroupWindowTest, AddPartnerRespectsTheUserLimit) {
  showWithPartners(3);
  // The limit counts the local user as well: three partners and the local user fill 4 places, so
  // adding answers with text 109. A limit of 5 leaves one place.
  window_->setMAX(4);
  window_->vidBtnAddClick();
  EXPECT_EQ(window_->toastLabel()->text(), text(109));
  window_->setMAX(5);
  window_->vidBtnAddClick();
  bool sent = false;
  // Only the prefix and the length are compared, so the three ids may come in a different order; a
  // fourth id or a missing one changes the length.
  for (const auto& e : events_.events()) sent |= e.rfind("addPartner", 0) == 0 && e.size() == std::string("addPartner 201 202 203").size();
  EXPECT_TRUE(sent);
}

TEST_F(GroupWindowTest, DeviceWidgetsForwardEveryChangeCode) {
  showWithPartners(1);
  auto device = std::make_shared<YCallDevice>();
  window_->updateDeviceSetting(device, 5);
  ASSERT_TRUE(window_->microSetting());
  ASSERT_TRUE(window_->speakerSetting());
  ASSERT_TRUE(window_->cameraSetting());
  // Emitting the widget's signal takes the place of a user's change. Each code has to arrive once,
  // so a second connection to the same widget would show up as a count of 2.
  for (int code = 1; code <= 4; ++code) emit window_->microSetting()->saveNewSetting(device, code);
  for (int code = 1; code <= 4; ++code) EXPECT_EQ(count("device " + std::to_string(code)), 1) << code;
  // A QPointer turns null when its object is destroyed. The second updateDeviceSetting replaces
  // the widgets, and the old ones are deleted later by the event loop, so pump() has to come
  // before the check.
  QPointer<YMicroSetting> old = window_->microSetting();
  window_->updateDeviceSetting(device, 5);
  pump();
  EXPECT_FALSE(old) << "the old widgets go";
  EXPECT_TRUE(window_->microSetting());
}

TEST_F(GroupWindowTest, LocalFramesWhileTheDeviceWidgetsAreRebuilt) {
  showWithPartners(1);
  auto device = std::make_shared<YCallDevice>();
  window_->updateDeviceSetting(device, 5);
  constexpr int kFrames = 200;
  // Counted on the engine thread and polled by the GUI thread, hence atomic.
  std::atomic<int> frames{0};
  // Local frames keep coming from this thread while the GUI thread deletes and rebuilds the device
  // widgets. The yield after each frame gives the two a chance to interleave.
  std::thread engine([&] {
    const auto frame = group_test::solidFrame(64, 36, 81, 90, 240);
    for (int i = 0; i < kFrames; ++i) {
      window_->renderLocalFrame(frame);
      ++frames;
      std::this_thread::yield();
    }
  });
  int rebuilds = 0;
  // Both conditions have to be met: a fast engine thread cannot end the loop before ten rebuilds,
  // and fast rebuilds cannot end it before the last frame.
  while (frames.load() < kFrames || rebuilds < 10) {
    window_->updateDeviceSetting(device, 5);
    // The deferred deletes are run inside the loop, so that old widgets are destroyed while frames
    // still arrive and not all together after the thread has ended.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ++rebuilds;
  }
  engine.join();
  pump();
  window_->renderLocalFrame(group_test::solidFrame(64, 36, 81, 90, 240));
  ASSERT_TRUE(window_->cameraSetting());
  // The ratio is height over width, here 36 / 64 = 0.5625.
  EXPECT_EQ(window_->localTile()->mainView()->aspectRatio(), 36.0f / 64);
  EXPECT_EQ(frames.load(), kFrames);
  EXPECT_GE(rebuilds, 10);
}

TEST_F(GroupWindowTest, DropUpsOpenTheSettingMenusOrRaiseTheOpenDialog) {
  showWithPartners(1);
  window_->updateDeviceSetting(std::make_shared<YCallDevice>(), 5);
  YButton* camera = window_->cameraMenuButton();
  camera->setChecked(true);
  // With the settings dialog open, the click brings that dialog up and opens no menu, so no device
  // refresh is requested.
  YDeviceSetting2::instance()->show();
  camera->click();  // unchecks, the handler checks it again
  EXPECT_TRUE(camera->isChecked());
  EXPECT_EQ(count("setting 0"), 0);
  YDeviceSetting2::instance()->hide();
  // A click toggles a checkable button, so it is set to checked first to start from the same state
  // as above.
  camera->setChecked(true);
  camera->click();
  EXPECT_EQ(count("setting 0"), 1) << "the device lists are refreshed first";
  EXPECT_TRUE(window_->cameraSetting()->isVisible());
  window_->microMenuButton()->setChecked(true);
  window_->microMenuButton()->click();
  // The microphone menu asks for the same refresh, event 0, so the count goes on from the
  // camera's.
  EXPECT_EQ(count("setting 0"), 2);
  EXPECT_TRUE(window_->microSetting()->isVisible());
}

TEST_F(GroupWindowTest, MicrophoneBannerFollowsTheDeviceCount) {
  showWithPartners(1);
  auto device = std::make_shared<YCallDevice>();
  window_->updateDeviceSetting(device, 3);
  // The record holds no microphone, so code 4 raises the banner and disables the button. The
  // banner takes 40 pixels at the top, which moves the header down until the last message is gone.
  window_->onDeviceStateChange(4);
  EXPECT_TRUE(window_->banner()->hasMessages());
  EXPECT_EQ(count("actionLog 1150413"), 1) << "the chat client hears that the banner shows it";
  EXPECT_FALSE(window_->micButton()->isEnabled());
  EXPECT_EQ(window_->headerWidget()->y(), 40);
  // The window keeps the shared record it was given, so it sees this microphone without another
  // updateDeviceSetting. The device is both the chosen one and in the list.
  device->defaultMic = std::make_shared<YAudioDevice>();
  device->otherMics = {device->defaultMic};
  window_->onDeviceStateChange(3);
  EXPECT_FALSE(window_->banner()->hasMessages());
  EXPECT_TRUE(window_->micButton()->isEnabled());
  EXPECT_EQ(window_->headerWidget()->y(), 0);
  ASSERT_TRUE(window_->settingTip()) << "new-device tip";
  // Network messages use the same banner as device messages: 1 adds one and 0 takes it off.
  window_->onNetworkError(1);
  EXPECT_TRUE(window_->banner()->hasMessages());
  window_->onNetworkError(0);
  EXPECT_FALSE(window_->banner()->hasMessages());
}

// The device record as the inventory keeps it: every device in its list, the chosen one included.
// Each step sets the list lengths (-1: no record at all), applies a code and checks the banner.
TEST_F(GroupWindowTest, DeviceCodesCountTheDeviceListsAndNeedARecord) {
  showWithPartners(1);
  struct Step {
    int mics, speakers, cameras, code;
    std::set<int> banner;
    bool micEnabled, cameraEnabled;
  };
  // One window goes through the steps in order, so the banner still holds what an earlier step
  // left. The step with code 25 puts 155 up, and the step after it is what clears it; moving a row
  // can change the result of those below.
  const Step steps[] = {
      {0, 1, 1, 4, {153}, false, true},
      {1, 1, 1, 3, {}, true, true},        // the only microphone plugged in
      {2, 1, 1, 3, {}, true, true},
      {1, 0, 1, 8, {154}, true, true},
      {1, 1, 1, 7, {}, true, true},
      {1, 1, 0, 12, {155}, true, false},
      {1, 1, 1, 11, {}, true, true},
      {1, 1, 1, 25, {155}, true, true},    // the not-primary camera message
      {1, 1, 1, 12, {}, true, true},       // one camera left clears it and adds nothing
      {-1, -1, -1, 4, {}, true, true},     // no record: no count condition holds
      {-1, -1, -1, 12, {}, true, true},
      {-1, -1, -1, 8, {}, true, true},
  };
  for (const Step& step : steps) {
    // Stays null for the steps with -1, which is how the window is told that there is no record.
    YCallDevice::Ptr device;
    if (step.mics >= 0) {
      device = std::make_shared<YCallDevice>();
      for (int i = 0; i < step.mics; ++i) device->otherMics.push_back(std::make_shared<YAudioDevice>(i, "mic", "m"));
      for (int i = 0; i < step.speakers; ++i)
        device->otherSpeakers.push_back(std::make_shared<YAudioDevice>(i, "speaker", "s"));
      for (int i = 0; i < step.cameras; ++i)
        device->otherCameras.push_back(std::make_shared<YVideoDevice>(std::to_string(i), "camera"));
      // The chosen device is the first entry of its list, not an extra one. Adding it to the
      // length of the list would count one microphone as two.
      if (!device->otherMics.empty()) device->defaultMic = device->otherMics.front();
      if (!device->otherSpeakers.empty()) device->defaultSpeaker = device->otherSpeakers.front();
      if (!device->otherCameras.empty()) device->defaultCamera = device->otherCameras.front();
    }
    window_->updateDeviceSetting(device, 3);
    window_->onDeviceStateChange(step.code);
    EXPECT_EQ(window_->banner()->messages(), step.banner) << "code " << step.code << " mics " << step.mics;
    EXPECT_EQ(window_->micButton()->isEnabled(), step.micEnabled) << "code " << step.code;
    EXPECT_EQ(window_->cameraButton()->isEnabled(), step.cameraEnabled) << "code " << step.code;
  }
}

// A microphone found missing before the caller's window shows is reported by the popup placed on
// the window, which logs that it showed the missing microphone.
TEST_F(GroupWindowTest, MissingMicrophonePopupShowsCentredOnTheWindow) {
  window_->onDeviceStateChange(21);
  auto* popup = window_->findChild<YMissingDevicePopup*>();
  ASSERT_NE(popup, nullptr);
  // The log entry is written as the popup shows, so logging has to be on before the call is shown.
  popup->enableActionLog();
  showWithPartners(1, false);
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(count("actionLog 1150308"), 1);
  EXPECT_TRUE(window_->geometry().contains(popup->geometry().center()));
}

TEST_F(GroupWindowTest, SpeakerReminderStaysFiveSecondsThenTheIntervalReturns) {
  showWithPartners(1);
  window_->showSpeakerOffReminder();
  EXPECT_EQ(window_->toastTimer()->interval(), 5000);
  EXPECT_EQ(window_->toastLabel()->text(), text(43));
  // A camera change normally brings its own toast; while the reminder is up it must not replace
  // the text.
  window_->updateLocalCameraState(false);
  EXPECT_EQ(window_->toastLabel()->text(), text(43)) << "no camera toast over the reminder";
  window_->toastTimer()->stop();
  // The timer is stopped and its signal raised by name, which runs the end of the toast at once
  // instead of after five seconds. QTimer::timeout is a private signal and cannot be emitted
  // directly from here.
  QMetaObject::invokeMethod(window_->toastTimer(), "timeout", Qt::DirectConnection);
  // The longer interval belongs to the reminder alone. If it were not put back, the next toast
  // would stay five seconds too.
  EXPECT_EQ(window_->toastTimer()->interval(), 3000);
  EXPECT_TRUE(window_->toastWidget()->isHidden());
}

TEST_F(GroupWindowTest, InvitationShowsTheHostNameAsTextNotMarkup) {
  window_->setUserRole(0);
  window_->updateLocalInfo(user(kLocal, "Me"));
  // The host is made known before showCall and is then also added as a partner, so the invitation
  // and the tile share the id 300.
  window_->updateHostInfo(user(300, "<i>Eve</i>"));
  window_->showCall();
  window_->updatePartnerInfoId(user(300, "<i>Eve</i>"));
  window_->updateCalleeIncomingCallState();
  EXPECT_EQ(window_->uiState(), 4);
  QLabel* status = window_->calleeWindow()->statusLabel();
  ASSERT_TRUE(status);
  // A name is text from another user going into a label that understands markup, so its angle
  // brackets must arrive as entities.
  EXPECT_TRUE(status->text().contains("&lt;i&gt;Eve&lt;/i&gt;")) << status->text().toStdString();
  EXPECT_FALSE(status->text().contains("<i>"));
  // A later alias rewrites the invitation and has to be escaped in the same way.
  window_->updatePartnerAliasName(300, "<b>Al</b>");
  EXPECT_TRUE(status->text().contains("&lt;b&gt;Al&lt;/b&gt;"));
}

TEST_F(GroupWindowTest, InCallStateNeedsAShownWindowAndReportsTheCameraOff) {
  // The window is not shown yet, so the call is ignored and the view state stays 0.
  window_->updateIncallState();
  EXPECT_EQ(window_->viewState(), 0);
  showWithPartners(1, false);
  // The camera is switched off before the call begins. Entering the call has to report that once,
  // since no click will follow to do it.
  window_->cameraButton()->setChecked(false);
  window_->updateIncallState();
  EXPECT_EQ(window_->viewState(), 2);
  EXPECT_EQ(count("camera 0"), 1);
  window_->showCall();  // already shown: nothing changes
  EXPECT_TRUE(window_->tile(201));
}

TEST_F(GroupWindowTest, SpeakerViewStripFollowsTheWindowWidth) {
  showWithPartners(2);
  window_->splitScreenButton()->click();
  ASSERT_FALSE(window_->isGridView());
  struct Case {
    int width, strip, thumbW, thumbH;
  };
  // The strip fits a quarter of the window held between 200 and 290: 1000 gives 250, 700 would
  // give 175 and is raised to 200, 1400 would give 350 and is cut to 290. A thumbnail is 10
  // narrower and 0.65 of its width high: 240 gives 156, and 190 gives 123.5, cut to 123.
  for (const Case& c : {Case{1000, 250, 240, 156}, Case{700, 200, 190, 123}, Case{1400, 290, 280, 182}}) {
    window_->resize(c.width, 600);
    pump();
    EXPECT_EQ(window_->conferenceWidget()->width(), c.strip) << c.width;
    QWidget* thumb = window_->tile(201)->thumbView()->widget();
    EXPECT_EQ(thumb->size(), QSize(c.thumbW, c.thumbH)) << c.width;
  }
  window_->collapseThumblistClick();
  EXPECT_EQ(window_->conferenceWidget()->width(), 0);
  EXPECT_TRUE(window_->tile(201)->thumbView()->widget()->isHidden());
  // With the strip collapsed only the main view shows video. Making 202 the main user and waiting
  // out the throttle gives a request with level 3 for it and 0 for 201.
  window_->changeCurrentMainUserId(202, true);
  clock_.advance(400);
  EXPECT_EQ(qualityEvents().back(), "quality 201:0 202:3") << "strip hidden: only the main user";
  window_->collapseThumblistClick();
  // Expanding the strip again and a second click on the same button lead back to the grid, at its
  // first page.
  window_->splitScreenButton()->click();
  EXPECT_TRUE(window_->isGridView());
  EXPECT_EQ(window_->pageStart(), 0);
}

TEST_F(GroupWindowTest, NarrowWindowHidesTheOptionalButtons) {
  showWithPartners(1);
  // 450 is the smallest width that shows these buttons, so 449 and 450 check both sides of the
  // limit.
  window_->resize(449, 400);
  for (YButton* b : {window_->settingButton(), window_->splitScreenButton(), window_->inviteButton(),
                     window_->shareScreenButton()})
    EXPECT_TRUE(b->isHidden());
  window_->resize(450, 400);
  for (YButton* b : {window_->settingButton(), window_->splitScreenButton(), window_->inviteButton(),
                     window_->shareScreenButton()})
    EXPECT_FALSE(b->isHidden());
  // The bottom bar is 50 high and spans the window: 400 - 50 puts it at y = 350.
  EXPECT_EQ(window_->bottomWidget()->geometry(), QRect(0, 350, 450, 50));
}

TEST_F(GroupWindowTest, TitleNamesTheFirstThreePartnersAndCountsTheOthers) {
  window_->setUserRole(1);
  window_->updateLocalInfo(user(kLocal, "Me"));
  window_->showCall();
  window_->hideCall();
  // The partners arrive while no call is shown, so the title has to be composed by the showCall
  // that follows and not by the updates.
  for (int i = 0; i < 5; ++i) window_->updatePartnerInfoId(user(201 + i, "P" + std::to_string(i)));
  window_->showCall();
  // Five partners give three names and a tail that counts the other two.
  const QString others = QString::fromStdWString(LocalizedTextTable::format(181, 2));
  const QString title = window_->titleLabel()->text();
  ASSERT_TRUE(title.endsWith(others)) << title.toStdString();
  // The tail is cut off before splitting, so that only the names are counted. Which three partners
  // are named is left open.
  EXPECT_EQ(title.left(title.size() - others.size()).split(", ").size(), 3) << title.toStdString();
  EXPECT_EQ(window_->windowTitle(), text(29) + " - " + title);
  // Hiding drops the partners, so the next call starts with an empty title. The window title keeps
  // its prefix and separator even then.
  window_->hideCall();
  window_->showCall();  // no partners: an empty title
  EXPECT_EQ(window_->titleLabel()->text(), "");
  EXPECT_EQ(window_->windowTitle(), text(29) + " - ");
}

TEST_F(GroupWindowTest, SurfacesReportTheirIdOnceAndNothingWhileDisabled) {
  ClickableQWidget surface(42, nullptr);
  QSignalSpy enter(&surface, &ClickableQWidget::mouseEnterSignal);
  QSignalSpy leave(&surface, &ClickableQWidget::mouseLeaveSignal);
  QEvent in(QEvent::Enter), out(QEvent::Leave);
  QApplication::sendEvent(&surface, &in);
  // A second enter without a leave in between reports nothing, so a receiver can pair each enter
  // with one leave.
  QApplication::sendEvent(&surface, &in);
  ASSERT_EQ(enter.count(), 1);
  EXPECT_EQ(enter.first().at(0).toInt(), 42);
  QApplication::sendEvent(&surface, &out);
  EXPECT_EQ(leave.count(), 1);
  // This is a field of the surface itself, apart from QWidget's own enabled state. The events
  // still reach the surface; only the signals stop.
  surface.enabled = false;
  QApplication::sendEvent(&surface, &in);
  QApplication::sendEvent(&surface, &out);
  EXPECT_EQ(enter.count(), 1);
  EXPECT_EQ(leave.count(), 1);
}

TEST_F(GroupWindowTest, TileStatesOutsideTheTableOnlyChangeTheText) {
  showWithPartners(1);
  auto tile = window_->tile(201);
  window_->partnerIncall(201);
  // These codes have no row in the state table. They change the text and leave the in-call flag as
  // partnerIncall set it.
  for (int state : {5, 14, 19}) {
    tile->setState(state);
    EXPECT_EQ(tile->statusLabel()->text(), "Connecting...") << state;
    EXPECT_TRUE(tile->inCall());
  }
  // State 3 does have a row: it ends the in-call state and marks the partner as gone, although the
  // tile still exists.
  tile->setState(3);
  EXPECT_EQ(tile->statusLabel()->text(), text(83));
  EXPECT_FALSE(tile->inCall());
  EXPECT_TRUE(tile->hasLeft());
  EXPECT_FALSE(tile->isPresent());
}

TEST_F(GroupWindowTest, ContextMenuOffersPinOrUnpin) {
  showWithPartners(1);
  auto tile = window_->tile(201);
  // 212 is the pin entry and 213 the unpin entry. The whole list is compared, so an extra entry
  // would fail as well.
  EXPECT_EQ(tile->contextMenuEntries(), std::vector<int>{212});
  window_->menuPinPartner(201, true);
  EXPECT_EQ(tile->contextMenuEntries(), std::vector<int>{213});
  EXPECT_TRUE(window_->localTile()->contextMenuEntries().empty()) << "the local tile has no pin entry";
}

TEST_F(GroupWindowTest, HoverShowsTheMuteButtonOnlyForPartnersInCall) {
  showWithPartners(2);
  window_->partnerIncall(201);
  window_->_hoverCurrentUser(202);
  EXPECT_TRUE(window_->tile(202)->muteButton()->isHidden()) << "not in the call yet";
  window_->_hoverCurrentUser(201);
  EXPECT_FALSE(window_->tile(201)->muteButton()->isHidden());
  // The button acts on the partner hovered last, which is why 201 is hovered after 202. The second
  // number of the event is the wanted state.
  window_->_muteCurrentUser();
  EXPECT_EQ(count("mutePartner 201 1"), 1);
  // This plays the call logic's answer. From here on the button stays without hovering and the
  // next click asks for 0.
  window_->partnerMuted(201, true);
  window_->_unhoverCurrentUser(201);
  EXPECT_FALSE(window_->tile(201)->muteButton()->isHidden()) << "a muted partner keeps the button";
  // The pointer has left the tile, but 201 is still the one the button acts on.
  window_->_muteCurrentUser();
  EXPECT_EQ(count("mutePartner 201 0"), 1);
}

TEST_F(GroupWindowTest, DebugOverlayShowsStatisticsOnlyWhileOpen) {
  showWithPartners(2);
  auto stats = std::make_shared<YCoreStatInfo>();
  stats->partners[201] = std::make_shared<YGroupCoreStatPartnerInfo>();
  stats->partners[201]->text = "fps 15";
  // Statistics that arrive while the overlay is closed are not written to the labels; the update
  // after opening it fills them.
  window_->updatePartnerList(stats);
  EXPECT_TRUE(window_->tile(201)->mainDebugLabel()->text().isEmpty()) << "overlay closed";
  window_->toogleDebug();
  EXPECT_FALSE(window_->tile(201)->thumbDebugLabel()->isHidden());
  window_->updatePartnerList(stats);
  EXPECT_EQ(window_->tile(201)->mainDebugLabel()->text(), "fps 15");
  EXPECT_EQ(window_->tile(201)->thumbDebugLabel()->text(), "fps 15");
  EXPECT_FALSE(window_->localTile()->mainDebugLabel()->text().isEmpty());
  // Partner 202 has no statistics. Looking it up with operator[] would put a null entry into the
  // shared map, which other holders of the record would then find.
  EXPECT_EQ(stats->partners.count(202), 0u) << "the look-up adds no entry";
  window_->toogleDebug();
  EXPECT_TRUE(window_->tile(201)->mainDebugLabel()->isHidden());
}

TEST_F(GroupWindowTest, ASharingPartnerHoldsTheMainViewAndGetsTheLocalShareFrames) {
  showWithPartners(2);
  auto* share = YSharedWindowsManager::instance();
  // The manager is a singleton, so a share left by another test is cleared first.
  share->resetShareState();
  // The sharer has to be known before partnerIncall, which then gives the tile state 12 and the
  // main view instead of the usual 11.
  share->setSharer(user(202, "Screen"));
  window_->partnerIncall(202);
  auto tile = window_->tile(202);
  EXPECT_EQ(tile->state(), 12);
  EXPECT_TRUE(tile->isSharing());
  EXPECT_FALSE(window_->isGridView());
  EXPECT_EQ(window_->displayOrder().front(), 202);
  EXPECT_EQ(window_->currentMainUserId(), 202);
  window_->partnerIncall(201);
  // The pin is stored although the share keeps the main view. It takes effect at the end of this
  // test, when the share's tile goes.
  window_->menuPinPartner(201, true);
  window_->changeCurrentMainUserId(201, true);
  EXPECT_EQ(window_->currentMainUserId(), 202) << "the share keeps the main view";
  EXPECT_TRUE(window_->tile(201)->contextMenuEntries().empty()) << "no pin entry while someone shares";

  // 18 rows of 32 pixels with four bytes each. RawVideoFrame carries only a pointer, so the vector
  // has to outlive the thread, which the join ensures.
  std::vector<uint8_t> pixels(32 * 4 * 18, 90);
  std::thread engine([&] { window_->renderLocalFrameBuffer(RawVideoFrame{32, 18, 32 * 4, pixels.data()}); });
  engine.join();
  pump();
  // The local frame went to the sharer's tile and took it from 12 to 20, as a partner's first
  // video frame does from 11.
  EXPECT_EQ(tile->state(), 20);
  EXPECT_FLOAT_EQ(tile->mainView()->aspectRatio(), 18.0f / 32);

  window_->partnerLeaveCall(202, 8);
  EXPECT_FALSE(window_->tile(202));
  EXPECT_EQ(share->sharePeerId(), 0) << "the share state is reset with its tile";
  EXPECT_EQ(window_->currentMainUserId(), 201) << "the pinned partner takes over";
}

TEST_F(GroupWindowTest, ClosingTheWindowReportsCloseTwoHundredMillisecondsLater) {
  showWithPartners(1);
  // Closing the window runs the same 200 ms delay as the end button but reports its own event, so
  // the call logic can tell the two apart.
  window_->close();
  EXPECT_EQ(window_->uiState(), 0);
  EXPECT_FALSE(window_->isVisible());
  clock_.advance(199);
  EXPECT_EQ(count("close"), 0);
  clock_.advance(1);
  EXPECT_EQ(count("close"), 1);
}

TEST_F(GroupWindowTest, AddUserResultBringsTheWindowBackAndReportsADuplicate) {
  showWithPartners(1);
  window_->vidBtnAddClick();
  // 1 is the answer for a user who is already in the call, and it shows text 105.
  window_->onAddUserResult(1);
  EXPECT_EQ(window_->toastLabel()->text(), text(105));
  EXPECT_EQ(count("addPartner 201"), 1);
  window_->onAddUserResult(0);
  EXPECT_EQ(window_->toastLabel()->text(), text(105)) << "a success adds no toast";
}

TEST_F(GroupWindowTest, OwnShareStartAndStopFollowOnTheShareButton) {
  share_test::resetManager();
  showWithPartners(1);
  auto* share = YSharedWindowsManager::instance();
  auto windows = share_test::emptyMap();
  auto info = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
  info->id = 77;
  info->title = "notes";
  (*windows)[info->id] = info;
  // The order matters: the window has to be in the list before it can be selected, and the request
  // has to be made before the answer arrives.
  share->updateWindowList(windows);
  share->selectSource(info->id, -1);
  share->requestShare();
  // The 6 in the answer is the id of our own share, which joins below like a partner.
  share->onShareStarted(share_test::answer(0, 6));
  ASSERT_TRUE(share->isShareStarted());
  pump();
  // While we share, the button is unchecked and offers text 99; otherwise it is checked and offers
  // 98.
  EXPECT_FALSE(window_->shareScreenButton()->isChecked());
  EXPECT_EQ(window_->shareScreenButton()->toolTipTextId(), 99);

  window_->updatePartnerInfoId(user(6, "My screen"));
  window_->partnerIncall(6);
  EXPECT_EQ(window_->geometry().size(), QSize(450, 300)) << "the window shrinks beside the shared screen";
  // Our own share offers the stop entry with the same text as the share button, and no pin.
  EXPECT_EQ(window_->tile(6)->contextMenuEntries(), std::vector<int>{99});
  window_->changeCurrentMainUserId(6, true);
  clock_.advance(400);
  // The leading space keeps the search from matching the end of a longer id such as 206:0. Our
  // share is the main user here and still gets level 0.
  EXPECT_NE(qualityEvents().back().find(" 6:0"), std::string::npos) << "never our own share's video";

  share->stopShare();
  // The button follows the share state through the event loop, so both the start and the stop need
  // a pump before the checks.
  pump();
  EXPECT_TRUE(window_->shareScreenButton()->isChecked());
  EXPECT_EQ(window_->shareScreenButton()->toolTipTextId(), 98);
  EXPECT_NE(window_->geometry().size(), QSize(450, 300)) << "the saved geometry comes back";
  share_test::resetManager();
}

TEST_F(GroupWindowTest, ResetReleasesTheCallTreeAndStopsTheWindowSignalsThenANewCallWorks) {
  showWithPartners(2);
  // These pointers clear themselves when a widget is destroyed. They are taken now because the
  // window's getters return null after the reset.
  QPointer<QWidget> bottom = window_->bottomWidget(), header = window_->headerWidget(), grid = window_->gridWidget(),
                    conference = window_->conferenceWidget(), toast = window_->toastWidget(), banner = window_->banner(),
                    timer = window_->timerLabel(), title = window_->titleLabel(), mic = window_->micButton(),
                    share = window_->shareScreenButton(), next = window_->nextPageButton(),
                    menu = window_->findChild<YMenuSetting*>();
  for (QWidget* w : {bottom.data(), header.data(), grid.data(), conference.data(), toast.data(), banner.data(),
                     timer.data(), title.data(), mic.data(), share.data(), next.data(), menu.data()})
    ASSERT_TRUE(w);
  // Weak pointers, so that the test does not keep the tiles alive itself. If one has not expired
  // by the end, a callback or queue still holds it.
  std::weak_ptr<PartnerUI> local = window_->localTile(), partner = window_->tile(201);
  ASSERT_FALSE(local.expired());

  QObject receiver;
  int languageUpdates = 0, closes = 0;
  QObject::connect(window_.get(), &YCallGroupWindow::updateLanguageSignal, &receiver, [&] { ++languageUpdates; });
  QObject::connect(window_.get(), &YCallGroupWindow::closeWindowSignal, &receiver, [&] { ++closes; });
  // Shows that the connections work before the reset; otherwise the unchanged counts at the end
  // would prove nothing.
  window_->_translateVideoUi();
  EXPECT_EQ(languageUpdates, 1);

  window_->hideCall();
  EXPECT_EQ(closes, 1) << "the close goes out before the reset";
  // The getters are null as soon as hideCall returns, although most of these widgets live on until
  // the event loop deletes them. Code that runs in between cannot reach a widget that is about to
  // go.
  for (auto* w : {window_->bottomWidget(), window_->headerWidget(), window_->gridWidget(), window_->conferenceWidget(),
                  window_->toastWidget(), static_cast<QWidget*>(window_->toastLabel()),
                  static_cast<QWidget*>(window_->timerLabel()), static_cast<QWidget*>(window_->titleLabel()),
                  static_cast<QWidget*>(window_->micButton()), static_cast<QWidget*>(window_->cameraButton()),
                  static_cast<QWidget*>(window_->endCallButton()), static_cast<QWidget*>(window_->settingButton()),
                  static_cast<QWidget*>(window_->shareScreenButton()), static_cast<QWidget*>(window_->inviteButton()),
                  static_cast<QWidget*>(window_->nextPageButton()), static_cast<QWidget*>(window_->previousPageButton()),
                  static_cast<QWidget*>(window_->banner())})
    EXPECT_EQ(w, nullptr);
  EXPECT_FALSE(window_->localTile());
  EXPECT_FALSE(window_->tile(201));
  EXPECT_TRUE(menu.isNull()) << "the more-menu is deleted at once";
  EXPECT_TRUE(banner.isNull()) << "the banner is deleted at once";
  // Runs the deferred deletes. The menu and the banner are not in the list below because they were
  // gone before this.
  pump();
  for (const auto& gone : {bottom, header, grid, conference, toast, timer, title, mic, share, next})
    EXPECT_TRUE(gone.isNull());
  EXPECT_TRUE(local.expired());
  EXPECT_TRUE(partner.expired());
  QStringList left;
  // Catches what the named pointers above miss: no plain child widget may stay on the window.
  // Children that are windows of their own are left out.
  for (QObject* child : window_->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isWindow()) left << w->metaObject()->className() + QString(" ") + w->objectName();
  }
  EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();

  window_->_translateVideoUi();
  // The reset cuts connections made by outside receivers as well, so whoever listens to the window
  // has to connect again for the next call.
  emit window_->closeWindowSignal();
  EXPECT_EQ(languageUpdates, 1) << "no connection of the window survives the reset";
  EXPECT_EQ(closes, 1);

  showWithPartners(0);
  ASSERT_TRUE(window_->bottomWidget());
  EXPECT_NE(window_->bottomWidget(), bottom.data());
  ASSERT_TRUE(window_->toastWidget()) << "the toast is rebuilt";
  ASSERT_TRUE(window_->localTile());
  window_->updatePartnerInfoId(user(203, "Cy"));
  window_->partnerIncall(203);
  auto tile = window_->tile(203);
  ASSERT_TRUE(tile);
  EXPECT_EQ(window_->displayOrder(), std::vector<int>{203});
  // A frame from another thread checks the whole path again: the new tile must be found and moved
  // to 20 by the posted change.
  std::thread engine([this] { window_->renderPartnerFrame(203, group_test::solidFrame(64, 36, 81, 90, 240)); });
  engine.join();
  pump();
  EXPECT_EQ(tile->state(), 20);
  EXPECT_FALSE(tile->mainView()->isShowDefaultImage());
  window_->vidBtnEndcallClick();
  clock_.advance(200);
  // The first call was ended with hideCall, which reports no end, so the one event comes from the
  // new call.
  EXPECT_EQ(count("end"), 1) << "the new bottom bar reports to the call logic";
}

// The one direct child of type T (the modals carry no meta-object of their own), null when none; fails on two.
template <typename T>
T* only(QObject* parent) {
  // dynamic_cast goes by the real C++ type. findChild goes by the meta-object, which these modals
  // share with their base class, and could return a different kind of modal.
  T* found = nullptr;
  for (QObject* child : parent->children()) {
    if (auto* t = dynamic_cast<T*>(child)) {
      EXPECT_EQ(found, nullptr) << "more than one";
      found = t;
    }
  }
  return found;
}

// The share button opens the source picker, or the error popup while a partner shares, or stops our own share.
TEST_F(GroupWindowTest, ShareButtonOpensThePickerOrTheErrorPopupByShareState) {
  enum class State { Nobody, PartnerShares, OwnShare };
  struct Case {
    State state;
    bool picker, popup;
  };
  const Case cases[] = {
      {State::Nobody, true, false},
      {State::PartnerShares, false, true},
      {State::OwnShare, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    share_test::resetManager();
    // The window keeps its picker once made, so each case gets a new window. The scheduler has to
    // be set again, because SetUp gave it only to the first one.
    window_ = std::make_unique<YCallGroupWindow>(nullptr, &events_, nullptr);
    window_->setScheduler(clock_.scheduler());
    showWithPartners(1);
    // Showing the call records events of its own; only those after this point are searched for
    // share reports.
    const size_t before = events_.events().size();
    auto* share = YSharedWindowsManager::instance();
    if (c.state == State::PartnerShares) share->setSharer(user(201, "User 201"));
    if (c.state == State::OwnShare) {
      auto windows = share_test::emptyMap();
      auto info = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
      info->id = 77;
      info->title = "notes";
      (*windows)[info->id] = info;
      share->updateWindowList(windows);
      share->selectSource(info->id, -1);
      share->requestShare();
      // This leads the manager through a whole share start, since the button decides by the
      // manager's state and not by a flag of the window.
      share->onShareStarted(share_test::answer(0, 6));
      ASSERT_TRUE(share->isShareStarted());
      pump();
      ASSERT_EQ(window_->shareScreenButton()->toolTipTextId(), 99);
    }
    YButton* button = window_->shareScreenButton();
    // The button starts disabled, and click() on a disabled button does nothing. That is checked
    // first; the second half enables the button by hand to reach its handler.
    ASSERT_FALSE(button->isEnabled()) << "disabled in the call";
    button->click();
    pump();
    EXPECT_FALSE(only<YSharedWindowsPicker>(window_.get())) << "a disabled button opens nothing";
    EXPECT_FALSE(only<PopupShareScreenError>(window_.get()));

    button->setButtonEnabled(true);
    button->setChecked(false);
    button->click();
    pump();
    auto* picker = only<YSharedWindowsPicker>(window_.get());
    auto* popup = only<PopupShareScreenError>(window_.get());
    // The null check comes first, so a modal that was never made counts as not shown.
    EXPECT_EQ(picker != nullptr && picker->isVisible(), c.picker);
    EXPECT_EQ(popup != nullptr && popup->isVisible(), c.popup);
    // In all three cases the button ends checked with text 98: the click either started no share
    // yet or ended our own.
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->toolTipTextId(), 98) << "our own share is stopped";
    const auto events = events_.events();
    // Opening the picker or the popup sends no share event to the call logic, and neither does
    // stopping our own share.
    for (size_t i = before; i < events.size(); ++i) EXPECT_EQ(events[i].rfind("share", 0), std::string::npos) << events[i];

    if (c.picker) {
      // The picker is only hidden and is used again by the next click. The popup below behaves the
      // other way and is deleted on closing.
      picker->hide();
      button->click();
      pump();
      EXPECT_EQ(only<YSharedWindowsPicker>(window_.get()), picker) << "the picker is made once";
      EXPECT_TRUE(picker->isVisible());
    }
    if (c.popup) {
      popup->close();
      pump();
      EXPECT_FALSE(only<PopupShareScreenError>(window_.get())) << "the popup deletes itself when closed";
    }
    // The window goes while the state of this case is still set; the manager is reset only at the
    // top of the next round.
    window_.reset();
    pump();
  }
  share_test::resetManager();
}

// The opaque pixels of a picture.
QImage opaqueMask(const QPixmap& p) {
  // ARGB32 gives every picture the same pixel layout for reading alpha. Only an alpha above 128
  // sets the bit, so colour plays no part and two pictures of the same shape give equal masks.
  QImage image = p.toImage().convertToFormat(QImage::Format_ARGB32);
  QImage mask(image.size(), QImage::Format_Mono);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) mask.setPixel(x, y, qAlpha(image.pixel(x, y)) > 128 ? 1 : 0);
  return mask;
}

// The expand button shows the minimize picture once unchecked, and the disabled split-screen button
// greys the speaker-view picture it shows unchecked rather than showing another shape.
TEST_F(GroupWindowTest, ExpandAndSplitScreenButtonsShowTheirOwnPicturePerState) {
  showWithPartners(2);
  YButton* expand = window_->expandButton();
  ASSERT_NE(expand, nullptr);
  ASSERT_FALSE(expand->statePixmap(0).isNull());
  ASSERT_FALSE(expand->statePixmap(1).isNull());
  // Two loaded pictures are not enough: both states could show the same one.
  EXPECT_NE(expand->statePixmap(0).toImage(), expand->statePixmap(1).toImage());
  YButton* split = window_->splitScreenButton();
  ASSERT_NE(split, nullptr);
  ASSERT_FALSE(split->statePixmap(4).isNull());
  ASSERT_FALSE(split->statePixmap(1).isNull());
  // Equal masks and unequal images together mean the same shape in other colours. State 4 is the
  // disabled picture and 1 the unchecked one.
  EXPECT_EQ(opaqueMask(split->statePixmap(4)), opaqueMask(split->statePixmap(1)));
  EXPECT_NE(split->statePixmap(4).toImage(), split->statePixmap(1).toImage());
}

// Every picture the window and its tiles name loads from its resource; the application icon is the
// video call icon, and the main info bar keeps 5 pixels to each edge.
TEST_F(GroupWindowTest, ThePicturesTheWindowNamesAreItsResources) {
  const char* const kPictures[] = {
      ":/icon/resources/offical/icon-video.ico",
      ":/icon/resources/offical/page-1@3x.png",
      ":/icon/resources/offical/icn_call_speaker_nosound_active.png",
      ":/icon/resources/offical/icn-call-speaker@3x.png",
      ":/icon/resources/offical/sharescreen.png",
      ":/icon/resources/offical/ic-call-no-sharescreen.png",
      ":/icon/resources/offical/icn-call-expandwindow@3x.png",
      ":/icon/resources/offical/icn-call-minimizewindow@3x.png",
      ":/icon/resources/offical/next.png",
      ":/icon/resources/offical/prev.png",
      ":/icon/resources/svg/micoff.svg",
      ":/icon/resources/svg/pin.svg",
      ":/icon/resources/svg/unpin.svg",
      ":/icon/resources/svg/collapse.svg",
      ":/icon/resources/svg/micoffsolid.svg",
      ":/icon/resources/svg/speakeroff.svg",
      ":/icon2/resources/offical-v2/fullscreen.png",
      ":/icon2/resources/offical-v2/setting.png",
      ":/icon2/resources/offical-v2/split_solid.png",
      ":/icon2/resources/offical-v2/camera1.png",
      ":/icon2/resources/offical-v2/camera_off1.png",
      ":/icon2/resources/offical-v2/camera_disabled1.png",
      ":/icon2/resources/offical-v2/endcall.png",
      ":/icon2/resources/offical-v2/endcall_disabled.png",
      ":/icon2/resources/offical-v2/endcall_selected.png",
      ":/icon2/resources/offical-v2/mic3.png",
      ":/icon2/resources/offical-v2/mic3_off.png",
      ":/icon2/resources/offical-v2/mic3_disabled.png",
  };
  // A QIcon made from a path that does not exist raises no error; it only yields a null pixmap, so
  // asking for one is how a wrong resource name shows up.
  for (const char* path : kPictures) EXPECT_FALSE(QIcon(path).pixmap(20, 20).isNull()) << path;
  showWithPartners(2);
  // Icons are compared as rendered pictures at one size, since two QIcon objects cannot be
  // compared directly.
  EXPECT_EQ(qApp->windowIcon().pixmap(32, 32).toImage(),
            QIcon(":/icon/resources/offical/icon-video.ico").pixmap(32, 32).toImage());
  ASSERT_NE(window_->debugButton(), nullptr);
  EXPECT_FALSE(window_->debugButton()->statePixmap(0).isNull());
  for (int id : {kLocal, 201, 202}) {
    // The local tile has its own getter; the look-up by id is for partners.
    std::shared_ptr<PartnerUI> tile = id == kLocal ? window_->localTile() : window_->tile(id);
    ASSERT_NE(tile, nullptr) << id;
    EXPECT_EQ(tile->mainInfoLayout()->contentsMargins(), QMargins(5, 5, 5, 5)) << id;
    EXPECT_FALSE(tile->muteButton()->statePixmap(0).isNull()) << id;
    EXPECT_FALSE(tile->muteButton()->statePixmap(1).isNull()) << id;
  }
}

// A picture address given again that answers with something that is no picture: the tile and
// both of its views let go of the earlier picture and show what they show without one.
TEST_F(GroupWindowTest, AnAddressThatAnswersNoPictureTakesTheEarlierPictureOffTheTile) {
  using testing_support::LocalHttpServer;
  LocalHttpServer server;
  server.serve("/red.png", LocalHttpServer::reply(200, "image/png", testing_support::encodedPicture(40, 40, "PNG")));
  server.serve("/page", LocalHttpServer::reply(200, "text/html", "<html>gone</html>"));
  // Thirty bytes end inside the first header chunk of the PNG. The status and the content type are
  // right, so only the decoding can tell that this is no picture.
  server.serve("/cut.png", LocalHttpServer::reply(200, "image/png", testing_support::encodedPicture(40, 40, "PNG").left(30)));
  showWithPartners(1);
  // Reads the three places that show the avatar together. A half-finished update equals neither
  // shown nor none, so the waits below go on until all three agree.
  const auto pictures = [](const std::shared_ptr<PartnerUI>& t) {
    return std::vector<bool>{!t->mainAvatar()->roundPixmap().isNull(), t->mainView()->avatarHeight() > 0,
                             t->thumbView()->avatarHeight() > 0};
  };
  const std::vector<bool> shown{true, true, true}, none{false, false, false};
  for (const bool local : {false, true}) {
    for (const char* path : {"/page", "/cut.png"}) {
      SCOPED_TRACE(std::string(local ? "local " : "partner ") + path);
      auto give = [&](const char* address) {
        // Each address goes in with a new record, as an update from the call logic would, and with
        // the same id so that it reaches the existing tile.
        auto info = local ? user(kLocal, "Me") : user(201, "User 201");
        info->avatar = server.urlText(address);
        if (local)
          window_->updateLocalInfo(info);
        else
          window_->updatePartnerInfoId(info);
      };
      const auto tile = local ? window_->localTile() : window_->tile(201);
      ASSERT_TRUE(tile);
      give("/red.png");
      // The red picture has to be on the tile first, or the empty result after the bad answer
      // would prove nothing.
      ASSERT_TRUE(QTest::qWaitFor([&] { return pictures(tile) == shown; }, 10000));
      // The server is shared by the local and the partner rounds and counts across both, so the
      // check is on the difference.
      const int asked = server.requests(path);
      give(path);
      EXPECT_TRUE(QTest::qWaitFor([&] { return pictures(tile) == none; }, 10000));
      // Unlike the 404 of the next test, an answer that is no picture is final and brings no
      // second request.
      EXPECT_EQ(server.requests(path), asked + 1) << "not retried";
    }
  }
}

// A window that goes while its avatar loaders still retry: the loaders are not the window's
// children, so the window's destruction does not destroy a running thread (which aborts the
// process), and the loaders end on their own.
TEST_F(GroupWindowTest, AWindowThatGoesWhileItsAvatarsStillLoadLeavesTheLoadersRunning) {
  testing_support::LocalHttpServer server;  // answers 404 to all: the loaders retry with pauses
  window_->setUserRole(1);
  window_->setMAX(30);
  auto me = user(kLocal, "Me");
  me->avatar = server.urlText("/me.png");
  window_->updateLocalInfo(me);
  window_->_translateVideoUi();
  window_->showCall();
  auto partner = user(201, "User 201");
  partner->avatar = server.urlText("/partner.png");
  window_->updatePartnerInfoId(partner);
  // Both loaders have asked at least once, so they are at work when the window is destroyed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("/me.png") > 0 && server.requests("/partner.png") > 0; }, 10000));
  window_.reset();
  pump();
  // The loaders go on without the window: their next tries find the pictures, and what they
  // answer reaches no window.
  const QByteArray png = testing_support::encodedPicture(8, 8, "PNG");
  // Counted after the window is gone, so a higher number can come only from loaders that outlived
  // it.
  const int me0 = server.requests("/me.png"), partner0 = server.requests("/partner.png");
  server.serve("/me.png", testing_support::LocalHttpServer::reply(200, "image/png", png));
  server.serve("/partner.png", testing_support::LocalHttpServer::reply(200, "image/png", png));
  // The wait is longer than the one above because the loaders pause between tries.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests("/me.png") > me0 && server.requests("/partner.png") > partner0; }, 20000));
  pump();
}

// The child side of the test below, run in a process of its own: a window goes while its avatar
// request is still unanswered, then the application. The server is a plain thread that outlives
// the application and holds the request; once the application is gone the loader must have let
// go of its connection, or it would go on without an application and make its picture.
TEST_F(GroupWindowTest, DISABLED_ChildWindowAndApplicationGoWhileAnAvatarRequestIsUnanswered) {
  // Its exit handler ends the process: only the test below runs it, in a child.
  if (!qEnvironmentVariableIsSet("GROUP_WINDOW_AVATAR_CHILD")) GTEST_SKIP() << "the child half of the test below";
  // Static, because the detached thread and the exit handler use them after this test body has
  // returned.
  static std::atomic<bool> requested{false}, closed{false};
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one, and getsockname reads it back for the
  // avatar address.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::thread([listener] {
    const int connection = ::accept(listener, nullptr, nullptr);
    char buffer[4096];
    std::string request;
    // Reads up to the blank line that ends the request header, since the request may come in
    // several pieces. No answer follows, which leaves the loader waiting.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    requested = true;
    // read returns 0 once the client closes its end, so this loop lasts exactly as long as the
    // loader keeps the connection.
    while (::read(connection, buffer, sizeof buffer) > 0) {
    }
    closed = true;  // the client closed its end
  }).detach();

  window_->setUserRole(1);
  window_->setMAX(30);
  auto me = user(kLocal, "Me");
  me->avatar = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/me.png";
  window_->updateLocalInfo(me);
  window_->showCall();
  // Waiting for the whole request makes sure that the loader is in the middle of it when the
  // window goes.
  ASSERT_TRUE(QTest::qWaitFor([] { return requested.load(); }, 10000));
  window_.reset();
  pump();
  // Runs once main has destroyed the application.
  std::atexit([] {
    // The thread may notice the closing a little after the client did it, so the handler allows
    // 2000 steps of at least 1 ms before it gives its verdict.
    for (int i = 0; i < 2000 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf(closed ? "loader connection closed\n" : "loader connection still open\n");
    // _exit does not flush the output buffers, so the line the parent looks for has to be written
    // out first.
    std::fflush(stdout);
    // Ends the process without running static destructors while the detached thread may still be
    // reading. Exit code 3 means that the connection was still open.
    _exit(closed ? 0 : 3);
  });
}

// A window goes while an avatar request is unanswered and the application ends: the loader
// still running is stopped as the application goes, not left to work on without it.
TEST_F(GroupWindowTest, TheApplicationGoingStopsTheAvatarLoaderAWindowLeftRunning) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // With this set the child runs the test body instead of skipping it.
  environment.insert("GROUP_WINDOW_AVATAR_CHILD", "1");
  child.setProcessEnvironment(environment);
  // Puts both output streams together, so a failure message shows whatever the child printed.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The child is this same program limited to one test. The DISABLED_ prefix keeps that test out
  // of normal runs, so the second flag is needed to run it.
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=GroupWindowTest.DISABLED_ChildWindowAndApplicationGoWhileAnAvatarRequestIsUnanswered",
               "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // After a renaming the filter would match nothing, and a run without tests could still end with
  // code 0. This line makes sure that the one test did run.
  EXPECT_TRUE(output.contains("1 test from 1 test suite ran")) << output.toStdString();
  EXPECT_TRUE(output.contains("loader connection closed")) << output.toStdString();
}

}  // namespace
