#include "platform/voice/wav_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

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

}  // namespace
}  // namespace webrtc
