#include "rora/audio_engine/auto_agc.h"

#include <gtest/gtest.h>

namespace rora {
namespace {

TEST(AutoAgcTest, ProposalsAroundTheTargetBand) {
  struct Case {
    int initial, average, maxGain;
    bool changed;
    int gain;
  } cases[] = {
      {9, 100, 20, true, 20},   // 9 + 112 - 100 = 21, limited to 20
      {9, 102, 90, false, 9},   // exactly at min: no change
      {9, 122, 90, false, 9},   // exactly at max
      {9, 120, 90, false, 9},   // inside the band
      {21, 125, 90, true, 8},   // 21 + 112 - 125
      {9, 130, 90, false, 9},   // a negative proposal changes nothing
  };
  for (const Case& c : cases) {
    AutoAgc agc;
    agc.configure(3, c.initial, 10, c.maxGain);  // target 112, band 102..122
    agc.addLevel(c.average);
    int gain = -1;
    EXPECT_EQ(agc.computeGain(gain), c.changed) << c.average;
    EXPECT_EQ(gain, c.gain) << c.average;
  }
}

TEST(AutoAgcTest, AverageOverTheSamplesHeldAndDisabledLeavesTheOutput) {
  AutoAgc agc;
  agc.configure(3, 9, 10, 120);  // maximum becomes 90
  agc.addLevel(90);
  agc.addLevel(100);  // average 95 over two samples
  int gain = -1;
  EXPECT_TRUE(agc.computeGain(gain));
  EXPECT_EQ(gain, 9 + 112 - 95);
  agc.setEnabled(false);
  EXPECT_FALSE(agc.isEnabled());
  gain = -7;
  EXPECT_FALSE(agc.computeGain(gain));
  EXPECT_EQ(gain, -7);
  agc.setEnabled(true);
  agc.computeGain(gain);
  EXPECT_EQ(gain, 9 + 112 - 95);  // back from the initial gain
}

}  // namespace
}  // namespace rora
