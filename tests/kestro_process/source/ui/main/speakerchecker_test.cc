/*
 * Drives SpeakerChecker by hand: the timing tests move a fake rtc clock and call poll()
 * themselves, so a tick can be checked to the millisecond. Membership comes from a predicate
 * passed to setSource, which validateSpeaker consults before it keeps or replaces the current
 * speaker. The last test leaves the fake clock out and uses a real second thread.
 */
#include "kestro_process/source/ui/main/speakerchecker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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
  // Counting from start(), the tick came at 3000 and the resets fall at 5000 and 7000. The next
  // tick is therefore due at 10000, not 6000, and the poll at 9999 must stay quiet.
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
  // No validateSpeaker call follows: the signal itself puts the speaker back to 2. The 10000 ms
  // after it cover more than three periods, so a checker still running would tick.
  emit SignalSender::instance()->actionEndMeeting();
  EXPECT_EQ(checker.currentSpeaker(), 2);
  clock.AdvanceTimeMillis(10000);
  checker.poll();
  EXPECT_EQ(ticks.count, 0);
}

// The membership query takes the meeting's lock, and the engine's thread reports a speaker while
// holding it: a report made during the query must neither wait for the query nor be undone by it.
TEST(SpeakerChecker, SpeakerReportedDuringTheQueryIsNeitherBlockedNorReset) {
  testing_support::ensureOffscreenApp();
  SpeakerChecker checker(nullptr, nullptr);
  std::future<void> report;
  bool reportWaited = false;
  checker.setSource([&](int id) {
    if (id != 7) return true;
    // The report comes from another thread while the predicate is still running. The wait is
    // bounded, so a checker that held its lock here would fail an expectation instead of hanging
    // the test.
    report = std::async(std::launch::async, [&checker] { checker.setSpeaker(5, 0); });
    reportWaited = report.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
    return false;  // 7 has left
  });
  checker.setSpeaker(7, 0);
  checker.validateSpeaker();
  // The report must have finished before the speaker is read. The future is invalid if the
  // predicate was never asked about 7.
  if (report.valid()) report.wait();
  EXPECT_FALSE(reportWaited) << "the report waited for the membership query";
  EXPECT_EQ(checker.currentSpeaker(), 5) << "the newer report is kept";
  checker.validateSpeaker();
  EXPECT_EQ(checker.currentSpeaker(), 5);
}

}  // namespace
}  // namespace kestro_native
