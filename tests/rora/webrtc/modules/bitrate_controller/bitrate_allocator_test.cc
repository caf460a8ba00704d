/*
 * Checks how BitrateAllocator splits a target bitrate among its observers and when it calls them.
 * A recording observer keeps the values of its latest call and a call count, so a test can compare
 * shares and also prove that no call came. A table covers the arithmetic of the split; the other
 * tests cover adding, updating and removing observers, including removal from inside a callback.
 */
#include "rora/webrtc/modules/bitrate_controller/bitrate_allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace webrtc {
namespace {

struct Recorder : BitrateObserver {
  void OnNetworkChanged(uint32_t bps, uint8_t loss, int64_t rtt) override {
    last = bps;
    lastLoss = loss;
    lastRtt = rtt;
    ++calls;
  }
  uint32_t last = 0;
  uint8_t lastLoss = 0;
  int64_t lastRtt = 0;
  int calls = 0;
};

// Bits per second; a max of 0 means no upper limit. The weight divides only what is left after the
// minimums.
struct Bounds {
  uint32_t min, max;
  double weight;
};
// shares[i] is what observers[i] must get, so both lists have the same length and order.
struct Case {
  const char* what;
  std::vector<Bounds> observers;
  bool enforce;
  uint32_t target;
  std::vector<uint32_t> shares;
};

// At 420000 the minimums take 320000 and the remaining 100000 splits 1:4, giving 20000 + 20000 and
// 300000 + 80000. At 1000000 audio's weighted share would be 156000; it stops at 64000 and video
// gets the other 936000. Without enforcement, the first minimum that does not fit also ends the
// handout for later observers, even if theirs would fit.
TEST(BitrateAllocatorTest, SharesTheTargetByMinimumsThenWeights) {
  const Case cases[] = {
      {"one observer takes all up to its maximum", {{100000, 1000000, 1}}, true, 600000, {600000}},
      {"one observer is capped at its maximum", {{100000, 500000, 1}}, true, 900000, {500000}},
      {"no maximum takes everything", {{100000, 0, 1}}, true, 5000000, {5000000}},
      {"audio 1 : video 4 above the minimums", {{20000, 64000, 1}, {300000, 1500000, 4}}, true, 420000,
       {40000, 380000}},
      {"capped audio leaves its share to video", {{20000, 64000, 1}, {300000, 1500000, 4}}, true, 1000000,
       {64000, 936000}},
      {"both capped", {{20000, 64000, 1}, {300000, 1500000, 4}}, true, 3000000, {64000, 1500000}},
      {"below the minimums, enforced: everyone gets the minimum", {{20000, 64000, 1}, {300000, 1500000, 4}}, true,
       200000, {20000, 300000}},
      {"below the minimums, not enforced: one after another", {{20000, 64000, 1}, {300000, 1500000, 4}}, false,
       200000, {20000, 0}},
      {"nothing for anyone when the first minimum does not fit", {{300000, 0, 1}, {20000, 0, 1}}, false, 100000,
       {0, 0}},
      {"exactly the minimums", {{20000, 64000, 1}, {300000, 1500000, 4}}, false, 320000, {20000, 300000}},
  };
  for (const Case& c : cases) {
    BitrateAllocator allocator;
    // Sized once up front, because the allocator is given pointers to the elements and a
    // reallocation would move them.
    std::vector<Recorder> recorders(c.observers.size());
    for (size_t i = 0; i < c.observers.size(); ++i)
      allocator.AddObserver(&recorders[i], c.observers[i].min, c.observers[i].max, c.observers[i].weight);
    allocator.EnforceMinBitrate(c.enforce);
    // Adding observers already triggers calls, so the values checked are those of this last round,
    // after the enforcement mode is set.
    allocator.OnNetworkChanged(c.target, 12, 80);
    for (size_t i = 0; i < recorders.size(); ++i) {
      EXPECT_NEAR(recorders[i].last, c.shares[i], 1) << c.what << " #" << i;
      EXPECT_EQ(recorders[i].lastLoss, 12) << c.what;
      EXPECT_EQ(recorders[i].lastRtt, 80) << c.what;
    }
  }
}

TEST(BitrateAllocatorTest, AddingHandsEveryoneTheNewSplitAndRemovalStopsTheCalls) {
  BitrateAllocator allocator;
  Recorder audio, video;
  // Before any estimate the target is the default 300 kbit/s.
  EXPECT_EQ(allocator.AddObserver(&video, 100000, 200000, 1), 200000u);
  EXPECT_EQ(video.last, 200000u);
  // Adding a known observer again replaces its limits instead of registering it twice, so the
  // count stays 1.
  EXPECT_EQ(allocator.AddObserver(&video, 100000, 250000, 1), 250000u);
  EXPECT_EQ(allocator.ObserverCount(), 1u);
  allocator.OnNetworkChanged(400000, 5, 40);
  EXPECT_EQ(video.last, 250000u);
  // The running observer's share shrinks at once, with the last loss and RTT: both minimums,
  // then the rest half and half.
  EXPECT_EQ(allocator.AddObserver(&audio, 200000, 0, 1), 250000u);
  EXPECT_EQ(video.last, 150000u);
  EXPECT_EQ(video.lastLoss, 5);
  EXPECT_EQ(video.lastRtt, 40);
  // Taken before the removal, so the later comparison covers both the removal itself and the next
  // round.
  const int videoCalls = video.calls;
  allocator.RemoveObserver(&video);
  allocator.OnNetworkChanged(500000, 0, 0);
  EXPECT_EQ(video.calls, videoCalls);
  // With video gone and no maximum of its own, audio takes the whole target.
  EXPECT_EQ(audio.last, 500000u);
  const int audioCalls = audio.calls;
  allocator.RemoveObservers();
  EXPECT_FALSE(allocator.HasObserver(&audio));
  allocator.OnNetworkChanged(500000, 0, 0);
  EXPECT_EQ(audio.calls, audioCalls);
  EXPECT_EQ(allocator.LastTargetBps(), 500000u);
  EXPECT_EQ(allocator.AddObserver(nullptr, 1, 2, 1), 0u);
  EXPECT_EQ(allocator.ObserverCount(), 0u);
}

// An observer may remove observers from inside its call; one removed during a round is not
// called in it.
TEST(BitrateAllocatorTest, AnObserverRemovedDuringARoundIsNotCalled) {
  BitrateAllocator allocator;
  struct Remover : BitrateObserver {
    void OnNetworkChanged(uint32_t, uint8_t, int64_t) override {
      if (armed) allocator->RemoveObservers();
    }
    BitrateAllocator* allocator = nullptr;
    bool armed = false;
  } remover;
  Recorder later;
  remover.allocator = &allocator;
  // The remover is added first so that the other observer is still waiting its turn when the list
  // is emptied. It stays unarmed until both are in, because AddObserver calls observers too and
  // would trigger the removal early.
  allocator.AddObserver(&remover, 0, 0, 1);
  allocator.AddObserver(&later, 0, 0, 1);
  const int calls = later.calls;
  remover.armed = true;
  allocator.OnNetworkChanged(100000, 0, 0);
  EXPECT_EQ(later.calls, calls);
  EXPECT_EQ(allocator.ObserverCount(), 0u);
}

}  // namespace
}  // namespace webrtc
