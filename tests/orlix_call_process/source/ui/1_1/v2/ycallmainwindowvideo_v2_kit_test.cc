// The call window's kit pieces: ring animation, call-bar menu, device settings and their dialog,
// the settings tip, screen sharing with its border and mini window, and the end-of-call popups.
#include <gtest/gtest.h>

#include <QLayout>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <thread>

#include "orlix_call_process/source/ui/1_1/ycallminimainwindow.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/yimagepopup.h"
#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/control/ycamerasetting.h"
#include "orlix_call_process/source/ui/control/ypopup.h"
#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "tests/orlix_call_process/source/ui/1_1/v2/call_window_fixture.h"

namespace {

using namespace call_window_test;

// Adds cleanup for the dialog and popups that can outlive the window, and helpers that answer the
// modal share confirmation.
class CallWindowKitTest : public CallWindowTest {
 protected:
  void TearDown() override {
    // The dialog is one shared instance, so if left open it would still be visible in the next
    // test. Dialog and popups are put away before the base class destroys the window.
    YDeviceSetting2::instance()->hide();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<YPopup*>(w)) w->close();
    CallWindowTest::TearDown();
  }
  bool has(const std::string& event) {
    const auto all = events.events();
    // Matches a whole event string anywhere in the log, so it shows neither how often nor when the
    // event came. Tests that care about that count events or look at the last one.
    return std::find(all.begin(), all.end(), event) != all.end();
  }
  // Answers the next share confirmation: accepted or not, with the sound box ticked or not.
  void answerConfirmation(bool accept, bool withSound) {
    // Must be called before the share button is pressed: the confirmation is modal and holds up
    // the caller, so only a timer running in its event loop can answer it. The timer polls every 5
    // ms until the active modal widget is a YImagePopup.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, accept, withSound, this] {
      auto* popup = qobject_cast<YImagePopup*>(QApplication::activeModalWidget());
      if (!popup) return;
      // Stopped before the click, so that one popup is answered once. The timer is deleted later
      // because its own signal is still being delivered.
      timer->stop();
      timer->deleteLater();
      // The text is copied and the box set before the click, since the click ends the dialog.
      confirmationText = popup->form().lblContent->text();
      if (popup->checkBoxWidget()) popup->checkBoxWidget()->setChecked(withSound);
      (accept ? popup->form().btnAccept : popup->form().btnCancel)->click();
    });
    timer->start();
  }
  // The press comes back only after the timer has answered the popup, so callers can check the
  // sharing state on the next line.
  void startSharing(bool withSound) {
    answerConfirmation(true, withSound);
    window->shareButton()->pressed();
  }
  // Repeats the naming rule for the shared screen: the last screen's name, or a fixed substitute
  // where the platform gives none.
  static QString expectedScreenName() {
    QScreen* last = QGuiApplication::screens().last();
    return last->name().isEmpty() ? QString("THE_MISTERIOUS_SCREEN") : last->name();
  }

  // Written by the timer callback; stays empty until a confirmation has been answered.
  QString confirmationText;
};

// ---------------------------------------------------------------- ring animation

TEST_F(CallWindowKitTest, RingRunsWhileDialingAndGoesWhenItRings) {
  struct Row {
    int type;
    int radius;
  };
  for (const Row& row : {Row{3, 47}, Row{1, 62}}) {
    SCOPED_TRACE(row.type);
    // Each row needs a fresh window, because the type is set before the window is first shown.
    window = std::make_unique<YCallMainWindowVideo_v2>(nullptr, &events, nullptr, &sounds);
    window->setWindowType(row.type);
    window->Video_updatePartnerInfo(partner);
    window->showCall();
    EXPECT_EQ(window->ringEffect(), nullptr);
    window->updateDialingState();
    // The QPointer turns null when the ring is destroyed. That separates two moments: ringEffect()
    // is null at once, while the object itself goes later through the event loop.
    QPointer<YEffectRunRing> ring = window->ringEffect();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->radius(), row.radius);
    // The widget is as wide as the ring's diameter: 94 for radius 47 and 124 for radius 62.
    EXPECT_EQ(ring->size(), QSize(2 * row.radius, 2 * row.radius));
    EXPECT_EQ(ring->color(), QColor(200, 200, 200, 255));
    EXPECT_FLOAT_EQ(ring->step(), 40.0f / 45000);
    EXPECT_TRUE(ring->isVisible());
    window->updateDialSuccessState();
    // The step grows from 40/45000 to 40/15000, so the ring runs three times as fast after the
    // dial succeeds, and it starts again from 0.
    EXPECT_FLOAT_EQ(ring->step(), 40.0f / 15000);
    EXPECT_FLOAT_EQ(ring->progress(), 0.0f);
    window->updateCallerRingRingState();
    EXPECT_EQ(window->ringEffect(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return ring.isNull(); })) << "the ring is deleted";
    window->hideCall();
  }
}

