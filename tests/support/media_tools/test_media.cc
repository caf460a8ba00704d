/*
 * Generates tones with clicks and numbered video frames, stores and loads them as WAV and y4m, and
 * measures recordings against them. The audio measures share dbfs, which gives the level of a
 * window of samples; click onsets are found from such levels, and delays come from matching
 * received onsets to those of the looped source. For video, makePatternFrame draws a 12-bit number
 * into the picture, readFrameNumber recovers it, and compareVideo uses it to choose the source
 * frame that psnr scores. Results pass through arguments and return values, with no state shared
 * between the functions.
 */
#include "tests/support/media_tools/test_media.h"

#include <libyuv/scale.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

namespace media_tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Peak amplitude of a sine at the given level: 0 gives 32767 and -20 gives 3276.7. dbfs uses the
// same reference, so a generated tone measures as the level asked for.
double amplitudeOf(double dbfsValue) { return 32767.0 * std::pow(10.0, dbfsValue / 20.0); }

// In-place radix-2 transform; the size must be a power of two, which the 16384 blocks of
// dominantFrequency satisfy.
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Bit-reversal reordering: j counts like i but carries from the top bit down, so for n = 8 the
  // values 1, 2, 3 of i pair with 4, 2, 6. Swapping when i < j exchanges a pair once instead of
  // undoing it.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * kPi / double(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// Dominant frequency from averaged power spectra of Hann-windowed blocks.
double dominantFrequency(const std::vector<int16_t>& s, int rate) {
  // Bins are rate / n apart, about 2.93 Hz at 48000 Hz. Input shorter than one block gives 0.
  const size_t n = 16384;
  if (s.size() < n) return 0;
  std::vector<double> power(n / 2, 0.0);
  std::vector<std::complex<double>> block(n);
  // Blocks overlap by half because the Hann window fades out the samples near a block's edges.
  for (size_t start = 0; start + n <= s.size(); start += n / 2) {
    for (size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n - 1));
      block[i] = std::complex<double>(s[start + i] * w, 0);
    }
    fft(block);
    // Bin 0 is left out so that a constant offset in the recording cannot win as the dominant
    // frequency.
    for (size_t k = 1; k < n / 2; ++k) power[k] += std::norm(block[k]);
  }
  size_t best = 1;
  for (size_t k = 2; k + 1 < n / 2; ++k)
    if (power[k] > power[best]) best = k;
  double offset = 0;
  // Fits a parabola through the log power of the peak and its two neighbours to place the peak
  // between bins. Equal neighbours give offset 0, and a stronger right neighbour moves it up. The
  // 1e-9 keeps the logarithm finite for an empty bin.
  if (best > 1 && best + 1 < n / 2) {
    const double a = std::log(power[best - 1] + 1e-9), b = std::log(power[best] + 1e-9),
                 c = std::log(power[best + 1] + 1e-9);
    const double d = a - 2 * b + c;
    if (d != 0) offset = 0.5 * (a - c) / d;
  }
  return (double(best) + offset) * rate / double(n);
}

// Check value for the frame number strip. The result is at most 12, so it fits the four bits above
// the number.
int popcount12(int v) {
  int c = 0;
  for (int i = 0; i < 12; ++i) c += (v >> i) & 1;
  return c;
}

}  // namespace

