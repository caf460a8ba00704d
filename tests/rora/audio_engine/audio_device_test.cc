/*
 * Drives the AudioDevice instance end to end over a file-backed sound environment: a generator
 * supplies the microphone's samples, a sink keeps what the speaker would play, and FakePeer holds
 * the encoded packets in between. With manual pacing, run() pumps 10 ms blocks and inserts the
 * packets taken from the peer as partner 7's, so a tone can be measured after encoding, buffering,
 * decoding, mixing and resampling. The environment and the AudioDevice instance are shared by the
 * whole process, so the fixture resets the one and releases the other around a test. The
 * environment and settings_ are filled in before start(), which initialises the device, registers
 * the callback and starts both directions in that order. Tests of timers replace the clock with a
 * fake one, and some hand recorded blocks straight to encodeRecordedFrame. A last test, without
 * the fixture, checks how settings are derived from the two configurations.
 */
#include "rora/audio_engine/audio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/rtc/time_utils.h"
#include "platform/voice/audio_codec.h"
#include "platform/voice/audio_device_module.h"
#include "platform/voice/jitter_buffer.h"
#include "rora/conference/groupcall/group_rora_config.h"
#include "rora/config/rora_config.h"
#include "tests/rora/audio_engine/test_signals.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using webrtc::FileAudioDevice;
using webrtc::FileAudioEnvironment;

// The media peer's side of the callback: records what the device hands over.
class FakePeer : public AudioDevice::AudioDeviceCallback {
 public:
  // Owns a copy of the payload, because the packet is sent back into the device after the callback
  // that delivered it has returned.
  struct Packet {
    uint8_t payloadType;
    uint32_t timestamp;
    std::vector<uint8_t> payload;
  };
  // With real-time pacing this arrives on the capture thread while the test thread takes packets,
  // hence the lock. The frame type and the fragmentation header play no part in the loopback and
  // are dropped.
  void onEncodedAudio(webrtc::FrameType, uint8_t pt, uint32_t ts, const uint8_t* p, size_t n,
                      const webrtc::RTPFragmentationHeader*) override {
    std::lock_guard<std::mutex> l(lock);
    packets.push_back({pt, ts, std::vector<uint8_t>(p, p + n)});
  }
  // Keeps the raw block until run() passes it to encodeRecordedFrame, which stands in for the
  // encode worker. The samples are copied into the worker's own structure before the lock is
  // taken.
  void onRecordedAudio(const void* s, size_t spc, size_t bps, size_t ch, uint32_t rate, uint32_t delay, int32_t drift,
                       uint32_t level, bool key) override {
    AudioEncodeWorkerData d;
    // A block that assign() refuses is dropped here, so takeRaw() never returns it.
    if (!d.assign(s, spc, bps, ch, rate, delay, drift, level, key)) return;
    std::lock_guard<std::mutex> l(lock);
    raw.push_back(d);
  }
  int getNackRoundTripMs() override { return 30; }
  // Keeps the peer number next to the list, which lets a test check both the missing sequence
  // numbers and whom they are addressed to.
  void sendNackForPeer(int peer, const std::vector<uint16_t>& seqs) override {
    std::lock_guard<std::mutex> l(lock);
    nacks.emplace_back(peer, seqs);
  }
  void onPlayoutAudio(const int16_t*, size_t, size_t, int) override {}
  // The device notices become short strings: "+" for added, "-" for removed, "=" for changed, then
  // the id. A change flagged automatic ends in " auto". Tests compare whole vectors of these, so
  // both the text and the order of the notices matter.
  void onRecordDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> d) override { events.push_back("rec+ " + d->id); }
  void onRecordDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> d) override { events.push_back("rec- " + d->id); }
  void onPlayoutDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> d) override { events.push_back("play+ " + d->id); }
  void onPlayoutDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> d) override {
    events.push_back("play- " + d->id);
  }
  void onRecordDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> d, bool a) override {
    events.push_back("rec= " + d->id + (a ? " auto" : ""));
  }
  void onPlayoutDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> d, bool a) override {
    events.push_back("play= " + d->id + (a ? " auto" : ""));
  }
  void onRecordLevel(int) override {}
  void onSpeakerVolume(int) override {}
  void onSpeechWhileMuted() override { ++speechWhileMuted; }

  // Swapping under the lock empties the list in the same step, so a packet is handed out once even
  // while the capture thread keeps adding more.
  std::vector<Packet> takePackets() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<Packet> out;
    out.swap(packets);
    return out;
  }
  std::vector<AudioEncodeWorkerData> takeRaw() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<AudioEncodeWorkerData> out(raw.begin(), raw.end());
    raw.clear();
    return out;
  }

  // Held by the callbacks that fill packets, raw and nacks, and by the two take functions that
  // empty the first two.
  std::mutex lock;
  std::vector<Packet> packets;
  std::deque<AudioEncodeWorkerData> raw;
  std::vector<std::pair<int, std::vector<uint16_t>>> nacks;
  std::vector<std::string> events;
  int speechWhileMuted = 0;
};

class AudioDeviceTest : public ::testing::Test {
 protected:
  // Runs before the device exists. The reset comes first because an earlier test may have left
  // devices, generators or stalls in the shared environment.
  void SetUp() override {
    env().reset();
    // Blocks move only when pump() is called, which makes sample counts exact: 200 blocks at 48
    // kHz are 200 * 480 = 96000 samples a channel.
    env().setManualPacing(true);
    // Microphone 48 kHz mono, speaker 48 kHz stereo. The expected sizes and the 24000-sample tails
    // in the tests rest on the speaker's 48 kHz.
    env().setFormat(48000, 1, 48000, 2);
    env().setSink([this](const int16_t* s, size_t spc, int, size_t ch) {
      std::lock_guard<std::mutex> l(outLock_);
      // Only the first channel is kept: s[i * ch] steps over the others, so a stereo block of 480
      // frames adds 480 values and not 960.
      for (size_t i = 0; i < spc; ++i) out_.push_back(s[i * ch]);
    });
    settings_.deviceLayer = webrtc::AudioDeviceModule::kFile;
    settings_.audioEngine = false;  // a clean signal path unless a test wants processing
    settings_.sampleRate = 16000;
    settings_.channels = 1;
    settings_.bitrate = 32;
  }
  // The callback goes first since it points at peer_, a member of this fixture. The device is then
  // stopped before its channels are removed, so no block is being mixed from a channel as it goes.
  void TearDown() override {
    if (device_) {
      device_->registerCallback(nullptr);
      device_->stopDevice();
      device_->removeAllPartnerChannels();
    }
    // The fixture's own reference is dropped before the shared instance is released. The
    // environment is reset last, when the device no longer uses the sink that captures this
    // fixture.
    device_.reset();
    AudioDevice::releaseInstance();
    env().reset();
  }
  static FileAudioEnvironment& env() { return FileAudioEnvironment::instance(); }

  // Set the environment and settings_ before calling this. A failed ASSERT returns from start()
  // alone, not from the test that called it.
  void start() {
    device_ = AudioDevice::instance();
    ASSERT_TRUE(device_->initialize(settings_));
    device_->registerCallback(&peer_);
    ASSERT_TRUE(device_->startPlayout());
    ASSERT_TRUE(device_->startRecording());
  }

  // Moves `blocks` 10 ms blocks; encoded packets go straight back into partner 7's channel
  // (loopback), raw blocks (encode-worker mode) through encodeRecordedFrame.
  void run(int blocks, bool loopback = true) {
    for (int i = 0; i < blocks; ++i) {
      // The order within a round matters: pump() fills raw or packets, encoding the raw blocks may
      // add packets, and those are then taken in the same round. Taking packets first would delay
      // the loopback by a block in encode-worker mode.
      env().pump(1);
      for (auto& d : peer_.takeRaw()) device_->encodeRecordedFrame(d);
      for (auto& p : peer_.takePackets()) {
        // Counted before the loopback check, so sent_ covers packets that are not played back as
        // well.
        ++sent_;
        if (!loopback) continue;
        webrtc::RTPHeader h{};
        // Numbers advance only for packets that are inserted, so the channel sees an unbroken
        // sequence even after a stretch with loopback off. At 65535 the uint16_t wraps to 0.
        h.sequenceNumber = seq_++;
        h.timestamp = p.timestamp;
        h.payloadType = p.payloadType;
        device_->insertAudioPacket(7, h, p.payload.data(), p.payload.size());
      }
    }
  }
  std::vector<int16_t> output() {
    std::lock_guard<std::mutex> l(outLock_);
    return out_;
  }

  AudioDeviceSettings settings_;
  std::shared_ptr<AudioDevice> device_;
  FakePeer peer_;
  std::mutex outLock_;
  std::vector<int16_t> out_;
  uint16_t seq_ = 100;
  int sent_ = 0;
};