// Entering the call only hides the ring; the object stays until hideCall(). This differs from the
// ringing state, which drops it at once.
TEST_F(CallWindowKitTest, RingStopsInCallAndIsDeletedByTheReset) {
  window->showCall();
  window->updateDialingState();
  QPointer<YEffectRunRing> ring = window->ringEffect();
  ASSERT_TRUE(ring);
  // The button toggles: the first click hides the ring with the split view, the second brings it
  // back.
  window->vidBtnSplitScreenClick();
  EXPECT_FALSE(ring->isVisible()) << "split view before the call hides the ring";
  window->vidBtnSplitScreenClick();
  EXPECT_TRUE(ring->isVisible());
  window->updateIncallState();
  EXPECT_FALSE(ring->isVisible());
  window->hideCall();
  EXPECT_TRUE(pumpUntil([&] { return ring.isNull(); }));
}

TEST_F(CallWindowKitTest, SplitViewBeforeTheCallMovesTheStatusLabelUnderThePartnerView) {
  window->showCall();
  window->updateDialingState();
  QLabel* status = window->statusLabel();
  ASSERT_TRUE(status);
  // The label's parent shows where it is. It moves between this column and a holder in the partner
  // view, and both are remembered to prove that later moves use the same two places.
  QWidget* column = status->parentWidget();
  window->vidBtnSplitScreenClick();
  QWidget* holder = status->parentWidget();
  ASSERT_NE(holder, column);
  EXPECT_TRUE(window->partnerView()->widget()->parentWidget()->isAncestorOf(status))
      << "the status label sits in the partner view area";
  // The holder is 60 pixels higher than the avatar and the label is aligned to its bottom, which
  // places the text below the picture.
  EXPECT_EQ(holder->height(), window->partnerView()->avatarHeight() + 60);
  EXPECT_EQ(holder->layout()->itemAt(holder->layout()->indexOf(status))->alignment(), Qt::AlignBottom);
  EXPECT_TRUE(status->isVisible());
  window->vidBtnSplitScreenClick();
  EXPECT_EQ(status->parentWidget(), column) << "back in the status column";
  window->vidBtnSplitScreenClick();
  // Entering the split view again must use the same holder, and it puts the label there for the
  // last step.
  ASSERT_EQ(status->parentWidget(), holder);
  // The end view is entered straight from the split view, with no click to leave it, so the window
  // itself must move the label back.
  window->keepShowStatus(52, 3000);
  EXPECT_EQ(status->parentWidget(), column) << "the end view takes it back";
  EXPECT_TRUE(status->isVisible());
  window->hideCall();
}

// ---------------------------------------------------------------- call-bar menu

TEST_F(CallWindowKitTest, MoreButtonOpensAndClosesTheMenuAndItsRowsFollowTheState) {
  outgoingInCall();
  YMenuSetting* menu = window->callBarMenu();
  ASSERT_TRUE(menu);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(menu->rowCount(), 5);
  window->moreButton()->show();
  window->moreButton()->click();
  EXPECT_TRUE(menu->isVisible());
  // The checked state is the reverse of what one may expect: unchecked while the menu is open,
  // checked once it is closed.
  EXPECT_TRUE(window->moreButton()->isChecked() == false);
  window->moreButton()->click();
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(window->moreButton()->isChecked()) << "the menu checks its anchor again";

  // A row's text id tells which action it offers next. Two triggers must lead back to the start,
  // as in 94, 95, 94 for full screen.
  struct Row {
    const char* name;
    YActionItem* row;
    int before, after;
  };
  for (const Row& r : {Row{"full screen", window->fullScreenRow(), 94, 95},
                       Row{"split view", window->splitRow(), 71, 70}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.row->textId(), r.before);
    r.row->trigger();
    EXPECT_EQ(r.row->textId(), r.after);
    r.row->trigger();
    EXPECT_EQ(r.row->textId(), r.before);
  }
  EXPECT_TRUE(window->shareRow()->isEnabled()) << "enabled once the call is established";
  window->settingRow()->trigger();
  EXPECT_TRUE(has("setting 1"));
  EXPECT_TRUE(has("actionLog 1150408"));
}

// Counterpart of the enabled check above: the same steps without updateIncallState() leave the row
// disabled.
TEST_F(CallWindowKitTest, ShareRowIsDisabledBeforeTheCall) {
  window->showCall();
  window->updateDialingState();
  EXPECT_FALSE(window->shareRow()->isEnabled());
}

