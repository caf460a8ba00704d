// The speaker setting widget and its test sound: the list and its setting codes, the status
// states, volume handling, output matching and a test sound that cannot play.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include "orlix_call_process/source/ui/control/yaudioplayer.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"

namespace rora_call {
namespace {

// Builds a record with the first `count` of three speakers; a larger count would read past the
// name and id arrays.
YCallDevice::Ptr speakers(int count, bool autoOutput) {
  auto record = std::make_shared<YCallDevice>();
  const char* names[] = {"Speakers", "Headphones", "HDMI"};
  const char* ids[] = {"alsa_output.pci.analog", "alsa_output.usb.headset", "alsa_output.hdmi"};
  for (int i = 0; i < count; ++i)
    record->otherSpeakers.push_back(std::make_shared<YAudioDevice>(i, names[i], ids[i]));
  // The chosen speaker is the same object as its list entry: index 1 for two or three speakers,
  // index 0 for one (1 % 1). The check on count keeps the remainder from dividing by zero.
  if (count > 0) record->defaultSpeaker = record->otherSpeakers[1 % count];
  record->autoAudioOutput = autoOutput;
  record->speakerVolume = 100;
  return record;
}

// The expected value is an index into outputs, -1 for no match. An id that is not listed falls
// back to the name, as bluez_sink.x does with Headphones at index 2.
TEST(MatchAudioOutput, WholeIdsThenNames) {
  const std::vector<std::string> outputs = {"alsa_output.pci.analog", "alsa_output.pci.analog2",
                                            "Headphones"};
  struct Case { const char* id; const char* name; int expected; } cases[] = {
      {"alsa_output.pci.analog", "", 0},
      {"alsa_output.pci.analog2", "", 1},
      {"alsa_output.pci.analo", "", -1},  // a prefix is not the device
      {"alsa_output.pci.analog22", "", -1},
      {"bluez_sink.x", "Headphones", 2},
      {"", "", -1},  // an empty key matches nothing
      {"{0.0.0.00000000}.{abcd}", "", -1},
  };
  for (const auto& k : cases)
    EXPECT_EQ(matchAudioOutput(k.id, k.name, outputs), k.expected) << k.id << " / " << k.name;
}

TEST(YAudioPlayer, InitFailsWithoutAnOutputAndTheVolumeSetterApplies) {
  YAudioPlayer player;
  player.setOutputs({});
  QSignalSpy states(&player, &YAudioPlayer::stateChanged);
  // With no outputs init gives up before the player leaves the stopped state, so no state signal
  // goes out either.
  EXPECT_FALSE(player.init("alsa_output.pci.analog", "Speakers", true));
  EXPECT_EQ(player.state(), QMediaPlayer::StoppedState);
  EXPECT_EQ(states.count(), 0);
  player.setVolumeSound(40);
  EXPECT_EQ(player.volume(), 40);
  // 400 is clamped to 100 rather than refused, which would have left the 40.
  player.setVolumeSound(400);
  EXPECT_EQ(player.volume(), 100);
}

TEST(YSpeakerSetting, ChosenSpeakerListedOnceAndChoicesReportCodeThree) {
  auto record = speakers(3, false);
  YSpeakerSetting widget(nullptr, record);
  QSignalSpy saved(&widget, &YSettingObject::saveNewSetting);
  QComboBox* combo = widget.comboBox();
  // Three devices give four rows: the automatic entry, the chosen Headphones moved to the front,
  // then the other two in list order.
  ASSERT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->itemText(0), localizedText(68));
  EXPECT_EQ(combo->itemText(1), "Headphones");
  EXPECT_EQ(combo->itemText(2), "Speakers");
  EXPECT_EQ(combo->itemText(3), "HDMI");
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(saved.count(), 0);

  combo->setCurrentIndex(3);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][1].toInt(), YSettingObject::kSpeakerChanged);
  EXPECT_EQ(record->defaultSpeaker->guid, "alsa_output.hdmi");
  EXPECT_FALSE(record->autoAudioOutput);
  // The automatic entry reports the same code as a device choice, so a receiver has to read
  // autoAudioOutput in the record to tell the two apart.
  combo->setCurrentIndex(0);
  ASSERT_EQ(saved.count(), 2);
  EXPECT_EQ(saved[1][1].toInt(), YSettingObject::kSpeakerChanged);
  EXPECT_TRUE(record->autoAudioOutput);

  widget.updateLanguage();
  EXPECT_EQ(saved.count(), 2) << "a refill reports nothing";
}

