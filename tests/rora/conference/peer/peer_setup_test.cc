// Set-up paths of the media peer that end before media flows.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/rora/conference/peer/peer_call_test.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;

// One peer with no partner side. Members are built in the order audio, app, peer and destroyed in
// reverse, so the device handed out by the lambda and the app passed to the calls both outlive the
// peer. The lambda captures this, so a Lone has to stay where it was built: a copy's peer would
// still ask the first object for its device.
struct Lone {
  Lone() : audio(rora::AudioDevice::createSeparate()), peer(rora::PeerDevices{[this] { return audio; }, nullptr, {}}) {}
  std::shared_ptr<rora::AudioDevice> audio;
  App app;
  rora::Peer peer;
};

TEST(PeerSetupTest, NewPeerHoldsNothing) {
  // Counted before the peer exists, so the check inside the block covers construction and the one
  // after it covers destruction.
  const int before = liveThreads();
  {
    Lone lone;
    EXPECT_FALSE(lone.peer.hasCallMedia());
    EXPECT_EQ(lone.peer.getCallQuality(), -1);
    EXPECT_EQ(lone.peer.getCallStatus(), "");
    // With no call placed there is nothing to confirm: the state is ignored and the controller
    // still reports DISCONNECT.
    lone.peer.setCallState(rora::CallController::CONFIRMED);
    EXPECT_EQ(lone.peer.controller().getCallState(), rora::CallController::DISCONNECT);
    EXPECT_EQ(liveThreads(), before);
  }
  EXPECT_EQ(liveThreads(), before);
}

TEST(PeerSetupTest, SrtpNeedsAKeyAndAKnownSuite) {
  Lone lone;
  // Thirty characters, a length each of the three suites accepts; the test below has the five
  // characters of "short" refused.
  const std::string key(30, 'k');
  // Suite 1 is valid, so only the empty key can cause this refusal. The two refusals after it turn
  // this round: a good key with a suite just below and just above the range.
  EXPECT_FALSE(lone.peer.createAndInitSRTP("", 1, 0));
  EXPECT_FALSE(lone.peer.srtpActive());
  EXPECT_FALSE(lone.peer.createAndInitSRTP(key, 0, 0));
  EXPECT_FALSE(lone.peer.createAndInitSRTP(key, 4, 0));  // the mode names the suite: 1..3 only
  EXPECT_FALSE(lone.peer.srtpActive());
  // The peer is not released between rounds, so each suite has to be set up over the one before
  // it.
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
  // The app records a failure as "error" followed by the code, which lets the test tell this cause
  // from other reasons for makeCall to return false.
  EXPECT_TRUE(lone.app.has("error" + std::to_string(rora::kCallErrorSrtpSetup)));
  EXPECT_FALSE(lone.peer.hasCallMedia());
  EXPECT_FALSE(lone.peer.isCallActive());
  // The refusal comes before anything is sent: the relay has seen no init.
  EXPECT_EQ(relay.count(TestRelay::Kind::Init), 0);
  // Without SRTP in the configuration the call is placed.
  info.engineConfig = "{\"audioDeviceLayer\":9}";
  // The same peer and call information are used again, so this also shows that the refused call
  // left nothing behind that blocks the next. The new configuration replaces the old one whole,
  // and the bad key goes with it.
  EXPECT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
  EXPECT_FALSE(lone.peer.srtpActive());
  lone.peer.endCall(false);
}

TEST(PeerSetupTest, PacketInputFileFailsTheCallAndUndoesTheSetUp) {
  TestRelay relay;
  // Taken once the relay is up, so that whatever threads it runs belong to the baseline.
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
    // Only the packet file has changed since the refused attempt, which ties the failure to it.
    EXPECT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    EXPECT_TRUE(lone.app.waitFor("init"));
    lone.peer.endCall(false);
  }
  // Polled, because threads may still be winding down when the block ends, and compared with <=
  // because a count below the baseline is no leak.
  EXPECT_TRUE(testing_support::waitUntil([&] { return liveThreads() <= before; }, 3000)) << liveThreads();
}

