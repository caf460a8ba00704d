/*
 * Runs the spectrum analyser on generated tones and checks the JPEG pictures it writes, both how
 * they are listed and what their pixels show. The fixture gives each test its own folder, builds
 * the configuration and feeds 10 ms blocks, then waits on the column count because analysis may
 * lag behind feeding. Pictures are listed either by copying, which leaves the analyser running, or
 * by fetching, which stops it and finishes a part-filled picture. Pixels are mapped back to
 * palette levels to find the loudest frequency.
 */
#include "rora/audio_engine/frequency_analyzer.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/rora/audio_engine/test_signals.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

namespace fs = std::filesystem;

// Ordered from quietest to loudest, so an index into it can be compared as a level.
const uint8_t kPalette[11][3] = {{0, 0, 0},     {75, 0, 159},  {104, 0, 251}, {131, 0, 255},
                                 {155, 18, 157}, {175, 37, 0},  {191, 59, 0},  {206, 88, 0},
                                 {223, 132, 0},  {240, 188, 0}, {255, 252, 0}};

// Picks the nearest entry by squared RGB distance, since JPEG compression shifts colours and an
// exact match would fail. A distance of -1 means nothing has been compared yet; a tie keeps the
// lower index.
int paletteIndex(const uint8_t* rgb) {
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < 11; ++i) {
    long d = 0;
    for (int c = 0; c < 3; ++c) d += (long(rgb[c]) - kPalette[i][c]) * (long(rgb[c]) - kPalette[i][c]);
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The header is read first because its width and height size the RGB buffer. False means an empty
// read, a bad header or a failed decompression; the last two still release the handle.
bool decode(const std::string& path, Picture& p) {
  std::string jpeg = testing_support::readFile(path);
  if (jpeg.empty()) return false;
  tjhandle tj = tjInitDecompress();
  int sub = 0, cs = 0;
  bool ok = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &p.width,
                                &p.height, &sub, &cs) == 0;
  if (ok) {
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    // The 0 after the width is the pitch: rows are packed without padding, which the pixel
    // arithmetic in the peak test relies on.
    ok = tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), p.rgb.data(), p.width, 0,
                       p.height, TJPF_RGB, TJFLAG_ACCURATEDCT) == 0;
  }
  tjDestroy(tj);
  return ok;
}

class SpectrumAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // pictures.
    dir_ = fs::temp_directory_path() / ("spectrum_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  SpectrumConfig config(int paths) {
    SpectrumConfig c;
    c.folder = dir_.string();
    for (int i = 0; i < paths; ++i) c.paths.push_back("pic" + std::to_string(i) + ".jpg");
    c.direction = 1;
    return c;
  }

  // Feeds `blocks` 10 ms blocks of a tone and waits until every full slice is analysed.
  void feedTone(SpectrumAnalyzer& a, int rate, size_t channels, double hz, int blocks, int expectedColumns) {
    // Carries the sine's phase across blocks; a restart at each block would add clicks that spread
    // energy over other bins. It starts at 0 again on each call.
    uint64_t pos = 0;
    for (int i = 0; i < blocks; ++i) {
      webrtc::AudioFrame f;
      f.UpdateFrame(nullptr, static_cast<size_t>(rate / 100), rate, channels);
      audio_test::tone(f.data_, f.samples_per_channel_, rate, channels, hz, 0.5, pos);
      pos += f.samples_per_channel_;
      a.feed(f);
    }
    // The count is cumulative over the analyser's life, so a second call must expect the total. A
    // failed assertion here leaves only this helper, not the calling test.
    ASSERT_TRUE(testing_support::waitUntil([&] { return a.analysedColumns() >= expectedColumns; }));
  }

  fs::path dir_;
};

TEST_F(SpectrumAnalyzerTest, SliceGeometryPerRate) {
  // The slice is rounded up to a power of two: 10 ms at 48 kHz is 480 samples, so 512, lasting
  // 10.67 ms, cut to 10. At 16 kHz, 160 samples become 256, or 16 ms.
  struct Case {
    int rate, sliceMs, n, lastBin;
    int64_t duration;
  } cases[] = {
      {48000, 10, 512, 255, 10}, {16000, 10, 256, 127, 16}, {8000, 10, 128, 63, 16},
      {96000, 10, 1024, 255, 10},  // bins above 24 kHz are not drawn
      {192000, 10, 2048, 255, 10}, {44100, 10, 512, 255, 11},
  };
  for (const Case& c : cases) {
    int n, last;
    int64_t d;
    SpectrumAnalyzer::sliceGeometry(c.rate, c.sliceMs, n, last, d);
    EXPECT_EQ(n, c.n) << c.rate;
    EXPECT_EQ(last, c.lastBin) << c.rate;
    EXPECT_EQ(d, c.duration) << c.rate;
  }
}