// A microphone playing a steady tone.
FileAudioEnvironment::Generator toneSource(double hz, double amplitude) {
  // The position lives on the heap because the lambda is copied into a std::function and its
  // captures are const: all copies share and advance one phase. The tone thus runs on across
  // blocks without a click at each boundary.
  auto pos = std::make_shared<uint64_t>(0);
  return [=](int, int16_t* s, size_t spc, int rate, size_t ch) {
    audio_test::tone(s, spc, rate, ch, hz, amplitude, *pos);
    *pos += spc;
  };
}

// Level of the last 0.5 s of `out` against a sine of `amplitude`, in dB.
double tailLevelDb(const std::vector<int16_t>& out, double amplitude) {
  // Needs at least 24000 samples in `out`, half a second at 48 kHz. A sine's RMS is its peak over
  // the square root of 2: amplitude 0.2 gives 6553 / 1.414 = 4634, which reads as 0 dB; twice that
  // reads as +6 dB. Pure silence gives minus infinity and fails any EXPECT_NEAR.
  double rms = audio_test::rms(out.data() + out.size() - 24000, 24000);
  return 20 * std::log10(rms / (amplitude * 32767 / std::sqrt(2.0)));
}

// Index of the first sample at least `threshold` in magnitude, -1 when none.
long firstAbove(const std::vector<int16_t>& s, int threshold) {
  // The sample is promoted to int before std::abs, so -32768 gives 32768 instead of overflowing.
  for (size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) >= threshold) return static_cast<long>(i);
  return -1;
}

TEST_F(AudioDeviceTest, ToneGoesThroughOpusAndArrivesWithItsLevelAndABoundedDelay) {
  const long toneStart = 48000 / 2;  // the tone starts after 0.5 s of silence
  uint64_t pos = 0;
  // The phase is computed from the running position, not from the block's start, and the switch
  // from silence to tone falls after 24000 / 480 = 50 blocks.
  env().setGenerator([&](int, int16_t* s, size_t spc, int rate, size_t ch) {
    for (size_t i = 0; i < spc; ++i) {
      double v = pos + i >= static_cast<uint64_t>(toneStart) ? 0.25 * 32767 * std::sin(2 * M_PI * 1000.0 * (pos + i) / rate) : 0;
      for (size_t c = 0; c < ch; ++c) s[i * ch + c] = static_cast<int16_t>(v);
    }
    pos += spc;
  });
  start();
  // The return value is the channel's number, 1 for the first partner. Joining again must not
  // create a second channel, which would play the partner twice.
  ASSERT_EQ(device_->newPeerJoin(7), 1);
  EXPECT_EQ(device_->newPeerJoin(7), 1);  // the same channel again
  run(200);
  EXPECT_EQ(sent_, 100);  // 20 ms packets
  std::vector<int16_t> out = output();
  ASSERT_EQ(out.size(), 200u * 480u);
  // The tone peaks at 0.25 * 32767 = 8191, so a threshold of 2000 is crossed within its first
  // cycle yet lies well above codec noise in the silence before it.
  long onset = firstAbove(out, 2000);
  ASSERT_GT(onset, 0);
  // Both positions count 48 kHz samples from the first pumped block. An onset at sample 28800
  // would be (28800 - 24000) * 1000 / 48000 = 100 ms of delay.
  long delayMs = (onset - toneStart) * 1000 / 48000;
  // Packetisation, the jitter buffer's 80 ms minimum and the resamplers; never unbounded.
  EXPECT_GE(delayMs, 80);
  EXPECT_LE(delayMs, 200);
  double inRms = 0.25 * 32767 / std::sqrt(2.0);
  double outRms = audio_test::rms(out.data() + out.size() - 48000 / 2, 48000 / 2);
  EXPECT_NEAR(20 * std::log10(outRms / inRms), 0.0, 2.0);
}

// Amplitude (of full scale) of the `hz` component of `n` samples, by a single-bin DFT.
double toneAmplitude(const int16_t* s, size_t n, int rate, double hz) {
  // Correlating n samples of a sine of peak A with cosine and sine gives a magnitude of A * n / 2,
  // hence the factor 2 / n below. The result is exact when n holds whole cycles: 24000 samples at
  // 48 kHz hold 500 cycles of 1000 Hz and 1500 of 3000 Hz, so neither tone leaks into the other's
  // reading.
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    re += s[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / rate);
    im += s[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
  }
  return 2 * std::sqrt(re * re + im * im) / static_cast<double>(n) / 32767.0;
}

TEST_F(AudioDeviceTest, PartnersOfDifferentFormatsAreMixedEachAtItsLevel) {
  // Partner 7 plays the microphone's tone back in 16 kHz mono Opus, partner 8 a tone of its own in
  // 48 kHz stereo Opus; the speaker (48 kHz stereo) gets both, whichever format the mix runs at.
  env().setGenerator(toneSource(1000, 0.2));
  start();
  device_->newPeerJoin(7);
  device_->newPeerJoin(8);
  // The encoder for partner 8 is created by the test itself, independent of the device's send
  // codec, which stays at the fixture's 16 kHz mono.
  const webrtc::CodecInst stereo = device_->makeCodecSettings("opus", 48000);
  ASSERT_EQ(stereo.plfreq, 48000);
  auto encoder = webrtc::CreateEncoder(stereo);
  ASSERT_TRUE(encoder);
  uint64_t pos = 0;
  uint16_t seq = 1;
  for (int block = 0; block < 200; ++block) {
    run(1);
    // One packet carries 20 ms, or 960 frames at 48 kHz, while a round moves 10 ms. Sending on the
    // even rounds alone keeps partner 8's packets at real-time pace.
    if (block % 2) continue;
    int16_t pcm[960 * 2];
    audio_test::tone(pcm, 960, 48000, 2, 3000, 0.2, pos);
    uint8_t payload[1500];
    const int n = encoder->Encode(pcm, 960, payload, sizeof payload);
    ASSERT_GT(n, 0);
    webrtc::RTPHeader h{};
    h.sequenceNumber = seq++;
    // Counts samples per channel at 48 kHz, so it grows by 960 a packet however many channels
    // there are.
    h.timestamp = static_cast<uint32_t>(pos);
    h.payloadType = static_cast<uint8_t>(stereo.pltype);
    device_->insertAudioPacket(8, h, payload, static_cast<size_t>(n));
    pos += 960;
  }
  std::vector<int16_t> out = output();
  ASSERT_EQ(out.size(), 200u * 480u);
  // Measures the last half second, long after both jitter buffers have started to play.
  const int16_t* tail = out.data() + out.size() - 24000;
  EXPECT_NEAR(20 * std::log10(toneAmplitude(tail, 24000, 48000, 1000) / 0.2), 0.0, 2.0);
  EXPECT_NEAR(20 * std::log10(toneAmplitude(tail, 24000, 48000, 3000) / 0.2), 0.0, 2.0);
  // Nothing else: the sum of the two tones is all there is (no doubled or aliased copy).
  const double both = audio_test::rms(tail, 24000) / 32767.0;
  // Two tones of different frequency add in power: each has an RMS of 0.2 / 1.414 = 0.141,
  // together sqrt(0.02 + 0.02) = 0.2. A second copy of either would push the sum above the margin.
  EXPECT_NEAR(both, 0.2, 0.03);
}

// The processing runs at the lower of the recorded and the codec's format, for the rate and the
// channels alike. The played block used as the echo reference has to arrive at that same rate
// although the speaker stays at 48 kHz in all cases.
TEST_F(AudioDeviceTest, RecordedBlocksAreProcessedInTheSendCodecsFormatWithTheEchoReferenceAtTheSameRate) {
  struct Case {
    int micRate;
    size_t micChannels;
    int codecRate, codecChannels;
    int processedRate, processedChannels;
  };
  const Case cases[] = {
      {48000, 2, 16000, 1, 16000, 1},  // down to the codec's rate and channels
      {48000, 1, 48000, 2, 48000, 1},  // the codec's rate; never more channels than recorded
      {16000, 1, 48000, 2, 16000, 1},  // never up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.micRate) + " Hz microphone, " + std::to_string(c.codecRate) + " Hz codec");
    env().setFormat(c.micRate, c.micChannels, 48000, 2);
    env().setGenerator(toneSource(1000, 0.25));
    // The fixture turns processing off. It has to be on here, or there would be no processing
    // format to read back.
    settings_.audioEngine = true;
    settings_.echoCancellation = true;
    settings_.sampleRate = c.codecRate;
    settings_.channels = c.codecChannels;
    start();
    ASSERT_EQ(device_->newPeerJoin(7), 1);
    run(50);
    EXPECT_GT(sent_, 0);
    int rate = 0, channels = 0;
    bool referenceTaken = false;
    ASSERT_TRUE(device_->processingFormat(&rate, &channels, &referenceTaken));
    EXPECT_EQ(rate, c.processedRate);
    EXPECT_EQ(channels, c.processedChannels);
    // The echo canceller refuses a played block at a rate other than the recorded one's.
    EXPECT_TRUE(referenceTaken);
    // Repeats the fixture's teardown order for each case, so the next start() begins with a
    // released instance and the new formats. sent_ is cleared too: a count left from the case
    // before would satisfy the EXPECT_GT on its own.
    device_->registerCallback(nullptr);
    device_->stopDevice();
    device_->removeAllPartnerChannels();
    device_.reset();
    AudioDevice::releaseInstance();
    sent_ = 0;
  }
}

