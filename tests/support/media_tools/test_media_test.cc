// The test media and their measurements against synthetic inputs with known answers.
#include "tests/support/media_tools/test_media.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace media_tools {
namespace {

// The directory is made before a test body runs and removed with its contents afterwards, so tests
// may reuse a file name without seeing one another's data.
class MediaToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/media_tools_XXXXXX";
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a writable
    // array and dir_ can be copied from it only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(MediaToolsTest, ToneLevelAndFrequencyReadBack) {
  struct Case {
    double hz, dbfs;
  };
  for (const Case c : {Case{440, -20}, Case{1000, -6}, Case{3150, -30}, Case{300, -12}}) {
    ToneParams params;
    params.toneHz = c.hz;
    params.toneDbfs = c.dbfs;
    params.clickEveryMs = 0;
    params.seconds = 2;
    const AudioStats st = analyseAudio(makeTone(params), params.rate);
    EXPECT_NEAR(st.levelDbfs, c.dbfs, 0.2) << c.hz;
    EXPECT_NEAR(st.dominantHz, c.hz, 1.0) << c.hz;
    EXPECT_NEAR(st.activeSeconds, 2.0, 0.01);
  }
}

TEST_F(MediaToolsTest, MixedTonesAreToldApart) {
  ToneParams a, b;
  a.toneHz = 440;
  a.toneDbfs = -20;
  b.toneHz = 660;
  b.toneDbfs = -26;
  a.clickEveryMs = b.clickEveryMs = 0;
  a.seconds = b.seconds = 2;
  std::vector<int16_t> mix = makeTone(a);
  const std::vector<int16_t> other = makeTone(b);
  // Both tones keep the default rate and last 2 s, so the two vectors index alike. At -20 and -26
  // dBFS they are small enough that their sum stays well inside 16 bits and the cast does not
  // wrap.
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<int16_t>(mix[i] + other[i]);
  EXPECT_NEAR(toneDbfs(mix, a.rate, 440), -20, 0.5);
  EXPECT_NEAR(toneDbfs(mix, a.rate, 660), -26, 0.5);
  // 880 Hz is twice 440 Hz but is not in the mix, so its reading must lie at least 30 dB under the
  // louder tone.
  EXPECT_LT(toneDbfs(mix, a.rate, 880), -50);
  // Silence has no finite level in decibels; -200 is the fixed value expected in its place.
  EXPECT_EQ(toneDbfs(std::vector<int16_t>(48000, 0), 48000, 440), -200);
}

TEST_F(MediaToolsTest, TheToneIsFoundUnderLoudClicks) {
  // A quiet tone (-40 dBFS) with loud 2 kHz clicks, as after gain control on the way.
  ToneParams params;
  // The clicks are 37 dB above the tone but last 10 ms each, at the default period of one a
  // second, so the steady tone must win by its duration and not by its peak.
  params.toneDbfs = -40;
  params.clickDbfs = -3;
  params.clickMs = 10;
  params.seconds = 4;
  EXPECT_NEAR(analyseAudio(makeTone(params), params.rate).dominantHz, 440.0, 1.0);
}

TEST_F(MediaToolsTest, SilenceIsInactiveAndTheActivePartAloneIsMeasured) {
  ToneParams params;
  params.clickEveryMs = 0;
  params.seconds = 1;
  std::vector<int16_t> s(48000, 0);  // 1 s of silence, then 1 s of tone
  const auto tone = makeTone(params);
  s.insert(s.end(), tone.begin(), tone.end());
  const AudioStats st = analyseAudio(s, 48000);
  EXPECT_NEAR(st.activeSeconds, 1.0, 0.01);
  // Were the silent second averaged in, the power would halve and the level would read about -23
  // dBFS, far outside the tolerance.
  EXPECT_NEAR(st.levelDbfs, -20, 0.2);
  EXPECT_DOUBLE_EQ(analyseAudio(std::vector<int16_t>(48000, 0), 48000).levelDbfs, -200);
}

TEST_F(MediaToolsTest, ClickOnsetsAreFoundAtTheirPeriod) {
  ToneParams params;
  params.seconds = 4;
  // The first round keeps the steady tone; the second lets it sweep from 300 to 3000 Hz, where a
  // changing pitch must not be taken for a click.
  for (double sweep : {0.0, 300.0}) {
    params.sweepFromHz = sweep;
    params.sweepToHz = sweep ? 3000 : 0;
    const auto onsets = clickOnsets(makeTone(params), params.rate);
    ASSERT_EQ(onsets.size(), 4u) << sweep;
    // Click i starts at sample 48000 * i, the first one at sample 0; 48 samples of tolerance are 1
    // ms.
    for (size_t i = 0; i < onsets.size(); ++i) EXPECT_NEAR(double(onsets[i]), 48000.0 * i, 48) << i;
  }
}

