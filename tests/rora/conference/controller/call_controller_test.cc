/*
 * Drives CallController through its state machine, configuration, status text, video notices and
 * dynamic quality. Simple queries use a bare controller; call behaviour uses a FakePeer, which
 * owns the controller's surroundings and records packets and calls, with a FakeCallApp collecting
 * the events. prepareCall comes before the state changes, because it hands over the session id and
 * the two JSON configs. Tests then compare what the fakes recorded with the controller's own
 * state.
 */
#include "rora/conference/controller/call_controller.h"
#include "rora/video_render/step_marker.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "tests/support/fake_peer/fake_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/relay/test_relay.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::FakeCallApp;
using testing_support::FakePeer;
using testing_support::waitUntil;

// Answers network type 3 so that a forwarded answer can be told from the controller's own 0.
struct RecordingApp : CallCallback {
  std::vector<std::string> lines;
  void onLog(const std::string& line) override { lines.push_back(line); }
  int getNetworkType() override { return 3; }
};

TEST(CallControllerCoreTest, NewControllerIsIdle) {
  CallController c;
  EXPECT_EQ(c.getCallState(), CallController::DISCONNECT);
  ASSERT_EQ(c.audioCodecs().size(), 1u);
  EXPECT_EQ(c.audioCodecs()[0].name, "opus/16000/1");
  EXPECT_EQ(c.audioCodecs()[0].payload, 112);
  EXPECT_STREQ(CallController::getCallStateName(9), "UNKNOWN");
  EXPECT_STREQ(CallController::getCallStateName(3), "RINGRING");
  RecordingApp app;
  // Setting the callback is not enough: the network type is asked from the app once the controller
  // is active, and is 0 before that.
  c.setCallbacks(nullptr, &app);
  EXPECT_EQ(c.getNetworkType(), 0);
  c.setActive(true);
  EXPECT_EQ(c.getNetworkType(), 3);
}

TEST(CallControllerCoreTest, LogLineIsCutAt2000Bytes) {
  CallController c;
  RecordingApp app;
  c.log("%s", "dropped without a callback");
  c.setCallbacks(nullptr, &app);
  c.log("%s", std::string(3000, 'x').c_str());
  c.log("%s", "");
  // One line out of three calls arrives: the first had no callback to go to, and the empty one is
  // not delivered.
  ASSERT_EQ(app.lines.size(), 1u);
  EXPECT_EQ(app.lines[0].size(), 2000u);
}

// The text is read from its right end, so a name may contain slashes: "a/b/48000/2" gives name
// "a/b", rate 48000 and 2 channels. An empty name, a zero rate, a missing field or a channel count
// that is not a number is refused.
TEST(CallControllerCoreTest, AudioCodecTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    int rate, channels;
  } cases[] = {{"opus/16000/1", true, "opus", 16000, 1},
               {"a/b/48000/2", true, "a/b", 48000, 2},
               {"opus/16000", false, "", 0, 0},
               {"/16000/1", false, "", 0, 0},
               {"opus/0/1", false, "", 0, 0},
               {"opus/16000/x", false, "", 0, 0}};
  for (const auto& c : cases) {
    std::string name;
    int rate = 0, channels = 0;
    EXPECT_EQ(CallController::parseAudioCodecText(c.text, name, rate, channels), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(rate, c.rate);
      EXPECT_EQ(channels, c.channels);
    }
  }
  CallController c;
  std::string name;
  int rate = 0, channels = 0;
  c.getAudioCodecParams(name, rate, channels);
  EXPECT_EQ(name, "opus");
  EXPECT_EQ(rate, 16000);
  EXPECT_EQ(channels, 1);
}

TEST(CallControllerCoreTest, LocalPortsRunInSteps) {
  CallController c;
  std::vector<int> ports;
  // The 51st call shows the wrap: ports follow 50000 + 2 * (i mod 50), so i = 49 gives 50098 and i
  // = 50 gives 50000 again.
  for (int i = 0; i < 51; ++i) ports.push_back(c.nextLocalPort());
  EXPECT_EQ(ports[0], 50000);
  EXPECT_EQ(ports[1], 50002);
  EXPECT_EQ(ports[49], 50098);
  EXPECT_EQ(ports[50], 50000);
}

// ---- state machine

