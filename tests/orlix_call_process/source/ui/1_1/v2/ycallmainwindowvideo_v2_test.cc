/*
 * Drives the one-to-one call window through whole calls and checks what the user sees, hears and
 * what is reported outwards. The plain tests call the window's static functions for geometry,
 * texts and background pictures; the others share one window with its partner record, event log
 * and sound state. Calls to the window's state methods, clicks and keys go in, and labels, the
 * events list and the current sound are read back. showCall() brings the views and hideCall()
 * takes them away, so tests that run several rows on one window put each row between the two. Some
 * reports come through the event loop, and those checks pump events first.
 */
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/ycalleewindow.h"
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/fake_ui/recording_ui_events.h"
#include "tests/support/net/local_http_server.h"
#include "tests/support/fake_ui/silent_sound_output.h"
#include "tests/orlix_call_process/source/ui/1_1/v2/call_window_fixture.h"

namespace {

using namespace rora_call;
using namespace call_window_test;

// A frame of one flat colour, for tests that look at a frame's size or arrival and not at its
// picture.
webrtc::VideoFrame frameOf(int w, int h) {
  webrtc::VideoFrame frame;
  // The two colour planes have half the size, rounded up: 33 by 25 gives 17 by 13. The strides
  // equal the plane widths, so no row has padding and each memset below fills its plane exactly.
  frame.CreateEmptyFrame(w, h, w, (w + 1) / 2, (w + 1) / 2);
  // The frame hands out the general buffer interface, which cannot be written to; the unchecked
  // cast relies on CreateEmptyFrame having made an I420Buffer.
  auto* buffer = static_cast<webrtc::I420Buffer*>(frame.video_frame_buffer().get());
  std::memset(buffer->MutableDataY(), 81, w * h);
  std::memset(buffer->MutableDataU(), 90, ((w + 1) / 2) * ((h + 1) / 2));
  std::memset(buffer->MutableDataV(), 240, ((w + 1) / 2) * ((h + 1) / 2));
  return frame;
}


struct GeometryCase {
  // 1 is the audio window; the video cases use 3.
  int type;
  QRect available;
  int titleBar;
  QRect expected;
};

TEST(CallWindowGeometryTest, SizeAndPlace) {
  // First case: half of 1920 is 960, 9/16 of that is 540, centred at (1920 - 960) / 2 = 480 and
  // (1040 - 540) / 2 = 250. Second: half would be 500, but 600 is the least width, and its height
  // 337.5 is cut to 337. Audio: 695 high where the screen allows it; a height of 680 does not, so
  // 680 - 30 = 650 is left and the width shrinks to 422. At 696 the full height is kept.
  const std::vector<GeometryCase> cases = {
      {3, {0, 0, 1920, 1040}, 30, {480, 250, 960, 540}},
      {3, {0, 0, 1000, 700}, 30, {200, 181, 600, 337}},
      {1, {0, 0, 1600, 900}, 30, {574, 102, 452, 695}},
      {1, {0, 0, 1600, 680}, 30, {589, 0, 422, 650}},
      {1, {0, 0, 1600, 696}, 30, {574, 0, 452, 695}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(YCallMainWindowVideo_v2::windowGeometryFor(c.type, c.available, c.titleBar), c.expected)
        << c.type << " " << c.available.height();
}

TEST(CallWindowGeometryTest, TimerTextAndQualityColours) {
  // The hour field appears from 3600 on: 3599 is still 59:59, and 3661 is one hour, one minute and
  // one second.
  const std::vector<std::pair<int, QString>> times = {
      {0, "00:00"}, {1, "00:01"}, {61, "01:01"}, {3599, "59:59"}, {3600, "01:00:00"}, {3661, "01:01:01"}};
  for (const auto& t : times) EXPECT_EQ(YCallMainWindowVideo_v2::timerText(t.first), t.second) << t.first;
  // Just the end of the style is compared, so the rest of it may change without touching this
  // test.
  EXPECT_TRUE(YCallMainWindowVideo_v2::qualityStyle(0).endsWith("color:rgb(245,166,35)"));
  EXPECT_TRUE(YCallMainWindowVideo_v2::qualityStyle(1).endsWith("color:rgb(255,255,255)"));
  EXPECT_TRUE(YCallMainWindowVideo_v2::qualityStyle(2).endsWith("color:#15A85F"));
  // A level outside 0 to 2 gives an empty style.
  EXPECT_TRUE(YCallMainWindowVideo_v2::qualityStyle(3).isEmpty());
}

// One step of the outgoing call: the method to run and what the window shows and plays after it.
struct StateRow {
  const char* name;
  std::function<void(YCallMainWindowVideo_v2&)> op;
  // The id the window remembers for its status. The label can hold more than that id's text, as in
  // the row that adds the partner's name.
  int statusId;
  QString label;
  int sound;  // looping sound after the step, -1 none
};

TEST_F(CallWindowTest, OutgoingProgressStates) {
  window->showCall();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isShown());
  EXPECT_EQ(window->phase(), 1);
  EXPECT_EQ(window->windowTitle(), text(29) + " - Hoa");
  const std::vector<StateRow> rows = {
      {"dialing", [](auto& w) { w.updateDialingState(); }, 0, text(0), CallSoundPlayer::kConnecting},
      {"dial success", [](auto& w) { w.updateDialSuccessState(); }, 1, text(1) + " Hoa", CallSoundPlayer::kConnecting},
      {"checking", [](auto& w) { w.updateCheckingState(); }, 11, text(11), CallSoundPlayer::kConnecting},
      {"ringing", [](auto& w) { w.updateCallerRingRingState(); }, 2, text(2), CallSoundPlayer::kRingback},
      {"entering", [](auto& w) { w.updateCallerConnectingState(); }, 8, text(8), CallSoundPlayer::kRingback},
  };
  // The rows run in order on the same window, so the sound is the state after all steps so far:
  // the last row still expects the ringback that the row before it started.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.op(*window);
    EXPECT_EQ(window->statusTextId(), row.statusId);
    EXPECT_EQ(window->statusLabel()->text(), row.label);
    EXPECT_EQ(sounds.currentSound(), row.sound);
  }
  // Taking the call moves the phase from 1 to 2, stops the looping sound and swaps the status text
  // for the header with its timer.
  window->updateIncallState();
  EXPECT_EQ(window->phase(), 2);
  EXPECT_EQ(sounds.currentSound(), -1);
  EXPECT_FALSE(window->statusLabel()->isVisible());
  EXPECT_TRUE(window->header()->isVisible());
  EXPECT_EQ(window->timerLabel()->text(), "00:00");
  // Moves the call clock on by one second without waiting for it.
  window->_increaseTimeIncall();
  EXPECT_EQ(window->timerLabel()->text(), "00:01");
  window->updateCallQuality(2);
  EXPECT_TRUE(window->timerLabel()->styleSheet().endsWith("color:#15A85F"));
  EXPECT_EQ(events.events(), Strings{}) << "camera on: nothing to report";

  // A repeated show in a running call must not take the window back to phase 1.
  window->showCall();
  EXPECT_EQ(window->phase(), 2) << "a second show only logs";
}

TEST_F(CallWindowTest, LanguageChangeRebuildsTheDialingText) {
  window->showCall();
  window->updateDialSuccessState();
  // The language is shared by the whole program. No ASSERT stands between here and the line that
  // sets English again, so a failed check cannot leave the later tests in Vietnamese.
  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  window->translateUi();
  // The label holds a text and a name joined together, so the window has to build it anew from the
  // id and the partner; translating the id's text alone would lose the name.
  EXPECT_EQ(window->statusLabel()->text(), text(1) + " Hoa");
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
}

TEST_F(CallWindowTest, IncomingCallRingsInTheCalleeWindowFirst) {
  // false makes this side the one being called. The ringing then happens in a window of its own,
  // and the call window appears when the call is taken.
  window->setUserRole(false);
  window->showCall();
  EXPECT_FALSE(window->isVisible());
  ASSERT_TRUE(window->calleeWindow()->isVisible());
  window->updateCalleeIncomingCallState();
  EXPECT_EQ(window->calleeWindow()->statusLabel()->text(), text(4));
  EXPECT_EQ(sounds.currentSound(), CallSoundPlayer::kRingtone);
  // Both windows change here: the ringing one goes and the call window comes, already in phase 2.
  window->updateIncallState();
  EXPECT_FALSE(window->calleeWindow()->isVisible());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->phase(), 2);
}

