// Installs a fake monotonic clock and restarts the engine clock at 1000 ms.
#pragma once

#include <gtest/gtest.h>

#include "platform/rtc/time_utils.h"
#include "rora/ycommon/clock.h"

class FakeEngineClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rora::resetClockBase();
    clock_.AdvanceTimeMillis(1000);
  }
  void advance(int64_t ms) { clock_.AdvanceTimeMillis(ms); }
  rtc::ScopedFakeClock clock_;
};
