// The call controller against the scripted test relay over real loopback sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/common/ordered_json.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_peer.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/relay/test_relay.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::FakeCallApp;
using testing_support::FakePeer;
using testing_support::TestRelay;
using testing_support::waitUntil;
using Kind = TestRelay::Kind;

// Every call in these tests carries this session text, and the tests look for it again as the text
// of the Init, Ping and ChangeAddress packets the relay receives.
const std::string kRelaySession = "S0123456789abcdefghijklmnopqrstuvwxyz";
// Upper bound in milliseconds for things that should happen. Checks that something does not happen
// pass their own short limits (50, 200 or 300), because a passing check uses up the whole time.
constexpr int kWait = 5000;

// Joins elements that are already JSON text, adding no quotes or escapes of its own: two elements
// a and b give [a,b], and an empty vector gives [].
std::string list(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (size_t i = 0; i < elements.size(); ++i) out += (i ? "," : "") + elements[i];
  return out + "]";
}

// One side of a call with its application, statistics and controller ready to start. The defaults
// give a caller with an empty engine configuration, no call configuration and no video. The test
// still has to supply the servers and then set the state.
struct Call {
  explicit Call(bool caller = true, const std::string& engine = "{}", const std::string& callConfig = "",
                bool video = false)
      : peer(&app) {
    // The relay later reads 11 as the user, 22 as the partner and 33 as the call id. Caller and
    // callee objects get the same three numbers.
    peer.prepareCall(caller, 11, 22, 33, kRelaySession, engine, callConfig, video);
    // The housekeeping tick (and the roaming check in it) runs only with call statistics.
    peer.controller().setCallStats(&stats);
  }
  CallController& c() { return peer.controller(); }
  FakeCallApp app;
  CallStats stats;
  // Declared last because its constructor takes &app and its controller is given &stats. Both
  // exist before it and, as members are destroyed in reverse order, both outlive it.
  FakePeer peer;
};

// A caller on one relay, set up and answered.
bool connect(Call& call, TestRelay& relay) {
  // The servers go in before the state changes, since CALLING is what starts the init exchange
  // with them. The call is left in CALLING, so a test that needs a running call sets CONFIRMED
  // itself, and a false result means no init success was reported within kWait.
  call.c().addServersFromJson(list({relay.serverJson()}));
  call.c().setCallState(CallController::CALLING);
  return call.app.waitFor("onInitYrtpWithServer", 1, kWait);
}

TEST(RelayCallTest, EchoRatingChoosesTheBetterServer) {
  TestRelay slow, fast;
  ASSERT_TRUE(slow.ok() && fast.ok());
  // The delay holds back the echo answers alone, so the two relays differ in round-trip time but
  // not in packets lost.
  slow.setDelay(Kind::Echo, 120);
  Call call(true, "{\"selectServer2Side\":0,\"timeWaitSelectServer\":400}",
            "{\"checkPkgSent\":5,\"checkPkgRec\":4,\"checkTimeOut\":3000}");
  // The slow relay is listed first, so a choice made by list order would fail the checks below.
  call.c().addServersFromJson(list({slow.serverJson(), fast.serverJson()}));
  call.c().setCallState(CallController::CALLING);
  ASSERT_TRUE(call.app.waitFor("onInitYrtpWithServer", 1, kWait));
  // The event text is the RTP address, a space and the RTCP address. The relay serves both on one
  // address, hence the same text twice.
  EXPECT_EQ(call.app.events("onInitYrtpWithServer")[0].text, fast.udpAddress() + " " + fast.udpAddress());
  EXPECT_EQ(slow.count(Kind::Echo), 5);
  EXPECT_EQ(fast.count(Kind::Echo), 5);
  // With one-sided selection the losing relay gets no init at all.
  EXPECT_EQ(slow.count(Kind::Init), 0);
  // The echo list keeps the order in which the servers were added: index 0 is the slow relay,
  // index 1 the fast one.
  ServerList echo = call.c().echoServers();
  ASSERT_EQ(echo.size(), 2u);
  EXPECT_EQ(echo[1].echoRecv, 5);
  EXPECT_GT(echo[1].rating, echo[0].rating);
  EXPECT_GT(echo[1].rating, 10.0f);
  // Sequence numbers of one pass: server i gets first + i * N + r.
  auto seqs = fast.received(Kind::Echo);
  // For the fast relay i is 1 and N is 5, so with the pass starting at 0 its first packet (r = 0)
  // has number 0 + 1 * 5 + 0 = 5.
  EXPECT_EQ(seqs.front().seq, 5);
  OrderedJson summary = OrderedJson::object();
  call.c().writeEchoData(summary);
  const std::string text = summary.serialize();
  // Finding the text at position 0 makes this a prefix check. It stops at rttAvg because the
  // measured time differs from run to run.
  EXPECT_EQ(text.find("{\"EchoData\":[{\"server\":\"" + slow.udpAddress() + "\",\"numRecv\":5,\"rttAvg\":"), 0u)
      << text;
  EXPECT_NE(text.find("{\"server\":\"" + fast.udpAddress() + "\",\"numRecv\":5,"), std::string::npos) << text;
}

// A relay's entry as a side's echo pass rated it: packets back and round-trip time.
YRTPServerInfo relayRecord(TestRelay& r, int recv, int rtt) {
  // RTP and RTCP share the relay's one UDP address. Passing 0 for both figures describes a server
  // that has no echo result yet.
  YRTPServerInfo s;
  s.parseRtpAddress(r.udpAddress(), ':');
  s.parseRtcpAddress(r.udpAddress(), ':');
  // The casts narrow to the field types; the figures used here, up to 4 packets and 800 for the
  // time, fit.
  s.echoRecv = static_cast<int16_t>(recv);
  s.echoRtt = static_cast<uint16_t>(rtt);
  return s;
}

// The callee combines its own echo pass with the caller's figures. Both point the same way: the
// caller's choice is slow for the callee (150 ms delay) and for the caller (800), while the other
// relay is quick for both (40 on the caller's side).
TEST(RelayCallTest, CalleeTwoSidesSelectionPrefersTheBetterCombinedServer) {
  TestRelay callersChoice, better;
  callersChoice.setDelay(Kind::Echo, 150);
  Call call(false, "{}", "{\"checkPkgSent\":4,\"checkPkgRec\":3,\"checkTimeOut\":1500}");
  // The callee is given one server directly. The second relay is known to it just from the
  // partner's results below, yet it has to be tested with the same four packets.
  call.c().addServerToTest(relayRecord(callersChoice, 0, 0), true);
  // The caller measured both: its own choice slowly, the other one fast.
  call.c().setPartnerServerResults({relayRecord(callersChoice, 4, 800), relayRecord(better, 4, 40)});
  call.c().setCallState(CallController::INCOMING);
  ASSERT_TRUE(call.app.waitFor("onIncomCall", 1, 8000));
  EXPECT_EQ(callersChoice.count(Kind::Echo), 4);
  EXPECT_EQ(better.count(Kind::Echo), 4);
  // The chosen server first, then the caller's choice as the fallback both sides share.
  ServerList partner = call.c().partnerServers();
  ASSERT_EQ(partner.size(), 2u);
  EXPECT_EQ(partner[0].rtpAddressText(), better.udpAddress());
  EXPECT_EQ(partner[1].rtpAddressText(), callersChoice.udpAddress());
  EXPECT_EQ(call.c().currentServer().rtpAddressText(), better.udpAddress());
  OrderedJson status;
  ASSERT_TRUE(OrderedJson::parse(call.c().getCallStatusJson(), status));
  // The duration depends on the run, so it is read from the status JSON and put into the expected
  // text. This also checks that both reports give the same figure.
  const std::string initDuration = std::to_string(status.find("yrtpInitDuration")->asInt());
  OrderedJson summary = OrderedJson::object();
  call.c().writeRequestState(summary);
  // The comparison covers the whole text, so the order of the keys counts as well as their values.
  // The token comes from the relay's answer and is therefore taken from the current server.
  EXPECT_EQ(summary.serialize(), "{\"preIncoming\":0,\"CallType\":0,\"CallToken\":" +
                                     std::to_string(static_cast<unsigned>(call.c().currentServer().token)) +
                                     ",\"InitYrtpDuration\":" + initDuration +
                                     ",\"localNwProtocol\":0,\"partnerNwProtocol\":0,\"nwPipeStatus\":0}")
      << summary.serialize();
}

