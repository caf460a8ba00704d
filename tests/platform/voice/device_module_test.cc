/*
 * Drives audio device modules through CreateAudioDeviceModule and checks what reaches an
 * AudioTransport: block counts, formats, module ids and the samples in WAV files. The file
 * back-end is steered through the FileAudioEnvironment singleton, which the fixture resets around
 * its tests so that devices, pacing and files set by one do not reach the next. Tests with manual
 * pacing start the streams and then ask for blocks with pump, so their counts and times are exact;
 * the others let blocks come in real time and poll the transport's atomic counters with waitUntil.
 * The last tests use the system back-ends and skip where the machine does not fit them.
 */
#include "platform/voice/audio_device_module.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <cstdlib>

#include "platform/rtc/time_utils.h"
#include "platform/voice/wav_file.h"
#include "tests/support/files.h"
#include "tests/support/wait_until.h"

namespace webrtc {
namespace {

// The counters are atomic because a test polls them from its own thread while the device delivers
// blocks.
class CountingTransport : public AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void*, size_t spc, size_t, size_t ch, uint32_t rate, uint32_t, int32_t,
                                  uint32_t, bool, uint32_t&, int32_t id) override {
    // The count rises before the block's details are stored, so a reader that sees the new count
    // may still see the previous details; the pacing test reads them after StopRecording.
    ++recorded;
    lastSpc = spc;
    lastRate = rate;
    lastChannels = ch;
    moduleId = id;
    return 0;
  }
  int32_t NeedMorePlayData(size_t spc, size_t, size_t ch, uint32_t, void* s, size_t& out, int64_t*,
                           int64_t*) override {
    // Samples are 16 bits wide, so a stereo block of 480 samples per channel clears 480 * 2 * 2 =
    // 1920 bytes.
    std::memset(s, 0, spc * ch * 2);
    out = spc;
    ++played;
    return 0;
  }
  std::atomic<int> recorded{0}, played{0};
  std::atomic<size_t> lastSpc{0}, lastChannels{0};
  std::atomic<uint32_t> lastRate{0};
  std::atomic<int32_t> moduleId{0};
};

class FileDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { FileAudioEnvironment::instance().reset(); }
  // TearDown also runs after a failed ASSERT has ended the test body early, so the singleton is
  // reset in that case too.
  void TearDown() override { FileAudioEnvironment::instance().reset(); }
};

TEST_F(FileDeviceTest, RealTimePacingDeliversTenMillisecondBlocks) {
  auto adm = CreateAudioDeviceModule(77, AudioDeviceModule::kFile);
  ASSERT_TRUE(adm);
  EXPECT_STREQ(adm->BackendName(), "file");
  CountingTransport t;
  adm->RegisterAudioCallback(&t);
  ASSERT_EQ(adm->Init(), 0);
  ASSERT_EQ(adm->SetRecordingDevice(0), 0);
  ASSERT_EQ(adm->InitRecording(), 0);
  ASSERT_EQ(adm->StartRecording(), 0);
  ASSERT_EQ(adm->InitPlayout(), 0);
  ASSERT_EQ(adm->StartPlayout(), 0);
  EXPECT_TRUE(testing_support::waitUntil([&] { return t.recorded >= 5 && t.played >= 5; }));
  adm->StopRecording();
  adm->StopPlayout();
  EXPECT_FALSE(adm->Recording());
  // Ten milliseconds at 48 kHz are 48000 / 100 = 480 samples per channel.
  EXPECT_EQ(t.lastSpc, 480u);
  EXPECT_EQ(t.lastRate, 48000u);
  EXPECT_EQ(t.moduleId, 77);
  // The transport is declared after the module and so is destroyed first; unregistering keeps the
  // module from holding a pointer to a dead object.
  adm->RegisterAudioCallback(nullptr);
}