// ---------------------------------------------------------------- device settings

TEST_F(CallWindowKitTest, DeviceRecordOfKindThreeChangesNothingElse) {
  window->showCall();
  auto device = devicesWith(1, 1, 1);
  window->updateDeviceSetting(device, 3);
  // Shared pointers compare by address, so this demands the very record that was passed in, not an
  // equal copy.
  EXPECT_EQ(window->deviceRecord(), device);
  EXPECT_EQ(window->microSetting(), nullptr);
  EXPECT_EQ(window->speakerSetting(), nullptr);
  EXPECT_FALSE(YDeviceSetting2::instance()->isVisible());
}

// Follows the device kinds through one call: kind 1 builds the widgets and opens the dialog, kind
// 0 builds them again and hides it, and hideCall() drops them.
TEST_F(CallWindowKitTest, DeviceListsOpenTheDialogWithTheWidgets) {
  outgoingInCall();
  // The click only reports a request. The dialog opens when device lists arrive, and the test
  // supplies them in the next call.
  window->btnSettingClick();
  EXPECT_TRUE(has("setting 1"));
  window->updateDeviceSetting(devicesWith(2, 1, 1), 1);
  QPointer<YMicroSetting> micro = window->microSetting();
  ASSERT_TRUE(micro);
  ASSERT_TRUE(window->speakerSetting());
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  EXPECT_TRUE(pumpUntil([&] { return dialog->isVisible(); })) << "shown through the event loop";
  const auto rows = dialog->rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), micro.data()), rows.end());
  EXPECT_FALSE(dialog->acceptButton()->isVisible()) << "no start-call button outside a precall check";

  // Both the dialog and the microphone widget must pass their changes on, which gives two equal
  // events. A lost connection would leave one, a doubled one would give three.
  emit dialog->saveNewSetting(devicesWith(1, 1, 1), 2);
  emit micro->saveNewSetting(devicesWith(1, 1, 1), 2);
  const Strings all = events.events();
  EXPECT_EQ(std::count(all.begin(), all.end(), "device 2"), 2);

  window->updateDeviceSetting(devicesWith(2, 1, 1), 0);
  EXPECT_FALSE(dialog->isVisible()) << "kind 0 rebuilds the widgets and hides the dialog";
  EXPECT_TRUE(pumpUntil([&] { return micro.isNull(); })) << "the earlier widgets are deleted";
  EXPECT_TRUE(window->microSetting());

  window->hideCall();
  // The dialog outlives the widgets it hosted, so the two calls that follow check that it no
  // longer reaches for them.
  EXPECT_EQ(window->microSetting(), nullptr);
  dialog->updateLanguage();  // the hosted widgets are gone; nothing may reach them
  dialog->updateAcceptButton();
}

// Only result 1 counts as accepted. Results 0 and 2 both report "precallSetting 0", so any other
// way of closing is treated as a refusal.
TEST_F(CallWindowKitTest, PrecallMenuReportsHowTheDialogWasClosed) {
  struct Row {
    int result;
    const char* event;
  };
  for (const Row& row : {Row{1, "precallSetting 1"}, Row{0, "precallSetting 0"}, Row{2, "precallSetting 0"}}) {
    SCOPED_TRACE(row.result);
    auto config = std::make_shared<YSettingMenuConfig>();
    // This flag puts the window in precall mode, which gives the dialog its accept button. Closing
    // the dialog ends the mode again.
    config->precall = true;
    window->showSettingMenu(config);
    EXPECT_TRUE(window->precallMenu());
    window->updateDeviceSetting(devicesWith(1, 1, 1), 1);
    YDeviceSetting2* dialog = YDeviceSetting2::instance();
    ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
    EXPECT_TRUE(dialog->acceptButton()->isVisible());
    QPointer<YMicroSetting> micro = window->microSetting();
    // done() closes the dialog with the given result. The event and the reset of the precall state
    // are due at once; only the deletion of the widgets needs the event loop.
    dialog->done(row.result);
    EXPECT_EQ(events.events().back(), row.event);
    EXPECT_FALSE(window->precallMenu());
    EXPECT_EQ(window->microSetting(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return micro.isNull(); }));
    // The dialog is shown and accepted once more without a new menu. After a row with result 0 or
    // 2, a connection still in place would add "precallSetting 1" and change the last event.
    dialog->show();
    dialog->done(1);
    EXPECT_EQ(events.events().back(), row.event) << "the dialog's connections were dropped";
  }
}