// The callee's answer is built (the application's getter, on its own thread) while the
// controller's threads take the init answers and add the call's servers: the answer names the
// chosen server and its fallback, and the list is never read while it changes.
TEST(RelayCallTest, TheCalleesAnswerIsBuiltWhileTheControllerAddsItsServers) {
  TestRelay first, second;
  ASSERT_TRUE(first.ok() && second.ok());
  Call call(false, "{\"selectServer2Side\":1,\"fallbackServers\":1}",
            "{\"checkPkgSent\":4,\"checkPkgRec\":3,\"checkTimeOut\":1500}");
  call.c().addServerToTest(relayRecord(first, 0, 0), true);
  // The caller measured both relays.
  call.c().setPartnerServerResults({relayRecord(first, 4, 40), relayRecord(second, 4, 60)});
  // Both variables are shared with the building thread, so they are atomic: one tells it to stop,
  // the other counts its finished builds.
  std::atomic<bool> building{true};
  std::atomic<int> built{0};
  // Started before INCOMING is set, so that building already runs while the controller tests,
  // initialises and adds the servers.
  std::thread app([&] {
    while (building) {
      call.c().buildExtendData();
      ++built;
    }
  });
  call.c().setCallState(CallController::INCOMING);
  // The result is stored and asserted after the join. A failing ASSERT returns from the test at
  // once, and destroying a std::thread that is still joinable would terminate the whole program.
  const bool incoming = call.app.waitFor("onIncomCall", 1, 8000);
  // An EXPECT for the same reason: the thread has to be stopped and joined whatever the outcome.
  // Two entries mean the chosen server and its fallback have both been added.
  EXPECT_TRUE(waitUntil([&] { return call.c().callServers().size() == 2; }, kWait));
  building = false;
  app.join();
  ASSERT_TRUE(incoming);
  // Without at least one finished build the test would pass without having exercised anything.
  EXPECT_GT(built.load(), 0);
  const Json::Value answer = call.c().buildExtendData();
  // The count stays 1 although two addresses follow: it leaves out the fallback, which is the
  // second entry of serverAddr.
  EXPECT_EQ(answer["numServers"].asInt(), 1);
  ASSERT_EQ(answer["serverAddr"].size(), 2u) << answer.toStyledString();
  EXPECT_EQ(answer["serverAddr"][0]["rtp"].asString(), call.c().currentServer().rtpAddressText())
      << answer.toStyledString();
}

TEST(RelayCallTest, PingCycleSwitchesToTheFirstServerToAnswer) {
  TestRelay current, fallback;
  // A count of -1 drops all further packets of the kind, while a positive count drops just that
  // many. The current server thus stays silent during the ping cycle and the fallback alone can
  // answer.
  current.dropNext(Kind::Relayed, -1);
  fallback.setAnswerRelayPings(true);
  Call call;
  ASSERT_TRUE(connect(call, current));
  call.c().setCallState(CallController::CONFIRMED);
  YRTPServerInfo second;
  second.parseRtpAddress(fallback.udpAddress(), ':');
  second.parseRtcpAddress(fallback.udpAddress(), ':');
  // This server joins the running call without an init exchange, so the test hands it a token. The
  // ping it receives must carry the same 77.
  second.token = 77;
  call.c().addCallServer(second, true);
  call.c().pingListCurrentServer();
  ASSERT_TRUE(call.app.waitFor("onCallAudioState", 1, kWait));
  EXPECT_EQ(call.app.events("onCallAudioState")[0].value, 15);
  EXPECT_EQ(call.c().currentServer().rtpAddressText(), fallback.udpAddress());
  EXPECT_EQ(call.c().switchCount(), 1);
  auto pings = fallback.received(Kind::Relayed);
  ASSERT_EQ(pings.size(), 1u);
  // The ping uses number 101 and leaves the controller's counter at 102, the next number to send.
  EXPECT_EQ(pings[0].seq, 101);
  EXPECT_EQ(pings[0].token, 77);
  EXPECT_EQ(call.c().curSeq(), 102);
  // A dropped packet is still counted as received, so this shows that the silent server was pinged
  // too. The wait is needed because its ping may arrive after the switch.
  EXPECT_TRUE(current.waitForCount(Kind::Relayed, 1, kWait));
}

TEST(RelayCallTest, InitSucceedsAndCarriesTheCall) {
  TestRelay relay;
  Call call;
  // Created before connecting, because the lines looked for are logged during the init exchange.
  testing_support::LogCapture logs;
  ASSERT_TRUE(connect(call, relay));
  EXPECT_TRUE(logs.any("Receive Init YRTP successful res=0, token=")) << logs.all();
  EXPECT_TRUE(logs.any(" from server= " + relay.udpAddress() + " isTcp=0")) << logs.all();
  EXPECT_TRUE(call.c().isYrtpConnected());
  auto init = relay.received(Kind::Init);
  // One packet and no more: the first try was answered, so no retry followed.
  ASSERT_EQ(init.size(), 1u);
  // The caller's init uses command 11; the callee's uses 12.
  EXPECT_EQ(init[0].cmd, 11);
  EXPECT_EQ(init[0].flag, 0x7E);
  EXPECT_EQ(init[0].subCmd, 2);  // peer-to-peer allowed by the built-in configuration
  EXPECT_EQ(init[0].userId, 11);
  EXPECT_EQ(init[0].callId, 33);
  EXPECT_EQ(init[0].partnerId, 22);
  EXPECT_EQ(init[0].text, kRelaySession);
  EXPECT_EQ(call.c().currentServer().rtpAddressText(), relay.udpAddress());
  // The token comes with the relay's answer, so a value other than 0 shows that the answer was
  // stored in the current server.
  EXPECT_NE(call.c().currentServer().token, 0);
  // The answer's text names the caller's address and port, joined by a bar. Over loopback with no
  // address translation the port equals the peer's local port.
  EXPECT_EQ(call.c().currentServer().initAnswerText, "127.0.0.1|" + std::to_string(call.peer.localPort()));
}

TEST(RelayCallTest, InitOverIPv6Loopback) {
  TestRelay relay("::1");
  ASSERT_TRUE(relay.ok());
  FakeCallApp app;
  // Built by hand instead of through Call, which passes FakePeer no second argument.
  FakePeer peer(&app, 23);
  peer.prepareCall(true, 11, 22, 33, kRelaySession, "{}", "");
  // Chosen before the state changes, since the init goes out over the socket as soon as the call
  // is CALLING.
  peer.controller().setUseSocketIPv6(true);
  peer.controller().addServersFromJson(list({relay.serverJson()}));
  peer.controller().setCallState(CallController::CALLING);
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, kWait));
  // The port follows the IPv6 address after one more colon and without brackets, so the last colon
  // is the separator.
  EXPECT_EQ(peer.controller().currentServer().rtpAddressText(), "::1:" + std::to_string(relay.udpPort()));
  EXPECT_EQ(relay.received(Kind::Init)[0].subCmd, 1);  // peer-to-peer is off on IPv6 sockets
}

