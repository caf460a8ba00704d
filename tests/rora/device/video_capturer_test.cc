/*
 * Tests the camera capturer from format choice to encoding, including silent cameras, plugging,
 * switching and file cameras. Most tests use a fake device manager over a shared state that
 * scripts the cameras and records what was opened and started; the file tests use the engine's own
 * manager. A frame passes through onCapturedFrame on the delivering thread, and if accepted, the
 * newest one goes to onFrameToEncode on the encoder thread. A capturer is initialized before it is
 * started, and its callback is cleared before the callback object goes away.
 */
#include "rora/device/video_capturer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/fake_camera.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/video_capture/device_manager_factory.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using cricket::FakeCamera;
using cricket::FakeCameraState;
using cricket::FakeDeviceManager;
using cricket::VideoFormat;
using testing_support::LogCapture;
using testing_support::waitUntil;

// VideoFormat holds the time between frames rather than a rate, so equality checks compare
// intervals; building expected values through this helper gives both sides the same rounding.
VideoFormat fmt(int w, int h, int fps, uint32_t fourcc = cricket::FOURCC_YUY2) {
  return VideoFormat(w, h, VideoFormat::FpsToInterval(fps), fourcc);
}

// Records calls that come from the capture thread and the encoder thread, hence the mutex around
// its lists and counters.
class RecordingCallback : public VideoCapturer::VideoCapturerCallback {
 public:
  bool onCapturedFrame(webrtc::VideoFrame&, bool flag) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++captured;
    flags.push_back(flag);
    // The result decides whether the frame goes on to the encoder; refused frames are still
    // counted above.
    return accept;
  }
  void onFrameToEncode(webrtc::VideoFrame& frame) override {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(mutex);
      encoded.push_back(frame);
      // Swapping empties the member, so the action runs once, for the first encoded frame. It is
      // called after the lock is released because it may push frames, which enter onCapturedFrame
      // on this same thread; std::mutex cannot be locked twice by one thread.
      action.swap(whileEncoding);
    }
    // Runs on the encoder thread while it encodes (the callback lock is re-entrant).
    if (action) action();
  }
  void onVideoDeviceAdded(VideoDevicePtr d) override { record("added:" + d->id); }
  void onVideoDeviceRemoved(VideoDevicePtr d) override { record("removed:" + d->id); }
  void onVideoDeviceSelected(VideoDevicePtr d, int code) override {
    // A successful selection reads like "selected:cam-b:0", the last part being the code.
    record("selected:" + d->id + ":" + std::to_string(code));
  }
  void record(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  }
  size_t encodedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return encoded.size();
  }

  std::mutex mutex;
  std::function<void()> whileEncoding;
  bool accept = true;
  int captured = 0;
  std::vector<bool> flags;
  std::vector<webrtc::VideoFrame> encoded;
  std::vector<std::string> events;
};

class VideoCapturerTest : public ::testing::Test {
 protected:
  // Each camera has one format that the capturer does not keep: 1920x1080 on Cam A for its size
  // and 320x240 at 10 fps on Cam B for its rate. Tests rely on the order too, since the first
  // camera is the default.
  VideoCapturerTest() : state_(std::make_shared<FakeCameraState>()) {
    state_->cameras.push_back({{"Cam A", "cam-a"}, {fmt(640, 480, 30), fmt(1280, 720, 30), fmt(1920, 1080, 30)}});
    state_->cameras.push_back({{"Cam B", "cam-b"}, {fmt(320, 240, 10), fmt(640, 480, 30, cricket::FOURCC_MJPG)}});
    // Each call makes a new manager over the same state, so cameras changed by a test are seen by
    // managers made before and after the change.
    capturer_ = std::make_unique<VideoCapturer>([this] { return std::make_unique<FakeDeviceManager>(state_); });
  }
  // Members are destroyed in reverse order, which would end callback_ before capturer_.
  // Unregistering and then resetting here makes sure that no frame reaches a dead callback.
  ~VideoCapturerTest() override {
    capturer_->registerCallback(nullptr);
    capturer_.reset();
  }
  // The pointer carries no ownership and names the camera opened last, so take it again after
  // anything that may recreate the capturer.
  cricket::FakeVideoCapturer* opened() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->last_opened;
  }
  // Yields a default format when nothing was started. Failed attempts are recorded as well, so
  // this is the last format tried, not necessarily one that runs.
  VideoFormat lastStarted() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->started_formats.empty() ? VideoFormat() : state_->started_formats.back();
  }
  int createdOpened() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->created_opened;
  }

  std::shared_ptr<FakeCameraState> state_;
  std::unique_ptr<VideoCapturer> capturer_;
  RecordingCallback callback_;
};

