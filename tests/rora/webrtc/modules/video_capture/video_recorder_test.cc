/*
 * Checks where a recording is placed, that nothing is written when the file cannot be opened, and
 * what a finished file holds. A recorder goes through init, start, recordFrame and stop in that
 * order. The result is read back with the y4m reader that serves the file cameras and compared
 * picture by picture.
 */
#include "rora/webrtc/modules/video_capture/video_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "rora/webrtc/modules/video_capture/y4m_reader.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/video/video_test_support.h"

namespace rora {
namespace {

TEST(VideoRecorderTest, RecordingSitsBesideTheCameraFile) {
  struct Case {
    const char* camera;
    const char* recording;
  };
  // The extension counts only after the last slash: "/media.d/pattern" keeps its folder name and
  // gets the suffix at its end.
  for (const Case& c : {Case{"/media/pattern.y4m", "/media/pattern-recorded.y4m"},
                        Case{"/media/pattern", "/media/pattern-recorded.y4m"},
                        Case{"/media.d/pattern", "/media.d/pattern-recorded.y4m"},
                        Case{"pattern.y4m", "pattern-recorded.y4m"}}) {
    EXPECT_EQ(VideoRecorder::pathForCamera(c.camera), c.recording) << c.camera;
  }
}

TEST(VideoRecorderTest, NothingIsRecordedWithoutAWritableFile) {
  testing_support::TempDir dir;
  VideoRecorder missing(dir.file("no/such/folder/x.y4m"));
  EXPECT_FALSE(missing.init());
  EXPECT_FALSE(missing.start());
  // After a failed init the other calls must do nothing, and the missing folder must not be
  // created.
  missing.recordFrame(webrtc::test::MakePatternFrame(64, 48, 0));
  missing.stop();
  EXPECT_EQ(std::fopen(dir.file("no/such/folder/x.y4m").c_str(), "rb"), nullptr);
  EXPECT_FALSE(VideoRecorder("").init());
}

// Frames in order at the first frame's size: the first byte for byte, a larger one scaled down.
TEST(VideoRecorderTest, WritesEveryFrameAtTheFirstSize) {
  testing_support::TempDir dir;
  const std::string path = dir.file("rec.y4m");
  {
    // Five frames are offered and three end up in the file, with patterns 0, 1 and 2; pattern 9
    // comes before start and the empty frame has no picture.
    VideoRecorder recorder(path);
    recorder.recordFrame(webrtc::test::MakePatternFrame(64, 48, 9));  // before start: ignored
    ASSERT_TRUE(recorder.init());
    ASSERT_TRUE(recorder.start());
    recorder.recordFrame(webrtc::test::MakePatternFrame(64, 48, 0));
    recorder.recordFrame(webrtc::VideoFrame());  // empty: ignored
    recorder.recordFrame(webrtc::test::MakePatternFrame(128, 96, 1));
    recorder.recordFrame(webrtc::test::MakePatternFrame(64, 48, 2));
    recorder.stop();
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  cricket::Y4mHeader header;
  ASSERT_TRUE(cricket::ReadY4mHeader(f, &header));
  EXPECT_EQ(header.width, 64);
  EXPECT_EQ(header.height, 48);
  std::vector<int64_t> offsets;
  cricket::IndexY4mFrames(f, header, &offsets);
  ASSERT_EQ(offsets.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> data(static_cast<size_t>(header.frame_size));
    ASSERT_TRUE(cricket::ReadY4mFrameData(f, offsets[i], header, data.data()));
    rtc::scoped_refptr<webrtc::I420Buffer> b = webrtc::I420Buffer::Create(64, 48);
    const uint8_t* in = data.data();
    // The file data has no row padding while the buffer may have some, so rows are copied singly.
    // The pointer runs on through all three planes, so the order Y, U, V must stay.
    for (int y = 0; y < 48; ++y, in += 64) std::copy(in, in + 64, b->MutableDataY() + y * b->StrideY());
    for (int y = 0; y < 24; ++y, in += 32) std::copy(in, in + 32, b->MutableDataU() + y * b->StrideU());
    for (int y = 0; y < 24; ++y, in += 32) std::copy(in, in + 32, b->MutableDataV() + y * b->StrideV());
    const webrtc::VideoFrame read(b, 0, 0, webrtc::kVideoRotation_0);
    webrtc::VideoFrame expected = webrtc::test::MakePatternFrame(64, 48, i);
    if (i == 1) {  // the larger frame, scaled as the recorder scales
      // The expected picture starts as the 64x48 pattern and is overwritten with the box-scaled
      // 128x96 one.
      webrtc::Scaler scaler;
      ASSERT_EQ(0, scaler.Set(128, 96, 64, 48, webrtc::VideoType::kI420, webrtc::VideoType::kI420, webrtc::kScaleBox));
      ASSERT_EQ(0, scaler.Scale(webrtc::test::MakePatternFrame(128, 96, 1), &expected));
    }
    EXPECT_GE(webrtc::test::FramePsnr(expected, read), 99.0) << "frame " << i;
  }
  std::fclose(f);
}

}  // namespace
}  // namespace rora
