// The group call controller against the test group server over real loopback UDP and TCP, with a
// recording peer and a fake engine clock: joining, init failures and the TCP fallback, room
// churn, roaming, auto hang-up, spoofed server messages and stopping with a job blocked.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>
#include <mutex>
#include <condition_variable>

#include <cstdlib>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/common/utils.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/network/byte_io.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace groupcall {
namespace {

using testing_support::FakeGroupPeer;
using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using testing_support::waitUntil;
using Kind = TestGroupServer::Kind;
using C = GroupCallController;

constexpr int kWait = 5000;
constexpr int32_t kUser = 7;

std::string list(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (size_t i = 0; i < elements.size(); ++i) out += (i ? "," : "") + elements[i];
  return out + "]";
}

TestGroupServer::Bytes bytesOf(const YRTPPacketPtr& p) {
  TestGroupServer::Bytes b(1500);
  const int n = p->serializeTo(b.data(), 1500);
  b.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return b;
}

bool stats_active(PeerStats& stats, uint32_t id) {
  auto p = stats.findPartner(id);
  return p && p->isActive();
}

class GroupCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    peer.reset(new FakeGroupPeer(&app));
  }
  void TearDown() override { peer.reset(); }
  C& c() { return peer->controller(); }

  // Prepares the meeting on `servers`, CALLING, INCOMING, and waits for the accepted init.
  // Starts a join without waiting for its answer.
  void startJoin(const std::string& servers, const std::string& engine = "{}") {
    peer->prepare(kUser, true, "room-1", engine, servers);
    c().setCallState(C::CALLING);
    c().setCallState(C::INCOMING);
  }
  bool join(const std::string& servers, const std::string& engine = "{}") {
    startJoin(servers, engine);
    return app.waitFor("onInitYrtpWithServer", 1, kWait);
  }
  bool joinAndConfirm(TestGroupServer& s, const std::string& engine = "{}") {
    if (!join(list({s.serverJson()}), engine)) return false;
    // The init answer and the room update the server sends after a join are handled first, so
    // every later delivery is the one a test waits for.
    if (!peer->waitForDelivered(2, kWait)) return false;
    return c().setCallState(C::CONFIRMED);
  }
  // One housekeeping second: the fake clock moves 1000 ms and the tick has run.
  void second() {
    clock.AdvanceTimeMillis(1000);
    c().wakeTimers();
    ASSERT_TRUE(app.waitFor("onCallStatsText", ++ticks, kWait)) << "tick " << ticks;
    ASSERT_TRUE(c().flushJobs(kWait));
  }
  // Moves the clock without a housekeeping run (before CONFIRMED).
  void advance(int ms) {
    clock.AdvanceTimeMillis(ms);
    c().wakeTimers();
    ASSERT_TRUE(c().flushJobs(kWait));
  }
  // Sends bytes from the server to the member and waits until the peer handed them over.
  bool fromServer(TestGroupServer& s, const TestGroupServer::Bytes& bytes) {
    const int before = peer->delivered();
    return s.sendToMember(kUser, bytes) && peer->waitForDelivered(before + 1, kWait);
  }

  rtc::ScopedFakeClock clock;
  RecordingGroupApp app;
  std::unique_ptr<FakeGroupPeer> peer;
  int ticks = 0;
};