TEST_F(AudioDeviceTest, TwoPartnersAreMixedAtTheirRateAndPlayedAtTheDevicesRate) {
  // Both partners send the microphone's tone back: the speaker plays it twice as loud (+6 dB),
  // whatever rate the partners decode at.
  for (int codecRate : {16000, 48000}) {
    SCOPED_TRACE(std::to_string(codecRate) + " Hz codec");
    env().setGenerator(toneSource(1000, 0.2));
    settings_.sampleRate = codecRate;
    settings_.channels = codecRate == 48000 ? 2 : 1;
    start();
    ASSERT_EQ(device_->newPeerJoin(7), 1);
    ASSERT_EQ(device_->newPeerJoin(8), 2);
    // A loop of its own instead of run(), because each packet has to reach two partners. Both
    // channels then decode the same samples in phase, so amplitudes and not powers add: 20 *
    // log10(2) = 6.02 dB.
    for (int i = 0; i < 150; ++i) {
      env().pump(1);
      for (auto& p : peer_.takePackets()) {
        webrtc::RTPHeader h{};
        h.sequenceNumber = seq_++;
        h.timestamp = p.timestamp;
        h.payloadType = p.payloadType;
        // The same header serves both partners, as each channel follows its own sequence.
        for (int partner : {7, 8}) device_->insertAudioPacket(partner, h, p.payload.data(), p.payload.size());
      }
    }
    const std::vector<int16_t> out = output();
    ASSERT_EQ(out.size(), 150u * 480u);
    EXPECT_NEAR(tailLevelDb(out, 0.2), 6.0, 1.5);
    device_->registerCallback(nullptr);
    device_->stopDevice();
    device_->removeAllPartnerChannels();
    device_.reset();
    AudioDevice::releaseInstance();
    // Without emptying the output the second case would find 300 blocks where the size check
    // expects 150.
    std::lock_guard<std::mutex> l(outLock_);
    out_.clear();
  }
}

TEST_F(AudioDeviceTest, RealTimeDeviceThreadsCarryTheToneAndStopCleanly) {
  // From here the environment's own threads move the blocks and pump() is not used.
  env().setManualPacing(false);
  env().setGenerator(toneSource(1000, 0.25));
  start();
  device_->newPeerJoin(7);
  // The capture thread encodes; this thread plays the network and hands the packets back.
  auto loud = [&] {
    // The condition does work as well as test: each poll carries the waiting packets back to
    // partner 7, so the loopback advances only while something is polling it.
    for (auto& p : peer_.takePackets()) {
      webrtc::RTPHeader h{};
      h.sequenceNumber = seq_++;
      h.timestamp = p.timestamp;
      h.payloadType = p.payloadType;
      device_->insertAudioPacket(7, h, p.payload.data(), p.payload.size());
    }
    std::vector<int16_t> out = output();
    // Asks for half a second of output first, which keeps the tail pointer in range, then for a
    // loud last 100 ms. The full tone has an RMS of 0.25 * 32767 / 1.414 = 5793, so 3000 tells it
    // clearly from silence or a fading start.
    return out.size() >= 24000 && audio_test::rms(out.data() + out.size() - 4800, 4800) > 3000;
  };
  EXPECT_TRUE(testing_support::waitUntil(loud, 10000));
  // A full second of blocks gives the block rates (about 100 a second each).
  EXPECT_TRUE(testing_support::waitUntil(
      [] { return AudioDevice::recordBlockRate() >= 50 && AudioDevice::playoutBlockRate() >= 50; }, 10000));
  device_->registerCallback(nullptr);
  device_->stopDevice();
  // A playout thread still running would add about five blocks, 2400 samples, during the 50 ms
  // wait.
  size_t stopped = output().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(output().size(), stopped);  // the device threads have ended
}

TEST_F(AudioDeviceTest, MuteSendsSilenceAndFullMuteSendsNothing) {
  env().setGenerator(toneSource(440, 0.3));
  start();
  device_->newPeerJoin(7);
  // The argument selects the kind of mute. With false the packets keep their pace and carry
  // silence; with true, used below, none is sent at all.
  device_->muteMicrophone(false);
  EXPECT_TRUE(device_->isMicrophoneMuted());
  run(100);
  EXPECT_EQ(sent_, 50);
  std::vector<int16_t> out = output();
  // Only the second half is measured. An RMS of 30 is about 61 dB below full scale.
  EXPECT_LT(audio_test::rms(out.data() + out.size() / 2, out.size() / 2), 30.0);
  sent_ = 0;
  device_->muteMicrophone(true);
  run(50);
  EXPECT_EQ(sent_, 0);
  device_->unmuteMicrophone();
  run(50);
  // 50 blocks give exactly 25 packets: nothing recorded during the full mute is sent late.
  EXPECT_EQ(sent_, 25);
}

TEST_F(AudioDeviceTest, SecondSourceIsMixedIntoTheMicrophone) {
  // The second source is mixed on the encode-worker path, so this must be set before start(); the
  // next test shows the refusal without it.
  settings_.encodeWorker = true;
  env().setGenerator([](int source, int16_t* s, size_t spc, int rate, size_t ch) {
    // Advances for source 1 alone, so the microphone's calls in between leave no jumps in the
    // tone's phase.
    static uint64_t pos = 0;
    if (source == 1) {
      audio_test::tone(s, spc, rate, ch, 600, 0.3, pos);
      pos += spc;
    } else {
      std::memset(s, 0, spc * ch * 2);  // a silent microphone
    }
  });
  start();
  device_->newPeerJoin(7);
  run(50);
  std::vector<int16_t> quiet = output();
  // Taken before the second source starts: it shows that the tone measured later cannot have come
  // in through the microphone.
  EXPECT_LT(audio_test::rms(quiet.data() + quiet.size() / 2, quiet.size() / 2), 30.0);
  ASSERT_TRUE(device_->startMicSourceRecording());
  run(100);
  std::vector<int16_t> out = output();
  // The computer's sound arrives, scaled by the mixer's 0.9.
  EXPECT_NEAR(tailLevelDb(out, 0.3 * 0.9), 0.0, 2.5);
  EXPECT_TRUE(device_->stopMicSourceRecording());
}

TEST_F(AudioDeviceTest, SecondSourceNeedsTheEncodeWorker) {
  // encodeWorker is left as the settings construct it, and then neither starting nor stopping the
  // second source succeeds.
  start();
  EXPECT_FALSE(device_->startMicSourceRecording());
  EXPECT_FALSE(device_->stopMicSourceRecording());
}

TEST_F(AudioDeviceTest, HotPlugFollowsTheDefaultPlayoutDevice) {
  env().setPlayoutDevices({{"Speaker A", "spk-a"}, {"Speaker B", "spk-b"}}, "spk-a");
  device_ = AudioDevice::instance();
  // The first flag is for recording, the second for playout. It is set before initialize(), so the
  // device follows the default from its first choice on.
  device_->setFollowDefaultDevices(false, true);
  ASSERT_TRUE(device_->initialize(settings_));
  device_->registerCallback(&peer_);
  ASSERT_TRUE(device_->startPlayout());
  // Answers true although another device was asked for: in this mode the request is met by the
  // default one.
  EXPECT_TRUE(device_->selectPlayoutDevice("Speaker B", 1, "spk-b"));  // follows the default instead
  EXPECT_EQ(device_->currentPlayoutDevice().id, "spk-a");
  peer_.events.clear();
  // The default moves to a new headset.
  env().setPlayoutDevices({{"Speaker A", "spk-a"}, {"Speaker B", "spk-b"}, {"Headset", "hs"}}, "hs");
  device_->refreshPlayoutDevices();
  // The added notice comes before the change to it, so a listener knows the device by the time it
  // becomes current.
  EXPECT_EQ(peer_.events, (std::vector<std::string>{"play+ hs", "play= hs"}));
  EXPECT_EQ(device_->currentPlayoutDevice().id, "hs");
  // The headset is unplugged: removed, then the new default is chosen.
  peer_.events.clear();
  env().setPlayoutDevices({{"Speaker A", "spk-a"}, {"Speaker B", "spk-b"}}, "spk-b");
  device_->refreshPlayoutDevices();
  // Here the order is removal first, then the replacement. The current device has already gone
  // from the list when the change is announced.
  EXPECT_EQ(peer_.events, (std::vector<std::string>{"play- hs", "play= spk-b"}));
  EXPECT_EQ(device_->currentPlayoutDevice().id, "spk-b");
  // Nothing left.
  peer_.events.clear();
  env().setPlayoutDevices({}, "");
  device_->refreshPlayoutDevices();
  EXPECT_EQ(device_->currentPlayoutDevice().id, "");
  // The first device plugged in after none becomes current.
  env().setPlayoutDevices({{"USB", "usb"}}, "usb");
  peer_.events.clear();
  device_->refreshPlayoutDevices();
  EXPECT_EQ(device_->currentPlayoutDevice().id, "usb");
}