TEST_F(FileDeviceTest, EnumerationDefaultsAndNoDevice) {
  auto& env = FileAudioEnvironment::instance();
  // The default is the second device, so the lookup by kDefaultDevice below cannot pass by simply
  // taking index 0.
  env.setPlayoutDevices({{"A", "a"}, {"B", "b"}}, "b");
  auto adm = CreateAudioDeviceModule(1, AudioDeviceModule::kFile);
  adm->Init();
  EXPECT_EQ(adm->PlayoutDevices(), 2);
  char name[128], guid[128];
  ASSERT_EQ(adm->PlayoutDeviceName(AudioDeviceModule::kDefaultDevice, name, guid), 0);
  EXPECT_STREQ(guid, "b");
  EXPECT_EQ(adm->PlayoutDeviceName(5, name, guid), -1);
  EXPECT_EQ(adm->LastError(), kAdmErrBadIndex);
  // The list changes after Init, so a count of 0 shows that the module follows the environment and
  // not a list taken at Init.
  env.setPlayoutDevices({}, "");
  EXPECT_EQ(adm->PlayoutDevices(), 0);
  EXPECT_EQ(adm->InitPlayout(), -1);
  EXPECT_EQ(adm->LastError(), kAdmErrNoDevice);
  // A layer number that names no back-end gives a null pointer, not a fallback module.
  EXPECT_EQ(CreateAudioDeviceModule(1, 42), nullptr);
}

TEST_F(FileDeviceTest, SecondSourceRecordsTheComputerSound) {
  auto& env = FileAudioEnvironment::instance();
  // With manual pacing the three pumped blocks are the only ones, which allows an exact count
  // below.
  env.setManualPacing(true);
  std::atomic<int> sourceSeen{-1};
  // The generator keeps a reference to a local variable while the environment outlives this body,
  // so recording has to stop before the body ends.
  env.setGenerator([&](int source, int16_t* s, size_t spc, int, size_t ch) {
    sourceSeen = source;
    std::memset(s, 0, spc * ch * 2);
  });
  auto adm = CreateAudioDeviceModule(98, AudioDeviceModule::kFile);
  CountingTransport t;
  adm->RegisterAudioCallback(&t);
  adm->Init();
  ASSERT_EQ(adm->InitRecordingSource(1), 0);
  ASSERT_EQ(adm->StartRecording(), 0);
  env.pump(3);
  EXPECT_EQ(t.recorded, 3);
  EXPECT_EQ(sourceSeen, 1);
  adm->StopRecording();
}

TEST_F(FileDeviceTest, WavFilesRecordWhenTheirFirstBlockMoved) {
  // The clock starts at 5000000000 ns, which is 5000000 us, the base of the start times expected
  // below.
  rtc::ScopedFakeClock clock(5000000000);
  // mkdtemp writes the final name into its argument, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/adm_wav_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";
  {
    // The writer lives in its own scope so that it is destroyed before the file is used as input.
    WavWriter w;
    ASSERT_TRUE(w.Open(in, 48000, 1));
    // 4800 samples are 100 ms, ten blocks, more than the three this test pumps.
    std::vector<int16_t> samples(4800, 1000);
    ASSERT_TRUE(w.WriteSamples(samples.data(), samples.size()));
  }
  auto& env = FileAudioEnvironment::instance();
  env.setManualPacing(true);
  ASSERT_TRUE(env.setInputWav(in));
  ASSERT_TRUE(env.setOutputWav(out));
  EXPECT_EQ(env.inputWavStartUs(), -1);
  EXPECT_EQ(env.outputWavStartUs(), -1);
  auto adm = CreateAudioDeviceModule(99, AudioDeviceModule::kFile);
  CountingTransport t;
  adm->RegisterAudioCallback(&t);
  adm->Init();
  ASSERT_EQ(adm->InitRecording(), 0);
  ASSERT_EQ(adm->StartRecording(), 0);
  // Time moves between StartRecording and the first block, so the expected 5000000 + 20000 =
  // 5020000 us can only be the time of the block, not that of the start call.
  clock.AdvanceTimeMillis(20);
  env.pump(1);
  EXPECT_EQ(env.inputWavStartUs(), 5020000);
  EXPECT_EQ(env.outputWavStartUs(), -1) << "nothing played yet";
  ASSERT_EQ(adm->InitPlayout(), 0);
  ASSERT_EQ(adm->StartPlayout(), 0);
  // Both blocks are pumped at 5020000 + 30000 = 5050000 us, which becomes the speaker's start
  // while the microphone's stays as it was.
  clock.AdvanceTimeMillis(30);
  env.pump(2);
  EXPECT_EQ(env.inputWavStartUs(), 5020000) << "only the first block counts";
  EXPECT_EQ(env.outputWavStartUs(), 5050000);
  adm->StopRecording();
  adm->StopPlayout();
  adm->RegisterAudioCallback(nullptr);
  std::system((std::string("rm -rf ") + dir).c_str());
}