// A dual-stack call socket reaches IPv4 relays; their echo answers come from ::ffff:a.b.c.d and are
// still the relays': the better relay wins though listed second, and the pre-connect cache keeps
// the rated list.
TEST(RelayCallTest, IPv6SocketRatesTheEchoOfIPv4Relays) {
  TestRelay slow, fast;
  ASSERT_TRUE(slow.ok() && fast.ok());
  slow.setDelay(Kind::Echo, 120);
  FakeCallApp app;
  FakePeer peer(&app, 23);
  // The preConnectExpire entry is there for the cache check at the end; the other settings are
  // those of the IPv4 rating test.
  peer.prepareCall(true, 11, 22, 33, kRelaySession,
                   "{\"selectServer2Side\":0,\"timeWaitSelectServer\":400,\"preConnectExpire\":60000}",
                   "{\"checkPkgSent\":5,\"checkPkgRec\":4,\"checkTimeOut\":3000}");
  peer.controller().setUseSocketIPv6(true);
  peer.controller().addServersFromJson(list({slow.serverJson(), fast.serverJson()}));
  testing_support::LogCapture logs;
  peer.controller().setCallState(CallController::CALLING);
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, kWait));
  // This message would mean that an answer from the mapped address was not matched with the
  // relay's plain IPv4 address, and its echo would have been lost.
  EXPECT_FALSE(logs.any("is not from a server of the call")) << logs.all();
  ServerList echo = peer.controller().echoServers();
  ASSERT_EQ(echo.size(), 2u);
  EXPECT_EQ(echo[0].echoRecv, 5);
  EXPECT_EQ(echo[1].echoRecv, 5);
  EXPECT_GT(echo[1].rating, echo[0].rating);
  // The chosen relay in its IPv6 form on the IPv6 socket.
  EXPECT_EQ(peer.controller().currentServer().rtpPort, fast.udpPort());
  // The mapped prefix is written in capitals here, so a comparison with the relay's own
  // udpAddress() would fail. The ports are compared instead wherever the form of the address does
  // not matter.
  EXPECT_EQ(peer.controller().currentServer().rtpAddressText(), "::FFFF:127.0.0.1:" + std::to_string(fast.udpPort()));
  EXPECT_EQ(fast.count(Kind::Init), 1);
  EXPECT_EQ(slow.count(Kind::Init), 0);
  ServerCacheInfo cached;
  // The engine configuration names no zone, and the entry is found under zone 0.
  ASSERT_TRUE(peer.cache().zoneEntry(0, cached));
  ASSERT_EQ(cached.servers.size(), 2u);
  // The cache holds the servers in order of rating: the fast relay, added second, now comes first,
  // and the slow one is kept behind it.
  EXPECT_EQ(cached.servers[0].rtpPort, fast.udpPort());
  EXPECT_EQ(cached.servers[0].echoRecv, 5);
  EXPECT_EQ(cached.servers[1].rtpPort, slow.udpPort());
}

TEST(RelayCallTest, CalleeLearnsOfTheCallOnlyAfterInit) {
  TestRelay relay;
  Call call(false);
  YRTPServerInfo s;
  s.parseRtpAddress(relay.udpAddress(), ':');
  s.parseRtcpAddress(relay.udpAddress(), ':');
  call.c().addServerToTest(s, true);
  call.c().setCallState(CallController::INCOMING);
  ASSERT_TRUE(call.app.waitFor("onIncomCall", 1, kWait));
  // The packet is read without another wait. That works because the application hears of the call
  // after the relay has received and answered the init, which is the order this test is about.
  EXPECT_EQ(relay.received(Kind::Init)[0].cmd, 12);
}

// The incoming-call progress marker and its text: a text an earlier call left goes when this call
// becomes incoming, the echo pass shows 8 with the number of offered servers, the answer clears both.
TEST(RelayCallTest, IncomingMarkerCarriesThisCallsText) {
  TestRelay callersChoice, other;
  callersChoice.setDelay(Kind::Echo, 150);
  Call call(false, "{}", "{\"checkPkgSent\":4,\"checkPkgRec\":3,\"checkTimeOut\":1500}");
  call.c().addServerToTest(relayRecord(callersChoice, 0, 0), true);
  call.c().setPartnerServerResults({relayRecord(callersChoice, 4, 800), relayRecord(other, 4, 40)});
  // Marker and text are static members of CallProgress, shared by all calls of the process.
  // Setting them by hand before the call becomes incoming stands for what an earlier call left
  // behind.
  CallProgress::setIncomingMarkerText("negotiation");
  CallProgress::incomingMarker() = 5;
  // What the marker reads when the echo pass's first request reaches a relay (the pass itself
  // may be over before a polling test looks).
  std::mutex seenLock;
  // A value of -1 means that no packet has reached the relay yet. The hook records at its first
  // packet alone, so later packets, sent when the marker may have moved on, do not overwrite it.
  int markerAtEcho = -1;
  std::string textAtEcho;
  other.setPacketHook([&](const uint8_t*, size_t, int, const sockaddr_storage&, const TestRelay::SendFn&) {
    // The hook writes these values while the relay handles a packet and the test body reads them
    // later, so both take the lock.
    std::lock_guard<std::mutex> g(seenLock);
    if (markerAtEcho < 0) {
      markerAtEcho = CallProgress::incomingMarker().load();
      textAtEcho = CallProgress::incomingMarkerText();
    }
    return false;
  });
  call.c().setCallState(CallController::INCOMING);
  ASSERT_TRUE(call.app.waitFor("onIncomCall", 1, 8000));
  {
    std::lock_guard<std::mutex> g(seenLock);
    EXPECT_EQ(markerAtEcho, 8);
    // Two servers are offered: the one added directly and the one from the partner's results. The
    // caller's choice appears in both places and counts once.
    EXPECT_EQ(textAtEcho, "2");
  }
  // By the time the incoming call has been reported, both the marker and its text are cleared.
  EXPECT_EQ(CallProgress::incomingMarker().load(), 0);
  EXPECT_EQ(CallProgress::incomingMarkerText(), "");
}

TEST(RelayCallTest, RefusedInitReportsTheServersCode) {
  TestRelay relay;
  relay.refuseInit(3);
  Call call;
  call.c().addServersFromJson(list({relay.serverJson()}));
  call.c().setCallState(CallController::CALLING);
  ASSERT_TRUE(call.app.waitFor("onInitYrtpFailed", 1, kWait));
  // The relay's own refusal code is passed through unchanged, in contrast to 99, which the
  // controller reports when no answer came.
  EXPECT_EQ(call.app.events("onInitYrtpFailed")[0].value, 3);
  EXPECT_FALSE(call.c().isYrtpConnected());
}

TEST(RelayCallTest, NoAnswerFailsWith99AtTheLastTry) {
  TestRelay relay;
  relay.dropNext(Kind::Init, -1);
  Call call(true, "{\"maxRetryInitYRTP\":3,\"zone\":4}");
  call.c().addServersFromJson(list({relay.serverJson()}));
  // Taken before the state changes, so the measured span includes the first try.
  const auto start = std::chrono::steady_clock::now();
  call.c().setCallState(CallController::CALLING);
  ASSERT_TRUE(call.app.waitFor("onInitYrtpFailed", 1, 10000));
  // Three tries at 0, 1 and 2 s are followed by one more second of waiting, so the failure is due
  // at about 3000 ms. The 100 ms below that are tolerance.
  EXPECT_GE(testing_support::msSince(start), 2900);
  EXPECT_EQ(call.app.events("onInitYrtpFailed")[0].value, 99);
  EXPECT_EQ(relay.count(Kind::Init), 3);  // at 0, 1 and 2 s
  // The first number is the zone from the engine configuration: with no relay answering, the
  // cached servers of zone 4 are cleared, once.
  EXPECT_EQ(call.peer.countCalls("clearCache 4 1 1"), 1);
  // The decision is taken once: a late answer changes nothing.
  EXPECT_EQ(call.app.count("onInitYrtpWithServer"), 0);
}

