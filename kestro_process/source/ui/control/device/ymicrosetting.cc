#include "kestro_process/source/ui/control/device/ymicrosetting.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"

namespace kestro_native {

namespace {
constexpr int kTitle = 49;
constexpr int kCaption = 50;
constexpr int kDefaultDevice = 53;
constexpr int kReady = 54;
constexpr int kMissing = 55;
constexpr int kNoDevice = 56;

QProgressBar* meterBar(QWidget* parent, const char* chunkColour, int value) {
  auto* bar = new QProgressBar(parent);
  bar->setOrientation(Qt::Horizontal);
  bar->setRange(0, 100);
  bar->setAlignment(Qt::AlignCenter);
  bar->setInvertedAppearance(false);
  bar->setTextDirection(QProgressBar::TopToBottom);
  bar->setFormat(QString());
  bar->setTextVisible(false);
  bar->setValue(value);
  bar->setStyleSheet(QString("QProgressBar {border: 0px solid transparent; background: transparent;}"
                             "QProgressBar::chunk {background: %1; width: 10px; margin-right: 10px; "
                             "border-radius: 5px;}")
                         .arg(chunkColour));
  return bar;
}
}  // namespace

void relabelDefaultItem(QComboBox* combo) {
  const QString text = deviceText(kDefaultDevice);
  const int index = combo->findText(text);
  if (index >= 0) combo->setItemText(index, text);
}

YMicroSetting::YMicroSetting(QWidget* parent, std::shared_ptr<YCallDevice> record) : YSettingObject(parent) {
  device = std::move(record);
  initUI();
  level->setValue(0);
  animation = std::make_shared<QPropertyAnimation>(level, "value");
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YMicroSetting::updateLanguage);
  fillDeviceMenu();
}

YMicroSetting::~YMicroSetting() {
  if (animation) animation->stop();
  animation.reset();
  micros.clear();
}

void YMicroSetting::initUI() {
  mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  buildDeviceRows(mainLayout, ":/icon/resources/svg/mic-setting.svg", kTitle, kCaption, 14);
  mainLayout->addSpacing(18);
  meterContainer = new QWidget(this);
  meterContainer->setStyleSheet("border: none; background: white; color: black;");
  auto* row = new QHBoxLayout(meterContainer);
  const QMargins m = row->contentsMargins();
  row->setContentsMargins(11, m.top(), 11, m.bottom());
  auto* grid = new QGridLayout();
  background = meterBar(meterContainer, "rgb(220, 220, 220)", 100);
  level = meterBar(meterContainer, "rgb(98, 164, 251)", 65);
  level->setSizeIncrement(0, 0);
  grid->addWidget(background, 0, 0);
  grid->addWidget(level, 0, 0);
  row->addLayout(grid);
  mainLayout->addWidget(meterContainer);
}

void YMicroSetting::_updateDeviceInfo() {
  if (!device) return;
  micros = rora_call::fillAudioCombo(combo, deviceText(kDefaultDevice), device->defaultMic, device->otherMics,
                                     device->autoAudioInput);
  checkMissingState();
}

void YMicroSetting::_changeSetting() {
  if (micros.empty() || !device) return;
  if (const auto entry = rora_call::audioComboChoice(combo, micros)) {
    device->setAudioInput(entry->id, entry->name, entry->guid);
    device->autoAudioInput = false;
  } else if (combo->currentIndex() == 0) {
    device->autoAudioInput = true;
  }
}

void YMicroSetting::checkMissingState() {
  showMissingState(countDevice(), kReady, kMissing, kNoDevice);
  meterContainer->setVisible(countDevice() > 0);
  adjustSize();
}

void YMicroSetting::updateRecordDevicePower() {
  if (!device) return;
  const int target = device->micLevel;
  const int current = level->value();
  if (target >= current) {
    animation->stop();
    level->setValue(target);
    return;
  }
  animation->stop();
  animation->setDuration(150);
  animation->setStartValue(current);
  animation->setEndValue(target);
  animation->setEasingCurve(QEasingCurve::InBounce);
  animation->start();
}

void YMicroSetting::updateRecordDeviceVolume(int value) {
  if (!device) return;
  device->micVolume = value;
  emit saveNewSetting(device, kVolumeChanged);
}

void YMicroSetting::_updateLanguageItems(int, int) { relabelDefaultItem(combo); }

void YMicroSetting::updateLanguage() {
  title->setText(deviceText(kTitle));
  fillDeviceMenu();
}

}  // namespace kestro_native