// The limits are inclusive: 1280 wide, 720 high and 12 fps pass, while one pixel more or one frame
// less fails.
TEST(VideoCapturerFormats, KeptFormats) {
  EXPECT_TRUE(VideoCapturer::isKeptFormat(fmt(1280, 720, 30)));
  EXPECT_TRUE(VideoCapturer::isKeptFormat(fmt(640, 480, 12)));
  EXPECT_FALSE(VideoCapturer::isKeptFormat(fmt(640, 480, 11)));
  EXPECT_FALSE(VideoCapturer::isKeptFormat(fmt(1281, 720, 30)));
  EXPECT_FALSE(VideoCapturer::isKeptFormat(fmt(1280, 721, 30)));
}

TEST(VideoCapturerFormats, NearestFormatTable) {
  // The results fit a distance of width, height and rate differences added up. For 330x240 at 30
  // fps, 320x240 is 10 away; with MJPG excluded, 640x360 wins at 310 + 120 = 430 against 550 for
  // 640x480. For 640x420 both are 60 away and the list order decides, so reordering this list
  // changes the expected values.
  const std::vector<VideoFormat> formats = {fmt(640, 480, 30), fmt(320, 240, 30, cricket::FOURCC_MJPG),
                                            fmt(1280, 720, 15), fmt(640, 360, 30), fmt(960, 540, 30)};
  struct Case {
    int w, h, fps;
    std::vector<uint32_t> excluded;
    bool found;
    int rw, rh, rfps;
  } cases[] = {
      {640, 480, 30, {}, true, 640, 480, 30},
      {1280, 720, 30, {}, true, 1280, 720, 15},  // 15 away beats 960x540's 500
      {330, 240, 30, {}, true, 320, 240, 30},
      {330, 240, 30, {cricket::FOURCC_MJPG}, true, 640, 360, 30},
      {640, 420, 30, {}, true, 640, 480, 30},  // tie 640x480 / 640x360: the earlier wins
      {640, 480, 30, {cricket::FOURCC_YUY2, cricket::FOURCC_MJPG}, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    VideoCapturer::Format out;
    ASSERT_EQ(VideoCapturer::findNearestFormat(formats, c.w, c.h, c.fps, c.excluded, &out), c.found);
    // Without a match there is no result to compare.
    if (!c.found) continue;
    EXPECT_EQ(out.width, c.rw);
    EXPECT_EQ(out.height, c.rh);
    EXPECT_EQ(out.fps, c.rfps);
  }
  uint32_t fourcc = 0;
  // An exact match covers the rate as well as the size: 1280x720 is in the list, but at 15 fps, so
  // asking for 30 finds nothing. Excluding the one fourcc that offers 320x240 has the same effect.
  EXPECT_TRUE(VideoCapturer::findExactFormat(formats, 320, 240, 30, {}, &fourcc));
  EXPECT_EQ(fourcc, cricket::FOURCC_MJPG);
  EXPECT_FALSE(VideoCapturer::findExactFormat(formats, 320, 240, 30, {cricket::FOURCC_MJPG}, &fourcc));
  EXPECT_FALSE(VideoCapturer::findExactFormat(formats, 1280, 720, 30, {}, &fourcc));
}

TEST(VideoCapturerFormats, KitBestFormatTable) {
  cricket::FakeVideoCapturer capturer(std::make_shared<FakeCameraState>(), {"c", "c"},
                                      {fmt(640, 480, 30, cricket::FOURCC_MJPG), fmt(640, 480, 30, cricket::FOURCC_YUY2),
                                       fmt(1280, 720, 10), fmt(1280, 720, 30, cricket::FOURCC_MJPG)});
  // These rows rank differently from the nearest search. YUY2 beats MJPG at equal size and rate
  // although it is listed later. The rate outweighs both fourcc and size: 1280x720 MJPG at 30 fps
  // beats YUY2 at 10, and with MJPG excluded, 640x480 at 30 beats 1280x720 at 10.
  struct Case {
    VideoFormat desired;
    std::vector<uint32_t> excluded;
    bool found;
    VideoFormat best;
  } cases[] = {
      {fmt(640, 480, 30, cricket::FOURCC_ANY), {}, true, fmt(640, 480, 30, cricket::FOURCC_YUY2)},
      {fmt(640, 480, 30, cricket::FOURCC_ANY), {cricket::FOURCC_YUY2}, true, fmt(640, 480, 30, cricket::FOURCC_MJPG)},
      {fmt(1280, 720, 30, cricket::FOURCC_ANY), {}, true, fmt(1280, 720, 30, cricket::FOURCC_MJPG)},
      {fmt(1280, 720, 30, cricket::FOURCC_ANY), {cricket::FOURCC_MJPG}, true, fmt(640, 480, 30)},
      {fmt(1280, 720, 30, cricket::FOURCC_ANY), {cricket::FOURCC_MJPG, cricket::FOURCC_YUY2}, false, VideoFormat()},
  };
  for (const auto& c : cases) {
    VideoFormat best;
    ASSERT_EQ(capturer.GetBestCaptureFormat(c.desired, c.excluded, &best), c.found);
    if (c.found) {
      EXPECT_EQ(best, c.best);
    }
  }
}

TEST_F(VideoCapturerTest, InitializeListsKeptFormatsAndPicksTheFirstCamera) {
  LogCapture logs;
  ASSERT_TRUE(capturer_->initialize());
  std::vector<VideoDevicePtr> devices;
  VideoDevicePtr current;
  capturer_->listDevices(devices, current);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->id, "cam-a");
  EXPECT_EQ(devices[0]->resolutions, (std::vector<std::pair<int, int>>{{640, 480}, {1280, 720}}));
  EXPECT_EQ(devices[1]->resolutions, (std::vector<std::pair<int, int>>{{640, 480}}));
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, "cam-a");
  // The current device is a separate object from its entry in the list, so cameras must be
  // compared by id, not by pointer.
  EXPECT_NE(current.get(), devices[0].get());
  EXPECT_TRUE(logs.any("Camera:cam-a, format:1280x720"));
  EXPECT_TRUE(logs.any("Video capture device:[Id:cam-a, Name:Cam A]\nFormat:\n(Width:640, Height:480, FPS:30, fourcc:YUY2)\n"));
  EXPECT_FALSE(logs.any("format:1920x1080"));
}

