/*
 * Checks the segment that gathers call audio as 8 kHz mono and the function that scores such
 * audio, using generated speech-like signals. The global operator new is replaced by one that
 * counts per thread, which lets the last test prove that adding a playout block does not allocate.
 * Refusals are told apart by their negative return codes.
 */
#include "rora/audio_quality_score/audio_quality_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <random>
#include <vector>


namespace {

// Allocations made through operator new on this thread, for the no-allocation check below.
thread_local long allocations = 0;

}  // namespace

// Replaces the allocator for the whole test program, so it must keep the standard contract: a
// non-null pointer even for size 0, where malloc may return null, and bad_alloc on failure. Both
// deletes below must use free to match.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace rora {
namespace {

long allocationCount() { return allocations; }

// 8 kHz speech-like signal: noise bursts at syllable rate over a faint noise floor.
std::vector<int16_t> speech(int count, double amp, double floorAmp = 0.001, unsigned seed = 5) {
  // The fixed default seed makes every run produce the same samples, so score thresholds do not
  // vary between runs.
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0, 1);
  std::vector<int16_t> s(static_cast<size_t>(count));
  double lp = 0;
  for (int i = 0; i < count; ++i) {
    double env = 0.5 - 0.5 * std::cos(2 * M_PI * 3.0 * i / 8000.0);
    lp = 0.6 * lp + 0.4 * d(rng);
    double v = (amp * env * env + floorAmp) * 32767 * lp;
    // Clamping comes before the cast because converting an out-of-range double to int16_t is
    // undefined. It also makes the clipped signal when the amplitude is 3.0.
    s[static_cast<size_t>(i)] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
  }
  return s;
}

TEST(AudioSegmentTest, ResamplesDownmixesAndRefuses) {
  AudioSegment seg;
  std::vector<int16_t> block(2 * 48000, 100);
  // 480 samples at 48 kHz become 80 at 8 kHz; the return value is the total held.
  EXPECT_EQ(seg.addSamples(block.data(), 480, 48000, 1), 80);
  EXPECT_EQ(seg.addSamples(block.data(), 160, 16000, 3), -1);
  EXPECT_EQ(seg.addSamples(block.data(), 48000, 48000, 2), -3);
  // The count is per channel, so stereo also adds 80. The total of 160 shows that the two refused
  // calls added nothing.
  EXPECT_EQ(seg.addSamples(block.data(), 480, 48000, 2), 160);
  EXPECT_EQ(seg.addSamples(block.data(), 0, 48000, 1), 160);
  std::vector<int16_t> out(100);
  // More than is held is refused outright; the buffer has room for only 100, so nothing may be
  // written first.
  EXPECT_EQ(seg.take(out.data(), 200), -1);
  EXPECT_EQ(seg.take(out.data(), 100), 0);
  EXPECT_EQ(seg.size(), 60);
  seg.clear();
  EXPECT_EQ(seg.size(), 0);
}

TEST(AudioSegmentTest, FullSegmentRefusesAndTheExactCapacityIsRefused) {
  AudioSegment seg;
  std::vector<int16_t> chunk(8000, 1);
  int count = 0;
  while (count + 8000 + 8001 < AudioSegment::kCapacity) count = seg.addSamples(chunk.data(), 8000, 8000, 1);
  ASSERT_EQ(count, 304000);
  std::vector<int16_t> exact(static_cast<size_t>(AudioSegment::kCapacity - count), 1);
  // Filling the segment exactly to its capacity is already too much, and the refused chunk leaves
  // the count as it was.
  EXPECT_EQ(seg.addSamples(exact.data(), static_cast<int>(exact.size()), 8000, 1), -2);
  EXPECT_EQ(seg.size(), count);
  EXPECT_EQ(seg.addSamples(chunk.data(), 7000, 8000, 1), 311000);
  EXPECT_EQ(seg.addSamples(chunk.data(), 10, 8000, 1), 311010);
  // Accepted because 311,010 are held beforehand; the total then passes the limit, and even one
  // more sample is refused.
  EXPECT_EQ(seg.addSamples(chunk.data(), 1000, 8000, 1), 312010);
  EXPECT_EQ(seg.addSamples(chunk.data(), 1, 8000, 1), -2);  // 311,999 or more held
}

