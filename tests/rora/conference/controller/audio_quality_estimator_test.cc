// The call's audio quality estimator: fed from the file audio device's playout, scored on its
// own thread, stopped and joined by its owner.
#include "rora/conference/controller/audio_quality_estimator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/audio_device_module.h"
#include "platform/voice/wav_file.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::waitUntil;
using webrtc::AudioDeviceModule;
using webrtc::FileAudioEnvironment;

constexpr int kRate = 48000;
constexpr int kBlock = 480;  // samples per channel of one 10 ms frame

enum class Impairment { kNone, kClipped, kNoisy };

// Tone bursts (250 ms on, 100 ms off, as syllables) over a faint floor, 48 kHz stereo.
std::vector<int16_t> toneBursts(double seconds, Impairment impairment) {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const bool on = std::fmod(t, 0.35) < 0.25;
    double v = on ? 0.3 * (std::sin(2 * M_PI * 440 * t) + 0.3 * std::sin(2 * M_PI * 1320 * t)) : 0.0;
    v += 0.0005 * noise(rng);
    if (impairment == Impairment::kClipped) v *= 5.0;
    if (impairment == Impairment::kNoisy) v += 0.06 * noise(rng);
    const double s = std::max(-32768.0, std::min(32767.0, v * 32767.0));
    out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(s);
  }
  return out;
}

std::string writeWav(const std::string& name, const std::vector<int16_t>& samples) {
  const std::string path = ::testing::TempDir() + "aq_" + std::to_string(getpid()) + "_" + name + ".wav";
  webrtc::WavWriter w;
  EXPECT_TRUE(w.Open(path, kRate, 2));
  EXPECT_TRUE(w.WriteSamples(samples.data(), samples.size()));
  w.Close();
  return path;
}

// Plays a WAV file to the speaker, once, then silence.
class WavTransport : public webrtc::AudioTransport {
 public:
  explicit WavTransport(const std::string& path) { EXPECT_TRUE(reader_.Open(path)); }
  int32_t RecordedDataIsAvailable(const void*, size_t, size_t, size_t, uint32_t, uint32_t, int32_t, uint32_t, bool,
                                  uint32_t&, int32_t) override {
    return 0;
  }
  int32_t NeedMorePlayData(size_t spc, size_t, size_t channels, uint32_t, void* samples, size_t& out, int64_t*,
                           int64_t*) override {
    auto* s = static_cast<int16_t*>(samples);
    const size_t n = reader_.ReadSamples(spc * channels, s);
    std::memset(s + n, 0, (spc * channels - n) * sizeof(int16_t));
    out = spc;
    return 0;
  }

 private:
  webrtc::WavReader reader_;
};

class AudioQualityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env().reset();
    env().setManualPacing(true);
    env().setFormat(kRate, 1, kRate, 2);
  }
  void TearDown() override { env().reset(); }
  static FileAudioEnvironment& env() { return FileAudioEnvironment::instance(); }

  // Plays `path` through the file device's speaker into a started estimator, 20 s at a time,
  // waiting after each 20 s for its score (the device runs faster than real time).
  void play(AudioQuality& q, const std::string& path, int blocks) {
    env().setSink([&q](const int16_t* s, size_t spc, int rate, size_t ch) {
      q.pushAudio(s, static_cast<int>(ch), rate, static_cast<int>(spc));
    });
    auto adm = webrtc::CreateAudioDeviceModule(1, AudioDeviceModule::kFile);
    ASSERT_TRUE(adm);
    WavTransport transport(path);
    adm->RegisterAudioCallback(&transport);
    ASSERT_EQ(adm->Init(), 0);
    ASSERT_EQ(adm->InitPlayout(), 0);
    ASSERT_EQ(adm->StartPlayout(), 0);
    for (int done = 0; done < blocks; done += 2000) {
      env().pump(2000);
      const int32_t want = (done / 2000 + 1) * 20;
      EXPECT_TRUE(waitUntil(
          [&] {
            float m, d;
            int32_t dur;
            q.getQuality(m, d, dur);
            return dur >= want;
          },
          15000));
    }
    adm->StopPlayout();
    adm->RegisterAudioCallback(nullptr);
    env().setSink(nullptr);
  }
};