TEST_F(SpectrumAnalyzerTest, SliceDurationOfZeroOrLessIsRefused) {
  SpectrumConfig c = config(1);
  c.sliceDurationMs = 0;
  EXPECT_EQ(SpectrumAnalyzer::create(c), nullptr);
  c.sliceDurationMs = -10;
  EXPECT_EQ(SpectrumAnalyzer::create(c), nullptr);
}

TEST_F(SpectrumAnalyzerTest, PureToneHasItsPeakInTheRightBin) {
  struct Case {
    int rate;
    size_t channels;
    double hz;
    // Bin width is rate / n: 48000 / 512 = 93.75 Hz puts 3000 Hz in bin 32, and 16000 / 256 = 62.5
    // Hz puts 1500 Hz in bin 24.
    int expectedBin;
  } cases[] = {{48000, 2, 3000.0, 32}, {16000, 1, 1500.0, 24}};
  for (const Case& c : cases) {
    auto a = SpectrumAnalyzer::create(config(1));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->start());
    int n, last;
    int64_t d;
    SpectrumAnalyzer::sliceGeometry(c.rate, 10, n, last, d);
    // Integer division drops the unfinished slice: 48000 / 512 gives 93 columns, 16000 / 256 gives
    // 62.
    int columns = c.rate / 100 * 100 / n;  // one second of audio
    feedTone(*a, c.rate, c.channels, c.hz, 100, columns);
    std::list<SpectrumImage> images;
    a->fetchImages(images);
    ASSERT_EQ(images.size(), 1u) << c.rate;
    const SpectrumImage& img = images.front();
    EXPECT_EQ(img.direction, 1);
    EXPECT_EQ(img.sampleRate, c.rate);
    EXPECT_EQ(img.frequencyResolution, c.rate / n);
    EXPECT_EQ(img.startTimeMs, 0);
    // Times add up the truncated slice duration, so 93 columns end at 930 ms although a full
    // second was fed.
    EXPECT_EQ(img.endTimeMs, columns * d);
    Picture p;
    ASSERT_TRUE(decode(img.path, p)) << img.path;
    EXPECT_EQ(p.width, columns);
    EXPECT_EQ(p.height, last + 1);
    // The brightest row of a middle column is the tone's bin (lowest frequency at the bottom).
    int x = p.width / 2, bestRow = -1, bestIndex = -1;
    for (int y = 0; y < p.height; ++y) {
      int idx = paletteIndex(&p.rgb[(static_cast<size_t>(y) * p.width + x) * 3]);
      // A strict comparison keeps the upper of two equally bright rows, one reason the bin is
      // allowed to be off by one.
      if (idx > bestIndex) {
        bestIndex = idx;
        bestRow = y;
      }
    }
    int bin = p.height - 1 - bestRow;
    EXPECT_NEAR(bin, c.expectedBin, 1) << c.rate;
    EXPECT_GE(bestIndex, 8);
  }
}

TEST_F(SpectrumAnalyzerTest, EightKilohertzShorterThanFiveSecondsGivesNoPicture) {
  auto a = SpectrumAnalyzer::create(config(2));
  a->start();
  // One second gives 62 full slices of 128 samples, all analysed, yet no picture may be listed or
  // left on disk.
  feedTone(*a, 8000, 1, 1000, 100, 100 * 80 / 128);
  std::list<SpectrumImage> images;
  a->fetchImages(images);
  EXPECT_TRUE(images.empty());
  EXPECT_FALSE(fs::exists(dir_ / "pic0.jpg"));
}

TEST_F(SpectrumAnalyzerTest, FullPicturesFollowThePathListAndFetchingTwiceRepeats) {
  SpectrumConfig c = config(2);
  c.imageWidth = 20;
  auto a = SpectrumAnalyzer::create(c);
  a->start();
  feedTone(*a, 48000, 1, 1000, 50, 46);  // 2 full pictures, 6 columns left over, no path for them
  std::list<SpectrumImage> images;
  a->fetchImages(images);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images.front().endTimeMs, 200);
  EXPECT_EQ(images.back().startTimeMs, 200);
  EXPECT_EQ(images.back().endTimeMs, 400);
  // The list is not cleared in between: fetching appends the same two pictures again, making four.
  a->fetchImages(images);
  EXPECT_EQ(images.size(), 4u);
}