TEST_F(CallWindowTest, CameraOffWhenEnteringAVideoCallIsReported) {
  window->showCall();
  window->updateDialingState();
  // Switching the camera off while dialling reports nothing yet. The single event expected below
  // comes from entering the call.
  window->updateLocalCameraState(false);
  window->updateIncallState();
  EXPECT_EQ(events.events(), Strings{"camera 0"});
  EXPECT_TRUE(window->localView()->isShowDefaultImage());
}

TEST_F(CallWindowTest, EndStatusPlaysItsSoundAndHidesAfterItsTime) {
  outgoingInCall();
  // Drops the sounds of the call's start, so that lastStarted() can only find the one that the end
  // status plays.
  soundLog.clear();
  window->keepShowStatus(52, 30);
  EXPECT_EQ(lastStarted(), CallSoundPlayer::kBusy);
  EXPECT_EQ(window->statusLabel()->text(), text(52));
  EXPECT_EQ(window->phase(), 3);
  // A second status during the first is ignored as a whole: the text stays, status 55 does not
  // bring its bar, and the 60 s do not replace the 30 ms, which is why the wait below can end in
  // time.
  window->keepShowStatus(55, 60000);
  EXPECT_EQ(window->statusLabel()->text(), text(52)) << "the first status stays";
  EXPECT_EQ(window->afterCallBar(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
  EXPECT_EQ(events.events(), Strings{"finishedHide"});
  EXPECT_EQ(window->phase(), 0);
  // The status label goes with the call, so a pointer taken before the hide must not be used after
  // it.
  EXPECT_EQ(window->statusLabel(), nullptr);
}

TEST_F(CallWindowTest, PartnerEndedShowsAToastWithTheName) {
  outgoingInCall();
  // The window itself shows text 9 for this status; text 106 goes into the toast, behind the
  // partner's name.
  window->keepShowStatus(106, 60000);
  EXPECT_EQ(window->statusLabel()->text(), text(9));
  ASSERT_TRUE(YToast::current());
  EXPECT_EQ(YToast::current()->text(), "Hoa" + text(106));
  // Ends the 60 s status here instead of leaving it running into the teardown.
  window->hideCall();
}

TEST_F(CallWindowTest, PoorConnectionEndOffersCallBack) {
  outgoingInCall();
  window->keepShowStatus(55, 60000);
  EXPECT_EQ(window->statusLabel()->text(), text(10));
  ASSERT_TRUE(window->recallButton());
  window->recallButton()->click();
  // The hide is reported before the new call is asked for, and both are there right after the
  // click, without any events being pumped. The number after recall is the call's type.
  EXPECT_EQ(events.events(), (Strings{"finishedHide", "recall 3"}));
  EXPECT_FALSE(window->isVisible());
}

// Share of the drawn pixels near a colour.
double shareNear(const QImage& image, QColor colour) {
  int near = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Each channel must be less than 24 away on its own, so one channel that is far off rules
      // the pixel out even if the other two match.
      if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
          std::abs(c.blue() - colour.blue()) < 24)
        ++near;
    }
  // A null picture gives 0 instead of a division by zero. It would then pass a check for less than
  // some share, so such a check needs one for more than some share beside it.
  return image.isNull() ? 0.0 : double(near) / (image.width() * image.height());
}

TEST_F(CallWindowTest, AfterCallCloseButtonIsACloseCrossNotAHangUp) {
  outgoingInCall();
  window->keepShowStatus(55, 60000);
  ASSERT_TRUE(window->closeButton());
  const QImage drawn = window->closeButton()->grab().toImage();
  EXPECT_LT(shareNear(drawn, QColor(0xe5, 0x48, 0x3d)), 0.02);  // no red hang-up disc
  // An empty or blank picture would pass the check for no red. The disc and the cross have to be
  // there too.
  EXPECT_GT(shareNear(drawn, QColor(0x4d, 0x51, 0x59)), 0.2);
  EXPECT_GT(shareNear(drawn, Qt::white), 0.02);  // the cross
}

TEST_F(CallWindowTest, EndCallButtonReportsAfterTheWindowIsGone) {
  outgoingInCall();
  window->endCallButton()->click();
  // These checks run before any events are pumped: the window is gone and the click is logged at
  // once, while the end report comes later through the event loop.
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(events.events(), Strings{"actionLog 1150411"});
  ASSERT_TRUE(pumpUntil([&] { return events.events().size() == 2; }));
  EXPECT_EQ(events.events().back(), "end");
}

TEST_F(CallWindowTest, EndCallButtonDuringAnEndStatusHidesAtOnce) {
  outgoingInCall();
  window->keepShowStatus(51, 60000);
  // click() does nothing on a disabled button, so the button is enabled first in case the end
  // status has switched it off.
  window->endCallButton()->setEnabled(true);
  window->endCallButton()->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(events.events().back(), "finishedHide");
  // The end report of a running call comes late, so its absence can only be told after waiting for
  // it.
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(events.events().back(), "finishedHide") << "no end report";
}

TEST_F(CallWindowTest, ClosingTheWindowReportsClose) {
  outgoingInCall();
  // close() runs the window's close handling before it returns, so the log entry is there at once;
  // the close report follows through the event loop.
  window->close();
  EXPECT_EQ(events.events(), Strings{"actionLog 1150431"});
  ASSERT_TRUE(pumpUntil([&] { return events.events().size() == 2; }));
  EXPECT_EQ(events.events().back(), "close");
}