// Plays a ramp that differs per channel and keeps what it played.
class RampTransport : public CountingTransport {
 public:
  int32_t NeedMorePlayData(size_t spc, size_t, size_t ch, uint32_t, void* s, size_t& out, int64_t*,
                           int64_t*) override {
    auto* samples = static_cast<int16_t*>(s);
    for (size_t i = 0; i < spc * ch; ++i) {
      // Neighbouring samples lie about 5063 apart modulo 65536 (5062, 10125, 15188, ...), so a
      // swapped channel or a shifted or repeated block shows up in a comparison. The product is
      // unsigned, so its wrap is well defined.
      samples[i] = static_cast<int16_t>((next * 40503u) >> 3);
      ++next;
    }
    played_samples.insert(played_samples.end(), samples, samples + spc * ch);
    out = spc;
    ++played;
    return 0;
  }
  uint32_t next = 1;
  // This vector has no lock; the test using it paces by hand and reads it between calls to pump.
  std::vector<int16_t> played_samples;
};

// The samples in a speaker file, open (its header not yet completed) or closed.
std::vector<int16_t> samplesIn(const std::string& path) {
  // Reads by fixed offsets and ignores the sizes in the header, which are not filled in while the
  // file is still open. A missing or too short file gives an empty list, just as a file without
  // samples does.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::vector<char> bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  // "data" stands at byte 36 when the header is 12 bytes of RIFF, 8 of chunk head and 16 of
  // format; 8 more bytes lead to the first sample at 44.
  if (bytes.size() < 44 || std::memcmp(bytes.data() + 36, "data", 4) != 0) return {};
  std::vector<int16_t> s((bytes.size() - 44) / 2);
  // An empty vector may have a null data pointer, which must not be passed to memcpy.
  if (!s.empty()) std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
  return s;
}