std::vector<int16_t> makeTone(const ToneParams& params) {
  const size_t total = static_cast<size_t>(params.seconds * params.rate);
  std::vector<int16_t> out(total);
  const double toneAmp = amplitudeOf(params.toneDbfs), clickAmp = amplitudeOf(params.clickDbfs);
  // Without clicks the whole file counts as one period, so a sweep then runs once from start to
  // end.
  const size_t period = params.clickEveryMs > 0 ? static_cast<size_t>(params.rate) * params.clickEveryMs / 1000 : total;
  const size_t clickLen = static_cast<size_t>(params.rate) * params.clickMs / 1000;
  // The phase is accumulated sample by sample rather than computed from i, so a changing sweep
  // frequency causes no jump in the waveform.
  double phase = 0;
  for (size_t i = 0; i < total; ++i) {
    // The lower bound of 1 avoids a modulo by zero when the period rounds down to no samples.
    const size_t inPeriod = i % std::max<size_t>(period, 1);
    double hz = params.toneHz;
    // The sweep is logarithmic: halfway through a period from 100 to 10000 Hz it is at 1000 Hz. It
    // starts over with the next period.
    if (params.sweepFromHz > 0 && params.sweepToHz > 0)
      hz = params.sweepFromHz * std::pow(params.sweepToHz / params.sweepFromHz, double(inPeriod) / double(period));
    phase += 2 * kPi * hz / params.rate;
    if (phase > 2 * kPi) phase -= 2 * kPi;
    double v = toneAmp * std::sin(phase);
    // The click replaces the tone instead of being added to it, while the tone's phase keeps
    // running underneath. At 48000 Hz a 5 ms click covers the first 240 samples of the period.
    if (params.clickEveryMs > 0 && inPeriod < clickLen)
      v = clickAmp * std::sin(2 * kPi * params.clickHz * double(inPeriod) / params.rate);
    out[i] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v))));
  }
  return out;
}

bool writeSteadyTone(const std::string& path, double hz, double seconds) {
  ToneParams tone;
  tone.rate = 48000;
  tone.seconds = seconds;
  tone.toneHz = hz;
  tone.clickEveryMs = 0;
  return writeWav(path, makeTone(tone), tone.rate);
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  // sf_write_short counts single samples, not frames, so interleaved multichannel data is passed
  // with its full size, which must be a multiple of the channel count.
  const sf_count_t n = sf_count_t(samples.size());
  const bool ok = sf_write_short(f, samples.data(), n) == n;
  // Closing comes first in the expression so that the file is closed even after a short write; a
  // failed close also counts as failure.
  return sf_close(f) == 0 && ok;
}

// Walks the RIFF chunks itself, skipping those it does not need. The format chunk has to precede
// the data chunk, because the channel count decides how samples are picked out.
bool readWav(const std::string& path, std::vector<int16_t>& mono, int& rate) {
  mono.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  // Does no bounds check; callers first make sure that the four bytes lie inside the file.
  auto le32 = [&](size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  int channels = 0, bits = 0;
  rate = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = le32(at + 4);
    // The fields read below reach offset 23 from the chunk's start, hence the 24 bytes required.
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
      const int format = bytes[at + 8] | bytes[at + 9] << 8;
      channels = bytes[at + 10] | bytes[at + 11] << 8;
      rate = static_cast<int>(le32(at + 12));
      bits = bytes[at + 22] | bytes[at + 23] << 8;
      if ((format != 1 && format != 0xFFFE) || bits != 16 || channels < 1) return false;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (channels == 0) return false;
      size_t end = bytes.size();
      // The stated length is used when it is set and fits in the file. A length of 0, all ones or
      // past the end means reading to the end of the file.
      if (size != 0 && size != 0xFFFFFFFFu && at + 8 + size <= bytes.size()) end = at + 8 + size;
      const size_t frame = 2 * static_cast<size_t>(channels);
      // Steps by whole frames and takes the first two bytes, the first channel: for stereo, 2 of
      // every 4 bytes. An incomplete last frame is dropped.
      for (size_t p = at + 8; p + frame <= end; p += frame)
        mono.push_back(static_cast<int16_t>(bytes[p] | bytes[p + 1] << 8));
      return rate > 0;
    }
    // RIFF pads chunks to an even length, so a chunk of 5 bytes is followed by the next one 14
    // bytes on.
    at += 8 + size + (size & 1);
  }
  return false;
}

double dbfs(const int16_t* s, size_t count) {
  if (count == 0) return -200;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += double(s[i]) * s[i];
  const double rms = std::sqrt(sum / double(count));
  if (rms <= 0) return -200;
  // The factor of sqrt(2) turns RMS into the peak of an equivalent sine, so a full-scale sine
  // reads 0. Silence returned earlier, as its logarithm would be minus infinity.
  return 20 * std::log10(rms * std::sqrt(2.0) / 32767.0);
}