TEST(CallStateMachineTest, Transitions) {
  using C = CallController;
  // A case walks a new call through the states in before, then tries next. CALLING may jump
  // straight to CONFIRMED, but CONNECTING does not go back to RINGRING, and a confirmed call
  // refuses CALLING and CONNECTING while still accepting DISCONNECT.
  struct Case {
    std::vector<int> before;
    int next;
    bool accepted;
  } cases[] = {
      {{}, C::RINGRING, false},
      {{}, C::CONNECTING, false},
      {{}, C::CONFIRMED, false},
      {{}, C::NONE, false},
      {{}, C::CALLING, true},
      {{}, C::INCOMING, true},
      {{C::CALLING}, C::CALLING, false},
      {{C::CALLING}, C::INCOMING, true},
      {{C::CALLING}, C::RINGRING, true},
      {{C::CALLING}, C::CONFIRMED, true},
      {{C::CALLING, C::CONNECTING}, C::RINGRING, false},
      {{C::INCOMING, C::CONFIRMED}, C::CALLING, false},
      {{C::INCOMING, C::CONFIRMED}, C::CONNECTING, false},
      {{C::INCOMING, C::CONFIRMED}, C::DISCONNECT, true},
      {{C::CALLING, C::RINGRING, C::CONNECTING}, C::DISCONNECT, true},
  };
  for (const auto& c : cases) {
    FakeCallApp app;
    FakePeer peer(&app);
    peer.prepareCall(true, 1, 2, 3, "session", "{}", "");
    for (int s : c.before) peer.controller().setCallState(s);
    // Read back instead of taken from the table, because a refused step must leave the state
    // exactly as it was.
    const int was = peer.controller().getCallState();
    peer.controller().setCallState(c.next);
    const int now = peer.controller().getCallState();
    if (c.accepted)
      EXPECT_EQ(now, c.next) << "from " << was << " to " << c.next;
    else
      EXPECT_EQ(now, was) << "from " << was << " to " << c.next;
  }
}

TEST(CallStateMachineTest, EventsOfACallAndTheStopMarker) {
  FakeCallApp app;
  FakePeer peer(&app);
  peer.prepareCall(true, 1, 2, 3, "session", "{}", "");
  auto& c = peer.controller();
  c.setCallState(CallController::CALLING);
  c.setCallState(CallController::RINGRING);
  c.setCallState(CallController::CONNECTING);
  c.setCallState(CallController::CONFIRMED);
  c.setCallState(CallController::CONFIRMED);
  c.setCallState(CallController::DISCONNECT);
  c.setCallState(CallController::DISCONNECT);
  std::vector<std::string> names;
  std::vector<int> states;
  for (const auto& e : app.events()) {
    names.push_back(e.name);
    if (e.name == "onCallState") states.push_back(e.value);
  }
  EXPECT_EQ(names.front(), "onMakeCall");
  // Seven calls give four state events: CALLING is announced by onMakeCall instead, and the
  // repeated CONFIRMED and DISCONNECT are not reported again.
  EXPECT_EQ(states, (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(rora::stepMarker(), 8);
  EXPECT_EQ(c.getCallState(), CallController::DISCONNECT);
  EXPECT_FALSE(c.isActive());
  // Ending the call also detaches the app, so the events have to be read from the app object
  // itself.
  EXPECT_EQ(c.getCallCallback(), nullptr);
}

TEST(CallStateMachineTest, CallingWithOnlyATcpServerStartsInitOnIt) {
  testing_support::TestRelay relay;
  ASSERT_TRUE(relay.ok());
  FakeCallApp app;
  FakePeer peer(&app);
  // The value of tcpServers is itself a string holding a JSON array, hence the doubly escaped
  // quotes.
  peer.prepareCall(true, 1, 2, 3, "session", "{\"tcpServers\":\"[{\\\"rtp\\\":\\\"" + relay.tcpAddress() + "\\\"}]\"}", "");
  peer.controller().setCallState(CallController::CALLING);
  // Must succeed before the next line, which reads the first received element.
  ASSERT_TRUE(relay.waitForCount(testing_support::TestRelay::Kind::Init, 1, 5000));
  EXPECT_TRUE(relay.received(testing_support::TestRelay::Kind::Init)[0].tcp);
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, 5000));
  EXPECT_TRUE(peer.controller().isTcpTransport());
}

// ---- configuration

