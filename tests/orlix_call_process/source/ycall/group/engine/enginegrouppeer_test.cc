// The engine's group peer behind the group session's interface: two members meet in a room of
// the test group server and the engine's events reach the session's callback.
#include "orlix_call_process/source/ycall/group/engine/enginegrouppeer.h"

#include <gtest/gtest.h>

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

struct Member {
  Member() : audio(rora::AudioDevice::createSeparate()), peer(rora::PeerDevices{[this] { return audio; }, {}}) {}
  std::shared_ptr<rora::AudioDevice> audio;
  Recorder events;
  EngineGroupPeer peer;
};

TEST(EngineGroupPeerTest, MembersMeetAndTheEventsReachTheSession) {
  webrtc::FileAudioEnvironment::instance().reset();
  TestGroupServer server;
  ASSERT_TRUE(server.ok());
  const std::string config = "{\"roraConfig\":{\"audioDeviceLayer\":9},\"session\":\"room\",\"servers\":[" +
                             server.serverJson() + "]}";
  Member a, b;
  for (int i = 0; i < 2; ++i) {
    Member& m = i == 0 ? a : b;
    m.peer.initMeeting(&m.events, "{\"startAudio\":1}");
    m.peer.makeMeeting(201 + i, "{\"startAudio\":1,\"startCamera\":0}", config);
    ASSERT_TRUE(waitUntil([&] { return m.events.has("server"); }, 10000));
    m.peer.changeToConfirmedMeeting();
  }
  EXPECT_TRUE(a.events.has("init"));
  EXPECT_TRUE(waitUntil([&] { return a.events.has("confirmed") && b.events.has("confirmed"); }, 5000));
  EXPECT_TRUE(waitUntil([&] { return a.events.has("joined 202") && b.events.has("joined 201"); }, 10000));
  EXPECT_NE(a.peer.getCallStatus(), "{}");
  // A second meeting while one runs is refused through the session's callback.
  Recorder other;
  a.peer.initMeeting(&other, "{}");
  EXPECT_TRUE(other.has("initFailed -1"));
  b.peer.leaveMeeting(false);
  EXPECT_TRUE(b.events.has("end"));
  // The one who leaves is gone for the other: the server's close (0) and the peer's own notice (1).
  EXPECT_TRUE(waitUntil([&] { return a.events.has("left 202 0") && a.events.has("left 202 1"); }, 10000))
      << ::testing::PrintToString(a.events.events);
  a.peer.leaveMeeting(false);
  EXPECT_EQ(a.peer.getCallStatus(), "{}");
  webrtc::FileAudioEnvironment::instance().reset();
}

}  // namespace
}  // namespace rora_call