TEST_F(AudioQualityTest, CleanToneScoresAboveClippedAndNoisy) {
  struct Case {
    const char* name;
    Impairment impairment;
  } cases[] = {{"clean", Impairment::kNone}, {"clipped", Impairment::kClipped}, {"noisy", Impairment::kNoisy}};
  std::vector<float> means;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = writeWav(k.name, toneBursts(20.0, k.impairment));
    AudioQuality q;
    q.start();
    play(q, path, 2000);  // 2000 frames of 480 stereo samples: 80 samples each at 8 kHz, one block
    float mean = 0, dev = -1;
    int32_t duration = 0;
    q.getQuality(mean, dev, duration);
    EXPECT_EQ(duration, 20);
    EXPECT_EQ(dev, 0.0f);
    EXPECT_GE(mean, 1.0f);
    EXPECT_LE(mean, 4.5f);
    means.push_back(mean);
    q.stop();
    unlink(path.c_str());
  }
  ASSERT_EQ(means.size(), 3u);
  EXPECT_GT(means[0], 4.0f);
  EXPECT_GT(means[0], means[1] + 0.5f);
  EXPECT_GT(means[0], means[2] + 0.5f);
}

TEST_F(AudioQualityTest, MeanDeviationAndDurationOfTwoBlocks) {
  // One clean and one noisy block in a row: the two scores the scorer gives them directly.
  std::vector<int16_t> clean = toneBursts(20.0, Impairment::kNone);
  std::vector<int16_t> noisy = toneBursts(20.0, Impairment::kNoisy);
  std::vector<int16_t> both(clean);
  both.insert(both.end(), noisy.begin(), noisy.end());
  const std::string path = writeWav("two", both);
  AudioQuality q;
  q.start();
  play(q, path, 4000);
  q.stop();
  float mean = 0, dev = 0;
  int32_t duration = 0;
  q.getQuality(mean, dev, duration);
  EXPECT_EQ(duration, 40);
  // Reference: the same 8 kHz mono blocks scored directly.
  float expected[2];
  for (int b = 0; b < 2; ++b) {
    AudioSegment seg;
    const std::vector<int16_t>& src = b == 0 ? clean : noisy;
    for (size_t off = 0; off < src.size(); off += 2 * kBlock) seg.addSamples(&src[off], kBlock, kRate, 2);
    std::vector<int16_t> block(AudioQuality::kBlockSamples);
    ASSERT_EQ(seg.take(block.data(), AudioQuality::kBlockSamples), 0);
    ASSERT_EQ(computeAudioQualityScore(block.data(), AudioQuality::kBlockSamples, &expected[b]), 0);
  }
  EXPECT_NEAR(mean, (expected[0] + expected[1]) / 2, 1e-3);
  EXPECT_NEAR(dev, std::fabs(expected[0] - expected[1]) / 2, 1e-3);
  // stop keeps the scores; a new start resets them.
  q.start();
  q.getQuality(mean, dev, duration);
  EXPECT_EQ(mean, -1.0f);
  EXPECT_EQ(dev, 0.0f);
  EXPECT_EQ(duration, 0);
  unlink(path.c_str());
}

TEST_F(AudioQualityTest, IdleEstimatorDropsAudioAndReportsNothing) {
  AudioQuality q;
  std::vector<int16_t> frame(2 * kBlock, 1000);
  EXPECT_EQ(q.pushAudio(frame.data(), 2, kRate, kBlock), -1);
  float mean = 0, dev = 1;
  int32_t duration = 1;
  q.getQuality(mean, dev, duration);
  EXPECT_EQ(mean, -1.0f);
  EXPECT_EQ(dev, 0.0f);
  EXPECT_EQ(duration, 0);
  q.stop();  // stop on an idle estimator changes nothing
  q.start();
  EXPECT_EQ(q.pushAudio(frame.data(), 2, kRate, kBlock), 80);
  EXPECT_EQ(q.pushAudio(frame.data(), 3, kRate, kBlock), -1);
  EXPECT_EQ(q.pushAudio(frame.data(), 1, kRate, kBlock), 160);
  q.start();  // a second start keeps the running estimate
  EXPECT_EQ(q.pushAudio(frame.data(), 1, kRate, kBlock), 240);
  q.stop();
  EXPECT_EQ(q.pushAudio(frame.data(), 1, kRate, kBlock), -1);
}

// Records each block it is given and scores it 3.0.
struct RecordingScorer {
  std::mutex mutex;
  std::vector<std::vector<int16_t>> blocks;
  AudioQuality::Scorer scorer() {
    return [this](const int16_t* samples, int count, float* score) {
      std::lock_guard<std::mutex> lock(mutex);
      blocks.emplace_back(samples, samples + count);
      *score = 3.0f;
      return 0;
    };
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return blocks.size();
  }
};