TEST_F(VideoCapturerTest, InitializeFailures) {
  {
    LogCapture logs;
    state_->init_ok = false;
    EXPECT_FALSE(capturer_->initialize());
    EXPECT_TRUE(logs.any("Fail to initialize device manager"));
    EXPECT_FALSE(capturer_->startCapture(640, 480, {}));
  }
  LogCapture logs;
  // The same capturer is initialized again, now getting past the manager's start to fail at the
  // camera list, which logs a different message.
  state_->init_ok = true;
  state_->list_ok = false;
  EXPECT_FALSE(capturer_->initialize());
  EXPECT_TRUE(logs.any("Fail to get list device manager"));
}

TEST_F(VideoCapturerTest, NoCameraIsNoDevice) {
  state_->cameras.clear();
  // An empty camera list is not an initialization error; the lack of a camera shows up when
  // capture is started.
  ASSERT_TRUE(capturer_->initialize());
  std::vector<VideoDevicePtr> devices;
  VideoDevicePtr current;
  capturer_->listDevices(devices, current);
  EXPECT_TRUE(devices.empty());
  EXPECT_FALSE(current);
  EXPECT_FALSE(capturer_->startCapture(640, 480, {}));
  EXPECT_TRUE(capturer_->isStopped());
}

TEST_F(VideoCapturerTest, StartDeliversFramesWithTimestamps) {
  ASSERT_TRUE(capturer_->initialize());
  capturer_->registerCallback(&callback_);
  LogCapture logs;
  ASSERT_TRUE(capturer_->startCapture(640, 480, {}));
  EXPECT_TRUE(logs.any("Video capturer start setting:640x480"));
  EXPECT_FALSE(capturer_->isStopped());
  EXPECT_EQ(lastStarted(), fmt(640, 480, 30));
  ASSERT_NE(opened(), nullptr);
  // The pushed size need not match the started 640x480; the frame keeps its own 64x48. The third
  // argument comes back as the frame index.
  opened()->PushFrame(64, 48, 7);
  // Encoding happens on another thread, so the test waits for it before reading the recorded
  // frame.
  ASSERT_TRUE(waitUntil([&] { return callback_.encodedCount() == 1; }));
  const webrtc::VideoFrame& f = callback_.encoded[0];
  EXPECT_EQ(f.frame_index(), 7);
  // The camera path stamps frames as the render time plus the capturer's clock offset, and the RTP
  // timestamp counts 90 ticks for each millisecond of that sum.
  EXPECT_EQ(f.ntp_time_ms(), f.render_time_ms() + capturer_->getClockOffset());
  EXPECT_EQ(f.timestamp(), static_cast<uint32_t>(f.ntp_time_ms() * 90));
  EXPECT_EQ(callback_.flags, std::vector<bool>{false});
  EXPECT_EQ(f.width(), 64);
  // A refused frame is not encoded.
  callback_.accept = false;
  // onCapturedFrame runs inside the push, so its count can be checked right after, without
  // waiting.
  opened()->PushFrame(64, 48, 8);
  EXPECT_EQ(callback_.captured, 2);
  EXPECT_EQ(callback_.encodedCount(), 1u);
}

