/*
 * Lets the user pick a speaker, set the playout volume and play a test sound, over the same kind
 * of shared record as the microphone widget. Choices and slider moves are written into the record
 * and reported with saveNewSetting, while a volume that comes from the record moves the slider
 * silently. The first click on the play button creates a player, later clicks pause or resume it,
 * and the stopped state removes it. A null testPlayer thus means that no test is under way, and
 * its signals drive the button icon and the progress bar.
 */
#include "kestro_process/source/ui/control/device/yspeakersetting.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/device/ymicrosetting.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/yaudioplayer.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"

namespace kestro_native {

namespace {
constexpr int kSpeakerTitle = 1;
constexpr int kSpeakerCaption = 2;
constexpr int kTestTitle = 3;
constexpr int kTestDescription = 4;
constexpr int kVolume = 5;
constexpr int kSpeakerMissing = 6;
constexpr int kSpeakerReady = 7;
constexpr int kSpeakerNoDevice = 8;
constexpr int kSpeakerDefaultDevice = 53;

// Turns the slider's 0 to 255 into the player's 0 to 100, cutting off the fraction: 255 gives 100,
// 128 gives 50 and 99 gives 38.
int playerVolume(int value) { return static_cast<int>(static_cast<float>(value) / 255.0f * 100.0f); }
}  // namespace

YSpeakerSetting::YSpeakerSetting(QWidget* parent, std::shared_ptr<YCallDevice> record) : YSettingObject(parent) {
  initUI();
  device = std::move(record);
  fillDeviceMenu();
  // Comes before the connect below, so showing the stored volume is not reported as an edit.
  // Without a record the slider keeps the value from createUIVolume().
  if (device) volume->setValue(device->speakerVolume);
  // The slot has two overloads; QOverload picks the one that takes the slider's new value, not the
  // one that reads the record.
  connect(volume, &QSlider::valueChanged, this, QOverload<int>::of(&YSpeakerSetting::updatePlayoutDeviceVolume));
  connect(play, &ClickableWidget::mouseClicked, this, &YSpeakerSetting::testSpeakerAudioClick);
  volume->setFocusPolicy(Qt::NoFocus);
  play->setFocusPolicy(Qt::NoFocus);
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YSpeakerSetting::onChangeLanguage);
}

YSpeakerSetting::~YSpeakerSetting() {
  if (testPlayer) testPlayer->deleteLater();
  testPlayer = nullptr;
  speakers.clear();
}

QSlider* YSpeakerSetting::volumeSlider() const { return volume; }

void YSpeakerSetting::initUI() {
  mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  mainLayout->setAlignment(Qt::AlignTop);
  createUISound();
  createUITestSound();
  createUIVolume();
}

void YSpeakerSetting::createUISound() {
  buildDeviceRows(mainLayout, ":/icon/resources/svg/soundsetting.svg", kSpeakerTitle, kSpeakerCaption, 14);
}