// A codec the engine configuration asks for is offered beside wide-band Opus, so a partner that
// speaks only the one or only the other still gets its call.
TEST(PeerSetupTest, ConfiguredCodecsAreOfferedBesideWideBandOpus) {
  TestRelay relay;
  struct Case {
    const char* engine;
    std::vector<std::string> offered;
  };
  // The order within each list matters, as the offer is compared entry by entry. Asking for 48000
  // adds a stereo Opus entry but keeps opus/16000/1 at the end.
  const Case cases[] = {
      {",\"g711\":1", {"pcmu/8000/1", "opus/16000/1"}},
      {",\"g711\":2,\"audioSampleRate\":48000", {"pcma/8000/1", "opus/48000/2", "opus/16000/1"}},
  };
  for (const Case& c : cases) {
    Lone caller;
    rora::PeerCallInfo info = callInfo(true, false, engineConfig(c.engine), "");
    ASSERT_TRUE(caller.peer.makeCall(&info, &caller.app, "[" + relay.serverJson() + "]")) << c.engine;
    const Json::Value offer = parseJson(caller.peer.getAudioCodecInfo());
    // Has to be an ASSERT: the loop below indexes c.offered by the offer's size and would read
    // past its end if the offer were longer.
    ASSERT_EQ(offer.size(), c.offered.size()) << c.engine << " " << caller.peer.getAudioCodecInfo();
    for (Json::ArrayIndex i = 0; i < offer.size(); ++i) EXPECT_EQ(offer[i]["name"].asString(), c.offered[i]);

    // A callee with the built-in configuration takes the Opus it knows.
    Lone callee;
    rora::PeerCallInfo calleeInfo = callInfo(false, false, engineConfig(), "");
    // The caller's own codec record is handed over directly, in place of signalling between the
    // two.
    rora::PartnerCodecInfo codec{caller.peer.getAudioCodecInfo(), caller.peer.getExtendData()};
    const std::string server = relay.udpAddress();
    ASSERT_TRUE(callee.peer.incomingCall(&calleeInfo, &callee.app, &codec, server, server, "")) << c.engine;
    // The caller listed this codec last, yet it comes first in the callee's record: G.711 and 48
    // kHz Opus are passed over.
    EXPECT_EQ(parseJson(callee.peer.getAudioCodecInfo())[0]["name"].asString(), "opus/16000/1");
    callee.peer.endCall(false);
    caller.peer.endCall(false);
  }
}

TEST(PeerSetupTest, IncomingCallWithAnUnreadableServerIsRefused) {
  Lone lone;
  rora::PeerCallInfo info = callInfo(false, false, engineConfig(), "");
  rora::PartnerCodecInfo codec{"", ""};
  // Port 0 makes the first address unreadable. The marker tells which one failed, 2 for the first
  // and 3 for the second, and its text holds the offending address.
  EXPECT_FALSE(lone.peer.incomingCall(&info, &lone.app, &codec, "127.0.0.1:0", "127.0.0.1:1", ""));
  EXPECT_EQ(rora::CallProgress::incomingMarker().load(), 2);
  EXPECT_EQ(rora::CallProgress::incomingMarkerText(), "127.0.0.1:0");
  // The first address is now readable, so the check reaches the second, whose port is above 65535.
  EXPECT_FALSE(lone.peer.incomingCall(&info, &lone.app, &codec, "127.0.0.1:1", "127.0.0.1:99999", ""));
  EXPECT_EQ(rora::CallProgress::incomingMarker().load(), 3);
  // Both addresses are readable here, leaving the null codec record as the cause.
  EXPECT_FALSE(lone.peer.incomingCall(&info, &lone.app, nullptr, "127.0.0.1:1", "127.0.0.1:1", ""));
  EXPECT_FALSE(lone.peer.hasCallMedia());
}

