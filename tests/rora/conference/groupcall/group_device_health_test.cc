// The once-a-second device checks of the group and meeting peers: what the checks see of the
// microphone, speaker and camera, the reports they raise and the values a held device keeps;
// the camera's frames that cannot be converted.
#include <gtest/gtest.h>

#include "platform/rtc/time_utils.h"
#include "rora/conference/groupcall/group_call_peer.h"
#include "tests/support/log_capture.h"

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

// A camera whose frames cannot be converted reports each frame: the line is an error line (it
// shows with the engine log off), written at most once a second with the count it stands for.
TEST(CaptureIssueTest, ConversionFailuresAreErrorLinesAtMostOnceASecond) {
  rtc::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(100000);
  testing_support::LogCapture log(rtc::LS_VERBOSE, 0);
  GroupCallPeer peer;
  const std::string text = "Failed to convert vidType: 11";
  for (int i = 0; i < 30; ++i) peer.onCaptureIssue(11);
  EXPECT_EQ(testing_support::refusalLines(log, text).lines, 1) << log.all();
  clock.AdvanceTimeMillis(999);
  peer.onCaptureIssue(11);
  EXPECT_EQ(testing_support::refusalLines(log, text).lines, 1) << log.all();
  clock.AdvanceTimeMillis(1);
  peer.onCaptureIssue(11);
  const testing_support::RefusalLines r = testing_support::refusalLines(log, text);
  EXPECT_EQ(r.lines, 2) << log.all();
  EXPECT_EQ(r.accounted, 32) << log.all();
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