TEST_F(CallWindowTest, MicrophoneButtonAndPushToTalk) {
  outgoingInCall();
  window->micButton()->click();  // off
  EXPECT_EQ(events.events(), Strings{"mute 1"});
  EXPECT_TRUE(window->localStatusBar()->isVisible());
  EXPECT_EQ(window->localStatusText()->text(), text(42));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  // sendEvent() delivers the key straight to the window and returns when it is handled, so the
  // test does not depend on keyboard focus.
  QApplication::sendEvent(window.get(), &press);
  EXPECT_EQ(window->localStatusText()->text(), text(44));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &release);
  // Holding the space bar opens the microphone (mute 0) and releasing it closes it again (mute 1),
  // with a log entry between the two.
  EXPECT_EQ(events.events(), (Strings{"mute 1", "mute 0", "actionLog 1150403", "mute 1"}));
  // Push-to-talk is a passing state: the button stays off, as the first click left it.
  EXPECT_FALSE(window->micButton()->isChecked());
}

TEST_F(CallWindowTest, ReminderMarkupIsRenderedNotShownAsText) {
  outgoingInCall();
  window->show();
  window->micButton()->click();  // off: the reminder of text 42
  ASSERT_TRUE(window->localStatusBar()->isVisible());
  QLabel* label = window->localStatusText();
  EXPECT_EQ(label->text(), text(42));
  // With plain text format the label would show the tags of text 42 as characters.
  EXPECT_EQ(label->textFormat(), Qt::RichText);
  // Two lines of rendered text with the icon, not one long line of tags.
  label->adjustSize();
  const QFontMetrics metrics(label->font());
  EXPECT_GE(label->sizeHint().height(), 2 * metrics.height());
  // The right side is the width of the raw string on one line, tags included. A label that
  // rendered the markup needs less.
  EXPECT_LT(label->sizeHint().width(), metrics.horizontalAdvance(text(42)));
}

TEST_F(CallWindowTest, DebugButtonDrawsTheDebugIcon) {
  outgoingInCall();
  auto option = std::make_shared<YShowCallSetting>();
  option->showDebugInfo = true;
  window->updateUiOption(option);
  ASSERT_TRUE(window->debugButton());
  // isVisibleTo() asks whether the button would show together with its window, apart from whether
  // the window itself is on the screen.
  ASSERT_TRUE(window->debugButton()->isVisibleTo(window.get()));
  EXPECT_GT(shareNear(window->debugButton()->grab().toImage(), QColor(0x42, 0xd5, 0x8c)), 0.125);
  // Beside the call timer, with or without a banner above it.
  for (bool banner : {false, true}) {
    if (banner) window->onDeviceStateChange(21);
    SCOPED_TRACE(banner ? "with a banner" : "without a banner");
    // The header may have a parent of its own, so its corner is mapped to the window before it is
    // compared with the button's geometry.
    const QRect timer(window->header()->mapTo(window.get(), QPoint(0, 0)), window->header()->size());
    const QRect button = window->debugButton()->geometry();
    EXPECT_FALSE(button.intersects(timer));
    // The button starts less than 20 pixels after the header's right edge; the check above rules
    // out an overlap.
    EXPECT_LT(button.left() - timer.right(), 20);
    EXPECT_GE(button.top(), timer.top());
    EXPECT_LE(button.bottom(), timer.bottom());
  }
}

