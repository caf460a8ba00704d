#include "rora/audio_engine/frequency_analyzer.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"

namespace rora_spectrum {

namespace {

const uint8_t kPalette[11][3] = {{0, 0, 0},     {75, 0, 159},  {104, 0, 251}, {131, 0, 255},
                                 {155, 18, 157}, {175, 37, 0},  {191, 59, 0},  {206, 88, 0},
                                 {223, 132, 0},  {240, 188, 0}, {255, 252, 0}};

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

bool writeJpeg(const std::string& path, const uint8_t* rgb, int width, int height) {
  tjhandle tj = tjInitCompress();
  if (!tj) return false;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Quality 50 keeps the standard quantisation tables unscaled.
  int r = tjCompress2(tj, rgb, width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 50, TJFLAG_ACCURATEDCT);
  bool ok = r == 0;
  if (ok) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ok = f && std::fwrite(jpeg, 1, size, f) == size;
    if (f && std::fclose(f) != 0) ok = false;
  }
  if (jpeg) tjFree(jpeg);
  tjDestroy(tj);
  return ok;
}

}  // namespace

std::unique_ptr<FFT> FFT::create(int size, int rate, int windowType) {
  if (!isPowerOfTwo(size) || size < 2) {
    RTC_LOG(LS_WARNING) << "FFT: invalid buffer size :" << size << ", must be power of 2";
    return nullptr;
  }
  if (windowType != 1) {
    RTC_LOG(LS_WARNING) << "FFT: unknown window func " << windowType;
    return nullptr;
  }
  return std::unique_ptr<FFT>(new FFT(size, rate));
}

FFT::FFT(int n, int rate)
    : size_(n), rate_(rate), window_(static_cast<size_t>(n)), reverse_(static_cast<size_t>(n)),
      re_(static_cast<size_t>(n)), im_(static_cast<size_t>(n)) {
  resolution_ = static_cast<int>(rate * 0.5 * (2.0 / n));
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / (n - 1);
    window_[static_cast<size_t>(i)] =
        static_cast<float>(0.62 - 0.48 * std::fabs(x - 0.5) - 0.38 * std::cos(2 * pi * i / (n - 1)));
  }
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    reverse_[static_cast<size_t>(i)] = r;
  }
}

void FFT::compute(const int16_t* s, float* magnitudes) {
  const int n = size_;
  for (int k = 0; k < n; ++k) {
    int r = reverse_[static_cast<size_t>(k)];
    re_[static_cast<size_t>(k)] = s[r] * window_[static_cast<size_t>(r)] / 32767.0f;
    im_[static_cast<size_t>(k)] = 0;
  }
  const double pi = 3.14159265358979323846;
  for (int h = 1; h < n; h <<= 1) {
    double wr = std::cos(-pi / h), wi = std::sin(-pi / h);
    for (int g = 0; g < n; g += 2 * h) {
      double cr = 1, ci = 0;
      for (int j = g; j < g + h; ++j) {
        size_t a = static_cast<size_t>(j), b = static_cast<size_t>(j + h);
        double tr = cr * re_[b] - ci * im_[b];
        double ti = cr * im_[b] + ci * re_[b];
        re_[b] = static_cast<float>(re_[a] - tr);
        im_[b] = static_cast<float>(im_[a] - ti);
        re_[a] = static_cast<float>(re_[a] + tr);
        im_[a] = static_cast<float>(im_[a] + ti);
        double nr = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = nr;
      }
    }
  }
  for (int i = 0; i < n / 2; ++i) {
    size_t k = static_cast<size_t>(i);
    magnitudes[i] = std::sqrt(re_[k] * re_[k] + im_[k] * im_[k]) * 2.0f / n;
  }
}

JPEGSpectrumAnalyzer::JPEGSpectrumAnalyzer(Callback* callback, rora::SpectrumConfig* config, int rows, int rate,
                                           int64_t start)
    : callback_(callback), config_(config), rows_(rows), sampleRate_(rate), startTimeMs_(start),
      currentTimeMs_(start),
      pixels_(static_cast<size_t>(rows) * static_cast<size_t>(std::max(1, config->imageWidth)) * 3, 0) {}