TEST(RelayCallTest, CallerAddsTheNextServerAtItsTry) {
  TestRelay first, second;
  first.dropNext(Kind::Init, -1);
  Call call(true, "{\"selectServer2Side\":0}");
  // Both carry figures from an earlier test, so no echo pass runs; the first is chosen.
  call.c().addServersFromJson(list({first.serverJson(20, 18, 900), second.serverJson(20, 15, 900)}));
  call.c().setCallState(CallController::CALLING);
  ASSERT_TRUE(call.app.waitFor("onInitYrtpWithServer", 1, 8000));
  // The event names the server that answered, not the one that was chosen first.
  EXPECT_EQ(call.app.events("onInitYrtpWithServer")[0].text, second.udpAddress() + " " + second.udpAddress());
  EXPECT_EQ(first.count(Kind::Echo), 0);
  // The last try to the first server may still be on its way when the second one answers.
  EXPECT_TRUE(first.waitForCount(Kind::Init, 3, kWait));
  EXPECT_EQ(first.count(Kind::Init), 3);   // tries at 0, 1 and 2 s
  EXPECT_EQ(second.count(Kind::Init), 1);  // added at 2 s
}

TEST(RelayCallTest, FallsBackToTcpAtItsTry) {
  TestRelay udp, tcp;
  udp.dropNext(Kind::Init, -1);
  // The value of tcpServers is itself JSON text inside a JSON string. Its quotes are therefore
  // escaped once for JSON and once more for C++.
  const std::string engine = "{\"tcpServers\":\"[{\\\"rtp\\\":\\\"" + tcp.tcpAddress() + "\\\"}]\"}";
  Call call(true, engine);
  call.c().addServersFromJson(list({udp.serverJson()}));
  call.c().setCallState(CallController::CALLING);
  ASSERT_TRUE(call.app.waitFor("onInitYrtpWithServer", 1, 8000));
  EXPECT_TRUE(udp.waitForCount(Kind::Init, 2, kWait));
  EXPECT_EQ(udp.count(Kind::Init), 2);  // tries 0 and 1; the TCP server joins at try 1
  auto init = tcp.received(Kind::Init);
  // The TCP server answers its first init, so it gets exactly one.
  ASSERT_EQ(init.size(), 1u);
  EXPECT_TRUE(init[0].tcp);
  EXPECT_TRUE(call.c().isTcpTransport());
  EXPECT_EQ(call.peer.countCalls("onTCPServerInitSuccess"), 1);
  // Keep-alives now travel over the TCP connection.
  ASSERT_TRUE(tcp.waitForCount(Kind::Echo, 1, kWait));
  EXPECT_TRUE(tcp.received(Kind::Echo)[0].tcp);
}

// Runs the controller on a clock that moves when the test moves it, so periods can be checked to
// the millisecond. The sockets and the wait limits still run in real time.
class FakeClockCallTest : public ::testing::Test {
 protected:
  // Engine time 0 would read as a timer never started.
  void SetUp() override {
    // The engine's clock base is reset before the clock moves, so the following 1000 ms show in
    // engine time and no timer starts at 0.
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
  }
  // Moves the engine clock on and waits until the relay has seen `n` packets of `kind`.
  bool advanceUntil(CallController& c, TestRelay& relay, int ms, Kind kind, int n) {
    clock.AdvanceTimeMillis(ms);
    // Moving the fake clock does not by itself wake a thread that sleeps in real time. Without
    // this call the timers would not look at the new time promptly.
    c.wakeTimers();
    return relay.waitForCount(kind, n, kWait);
  }
  // As a member of the fixture it outlives the relays and calls local to a test body, so these are
  // still taken down under the fake clock.
  rtc::ScopedFakeClock clock;
};

// The configuration sets no number of tries, so this is the built-in limit of five.
TEST_F(FakeClockCallTest, InitTriesEverySecondAndFailsAtTheFifth) {
  TestRelay relay;
  relay.dropNext(Kind::Init, -1);
  Call call;
  call.c().addServersFromJson(list({relay.serverJson()}));
  call.c().setCallState(CallController::CALLING);
  ASSERT_TRUE(relay.waitForCount(Kind::Init, 1, kWait));
  // Each round stops 1 ms short of the second and expects silence, then adds the last millisecond
  // and expects one more packet: the 2nd at 1000 ms, up to the 5th at 4000 ms.
  for (int second = 1; second <= 4; ++second) {
    clock.AdvanceTimeMillis(999);
    call.c().wakeTimers();
    EXPECT_FALSE(relay.waitForCount(Kind::Init, second + 1, 50)) << second;
    ASSERT_TRUE(advanceUntil(call.c(), relay, 1, Kind::Init, second + 1)) << second;
  }
  // The fifth try has gone out but its own second has not passed, so the call is still undecided
  // here. It fails at 5000 ms without a sixth packet.
  EXPECT_EQ(call.app.count("onInitYrtpFailed"), 0);
  clock.AdvanceTimeMillis(1000);
  call.c().wakeTimers();
  ASSERT_TRUE(call.app.waitFor("onInitYrtpFailed", 1, kWait));
  EXPECT_EQ(call.app.events("onInitYrtpFailed")[0].value, 99);
  EXPECT_EQ(relay.count(Kind::Init), 5);
}

// The last time-out and a late answer race; the exchange is decided exactly once.
TEST_F(FakeClockCallTest, TimeOutAndAnswerDecideOnce) {
  for (int round = 0; round < 10; ++round) {
    TestRelay relay;
    // The first try is lost, so only the second one, the last allowed, can be answered.
    relay.dropNext(Kind::Init, 1);
    Call call(true, "{\"maxRetryInitYRTP\":2}");
    call.c().addServersFromJson(list({relay.serverJson()}));
    call.c().setCallState(CallController::CALLING);
    ASSERT_TRUE(relay.waitForCount(Kind::Init, 1, kWait));
    // The answer is held back by 0, 1 or 2 ms in turn, so that over ten rounds it lands at
    // different points around the time-out.
    relay.setDelay(Kind::Init, round % 3);
    clock.AdvanceTimeMillis(1000);
    call.c().wakeTimers();
    ASSERT_TRUE(relay.waitForCount(Kind::Init, 2, kWait));
    clock.AdvanceTimeMillis(1000);  // the deciding time-out, while the answer is on its way
    call.c().wakeTimers();
    // Either outcome is accepted; which one wins depends on thread timing.
    ASSERT_TRUE(waitUntil([&] {
      return call.app.count("onInitYrtpWithServer") + call.app.count("onInitYrtpFailed") >= 1;
    }, kWait));
    // Leaves time for a second decision to show up. Without the pause the count of 1 could be read
    // before a wrong second event arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(call.app.count("onInitYrtpWithServer") + call.app.count("onInitYrtpFailed"), 1) << round;
  }
}

