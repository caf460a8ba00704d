// WAV files through libsndfile: a reader of 16-bit samples (from a path or from memory) and a
// 16-bit PCM writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace webrtc {

class WavReader {
 public:
  WavReader() = default;
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // False (and closed) when the file cannot be opened or is not a usable WAV file: rates from
  // 8000 to 192000 Hz, one or two channels.
  bool Open(const std::string& path);
  // Test seam: the reader's fuzz target reads memory images. The same on a memory image, which
  // must outlive the reader.
  bool OpenMemory(const uint8_t* data, size_t size);
  void Close();
  bool is_open() const { return file_ != nullptr; }  // read by the reader's tests

  int sample_rate() const { return rate_; }
  size_t num_channels() const { return channels_; }
  // Reads up to `count` interleaved samples; answers the number read (0 at the end).
  size_t ReadSamples(size_t count, int16_t* samples);
  // Back to the first sample.
  bool Rewind();

  struct Memory {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
  };

 private:
  bool checkFormat();

  sf_private_tag* file_ = nullptr;
  int rate_ = 0;
  size_t channels_ = 0;
  Memory memory_;
};

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int sample_rate, size_t channels);
  void Close();
  // False when the write failed.
  bool WriteSamples(const int16_t* samples, size_t count);

 private:
  sf_private_tag* file_ = nullptr;
  int rate_ = 0;
  size_t channels_ = 0;
};

}  // namespace webrtc