TEST_F(CallWindowKitTest, VideoWindowHasACameraRowAndTheAudioWindowNone) {
  struct Row {
    int type;
    bool camera;
  };
  for (const Row& row : {Row{3, true}, Row{1, false}}) {
    SCOPED_TRACE(row.type);
    window = std::make_unique<YCallMainWindowVideo_v2>(nullptr, &events, nullptr, &sounds);
    window->setWindowType(row.type);
    window->Video_updatePartnerInfo(partner);
    outgoingInCall();
    auto device = devicesWith(1, 1, 0);
    // The helper's cameras are all alike, so two distinct ones are put in here. The default is the
    // second, so "desk" as first entry proves that the list is reordered.
    device->otherCameras = {std::make_shared<YVideoDevice>("c1", "front"), std::make_shared<YVideoDevice>("c2", "desk")};
    device->defaultCamera = device->otherCameras.back();
    window->updateDeviceSetting(device, 1);
    YDeviceSetting2* dialog = YDeviceSetting2::instance();
    ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(window->cameraSetting() != nullptr, row.camera);
    const auto rows = dialog->rows();
    // A microphone and a speaker row are there for both types; type 3 adds the camera row.
    EXPECT_EQ(rows.size(), row.camera ? 3u : 2u);
    if (row.camera) {
      EXPECT_NE(std::find(rows.begin(), rows.end(), window->cameraSetting()), rows.end());
      // The default camera is also in the list, yet it must be counted once: 2, not 3.
      EXPECT_EQ(window->cameraSetting()->countDevice(), 2);
      EXPECT_EQ(window->cameraSetting()->comboBox()->itemText(0), "desk") << "the camera in use first";
    }
    window->hideCall();
    dialog->hide();
  }
}

TEST_F(CallWindowKitTest, LocalFramesFromAnEngineThreadReachTheCameraPreview) {
  outgoingInCall();
  // Kind 0 builds the widgets without opening the dialog, which is enough to have a preview.
  window->updateDeviceSetting(devicesWith(1, 1, 1), 0);
  YCameraSetting* camera = window->cameraSetting();
  ASSERT_TRUE(camera);
  auto* preview = qobject_cast<RenderWidget*>(camera->previewView()->widget());
  ASSERT_TRUE(preview);
  // The thread owns its frame and sends it 20 times while the test's thread replaces the widgets.
  // How the two interleave is left to chance, so the test passes this part by getting through it.
  std::thread engine([this] {
    webrtc::VideoFrame frame;
    frame.CreateEmptyFrame(64, 48, 64, 32, 32);
    for (int i = 0; i < 20; ++i) window->renderLocalFrame(frame);
  });
  // Meanwhile the GUI thread rebuilds the widgets; the frame path never meets a deleted one.
  for (int i = 0; i < 5; ++i) window->updateDeviceSetting(devicesWith(1, 1, 1), 0);
  // Joined before anything else is read, so no frame is still on its way while the new preview is
  // looked up.
  engine.join();
  // Both pointers are fetched again: each rebuild replaces the widgets, so the ones taken before
  // the loop may point to deleted objects.
  camera = window->cameraSetting();
  preview = qobject_cast<RenderWidget*>(camera->previewView()->widget());
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(64, 48, 64, 32, 32);
  window->renderLocalFrame(frame);
  EXPECT_EQ(preview->frameSize(), QSize(64, 48));
}

TEST_F(CallWindowKitTest, CameraDropUpFloatsTheCameraSetting) {
  outgoingInCall();
  window->updateDeviceSetting(devicesWith(1, 1, 1), 0);
  window->cameraDropUp()->click();
  EXPECT_TRUE(window->cameraSetting()->isVisible());
  EXPECT_TRUE(window->cameraSetting()->isMenuMode()) << "the drop-up shows the camera list";
  EXPECT_TRUE(has("actionLog 1150402"));
  // The preview follows the camera state: off shows the default image, on removes it.
  window->updateLocalCameraState(false);
  EXPECT_TRUE(window->cameraSetting()->previewView()->isShowDefaultImage());
  window->updateLocalCameraState(true);
  EXPECT_FALSE(window->cameraSetting()->previewView()->isShowDefaultImage());
}