// The sound server changes its lists whenever it likes, also while a monitor pass reads them: a device that
// comes and goes (listed first) is the only one the notices name, and the current devices stay.
TEST_F(AudioDeviceTest, ListsChangingDuringTheMonitorPassesNameOnlyTheDeviceThatCameAndWent) {
  // With the USB entry listed first, the lasting device moves between index 1 and index 0 as the
  // other comes and goes. A pass that trusted an index across two reads of the list would name the
  // wrong device.
  const std::vector<FileAudioDevice> speakers = {{"USB speaker", "spk-usb"}, {"Speakers", "spk"}};
  const std::vector<FileAudioDevice> mics = {{"USB microphone", "mic-usb"}, {"Microphone", "mic"}};
  env().setPlayoutDevices(speakers, "spk");
  env().setRecordDevices(mics, "mic");
  device_ = AudioDevice::instance();
  device_->setFollowDefaultDevices(true, true);
  ASSERT_TRUE(device_->initialize(settings_));
  device_->registerCallback(&peer_);
  ASSERT_TRUE(device_->startPlayout());
  ASSERT_TRUE(device_->startRecording());
  device_->refreshRecordDevices();
  device_->refreshPlayoutDevices();
  ASSERT_EQ(device_->currentPlayoutDevice().id, "spk");
  ASSERT_EQ(device_->currentRecordDevice().id, "mic");
  peer_.events.clear();
  std::atomic<bool> on{true};
  // Flips both lists as fast as it can, starting without the USB devices, so changes fall between
  // the reads of a single pass. The default stays on the lasting devices throughout.
  std::thread server([&] {
    for (bool plugged = false; on; plugged = !plugged) {
      env().setPlayoutDevices(plugged ? speakers : std::vector<FileAudioDevice>{speakers[1]}, "spk");
      env().setRecordDevices(plugged ? mics : std::vector<FileAudioDevice>{mics[1]}, "mic");
    }
  });
  std::vector<std::string> others;
  for (int pass = 0; pass < 2000 && others.empty(); ++pass) {
    device_->refreshRecordDevices();
    device_->refreshPlayoutDevices();
    // Collects a notice that names no USB device, or that announces a change of the current
    // device; rfind(x, 0) == 0 tests for a prefix. "play+ spk-usb" is expected, while "play- spk"
    // and "play= spk" are not. The outer loop stops at the first such pass.
    for (const std::string& e : peer_.events)
      if (e.find("-usb") == std::string::npos || e.rfind("play=", 0) == 0 || e.rfind("rec=", 0) == 0)
        others.push_back(e);
    peer_.events.clear();
  }
  // The thread has to be joined before the test returns, since destroying a joinable std::thread
  // ends the process. For that reason no ASSERT stands between its start and this point.
  on = false;
  server.join();
  EXPECT_TRUE(others.empty()) << ::testing::PrintToString(others);
  EXPECT_EQ(device_->currentPlayoutDevice().id, "spk");
  EXPECT_EQ(device_->currentRecordDevice().id, "mic");
}

TEST_F(AudioDeviceTest, SelectingTheCurrentOrAStoppedDeviceAnswersFalse) {
  env().setPlayoutDevices({{"Speaker A", "spk-a"}, {"Speaker B", "spk-b"}}, "spk-a");
  start();
  // The first explicit selection is accepted although this device is already the default in use.
  // Repeating it is what counts as choosing the current one.
  EXPECT_TRUE(device_->selectPlayoutDevice("Speaker A", 0, "spk-a"));
  EXPECT_FALSE(device_->selectPlayoutDevice("Speaker A", 0, "spk-a"));
  EXPECT_FALSE(device_->selectPlayoutDevice("Speaker B", 0, "spk-b"));  // index does not match
  device_->stopPlayout();
  peer_.events.clear();
  // With playout stopped the answer is false, yet the choice is remembered: the current device
  // becomes spk-b and no notice is sent. A caller must not read false as "nothing changed" here.
  EXPECT_FALSE(device_->selectPlayoutDevice("Speaker B", 1, "spk-b"));
  EXPECT_EQ(device_->currentPlayoutDevice().id, "spk-b");
  EXPECT_TRUE(peer_.events.empty());
}

TEST_F(AudioDeviceTest, FailedSwitchIsReportedAndTheOldDeviceKeepsPlaying) {
  env().setPlayoutDevices({{"Speaker A", "spk-a"}, {"Broken", "bad"}}, "spk-a");
  env().setBrokenDevices({"bad"});
  start();
  // Chooses the working device explicitly, so there is a definite selection to fall back to when
  // the switch fails.
  ASSERT_TRUE(device_->selectPlayoutDevice("Speaker A", 0, "spk-a"));
  device_->newPeerJoin(7);
  run(5);
  EXPECT_FALSE(device_->selectPlayoutDevice("Broken", 1, "bad"));
  EXPECT_EQ(device_->currentPlayoutDevice().id, "spk-a");
  size_t before = output().size();
  run(5);
  // One block of 480 samples per pump, with none lost over the failed switch.
  EXPECT_EQ(output().size(), before + 5 * 480);  // still playing
}

TEST_F(AudioDeviceTest, HandsFreeMicrophonePairsWithItsHandsFreeSpeaker) {
  // The base name is what stands between the opening bracket and "Hands-Free", trailing space
  // included. It ties together the endpoints of one headset, whose names differ only around it.
  EXPECT_EQ(AudioDevice::bluetoothBaseName("Headset (BT-1 Hands-Free AG)"), "BT-1 ");
  EXPECT_EQ(AudioDevice::bluetoothBaseName("Hands-Free"), "");
  env().setRecordDevices({{"Mic", "mic"}, {"Headset (BT-1 Hands-Free)", "bt-mic"}}, "mic");
  env().setPlayoutDevices({{"Speaker", "spk"}, {"Headset (BT-1 Hands-Free)", "bt-hf"}, {"Headphones (BT-1 Stereo)", "bt-st"}},
                          "spk");
  start();
  // The microphone is selected first, because the refresh that follows looks for the speaker
  // belonging to the current recording device.
  EXPECT_TRUE(device_->selectRecordDevice("Headset (BT-1 Hands-Free)", 1, "bt-mic"));
  device_->refreshPlayoutDevices();  // finds the Hands-Free speaker
  peer_.events.clear();
  // The headset's stereo output is asked for, but with its Hands-Free microphone in use the
  // Hands-Free output is taken instead. The notice carries " auto" since the user did not pick
  // that device.
  EXPECT_TRUE(device_->selectPlayoutDevice("Headphones (BT-1 Stereo)", 2, "bt-st"));
  EXPECT_EQ(device_->currentPlayoutDevice().id, "bt-hf");
  EXPECT_EQ(peer_.events, (std::vector<std::string>{"play= bt-hf auto"}));
}

TEST_F(AudioDeviceTest, SpeakerThatDeliversNoFramesIsRestartedOnTheFifthCheck) {
  testing_support::LogCapture log;
  start();
  // Taken after start(), so the first start of playout is not mistaken for a restart.
  int starts = env().playoutStarts();
  for (int i = 0; i < 4; ++i) device_->autoRestartDevicesIfNoFps(100, 0);
  EXPECT_EQ(env().playoutStarts(), starts);
  device_->autoRestartDevicesIfNoFps(100, 0);
  EXPECT_EQ(env().playoutStarts(), starts + 1);
  EXPECT_TRUE(log.any("Auto restart speaker because no output fps"));
  // A block in between resets the count.
  for (int i = 0; i < 4; ++i) device_->autoRestartDevicesIfNoFps(100, 0);
  // Four empty checks, one with output, then one empty: the count stands at 1 and not 5, so no
  // second restart follows.
  device_->autoRestartDevicesIfNoFps(100, 100);
  device_->autoRestartDevicesIfNoFps(100, 0);
  EXPECT_EQ(env().playoutStarts(), starts + 1);
}

TEST_F(AudioDeviceTest, StalledSpeakerIsSeenByTheActivityCheck) {
  // Created before start(), so the activity times the device stores already come from the fake
  // clock.
  rtc::ScopedFakeClock clock;
  start();
  run(10);
  env().setPlayoutStalled(true);
  clock.AdvanceTimeMillis(3000);
  // These blocks are pumped into a stalled speaker and must not count as activity. Pumping does
  // not move the fake clock either, so the age is 3000 ms at the first check and 4000 at the
  // second, where the limit itself already counts.
  run(10);
  EXPECT_FALSE(device_->checkPlayoutNotActive(4000));
  clock.AdvanceTimeMillis(1000);
  EXPECT_TRUE(device_->checkPlayoutNotActive(4000));
  // A muted speaker is not reported as inactive, however old its last block is.
  device_->muteSpeaker(true);
  EXPECT_FALSE(device_->checkPlayoutNotActive(4000));
}

