/*
 * Runs the video call window's device settings, device warnings, settings tip, screen sharing and
 * switch to the mini window. User requests leave through report(); device records come in through
 * updateDeviceSetting(), which rebuilds the setting widgets used by both the drop-ups and the
 * shared YDeviceSetting2 dialog. Starting a share creates the mini window and, if a screen is
 * found, a border that follows it; stopping the share takes these down. The functions here change
 * cameraSetting_, localView_ and miniWindow_ under frameMutex_, and hold the lock just for the
 * pointer change.
 */
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/1_1/ycallminimainwindow.h"
#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/tip.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/ybuttonwrapper.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/yimagepopup.h"
#include "orlix_call_process/source/ui/control/ypopup.h"
#include "orlix_call_process/source/ui/control/yeffect.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/ycalleewindow.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

namespace rora_call {

// ---------------------------------------------------------------- devices

void YCallMainWindowVideo_v2::btnSettingClick() {
  YCALL_LOG(kLogMain, "vidBtnSettingClick");
  if (!shown_) return;
  // The click only reports the request; the dialog opens when updateDeviceSetting() is called with
  // kind 1.
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(1); });
  sendActionLog(phase_ == 2 ? 1150408 : 1150207);
}

void YCallMainWindowVideo_v2::showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) {
  // Must be set before the report, since updateDeviceSetting() reads it when it sets up the
  // dialog. A null config or one without precall leaves the flag as it was;
  // closeMenuSettingPrecall() clears it.
  if (config && config->precall) precallMenu_ = true;
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(1); });
}

// Kind 2 refills the visible widgets in place. Kinds 0 and 1 replace all widgets, and 1 also opens
// the dialog. Any other kind just stores the record, which onDeviceStateChange() then counts
// devices from.
void YCallMainWindowVideo_v2::updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) {
  device_ = std::move(device);
  if (kind == 2) {
    for (YSettingObject* widget : {static_cast<YSettingObject*>(microSetting_.data()),
                                   static_cast<YSettingObject*>(speakerSetting_.data()),
                                   windowType_ == 3 ? static_cast<YSettingObject*>(cameraSetting_.data()) : nullptr})
      if (widget && widget->isVisible()) widget->fillDeviceMenu();
    return;
  }
  if (kind != 0 && kind != 1) return;
  // Widgets receive device_ in their constructors, so the old set has to go before a new one is
  // built on the new record.
  _resetMenuSetting();
  if (windowType_ == 3) {
    if (!localView()) {
      auto view = makeView(1);
      std::lock_guard<std::mutex> lock(frameMutex_);
      localView_ = view;
    }
    // makeCameraSetting() hands localView() to the widget, so the view is created and stored
    // first. Both objects are built before the lock is taken.
    YCameraSetting* camera = makeCameraSetting();
    std::lock_guard<std::mutex> lock(frameMutex_);
    cameraSetting_ = camera;
  }
  microSetting_ = new YMicroSetting(this, device_);
  speakerSetting_ = new YSpeakerSetting(this, device_);
  for (YSettingObject* widget : {static_cast<YSettingObject*>(cameraSetting_.data()), static_cast<YSettingObject*>(microSetting_.data()),
                                 static_cast<YSettingObject*>(speakerSetting_.data())})
    if (widget) connect(widget, &YSettingObject::saveNewSetting, this, &YCallMainWindowVideo_v2::_updateSettingInfo);
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  // With kind 0 the new widgets stay ready for the drop-ups and no dialog is shown.
  if (kind == 0) {
    dialog->hide();
    return;
  }
  if (!isVisible()) QApplication::setWindowIcon(windowIcon());
  dialog->showSettings(cameraSetting_, microSetting_, speakerSetting_, precallMenu_, windowType_ == 3,
                       precallMenu_ ? nullptr : this);
  // The dialog instance is reused, so its connections are registered with it for disconnectAll()
  // in _resetMenuSetting() to drop. Left in place, they would pile up and one save would be
  // reported several times.
  if (precallMenu_)
    dialog->addConnection(
        connect(dialog, &QDialog::finished, this, &YCallMainWindowVideo_v2::closeMenuSettingPrecall));
  dialog->addConnection(
      connect(dialog, &YDeviceSetting2::saveNewSetting, this, &YCallMainWindowVideo_v2::_updateSettingInfo));
  dialog->addConnection(
      connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, dialog, &YDeviceSetting2::updateLanguage));
  // The zero timeout delays show() until control returns to the event loop, after
  // updateAcceptButton() below has run. The QPointer covers a dialog destroyed in between.
  QPointer<YDeviceSetting2> shown(dialog);
  QTimer::singleShot(0, dialog, [shown] {
    if (!shown) return;
    shown->show();
    shown->raise();
    bringWindowToFront(shown);
  });
  dialog->updateAcceptButton();
}