TEST_F(FakeClockCallTest, KeepAlivesAndPingsAtTheirPeriods) {
  TestRelay relay;
  Call call;
  ASSERT_TRUE(connect(call, relay));
  relay.clearReceived();
  // The first round checks both sides of the period, nothing at 499 ms and one packet at 500. The
  // other rounds add 500 ms each, so packets 2, 3 and 4 fall at 1000, 1500 and 2000 ms.
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(advanceUntil(call.c(), relay, i == 1 ? 499 : 500, Kind::Echo, i == 1 ? 0 : i - 1));
    if (i == 1) {
      call.c().wakeTimers();
      EXPECT_EQ(relay.count(Kind::Echo), 0);
      ASSERT_TRUE(advanceUntil(call.c(), relay, 1, Kind::Echo, 1));
    } else {
      ASSERT_TRUE(relay.waitForCount(Kind::Echo, i, kWait));
    }
  }
  auto echoes = relay.received(Kind::Echo);
  ASSERT_EQ(echoes.size(), 4u);
  for (const auto& e : echoes) {
    // Before the call is confirmed all keep-alives carry the same number 19999. In the call they
    // count up from 20000, as checked below.
    EXPECT_EQ(e.seq, 19999);
    EXPECT_EQ(e.raw.size(), 40u);  // padded to the keep-alive size
  }
  EXPECT_EQ(relay.count(Kind::Ping), 0);
  ASSERT_TRUE(advanceUntil(call.c(), relay, 4000, Kind::Ping, 1));  // 6000 ms after init
  auto ping = relay.received(Kind::Ping)[0];
  EXPECT_EQ(ping.text, kRelaySession);
  EXPECT_EQ(ping.token, call.c().currentServer().token);
  EXPECT_EQ(ping.subCmd, 1);
  // The keep-alive of the same pass, once (a late pass does not catch up).
  ASSERT_TRUE(relay.waitForCount(Kind::Echo, 5, kWait));

  // Cleared so that the in-call packets can be counted from 1 and their numbers read from index 0.
  relay.clearReceived();
  call.c().setCallState(CallController::CONFIRMED);
  clock.AdvanceTimeMillis(1199);
  call.c().wakeTimers();
  // The in-call echo goes out in bursts of three: the first burst 1200 ms after CONFIRMED, the
  // second 2000 ms later, six packets in all.
  ASSERT_TRUE(advanceUntil(call.c(), relay, 1, Kind::Echo, 3));
  ASSERT_TRUE(advanceUntil(call.c(), relay, 2000, Kind::Echo, 6));
  auto inCall = relay.received(Kind::Echo);
  ASSERT_EQ(inCall.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(inCall[static_cast<size_t>(i)].seq, 20000 + i);
  // The packet ends right after its body: 21 bytes, a two-byte length whose low byte is at index
  // 21, then that many bytes.
  EXPECT_EQ(inCall[0].raw.size(), 21u + 2u + inCall[0].raw[21]);  // no padding in the call
}

// The key-frame job needs a key-frame interval above 0, the network probe a period above 0.
TEST_F(FakeClockCallTest, KeyFrameJobAndProbeNeedTheirPeriods) {
  struct Case {
    int keyFrameIntervalMs;
    const char* callConfig;
    bool keyFrames;
    bool probe;
  };
  const Case cases[] = {
      {0, R"({"ping":[2,0,"127.0.0.1",0,100,1,0]})", false, false},
      {1000, R"({"ping":[2,60000,"127.0.0.1",0,100,1,60000]})", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callConfig);
    TestRelay relay;
    Call call(true, "{}", c.callConfig, /*video=*/true);
    ASSERT_TRUE(connect(call, relay));
    // Set before CONFIRMED, so that the interval is in place when the in-call jobs start.
    call.c().setKeyFrameInterval(c.keyFrameIntervalMs);
    call.c().setCallState(CallController::CONFIRMED);
    // Read straight after the state change with no wait, so the probe has to be running by the
    // time setCallState returns.
    EXPECT_EQ(call.c().probeRunning(), c.probe);
    relay.clearReceived();
    // Two passes of the schedule worker; the keep-alive of the second shows both have run.
    ASSERT_TRUE(advanceUntil(call.c(), relay, 1200, Kind::Echo, 1));
    ASSERT_TRUE(advanceUntil(call.c(), relay, 1000, Kind::Echo, 2));
    if (c.keyFrames)
      EXPECT_TRUE(waitUntil([&] { return call.peer.countCalls("requestKeyFrame") >= 1; }, kWait));
    else
      EXPECT_EQ(call.peer.countCalls("requestKeyFrame"), 0);
  }
}

TEST_F(FakeClockCallTest, RoamingWithAnInjectedLocalAddress) {
  TestRelay relay;
  Call call;
  ASSERT_TRUE(connect(call, relay));
  call.c().setCallState(CallController::CONFIRMED);
  // No network interface changes. The peer simply reports another local address, and the next
  // housekeeping tick, one second on, notices the difference and asks the relay to move the call.
  call.peer.setLocalAddress(IPAddress::fromString("127.0.0.2"));
  ASSERT_TRUE(advanceUntil(call.c(), relay, 1000, Kind::ChangeAddress, 1));
  // Two states are awaited: 4 when roaming begins and 3 when the relay has confirmed the new
  // address.
  ASSERT_TRUE(call.app.waitFor("onCallAudioState", 2, kWait));
  auto states = call.app.events("onCallAudioState");
  EXPECT_EQ(states[0].value, 4);
  EXPECT_EQ(states[1].value, 3);
  EXPECT_EQ(call.peer.countCalls("resetUdpIoThreadSocket 1 0"), 1);
  EXPECT_EQ(relay.received(Kind::ChangeAddress)[0].text, kRelaySession);
  EXPECT_TRUE(waitUntil([&] { return !call.c().isRoaming(); }));
  EXPECT_TRUE(waitUntil([&] { return call.peer.countCalls("onServerMediaStarted") == 1; }));
}

TEST_F(FakeClockCallTest, OnlyTheCurrentServersSuccessConfirmsTheAddressChange) {
  TestRelay relay, other;
  // The relay stays silent by itself, so the sole confirmations are the two the test sends by
  // hand.
  relay.dropNext(Kind::ChangeAddress, -1);
  Call call;
  ASSERT_TRUE(connect(call, relay));
  call.c().setCallState(CallController::CONFIRMED);
  YRTPServerInfo fallback;
  fallback.parseRtpAddress(other.udpAddress(), ':');
  fallback.parseRtcpAddress(other.udpAddress(), ':');
  call.c().addCallServer(fallback, true);
  call.peer.setLocalAddress(IPAddress::fromString("127.0.0.2"));
  ASSERT_TRUE(advanceUntil(call.c(), relay, 1000, Kind::ChangeAddress, 1));
  ASSERT_TRUE(call.c().isRoaming());
  // This is where the controller receives: its local port on IPv4 loopback, with the port in
  // network byte order as sockaddr_in requires.
  sockaddr_storage to{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(call.peer.localPort()));
  inet_pton(AF_INET, "127.0.0.1", &v4->sin_addr);
  // Both answers are built from the controller's own request, so they are identical and differ in
  // nothing but the sender.
  TestRelay::Packet request = relay.received(Kind::ChangeAddress)[0];
  ASSERT_TRUE(other.sendUdp(to, TestRelay::simpleResponse(request, 0)));  // a call server, but not the current one
  // The whole 300 ms pass here, which gives the foreign answer time to be handled before roaming
  // is checked to be still on.
  EXPECT_FALSE(waitUntil([&] { return !call.c().isRoaming(); }, 300));
  ASSERT_TRUE(relay.sendUdp(to, TestRelay::simpleResponse(request, 0)));
  EXPECT_TRUE(waitUntil([&] { return !call.c().isRoaming(); }));
}