TEST_F(VideoCapturerTest, NewestFrameWins) {
  ASSERT_TRUE(capturer_->initialize());
  capturer_->registerCallback(&callback_);
  ASSERT_TRUE(capturer_->startCapture(640, 480, {}));
  auto* camera = opened();
  // While frame 0 is being encoded, frames 1..5 arrive and replace one another.
  callback_.whileEncoding = [camera] {
    for (int i = 1; i <= 5; ++i) camera->PushFrame(16, 16, i);
  };
  camera->PushFrame(16, 16, 0);
  // Frame 0 occupies the encoder while five more arrive, and a single pending place keeps the
  // latest. Six frames are captured but two encoded, 0 and 5; a queue would have encoded all six.
  ASSERT_TRUE(waitUntil([&] { return callback_.encodedCount() == 2; }));
  EXPECT_EQ(callback_.encoded[1].frame_index(), 5);
  EXPECT_EQ(callback_.captured, 6);
}

TEST_F(VideoCapturerTest, StartFallbacks) {
  ASSERT_TRUE(capturer_->initialize());
  // The kit's best format is 1280x720 and fails: false at once.
  state_->start_results = {cricket::CS_FAILED};
  EXPECT_FALSE(capturer_->startCapture(1280, 720, {}));
  // One recorded start shows that no fallback was tried: the second choice is 1280x720, the size
  // that just failed.
  EXPECT_EQ(state_->started_formats.size(), 1u);
  // Another best format fails: 1280x720 is tried next.
  state_->started_formats.clear();
  // Results are used up one per start attempt, so the list scripts the whole fallback chain in
  // order.
  state_->start_results = {cricket::CS_FAILED, cricket::CS_STARTING};
  EXPECT_TRUE(capturer_->startCapture(640, 480, {}));
  ASSERT_EQ(state_->started_formats.size(), 2u);
  // This attempt names a fixed size with any fourcc instead of a format taken from the camera's
  // list.
  EXPECT_EQ(state_->started_formats[1], VideoFormat(1280, 720, VideoFormat::FpsToInterval(30), cricket::FOURCC_ANY));
  // Both fail: the nearest kept format.
  LogCapture logs;
  state_->started_formats.clear();
  state_->start_results = {cricket::CS_FAILED, cricket::CS_FAILED, cricket::CS_RUNNING};
  // The third attempt searches the kept formats: 640x480 is 60 + 20 = 80 away from 700x500, and
  // 1280x720 is 580 + 220 = 800 away.
  EXPECT_TRUE(capturer_->startCapture(700, 500, {}));
  EXPECT_TRUE(logs.any("Try nearest res in mapinfo 640-480"));
  EXPECT_EQ(state_->started_formats.back(), fmt(640, 480, 30));
  // Every start fails.
  state_->start_results = {cricket::CS_FAILED, cricket::CS_FAILED, cricket::CS_FAILED};
  EXPECT_FALSE(capturer_->startCapture(700, 500, {}));
  EXPECT_TRUE(capturer_->isStopped());
}

// The issue handler an owner hands over reaches the camera already open: after a new handler, and
// after null (an owner going away while the camera stays open), a frame the camera cannot convert
// is reported only to the handler in place.
TEST_F(VideoCapturerTest, AHandedOverIssueHandlerReachesTheOpenCamera) {
  // Handlers are held by plain pointer and these two live on the test's stack, while the capturer
  // lives until the fixture is destroyed. Setting null before the end also keeps it from pointing
  // at them afterwards.
  struct Issues : cricket::VideoCaptureIssueHandler {
    void onCaptureIssue(int type) override { types.push_back(type); }
    std::vector<int> types;
  } first, second;
  ASSERT_TRUE(capturer_->initialize());
  capturer_->setCaptureIssueHandler(&first);
  ASSERT_TRUE(capturer_->startCapture(640, 480, {}));
  const uint8_t junk[64] = {0xff, 0xd8, 1, 2, 3};
  cricket::CapturedFrame raw;
  raw.width = 32;
  raw.height = 16;
  // The frame claims to be MJPG, but its 64 bytes hold no picture, so conversion fails on every
  // push.
  raw.fourcc = cricket::FOURCC_MJPG;
  raw.data = junk;
  raw.data_size = sizeof(junk);
  ASSERT_NE(opened(), nullptr);
  opened()->PushRaw(raw);
  capturer_->setCaptureIssueHandler(&second);
  opened()->PushRaw(raw);
  capturer_->setCaptureIssueHandler(nullptr);
  opened()->PushRaw(raw);
  // Three pushes give two reports. One entry in each list shows that the first handler heard
  // nothing after being replaced, and that the push made under null was reported to neither.
  EXPECT_EQ(first.types, std::vector<int>{cricket::kVideoMJPEG});
  EXPECT_EQ(second.types, std::vector<int>{cricket::kVideoMJPEG});
}

