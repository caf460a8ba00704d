// WAV files through libsndfile: a reader of 16-bit samples (from a path or from memory) and a
// 16-bit PCM writer that writes its samples in batches.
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

// Samples are kept in memory and written when a batch is full, on the first write kFlushUs or
// more (rtc::TimeMicros) after the last batch, on Flush() and on Close(): a file written in 10 ms
// blocks costs a system call a fifth of a second, not one per block. The file's bytes at Close()
// are those of one write of all its samples; a process that ends without closing the writer
// (signal, _exit) loses the samples not yet written.
class WavWriter {
 public:
  static constexpr size_t kBatchBytes = 64 * 1024;
  static constexpr int64_t kFlushUs = 200000;

  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int sample_rate, size_t channels);
  // Writes what is kept, then completes the file's header.
  void Close();
  // False when the write of a batch this call made failed (its samples are dropped).
  bool WriteSamples(const int16_t* samples, size_t count);
  // Writes what is kept now; false when that write failed.
  bool Flush();

 private:
  sf_private_tag* file_ = nullptr;
  int rate_ = 0;
  size_t channels_ = 0;
  std::vector<int16_t> pending_;
  int64_t last_flush_us_ = 0;
};

}  // namespace webrtc