TEST(YSpeakerSetting, StatusRowStates) {
  struct Case { const char* name; int count; bool unusable; int text; const char* style; bool enabled; } cases[] = {
      {"missing", 0, false, 141, kStatusBadStyle, false},
      {"unusable", 2, true, 140, kStatusBadStyle, true},
      {"ready", 2, false, 139, kStatusGoodStyle, true},
  };
  // A missing speaker and an unusable one share the bad style, but only the missing one disables
  // the controls. With an unusable one the list stays enabled, so another device can be chosen.
  for (const auto& k : cases) {
    auto record = speakers(k.count, true);
    record->speakerUnusable = k.unusable;
    YSpeakerSetting widget(nullptr, record);
    EXPECT_EQ(widget.statusText()->text(), localizedText(k.text)) << k.name;
    EXPECT_EQ(widget.statusRow()->styleSheet(), k.style) << k.name;
    EXPECT_EQ(widget.comboBox()->isEnabled(), k.enabled) << k.name;
    EXPECT_EQ(widget.volumeSlider()->isEnabled(), k.enabled) << k.name;
    // isHidden reads the row's own hide flag. isVisible would be false in all three cases, because
    // the widget is never shown.
    EXPECT_EQ(widget.testRow()->isHidden(), !k.enabled) << k.name;
  }
}

TEST(YSpeakerSetting, VolumeFromTheRecordIsQuietAndSliderMovesReportCodeOne) {
  auto record = speakers(2, true);
  YSpeakerSetting widget(nullptr, record);
  EXPECT_EQ(widget.volumeSlider()->value(), 100);
  QSignalSpy saved(&widget, &YSettingObject::saveNewSetting);
  record->speakerVolume = 30;
  // A volume taken over from the record moves the slider in silence; a report here would save the
  // value back as if the user had moved it.
  widget.updatePlayoutDeviceVolume();
  EXPECT_EQ(widget.volumeSlider()->value(), 30);
  EXPECT_EQ(saved.count(), 0);
  // The slider accepts 255, so its scale is wider than the player's, which stops at 100.
  widget.volumeSlider()->setValue(255);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][1].toInt(), YSettingObject::kVolumeChanged);
  EXPECT_EQ(record->speakerVolume, 255);
}

TEST(YSpeakerSetting, TestSoundThatCannotPlayLeavesNoPlayer) {
  YSpeakerSetting widget(nullptr, speakers(2, false));
  auto* player = new YAudioPlayer;
  player->setOutputs({});
  // The next click uses this player, whose init fails for want of an output. The widget then drops
  // it, so the test does not touch the pointer again.
  widget.setNextPlayer(player);
  widget.testButton()->click();
  EXPECT_EQ(widget.player(), nullptr);
  EXPECT_TRUE(widget.testButton()->isChecked()) << "the play image stays";

  // The progress and end of a sound drive the bar and the button.
  widget.durationChanged(3000);
  // The bar counts in hundredths of a second: 3000 ms give a maximum of 300 and 1500 ms a value of
  // 150.
  widget.positionChanged(1500);
  EXPECT_EQ(widget.progressBar()->maximum(), 300);
  EXPECT_EQ(widget.progressBar()->value(), 150);
  widget.stateChanged(QMediaPlayer::PlayingState);
  EXPECT_FALSE(widget.testButton()->isChecked());
  widget.stateChanged(QMediaPlayer::StoppedState);
  EXPECT_TRUE(widget.testButton()->isChecked());
  EXPECT_EQ(widget.progressBar()->value(), 0);
}

// The test sound is decoded without a nested event loop: the click returns before anything posted
// earlier runs. Where the sound cannot be decoded or played, the player goes and the play picture
// stays; where it plays, the button shows the pause picture.
TEST(YSpeakerSetting, TheTestSoundClickReturnsAtOnceAndEndsInAPlayOrStopState) {
  YSpeakerSetting widget(nullptr, speakers(1, false));
  bool postedRan = false;
  // A zero timer fires on the next turn of the event loop, which makes it a probe: had the click
  // run a loop of its own, postedRan would be true right after it.
  QTimer::singleShot(0, &widget, [&postedRan] { postedRan = true; });
  widget.testButton()->click();
  EXPECT_FALSE(postedRan) << "the click ran the event loop";
  QElapsedTimer waited;
  waited.start();
  auto settled = [&] {
    // A player that is gone counts as settled just like one that plays, so the test passes on a
    // machine with or without sound output.
    return postedRan && (!widget.player() || widget.player()->state() == QMediaPlayer::PlayingState);
  };
  while (!settled() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(postedRan);
  if (widget.player() && widget.player()->state() == QMediaPlayer::PlayingState) {
    EXPECT_FALSE(widget.testButton()->isChecked()) << "the pause picture while it plays";
    // A click during playback pauses and keeps the player, where a failed start removes it.
    widget.testButton()->click();
    EXPECT_EQ(widget.player()->state(), QMediaPlayer::PausedState);
    EXPECT_TRUE(widget.testButton()->isChecked());
  } else {
    EXPECT_EQ(widget.player(), nullptr);
    EXPECT_TRUE(widget.testButton()->isChecked()) << "the play picture stays";
  }
}

}  // namespace
}  // namespace rora_call
