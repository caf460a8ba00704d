/*
 * Builds the camera part of the device settings: a combo of cameras with a live local preview
 * below it. Updating the device info fills the combo from the record and keeps the returned list;
 * a later selection is looked up in that list by index and written into the shared record as the
 * default camera. Frames for the preview come in from outside through renderFrame.
 * makeCameraPreview does not depend on the widget, and the quick camera menu uses it for its own
 * smaller view.
 */
#include "kestro_process/source/ui/control/device/ycamerasetting.h"

#include <QLabel>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/renderwidget.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"

namespace kestro_native {

namespace {
constexpr int kCameraTitle = 51;
constexpr int kCameraCaption = 52;
constexpr int kCameraReady = 57;
constexpr int kCameraMissing = 58;
constexpr int kCameraNoDevice = 59;
constexpr int kLocalUser = 2;
}  // namespace

std::shared_ptr<RenderWidgetWrapper> makeCameraPreview(QWidget* parent, RenderWidgetCallback* callback,
                                                       const std::shared_ptr<RenderWidgetWrapper>& source,
                                                       QSize size) {
  // A null source, or one whose core is not a RenderWidget, leaves frames null; the preview is
  // built all the same.
  RenderWidget* frames = source ? dynamic_cast<RenderWidget*>(source->core()) : nullptr;
  auto* view = new RenderWidget(parent, kLocalUser, callback, frames);
  auto wrapper = std::make_shared<RenderWidgetWrapper>(view);
  wrapper->setFixedSize(size.width(), size.height());
  wrapper->setRenderMode(2);
  wrapper->setAvatar(ClickableWidget::tintedSvg(":/icon/resources/svg/camera-black-off.svg", QSize(50, 50),
                                                ClickableWidget::colorHex(Qt::white)));
  wrapper->setMirrored(true);
  return wrapper;
}

YCameraSetting::YCameraSetting(RenderWidgetCallback* callback, std::shared_ptr<RenderWidgetWrapper> source,
                               bool cameraOff, int, QWidget* parent, std::shared_ptr<YCallDevice> record)
    : YSettingObject(parent) {
  // Has to run first, because it creates the mainLayout that the preview is added to below.
  initUI();
  device = std::move(record);
  previewWrapper = makeCameraPreview(this, callback, source, QSize(400, 130));
  mainLayout->addSpacing(4);
  mainLayout->addWidget(previewWrapper->widget(), 0, Qt::AlignCenter);
  if (cameraOff) previewWrapper->setShowDefaultImage(true);
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YCameraSetting::updateLanguage);
  title->setText(deviceText(kCameraTitle));
  fillDeviceMenu();
}

YCameraSetting::~YCameraSetting() {
  cameras.clear();
  previewWrapper.reset();
}

void YCameraSetting::initUI() {
  mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  buildDeviceRows(mainLayout, ":/icon/resources/svg/camera-setting.svg", kCameraTitle, kCameraCaption, 14);
}

void YCameraSetting::_updateDeviceInfo() {
  if (!device) return;
  // The list must be replaced before checkMissingState, which counts it through countDevice.
  cameras = rora_call::fillCameraCombo(combo, device->defaultCamera, device->otherCameras);
  checkMissingState();
}

void YCameraSetting::_changeSetting() {
  if (cameras.empty() || !device) return;
  // The combo index is used directly on cameras, so both must keep the same order. With three
  // cameras 0 to 2 pass; -1, Qt's value for no selection, changes nothing.
  const int index = combo->currentIndex();
  if (index < 0 || index >= static_cast<int>(cameras.size())) return;
  // Stores a copy, so the record's default camera and the list entry are separate objects.
  device->defaultCamera = std::make_shared<YVideoDevice>(*cameras[index]);
}

void YCameraSetting::checkMissingState() {
  showMissingState(countDevice(), kCameraReady, kCameraMissing, kCameraNoDevice);
  adjustSize();
}

void YCameraSetting::renderFrame(const webrtc::VideoFrame& frame) {
  if (previewWrapper) previewWrapper->renderFrame(frame);
}

void YCameraSetting::setShowDefaultImage(bool on) {
  if (previewWrapper) previewWrapper->setShowDefaultImage(on);
}

void YCameraSetting::repaintPreviewWidget() {
  if (previewWrapper) previewWrapper->repaintWidget();
}

void YCameraSetting::updateLanguage() {
  title->setText(deviceText(kCameraTitle));
  fillDeviceMenu();
}

}  // namespace kestro_native