TEST_F(AudioDeviceTest, StalledMicrophoneChecksRespectTheMute) {
  rtc::ScopedFakeClock clock;
  start();
  run(5);
  env().setRecordStalled(true);
  clock.AdvanceTimeMillis(4000);
  {
    // The captures are scoped, so the second one cannot be satisfied by the warning logged under
    // the first.
    testing_support::LogCapture log(rtc::LS_WARNING);
    EXPECT_TRUE(device_->isRecordStalled(4000));
    bool notActive = false;
    EXPECT_TRUE(device_->checkRecordNotActive(4000, notActive));
    EXPECT_TRUE(notActive);
    EXPECT_TRUE(log.any("Record has not active for:"));
  }
  device_->muteMicrophone(false);
  {
    testing_support::LogCapture log(rtc::LS_WARNING);
    EXPECT_FALSE(device_->isRecordStalled(4000));  // muted
    EXPECT_TRUE(log.any("Record has not active for:"));  // still logged
  }
  clock.AdvanceTimeMillis(4000);
  device_->unmuteMicrophone();
  // The last block is 8 s old by now, but the age is also held against the last change of the
  // mute. Without that, unmuting would at once look like a stall.
  EXPECT_FALSE(device_->isRecordStalled(4000));  // the mute changed less than 4 s ago
  clock.AdvanceTimeMillis(4000);
  EXPECT_TRUE(device_->isRecordStalled(4000));
  device_->stopRecording();
  clock.AdvanceTimeMillis(10000);
  EXPECT_FALSE(device_->isRecordStalled(4000));  // a stopped direction never counts as stalled
}

TEST_F(AudioDeviceTest, FrameTimeFollowsFiveSecondsWithoutVoiceAndTwoSecondsOfVoice) {
  rtc::ScopedFakeClock clock;
  // Shared with the generator, which copies its captures, so the test can switch the voice on
  // after the generator has been installed.
  auto voiced = std::make_shared<bool>(false);
  auto tone = toneSource(300, 0.3);
  env().setGenerator([=](int id, int16_t* s, size_t spc, int rate, size_t ch) {
    // The tone is generated even for silent blocks and then zeroed, which keeps its phase moving
    // as in a microphone that is merely quiet.
    tone(id, s, spc, rate, ch);
    if (!*voiced) std::fill(s, s + spc * ch, int16_t(0));
  });
  settings_.voiceEnergyDetection = true;
  settings_.noVoiceFrameTime = 60;
  settings_.noVoiceBitrate = 12;
  start();
  // Read before the drop to 12, to check that the return to 20 ms frames also restores the earlier
  // bitrate.
  const int bitrate = device_->getEncodeBitrate();
  testing_support::LogCapture log;
  run(10);  // silence
  // No voice for 4900 ms keeps the 20 ms frames; the further 100 ms below reach 5000 ms and switch
  // to 60 ms at bitrate 12. The check happens only inside updateFrameSizeByVoiceActivity(), not
  // while blocks move.
  clock.AdvanceTimeMillis(4900);
  device_->updateFrameSizeByVoiceActivity();
  EXPECT_EQ(device_->getFrameTime(), 20);
  clock.AdvanceTimeMillis(100);
  device_->updateFrameSizeByVoiceActivity();
  EXPECT_EQ(device_->getFrameTime(), 60);
  EXPECT_EQ(device_->getEncodeBitrate(), 12);
  EXPECT_TRUE(log.has("Set audio framesize=60 br=12 because long time no voice-activty !!!"));

  *voiced = true;
  run(20);
  device_->updateFrameSizeByVoiceActivity();  // the voice timer starts
  // Counted from the update just above, the first to hear voice. At 1800 ms the long frames stay,
  // and at 1900 ms they are given up.
  clock.AdvanceTimeMillis(1800);
  run(20);
  device_->updateFrameSizeByVoiceActivity();
  EXPECT_EQ(device_->getFrameTime(), 60);
  clock.AdvanceTimeMillis(100);
  run(20);
  device_->updateFrameSizeByVoiceActivity();
  EXPECT_EQ(device_->getFrameTime(), 20);
  EXPECT_EQ(device_->getEncodeBitrate(), bitrate);
  EXPECT_TRUE(log.has("Set audio framesize=20 br=" + std::to_string(bitrate) + " because voice-activty !!!"));
}

// Voice counts as active once it has been heard without a pause for 10 ms; a period without voice
// starts the count again.
TEST_F(AudioDeviceTest, VoiceIsActiveAfterTenMillisecondsOfVoice) {
  rtc::ScopedFakeClock clock;
  auto voiced = std::make_shared<bool>(false);
  // Shared so that the noise carries its state from block to block although the lambda itself is
  // copied and const.
  auto speech = std::make_shared<audio_test::SpeechLikeNoise>();
  env().setGenerator([=](int, int16_t* s, size_t spc, int rate, size_t ch) {
    if (*voiced)
      speech->fill(s, spc, rate, ch, 0.3);
    else
      std::fill(s, s + spc * ch, int16_t(0));
  });
  settings_.voiceEnergyDetection = true;
  start();
  clock.AdvanceTimeMillis(1000);  // the engine clock starts at 0, which the timers read as unset
  run(100);  // silence
  device_->updateFrameSizeByVoiceActivity();
  EXPECT_FALSE(device_->isVoiceActive());
  struct Step {
    int advanceMs;
    bool voice;
    bool active;
  };
  // Time counts from the first update that hears voice: 0 and 9 ms are too short, 10 ms is active,
  // and it stays so 4000 ms later. Silence clears it. The 5 ms that pass before voice returns do
  // not count, so that update starts again at 0, and 9 + 1 ms make it active.
  const Step steps[] = {
      {0, true, false}, {9, true, false}, {1, true, true},  {4000, true, true},
      {0, false, false}, {5, true, false}, {9, true, false}, {1, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.advanceMs << " " << s.voice);
    clock.AdvanceTimeMillis(s.advanceMs);
    *voiced = s.voice;
    if (!s.voice) {  // let the detector's hangover pass
      run(50);
      device_->updateFrameSizeByVoiceActivity();
    }
    // Feeds 200 ms of audio while the fake clock stands still, so the detector has enough material
    // without affecting the timer under test.
    run(20);
    device_->updateFrameSizeByVoiceActivity();
    EXPECT_EQ(device_->isVoiceActive(), s.active);
  }
}

TEST_F(AudioDeviceTest, SpeechWhileMutedIsReportedOnce) {
  rtc::ScopedFakeClock clock;
  settings_.encodeWorker = true;
  start();
  device_->muteMicrophone(false);
  audio_test::SpeechLikeNoise speech;
  // Builds the recorded blocks by hand and bypasses the microphone and run(). The clock moves 10
  // ms with each 480-sample block, which keeps audio time and timer time in step.
  auto block = [&](bool voice) {
    AudioEncodeWorkerData d;
    d.samplesPerChannel = 480;
    d.bytesPerSample = 2;
    d.channels = 1;
    d.sampleRate = 48000;
    if (voice) speech.fill(d.samples, 480, 48000, 1, 0.3);
    device_->encodeRecordedFrame(d);
    clock.AdvanceTimeMillis(10);
  };
  // Three seconds of uninterrupted speech give one report, not one per block.
  for (int i = 0; i < 300; ++i) block(true);
  EXPECT_EQ(peer_.speechWhileMuted, 1);
  for (int i = 0; i < 1050; ++i) block(false);  // 10.5 s of silence
  for (int i = 0; i < 50; ++i) block(true);
  EXPECT_EQ(peer_.speechWhileMuted, 2);
  // A new mute may report again, but not within 3 s of the last report.
  device_->muteMicrophone(false);
  // The last report fell within the 50 voiced blocks before this mute, so after 100 more it is at
  // most 1.5 s old and nothing may be reported. After another 200 it is at least 3 s old and the
  // third report is due.
  for (int i = 0; i < 100; ++i) block(true);
  EXPECT_EQ(peer_.speechWhileMuted, 2);
  for (int i = 0; i < 200; ++i) block(true);
  EXPECT_EQ(peer_.speechWhileMuted, 3);
}

TEST_F(AudioDeviceTest, RecordLevelAndVoiceFlagsFollowTheFrameTime) {
  settings_.encodeWorker = true;
  start();
  audio_test::SpeechLikeNoise speech;
  for (int i = 0; i < 20; ++i) {
    AudioEncodeWorkerData d;
    d.samplesPerChannel = 480;
    d.bytesPerSample = 2;
    d.channels = 1;
    d.sampleRate = 48000;
    // The offset i * 480 joins the blocks into one continuous tone. Its RMS is 0.5 / 1.414 = 0.354
    // of full scale, or -9 dB.
    audio_test::tone(d.samples, 480, 48000, 1, 1000, 0.5, static_cast<uint64_t>(i) * 480);
    device_->encodeRecordedFrame(d);
  }
  // A -9 dBFS tone: 127 - 9 per block; 20 ms packets average the newest 2.
  EXPECT_EQ(device_->getRecordAudioLevel(), 118);
  EXPECT_EQ(device_->getRecordVoiceActivity(), 0);  // a steady tone is not voice
  // 60 ms is accepted and shows in getFrameTime(), while 50 ms is refused.
  ASSERT_TRUE(device_->setFrameLength(60));
  EXPECT_EQ(device_->getFrameTime(), 60);
  EXPECT_FALSE(device_->setFrameLength(50));
}

