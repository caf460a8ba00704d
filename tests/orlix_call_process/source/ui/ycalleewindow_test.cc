/*
 * Drives the incoming-call window from showing and ringing through a click, an end status or a
 * close to its reuse for the next call, and checks its widgets, sounds and reports to its owner.
 * The fixture connects the window to an event recorder and to a sound player whose output writes
 * into a log. A call begins with showCall(), then updateCalleeIncomingCallState(). It ends when
 * the owner calls hideCall(), when the end status has run out, or when the window is closed, and
 * the same window can then show another call.
 */
#include "orlix_call_process/source/ui/ycalleewindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/net/local_http_server.h"
#include "tests/support/qt_pump.h"
#include "tests/support/fake_ui/recording_ui_events.h"
#include "tests/support/fake_ui/silent_sound_output.h"

namespace {

using namespace rora_call;
using testing_support::RecordingUiEvents;
using testing_support::SilentOutput;
using Strings = std::vector<std::string>;

// Looks the text up when called, so an expected value follows the language set at that moment.
QString text(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

using testing_support::pumpUntil;

class CalleeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
    // Shared with the window, so a test can change the partner afterwards or see what the window
    // wrote into it.
    partner = std::make_shared<YCallUserInfo>();
    partner->userId = 7;
    partner->name = "Minh";
    window = std::make_unique<YCalleeWindow>(&events, nullptr, &sounds);
    window->updatePartnerInfo(partner);
  }
  void ring(int type) {
    window->showCall(type);
    window->updateCalleeIncomingCallState();
    // Drops the ringtone's own lines, so that lastStarted() tells only about sounds started after
    // this point and gives -1 if there were none.
    soundLog.clear();
  }
  int lastStarted() const { return testing_support::lastStartedSound(soundLog); }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // window goes before the recorder, the player and the log it was connected to.
  Strings soundLog;
  CallSoundPlayer sounds{std::make_unique<SilentOutput>(&soundLog)};
  RecordingUiEvents events;
  std::shared_ptr<YCallUserInfo> partner;
  std::unique_ptr<YCalleeWindow> window;
};

struct GeometryCase {
  int type;
  QSize screen;
  QRect available;
  QRect expected;
};

TEST(CalleeWindowGeometryTest, BottomRightOfTheAvailableArea) {
  // The window is 344 wide and sits 10 from the right and bottom edges of the available area. Type
  // 3 on the first screen gives x = 1920 - 344 - 10 = 1566 and y = 1040 - 291 - 10 = 739. On the
  // two short screens the height comes to the screen's height less 60: 320 - 60 = 260 where 291
  // would not fit, and 290 - 60 = 230 in place of 232.
  const std::vector<GeometryCase> cases = {
      {3, {1920, 1080}, {0, 0, 1920, 1040}, {1920 - 354, 739, 344, 291}},
      {1, {1920, 1080}, {0, 0, 1920, 1040}, {1920 - 354, 1040 - 232 - 10, 344, 232}},
      {3, {800, 320}, {0, 0, 800, 320}, {446, 50, 344, 260}},
      {1, {800, 290}, {0, 0, 800, 290}, {446, 50, 344, 230}},
      {6, {1366, 768}, {0, 0, 1366, 728}, {1012, 427, 344, 291}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YCalleeWindow::geometryFor(c.type, c.screen, c.available), c.expected)
        << "type " << c.type << " screen " << c.screen.height();
  }
}

TEST_F(CalleeWindowTest, RingingShowsTheCallerAndPlaysTheRingtone) {
  window->showCall(3);
  window->updateCalleeIncomingCallState();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
  EXPECT_EQ(window->statusLabel()->text(), text(4));
  EXPECT_EQ(window->infoLabel()->text(), "Minh");
  EXPECT_EQ(sounds.currentSound(), CallSoundPlayer::kRingtone);
  ASSERT_TRUE(window->acceptVideoButton());
  EXPECT_TRUE(window->acceptVideoButton()->isAnimating());
  EXPECT_TRUE(window->cameraOffAcceptButton());
  // For type 3 the audio button exists but is hidden, so a non-null pointer does not mean that the
  // user can see the button.
  EXPECT_FALSE(window->acceptAudioButton()->isVisible());
  EXPECT_EQ(window->contentLayout()->indexOf(window->avatar()), 0);

  window->showCall(3);
  EXPECT_EQ(window->statusLabel()->text(), text(4)) << "a second show changes nothing";
}

struct ClickCase {
  const char* name;
  int type;
  // A getter and not a pointer, because the button belongs to a window that is built only when its
  // case runs.
  std::function<QAbstractButton*(YCalleeWindow&)> control;
  Strings events;
};

