// Set-up paths of the media peer that end before media flows.
#include <gtest/gtest.h>

#include "tests/rora/conference/peer/peer_call_test.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;

struct Lone {
  Lone() : audio(rora::AudioDevice::createSeparate()), peer(rora::PeerDevices{[this] { return audio; }, nullptr, {}}) {}
  std::shared_ptr<rora::AudioDevice> audio;
  App app;
  rora::Peer peer;
};

TEST(PeerSetupTest, NewPeerHoldsNothing) {
  const int before = liveThreads();
  {
    Lone lone;
    EXPECT_FALSE(lone.peer.hasCallMedia());
    EXPECT_EQ(lone.peer.getCallQuality(), -1);
    EXPECT_EQ(lone.peer.getCallStatus(), "");
    lone.peer.setCallState(rora::CallController::CONFIRMED);
    EXPECT_EQ(lone.peer.controller().getCallState(), rora::CallController::DISCONNECT);
    EXPECT_EQ(liveThreads(), before);
  }
  EXPECT_EQ(liveThreads(), before);
}

TEST(PeerSetupTest, SrtpNeedsAKeyAndAKnownSuite) {
  Lone lone;
  const std::string key(30, 'k');
  EXPECT_FALSE(lone.peer.createAndInitSRTP("", 1, 0));
  EXPECT_FALSE(lone.peer.srtpActive());
  EXPECT_FALSE(lone.peer.createAndInitSRTP(key, 0, 0));
  EXPECT_FALSE(lone.peer.createAndInitSRTP(key, 4, 0));  // the mode names the suite: 1..3 only
  EXPECT_FALSE(lone.peer.srtpActive());
  for (int suite = 1; suite <= 3; ++suite) {
    EXPECT_TRUE(lone.peer.createAndInitSRTP(key, suite, 0)) << suite;
    EXPECT_TRUE(lone.peer.srtpActive());
  }
  lone.peer.releaseSRTP();
  EXPECT_FALSE(lone.peer.srtpActive());
}

TEST(PeerSetupTest, RefusedSrtpKeyFailsTheCallInsteadOfRunningItInTheClear) {
  TestRelay relay;
  Lone lone;
  rora::PeerCallInfo info = callInfo(true, false, engineConfig(",\"srtpKey\":\"short\""), "");
  EXPECT_FALSE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
  EXPECT_TRUE(lone.app.has("error" + std::to_string(rora::kCallErrorSrtpSetup)));
  EXPECT_FALSE(lone.peer.hasCallMedia());
  EXPECT_FALSE(lone.peer.isCallActive());
  EXPECT_EQ(relay.count(TestRelay::Kind::Init), 0);
  // Without SRTP in the configuration the call is placed.
  info.engineConfig = "{\"audioDeviceLayer\":9}";
  EXPECT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
  EXPECT_FALSE(lone.peer.srtpActive());
  lone.peer.endCall(false);
}

TEST(PeerSetupTest, PacketInputFileFailsTheCallAndUndoesTheSetUp) {
  TestRelay relay;
  const int before = liveThreads();
  {
    Lone lone;
    rora::PeerCallInfo info = callInfo(true, false, engineConfig(), "");
    info.packetInputFile = "/tmp/capture.packet";
    EXPECT_FALSE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    EXPECT_FALSE(lone.peer.hasCallMedia());
    EXPECT_FALSE(lone.peer.isCallActive());
    // A later call is placed normally.
    info.packetInputFile.clear();
    EXPECT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    EXPECT_TRUE(lone.app.waitFor("init"));
    lone.peer.endCall(false);
  }
  EXPECT_TRUE(testing_support::waitUntil([&] { return liveThreads() <= before; }, 3000)) << liveThreads();
}

TEST(PeerSetupTest, IncomingCallWithAnUnreadableServerIsRefused) {
  Lone lone;
  rora::PeerCallInfo info = callInfo(false, false, engineConfig(), "");
  rora::PartnerCodecInfo codec{"", ""};
  EXPECT_FALSE(lone.peer.incomingCall(&info, &lone.app, &codec, "127.0.0.1:0", "127.0.0.1:1", ""));
  EXPECT_EQ(rora::CallProgress::incomingMarker().load(), 2);
  EXPECT_EQ(rora::CallProgress::incomingMarkerText(), "127.0.0.1:0");
  EXPECT_FALSE(lone.peer.incomingCall(&info, &lone.app, &codec, "127.0.0.1:1", "127.0.0.1:99999", ""));
  EXPECT_EQ(rora::CallProgress::incomingMarker().load(), 3);
  EXPECT_FALSE(lone.peer.incomingCall(&info, &lone.app, nullptr, "127.0.0.1:1", "127.0.0.1:1", ""));
  EXPECT_FALSE(lone.peer.hasCallMedia());
}

TEST(PeerSetupTest, SlowEncodeSwitchFollowsThisCallsConfiguration) {
  TestRelay relay;
  Lone lone;
  for (bool slow : {true, false, true}) {
    SCOPED_TRACE(slow);
    rora::PeerCallInfo info = callInfo(true, false, engineConfig(), slow ? "{\"isSlowEncode\":1}" : "{}");
    ASSERT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    EXPECT_EQ(lone.peer.engineConfig().x264Preset, slow ? "ultrafast" : "veryfast");
    lone.peer.endCall(false);
  }
}

TEST(PeerSetupTest, SessionIdAndKeysNeverReachTheLog) {
  TestRelay relay;
  testing_support::LogCapture log;
  {
    Lone lone;
    rora::PeerCallInfo info =
        callInfo(true, false, engineConfig(",\"srtpKey\":\"K0123456789abcdefghijklmnopqrs\""), "");
    ASSERT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    ASSERT_TRUE(lone.app.waitFor("init"));
    lone.peer.endCall(false);
  }
  ASSERT_TRUE(log.any("_initCallConfig caller = 1"));  // the capture sees the peer's lines
  EXPECT_FALSE(log.any(kSession));
  EXPECT_FALSE(log.any("K0123456789abcdefghijklmnopqrs"));
}

}  // namespace
}  // namespace peer_test