// The speech and limiter levels are those of the last statistics refresh: they hold while the
// microphone plays on, and read -1 where the gain stage gives no estimate.
TEST_F(AudioDeviceTest, SpeechAndLimiterLevelsAreThoseOfTheLastRefresh) {
  struct Case {
    const char* name;
    bool processing, secondGain;
  };
  for (const Case& c : {Case{"gain stage", true, true}, Case{"no gain stage", true, false},
                        Case{"no processing", false, false}}) {
    SCOPED_TRACE(c.name);
    // Calling the fixture's functions by hand gives each case a fresh device, since the values
    // must start from "never refreshed". settings_ is a member that survives this, so each case
    // assigns all the flags it depends on.
    TearDown();
    SetUp();
    settings_.audioEngine = c.processing;
    settings_.agc2Enabled = c.secondGain;
    settings_.agc2AdaptiveDigital = true;
    env().setGenerator(toneSource(1000, 0.5));
    start();
    device_->newPeerJoin(7);
    run(50);
    // -128 means that no refresh has happened yet, as distinct from the -1 that a refresh stores
    // when there is no estimate.
    EXPECT_EQ(device_->getSpeechLevelWithMargin(), -128);  // no refresh yet
    EXPECT_EQ(device_->getLimiterAudioLevel(), -128);
    // This periodic call is also the statistics refresh, the only thing here that moves the two
    // levels.
    device_->updateFrameSizeByVoiceActivity();
    const float speech = device_->getSpeechLevelWithMargin(), limiter = device_->getLimiterAudioLevel();
    if (!c.secondGain) {
      EXPECT_EQ(speech, -1);
      EXPECT_EQ(limiter, -1);
      continue;
    }
    // A -6 dBFS peak; the speech estimate lies below full scale.
    EXPECT_GT(speech, 90);
    EXPECT_LT(speech, 127);
    // The tone's peak of 0.5 is 6 dB below full scale, so a level near 127 - 6 = 121 is expected.
    EXPECT_GT(limiter, 115);
    EXPECT_LT(limiter, 127);
    // From 0.5 to 0.05 is a drop of 20 dB. The getters must not show it until the next refresh,
    // after which the limiter level has to fall by more than 10.
    env().setGenerator(toneSource(1000, 0.05));
    run(50);
    EXPECT_EQ(device_->getSpeechLevelWithMargin(), speech);  // the period's values hold
    EXPECT_EQ(device_->getLimiterAudioLevel(), limiter);
    device_->updateFrameSizeByVoiceActivity();
    EXPECT_LT(device_->getLimiterAudioLevel(), limiter - 10);  // the quieter tone's peak
    EXPECT_LT(device_->getSpeechLevelWithMargin(), speech);
  }
}

TEST_F(AudioDeviceTest, MicrophoneScaleAttenuatesInsteadOfMuting) {
  env().setGenerator(toneSource(1000, 0.5));
  start();
  device_->newPeerJoin(7);
  // The first argument becomes the microphone scale, out of 255; -1 leaves the other value alone.
  // 128 / 255 is 0.502, so the tone of 0.5 arrives at about 0.25, some 6 dB down, instead of being
  // cut off as by a mute.
  device_->setSpeakerVolume(128, -1);  // scale only
  EXPECT_EQ(device_->microphoneScale(), 128);
  run(100);
  std::vector<int16_t> out = output();
  EXPECT_NEAR(tailLevelDb(out, 0.5 * 128 / 255), 0.0, 2.0);
}

TEST_F(AudioDeviceTest, CodecChoicesFollowTheNameAndRate) {
  // No initialize() here: the codec choices and encode options can be asked for and set on a fresh
  // instance.
  device_ = AudioDevice::instance();
  struct Case {
    std::string name;
    // pacsize is 20 ms at the codec's own rate: 960 at 48000, 320 at 16000, 160 at 8000. Opus
    // asked for at 44100 falls back to the 16 kHz mono entry, and the G.711 codecs stay at 8 kHz
    // whatever rate is asked for.
    int rate, pt, hz, pacsize, channels, bitrate;
  } cases[] = {{"opus", 48000, 113, 48000, 960, 2, 32000}, {"opus", 44100, 112, 16000, 320, 1, 20000},
               {"pcmu", 48000, 0, 8000, 160, 1, 32000},    {"pcma", 16000, 8, 8000, 160, 1, 32000}};
  for (const Case& c : cases) {
    webrtc::CodecInst i = device_->makeCodecSettings(c.name, c.rate);
    EXPECT_EQ(i.pltype, c.pt) << c.name << c.rate;
    EXPECT_EQ(i.plfreq, c.hz);
    EXPECT_EQ(i.pacsize, c.pacsize);
    EXPECT_EQ(static_cast<int>(i.channels), c.channels);
    EXPECT_EQ(i.rate, c.bitrate);
  }
  EXPECT_EQ(device_->getSupportedCodecs().size(), 8u);
  // A sample rate of 0 is refused.
  EXPECT_FALSE(device_->setEncodeOptions("opus", 0, 1, 20));
  EXPECT_TRUE(device_->setEncodeOptions("opus", 48000, 2, 40));
  EXPECT_EQ(device_->getSendCodec().rate, 40000);
  EXPECT_TRUE(device_->setEncodeOptions("pcmu", 8000, 1, 40));
  // The bitrate of 40 took effect for Opus as 40000 but is ignored for pcmu, which keeps its table
  // value.
  EXPECT_EQ(device_->getSendCodec().rate, 32000);
  device_->setEncodeBitrate(24);
  EXPECT_EQ(device_->getEncodeBitrate(), 24);
  // Zero and negative bitrates are ignored and the 24 set before stays.
  device_->setEncodeBitrate(0);
  device_->setEncodeBitrate(-3);
  EXPECT_EQ(device_->getEncodeBitrate(), 24);
}

// A group call's start sets the encode options while partners join and leave: no channel is
// configured after it was deleted (the sanitizer builds see it), and the tone still goes through.
TEST_F(AudioDeviceTest, EncodeOptionsSetWhilePartnersJoinAndLeave) {
  env().setGenerator(toneSource(1000, 0.25));
  start();
  std::atomic<bool> done{false};
  std::atomic<int> churned{0};
  std::thread churn([&] {
    // Ids start at 100 so they cannot meet partner 7 of the final check. Each round removes one
    // partner by id and the other through removeAllPartnerChannels(), which exercises both ways a
    // channel can go.
    for (int id = 100; !done.load(); ++id) {
      device_->newPeerJoin(id);
      device_->newPeerJoin(id + 1);
      device_->removePeer(id);
      device_->removeAllPartnerChannels();
      ++churned;
    }
  });
  const auto begin = std::chrono::steady_clock::now();
  int rounds = 0;
  // Bounded by rounds and by time, so slow builds finish too. The bitrate cycles through 20 to 39,
  // so consecutive calls always bring a different value. EXPECT rather than ASSERT, because
  // leaving the test with the churn thread unjoined would end the process.
  while (rounds < 2000 && testing_support::msSince(begin) < 1500)
    EXPECT_TRUE(device_->setEncodeOptions("opus", 16000, 1, 20 + rounds++ % 20));
  done = true;
  churn.join();
  // Shows that the two threads really did overlap with at least one full round of joins and
  // removals.
  EXPECT_GT(churned.load(), 0);
  EXPECT_TRUE(device_->setEncodeOptions("opus", 16000, 1, 32));
  // Only a positive number can be asked for, since the channels created by the churn thread may
  // have used up the low ones.
  ASSERT_GT(device_->newPeerJoin(7), 0);
  run(100);
  std::vector<int16_t> out = output();
  EXPECT_NEAR(tailLevelDb(out, 0.25), 0.0, 2.0);
}

TEST_F(AudioDeviceTest, G711PacketsRoundTrip) {
  // Chosen before start(), which initialises the send codec. The 500 Hz tone fits well within
  // G.711's 8 kHz sampling.
  settings_.codecName = "pcma";
  env().setGenerator(toneSource(500, 0.3));
  start();
  device_->newPeerJoin(7);
  run(100);
  EXPECT_EQ(sent_, 50);
  std::vector<int16_t> out = output();
  EXPECT_NEAR(tailLevelDb(out, 0.3), 0.0, 1.5);
}