void JPEGSpectrumAnalyzer::addColumn(const uint8_t* column, int64_t duration) {
  const int width = std::max(1, config_->imageWidth);
  for (int i = 0; i < rows_; ++i) {
    int v = column[i];
    const uint8_t* c = kPalette[v * 10 / 255];
    size_t at = (static_cast<size_t>(rows_ - 1 - i) * static_cast<size_t>(width) + static_cast<size_t>(columns_)) * 3;
    pixels_[at] = c[0];
    pixels_[at + 1] = c[1];
    pixels_[at + 2] = c[2];
  }
  currentTimeMs_ += duration;
  ++columns_;
  if (columns_ >= width) {
    finishImage();
    std::fill(pixels_.begin(), pixels_.end(), 0);
  }
}

std::string JPEGSpectrumAnalyzer::confinedPath(const std::string& folder, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty()) return "";
  fs::path base = folder.empty() ? fs::current_path(ec) : fs::absolute(folder, ec);
  if (ec) return "";
  base = fs::weakly_canonical(base, ec);
  if (ec) return "";
  fs::path p(path);
  if (p.is_relative()) p = base / p;
  p = fs::weakly_canonical(p, ec);
  if (ec) return "";
  auto b = base.begin();
  auto q = p.begin();
  for (; b != base.end(); ++b, ++q)
    if (q == p.end() || *q != *b) return "";
  if (q == p.end()) return "";  // the folder itself
  return p.string();
}

void JPEGSpectrumAnalyzer::finishImage() {
  const int width = std::max(1, config_->imageWidth);
  const int index = config_->nextPathIndex;
  bool skip = columns_ == 0 || index < 0 || index >= static_cast<int>(config_->paths.size()) ||
              (sampleRate_ == 8000 && currentTimeMs_ - startTimeMs_ < 5000);
  if (skip) {
    startTimeMs_ = currentTimeMs_;
    columns_ = 0;
    return;
  }
  const std::string& given = config_->paths[static_cast<size_t>(index)];
  std::string path = confinedPath(config_->folder, given);
  if (path.empty()) {
    RORA_LOG_ERROR("Spectrum picture path refused, outside the picture folder: %s", given.c_str());
  } else {
    std::vector<uint8_t> packed;
    const uint8_t* rgb = pixels_.data();
    if (columns_ < width) {
      packed.resize(static_cast<size_t>(rows_) * static_cast<size_t>(columns_) * 3);
      for (int r = 0; r < rows_; ++r)
        std::copy_n(pixels_.begin() + static_cast<long>(static_cast<size_t>(r) * width * 3), columns_ * 3,
                    packed.begin() + static_cast<long>(static_cast<size_t>(r) * columns_ * 3));
      rgb = packed.data();
    }
    if (!writeJpeg(path, rgb, columns_, rows_)) {
      RORA_LOG_ERROR("Fail to write spectrum picture: %s", path.c_str());
    } else if (callback_) {
      callback_->onImageWritten(ImageInfo{path, startTimeMs_, currentTimeMs_, sampleRate_});
    }
  }
  startTimeMs_ = currentTimeMs_;
  columns_ = 0;
  config_->nextPathIndex = index + 1;
}

}  // namespace rora_spectrum