YCameraSetting* YCallMainWindowVideo_v2::makeCameraSetting() {
  auto local = localView();
  // During a share the widget gets the default image even if the local view does not show it,
  // which matches what startShare() sets on an existing widget.
  const bool defaultImage = (local && local->isShowDefaultImage()) || sharingScreen_;
  return new YCameraSetting(renderCallback_, local, defaultImage, 0, this, device_);
}

// Drops the three setting widgets and detaches the dialog from this window. It may run inside the
// dialog's finished signal, through closeMenuSettingPrecall(), and is harmless when no widgets
// exist.
void YCallMainWindowVideo_v2::_resetMenuSetting() {
  YSettingObject* camera = nullptr;
  {
    // The pointer is taken out under the lock and the widget closed after it is released, so
    // close() does not run with frameMutex_ held.
    std::lock_guard<std::mutex> lock(frameMutex_);
    camera = cameraSetting_.data();
    cameraSetting_ = nullptr;
  }
  for (YSettingObject* widget : {camera, static_cast<YSettingObject*>(microSetting_.data()),
                                 static_cast<YSettingObject*>(speakerSetting_.data())}) {
    if (!widget) continue;
    widget->close();
    widget->deleteLater();
  }
  microSetting_ = nullptr;
  speakerSetting_ = nullptr;
  // The flag describes the old pair of widgets; clearing it makes micDropUpClick() attach the next
  // speaker widget to the next microphone widget.
  speakerHosted_ = false;
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  // Hiding a QDialog does not emit finished, so a reset does not lead back into
  // closeMenuSettingPrecall().
  dialog->hide();
  dialog->disconnectAll();
}

void YCallMainWindowVideo_v2::_updateSettingInfo(YCallDevice::Ptr device, int kind) {
  report([device, kind](YUiEventCallback* c) { c->UiUpdateDeviceEvent(device, kind); });
}

void YCallMainWindowVideo_v2::closeMenuSettingPrecall(int result) {
  precallMenu_ = false;
  _resetMenuSetting();
  // QDialog::finished delivers 1 for Accepted; any other result, such as 0 for Rejected, is
  // reported as not accepted.
  const bool accepted = result == 1;
  report([accepted](YUiEventCallback* c) { c->UiClosePrecallSettingEvent(accepted); });
}

// This and the next three updates do nothing until updateDeviceSetting() has built the widgets
// with kind 0 or 1.
void YCallMainWindowVideo_v2::updateRecordDevicePower() {
  if (microSetting_) microSetting_->updateRecordDevicePower();
}

void YCallMainWindowVideo_v2::updatePlayoutDevicePower() {
  if (speakerSetting_) speakerSetting_->updatePlayoutDevicePower();
}

void YCallMainWindowVideo_v2::updateRecordDeviceVolume() {
  if (microSetting_) microSetting_->updateRecordDeviceVolume();
}

void YCallMainWindowVideo_v2::updatePlayoutDeviceVolume() {
  if (speakerSetting_) speakerSetting_->updatePlayoutDeviceVolume();
}

void YCallMainWindowVideo_v2::showDropUpSetting(YSettingObject* widget, YButton* anchor, int mode) {
  // The drop-up reports 0, while the requests for the full settings report 1.
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(0); });
  widget->showFloating(anchor, mode);
  widget->fadeIn();
  // "Refresh it" is entering menu mode: the drop-up shows the menu's device list, and entering it
  // refills that list from the device record.
  widget->initMenuMode();
  widget->setAnchorButton(anchor);
  // A fade-out drops the widget's connections; each opening makes them again.
  connect(widget, &YSettingObject::saveNewSetting, this, &YCallMainWindowVideo_v2::_updateSettingInfo,
          Qt::UniqueConnection);
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, widget, &YSettingObject::updateLanguage,
          Qt::UniqueConnection);
}