// The network statistics block of a partner channel: the jitter buffer's held audio and its
// preferred size. The first-channel block is the only partner's, zeros with none or with two.
TEST_F(AudioDeviceTest, NetworkStatisticsOfThePartnerChannel) {
  const std::vector<uint8_t> zeros(160, 0);
  // Filled with a non-zero pattern, so comparing with zeros proves that all 160 bytes are written
  // even when there is nothing to report.
  std::vector<uint8_t> first(160, 0xaa), byPeer(160, 0xaa);
  env().setGenerator(toneSource(500, 0.3));
  start();
  device_->getFirstChannelNetworkStats(first.data());
  EXPECT_EQ(first, zeros) << "no partner";
  device_->getChannelNetworkStats(byPeer.data(), 7);
  EXPECT_EQ(byPeer, zeros) << "no channel";

  device_->newPeerJoin(7);
  // Returns 0 on success and -1 for an unknown peer. The 120 ms set here reappear below as the
  // preferred buffer size.
  ASSERT_EQ(device_->setMinimumPlayoutDelay(7, 120), 0);
  run(100);
  device_->getFirstChannelNetworkStats(first.data());
  device_->getChannelNetworkStats(byPeer.data(), 7);
  EXPECT_EQ(first, byPeer);
  const webrtc::NetworkStatistics playing = AudioDevice::networkStatsOf(first.data());
  EXPECT_EQ(playing.preferred_buffer_ms, 120);
  // Playout starts once 120 ms are held and takes 10 ms a block while 20 ms packets keep coming.
  EXPECT_GE(playing.current_buffer_ms, 100);
  EXPECT_LE(playing.current_buffer_ms, 140);
  EXPECT_EQ(playing.packets_received, 50u);

  // 300 ms of playout against at most 140 ms held empties the buffer. The preferred size is a
  // setting and outlives that.
  run(30, false);  // no more packets: the buffer runs dry
  device_->getFirstChannelNetworkStats(first.data());
  EXPECT_EQ(AudioDevice::networkStatsOf(first.data()).current_buffer_ms, 0);
  EXPECT_EQ(AudioDevice::networkStatsOf(first.data()).preferred_buffer_ms, 120);

  // With two partners "the first channel" is ambiguous and gives zeros, but asking by peer id
  // still works.
  device_->newPeerJoin(8);
  device_->getFirstChannelNetworkStats(first.data());
  EXPECT_EQ(first, zeros) << "two partners";
  device_->getChannelNetworkStats(byPeer.data(), 7);
  EXPECT_EQ(AudioDevice::networkStatsOf(byPeer.data()).preferred_buffer_ms, 120);
}

TEST_F(AudioDeviceTest, RemovingPeersAndUnknownPeers) {
  testing_support::LogCapture log(rtc::LS_INFO);
  start();
  EXPECT_EQ(device_->getChannelIdForPeer(3), -1);
  // Removing an unknown peer is harmless and is logged with channel -1.
  device_->removePeer(3);
  EXPECT_TRUE(log.has("Remove channel -1 for peer 3"));
  int id = device_->newPeerJoin(3);
  device_->removePeer(3);
  EXPECT_EQ(device_->getChannelIdForPeer(3), -1);
  EXPECT_TRUE(log.has("Remove channel " + std::to_string(id) + " for peer 3"));
  webrtc::RTPHeader h{};
  uint8_t payload[10] = {0};
  // A packet may still arrive after its peer has left, so inserting it must not recreate the
  // channel or fail.
  device_->insertAudioPacket(3, h, payload, sizeof(payload));  // ignored
  EXPECT_EQ(device_->setMinimumPlayoutDelay(3, 100), -1);
}

TEST_F(AudioDeviceTest, NackListsGoToThePeerOfTheChannel) {
  settings_.audioNack = true;
  start();
  device_->newPeerJoin(9);
  FakePeer sender;
  // Packets with a gap: 10, 11, 14.
  env().setGenerator(nullptr);
  run(4, false);
  auto packets = peer_.takePackets();
  (void)packets;
  webrtc::CodecInst codec = device_->getSendCodec();
  auto enc = webrtc::CreateEncoder(codec);
  int16_t pcm[320] = {0};
  uint8_t buf[400];
  // One 20 ms packet of silence, 320 samples at 16 kHz, is encoded once and inserted under several
  // numbers. The gap detection is driven by the headers, so the repeated content does not matter.
  int n = enc->Encode(pcm, 320, buf, sizeof(buf));
  ASSERT_GT(n, 0);
  for (uint16_t seq : {10, 11, 14}) {
    webrtc::RTPHeader h{};
    h.sequenceNumber = seq;
    // The timestamp grows with the sequence number, 320 per packet, so the gap in numbers is also
    // a matching gap in time.
    h.timestamp = seq * 320u;
    h.payloadType = static_cast<uint8_t>(codec.pltype);
    device_->insertAudioPacket(9, h, buf, static_cast<size_t>(n));
  }
  ASSERT_FALSE(peer_.nacks.empty());
  EXPECT_EQ(peer_.nacks.back().first, 9);
  // From 11 to 14 the missing numbers are 12 and 13. The last list is read, as lists may be sent
  // more than once.
  EXPECT_EQ(peer_.nacks.back().second, (std::vector<uint16_t>{12, 13}));
  peer_.nacks.clear();
  device_->setNackEnabled(false);
  webrtc::RTPHeader h{};
  // After 14 this leaves 15 and 16 missing, a gap that would be reported were NACK still enabled.
  h.sequenceNumber = 17;
  h.timestamp = 17 * 320u;
  h.payloadType = static_cast<uint8_t>(codec.pltype);
  device_->insertAudioPacket(9, h, buf, static_cast<size_t>(n));
  EXPECT_TRUE(peer_.nacks.empty());
}

TEST_F(AudioDeviceTest, RecordFromFileReplacesTheMicrophoneAndConvertsTheFormat) {
  // A 16 kHz stereo file on a 48 kHz mono device: converted, never read past the block.
  std::string path = (std::filesystem::temp_directory_path() / ("input_" + std::to_string(getpid()) + ".wav")).string();
  {
    webrtc::WavWriter w;
    ASSERT_TRUE(w.Open(path, 16000, 2));
    int16_t s[320];
    // 200 blocks of 160 frames are 32000 frames, 2 s at 16 kHz. The writer goes out of scope
    // before the device opens the file, so its header and samples are complete by then.
    for (int k = 0; k < 200; ++k) {
      audio_test::tone(s, 160, 16000, 2, 700, 0.4, static_cast<uint64_t>(k) * 160);
      w.WriteSamples(s, 320);
    }
  }
  start();
  device_->newPeerJoin(7);
  // A file that cannot be opened is refused and does not stand in the way of the next attempt.
  EXPECT_FALSE(device_->startRecordFromFile("/nonexistent/x.wav"));
  ASSERT_TRUE(device_->startRecordFromFile(path));
  // 1.5 s, so the measured tail lies inside the file. After the next 150 blocks 3 s have passed,
  // and the last half second lies beyond its end even with the playout delay added.
  run(150);
  std::vector<int16_t> out = output();
  EXPECT_NEAR(tailLevelDb(out, 0.4), 0.0, 2.0);
  // The file (2 s) ends: silence follows.
  run(150);
  out = output();
  EXPECT_LT(audio_test::rms(out.data() + out.size() - 24000, 24000), 30.0);
  device_->stopRecordFromFile(true);
  std::filesystem::remove(path);
}

TEST_F(AudioDeviceTest, NoDeviceIsACleanStateWithAnErrorCode) {
  env().setRecordDevices({}, "");
  env().setPlayoutDevices({}, "");
  device_ = AudioDevice::instance();
  // Initialising succeeds without any device; it is the two starts that fail and leave the error
  // code.
  ASSERT_TRUE(device_->initialize(settings_));
  EXPECT_FALSE(device_->startPlayout());
  EXPECT_FALSE(device_->startRecording());
  EXPECT_EQ(device_->getLastDeviceError(), webrtc::kAdmErrNoDevice);
  std::vector<rtc::scoped_refptr<GenericAudioDevice>> rec, play;
  rtc::scoped_refptr<GenericAudioDevice> cr, cp;
  device_->listDevices(rec, play, cr, cp);
  EXPECT_TRUE(rec.empty());
  EXPECT_TRUE(play.empty());
}

TEST_F(AudioDeviceTest, ProcessingSettingsFollowTheConfiguration) {
  settings_.audioEngine = true;
  settings_.agc1Enabled = true;
  settings_.echoLevel = 4;
  settings_.echoLevelInternal = 4;
  settings_.fullEchoCanceller = true;
  // Opened before start(), because the gain control's mode is logged during initialisation.
  testing_support::LogCapture log;
  start();
  EXPECT_EQ(device_->agcMode(), 3);
  EXPECT_TRUE(log.has("Agc mode kFixedDigital"));
  device_->setAgcLevel(9);  // unchanged: nothing logged
  EXPECT_FALSE(log.any("setAgcLevel"));
  device_->setAgcLevel(12);
  EXPECT_TRUE(log.has("setAgcLevel level = 12, res = 0"));
  EXPECT_EQ(device_->getAgcLevel(), 12);
}