TEST_F(CallWindowKitTest, MicrophoneDropUpFloatsTheSettingAndHostsTheSpeaker) {
  outgoingInCall();
  // Kind 0 leaves the dialog closed, so the click floats the widgets next to the button. With the
  // dialog open the same click only brings the dialog up.
  window->updateDeviceSetting(devicesWith(1, 1, 1), 0);
  YMicroSetting* micro = window->microSetting();
  ASSERT_TRUE(micro);
  window->micDropUp()->click();
  EXPECT_TRUE(micro->isVisible());
  EXPECT_TRUE(micro->isFloatMode());
  EXPECT_TRUE(has("setting 0"));
  EXPECT_TRUE(has("actionLog 1150404"));
  // The speaker widget has been moved into the microphone widget, so the popup shows both lists.
  EXPECT_TRUE(micro->isAncestorOf(window->speakerSetting())) << "the speaker widget sits in the popup";
  EXPECT_TRUE(micro->isMenuMode());
  EXPECT_TRUE(window->speakerSetting()->isMenuMode());
  EXPECT_FALSE(window->speakerSetting()->testButton()->isVisible()) << "lists, not the setting forms";
  // Sent by hand, as no real mouse takes part; the timer must stay idle or the menu would close by
  // itself.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(micro, &leave);
  EXPECT_FALSE(micro->stillOutTimer()->isActive()) << "the menu stays when the mouse leaves it";
  // The speaker's "Open setting" row, pressed as the user does.
  YActionItem* open = nullptr;
  // The row may not be visible at once, so the search is repeated inside the pump, up to the limit
  // of 2000. It goes by text id and visibility, since a hidden row could not be clicked.
  pumpUntil([&] {
    for (YActionItem* row : window->speakerSetting()->findChildren<YActionItem*>())
      if (row->textId() == 188 && row->isVisible()) open = row;
    return open != nullptr;
  }, 2000);
  ASSERT_TRUE(open) << "the speaker's list ends in its \"Open setting\" row";
  EXPECT_EQ(open->text(), text(188));
  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_TRUE(has("setting 1"));
  EXPECT_TRUE(has("actionLog 1150405"));

  window->micDropUp()->click();
  EXPECT_TRUE(pumpUntil([&] { return !micro->isVisible(); })) << "a second click fades it out";
  EXPECT_TRUE(window->micDropUp()->isChecked());
  // The widget still exists after the fade-out, so its signal can be emitted to show that nobody
  // listens. The log has no "device 2" yet, which gives the later check after reopening its
  // meaning.
  emit micro->saveNewSetting(devicesWith(1, 1, 1), 2);
  EXPECT_FALSE(has("device 2")) << "the fade-out dropped the popup's connections";

  window->micDropUp()->click();
  emit micro->saveNewSetting(devicesWith(1, 1, 1), 2);
  EXPECT_TRUE(has("device 2")) << "opening again connects again";
}

TEST_F(CallWindowKitTest, DropUpWhileTheDialogIsOpenBringsTheDialogUp) {
  outgoingInCall();
  window->updateDeviceSetting(devicesWith(1, 1, 1), 1);
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
  // The number of events is taken after the dialog has opened, so only what the click adds would
  // show.
  const auto before = events.events().size();
  window->micDropUp()->click();
  EXPECT_TRUE(window->micDropUp()->isChecked());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(events.events().size(), before) << "nothing reported";
}

// The same click logs a different action before the call: 1150203 instead of 1150404.
TEST_F(CallWindowKitTest, DropUpBeforeTheCallSendsThePrecallLogs) {
  window->showCall();
  window->updateDeviceSetting(devicesWith(1, 1, 1), 0);
  window->micDropUp()->click();
  EXPECT_TRUE(has("actionLog 1150203"));
  EXPECT_FALSE(has("actionLog 1150404"));
}

TEST_F(CallWindowKitTest, SettingsTipShowsOnceAndGoesOnItsEvents) {
  outgoingInCall();
  window->showDeviceChangedTip();
  QPointer<Tip> tip = window->settingTip();
  ASSERT_TRUE(tip);
  ASSERT_TRUE(window->settingTipTimer());
  EXPECT_EQ(window->settingTipTimer()->interval(), 10000);
  // Stopped by hand, so that an active timer after the second call can only come from a restart.
  window->settingTipTimer()->stop();
  window->showDeviceChangedTip();
  EXPECT_EQ(window->settingTip(), tip.data()) << "one tip";
  EXPECT_TRUE(window->settingTipTimer()->isActive()) << "its timer restarts";

  // The window forgets the tip at once and reports the settings request; the tip object itself is
  // deleted through the event loop.
  emit tip->onTipClicked();
  EXPECT_EQ(window->settingTip(), nullptr);
  EXPECT_TRUE(has("setting 1"));
  EXPECT_TRUE(pumpUntil([&] { return tip.isNull(); }));

  window->showDeviceChangedTip();
  tip = window->settingTip();
  window->settingButton()->click();
  EXPECT_TRUE(pumpUntil([&] { return tip.isNull(); })) << "the settings button closes it";

  window->showDeviceChangedTip();
  tip = window->settingTip();
  // Restarts the timer with 1 ms in place of 10000, so the timeout path runs without a ten-second
  // wait.
  window->settingTipTimer()->start(1);
  EXPECT_TRUE(pumpUntil([&] { return tip.isNull(); })) << "and so does its timer";
}