// Returns true only if this call opened the widget, so callers log and do their extra setup once
// per opening.
bool YCallMainWindowVideo_v2::openDropUp(YButton* dropUp, YSettingObject* widget, int mode) {
  if (!shown_ || !dropUp) return false;
  if (menu_ && menu_->isVisible()) menu_->hide();
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  // Checked means closed here: a checked button fades out an open widget, and the branches below
  // that find the dialog open or no widget set the button back to checked.
  if (dropUp->isChecked()) {
    if (widget && widget->isVisible()) widget->fadeOut();
    return false;
  }
  // A drop-up does not open beside the settings dialog; the dialog is brought forward instead.
  if (!dialog->isHidden()) {
    dropUp->setChecked(true);
    dialog->show();
    dialog->raise();
    return false;
  }
  if (!widget || widget->isVisible()) {
    if (!widget) dropUp->setChecked(true);
    return false;
  }
  showDropUpSetting(widget, dropUp, mode);
  return true;
}

void YCallMainWindowVideo_v2::cameraDropUpClick() {
  if (!openDropUp(cameraDropUp_, cameraSetting_, 0)) return;
  sendActionLog(phase_ == 2 ? 1150402 : 1150204);
}

void YCallMainWindowVideo_v2::micDropUpClick() {
  if (!openDropUp(micDropUp_, microSetting_, 2)) return;
  if (speakerSetting_) {
    // The speaker's list, with its "Open setting" row, sits under the microphone's in the popup.
    if (!speakerHosted_) {
      // Attaching is done once per pair of widgets, whereas initMenuMode() below runs at each
      // opening to refill the list.
      speakerSetting_->attachTo(microSetting_);
      speakerHosted_ = true;
    }
    speakerSetting_->initMenuMode();
    connect(speakerSetting_, &YSpeakerSetting::settingOptionClicked, this,
            &YCallMainWindowVideo_v2::speakerOptionClicked, Qt::UniqueConnection);
  }
  sendActionLog(phase_ == 2 ? 1150404 : 1150203);
}

void YCallMainWindowVideo_v2::speakerOptionClicked() {
  if (!shown_) return;
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(1); });
  if (phase_ == 2) sendActionLog(1150405);
}