TEST_F(VideoCapturerTest, ExcludedFormatsFallBackToTheNearestFormat) {
  state_->cameras.erase(state_->cameras.begin());  // Cam B: 320x240@10 YUY2 (not kept), 640x480@30 MJPG
  ASSERT_TRUE(capturer_->initialize());
  LogCapture logs;
  // Both fourccs the camera offers are excluded, so no best format exists, yet capture starts in
  // MJPG. Exclusions steer the first choice and do not guarantee that an excluded format stays
  // unused.
  ASSERT_TRUE(capturer_->startCapture(640, 480, {cricket::FOURCC_MJPG, cricket::FOURCC_YUY2}));
  EXPECT_TRUE(logs.any("Cannot found best video format"));
  // The nearest search ignores the exclusions.
  EXPECT_EQ(lastStarted(), fmt(640, 480, 30, cricket::FOURCC_MJPG));
}

TEST_F(VideoCapturerTest, RefreshCountsRecreateTheCapturer) {
  ASSERT_TRUE(capturer_->initialize());
  ASSERT_TRUE(capturer_->startCapture(1280, 720, {}));
  // Taken after the start, which opens a camera of its own, so the difference below counts
  // refreshes alone.
  const int base = createdOpened();
  LogCapture logs;
  std::vector<int> createdAt;
  for (int i = 1; i <= 20; ++i) {
    int before = createdOpened();
    // Each call without a new frame adds one to the count, and every fifth recreates the capturer.
    // The fifth call keeps the current 1280x720; calls 10, 15 and 20 use 640x480. That makes four
    // recreations, logged once with the first message and three times with the second.
    capturer_->autoRefreshIfNoFrames(false);
    EXPECT_EQ(capturer_->silentCheckCount(), i);
    if (createdOpened() != before) createdAt.push_back(i);
    if (i == 5) {
      EXPECT_EQ(lastStarted().width, 1280);
      EXPECT_EQ(logs.count("Refresh capturer with current format"), 1);
    }
    if (i == 10) {
      EXPECT_EQ(lastStarted(), fmt(640, 480, 30));
    }
  }
  EXPECT_EQ(createdAt, (std::vector<int>{5, 10, 15, 20}));
  EXPECT_EQ(createdOpened() - base, 4);
  EXPECT_EQ(logs.count("Refresh capturer with 640x480 format"), 3);
  // Holding, muting or stopping resets the count.
  capturer_->autoRefreshIfNoFrames(true);
  EXPECT_EQ(capturer_->silentCheckCount(), 0);
  // Brings the count back to 1, so the muted call below has something to reset.
  capturer_->autoRefreshIfNoFrames(false);
  capturer_->setMuted(true);
  capturer_->autoRefreshIfNoFrames(false);
  EXPECT_EQ(capturer_->silentCheckCount(), 0);
  capturer_->setMuted(false);
  capturer_->stopCapture();
  // The count is already 0 here; the check shows that a stopped capturer does not start counting.
  capturer_->autoRefreshIfNoFrames(false);
  EXPECT_EQ(capturer_->silentCheckCount(), 0);
}

TEST_F(VideoCapturerTest, NotActiveUsesTheActivityTimer) {
  // Installed before the capturer starts, so the activity timer begins on fake time and the test
  // can step it exactly.
  rtc::ScopedFakeClock clock;
  ASSERT_TRUE(capturer_->initialize());
  ASSERT_TRUE(capturer_->startCapture(640, 480, {}));
  // The limit is inclusive: 3999 ms of silence is still active, 4000 ms is not.
  clock.AdvanceTimeMillis(3999);
  EXPECT_FALSE(capturer_->isCapturerNotActiveFor(4000));
  clock.AdvanceTimeMillis(1);
  LogCapture logs;
  EXPECT_TRUE(capturer_->isCapturerNotActiveFor(4000));
  EXPECT_TRUE(logs.any("Capturer has not active for:4000"));
  // A frame restarts the timer, so the next check starts from zero silence.
  opened()->PushFrame(16, 16);
  EXPECT_FALSE(capturer_->isCapturerNotActiveFor(4000));
  // The silence is now over the limit, so the false results below come from muting and its timer
  // restart, not from too little time having passed.
  clock.AdvanceTimeMillis(5000);
  capturer_->setMuted(true);
  EXPECT_FALSE(capturer_->isCapturerNotActiveFor(4000));
  capturer_->setMuted(false);
  EXPECT_FALSE(capturer_->isCapturerNotActiveFor(4000));  // unmuting restarted the timer
  clock.AdvanceTimeMillis(5000);
  capturer_->stopCapture();
  EXPECT_FALSE(capturer_->isCapturerNotActiveFor(4000));
}