TEST_F(GroupCallTest, OutgoingJoinRatesTheServersInitsTheBestAndRunsTheMeetingJobs) {
  TestGroupServer a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  b.dropNext(Kind::Echo, 10);  // b answers only half of its burst
  ASSERT_TRUE(join(list({a.serverJson(), b.serverJson()})));
  ASSERT_TRUE(b.waitForCount(Kind::Echo, 20, kWait));
  EXPECT_EQ(a.count(Kind::Echo), 20);
  EXPECT_EQ(b.count(Kind::Echo), 20);
  const auto echoes = a.received(Kind::Echo);
  EXPECT_EQ(echoes.front().seq, 0);
  EXPECT_EQ(echoes.back().seq, 19);
  EXPECT_EQ(b.received(Kind::Echo).front().seq, 20);

  // The fourteenth reply of a ended the selection: a inited, b never asked.
  ASSERT_TRUE(a.waitForCount(Kind::Init, 1, kWait));
  const auto init = a.received(Kind::Init)[0];
  EXPECT_EQ(init.cmd, 11);
  EXPECT_EQ(init.subCmd, 4);
  EXPECT_EQ(init.flag, 0x7E);
  EXPECT_EQ(init.userId, kUser);
  EXPECT_EQ(init.text1, "room-1");
  EXPECT_EQ(init.text2, std::string("\x00\x03\x01\x01", 4));
  EXPECT_EQ(b.count(Kind::Init), 0);
  const GroupServerList rated = c().echoData();
  ASSERT_EQ(rated.size(), 2u);
  EXPECT_EQ(rated[0].echoReplies, 14);
  EXPECT_NEAR(rated[0].rating, 5.0f * (1 - 0.5f * 6 / 20) + 10 + 0.0002f, 1e-4);
  EXPECT_LT(rated[1].rating, 10.0f);
  TestGroupServer::Member m;
  ASSERT_TRUE(a.findMember(kUser, m));
  EXPECT_EQ(c().getToken(), m.token);
  EXPECT_EQ(app.events("onInitYrtpWithServer")[0].text, a.udpAddress() + " " + a.udpAddress());
  EXPECT_EQ(peer->countCalls("addServerAddress " + a.udpAddress() + " 0"), 1);

  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  EXPECT_EQ(app.names(), (std::vector<std::string>{"onCallInit", "onInitYrtpWithServer", "onCallConfirmed"}));
  ASSERT_TRUE(a.waitForCount(Kind::Relayed, 1, kWait));  // the profile list at CONFIRMED
  EXPECT_EQ(a.received(Kind::Relayed)[0].subCmd, 12);
  {
    // A count, then per layer: the quality id, its rate in kbit/s (32 bits) and its size (16 bits
    // each), little-endian.
    const std::string body = a.received(Kind::Relayed)[0].text2;
    std::string expected(1, '\x03');
    const int rows[3][4] = {{0, 100, 320, 240}, {3, 300, 480, 360}, {6, 700, 640, 480}};
    for (const auto& r : rows) {
      expected += char(r[0]);
      for (int k = 0; k < 4; ++k) expected += char((r[1] >> (8 * k)) & 0xFF);
      for (int v : {r[2], r[3]}) expected += std::string{char(v & 0xFF), char(v >> 8)};
    }
    EXPECT_EQ(body, expected);
  }
  for (int i = 1; i <= 5; ++i) {
    second();
    ASSERT_TRUE(a.waitForCount(Kind::Relayed, 1 + i, kWait)) << i;  // the profile list every second
  }
  ASSERT_TRUE(a.waitForCount(Kind::Echo, 24, kWait));  // two pings at 2 s and at 4 s
  const auto pings = a.received(Kind::Echo);
  EXPECT_EQ(pings[20].seq, 20000);
  EXPECT_EQ(pings[23].seq, 20003);
  ASSERT_TRUE(a.waitForCount(Kind::KeepAlive, 1, kWait));  // keep-alive at 5 s
  const auto keep = a.received(Kind::KeepAlive)[0];
  EXPECT_EQ(keep.token, m.token);
  EXPECT_EQ(keep.text1, "room-1");
  EXPECT_EQ(keep.text2, std::string("\x00\x03\x01", 3));
  EXPECT_EQ(a.count(Kind::Echo), 24);
  EXPECT_EQ(peer->countCalls("requestKeyFrame"), 5);
  EXPECT_EQ(peer->countCalls("onMediaCheck"), 5);

  EXPECT_TRUE(c().stop());
  ASSERT_TRUE(a.waitForCount(Kind::End, 1, kWait));
  EXPECT_EQ(a.received(Kind::End)[0].token, m.token);
  EXPECT_EQ(a.received(Kind::End)[0].value, 99);
  EXPECT_EQ(b.count(Kind::End), 0);
  EXPECT_EQ(app.names().back(), "onCallEnd");
  EXPECT_EQ(c().getCallState(), C::DISCONNECT);
  EXPECT_EQ(engineStopStep(), 8);
}

TEST_F(GroupCallTest, IPv6ServerInBracketsMatchesItsInitAnswer) {
  TestGroupServer a("::1");
  if (!a.ok()) GTEST_SKIP() << "no IPv6 loopback";
  peer.reset(new FakeGroupPeer(&app, 23));
  const std::string address = "[::1]:" + std::to_string(a.udpPort());
  ASSERT_TRUE(join("[{\"rtpaddr\":\"" + address + "\",\"rtcpaddr\":\"" + address + "\"}]"));
  ASSERT_TRUE(peer->waitForDelivered(2, kWait));
  EXPECT_EQ(c().currentServer().rtpIp, "::1");
  // The server's texts name it as it was given.
  EXPECT_EQ(app.events("onInitYrtpWithServer")[0].text, address + " " + address);
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  TestGroupServer::Member m;
  ASSERT_TRUE(a.findMember(kUser, m));
  ASSERT_TRUE(fromServer(a, TestGroupServer::close(8, m.token, 98)));
  EXPECT_EQ(peer->countCalls("onPartnerLeaveCall 8"), 1);
}

