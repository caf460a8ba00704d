// Spectrogram pictures of one direction of a call: 10 ms blocks are cut into slices, each
// slice's magnitude spectrum becomes one pixel column, and the columns are written as JPEG
// files to the configured paths, on the analyser's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/platform_thread.h"
#include "platform/voice/audio_frame.h"

namespace rora {

struct SpectrumConfig {
  int sliceDurationMs = 10;
  int multiplier = 60;
  int imageWidth = 4096;
  std::vector<std::string> paths;
  int nextPathIndex = 0;
  int direction = 0;  // 1 playout, 0 record
  // Pictures are written only inside this folder (relative paths are taken from it); empty
  // means the current directory.
  std::string folder;
};

struct SpectrumImage {
  std::string path;
  int direction = 0;
  int sampleRate = 0;
  int frequencyResolution = 0;
  int64_t startTimeMs = 0;
  int64_t endTimeMs = 0;
};

class ISpectrumAnalyzer {
 public:
  virtual ~ISpectrumAnalyzer() = default;
  virtual bool start() = 0;
  virtual void feed(const webrtc::AudioFrame& frame) = 0;
  virtual void stop() = 0;
  virtual void fetchImages(std::list<SpectrumImage>& images) = 0;
};

}  // namespace rora

namespace rora_spectrum {

// Ring buffer of samples; a write into a full buffer overwrites the oldest samples.
template <typename T>
class AudioBuffer {
 public:
  explicit AudioBuffer(int capacity) : capacity_(capacity), data_(static_cast<size_t>(capacity)) {}
  void write(const T* samples, int n) {
    for (int i = 0; i < n; ++i) {
      data_[static_cast<size_t>(write_)] = samples[i];
      write_ = (write_ + 1) & (capacity_ - 1);
      if (count_ < capacity_) {
        ++count_;
      } else {
        read_ = (read_ + 1) & (capacity_ - 1);
      }
    }
  }
  // n, -1 without storage, -2 when fewer than n are queued.
  int read(T* out, int n) {
    if (capacity_ <= 0) return -1;
    if (count_ < n) return -2;
    for (int i = 0; i < n; ++i) {
      out[i] = data_[static_cast<size_t>(read_)];
      read_ = (read_ + 1) & (capacity_ - 1);
    }
    count_ -= n;
    return n;
  }
  void clear() { count_ = read_ = write_ = 0; }
  int count() const { return count_; }

 private:
  int capacity_;
  std::vector<T> data_;
  int count_ = 0;
  int read_ = 0;
  int write_ = 0;
};

class FFT {
 public:
  // Null when the size is not a power of two or the window type is unknown (only 1,
  // Bartlett–Hann, is known).
  static std::unique_ptr<FFT> create(int size, int sampleRate, int windowType);
  int size() const { return size_; }
  int sampleRate() const { return rate_; }
  int frequencyResolution() const { return resolution_; }
  // N samples in, N / 2 magnitudes out.
  void compute(const int16_t* samples, float* magnitudes);

 private:
  FFT(int size, int rate);
  int size_;
  int rate_;
  int resolution_;
  std::vector<float> window_;
  std::vector<int> reverse_;
  std::vector<float> re_, im_;
};

struct ImageInfo {
  std::string path;
  int64_t startTimeMs = 0;
  int64_t endTimeMs = 0;
  int sampleRate = 0;
};

class ISpectrumVisualizer {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void onImageWritten(const ImageInfo& image) = 0;
  };
  virtual ~ISpectrumVisualizer() = default;
  virtual void addColumn(const uint8_t* column, int64_t durationMs) = 0;
  virtual void finishImage() = 0;
};

class JPEGSpectrumAnalyzer : public ISpectrumVisualizer {
 public:
  JPEGSpectrumAnalyzer(Callback* callback, rora::SpectrumConfig* config, int rows, int sampleRate, int64_t startTimeMs);
  void addColumn(const uint8_t* column, int64_t durationMs) override;
  void finishImage() override;
  void detach() { callback_ = nullptr; }

  // The picture's path inside the folder, or empty when the path leaves it.
  static std::string confinedPath(const std::string& folder, const std::string& path);

 private:
  Callback* callback_;
  rora::SpectrumConfig* config_;
  int rows_;
  int columns_ = 0;
  int sampleRate_;
  int64_t startTimeMs_;
  int64_t currentTimeMs_;
  std::vector<uint8_t> pixels_;
};

}  // namespace rora_spectrum

namespace rora {

class SpectrumAnalyzer : public ISpectrumAnalyzer, public rora_spectrum::ISpectrumVisualizer::Callback {
 public:
  // Null when the configuration cannot work (slice duration or image width of 0 or less).
  static std::unique_ptr<SpectrumAnalyzer> create(const SpectrumConfig& config);
  ~SpectrumAnalyzer() override;

  bool start() override;
  void feed(const webrtc::AudioFrame& frame) override;
  void stop() override;
  // Stops the analyser and takes its pictures: read by the analyser tests (the device copies them
  // with copyImages and stops the analysers with their directions).
  void fetchImages(std::list<SpectrumImage>& images) override;
  // The images written so far, appended to `images`; the analysis goes on.
  void copyImages(std::list<SpectrumImage>& images) const;
  void onImageWritten(const rora_spectrum::ImageInfo& image) override;

  // Slice geometry for a rate (exposed for tests): samples per slice, last bin drawn, slice ms.
  static void sliceGeometry(int sampleRate, int sliceDurationMs, int& sliceSize, int& lastBin, int64_t& sliceMs);
  // Columns analysed since construction.
  int analysedColumns() const { return analysedColumns_.load(); }  // read by the analyser tests

 private:
  explicit SpectrumAnalyzer(const SpectrumConfig& config);
  static bool threadMain(void* self);
  bool analyseOnce();

  bool running_ = false;
  int sampleRate_ = 0;
  int64_t sliceDurationMs_ = 0;
  int64_t currentTimeMs_ = 0;
  int sliceSize_ = 0;
  std::vector<int16_t> slice_;
  int binCount_ = 0;
  int lastBin_ = 0;
  std::vector<float> magnitudes_;
  std::vector<uint8_t> column_;
  SpectrumConfig config_;
  rora_spectrum::AudioBuffer<int16_t> ring_;
  std::unique_ptr<rora_spectrum::FFT> fft_;
  int16_t downmix_[7680];
  std::unique_ptr<rtc::PlatformThread> thread_;
  rtc::CriticalSection lock_;
  rtc::Event wake_;
  std::unique_ptr<rora_spectrum::JPEGSpectrumAnalyzer> writer_;
  mutable rtc::CriticalSection resultsLock_;  // the analysis thread appends, readers copy
  std::list<SpectrumImage> results_;
  std::atomic<int> analysedColumns_{0};
};

}  // namespace rora