TEST_F(VideoCapturerTest, UnplugAndPlugCameras) {
  ASSERT_TRUE(capturer_->initialize());
  capturer_->registerCallback(&callback_);
  ASSERT_TRUE(capturer_->startCapture(640, 480, {}));
  EXPECT_FALSE(capturer_->checkDeviceChanges());
  // The camera in use goes: removed, then a switch to the first remaining camera.
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->cameras.erase(state_->cameras.begin());
  }
  EXPECT_TRUE(capturer_->checkDeviceChanges());
  // The removal is reported before the new selection. Both come from the one check, which also
  // makes the first remaining camera current.
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"removed:cam-a", "selected:cam-b:0"}));
  std::vector<VideoDevicePtr> devices;
  VideoDevicePtr current;
  capturer_->listDevices(devices, current);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, "cam-b");
  // A new camera appears.
  callback_.events.clear();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->cameras.push_back({{"Cam C", "cam-c"}, {fmt(640, 480, 30)}});
  }
  EXPECT_TRUE(capturer_->checkDeviceChanges());
  // A new camera is announced but does not take over: there is no selection event, and cam-b stays
  // in use.
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"added:cam-c"}));
  // All cameras go: the current device is cleared and the capturer stopped.
  callback_.events.clear();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->cameras.clear();
  }
  // The result does not mean that something changed: two removals are reported, yet it is false
  // because no camera is left. Callers that need the changes must take them from the callback.
  EXPECT_FALSE(capturer_->checkDeviceChanges());
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"removed:cam-b", "removed:cam-c"}));
  capturer_->listDevices(devices, current);
  EXPECT_TRUE(devices.empty());
  EXPECT_FALSE(current);
  // The last camera object is stopped and not replaced, so it can still be asked for its state.
  ASSERT_NE(opened(), nullptr);
  EXPECT_FALSE(opened()->IsRunning());
}

TEST_F(VideoCapturerTest, SelectDevice) {
  ASSERT_TRUE(capturer_->initialize());
  capturer_->registerCallback(&callback_);
  ASSERT_TRUE(capturer_->startCapture(640, 480, {}));
  EXPECT_FALSE(capturer_->selectDevice(nullptr));
  EXPECT_TRUE(capturer_->selectDevice(makeVideoDevice("cam-b", "Cam B")));
  // A switch keeps the requested 640x480 but takes the new camera's own fourcc, here MJPG instead
  // of YUY2.
  EXPECT_EQ(lastStarted(), fmt(640, 480, 30, cricket::FOURCC_MJPG));
  // The same camera and format: nothing to do, the callback is told the current camera.
  EXPECT_FALSE(capturer_->selectDevice(makeVideoDevice("cam-b", "Cam B")));
  // There is one event for all calls so far. The switch that worked reported itself by returning
  // true; the event belongs to the repeated request, which returned false.
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"selected:cam-b:0"}));
  // An unknown camera fails.
  LogCapture logs;
  EXPECT_FALSE(capturer_->selectDevice(makeVideoDevice("cam-x", "X")));
  EXPECT_TRUE(logs.any("Can not find device:cam-x"));
  // A camera that cannot be opened twice falls back to the default camera.
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->cameras[0].can_open = false;
  }
  // False means that the requested camera was not selected, not that capture has ended. After two
  // failed attempts the default is opened, and since cam-a at the head of the list cannot be
  // opened, that is cam-b.
  EXPECT_FALSE(capturer_->selectDevice(makeVideoDevice("cam-a", "Cam A")));
  EXPECT_TRUE(logs.any("try create capturer again"));
  EXPECT_TRUE(logs.any("Fail to create device:cam-a"));
  EXPECT_TRUE(logs.any("restartCurrentCapturer create default video capturer"));
  ASSERT_NE(opened(), nullptr);
  EXPECT_EQ(opened()->GetId(), "cam-b");
}

TEST_F(VideoCapturerTest, FileCameraThroughTheEngineDeviceManager) {
  testing_support::TempDir dir;
  const std::string path = dir.file("cam.y4m");
  ASSERT_TRUE(testing_support::writeFile(path, testing_support::y4mFile("W64 H32 F50:1", 64, 32, 4)));
  VideoCapturer capturer;  // the engine's device manager
  ASSERT_TRUE(capturer.initialize());
  capturer.registerCallback(&callback_);
  // The preferred device need not be among the listed cameras: the id marks a file camera, and the
  // name carries the path of the file.
  capturer.setPreferredDevice(makeVideoDevice("video-file_cam", path));
  ASSERT_TRUE(capturer.startCapture(640, 480, {}));
  ASSERT_TRUE(waitUntil([&] { return callback_.encodedCount() >= 1; }));
  // The newest frame reaches the encoder thread after the capture thread has seen it.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(callback_.mutex);
    // The file has four frames, indices 0 to 3, and all of them are captured. The encoder may skip
    // some, as newer frames replace waiting ones, so the test waits for the last index instead of
    // four encoded frames.
    return callback_.captured == 4 && !callback_.encoded.empty() && callback_.encoded.back().frame_index() == 3;
  }));
  {
    std::lock_guard<std::mutex> lock(callback_.mutex);
    EXPECT_EQ(callback_.captured, 4);
    // The file sets the picture size; the 640x480 asked for at the start does not scale it.
    EXPECT_EQ(callback_.encoded.back().width(), 64);
  }
  capturer.registerCallback(nullptr);
  capturer.stopCapture();
  EXPECT_TRUE(capturer.isStopped());
}