// A received file made from the looped source delayed by a known time, quieter and noisy.
TEST_F(MediaToolsTest, ClickDelayOfAShiftedCopyIsTheShift) {
  ToneParams params;
  params.seconds = 3;
  const auto sent = makeTone(params);
  // The fixed seed gives the same random sequence on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 30);
  for (double delayMs : {0.0, 87.0, 240.0, 640.0}) {
    // Start times are in microseconds; the received file begins 1.234 s after the source does, so
    // the delay cannot be read from sample positions alone.
    const int64_t sentStart = 1000000000, receivedStart = sentStart + 1234000;
    std::vector<int16_t> received(48000 * 5);
    for (size_t j = 0; j < received.size(); ++j) {
      // Source time heard at received sample j. With a delay of 240 ms, sample 0 gives 1.234 -
      // 0.240 = 0.994 s, so k is 47712 and the click of source second 1 arrives 6 ms into the
      // file.
      const double t = (receivedStart - sentStart) / 1e6 + double(j) / 48000 - delayMs / 1000;
      const long k = std::lround(t * 48000);
      const double v = k < 0 ? 0 : 0.3 * sent[size_t(k) % sent.size()] + noise(random);
      received[j] = static_cast<int16_t>(v);
    }
    const auto delays = clickDelaysMs(sent, sentStart, received, receivedStart, 48000);
    ASSERT_GE(delays.size(), 4u) << delayMs;
    EXPECT_NEAR(median(delays), delayMs, 1.5) << delayMs;
    // Each click the received file holds (one a second of the source, shifted by the delay) is found at its time.
    const auto timed = timedClickDelays(sent, sentStart, received, receivedStart, 48000);
    ASSERT_EQ(timed.size(), delays.size()) << delayMs;
    for (size_t i = 0; i < timed.size(); ++i) EXPECT_EQ(timed[i].ms, delays[i]);
    int found = 0;
    // Walks the arrival times of the clicks, one second apart, and leaves out those within 100 ms
    // of either end of the file, where a click may be cut. For 240 ms the click 6 ms into the file
    // is skipped and the ones arriving 2.24, 3.24, 4.24 and 5.24 s after sentStart remain, which
    // just meets the minimum of 4 below.
    for (int64_t at = sentStart + int64_t(delayMs * 1000); at < receivedStart + 4900000; at += 1000000) {
      if (at < receivedStart + 100000) continue;
      ++found;
      EXPECT_TRUE(std::any_of(timed.begin(), timed.end(), [&](const TimedDelay& d) {
        return std::llabs(d.atUs - at) <= 1500 && std::fabs(d.ms - delayMs) <= 1.5;
      })) << delayMs << " ms, click at " << at;
    }
    EXPECT_GE(found, 4) << delayMs;
  }
}

TEST_F(MediaToolsTest, WavRoundTripAndAnUnclosedHeaderIsReadToTheEnd) {
  ToneParams params;
  params.seconds = 0.5;
  const auto s = makeTone(params);
  ASSERT_TRUE(writeWav(file("a.wav"), s, 48000));
  std::vector<int16_t> back;
  int rate = 0;
  ASSERT_TRUE(readWav(file("a.wav"), back, rate));
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(back, s);
  // Lengths of 0 in the header, as a writer leaves them before it is closed; stereo.
  std::FILE* f = std::fopen(file("b.wav").c_str(), "wb");
  const unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                    1,   0,   2,   0,   0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0,
                                    'd', 'a', 't', 'a', 0, 0, 0, 0};
  std::fwrite(header, 1, 44, f);
  const int16_t frames[6] = {100, -1, 200, -2, 300, -3};
  std::fwrite(frames, 2, 6, f);
  std::fclose(f);
  ASSERT_TRUE(readWav(file("b.wav"), back, rate));
  // The negative values are the second channel, which readWav drops. Taking the zero data length
  // at its word would have given no samples at all.
  EXPECT_EQ(back, (std::vector<int16_t>{100, 200, 300}));
  EXPECT_FALSE(readWav(file("missing.wav"), back, rate));
  std::FILE* g = std::fopen(file("c.wav").c_str(), "wb");
  // The two outer tags are right but no format or data chunk follows, so reading must fail and not
  // return an empty sound.
  std::fputs("RIFF....WAVEjunk", g);
  std::fclose(g);
  EXPECT_FALSE(readWav(file("c.wav"), back, rate));
}

