// The device setting popup and the camera and microphone quick menus of the window: created on
// first use, fed this user's camera frames and the engine's device updates.
#include <mutex>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/device/ydevicesettingpopup.h"
#include "kestro_process/source/ui/control/device/ymenusetting.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/main/ybottombar.h"

namespace kestro_native {

// Keeps the popup and both quick menus on one meeting record, which deviceRecord refreshes from
// the engine's record in currentDevice_. Engine updates go to whichever of these widgets exist,
// while camera frames and repaints go to the two with a preview, the popup and the camera menu.
// The pointers to those two are written under frameLock_. The popup is dropped each time it
// closes; the menus stay until resetDeviceWidgets, after which the next opening builds new ones.
void KestroWindow::connectDeviceSignals() {
  if (bottomBar_) {
    connect(bottomBar_, &YBottombar::actionShowMenuCamera, this, &KestroWindow::showSettingCam);
    connect(bottomBar_, &YBottombar::actionShowMenuMic, this, &KestroWindow::showSettingMic);
  }
}

std::shared_ptr<YCallDevice> KestroWindow::deviceRecord() {
  // The engine's record is the call process's type; the widgets work on a meeting record that
  // follows it and report their choices through the event callback.
  if (!deviceRecord_) deviceRecord_ = std::make_shared<YCallDevice>();
  // Assigning through the base reference copies only the engine's part and leaves the fields the
  // meeting record adds. The object stays the same, so a holder of the pointer sees the new
  // values. Without an engine record the last values remain.
  if (currentDevice_) static_cast<rora_call::YCallDevice&>(*deviceRecord_) = *currentDevice_;
  return deviceRecord_;
}

void KestroWindow::showDeviceSettingPopup() {
  // A popup that is still open is only brought up again, without a second OnUiShowSetting.
  if (deviceSettingPopup_) {
    deviceSettingPopup_->showModal();
    return;
  }
  if (events_) events_->OnUiShowSetting(0);
  // The popup takes its view and display mode from the tile of participant 2, so it cannot be
  // built without that tile.
  auto tile = participant(2);
  if (!tile) return;
  // A tile without a user counts as camera off.
  const bool cameraOff = !tile->user() || !tile->user()->videoOn;
  auto* popup = new YDeviceSettingPopup(deviceRecord(), tile->mainView(), cameraOff, tile->displayMode(),
                                        renderCallback_, events_, this);
  {
    // The popup is built before the lock is taken, so the lock covers just the moment the pointer
    // becomes visible to others.
    std::lock_guard<std::mutex> lock(frameLock_);
    deviceSettingPopup_ = popup;
  }
  connect(popup, &YDeviceSettingPopup::actionClosePopup, this, [this, popup] {
    popup->deleteLater();
    std::lock_guard<std::mutex> lock(frameLock_);
    // The comparison keeps the late close of an old popup from clearing the pointer to a newer
    // one.
    if (deviceSettingPopup_ == popup) deviceSettingPopup_ = nullptr;
  });
  popup->showModal();
}

void KestroWindow::showSettingMic() {
  if (events_) events_->OnUiShowSetting(0);
  if (!micMenu_) {
    // The menu is created only once participant 2 exists; until then the request ends here.
    if (!participant(2)) return;
    micMenu_ = new YMenuMic(events_, deviceRecord(), this);
    auto resetArrows = [this] {
      if (bottomBar_) bottomBar_->resetMenuArrows();
    };
    connect(micMenu_, &YSettingWidget::closePopup, this, resetArrows);
    connect(micMenu_, &QMenu::aboutToHide, this, resetArrows);
  }
  micMenu_->showAtAnchor();
}

void KestroWindow::showSettingCam() {
  if (!cameraMenu_) {
    auto tile = participant(2);
    if (!tile) return;
    auto* menu = new YMenuCam(renderCallback_, tile->mainView(), deviceRecord(), events_, this);
    // Set before the menu is published below, so whoever finds the pointer finds a menu with its
    // camera state in place. Later changes come through setPreviewCameraOn.
    menu->setCameraOff(!tile->user() || !tile->user()->videoOn);
    {
      std::lock_guard<std::mutex> lock(frameLock_);
      cameraMenu_ = menu;
    }
    auto resetArrows = [this] {
      if (bottomBar_) bottomBar_->resetMenuArrows();
    };
    connect(menu, &YSettingWidget::closePopup, this, resetArrows);
    connect(menu, &QMenu::aboutToHide, this, resetArrows);
  }
  if (events_) events_->OnUiShowSetting(0);
  cameraMenu_->showAtAnchor();
}

// The engine changes the level and the volume in its record; only those follow here, so a choice
// the popup has not saved yet stays.
void KestroWindow::updateRecordDevicePower() {
  // Copies the single field instead of calling deviceRecord(), which would overwrite the whole
  // engine part, unsaved choices included.
  if (deviceRecord_ && currentDevice_) deviceRecord_->micLevel = currentDevice_->micLevel;
  if (deviceSettingPopup_) deviceSettingPopup_->updateRecordDevicePower();
}

void KestroWindow::updatePlayoutDeviceVolume() {
  if (deviceRecord_ && currentDevice_) deviceRecord_->speakerVolume = currentDevice_->speakerVolume;
  if (deviceSettingPopup_) deviceSettingPopup_->updatePlayoutDeviceVolume();
}

void KestroWindow::updateCurrentDevice(std::shared_ptr<rora_call::YCallDevice> device, int kind) {
  (void)kind;
  currentDevice_ = std::move(device);
  // With no widget to feed, the meeting record may lag behind; deviceRecord() brings it up to date
  // when one is next created.
  if (!deviceSettingPopup_ && !cameraMenu_ && !micMenu_) return;
  auto record = deviceRecord();
  if (deviceSettingPopup_) deviceSettingPopup_->updateCurrentDevice(record);
  if (cameraMenu_) cameraMenu_->setCurrentDevice(record);
  if (micMenu_) micMenu_->setCurrentDevice(record);
}

void KestroWindow::updateDeviceList(int kind) {
  if (deviceSettingPopup_) deviceSettingPopup_->updateDeviceList(kind);
  if (micMenu_) micMenu_->onDeviceListChanged(kind);
  if (cameraMenu_) cameraMenu_->onDeviceListChanged(kind);
}

void KestroWindow::setPreviewCameraOn(bool on) {
  // The two widgets take opposite senses: the popup is told that the camera is on, the menu that
  // it is off.
  if (deviceSettingPopup_) deviceSettingPopup_->setCameraOn(on);
  if (cameraMenu_) cameraMenu_->setCameraOff(!on);
}

void KestroWindow::renderPreviewFrame(const webrtc::VideoFrame& frame) {
  if (deviceSettingPopup_) deviceSettingPopup_->renderPreviewFrame(frame);
  if (cameraMenu_) cameraMenu_->renderPreviewFrame(frame);
}

void KestroWindow::repaintPreviews() {
  if (deviceSettingPopup_) deviceSettingPopup_->repaintPreview();
  if (cameraMenu_) cameraMenu_->repaintPreview();
}

// The pointers are taken out under the lock and the widgets are shut down after it is released.
// Cancelling the popup may run its close handler, which takes frameLock_ itself, and a std::mutex
// must not be locked twice by one thread.
void KestroWindow::resetDeviceWidgets() {
  YDeviceSettingPopup* popup = nullptr;
  YMenuCam* camera = nullptr;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    popup = deviceSettingPopup_;
    camera = cameraMenu_;
    deviceSettingPopup_ = nullptr;
    cameraMenu_ = nullptr;
  }
  if (popup) {
    popup->onCancel();
    popup->deleteLater();
  }
  if (camera) camera->deleteLater();
  // The microphone menu gets no camera frames, so it is cleared without the lock.
  if (micMenu_) micMenu_->deleteLater();
  micMenu_ = nullptr;
}

}  // namespace kestro_native
