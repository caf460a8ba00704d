/*
 * Runs the y4m header reader and the file-backed camera over small files written into a temporary
 * directory, and checks the frames, waits and log lines that come out. A playback test writes a
 * file, calls Init on a capturer, connects a FrameLog, then calls Start and waits for frames or
 * for PlaybackFinished. The handler has to be connected before Start, or the first frames would be
 * missed. Frames arrive while the test's own thread waits, so the log is locked. Tests that
 * register cameras through SetFileCameras clear the list again, because it outlives the manager
 * made from it.
 */
#include "rora/webrtc/modules/video_capture/file_video_capturer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "rora/webrtc/modules/video_capture/device_manager_factory.h"
#include "rora/webrtc/modules/video_capture/y4m_reader.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace cricket {
namespace {

using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::waitUntil;
using testing_support::writeFile;
using testing_support::y4mFile;

// The frame handler appends here while the test polls size(), so both take the mutex. The two
// vectors grow together: entry i of each belongs to the same delivery. Tests read the vectors
// directly either under the lock or once playback has finished.
struct FrameLog {
  std::mutex mutex;
  std::vector<VideoFrame> frames;
  std::vector<int64_t> arrivalMs;
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
};

class FileCameraTest : public ::testing::Test {
 protected:
  // The device name carries the full path, and the id carries the "video-file_" prefix without
  // which Init refuses the device.
  Device device(const std::string& name) { return Device(dir_.file(name), "video-file_" + name); }
  // Returns the bare name so that the result can go straight into device(); a caller that needs
  // the path wraps it in dir_.file(). A failed write is an EXPECT, since ASSERT cannot be used in
  // a function that returns a value.
  std::string write(const std::string& name, const std::string& content) {
    EXPECT_TRUE(writeFile(dir_.file(name), content));
    return name;
  }
  // The handler keeps a reference to log, so log has to stay alive for as long as the capturer can
  // still deliver frames.
  void collect(VideoCapturer& capturer, FrameLog& log) {
    capturer.ConnectFrameHandler([&log](VideoCapturer*, const VideoFrame& f) {
      std::lock_guard<std::mutex> lock(log.mutex);
      log.frames.push_back(f);
      // The steady clock keeps the gaps between arrivals free of wall clock adjustments.
      log.arrivalMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    });
  }
  // Starts the camera and waits until it has played the file to its end.
  void playToEnd(FileVideoCapturer& capturer) {
    // A default VideoFormat is accepted, and the picture size then comes from the file. A failed
    // ASSERT leaves just this helper, and the calling test goes on. A looping camera never reports
    // PlaybackFinished, so this helper suits cameras that play once.
    ASSERT_EQ(capturer.Start(VideoFormat()), CS_RUNNING);
    ASSERT_TRUE(waitUntil([&] { return capturer.PlaybackFinished(); }));
  }
  TempDir dir_;
};

// fps is compared just for headers that are accepted, and a null message means that the log is not
// checked for that row.
struct HeaderCase {
  const char* params;
  bool ok;
  int fps;
  const char* message;  // expected log text (error or info)
};

TEST_F(FileCameraTest, HeaderTable) {
  // Rates become whole numbers: 30000/1001 is 29.97 and counts as 30, 1001/1000 counts as 1, and
  // 1/1000 becomes 0, which is refused like a missing rate. A size of 8194 is even, so that row
  // fails on the 8192 limit and not on the even-size rule.
  const HeaderCase cases[] = {
      {"W640 H480 F30000:1001 C420mpeg2", true, 30, "Video has resolution: 640x480 fps=30"},
      {"W640 H480 F25:1", true, 25, "Video has resolution: 640x480 fps=25"},
      {"W640 H480 F25:1 C420 Ip A1:1 XYSCSS=420", true, 25, nullptr},
      {"W640 H480 F0:1", false, 0, "Could not find fps in file header"},
      {"W640 H480 F30", false, 0, "Could not find fps in file header"},
      {"W640 H480 F30:1:1", false, 0, "Could not find fps in file header"},
      {"W640 H480 F1:1000", false, 0, "Could not find fps in file header"},  // rounds to 0
      {"W640 H480 F1001:1000", true, 1, nullptr},
      {"W640 H480 F25:1 C420jpeg", false, 0,
       "Does not support any other color space than I420 or 420mpeg2, but was: 420jpeg"},
      {"W641 H480 F25:1", false, 0, "Only supports even width/height so that chroma size is a whole number."},
      {"H480 F25:1", false, 0, "Could not find width and height in file header"},
      {"W99999999999999999999 H480 F25:1", false, 0, "Video size in file header is not a number up to 8192"},
      {"W8194 H8194 F25:1", false, 0, "Video size in file header is not a number up to 8192"},
      {"W-2 H480 F25:1", false, 0, "Video size in file header is not a number up to 8192"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    LogCapture logs;
    const std::string content = std::string("YUV4MPEG2 ") + c.params + "\n";
    // fmemopen takes a non-const buffer, but mode "rb" does not write to it. The stream reads
    // content in place, so content has to outlive f.
    std::FILE* f = fmemopen(const_cast<char*>(content.data()), content.size(), "rb");
    ASSERT_NE(f, nullptr);
    Y4mHeader header;
    EXPECT_EQ(ReadY4mHeader(f, &header), c.ok);
    std::fclose(f);
    if (c.ok) {
      EXPECT_EQ(header.fps, c.fps);
    }
    if (c.message) {
      EXPECT_TRUE(logs.any(c.message)) << logs.all();
    }
  }
}

TEST_F(FileCameraTest, OddWidthLogsResolutionBeforeTheEvenSizeError) {
  LogCapture logs;
  const std::string content = "YUV4MPEG2 W641 H480 F25:1\n";
  std::FILE* f = fmemopen(const_cast<char*>(content.data()), content.size(), "rb");
  Y4mHeader header;
  EXPECT_FALSE(ReadY4mHeader(f, &header));
  std::fclose(f);
  auto lines = logs.messages();
  // lines.size() stands for "not found", as no valid index reaches it.
  size_t res = lines.size(), even = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Video has resolution: 641x480") != std::string::npos) res = i;
    if (lines[i].find("Only supports even") != std::string::npos) even = i;
  }
  // The size has to be logged first, so that the log shows which picture size was turned down.
  ASSERT_LT(res, lines.size());
  EXPECT_LT(res, even);
}

// The second case has a complete header but no newline, so the line never ends. The third does end
// in a newline, which leaves its length of more than 2000 characters as the reason for the
// failure.
TEST_F(FileCameraTest, BadStartsAndLinesAreReported) {
  struct Case {
    std::string content;
    const char* message;
  } cases[] = {
      {"RIFF....", "Video file does not start with YUV4MPEG2 header"},
      {"YUV4MPEG2 W640 H480 F25:1", "Could not read header line"},
      {"YUV4MPEG2 W640 " + std::string(2000, 'X') + "\n", "Video file header line is longer than 1024 characters"},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    std::FILE* f = fmemopen(const_cast<char*>(c.content.data()), c.content.size(), "rb");
    Y4mHeader header;
    EXPECT_FALSE(ReadY4mHeader(f, &header));
    std::fclose(f);
    EXPECT_TRUE(logs.any(c.message)) << logs.all();
  }
}

TEST_F(FileCameraTest, InitRequiresFilePrefixAndReadableHeader) {
  write("ok.y4m", y4mFile("W32 H16 F25:1", 32, 16, 2));
  write("bad.y4m", "YUV4MPEG2 W32 H16\n");
  FileVideoCapturer capturer;
  // The file itself is good here, so the id without the prefix is what makes Init fail. The same
  // object is initialised successfully further down, which shows that a refused Init does not
  // spoil it.
  EXPECT_FALSE(capturer.Init(Device(dir_.file("ok.y4m"), "camera-1")));
  {
    LogCapture logs;
    FileVideoCapturer missing;
    EXPECT_FALSE(missing.Init(device("absent.y4m")));
    // Error 2 is ENOENT: the file does not exist.
    EXPECT_TRUE(logs.any("Unable to open the file " + dir_.file("absent.y4m") + " err=2"));
  }
  {
    LogCapture logs;
    FileVideoCapturer bad;
    // This header ends without an F field, so the file opens but no frame rate can be found.
    EXPECT_FALSE(bad.Init(device("bad.y4m")));
    EXPECT_TRUE(logs.has("Failed to read the first frame header")) << logs.all();
  }
  ASSERT_TRUE(capturer.Init(device("ok.y4m")));
  EXPECT_EQ(capturer.GetId(), "video-file_ok.y4m");
  ASSERT_EQ(capturer.GetSupportedFormats()->size(), 1u);
  // Width and height come from the file header. The interval is 100000 although the header says
  // F25:1, and the tests that pass a full format to Start use the same value.
  EXPECT_EQ(capturer.GetSupportedFormats()->front(), VideoFormat(32, 16, 100000, FOURCC_I420));
}

TEST_F(FileCameraTest, ReadFrameStepsAtTheHeaderRate) {
  // The expected wait is the frame period in whole milliseconds: 1001/30000 s is 33.4 ms and gives
  // 33, 1/25 s gives 40.
  for (auto rate : {std::make_pair("F30000:1001", 33), std::make_pair("F25:1", 40)}) {
    const std::string name = write("rate.y4m", y4mFile(std::string("W16 H16 ") + rate.first, 16, 16, 3));
    FileVideoCapturer capturer;
    ASSERT_TRUE(capturer.Init(device(name)));
    // Play by hand: the read thread is not started when nothing is due.
    ASSERT_EQ(capturer.Start(VideoFormat()), CS_RUNNING);
    capturer.Stop();
    playToEnd(capturer);
    // The position is back at 0: a manual run shows the waits.
    int wait = -1;
    // With true the call begins a pass, so its frame is due at once and the wait is 0; the calls
    // with false report one frame period each.
    EXPECT_TRUE(capturer.ReadFrame(true, &wait));
    EXPECT_EQ(wait, 0);
    EXPECT_TRUE(capturer.ReadFrame(false, &wait));
    EXPECT_EQ(wait, rate.second);
    EXPECT_TRUE(capturer.ReadFrame(false, &wait));
    EXPECT_EQ(wait, rate.second);
    // The file holds three frames, so the fourth read finds none. The read after it, again with
    // true, succeeds because the position has returned to the first frame.
    EXPECT_FALSE(capturer.ReadFrame(false, &wait));
    EXPECT_TRUE(capturer.ReadFrame(true, &wait));
  }
}

TEST_F(FileCameraTest, PlaysEveryFrameOnceWithItsIndexAndPixels) {
  const std::string name = write("play.y4m", y4mFile("W32 H16 F50:1 C420", 32, 16, 5));
  FileVideoCapturer capturer;
  ASSERT_TRUE(capturer.Init(device(name)));
  FrameLog log;
  collect(capturer, log);
  LogCapture logs;
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(capturer.Start(VideoFormat(32, 16, 100000, FOURCC_I420)), CS_RUNNING);
  ASSERT_TRUE(waitUntil([&] { return capturer.PlaybackFinished(); }));
  // Five frames at 50 per second have four gaps of 20 ms, so at least 80 ms must pass; 2 ms are
  // allowed for rounding. There is no upper bound, since a busy machine may add any delay.
  const auto elapsed = testing_support::msSince(begin);
  ASSERT_EQ(log.size(), 5u);
  // Four waits of 20 ms between five frames.
  EXPECT_GE(elapsed, 4 * 20 - 2);
  for (int i = 0; i < 5; ++i) {
    const VideoFrame& f = log.frames[i];
    EXPECT_EQ(f.frame_index, i);
    ASSERT_EQ(f.width(), 32);
    ASSERT_EQ(f.height(), 16);
    EXPECT_EQ(f.buffer->DataY()[0], testing_support::y4mLuma(i, 0, 0));
    // This samples the pixel in column 7 of row 5. Rows are StrideY() bytes apart, which can be
    // more than the width, so the offset uses the stride.
    EXPECT_EQ(f.buffer->DataY()[5 * f.buffer->StrideY() + 7], testing_support::y4mLuma(i, 7, 5));
    // The chroma planes are flat and change by one per frame, U upwards from 64 and V downwards
    // from 192, so a repeated or swapped frame shows up.
    EXPECT_EQ(f.buffer->DataU()[0], 64 + i);
    EXPECT_EQ(f.buffer->DataV()[3], 192 - i);
    if (i > 0) {
      EXPECT_GE(log.arrivalMs[i] - log.arrivalMs[i - 1], 18);
    }
  }
  EXPECT_TRUE(logs.any("Total 5 frames !!!"));
  EXPECT_TRUE(logs.any("File video capturer 'video-file_play.y4m' started"));
  // Checked before Stop, so this line has to come from reaching the end of the file.
  EXPECT_TRUE(logs.any("Done capture video file!"));
  capturer.Stop();
  EXPECT_TRUE(logs.any("File video capturer 'video-file_play.y4m' stopped"));
}

// Faults in the frames do not fail Init, which reads the header; they end playback early. The
// extra text with 78 letters still plays both frames, while one letter more plays none. Taking the
// last byte off a three-frame file leaves two whole frames, and a file with a header alone
// finishes with no frame at all.
TEST_F(FileCameraTest, FrameLinesAndCutFiles) {
  struct Case {
    std::string content;
    int frames;
    const char* message;
  } cases[] = {
      {y4mFile("W16 H16 F100:1", 16, 16, 3, " Ip XFOO=1"), 3, nullptr},
      {y4mFile("W16 H16 F100:1", 16, 16, 2, " " + std::string(78, 'a')), 2, nullptr},
      {y4mFile("W16 H16 F100:1", 16, 16, 2, " " + std::string(79, 'a')), 0, "Bad frame header"},
      {y4mFile("W16 H16 F100:1", 16, 16, 3).substr(0, y4mFile("W16 H16 F100:1", 16, 16, 3).size() - 1), 2, nullptr},
      {y4mFile("W16 H16 F100:1", 16, 16, 2) + "FRAMX\n", 2, "Bad magic frame header: FRAMX"},
      {y4mFile("W16 H16 F100:1", 16, 16, 0), 0, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // The trace above shows the same number as the file name, because n is raised here, after it
    // was traced.
    const std::string name = write("case" + std::to_string(n++) + ".y4m", c.content);
    FileVideoCapturer capturer;
    ASSERT_TRUE(capturer.Init(device(name)));
    FrameLog log;
    collect(capturer, log);
    LogCapture logs;
    playToEnd(capturer);
    EXPECT_EQ(static_cast<int>(log.size()), c.frames);
    if (c.message) {
      EXPECT_TRUE(logs.any(c.message)) << logs.all();
    }
  }
}

// Each Start reads the file anew: two frames from the first version plus four from the second make
// six. The handler stays connected across Stop, so one log receives both runs.
TEST_F(FileCameraTest, StartAfterStopReloadsTheFile) {
  const std::string name = write("reload.y4m", y4mFile("W16 H16 F100:1", 16, 16, 2));
  FileVideoCapturer capturer;
  ASSERT_TRUE(capturer.Init(device(name)));
  FrameLog log;
  collect(capturer, log);
  playToEnd(capturer);
  capturer.Stop();
  write("reload.y4m", y4mFile("W16 H16 F100:1", 16, 16, 4));
  playToEnd(capturer);
  EXPECT_EQ(log.size(), 6u);
  // The file vanished: start fails.
  capturer.Stop();
  std::remove(dir_.file("reload.y4m").c_str());
  LogCapture logs;
  EXPECT_EQ(capturer.Start(VideoFormat()), CS_FAILED);
  EXPECT_TRUE(logs.any("Unable to open the file"));
}

// The file is held from the start: a looping file cut short, cut inside a frame or rewritten
// with other pictures while it plays goes on playing every frame it had, exactly, in order.
TEST_F(FileCameraTest, AFileChangedWhileLoopingPlaysTheFramesItHadAtStart) {
  const std::string header = "W64 H64 F100:1";
  const std::string original = y4mFile(header, 64, 64, 4);
  // An I420 picture takes 1.5 bytes per pixel: 64 * 64 * 3 / 2 = 6144.
  const size_t frameBytes = 64 * 64 * 3 / 2;
  std::string other = "YUV4MPEG2 " + header + "\n";
  // Pictures 5 to 8 replace pictures 0 to 3, so a frame read from the new content cannot match an
  // expected one.
  for (int i = 0; i < 4; ++i) other += "FRAME\n" + testing_support::y4mFrameData(64, 64, 5 + i);
  const std::string two = y4mFile(header, 64, 64, 2);
  struct Case {
    const char* what;
    std::string rewrite;
  } cases[] = {
      {"cut to its header", y4mFile(header, 64, 64, 0)},
      {"cut inside its second frame", two.substr(0, two.size() - frameBytes / 2)},
      {"rewritten with other frames", other},
  };
  std::string frames[4];
  for (int i = 0; i < 4; ++i) frames[i] = testing_support::y4mFrameData(64, 64, i);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file(write("changed" + std::to_string(n++) + ".y4m", original));
    // The manager keeps the list that was set when it was created, so the registration can be
    // cleared straight away, before the devices are listed. Clearing it keeps this path out of
    // managers that are created later.
    SetFileCameras({{path, true}});
    auto manager = CreateDeviceManager();
    SetFileCameras({});
    std::vector<Device> devices;
    ASSERT_TRUE(manager->GetVideoCaptureDevices(&devices));
    ASSERT_EQ(devices.size(), 1u);
    auto camera = manager->CreateVideoCapturer(devices[0], false);
    ASSERT_NE(camera, nullptr);
    FrameLog log;
    collect(*camera, log);
    LogCapture logs;
    ASSERT_EQ(camera->Start(VideoFormat(64, 64, 100000, FOURCC_I420)), CS_RUNNING);
    // Two delivered frames show that playback is under way before the file is changed.
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 2; }));
    ASSERT_TRUE(writeFile(path, c.rewrite));
    // The loop is four frames long, so eight more frames than this count cover each frame twice
    // after the change.
    const size_t changed = log.size();
    // Two whole loops after the change.
    ASSERT_TRUE(waitUntil([&] { return log.size() >= changed + 8; }));
    camera->Stop();
    std::lock_guard<std::mutex> lock(log.mutex);
    for (size_t i = 0; i < log.frames.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& b = *log.frames[i].buffer;
      // The index starts again at 0 with each loop, so the seventh delivery, i = 6, carries index
      // 2.
      EXPECT_EQ(log.frames[i].frame_index, static_cast<int>(i % 4));
      ASSERT_EQ(b.width(), 64);
      std::string bytes;
      // Rebuilds the packed layout of the file, Y then U then V, row by row so that stride padding
      // is left out: 4096 + 1024 + 1024 = 6144 bytes.
      for (int y = 0; y < 64; ++y) bytes.append(reinterpret_cast<const char*>(b.DataY() + y * b.StrideY()), 64);
      for (int y = 0; y < 32; ++y) bytes.append(reinterpret_cast<const char*>(b.DataU() + y * b.StrideU()), 32);
      for (int y = 0; y < 32; ++y) bytes.append(reinterpret_cast<const char*>(b.DataV() + y * b.StrideV()), 32);
      // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of raw bytes.
      EXPECT_TRUE(bytes == frames[i % 4]);
    }
    EXPECT_FALSE(logs.any("Could not read frame")) << logs.all();
    EXPECT_TRUE(logs.any("Total 4 frames !!!")) << logs.all();
  }
}

