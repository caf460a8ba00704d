/*
 * Puts three device sections into a scroll area and decides when their edits are reported to the
 * event callback. The sections work on the same record as the dialog, so the constructor copies
 * the starting choices once they are built. Save compares the record with those copies to decide
 * what to report; Cancel writes the copies back first and reports afterwards. Both hide the dialog
 * and emit actionClosePopup. Frames, microphone power, volume and device list updates from outside
 * are passed on to the section concerned.
 */
#include "kestro_process/source/ui/control/device/ydevicesettingpopup.h"

#include <QEvent>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/control/device/ycamerasetting.h"
#include "kestro_process/source/ui/control/device/ymicrosetting.h"
#include "kestro_process/source/ui/control/device/yspeakersetting.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

namespace kestro_native {

namespace {
constexpr int kHeading = 74;
constexpr int kCancel = 79;
constexpr int kSave = 116;

// A null on either side gives false, even when both are null. Callers check the snapshot first, so
// a default device that has since become null counts as changed.
bool sameAudio(const std::shared_ptr<YAudioDevice>& a, const std::shared_ptr<YAudioDevice>& b) {
  return a && b && a->id == b->id && a->name == b->name && a->guid == b->guid;
}
// The name is compared as well, because an id alone does not tell two cameras apart.
bool sameVideo(const std::shared_ptr<YVideoDevice>& a, const std::shared_ptr<YVideoDevice>& b) {
  return a && b && a->id == b->id && a->name == b->name;
}

QFrame* separator() {
  auto* line = new QFrame();
  line->setFixedHeight(1);
  line->setStyleSheet("QFrame {background-color: #f3f5f7;}");
  return line;
}
}  // namespace

YDeviceSettingPopup::YDeviceSettingPopup(YCallDevicePtr record, std::shared_ptr<RenderWidgetWrapper> localTile,
                                         bool cameraOff, int tileValue, RenderWidgetCallback* render,
                                         YUiEventCallback* events, QWidget* parent)
    : YModal(parent), device(std::move(record)), renderCallback(render), eventCallback(events) {
  auto* body = new QWidget();
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setSpacing(0);
  bodyLayout->setContentsMargins(20, 20, 10, 0);
  bodyLayout->setAlignment(Qt::AlignTop);
  auto* content = new QWidget();
  content->setStyleSheet("QWidget {background-color : transparent; border: none;}");
  auto* column = new QVBoxLayout(content);
  column->setSpacing(0);
  // Keeps 30 pixels free on the right, so the 8 pixel overlay bar does not cover the sections.
  column->setContentsMargins(0, 0, 30, 0);
  column->setAlignment(Qt::AlignTop);
  scroll = new QScrollArea(body);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Turning the native bar off only hides it. It still holds the scroll range and position, and
  // the overlay bar is built on it.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet("QScrollArea {background-color : transparent; border: none;}");
  scroll->setFixedHeight(400);
  // eventFilter can be called from here on, before overlayBar exists, which is why it tests that
  // pointer.
  scroll->installEventFilter(this);
  scroll->setWidget(content);
  bodyLayout->addWidget(scroll, 1);
  overlayBar = new VerticalScrollbar(scroll, scroll->verticalScrollBar());
  overlayBar->setMinimumHandle(40);
  overlayBar->setRightMargin(0);
  overlayBar->setBarWidth(8);
  overlayBar->setTransparent(true);

  camera = new YCameraSetting(renderCallback, localTile, cameraOff, tileValue, nullptr, device);
  connect(camera, &YSettingObject::saveNewSetting, this, &YDeviceSettingPopup::onChangeSettingCam);
  column->addWidget(camera);
  column->addSpacing(10);
  column->addWidget(separator());
  column->addSpacing(10);
  micro = new YMicroSetting(nullptr, device);
  connect(micro, &YSettingObject::saveNewSetting, this, &YDeviceSettingPopup::onChangeSettingMic);
  column->addWidget(micro);
  column->addSpacing(10);
  column->addWidget(separator());
  column->addSpacing(10);
  speaker = new YSpeakerSetting(nullptr, device);
  connect(speaker, &YSettingObject::saveNewSetting, this, &YDeviceSettingPopup::onChangeSettingSpeaker);
  column->addWidget(speaker);

  applyTexts();
  setBodyWidget(body);
  connect(this, &YModal::onClose, this, &YDeviceSettingPopup::onCancel);
  connect(this, &YModal::onSecondaryClick, this, &YDeviceSettingPopup::onCancel);
  connect(this, &YModal::onPrimaryClick, this, &YDeviceSettingPopup::onSave);
  // Comes after the sections are built, so the snapshot holds the record as they left it.
  takeSnapshot();
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YDeviceSettingPopup::onChangeLanguage);
}

