#include "orlix_call_process/source/ui/control/ycamerasetting.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QSignalBlocker>

#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"

namespace rora_call {

namespace {
constexpr int kPreviewMargin = 36;
constexpr int kFloatPreviewHeight = 90;
constexpr int kDialogPreviewWidth = 400;
constexpr int kDialogPreviewHeight = 135;

}  // namespace

YCameraSetting::YCameraSetting(RenderWidgetCallback* callback,
                               std::shared_ptr<RenderWidgetWrapper> source, bool showDefaultImage,
                               int /*renderType*/, QWidget* parent, YCallDevice::Ptr record)
    : YSettingObject(parent) {
  setObjectName("CameraSetting");
  resize(296, 330);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  auto* outer = new QGridLayout(this);
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* mainWidget = new QWidget(this);
  mainWidget->setObjectName("mainWidget");
  mainWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  mainWidget->setStyleSheet("#mainWidget{background-color:#ffffff;border-radius:5px;}");
  outer->addWidget(mainWidget, 0, 0);
  gridLayout = new QGridLayout(mainWidget);
  gridLayout->setHorizontalSpacing(0);
  gridLayout->setVerticalSpacing(20);
  gridLayout->setContentsMargins(17, 10, 17, 20);
  widgetMenu = makeDeviceMenu(mainWidget);
  gridLayout->addWidget(widgetMenu, 0, 0);
  mainLayout = new QGridLayout();
  mainLayout->setHorizontalSpacing(0);
  mainLayout->setVerticalSpacing(6);
  gridLayout->addLayout(mainLayout, 1, 0);
  bottomLine = makeBottomLine(mainWidget);
  gridLayout->addWidget(bottomLine, 2, 0);

  widgetTittle = makeTitleRow(mainWidget, this);
  mainLayout->addWidget(widgetTittle, 3, 0, 2, 1);
  status = makeStatusRow(mainWidget, ":/icon2/resources/offical-v2/video.png");
  status.title->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  mainLayout->addWidget(status.widgetStatus, 5, 0);
  lblCameraDevice = new QLabel(mainWidget);
  lblCameraDevice->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  lblCameraDevice->setFixedHeight(30);
  lblCameraDevice->setStyleSheet(kDeviceLabelStyle);
  mainLayout->addWidget(lblCameraDevice, 6, 0, 1, 4);
  cmbCamera = makeDeviceCombo(mainWidget);
  cmbCamera->setObjectName("cmbCamera");
  cmbCamera->setFont(QFont("Roboto"));
  cmbCamera->setStyleSheet(kDeviceComboStyle);
  mainLayout->addWidget(cmbCamera, 7, 0, 1, 4);
  previewWidget = new QWidget(mainWidget);
  previewWidget->setObjectName("previewWidget");
  previewWidget->setMinimumSize(0, kFloatPreviewHeight);
  previewWidget->setLayoutDirection(Qt::LeftToRight);
  previewWidget->setStyleSheet("background-color:#ffffff;");
  mainLayout->addWidget(previewWidget, 9, 0, 1, 4);

  bottomLine->hide();
  widgetMenu->hide();
  setDeviceComboBox(cmbCamera);
  device = std::move(record);
  updateLanguage();

  auto* sourceView = source ? qobject_cast<RenderWidget*>(source->widget()) : nullptr;
  auto* view = new RenderWidget(this, 1, callback, sourceView);
  preview = std::make_shared<RenderWidgetWrapper>(view);
  preview->setBorderWidth(2);
  preview->setBorderColor(Qt::transparent);
  view->setParent(previewWidget);
  view->show();
  sizePreview(width() - kPreviewMargin, kFloatPreviewHeight);
  preview->setRenderMode(2);
  preview->setAvatar(QIcon(":/icon/resources/svg/camoff.svg").pixmap(50, 50, QIcon::Normal, QIcon::Off));
  preview->setOverlayFlags(true, false);
  preview->setMirrored(true);
  if (showDefaultImage) preview->setShowDefaultImage(true);
}

YCameraSetting::~YCameraSetting() {
  devices.clear();
  preview.reset();
}

void YCameraSetting::sizePreview(int w, int h) {
  preview->setFixedSize(w, h);
  previewWidget->setFixedSize(w, h);
}

void YCameraSetting::setShowDefaultImage(bool on) {
  preview->setShowDefaultImage(on);
  if (floatMode) {
    // The view keeps its own height; only the area around it is fixed in both directions.
    if (QWidget* view = preview->widget()) view->setFixedWidth(width() - kPreviewMargin);
    previewWidget->setFixedSize(width() - kPreviewMargin, kFloatPreviewHeight);
  } else {
    sizePreview(kDialogPreviewWidth, kDialogPreviewHeight);
  }
}

void YCameraSetting::renderFrame(int /*id*/, const webrtc::VideoFrame& frame) {
  if (preview) preview->renderFrame(frame);
}

void YCameraSetting::repaintWidget() {
  if (preview) preview->repaintWidget();
}

void YCameraSetting::disableFloatMode(QObject* filter) {
  YSettingObject::disableFloatMode(filter);
  sizePreview(kDialogPreviewWidth, kDialogPreviewHeight);
  preview->show();
  bottomLine->show();
  widgetTittle->hide();
}

void YCameraSetting::initMenuMode() {
  widgetTittle->hide();
  status.title->hide();
  status.widgetStatus->hide();
  lblCameraDevice->hide();
  widgetMenu->show();
  gridLayout->setContentsMargins(0, 10, 0, 20);
  mainLayout->setContentsMargins(17, 0, 17, 0);
  mainLayout->setVerticalSpacing(0);
  enterMenuMode(widgetMenu);
}

void YCameraSetting::_updateDeviceInfo() {
  if (!device) return;
  devices.clear();
  const auto& chosen = device->defaultCamera;
  if (menuMode) {
    // A rebuilt list has no choice until the camera in use is found in it.
    chosenIndex = -1;
    addMenuHeader(":/icon2/resources/offical-v2/video.png", 207);
    if (device->otherCameras.empty()) {
      addDisabledMenuRow(132);
    } else if (chosen) {
      for (const auto& camera : device->otherCameras) {
        if (!camera) continue;
        const int i = static_cast<int>(devices.size());
        const bool inUse = sameCamera(*camera, *chosen);
        addMenuRow(inUse ? chosenRowIcon() : QIcon(), camera->name, i);
        if (inUse) chosenIndex = i;
        devices.push_back(camera);
      }
    }
    return;
  }
  devices = fillCameraCombo(cmbCamera, chosen, device->otherCameras);
  checkMissingState();
}

void YCameraSetting::_changeSetting() {
  if (devices.empty() || !device) return;
  const int index = menuMode ? chosenIndex : cmbCamera->currentIndex();
  if (index < 0 || index >= static_cast<int>(devices.size())) return;
  const auto& entry = devices[index];
  device->defaultCamera = std::make_shared<YVideoDevice>(entry->id, entry->name);
  emit saveNewSetting(device, kCameraChanged);
}

void YCameraSetting::checkMissingState() {
  if (menuMode) return;
  if (countDevice() <= 0) {
    status.show(localizedText(144), false);
    status.status->setToolTip(localizedText(131));
    {
      const QSignalBlocker quiet(cmbCamera);
      cmbCamera->clear();
      cmbCamera->addItem(localizedText(132));
    }
    cmbCamera->setEnabled(false);
    previewWidget->hide();
  } else {
    const bool unusable = device && device->cameraUnusable;
    status.show(localizedText(unusable ? 143 : 142), !unusable);
    status.status->setToolTip(localizedText(unusable ? 143 : 133));
    cmbCamera->setEnabled(true);
    previewWidget->show();
  }
  emit boudingDialogReArrage();
  adjustSize();
}

void YCameraSetting::updateLanguage() {
  fillDeviceMenu();
  setWindowTitle("Dialog");
  const bool english = isEnglish();
  setTitleRowText(widgetTittle, english);
  lblCameraDevice->setText("Camera");
  status.title->setText(english ? "Camera device" : QString::fromUtf8("Thiết bị thu hình"));
  checkMissingState();
}

}  // namespace rora_call