TEST_F(CallWindowTest, DebugStatisticsAreLightTextOnADarkOverlayInTheMiddle) {
  outgoingInCall();
  window->show();
  auto option = std::make_shared<YShowCallSetting>();
  option->showDebugInfo = true;
  // The option comes first because it brings the button, then the click switches the overlay on,
  // then the statistics fill it.
  window->updateUiOption(option);
  window->debugButton()->click();
  auto stats = std::make_shared<YCallStatInfo>();
  stats->rtt = 47;
  window->updateCallStats(stats);
  QLabel* overlay = nullptr;
  // The overlay is found by a word of its text among the visible labels.
  for (QLabel* label : window->findChildren<QLabel*>())
    if (label->isVisible() && label->text().contains("NoOpenGl")) overlay = label;
  ASSERT_NE(overlay, nullptr);
  // A style sheet is applied when a widget is polished. Without this the palette and font could
  // still be the defaults.
  overlay->ensurePolished();
  EXPECT_EQ(overlay->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(overlay->font().pixelSize(), 13);
  // Centring an odd width in an even one, or the reverse, leaves half a pixel, so a difference of
  // 1 is allowed.
  EXPECT_NEAR(overlay->geometry().center().x(), window->rect().center().x(), 1);
  window->debugButton()->click();
  EXPECT_FALSE(overlay->isVisible());
}

TEST_F(CallWindowTest, LoadingStatusNamesThePartnerOnlyInCall) {
  window->showCall();
  window->showLoadingStatus(3);
  EXPECT_EQ(sounds.currentSound(), -1) << "before the call nothing happens";
  window->updateIncallState();
  window->showLoadingStatus(3);
  ASSERT_TRUE(YToast::current());
  // Text 61 has the placeholder %ls where the name goes.
  EXPECT_EQ(YToast::current()->titleText(), text(61).replace("%ls", "Hoa"));
  EXPECT_EQ(YToast::current()->text(), text(65));
  EXPECT_EQ(sounds.currentSound(), CallSoundPlayer::kDisconnect);
  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  // The toast translates itself here, so it must have kept the name apart from the finished title;
  // otherwise the placeholder would come back.
  YToast::current()->updateLanguage();
  EXPECT_EQ(YToast::current()->titleText(), text(61).replace("%ls", "Hoa")) << "the name survives a language switch";
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  window->showLoadingStatus(5);
  // This status uses a title without a name.
  EXPECT_EQ(YToast::current()->titleText(), text(62));
  window->hideLoadingStatus();
  EXPECT_EQ(sounds.currentSound(), -1);
}

TEST_F(CallWindowTest, SplitViewPutsTheViewsSideBySide) {
  outgoingInCall();
  window->splitButton()->click();
  EXPECT_TRUE(window->splitView());
  EXPECT_EQ(events.events().back(), "actionLog 1150406");
  const int mw = window->mainArea()->width();
  // Half the main area less 3 pixels for each view, with a height of 0.6 times that, cut to a
  // whole number: a main area of 900 gives 447 by 268.
  const int half = mw / 2 - 3;
  EXPECT_EQ(window->partnerView()->widget()->size(), QSize(half, static_cast<int>(half * 0.6)));
  EXPECT_EQ(window->localView()->widget()->size(), QSize(half, static_cast<int>(half * 0.6)));
  window->splitButton()->click();
  EXPECT_EQ(events.events().back(), "actionLog 1150407");
  EXPECT_EQ(window->partnerView()->widget()->width(), mw);
  // Without the split the local view is a sixth of the main area, but at least 170 wide: 900 / 6 =
  // 150 gives 170, and 1200 gives 200.
  EXPECT_EQ(window->localView()->widget()->width(), std::max(170, mw / 6));
}

// On a screen too small for the audio window's computed width, the minimum width wins and the
// window is centred by the width it has.
TEST_F(CallWindowTest, TheWindowIsPlacedByItsSizeAfterTheMinimum) {
  window->setWindowType(1);
  window->showCall();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QRect computed = YCallMainWindowVideo_v2::windowGeometryFor(1, available, titleBar);
  // The test has a meaning only where the computed width is below the minimum of 420, so a larger
  // screen stops it here instead of letting it pass for nothing.
  ASSERT_LT(computed.width(), 420) << "the screen of the test is small enough";
  EXPECT_EQ(window->width(), 420);
  // The place must come from the width the window really has. A place worked out for 390 pixels
  // would put a window of 420 pixels 15 too far to the right.
  EXPECT_EQ(window->pos(), YCallMainWindowVideo_v2::windowPositionFor(window->size(), available, titleBar));
  EXPECT_EQ(window->x(), (available.width() - 420) / 2);
}

// The local status bar lies in the status area (beside the avatar's column), not in the main area.
TEST_F(CallWindowTest, TheLocalStatusBarIsInTheStatusArea) {
  window->showCall();
  QWidget* bar = window->localStatusBar();
  ASSERT_TRUE(bar);
  auto* avatar = window->findChild<YAvatar*>();
  ASSERT_TRUE(avatar && avatar->parentWidget());
  // The avatar sits in a column inside the status area, so the area is the parent of its parent.
  // Another layer between them would need a change here.
  QWidget* statusArea = avatar->parentWidget()->parentWidget();
  EXPECT_EQ(bar->parentWidget(), statusArea);
  EXPECT_NE(bar->parentWidget(), window->mainArea());
}

// In split view the header still moves under the banner; the local view keeps its margins.
TEST_F(CallWindowTest, InSplitViewTheHeaderFollowsTheBanner) {
  outgoingInCall();
  window->splitButton()->click();
  ASSERT_TRUE(window->splitView());
  auto device = devicesWith(1, 1, 1);
  device->micUnusable = true;
  window->updateDeviceSetting(device, 3);
  // Code 16 makes the window look at micUnusable in the device record; the flag is set, so the
  // banner gets a message and takes 40 pixels, which move the header down.
  window->onDeviceStateChange(16);
  ASSERT_TRUE(window->banner()->hasMessages());
  EXPECT_EQ(window->header()->pos(), QPoint(0, 40));
  // The window shares this record, so changing the flag in place and sending the same code again
  // is enough to take the message away; no second updateDeviceSetting() is needed.
  device->micUnusable = false;
  window->onDeviceStateChange(16);
  ASSERT_FALSE(window->banner()->hasMessages());
  EXPECT_EQ(window->header()->pos(), QPoint(0, 0));
}

TEST_F(CallWindowTest, AudioWindowHasNoVideoControls) {
  window->setWindowType(1);
  window->showCall();
  window->updateDialingState();
  EXPECT_FALSE(window->shareButton()->isVisible());
  EXPECT_FALSE(window->splitButton()->isVisible());
  // A video call disables this button when no camera is listed; in the audio window it is off from
  // the start, with a tooltip of its own.
  EXPECT_FALSE(window->cameraButton()->isEnabled());
  EXPECT_EQ(window->cameraButton()->toolTipTextId(), 211);
}

TEST_F(CallWindowTest, FramesReachTheViewsOnlyWhileTheyExist) {
  window->renderPartnerFrame(2, frameOf(64, 48));  // before showCall: dropped
  window->showCall();
  window->renderPartnerFrame(2, frameOf(64, 48));
  auto* view = static_cast<RenderWidget*>(window->partnerView()->widget());
  // No events are pumped before this check: a frame handed over on this thread is in the view when
  // the call returns.
  EXPECT_EQ(view->frameSize(), QSize(64, 48));

  // Read by the engine thread while this thread writes it, hence atomic.
  std::atomic<bool> stop{false};
  std::thread engine([&] {
    while (!stop) {
      window->renderPartnerFrame(2, frameOf(32, 24));
      window->renderLocalFrame(frameOf(32, 24));
    }
  });
  QCoreApplication::processEvents();
  window->hideCall();  // releases the views under the frame lock
  // The thread is stopped only after hideCall(), so frames keep coming while the views are
  // released. Stopping it earlier would leave that overlap untested.
  stop = true;
  // The thread uses the window and the flag through references, so it has to end before either of
  // them goes.
  engine.join();
  EXPECT_EQ(window->partnerView(), nullptr);
  window->renderPartnerFrame(2, frameOf(64, 48));
}

TEST_F(CallWindowTest, PartnerNamesArePlainTextAndFollowTheAlias) {
  // A name that looks like markup has to appear letter by letter; a label that guessed its format
  // would show a bold x.
  partner->name = "<b>x</b>";
  window->showCall();
  EXPECT_EQ(window->nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(window->nameLabel()->text(), "<b>x</b>");
  window->updatePartnerAliasName("Hoa Le");
  EXPECT_EQ(window->windowTitle(), text(29) + " - Hoa Le");
  // The alias is also written into the partner record that the test shares with the window, not
  // just shown in the title.
  EXPECT_EQ(partner->aliasName, "Hoa Le");
}

// The local name bar has the user's name from the start, elided to 200 pixels in its own font,
// until the local view's first layout elides it to the view's width. The callee's window stays
// hidden behind the ringing window until the call is taken, so its local view is laid out only then.
TEST_F(CallWindowTest, TheLocalNameIsElidedTo200PixelsUntilTheLocalViewIsLaidOut) {
  const QString longName = QString("Minh Tran Van ").repeated(6).trimmed();
  local->name = longName.toStdString();
  window->Video_updateLocalInfo(local);
  // The called side keeps this window hidden while it rings, which holds back the local view's
  // layout and lets the first elided text be seen.
  window->setUserRole(false);
  window->showCall();
  auto* bar = window->findChild<QWidget*>("_localInfoWidgetBottom");
  ASSERT_TRUE(bar);
  // The search is limited to direct children, so a label nested deeper in the bar cannot be taken
  // for the name.
  auto* name = bar->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->font().pixelSize(), 14) << "the label's own font";
  const QString at200 = QFontMetrics(name->font()).elidedText(longName, Qt::ElideRight, 200);
  ASSERT_NE(at200, longName) << "the name is longer than 200 pixels";
  EXPECT_EQ(name->text(), at200);
  window->updateIncallState();
  ASSERT_TRUE(window->isVisible());
  const int viewWidth = window->localView()->widget()->width();
  // A view exactly 240 wide would leave 200 pixels again, and the second check could not tell
  // whether the text was elided anew.
  ASSERT_NE(viewWidth - 40, 200);
  // The name gets the view's width less 40 pixels: a view 170 wide leaves 130.
  EXPECT_EQ(name->text(), QFontMetrics(name->font()).elidedText(longName, Qt::ElideRight, viewWidth - 40));
}

// One device situation: how many devices are listed, the codes sent, and the message ids expected
// in the banner and in the popup afterwards.
struct DeviceRow {
  const char* name;
  int mics, speakers, cameras;
  bool micUnusable, quietMic;
  // Sent in this order to the same window, so a later code can undo what an earlier one brought.
  std::vector<int> codes;
  std::set<int> banner;
  std::set<int> popup;
  bool cameraEnabled;
};


TEST_F(CallWindowTest, DeviceStateCodesDriveTheBannerAndThePopup) {
  // The microphone rows show how codes combine. Code 21 adds 153 to the banner and 150 to the
  // popup. Code 3 takes 153 away when one microphone is listed but not when there are two, and
  // leaves the popup as it is; code 20 clears both. Sending 4 twice still gives a single 153.
  const std::vector<DeviceRow> rows = {
      {"no microphone", 0, 1, 1, false, false, {4, 4}, {153}, {}, true},
      {"two microphones keep the banner", 2, 1, 1, false, false, {21, 3}, {153}, {150}, true},
      {"one microphone removes it", 1, 1, 1, false, false, {21, 3}, {}, {150}, true},
      {"microphone back", 1, 1, 1, false, false, {21, 20}, {}, {}, true},
      {"no speaker", 1, 0, 1, false, false, {23}, {154}, {151}, true},
      {"camera gone", 1, 1, 0, false, false, {12}, {155}, {}, false},
      {"camera back", 1, 1, 1, false, false, {12, 11}, {}, {}, true},
      {"camera missing", 1, 1, 1, false, false, {25}, {155}, {152}, true},
      {"camera available again", 1, 1, 1, false, false, {25, 24}, {}, {}, true},
      {"microphone unusable", 1, 1, 1, true, false, {16}, {156}, {}, true},
      {"unusable without a microphone", 0, 1, 1, true, false, {16}, {}, {}, true},
      {"quiet microphone", 1, 1, 1, false, true, {19}, {159}, {}, true},
      {"unknown code", 1, 1, 1, false, false, {99}, {}, {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    window->showCall();
    auto device = devicesWith(row.mics, row.speakers, row.cameras);
    device->micUnusable = row.micUnusable;
    device->micTooQuiet = row.quietMic;
    // The record has to be in place before the codes, because the same code can give different
    // results for different records.
    window->updateDeviceSetting(device, 3);
    for (int code : row.codes) window->onDeviceStateChange(code);
    ASSERT_TRUE(window->banner());
    EXPECT_EQ(window->banner()->messages(), row.banner);
    EXPECT_EQ(window->banner()->isVisibleTo(window.get()), !row.banner.empty());
    ASSERT_TRUE(window->missingDevicePopup());
    EXPECT_EQ(window->missingDevicePopup()->entries(), row.popup);
    // The popup collects its entries but does not open, since the codes came after the call was
    // shown.
    EXPECT_FALSE(window->missingDevicePopup()->isVisible());
    // Code 12 with no camera listed disables the button; the missing camera of code 25 leaves it
    // enabled.
    EXPECT_EQ(window->cameraButton()->isEnabled(), row.cameraEnabled);
    // Takes the banner and the popup's entries away, so the next row starts from an empty state on
    // the same window.
    window->hideCall();
  }
}

// The banner's codes go to the chat client: shown at each refresh that finds a message, then the
// link and the close button of the message on show.
TEST_F(CallWindowTest, TheBannerReportsItsShownLinkAndCloseCodes) {
  outgoingInCall();
  auto device = devicesWith(1, 1, 1);
  device->micUnusable = true;
  window->updateDeviceSetting(device, 3);
  window->onDeviceStateChange(16);
  ASSERT_TRUE(window->banner());
  ASSERT_EQ(window->banner()->shownMessage(), 156);
  // The signal is emitted by hand in place of a click on the link, whose place in the text the
  // test does not know.
  emit window->banner()->message()->linkActivated("SETTING_LINK");
  window->banner()->closer()->click();
  const Strings logs = [&] {
    Strings out;
    // Keeps the log and setting entries in their order and drops the rest; rfind() with position 0
    // tests for a prefix.
    for (const auto& e : events.events())
      if (e.rfind("actionLog ", 0) == 0 || e.rfind("setting ", 0) == 0) out.push_back(e);
    return out;
  }();
  // The order tells the steps apart: 1150416 when the message is shown, 1150418 and the settings
  // request for the link, 1150417 for the close button.
  EXPECT_EQ(logs, (Strings{"actionLog 1150416", "actionLog 1150418", "setting 1", "actionLog 1150417"}));
}

// The chat client's record names a default of each kind even when its lists are empty: only the
// lists' entries count as devices.
TEST_F(CallWindowTest, ADefaultDeviceWithAnEmptyListCountsAsNoDevice) {
  const struct {
    const char* name;
    int mics, speakers, cameras;
    int code;
    std::set<int> banner;
    int cameraEnabled;  // -1: the code leaves the button alone
  } rows[] = {
      {"no microphone", 0, 1, 1, 4, {153}, -1},
      {"no speaker", 1, 0, 1, 8, {154}, -1},
      {"no camera", 1, 1, 0, 12, {155}, 0},
      {"camera unusable with no camera", 1, 1, 0, 17, {}, -1},
      {"a camera listed again", 1, 1, 1, 11, {}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    window->showCall();
    auto device = devicesWith(row.mics, row.speakers, row.cameras);
    // Each row gets all three defaults, even where the matching list is empty; code that asked for
    // a default instead of a list entry would miss the absent device.
    device->defaultMic = std::make_shared<YAudioDevice>(0, "Default", "default");
    device->defaultSpeaker = std::make_shared<YAudioDevice>(0, "Default", "default");
    device->defaultCamera = std::make_shared<YVideoDevice>("default", "Default");
    // The flag is set in each row. With no camera listed, code 17 still gives no message, and with
    // one listed, code 11 does not bring one up either.
    device->cameraUnusable = true;
    window->updateDeviceSetting(device, 3);
    window->onDeviceStateChange(row.code);
    ASSERT_TRUE(window->banner());
    EXPECT_EQ(window->banner()->messages(), row.banner);
    // -1 skips the check, because that code is not expected to touch the camera button.
    if (row.cameraEnabled >= 0) {
      EXPECT_EQ(window->cameraButton()->isEnabled(), row.cameraEnabled == 1);
    }
    window->hideCall();
  }
}

// A microphone or speaker reported missing before the call shows: the outgoing call's window
// shows the popup over its middle; a missing camera (not flagged) and an incoming call (whose
// ringing window tells it) do not.
TEST_F(CallWindowTest, AFlaggedMissingDeviceShowsThePopupCentredWhenTheCallShows) {
  const struct {
    const char* name;
    int code;
    bool outgoing;
    bool shown;
  } rows[] = {
      {"microphone", 21, true, true},
      {"speaker", 23, true, true},
      {"camera", 25, true, false},
      {"incoming call", 21, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The window is reused from row to row, so the role is set anew each time.
    window->setUserRole(row.outgoing);
    window->updateDeviceSetting(devicesWith(1, 1, 1), 3);
    window->onDeviceStateChange(row.code);
    ASSERT_TRUE(window->missingDevicePopup());
    // The code alone just notes the missing device. The popup waits for showCall() in the next
    // line.
    EXPECT_FALSE(window->missingDevicePopup()->isVisible());
    window->showCall();
    YMissingDevicePopup* popup = window->missingDevicePopup();
    EXPECT_EQ(popup->isVisible(), row.shown);
    if (row.shown) {
      const QPoint offset = popup->geometry().center() - window->geometry().center();
      // Halving widths and heights can put each centre off by one pixel per axis, so a sum of 2 is
      // accepted.
      EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
      EXPECT_EQ(*popup->entries().begin(), row.code == 21 ? 150 : 151);
      EXPECT_EQ(popup->titleLabel()->text(), text(170));
    }
    // Also ends the row's popup, without which the rows that expect none could find the one
    // before.
    window->hideCall();
  }
}

TEST_F(CallWindowTest, TheBannerTakesItsInCallFormWhenTheCallStarts) {
  window->showCall();
  window->updateDialingState();
  ASSERT_TRUE(window->banner());
  EXPECT_FALSE(window->banner()->inCall());
  window->updateIncallState();
  EXPECT_TRUE(window->banner()->inCall());
}

TEST_F(CallWindowTest, MissingCameraKeepsTheCameraOffInCall) {
  window->showCall();
  // The code comes before the call is taken, so entering the call already finds the camera missing
  // and switches it off.
  window->onDeviceStateChange(25);
  window->updateIncallState();
  EXPECT_FALSE(window->cameraButton()->isChecked());
  // The banner's camera message was shown (its code), then the camera reported off.
  const Strings expected = {"actionLog 1150425", "camera 0"};
  EXPECT_EQ(events.events(), expected);
  // The click would turn the camera on, but the window puts the button back. The events are the
  // same as before the click, so neither the on nor the off is reported.
  window->cameraButton()->click();
  EXPECT_FALSE(window->cameraButton()->isChecked()) << "turned off again, nothing reported";
  EXPECT_EQ(events.events(), expected);
}

}  // namespace

// Avatar bands along its long side: green, red, green (a quarter, a half, a quarter).
QPixmap solidAvatar(int side) {
  // One colour throughout, so that whichever part is cut out of it looks the same.
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::red);
  return pixmap;
}

// The middle half of the long side is red and the ends are green. Of 400 by 100, the red runs from
// 100 to 299 and the middle square from 150 to 249, so a square cut from the middle is red alone
// and one cut from an end would bring in green.
QPixmap bandedAvatar(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::green);
  QPainter painter(&image);
  if (w >= h)
    painter.fillRect(w / 4, 0, w / 2, h, Qt::red);
  else
    painter.fillRect(0, h / 4, w, h / 2, Qt::red);
  return QPixmap::fromImage(image);
}

TEST(CallWindowBackgroundTest, SquareIsTheMiddleOfTheAvatarBlurredAndDarkened) {
  struct Case {
    QPixmap avatar;
    bool red;  // the square's middle shows the avatar's red band
  };
  // An empty avatar, one wide, one tall and one square; the empty one gives the plain dark fill
  // instead of a picture.
  const std::vector<Case> cases = {
      {QPixmap(), false}, {bandedAvatar(400, 100), true}, {bandedAvatar(100, 400), true}, {solidAvatar(60), true}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const QImage square = YCallMainWindowVideo_v2::buildBackgroundPicture(cases[i].avatar).toImage();
    ASSERT_EQ(square.size(), QSize(1920, 1920)) << i;
    // All four points lie at least 400 pixels from the edges, where the blur has no effect on a
    // picture of one colour.
    for (const QPoint p : {QPoint(960, 960), QPoint(400, 960), QPoint(960, 400), QPoint(1500, 1500)}) {
      const QColor c = square.pixelColor(p);
      if (cases[i].red) {
        // Darkening keeps 151 parts of 255, so full red becomes 151. Green near 0 shows that
        // nothing of the avatar's ends got in.
        EXPECT_NEAR(c.red(), 255 * 151 / 255, 4) << i << " " << p.x() << "," << p.y();
        EXPECT_LE(c.green(), 4) << i << " " << p.x() << "," << p.y();
      } else {
        // The fill's 26 is darkened by the same factor: 26 * 151 / 255 is 15. Equal red and green
        // make it a grey.
        EXPECT_NEAR(c.red(), 26 * 151 / 255, 2) << i;
        EXPECT_EQ(c.red(), c.green()) << i;
      }
    }
  }
  // Blurred: next to the square's edge the picture fades towards the dark fill.
  const QImage square = YCallMainWindowVideo_v2::buildBackgroundPicture(solidAvatar(60)).toImage();
  EXPECT_LT(square.pixelColor(0, 960).red(), square.pixelColor(960, 960).red() - 20);
}

TEST(CallWindowBackgroundTest, CoverCutsTheMiddleOfTheSquare) {
  QImage half(400, 400, QImage::Format_RGB32);
  half.fill(Qt::white);
  // The temporary painter ends with this statement, so the image is finished before it is turned
  // into a pixmap.
  QPainter(&half).fillRect(0, 0, 200, 400, Qt::black);
  const QPixmap square = QPixmap::fromImage(half);
  struct Case {
    QSize size;
    QPoint dark, light;
  };
  // The border between black and white lies at column 200 of the square. A cover 100 wide shows
  // columns 150 to 249, so the border falls at its column 50, between the points at 10 and 90. The
  // 800 wide cover doubles the square and has the border at 400.
  const std::vector<Case> cases = {
      {{100, 400}, {10, 200}, {90, 200}},    // narrow: the middle 100 columns
      {{400, 100}, {10, 50}, {390, 50}},     // wide: the middle rows, full width
      {{800, 200}, {100, 100}, {700, 100}},  // scaled up
  };
  for (const auto& c : cases) {
    const QImage cover = YCallMainWindowVideo_v2::coverPicture(square, c.size).toImage();
    ASSERT_EQ(cover.size(), c.size);
    // The bounds leave room for the smoothing that scaling brings near the border.
    EXPECT_LT(cover.pixelColor(c.dark).lightness(), 30) << c.size.width();
    EXPECT_GT(cover.pixelColor(c.light).lightness(), 225) << c.size.width();
  }
  // A size with no width gives a null picture, not an error.
  EXPECT_TRUE(YCallMainWindowVideo_v2::coverPicture(square, {0, 10}).isNull());
}

TEST_F(CallWindowTest, PartnerAvatarBecomesTheBackgroundAndFollowsResizes) {
  outgoingInCall();
  auto* label = window->findChild<QLabel*>("_backgroundWidget");
  ASSERT_NE(label, nullptr);
  // The picture is handed in directly, so no download is involved here.
  window->_updatePartnerAvatar(solidAvatar(60));
  ASSERT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), label->size());
  QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
  // Full red is 151 after the darkening; the dark fill alone would give about 15.
  EXPECT_GT(shown.pixelColor(shown.width() / 2, shown.height() / 2).red(), 120);
  window->resize(window->width() + 40, window->height() + 20);
  QCoreApplication::processEvents();
  // The background leaves the lowest 50 pixels of the window free, and its picture has to be cut
  // anew to the label's size.
  EXPECT_EQ(label->size(), QSize(window->width(), window->height() - 50));
  EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), label->size());
}

