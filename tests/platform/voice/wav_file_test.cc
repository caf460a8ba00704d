#include "platform/voice/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "tests/support/files.h"

namespace webrtc {
namespace {

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
}

TEST(WavFileTest, WriteThenReadFromFileAndFromMemory) {
  std::string path = tempPath("wav_rt.wav");
  std::vector<int16_t> samples(2 * 480);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 31 - 9000);
  {
    WavWriter w;
    ASSERT_TRUE(w.Open(path, 48000, 2));
    ASSERT_TRUE(w.WriteSamples(samples.data(), samples.size()));
  }
  WavReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.sample_rate(), 48000);
  EXPECT_EQ(r.num_channels(), 2u);
  std::vector<int16_t> back(samples.size() + 10);
  EXPECT_EQ(r.ReadSamples(back.size(), back.data()), samples.size());
  back.resize(samples.size());
  EXPECT_EQ(back, samples);
  EXPECT_EQ(r.ReadSamples(10, back.data()), 0u);
  ASSERT_TRUE(r.Rewind());
  EXPECT_EQ(r.ReadSamples(3, back.data()), 2u);  // whole frames only

  std::string bytes = testing_support::readFile(path);
  WavReader m;
  ASSERT_TRUE(m.OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(m.sample_rate(), 48000);
  std::filesystem::remove(path);
}

TEST(WavFileTest, BadFilesAreRefused) {
  WavReader r;
  EXPECT_FALSE(r.Open("/nonexistent/file.wav"));
  const char junk[] = "RIFF\x10\0\0\0WAVEjunkjunkjunk";
  EXPECT_FALSE(r.OpenMemory(reinterpret_cast<const uint8_t*>(junk), sizeof(junk)));
  EXPECT_FALSE(r.is_open());
  EXPECT_EQ(r.ReadSamples(10, nullptr), 0u);
  // Six channels: not a voice input.
  std::string path = tempPath("six.wav");
  {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + 12);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(6);
    u32(8000);
    u32(8000 * 12);
    u16(12);
    u16(16);
    f.write("data", 4);
    u32(12);
    f.write("\0\0\0\0\0\0\0\0\0\0\0\0", 12);
  }
  EXPECT_FALSE(r.Open(path));
  std::filesystem::remove(path);
  WavWriter w;
  EXPECT_FALSE(w.Open(tempPath("x.wav"), 4000, 1));
  EXPECT_FALSE(w.Open("/nonexistent/dir/x.wav", 16000, 1));
  EXPECT_FALSE(w.WriteSamples(nullptr, 0));
}