double loudestDbfs(const std::string& wav) {
  std::vector<int16_t> samples;
  int rate = 0;
  if (!readWav(wav, samples, rate) || rate <= 0) return -200;
  const size_t window = static_cast<size_t>(rate) / 10;
  double loudest = -200;
  // Windows overlap by half, so a short burst across one window's edge falls more fully into the
  // next. A recording under 100 ms has no window and yields -200.
  for (size_t at = 0; at + window <= samples.size(); at += window / 2)
    loudest = std::max(loudest, dbfs(samples.data() + at, window));
  return loudest;
}

double toneDbfs(const std::vector<int16_t>& s, int rate, double hz) {
  const size_t win = static_cast<size_t>(rate) / 10;
  std::vector<double> levels;
  const double w = 2.0 * M_PI * hz / rate;
  for (size_t at = 0; win > 0 && at + win <= s.size(); at += win) {
    // Quiet windows are skipped so that pauses do not pull the median down.
    if (dbfs(s.data() + at, win) <= -60) continue;
    // Goertzel: the amplitude of one frequency over the window, against full scale.
    double q1 = 0, q2 = 0;
    const double c = 2.0 * std::cos(w);
    for (size_t i = 0; i < win; ++i) {
      const double q0 = c * q1 - q2 + s[at + i] / 32768.0;
      q2 = q1;
      q1 = q0;
    }
    const double power = q1 * q1 + q2 * q2 - c * q1 * q2;
    // A sine of amplitude A builds up a magnitude of A * win / 2, which this scaling undoes: half
    // of full scale gives 0.5, or about -6 dB.
    const double amplitude = 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(win);
    levels.push_back(amplitude > 1e-10 ? 20.0 * std::log10(amplitude) : -200.0);
  }
  return levels.empty() ? -200.0 : median(levels);
}

AudioStats analyseAudio(const std::vector<int16_t>& s, int rate) {
  AudioStats st;
  const size_t win = static_cast<size_t>(rate) / 10;
  std::vector<int16_t> active;
  // The active windows are joined end to end, so later steps see no pauses and activeSeconds grows
  // in steps of 100 ms.
  for (size_t at = 0; win > 0 && at + win <= s.size(); at += win)
    if (dbfs(s.data() + at, win) > -60) active.insert(active.end(), s.begin() + long(at), s.begin() + long(at + win));
  st.activeSeconds = double(active.size()) / rate;
  st.levelDbfs = dbfs(active.data(), active.size());
  // The tone without the clicks: 10 ms blocks more than 6 dB above the median block are left out.
  const size_t block = static_cast<size_t>(rate) / 100;
  std::vector<double> levels;
  for (size_t at = 0; block > 0 && at + block <= active.size(); at += block) levels.push_back(dbfs(active.data() + at, block));
  std::vector<int16_t> tone;
  if (!levels.empty()) {
    // The median is found on a copy because nth_element reorders it, while levels must stay in
    // time order for index b to address its block.
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double limit = sorted[sorted.size() / 2] + 6;
    for (size_t b = 0; b < levels.size(); ++b)
      if (levels[b] <= limit)
        tone.insert(tone.end(), active.begin() + long(b * block), active.begin() + long((b + 1) * block));
  }
  // Falls back to the whole active part when too little is left for one transform block.
  st.dominantHz = dominantFrequency(tone.size() >= 16384 ? tone : active, rate);
  return st;
}