// A tip that points to the settings has no use while they are open, so the window must not create
// one.
TEST_F(CallWindowKitTest, SettingsTipStaysAwayWhileTheDialogIsOpen) {
  outgoingInCall();
  window->updateDeviceSetting(devicesWith(1, 1, 1), 1);
  ASSERT_TRUE(pumpUntil([] { return YDeviceSetting2::instance()->isVisible(); }));
  window->showDeviceChangedTip();
  EXPECT_EQ(window->settingTip(), nullptr);
}

// ---------------------------------------------------------------- screen sharing

TEST(CallWindowShareTest, BorderMaskIsAThreePixelFrame) {
  // For 100 by 50 the frame covers x 0 to 2 and 97 to 99, and y 0 to 2 and 47 to 49. The points on
  // both sides of the edge, such as (96, 46) and (97, 47), catch a frame that is one pixel off.
  const QRegion mask = YCallMainWindowVideo_v2::borderMask(QSize(100, 50));
  struct Row {
    QPoint point;
    bool inside;
  };
  for (const Row& row : {Row{{0, 0}, true}, Row{{2, 2}, true}, Row{{3, 3}, false}, Row{{50, 25}, false},
                         Row{{96, 46}, false}, Row{{97, 47}, true}, Row{{99, 10}, true}, Row{{10, 49}, true}}) {
    EXPECT_EQ(mask.contains(row.point), row.inside) << row.point.x() << "," << row.point.y();
  }
}

TEST(CallWindowShareTest, SharedScreenIsTheLastOneAndIsFoundByItsName) {
  QScreen* last = QGuiApplication::screens().last();
  EXPECT_EQ(YCallMainWindowVideo_v2::screenToShare(), last);
  // A screen without a name must be found by the substitute name as well, so the share can be
  // traced back to its screen.
  const QString name = last->name().isEmpty() ? QString("THE_MISTERIOUS_SCREEN") : last->name();
  EXPECT_EQ(YCallMainWindowVideo_v2::screenNamed(name), last);
  EXPECT_EQ(YCallMainWindowVideo_v2::screenNamed("no such screen"), nullptr);
}