QByteArray redPng() { return testing_support::encodedPicture(60, 60, "PNG"); }

// The corner cards that exist now.
std::set<ToastCorner*> cornerCards() {
  std::set<ToastCorner*> cards;
  // The cards are windows of their own and not children of the call window, so they are looked for
  // among the top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* card = qobject_cast<ToastCorner*>(w)) cards.insert(card);
  return cards;
}

// The card the partner's end of the call raises.
ToastCorner* partnerEndsTheCall(YCallMainWindowVideo_v2& window) {
  // Cards of earlier calls may still be open. The new card is the one that was not there before;
  // null means that none came.
  const std::set<ToastCorner*> before = cornerCards();
  // This also puts the window into its end status for 60 s, so the caller has to hide the call
  // before it starts the next one.
  window.keepShowStatus(106, 60000);
  for (ToastCorner* card : cornerCards())
    if (!before.count(card)) return card;
  return nullptr;
}

// The window serves call after call. A partner whose picture address is empty, answers with
// something that is no picture or has not answered yet, gets neither the previous partner's
// picture behind the call nor in the card at its end; nor does a picture of the previous call's
// partner that comes only after that call.
TEST_F(CallWindowTest, ANewCallNeverShowsThePreviousPartnersPicture) {
  using testing_support::LocalHttpServer;
  LocalHttpServer server;
  server.serve("/red.png", LocalHttpServer::reply(200, "image/png", redPng()));
  server.serve("/page", LocalHttpServer::reply(200, "text/plain", "hello"));
  const auto redBehind = [this] {
    auto* label = window->findChild<QLabel*>("_backgroundWidget");
    if (!label || label->pixmap(Qt::ReturnByValue).isNull()) return false;
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    // The middle pixel decides: a darkened red picture gives about 151 there, the plain dark fill
    // about 15, so 100 separates them. No label or no picture counts as not red.
    const QColor c = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    return c.red() > 100 && c.green() < 60;
  };
  const struct {
    const char* name;
    const char* first;   // the first partner's address
    const char* second;  // the next partner's, "" for none
  } cases[] = {
      {"no address", "/red.png", ""},
      {"no picture", "/red.png", "/page"},
      {"no answer yet", "/red.png", "/slow.png"},
      {"the first call's picture comes late", "/late.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held addresses take requests but leave them unanswered until release(), which makes a slow
    // answer repeatable without sleeping.
    server.hold("/slow.png");
    server.hold("/late.png");
    server.serve("/late.png", LocalHttpServer::reply(404, "text/plain", "missing"));
    const bool late = std::string(c.first) == "/late.png";
    // The server serves all rows and counts on, and an address comes up in more than one row, so
    // requests are compared with the count before the call.
    const int firstAsked = server.requests(c.first);
    partner->avatar = server.urlText(c.first);
    window->Video_updatePartnerInfo(partner);
    outgoingInCall();
    if (late) {
      // The request must have reached the server before the call ends; otherwise there would be no
      // load under way to let go.
      ASSERT_TRUE(pumpUntil([&] { return server.requests(c.first) == firstAsked + 1; }));
      const int closed = server.closed();
      window->hideCall();
      EXPECT_TRUE(pumpUntil([&] { return server.closed() > closed; })) << "the ended call's load is let go";
    } else {
      // The first picture has to be visible before the next call starts, or its absence later
      // would prove nothing.
      ASSERT_TRUE(pumpUntil(redBehind));
      ToastCorner* card = partnerEndsTheCall(*window);
      ASSERT_TRUE(card);
      EXPECT_FALSE(card->avatar()->roundPixmap().isNull());
      window->hideCall();
    }

    auto next = std::make_shared<YCallUserInfo>();
    next->userId = 6;
    next->name = "Lan";
    // *c.second is the first character, which is the terminating zero for "", so a partner without
    // an address gets an empty string.
    next->avatar = *c.second ? server.urlText(c.second) : std::string();
    const int secondAsked = *c.second ? server.requests(c.second) : 0;
    window->Video_updatePartnerInfo(next);
    outgoingInCall();
    if (*c.second) {
      // Waits for the second load to be under way, so the checks below run while its answer is out
      // or still held back.
      ASSERT_TRUE(pumpUntil([&] { return server.requests(c.second) == secondAsked + 1; }));
    }
    if (late) {
      // Now the first partner's picture is there.
      server.serve("/late.png", LocalHttpServer::reply(200, "image/png", redPng()));
      // The red picture is put in place before the hold is lifted, so a load of the ended call
      // that was still alive would now get a real picture.
      server.release("/late.png");
    }
    // Gives a late picture time to arrive and do its harm before the background is looked at.
    pumpUntil([] { return false; }, 50);
    // The background is drawn again at each resize.
    window->resize(window->width() + 20, window->height() + 10);
    QCoreApplication::processEvents();
    EXPECT_FALSE(redBehind());
    ToastCorner* card = partnerEndsTheCall(*window);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->avatar()->roundPixmap().isNull());
    window->hideCall();
    // Ends what this row left held, so that no request stays open into the next one.
    server.serve("/slow.png", LocalHttpServer::reply(200, "text/plain", "gone"));
    server.release("/slow.png");
    server.release("/late.png");
  }
}

