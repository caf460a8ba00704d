// The figures of a rate case's steps from its samples (no lab needed).
#include "tests/support/netlab/link_cases.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

LinkCase twoSteps() {
  LinkCase c;
  c.name = "two";
  NetLab::Shape fast, slow;
  fast.rateKbit = 1500;
  slow.rateKbit = 600;
  c.steps = {{"1500 kbit/s", 20, fast}, {"600 kbit/s", 20, slow}};
  return c;
}

// Twice a second; the counts start from zero with each step, as the lab's are read.
void addStep(std::vector<LinkSample>& out, int step, double from, double to, double kbps, double linkKbps,
             uint64_t packetsPerSample, uint64_t droppedPerSample) {
  uint64_t sent = 0, dropped = 0;
  for (double t = from + 0.5; t < to + 0.45; t += 0.5) {
    LinkSample s;
    s.step = step;
    s.seconds = t;
    s.linkKbps = linkKbps;
    s.sendKbps[0] = kbps;
    sent += packetsPerSample;
    dropped += droppedPerSample;
    s.upSentPackets = sent;
    s.upDropped = dropped;
    out.push_back(s);
  }
}

// The sample that crossed the end of a step holds that step's link and counts: the next step's
// figures leave it out, and its loss is that of its own packets.
TEST(LinkStepFiguresTest, EachStepCountsOnlyItsOwnSamples) {
  const LinkCase c = twoSteps();
  std::vector<LinkSample> samples;
  // The first step's last sample comes 0.3 s after its nominal end, with its large counts.
  addStep(samples, 0, 0, 20.3, 860, 1500, 45, 0);
  samples.back().upDropped = 400;  // the faster link's queue overflowed at its end
  addStep(samples, 1, 20.3, 40.3, 580, 600, 30, 0);
  samples[samples.size() - 10].upDropped = 3;  // three drops in the step
  for (size_t i = samples.size() - 9; i < samples.size(); ++i) samples[i].upDropped = 3;
  const std::vector<StepFigures> f = linkStepFigures(c, samples, {0.0, 20.3});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].lossPercent, -1);  // above what the call sends: no bottleneck
  uint64_t sentAt5 = 0;  // the step's count 5 s in
  for (const LinkSample& s : samples)
    if (s.step == 1 && s.seconds - 20.3 >= 5.0) {
      sentAt5 = s.upSentPackets;
      break;
    }
  const double sent = double(samples.back().upSentPackets - sentAt5);
  EXPECT_NEAR(f[1].lossPercent, 100 * 3 / (sent + 3), 1e-9);
  // 580 of 600 kbit/s from the step's second second on: the first step's 860 is not its reach.
  EXPECT_NEAR(f[1].reachSeconds, 2.0, 0.01);
  EXPECT_NEAR(f[1].sharePercent, 100 * 580 / 600.0, 1e-9);
  EXPECT_NEAR(f[1].peakPercent, 100 * 580 / 600.0, 1e-9);
}

// A step's first five seconds are left out of its loss.
TEST(LinkStepFiguresTest, TheFirstFiveSecondsOfAStepAreNotLoss) {
  LinkCase c = twoSteps();
  c.steps[0].shape.rateKbit = 600;
  std::vector<LinkSample> samples;
  addStep(samples, 0, 0, 20, 500, 600, 30, 0);
  for (LinkSample& s : samples) s.upDropped = s.seconds < 10.0 ? 50 : 60;  // 50 by the 5th second, 10 later
  const std::vector<StepFigures> f = linkStepFigures(c, samples, {0.0, 20.0});
  uint64_t sentAt5 = 0;
  for (const LinkSample& s : samples)
    if (s.seconds >= 5.0) {
      sentAt5 = s.upSentPackets;
      break;
    }
  const double sent = double(samples.back().upSentPackets - sentAt5);
  EXPECT_NEAR(f[0].lossPercent, 100 * 10 / (sent + 10), 1e-9);
  EXPECT_EQ(f[1].lossPercent, -1);  // no samples
  EXPECT_EQ(f[1].sharePercent, -1);
}

}  // namespace
}  // namespace testing_support
