// The engine's group peer behind the group session's interface: two members meet in a room of
// the test group server and the engine's events reach the session's callback.
#include "orlix_call_process/source/ycall/group/engine/enginegrouppeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/voice/audio_device_module.h"
#include "rora/audio_engine/audio_device.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora_call {
namespace {

using testing_support::TestGroupServer;
using testing_support::waitUntil;

// Turns each callback into a line of text. The mutex is needed because the test polls has() while
// the engine may be adding events from its own threads.
class Recorder : public YEngineGroupCallback {
 public:
  int getNetworkType() override { return 1; }
  void onCallConfirmed() override { add("confirmed"); }
  void onCallInit() override { add("init"); }
  void onCallEnd() override { add("end"); }
  void onInitMeetingFailed(int code) override { add("initFailed " + std::to_string(code)); }
  void onInitYrtpWithServer(const std::string&, const std::string&) override { add("server"); }
  void onGroupEvent17(int partnerId) override { add("joined " + std::to_string(partnerId)); }
  void onGroupEvent16(int partnerId, int state) override {
    add("left " + std::to_string(partnerId) + " " + std::to_string(state));
  }
  // Compares the whole text, so "left 202 0" and "left 202 1" are separate events.
  bool has(const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    for (const auto& x : events)
      if (x == e) return true;
    return false;
  }
  void add(const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  }
  std::mutex lock;
  std::vector<std::string> events;
};

// One participant. Members are destroyed in reverse order, so the peer goes first, while the
// recorder and the audio device it may still use exist. The device lambda captures this, so a
// Member must stay where it was built; the mutex in Recorder already rules out copying.
struct Member {
  // Each member gets an audio device of its own, so two peers can run in one process without
  // sharing one. The other two entries of PeerDevices stay empty, and the test starts the meeting
  // with startCamera 0.
  Member() : audio(rora::AudioDevice::createSeparate()), peer(rora::PeerDevices{[this] { return audio; }, {}, {}}) {}
  std::shared_ptr<rora::AudioDevice> audio;
  Recorder events;
  EngineGroupPeer peer;
};

TEST(EngineGroupPeerTest, MembersMeetAndTheEventsReachTheSession) {
  // The audio environment is one instance for the whole process, so it is reset both before and
  // after the test to keep state from passing between tests.
  webrtc::FileAudioEnvironment::instance().reset();
  TestGroupServer server;
  ASSERT_TRUE(server.ok());
  // Both members use this same text; the shared session name "room" is what puts them in one room
  // of the test server.
  const std::string config = "{\"roraConfig\":{\"audioDeviceLayer\":9},\"session\":\"room\",\"servers\":[" +
                             server.serverJson() + "]}";
  Member a, b;
  // The members start one after the other with ids 201 and 202 (201 + i). The order for each is
  // init, make, wait for the server event, then confirm; the second starts only when the first has
  // been confirmed.
  for (int i = 0; i < 2; ++i) {
    Member& m = i == 0 ? a : b;
    m.peer.initMeeting(&m.events, "{\"startAudio\":1}");
    m.peer.makeMeeting(201 + i, "{\"startAudio\":1,\"startCamera\":0}", config);
    // The lambda takes m by reference, which is fine as the wait ends inside this round. A
    // time-out ends the test here, before a confirm is sent to a meeting that has no server yet.
    ASSERT_TRUE(waitUntil([&] { return m.events.has("server"); }, 10000));
    m.peer.changeToConfirmedMeeting();
  }
  EXPECT_TRUE(a.events.has("init"));
  EXPECT_TRUE(waitUntil([&] { return a.events.has("confirmed") && b.events.has("confirmed"); }, 5000));
  // Each side must see the other's id, not its own: a waits for 202 and b for 201.
  EXPECT_TRUE(waitUntil([&] { return a.events.has("joined 202") && b.events.has("joined 201"); }, 10000));
  // The status is "{}" only without a running meeting; the same call is checked again after a has
  // left.
  EXPECT_NE(a.peer.getCallStatus(), "{}");
  // A second meeting while one runs is refused through the session's callback.
  Recorder other;
  // The refusal is expected before initMeeting returns, so it is checked without waiting. It goes
  // to the recorder passed in this call, and a's own meeting continues, as the later checks on a
  // need.
  a.peer.initMeeting(&other, "{}");
  EXPECT_TRUE(other.has("initFailed -1"));
  // leaveMeeting reports "end" to its own side before it returns, so that check needs no wait,
  // whereas the news for the other member travels through the server and does.
  b.peer.leaveMeeting(false);
  EXPECT_TRUE(b.events.has("end"));
  // The one who leaves is gone for the other: the server's close (0) and the peer's own notice (1).
  EXPECT_TRUE(waitUntil([&] { return a.events.has("left 202 0") && a.events.has("left 202 1"); }, 10000))
      << ::testing::PrintToString(a.events.events);
  a.peer.leaveMeeting(false);
  EXPECT_EQ(a.peer.getCallStatus(), "{}");
  webrtc::FileAudioEnvironment::instance().reset();
}

// Also used for bool arguments, which convert to int, so true is written as "1" and false as "0".
std::string n(int v) { return std::to_string(v); }

// Unlike Recorder it has no lock, so it suits only events raised on the test's own thread, as the
// bridge tests do. Each line starts with a word of its own, so an event that reached the wrong
// operation shows in the text.
class BridgeRecorder : public YEngineGroupCallback {
 public:
  std::vector<std::string> events;
  // A value other than 0, so that a forwarded answer can be told from the bridge's own answer
  // without a target.
  int getNetworkType() override { return 3; }
  void onCallConfirmed() override { events.push_back("confirmed"); }
  void onCallEnd() override { events.push_back("end"); }
  void onCallInit() override { events.push_back("init"); }
  void onCallAutoHangup() override { events.push_back("autoHangup"); }
  void onInitMeetingFailed(int c) override { events.push_back("initMeetingFailed " + n(c)); }
  void onInitYrtpFailed(int c) override { events.push_back("initYrtpFailed " + n(c)); }
  void onInitYrtpWithServer(const std::string& a, const std::string& b) override { events.push_back("server " + a + " " + b); }
  void onMeetingEnded(int r) override { events.push_back("meetingEnded " + n(r)); }
  void onCallErr(int c) override { events.push_back("error " + n(c)); }
  void onGroupEvent11(int a, int b, int c) override { events.push_back("quality " + n(a) + " " + n(b) + " " + n(c)); }
  void onCallAudioState(int u, int c) override { events.push_back("audio " + n(u) + " " + n(c)); }
  void onCallVideoState(int u, int c) override { events.push_back("video " + n(u) + " " + n(c)); }
  void onGroupEvent14(int a, int b, int c) override { events.push_back("size " + n(a) + " " + n(b) + "x" + n(c)); }
  void onGroupEvent15(int a, int b) override { events.push_back("localSize " + n(a) + "x" + n(b)); }
  void onGroupEvent16(int a, int b) override { events.push_back("partnerState " + n(a) + " " + n(b)); }
  void onGroupEvent17(int a) override { events.push_back("joined " + n(a)); }
  void onPartnerSpeakingStateChanged(const std::string& j) override { events.push_back("speaking " + j); }
  void onCallStats(const std::string& t) override { events.push_back("stats " + t); }
  void onShareScreenRefused() override { events.push_back("shareRefused"); }
  void onShareScreenStopped() override { events.push_back("shareStopped"); }
  void onRecordDevicePower(int v) override { events.push_back("recordPower " + n(v)); }
  void onPlayoutDeviceVolume(int v) override { events.push_back("playoutVolume " + n(v)); }
  void onDeviceAvailable(int k, bool a) override { events.push_back("available " + n(k) + " " + n(a)); }
  void onLocalCameraStopped() override { events.push_back("cameraStopped"); }
  void onCameraUnusable(bool u) override { events.push_back("cameraUnusable " + n(u)); }
  void onMicrophoneUnusable(bool u) override { events.push_back("micUnusable " + n(u)); }
  void onSpeakerUnusable(bool u) override { events.push_back("speakerUnusable " + n(u)); }
  void onMicrophoneTooQuiet(bool q) override { events.push_back("micQuiet " + n(q)); }
  void onMicOffReminder() override { events.push_back("micOff"); }
  void onSpeakerOffReminder() override { events.push_back("speakerOff"); }
};

// One row of the table: the engine event to raise, and the line the session's recorder must then
// hold.
struct Case {
  const char* name;
  std::function<void(rora::GroupCallback&)> raise;
  const char* expected;  // nullptr: the session sees nothing
};

// Arguments within a row differ where there are several, so a swapped pair would show: quality (7,
// 2, 0) must come out as "quality 7 2 0". Some events are narrowed on the way: the share error 102
// arrives as a refusal without its code, and camera state 0 arrives as a stop while state 1
// reaches nobody.
TEST(EngineGroupCallbackBridgeTest, EveryEventReachesItsSessionOperation) {
  const Case cases[] = {
      {"confirmed", [](rora::GroupCallback& c) { c.onCallConfirmed(); }, "confirmed"},
      {"end", [](rora::GroupCallback& c) { c.onCallEnd(); }, "end"},
      {"init", [](rora::GroupCallback& c) { c.onCallInit(); }, "init"},
      {"init meeting failed", [](rora::GroupCallback& c) { c.onCallInitMeetingFailed(-7); }, "initMeetingFailed -7"},
      {"init failed", [](rora::GroupCallback& c) { c.onInitYrtpFailed(-99); }, "initYrtpFailed -99"},
      {"server", [](rora::GroupCallback& c) { c.onInitYrtpWithServer("a:1", "b:2"); }, "server a:1 b:2"},
      {"meeting ended", [](rora::GroupCallback& c) { c.onMeetingEnded(1); }, "meetingEnded 1"},
      {"error", [](rora::GroupCallback& c) { c.onCallErr(-36); }, "error -36"},
      {"quality", [](rora::GroupCallback& c) { c.onCallQualityChanged(7, 2, 0); }, "quality 7 2 0"},
      {"audio", [](rora::GroupCallback& c) { c.onCallAudioState(7, 4); }, "audio 7 4"},
      {"video", [](rora::GroupCallback& c) { c.onCallVideoState(7, 1); }, "video 7 1"},
      {"size", [](rora::GroupCallback& c) { c.onVideoSizeChange(7, 640, 360); }, "size 7 640x360"},
      {"local size", [](rora::GroupCallback& c) { c.onLocalVideoSizeChange(320, 180); }, "localSize 320x180"},
      {"partner state", [](rora::GroupCallback& c) { c.onPartnerStateChanged(8, 3); }, "partnerState 8 3"},
      {"joined", [](rora::GroupCallback& c) { c.onPartnerJoined(9); }, "joined 9"},
      {"speaking", [](rora::GroupCallback& c) { c.onPartnerSpeakingStateChanged("{}"); }, "speaking {}"},
      {"stats text", [](rora::GroupCallback& c) { c.onCallStatsText("{\"a\":1}"); }, "stats {\"a\":1}"},
      {"share refused", [](rora::GroupCallback& c) { c.onShareScreenError(102); }, "shareRefused"},
      {"share stopped", [](rora::GroupCallback& c) { c.onSharedWindowClosed(); }, "shareStopped"},
      {"record power", [](rora::GroupCallback& c) { c.onRecordDevicePower(40); }, "recordPower 40"},
      {"playout volume", [](rora::GroupCallback& c) { c.onPlayoutDeviceVolume(80); }, "playoutVolume 80"},
      {"availability", [](rora::GroupCallback& c) { c.onDeviceAvailability(2, true); }, "available 2 1"},
      {"camera stopped", [](rora::GroupCallback& c) { c.onLocalCameraStateChanged(0); }, "cameraStopped"},
      {"camera started", [](rora::GroupCallback& c) { c.onLocalCameraStateChanged(1); }, nullptr},
      {"camera stalled", [](rora::GroupCallback& c) { c.onVideoCaptureStalled(1); }, "cameraUnusable 1"},
      {"record stalled", [](rora::GroupCallback& c) { c.onRecordStalled(0); }, "micUnusable 0"},
      {"playout stalled", [](rora::GroupCallback& c) { c.onPlayoutStalled(1); }, "speakerUnusable 1"},
      {"silent", [](rora::GroupCallback& c) { c.onMicrophoneSilent(1); }, "micQuiet 1"},
      {"mic off", [](rora::GroupCallback& c) { c.onMicrophoneOffReminder(); }, "micOff"},
      {"speaker off", [](rora::GroupCallback& c) { c.onSpeakerOffReminder(); }, "speakerOff"},
  };
  for (const Case& c : cases) {
    // A new bridge and recorder for each row, so the one event counted below can only come from
    // this row.
    EngineGroupCallbackBridge bridge;
    BridgeRecorder recorder;
    bridge.setTarget(&recorder);
    c.raise(bridge);
    if (c.expected) {
      // Exactly one event is required, which also catches an event delivered twice. It has to be
      // ASSERT, because the next line reads element 0.
      ASSERT_EQ(recorder.events.size(), 1u) << c.name;
      EXPECT_EQ(recorder.events[0], c.expected) << c.name;
    } else {
      EXPECT_TRUE(recorder.events.empty()) << c.name;
    }
  }
}

// Without a session the bridge answers 0, what the controller takes when no application listens.
TEST(EngineGroupCallbackBridgeTest, WithoutATargetEventsAreDroppedAndTheNetworkTypeIsZero) {
  EngineGroupCallbackBridge bridge;
  // Raised while no target is set; the recorder attached later must not receive it either, so the
  // event is dropped and not kept for delivery.
  bridge.onCallEnd();
  EXPECT_EQ(bridge.getNetworkType(), 0);
  BridgeRecorder recorder;
  bridge.setTarget(&recorder);
  EXPECT_EQ(bridge.getNetworkType(), 3);
  // Passing null detaches the recorder. The final check covers both the event raised before it was
  // attached and the one raised after it was detached.
  bridge.setTarget(nullptr);
  bridge.onCallEnd();
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
}  // namespace rora_call