void YSpeakerSetting::createUITestSound() {
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  row->setAlignment(Qt::AlignLeft);
  auto* column = new QVBoxLayout();
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 0);
  column->setAlignment(Qt::AlignTop);
  testTitle = new QLabel(deviceText(kTestTitle), this);
  testTitle->setStyleSheet("QLabel {font-size: 14px;}");
  testDescription = new QLabel(deviceText(kTestDescription), this);
  testDescription->setWordWrap(true);
  testDescription->setStyleSheet("QLabel {font-size: 13px;font-weight: normal;color:#72808e;}");
  column->addWidget(testTitle);
  column->addSpacing(4);
  column->addWidget(testDescription, 1);
  row->addLayout(column, 1);
  row->addSpacing(10);
  pill = new QFrame(this);
  pill->setFixedHeight(40);
  pill->setStyleSheet("QFrame {background-color: #e5efff;border-radius: 20px;}");
  auto* pillLayout = new QVBoxLayout(pill);
  pillLayout->setContentsMargins(10, 0, 10, 0);
  pillLayout->setSpacing(0);
  pillLayout->setAlignment(Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter);
  progress = new QSlider(Qt::Horizontal, pill);
  // Display only: the position comes from the player, and the user cannot drag it.
  progress->setEnabled(false);
  progress->setFocusPolicy(Qt::NoFocus);
  progress->setFixedHeight(24);
  progress->setPageStep(1000);
  progress->setValue(0);
  progress->setStyleSheet(
      "QSlider::groove:horizontal {height: 4px; border-radius: 2px;}"
      "QSlider::add-page:horizontal {background: #abcdff; border-radius: 2px;}"
      "QSlider::sub-page:horizontal {background: #0068ff; border-radius: 2px;}"
      "QSlider::handle:horizontal {margin: -7px 0 -7px 0px; width: 18px; border-radius: 9px; background: #ffffff;}");
  pillLayout->addWidget(progress, 1);
  play = new YSvgButton(pill);
  play->setButtonSize(24, 24);
  play->setIconSize(24, 24);
  play->setIcon(":/icon/resources/svg/play.svg");
  play->setActiveIcon(":/icon/resources/svg/pause.svg");
  play->setBackgroundColor(Qt::transparent);
  // The button is in no layout, so it is placed by hand: (40 - 24) / 2 = 8 pixels from the top
  // centres it in the 40 pixel pill. raise() keeps it above the slider, which fills the layout
  // beneath it.
  play->move(10, (40 - 24) / 2);
  play->raise();
  row->addWidget(pill, 1);
  mainLayout->addSpacing(10);
  mainLayout->addLayout(row, 1);
  mainLayout->addSpacing(10);
}

void YSpeakerSetting::createUIVolume() {
  volumeCaption = new QLabel(deviceText(kVolume), this);
  volumeCaption->setStyleSheet("QLabel {font-size: 13px;color: #001a33;font-weight:500;}");
  mainLayout->addWidget(volumeCaption);
  mainLayout->addSpacing(4);
  volume = new rora_call::YCustomSlider(nullptr);
  volume->setParent(this);
  volume->setCursor(Qt::PointingHandCursor);
  volume->setOrientation(Qt::Horizontal);
  volume->setTickPosition(QSlider::NoTicks);
  volume->setFixedHeight(24);
  // The record's speakerVolume uses the same 0 to 255 scale; playerVolume() converts it for the
  // test player.
  volume->setMaximum(255);
  volume->setValue(99);
  volume->setStyleSheet(
      "QSlider::groove:horizontal {height: 4px; border-radius: 2px;}"
      "QSlider::add-page:horizontal {background: rgb(175,175,175); border-radius: 2px;}"
      "QSlider::sub-page:horizontal {background: rgb(98, 164, 201); border-radius: 2px;}"
      "QSlider::handle:horizontal {background: white; border: 1px solid #ccc; margin: -7px 0 -7px 0px; "
      "width: 16px; border-radius: 8px;}"
      "QSlider::handle:horizontal:hover {border: 1px solid rgba(98, 164, 201,200);}"
      "QSlider::sub-page:horizontal:disabled {background: rgb(148, 214, 251);}"
      "QSlider::add-page:horizontal:disabled {background: rgb(225,225,225);}"
      "QSlider::handle:horizontal:disabled {border: 1px solid #eee;}");
  mainLayout->addWidget(volume);
}

void YSpeakerSetting::_updateDeviceInfo() {
  if (!device) return;
  speakers = rora_call::fillAudioCombo(combo, deviceText(kSpeakerDefaultDevice), device->defaultSpeaker,
                                       device->otherSpeakers, device->autoAudioOutput);
  checkMissingState();
}

void YSpeakerSetting::_changeSetting() {
  // An empty list means that row 0 is the "no device" line, so the index says nothing about the
  // default speaker.
  if (speakers.empty() || !device) return;
  // A match is a named device and ends automatic selection; without one, row 0 is "Default device"
  // and turns it back on.
  if (const auto entry = rora_call::audioComboChoice(combo, speakers)) {
    device->setAudioOutput(entry->id, entry->name, entry->guid);
    device->autoAudioOutput = false;
  } else if (combo->currentIndex() == 0) {
    device->autoAudioOutput = true;
  }
}

void YSpeakerSetting::checkMissingState() {
  showMissingState(countDevice(), kSpeakerReady, kSpeakerMissing, kSpeakerNoDevice);
  if (volume) volume->setEnabled(countDevice() > 0);
  adjustSize();
}