std::vector<size_t> clickOnsets(const std::vector<int16_t>& s, int rate, int gapMs) {
  const size_t win = std::max<size_t>(1, static_cast<size_t>(rate) / 1000);
  std::vector<double> level;
  // One level per millisecond, so indices into level are times in ms. The floor of -100 keeps
  // digital silence, which reads -200, from dragging the mean down.
  for (size_t at = 0; at + win <= s.size(); at += win) level.push_back(std::max(-100.0, dbfs(s.data() + at, win)));
  std::vector<size_t> out;
  // A click rises at least 12 dB above the mean level of the 300 ms before it (ending 20 ms
  // before), so a level that drifts (gain control, noise suppression) does not hide it.
  const size_t from = 20, span = 300;
  // Running sums give the mean of any span from two lookups.
  std::vector<double> prefix(level.size() + 1, 0.0);
  for (size_t i = 0; i < level.size(); ++i) prefix[i + 1] = prefix[i] + level[i];
  // Starts at the full gap so that a click at the very beginning is accepted.
  size_t below = static_cast<size_t>(gapMs);
  for (size_t i = 0; i < level.size(); ++i) {
    double base = -100;
    if (i > from) {
      // For i = 400 this averages windows 80 to 379. i > from makes hi at least 1, so the divisor
      // is not zero; earlier windows use the base of -100 and depend on the -45 limit alone.
      const size_t hi = i - from, lo = hi > span ? hi - span : 0;
      base = (prefix[hi] - prefix[lo]) / double(hi - lo);
    }
    if (level[i] > -45 && level[i] > base + 12) {
      if (below >= static_cast<size_t>(gapMs)) out.push_back(i * win);
      // Each loud window restarts the gap, so a click that stays loud or echoes within gapMs
      // counts once, at its first window.
      below = 0;
    } else {
      ++below;
    }
  }
  return out;
}

// Puts both recordings on one clock and pairs each received click with the latest source click
// before it. Delays must therefore stay below the click spacing: with clicks 1000 ms apart, 1200
// ms reads as 200.
std::vector<TimedDelay> timedClickDelays(const std::vector<int16_t>& sent, int64_t sentStartUs,
                                         const std::vector<int16_t>& received, int64_t receivedStartUs, int rate) {
  std::vector<TimedDelay> out;
  const std::vector<size_t> source = clickOnsets(sent, rate);
  if (source.empty() || sent.empty()) return out;
  const double loopUs = 1e6 * double(sent.size()) / rate;
  for (size_t onset : clickOnsets(received, rate)) {
    const double atUs = double(receivedStartUs) + 1e6 * double(onset) / rate - double(sentStartUs);
    // Clicks heard before the source started cannot come from it.
    if (atUs < 0) continue;
    // The latest click of the looped source at or before atUs.
    const double loops = std::floor(atUs / loopUs);
    double best = -1;
    // Tries the current pass of the loop, then the one before. With a 4 s loop and a click at 0.5
    // s, a sound at 4.1 s belongs to the previous pass and gets 3600 ms. In the first pass, going
    // back gives negative times, so a sound before the first source click yields no delay.
    for (int back = 0; back < 2 && best < 0; ++back)
      for (size_t c : source) {
        const double t = (loops - back) * loopUs + 1e6 * double(c) / rate;
        if (t <= atUs && t > best) best = t;
      }
    if (best >= 0) out.push_back({receivedStartUs + static_cast<int64_t>(1e6 * double(onset) / rate), (atUs - best) / 1000.0});
  }
  return out;
}

std::vector<double> clickDelaysMs(const std::vector<int16_t>& sent, int64_t sentStartUs,
                                  const std::vector<int16_t>& received, int64_t receivedStartUs, int rate) {
  std::vector<double> out;
  for (const TimedDelay& d : timedClickDelays(sent, sentStartUs, received, receivedStartUs, rate)) out.push_back(d.ms);
  return out;
}

