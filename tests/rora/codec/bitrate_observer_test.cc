/*
 * Feeds YVideoEncoderBitrateObserver with target and sent bitrates on a fake clock and checks when
 * it decides that the encoder ignores its target. The answer is yes only if several conditions
 * hold together, and each negative row of the table breaks one of them.
 */
#include "rora/codec/y_video_encoder_bitrate_observer.h"

#include <gtest/gtest.h>

#include "platform/rtc/time_utils.h"

namespace rora {
namespace {

struct Case {
  const char* name;
  uint32_t sent_bps;
  uint32_t target_bps;
  uint32_t fps;
  int seconds;
  bool expected;
};

class BitrateObserverTest : public ::testing::TestWithParam<Case> {};

// One sample of each kind every 500 ms.
void Feed(YVideoEncoderBitrateObserver& observer, rtc::ScopedFakeClock& clock, const Case& c) {
  // One more round than there are half seconds, and no advance after the last: 6 s gives 13
  // samples that span exactly 6000 ms.
  for (int i = 0; i <= c.seconds * 2; ++i) {
    observer.OnTargetBitrate(c.target_bps);
    observer.SendStatistics(c.sent_bps, c.fps);
    if (i < c.seconds * 2) clock.AdvanceTimeMillis(500);
  }
}

TEST_P(BitrateObserverTest, Decision) {
  rtc::ScopedFakeClock clock;
  YVideoEncoderBitrateObserver observer;
  // The sent rate has to stay under 30 % of the target, over samples spanning 6 seconds.
  observer.configure(0.3f, 6);
  Feed(observer, clock, GetParam());
  EXPECT_EQ(GetParam().expected, observer.isBitrateNotWorking()) << GetParam().name;
}

// The first row meets every condition, with 100000 of 400000 being 25 %. In the last row 100000 of
// 300000 is 33 %, which is enough to count as following the target.
INSTANTIATE_TEST_SUITE_P(
    Table, BitrateObserverTest,
    ::testing::Values(Case{"ignored target", 100000, 400000, 25, 6, true},
                      Case{"target below 300 kbit/s", 100000, 290000, 25, 6, false},
                      Case{"samples span only 4 s", 100000, 400000, 25, 4, false},
                      Case{"low frame rate", 100000, 400000, 10, 6, false},
                      Case{"sent above 120 kbit/s", 130000, 1000000, 25, 6, false},
                      Case{"sent above 30 % of the target", 100000, 300000, 25, 6, false}));

TEST(BitrateObserverResetTest, EmptyAndResetWindowsAnswerFalse) {
  rtc::ScopedFakeClock clock;
  YVideoEncoderBitrateObserver observer;
  observer.configure(0.3f, 6);
  EXPECT_FALSE(observer.isBitrateNotWorking());
  Feed(observer, clock, Case{"", 100000, 400000, 25, 6, true});
  // Proves that the window was full and the answer true, so the false after reset comes from the
  // reset.
  ASSERT_TRUE(observer.isBitrateNotWorking());
  observer.reset();
  EXPECT_FALSE(observer.isBitrateNotWorking());
}

}  // namespace
}  // namespace rora