TEST_F(GroupCallTest, InitWithoutAnswerFailsWithMinus99AfterFiveSeconds) {
  TestGroupServer a;
  a.dropNext(Kind::Init, -1);
  startJoin(list({a.serverJson()}));
  ASSERT_TRUE(a.waitForCount(Kind::Init, 1, kWait));
  for (int k = 2; k <= 5; ++k) {
    advance(1000);
    ASSERT_TRUE(a.waitForCount(Kind::Init, k, kWait)) << k;
  }
  EXPECT_EQ(app.count("onInitYrtpFailed"), 0);
  advance(1000);
  ASSERT_TRUE(app.waitFor("onInitYrtpFailed", 1, kWait));
  EXPECT_EQ(app.events("onInitYrtpFailed")[0].a, -99);
  advance(1000);
  EXPECT_EQ(a.count(Kind::Init), 5);
  EXPECT_EQ(app.count("onInitYrtpWithServer"), 0);
}

TEST_F(GroupCallTest, RefusedInitIsReportedWithTheServersCode) {
  TestGroupServer a;
  a.refuseInit(7);
  peer->prepare(kUser, false, "room-1", "{}", list({a.serverJson()}));
  c().setCallState(C::CALLING);
  c().setCallState(C::INCOMING);
  ASSERT_TRUE(app.waitFor("onInitYrtpFailed", 1, kWait));
  EXPECT_EQ(app.events("onInitYrtpFailed")[0].a, 7);
  EXPECT_EQ(a.received(Kind::Init)[0].cmd, 12);
  advance(1000);
  advance(1000);
  EXPECT_EQ(a.count(Kind::Init), 1);
  EXPECT_FALSE(c().currentServer().isValid());
}

// A group call without a server fails at once with the init failure instead of waiting forever.
TEST_F(GroupCallTest, AnEmptyServerListFailsTheInit) {
  peer->prepare(kUser, true, "room-1", "{}", "[]");
  c().setCallState(C::CALLING);
  c().setCallState(C::INCOMING);
  ASSERT_TRUE(app.waitFor("onInitYrtpFailed", 1, kWait));
  EXPECT_EQ(app.events("onInitYrtpFailed")[0].a, -99);
  EXPECT_EQ(app.count("onInitYrtpWithServer"), 0);
}

TEST_F(GroupCallTest, TcpFallbackInitsOverTheRelayConnection) {
  // The TCP relay of a server listens on its UDP port number.
  std::unique_ptr<TestGroupServer> s;
  for (int i = 0; i < 20 && !(s && s->ok()); ++i) {
    const int port = testing_support::freeUdpPort();
    s.reset(new TestGroupServer("127.0.0.1", port, port));
  }
  ASSERT_TRUE(s && s->ok());
  s->dropNext(Kind::Init, 2);  // the UDP init and its first repetition
  peer->prepare(kUser, true, "room-1", "{\"supportTCP\":1,\"timeTryTCP\":1}", list({s->serverJson(1)}));
  c().setCallState(C::CALLING);
  c().setCallState(C::INCOMING);
  ASSERT_TRUE(s->waitForCount(Kind::Init, 1, kWait));
  advance(1000);
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, kWait));
  const auto inits = s->received(Kind::Init);
  ASSERT_EQ(inits.size(), 3u);
  EXPECT_FALSE(inits[0].tcp);
  EXPECT_FALSE(inits[1].tcp);
  EXPECT_TRUE(inits[2].tcp);
  EXPECT_TRUE(c().isTcp());
  EXPECT_EQ(c().currentServer().type, 1);
  EXPECT_EQ(peer->countCalls("connectWithTCPServer"), 1);
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  // The meeting's requests go over the relay connection now.
  ASSERT_TRUE(s->waitForCount(Kind::Relayed, 1, kWait));
  EXPECT_TRUE(s->received(Kind::Relayed)[0].tcp);
  // Server messages over the connection count.
  TestGroupServer::Member m;
  ASSERT_TRUE(s->findMember(kUser, m));
  ASSERT_TRUE(s->sendToMember(kUser, TestGroupServer::roomUpdate(kUser, m.token, {kUser, 8})));
  EXPECT_TRUE(peer->waitForCall("onPartnerJoinCall 8", 1, kWait));
}