// Turns a device state code into banner messages, missing-device entries and refreshed lists.
// Messages that depend on device counts use the stored record, so the record should be updated
// before the code arrives.
void YCallMainWindowVideo_v2::onDeviceStateChange(int code) {
  callee_->checkMissingDevice(code);
  // Popup and banner are created here on first need, so the cases below can use them without null
  // checks. The popup starts hidden.
  if (!missingDevicePopup_) {
    missingDevicePopup_ = std::make_shared<YMissingDevicePopup>(eventCallback_, this);
    missingDevicePopup_->hide();
  }
  ensureBanner();
  // The lists hold every device present; a default entry alone (the chat client's record before the
  // inventory has rebuilt it from the engine) is no device.
  const int mics = device_ ? static_cast<int>(device_->otherMics.size()) : 0;
  const int speakers = device_ ? static_cast<int>(device_->otherSpeakers.size()) : 0;
  const int cameras = device_ ? static_cast<int>(device_->otherCameras.size()) : 0;
  // Shows the message only if the record has the flag set and at least one device is listed. With
  // a count of 0 it is removed, leaving that situation to the messages for an empty list.
  auto unusable = [this](int textId, bool flagged, int count, YSettingObject* widget) {
    if (device_ && flagged && count > 0) {
      banner_->addMessage(textId, 1);
    } else {
      banner_->removeMessage(textId, 1);
    }
    if (widget) widget->checkMissingState();
  };
  auto refill = [](YSettingObject* widget) {
    if (widget && widget->isVisible()) widget->fillDeviceMenu();
  };
  switch (code) {
    // Code 3 falls into code 4. With one microphone listed, code 3 removes message 153, the zero
    // check fails and the list is refilled; with two, the banner is untouched. Code 4 with none
    // adds 153. Codes 7 and 8 do the same for speakers.
    case 3:
      if (device_ && mics == 1) banner_->removeMessage(153, 1);
      [[fallthrough]];
    case 4:
      if (device_ && mics == 0) banner_->addMessage(153, 1);
      refill(microSetting_);
      break;
    case 7:
      if (device_ && speakers == 1) banner_->removeMessage(154, 1);
      [[fallthrough]];
    case 8:
      if (device_ && speakers == 0) banner_->addMessage(154, 1);
      refill(speakerSetting_);
      break;
    // Message 155 is removed whatever the count, then the check under code 12 adds it again if no
    // camera is listed. The camera button is updated after each change.
    case 11:
      if (device_) {
        banner_->removeMessage(155, 1);
        updateCameraButton();
      }
      [[fallthrough]];
    case 12:
      if (device_ && cameras == 0) {
        banner_->addMessage(155, 1);
        updateCameraButton();
      }
      refill(cameraSetting_);
      [[fallthrough]];
    // Codes 11 and 12 end here too. Message 155 is added with 1 by code 12 and with 0 by code 25,
    // and each is removed with the number it was added with.
    case 24:
      missingDevicePopup_->removeMissing(152, false);
      banner_->removeMessage(155, 0);
      break;
    case 16:
      unusable(156, device_ && device_->micUnusable, mics, microSetting_);
      break;
    case 17:
      unusable(158, device_ && device_->cameraUnusable, cameras, cameraSetting_);
      break;
    case 18:
      unusable(157, device_ && device_->speakerUnusable, speakers, speakerSetting_);
      break;
    case 19:
      if (device_ && device_->micTooQuiet && mics > 0) {
        banner_->addMessage(159, 0);
      } else {
        banner_->removeMessage(159, 0);
      }
      break;
    // Codes 20 to 23 change popup and banner together without looking at the device counts.
    case 20:
      missingDevicePopup_->removeMissing(150, true);
      banner_->removeMessage(153, 1);
      break;
    case 21:
      missingDevicePopup_->addMissing(150, true);
      banner_->addMessage(153, 1);
      break;
    case 22:
      missingDevicePopup_->removeMissing(151, true);
      banner_->removeMessage(154, 1);
      break;
    case 23:
      missingDevicePopup_->addMissing(151, true);
      banner_->addMessage(154, 1);
      break;
    case 25:
      missingDevicePopup_->addMissing(152, false);
      banner_->addMessage(155, 0);
      break;
    default:
      break;
  }
  // The cases may have added the first message or removed the last, so the space kept for the
  // banner is worked out again.
  updateBannerMargins();
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  if (!dialog->isHidden()) dialog->updateAcceptButton();
}

void YCallMainWindowVideo_v2::updateBannerMargins() {
  if (!banner_) return;
  const int top = banner_->hasMessages() ? 40 : 0;
  // In split view the local view keeps its margins; the header follows the banner either way.
  if (localArea_ && !splitView_) localArea_->setContentsMargins(0, top, 0, 0);
  if (header_) header_->move(0, top);
  placeDebugButton();
}

// ---------------------------------------------------------------- settings tip

void YCallMainWindowVideo_v2::showDeviceChangedTip() {
  // With the settings dialog already open there is nothing to point the user to.
  if (!YDeviceSetting2::instance()->isHidden()) return;
  if (tip_ && tipTimer_) {
    // A further change while the tip is up restarts its 10 seconds instead of stacking a second
    // tip.
    tipTimer_->start(10000);
    return;
  }
  if (!settingButton_) return;
  const QPoint at = settingButton_->mapToGlobal(QPoint(3, 0));
  tip_ = new Tip(this, 114, at, QColor(78, 200, 237, 240), 1);
  tipTimer_ = std::make_shared<QTimer>();
  tipTimer_->setSingleShot(true);
  connect(tipTimer_.get(), &QTimer::timeout, this, &YCallMainWindowVideo_v2::_hideSettingTip);
  // The button outlives each tip, so the unique flag stops repeated tips from adding connections.
  // The tip is a new object each time and needs no such flag.
  connect(settingButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::_hideSettingTip,
          Qt::UniqueConnection);
  connect(tip_, &Tip::onExitClicked, this, &YCallMainWindowVideo_v2::_hideSettingTip);
  connect(tip_, &Tip::onTipClicked, this, &YCallMainWindowVideo_v2::_hideSettingTipAndOpenDevcSetting);
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, tip_, &Tip::updateLanguage);
  tip_->show();
  tipTimer_->start(10000);
}