// A partner whose codec record does not negotiate: the record's log form, secrets blanked, is the
// diagnostic text.
TEST(PeerSetupTest, IncomingCallThatDoesNotNegotiateKeepsTheCodecRecordAsDiagnostic) {
  Lone lone;
  rora::PeerCallInfo info = callInfo(false, false, engineConfig(), "");
  rora::PartnerCodecInfo codec{"[]", "{\"srtpKey\":\"k\"}"};
  EXPECT_FALSE(lone.peer.incomingCall(&info, &lone.app, &codec, "127.0.0.1:1", "127.0.0.1:1", ""));
  EXPECT_EQ(rora::CallProgress::incomingMarker().load(), 4);
  // The one-letter key shows as "***", while the empty codec list that could not be negotiated
  // stays readable.
  EXPECT_EQ(rora::CallProgress::incomingMarkerText(), "[extendData = {\"srtpKey\":\"***\"}, audioPartnerCodec = []]");
  EXPECT_FALSE(lone.peer.hasCallMedia());
  EXPECT_FALSE(lone.peer.controller().isActive());
}

TEST(PeerSetupTest, SlowEncodeSwitchFollowsThisCallsConfiguration) {
  TestRelay relay;
  Lone lone;
  // One peer takes all three calls, so a setting left over from the call before would show in
  // either direction, on to off or off to on.
  for (bool slow : {true, false, true}) {
    SCOPED_TRACE(slow);
    rora::PeerCallInfo info = callInfo(true, false, engineConfig(), slow ? "{\"isSlowEncode\":1}" : "{}");
    ASSERT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    EXPECT_EQ(lone.peer.engineConfig().x264Preset, slow ? "ultrafast" : "veryfast");
    lone.peer.endCall(false);
  }
}

// The controller's loopback mode, from the call information or else from "loopbackMode", decides
// whether the call's I/O runs through the loopback module: mode 1 answers the init there and the
// relay hears nothing.
TEST(PeerSetupTest, ControllersLoopbackModeDecidesTheLoopbackIo) {
  // A positive value in the call information wins over the configuration: in the third row 2 beats
  // "loopbackMode" 1, and as mode 2 does not use the loopback module the relay is expected to hear
  // the init.
  const struct {
    int infoLoopback;
    const char* engine;
    bool loopback;
  } cases[] = {
      {1, "", true},
      {0, ",\"loopbackMode\":1", true},
      {2, ",\"loopbackMode\":1", false},
      {0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.infoLoopback) + c.engine);
    // A fresh relay for each row, so its init count starts at zero.
    TestRelay relay;
    Lone lone;
    rora::PeerCallInfo info = callInfo(true, false, engineConfig(c.engine), "");
    info.loopback = c.infoLoopback;
    ASSERT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    // The count below means something only after the init was answered; read earlier, zero could
    // just mean that nothing had been sent yet.
    ASSERT_TRUE(lone.app.waitFor("init", 20000));
    // The rows set "loopbackMode" only to 1, so a non-empty engine string stands for 1. The four
    // rows give 1, 1, 2 and 0.
    EXPECT_EQ(lone.peer.controller().loopbackMode(), c.infoLoopback > 0 ? c.infoLoopback : c.engine[0] ? 1 : 0);
    EXPECT_EQ(relay.count(TestRelay::Kind::Init) == 0, c.loopback) << relay.count(TestRelay::Kind::Init);
    lone.peer.endCall(false);
  }
}