TEST_F(CalleeWindowTest, ClickCodesByCallType) {
  auto audio = [](YCalleeWindow& w) -> QAbstractButton* { return w.acceptAudioButton(); };
  auto cameraOff = [](YCalleeWindow& w) -> QAbstractButton* { return w.cameraOffAcceptButton(); };
  auto video = [](YCalleeWindow& w) -> QAbstractButton* { return w.acceptVideoButton(); };
  auto end = [](YCalleeWindow& w) -> QAbstractButton* { return w.endButton(); };
  auto closeButton = [](YCalleeWindow& w) -> QAbstractButton* { return w.closeButton(); };
  // A click reports a log code, then an action number, then the outcome, in this order. In the
  // answer line the first number is 1 for accept and 0 for reject, and the second is 1 only for
  // accepting with the camera off. The close button ends with ignore and sends no answer. Type 2
  // uses the audio button, yet its codes are those of the group camera-off accept.
  const std::vector<ClickCase> cases = {
      {"audio accept", 1, audio, {"actionLog 1150311", "action 5", "answer 1 0"}},
      {"camera-off accept", 3, cameraOff, {"actionLog 1150301", "action 6", "answer 1 1"}},
      {"group camera-off accept", 6, cameraOff, {"actionLog 1150312", "action 1", "answer 1 1"}},
      {"other type accept", 2, audio, {"actionLog 1150312", "action 1", "answer 1 0"}},
      {"video accept", 3, video, {"actionLog 1150302", "action 7", "answer 1 0"}},
      {"group video accept", 6, video, {"actionLog 1150313", "action 2", "answer 1 0"}},
      {"reject audio", 1, end, {"actionLog 1150303", "action 8", "answer 0 0"}},
      {"reject video", 3, end, {"actionLog 1150303", "action 8", "answer 0 0"}},
      {"reject group", 6, end, {"actionLog 1150314", "action 3", "answer 0 0"}},
      {"dismiss audio", 1, closeButton, {"actionLog 1150304", "action 9", "ignore"}},
      {"dismiss group", 6, closeButton, {"actionLog 1150315", "action 4", "ignore"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A recorder for each case keeps the reports apart, and being declared before the window it
    // also outlives it.
    RecordingUiEvents recorder;
    YCalleeWindow w(&recorder, nullptr, &sounds);
    w.updatePartnerInfo(partner);
    w.showCall(c.type);
    w.updateCalleeIncomingCallState();
    QAbstractButton* button = c.control(w);
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(recorder.events(), c.events);
  }
}

TEST_F(CalleeWindowTest, AcceptStopsTheRingtoneAndKeepsTheEndButton) {
  ring(3);
  window->cameraOffAcceptButton()->click();
  EXPECT_EQ(sounds.currentSound(), -1);
  EXPECT_FALSE(window->acceptVideoButton()->isEnabled());
  EXPECT_FALSE(window->cameraOffAcceptButton()->isEnabled());
  EXPECT_TRUE(window->endButton()->isEnabled());
  // Ending after an accept is reported like a reject, so the owner receives answer 1 1 and then
  // answer 0 0 for the same call.
  window->endButton()->click();
  EXPECT_EQ(events.events(),
            (Strings{"actionLog 1150301", "action 6", "answer 1 1", "actionLog 1150303", "action 8", "answer 0 0"}));
}

TEST_F(CalleeWindowTest, RejectKeepsRingingUntilTheOwnerHides) {
  ring(1);
  window->endButton()->click();
  // A reject only reports and disables the buttons. The sound stops in hideCall(), so an owner
  // that does not call it leaves the ringtone running.
  EXPECT_EQ(sounds.currentSound(), CallSoundPlayer::kRingtone);
  EXPECT_FALSE(window->acceptAudioButton()->isEnabled());
  EXPECT_FALSE(window->endButton()->isEnabled());
  window->hideCall();
  EXPECT_EQ(sounds.currentSound(), -1);
  EXPECT_FALSE(window->isVisible());
  // After hideCall() the window has no status label any more, whereas closing it through the
  // system keeps the labels.
  EXPECT_EQ(window->statusLabel(), nullptr);
}

TEST_F(CalleeWindowTest, GroupAcceptShowsEnteringCallFirst) {
  ring(6);
  window->cameraOffAcceptButton()->click();
  // The status changes within the click itself, before the owner has reacted to the answer.
  EXPECT_EQ(window->statusLabel()->text(), text(8));
}

TEST_F(CalleeWindowTest, EndStatusDarkensPlaysOnceAndHidesAfterItsTime) {
  ring(1);
  // The long time keeps the hide from happening while the first end status is being checked.
  window->keepShowStatus(106, 60000);
  // Status 106 is split in two: the label shows the general text 9, and the toast joins the
  // partner's name with text 106 to give "Minh ended the call."
  EXPECT_EQ(window->statusLabel()->text(), text(9));
  ASSERT_TRUE(YToast::current());
  EXPECT_EQ(YToast::current()->text(), "Minh" + text(106));
  EXPECT_EQ(lastStarted(), CallSoundPlayer::kEndCall);
  // Black with an alpha of 150 leaves 105/255 of each channel of the blue background: 0x39 is 57
  // and becomes 23, 0x89 is 137 and becomes 56, and 0xff becomes 105.
  EXPECT_EQ(window->backgroundPicture().toImage().pixelColor(5, 5), QColor(0x39 * 105 / 255, 0x89 * 105 / 255, 0xff * 105 / 255))
      << "painted over with rgba(0, 0, 0, 150)";
  EXPECT_FALSE(window->endButton()->isEnabled());

  soundLog.clear();
  // A second end status replaces the text and the remaining time, so the window now goes after 30
  // and not after 60000, but it must not start another tone.
  window->keepShowStatus(52, 30);
  EXPECT_EQ(window->statusLabel()->text(), text(52));
  EXPECT_EQ(lastStarted(), -1) << "no second sound";
  ASSERT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
  EXPECT_FALSE(window->isShown());
  EXPECT_EQ(events.events(), Strings{}) << "the timer hides without a report";
}

TEST_F(CalleeWindowTest, EndSoundsByStatus) {
  const std::vector<std::pair<int, int>> cases = {
      {52, CallSoundPlayer::kBusy}, {53, CallSoundPlayer::kBusy}, {9, CallSoundPlayer::kOldEndCall},
      {190, -1}, {51, CallSoundPlayer::kEndCall}};
  for (const auto& c : cases) {
    // A fresh call for each status, because within one call only the first end status plays a
    // tone.
    ring(1);
    window->keepShowStatus(c.first, 60000);
    EXPECT_EQ(lastStarted(), c.second) << "status " << c.first;
    window->hideCall();
  }
}

TEST_F(CalleeWindowTest, CloseButtonDuringAnEndStatusHidesAtOnceWithoutIgnore) {
  ring(3);
  window->keepShowStatus(51, 60000);
  window->closeButton()->click();
  EXPECT_FALSE(window->isVisible());
  // The click is still logged, but the call is already over, so no ignore follows.
  EXPECT_EQ(events.events(), (Strings{"actionLog 1150304", "action 9"}));
  // The pending timer has to stop with the hide, or it could fire later and hide the next call
  // shown in this window.
  EXPECT_FALSE(window->keepShowTimerActive());
}

TEST_F(CalleeWindowTest, SystemCloseWhileRingingIgnoresAndKeepsTheLabels) {
  ring(1);
  QLabel* status = window->statusLabel();
  ::YAvatar* avatar = window->avatar();
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(sounds.currentSound(), -1);
  // Closing through the system reports only the ignore, without the log code and action number
  // that a click on the close button sends first.
  EXPECT_EQ(events.events(), Strings{"ignore"});
  YButton* oldEnd = window->endButton();
  window->showCall(1);
  pumpUntil([] { return false; }, 20);  // deferred deletion of the old central widget
  // Qt deletes children together with their parent, so the labels and the avatar have to leave the
  // old central widget before its deferred deletion runs.
  EXPECT_EQ(window->statusLabel(), status);
  EXPECT_EQ(window->avatar(), avatar);
  // The old pointer is only compared and not followed, since its button may already have been
  // deleted.
  EXPECT_NE(window->endButton(), oldEnd);
  EXPECT_TRUE(window->statusLabel()->isVisibleTo(window.get()));
}

// The window serves call after call: the picture of a caller that comes only after that call ended
// never lands on the next caller's avatar.
TEST_F(CalleeWindowTest, AnEndedCallsLatePictureNeverReachesTheNextCall) {
  using testing_support::LocalHttpServer;
  LocalHttpServer server;
  const QByteArray png = testing_support::encodedPicture(60, 60, "PNG");
  // The server keeps its reply to this path back until release(), which puts the end of the first
  // call in the middle of the load.
  server.hold("/late.png");
  partner->avatar = server.urlText("/late.png");
  // Handed over again after the avatar address was filled in, since SetUp() passed the partner
  // without one.
  window->updatePartnerInfo(partner);
  ring(3);
  // Waits until the request has reached the server; otherwise hideCall() might come before there
  // is any load to give up.
  ASSERT_TRUE(pumpUntil([&] { return server.requests("/late.png") == 1; }));
  // Counted before the hide, so that an increase can be put down to the connection dropped
  // afterwards.
  const int closed = server.closed();
  window->hideCall();
  EXPECT_TRUE(pumpUntil([&] { return server.closed() > closed; })) << "the ended call's load is let go";

  auto next = std::make_shared<YCallUserInfo>();
  next->userId = 8;
  next->name = "Lan";
  window->updatePartnerInfo(next);
  ring(3);
  ASSERT_TRUE(window->avatar());
  // The picture is offered only now, while the second caller is ringing, which is the moment when
  // a load that was not dropped would deliver it to the wrong call.
  server.serve("/late.png", LocalHttpServer::reply(200, "image/png", png));
  server.release("/late.png");
  // The condition is never true, so this simply runs the event loop for the given time and gives a
  // late picture the chance to arrive.
  pumpUntil([] { return false; }, 300);
  EXPECT_TRUE(window->avatar()->roundPixmap().isNull()) << "the first caller's picture reached the next call";
  window->hideCall();
}

TEST_F(CalleeWindowTest, AliasReplacesTheNameAndNamesStayPlainText) {
  // Changed after the partner was handed over and still shown, so the window reads the name
  // through the shared pointer when the call starts.
  partner->name = "<b>Eve</b>";
  ring(1);
  EXPECT_EQ(window->infoLabel()->text(), "<b>Eve</b>");
  // With automatic format detection the label would render this name as bold markup instead of
  // showing its characters.
  EXPECT_EQ(window->infoLabel()->textFormat(), Qt::PlainText);
  window->updatePartnerAliasName("Evie");
  EXPECT_EQ(window->infoLabel()->text(), "Evie");
  EXPECT_EQ(partner->aliasName, "Evie");
  // An empty alias means none, and the label goes back to the partner's name.
  window->updatePartnerAliasName("");
  EXPECT_EQ(window->infoLabel()->text(), "<b>Eve</b>");
}

TEST_F(CalleeWindowTest, LeftDragOnTheBackgroundMovesTheWindow) {
  ring(1);
  window->move(100, 100);
  QWidget* background = window->centralWidget();
  ASSERT_TRUE(background);
  QLabel* backgroundLabel = nullptr;
  // Looks at direct children only, so labels deeper in the window are not picked up.
  for (QObject* child : background->children())
    if (auto* l = qobject_cast<QLabel*>(child)) backgroundLabel = l;
  ASSERT_TRUE(backgroundLabel);
  const QPoint start = window->pos() + QPoint(50, 50);
  auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button) {
    // The local position is worked out anew for each event, because the window moves between them
    // while the global position stays the reference. A release is sent with no button held, as Qt
    // reports it.
    QMouseEvent event(type, backgroundLabel->mapFromGlobal(global), global, button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(backgroundLabel, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::RightButton);
  send(QEvent::MouseMove, start + QPoint(30, 0), Qt::RightButton);
  // A drag with the right button leaves the window where it is.
  EXPECT_EQ(window->pos(), QPoint(100, 100));
  send(QEvent::MouseButtonRelease, start, Qt::RightButton);
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(30, -20), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start + QPoint(30, -20), Qt::LeftButton);
  // The window follows the pointer's global offset: 100 + 30 = 130 and 100 - 20 = 80.
  EXPECT_EQ(window->pos(), QPoint(130, 80));
}

// The button bar covers the bottom of the background: a press between its buttons is not a drag.
TEST_F(CalleeWindowTest, PressOnTheButtonBarsEmptySpaceDoesNotDrag) {
  ring(1);
  window->show();
  window->move(100, 100);
  QWidget* bar = window->endButton()->parentWidget();
  ASSERT_TRUE(bar);
  ASSERT_NE(bar, window->centralWidget());
  QPoint empty(1, bar->height() / 2);  // left of the first button
  // Makes sure the point really lies between the buttons; on a button the test would say nothing
  // about the bar itself.
  ASSERT_EQ(bar->childAt(empty), nullptr);
  auto send = [&](QEvent::Type type, QPoint local) {
    QMouseEvent event(type, local, bar->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
  };
  // Qt passes a mouse event that a widget ignores on to its parent, so a press here must not start
  // a drag by that way either.
  send(QEvent::MouseButtonPress, empty);
  send(QEvent::MouseMove, empty + QPoint(40, -30));
  send(QEvent::MouseButtonRelease, empty + QPoint(40, -30));
  EXPECT_EQ(window->pos(), QPoint(100, 100));
}

// The keep-show timer ends the end status; the window releases it only after that time-out.
TEST_F(CalleeWindowTest, KeepShowTimerOutlivesItsOwnTimeOut) {
  ring(1);
  window->keepShowStatus(190, 20);
  // A QPointer turns null when its timer is deleted, so it can be held across the deletion.
  QPointer<QTimer> timer = window->keepShowTimer();
  ASSERT_TRUE(timer);
  bool insideTimeOut = false, destroyedInside = false, destroyed = false;
  // The hide runs inside the time-out; its signal marks that span until the next event.
  QObject::connect(window.get(), &YCalleeWindow::closeWindowSignal, [&] {
    insideTimeOut = true;
    // A zero timer fires only after control has returned to the event loop, which is after the
    // handler of the time-out has finished.
    QTimer::singleShot(0, [&] { insideTimeOut = false; });
  });
  // Runs during the timer's destruction and notes whether that falls inside its own time-out.
  // Deleting the timer there would destroy an object whose signal is still being delivered.
  QObject::connect(timer.data(), &QObject::destroyed, [&] {
    destroyed = true;
    destroyedInside = insideTimeOut;
  });
  ASSERT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
  ASSERT_TRUE(pumpUntil([&] { return destroyed; }));
  EXPECT_FALSE(destroyedInside);
  EXPECT_EQ(window->keepShowTimer(), nullptr);
  // A later end status gets a timer of its own.
  ring(1);
  window->keepShowStatus(190, 20);
  // The new call has to create a timer again, because the window's pointer was null after the
  // first one was released.
  EXPECT_TRUE(window->keepShowTimerActive());
}

// The round buttons and the close button take their pictures from these names, and they load.
TEST_F(CalleeWindowTest, ButtonPicturesLoadFromTheirNames) {
  ring(3);
  for (const char* base : {"endcall", "accept_audiocall", "accept_videocall"}) {
    for (const char* suffix : {".png", "_disabled.png", "_selected.png"}) {
      // A QPixmap made from an unknown name is null without any error, so a wrong name would show
      // only as an empty button. The spelling "offical" is part of the resource path and has to
      // match it.
      const QString name = QString(":/icon2/resources/offical-v2/") + base + suffix;
      EXPECT_FALSE(QPixmap(name).isNull()) << name.toStdString();
    }
  }
  EXPECT_FALSE(QIcon(":/icon/resources/offical/close_white.png").pixmap(22, 22).isNull());
  const QImage end = window->endButton()->grab().toImage();
  ASSERT_FALSE(end.isNull());
  EXPECT_GT(end.pixelColor(end.width() / 2, end.height() / 2).alpha(), 0) << "the end button shows its picture";
}

TEST_F(CalleeWindowTest, MissingDevicesOnlyFillTheHiddenPopup) {
  ring(1);
  window->checkMissingDevice(21);
  window->checkMissingDevice(25);
  ASSERT_TRUE(window->missingDevicePopup());
  // Codes can add and remove entries: 21 and 25 together leave 150 and 152, and after 20 and 99
  // only 152 remains.
  EXPECT_EQ(window->missingDevicePopup()->entries(), (std::set<int>{150, 152}));
  EXPECT_FALSE(window->missingDevicePopup()->isVisible());
  window->checkMissingDevice(20);
  window->checkMissingDevice(99);
  EXPECT_EQ(window->missingDevicePopup()->entries(), (std::set<int>{152}));
}

TEST_F(CalleeWindowTest, LanguageChangeRetranslatesTheStatus) {
  ring(3);
  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  // The labels hold their own copies of the words, so setLanguage() alone does not change what is
  // on screen; this call has to follow it.
  window->updateLanguage();
  // text() already looks up Vietnamese here, so a label left in English would fail the comparison.
  EXPECT_EQ(window->statusLabel()->text(), text(4));
  auto* cameraOffText = window->cameraOffAcceptButton()->findChild<QLabel*>("cameraOffAcceptText");
  ASSERT_TRUE(cameraOffText);
  EXPECT_EQ(cameraOffText->text(), text(16));
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
}

TEST_F(CalleeWindowTest, NothingHappensWhileNotShown) {
  // showCall() has not run in this test, so these calls meet a window without a call and must
  // return without a report or a sound.
  window->btnAcceptClick();
  window->btnRejectClick();
  window->keepShowStatus(9, 100);
  window->updateCalleeIncomingCallState();
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(sounds.currentSound(), -1);
}

}  // namespace
