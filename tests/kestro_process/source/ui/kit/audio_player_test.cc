#include "kestro_process/source/ui/kit/yaudioplayer.h"
#include "kestro_process/source/ui/kit/kittimer.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

namespace kestro_native {
namespace {

TEST(AudioDeviceMatcherTest, KeysTable) {
  const struct {
    std::string id;
    QStringList keys;
  } cases[] = {
      {"{0.0.0.00000000}.{a1b2}", {"0.0.0.0000000", "A1B"}},
      {"", {}},
      {"no braces", {}},
      {"{}", {""}},
      {"{x}", {""}},
      {"ab}", {""}},  // an opening never noted counts as position 0
      {"{a}{bb}{ccc}{dddd}", {"", "B", "CC"}},  // at most three pairs
      {"{{inner}", {"INNE"}},
      {"{MiXed-9z}", {"MIXED-9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(audioDeviceKeys(c.id), c.keys) << c.id;
}

TEST(AudioDeviceMatcherTest, MatchTable) {
  const struct {
    std::string id;
    const char* name;
    bool match;
  } cases[] = {
      {"{0.0.0.00000000}.{abcd1}", "Speakers ABCD", true},
      {"{0.0.0.00000000}.{abcd1}", "Speakers abcd", false},  // keys are upper-cased, names are not
      {"{0.0.0.00000000}.{abcd1}", "ABC", false},             // a key longer than the name
      {"{0.0.0.00000000}.{abcd1}", "0.0.0.0000000 line", true},
      {"{x}", "anything", true},                             // an empty key matches
      {"spk_head", "spk_head", true},                        // no brace pair: a sink name, by equality
      {"spk_head", "spk_headphones", false},
      {"", "", false},
      {"{xy}{qw}{zt}{SPEAKERZ}", "SPEAKER", false},          // a fourth pair is never used
  };
  for (const auto& c : cases) EXPECT_EQ(audioDeviceMatches(c.id, c.name), c.match) << c.id << " / " << c.name;
}

TEST(AudioDeviceMatcherTest, PickTakesTheLastMatch) {
  EXPECT_EQ(pickAudioOutput("{HDMI1}", {"Built-in", "HDMI output", "USB"}), 1);
  EXPECT_EQ(pickAudioOutput("{USBX}", {"USB one", "Built-in", "USB two"}), 2);
  EXPECT_EQ(pickAudioOutput("{nothingX}", {"Built-in"}), -1);
  EXPECT_EQ(pickAudioOutput("{nothingX}", {}), -1);
}

TEST(WavTest, OwnTestSoundParsesAndBrokenFilesDoNot) {
  YAudioPlayer registersResources;
  QFile file(YAudioPlayer::kTestSound);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  WavData wav;
  ASSERT_TRUE(parseWav(bytes, &wav));
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.sampleRate, 16000);
  EXPECT_EQ(wav.bitsPerSample, 16);
  EXPECT_EQ(wav.samples.size(), 32000);
  WavData broken;
  EXPECT_FALSE(parseWav(bytes.left(40), &broken));  // data chunk cut short
  EXPECT_FALSE(parseWav(QByteArray("RIFF\0\0\0\0WAVE", 12), &broken));
  QByteArray huge = bytes;
  huge[16] = '\xff';  // fmt chunk length past the end
  huge[17] = '\xff';
  EXPECT_FALSE(parseWav(huge, &broken));
}

// Plays nothing: records which output was opened; with a clock, its output plays in real time
// on that clock (paused time does not count, a restart begins at 0).
class SilentPlayer : public YAudioPlayer {
 public:
  explicit SilentPlayer(ManualKitTimer* clock = nullptr) : YAudioPlayer(nullptr, clock), clock(clock) {}
  ManualKitTimer* clock;
  int64_t playedBefore = 0;
  int64_t playingSince = -1;
  QStringList names;
  QList<int> opened;
  QList<int> states;
  bool openWorks = true;

 protected:
  QStringList outputNames() override { return names; }
  bool openOutput(int index, const WavData& sound) override {
    if (sound.samples.isEmpty()) return false;
    opened << index;
    if (openWorks && clock) {
      playedBefore = 0;
      playingSince = clock->nowMs();
    }
    return openWorks;
  }
  void setOutputState(int state) override {
    states << state;
    if (!clock) return;
    if (state == 1) {
      if (states.size() < 2 || states.at(states.size() - 2) != 2) playedBefore = 0;  // not a resume
      playingSince = clock->nowMs();
    } else {
      if (playingSince >= 0) playedBefore += clock->nowMs() - playingSince;
      playingSince = -1;
      if (state == 0) playedBefore = 0;
    }
  }
  void applyVolume(int) override {}
  qint64 playedMs() override {
    if (!clock) return 0;
    return playedBefore + (playingSince >= 0 ? clock->nowMs() - playingSince : 0);
  }

 public:
  // The output has played what it took.
  void reportPlayedOut() { playedOut(); }
};

TEST(AudioPlayerTest, InitPlaysOnTheMatchingOutput) {
  SilentPlayer player;
  player.names = QStringList{"Built-in Audio", "Headset H5X2"};
  EXPECT_TRUE(player.init("{0.0.0.00000000}.{h5x2a}", "Headset", 70, false));
  EXPECT_EQ(player.opened, QList<int>({1}));
  EXPECT_EQ(player.activeOutput(), 1);
  EXPECT_EQ(player.state(), 1);
  EXPECT_EQ(player.volume(), 70);
  player.pauseSound();
  EXPECT_EQ(player.state(), 2);
  player.playSound();
  EXPECT_EQ(player.state(), 1);
  player.stopSound();
  EXPECT_EQ(player.state(), 0);
  EXPECT_EQ(player.states, QList<int>({2, 1, 0}));
}

TEST(AudioPlayerTest, NoMatchPlaysDefaultOnlyWhenAsked) {
  SilentPlayer refusing;
  refusing.names = QStringList{"Built-in Audio"};
  EXPECT_FALSE(refusing.init("{zzzzq}", "x", 50, false));
  EXPECT_TRUE(refusing.opened.isEmpty());
  EXPECT_EQ(refusing.state(), 0);

  SilentPlayer fallback;
  fallback.names = QStringList{"Built-in Audio"};
  EXPECT_TRUE(fallback.init("{zzzzq}", "x", 50, true));
  EXPECT_EQ(fallback.opened, QList<int>({-1}));
}

TEST(AudioPlayerTest, NoOutputsMeansNoPlayback) {
  SilentPlayer player;
  EXPECT_FALSE(player.init("{x}", "x", 50, true));
  EXPECT_TRUE(player.opened.isEmpty());
}

TEST(AudioPlayerTest, AnOutputThatFailsFallsBackToDefault) {
  SilentPlayer player;
  player.names = QStringList{"Headset AB"};
  player.openWorks = false;
  EXPECT_FALSE(player.init("{abc}", "x", 50, true));
  EXPECT_EQ(player.opened, QList<int>({0, -1}));
}

TEST(AudioPlayerTest, PositionAdvancesToTheDurationOfTheSound) {
  ManualKitTimer clock;
  SilentPlayer player(&clock);
  player.names = QStringList{"Headset AB"};
  QList<qint64> durations, positions;
  QObject::connect(&player, &YAudioPlayer::durationChanged, [&](qint64 d) { durations << d; });
  QObject::connect(&player, &YAudioPlayer::positionChanged, [&](qint64 p) { positions << p; });
  ASSERT_TRUE(player.init("{abc}", "x", 50, true));
  EXPECT_EQ(durations, QList<qint64>({1000}));  // 32000 bytes of 16 kHz mono 16-bit
  EXPECT_EQ(player.duration(), 1000);
  clock.advance(300);
  EXPECT_EQ(player.position(), 300);
  ASSERT_GE(positions.size(), 6);  // one report per 50 ms
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  player.pauseSound();
  clock.advance(500);
  EXPECT_EQ(player.position(), 300);  // paused: no progress
  player.playSound();
  QList<int> states;
  QObject::connect(&player, &YAudioPlayer::stateChanged, [&](int s) { states << s; });
  clock.advance(750);
  EXPECT_EQ(player.position(), 1000);  // reaches the duration, never beyond
  EXPECT_EQ(positions.last(), 1000);
  // Taken whole, the end may still be in the output: it plays on until the output reports the
  // end, or a while longer when it never does.
  EXPECT_EQ(player.state(), 1);
  clock.advance(YAudioPlayer::kEndMarginMs);
  EXPECT_EQ(player.state(), 0);
  EXPECT_EQ(states, QList<int>({0}));
  EXPECT_EQ(player.states.last(), 0);  // the output was stopped
  EXPECT_EQ(player.position(), 1000);
  EXPECT_EQ(clock.pendingCount(), 0u);
  player.playSound();  // again from the start
  EXPECT_EQ(player.position(), 0);
  clock.advance(100);
  EXPECT_EQ(player.position(), 100);
  player.stopSound();
  EXPECT_EQ(player.position(), 0);
}

// The output reports it played the sound: that is the end, once, with the bar at its end; a pause
// after the whole sound was taken holds the end back until playback resumes.
TEST(AudioPlayerTest, TheSoundEndsWhenTheOutputPlayedItOut) {
  ManualKitTimer clock;
  SilentPlayer player(&clock);
  player.names = QStringList{"Headset AB"};
  QList<int> states;
  QObject::connect(&player, &YAudioPlayer::stateChanged, [&](int s) { states << s; });
  ASSERT_TRUE(player.init("{abc}", "x", 50, true));
  clock.advance(1200);
  EXPECT_EQ(player.position(), 1000);
  EXPECT_EQ(player.state(), 1);
  player.reportPlayedOut();
  EXPECT_EQ(player.state(), 0);
  EXPECT_EQ(player.position(), 1000);
  player.reportPlayedOut();  // a late second report
  clock.advance(3 * YAudioPlayer::kEndMarginMs);
  EXPECT_EQ(states, QList<int>({1, 0}));
  EXPECT_EQ(player.states, QList<int>({0}));
  EXPECT_EQ(clock.pendingCount(), 0u);

  // Again, paused once the whole sound was taken: the output holds the end meanwhile.
  player.playSound();
  clock.advance(1100);
  player.pauseSound();
  clock.advance(3 * YAudioPlayer::kEndMarginMs);
  EXPECT_EQ(player.state(), 2);
  player.reportPlayedOut();  // a paused output has not played out
  EXPECT_EQ(player.state(), 2);
  player.playSound();
  EXPECT_EQ(player.position(), 1000);
  clock.advance(YAudioPlayer::kEndMarginMs - 100);
  EXPECT_EQ(player.state(), 1);
  clock.advance(200);
  EXPECT_EQ(player.state(), 0);
  EXPECT_EQ(states, QList<int>({1, 0, 1, 2, 1, 0}));
}

}  // namespace
}  // namespace kestro_native