// Reached from the timer, the settings button and the tip itself, so it must cope with a tip that
// is already gone. deleteLater() keeps the tip alive until its own click signal has returned.
void YCallMainWindowVideo_v2::_hideSettingTip() {
  if (tipTimer_) {
    tipTimer_->stop();
    tipTimer_.reset();
  }
  if (tip_) {
    tip_->close();
    tip_->deleteLater();
    tip_ = nullptr;
  }
}

void YCallMainWindowVideo_v2::_hideSettingTipAndOpenDevcSetting() {
  _hideSettingTip();
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(1); });
}

void YCallMainWindowVideo_v2::_updateSettingTip() {
  if (tip_ && tip_->isVisible() && settingButton_) tip_->moveWind(settingButton_->mapTo(this, QPoint(10, 0)));
}

// ---------------------------------------------------------------- screen sharing

namespace {
// Used for a screen that reports an empty name, so that an empty sharedScreenName_ can mean that
// no screen is being followed.
const char* const kUnnamedScreen = "THE_MISTERIOUS_SCREEN";
}  // namespace

QScreen* YCallMainWindowVideo_v2::screenToShare() {
  // The last screen in Qt's list is chosen: with two screens, the second. Null means there is
  // none.
  const QList<QScreen*> screens = QGuiApplication::screens();
  return screens.isEmpty() ? nullptr : screens.last();
}

// Returns the first match, so of several unnamed screens the first listed is used. Null means the
// screen is not connected now.
QScreen* YCallMainWindowVideo_v2::screenNamed(const QString& name) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() == name || (screen->name().isEmpty() && name == kUnnamedScreen)) return screen;
  }
  return nullptr;
}

// Leaves a ring 3 pixels wide, matching the border's style sheet. For 1920x1080, the inner
// 1914x1074 rectangle starting at (3, 3) is cut out, so the border window does not cover the
// screen's content.
QRegion YCallMainWindowVideo_v2::borderMask(QSize size) {
  const QRect full(QPoint(0, 0), size);
  return QRegion(full).subtracted(QRegion(full.adjusted(3, 3, -3, -3)));
}

void YCallMainWindowVideo_v2::setShareTexts(int textId) {
  if (shareButton_) shareButton_->setToolTipTextId(textId, false);
  if (shareRow_) shareRow_->setChecked(textId);
}

void YCallMainWindowVideo_v2::vidBtnShareScreenClick() {
  YCALL_LOG(kLogMain, "vidBtnShareScreenClick");
  if (!shown_) return;
  if (sharingScreen_) {
    stopShare();
  } else {
    startShare();
  }
  refreshMicIndicators();
}

int YCallMainWindowVideo_v2::confirmShare() {
  // Cleared for each popup, so a choice made for an earlier share does not carry over.
  shareSound_ = false;
  // exec() runs a nested event loop in which the popup, a child of this window, could be
  // destroyed; the QPointer then turns null and the delete does nothing.
  QPointer<YImagePopup> popup = new YImagePopup(100, 200, this);
  connect(popup, &YImagePopup::checkBoxChanged, this, [this](int state) { shareSound_ = state != 0; });
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, popup, &YImagePopup::updateLanguage);
  const int result = popup->exec();
  delete popup.data();
  return result;
}

