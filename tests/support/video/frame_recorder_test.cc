/*
 * These tests write numbered pattern frames through a recorder into a temporary directory, then
 * read the files back and compare the numbers found in them. The drawn number identifies a frame,
 * so the y4m check shows exactly which frames were kept and not just how many. The cost test runs
 * on a fake clock to step over the one-second interval without waiting.
 */
#include "tests/support/video/frame_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"

namespace testing_support {
namespace {

// The pattern frame is packed without gaps while the I420 buffer may have wider strides, so the
// planes are copied row by row, with `in` running on from Y to U to V.
webrtc::VideoFrame numberedFrame(int number) {
  const media_tools::Frame f = media_tools::makePatternFrame(320, 240, number);
  auto buffer = webrtc::I420Buffer::Create(320, 240);
  const uint8_t* in = f.data.data();
  uint8_t* planes[3] = {buffer->MutableDataY(), buffer->MutableDataU(), buffer->MutableDataV()};
  const int strides[3] = {buffer->StrideY(), buffer->StrideU(), buffer->StrideV()};
  for (int p = 0; p < 3; ++p) {
    const int w = p ? 160 : 320, h = p ? 120 : 240;
    for (int r = 0; r < h; ++r, in += w) std::copy(in, in + w, planes[p] + r * strides[p]);
  }
  // 6000 ticks at 90 kHz is one frame at 15 a second; frame 2 gets 102000.
  return webrtc::VideoFrame(buffer, 90000u + uint32_t(number) * 6000u, number, webrtc::kVideoRotation_0);
}

// A long recording keeps every frame at first, then one in ten; the times file keeps them all.
TEST(FrameRecorderTest, PastTheFirstFramesTheY4mKeepsOneInTenAndTheTimesKeepEvery) {
  TempDir dir;
  // 175 frames are offered: the first 150 stay, then 150, 160 and 170, so the y4m file should hold
  // 153.
  const int offered = FrameRecorder::kFullFrames + 25;
  {
    // The inner block destroys the recorder, which closes both files before they are read.
    FrameRecorder recorder(dir.file("r.y4m"), dir.file("times.txt"));
    for (int i = 0; i < offered; ++i) recorder.add("partner", numberedFrame(i), true);
    // With keep false this frame gets a times line but no place in the y4m file, hence the offered
    // + 1 lines below.
    recorder.add("own", numberedFrame(offered), false);
  }
  std::vector<media_tools::Frame> frames;
  ASSERT_TRUE(media_tools::readY4m(dir.file("r.y4m"), frames));
  std::vector<int> numbers;
  for (const auto& f : frames) numbers.push_back(media_tools::readFrameNumber(f));
  std::vector<int> expected;
  for (int i = 0; i < FrameRecorder::kFullFrames; ++i) expected.push_back(i);
  for (int i = FrameRecorder::kFullFrames; i < offered; i += FrameRecorder::kLaterEvery) expected.push_back(i);
  EXPECT_EQ(numbers, expected);

  std::ifstream times(dir.file("times.txt"));
  int lines = 0, own = 0;
  for (std::string line; std::getline(times, line); ++lines) own += line.rfind("own ", 0) == 0;
  EXPECT_EQ(lines, offered + 1);
  EXPECT_EQ(own, 1);
}

// Without a y4m file the times line still reads each frame's number and gives its whole size.
TEST(FrameRecorderTest, TimesAloneReadTheNumberAndTheWholeSize) {
  TempDir dir;
  const std::vector<std::pair<int, int>> sizes = {{320, 240}, {640, 360}, {1280, 720}, {64, 36}};
  {
    FrameRecorder recorder("", dir.file("times.txt"));
    // Starting at 7 takes the four sizes across the step from one digit to two, 9 to 10.
    int number = 7;
    for (const auto& [w, h] : sizes) {
      const media_tools::Frame f = media_tools::makePatternFrame(w, h, number++);
      auto buffer = webrtc::I420Buffer::Create(w, h);
      const uint8_t* in = f.data.data();
      uint8_t* planes[3] = {buffer->MutableDataY(), buffer->MutableDataU(), buffer->MutableDataV()};
      const int strides[3] = {buffer->StrideY(), buffer->StrideU(), buffer->StrideV()};
      for (int p = 0; p < 3; ++p) {
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (int r = 0; r < ph; ++r, in += pw) std::copy(in, in + pw, planes[p] + r * strides[p]);
      }
      recorder.add("partner", webrtc::VideoFrame(buffer, 90000u, 0, webrtc::kVideoRotation_0), false);
    }
  }
  std::ifstream times(dir.file("times.txt"));
  std::vector<std::string> lines;
  // "partner " is 8 characters long, so a search from position 9 finds the space after the number,
  // whether it has one digit or two. The second part keeps the last two fields, which drops the
  // varying time: "partner 10 123 64 36" becomes "partner 10|64 36".
  for (std::string line; std::getline(times, line);) lines.push_back(line.substr(0, line.find(' ', 9)) + "|" +
                                                                      line.substr(line.rfind(' ', line.rfind(' ') - 1) + 1));
  EXPECT_EQ(lines, (std::vector<std::string>{"partner 7|320 240", "partner 8|640 360", "partner 9|1280 720",
                                             "partner 10|64 36"}));
}

// The recorders' own CPU time goes to TIMES.cpu: written with the first frame, then at most once a second
// (on the fake clock here), growing with the work done; no times file, no cost file.
TEST(FrameRecorderTest, OwnCpuTimeIsWrittenBesideTheTimesAboutOnceASecond) {
  TempDir dir;
  // The fake clock drives rtc::TimeMicros(), which decides when the cost is written. The cost
  // itself comes from the thread's CPU clock and goes on growing while the fake clock stands
  // still.
  rtc::ScopedFakeClock clock;
  EXPECT_EQ(-1, FrameRecorder::readCost(dir.file("times.txt")));
  FrameRecorder recorder(dir.file("r.y4m"), dir.file("times.txt"));
  recorder.add("partner", numberedFrame(0), true);
  const long long first = FrameRecorder::readCost(dir.file("times.txt"));
  // Zero is a valid first value, since add() writes the total before its own work is counted. It
  // can be higher if other recorders ran earlier in the process.
  ASSERT_GE(first, 0);
  for (int i = 1; i < 60; ++i) recorder.add("partner", numberedFrame(i), true);
  EXPECT_EQ(first, FrameRecorder::readCost(dir.file("times.txt"))) << "not before a second has passed";
  clock.AdvanceTimeMillis(1000);
  recorder.add("partner", numberedFrame(60), true);
  // The value written with frame 60 includes the work of frames 0 to 59.
  EXPECT_GT(FrameRecorder::readCost(dir.file("times.txt")), first);

  FrameRecorder videoOnly(dir.file("v.y4m"), "");
  videoOnly.add("partner", numberedFrame(0), true);
  EXPECT_EQ(-1, FrameRecorder::readCost(dir.file("v.y4m")));
}

}  // namespace
}  // namespace testing_support