TEST_F(FakeClockCallTest, UnansweredRoamingGivesUpAfterSixteenRequests) {
  TestRelay relay;
  relay.dropNext(Kind::ChangeAddress, -1);
  Call call;
  ASSERT_TRUE(connect(call, relay));
  call.c().setCallState(CallController::CONFIRMED);
  // Echoes may have arrived before this point, so the bursts are counted from this figure.
  const int echoes = relay.count(Kind::Echo);
  call.peer.setLocalAddress(IPAddress::fromString("127.0.0.2"));
  // Each second's jobs are done before the clock moves on: its address-change request and, every
  // second second (the in-call echo runs every 2 s from 1.2 s on), the echo burst with its three
  // replies. The timer thread may run the request in one pass and the burst in the next, so the
  // request alone says nothing of the burst; a reply counted after the clock moved would count a
  // second of round trip, and the burst beside the sixteenth request is judged at its time-out.
  auto second = [&](int i) {
    if (!advanceUntil(call.c(), relay, 1000, Kind::ChangeAddress, i)) return false;
    if (i % 2 != 0) return true;
    return relay.waitForCount(Kind::Echo, echoes + 3 * (i / 2), kWait) &&
           waitUntil([&] { return call.c().inCallEchoBurstReplies() == 3; });
  };
  ASSERT_TRUE(second(1));
  ASSERT_TRUE(call.c().isRoaming());
  for (int i = 2; i <= 16; ++i) ASSERT_TRUE(second(i)) << i;
  ASSERT_TRUE(call.c().isInCallEchoGood());
  // The seventeenth second lets the last request time out; the controller then judges the call by
  // its in-call echo.
  clock.AdvanceTimeMillis(1000);
  call.c().wakeTimers();
  EXPECT_TRUE(waitUntil([&] { return !call.c().isRoaming(); }));
  // Three further seconds give the controller the chance to send again, which the next check rules
  // out.
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceTimeMillis(1000);
    call.c().wakeTimers();
  }
  EXPECT_FALSE(relay.waitForCount(Kind::ChangeAddress, 17, 300));
  // The answered in-call echo shows the call recovered: roaming ends as if the move were done.
  EXPECT_EQ(call.c().changeAddressAttempts(), 16);
  // Counts the audio state 3 events. Exactly one means the end of roaming was reported once,
  // though several seconds have passed since.
  int done = 0;
  for (const auto& e : call.app.events("onCallAudioState")) done += e.value == 3 ? 1 : 0;
  EXPECT_EQ(done, 1);
}

// Without audio and with the in-call echo unanswered the call has not recovered: after the
// sixteenth request nothing more is sent, roaming stays on and a late answer still ends it.
TEST_F(FakeClockCallTest, UnansweredRoamingWithoutRecoveryWaitsForALateAnswer) {
  TestRelay relay;
  relay.dropNext(Kind::ChangeAddress, -1);
  Call call;
  ASSERT_TRUE(connect(call, relay));
  // From here on the relay answers no echo. This is set before CONFIRMED so that not even the
  // first in-call burst gets a reply, which would count as a sign of recovery.
  relay.dropNext(Kind::Echo, -1);
  call.c().setCallState(CallController::CONFIRMED);
  call.peer.setLocalAddress(IPAddress::fromString("127.0.0.2"));
  ASSERT_TRUE(advanceUntil(call.c(), relay, 1000, Kind::ChangeAddress, 1));
  for (int i = 2; i <= 16; ++i) ASSERT_TRUE(advanceUntil(call.c(), relay, 1000, Kind::ChangeAddress, i)) << i;
  // Four more seconds take the clock well past the time-out of the sixteenth request, where the
  // call with a good echo ended its roaming.
  for (int i = 0; i < 4; ++i) {
    clock.AdvanceTimeMillis(1000);
    call.c().wakeTimers();
  }
  EXPECT_FALSE(relay.waitForCount(Kind::ChangeAddress, 17, 300));
  EXPECT_TRUE(call.c().isRoaming());
  EXPECT_EQ(call.c().changeAddressAttempts(), 16);
  auto states = call.app.events("onCallAudioState");
  // Asserted because the next line reads the first element.
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states[0].value, 4);
  auto doneEvents = [&] {
    int n = 0;
    for (const auto& e : call.app.events("onCallAudioState")) n += e.value == 3 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(doneEvents(), 0);

  sockaddr_storage to{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(call.peer.localPort()));
  inet_pton(AF_INET, "127.0.0.1", &v4->sin_addr);
  // Index 15 is the sixteenth and last request, so the late answer belongs to the newest attempt.
  ASSERT_TRUE(relay.sendUdp(to, TestRelay::simpleResponse(relay.received(Kind::ChangeAddress)[15], 0)));
  EXPECT_TRUE(waitUntil([&] { return !call.c().isRoaming(); }));
  // Polled separately from the flag, as the event may reach the application a moment after roaming
  // has ended.
  EXPECT_TRUE(waitUntil([&] { return doneEvents() == 1; }));
}

TEST(RelayCallTest, TracerouteAfterAFailedTryEndsWithTheInit) {
  TestRelay relay;
  // One lost init is enough: with tracerouteInitFailed set, the failed first try is what starts a
  // traceroute. The second try is answered, which makes two packets in all.
  relay.dropNext(Kind::Init, 1);
  Call call(true, "{}", "{\"traceroute\":[1,100000],\"tracerouteInitFailed\":1}");
  call.c().setAudioBitrate(32);
  ASSERT_TRUE(connect(call, relay));
  EXPECT_EQ(relay.count(Kind::Init), 2);
  // Checked as soon as the init success is reported, so the success itself has to stop the
  // traceroute.
  EXPECT_FALSE(call.c().tracerouteRunning());
  call.c().setCallState(CallController::CONFIRMED);
  EXPECT_TRUE(call.c().tracerouteRunning());  // the periodic one of the call
  call.c().setCallState(CallController::DISCONNECT);
  EXPECT_FALSE(call.c().tracerouteRunning());
}

TEST(RelayCallTest, EndCallGoesOnceToEachServer) {
  TestRelay a, b;
  // Two selected servers mean that both relays get an init, although the call will use just one of
  // them.
  Call call(true, "{\"selectServer2Side\":1,\"numSelectedServer\":2,\"timeWaitSelectServer\":300}",
            "{\"checkPkgSent\":4,\"checkPkgRec\":3,\"checkTimeOut\":2000}");
  call.c().addServersFromJson(list({a.serverJson(), b.serverJson()}));
  call.c().setCallState(CallController::CALLING);
  ASSERT_TRUE(call.app.waitFor("onInitYrtpWithServer", 1, kWait));
  EXPECT_EQ(a.count(Kind::Init), 1);
  EXPECT_EQ(b.count(Kind::Init), 1);
  // A copy taken while the call is up; its token is compared later with the one in the EndCall
  // packet, after the call has ended.
  const YRTPServerInfo current = call.c().currentServer();
  // Two undelayed relays on loopback rate about the same, so either may win. The test names them
  // by the outcome instead of expecting a particular one.
  TestRelay& other = current.rtpAddressText() == a.udpAddress() ? b : a;
  TestRelay& used = &other == &a ? b : a;
  call.c().setCallState(CallController::CONFIRMED);
  ASSERT_TRUE(other.waitForCount(Kind::EndCall, 1, kWait));  // released: answered but not used
  call.c().setCallState(CallController::DISCONNECT);
  ASSERT_TRUE(used.waitForCount(Kind::EndCall, 1, kWait));
  // Setting DISCONNECT a second time must not send another EndCall. The next line waits 300 ms to
  // see that none arrives.
  call.c().setCallState(CallController::DISCONNECT);
  EXPECT_FALSE(used.waitForCount(Kind::EndCall, 2, 300));
  EXPECT_EQ(other.count(Kind::EndCall), 1);
  auto end = used.received(Kind::EndCall)[0];
  EXPECT_EQ(end.callId, 33);
  EXPECT_EQ(end.token, current.token);
  EXPECT_EQ(end.flag, 0x7E);
}