void YCallMainWindowVideo_v2::startShare() {
  if (phase_ == 2) sendActionLog(1150409);
  // Checked is the state without a share. Cancelling the popup leaves it so, and it is unchecked
  // once the share is confirmed.
  if (shareButton_) shareButton_->setChecked(true);
  // shown_ is tested again because the call window's state can change while the popup's event loop
  // runs.
  if (confirmShare() != 1 || !shown_) return;
  if (collapseButton_ && collapseButton_->isChecked() && !splitView_) {
    // setChecked() does not emit clicked, so the handler that brings the local view back is called
    // directly.
    collapseButton_->setChecked(false);
    vidBtnHideLocalClick();
  }
  if (shareButton_) shareButton_->setChecked(false);
  setShareTexts(99);
  auto mini = new YCallMiniMainWindow(renderCallback_, partnerView(), renderType_, partnerUser_, this);
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, mini, &YCallMiniMainWindow::updateLanguage);
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    // The mini window is only created here; _showMiniWindowCall() shows it. It exists until
    // stopShare().
    miniWindow_ = mini;
  }
  setFocus(Qt::OtherFocusReason);
  setFocusPolicy(Qt::StrongFocus);
  sharingScreen_ = true;
  updateCameraButton();
  if (auto local = localView()) {
    local->setShowDefaultImage(false);
    // Mirroring is off while sharing; stopShare() turns it on again.
    local->setAutoResize(true);
    local->setMirrored(false);
  }
  if (cameraSetting_) cameraSetting_->setShowDefaultImage(true);
  if (!border_) {
    // Without a parent the border is its own top-level window and stays visible when the call
    // window hides, but dropShareBorder() has to delete it. Its flags let input pass through and
    // keep it from taking focus.
    border_ = new QFrame(nullptr);
    border_->setFrameStyle(QFrame::Box | QFrame::Plain);
    border_->setStyleSheet("border: 3px solid #db342e;");
    border_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
  }
  QScreen* screen = screenToShare();
  sharedScreenName_ = screen ? (screen->name().isEmpty() ? QString(kUnnamedScreen) : screen->name()) : QString();
  // With no screen found, border and screen signals are skipped, yet the share is still reported,
  // with an empty name.
  if (!sharedScreenName_.isEmpty()) {
    _changeGeometryScreenBorder();
    // The application object outlives the share, so the connections are kept in a list for
    // dropScreenConnections() to undo.
    screenConnections_.push_back(
        connect(qApp, &QGuiApplication::screenRemoved, this, &YCallMainWindowVideo_v2::_screenRemoved));
    screenConnections_.push_back(
        connect(qApp, &QGuiApplication::screenAdded, this, &YCallMainWindowVideo_v2::_screenAdded));
    connectSharedScreen(screen);
    border_->show();
  }
  const std::string name = sharedScreenName_.toStdString();
  const bool sound = shareSound_;
  report([name, sound](YUiEventCallback* c) { c->UiShareScreenEvent(true, name, sound); });
}

// Called again from _screenAdded(), because a reconnected screen is a new QScreen object without
// the earlier connection.
void YCallMainWindowVideo_v2::connectSharedScreen(QScreen* screen) {
  if (!screen) return;
  screenConnections_.push_back(connect(screen, &QScreen::availableGeometryChanged, this,
                                       &YCallMainWindowVideo_v2::_changeGeometryScreenBorder));
}

void YCallMainWindowVideo_v2::dropShareBorder() {
  if (border_) {
    border_->close();
    border_->deleteLater();
    border_ = nullptr;
  }
  if (!sharedScreenName_.isEmpty()) {
    dropScreenConnections();
    // An empty name makes the geometry, removal and addition handlers return early.
    sharedScreenName_.clear();
  }
}

void YCallMainWindowVideo_v2::dropScreenConnections() {
  for (const auto& connection : screenConnections_) disconnect(connection);
  screenConnections_.clear();
}

void YCallMainWindowVideo_v2::stopShare() {
  if (border_) border_->hide();
  report([](YUiEventCallback* c) { c->UiShareScreenEvent(false, std::string(), false); });
  if (auto local = localView()) {
    local->setAutoResize(true);
    local->setMirrored(true);
  }
  if (cameraSetting_) cameraSetting_->setShowDefaultImage(false);
  setShareTexts(98);
  YCallMiniMainWindow* mini = nullptr;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    mini = miniWindow_;
    miniWindow_ = nullptr;
  }
  // Closing happens outside the lock. deleteLater() is needed because the mini window's own share
  // button can lead here, and its click signal is still running.
  if (mini) {
    mini->close();
    mini->deleteLater();
  }
  dropShareBorder();
  sharingScreen_ = false;
  updateCameraButton();
}

void YCallMainWindowVideo_v2::_changeGeometryScreenBorder() {
  if (!border_ || sharedScreenName_.isEmpty()) return;
  // If the screen is not connected, the border keeps its last geometry, but the two views are
  // still laid out.
  if (QScreen* screen = screenNamed(sharedScreenName_)) {
    border_->setGeometry(screen->geometry());
    border_->setMask(borderMask(screen->geometry().size()));
  }
  layoutLocalView();
  layoutPartnerView();
}

void YCallMainWindowVideo_v2::restoreWindow() {
  if (isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
  } else {
    // Covers a window hidden by _showMiniWindowCall(), for example.
    show();
  }
}