// The picture of a frame as the file lays it out: luma rows, then the two chroma planes.
std::string pictureBytes(const webrtc::VideoFrameBuffer& b) {
  std::string out;
  const int cw = webrtc::ChromaWidth(b.width()), ch = webrtc::ChromaHeight(b.height());
  // Rows are copied by width, not stride, so padding in the buffer never enters the comparison. A
  // 320x180 picture gives 57600 luma bytes plus two planes of 160x90, 86400 in all.
  for (int y = 0; y < b.height(); ++y) out.append(reinterpret_cast<const char*>(b.DataY() + y * b.StrideY()), b.width());
  for (int y = 0; y < ch; ++y) out.append(reinterpret_cast<const char*>(b.DataU() + y * b.StrideU()), cw);
  for (int y = 0; y < ch; ++y) out.append(reinterpret_cast<const char*>(b.DataV() + y * b.StrideV()), cw);
  return out;
}

// Every captured frame's picture, matched against the file's frames; the first `keep` buffers
// stay held, as a slow consumer holds them.
class PictureCallback : public RecordingCallback {
 public:
  PictureCallback(std::vector<std::string> frames, size_t keep) : frames_(std::move(frames)), keep_(keep) {}
  bool onCapturedFrame(webrtc::VideoFrame& frame, bool flag) override {
    // Compared while the frame is being delivered, before taking the lock, so a test that reads
    // the counts is not held up by the copying.
    const std::string bytes = pictureBytes(*frame.video_frame_buffer());
    int index = -1;
    for (size_t i = 0; i < frames_.size(); ++i)
      if (bytes == frames_[i]) index = static_cast<int>(i);
    {
      std::lock_guard<std::mutex> lock(mutex);
      indices.push_back(index);
      // The copied frame shares its pixel buffer by reference. Holding it keeps that buffer in
      // use, so a camera that wrote a later frame into it would alter the picture stored here.
      if (held.size() < keep_) held.emplace_back(frame, index);
    }
    (void)flag;
    return true;
  }
  // Encoding lets the frame go at once.
  void onFrameToEncode(webrtc::VideoFrame&) override {}
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return indices.size();
  }
  std::vector<int> indices;  // the file frame each picture equals, -1 for none
  std::vector<std::pair<webrtc::VideoFrame, int>> held;

 private:
  // Must be distinct pictures: with duplicates the search would report the last match, and the
  // order check would fail.
  const std::vector<std::string> frames_;
  const size_t keep_;
};

// A looping file camera hands the engine each frame of the file byte for byte, in file order,
// loop after loop; a frame the engine still holds keeps its picture while later frames are read.
TEST_F(VideoCapturerTest, ALoopingFileCameraDeliversTheFileFramesExactly) {
  testing_support::TempDir dir;
  const std::string path = dir.file("loop.y4m");
  const int width = 320, height = 180;
  // Frame headers of different lengths put the pixel data at uneven offsets, so a reader that
  // assumed a fixed header would drift from the second frame on.
  const char* frameLines[] = {"", " Ip", " XSTAMP=0123456789abcdefghij"};
  std::mt19937 random(7);
  std::vector<std::string> frames;
  std::string file = "YUV4MPEG2 W320 H180 F100:1 C420\n";
  for (const char* line : frameLines) {
    std::string data(static_cast<size_t>(width) * height * 3 / 2, '\0');
    // The fixed seed gives the same bytes on every run. Random data also contains newline bytes,
    // so frames must be read by size and not searched for line ends.
    for (char& c : data) c = static_cast<char>(random() & 0xFF);
    file += std::string("FRAME") + line + "\n" + data;
    frames.push_back(std::move(data));
  }
  ASSERT_TRUE(testing_support::writeFile(path, file));
  // Four held buffers are more than the three frames in the file, so holding goes on into the
  // second loop: frames 0, 1, 2 and 0 again.
  PictureCallback pictures(frames, 4);
  cricket::SetFileCameras({{path, true}});
  {
    VideoCapturer capturer;
    ASSERT_TRUE(capturer.initialize());
    // The list of file cameras is global. The capturer has taken it in during initialize, so
    // clearing it here keeps later tests from seeing this file.
    cricket::SetFileCameras({});
    capturer.registerCallback(&pictures);
    ASSERT_TRUE(capturer.startCapture(width, height, {}));
    // Twelve pictures are four full loops, and at least eight of them arrive after the four held
    // buffers were taken.
    ASSERT_TRUE(waitUntil([&] { return pictures.count() >= 12; }));
    capturer.registerCallback(nullptr);
    capturer.stopCapture();
  }
  std::lock_guard<std::mutex> lock(pictures.mutex);
  ASSERT_GE(pictures.indices.size(), 12u);
  for (size_t i = 0; i < pictures.indices.size(); ++i) {
    SCOPED_TRACE(i);
    // The captured side must see each frame without gaps, unlike the encoder side, where frames
    // may be replaced: picture 7 has to be frame 7 % 3 = 1.
    EXPECT_EQ(pictures.indices[i], static_cast<int>(i % frames.size()));
  }
  ASSERT_EQ(pictures.held.size(), 4u);
  for (const auto& held : pictures.held) {
    ASSERT_GE(held.second, 0);
    // Comparing inside EXPECT_TRUE makes a failure print the frame number instead of two strings
    // of 86400 bytes.
    EXPECT_TRUE(pictureBytes(*held.first.video_frame_buffer()) == frames[held.second]) << "frame " << held.second;
  }
}

