// The once-a-second device checks of the group and meeting peers: what the checks see of the
// microphone, speaker and camera, the reports they raise and the values a held device keeps.
#include <gtest/gtest.h>

#include "rora/conference/groupcall/group_call_peer.h"

namespace rora {
namespace groupcall {
namespace {

using R = DeviceHealth;

DeviceHealth::Audio seen(bool micHeld, bool recordStalled, bool silent, bool speakerHeld, bool playoutStalled) {
  DeviceHealth::Audio a;
  a.microphoneHeld = micHeld;
  a.recordStalled = recordStalled;
  a.microphoneSilent = silent;
  a.speakerHeld = speakerHeld;
  a.playoutStalled = playoutStalled;
  return a;
}

// One sequence of checks on one device set: each step's reports in order.
TEST(DeviceHealthTest, AudioReportsAndHeldValues) {
  struct Step {
    const char* what;
    DeviceHealth::Audio audio;
    DeviceHealth::Reports expected;
  } steps[] = {
      {"all well", seen(false, false, false, false, false),
       {{R::kRecord, false}, {R::kInput, false}, {R::kPlayout, false}}},
      {"silent microphone", seen(false, false, true, false, false),
       {{R::kRecord, false}, {R::kInput, true}, {R::kPlayout, false}}},
      {"recording stalls: no input report", seen(false, true, true, false, false),
       {{R::kRecord, true}, {R::kPlayout, false}}},
      {"muted: the stall stands", seen(true, false, false, false, true), {{R::kRecord, true}, {R::kPlayout, true}}},
      {"speaker muted: its stall stands", seen(true, false, false, true, false),
       {{R::kRecord, true}, {R::kPlayout, true}}},
      {"both back", seen(false, false, false, false, false),
       {{R::kRecord, false}, {R::kInput, false}, {R::kPlayout, false}}},
      {"held after recovery: false stands", seen(true, true, true, true, true),
       {{R::kRecord, false}, {R::kPlayout, false}}},
  };
  DeviceHealth health;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(health.checkAudio(s.audio), s.expected);
  }
}

TEST(DeviceHealthTest, CameraStallStandsWhileStopped) {
  struct Step {
    bool held;
    bool stalled;
    bool expected;
  } steps[] = {{false, false, false}, {true, true, false}, {false, true, true}, {true, false, true}, {false, false, false}};
  DeviceHealth health;
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(health.checkVideo(s.held, s.stalled), (DeviceHealth::Reports{{R::kCamera, s.expected}}));
  }
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