YDeviceSettingPopup::~YDeviceSettingPopup() { device.reset(); }

void YDeviceSettingPopup::applyTexts() {
  setTitle(deviceText(kHeading));
  setTexts(deviceText(kSave), deviceText(kCancel), QString());
}

// Copies the devices rather than the pointers, so later edits to a device object in the record
// cannot reach the snapshot. A default that is null here leaves its snapshot null, and Save and
// Cancel then skip the comparison for that device.
void YDeviceSettingPopup::takeSnapshot() {
  if (!device) return;
  if (device->defaultCamera) snapCamera = std::make_shared<YVideoDevice>(*device->defaultCamera);
  if (device->defaultSpeaker) snapSpeaker = std::make_shared<YAudioDevice>(*device->defaultSpeaker);
  if (device->defaultMic) snapMicro = std::make_shared<YAudioDevice>(*device->defaultMic);
  snapAutoInput = device->autoAudioInput;
  snapAutoOutput = device->autoAudioOutput;
  snapVolume = device->speakerVolume;
}

// The record goes along with the report, so everything it holds at that moment goes out, whichever
// setting caused the call. Without a callback or a record nothing is sent.
void YDeviceSettingPopup::report(int kind) {
  if (eventCallback && device) eventCallback->OnUiUpdateDevice(device, kind);
}

// A section that is not visible keeps the record it had. The snapshot is not taken again, so Save
// and Cancel compare the new record with the values from construction.
void YDeviceSettingPopup::updateCurrentDevice(YCallDevicePtr record) {
  device = std::move(record);
  for (YSettingObject* w : {static_cast<YSettingObject*>(micro), static_cast<YSettingObject*>(camera),
                            static_cast<YSettingObject*>(speaker)}) {
    if (!w || !w->isVisible()) continue;
    w->setDevice(device);
    w->fillDeviceMenu();
  }
}

// A code outside the three pairs leaves target null and does nothing. Code 8, for instance,
// refills the speaker section alone, and only while it is visible.
void YDeviceSettingPopup::updateDeviceList(int code) {
  YSettingObject* target = nullptr;
  if (code == 3 || code == 4) target = micro;
  if (code == 7 || code == 8) target = speaker;
  if (code == 11 || code == 12) target = camera;
  if (target && target->isVisible()) target->fillDeviceMenu();
}

void YDeviceSettingPopup::renderPreviewFrame(const webrtc::VideoFrame& frame) {
  if (camera) camera->renderFrame(frame);
}

void YDeviceSettingPopup::repaintPreview() {
  if (camera) camera->repaintPreviewWidget();
}

void YDeviceSettingPopup::setCameraOn(bool on) {
  // The flag is reversed: a camera that is on means the default image is off.
  if (camera) camera->setShowDefaultImage(!on);
}

void YDeviceSettingPopup::updateRecordDevicePower() {
  if (micro) micro->updateRecordDevicePower();
}

void YDeviceSettingPopup::updatePlayoutDeviceVolume() {
  if (speaker) speaker->updatePlayoutDeviceVolume();
}

