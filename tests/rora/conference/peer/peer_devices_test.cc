// The device check before a call, device choice and the device workers of the media peer, with the
// file devices.
#include <gtest/gtest.h>

#include <condition_variable>

#include "rora/webrtc/modules/video_capture/device_manager_factory.h"
#include "tests/rora/conference/peer/peer_call_test.h"

namespace peer_test {
namespace {

using testing_support::waitUntil;

// Opening a camera (not for listing) of the cameras made with gatedCamera(): each opening is
// numbered in one sequence of the process; an armed gate holds the openings until it is opened.
class CameraGate {
 public:
  void arm() {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = true;
  }
  void open() {
    {
      std::lock_guard<std::mutex> lock(m_);
      armed_ = false;
    }
    cv_.notify_all();
  }
  bool waitForHeldOpening(int ms) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return held_ > 0; });
  }
  void pass() {
    std::unique_lock<std::mutex> lock(m_);
    threads_.push_back(std::this_thread::get_id());
    entries_.push_back(++sequence());
    ++held_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !armed_; });
    --held_;
    exits_.push_back(++sequence());
  }
  int openings() {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<int>(exits_.size());
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(m_);
    return threads_;
  }
  int lastEntry() {
    std::lock_guard<std::mutex> lock(m_);
    return entries_.empty() ? 0 : entries_.back();
  }
  int lastExit() {
    std::lock_guard<std::mutex> lock(m_);
    return exits_.empty() ? 0 : exits_.back();
  }

 private:
  static std::atomic<int>& sequence() {
    static std::atomic<int> n{0};
    return n;
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool armed_ = false;
  int held_ = 0;
  std::vector<int> entries_, exits_;
  std::vector<std::thread::id> threads_;
};

class GatedCameraManager : public cricket::DeviceManagerInterface {
 public:
  explicit GatedCameraManager(std::shared_ptr<CameraGate> gate)
      : inner_(cricket::CreateDeviceManager()), gate_(std::move(gate)) {}
  bool Init() override { return inner_->Init(); }
  bool GetVideoCaptureDevices(std::vector<cricket::Device>* devices) override {
    return inner_->GetVideoCaptureDevices(devices);
  }
  std::unique_ptr<cricket::VideoCapturer> CreateVideoCapturer(const cricket::Device& device, bool listingOnly) override {
    if (!listingOnly) gate_->pass();
    return inner_->CreateVideoCapturer(device, listingOnly);
  }

 private:
  std::unique_ptr<cricket::DeviceManagerInterface> inner_;
  std::shared_ptr<CameraGate> gate_;
};

std::shared_ptr<rora::VideoCapturer> gatedCamera(const std::shared_ptr<CameraGate>& gate) {
  return std::make_shared<rora::VideoCapturer>([gate] { return std::make_unique<GatedCameraManager>(gate); });
}

// An opened camera that starts and runs but never hands on a frame (its device's frames vanish).
class SilentCapturer : public cricket::VideoCapturer {
 public:
  explicit SilentCapturer(std::unique_ptr<cricket::VideoCapturer> inner) : inner_(std::move(inner)) {
    SetId(inner_->GetId());
    SetSupportedFormats(*inner_->GetSupportedFormats());
  }
  cricket::CaptureState Start(const cricket::VideoFormat&) override { return cricket::CS_RUNNING; }
  void Stop() override {}

 private:
  std::unique_ptr<cricket::VideoCapturer> inner_;
};

class SilentCameraManager : public cricket::DeviceManagerInterface {
 public:
  SilentCameraManager() : inner_(cricket::CreateDeviceManager()) {}
  bool Init() override { return inner_->Init(); }
  bool GetVideoCaptureDevices(std::vector<cricket::Device>* devices) override {
    return inner_->GetVideoCaptureDevices(devices);
  }
  std::unique_ptr<cricket::VideoCapturer> CreateVideoCapturer(const cricket::Device& device, bool listingOnly) override {
    auto capturer = inner_->CreateVideoCapturer(device, listingOnly);
    if (listingOnly || !capturer) return capturer;
    return std::make_unique<SilentCapturer>(std::move(capturer));
  }

 private:
  std::unique_ptr<cricket::DeviceManagerInterface> inner_;
};

class PeerDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    y4m_ = tmp_.file("peer_devices_pattern.y4m");
    writeY4m(y4m_);
    webrtc::FileAudioEnvironment::instance().reset();
    threadsBefore_ = liveThreads();
  }
  void TearDown() override { webrtc::FileAudioEnvironment::instance().reset(); }
  testing_support::TempDir tmp_;  // per process: ctest runs the tests side by side
  std::string y4m_;
  int threadsBefore_ = 0;
};

// Shares started at 1000 and 10000 ms, the first stopped at 4000: at 12500 ms 3 s + 2.5 s, whole
// seconds. The 32-bit times may wrap between a start and its stop.
TEST(ShareScreenDurationTest, OpenShareCountsUntilNowInWholeSeconds) {
  struct Case {
    std::vector<uint32_t> times;
    uint32_t now;
    int seconds;
  } cases[] = {
      {{1000, 4000, 10000}, 12500, 5},
      {{1000, 4000}, 12500, 3},
      {{}, 12500, 0},
      {{10000}, 10999, 0},
      {{0xFFFFFC18u, 2000}, 9000, 3},  // 1000 ms before the wrap to 2000 ms after it
      {{0xFFFFFC18u}, 0x7D0, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rora::shareScreenDurationSeconds(c.times, c.now), c.seconds) << ::testing::PrintToString(c.times);
}

TEST_F(PeerDevicesTest, PreCallCheckRunsTheDevicesAndReportsThemHealthy) {
  {
    Side side(y4m_);
    ASSERT_TRUE(side.peer.checkDevicePrecall(&side.app, true));
    EXPECT_TRUE(side.peer.deviceWorkerRunning());
    EXPECT_TRUE(side.peer.isCallActive());
    // A monitor pass every two seconds: the microphone, the speaker and the camera deliver.
    EXPECT_TRUE(side.app.waitFor("micStalled0", 8000));
    EXPECT_TRUE(side.app.waitFor("speakerStalled0", 8000));
    EXPECT_TRUE(side.app.waitFor("cameraStalled0", 8000));
    EXPECT_FALSE(side.app.has("micStalled1"));
    EXPECT_FALSE(side.app.has("cameraStalled1"));
    EXPECT_TRUE(side.peer.finishCheckDevicePrecall());
    EXPECT_FALSE(side.peer.deviceWorkerRunning());
    EXPECT_FALSE(side.peer.isCallActive());
    // A call can follow the check.
    EXPECT_FALSE(side.peer.hasCallMedia());
  }
  EXPECT_TRUE(waitUntil([&] { return liveThreads() <= threadsBefore_; }, 3000)) << liveThreads();
}

// A camera that starts but never delivers a frame is reported stalled once 4000 ms have passed
// since its start; until then it is reported healthy.
TEST_F(PeerDevicesTest, ACameraThatStartsButNeverDeliversIsReportedStalled) {
  Side side(y4m_, std::make_shared<rora::VideoCapturer>([] { return std::make_unique<SilentCameraManager>(); }));
  ASSERT_TRUE(side.peer.checkDevicePrecall(&side.app, true));
  ASSERT_FALSE(side.camera->isStopped()) << "the silent camera did not start";
  EXPECT_TRUE(side.app.waitFor("cameraStalled1", 20000));
  EXPECT_TRUE(side.app.has("micStalled0"));
  EXPECT_TRUE(side.peer.finishCheckDevicePrecall());
}

// A video callee's camera is not started while its call rings: the frame time of what it captured
// before the call does not make it a stalled camera.
TEST_F(PeerDevicesTest, ACalleesCameraIsNotReportedStalledWhileTheCallRings) {
  testing_support::TestRelay relay;
  Side caller(y4m_), callee(y4m_);
  rora::PeerCallInfo info = callInfo(true, true, engineConfig(), "");
  ASSERT_TRUE(caller.peer.makeCall(&info, &caller.app, "[" + relay.serverJson() + "]"));
  webrtc::VideoFrame earlier = webrtc::test::MakePatternFrame(64, 48, 0);
  callee.peer.onCapturedFrame(earlier, false);
  rora::PeerCallInfo calleeInfo = callInfo(false, true, engineConfig(), "");
  rora::PartnerCodecInfo codec{caller.peer.getAudioCodecInfo(), caller.peer.getExtendData()};
  const std::string server = relay.udpAddress();
  ASSERT_TRUE(callee.peer.incomingCall(&calleeInfo, &callee.app, &codec, server, server, ""));
  ASSERT_TRUE(callee.app.waitFor("cameraStalled0", 8000));
  // Passes every two seconds, well past 4000 ms after the earlier frame.
  EXPECT_FALSE(callee.app.waitFor("cameraStalled1", 9000));
  callee.peer.endCall(false);
  caller.peer.endCall(false);
}

// Outside a call every microphone choice waits for the next call's statistics file: only the newest
// are kept, however many the user makes while no call runs.
TEST_F(PeerDevicesTest, ChoicesOutsideACallKeepOnlyTheNewestForTheNextCall) {
  Side side(y4m_);
  for (int i = 0; i < 1000; ++i) side.peer.changeAudioInputDevice(rora::GenericAudioDevice::create(i, "mic", "mic"));
  const std::vector<rora::CallStatEvent> pending = side.peer.controller().pendingEvents();
  ASSERT_FALSE(pending.empty());
  EXPECT_LE(pending.size(), 100u);
  EXPECT_EQ(pending.back().kind, 49);
}

// Two listed file cameras: the one chosen during the check takes over the running camera, and the
// choice is recorded as a camera event (kind 51) for the call's statistics.
TEST_F(PeerDevicesTest, ACameraChosenDuringTheCheckRunsAtOnce) {
  const std::string second = tmp_.file("peer_devices_pattern2.y4m");
  writeY4m(second);
  cricket::SetFileCameras({{y4m_, true}, {second, true}});
  struct Restore {
    ~Restore() { cricket::SetFileCameras({}); }
  } restore;
  auto cameraEvents = [](rora::Peer& peer) {
    int n = 0;
    for (const auto& e : peer.controller().pendingEvents()) n += e.kind == 51 ? 1 : 0;
    return n;
  };
  Side side(y4m_);
  side.peer.changeVideoDevice(rora::makeVideoDevice("video-file_0", y4m_));
  ASSERT_TRUE(side.peer.checkDevicePrecall(&side.app, true));
  const int before = cameraEvents(side.peer);
  auto current = [&] {
    std::vector<rora::VideoDevicePtr> cameras;
    rora::VideoDevicePtr camera;
    side.camera->listDevices(cameras, camera);
    return camera ? camera->id : std::string();
  };
  EXPECT_EQ(current(), "video-file_0");
  side.peer.changeVideoDevice(rora::makeVideoDevice("video-file_1", second));
  EXPECT_EQ(current(), "video-file_1");
  EXPECT_EQ(cameraEvents(side.peer), before + 1);
  EXPECT_TRUE(side.app.waitFor("cameraStalled0", 8000));
  EXPECT_FALSE(side.app.has("cameraStalled1"));
  EXPECT_TRUE(side.peer.finishCheckDevicePrecall());
}

// The monitor's checks, the camera's start and the device choices of the check run on one thread
// of the check's own, neither the caller's nor the monitor's.
TEST_F(PeerDevicesTest, TheChecksDeviceWorkRunsOnAThreadOfItsOwn) {
  const std::string second = tmp_.file("peer_devices_pattern2.y4m");
  writeY4m(second);
  cricket::SetFileCameras({{y4m_, true}, {second, true}});
  struct Restore {
    ~Restore() { cricket::SetFileCameras({}); }
  } restore;
  auto gate = std::make_shared<CameraGate>();
  Side side(y4m_, gatedCamera(gate));
  side.peer.changeVideoDevice(rora::makeVideoDevice("video-file_0", y4m_));
  ASSERT_TRUE(side.peer.checkDevicePrecall(&side.app, true));
  side.peer.changeVideoDevice(rora::makeVideoDevice("video-file_1", second));
  ASSERT_TRUE(side.app.waitFor("micStalled0"));
  ASSERT_TRUE(side.app.waitFor("cameraStalled0"));
  const std::vector<std::thread::id> openings = gate->threads();  // the start and the choice
  ASSERT_GE(openings.size(), 2u);
  const std::thread::id worker = openings.front();
  EXPECT_NE(worker, std::this_thread::get_id());
  for (std::thread::id t : openings) EXPECT_EQ(t, worker) << "a camera opened on another thread";
  for (const char* report : {"micStalled0", "speakerStalled0", "cameraStalled0"})
    for (std::thread::id t : side.app.threadsOf(report)) EXPECT_EQ(t, worker) << report;
  EXPECT_TRUE(side.peer.finishCheckDevicePrecall());
}

// Outside a call the camera list is the scanner's, with no current camera; in the check it is the
// running camera's, and a choice changes the running camera and its index.
TEST_F(PeerDevicesTest, InTheCheckTheCameraListIsTheRunningCamerasAndAChoiceTakesItsIndex) {
  const std::string second = tmp_.file("peer_devices_pattern2.y4m");
  writeY4m(second);
  cricket::SetFileCameras({{y4m_, true}, {second, true}});
  struct Restore {
    ~Restore() { cricket::SetFileCameras({}); }
  } restore;
  Side side(y4m_);
  std::vector<rora::VideoDevicePtr> cameras;
  rora::VideoDevicePtr current;
  side.peer.getVideoDeviceList(cameras, current);
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(current, nullptr);
  // Chosen outside a call: kept for the next start, with the scanner's position.
  side.peer.changeVideoDevice(cameras[1]);
  EXPECT_EQ(side.peer.cameraIndex(), 1);
  side.peer.changeVideoDevice(cameras[0]);
  EXPECT_EQ(side.peer.cameraIndex(), 0);

  ASSERT_TRUE(side.peer.checkDevicePrecall(&side.app, true));
  side.peer.getVideoDeviceList(cameras, current);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, "video-file_0");
  side.peer.changeVideoDevice(cameras[1]);
  side.peer.getVideoDeviceList(cameras, current);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, "video-file_1");
  EXPECT_EQ(side.peer.cameraIndex(), 1);
  EXPECT_TRUE(side.peer.finishCheckDevicePrecall());
  side.peer.getVideoDeviceList(cameras, current);
  EXPECT_EQ(current, nullptr);
}