// Takes its argument by value because it sorts it. An even count averages the middle two, so 1, 2,
// 4, 8 gives 3; an empty list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Draws the same picture for the same size and number. The strip holds the low 12 bits, so numbers
// repeat after 4095.
Frame makePatternFrame(int w, int h, int number) {
  Frame f;
  f.width = w;
  f.height = h;
  f.data.resize(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* y = f.data.data();
  uint8_t* u = y + size_t(w) * h;
  uint8_t* v = u + size_t(w / 2) * (h / 2);
  const int block = std::max(1, w / 16);
  const int box = std::max(8, w / 8);
  const int span = std::max(1, w - box), spanY = std::max(1, h - block - box);
  // The box moves 7 pixels a frame and bounces off the sides. At width 640 the span is 560: frame
  // 10 puts it at 70, and frame 90, with 630 pixels travelled, at 490 on the way back. Vertically
  // it starts below the strip, so it does not cover the number.
  const int bx = (number * 7) % (2 * span) < span ? (number * 7) % span : span - (number * 7) % span;
  const int by = block + ((number * 5) % (2 * spanY) < spanY ? (number * 5) % spanY : spanY - (number * 5) % spanY);
  // The background is a product of a column term and a row term, so computing these once saves
  // trigonometry per pixel.
  std::vector<double> sx(size_t(w) + 1), cy(size_t(h) + 1);
  for (int x = 0; x < w; ++x) sx[size_t(x)] = std::sin((x + 4.0 * number) / 40.0);
  for (int r = 0; r < h; ++r) cy[size_t(r)] = std::cos((r - 2.0 * number) / 30.0);
  // Number 5 has two bits set, so its code is 2 << 12 | 5 = 8197. Bit 0 becomes the leftmost
  // block.
  const int code = (number & 0xFFF) | (popcount12(number & 0xFFF) & 0xF) << 12;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      int value;
      if (r < block && x < block * 16)
        value = (code >> (x / block)) & 1 ? 235 : 16;
      else if (x >= bx && x < bx + box && r >= by && r < by + box)
        value = 220;
      else
        value = static_cast<int>(128 + 60 * sx[size_t(x)] * cy[size_t(r)]);
      y[size_t(r) * w + x] = static_cast<uint8_t>(value);
    }
  for (int r = 0; r < h / 2; ++r)
    for (int x = 0; x < w / 2; ++x) {
      // Chroma row r covers luma rows 2r and 2r + 1. Neutral chroma over the strip keeps its
      // blocks plain black and white.
      const bool strip = 2 * r < block;
      u[size_t(r) * (w / 2) + x] = strip ? 128 : static_cast<uint8_t>(128 + 40 * std::sin((2 * x + 2.0 * number) / 50.0));
      v[size_t(r) * (w / 2) + x] = strip ? 128 : static_cast<uint8_t>(128 + 40 * std::cos((2 * r + number) / 45.0));
    }
  return f;
}

// Ends three quarters down a block, within the strip: 31 rows at width 640, where blocks are 40
// high.
int frameNumberRows(int width) { return static_cast<int>(3 * (width / 16.0) / 4) + 1; }

int readFrameNumber(const Frame& f) {
  if (f.width < 16 || f.height < 2) return -1;
  // Kept fractional because a scaled picture may not divide by 16: at width 360 a block is 22.5
  // pixels. Sampling the middle half of each block avoids edges blurred by coding or scaling.
  const double block = f.width / 16.0;
  int code = 0;
  for (int i = 0; i < 16; ++i) {
    const int x0 = static_cast<int>(i * block + block / 4), x1 = static_cast<int>(i * block + 3 * block / 4);
    const int y0 = static_cast<int>(block / 4), y1 = std::min(f.height, frameNumberRows(f.width));
    long sum = 0, count = 0;
    for (int r = y0; r < y1; ++r)
      for (int x = x0; x < std::max(x1, x0 + 1); ++x) {
        sum += f.data[size_t(r) * f.width + x];
        ++count;
      }
    if (count && sum / count > 128) code |= 1 << i;
  }
  const int number = code & 0xFFF;
  // Most damaged strips fail here: an all-white one reads number 4095 with check bits 15 against a
  // count of 12. Frame 0 is drawn as an all-black strip.
  return ((code >> 12) & 0xF) == (popcount12(number) & 0xF) ? number : -1;
}