TEST_F(GroupCallTest, RoomChurnJoinsLeavesAndRejoinsAfterFiveSeconds) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  TestGroupServer::Member m;
  ASSERT_TRUE(a.findMember(kUser, m));
  const int32_t t = m.token;
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser, t, {kUser, 8, 9})));
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall"), 2);
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 8"), 1);
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 9"), 1);
  // An update for someone else and one whose length is not a multiple of 4 change nothing.
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser + 1, t, {10})));
  auto odd = TestGroupServer::roomUpdate(kUser, t, {10});
  odd.push_back(0);
  ASSERT_TRUE(fromServer(a, odd));
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall"), 2);

  ASSERT_TRUE(fromServer(a, TestGroupServer::close(8, t, 98)));
  EXPECT_EQ(peer->countCalls("onPartnerLeaveCall 8"), 1);
  auto states = app.events("onPartnerStateChanged");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].b, 1);  // from the peer's own handling
  EXPECT_EQ(states[1].b, 98);
  EXPECT_FALSE(stats_active(peer->stats(), 8));

  clock.AdvanceTimeMillis(3000);
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser, t, {kUser, 8, 9})));
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 8"), 1);  // left 3 s ago
  clock.AdvanceTimeMillis(2001);
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser, t, {kUser, 8, 9})));
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 8"), 2);  // more than 5 s: a new join
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 9"), 1);

  struct Case {
    int32_t partner;
    uint8_t reason;
    const char* meetingEnded;  // expected onMeetingEnded value, "" for none
    int leaves;                 // onPartnerLeaveCall for partner 9 so far
    int endReason;
  };
  const Case cases[] = {
      {9, 2, "", 1, 0},      // another member removed by the host
      {kUser, 1, "", 1, 0},  // own id with reason 1: nothing
      {9, 1, "0", 1, 1},     // the host ended the meeting
      {kUser, 2, "1", 1, 2}, // the local participant removed
      {9, 5, "", 1, 2},      // unknown reason: only the log line
  };
  for (const auto& k : cases) {
    const int ended = app.count("onMeetingEnded");
    ASSERT_TRUE(fromServer(a, TestGroupServer::close(k.partner, t, k.reason)));
    EXPECT_EQ(peer->countCalls("onPartnerLeaveCall 9"), k.leaves) << int(k.reason);
    if (*k.meetingEnded) {
      ASSERT_EQ(app.count("onMeetingEnded"), ended + 1);
      EXPECT_EQ(app.events("onMeetingEnded").back().a, atoi(k.meetingEnded));
    } else {
      EXPECT_EQ(app.count("onMeetingEnded"), ended);
    }
    EXPECT_EQ(c().endReason(), k.endReason);
  }
  EXPECT_EQ(app.events("onPartnerStateChanged").back().b, 2);
}

TEST_F(GroupCallTest, RoamingSendsChangeAddressUpToSixteenTimes) {
  struct Case {
    const char* name;
    int dropped;       // change-address requests the server leaves unanswered
    int requests;      // requests the controller sent
    bool backToNormal; // (0,3) rather than auto hang-up
  };
  for (const Case& k : {Case{"answered at the 16th", 15, 16, true}, Case{"never answered", -1, 16, false}}) {
    SCOPED_TRACE(k.name);
    TestGroupServer a;
    app.clear();
    ticks = 0;
    a.dropNext(Kind::Echo, -1);
    a.dropNext(Kind::ChangeAddress, k.dropped);
    peer->setLocalIPv4(0x0100007F);
    ASSERT_TRUE(joinAndConfirm(a));
    peer->setLocalIPv4(0x0200007F);
    second();
    ASSERT_TRUE(a.waitForCount(Kind::ChangeAddress, 1, kWait));
    auto audio = app.events("onCallAudioState");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].b, 4);
    for (int i = 2; i <= k.requests; ++i) {
      second();
      ASSERT_TRUE(a.waitForCount(Kind::ChangeAddress, i, kWait)) << i;
    }
    if (k.backToNormal) {
      ASSERT_TRUE(app.waitFor("onCallAudioState", 2, kWait));
      EXPECT_EQ(app.events("onCallAudioState")[1].b, 3);
      EXPECT_FALSE(c().getCallStatusJson().find("\"isRoaming\":true") != std::string::npos);
      second();
    } else {
      EXPECT_NE(c().getCallStatusJson().find("\"isRoaming\":true"), std::string::npos);
      second();
      ASSERT_TRUE(app.waitFor("onCallAutoHangup", 1, kWait));
      EXPECT_EQ(app.count("onCallAudioState"), 1);
    }
    second();
    EXPECT_EQ(a.count(Kind::ChangeAddress), k.requests);
    const auto req = a.received(Kind::ChangeAddress)[0];
    EXPECT_EQ(req.text1, "room-1");
    c().stop();
  }
}