// With every "hardLocalPort" pair taken the last any-port IPv4 pair is kept, uncounted; the call
// goes on over it instead of failing.
TEST(PeerSetupTest, CallGoesOnOverTheUncountedAnyPortPair) {
  // The targets are set for the whole class and not for one peer, hence the reset at the end. The
  // second cannot be parsed as an address, which leaves the call with IPv4 only.
  rora::Peer::setAddressProbeTargets("127.0.0.1", "not-an-address");
  std::vector<int> held;  // the controller's local ports, 50000 upwards in steps of 2
  for (int port = 50000; port < 50100; port += 2) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) continue;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));  // a port someone else holds is taken too
    held.push_back(fd);
  }
  {
    TestRelay relay;
    // Declared before the peer, so lines written while the peer is torn down are captured too.
    testing_support::LogCapture log;
    Lone lone;
    rora::PeerCallInfo info = callInfo(true, false, engineConfig(",\"hardLocalPort\":true"), "");
    EXPECT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    EXPECT_TRUE(log.any("Create socket ipv4 second time")) << log.all();
    EXPECT_TRUE(log.any("Can not create UDP socket for IPv6"));
    // The kept pair is not counted as a success, so 0 is logged here although the call goes on to
    // reach its init.
    EXPECT_TRUE(log.any("End _createCallSocket(): isSuccess=0"));
    EXPECT_TRUE(lone.app.waitFor("init", 20000));
    EXPECT_FALSE(lone.app.has("error-6"));
    EXPECT_TRUE(lone.peer.isCallActive());
    EXPECT_GE(lone.peer.localPort(), 1024);
    lone.peer.endCall(false);
  }
  // Gives the ports back, as later tests in the same process may need them.
  for (int fd : held) close(fd);
  rora::Peer::setAddressProbeTargets("198.41.0.4", "2001:503:ba3e::2:30");
}

// The call's spectrum-analyser list becomes the engine configuration's, call by call.
TEST(PeerSetupTest, CallsSpectrumListReachesTheEngineConfiguration) {
  TestRelay relay;
  Lone lone;
  // The empty list comes second to show that a call without paths clears those of the call before.
  const std::vector<std::vector<std::string>> lists = {{"a.jpg", "b.jpg"}, {}};
  for (const std::vector<std::string>& list : lists) {
    rora::PeerCallInfo info = callInfo(true, false, engineConfig(), "{}");
    info.spectrumPaths = list;
    ASSERT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    EXPECT_EQ(lone.peer.engineConfig().sazImagePaths, list);
    lone.peer.endCall(false);
  }
}

// The audio frame time follows the congestion controller only where the configuration allows it.
TEST(PeerSetupTest, AudioFrameTimeAdaptationFollowsThisCallsConfiguration) {
  TestRelay relay;
  Lone lone;
  // The first row leaves the key out and expects true: adaptation is on unless the configuration
  // turns it off.
  const struct {
    const char* extra;
    bool adapts;
  } cases[] = {{"", true}, {",\"gccAudioDfs\":false", false}, {",\"gccAudioDfs\":true", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    rora::PeerCallInfo info = callInfo(true, false, engineConfig(c.extra), "{}");
    ASSERT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    ASSERT_NE(lone.peer.audioSession(), nullptr);
    EXPECT_EQ(lone.peer.audioSession()->frameTimeAdaptation(), c.adapts);
    lone.peer.endCall(false);
  }
}

TEST(PeerSetupTest, SessionIdAndKeysNeverReachTheLog) {
  TestRelay relay;
  // Outside the block, so that the log checks run after the peer is gone and cover its whole life.
  testing_support::LogCapture log;
  {
    Lone lone;
    // The key has 30 characters, so it is accepted and the call really runs with it; a refused key
    // would end the call before most of the set-up.
    rora::PeerCallInfo info =
        callInfo(true, false, engineConfig(",\"srtpKey\":\"K0123456789abcdefghijklmnopqrs\""), "");
    ASSERT_TRUE(lone.peer.makeCall(&info, &lone.app, "[" + relay.serverJson() + "]"));
    ASSERT_TRUE(lone.app.waitFor("init"));
    lone.peer.endCall(false);
  }
  // Without this line an empty capture would let both checks below pass.
  ASSERT_TRUE(log.any("_initCallConfig caller = 1"));  // the capture sees the peer's lines
  EXPECT_FALSE(log.any(kSession));
  EXPECT_FALSE(log.any("K0123456789abcdefghijklmnopqrs"));
}

}  // namespace
}  // namespace peer_test