TEST(CallConfigurationTest, SrtpKeyRules) {
  // 40 characters, enough for a 30-character key to be cut from the front when the engine config
  // gives none.
  const std::string session40 = "0123456789abcdefghijKLMNOPQRSTuvwxyz!@#$";
  struct Case {
    std::string engine;
    std::string session;
    int mode;
    std::string key;
    bool srtpAsked;
  } cases[] = {
      {"{\"srtpMode\":2}", session40, 2, session40.substr(0, 30), true},
      {"{\"srtpMode\":2}", "short-session", 0, "", false},                 // too short for the suite
      {"{\"srtpMode\":1,\"srtpKey\":\"short\"}", session40, 0, "", false},  // configured key of the wrong length
      {"{\"srtpMode\":3,\"srtpKey\":\"" + std::string(30, 'k') + "\"}", session40, 3, std::string(30, 'k'), true},
      {"{\"srtpMode\":0}", session40, 0, "", true},  // the peer is asked with mode 0
      {"{\"srtpMode\":7}", session40, 0, "", true},
  };
  // Compared with the logged text, so it has to change together with the controller's message.
  const std::string relayReadable =
      "parseCallConfig: no SRTP key configured, the key is derived from the session id; the media of this call "
      "are readable by the relay";
  for (const auto& c : cases) {
    testing_support::LogCapture logs;
    testing_support::LineCapture warnings(rtc::LS_VERBOSE, rtc::LS_WARNING);
    FakeCallApp app;
    FakePeer peer(&app);
    peer.prepareCall(true, 1, 2, 3, c.session, c.engine, "");
    EXPECT_EQ(peer.controller().srtpMode(), c.mode) << c.engine;
    EXPECT_EQ(peer.countCalls("createAndInitSRTP"), c.srtpAsked ? 1 : 0) << c.engine;
    if (c.srtpAsked) { EXPECT_EQ(peer.lastSrtpKey(), c.key); }
    for (const auto& line : logs.messages()) {
      EXPECT_EQ(line.find(c.session), std::string::npos) << line;
      // The guard is needed because find locates an empty string at position 0, which would fail
      // the check for each line.
      if (!c.key.empty()) { EXPECT_EQ(line.find(c.key), std::string::npos) << line; }
    }
    // One warning for a call whose key comes from the session id, none for the others.
    EXPECT_EQ(warnings.countContaining(relayReadable),
              c.engine == "{\"srtpMode\":2}" && c.mode == 2 ? 1 : 0)
        << c.engine << " " << c.session;
  }
  FakeCallApp app;
  FakePeer peer(&app);
  // When the peer reports failure, the mode drops to 0 and SRTCP stays off although the config
  // asked for it.
  peer.setSrtpResult(false);
  peer.prepareCall(true, 1, 2, 3, session40, "{\"srtpMode\":2,\"srtpRTCP\":true}", "");
  EXPECT_EQ(peer.controller().srtpMode(), 0);
  EXPECT_FALSE(peer.controller().isSrtcp());
}

TEST(CallConfigurationTest, IPv6SocketsTurnPeerToPeerOff) {
  FakeCallApp app;
  FakePeer peer(&app);
  peer.prepareCall(true, 1, 2, 3, "s", "{}", "{\"p2p\":1}");
  EXPECT_TRUE(peer.controller().p2pEnabled());
  // Overrides the p2p flag that the call config had just turned on.
  peer.controller().setUseSocketIPv6(true);
  EXPECT_FALSE(peer.controller().p2pEnabled());
}

TEST(CallConfigurationTest, DemoModeIsAWarning) {
  CallController c;
  testing_support::LineCapture warnings(rtc::LS_WARNING);
  c.setAppDemo(false);
  EXPECT_TRUE(warnings.empty());
  c.setAppDemo(true);
  EXPECT_EQ(warnings.countContaining("CallConfig::appDemo=true; <=== this must be used only ROraDemo Application !!!"),
            1);
}

// ---- status

TEST(CallStatusTest, IdleStatusJson) {
  CallController c;
  // The quote in the id checks that it is escaped on writing and comes back intact from the
  // parser.
  c.setSessionId("abc\"d");
  const std::string json = c.getCallStatusJson();
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json.back(), '\n');
  // Looks at the raw text, since a parsed value would not show that active comes first and
  // yrtpInitDuration last.
  EXPECT_EQ(json.find("{\"active\":false,"), 0u);
  EXPECT_NE(json.find("\"yrtpInitDuration\":0}"), std::string::npos);
  Json::Value v;
  Json::Reader().parse(json, v);
  EXPECT_EQ(v["state"].asInt(), 6);
  EXPECT_EQ(v["duration"].asInt(), 0);
  // In an idle controller -1 stands for a value not known yet, as opposed to 0 for off or none.
  EXPECT_EQ(v["localCameraOff"].asInt(), -1);
  EXPECT_EQ(v["partnerCameraOff"].asInt(), -1);
  EXPECT_EQ(v["audioHD"].asInt(), -1);
  EXPECT_EQ(v["sessionId"].asString(), "abc\"d");
  EXPECT_EQ(c.getCallQuality(), -1);
}

// ---- video notices

class VideoNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.prepareCall(true, 7, 8, 9, "s", "{}", "", /*video=*/true);
  }
  // Keeps the packets with command 32, leaving out whatever else the peer has sent.
  std::vector<FakePeer::Sent> notices() {
    std::vector<FakePeer::Sent> out;
    for (const auto& s : peer.sent())
      if (s.packet->cmd == 32) out.push_back(s);
    return out;
  }
  // Declared before peer, which holds its address: members are built in this order and destroyed
  // in reverse.
  FakeCallApp app;
  FakePeer peer{&app};
};