// Interleaved samples that differ from block to block and channel to channel.
std::vector<int16_t> pattern(size_t count) {
  std::vector<int16_t> s(count);
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>((i * 7919 + i / 3) & 0xFFFF);
  return s;
}

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// Written in many blocks (the clock advancing `ms_per_block` between them), the closed file has the
// bytes of the same samples written in one call: a 44-byte header with the data's size, then the
// samples. None of the totals is a whole batch.
TEST(WavWriterTest, BlocksWriteTheBytesOfOneWrite) {
  struct Case {
    const char* name;
    int rate;
    size_t channels;
    std::vector<size_t> blocks;  // samples per write, repeated until `total`
    size_t total;
    int ms_per_block;
  };
  const std::vector<Case> cases = {
      {"10 ms stereo blocks at 48 kHz", 48000, 2, {960}, 960 * 157, 10},
      {"10 ms mono blocks at 48 kHz, no time passing", 48000, 1, {480}, 480 * 333, 0},
      {"10 ms stereo blocks at 192 kHz", 192000, 2, {3840}, 3840 * 41, 10},
      {"uneven blocks at 44.1 kHz", 44100, 2, {882, 2, 70000, 16, 1764}, 882 * 301 + 6, 7},
      {"a few samples", 16000, 1, {3}, 7, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtc::ScopedFakeClock clock;
    const std::vector<int16_t> samples = pattern(c.total);
    ASSERT_NE(c.total * sizeof(int16_t) % WavWriter::kBatchBytes, 0u);
    const std::string blocks = tempPath("wav_blocks.wav"), once = tempPath("wav_once.wav");
    {
      WavWriter w;
      ASSERT_TRUE(w.Open(blocks, c.rate, c.channels));
      size_t at = 0;
      for (size_t k = 0; at < c.total; ++k) {
        const size_t n = std::min(c.blocks[k % c.blocks.size()], c.total - at);
        ASSERT_TRUE(w.WriteSamples(samples.data() + at, n));
        at += n;
        clock.AdvanceTimeMillis(c.ms_per_block);
      }
    }
    {
      WavWriter w;
      ASSERT_TRUE(w.Open(once, c.rate, c.channels));
      ASSERT_TRUE(w.WriteSamples(samples.data(), samples.size()));
      w.Close();
    }
    const std::string a = testing_support::readFile(blocks), b = testing_support::readFile(once);
    EXPECT_TRUE(a == b) << a.size() << " bytes written in blocks, " << b.size() << " in one write";
    ASSERT_EQ(a.size(), 44 + 2 * c.total);
    EXPECT_EQ(a.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(a, 4), a.size() - 8);
    EXPECT_EQ(a.compare(36, 4, "data"), 0);
    EXPECT_EQ(le32(a, 40), 2 * c.total);
    EXPECT_EQ(a.compare(44, std::string::npos, reinterpret_cast<const char*>(samples.data()), 2 * c.total), 0);
    std::filesystem::remove(blocks);
    std::filesystem::remove(once);
  }
}

// While it is open, the file gets its samples in batches: on the first write 200 ms or more after
// the last batch, when 64 KiB are kept, and on Flush(); never more than that is missing from it.
TEST(WavWriterTest, AnOpenFileGetsItsSamplesInBatches) {
  rtc::ScopedFakeClock clock;
  const std::string path = tempPath("wav_batches.wav");
  WavWriter w;
  ASSERT_TRUE(w.Open(path, 48000, 2));
  const std::vector<int16_t> block = pattern(960);
  auto onDisk = [&] { return (std::filesystem::file_size(path) - 44) / 2; };
  size_t written = 0;
  int batches = 0;
  size_t last = 0;
  for (int k = 0; k < 100; ++k) {
    ASSERT_TRUE(w.WriteSamples(block.data(), block.size()));
    written += block.size();
    // Each block comes 10 ms after the one before: every 20th is 200 ms after the last batch.
    const bool due = k > 0 && k % 20 == 0;
    EXPECT_EQ(onDisk(), due ? written : last) << "after block " << k;
    if (onDisk() != last) ++batches;
    last = onDisk();
    clock.AdvanceTimeMillis(10);
  }
  EXPECT_EQ(batches, 4);
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(onDisk(), written);
  // Without time passing, 64 KiB make a batch.
  const size_t full = WavWriter::kBatchBytes / 2;
  for (size_t kept = 0; kept + block.size() < full; kept += block.size()) {
    ASSERT_TRUE(w.WriteSamples(block.data(), block.size()));
    written += block.size();
  }
  EXPECT_LT(onDisk(), written);
  ASSERT_TRUE(w.WriteSamples(block.data(), block.size()));
  written += block.size();
  EXPECT_EQ(onDisk(), written);
  w.Close();
  EXPECT_EQ(onDisk(), written);
  std::filesystem::remove(path);
}

// ffprobe reads a file written in blocks as a WAV of the samples written.
TEST(WavWriterTest, FfprobeReadsTheSampleCount) {
  // ffprobe comes with the project's dependencies: a machine without it fails here.
  ASSERT_EQ(0, std::system("command -v ffprobe >/dev/null 2>&1")) << "ffprobe is not installed";
  rtc::ScopedFakeClock clock;
  const std::string path = tempPath("wav_probe.wav");
  const std::vector<int16_t> block = pattern(2 * 441);
  const size_t frames = 441 * 1234 + 100;
  {
    WavWriter w;
    ASSERT_TRUE(w.Open(path, 44100, 2));
    size_t at = 0;
    for (; at + 441 <= frames; at += 441) {
      ASSERT_TRUE(w.WriteSamples(block.data(), block.size()));
      clock.AdvanceTimeMillis(10);
    }
    ASSERT_TRUE(w.WriteSamples(block.data(), 2 * (frames - at)));
  }
  const std::string command =
      "ffprobe -v error -select_streams a:0 -show_entries "
      "stream=codec_name,sample_rate,channels,duration_ts -of default=noprint_wrappers=1 '" +
      path + "'";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_NE(out.find("codec_name=pcm_s16le\n"), std::string::npos) << out;
  EXPECT_NE(out.find("sample_rate=44100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("channels=2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("duration_ts=" + std::to_string(frames) + "\n"), std::string::npos) << out;
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace webrtc