void YDeviceSettingPopup::onChangeSettingCam(std::shared_ptr<YCallDevice>, int changeType) {
  if (changeType == YSettingObject::kDeviceChanged) report(YSettingObject::kDeviceChanged);
}

void YDeviceSettingPopup::onChangeSettingMic(std::shared_ptr<YCallDevice>, int changeType) {
  if (changeType == YSettingObject::kDeviceChanged) report(YSettingObject::kDeviceChanged);
}

void YDeviceSettingPopup::onChangeSettingSpeaker(std::shared_ptr<YCallDevice>, int changeType) {
  // Other kinds of change end here; onSave finds a new speaker by comparing the record with the
  // snapshot.
  if (changeType == YSettingObject::kVolumeChanged) report(YSettingObject::kVolumeChanged);
}

void YDeviceSettingPopup::onSave() {
  hideModal();
  if (device) {
    // The comparison is with the starting values, not with the last report. Going from camera A to
    // B and back to A counts as unchanged, while a camera left at B is reported again although its
    // change already went out.
    const bool changed = (snapCamera && !sameVideo(snapCamera, device->defaultCamera)) ||
                         (snapMicro && !sameAudio(snapMicro, device->defaultMic)) ||
                         device->autoAudioInput != snapAutoInput ||
                         (snapSpeaker && !sameAudio(snapSpeaker, device->defaultSpeaker)) ||
                         device->autoAudioOutput != snapAutoOutput;
    if (changed) report(YSettingObject::kDeviceChanged);
    if (device->speakerVolume != snapVolume) report(YSettingObject::kVolumeChanged);
  }
  emit actionClosePopup();
}

// Runs for the close and the secondary button alike. A second run finds nothing left to restore
// and so reports nothing, but it emits actionClosePopup again.
void YDeviceSettingPopup::onCancel() {
  hideModal();
  if (device) {
    bool restored = false;
    if (snapCamera && !sameVideo(snapCamera, device->defaultCamera)) {
      // A fresh copy keeps the snapshot apart from the record.
      device->defaultCamera = std::make_shared<YVideoDevice>(*snapCamera);
      restored = true;
    }
    // A speaker choice may have gone out with a camera or microphone report: any device put
    // back is reported.
    if (snapSpeaker && !sameAudio(snapSpeaker, device->defaultSpeaker)) {
      device->defaultSpeaker = std::make_shared<YAudioDevice>(*snapSpeaker);
      restored = true;
    }
    if (snapMicro && !sameAudio(snapMicro, device->defaultMic)) {
      device->defaultMic = std::make_shared<YAudioDevice>(*snapMicro);
      restored = true;
    }
    if (device->autoAudioInput != snapAutoInput) {
      device->autoAudioInput = snapAutoInput;
      restored = true;
    }
    if (device->autoAudioOutput != snapAutoOutput) {
      device->autoAudioOutput = snapAutoOutput;
      restored = true;
    }
    // The difference has to be noted before the volume is overwritten. With a snapshot of 40 and a
    // record at 70, volumeBack is true, the record returns to 40 and one volume report follows.
    const bool volumeBack = device->speakerVolume != snapVolume;
    device->speakerVolume = snapVolume;
    // Reports wait until all fields are back, since each carries the whole record and would
    // otherwise send out a half-restored one.
    if (restored) report(YSettingObject::kDeviceChanged);
    if (volumeBack) report(YSettingObject::kVolumeChanged);
  }
  emit actionClosePopup();
}

// Covers the title and buttons only; the camera section has its own connection to the same signal.
void YDeviceSettingPopup::onChangeLanguage() { applyTexts(); }

bool YDeviceSettingPopup::eventFilter(QObject* watched, QEvent* event) {
  // Setting the margin places the bar again along the area's new right edge.
  if (watched == scroll && event->type() == QEvent::Resize && overlayBar) overlayBar->setRightMargin(0);
  return YModal::eventFilter(watched, event);
}

}  // namespace kestro_native