TEST_F(CallWindowKitTest, AcceptedShareShowsTheBorderAndTheMiniWindowAndStopsAgain) {
  outgoingInCall();
  // The camera widget must exist before sharing starts, as its preview is checked during the share
  // and after it.
  window->updateDeviceSetting(devicesWith(1, 1, 1), 0);
  startSharing(true);
  EXPECT_EQ(confirmationText, text(100));
  EXPECT_TRUE(window->sharingScreen());
  EXPECT_TRUE(window->shareSound());
  const QString name = expectedScreenName();
  EXPECT_EQ(window->sharedScreenName(), name);
  EXPECT_TRUE(has("actionLog 1150409"));
  // The event carries the sharing flag, the screen name and the sound flag.
  EXPECT_TRUE(has("share 1 " + name.toStdString() + " 1"));
  QPointer<QFrame> border = window->shareBorder();
  ASSERT_TRUE(border);
  EXPECT_TRUE(border->isVisible());
  EXPECT_EQ(border->geometry(), QGuiApplication::screens().last()->geometry());
  EXPECT_EQ(border->styleSheet(), "border: 3px solid #db342e;");
  // Qt passes mouse input through a window with this flag, so the border does not block clicks on
  // the shared screen.
  EXPECT_TRUE(border->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_FALSE(window->cameraButton()->isEnabled()) << "no camera while sharing";
  EXPECT_EQ(window->shareButton()->toolTipTextId(), 99);
  EXPECT_EQ(window->shareRow()->textId(), 99);
  EXPECT_FALSE(window->localView()->isShowDefaultImage());
  QPointer<YCallMiniMainWindow> mini = window->miniWindow();
  ASSERT_TRUE(mini);
  // The mini window is created with the share but waits hidden, because the call window is still
  // in view.
  EXPECT_FALSE(mini->isVisible());
  ASSERT_TRUE(window->cameraSetting());
  EXPECT_TRUE(window->cameraSetting()->previewView()->isShowDefaultImage()) << "no camera preview while sharing";

  // The focus loss is sent directly, so the test does not depend on another window taking over.
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(window.get(), &out);
  EXPECT_TRUE(mini->isVisible()) << "losing the focus while sharing hands over to the mini window";
  EXPECT_FALSE(window->isVisible());
  mini->expandButton()->click();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(mini->isVisible());

  // No answer is prepared here: stopping must not ask for confirmation, or the modal popup would
  // hold up the test.
  window->shareButton()->pressed();
  EXPECT_FALSE(window->sharingScreen());
  // The name is empty when a share stops, which leaves two spaces in the event.
  EXPECT_EQ(events.events().back(), "share 0  0");
  EXPECT_TRUE(window->sharedScreenName().isEmpty());
  EXPECT_TRUE(window->cameraButton()->isEnabled());
  EXPECT_FALSE(window->cameraSetting()->previewView()->isShowDefaultImage());
  EXPECT_EQ(window->shareButton()->toolTipTextId(), 98);
  EXPECT_EQ(window->shareRow()->textId(), 98);
  EXPECT_TRUE(pumpUntil([&] { return mini.isNull() && border.isNull(); })) << "mini window and border deleted";
}

TEST_F(CallWindowKitTest, RejectedShareReportsNothing) {
  outgoingInCall();
  // Remembered so that only events from the press on are compared. A refused share must leave the
  // action log entry and no "share" event.
  const size_t before = events.events().size();
  answerConfirmation(false, true);
  window->shareButton()->pressed();
  EXPECT_FALSE(window->sharingScreen());
  EXPECT_TRUE(window->shareSound()) << "the box's state is kept, but nothing is shared";
  const Strings all = events.events();
  EXPECT_EQ(Strings(all.begin() + before, all.end()), Strings{"actionLog 1150409"});
  EXPECT_TRUE(window->shareButton()->isChecked()) << "checked on the way in";
  EXPECT_EQ(window->miniWindow(), nullptr);
  EXPECT_EQ(window->shareBorder(), nullptr);
}

TEST_F(CallWindowKitTest, LostSharedScreenStopsTheShareAndTellsTheUser) {
  outgoingInCall();
  startSharing(false);
  ASSERT_TRUE(window->sharingScreen());
  ASSERT_EQ(QGuiApplication::screens().size(), 1) << "the offscreen platform has one screen";
  // The screen is still listed by Qt at this moment, so the window has to go by the argument to
  // see that the shared screen is the one leaving.
  window->_screenRemoved(QGuiApplication::screens().last());  // as while the screen goes away
  EXPECT_FALSE(window->sharingScreen());
  EXPECT_EQ(events.events().back(), "share 0  0");
  EXPECT_TRUE(window->isVisible());
  // The notice is looked up among the top-level widgets by its body text id and must be visible,
  // as other popups may exist.
  YPopup* notice = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<YPopup*>(w); p && p->bodyTextId() == 128 && p->isVisible()) notice = p;
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->form().labelContent->text(), text(128));
  window->_screenRemoved(nullptr);
  EXPECT_FALSE(window->sharingScreen()) << "a second removal while not sharing does nothing";
}

TEST_F(CallWindowKitTest, ScreenStillThereKeepsTheShare) {
  outgoingInCall();
  startSharing(false);
  // A null argument stands for a removal that does not concern the shared screen. That screen can
  // still be found by its name, so the share goes on.
  window->_screenRemoved(nullptr);
  EXPECT_TRUE(window->sharingScreen());
  window->_screenAdded(nullptr);
  EXPECT_TRUE(window->shareBorder()->isVisible());
}

TEST_F(CallWindowKitTest, EndOfCallWhileSharingHidesTheMiniWindowAndTheBorder) {
  outgoingInCall();
  startSharing(false);
  QPointer<YCallMiniMainWindow> mini = window->miniWindow();
  // Puts the mini window up in place of the call window, so the end of the call has something to
  // hide.
  window->_showMiniWindowCall();
  ASSERT_TRUE(mini->isVisible());
  window->keepShowStatus(52, 3000);
  EXPECT_FALSE(mini->isVisible());
  // At the end of the call the border is only hidden, so its pointer is still valid here. The mini
  // window is deleted with hideCall().
  EXPECT_FALSE(window->shareBorder()->isVisible());
  EXPECT_FALSE(window->sharingScreen());
  window->hideCall();
  EXPECT_TRUE(pumpUntil([&] { return mini.isNull(); }));
  EXPECT_TRUE(window->sharedScreenName().isEmpty());
}

