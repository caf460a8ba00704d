#include "orlix_call_process/source/ui/control/ymicrosetting.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>

#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"

namespace rora_call {


void YDeviceStatusRow::show(const QString& text, bool good) {
  title->setText(text);
  const QPixmap icon(good ? ":/icon/resources/offical/success.png"
                          : ":/icon/resources/offical/error.png");
  status->setPixmap(icon.isNull() ? icon : icon.scaled(16, 16));
  widgetStatus->setStyleSheet(good ? kStatusGoodStyle : kStatusBadStyle);
}

YCustomSlider::YCustomSlider(QWidget* parent)
    : QSlider(parent), valueAnimation(new QPropertyAnimation(this, "value", this)) {}

void YCustomSlider::mousePressEvent(QMouseEvent* event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  if (!handle.contains(event->pos()) && width() > 0) {
    const double x = event->localPos().x();
    const int target =
        qRound(minimum() + (maximum() - minimum()) * x / static_cast<double>(width()));
    valueAnimation->stop();
    valueAnimation->setDuration(300);
    valueAnimation->setStartValue(value());
    valueAnimation->setEndValue(target);
    valueAnimation->setEasingCurve(QEasingCurve::OutQuad);
    valueAnimation->start();
  }
  QSlider::mousePressEvent(event);
}

YMicroSetting::YMicroSetting(QWidget* parent, YCallDevice::Ptr record) : YSettingObject(parent) {
  setObjectName("MicroSetting");
  resize(300, 346);
  auto* outer = new QGridLayout(this);
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  mainWidget = new QWidget(this);
  mainWidget->setObjectName("mainWidget");
  mainWidget->setStyleSheet("#mainWidget{background-color:#ffffff;border-radius:5px;}");
  outer->addWidget(mainWidget, 0, 0);
  grid = new QGridLayout(mainWidget);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(20);
  grid->setContentsMargins(17, 10, 17, 20);
  widgetMenu = makeDeviceMenu(mainWidget);
  grid->addWidget(widgetMenu, 1, 0);
  mainLayout = new QGridLayout();
  mainLayout->setHorizontalSpacing(0);
  mainLayout->setVerticalSpacing(6);
  grid->addLayout(mainLayout, 2, 0);
  bottomLine = makeBottomLine(mainWidget);
  grid->addWidget(bottomLine, 3, 0);

  widgetTittle = makeTitleRow(mainWidget, this);
  mainLayout->addWidget(widgetTittle, 0, 0);
  status = makeStatusRow(mainWidget, ":/icon2/resources/offical-v2/voice.png");
  mainLayout->addWidget(status.widgetStatus, 1, 0, 1, 2);
  lblMicroDevice = new QLabel(mainWidget);
  lblMicroDevice->setFixedHeight(30);
  lblMicroDevice->setStyleSheet(kDeviceLabelStyle);
  mainLayout->addWidget(lblMicroDevice, 2, 0, 1, 2);
  cmbMicro = makeDeviceCombo(mainWidget);
  cmbMicro->setFont(QFont("Roboto"));
  cmbMicro->setStyleSheet(kMicroComboStyle);
  mainLayout->addWidget(cmbMicro, 3, 0, 1, 2);

  const YLevelMeter meter = makeLevelMeter(
      mainWidget,
      "border: 1px solid #e1e4ea;\n\tborder-radius: 6px;\n\tbackground: white;\n\toutline: 0px;\n\tcolor: black;", true);
  soundPowerWidget = meter.row;
  soundPowerWidget->setFixedHeight(40);
  barSoundValue = meter.level;
  mainLayout->addWidget(soundPowerWidget, 4, 0, 1, 2);

  lblMicroVolume = new QLabel(mainWidget);
  lblMicroVolume->setFixedHeight(30);
  lblMicroVolume->setStyleSheet(kDeviceLabelStyle);
  mainLayout->addWidget(lblMicroVolume, 5, 0, 1, 2);
  sliderVolumeSound = new YCustomSlider(mainWidget);
  sliderVolumeSound->setFixedHeight(24);
  sliderVolumeSound->setStyleSheet(kVolumeSliderStyle);
  sliderVolumeSound->setCursor(Qt::PointingHandCursor);
  sliderVolumeSound->setFocusPolicy(Qt::ClickFocus);
  sliderVolumeSound->setOrientation(Qt::Horizontal);
  sliderVolumeSound->setRange(0, 255);
  sliderVolumeSound->setValue(99);
  mainLayout->addWidget(sliderVolumeSound, 6, 0, 1, 2);

  bottomLine->hide();
  widgetMenu->hide();
  sliderVolumeSound->hide();
  lblMicroVolume->hide();
  setDeviceComboBox(cmbMicro);
  device = std::move(record);
  updateLanguage();
  // A widget built without a record keeps the form's volume.
  if (device) sliderVolumeSound->setValue(device->micVolume);
  levelAnimation = new QPropertyAnimation(barSoundValue, "value", this);
  barSoundValue->setValue(0);
}

YMicroSetting::~YMicroSetting() {
  levelAnimation->stop();
  devices.clear();
}

void YMicroSetting::disableFloatMode(QObject* filter) {
  YSettingObject::disableFloatMode(filter);
  bottomLine->show();
  if (filter) sliderVolumeSound->installEventFilter(filter);
  widgetTittle->hide();
}

void YMicroSetting::initMenuMode() {
  hideLayoutWidgets(mainLayout);
  widgetMenu->show();
  mainWidget->setStyleSheet(
      "#mainWidget{background-color:#ffffff;border-top-right-radius:5px;border-top-left-radius:5px;}");
  grid->setContentsMargins(0, 10, 0, 0);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(0);
  enterMenuMode(widgetMenu);
}

void YMicroSetting::_updateDeviceInfo() {
  if (!device) return;
  if (menuMode) {
    devices = fillAudioMenu(":/icon2/resources/offical-v2/voice.png", 209, 135, 67, device->defaultMic,
                            device->otherMics, device->autoAudioInput);
    // The speaker part follows below the line.
    menu->addSeparator();
    return;
  }
  devices = fillAudioCombo(cmbMicro, localizedText(67), device->defaultMic, device->otherMics,
                           device->autoAudioInput);
  checkMissingState();
}

void YMicroSetting::_changeSetting() {
  if (devices.empty() || !device) return;
  if (const auto entry = menuMode ? audioMenuChoice(chosenIndex, devices)
                                  : audioComboChoice(cmbMicro, devices)) {
    device->defaultMic = std::make_shared<YAudioDevice>(entry->id, entry->name, entry->guid);
    device->autoAudioInput = false;
  } else {
    device->autoAudioInput = true;
  }
  emit saveNewSetting(device, kMicrophoneChanged);
}

void YMicroSetting::updateRecordDevicePower() {
  if (device) showMicLevel(barSoundValue, levelAnimation, device->micLevel);
}

void YMicroSetting::updateRecordDeviceVolume() {
  if (!device) return;
  volumeSignalEnabled = false;
  sliderVolumeSound->setValue(device->micVolume);
  volumeSignalEnabled = true;
}

void YMicroSetting::updateRecordDeviceVolume(int value) {
  if (!volumeSignalEnabled || !device) return;
  device->micVolume = value;
  emit saveNewSetting(device, kVolumeChanged);
}

void YMicroSetting::checkMissingState() {
  if (menuMode) return;
  showAudioMissingState(status, cmbMicro, sliderVolumeSound, soundPowerWidget, countDevice(),
                        device && device->micUnusable, {138, 137, 136, 135});
  emit boudingDialogReArrage();
  adjustSize();
}

void YMicroSetting::updateLanguage() {
  fillDeviceMenu();
  setWindowTitle("Dialog");
  const bool english = isEnglish();
  lblMicroVolume->setText(english ? "Volume" : QString::fromUtf8("Âm lượng"));
  lblMicroDevice->setText("Micro");
  setTitleRowText(widgetTittle, english);
  checkMissingState();
}

}  // namespace rora_call
