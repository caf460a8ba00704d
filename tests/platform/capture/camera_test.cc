/*
 * Tests the camera side: turning raw frames into I420, reporting frames that cannot be converted,
 * rate arithmetic and the listing of V4L2 devices. For the conversions, one small BGRA picture is
 * turned into a reference by libyuv; the uncompressed inputs are repacked from that reference and
 * must come back exactly, while JPEG, made from the BGRA picture, only has to come close. Capturer
 * behaviour is checked with a fake camera whose frames the test pushes itself. The test on a real
 * device skips itself where there is none.
 */
#include <gtest/gtest.h>
#include <libyuv.h>
#include <turbojpeg.h>

#include <glob.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/capture/device_manager.h"
#include "platform/capture/fake_camera.h"
#include "platform/capture/frame_conversion.h"
#include "tests/support/wait_until.h"

namespace cricket {
namespace {

// A 32x16 BGRA picture: left half red, right half blue, a green stripe in rows 4..7.
std::vector<uint8_t> TestPicture(int w = 32, int h = 16) {
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgra[(y * w + x) * 4];
      // The colour borders (rows 4 and 8, column 16) are even, so no 2x2 chroma block mixes two
      // colours and even subsampled JPEG stays near the reference.
      bool green = y >= 4 && y < 8;
      // The bytes lie in memory as blue, green, red, alpha.
      p[0] = green ? 0 : (x < w / 2 ? 0 : 255);
      p[1] = green ? 255 : 0;
      p[2] = green ? 0 : (x < w / 2 ? 255 : 0);
      p[3] = 255;
    }
  return bgra;
}

rtc::scoped_refptr<webrtc::I420Buffer> Reference(const std::vector<uint8_t>& bgra, int w, int h) {
  auto out = webrtc::I420Buffer::Create(w, h);
  // libyuv names ARGB after the little-endian word, so in memory it is the same B, G, R, A order
  // as the picture.
  libyuv::ARGBToI420(bgra.data(), w * 4, out->MutableDataY(), out->StrideY(), out->MutableDataU(), out->StrideU(),
                     out->MutableDataV(), out->StrideV(), w, h);
  return out;
}

// Returns the largest difference of any sample in the three planes. Sizes are taken from a, so b
// must be at least as large; each buffer is indexed with its own stride, as the two may differ.
int MaxDiff(const webrtc::VideoFrameBuffer& a, const webrtc::VideoFrameBuffer& b) {
  int worst = 0;
  for (int plane = 0; plane < 3; ++plane) {
    auto t = static_cast<webrtc::PlaneType>(plane);
    // Chroma planes have half the size, rounded up: a width of 33 gives 17.
    int pw = plane ? (a.width() + 1) / 2 : a.width(), ph = plane ? (a.height() + 1) / 2 : a.height();
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        worst = std::max(worst, std::abs(a.data(t)[y * a.stride(t) + x] - b.data(t)[y * b.stride(t) + x]));
  }
  return worst;
}

TEST(FrameConversion, PixelFormatsToI420) {
  const int w = 32, h = 16;
  auto bgra = TestPicture(w, h);
  auto ref = Reference(bgra, w, h);
  // YUY2 and NV12 made from the reference by libyuv, MJPEG by libjpeg-turbo.
  std::vector<uint8_t> yuy2(w * h * 2), nv12(w * h * 3 / 2), i420(w * h * 3 / 2);
  libyuv::I420ToYUY2(ref->DataY(), ref->StrideY(), ref->DataU(), ref->StrideU(), ref->DataV(), ref->StrideV(),
                     yuy2.data(), w * 2, w, h);
  libyuv::I420ToNV12(ref->DataY(), ref->StrideY(), ref->DataU(), ref->StrideU(), ref->DataV(), ref->StrideV(),
                     nv12.data(), w, nv12.data() + w * h, w, w, h);
  // The planes are packed without gaps: 512 bytes of Y, then U at 512 and V at 512 * 5 / 4 = 640.
  libyuv::I420Copy(ref->DataY(), ref->StrideY(), ref->DataU(), ref->StrideU(), ref->DataV(), ref->StrideV(),
                   i420.data(), w, i420.data() + w * h, w / 2, i420.data() + w * h * 5 / 4, w / 2, w, h);
  tjhandle enc = tjInitCompress();
  // Starting from null lets tjCompress2() allocate the buffer. The second round hands the same
  // pointer in again, so one tjFree() after the loop is enough.
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  for (int samp : {TJSAMP_420, TJSAMP_422}) {
    ASSERT_EQ(tjCompress2(enc, bgra.data(), w, w * 4, h, TJPF_BGRA, &jpeg, &jpeg_size, samp, 95, 0), 0);
    auto out = ConvertToI420(FOURCC_MJPG, jpeg, jpeg_size, w, h);
    ASSERT_TRUE(out) << samp;
    // JPEG is lossy even at quality 95, so a difference of up to 40 in a sample is accepted.
    EXPECT_LE(MaxDiff(*out, *ref), 40) << samp;
    // A truncated picture or a size that does not match gives nothing.
    EXPECT_FALSE(ConvertToI420(FOURCC_MJPG, jpeg, 10, w, h));
    EXPECT_FALSE(ConvertToI420(FOURCC_MJPG, jpeg, jpeg_size, w * 2, h));
  }
  tjFree(jpeg);
  tjDestroy(enc);
  struct Case {
    uint32_t fourcc;
    const std::vector<uint8_t>* data;
  } cases[] = {{FOURCC_I420, &i420}, {FOURCC_YUY2, &yuy2}, {FOURCC_NV12, &nv12}};
  for (const auto& c : cases) {
    auto out = ConvertToI420(c.fourcc, c.data->data(), c.data->size(), w, h);
    ASSERT_TRUE(out) << FourccToString(c.fourcc);
    EXPECT_EQ(MaxDiff(*out, *ref), 0) << FourccToString(c.fourcc);
    // One byte less than the picture needs must be refused, not read past the end.
    EXPECT_FALSE(ConvertToI420(c.fourcc, c.data->data(), c.data->size() - 1, w, h)) << FourccToString(c.fourcc);
  }
  EXPECT_FALSE(ConvertToI420(MakeFourCC('R', 'G', 'B', 'P'), i420.data(), i420.size(), w, h));
}

class IssueRecorder : public VideoCaptureIssueHandler {
 public:
  void onCaptureIssue(int type) override { types.push_back(type); }
  std::vector<int> types;
};

TEST(FrameConversion, UnconvertibleFramesGoToTheIssueHandler) {
  FakeVideoCapturer camera(std::make_shared<FakeCameraState>(), {"c", "c"}, {});
  IssueRecorder issues;
  camera.set_capture_issue_handler(&issues);
  int frames = 0;
  camera.ConnectFrameHandler([&](VideoCapturer*, const VideoFrame&) { ++frames; });
  // Begins with the JPEG start marker 0xff 0xd8, but no picture follows, so decoding fails.
  const uint8_t junk[64] = {0xff, 0xd8, 1, 2, 3};
  CapturedFrame raw;
  raw.width = 32;
  raw.height = 16;
  raw.fourcc = FOURCC_MJPG;
  raw.data = junk;
  raw.data_size = sizeof(junk);
  camera.PushRaw(raw);
  // The failed frame raises one issue and never reaches the frame handler.
  EXPECT_EQ(issues.types, std::vector<int>{kVideoMJPEG});
  EXPECT_EQ(frames, 0);
  camera.MuteToBlackThenPause(true);
  // Dropped while the pause is set; the same push after it is lifted is the first to be counted.
  camera.PushFrame(8, 8);
  EXPECT_EQ(frames, 0);
  camera.MuteToBlackThenPause(false);
  camera.PushFrame(8, 8);
  EXPECT_EQ(frames, 1);
}

TEST(VideoFormatTest, RatesAndIntervals) {
  // Intervals are in nanoseconds and cut to whole numbers: 1000000000 / 30 is 33333333. A rate or
  // interval of 0 has a fixed answer instead of a division by zero.
  EXPECT_EQ(VideoFormat::FpsToInterval(30), 33333333);
  EXPECT_EQ(VideoFormat::FpsToInterval(0), 100000);
  EXPECT_EQ(VideoFormat::IntervalToFps(0), 0);
  EXPECT_EQ(VideoFormat::IntervalToFps(33333333), 30);
  EXPECT_EQ(FourccToString(FOURCC_MJPG), "MJPG");
}

TEST(V4l2DeviceManagerTest, MissingDeviceFolderIsNoCamera) {
  V4l2DeviceManager manager("/nonexistent-dev-folder");
  ASSERT_TRUE(manager.Init());
  // Filled beforehand to show that the listing empties the list, and that no folder counts as
  // success with no devices.
  std::vector<Device> devices{{"x", "y"}};
  EXPECT_TRUE(manager.GetVideoCaptureDevices(&devices));
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(manager.CreateVideoCapturer(Device("cam", "/nonexistent-dev-folder/video0"), true), nullptr);
  EXPECT_EQ(manager.CreateVideoCapturer(Device("cam", "video-file_x"), true), nullptr);
}

TEST(V4l2DeviceManagerTest, RealCameraDeliversFrames) {
  glob_t g{};
  const bool any = glob("/dev/video*", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
  globfree(&g);
  if (!any) GTEST_SKIP() << "no /dev/video* on this machine: the real V4L2 camera is not tested";
  V4l2DeviceManager manager;
  ASSERT_TRUE(manager.Init());
  std::vector<Device> devices;
  ASSERT_TRUE(manager.GetVideoCaptureDevices(&devices));
  if (devices.empty()) GTEST_SKIP() << "/dev/video* exists but none is a streaming capture device";
  auto camera = manager.CreateVideoCapturer(devices[0], false);
  ASSERT_NE(camera, nullptr);
  ASSERT_FALSE(camera->GetSupportedFormats()->empty());
  std::atomic<int> frames{0};
  camera->ConnectFrameHandler([&](VideoCapturer*, const VideoFrame& f) {
    if (f.width() > 0) ++frames;
  });
  VideoFormat best;
  // Asks for 640x480 at 30 frames a second in any pixel format and starts with whatever the camera
  // offers closest to it.
  ASSERT_TRUE(camera->GetBestCaptureFormat(VideoFormat(640, 480, VideoFormat::FpsToInterval(30), FOURCC_ANY), {},
                                           &best));
  ASSERT_EQ(camera->Start(best), CS_RUNNING);
  EXPECT_TRUE(testing_support::waitUntil([&] { return frames.load() > 0; }, 10000));
  // The handler refers to frames, which is destroyed before camera at the end of the test, so
  // delivery has to end here.
  camera->Stop();
}

}  // namespace
}  // namespace cricket
