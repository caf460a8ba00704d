#include "kestro_process/source/ui/main/speakerchecker.h"

#include <gtest/gtest.h>

#include <set>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "platform/rtc/time_utils.h"
#include "tests/kestro_process/source/ui/qt_app.h"

namespace kestro_native {
namespace {

class Ticks : public SpeakerCheckerCallback {
 public:
  void onSpeakerCheck() override { ++count; }
  int count = 0;
};

TEST(SpeakerChecker, TicksEveryPeriodOnTheClockAndResetPostpones) {
  testing_support::ensureOffscreenApp();
  rtc::ScopedFakeClock clock;
  Ticks ticks;
  SpeakerChecker checker(&ticks, nullptr);
  checker.poll();
  EXPECT_EQ(ticks.count, 0) << "not started";
  checker.start();
  clock.AdvanceTimeMillis(2999);
  checker.poll();
  EXPECT_EQ(ticks.count, 0);
  clock.AdvanceTimeMillis(1);
  checker.poll();
  EXPECT_EQ(ticks.count, 1);
  clock.AdvanceTimeMillis(2000);
  emit checker.signalReset();
  clock.AdvanceTimeMillis(2000);
  emit checker.signalReset();
  clock.AdvanceTimeMillis(2999);
  checker.poll();
  EXPECT_EQ(ticks.count, 1) << "two resets postpone the tick";
  clock.AdvanceTimeMillis(1);
  checker.poll();
  EXPECT_EQ(ticks.count, 2);
}

TEST(SpeakerChecker, LeftSpeakerFallsBackAndMeetingEndStops) {
  testing_support::ensureOffscreenApp();
  rtc::ScopedFakeClock clock;
  Ticks ticks;
  SpeakerChecker checker(&ticks, nullptr);
  std::set<int> members = {2, 7};
  checker.setSource([&members](int id) { return members.count(id) > 0; });
  checker.setSpeaker(7, 0);
  checker.validateSpeaker();
  EXPECT_EQ(checker.currentSpeaker(), 7);
  members.erase(7);
  checker.validateSpeaker();
  EXPECT_EQ(checker.currentSpeaker(), 2);

  checker.start();
  checker.setSpeaker(7, 0);
  emit SignalSender::instance()->actionEndMeeting();
  EXPECT_EQ(checker.currentSpeaker(), 2);
  clock.AdvanceTimeMillis(10000);
  checker.poll();
  EXPECT_EQ(ticks.count, 0);
}

}  // namespace
}  // namespace kestro_native