TEST_F(AudioDeviceTest, ProcessingHoldsTheConfiguredValuesAndOptions) {
  // The two cases are mostly opposites, so a flag that is ignored or wired to the wrong component
  // shows in at least one. Levels are translated on the way: echoLevel 1 and 3 read back as 0 and
  // 2, voiceDetectionLevel 2 and 9 as 1 and 3.
  struct Case {
    int echoLevel, voiceDetectionLevel;
    bool agc1, echoCancellation, noiseSuppression, highPass, gainControl, voiceDetection;
    bool echoOptimize, agc1Digital, agc2, agc2Digital;
    int agc2Gain, target, compression;
    // Read back from the processing.
    int suppression, likelihood, libraryAgcMode;
    bool enabled[7];  // VoiceApmComponent order
  };
  const Case cases[] = {
      {1, 2, false, true, false, true, true, false, false, false, true, false, 7, 6, 12,
       0, 1, VOICE_APM_AGC_ADAPTIVE_ANALOG, {true, false, true, true, true, false, false}},
      {3, 9, true, false, true, false, false, true, true, true, false, true, 9, 3, 9,
       2, 3, VOICE_APM_AGC_FIXED_DIGITAL, {false, false, false, false, true, true, true}},
  };
  for (const Case& c : cases) {
    settings_.audioEngine = true;
    settings_.echoLevel = c.echoLevel;
    settings_.voiceDetectionLevel = c.voiceDetectionLevel;
    settings_.agc1Enabled = c.agc1;
    settings_.echoCancellation = c.echoCancellation;
    settings_.noiseSuppression = c.noiseSuppression;
    settings_.highPassFilter = c.highPass;
    settings_.gainControl = c.gainControl;
    settings_.voiceDetection = c.voiceDetection;
    settings_.echoOptimize = c.echoOptimize;
    settings_.agc1AdaptiveDigital = c.agc1Digital;
    settings_.agc2Enabled = c.agc2;
    settings_.agc2AdaptiveDigital = c.agc2Digital;
    settings_.agc2FixedDigitalGainDb = c.agc2Gain;
    settings_.agcTargetLevel = c.target;
    settings_.agcGain = c.compression;
    start();
    EXPECT_TRUE(device_->statisticsInitialised());
    VoiceApmOptions options{};
    // Starting from -1 shows up any value that processingState() leaves unwritten.
    int suppression = -1, likelihood = -1, mode = -1, target = -1, compression = -1;
    bool enabled[7] = {};
    ASSERT_TRUE(device_->processingState(&options, &suppression, &likelihood, &mode, &target,
                                         &compression, enabled));
    EXPECT_EQ(suppression, c.suppression);
    EXPECT_EQ(likelihood, c.likelihood);
    EXPECT_EQ(mode, c.libraryAgcMode);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(compression, c.compression);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(enabled[i], c.enabled[i]) << "component " << i;
    // One setting, echoOptimize, drives both the extended filter and the delay-agnostic option.
    EXPECT_EQ(options.extended_filter, int(c.echoOptimize));
    EXPECT_EQ(options.delay_agnostic, int(c.echoOptimize));
    EXPECT_EQ(options.experimental_agc, 0);
    EXPECT_EQ(options.agc1_enabled, int(c.agc1));
    EXPECT_EQ(options.agc1_adaptive_digital, int(c.agc1Digital));
    EXPECT_EQ(options.agc2_enabled, int(c.agc2));
    EXPECT_EQ(options.agc2_adaptive_digital, int(c.agc2Digital));
    EXPECT_EQ(options.agc2_fixed_digital_gain_db, c.agc2Gain);
    // Stopping the device ends the processing, after which the state can no longer be read. The
    // instance is not released between the cases; start() initialises it again with the next
    // settings.
    device_->registerCallback(nullptr);
    device_->stopDevice();
    EXPECT_FALSE(device_->statisticsInitialised());
    EXPECT_FALSE(device_->processingState(&options, &suppression, &likelihood, &mode, &target,
                                          &compression, enabled));
  }
}

TEST_F(AudioDeviceTest, EngineOffSwitchesEveryComponentOff) {
  testing_support::LogCapture log;
  settings_.audioEngine = false;
  start();
  EXPECT_TRUE(log.has("Audio engine disable"));
  VoiceApmEchoMetrics m;
  // There are no echo metrics to give while the engine is off, and the call says so by answering
  // false.
  EXPECT_FALSE(device_->getEchoMetrics(m));
}

TEST_F(AudioDeviceTest, MeetingEngineOffersOpusOnlyAndKeepsTheSecondSource) {
  testing_support::LogCapture log(rtc::LS_VERBOSE);
  device_ = AudioDevice::instance();
  EXPECT_EQ(device_->getSupportedCodecs().size(), 8u);
  // Set before initialize(), so that the codec requested in settings_ is already judged by the
  // meeting's rules. The list shrinks from 8 codecs to 3.
  device_->setMeetingEngine(true);
  settings_.encodeWorker = true;
  settings_.codecName = "pcmu";
  ASSERT_TRUE(device_->initialize(settings_));
  device_->registerCallback(&peer_);
  ASSERT_TRUE(device_->startPlayout());
  ASSERT_TRUE(device_->startRecording());
  EXPECT_TRUE(device_->meetingEngine());
  EXPECT_EQ(device_->getSupportedCodecs().size(), 3u);
  EXPECT_EQ(device_->getSendCodec().pltype, 112);  // G.711 asked for, Opus given
  EXPECT_TRUE(device_->startMicSourceRecording());  // the meeting's shared computer sound
  EXPECT_TRUE(device_->stopMicSourceRecording());
  int id = device_->newPeerJoin(4);
  EXPECT_TRUE(log.has("Create channel " + std::to_string(id)));
}

TEST_F(AudioDeviceTest, SpectrumPicturesOfBothDirections) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("device_spectrum_" + std::to_string(getpid()));
  fs::create_directories(dir);
  settings_.playoutSpectrum = true;
  settings_.recordSpectrum = true;
  settings_.playoutSpectrumMax = 2;
  // Names for two pictures per direction, playout first. A single start and stop uses the first
  // name of each, hence two images below.
  settings_.spectrumPaths = {"play0.jpg", "play1.jpg", "rec0.jpg", "rec1.jpg"};
  settings_.spectrumFolder = dir.string();
  env().setGenerator(toneSource(1000, 0.3));
  start();
  device_->newPeerJoin(7);
  device_->startSpectrumAnalyzers();
  run(100);
  // The analysers run on their own threads; give them the time to take the last slices.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Stopping the directions finishes their pictures, which the peers then copy.
  device_->stopPlayout();
  device_->stopRecording();
  std::list<SpectrumImage> images;
  device_->copySpectrumImages(images);
  ASSERT_EQ(images.size(), 2u);
  // Direction 1 is playout and 0 is recording, and the playout pictures come first in the list.
  EXPECT_EQ(images.front().direction, 1);
  EXPECT_EQ(fs::path(images.front().path).filename(), "play0.jpg");
  EXPECT_EQ(images.back().direction, 0);
  EXPECT_EQ(fs::path(images.back().path).filename(), "rec0.jpg");
  // The 48 kHz devices' audio is processed at the 16 kHz of the call's codec: the microphone
  // brought down before the processing, the partner mixed at the rate it was decoded at.
  EXPECT_EQ(images.front().sampleRate, 16000);
  EXPECT_EQ(images.back().sampleRate, 16000);
  fs::remove_all(dir);
}

TEST(AudioDeviceSettingsTest, FilledFromBothConfigurations) {
  RoraConfig c;
  // In the one-to-one configuration 2 selects pcma.
  c.g711 = 2;
  c.agcTargetLevel = 5;
  c.agcTargetLevelInternal = 7;
  c.audioJitterMax = 10;
  c.jbMs = -1;
  // The flag picks between paired settings: a video call takes agcTargetLevel (5), an audio call
  // agcTargetLevelInternal (7). The same audioJitterMax of 10 likewise becomes 200 for video and
  // 50 for audio.
  AudioDeviceSettings video = AudioDeviceSettings::fromConfig(c, true);
  AudioDeviceSettings audio = AudioDeviceSettings::fromConfig(c, false);
  EXPECT_EQ(video.codecName, "pcma");
  EXPECT_EQ(video.agcTargetLevel, 5);
  EXPECT_EQ(audio.agcTargetLevel, 7);
  EXPECT_EQ(video.jitterMax, 200);
  EXPECT_EQ(audio.jitterMax, 50);
  // The negative jbMs is replaced by 1000 rather than passed on.
  EXPECT_EQ(audio.jitterBufferMs, 1000);
  GroupRoraConfig g;
  g.audioLevelHeader = false;
  g.voiceDetect = false;
  g.audioNoVoiceFrameSize = 120;
  g.audioJitterMax = 10;
  // The group configuration goes through its own conversion: it yields Opus, and its
  // audioJitterMax of 10 becomes 50, as in an audio call.
  AudioDeviceSettings gs = AudioDeviceSettings::fromGroupConfig(g);
  EXPECT_EQ(gs.codecName, "opus");
  EXPECT_TRUE(gs.voiceEnergyDetection);  // forced by the no-voice frame time above 20
  EXPECT_FALSE(gs.echoMetrics);
  EXPECT_EQ(gs.jitterMax, 50);
}

}  // namespace
}  // namespace rora