// Ends the share when the shared screen goes away, unless another connected screen has the same
// name.
void YCallMainWindowVideo_v2::_screenRemoved(QScreen* removed) {
  // The end view clears the share but keeps the border until the reset: nothing is shared then.
  if (!border_ || sharedScreenName_.isEmpty() || !sharingScreen_) return;
  // The removed screen is still listed while this signal runs.
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == removed) continue;
    if (screen->name() == sharedScreenName_ || (screen->name().isEmpty() && sharedScreenName_ == kUnnamedScreen))
      return;
  }
  // As a click of the button: a disabled button stops nothing.
  if (shareButton_) {
    shareButton_->click();
  } else {
    vidBtnShareScreenClick();
  }
  // A disabled button leaves the share running, in which case no notice is shown.
  if (sharingScreen_) return;
  restoreWindow();
  showScreenLostNotice();
}

void YCallMainWindowVideo_v2::showScreenLostNotice() {
  YPopup* popup = makeSingleButtonPopup(110, 128, 111, nullptr);
  if (!popup) return;
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, popup, &YPopup::updateLanguage);
  connect(this, &YCallMainWindowVideo_v2::closeWindowSignal, popup, &QWidget::close);
}

// Brings the border back if the shared screen returns while its name is still held, as after a
// removal that did not stop the share.
void YCallMainWindowVideo_v2::_screenAdded(QScreen*) {
  if (!border_ || sharedScreenName_.isEmpty()) return;
  QScreen* screen = screenNamed(sharedScreenName_);
  if (!screen) return;
  _changeGeometryScreenBorder();
  connectSharedScreen(screen);
  border_->show();
}

void YCallMainWindowVideo_v2::_showMiniWindowCall() {
  if (!shown_ || !miniWindow_) return;
  hide();
  QPixmap avatar = partnerAvatar_;
  auto partner = partnerView();
  // Read before showMiniWindow(), which builds the buttons on first use. The signals are then
  // connected once per mini window; otherwise one click would run its handler several times.
  const bool firstShow = !miniWindow_->isBuilt();
  miniWindow_->showMiniWindow(qualityLevel_, &avatar, partner && !partner->isShowDefaultImage());
  if (firstShow) {
    connect(miniWindow_->endButton(), &QAbstractButton::clicked, this,
            &YCallMainWindowVideo_v2::_miniWindowEndcallClicked);
    connect(miniWindow_->shareButton(), &QAbstractButton::clicked, this,
            &YCallMainWindowVideo_v2::_miniWindowShareScreenClicked);
    connect(miniWindow_->expandButton(), &QAbstractButton::clicked, this,
            &YCallMainWindowVideo_v2::_miniWindowMaximizeClicked);
    connect(miniWindow_, &YCallMiniMainWindow::maximizeEvent, this,
            &YCallMainWindowVideo_v2::_miniWindowMaximizeClicked);
  }
}

void YCallMainWindowVideo_v2::_miniWindowEndcallClicked() {
  if (!shown_) return;
  if (miniWindow_) miniWindow_->close();
  // Goes through the real button, so a disabled one ends nothing.
  if (endCallButton_) endCallButton_->click();
}

void YCallMainWindowVideo_v2::_miniWindowShareScreenClicked() {
  if (!shown_) return;
  restoreWindow();
  if (miniWindow_) miniWindow_->hide();
  // The mini window exists only during a share, so this toggle stops it. The main window is
  // restored first, since stopping deletes the mini window.
  vidBtnShareScreenClick();
}

void YCallMainWindowVideo_v2::_miniWindowMaximizeClicked() {
  if (!shown_) return;
  _showNomalWindowCall();
}

void YCallMainWindowVideo_v2::_showNomalWindowCall() {
  // The main window comes back before the mini window hides, so the call does not vanish from the
  // screen in between.
  restoreWindow();
  if (miniWindow_) miniWindow_->hide();
}

void YCallMainWindowVideo_v2::_platformHideCall() {
  sounds()->stop();
  hide();
}

// Undoes the hiding done by _platformHideCall(), but does not restart the sounds stopped there.
void YCallMainWindowVideo_v2::_platformShowCall() {
  showNormal();
  activateWindow();
  bringWindowToFront(this);
}

}  // namespace rora_call