TEST(RelayCallTest, StatisticsFileFirstLinesAndEvents) {
  TestRelay relay;
  // A writable array, because mkdtemp replaces the six X characters in place with the name it
  // created.
  char dirTemplate[] = "/tmp/call_stat_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string path = std::string(dirTemplate) + "/call.stat";
  Call call;
  call.c().setStatFilename(path);
  // The quote inside the text checks that the header escapes it: the file must contain a backslash
  // before it.
  call.c().setExtraInfo("x\"y");
  call.c().setCallInfoCode(7);
  ASSERT_TRUE(connect(call, relay));
  call.c().setCallState(CallController::RINGRING);
  call.c().updateRequestState(105);  // microphone chosen while ringing
  call.c().setMuted(true);
  call.c().setCallState(CallController::CONFIRMED);
  call.c().createStatLog();
  call.c().updateRequestState(106);
  call.c().setCallState(CallController::DISCONNECT);
  // Read after DISCONNECT, so that the call has finished with the file.
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Five lines are compared. More may follow, and those are not looked at.
  ASSERT_GE(lines.size(), 5u);
  const std::string server = relay.udpAddress();
  EXPECT_EQ(lines[0], "[\"version\", 1]");
  // The 7 and the escaped text are the values set above. The relay's address appears in two of the
  // groups.
  EXPECT_EQ(lines[1], "[4,[[7,\"x\\\"y\", \"caller\", 0],[\"opus/16000/1\",20],[\"" + server +
                          "\"],[0,0,1,1,1],[\"" + server + "\"],[\"\"],[0]]]");
  // Events queued before the file existed are replayed without their texts.
  EXPECT_EQ(lines[2], "[2,[0,[49,\"\"]]]");
  EXPECT_EQ(lines[3], "[2,[0,[5,\"\"]]]");
  // This event came after createStatLog(), so it was written directly and keeps its text "2".
  EXPECT_EQ(lines[4], "[2,[0,[50,\"2\"]]]");
  // The file goes first, since rmdir removes empty directories only.
  unlink(path.c_str());
  rmdir(dirTemplate);
}

// The header names every server whose init succeeded, also the one the call released at
// CONFIRMED, in the order they were selected.
TEST(RelayCallTest, StatisticsHeaderListsEveryInitialisedServer) {
  TestRelay a, b;
  char dirTemplate[] = "/tmp/call_stat_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string path = std::string(dirTemplate) + "/call.stat";
  Call call(true, "{\"selectServer2Side\":1,\"numSelectedServer\":2,\"timeWaitSelectServer\":300}",
            "{\"checkPkgSent\":4,\"checkPkgRec\":3,\"checkTimeOut\":2000}");
  call.c().setStatFilename(path);
  call.c().addServersFromJson(list({a.serverJson(), b.serverJson()}));
  call.c().setCallState(CallController::CALLING);
  ASSERT_TRUE(call.app.waitFor("onInitYrtpWithServer", 1, kWait));
  // The event above comes with the first success, while the other relay's answer may still be on
  // its way. A token other than 0 on both entries shows that both inits are done.
  ASSERT_TRUE(waitUntil([&] {
    ServerList selected = call.c().selectedServers();
    return selected.size() == 2 && selected[0].token != 0 && selected[1].token != 0;
  }));
  // Copied before CONFIRMED, because that state releases the server the call does not use.
  const ServerList selected = call.c().selectedServers();
  call.c().setCallState(CallController::CONFIRMED);
  call.c().createStatLog();
  call.c().setCallState(CallController::DISCONNECT);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Removed before the assertions, so a failing check leaves nothing behind in /tmp.
  unlink(path.c_str());
  rmdir(dirTemplate);
  ASSERT_GE(lines.size(), 2u);
  // Both addresses stand in one JSON string, separated by a comma, not in two strings.
  const std::string inits = selected[0].rtpAddressText() + "," + selected[1].rtpAddressText();
  EXPECT_NE(lines[1].find("],[\"" + inits + "\"],[\""), std::string::npos) << lines[1];
}

TEST(RelayCallTest, PerSecondMeasurementLinesHaveTheirShape) {
  TestRelay relay;
  char dirTemplate[] = "/tmp/call_stat_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string path = std::string(dirTemplate) + "/call.stat";
  // Replaces the statistics object that Call registered itself. Declared before the call, so it is
  // destroyed after it.
  CallStats stats;
  Call call(true, "{}", "", /*video=*/true);
  call.c().setStatFilename(path);
  call.c().setCallStats(&stats);
  ASSERT_TRUE(connect(call, relay));
  call.c().setCallState(CallController::CONFIRMED);
  call.c().createStatLog();
  StreamStats audioRecv, audioSend, videoRecv, videoSend;
  audioRecv.packets = 50;
  // The loss is a fraction of 256, as in RTCP reports: 128 * 100 / 256 gives the 50 percent
  // expected below.
  audioRecv.fractionLost = 128;
  audioSend.packets = 49;
  videoRecv.packets = 71;
  // The five receive figures are all different, so a value written in the wrong place of the video
  // line would be noticed.
  videoRecv.bytes = 72000;
  videoRecv.highestSeq = 73;
  videoRecv.fractionLost = 74;
  videoRecv.jitter = 75;
  call.c().writePeriodicStats(audioRecv, audioSend, videoRecv, videoSend);
  audioRecv.packets = 40;  // a counter that went backwards gives a change of 0
  call.c().writePeriodicStats(audioRecv, audioSend, videoRecv, videoSend);
  call.c().setCallState(CallController::DISCONNECT);
  std::ifstream in(path);
  std::vector<Json::Value> lines;
  for (std::string line; std::getline(in, line);) {
    Json::Value v;
    // Each line must be valid JSON on its own.
    ASSERT_TRUE(Json::Reader().parse(line, v)) << line;
    lines.push_back(v);
  }
  unlink(path.c_str());
  rmdir(dirTemplate);
  // Number i is how many values group i must hold: 17 groups in an audio line, 13 in a video line.
  // Adding or removing a value in the written lines means changing these tables.
  const std::vector<unsigned> audioGroups = {2, 4, 4, 5, 3, 3, 2, 1, 3, 1, 2, 3, 2, 5, 6, 2, 4};
  const std::vector<unsigned> videoGroups = {2, 4, 6, 2, 4, 6, 2, 4, 2, 2, 3, 6, 5};
  std::vector<int> types;
  for (const auto& v : lines) {
    // The version line begins with a string, not a number, and is skipped here. It still takes
    // index 0 in lines, so the header is lines[1] and the first audio line lines[2].
    if (!v.isArray() || !v[0].isInt()) continue;
    types.push_back(v[0].asInt());
    const Json::Value& groups = v[1][1];
    // Type 5 is checked as an audio line and type 6 as a video line. Other types leave the pointer
    // null and have just their order checked.
    const std::vector<unsigned>* shape = v[0].asInt() == 5 ? &audioGroups : v[0].asInt() == 6 ? &videoGroups : nullptr;
    if (!shape) continue;
    ASSERT_EQ(groups.size(), shape->size());
    for (unsigned i = 0; i < shape->size(); ++i) EXPECT_EQ(groups[i].size(), (*shape)[i]) << v[0].asInt() << " " << i;
  }
  // One header, then three lines for each of the two writePeriodicStats() calls.
  EXPECT_EQ(types, (std::vector<int>{4, 5, 6, 10, 5, 6, 10}));
  EXPECT_EQ(lines[2][1][1][3][0].asInt(), 50);  // packets since the previous line
  EXPECT_EQ(lines[2][1][1][3][4].asInt(), 50);  // receive loss percent
  // Index 5 is the audio line of the second call, where 40 packets follow 50: the change of -10 is
  // written as 0.
  EXPECT_EQ(lines[5][1][1][3][0].asInt(), 0);
  // The video line ends with the receive record's five values, each in its own place.
  const Json::Value& videoGroups2 = lines[3][1][1];
  const Json::Value& last = videoGroups2[videoGroups2.size() - 1];
  EXPECT_EQ(last[0].asInt(), 71);
  EXPECT_EQ(last[1].asInt(), 72000);
  EXPECT_EQ(last[2].asInt(), 73);
  EXPECT_EQ(last[3].asInt(), 74);
  EXPECT_EQ(last[4].asInt(), 75);
  EXPECT_TRUE(videoGroups2[11][3].isDouble());
}