TEST_F(MediaToolsTest, FrameNumbersReadBackAtAnySize) {
  // 0 and 4095 have their twelve low bits all clear and all set, the two extremes for a number
  // drawn as bits.
  for (int number : {0, 1, 77, 1234, 4095}) {
    EXPECT_EQ(readFrameNumber(makePatternFrame(640, 360, number)), number);
    const Frame big = makePatternFrame(1280, 720, number);
    EXPECT_EQ(readFrameNumber(big), number);
    EXPECT_EQ(readFrameNumber(scaleFrame(big, 320, 180)), number) << number;
  }
  // 5 is 101 in binary, so bit 1 is clear at first. The picture's brightness plane comes first in
  // data with 640 bytes a row, which makes the loop below repaint a 40 by 40 block.
  Frame bad = makePatternFrame(640, 360, 5);
  // Bit 1 turned on: the check bits no longer match.
  for (int r = 0; r < 40; ++r)
    for (int x = 40; x < 80; ++x) bad.data[size_t(r) * 640 + x] = 235;
  EXPECT_EQ(readFrameNumber(bad), -1);
}

TEST_F(MediaToolsTest, PsnrOfAKnownErrorAndOfMatchedFrames) {
  const Frame a = makePatternFrame(320, 180, 3);
  // Equal frames have no error and would give an infinite ratio; 100 is the value expected
  // instead.
  EXPECT_DOUBLE_EQ(psnr(a, a), 100);
  Frame b = a;
  // Bright samples go down by 5 and the others up by 5, so no byte wraps and the squared error is
  // exactly 25 at each brightness sample.
  for (size_t i = 0; i < size_t(320) * 180; ++i) b.data[i] = static_cast<uint8_t>(b.data[i] > 128 ? b.data[i] - 5 : b.data[i] + 5);
  EXPECT_NEAR(psnr(a, b), 10 * std::log10(255.0 * 255.0 / 25.0), 0.01);  // 34.15 dB
  // The source scaled to the received size.
  const Frame big = makePatternFrame(640, 360, 3);
  EXPECT_GT(psnr(big, scaleFrame(big, 320, 180)), 60);
  std::vector<Frame> source;
  for (int i = 0; i < 10; ++i) source.push_back(makePatternFrame(64, 64, i));
  std::vector<Frame> received = {source[7], source[3], b};
  received.push_back(makePatternFrame(64, 64, 20));  // not in the source
  received[2] = makePatternFrame(64, 64, 4);
  const VideoStats st = compareVideo(source, received);
  // Frames 7, 3 and 4 arrive out of order and are matched by their number. Number 20 is past the
  // ten source frames, so it counts as received but not as numbered, and it does not pull the mean
  // below 100.
  EXPECT_EQ(st.frames, 4);
  EXPECT_EQ(st.numbered, 3);
  EXPECT_DOUBLE_EQ(st.psnrDb, 100);
  EXPECT_EQ(st.width, 64);
}

TEST_F(MediaToolsTest, Y4mRoundTripAndTheProgram) {
  ASSERT_TRUE(writeY4m(file("p.y4m"), 96, 64, 15, 5));
  std::vector<Frame> frames;
  int fps = 0;
  ASSERT_TRUE(readY4m(file("p.y4m"), frames, &fps));
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(fps, 15);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(readFrameNumber(frames[size_t(i)]), i);
  const std::string tool = MEDIA_TOOL_PROGRAM;
  // Returns the wait status from pclose with the program's standard output; if the pipe cannot be
  // opened the status is -1, which no check for 0 accepts.
  auto run = [](const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof(buf), p)) out += buf;
    const int status = p ? pclose(p) : -1;
    return std::make_pair(status, out);
  };
  ASSERT_EQ(run(tool + " tone " + file("t.wav") + " --hz 1000 --seconds 1 --click-every 0 --level -10").first, 0);
  auto audio = run(tool + " audio " + file("t.wav"));
  EXPECT_EQ(audio.second, "level_dbfs=-10.0 active_s=1.0 tone_hz=1000\n");
  auto video = run(tool + " video " + file("p.y4m") + " " + file("p.y4m"));
  EXPECT_EQ(video.second, "frames=5 numbered=5 width=96 height=64 psnr_db=100.0\n");
  EXPECT_EQ(run(tool + " numbers " + file("p.y4m")).second, "0\n1\n2\n3\n4\n");
  // The audio command must refuse a video file with a nonzero status; its error text is discarded
  // to keep the test log readable.
  EXPECT_NE(run(tool + " audio " + file("p.y4m") + " 2>/dev/null").first, 0);
  EXPECT_NE(run(tool + " pattern " + file("x.y4m") + " 7 7 1 1 2>/dev/null").first, 0);
}

}  // namespace
}  // namespace media_tools