// In the check the audio lists and the current devices are the check's audio device's, and a
// choice changes its microphone. Outside a confirmed call the monitor takes the audio block rates
// into the statistics. (A call first leaves the engine configuration of the file audio devices.)
TEST_F(PeerDevicesTest, InTheCheckTheAudioListsAreItsDevicesAndTheMonitorTakesTheBlockRates) {
  testing_support::TestRelay relay;
  webrtc::FileAudioEnvironment::instance().setRecordDevices(
      {{"Desk mic", "mic-desk"}, {"Head mic", "mic-head"}}, "mic-desk");
  Side side(y4m_);
  // The microphone's blocks are counted where they are encoded: here by the device itself.
  rora::PeerCallInfo info = callInfo(true, false, engineConfig(",\"audioEncodeWorker\":0"), "");
  ASSERT_TRUE(side.peer.makeCall(&info, &side.app, "[" + relay.serverJson() + "]"));
  side.peer.endCall(false);
  std::vector<rora::AudioDevicePtr> microphones, speakers;
  rora::AudioDevicePtr microphone, speaker;
  ASSERT_TRUE(side.peer.checkDevicePrecall(&side.app, false));
  side.peer.getDeviceList(microphones, microphone, speakers, speaker);
  ASSERT_EQ(microphones.size(), 2u);
  EXPECT_EQ(microphones[1]->id, "mic-head");
  EXPECT_TRUE(microphone);
  EXPECT_TRUE(speaker);
  side.peer.changeAudioInputDevice(microphones[1]);
  side.peer.getDeviceList(microphones, microphone, speakers, speaker);
  ASSERT_TRUE(microphone);
  EXPECT_EQ(microphone->id, "mic-head");
  EXPECT_TRUE(waitUntil([&] { return side.peer.controller().sampledMedia().recordFps > 0; }, 10000))
      << "the check's statistics took no block rate";
  EXPECT_TRUE(side.app.waitFor("micStalled0")) << "the check after a call watches its devices";
  EXPECT_TRUE(side.peer.finishCheckDevicePrecall());
  side.peer.getDeviceList(microphones, microphone, speakers, speaker);
  EXPECT_EQ(microphone, nullptr);
}

