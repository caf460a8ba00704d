/*
 * Lets the user pick a microphone from a shared device record, writes the choice back into that
 * record and shows the input level below the list. The constructor builds the widgets first,
 * because both the animation and the first fill work on them. The entries listed by the last fill
 * stay in micros: a later choice is matched against them, and their count decides whether the
 * meter is shown.
 */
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
constexpr int kMicTitle = 49;
constexpr int kMicCaption = 50;
constexpr int kMicDefaultDevice = 53;
constexpr int kMicReady = 54;
constexpr int kMicMissing = 55;
constexpr int kMicNoDevice = 56;

}  // namespace

YMicroSetting::YMicroSetting(QWidget* parent, std::shared_ptr<YCallDevice> record) : YSettingObject(parent) {
  device = std::move(record);
  initUI();
  // Needs initUI() to have run, since level is created there. The animation drives the bar's
  // "value" property.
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
  buildDeviceRows(mainLayout, ":/icon/resources/svg/mic-setting.svg", kMicTitle, kMicCaption, 14);
  mainLayout->addSpacing(18);
  const rora_call::YLevelMeter meter =
      rora_call::makeLevelMeter(this, "border: none; background: white; color: black;", false);
  meterContainer = meter.row;
  background = meter.background;
  level = meter.level;
  mainLayout->addWidget(meterContainer);
}

void YMicroSetting::_updateDeviceInfo() {
  if (!device) return;
  micros = rora_call::fillAudioCombo(combo, deviceText(kMicDefaultDevice), device->defaultMic, device->otherMics,
                                     device->autoAudioInput);
  checkMissingState();
}

void YMicroSetting::_changeSetting() {
  // With no microphones the combo box holds just the "no device" line at row 0, which must not be
  // taken for the default choice below.
  if (micros.empty() || !device) return;
  // A matched entry names one device, so automatic selection ends. Without a match, only row 0
  // turns it on; an index of -1 changes nothing.
  if (const auto entry = rora_call::audioComboChoice(combo, micros)) {
    device->setAudioInput(entry->id, entry->name, entry->guid);
    device->autoAudioInput = false;
  } else if (combo->currentIndex() == 0) {
    device->autoAudioInput = true;
  }
}

void YMicroSetting::checkMissingState() {
  showMissingState(countDevice(), kMicReady, kMicMissing, kMicNoDevice);
  // Runs after micros is refilled, so the count is that of the new list.
  meterContainer->setVisible(countDevice() > 0);
  adjustSize();
}

void YMicroSetting::updateRecordDevicePower() {
  if (device) rora_call::showMicLevel(level, animation.get(), device->micLevel);
}

void YMicroSetting::updateRecordDeviceVolume(int value) {
  if (!device) return;
  device->micVolume = value;
  emit saveNewSetting(device, kVolumeChanged);
}


void YMicroSetting::updateLanguage() {
  title->setText(deviceText(kMicTitle));
  fillDeviceMenu();
}

}  // namespace kestro_native