// After the end view has cleared the share, losing the screen that was shared opens no share
// confirmation and brings no window back.
TEST_F(CallWindowKitTest, LostScreenAfterTheCallEndedWhileSharingDoesNothing) {
  outgoingInCall();
  startSharing(false);
  window->keepShowStatus(52, 3000);
  ASSERT_FALSE(window->sharingScreen());
  // Hidden by hand, so that the window coming back would be noticed.
  window->hide();
  const size_t before = events.events().size();
  bool confirmationShown = false;
  // A confirmation would be modal and block the test, so the timer notes it and cancels it. It
  // would run inside the _screenRemoved() call, which is why the timer can stop right after that
  // call.
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&confirmationShown] {
    if (auto* popup = qobject_cast<YImagePopup*>(QApplication::activeModalWidget())) {
      confirmationShown = true;
      popup->form().btnCancel->click();
    }
  });
  watch.start();
  window->_screenRemoved(QGuiApplication::screens().last());
  watch.stop();
  EXPECT_FALSE(confirmationShown);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(events.events().size(), before) << "nothing reported";
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* p = qobject_cast<YPopup*>(w)) {
      EXPECT_FALSE(p->bodyTextId() == 128 && p->isVisible());
    }
  }
}

TEST_F(CallWindowKitTest, MiniWindowEndCallEndsTheCall) {
  outgoingInCall();
  startSharing(false);
  window->_showMiniWindowCall();
  window->miniWindow()->endButton()->click();
  // The end request is awaited through the event loop and not expected during the click.
  EXPECT_TRUE(pumpUntil([&] { return has("end"); }));
  EXPECT_TRUE(has("actionLog 1150411"));
}

TEST_F(CallWindowKitTest, MiniWindowShareButtonStopsTheShareAndRestoresTheWindow) {
  outgoingInCall();
  startSharing(false);
  window->_showMiniWindowCall();
  // Makes sure the call window is really hidden, otherwise its visibility after the click would
  // prove nothing.
  ASSERT_FALSE(window->isVisible());
  window->miniWindow()->shareButton()->click();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->sharingScreen());
}

// ---------------------------------------------------------------- end-of-call popups

TEST_F(CallWindowKitTest, NetworkProblemEndShowsTheWarningToast) {
  outgoingInCall();
  window->keepShowStatus(54, 3000);
  // One end status yields two texts: the label shows text 9, while the toast carries text 54, the
  // id that was passed in.
  EXPECT_EQ(window->statusTextId(), 9);
  EXPECT_EQ(window->statusLabel()->text(), text(9));
  ASSERT_TRUE(YToast::current());
  EXPECT_TRUE(YToast::current()->isVisible());
  EXPECT_EQ(YToast::current()->titleText(), text(54));
}

TEST_F(CallWindowKitTest, PartnerEndedAddsACornerCard) {
  ToastCornerManager::Timings quick;
  // A card time of 60000 keeps the card from expiring during the search. The timings belong to a
  // shared manager, so they are set before the card is made.
  quick.cardMs = 60000;
  ToastCornerManager::instance()->setTimings(quick);
  outgoingInCall();
  window->keepShowStatus(106, 3000);
  ToastCorner* card = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<ToastCorner*>(w); c && c->nameLabel()->text() == "Hoa") card = c;
    return card != nullptr;
  }));
  EXPECT_EQ(card->messageLabel()->text(), text(106));
  // Closed here because the fixture's TearDown closes only YPopup widgets and the card is not one.
  card->close();
}

TEST_F(CallWindowKitTest, InterruptedCallNamesThePartnerInAPopupClosedWithTheWindow) {
  // The name is changed after SetUp handed the record over, with no second update. The window
  // shares the record, so it must show the new name.
  partner->name = "<b>Hoa</b>";
  outgoingInCall();
  window->keepShowStatus(56, 3000);
  QPointer<YPopup> popup;
  // This popup is searched among the window's children, unlike the lost-screen notice, which is a
  // top-level widget. Title and body use two ids, 56 and 57.
  for (QWidget* w : window->findChildren<QWidget*>())
    if (auto* p = qobject_cast<YPopup*>(w); p && p->bodyTextId() == 57) popup = p;
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->titleTextId(), 56);
  // The name replaces the %ls in the text and must appear with its tags as typed. Plain text
  // format keeps Qt from turning them into bold type.
  EXPECT_EQ(popup->form().labelContent->text(), text(57).replace("%ls", "<b>Hoa</b>"));
  EXPECT_EQ(popup->form().labelContent->textFormat(), Qt::PlainText) << "the name is never read as markup";
  EXPECT_TRUE(window->afterCallBar());
  window->hideCall();
  // Either outcome is accepted, deleted or just hidden. The null test comes first, so a deleted
  // popup is not asked for its visibility.
  EXPECT_TRUE(pumpUntil([&] { return popup.isNull() || !popup->isVisible(); }));
}

}  // namespace