// A copy leaves the analyser running: later blocks still make pictures, which the next copy and
// the final fetch list after the first ones.
TEST_F(SpectrumAnalyzerTest, CopyingThePicturesLeavesTheAnalysisRunning) {
  SpectrumConfig c = config(3);
  c.imageWidth = 20;
  auto a = SpectrumAnalyzer::create(c);
  a->start();
  feedTone(*a, 48000, 1, 1000, 25, 23);  // one full picture
  std::list<SpectrumImage> copy;
  // Polls because the column count may be reached before the picture is listed. Clearing first
  // keeps entries of an earlier try out of the size check.
  ASSERT_TRUE(testing_support::waitUntil([&] {
    copy.clear();
    a->copyImages(copy);
    return !copy.empty();
  }));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy.front().endTimeMs, 200);
  // 46 is the total for both calls: 50 blocks of 480 samples hold 46 slices of 512.
  feedTone(*a, 48000, 1, 1000, 25, 46);  // the second picture comes from the running analyser
  ASSERT_TRUE(testing_support::waitUntil([&] {
    copy.clear();
    a->copyImages(copy);
    return copy.size() >= 2;
  }));
  EXPECT_EQ(copy.back().startTimeMs, 200);
  EXPECT_EQ(copy.back().endTimeMs, 400);
  EXPECT_TRUE(fs::exists(dir_ / "pic1.jpg"));
  std::list<SpectrumImage> fetched;
  a->fetchImages(fetched);  // stops the analyser: the part-written third picture is finished
  ASSERT_EQ(fetched.size(), 3u);
  EXPECT_EQ(fetched.front().endTimeMs, 200);
  EXPECT_EQ(std::next(fetched.begin())->endTimeMs, 400);
}

TEST_F(SpectrumAnalyzerTest, PathsOutsideTheFolderAndFailedWritesAreNotRecorded) {
  testing_support::LogCapture log;
  SpectrumConfig c = config(0);
  fs::path outside = dir_.parent_path() / ("outside_" + std::to_string(getpid()) + ".jpg");
  // In order: a relative path climbing out of the folder, an absolute path outside it, a subfolder
  // that does not exist, and a good name. With 37 columns at width 10, the fourth picture has only
  // 7 columns and is finished by the fetch.
  c.paths = {"../" + outside.filename().string(), outside.string(), "missing_dir/x.jpg", "ok.jpg"};
  c.imageWidth = 10;
  auto a = SpectrumAnalyzer::create(c);
  a->start();
  feedTone(*a, 48000, 1, 1000, 40, 37);  // 4 pictures, one per path
  std::list<SpectrumImage> images;
  a->fetchImages(images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(fs::path(images.front().path).filename(), "ok.jpg");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(log.any("Spectrum picture path refused"));
  EXPECT_TRUE(log.any("Fail to write spectrum picture"));
}

TEST_F(SpectrumAnalyzerTest, NothingIsPrintedToStandardOutput) {
  ::testing::internal::CaptureStdout();
  {
    // The inner scope destroys the analyser before the captured text is read, so output from its
    // shutdown would be caught too.
    auto a = SpectrumAnalyzer::create(config(1));
    a->start();
    feedTone(*a, 16000, 1, 440, 10, 6);
    EXPECT_EQ(rora_spectrum::FFT::create(100, 16000, 1), nullptr);
    EXPECT_EQ(rora_spectrum::FFT::create(128, 16000, 7), nullptr);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(SpectrumRingBufferTest, OverwritesTheOldestWhenFull) {
  rora_spectrum::AudioBuffer<int16_t> ring(4);
  int16_t in[6] = {1, 2, 3, 4, 5, 6};
  ring.write(in, 6);
  int16_t out[4];
  // Asking for more than the 4 held gives -2 and consumes nothing, as the next read still gets all
  // four. Writing 6 values has left 3 to 6.
  EXPECT_EQ(ring.read(out, 5), -2);
  EXPECT_EQ(ring.read(out, 4), 4);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[3], 6);
  rora_spectrum::AudioBuffer<int16_t> none(0);
  EXPECT_EQ(none.read(out, 1), -1);
}

}  // namespace
}  // namespace rora