TEST_F(AudioQualityTest, OneSampleShortOfABlockIsNotScored) {
  const std::vector<int16_t> clean = toneBursts(20.0, Impairment::kNone);
  // 8 kHz mono straight in: 159999 samples, then the last one.
  AudioSegment seg;
  for (size_t off = 0; off < clean.size(); off += 2 * kBlock) seg.addSamples(&clean[off], kBlock, kRate, 2);
  std::vector<int16_t> mono(AudioQuality::kBlockSamples);
  ASSERT_EQ(seg.take(mono.data(), AudioQuality::kBlockSamples), 0);
  RecordingScorer recorder;
  AudioQuality q(recorder.scorer(), 1);  // the thread looks every millisecond
  q.start();
  for (int off = 0; off < AudioQuality::kBlockSamples - 1; off += 8000)
    q.pushAudio(&mono[static_cast<size_t>(off)], 1, 8000,
                std::min(8000, AudioQuality::kBlockSamples - 1 - off));
  float mean, dev;
  int32_t duration;
  q.getQuality(mean, dev, duration);
  EXPECT_EQ(duration, 0);
  EXPECT_EQ(q.pushAudio(&mono.back(), 1, 8000, 1), AudioQuality::kBlockSamples);
  EXPECT_TRUE(waitUntil(
      [&] {
        q.getQuality(mean, dev, duration);
        return duration == 20;
      },
      15000));
  q.stop();
  // One block, exactly the samples pushed: nothing was scored before the last sample came.
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.blocks[0], mono);
  EXPECT_EQ(mean, 3.0f);
}

// The summary of the scores given directly: population mean and deviation, 20 s per score, and
// the same summary again while no new score has come.
TEST_F(AudioQualityTest, SummaryOfGivenScores) {
  const float given[] = {2.0f, 4.0f, 6.0f};
  std::atomic<int> scored{0};
  AudioQuality q(
      [&](const int16_t*, int, float* score) {
        *score = given[scored.load()];
        ++scored;
        return 0;
      },
      1);
  q.start();
  const std::vector<int16_t> silence(8000, 0);
  auto pushBlock = [&] {
    for (int i = 0; i < AudioQuality::kBlockSamples / 8000; ++i) q.pushAudio(silence.data(), 1, 8000, 8000);
  };
  struct Summary {
    float mean, dev;
    int32_t duration;
  };
  auto summary = [&] {
    Summary r{};
    q.getQuality(r.mean, r.dev, r.duration);
    return r;
  };
  const Summary none = summary();
  EXPECT_EQ(none.mean, -1.0f);
  EXPECT_EQ(none.dev, 0.0f);
  EXPECT_EQ(none.duration, 0);
  struct Expected {
    float mean, dev;
    int32_t duration;
  };
  const Expected after[] = {{2.0f, 0.0f, 20}, {3.0f, 1.0f, 40}, {4.0f, std::sqrt(8.0f / 3.0f), 60}};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    pushBlock();
    ASSERT_TRUE(waitUntil([&] { return scored.load() == n + 1; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return summary().duration == after[n].duration; }, 5000));
    for (int again = 0; again < 2; ++again) {
      const Summary s = summary();
      EXPECT_FLOAT_EQ(s.mean, after[n].mean);
      EXPECT_NEAR(s.dev, after[n].dev, 1e-5);
      EXPECT_EQ(s.duration, after[n].duration);
    }
  }
  q.stop();
}

// The estimator is destroyed while a block is being scored: the destructor returns only after
// the scoring, and so the thread, has finished.
TEST_F(AudioQualityTest, DestructionWaitsForTheThread) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool release = false;
  auto note = [&](const char* event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    changed.notify_all();
  };
  auto q = std::make_unique<AudioQuality>([&](const int16_t*, int, float* score) {
    note("scoring");
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return release; });
    }
    *score = 2.0f;
    note("scored");
    return 0;
  });
  q->start();
  std::vector<int16_t> block(AudioQuality::kBlockSamples, 100);
  ASSERT_EQ(q->pushAudio(block.data(), 1, 8000, AudioQuality::kBlockSamples), AudioQuality::kBlockSamples);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(15), [&] { return !events.empty(); }));
  }
  std::thread destroyer([&] {
    note("destroying");
    q.reset();
    note("destroyed");
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return events.size() >= 2; });
    release = true;
    changed.notify_all();
  }
  destroyer.join();
  EXPECT_EQ(events, (std::vector<std::string>{"scoring", "destroying", "scored", "destroyed"}));
}

}  // namespace
}  // namespace rora
