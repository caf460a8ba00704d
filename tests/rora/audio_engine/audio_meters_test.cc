#include "rora/audio_engine/audio_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/rora/audio_engine/test_signals.h"

namespace rora {
namespace {

webrtc::AudioFrame frameOf(int rate, size_t channels) {
  webrtc::AudioFrame f;
  f.UpdateFrame(nullptr, static_cast<size_t>(rate / 100), rate, channels);
  return f;
}

TEST(AudioLevelMeterTest, ZeroBeforeTheFirstBlockAndRmsBelowFullScaleAfter) {
  AudioLevelMeter meter;
  EXPECT_EQ(meter.level(), 0);
  webrtc::AudioFrame f = frameOf(48000, 1);
  // A full-scale sine has an RMS 3 dB below full scale; at 0.1 amplitude 23 dB.
  audio_test::tone(f.data_, 480, 48000, 1, 1000, 0.1, 0);
  meter.process(f);
  EXPECT_EQ(meter.level(), 23);
  // The reading restarted the measurement: silence alone now.
  f.Mute();
  meter.process(f);
  EXPECT_EQ(meter.level(), 127);
}

TEST(AudioLevelMeterTest, NewFormatStartsAFreshMeasurement) {
  AudioLevelMeter meter;
  webrtc::AudioFrame loud = frameOf(48000, 1);
  audio_test::tone(loud.data_, 480, 48000, 1, 1000, 1.0, 0);
  meter.process(loud);
  webrtc::AudioFrame quiet = frameOf(16000, 2);
  audio_test::tone(quiet.data_, 160, 16000, 2, 500, 0.01, 0);
  meter.process(quiet);
  EXPECT_EQ(meter.level(), 43);
}

TEST(SecondSourceMixerTest, RegistryHoldsAtMostFourSources) {
  SecondSourceMixer mixer;
  for (int id = 1; id <= 5; ++id) mixer.registerSource(id);
  EXPECT_EQ(mixer.sourceCount(), 4);
  mixer.unregisterSource(42);
  EXPECT_EQ(mixer.sourceCount(), 4);
  mixer.unregisterSource(1);
  EXPECT_EQ(mixer.sourceCount(), 3);
}

TEST(SecondSourceMixerTest, SilentBlockScalesTheMicrophoneAndSumsClamp) {
  SecondSourceMixer mixer;
  SecondSourceBlock silent;
  silent.samplesPerChannel = 160;
  silent.channels = 1;
  silent.sampleRate = 16000;
  int16_t mic[160];
  for (int i = 0; i < 160; ++i) mic[i] = i % 2 ? 10000 : -10000;
  EXPECT_EQ(mixer.mixInto(mic, 160, 16000, 1, 1.0f, &silent), 160);
  // The filter start of the resampler is silent too; every sample saw the 0.9.
  EXPECT_EQ(mic[100], -9000);
  EXPECT_EQ(mic[101], 9000);

  struct Case {
    int16_t mic, other, expected;
  } cases[] = {{-30000, -30000, -29491}, {30000, 30000, 29490}};
  for (const Case& c : cases) {
    SecondSourceMixer m;
    SecondSourceBlock b;
    b.samplesPerChannel = 160;
    b.channels = 1;
    b.sampleRate = 16000;  // same rate: copied unchanged
    for (int i = 0; i < 160; ++i) b.samples[i] = c.other;
    int16_t s[160];
    for (auto& v : s) v = c.mic;
    m.mixInto(s, 160, 16000, 1, 1.0f, &b);
    EXPECT_EQ(s[159], c.expected);
  }
}

TEST(SecondSourceMixerTest, StereoBlockIsMixedDownAndResampled) {
  SecondSourceMixer mixer;
  SecondSourceBlock b;
  b.samplesPerChannel = 480;
  b.channels = 2;
  b.sampleRate = 48000;
  for (int i = 0; i < 960; ++i) b.samples[i] = 1000;
  int16_t mic[160] = {0};
  // Several blocks, so the resampler's filter has filled: then the constant comes through.
  for (int k = 0; k < 5; ++k) {
    for (auto& v : mic) v = 0;
    mixer.mixInto(mic, 160, 16000, 1, 1.0f, &b);
  }
  for (int i = 0; i < 160; ++i) EXPECT_NEAR(mic[i], 900, 20) << i;
  EXPECT_EQ(mixer.mixInto(mic, 160, 16000, 1, 1.0f, nullptr), 160);
}

// One table: level meter and voice-activity meter on known signals.
TEST(AudioMetersTableTest, SilenceToneAndSpeechLikeNoise) {
  struct Case {
    std::string name;
    int minLevel, maxLevel;  // dB below full scale
    int minVoiced, maxVoiced;  // blocks of 100 with probability > 10
  } cases[] = {
      {"silence", 127, 127, 0, 0},
      {"tone", 20, 30, 0, 2},
      {"speech-like noise", 15, 45, 30, 90},
  };
  for (const Case& c : cases) {
    AudioLevelMeter level;
    VoiceActivityMeter vad;
    audio_test::SpeechLikeNoise noise;
    int voiced = 0;
    for (int i = 0; i < 100; ++i) {
      webrtc::AudioFrame f = frameOf(48000, 2);
      if (c.name == "tone") audio_test::tone(f.data_, 480, 48000, 2, 300, 0.1, static_cast<uint64_t>(i) * 480);
      if (c.name == "speech-like noise") noise.fill(f.data_, 480, 48000, 2, 0.3);
      level.process(f);
      vad.feed(f.data_, 48000, 2);
      if (vad.probability() > 10) ++voiced;
    }
    int l = level.level();
    EXPECT_GE(l, c.minLevel) << c.name;
    EXPECT_LE(l, c.maxLevel) << c.name;
    EXPECT_GE(voiced, c.minVoiced) << c.name;
    EXPECT_LE(voiced, c.maxVoiced) << c.name;
  }
}

}  // namespace
}  // namespace rora