TEST(AudioQualityScoreTest, SampleCountLimits) {
  std::vector<int16_t> s = speech(168000, 0.2);
  float score = 0;
  // At 8 kHz the shortest accepted input, 40,000 samples, is 5 seconds; 168,000 samples, 21
  // seconds, is too long.
  EXPECT_EQ(computeAudioQualityScore(s.data(), 39999, &score), -2);
  EXPECT_EQ(computeAudioQualityScore(s.data(), 168000, &score), -1);
  EXPECT_EQ(computeAudioQualityScore(s.data(), 40000, &score), 0);
  std::vector<int16_t> silence(80000, 0);
  EXPECT_EQ(computeAudioQualityScore(silence.data(), 80000, &score), -3);
  EXPECT_EQ(score, -1.0f);
}

// One table: the figures that lower the score.
TEST(AudioQualityScoreTest, CleanSpeechScoresHighAndImpairmentsLower) {
  const int n = 160000;
  std::vector<int16_t> clean = speech(n, 0.2);
  // The noise floor drops even more than the speech, so the lower score comes from the level and
  // not from a worse signal-to-noise ratio.
  std::vector<int16_t> quiet = speech(n, 0.012, 0.00001);
  std::vector<int16_t> clipped = speech(n, 3.0);
  std::vector<int16_t> lossy = clean;
  for (int k = 0; k < 40; ++k)  // forty 50 ms dropouts in 20 s
    std::fill(lossy.begin() + k * 4000 + 1000, lossy.begin() + k * 4000 + 1400, 0);
  // Same speech level as the clean signal with a floor 50 times higher.
  std::vector<int16_t> noisy = speech(n, 0.2, 0.05);
  float c = 0, q = 0, cl = 0, l = 0, no = 0;
  ASSERT_EQ(computeAudioQualityScore(clean.data(), n, &c), 0);
  ASSERT_EQ(computeAudioQualityScore(quiet.data(), n, &q), 0);
  ASSERT_EQ(computeAudioQualityScore(clipped.data(), n, &cl), 0);
  ASSERT_EQ(computeAudioQualityScore(lossy.data(), n, &l), 0);
  ASSERT_EQ(computeAudioQualityScore(noisy.data(), n, &no), 0);
  std::printf("scores: clean %.2f quiet %.2f clipped %.2f lossy %.2f noisy %.2f\n", c, q, cl, l, no);
  EXPECT_GT(c, 4.0f);
  for (float worse : {q, cl, l, no}) {
    EXPECT_LT(worse, c - 0.5f);
    EXPECT_GE(worse, 1.0f);
  }
  float again = 0;
  computeAudioQualityScore(clean.data(), n, &again);
  EXPECT_EQ(again, c);  // deterministic
}

// The playout thread hands a block every 10 ms: taking one allocates nothing once the resampler
// is set up, at every rate and channel count the playout uses.
TEST(AudioSegmentTest, AddingAPlayoutBlockAllocatesNothing) {
  const struct {
    int rate, channels;
  } cases[] = {{48000, 1}, {48000, 2}, {44100, 2}, {16000, 1}, {32000, 2}, {8000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    AudioSegment segment;
    const int spc = c.rate / 100;
    std::vector<int16_t> block(static_cast<size_t>(spc * c.channels), 1000);
    ASSERT_GT(segment.addSamples(block.data(), spc, c.rate, c.channels), 0);  // sets the resampler up
    // Read after the first add, whose resampler setup may allocate. The loop only stores its
    // result, since test macros could allocate and spoil the count.
    const long before = allocationCount();
    int held = 0;
    for (int i = 0; i < 100; ++i) held = segment.addSamples(block.data(), spc, c.rate, c.channels);
    EXPECT_EQ(allocationCount() - before, 0);
    // The setup block counts too: 101 blocks of 80 samples, 8,080 in all, at every input rate.
    EXPECT_EQ(held, 101 * 80);
  }
}

}  // namespace
}  // namespace rora
