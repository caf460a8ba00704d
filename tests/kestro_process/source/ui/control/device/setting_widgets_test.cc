/*
 * Checks the camera, microphone and speaker setting widgets one at a time, without the popup
 * around them. Each reads its rows from a shared device record, writes a choice back into it and
 * announces it through saveNewSetting, with 0 for a device and 1 for the volume. Changes that come
 * from the program, such as a refill or a new engine volume, must not be announced. The rest
 * covers the level meter, the state without devices and the test sound, which runs on a player
 * without audio output.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QSlider>
#include <QWheelEvent>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/control/device/ycamerasetting.h"
#include "kestro_process/source/ui/control/device/ymicrosetting.h"
#include "kestro_process/source/ui/control/device/yspeakersetting.h"
#include "kestro_process/source/ui/kit/yaudioplayer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "tests/kestro_process/source/ui/control/device/device_fixtures.h"

namespace kestro_native {
namespace {

// Returns the row texts in order, so a test can compare content and order in one step.
QStringList items(QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

struct Saves {
  explicit Saves(YSettingObject* w) {
    // The lambda captures this, so the object has to stay where it was built while the widget can
    // still emit; a copy would not receive anything.
    QObject::connect(w, &YSettingObject::saveNewSetting, [this](std::shared_ptr<YCallDevice>, int t) { types.push_back(t); });
  }
  std::vector<int> types;
};

TEST(SettingWidgetsTest, ChosenMicrophoneIsListedOnceAfterDefaultDevice) {
  auto d = makeDevices();
  d->defaultMic = std::make_shared<YAudioDevice>(1, "Headset mic", "{mic-1}");
  YMicroSetting micro(nullptr, d);
  const QString def = LanguageManager::instance().getText(53);
  // The chosen microphone moves up behind "Default device" and is left out of the rest, which
  // keeps the record's order. Listing it twice would give five rows.
  EXPECT_EQ(items(micro.comboBox()), (QStringList{def, "Headset mic", "Built-in mic", "USB mic"}));
  EXPECT_EQ(micro.comboBox()->currentIndex(), 1);
  // Counts devices and not rows: three microphones, although the box has four rows.
  EXPECT_EQ(micro.countDevice(), 3);

  Saves saves(&micro);
  micro.comboBox()->setCurrentIndex(3);
  EXPECT_EQ(d->defaultMic->guid, "{mic-2}");
  EXPECT_FALSE(d->autoAudioInput);
  EXPECT_EQ(saves.types, (std::vector<int>{0}));
  // Rebuilding the box changes its current index. If that passed for a choice of the user, each
  // refill or change of language would send a report.
  micro.fillDeviceMenu();  // a refill reports nothing
  micro.updateLanguage();
  EXPECT_EQ(saves.types, (std::vector<int>{0}));
}

TEST(SettingWidgetsTest, DefaultDeviceKeepsTheChosenSpeaker) {
  auto d = makeDevices();
  d->autoAudioOutput = true;
  YSpeakerSetting speaker(nullptr, d);
  EXPECT_EQ(speaker.comboBox()->currentIndex(), 0);
  speaker.comboBox()->setCurrentIndex(2);
  EXPECT_FALSE(d->autoAudioOutput);
  // Keeps the pointer, so the last check proves that the very same entry stays in the record and
  // not just one with an equal guid.
  const auto chosen = d->defaultSpeaker;
  EXPECT_EQ(chosen->guid, "{spk-1}");
  speaker.comboBox()->setCurrentIndex(0);
  EXPECT_TRUE(d->autoAudioOutput);
  EXPECT_EQ(d->defaultSpeaker, chosen);
}

TEST(SettingWidgetsTest, ChoosingStoresANewEntryAndNeverEditsTheListed) {
  auto d = makeDevices();
  const auto listed = d->otherCameras[1];
  YCameraSetting camera(nullptr, nullptr, false, 0, nullptr, d);
  EXPECT_EQ(items(camera.comboBox()), (QStringList{"Front camera", "USB camera"}));
  camera.comboBox()->setCurrentIndex(1);
  EXPECT_EQ(d->defaultCamera->id, "cam1");
  // Same id but another object: the choice is a new entry, so a later change to it cannot alter
  // the camera in the list.
  EXPECT_NE(d->defaultCamera, listed);
}

TEST(SettingWidgetsTest, WheelOverTheListNeverChangesTheChoice) {
  auto d = makeDevices();
  YCameraSetting camera(nullptr, nullptr, false, 0, nullptr, d);
  camera.show();
  Saves saves(&camera);
  // An angle of -120 is one notch down, which would normally move a combo box on to the next row.
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(camera.comboBox(), &wheel);
  EXPECT_EQ(camera.comboBox()->currentIndex(), 0);
  EXPECT_TRUE(saves.types.empty());
}

TEST(SettingWidgetsTest, EngineVolumeIsNotReportedBackButAHandMoveIs) {
  auto d = makeDevices();
  YSpeakerSetting speaker(nullptr, d);
  EXPECT_EQ(speaker.volumeSlider()->value(), 120);
  Saves saves(&speaker);
  // Stands for a volume set from outside: the record changes first, and the widget is then told to
  // read it.
  d->speakerVolume = 30;
  speaker.updatePlayoutDeviceVolume();
  EXPECT_EQ(speaker.volumeSlider()->value(), 30);
  EXPECT_TRUE(saves.types.empty());
  // One step away from 30 is enough to count as a move by hand; setting 30 again would emit
  // nothing, as the slider reports only changed values.
  speaker.volumeSlider()->setValue(31);
  EXPECT_EQ(saves.types, (std::vector<int>{1}));
  EXPECT_EQ(d->speakerVolume, 31);
}

TEST(SettingWidgetsTest, MeterRisesAtOnceAndFallsOver150Ms) {
  auto d = makeDevices();
  YMicroSetting micro(nullptr, d);
  EXPECT_EQ(micro.levelBar()->value(), 0);
  d->micLevel = 80;
  micro.updateRecordDevicePower();
  EXPECT_EQ(micro.levelBar()->value(), 80);
  d->micLevel = 20;
  micro.updateRecordDevicePower();
  // The lower level is already in the record, but the bar still shows 80 because the fall has only
  // just begun.
  EXPECT_EQ(micro.levelBar()->value(), 80);
  QPropertyAnimation* fall = micro.levelAnimation();
  EXPECT_EQ(fall->state(), QAbstractAnimation::Running);
  EXPECT_EQ(fall->duration(), 150);
  // Moves the animation to its end directly, so the test does not depend on real time passing.
  fall->setCurrentTime(150);
  EXPECT_EQ(micro.levelBar()->value(), 20);
}

TEST(SettingWidgetsTest, MeterIsTheBorderlessFormOfTheSharedMeter) {
  auto d = makeDevices();
  YMicroSetting micro(nullptr, d);
  EXPECT_TRUE(micro.meter()->styleSheet().contains("border: none"));
  EXPECT_GT(micro.levelBar()->maximumHeight(), 11);  // the bars take the row's size
  EXPECT_EQ(micro.levelBar()->maximum(), 100);
  EXPECT_EQ(micro.meter()->findChildren<QProgressBar*>().size(), 2);  // grey full bar under the level
}

TEST(SettingWidgetsTest, MissingDevicesShowTheMissingState) {
  // A new record has empty device lists and no chosen devices.
  auto d = std::make_shared<YCallDevice>();
  YCameraSetting camera(nullptr, nullptr, true, 0, nullptr, d);
  YMicroSetting micro(nullptr, d);
  YSpeakerSetting speaker(nullptr, d);
  // Pairs each widget with the id of the text it shows when it has no device.
  const std::vector<std::pair<YSettingObject*, int>> widgets = {{&camera, 59}, {&micro, 56}, {&speaker, 8}};
  for (const auto& w : widgets) {
    EXPECT_EQ(w.first->countDevice(), 0);
    EXPECT_FALSE(w.first->comboBox()->isEnabled());
    // That text is the only row; even the microphone and speaker boxes leave out "Default device".
    EXPECT_EQ(items(w.first->comboBox()), QStringList{LanguageManager::instance().getText(w.second)});
    EXPECT_EQ(w.first->statusIcon()->shownIconData(),
              ClickableWidget::readSvgFile(":/icon/resources/svg/status-error.svg"));
  }
  EXPECT_EQ(camera.statusIcon()->toolTipId(), 58);
  EXPECT_EQ(micro.statusIcon()->toolTipId(), 55);
  EXPECT_EQ(speaker.statusIcon()->toolTipId(), 6);
  EXPECT_TRUE(micro.meter()->isHidden());
  EXPECT_FALSE(speaker.volumeSlider()->isEnabled());

  // The devices arrive: ready again.
  auto full = makeDevices();
  // The widget is given the new record and then refilled, and the refill has to undo the whole
  // missing state: box, meter and icon.
  micro.setDevice(full);
  micro.fillDeviceMenu();
  EXPECT_TRUE(micro.comboBox()->isEnabled());
  EXPECT_FALSE(micro.meter()->isHidden());
  EXPECT_EQ(micro.statusIcon()->toolTipId(), 54);
  EXPECT_EQ(micro.statusIcon()->shownIconData(), ClickableWidget::readSvgFile(":/icon/resources/svg/status-active.svg"));
}

// Plays nothing, on a single output.
class QuietPlayer : public YAudioPlayer {
 public:
  using YAudioPlayer::YAudioPlayer;

 protected:
  QStringList outputNames() override { return {"Default output"}; }
  // Reports success for a sound that has samples without opening a device, so the states of the
  // base class can be tested on a machine without audio.
  bool openOutput(int, const WavData& sound) override { return !sound.samples.isEmpty(); }
  void setOutputState(int) override {}
  void applyVolume(int) override {}
};

TEST(SettingWidgetsTest, PlayPausesResumesAndStartsAfreshAfterTheEnd) {
  auto d = makeDevices();
  d->otherSpeakers.resize(1);  // one speaker: the sound may play on the default output
  YSpeakerSetting speaker(nullptr, d);
  int made = 0;
  // Called whenever the widget needs a new player, so the counter tells a resumed player from a
  // new one.
  speaker.setPlayerFactory([&](QObject* parent) {
    ++made;
    return new QuietPlayer(parent);
  });
  const QByteArray pause = ClickableWidget::readSvgFile(":/icon/resources/svg/pause.svg");
  const QByteArray play = ClickableWidget::readSvgFile(":/icon/resources/svg/play.svg");
  speaker.testSpeakerAudioClick();
  ASSERT_NE(speaker.player(), nullptr);
  EXPECT_EQ(speaker.player()->state(), 1);
  // The record's volume of 120 out of 255 becomes a percentage by integer division: 12000 / 255 =
  // 47.
  EXPECT_EQ(speaker.player()->volume(), 120 * 100 / 255);
  EXPECT_EQ(speaker.playButton()->shownIconData(), pause);
  // A second click pauses the sound (state 2) and a third resumes it (state 1). The button shows
  // the action that the next click will take, so its icon is the opposite of the state.
  speaker.testSpeakerAudioClick();
  EXPECT_EQ(speaker.player()->state(), 2);
  EXPECT_EQ(speaker.playButton()->shownIconData(), play);
  speaker.testSpeakerAudioClick();
  EXPECT_EQ(speaker.player()->state(), 1);
  // The slider works in steps of ten units of the reported times, so a length of 3000 gives a
  // maximum of 300 and position 1500 gives 150.
  speaker.durationChanged(3000);
  speaker.positionChanged(1500);
  EXPECT_EQ(speaker.progressSlider()->maximum(), 300);
  EXPECT_EQ(speaker.progressSlider()->value(), 150);
  speaker.player()->stopSound();  // the sound ended
  // The player is dropped once its sound has ended, so no test may keep using a pointer to it
  // after this.
  EXPECT_EQ(speaker.player(), nullptr);
  EXPECT_EQ(speaker.progressSlider()->value(), 0);
  EXPECT_EQ(speaker.playButton()->shownIconData(), play);
  speaker.testSpeakerAudioClick();
  // Pausing and resuming kept the first player; only the click after the end asked the factory
  // again.
  EXPECT_EQ(made, 2);
}

TEST(SettingWidgetsTest, PlayButtonDoesNothingWithoutSpeakers) {
  auto d = makeDevices();
  // Only the list is emptied and the record still names a chosen speaker, so the widget has to go
  // by the list when it decides whether it can play.
  d->otherSpeakers.clear();
  YSpeakerSetting speaker(nullptr, d);
  int made = 0;
  speaker.setPlayerFactory([&](QObject* parent) {
    ++made;
    return new YAudioPlayer(parent);
  });
  speaker.testSpeakerAudioClick();
  EXPECT_EQ(made, 0);
  EXPECT_EQ(speaker.player(), nullptr);
}

}  // namespace
}  // namespace kestro_native