// The speaker's file while a file device plays into it: it gets the played samples in batches, at
// most 200 ms and a block after they were played, all of them once the speaker stops, and, closed,
// it is the file of one write of every sample played.
TEST_F(FileDeviceTest, TheSpeakerFileGetsWhatWasPlayedInBatches) {
  rtc::ScopedFakeClock clock(5000000000);
  char dir[] = "/tmp/adm_batch_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out.wav", once = std::string(dir) + "/once.wav";
  auto& env = FileAudioEnvironment::instance();
  env.setManualPacing(true);
  ASSERT_TRUE(env.setOutputWav(out));
  auto adm = CreateAudioDeviceModule(5, AudioDeviceModule::kFile);
  RampTransport t;
  adm->RegisterAudioCallback(&t);
  ASSERT_EQ(adm->Init(), 0);
  ASSERT_EQ(adm->InitPlayout(), 0);
  ASSERT_EQ(adm->StartPlayout(), 0);
  // One 10 ms block counts both channels: 960 interleaved samples.
  const size_t block = 480 * 2;
  int grew = 0;
  size_t before = 0;
  // 137 is no multiple of the 20 blocks in a batch: six batches cover 120 blocks and 17 are still
  // pending when the speaker stops.
  for (int k = 1; k <= 137; ++k) {
    clock.AdvanceTimeMillis(10);
    env.pump(1);
    const std::vector<int16_t> now = samplesIn(out);
    // This size check has to come first, because std::equal reads as many samples from
    // played_samples as the file holds.
    ASSERT_LE(now.size(), t.played_samples.size());
    ASSERT_TRUE(std::equal(now.begin(), now.end(), t.played_samples.begin())) << "block " << k;
    // The bound is the 20 blocks of a batch plus one, 21 * 960 = 20160 samples.
    ASSERT_LE(t.played_samples.size() - now.size(), 21 * block) << "block " << k;
    if (k < 20) ASSERT_EQ(now.size(), 0u) << "block " << k << ": written before a batch was due";
    if (now.size() != before) ++grew;
    before = now.size();
  }
  EXPECT_EQ(grew, 137 / 20) << "one write a batch";
  EXPECT_EQ(env.outputWavStartUs(), 5010000);
  ASSERT_EQ(adm->StopPlayout(), 0);
  EXPECT_EQ(samplesIn(out), t.played_samples) << "the stopped speaker's file has every sample played";
  // Played on, then closed.
  ASSERT_EQ(adm->InitPlayout(), 0);
  ASSERT_EQ(adm->StartPlayout(), 0);
  // Nine blocks, and the three silent ones after them, stay below a batch of 20, so it falls to
  // closing the file to write them.
  for (int k = 0; k < 9; ++k) {
    clock.AdvanceTimeMillis(10);
    env.pump(1);
  }
  adm->RegisterAudioCallback(nullptr);
  env.pump(3);  // silence without a transport
  // The transport was no longer registered for the last three blocks, so their zeros are added by
  // hand to what it kept.
  t.played_samples.insert(t.played_samples.end(), 3 * block, 0);
  // Closes the speaker's file; it has to happen before the file is read back, as its header is not
  // complete until then.
  env.reset();
  {
    WavWriter w;
    ASSERT_TRUE(w.Open(once, 48000, 2));
    ASSERT_TRUE(w.WriteSamples(t.played_samples.data(), t.played_samples.size()));
  }
  const std::string closed = testing_support::readFile(out);
  // 137 + 9 + 3 = 149 blocks of 960 samples make 286080 bytes, 286124 with the header.
  EXPECT_EQ(closed.size(), 44 + 2 * t.played_samples.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
  EXPECT_TRUE(closed == testing_support::readFile(once)) << "the closed file differs from one write of its samples";
  std::system((std::string("rm -rf ") + dir).c_str());
}

// A playout block that waits (a slow decode, a speaker write) holds up only the speaker: the
// microphone's thread keeps delivering its blocks meanwhile.
class HeldPlayoutTransport : public CountingTransport {
 public:
  int32_t NeedMorePlayData(size_t spc, size_t b, size_t ch, uint32_t r, void* s, size_t& out, int64_t* e,
                           int64_t* n) override {
    std::unique_lock<std::mutex> l(lock);
    if (hold) {
      inside = true;
      // Waiting gives up the mutex, so release() can take it. The limit of 10 s lets the playout
      // thread go on even if a failed test never calls release().
      released.wait_for(l, std::chrono::seconds(10), [&] { return !hold; });
      inside = false;
    }
    l.unlock();
    return CountingTransport::NeedMorePlayData(spc, b, ch, r, s, out, e, n);
  }
  void release() {
    std::lock_guard<std::mutex> l(lock);
    hold = false;
    released.notify_all();
  }
  std::mutex lock;
  std::condition_variable released;
  // True from the start, so the first playout block waits; once released it stays false and later
  // blocks pass straight through.
  bool hold = true;
  std::atomic<bool> inside{false};
};

TEST_F(FileDeviceTest, TheMicrophoneKeepsItsPaceWhileAPlayoutBlockWaits) {
  auto adm = CreateAudioDeviceModule(7, AudioDeviceModule::kFile);
  HeldPlayoutTransport t;
  adm->RegisterAudioCallback(&t);
  ASSERT_EQ(adm->Init(), 0);
  ASSERT_EQ(adm->InitPlayout(), 0);
  ASSERT_EQ(adm->StartPlayout(), 0);
  // Recording starts only once the playout block is known to be waiting, so all the microphone's
  // blocks fall within the wait.
  ASSERT_TRUE(testing_support::waitUntil([&] { return t.inside.load(); }));
  ASSERT_EQ(adm->InitRecording(), 0);
  ASSERT_EQ(adm->StartRecording(), 0);
  // 20 blocks are 200 ms of microphone; the playout block waits up to 10 s.
  EXPECT_TRUE(testing_support::waitUntil([&] { return t.recorded >= 20; })) << t.recorded << " blocks recorded";
  // Without this check the 20 blocks could have come after the wait had run out.
  EXPECT_TRUE(t.inside) << "the playout block still waits";
  // The release comes before StopPlayout, so that stopping does not meet a playout block that is
  // still held.
  t.release();
  adm->StopRecording();
  adm->StopPlayout();
  adm->RegisterAudioCallback(nullptr);
}

// A microphone file that gives nothing more (here a pipe nobody writes to) holds up the microphone
// only: the speaker's file keeps its pace.
TEST_F(FileDeviceTest, AMicrophoneFileThatGivesNothingLeavesTheSpeakerAlone) {
  char dir[] = "/tmp/adm_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";
  ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
  // Opening a pipe for writing alone would block until a reader came. Read and write access avoids
  // that on Linux, and while this descriptor is open a reader of the empty pipe waits instead of
  // seeing the end of the file.
  const int writer = open(in.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // A WAV header (48 kHz mono, a long data chunk) and five blocks of samples, then nothing.
  auto le = [](std::string& b, uint32_t v, int n) {
    // Writes the low byte first, as WAV requires: 48000 is 0xBB80 and becomes 80 BB 00 00.
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string wav = "RIFF";
  le(wav, 0x7FFFFF00u, 4);
  wav += "WAVEfmt ";
  le(wav, 16, 4);
  le(wav, 1, 2);
  le(wav, 1, 2);
  le(wav, 48000, 4);
  // Bytes per second: 48000 samples of one channel at 2 bytes each.
  le(wav, 96000, 4);
  le(wav, 2, 2);
  le(wav, 16, 2);
  wav += "data";
  // The header promises far more data than follows, so after five blocks the reader still expects
  // samples and waits.
  le(wav, 0x7FFFFE00u, 4);
  wav.append(5 * 480 * 2, '\x10');
  // The 44 + 4800 bytes fit into a pipe's default buffer on Linux, so this write completes
  // although nobody reads yet.
  ASSERT_EQ(write(writer, wav.data(), wav.size()), ssize_t(wav.size()));
  auto& env = FileAudioEnvironment::instance();
  ASSERT_TRUE(env.setInputWav(in));
  ASSERT_TRUE(env.setOutputWav(out));
  auto adm = CreateAudioDeviceModule(8, AudioDeviceModule::kFile);
  CountingTransport t;
  adm->RegisterAudioCallback(&t);
  ASSERT_EQ(adm->Init(), 0);
  ASSERT_EQ(adm->InitRecording(), 0);
  ASSERT_EQ(adm->StartRecording(), 0);
  // Empty: the capture thread stops counting blocks while its read waits.
  int recorded = -1;
  // True once two readings at least 100 ms apart give the same count above zero; at normal pace
  // about ten blocks would arrive in that time.
  ASSERT_TRUE(testing_support::waitUntil([&] {
    const int now = t.recorded;
    const bool still = now > 0 && now == recorded;
    recorded = now;
    if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return still;
  }));
  ASSERT_EQ(adm->InitPlayout(), 0);
  ASSERT_EQ(adm->StartPlayout(), 0);
  EXPECT_TRUE(testing_support::waitUntil([&] { return t.played >= 20; })) << t.played << " blocks played";
  EXPECT_EQ(t.recorded, recorded) << "the microphone's read still waits";
  // Its writer gone, the read ends and the microphone stops.
  close(writer);
  adm->StopRecording();
  adm->StopPlayout();
  adm->RegisterAudioCallback(nullptr);
  env.reset();
  std::system((std::string("rm -rf ") + dir).c_str());
}

// The system back-ends: run against a real server or card when there is one.
TEST(SystemAudioTest, PulseAudioWhenAServerIsReachable) {
  if (!PulseAudioServerReachable()) {
    std::printf("SKIPPED: no PulseAudio server reachable\n");
    GTEST_SKIP() << "no PulseAudio server reachable";
  }
  auto adm = CreateAudioDeviceModule(1, AudioDeviceModule::kPulse);
  ASSERT_TRUE(adm);
  EXPECT_STREQ(adm->BackendName(), "pulse");
  adm->Init();
  CountingTransport t;
  adm->RegisterAudioCallback(&t);
  // A reachable server may have no output device, in which case only creation and the back-end's
  // name are checked.
  if (adm->PlayoutDevices() > 0) {
    ASSERT_EQ(adm->InitPlayout(), 0);
    ASSERT_EQ(adm->StartPlayout(), 0);
    EXPECT_TRUE(testing_support::waitUntil([&] { return t.played >= 5; }, 10000));
    adm->StopPlayout();
  }
  adm->RegisterAudioCallback(nullptr);
}

TEST(SystemAudioTest, AlsaWhenACardIsPresent) {
  if (!AlsaDeviceAvailable()) {
    std::printf("SKIPPED: no ALSA device present\n");
    GTEST_SKIP() << "no ALSA device present";
  }
  auto adm = CreateAudioDeviceModule(1, AudioDeviceModule::kAlsa);
  ASSERT_TRUE(adm);
  adm->Init();
  CountingTransport t;
  adm->RegisterAudioCallback(&t);
  ASSERT_EQ(adm->InitPlayout(), 0);
  ASSERT_EQ(adm->StartPlayout(), 0);
  EXPECT_TRUE(testing_support::waitUntil([&] { return t.played >= 5; }, 10000));
  adm->StopPlayout();
  adm->RegisterAudioCallback(nullptr);
}

TEST(SystemAudioTest, DefaultLayerWithoutDevicesIsTheNoDeviceState) {
  auto adm = CreateAudioDeviceModule(1, AudioDeviceModule::kPlatformDefault);
  ASSERT_TRUE(adm);
  adm->Init();
  // Creation and Init are exercised on any machine; the checks below hold only where neither
  // system has a device.
  if (PulseAudioServerReachable() || AlsaDeviceAvailable()) GTEST_SKIP() << "a system device exists";
  EXPECT_STREQ(adm->BackendName(), "none");
  EXPECT_EQ(adm->PlayoutDevices(), 0);
  EXPECT_EQ(adm->InitRecording(), -1);
  EXPECT_EQ(adm->LastError(), kAdmErrNoDevice);
}


TEST(SystemAudioTest, ForcedLayerMakesEveryModuleForThatLayer) {
  // The forced layer is shared by the whole process, so it has to be taken back with -1 before
  // other modules are made.
  SetForcedAudioLayer(AudioDeviceModule::kFile);
  for (int layer : {int(AudioDeviceModule::kPlatformDefault), int(AudioDeviceModule::kAlsa),
                    int(AudioDeviceModule::kPulse), int(AudioDeviceModule::kPlatformDefault2)}) {
    auto adm = CreateAudioDeviceModule(1, layer);
    ASSERT_TRUE(adm) << layer;
    EXPECT_STREQ(adm->BackendName(), "file") << layer;
    adm->Init();
    EXPECT_EQ(adm->RecordingDevices(), 1) << layer;
  }
  EXPECT_EQ(ForcedAudioLayer(), int(AudioDeviceModule::kFile));
  SetForcedAudioLayer(-1);
  EXPECT_EQ(ForcedAudioLayer(), -1);
  auto adm = CreateAudioDeviceModule(1, AudioDeviceModule::kPulse);
  ASSERT_TRUE(adm);
  // Which back-end comes out depends on the machine, so the check is only that the file back-end
  // is no longer forced.
  EXPECT_STRNE(adm->BackendName(), "file");
}

}  // namespace
}  // namespace webrtc
