/*
 * Lets the user pick a speaker, set its volume and play a test sound, all against one shared
 * YCallDevice record. The choice is shown either as a combo box or, after initMenuMode(), as menu
 * rows; _updateDeviceInfo() fills the one in use and _changeSetting() reads it back through the
 * same devices list. Changes are written into the record first and then announced with
 * saveNewSetting. The test sound has its own player, which lives from a click until playback
 * stops.
 */
#include "orlix_call_process/source/ui/control/yspeakersetting.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/yaudioplayer.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"

namespace rora_call {

// Builds both presentations at once: the hidden menu in row 0 of the grid and the ordinary
// controls in row 1. The record is applied only after the widgets exist, and the signals are
// connected last.
YSpeakerSetting::YSpeakerSetting(QWidget* parent, YCallDevice::Ptr record)
    : YSettingObject(parent) {
  setObjectName("SpeakerSetting");
  resize(296, 346);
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
  grid->addWidget(widgetMenu, 0, 0);
  mainLayout = new QGridLayout();
  mainLayout->setHorizontalSpacing(0);
  mainLayout->setVerticalSpacing(6);
  grid->addLayout(mainLayout, 1, 0);
  bottomLine = makeBottomLine(mainWidget);
  grid->addWidget(bottomLine, 2, 0);

  widgetTittle = makeTitleRow(mainWidget, this);
  mainLayout->addWidget(widgetTittle, 2, 0);
  status = makeStatusRow(mainWidget, ":/icon2/resources/offical-v2/speak.png");
  mainLayout->addWidget(status.widgetStatus, 3, 0);
  // The rows of one column take the whole width; the spanned columns beside it stay empty.
  mainLayout->setColumnStretch(0, 1);
  auto caption = [this] {
    auto* label = new QLabel(mainWidget);
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    label->setFixedHeight(30);
    QFont font("Roboto");
    font.setWeight(QFont::Normal);
    label->setFont(font);
    label->setStyleSheet(kDeviceLabelStyle);
    label->setWordWrap(false);
    return label;
  };
  lblSpeakerDevice = caption();
  mainLayout->addWidget(lblSpeakerDevice, 4, 0, 1, 3);
  cmbSpeaker = makeDeviceCombo(mainWidget);
  cmbSpeaker->setFont(QFont("Roboto"));
  cmbSpeaker->setStyleSheet(kDeviceComboStyle);
  mainLayout->addWidget(cmbSpeaker, 5, 0, 1, 3);

  testSoundZone = new QWidget(mainWidget);
  testSoundZone->setFixedHeight(40);
  auto* testLayout = new QGridLayout(testSoundZone);
  testLayout->setSpacing(0);
  testLayout->setContentsMargins(0, 0, 0, 0);
  testSoundTittle = new QLabel(testSoundZone);
  testSoundTittle->setStyleSheet("font-family: Roboto;\n  \tfont-size: 14px;");
  testLayout->addWidget(testSoundTittle, 0, 0, 2, 1);
  playsoundWidget = new QWidget(testSoundZone);
  playsoundWidget->setMinimumSize(60, 40);
  playsoundWidget->setMaximumSize(140, 40);
  playsoundWidget->setStyleSheet(kTestSoundStyle);
  auto* playLayout = new QGridLayout(playsoundWidget);
  playLayout->setSpacing(0);
  playLayout->setContentsMargins(10, 0, 10, 0);
  playsoundBar = new QSlider(Qt::Horizontal, playsoundWidget);
  // The bar only displays progress, so it takes no input. Its range stays 0 to 0 until
  // durationChanged() sets the maximum.
  playsoundBar->setEnabled(false);
  playsoundBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  playsoundBar->setMinimumHeight(25);
  playsoundBar->setFocusPolicy(Qt::NoFocus);
  playsoundBar->setRange(0, 0);
  playsoundBar->setPageStep(1000);
  playLayout->addWidget(playsoundBar, 0, 0);
  // Drawn over the bar, in the same cell.
  btnTestSound = new QPushButton(playsoundWidget);
  btnTestSound->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  btnTestSound->setFixedSize(24, 24);
  btnTestSound->setIconSize(QSize(24, 24));
  btnTestSound->setCheckable(true);
  // Checked means not playing; stateChanged() unchecks the button while sound is playing.
  btnTestSound->setChecked(true);
  btnTestSound->setCursor(Qt::PointingHandCursor);
  playLayout->addWidget(btnTestSound, 0, 0);
  testLayout->addWidget(playsoundWidget, 0, 1, 2, 1);
  mainLayout->addWidget(testSoundZone, 6, 0, 1, 3);

  lblSpeakerVolume = caption();
  mainLayout->addWidget(lblSpeakerVolume, 7, 0, 1, 3);
  sliderVolumeSound = new YCustomSlider(mainWidget);
  sliderVolumeSound->setFixedHeight(24);
  QFont sliderFont("Segoe UI");
  sliderFont.setStyleStrategy(QFont::PreferAntialias);
  sliderVolumeSound->setFont(sliderFont);
  sliderVolumeSound->setCursor(Qt::PointingHandCursor);
  sliderVolumeSound->setStyleSheet(kVolumeSliderStyle);
  sliderVolumeSound->setOrientation(Qt::Horizontal);
  // Same scale as speakerVolume in the record, which is stored and read unconverted. The 99 set
  // below stands only when there is no record.
  sliderVolumeSound->setRange(0, 255);
  sliderVolumeSound->setValue(99);
  sliderVolumeSound->setTickPosition(QSlider::NoTicks);
  mainLayout->addWidget(sliderVolumeSound, 8, 0, 1, 3);

  bottomLine->hide();
  widgetMenu->hide();
  setDeviceComboBox(cmbSpeaker);
  // Must precede updateLanguage(), whose checkMissingState() reads the record.
  device = std::move(record);
  updateLanguage();
  // Set before valueChanged is connected, so loading the stored volume is not announced as a
  // change by the user.
  if (device) sliderVolumeSound->setValue(device->speakerVolume);
  // qOverload picks the slot that takes the slider value; the overload without arguments works the
  // other way, from record to slider.
  connect(sliderVolumeSound, &QSlider::valueChanged, this,
          qOverload<int>(&YSpeakerSetting::updatePlayoutDeviceVolume));
  connect(btnTestSound, &QPushButton::clicked, this, &YSpeakerSetting::testSpeakerAudioClick);
  sliderVolumeSound->setFocusPolicy(Qt::NoFocus);
  btnTestSound->setFocusPolicy(Qt::NoFocus);
}

YSpeakerSetting::~YSpeakerSetting() {
  if (testPlayer) testPlayer->deleteLater();
  // A prepared player that no test has taken over yet is released here.
  if (nextPlayer) nextPlayer->deleteLater();
  devices.clear();
}

// For the dialog presentation: the popup's title row goes and the bottom line appears. The filter
// is optional; when given, it also watches the volume slider.
void YSpeakerSetting::disableFloatMode(QObject* filter) {
  YSettingObject::disableFloatMode(filter);
  bottomLine->show();
  if (filter) sliderVolumeSound->installEventFilter(filter);
  widgetTittle->hide();
}

// Hides the ordinary controls and lets the menu fill the widget. Margins and spacings are zeroed
// because the emptied layout would still leave gaps; only 10 pixels remain below the menu.
void YSpeakerSetting::initMenuMode() {
  hideLayoutWidgets(mainLayout);
  mainWidget->setStyleSheet(
      "#mainWidget{background-color:#ffffff;border-bottom-right-radius:5px;border-bottom-left-radius:"
      "5px;}");
  widgetMenu->show();
  grid->setContentsMargins(0, 0, 0, 10);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(0);
  mainLayout->setVerticalSpacing(0);
  enterMenuMode(widgetMenu);
}

// Refills the control in use from the record. devices must be replaced together with the rows,
// because _changeSetting() turns the chosen index into an entry of that list.
void YSpeakerSetting::_updateDeviceInfo() {
  if (!device) return;
  if (menuMode) {
    devices = fillAudioMenu(":/icon2/resources/offical-v2/speak.png", 208, 148, 68,
                            device->defaultSpeaker, device->otherSpeakers, device->autoAudioOutput);
    menu->addSeparator();
    // Has no choice index, so pressing it opens the settings through its own slot and leaves the
    // chosen speaker as it is.
    auto* open = addMenuRow(QIcon(), 188);
    connect(open, &YActionItem::mousePressItem, this, &YSpeakerSetting::settingOptionClicked);
    return;
  }
  devices = fillAudioCombo(cmbSpeaker, localizedText(68), device->defaultSpeaker, device->otherSpeakers,
                           device->autoAudioOutput);
  checkMissingState();
}

// Writes the user's choice into the record, then announces it. With an empty device list nothing
// is saved.
void YSpeakerSetting::_changeSetting() {
  if (devices.empty() || !device) return;
  if (const auto entry = menuMode ? audioMenuChoice(chosenIndex, devices)
                                  : audioComboChoice(cmbSpeaker, devices)) {
    device->setAudioOutput(entry->id, entry->name, entry->guid);
    device->autoAudioOutput = false;
  } else {
    // No entry means that no particular device was picked, as with the default-device row: for two
    // devices, rows 0 and 1 are the devices and row 2 is the default. Only the flag changes; the
    // output stored in the record stays.
    device->autoAudioOutput = true;
  }
  emit saveNewSetting(device, kSpeakerChanged);
}

void YSpeakerSetting::checkMissingState() {
  // The controls updated below belong to the combo presentation, which menu mode has hidden.
  if (menuMode) return;
  showAudioMissingState(status, cmbSpeaker, sliderVolumeSound, testSoundZone, countDevice(),
                        device && device->speakerUnusable, {141, 140, 139, 148});
  emit boudingDialogReArrage();
  adjustSize();
}

// Brings the slider in line with a volume changed elsewhere. setValue() emits valueChanged before
// it returns, so the flag makes the other overload ignore it; otherwise the record's own value
// would be saved again as a user change.
void YSpeakerSetting::updatePlayoutDeviceVolume() {
  if (!device) return;
  volumeSignalEnabled = false;
  sliderVolumeSound->setValue(device->speakerVolume);
  volumeSignalEnabled = true;
}

void YSpeakerSetting::updatePlayoutDeviceVolume(int value) {
  if (!volumeSignalEnabled || !device) return;
  device->speakerVolume = value;
  emit saveNewSetting(device, kVolumeChanged);
  // A running test follows the slider at once. The player gets 0 to 100 with the fraction cut off:
  // 255 gives 100, 128 gives 50 and 99 gives 38.
  if (testPlayer) testPlayer->setVolumeSound(static_cast<int>(value / 255.0f * 100.0f));
}

// While a player exists, a click only switches between pause and play. Otherwise it starts a test
// on the record's default speaker, which needs a record, a default speaker and a non-empty device
// list.
void YSpeakerSetting::testSpeakerAudioClick() {
  if (testPlayer) {
    if (testPlayer->state() == QMediaPlayer::PlayingState) testPlayer->pauseSound();
    else if (testPlayer->state() == QMediaPlayer::PausedState) testPlayer->playSound();
    return;
  }
  if (!device || device->otherSpeakers.empty() || !device->defaultSpeaker) return;
  // A prepared nextPlayer serves one test only; the pointer is cleared so that the following test
  // creates its own. setParent() then ties either kind to this widget.
  testPlayer = nextPlayer ? nextPlayer : new YAudioPlayer(this);
  nextPlayer = nullptr;
  testPlayer->setParent(this);
  // Connected before init(), so that signals raised while the sound starts already reach the
  // slots.
  connect(testPlayer, &YAudioPlayer::durationChanged, this, &YSpeakerSetting::durationChanged);
  connect(testPlayer, &YAudioPlayer::positionChanged, this, &YSpeakerSetting::positionChanged);
  connect(testPlayer, &YAudioPlayer::stateChanged, this, &YSpeakerSetting::stateChanged);
  const auto& chosen = device->defaultSpeaker;
  if (!testPlayer->init(chosen->guid, chosen->name, device->otherSpeakers.size() == 1)) {
    // Clearing the pointer lets the next click try again instead of toggling a player that never
    // started. The click itself has flipped the checkable button, so it is set back to checked.
    testPlayer->deleteLater();
    testPlayer = nullptr;
    btnTestSound->setChecked(true);
  }
}

void YSpeakerSetting::durationChanged(qlonglong duration) {
  // Must use the same divisor as positionChanged(), or the bar would not end at its maximum: a
  // duration of 2500 gives 250, and position 1250 then stands at 125, halfway.
  playsoundBar->setMaximum(static_cast<int>(duration / 10));
}

void YSpeakerSetting::positionChanged(qlonglong position) {
  playsoundBar->setValue(static_cast<int>(position / 10));
}

void YSpeakerSetting::stateChanged(QMediaPlayer::State state) {
  switch (state) {
    case QMediaPlayer::StoppedState:
      btnTestSound->setChecked(true);
      playsoundBar->setValue(0);
      // This slot runs inside the player's own signal, so the player may not be deleted on the
      // spot. With the pointer cleared, the next click starts a new test.
      if (testPlayer) testPlayer->deleteLater();
      testPlayer = nullptr;
      break;
    case QMediaPlayer::PlayingState: btnTestSound->setChecked(false); break;
    case QMediaPlayer::PausedState: btnTestSound->setChecked(true); break;
  }
}

// Also the last step of filling the widget in the constructor. checkMissingState() comes at the
// end, so that the size is adjusted to the new texts.
void YSpeakerSetting::updateLanguage() {
  fillDeviceMenu();
  setWindowTitle("Dialog");
  const bool english = isEnglish();
  testSoundTittle->setText(english ? "Test speakers" : QString::fromUtf8("Kiểm tra loa/tai nghe "));
  lblSpeakerDevice->setText(english ? "Speakers" : QString::fromUtf8("Loa/tai nghe"));
  lblSpeakerVolume->setText(english ? "Volume" : QString::fromUtf8("Âm lượng"));
  setTitleRowText(widgetTittle, english);
  checkMissingState();
}

}  // namespace rora_call