TEST_F(FileCameraTest, StopDuringPlaybackEndsTheReadThread) {
  // At one frame per second the hundred frames would last about 99 seconds, so Stop surely comes
  // in the middle of a wait.
  const std::string name = write("long.y4m", y4mFile("W16 H16 F1:1", 16, 16, 100));
  FileVideoCapturer capturer;
  ASSERT_TRUE(capturer.Init(device(name)));
  FrameLog log;
  collect(capturer, log);
  ASSERT_EQ(capturer.Start(VideoFormat()), CS_RUNNING);
  ASSERT_TRUE(waitUntil([&] { return log.size() >= 1; }));
  capturer.Stop();  // must not wait for the one-second step
  EXPECT_LT(log.size(), 100u);
}

// An independent producer: ffmpeg writes the y4m file and the raw I420 frames it holds.
TEST_F(FileCameraTest, ReadsFfmpegOutputExactly) {
  const std::string y4m = dir_.file("ff.y4m"), raw = dir_.file("ff.yuv");
  // Both commands render the same test source, so the raw file gives the expected bytes for the
  // y4m file. Left chroma siting makes ffmpeg tag the file as 420mpeg2; the reader refuses
  // 420jpeg.
  const std::string base = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -pix_fmt yuv420p -chroma_sample_location left ";
  ASSERT_EQ(std::system((base + "'" + y4m + "'").c_str()), 0) << "ffmpeg is required";
  ASSERT_EQ(std::system((base + "-f rawvideo '" + raw + "'").c_str()), 0);
  const std::string frames = testing_support::readFile(raw);
  // One frame is 64 * 48 * 3 / 2 = 4608 bytes, three are 13824. Checking this first keeps the
  // pointers below inside the buffer.
  ASSERT_EQ(frames.size(), 3u * 64 * 48 * 3 / 2);
  FileVideoCapturer capturer;
  ASSERT_TRUE(capturer.Init(Device(y4m, "video-file_ff")));
  FrameLog log;
  collect(capturer, log);
  playToEnd(capturer);
  ASSERT_EQ(log.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto& b = *log.frames[i].buffer;
    // Frame i starts at i * 4608. Within it Y takes 3072 bytes and U 768, so U begins at 3072 and
    // V at 3840.
    const uint8_t* src = reinterpret_cast<const uint8_t*>(frames.data()) + i * 64 * 48 * 3 / 2;
    for (int y = 0; y < 48; ++y) ASSERT_EQ(0, memcmp(b.DataY() + y * b.StrideY(), src + y * 64, 64));
    for (int y = 0; y < 24; ++y) {
      ASSERT_EQ(0, memcmp(b.DataU() + y * b.StrideU(), src + 64 * 48 + y * 32, 32));
      ASSERT_EQ(0, memcmp(b.DataV() + y * b.StrideV(), src + 64 * 48 + 32 * 24 + y * 32, 32));
    }
  }
}