TEST_F(GroupCallTest, AutoHangupAfterTheConfiguredSilenceWithItsCallQuality) {
  TestGroupServer a;
  a.dropNext(Kind::Echo, -1);
  ASSERT_TRUE(joinAndConfirm(a, "{\"autoHangupTime\":5}"));
  for (int i = 1; i <= 6; ++i) second();
  EXPECT_EQ(app.count("onCallAutoHangup"), 0);
  // Three seconds at level 5, three at the ping level 2: the tie goes to the higher level.
  EXPECT_EQ(c().getCallQuality(), 50);
  second();
  EXPECT_EQ(app.count("onCallAutoHangup"), 1);
  EXPECT_EQ(c().getCallQuality(), 11);
  second();
  EXPECT_EQ(app.count("onCallAutoHangup"), 2);
  // Input again in the last second: the count starts over. (The peer stores the I/O thread's
  // input rate; this recording peer stores nothing, so the test stands in for it.)
  peer->stats().network->inputBw.set(5);
  second();
  EXPECT_EQ(app.count("onCallAutoHangup"), 2);
  EXPECT_EQ(c().getCallQuality() % 10, 0);
  // A silent second again is counted from zero: five of them before the next hang-up.
  peer->stats().network->inputBw.set(0);
  for (int i = 1; i <= 4; ++i) second();
  EXPECT_EQ(app.count("onCallAutoHangup"), 2);
  second();
  EXPECT_EQ(app.count("onCallAutoHangup"), 3);
}

// The ping rating of the second: two echoes answered after 500 ms each. The meeting weighs the
// round trip against 1 s, the group call against 2 s. Both flavours carry the echo figures into
// the audio line's quality factors and name the current server in the statistics JSON.
TEST_F(GroupCallTest, PingRatingWeighsTheRoundTripOnTheCallsScale) {
  struct Case {
    C::Flavor flavor;
    float rating;
  };
  for (const Case& k : {Case{C::Flavor::Group, 4.0f}, Case{C::Flavor::Meeting, 3.0f}}) {
    SCOPED_TRACE(k.flavor == C::Flavor::Meeting ? "meeting" : "group");
    peer.reset(new FakeGroupPeer(&app, 2, k.flavor));
    app.clear();
    ticks = 0;
    TestGroupServer s;
    s.dropNext(Kind::Echo, -1);  // answered by hand below
    ASSERT_TRUE(joinAndConfirm(s));
    const int before = s.count(Kind::Echo);
    second();
    second();  // the first ping period starts: two echoes
    ASSERT_TRUE(s.waitForCount(Kind::Echo, before + 2, kWait));
    const auto echoes = s.received(Kind::Echo);
    advance(500);
    for (size_t i = echoes.size() - 2; i < echoes.size(); ++i) ASSERT_TRUE(fromServer(s, echoes[i].raw));
    clock.AdvanceTimeMillis(500);
    c().wakeTimers();
    ASSERT_TRUE(app.waitFor("onCallStatsText", ++ticks, kWait));
    ASSERT_TRUE(c().flushJobs(kWait));
    EXPECT_FLOAT_EQ(peer->stats().pingAvgRtt, 500.0f);
    EXPECT_FLOAT_EQ(peer->stats().pingLoss, 0.0f);
    EXPECT_NEAR(peer->stats().pingRating, k.rating, 1e-5);
    const std::string line = peer->stats().lastOwnLine();
    char factors[64];
    snprintf(factors, sizeof factors, "[500.00,0.00,%.2f]", static_cast<double>(k.rating));
    EXPECT_NE(line.find(factors), std::string::npos) << line;
    const std::string json = peer->stats().lastStatsJson();
    EXPECT_NE(json.find("\"rtpServer\":\"" + s.udpAddress() + "\""), std::string::npos) << json;
    c().stop();
  }
}

