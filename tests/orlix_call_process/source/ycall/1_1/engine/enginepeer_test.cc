// The engine peer behind the session's interface: records and events cross unchanged.
#include "orlix_call_process/source/ycall/1_1/engine/enginepeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "orlix_call_process/source/ycall/1_1/ycallinforecords.h"
#include "orlix_call_process/source/ycall/1_1/yenginecallcallback.h"
#include "rora/webrtc/modules/video_capture/device_manager_factory.h"

namespace rora_call {
namespace {

// Records the events the session would see.
class Recorder : public YEngineCallCallback {
 public:
  std::vector<std::string> events;
  int getNetworkType() override { return 3; }
  void onCallStats(const std::string& s) override { events.push_back("stats " + s); }
  void onLogLine(const std::string& l) override { events.push_back("log " + l); }
  void onCallState(int s) override { events.push_back("state " + std::to_string(s)); }
  void onIncomCall() override { events.push_back("incoming"); }
  void onMakeCall() override { events.push_back("make"); }
  void onCallAutoHangup() override {}
  void onCallQualityChanged(int q) override { events.push_back("quality " + std::to_string(q)); }
  void onInitYrtpFailed(int c) override { events.push_back("initFailed " + std::to_string(c)); }
  void onInitYrtpWithServer(const std::string& a, const std::string& b) override { events.push_back("init " + a + " " + b); }
  void onCallAudioState(int c) override { events.push_back("audio " + std::to_string(c)); }
  void onCallChangeYRTP(int r, const std::string& a, const std::string& b) override {
    events.push_back("change " + std::to_string(r) + " " + a + " " + b);
  }
  void onCallUpdateP2PStatus(int s, int t) override { events.push_back("p2p " + std::to_string(s) + " " + std::to_string(t)); }
  void onCallVideoState(int c) override { events.push_back("video " + std::to_string(c)); }
  void onVideoSizeChange(int w, int h, bool l) override {
    events.push_back("size " + std::to_string(w) + "x" + std::to_string(h) + (l ? " local" : " partner"));
  }
  void onCallErr(int c) override { events.push_back("error " + std::to_string(c)); }
  void onRequestNewServer(const std::string& t) override { events.push_back("newServer " + t); }
  void onLocalVideoFrame(const webrtc::VideoFrame&) override { events.push_back("localFrame"); }
  void onLocalFrameBuffer(const RawVideoFrame&) override {}
  void onPartnerVideoFrame(int h, const webrtc::VideoFrame&) override { events.push_back("partnerFrame " + std::to_string(h)); }
  void onVidDeviceConnected(rora::VideoDevicePtr) override {}
  void onVidDeviceDisconnected(rora::VideoDevicePtr) override {}
  void onRecordDeviceConnected(rora::AudioDevicePtr) override {}
  void onRecordDeviceDisconnected(rora::AudioDevicePtr) override {}
  void onPlayoutDeviceConnected(rora::AudioDevicePtr) override {}
  void onPlayoutDeviceDisconnected(rora::AudioDevicePtr) override {}
  void onCurrentRecordDeviceChanged(rora::AudioDevicePtr, int) override {}
  void onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr, int) override {}
  void onCurrentVideoDeviceChanged(rora::VideoDevicePtr, int) override {}
  void onRecordDevicePower(int) override {}
  void onPlayoutDevicePower(int) override {}
  void onRecordDeviceVolume(int) override {}
  void onPlayoutDeviceVolume(int) override {}
  void onDeviceState(int k, int v) override { events.push_back("devices " + std::to_string(k) + " " + std::to_string(v)); }
  void onLocalCameraStopped() override { events.push_back("cameraStopped"); }
  void onCameraUnusable(uint8_t f) override { events.push_back("camera " + std::to_string(f)); }
  void onMicrophoneUnusable(uint8_t f) override { events.push_back("mic " + std::to_string(f)); }
  void onSpeakerUnusable(uint8_t f) override { events.push_back("speaker " + std::to_string(f)); }
  void onMicrophoneTooQuiet(uint8_t f) override { events.push_back("quiet " + std::to_string(f)); }
  void onMicOffReminder() override {}
  void onSpeakerOffReminder() override { events.push_back("speakerOff"); }
};

TEST(EnginePeerTest, CallConfigurationBecomesTheEnginesCallInformation) {
  YPeerCallConfig c;
  c.userId = 11;
  c.partnerId = 22;
  c.callId = 33;
  c.sessionId = "session";
  c.protocol = 4;
  c.videoCall = true;
  c.audioOnlyAnswer = true;
  c.serverChangeAllowed = true;
  c.protocolMode = 3;
  c.videoAllowed = false;
  c.statFilename = "stat.log";
  c.clientVersion = 4321;
  c.settings = "{\"a\":1}";
  c.engineConfig = "{\"b\":2}";
  c.extraInfo = "{\"type\":1}";
  const rora::PeerCallInfo info = toCallInfo(c);
  EXPECT_EQ(info.userId, 11u);
  EXPECT_EQ(info.partnerId, 22u);
  EXPECT_EQ(info.callId, 33u);
  EXPECT_EQ(info.sessionId, "session");
  EXPECT_EQ(info.protocol, 4);
  EXPECT_TRUE(info.videoCall);
  EXPECT_TRUE(info.audioOnlyAnswer);
  EXPECT_TRUE(info.serverChangeAllowed);
  EXPECT_EQ(info.audioFecMode, 3);
  EXPECT_FALSE(info.videoAllowed);
  EXPECT_EQ(info.statFilename, "stat.log");
  EXPECT_EQ(info.clientVersion, 4321);
  EXPECT_EQ(info.callConfig, "{\"a\":1}");
  EXPECT_EQ(info.engineConfig, "{\"b\":2}");
  EXPECT_EQ(info.extraInfo, "{\"type\":1}");
}

TEST(EnginePeerTest, EngineEventsReachTheSessionsCallback) {
  Recorder session;
  EngineCallbackBridge bridge;
  bridge.onCallState(5);  // no target yet: dropped
  EXPECT_EQ(bridge.getNetworkType(), 1);
  bridge.setTarget(&session);
  EXPECT_EQ(bridge.getNetworkType(), 3);
  bridge.onCallState(5);
  bridge.onInitYrtpWithServer("1.2.3.4:5", "1.2.3.4:6");
  bridge.onCallChangeYRTP(0, "a:1", "b:2", "session");
  bridge.onCallErr(-36);
  bridge.onRequestNewServer(1, 2, 3, 4, "{}");
  bridge.onVideoSizeChange(320, 240, false);
  bridge.onPartnerVideoFrame(0, webrtc::VideoFrame());
  bridge.onCallUpdateP2PStatus(6, 0);
  EXPECT_EQ(session.events,
            (std::vector<std::string>{"state 5", "init 1.2.3.4:5 1.2.3.4:6", "change 0 a:1 b:2", "error -36",
                                      "newServer {}", "size 320x240 partner", "partnerFrame 0", "p2p 6 0"}));
  bridge.setTarget(nullptr);
  bridge.onCallState(6);
  EXPECT_EQ(session.events.size(), 8u);
}

TEST(EnginePeerTest, DeviceHealthReachesTheSessionsCallback) {
  Recorder session;
  EngineCallbackBridge bridge;
  bridge.setTarget(&session);
  bridge.onVideoDeviceStalled(1);
  bridge.onRecordDeviceStalled(0);
  bridge.onPlayoutDeviceStalled(1);
  bridge.onRecordDeviceSilent(1);
  bridge.onDeviceAvailabilityChanged(2, false);
  bridge.onSpeakerOffReminder();
  bridge.onLocalCameraState(1);  // started: nothing to tell
  bridge.onLocalCameraState(0);
  EXPECT_EQ(session.events, (std::vector<std::string>{"camera 1", "mic 0", "speaker 1", "quiet 1", "devices 2 0",
                                                      "speakerOff", "cameraStopped"}));
}

TEST(EnginePeerTest, CallsThatCannotStartAnswerFalse) {
  Recorder session;
  EnginePeer peer;
  YPeerCallConfig c;
  EXPECT_FALSE(peer.makeCall(nullptr, &session, "[]"));
  EXPECT_FALSE(peer.makeCall(&c, &session, ""));  // no servers
  EXPECT_EQ(peer.getCallQuality(), -1);
  EXPECT_EQ(peer.getCallStatus(), "");
  peer.setCallState(5);  // before a call: nothing happens
  EXPECT_TRUE(session.events.empty());
}

// The session of a device check: the engine's threads raise its events, which it drops.
class CheckSession : public Recorder {
 public:
  void onVideoSizeChange(int, int, bool) override {}
  void onLocalVideoFrame(const webrtc::VideoFrame&) override {}
  void onDeviceState(int, int) override {}
  void onLocalCameraStopped() override {}
  void onCameraUnusable(uint8_t) override {}
  void onMicrophoneUnusable(uint8_t) override {}
  void onSpeakerUnusable(uint8_t) override {}
  void onMicrophoneTooQuiet(uint8_t) override {}
  void onSpeakerOffReminder() override {}
};

// A grey YUV4MPEG2 clip of a few frames.
std::string writeClip(const std::string& name) {
  const std::string path = ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name + ".y4m";
  std::ofstream f(path, std::ios::binary);
  f << "YUV4MPEG2 W64 H48 F30:1 Ip A1:1 C420\n";
  const std::string frame(64 * 48 * 3 / 2, static_cast<char>(128));
  for (int i = 0; i < 10; ++i) f << "FRAME\n" << frame;
  return path;
}

// The session's camera list and current camera are the engine's: the running camera in the
// check, none outside it.
TEST(EnginePeerTest, TheCurrentCameraIsTheOneTheCheckRuns) {
  const std::string first = writeClip("first"), second = writeClip("second");
  cricket::SetFileCameras({{first, true}, {second, true}});
  struct Restore {
    ~Restore() { cricket::SetFileCameras({}); }
  } restore;
  CheckSession session;
  {
    EnginePeer peer;
    std::vector<rora::VideoDevicePtr> cameras;
    rora::VideoDevicePtr current;
    peer.getVideoDeviceList(cameras, current);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(current, nullptr) << "no camera runs before the check";
    peer.changeVideoDevice(cameras[1]);
    ASSERT_TRUE(peer.checkDevicePrecall(&session, true));
    std::vector<rora::VideoDevicePtr> listed;
    peer.getVideoDeviceList(listed, current);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, cameras[1]->id);
    std::vector<rora::AudioDevicePtr> microphones, speakers;
    rora::AudioDevicePtr speakerInUse;
    peer.getDeviceList(microphones, speakers, listed, speakerInUse);
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_TRUE(speakerInUse) << "the check's audio device names its speaker";
    peer.finishCheckDevicePrecall();
    peer.getVideoDeviceList(listed, current);
    EXPECT_EQ(current, nullptr);
  }
  std::remove(first.c_str());
  std::remove(second.c_str());
}

}  // namespace
}  // namespace rora_call