TEST_F(FileCameraTest, DeviceManagerCreatesFileCamerasByPrefix) {
  const std::string name = write("dm.y4m", y4mFile("W16 H16 F25:1", 16, 16, 1));
  auto manager = CreateDeviceManager();
  ASSERT_TRUE(manager->Init());
  LogCapture logs;
  // The prefix in the id selects a file camera, and the device name supplies the path to open.
  auto capturer = manager->CreateVideoCapturer(device(name), false);
  ASSERT_NE(capturer, nullptr);
  EXPECT_TRUE(logs.any("Created file video capturer " + dir_.file(name)));
  EXPECT_EQ(capturer->GetId(), "video-file_" + name);
  // A bad file is an ordinary id, which no camera has.
  EXPECT_EQ(manager->CreateVideoCapturer(device("none.y4m"), false), nullptr);
  EXPECT_EQ(manager->CreateVideoCapturer(Device("x", "not-a-camera"), true), nullptr);
}

// Ids are numbered by position in the registered list, and the name is the path. The flag beside
// each path says whether the camera loops.
TEST_F(FileCameraTest, RegisteredFileCamerasReplaceTheMachineCameras) {
  const std::string a = dir_.file(write("a.y4m", y4mFile("W16 H16 F50:1", 16, 16, 2)));
  const std::string b = dir_.file(write("b.y4m", y4mFile("W32 H16 F50:1", 32, 16, 1)));
  SetFileCameras({{a, true}, {b, false}});
  auto manager = CreateDeviceManager();
  std::vector<Device> devices;
  ASSERT_TRUE(manager->GetVideoCaptureDevices(&devices));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, a);
  EXPECT_EQ(devices[0].id, "video-file_0");
  EXPECT_EQ(devices[1].name, b);
  EXPECT_EQ(devices[1].id, "video-file_1");
  // The looping camera keeps delivering past its two frames; the other stops after one.
  LogCapture created;
  auto looping = manager->CreateVideoCapturer(devices[0], false);
  auto once = manager->CreateVideoCapturer(devices[1], false);
  ASSERT_NE(looping, nullptr);
  ASSERT_NE(once, nullptr);
  EXPECT_TRUE(created.has("Created file video capturer " + a)) << created.all();
  EXPECT_TRUE(created.has("Created file video capturer " + b)) << created.all();
  FrameLog loopLog, onceLog;
  collect(*looping, loopLog);
  collect(*once, onceLog);
  ASSERT_EQ(looping->Start(VideoFormat(16, 16, 100000, FOURCC_I420)), CS_RUNNING);
  ASSERT_EQ(once->Start(VideoFormat(32, 16, 100000, FOURCC_I420)), CS_RUNNING);
  // Five frames from a two-frame file can only come from looping.
  ASSERT_TRUE(waitUntil([&] { return loopLog.size() >= 5; }));
  ASSERT_TRUE(waitUntil([&] { return static_cast<FileVideoCapturer*>(once.get())->PlaybackFinished(); }));
  EXPECT_FALSE(static_cast<FileVideoCapturer*>(looping.get())->PlaybackFinished());
  looping->Stop();
  once->Stop();
  EXPECT_EQ(onceLog.size(), 1u);
  {
    std::lock_guard<std::mutex> lock(loopLog.mutex);
    // Frame 2 is the first one of the second loop and still has the size of the first pass.
    EXPECT_EQ(loopLog.frames[2].width(), 16);
  }
  SetFileCameras({});
  auto machine = CreateDeviceManager();
  ASSERT_TRUE(machine->GetVideoCaptureDevices(&devices));
  // rfind with position 0 matches at the very start or not at all, so this tests for the prefix. A
  // machine without cameras passes with an empty list.
  for (const auto& d : devices) EXPECT_NE(d.id.rfind("video-file_", 0), 0u);
}

}  // namespace
}  // namespace cricket