// The items fit from the left while their sum is smaller than the bar, and the first two count
// whatever the width. The five widths add up to 392, so 393 fits them all and 392 just four. At
// 330 three fit, since 312 is below it and 352 is not; at 312 two are left, and they also stay at
// 200, although they need 272.
TEST(CallWindowBarTest, NarrowWidthRuleTable) {
  struct Case {
    std::vector<int> widths;
    int barWidth;
    // How many items from the start of the list stay in the bar.
    size_t fit;
  };
  const std::vector<Case> cases = {
      {{240, 32, 40, 40, 40}, 600, 5},  // all fit
      {{240, 32, 40, 40, 40}, 393, 5},  // one pixel to spare
      {{240, 32, 40, 40, 40}, 392, 4},  // the last item needs more than is left
      {{240, 32, 40, 40, 40}, 330, 3},
      {{240, 32, 40, 40, 40}, 312, 2},  // an item exactly as wide as the room does not fit
      {{240, 32, 40, 40, 40}, 200, 2},
      {{240, 32, 40}, 313, 3},          // audio window
      {{240, 32, 40}, 312, 2},
      {{240, 32}, 100, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(YCallMainWindowVideo_v2::fittingCallBarItems(c.widths, c.barWidth), c.fit) << c.barWidth;
}

TEST_F(CallWindowTest, NarrowWindowHidesTrailingBarItemsBehindTheMoreButton) {
  outgoingInCall();
  // The window's minimum size would otherwise stop the resizes to 330 and 290.
  window->setMinimumSize(0, 0);
  struct Row {
    int width;
    bool share, setting, split, more;
  };
  // The widths go down and up again, so the last row shows that hidden items come back and the
  // more button goes.
  const std::vector<Row> rows = {
      {700, true, true, true, false},
      {330, true, false, false, true},
      {290, false, false, false, true},
      {700, true, true, true, false},
  };
  for (const auto& r : rows) {
    window->resize(r.width, window->height());
    pumpUntil([&] { return window->width() == r.width; }, 2000);
    EXPECT_EQ(window->shareButton()->isVisible(), r.share) << r.width;
    EXPECT_EQ(window->settingButton()->isVisible(), r.setting) << r.width;
    EXPECT_EQ(window->splitButton()->isVisible(), r.split) << r.width;
    EXPECT_EQ(window->moreButton()->isVisible(), r.more) << r.width;
  }
}

TEST_F(CallWindowTest, NarrowRuleKeepsAForbiddenShareButtonHidden) {
  auto option = std::make_shared<YShowCallSetting>();
  // The window is wide enough for all items in this test, so the option is the one reason left for
  // the button to be hidden; the narrow rule must not show it again when it finds room.
  option->showShareScreenBtn = false;
  window->updateUiOption(option);
  outgoingInCall();
  window->resize(700, window->height());
  pumpUntil([&] { return window->width() == 700; }, 2000);
  EXPECT_FALSE(window->shareButton()->isVisible());
  EXPECT_TRUE(window->settingButton()->isVisible());
}

TEST_F(CallWindowTest, CollapseButtonFoldsAndOpensTheLocalPreview) {
  window->showCall();
  window->updateDialingState();
  ASSERT_NE(window->collapseButton(), nullptr);
  // The button already exists while dialling, but there is no running call yet whose preview could
  // be folded.
  EXPECT_FALSE(window->collapseButton()->isVisible()) << "hidden until the call is established";
  window->updateIncallState();
  EXPECT_TRUE(window->collapseButton()->isVisible());
  EXPECT_TRUE(window->collapseButton()->isChecked()) << "open at first";
  auto* localBar = window->findChild<QWidget*>("_localInfoWidgetBottom");
  ASSERT_NE(localBar, nullptr);
  struct Row {
    int start, end;
    QEasingCurve::Type curve;
    bool nameBar;
  };
  // The first click closes and the second opens, so the order of the rows follows the button's
  // state. Closing runs from a quarter of the window's width down to 30, opening from 30 to a
  // limit of 1000. The name bar shows only while the preview is open.
  const std::vector<Row> rows = {
      {window->width() / 4, 30, QEasingCurve::OutExpo, false},  // closing
      {30, 1000, QEasingCurve::OutInCirc, true},                // opening
  };
  for (const auto& r : rows) {
    window->collapseButton()->click();
    // Fetched anew after each click, so that no pointer to the animation of the click before is
    // used.
    QPropertyAnimation* animation = window->collapseAnimation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->propertyName(), QByteArray("maximumWidth"));
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_EQ(animation->startValue().toInt(), r.start);
    EXPECT_EQ(animation->endValue().toInt(), r.end);
    EXPECT_EQ(animation->easingCurve().type(), r.curve);
    EXPECT_EQ(localBar->isVisible(), r.nameBar);
    // The next click must find the animation finished, since the next row expects to start from
    // its end value.
    ASSERT_TRUE(pumpUntil([&] { return animation->state() == QAbstractAnimation::Stopped; }, 5000));
    // The end value stays on the animated widget after the animation has stopped; it is not set
    // back.
    EXPECT_EQ(animation->targetObject()->property("maximumWidth").toInt(), r.end);
  }
}

TEST_F(CallWindowTest, SplitViewTakesTheCollapseButtonAway) {
  outgoingInCall();
  window->vidBtnSplitScreenClick();
  EXPECT_FALSE(window->collapseButton()->isVisible());
  // The button is hidden but keeps its open state, so the preview is open again when the split
  // ends.
  EXPECT_TRUE(window->collapseButton()->isChecked());
  window->vidBtnSplitScreenClick();
  EXPECT_TRUE(window->collapseButton()->isVisible());
  window->setWindowType(1);
  // The new type is taken up by the next show, so the call is hidden and started afresh.
  window->hideCall();
  window->showCall();
  window->updateDialingState();
  window->updateIncallState();
  // The audio window may have no such button at all or a hidden one; both are accepted.
  EXPECT_FALSE(window->collapseButton() && window->collapseButton()->isVisible()) << "audio window";
}

TEST_F(CallWindowTest, FullScreenTogglesAndEscapeLeavesIt) {
  window->vidBtnExpandScreenClick();
  EXPECT_FALSE(window->fullScreenMode()) << "ignored while not shown";
  outgoingInCall();
  struct Step {
    std::function<void()> act;
    bool full;
  };
  // Each step starts from the state the one before it left: on, off, on, then Escape twice.
  const std::vector<Step> steps = {
      {[&] { window->vidBtnExpandScreenClick(); }, true},
      {[&] { window->vidBtnExpandScreenClick(); }, false},
      {[&] { window->vidBtnExpandScreenClick(); }, true},
      {[&] {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(window.get(), &escape);
       },
       false},
      {[&] {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(window.get(), &escape);
       },
       false},  // Escape outside full screen changes nothing
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    EXPECT_EQ(window->fullScreenMode(), steps[i].full) << i;
    // The window's own flag and Qt's window state have to agree after each step, not just one of
    // them.
    EXPECT_EQ(window->windowState().testFlag(Qt::WindowFullScreen), steps[i].full) << i;
  }
}

TEST_F(CallWindowTest, OnlyARealMinimiseInCallIsReported) {
  outgoingInCall();
  pumpUntil([] { return false; }, 300);  // every state change the first show brings
  EXPECT_FALSE(window->isMinimized());
  auto count = [&] {
    // events() is copied into a local first, so that both iterators belong to the same list.
    const Strings all = events.events();
    return std::count(all.begin(), all.end(), "actionLog 1150412");
  };
  EXPECT_EQ(count(), 0) << "showing the call is no minimise";
  window->showMinimized();
  // The change of state comes through the event loop, hence the wait. At least one report is asked
  // for, not exactly one.
  EXPECT_TRUE(pumpUntil([&] { return count() >= 1; }));
}

namespace call_window_test {
namespace {

TEST_F(CallWindowTest, AfterTheCallTheRemainingViewFillsTheMainAreaOnResize) {
  outgoingInCall();
  window->keepShowStatus(55, 60000);
  // Phase 3 is the time after the call in which the end status is shown.
  ASSERT_EQ(window->phase(), 3);
  window->show();
  pumpUntil([] { return false; }, 20);
  window->resize(900, 640);
  pumpUntil([] { return false; }, 20);
  const QSize area = window->mainArea()->size();
  // The lowest 50 pixels of the window do not belong to the main area.
  ASSERT_EQ(area, QSize(900, 640 - 50));
  // The partner's area is hidden by the end view, so the local view takes the main area.
  ASSERT_FALSE(window->partnerView()->widget()->isVisible());
  EXPECT_EQ(window->localView()->widget()->size(), area);
  window->resize(700, 500);
  pumpUntil([] { return false; }, 20);
  // The second, smaller size shows that the view also shrinks with the window: 500 - 50 leaves
  // 450.
  EXPECT_EQ(window->localView()->widget()->size(), QSize(700, 450));
}

}  // namespace
}  // namespace call_window_test