// The server-time request comes from the video process thread, which the dispatcher may wait for
// while it holds the state lock: it never waits for that lock, it skips the turn.
TEST_F(GroupCallTest, ServerTimeRequestSkipsATurnWhileTheStateLockIsBusy) {
  TestGroupServer s;
  ASSERT_TRUE(joinAndConfirm(s));
  c().requestServerTime();
  ASSERT_TRUE(s.waitForCount(TestGroupServer::Kind::ServerTime, 1, kWait));
  bool returned = false;
  std::mutex m;
  std::condition_variable cv;
  c().withStateLock([&] {
    std::thread asker([&] {
      c().requestServerTime();
      std::lock_guard<std::mutex> g(m);
      returned = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> g(m);
    EXPECT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return returned; })) << "waited for the state lock";
    g.unlock();
    asker.join();
  });
  // The busy turn sent nothing, so the next request that goes is the server's second. The dispatcher
  // may hold the state lock at any moment too (its timers, the server's answers), which skips that
  // turn as well: ask again, a second apart, until one goes.
  for (int turn = 0; turn < 10; ++turn) {
    c().requestServerTime();
    if (s.waitForCount(TestGroupServer::Kind::ServerTime, 2, 1000)) break;
  }
  ASSERT_TRUE(s.waitForCount(TestGroupServer::Kind::ServerTime, 2, kWait));
  s.waitForCount(TestGroupServer::Kind::ServerTime, 3, 300);
  EXPECT_EQ(2, s.count(TestGroupServer::Kind::ServerTime)) << "the busy turn sent nothing";
}

TEST_F(GroupCallTest, SpoofedServerMessagesAreDropped) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  TestGroupServer::Member m;
  ASSERT_TRUE(a.findMember(kUser, m));
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser, m.token, {kUser, 8})));
  ASSERT_EQ(peer->countCalls("onPartnerJoinCall 8"), 1);

  struct Case {
    const char* name;
    std::function<TestGroupServer::Bytes(int32_t token)> bytes;
    std::function<int()> effect;
  };
  auto relayed = [](int32_t token) {
    auto p = YRTPPacket::create();
    p->setP2pRequest(8, token, 8, 0, "");
    return bytesOf(p);
  };
  const std::vector<Case> cases = {
      {"room update", [](int32_t t) { return TestGroupServer::roomUpdate(kUser, t, {kUser, 9}); },
       [&] { return peer->countCalls("onPartnerJoinCall 9"); }},
      {"server time", [](int32_t t) { return TestGroupServer::serverTime(kUser, t, 3900000000u, 5); },
       [&] { return peer->countCalls("onServerNtpTime"); }},
      {"relayed video state", relayed, [&] { return peer->countCalls("resetPartnerVideo 8"); }},
      {"close", [](int32_t t) { return TestGroupServer::close(8, t, 98); },
       [&] { return peer->countCalls("onPartnerLeaveCall 8"); }},
  };
  testing_support::UdpPeer stranger;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The right token from another socket.
    int before = peer->delivered();
    ASSERT_TRUE(stranger.sendTo("127.0.0.1", peer->localPort(), k.bytes(m.token)));
    ASSERT_TRUE(peer->waitForDelivered(before + 1, kWait));
    EXPECT_EQ(k.effect(), 0);
    // The server's own socket counts, whatever token the header carries (none here).
    ASSERT_TRUE(fromServer(a, k.bytes(0)));
    EXPECT_EQ(k.effect(), 1);
  }
  EXPECT_EQ(peer->countCalls("onServerNtpTime 3900000000 5"), 1);
}

TEST_F(GroupCallTest, AFloodOfDroppedServerMessagesIsLoggedOnceASecondWithACount) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  auto lines = [&] {
    std::vector<std::string> found;
    for (const auto& m : log.messages())
      if (m.find("Dropped server message") != std::string::npos) found.push_back(m);
    return found;
  };
  testing_support::UdpPeer stranger;
  auto send = [&](int times) {
    for (int i = 0; i < times; ++i) {
      const int before = peer->delivered();
      ASSERT_TRUE(stranger.sendTo("127.0.0.1", peer->localPort(), TestGroupServer::close(8, 0, 98)));
      ASSERT_TRUE(peer->waitForDelivered(before + 1, kWait));
    }
  };
  send(5);
  ASSERT_EQ(lines().size(), 1u) << log.all();
  clock.AdvanceTimeMillis(1000);
  send(1);
  const auto found = lines();
  ASSERT_EQ(found.size(), 2u) << log.all();
  EXPECT_NE(found[1].find("(4 more since the last line)"), std::string::npos) << found[1];
  EXPECT_EQ(peer->countCalls("onPartnerLeaveCall 8"), 0);
}