// The device check of a running call finds no listed camera on a machine without one; the file
// camera in use is not unpluggable and keeps delivering.
TEST_F(VideoCapturerTest, AFileCameraSurvivesTheDeviceCheck) {
  testing_support::TempDir dir;
  const std::string path = dir.file("cam.y4m");
  // Forty frames at 50 fps last 0.8 seconds, which leaves frames to deliver after the device
  // check.
  ASSERT_TRUE(testing_support::writeFile(path, testing_support::y4mFile("W64 H32 F50:1", 64, 32, 40)));
  VideoCapturer capturer;
  ASSERT_TRUE(capturer.initialize());
  capturer.registerCallback(&callback_);
  capturer.setPreferredDevice(makeVideoDevice("video-file_cam", path));
  ASSERT_TRUE(capturer.startCapture(640, 480, {}));
  ASSERT_TRUE(waitUntil([&] { return callback_.encodedCount() >= 1; }));
  // The result is not checked, since it depends on the cameras the machine has; what counts is
  // that the file camera goes on.
  capturer.checkDeviceChanges();
  EXPECT_FALSE(capturer.isStopped());
  const size_t before = callback_.encodedCount();
  EXPECT_TRUE(waitUntil([&] { return callback_.encodedCount() > before + 3; }));
  capturer.registerCallback(nullptr);
  capturer.stopCapture();
}

// A restart of a file camera opened without being listed, while the camera is muted (a shared
// screen in its place), leaves it stopped; unmuted, the next restart brings its frames back.
TEST_F(VideoCapturerTest, ARestartedFileCameraStaysStoppedWhileMuted) {
  testing_support::TempDir dir;
  const std::string path = dir.file("cam.y4m");
  // Four hundred frames at 100 fps last four seconds, so the silence measured below cannot come
  // from the file running out.
  ASSERT_TRUE(testing_support::writeFile(path, testing_support::y4mFile("W64 H32 F100:1", 64, 32, 400)));
  VideoCapturer capturer;
  ASSERT_TRUE(capturer.initialize());
  capturer.registerCallback(&callback_);
  capturer.setPreferredDevice(makeVideoDevice("video-file_cam", path));
  ASSERT_TRUE(capturer.startCapture(640, 480, {}));
  ASSERT_TRUE(waitUntil([&] { return callback_.encodedCount() >= 1; }));
  capturer.setMuted(true);
  // Restarting while muted is the case under test: the restart must not bring the camera back
  // behind a shared screen.
  capturer.restartCapturer();
  auto captured = [&] {
    std::lock_guard<std::mutex> lock(callback_.mutex);
    return callback_.captured;
  };
  // Read after the restart, so frames delivered before it do not count against the silence.
  const int before = captured();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // 20 frames' time
  EXPECT_EQ(captured(), before);
  capturer.setMuted(false);
  capturer.restartCapturer();
  EXPECT_TRUE(waitUntil([&] { return captured() > before + 3; }));
  capturer.registerCallback(nullptr);
  capturer.stopCapture();
}

TEST(VideoCapturerInstance, SharedUntilReleased) {
  auto a = VideoCapturer::instance();
  auto b = VideoCapturer::instance();
  EXPECT_EQ(a.get(), b.get());
  VideoCapturer::releaseInstance();
  auto c = VideoCapturer::instance();
  // Holding a keeps the first object alive, so the new instance cannot reuse its address and the
  // pointer comparison is meaningful. It also shows that a release does not pull the object away
  // from its present holders.
  EXPECT_NE(a.get(), c.get());
  VideoCapturer::releaseInstance();
}

}  // namespace
}  // namespace rora
