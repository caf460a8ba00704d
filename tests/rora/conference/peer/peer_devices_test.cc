// The device check before a call, device choice and the device workers of the media peer, with the
// file devices.
#include <gtest/gtest.h>

#include "rora/webrtc/modules/video_capture/device_manager_factory.h"
#include "tests/rora/conference/peer/peer_call_test.h"

namespace peer_test {
namespace {

using testing_support::waitUntil;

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