// A check started again without a finish takes over: the first one's monitor and device thread end
// before its devices are replaced, and the finish leaves no thread behind.
TEST_F(PeerDevicesTest, ASecondCheckWithoutAFinishTakesOverTheFirst) {
  {
    Side side(y4m_);
    ASSERT_TRUE(side.peer.checkDevicePrecall(&side.app, true));
    ASSERT_TRUE(side.app.waitFor("cameraStalled0"));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(side.peer.checkDevicePrecall(&side.app, true));
    {
      std::lock_guard<std::mutex> lock(side.app.mutex);
      side.app.events.clear();
    }
    EXPECT_TRUE(side.peer.deviceWorkerRunning());
    EXPECT_TRUE(side.app.waitFor("micStalled0"));
    EXPECT_TRUE(side.app.waitFor("cameraStalled0"));
    EXPECT_TRUE(side.peer.finishCheckDevicePrecall());
    EXPECT_FALSE(side.peer.deviceWorkerRunning());
    EXPECT_FALSE(side.peer.isCallActive());
  }
  EXPECT_TRUE(waitUntil([&] { return liveThreads() <= threadsBefore_; }, 3000)) << liveThreads();
}

// The second conversion failure of the check's camera restarts it off the camera's thread. A
// camera thread reporting while another camera's restart still runs goes on at once; its own
// restart follows the first one's.
TEST_F(PeerDevicesTest, ACameraThreadNeverWaitsForAnotherCamerasRestart) {
  auto gateA = std::make_shared<CameraGate>(), gateB = std::make_shared<CameraGate>();
  Side a(y4m_, gatedCamera(gateA)), b(y4m_, gatedCamera(gateB));
  ASSERT_TRUE(a.peer.checkDevicePrecall(&a.app, true));
  ASSERT_TRUE(b.peer.checkDevicePrecall(&b.app, true));
  const int aOpenings = gateA->openings(), bOpenings = gateB->openings();
  gateA->arm();
  a.peer.onCaptureIssue(10);  // only logged
  a.peer.onCaptureIssue(10);
  ASSERT_TRUE(gateA->waitForHeldOpening(20000)) << "the check's camera was not restarted";
  std::atomic<bool> reported{false};
  std::thread cameraThread([&] {
    b.peer.onCaptureIssue(10);
    b.peer.onCaptureIssue(10);
    reported = true;
  });
  const bool wentOn = waitUntil([&] { return reported.load(); }, 10000);
  gateA->open();
  cameraThread.join();
  EXPECT_TRUE(wentOn) << "the camera's thread waited for another camera's restart";
  rora::Peer::waitForCaptureFallback();
  EXPECT_EQ(gateA->openings(), aOpenings + 1);
  EXPECT_EQ(gateB->openings(), bOpenings + 1);
  EXPECT_GT(gateB->lastEntry(), gateA->lastExit()) << "two restarts ran at once";
  EXPECT_TRUE(a.peer.finishCheckDevicePrecall());
  EXPECT_TRUE(b.peer.finishCheckDevicePrecall());
}

