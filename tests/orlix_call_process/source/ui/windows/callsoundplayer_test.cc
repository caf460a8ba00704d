/*
 * Checks which sound index each play call starts, in which loop mode, and which calls leave the
 * output untouched. The fixture gives the player an output that writes its calls as text lines
 * into a log, and the tests drain that log between steps, so that a comparison sees only the lines
 * of the latest action. One test maps call end codes to tones, and the last one opens the sound
 * resources themselves, without a player.
 */
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_ui/silent_sound_output.h"

namespace {

using rora_call::CallSoundPlayer;
using rora_call::SoundOutput;

using testing_support::SilentOutput;

class CallSoundPlayerTest : public ::testing::Test {
 protected:
  // Clearing drops any lines written while the player was built, so the first take() shows only
  // the test's own actions.
  CallSoundPlayerTest() : player_(std::make_unique<SilentOutput>(&log_)) { log_.clear(); }
  // Swapping with an empty vector hands over the lines and empties the log in one step.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }
  using Lines = std::vector<std::string>;
  // Declared before player_, so the log exists when the output gets its address and outlives the
  // player.
  std::vector<std::string> log_;
  CallSoundPlayer player_;
};

TEST_F(CallSoundPlayerTest, EachSoundStartsItsIndexWithItsMode) {
  struct Case {
    void (CallSoundPlayer::*play)();
    int index;
    bool loop;
  };
  const Case cases[] = {
      {&CallSoundPlayer::playConnecting, 0, true}, {&CallSoundPlayer::playRingback, 1, true},
      {&CallSoundPlayer::playRingtone, 2, true},   {&CallSoundPlayer::playEndCall, 3, false},
      {&CallSoundPlayer::playBusy, 4, false},      {&CallSoundPlayer::playDisconnect, 5, true},
      {&CallSoundPlayer::playOldEndCall, 6, false},
  };
  for (const Case& c : cases) {
    (player_.*c.play)();
    // A start is four lines in a fixed order; playRingback gives loop, stop, index 1, play. The
    // stop is expected even in the first case, when nothing has played yet.
    EXPECT_EQ(take(), (Lines{c.loop ? "loop" : "once", "stop", "index " + std::to_string(c.index),
                             "play"}))
        << c.index;
    // A one-shot sound is not kept as the current one: playEndCall starts index 3, yet
    // currentSound() gives -1.
    EXPECT_EQ(player_.currentSound(), c.loop ? c.index : -1) << c.index;
  }
}

TEST_F(CallSoundPlayerTest, DisconnectIsNotRestarted) {
  player_.playDisconnect();
  take();
  player_.playDisconnect();
  EXPECT_TRUE(take().empty());
  player_.stopDisconnect();
  EXPECT_EQ(take(), Lines{"stop"});
  EXPECT_EQ(player_.currentSound(), -1);
}

TEST_F(CallSoundPlayerTest, StopDisconnectLeavesOtherSounds) {
  player_.playRingback();
  take();
  player_.stopDisconnect();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(player_.currentSound(), 1);
}

TEST_F(CallSoundPlayerTest, StopDoesNotCutAOneShotTone) {
  player_.playEndCall();
  take();
  player_.stop();
  EXPECT_TRUE(take().empty());
  player_.playRingtone();  // a later sound does cut it
  EXPECT_EQ(take(), (Lines{"loop", "stop", "index 2", "play"}));
}

TEST_F(CallSoundPlayerTest, RingtoneReplacesConnectingAndStopSilencesIt) {
  player_.playConnecting();
  player_.playRingtone();
  EXPECT_EQ(player_.currentSound(), 2);
  take();
  player_.stop();
  EXPECT_EQ(take(), Lines{"stop"});
  player_.stop();
  EXPECT_TRUE(take().empty());
}

TEST_F(CallSoundPlayerTest, EndStatusPicksTheTone) {
  const std::pair<int, const char*> cases[] = {{9, "index 6"},  {49, "index 6"}, {50, "index 6"},
                                               {52, "index 4"}, {53, "index 4"}, {56, "index 3"},
                                               {10, "index 3"}, {190, nullptr}};
  for (const auto& c : cases) {
    player_.playForEndStatus(c.first);
    Lines got = take();
    // A null tone marks a silent status: 190 must write nothing, not even a stop.
    if (!c.second) {
      EXPECT_TRUE(got.empty()) << c.first;
    } else {
      ASSERT_EQ(got.size(), 4u) << c.first;
      EXPECT_EQ(got[0], "once") << c.first;
      EXPECT_EQ(got[2], c.second) << c.first;
    }
  }
}

TEST(CallSoundResourcesTest, EverySoundIsCompiledIn) {
  rora_call::registerCallSoundResources();
  for (const std::string& url : CallSoundPlayer::soundUrls()) {
    QFile f(QString::fromStdString(url.substr(3)));  // "qrc:/x" -> ":/x"
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << url;
    const QByteArray head = f.read(3);
    // MP3 data begins with an ID3 tag or with a frame sync of eleven set bits: 0xff, then the top
    // three bits of the next byte, which 0xe0 masks out. Without the casts a signed char of 0xff
    // would compare as -1.
    EXPECT_TRUE(head == "ID3" || (uchar(head[0]) == 0xff && (uchar(head[1]) & 0xe0) == 0xe0))
        << url;
  }
}

}  // namespace