namespace rora {

std::unique_ptr<SpectrumAnalyzer> SpectrumAnalyzer::create(const SpectrumConfig& config) {
  if (config.sliceDurationMs <= 0 || config.imageWidth <= 0) {
    RORA_LOG_ERROR("Spectrum analyser refused: slice duration %d ms, image width %d", config.sliceDurationMs,
                   config.imageWidth);
    return nullptr;
  }
  return std::unique_ptr<SpectrumAnalyzer>(new SpectrumAnalyzer(config));
}

SpectrumAnalyzer::SpectrumAnalyzer(const SpectrumConfig& config)
    : config_(config), ring_(65536), wake_(false, false) {}

SpectrumAnalyzer::~SpectrumAnalyzer() { stop(); }

void SpectrumAnalyzer::sliceGeometry(int rate, int sliceMs, int& N, int& lastBin, int64_t& sliceDur) {
  int64_t n = std::min<int64_t>(65536, static_cast<int64_t>(rate) * sliceMs / 1000);
  if (n < 2) n = 2;
  N = 1;
  while (N < n) N <<= 1;
  int bins = N / 2;
  lastBin = rate <= 48000 ? bins - 1 : static_cast<int>(48000.0 / rate * bins + 0.5) - 1;
  sliceDur = static_cast<int64_t>(N) * 1000 / rate;
}

bool SpectrumAnalyzer::start() {
  if (thread_) stop();
  {
    rtc::CritScope cs(&lock_);
    running_ = true;
    currentTimeMs_ = 0;
  }
  thread_ = std::make_unique<rtc::PlatformThread>(&SpectrumAnalyzer::threadMain, this, "SpectrumAnalyzeThread");
  thread_->Start();
  return thread_->SetPriority(rtc::kRealtimePriority);
}

void SpectrumAnalyzer::feed(const webrtc::AudioFrame& frame) {
  {
    rtc::CritScope cs(&lock_);
    if (!running_) return;
  }
  int rate = frame.sample_rate_hz_;
  if (rate < 8000 || rate > 384000) return;
  size_t spc = std::min<size_t>(frame.samples_per_channel_, 7680);
  const int16_t* samples = frame.data_;
  if (frame.num_channels_ == 2) {
    spc = std::min<size_t>(spc, webrtc::AudioFrame::kMaxDataSizeSamples / 2);
    for (size_t i = 0; i < spc; ++i)
      downmix_[i] = static_cast<int16_t>((frame.data_[2 * i] + frame.data_[2 * i + 1] + 1) >> 1);
    samples = downmix_;
  }
  rtc::CritScope cs(&lock_);
  if (rate != sampleRate_) {
    ring_.clear();
    sampleRate_ = rate;
    sliceGeometry(rate, config_.sliceDurationMs, sliceSize_, lastBin_, sliceDurationMs_);
    binCount_ = sliceSize_ / 2;
  }
  ring_.write(samples, static_cast<int>(spc));
  if (ring_.count() >= sliceSize_) wake_.Set();
}

bool SpectrumAnalyzer::threadMain(void* self) { return static_cast<SpectrumAnalyzer*>(self)->analyseOnce(); }

bool SpectrumAnalyzer::analyseOnce() {
  int n, rate, last;
  int64_t sliceMs;
  for (;;) {
    {
      rtc::CritScope cs(&lock_);
      if (!running_) return false;
      if (sliceSize_ > 0 && ring_.count() >= sliceSize_) {
        n = sliceSize_;
        rate = sampleRate_;
        last = lastBin_;
        sliceMs = sliceDurationMs_;
        break;
      }
    }
    wake_.Wait(rtc::Event::kForever);
  }
  if (!fft_ || fft_->size() != n || fft_->sampleRate() != rate) {
    slice_.assign(static_cast<size_t>(n), 0);
    magnitudes_.assign(static_cast<size_t>(n / 2), 0.0f);
    column_.assign(static_cast<size_t>(n / 2), 0);
    if (writer_) {
      writer_->finishImage();
      writer_->detach();
    }
    writer_ = std::make_unique<rora_spectrum::JPEGSpectrumAnalyzer>(this, &config_, last + 1, rate, currentTimeMs_);
    fft_ = rora_spectrum::FFT::create(n, rate, 1);
    if (!fft_) return false;
  }
  {
    rtc::CritScope cs(&lock_);
    if (ring_.read(slice_.data(), n) != n) return true;
  }
  fft_->compute(slice_.data(), magnitudes_.data());
  for (int i = 0; i <= last && i < n / 2; ++i) {
    float m = magnitudes_[static_cast<size_t>(i)];
    int v = 0;
    if (m > 0) v = static_cast<int>(std::max(std::log10(m) * config_.multiplier, -255.0f) + 255.0f);
    column_[static_cast<size_t>(i)] = static_cast<uint8_t>(std::max(0, std::min(255, v)));
  }
  currentTimeMs_ += sliceMs;
  writer_->addColumn(column_.data(), sliceMs);
  ++analysedColumns_;
  return true;
}

void SpectrumAnalyzer::stop() {
  {
    rtc::CritScope cs(&lock_);
    running_ = false;
  }
  wake_.Set();
  if (thread_) {
    thread_->Stop();
    thread_.reset();
  }
  if (writer_) {
    writer_->finishImage();
    writer_->detach();
    writer_.reset();
  }
}

void SpectrumAnalyzer::fetchImages(std::list<SpectrumImage>& images) {
  stop();
  copyImages(images);
}

void SpectrumAnalyzer::copyImages(std::list<SpectrumImage>& images) const {
  rtc::CritScope cs(&resultsLock_);
  images.insert(images.end(), results_.begin(), results_.end());
}

void SpectrumAnalyzer::onImageWritten(const rora_spectrum::ImageInfo& image) {
  SpectrumImage r;
  r.path = image.path;
  r.direction = config_.direction;
  r.sampleRate = image.sampleRate;
  r.frequencyResolution = fft_ ? fft_->frequencyResolution() : 0;
  r.startTimeMs = image.startTimeMs;
  r.endTimeMs = image.endTimeMs;
  rtc::CritScope cs(&resultsLock_);
  results_.push_back(r);
}

}  // namespace rora