TEST(RelayCallTest, ControlPacketsFromStrangersAreDropped) {
  TestRelay relay;
  testing_support::UdpPeer stranger;
  Call call(true, "{}", "", /*video=*/true);
  ASSERT_TRUE(connect(call, relay));
  call.c().setCallState(CallController::CONFIRMED);
  auto suspend = YRTPPacket::create();
  // The length is given explicitly because the body contains zero bytes; built from the literal
  // alone the string would end at the first of them.
  suspend->setP2pRequest(22, 0, 17, 0, std::string("\x01\x00\x05\x00", 4));
  uint8_t buf[128];
  const int n = suspend->serializeTo(buf, sizeof(buf));
  ASSERT_GT(n, 0);
  TestRelay::Bytes bytes(buf, buf + n);
  // The stranger's packet goes first and carries the same bytes as the relay's, so what sets them
  // apart is the address they come from.
  ASSERT_TRUE(stranger.sendTo("127.0.0.1", call.peer.localPort(), bytes));
  sockaddr_storage to{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(call.peer.localPort()));
  inet_pton(AF_INET, "127.0.0.1", &v4->sin_addr);
  ASSERT_TRUE(relay.sendUdp(to, bytes));
  ASSERT_TRUE(call.app.waitFor("onCallVideoState", 1, kWait));
  // One event for two packets: the stranger's had no effect.
  EXPECT_FALSE(call.app.waitFor("onCallVideoState", 2, 300));
  EXPECT_EQ(call.app.events("onCallVideoState")[0].value, 17);
  EXPECT_TRUE(call.c().partnerVideoSuspended());
}

TEST(RelayCallTest, PartnerLinkReportsAreTakenInOrder) {
  TestRelay relay;
  Call call;
  ASSERT_TRUE(connect(call, relay));
  call.c().setCallState(CallController::CONFIRMED);
  // Connecting and confirming may already have applied the settings, so the test counts from here.
  const int baseline = call.peer.countCalls("updateNetworkSettings");
  sockaddr_storage to{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(call.peer.localPort()));
  inet_pton(AF_INET, "127.0.0.1", &v4->sin_addr);
  // Writes each value as four bytes, lowest first: 2 becomes 02 00 00 00. The cast to unsigned
  // keeps the shifts free of the sign. The result is false if the packet cannot be built or sent.
  auto report = [&](int seq, std::vector<int32_t> values) {
    std::string body;
    for (int32_t v : values)
      for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    auto p = YRTPPacket::create();
    p->setP2pRequest10(22, 0, seq, body);
    uint8_t buf[128];
    const int n = p->serializeTo(buf, sizeof(buf));
    return n > 0 && relay.sendUdp(to, TestRelay::Bytes(buf, buf + n));
  };
  // Value 3 is the partner's network type; a change re-applies this side's network settings.
  ASSERT_TRUE(report(5, {1, 2, 2}));
  // Waits for the first report to take effect before the others are sent, so its change is counted
  // by itself.
  ASSERT_TRUE(waitUntil([&] { return call.peer.countCalls("updateNetworkSettings") == baseline + 1; }));
  ASSERT_TRUE(report(5, {1, 2, 3}));  // not newer: ignored
  ASSERT_TRUE(report(6, {1, 2, 2}));  // same type: nothing to re-apply
  ASSERT_TRUE(report(7, {1, 2}));     // values 1 and 2 only
  ASSERT_TRUE(report(8, {1, 2, 3, 4, 5}));
  // The type goes from 2 to 3 with number 8, the second change. Had the repeated number 5 been
  // accepted, the type would have gone 2, 3, 2, 3 and the count would have reached baseline + 4.
  ASSERT_TRUE(waitUntil([&] { return call.peer.countCalls("updateNetworkSettings") == baseline + 2; }));
  EXPECT_FALSE(waitUntil([&] { return call.peer.countCalls("updateNetworkSettings") > baseline + 2; }, 200));
}

TEST(RelayCallTest, RelayCarriesRelayedCommandsBetweenTwoControllers) {
  TestRelay relay;
  // Both sides use the same session and call id on one relay, which is what lets it pass packets
  // from one to the other.
  Call caller(true, "{}", "", true);
  Call callee(false, "{}", "", true);
  caller.c().addServersFromJson(list({relay.serverJson()}));
  YRTPServerInfo s;
  s.parseRtpAddress(relay.udpAddress(), ':');
  s.parseRtcpAddress(relay.udpAddress(), ':');
  callee.c().addServerToTest(s, true);
  caller.c().setCallState(CallController::CALLING);
  callee.c().setCallState(CallController::INCOMING);
  ASSERT_TRUE(caller.app.waitFor("onInitYrtpWithServer", 1, kWait));
  ASSERT_TRUE(callee.app.waitFor("onIncomCall", 1, kWait));
  // Both sides are confirmed before the notice is sent, so it travels between two running calls.
  caller.c().setCallState(CallController::CONFIRMED);
  callee.c().setCallState(CallController::CONFIRMED);
  caller.c().setVideoState(1, 0);  // the caller's notice reaches the callee through the relay
  ASSERT_TRUE(waitUntil([&] { return callee.peer.countCalls("onPartnerVideoState 1 0") == 1; }, kWait));
}

}  // namespace
}  // namespace rora

namespace rora {
namespace {

// The application's handler of the relay's answer asks the controller for the call's data from
// its own worker thread and waits for it, as the call session does.
struct WaitingApp : FakeCallApp {
  // Not owned. The test sets it once the peer exists and before the state changes, because the
  // handlers below use it without a check.
  CallController* controller = nullptr;
  // A value of -1 means no handler has run yet. Atomic because the handler writes it while the
  // test body polls it.
  std::atomic<int64_t> waitedMs{-1};
  void answerFromAnotherThread() {
    std::atomic<bool> done{false};
    // If the handler were called with the controller's lock held, these two calls would block and
    // done would stay false until the wait below gives up.
    std::thread worker([&] {
      controller->buildExtendData();
      controller->currentServer();
      done = true;
    });
    const int64_t start = rtc::TimeMillis();
    waitUntil([&] { return done.load(); }, 3000);
    // Stored before the join, so the test can read the figure even while the worker is still
    // blocked. A wait that ran out gives about 3000.
    waitedMs = rtc::TimeMillis() - start;
    // The worker refers to the local variable done, so it has to finish before this function
    // returns.
    worker.join();
  }
  void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) override {
    // The measurement comes first, and the event is recorded by the base class afterwards.
    answerFromAnotherThread();
    FakeCallApp::onInitYrtpWithServer(rtp, rtcp);
  }
  void onIncomCall() override {
    answerFromAnotherThread();
    FakeCallApp::onIncomCall();
  }
};

TEST(RelayCallTest, TheRelaysAnswerReachesTheApplicationWithoutTheControllerLocked) {
  TestRelay relay;
  ASSERT_TRUE(relay.ok());
  // Each role reports the relay's answer through a handler of its own, onInitYrtpWithServer for
  // the caller and onIncomCall for the callee, so both are run.
  for (bool caller : {true, false}) {
    SCOPED_TRACE(caller ? "caller" : "callee");
    WaitingApp app;
    FakePeer peer(&app);
    peer.prepareCall(caller, 11, 22, 33, kRelaySession, "{}", "", false);
    CallStats stats;
    peer.controller().setCallStats(&stats);
    app.controller = &peer.controller();
    if (caller) {
      peer.controller().addServersFromJson(list({relay.serverJson()}));
      peer.controller().setCallState(CallController::CALLING);
    } else {
      YRTPServerInfo server;
      ASSERT_TRUE(server.parseRtpAddress(relay.udpAddress(), ':'));
      ASSERT_TRUE(server.parseRtcpAddress(relay.udpAddress(), ':'));
      peer.controller().addServerToTest(server, true);
      peer.controller().setCallState(CallController::INCOMING);
    }
    ASSERT_TRUE(waitUntil([&] { return app.waitedMs.load() >= 0; }, kWait));
    // A free controller answers almost at once and a blocked one takes the full 3000 ms, so 1000
    // separates the two with room for a slow machine.
    EXPECT_LT(app.waitedMs.load(), 1000);
    peer.controller().setCallState(CallController::DISCONNECT);
  }
}

}  // namespace
}  // namespace rora