TEST_F(PeerDevicesTest, TheDeviceNotifierRunsOnceAndStopsWithItsOneUnregister) {
  Side side(y4m_);
  EXPECT_TRUE(side.peer.unRegisterDeviceNotifier());  // not registered: nothing happens
  EXPECT_FALSE(side.peer.deviceWorkerRunning());
  ASSERT_TRUE(side.peer.registerDeviceNotifier(&side.app, false));
  EXPECT_TRUE(side.peer.deviceWorkerRunning());
  EXPECT_TRUE(side.peer.registerDeviceNotifier(&side.app, false));
  EXPECT_TRUE(side.peer.unRegisterDeviceNotifier());
  EXPECT_FALSE(side.peer.deviceWorkerRunning());
  EXPECT_TRUE(side.peer.unRegisterDeviceNotifier());
  EXPECT_FALSE(side.peer.deviceWorkerRunning());
}

TEST_F(PeerDevicesTest, AMonitorWatchesTheDevicesOfACallAndEndsWithIt) {
  testing_support::TestRelay relay;
  Side caller(y4m_);
  rora::PeerCallInfo info = callInfo(true, false, engineConfig(), "");
  ASSERT_TRUE(caller.peer.makeCall(&info, &caller.app, "[" + relay.serverJson() + "]"));
  EXPECT_TRUE(caller.peer.deviceWorkerRunning());
  EXPECT_TRUE(caller.app.waitFor("micStalled0", 8000));
  caller.peer.endCall(false);
  EXPECT_FALSE(caller.peer.deviceWorkerRunning());
}

}  // namespace
}  // namespace peer_test