TEST_F(GroupCallTest, EchoRepliesAndTheChangeAddressAnswerCountOnlyFromTheServerAsked) {
  testing_support::UdpPeer stranger;
  auto fromStranger = [&](const TestGroupServer::Bytes& bytes) {
    const int before = peer->delivered();
    return stranger.sendTo("127.0.0.1", peer->localPort(), bytes) && peer->waitForDelivered(before + 1, kWait);
  };
  {
    SCOPED_TRACE("selection echoes");
    TestGroupServer a, b;
    a.dropNext(Kind::Echo, -1);
    b.dropNext(Kind::Echo, -1);
    peer->prepare(kUser, true, "room-1", "{}", list({a.serverJson(), b.serverJson()}));
    c().setCallState(C::CALLING);
    c().setCallState(C::INCOMING);
    ASSERT_TRUE(a.waitForCount(Kind::Echo, 20, kWait));
    const auto echoes = a.received(Kind::Echo);
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(fromStranger(echoes[i].raw)) << i;
    const GroupServerList candidates = c().candidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].echoReplies, 0);
    EXPECT_EQ(a.count(Kind::Init) + b.count(Kind::Init), 0) << "fourteen forged replies ended the selection";
    c().stop();
  }
  {
    SCOPED_TRACE("pings and the change-address answer");
    TestGroupServer a;
    app.clear();
    ticks = 0;
    a.dropNext(Kind::Echo, -1);
    a.dropNext(Kind::ChangeAddress, -1);
    peer->setLocalIPv4(0x0100007F);
    ASSERT_TRUE(joinAndConfirm(a));
    const size_t before = a.received(Kind::Echo).size();
    second();
    second();
    ASSERT_TRUE(a.waitForCount(Kind::Echo, static_cast<int>(before) + 2, kWait));
    const auto pings = a.received(Kind::Echo);
    clock.AdvanceTimeMillis(50);  // a round trip a reply would report
    for (size_t i = before; i < pings.size(); ++i) ASSERT_TRUE(fromStranger(pings[i].raw));
    EXPECT_EQ(c().pingQualityLevel(), 2) << "a forged reply hid the ping loss";

    peer->setLocalIPv4(0x0200007F);
    second();
    ASSERT_TRUE(a.waitForCount(Kind::ChangeAddress, 1, kWait));
    const auto request = a.received(Kind::ChangeAddress)[0];
    ASSERT_TRUE(fromStranger(TestGroupServer::resultAnswer(request, 0)));
    EXPECT_EQ(app.count("onCallAudioState"), 1);  // the (0, 4) of the move only
    ASSERT_TRUE(fromServer(a, TestGroupServer::resultAnswer(request, 0)));
    ASSERT_EQ(app.count("onCallAudioState"), 2);
    EXPECT_EQ(app.events("onCallAudioState")[1].b, 3);
    c().stop();
  }
}