TEST_F(VideoNoticeTest, LocalStatesSendOneNoticeEach) {
  auto& c = peer.controller();
  EXPECT_TRUE(c.setVideoState(1, 0x01020304));
  // A repeat of the current state is refused even though its second argument differs, and 3 is not
  // a valid state; neither sends a notice or raises an event.
  EXPECT_FALSE(c.setVideoState(1, 5));
  EXPECT_FALSE(c.setVideoState(3, 0));
  EXPECT_TRUE(c.setVideoState(0, 0));
  auto n = notices();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].packet->subCmd, 7);
  // The second argument travels as 32 bits with the lowest byte first, so 0x01020304 becomes 04 03
  // 02 01.
  EXPECT_EQ(n[0].packet->text2, std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(n[0].packet->userId, 7);
  EXPECT_EQ(n[1].packet->subCmd, 8);
  auto ev = app.events("onCallVideoState");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].value, 5);
  EXPECT_EQ(ev[1].value, 6);
  EXPECT_TRUE(c.isLocalVideoOff());
}

TEST_F(VideoNoticeTest, SuspendAndOffBeforeCallBodies) {
  auto& c = peer.controller();
  c.sendVideoSuspend(true, 5);
  c.sendVideoOffBeforeCall(true, "PC off before incall");
  c.sendVideoOffBeforeCall(true, "callkit");
  auto n = notices();
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].packet->subCmd, 17);
  // Two 16-bit values, low byte first: 1 for suspended, then 5. The explicit length keeps the zero
  // bytes, at which a plain C string would end.
  EXPECT_EQ(n[0].packet->text2, std::string("\x01\x00\x05\x00", 4));
  EXPECT_EQ(n[1].packet->subCmd, 8);
  // The reason text is turned into a number: this one gives 9, "callkit" gives 0.
  EXPECT_EQ(n[1].packet->text2, std::string("\x09\x00\x00\x00", 4));
  EXPECT_EQ(n[2].packet->text2, std::string(4, '\0'));
  // These notices leave the stored local state untouched, still unset at -1.
  EXPECT_EQ(c.localVideoState(), -1);
  // Serialised, the body carries its 32-bit length.
  uint8_t buf[64];
  // 29 bytes in total: 4 for the length, 4 for the body and 21 for the rest of the packet.
  ASSERT_EQ(n[0].packet->serializeTo(buf, sizeof(buf)), 21 + 4 + 4);
}

TEST_F(VideoNoticeTest, PartnerNotices) {
  auto& c = peer.controller();
  EXPECT_TRUE(c.onPartnerVideoStateChanged(0, 3));
  EXPECT_FALSE(c.onPartnerVideoStateChanged(0, 3));
  EXPECT_TRUE(c.onPartnerVideoStateChanged(0, 4));
  EXPECT_TRUE(c.onPartnerVideoStateChanged(0, 4));  // the stored value stays, so it repeats
  EXPECT_TRUE(c.onPartnerVideoStateChanged(1, 0));
  auto ev = app.events("onCallVideoState");
  // Four events for five calls, matching the four that returned true.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[3].value, 9);
  EXPECT_EQ(peer.countCalls("setVideoRenderPaused"), 1);
}

}  // namespace
}  // namespace rora

namespace rora {
namespace {

// Level 2 is the start on reaching CONFIRMED. The first 1 gives frame time 40 and bitrate 16, the
// second 1 and the 3 cause no calls, and 0 gives 60 and 8, so four calls remain.
TEST(DynamicQualityTest, StepsChangeFrameTimeAndBitrateOnce) {
  testing_support::FakeCallApp app;
  testing_support::FakePeer peer(&app);
  peer.prepareCall(true, 1, 2, 3, "s", "{}", "{\"dynamicFptime\":1,\"dynamicBitrate\":1}");
  auto& c = peer.controller();
  c.adjustDynamicQuality(1, false);  // outside CONFIRMED: nothing
  c.setCallState(CallController::CALLING);
  c.setCallState(CallController::CONFIRMED);
  EXPECT_EQ(c.dynamicQualityLevel(), 2);
  c.adjustDynamicQuality(1, false);
  c.adjustDynamicQuality(1, false);
  c.adjustDynamicQuality(3, false);
  c.adjustDynamicQuality(0, false);
  EXPECT_EQ(c.dynamicQualityLevel(), 0);
  std::vector<std::string> calls;
  // The peer records other calls as well, so the list is narrowed to the two kinds compared, in
  // their original order.
  for (const auto& call : peer.calls())
    if (call.rfind("adjustFpTime", 0) == 0 || call.rfind("setAudioBitrate", 0) == 0) calls.push_back(call);
  EXPECT_EQ(calls, (std::vector<std::string>{"adjustFpTime 40", "setAudioBitrate 16", "adjustFpTime 60",
                                             "setAudioBitrate 8"}));
}

}  // namespace
}  // namespace rora