// Handles moves of the slider. The record is updated before the signal goes out, so receivers see
// the new volume, and a test sound in progress follows at once.
void YSpeakerSetting::updatePlayoutDeviceVolume(int value) {
  if (!engineUpdateGuard || !device) return;
  device->speakerVolume = value;
  emit saveNewSetting(device, kVolumeChanged);
  if (testPlayer) testPlayer->setVolumeSound(playerVolume(value));
}

// The record already holds the value, so only the slider has to follow. setValue() calls the other
// overload before it returns; the lowered guard makes that call leave early, without a report. The
// guard must go up again right after, or later moves by the user would be lost.
void YSpeakerSetting::updatePlayoutDeviceVolume() {
  if (!device) return;
  engineUpdateGuard = false;
  volume->setValue(device->speakerVolume);
  engineUpdateGuard = true;
}

void YSpeakerSetting::testSpeakerAudioClick() {
  if (testPlayer) {
    // The numbers match QMediaPlayer::State: 1 is playing and 2 is paused. In any other state a
    // click does nothing, and it never creates a second player while one exists.
    if (testPlayer->state() == 1) {
      testPlayer->pauseSound();
    } else if (testPlayer->state() == 2) {
      testPlayer->playSound();
    }
    return;
  }
  // The default speaker is dereferenced below, so a test starts only when it is set and
  // otherSpeakers has an entry.
  if (!device || device->otherSpeakers.empty() || !device->defaultSpeaker) return;
  testPlayer = playerFactory ? playerFactory(this) : new YAudioPlayer(this);
  // The player reports its state as a plain int, so the lambda casts it to the enum that
  // stateChanged() switches on.
  connect(testPlayer, &YAudioPlayer::stateChanged, this,
          [this](int state) { stateChanged(static_cast<QMediaPlayer::State>(state)); });
  connect(testPlayer, &YAudioPlayer::durationChanged, this, &YSpeakerSetting::durationChanged);
  connect(testPlayer, &YAudioPlayer::positionChanged, this, &YSpeakerSetting::positionChanged);
  const auto& chosen = device->defaultSpeaker;
  if (!testPlayer->init(chosen->guid, QString::fromStdString(chosen->name), playerVolume(volume->value()),
                        device->otherSpeakers.size() == 1)) {
    // A failed start leaves testPlayer null again, so the next click tries with a new player.
    testPlayer->disconnect(this);
    testPlayer->deleteLater();
    testPlayer = nullptr;
  }
}

// Duration and position are both divided by 10, so the ratio holds and the numbers fit an int more
// easily: 3000 gives a maximum of 300, and position 1500 gives 150, the middle.
void YSpeakerSetting::durationChanged(qint64 duration) { progress->setMaximum(static_cast<int>(duration / 10)); }

void YSpeakerSetting::positionChanged(qint64 position) { progress->setValue(static_cast<int>(position / 10)); }

void YSpeakerSetting::stateChanged(QMediaPlayer::State state) {
  switch (state) {
    case QMediaPlayer::StoppedState:
      play->setInactive();
      progress->setValue(0);
      if (testPlayer) {
        // This runs inside a signal of the player itself, so the player must not be deleted on the
        // spot: deleteLater() waits for the event loop. Disconnecting first keeps late signals
        // from moving the progress bar or touching the next test.
        testPlayer->disconnect(this);
        testPlayer->deleteLater();
        testPlayer = nullptr;
      }
      break;
    case QMediaPlayer::PlayingState:
      play->setActive();
      break;
    case QMediaPlayer::PausedState:
      play->setInactive();
      break;
  }
}

void YSpeakerSetting::onChangeLanguage() { updateLanguage(); }


void YSpeakerSetting::updateLanguage() {
  caption->setText(deviceText(kSpeakerCaption));
  title->setText(deviceText(kSpeakerTitle));
  testTitle->setText(deviceText(kTestTitle));
  testDescription->setText(deviceText(kTestDescription));
  volumeCaption->setText(deviceText(kVolume));
  // The default row and the "no device" line are translated texts inside the list, so the list is
  // rebuilt; the refill reports nothing.
  fillDeviceMenu();
}

}  // namespace kestro_native