TEST_F(GroupCallTest, StopDoesNotWaitForAJobBlockedOnTheStateLock) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  second();
  bool stopped = false;
  auto done = std::async(std::launch::async, [&] {
    c().withStateLock([&] {
      const int before = c().jobsEntered();
      clock.AdvanceTimeMillis(1000);
      c().wakeTimers();
      // The housekeeping job has started and now waits for the lock held here.
      ASSERT_TRUE(waitUntil([&] { return c().jobsEntered() > before; }, kWait));
      stopped = c().stop();
    });
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  done.get();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(app.count("onCallEnd"), 1);
  EXPECT_EQ(c().getCallState(), C::DISCONNECT);
  // The blocked job found the call ended and did nothing.
  EXPECT_EQ(app.count("onCallStatsText"), 1);
  // A new meeting starts cleanly.
  peer->prepare(kUser, true, "room-2", "{}", list({a.serverJson()}));
  EXPECT_TRUE(c().setCallState(C::CALLING));
}

// The statistics file's video line gives each figure of a partner its place, by which the file's
// reader takes it: the figures of one partner, all distinct, and their group and index in its item.
TEST_F(GroupCallTest, TheStatisticsFileVideoLinePutsEachPartnerFigureInItsSlot) {
  char path[] = "/tmp/group_stat_slots_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  peer->prepare(kUser, true, "room-1", "{}", "[]");
  c().setLogFilename(path);
  auto p = std::make_shared<PartnerStats>(8);
  peer->stats().addPartner(p);
  // Two samples a second apart: each rate is their sum.
  auto rates = [&](int k) {
    p->inputVideoBw.add(3000 * k);
    p->videoPacketPerSec.add(40 * k);
    p->videoFps.add(12 * k);
    p->videoNackRate.add(300 * k);
    p->videoRetransmitPacketPerSec.add(5 * k);
    p->videoFecPacketPerSec.add(7 * k);
  };
  rates(1);
  clock.AdvanceTimeMillis(1000);
  rates(2);
  p->videoRx.expected.set(100);
  p->videoRx.received.set(90);
  p->videoRx.lost.set(6);
  p->videoRx.recovered.set(4);
  p->videoFractionLost.set(51);  // 20 %
  p->totalVideoNack.set(41);
  p->videoNackRequests.add(9);
  p->decodedKeyFrames.set(17);
  p->videoWidth.set(640);
  p->videoHeight.set(360);
  p->videoDecodeAvgTime = 23;
  p->decodeQueueSize.set(2);
  p->renderQueueSize.set(3);
  p->vidDecodedPkt.set(88);
  p->targetSpatialId.set(1);
  p->cameraState.set(1);
  p->videoDelayEstimate.add(55);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  second();
  // The next second's interval: 30 expected, 20 received.
  p->videoRx.expected.set(130);
  p->videoRx.received.set(110);
  second();
  c().stop();
  const std::string text = testing_support::readFile(path);
  std::remove(path);

  std::vector<Json::Value> items;  // partner 8's item of the first and the second tick
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[6,[", 0) != 0) continue;
    Json::Value v;
    ASSERT_TRUE(parseJson(line, v)) << line;
    ASSERT_EQ(v[1][1].size(), 11u) << line;
    ASSERT_EQ(v[1][1][10].size(), 1u) << line;
    ASSERT_EQ(v[1][1][10][0][0].asUInt(), 8u) << line;
    items.push_back(v[1][1][10][0][1]);
  }
  ASSERT_EQ(items.size(), 2u) << text;
  const std::vector<size_t> groupSizes = {2, 4, 2, 3, 7, 4, 3, 2};
  for (const Json::Value& item : items) {
    ASSERT_EQ(item.size(), groupSizes.size());
    for (size_t g = 0; g < groupSizes.size(); ++g) ASSERT_EQ(item[static_cast<int>(g)].size(), groupSizes[g]) << g;
  }
  struct Slot {
    int tick, group, index, value;
    const char* name;
  };
  const Slot slots[] = {
      {1, 0, 0, 9000, "inputVideoBw"},
      {1, 0, 1, 120, "videoPacketPerSec"},
      {1, 1, 0, 90, "received"},
      {1, 1, 1, 6, "lost"},
      {1, 1, 2, 4, "recovered"},
      {2, 1, 3, 30, "videoExpectPacketPerSec"},
      {2, 2, 0, 10, "lost in the interval"},
      {1, 2, 1, 20, "loss percent"},
      {1, 3, 0, 41, "totalVideoNack"},
      {1, 3, 1, 9, "NACK requests of the second"},
      {1, 3, 2, 900, "NACK rate"},
      {1, 4, 0, 17, "decoded key frames"},
      {1, 4, 1, 36, "videoFps"},
      {1, 4, 2, 640, "videoWidth"},
      {1, 4, 3, 360, "videoHeight"},
      {1, 4, 4, 23, "videoDecodeAvgTime"},
      {1, 4, 5, 3, "renderQueueSize"},
      {1, 4, 6, 88, "decoded packets"},
      {1, 5, 1, 20, "loss percent"},
      {1, 5, 2, 1, "targetSpatialId"},
      {1, 6, 1, 1, "video.cameraState"},
      {1, 6, 2, 55, "last video delay"},
      {1, 7, 0, 15, "videoRetransmitPacketPerSec"},
      {1, 7, 1, 21, "FEC packets per second"},
  };
  for (const Slot& s : slots) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(items[static_cast<size_t>(s.tick - 1)][s.group][s.index].asInt(), s.value)
        << "tick " << s.tick << " group " << s.group << " index " << s.index;
  }
  // The video state and quality the controller keeps sit first in their groups.
  EXPECT_EQ(items[1][6][0].asInt(), p->videoState.get());
  EXPECT_EQ(items[1][5][0].asInt(), p->videoQuality.load());
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