Frame scaleFrame(const Frame& s, int w, int h) {
  if (s.width == w && s.height == h) return s;
  Frame d;
  d.width = w;
  d.height = h;
  d.data.resize(size_t(w) * h * 3 / 2);
  const uint8_t* sy = s.data.data();
  const uint8_t* su = sy + size_t(s.width) * s.height;
  const uint8_t* sv = su + size_t(s.width / 2) * (s.height / 2);
  uint8_t* dy = d.data.data();
  uint8_t* du = dy + size_t(w) * h;
  uint8_t* dv = du + size_t(w / 2) * (h / 2);
  libyuv::I420Scale(sy, s.width, su, s.width / 2, sv, s.width / 2, s.width, s.height, dy, w, du, w / 2, dv, w / 2, w, h,
                    libyuv::kFilterBox);
  return d;
}

double psnr(const Frame& source, const Frame& received) {
  // The source is scaled to the received size, not the other way round, so the received pixels are
  // compared as delivered. Only the first n bytes, the luma plane, enter the sum.
  const Frame s = scaleFrame(source, received.width, received.height);
  const size_t n = size_t(received.width) * received.height;
  if (n == 0 || s.data.size() < n || received.data.size() < n) return 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(s.data[i]) - received.data[i];
    sum += d * d;
  }
  // Identical pictures would divide by zero below. For comparison, an error of 5 on every pixel
  // gives a mean square of 25 and about 34.2 dB.
  if (sum == 0) return 100;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

bool writeY4m(const std::string& path, int w, int h, int fps, int frames) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fprintf(f, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420\n", w, h, fps) > 0;
  // Frame i carries number i, and compareVideo relies on this when it uses a number as an index
  // into the source.
  for (int i = 0; i < frames && ok; ++i) {
    const Frame frame = makePatternFrame(w, h, i);
    ok = std::fputs("FRAME\n", f) >= 0 && std::fwrite(frame.data.data(), 1, frame.data.size(), f) == frame.data.size();
  }
  return std::fclose(f) == 0 && ok;
}

bool readY4m(const std::string& path, std::vector<Frame>& frames, int* fps) {
  frames.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char line[512];
  if (!std::fgets(line, sizeof(line), f) || std::strncmp(line, "YUV4MPEG2 ", 10) != 0) {
    std::fclose(f);
    return false;
  }
  int w = 0, h = 0, num = 0, den = 1;
  for (char* tok = std::strtok(line + 10, " \n"); tok; tok = std::strtok(nullptr, " \n")) {
    if (tok[0] == 'W') w = std::atoi(tok + 1);
    if (tok[0] == 'H') h = std::atoi(tok + 1);
    if (tok[0] == 'F') std::sscanf(tok + 1, "%d:%d", &num, &den);
  }
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
    std::fclose(f);
    return false;
  }
  // Integer division: a rate of 30000:1001 is reported as 29.
  if (fps) *fps = den > 0 ? num / den : 0;
  const size_t size = size_t(w) * h * 3 / 2;
  // Compares just the first five characters, so parameters after the word FRAME are accepted.
  while (std::fgets(line, sizeof(line), f) && std::strncmp(line, "FRAME", 5) == 0) {
    Frame fr;
    fr.width = w;
    fr.height = h;
    fr.data.resize(size);
    // A frame cut short at the end of the file is dropped, and the complete ones before it are
    // kept with a result of true.
    if (std::fread(fr.data.data(), 1, size, f) != size) break;
    frames.push_back(std::move(fr));
  }
  std::fclose(f);
  return true;
}

VideoStats compareVideo(const std::vector<Frame>& source, const std::vector<Frame>& received) {
  VideoStats st;
  st.frames = static_cast<int>(received.size());
  double sum = 0;
  for (const auto& r : received) {
    st.width = r.width;
    st.height = r.height;
    const int n = readFrameNumber(r);
    // Frames with an unreadable number, or one beyond the source, still count in frames but stay
    // out of numbered and the mean.
    if (n < 0 || n >= static_cast<int>(source.size())) continue;
    ++st.numbered;
    sum += psnr(source[size_t(n)], r);
  }
  st.psnrDb = st.numbered ? sum / st.numbered : 0;
  return st;
}

}  // namespace media_tools
