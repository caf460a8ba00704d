/*
 * Checks rtc::Event in both reset modes and across threads.
 */
#include "platform/rtc/event.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(EventTest, AutoResetIsTakenByOneWait) {
  // The first argument selects manual reset, the second the initial state.
  rtc::Event e(false, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
}

TEST(EventTest, ManualResetStaysSet) {
  rtc::Event e(true, false);
  EXPECT_FALSE(e.Wait(1));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(EventTest, SetFromAnotherThreadWakesAWait) {
  rtc::Event e(false, false);
  std::thread t([&] { e.Set(); });
  // Passes in either order, since Set is remembered until a wait takes it.
  EXPECT_TRUE(e.Wait(rtc::Event::kForever));
  t.join();
}

}  // namespace
