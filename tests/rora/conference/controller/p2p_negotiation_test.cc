// The direct peer-to-peer path: candidates, the binding exchange over real UDP sockets on
// 127.0.0.1, echo rating and nomination, start, stop, restart, time-outs on the fake clock, and
// direct packets from addresses the binding exchange did not verify.
#include "rora/conference/controller/p2p_negotiation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rora/conference/controller/p2p_test_support.h"

namespace rora {
namespace {

using namespace p2ptest;

// ---- candidates

TEST(P2pCandidateTest, RemoteCandidatesKeepOnlyWellFormedOnes) {
  FakeCallApp app;
  FakePeer peer(&app);
  peer.prepareCall(true, 11, 22, kCallId, kSession, "{}", "{\"p2p\":1}");
  CallController& c = peer.controller();
  c.p2pParseRemoteCandidates(parsed(
      "[{\"type\":0,\"port\":4000,\"ip\":\"10.0.0.1\"},"
      "{\"type\":1,\"port\":4001,\"ip\":\"2001:db8::1\"},"
      "{\"type\":0,\"port\":0,\"ip\":\"10.0.0.2\"},"
      "{\"type\":0,\"ip\":\"10.0.0.3\"},"
      "{\"type\":0,\"port\":\"4004\",\"ip\":\"10.0.0.4\"},"
      "{\"type\":0,\"port\":4005,\"ip\":\"\"},"
      "{\"type\":0,\"port\":4006,\"ip\":7},"
      "{\"type\":true,\"port\":4007,\"ip\":\"10.0.0.7\"},"
      "{\"type\":0,\"port\":4000,\"ip\":\"10.0.0.1\"},"
      "[1,2],\"x\",null]"));
  auto list = c.p2pRemoteCandidates();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].toString(), "[type = 0, server 10.0.0.1:4000]");
  EXPECT_EQ(list[1].toString(), "[type = 1, server 2001:db8::1:4001]");
  EXPECT_EQ(list[2].toString(), "[type = 0, server 10.0.0.7:4007]");  // a boolean type reads as 0

  c.p2pParseRemoteCandidates(parsed("{\"type\":0,\"port\":1,\"ip\":\"10.9.9.9\"}"));  // not an array
  EXPECT_EQ(c.p2pRemoteCandidates().size(), 3u);
}

// A direct control packet is the partner's when it comes from one of the partner's candidates:
// those its capabilities announced count before the confirmed call takes them. Binding requests
// and acknowledgements may come from any port of a candidate's address (a NAT that changes ports),
// a response only from the candidate itself; the rest only from endpoints the exchange verified.
TEST(P2pCandidateTest, PartnerEndpointsIncludeTheAnnouncedCandidates) {
  FakeCallApp app;
  FakePeer peer(&app);
  peer.prepareCall(true, 11, 22, kCallId, kSession, "{}", "{\"p2p\":1}");
  CallController& c = peer.controller();
  struct Case {
    uint16_t cmd;
    const char* ip;
    int port;
    bool partner;
  };
  const Case announced[] = {
      {kDirectBindingRequest, "10.0.0.1", 4000, true},  {kDirectBindingRequest, "10.0.0.1", 4001, true},
      {kDirectBindingRequest, "10.0.0.2", 4000, false}, {kDirectBindingAck, "10.0.0.1", 4001, true},
      {kDirectBindingAck, "10.0.0.3", 4000, false},     {kDirectBindingResponse, "10.0.0.1", 4000, true},
      {kDirectBindingResponse, "10.0.0.1", 4001, false}, {kDirectEcho, "10.0.0.1", 4000, false},
      {kDirectPath, "10.0.0.1", 4000, false},           {kDirectPath, "10.0.0.1", 4001, false},
  };
  auto check = [&](const Case& k, bool partner) {
    EXPECT_EQ(c.p2pAcceptsControlFrom(k.cmd, k.ip, k.port), partner) << "command " << k.cmd << " from " << k.ip
                                                                     << ":" << k.port;
  };
  for (const Case& k : announced) check(k, false);
  c.p2pNoteAnnouncedCandidates(parsed("[{\"type\":0,\"port\":4000,\"ip\":\"10.0.0.1\"},{\"type\":0,\"port\":0,"
                                      "\"ip\":\"10.0.0.2\"}]"));
  EXPECT_TRUE(c.p2pRemoteCandidates().empty());  // not taken yet
  for (const Case& k : announced) check(k, k.partner);
  // Taken candidates count as well; a new announcement replaces the old one.
  c.p2pParseRemoteCandidates(parsed("[{\"type\":1,\"port\":5000,\"ip\":\"192.0.2.7\"}]"));
  c.p2pNoteAnnouncedCandidates(parsed("[]"));
  EXPECT_TRUE(c.p2pAcceptsControlFrom(kDirectBindingResponse, "192.0.2.7", 5000));
  EXPECT_TRUE(c.p2pAcceptsControlFrom(kDirectBindingRequest, "192.0.2.7", 6123));
  EXPECT_FALSE(c.p2pAcceptsControlFrom(kDirectEcho, "192.0.2.7", 5000));
  EXPECT_FALSE(c.p2pAcceptsControlFrom(kDirectBindingRequest, "10.0.0.1", 4000));
}

TEST(P2pCandidateTest, AtMostEightRemoteCandidates) {
  FakeCallApp app;
  FakePeer peer(&app);
  peer.prepareCall(true, 11, 22, kCallId, kSession, "{}", "{\"p2p\":1}");
  std::vector<std::pair<std::string, int>> nine;
  for (int i = 1; i <= 9; ++i) nine.emplace_back("10.0.0." + std::to_string(i), 4000);
  peer.controller().p2pParseRemoteCandidates(parsed(candidatesJson(nine)));
  auto list = peer.controller().p2pRemoteCandidates();
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.back().address, "10.0.0.8");
}

TEST(P2pCandidateTest, LocalCandidatesFromUsableInterfacesAndTheRelaysView) {
  ScopedInterfaces interfaces({iface("eth0", "10.1.2.3"), iface("lo", "127.0.0.1", true, true),
                               iface("eth1", "10.9.9.9", false), iface("eth0", "169.254.1.1"),
                               iface("eth0", "fe80::1"), iface("eth0", "2001:db8::5"), iface("eth2", "10.1.2.3")});
  FakeCallApp app;
  FakePeer peer(&app);
  peer.prepareCall(true, 11, 22, kCallId, kSession, "{}", "{\"p2p\":1}");
  CallController& c = peer.controller();
  c.setCallState(CallController::CALLING);
  const int port = peer.localPort();
  c.p2pAddServerReflexiveCandidate("198.51.100.7|40000");
  c.p2pAddServerReflexiveCandidate("198.51.100.7:40000");  // not the relay's form
  c.p2pAddServerReflexiveCandidate("198.51.100.8|0");
  c.p2pAddServerReflexiveCandidate("198.51.100.7|40000");  // already held
  const std::string p = std::to_string(port);
  EXPECT_EQ(compactJson(c.buildExtendData()["p2p"]),
            "[{\"ip\":\"10.1.2.3\",\"port\":" + p + ",\"type\":0},{\"ip\":\"2001:db8::5\",\"port\":" + p +
                ",\"type\":0},{\"ip\":\"198.51.100.7\",\"port\":40000,\"type\":1}]");
}

TEST(P2pCandidateTest, NothingWithoutTheSwitch) {
  auto interfaces = loopbackOnly();
  FakeCallApp app;
  FakePeer peer(&app);
  peer.prepareCall(true, 11, 22, kCallId, kSession, "{}", "{\"p2p\":0}");
  CallController& c = peer.controller();
  c.setCallState(CallController::CALLING);
  EXPECT_TRUE(c.p2pLocalCandidates().empty());
  EXPECT_FALSE(c.buildExtendData().isMember("p2p"));
  c.setCallState(CallController::CONFIRMED);
  c.p2pParseRemoteCandidates(parsed(candidatesJson({{"127.0.0.1", 9}})));
  auto request = YRTPPacket::create();
  request->setDirectControl1(false, kCallId, 0, 0);
  c._handleYRTPP2PPacket(*arriving(request, "127.0.0.1", 9));
  EXPECT_EQ(countDirect(peer, kDirectBindingResponse), 0);
}

TEST(P2pCandidateTest, RetransmissionTable) {
  const uint32_t expected[] = {0, 100, 200, 400, 800, 1600, 3200, 1600, 0};
  for (int seq = 0; seq <= 8; ++seq) EXPECT_EQ(p2pBindingDelayMs(seq), expected[seq]) << seq;
}

// ---- a call of two controllers through the test relay, direct path on 127.0.0.1

struct Side {
  Side(bool caller, const std::string& callConfig) : peer(&app) {
    peer.prepareCall(caller, caller ? 11 : 22, caller ? 22 : 11, kCallId, kSession, "{}", callConfig);
  }
  CallController& c() { return peer.controller(); }
  FakeCallApp app;
  FakePeer peer;
};

class P2pCallTest : public P2pClockTest {
 protected:
  P2pCallTest() : interfaces_(loopbackOnly()), caller(true, kCallConfig), callee(false, kCallConfig) {}

  // Set-up through the relay and the capability exchange, both sides CONFIRMED.
  void confirm() {
    ASSERT_TRUE(relay.ok());
    caller.c().addServersFromJson("[" + relay.serverJson() + "]");
    caller.c().setCallState(CallController::CALLING);
    const std::string offer = compactJson(caller.c().getAudioCodecJson());
    const std::string extend = compactJson(caller.c().buildExtendData());
    ASSERT_TRUE(callee.c().negotiateIncomingCall(offer, extend));
    YRTPServerInfo s;
    s.parseRtpAddress(relay.udpAddress(), ':');
    s.parseRtcpAddress(relay.udpAddress(), ':');
    callee.c().addServerToTest(s, true);
    callee.c().setCallState(CallController::INCOMING);
    ASSERT_TRUE(caller.app.waitFor("onInitYrtpWithServer", 1, kWait));
    ASSERT_TRUE(callee.app.waitFor("onIncomCall", 1, kWait));
    ASSERT_TRUE(caller.c().updateCallerInfo(compactJson(callee.c().getAudioCodecJson()),
                                            compactJson(callee.c().buildExtendData())));
    caller.c().setCallState(CallController::CONFIRMED);
    callee.c().setCallState(CallController::CONFIRMED);
  }

  // Binding exchange done both ways: the caller waits to rate, the callee acknowledged.
  void bind() {
    ASSERT_TRUE(waitUntil([&] { return caller.c().p2pState() == 3; }, kWait));
    ASSERT_TRUE(waitUntil([&] { return countDirect(callee.peer, kDirectBindingAck) >= 1; }, kWait));
  }

  // Rating after 1000 ms, nomination when every echo came back.
  void activate() {
    advance(caller.c(), 1000);
    ASSERT_TRUE(waitUntil([&] { return caller.c().isP2pActive() && callee.c().isP2pActive(); }, kWait));
  }

  ScopedInterfaces interfaces_;
  TestRelay relay;
  Side caller, callee;
};

TEST_F(P2pCallTest, BindingRatingNominationAndSwitch) {
  confirm();
  bind();
  activate();
  const int callerPort = caller.peer.localPort(), calleePort = callee.peer.localPort();
  using Events = std::vector<std::pair<int, int>>;
  EXPECT_EQ(p2pEvents(caller.app), (Events{{2, 0}, {3, 0}, {4, 0}, {6, 0}}));
  EXPECT_TRUE(waitUntil([&] { return p2pEvents(callee.app).size() == 3; }, kWait));
  EXPECT_EQ(p2pEvents(callee.app), (Events{{2, 0}, {4, 0}, {6, 0}}));

  // The media path of each side is the other side's socket.
  EXPECT_EQ(caller.c().getP2pAddress(), "127.0.0.1");
  EXPECT_EQ(caller.c().getP2pPort(), calleePort);
  EXPECT_EQ(callee.c().getP2pAddress(), "127.0.0.1");
  EXPECT_EQ(callee.c().getP2pPort(), callerPort);
  EXPECT_EQ(caller.c().p2pNegotiationCount(), 1);

  // What the caller sent directly: one binding request, one response and 5 echoes to the
  // callee's candidate, then three start messages.
  auto sent = caller.peer.sent();
  std::vector<YRTPPacketPtr> direct;
  for (const auto& s : sent)
    if (s.packet->msgType == kYRTPDirect) {
      EXPECT_EQ(s.target, "127.0.0.1:" + std::to_string(calleePort));
      direct.push_back(s.packet);
    }
  ASSERT_GE(direct.size(), 10u);
  EXPECT_EQ(hexOf(bytesOf(direct[0])), "7f0000210000000100000000000000");  // request, seq 0, candidate 0
  int echoes = 0;
  for (const auto& p : direct) {
    if (p->cmd != kDirectEcho) continue;
    EXPECT_EQ(p->subCmd, 1);
    EXPECT_EQ(p->seq, echoes++);
  }
  EXPECT_EQ(echoes, 5);
  EXPECT_EQ(countDirect(caller.peer, kDirectPath, 1), 3);
  EXPECT_EQ(countDirect(callee.peer, kDirectEcho, 2), 5);
  // The callee's response carries the caller's address as the callee saw it.
  bool responseSeen = false;
  for (const auto& s : callee.peer.sent())
    if (s.packet->msgType == kYRTPDirect && s.packet->cmd == kDirectBindingResponse) {
      EXPECT_EQ(s.packet->text2, "127.0.0.1|" + std::to_string(callerPort));
      responseSeen = true;
    }
  EXPECT_TRUE(responseSeen);

  // A socket reset on the caller stops the path and tells the partner both ways.
  caller.c().onSocketResetStopP2P();
  EXPECT_EQ(caller.c().p2pState(), 7);
  EXPECT_EQ(countDirect(caller.peer, kDirectPath, 2), 3);
  EXPECT_EQ(countRelayed(caller.peer, 2), 3);
  ASSERT_TRUE(waitUntil([&] { return callee.c().p2pState() == 7; }, kWait));
  EXPECT_TRUE(waitUntil([&] { return relay.count(TestRelay::Kind::Relayed) >= 3; }, kWait));
  EXPECT_EQ(caller.c().getP2pAddress(), "");
  EXPECT_EQ(caller.c().getP2pPort(), 0);
  EXPECT_EQ(p2pEvents(callee.app).back(), std::make_pair(7, 0));
  EXPECT_EQ(p2pEvents(callee.app).size(), 4u);  // the later stops find it stopped

  auto history = caller.c().p2pHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].candidate.addressText(), "127.0.0.1:" + std::to_string(calleePort));
  EXPECT_EQ(history[0].p2pStatus, 0);
  EXPECT_EQ(history[0].ratingStart - history[0].negotiateStart, 1000);
}

// A process whose clock has passed 2^31 ms (about 24.8 days): the echo's send time goes out whole
// and the replies still rate the path, so the direct path forms.
class P2pLateClockTest : public P2pCallTest {
 protected:
  void SetUp() override {
    P2pCallTest::SetUp();
    clock.AdvanceTimeMillis((int64_t{1} << 31) + 5000);
  }
};

TEST_F(P2pLateClockTest, EchoRepliesRateThePathPastTwoToThe31Milliseconds) {
  ASSERT_GT(rora::currentTimeMs(), int64_t{1} << 31);
  confirm();
  bind();
  activate();
  EXPECT_EQ(countDirect(callee.peer, kDirectEcho, 2), 5);
  for (const auto& s : caller.peer.sent()) {
    if (s.packet->msgType == kYRTPDirect && s.packet->cmd == kDirectEcho) {
      EXPECT_EQ(s.packet->text2, std::to_string(rora::currentTimeMs()));  // the fake clock stood still
    }
  }
  EXPECT_EQ(caller.c().getP2pPort(), callee.peer.localPort());
}

TEST_F(P2pCallTest, SpoofedPacketsFromAThirdSocketAreDropped) {
  testing_support::LogCapture logs;
  confirm();
  bind();
  UdpPeer third("127.0.0.1"), elsewhere("127.0.0.2");
  ASSERT_TRUE(third.ok() && elsewhere.ok());
  const int callerPort = caller.peer.localPort(), calleePort = callee.peer.localPort();
  auto send = [](UdpPeer& from, int to, const YRTPPacketPtr& p) { ASSERT_TRUE(from.sendTo("127.0.0.1", to, bytesOf(p))); };

  // Acknowledgements that would add the sender to the rating, one without any exchange and one
  // after a binding request from an address the partner never announced.
  auto ack = YRTPPacket::create();
  ack->setDirectControl3(false, kCallId, 0, 0, "127.0.0.1|" + std::to_string(callerPort));
  send(third, callerPort, ack);
  auto request = YRTPPacket::create();
  request->setDirectControl1(false, kCallId, 0, 0);
  send(elsewhere, callerPort, request);
  testing_support::UdpPeer::Datagram answer;
  ASSERT_TRUE(elsewhere.receive(answer, kWait));  // a binding request is answered
  send(elsewhere, callerPort, ack);
  ASSERT_TRUE(waitUntil([&] {
    return countContaining(logs, "acknowledgement from 127.0.0.2:" + std::to_string(elsewhere.port())) == 1;
  }, kWait));
  EXPECT_EQ(countContaining(logs, "acknowledgement from 127.0.0.1:" + std::to_string(third.port())), 1);
  ASSERT_EQ(caller.c().p2pRespondedCandidates().size(), 1u);
  EXPECT_EQ(caller.c().p2pRespondedCandidates()[0].port, calleePort);
  // A start that would turn the callee's media to the third socket before the caller nominates.
  auto start = YRTPPacket::create();
  start->setDirectControl5(true, kCallId, 1, 0);
  send(third, calleePort, start);
  const std::string from = "from 127.0.0.1:" + std::to_string(third.port());
  ASSERT_TRUE(waitUntil([&] { return countContaining(logs, "start " + from) == 1; }, kWait));
  EXPECT_FALSE(callee.c().isP2pActive());

  activate();
  // Stops for both sides.
  auto stopToCallee = YRTPPacket::create();
  stopToCallee->setDirectControl5(true, kCallId, 2, 0);
  send(third, calleePort, stopToCallee);
  auto stopToCaller = YRTPPacket::create();
  stopToCaller->setDirectControl5(false, kCallId, 2, 0);
  send(third, callerPort, stopToCaller);
  ASSERT_TRUE(waitUntil([&] { return countContaining(logs, "stop " + from) == 2; }, kWait));
  EXPECT_TRUE(caller.c().isP2pActive());
  EXPECT_TRUE(callee.c().isP2pActive());
  EXPECT_EQ(callee.c().getP2pPort(), callerPort);
  EXPECT_EQ(caller.c().getP2pPort(), calleePort);
}

TEST_F(P2pCallTest, PartnerRestartsAsOftenAsAllowed) {
  confirm();
  bind();
  activate();
  // The caller stops with notice; the callee restarts on each relayed request until the
  // configured number of restarts is used up.
  ASSERT_TRUE(caller.c()._p2pStopP2P(true));
  ASSERT_TRUE(waitUntil([&] { return callee.c().p2pState() == 7; }, kWait));
  for (int restart = 1; restart <= 3; ++restart) {
    caller.c().sendP2pRelayRequest(3, 0);
    caller.c().sendP2pRelayRequest(2, 0);
    ASSERT_TRUE(relay.waitForCount(TestRelay::Kind::Relayed, 3 + 2 * restart, kWait));
    ASSERT_TRUE(waitUntil([&] {
      return callee.c().p2pState() == 7 && callee.c().p2pNegotiationCount() == std::min(1 + restart, 3);
    }, kWait));
  }
  // Each restart negotiated anew: (2,0) then the stop (7,0).
  int negotiations = 0;
  for (const auto& e : p2pEvents(callee.app)) negotiations += e.first == 2;
  EXPECT_EQ(negotiations, 3);
}

TEST_F(P2pClockTest, UnansweredBindingRetriesThenGivesUp) {
  struct Case {
    bool caller;
    int failAtMs;
    int status;
  } cases[] = {{true, 7900, 2}, {false, 12000, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.caller ? "caller" : "callee");
    auto interfaces = loopbackOnly();
    UdpPeer silent;
    ASSERT_TRUE(silent.ok());
    Lone side(k.caller);
    side.c().p2pParseRemoteCandidates(parsed(candidatesJson({{"127.0.0.1", silent.port()}})));
    side.c().p2pStartNegotiate();
    const int at[] = {0, 100, 300, 700, 1500, 3100, 6300};
    int now = 0;
    for (int seq = 0; seq < 7; ++seq) {
      if (at[seq] > now) {
        advance(side.c(), at[seq] - now - 1);
        UdpPeer::Datagram early;
        EXPECT_FALSE(silent.receive(early, 30)) << seq;
        advance(side.c(), 1);
        now = at[seq];
      }
      UdpPeer::Datagram d;
      ASSERT_TRUE(silent.receive(d, kWait)) << seq;
      auto p = YRTPPacket::create();
      ASSERT_TRUE(p->parse(d.data.data(), d.data.size()));
      EXPECT_EQ(p->cmd, kDirectBindingRequest);
      EXPECT_EQ(p->seq, seq);
      EXPECT_EQ(p->role, k.caller ? 0 : 1);
    }
    advance(side.c(), k.failAtMs - now - 1);
    EXPECT_FALSE(waitUntil([&] { return side.c().p2pState() == 8; }, 50));
    advance(side.c(), 1);
    // The application hears of the failure just after the state has changed.
    ASSERT_TRUE(waitUntil([&] { return lastP2pEventIs(side.app, 8); }, kWait));
    EXPECT_EQ(side.c().p2pState(), 8);
    EXPECT_EQ(p2pEvents(side.app).back(), std::make_pair(8, k.status));
    UdpPeer::Datagram more;
    EXPECT_FALSE(silent.receive(more, 30));  // no eighth request
    auto history = side.c().p2pHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].p2pStatus, k.status);
  }
}

TEST_F(P2pClockTest, NoPartnerCandidatesNoNegotiation) {
  auto interfaces = loopbackOnly();
  Lone side(true);
  EXPECT_EQ(side.c().p2pState(), 1);
  side.c().p2pStartNegotiate();
  advance(side.c(), 13000);
  EXPECT_FALSE(waitUntil([&] { return side.c().p2pState() != 1; }, 50));
  EXPECT_TRUE(p2pEvents(side.app).empty());
}

// Nomination from scripted echo replies: responded candidates on TEST-NET addresses, each
// reply's send time set so that its round trip is the wanted one.
TEST_F(P2pClockTest, NominationRules) {
  struct Reply {
    int count;
    int rttMs;
  };
  struct Case {
    const char* name;
    int checkPkgRec;
    std::vector<Reply> replies;
    int nominated;  // index, -1: failure with status 3
  } cases[] = {
      {"a full answer wins at once", 5, {{20, 300}, {20, 100}}, 0},
      {"one reply beats nineteen with the lower threshold", 0, {{1, 50}, {19, 60}}, 0},
      {"one reply is too few with the higher threshold", 5, {{1, 50}, {19, 60}}, 1},
      {"5000 ms never nominates", 5, {{20, 5000}, {10, 200}}, 1},
      {"nothing usable", 5, {{20, 5000}, {3, 100}}, -1},
      {"slow answers do not add up to fast ones", 5, {{19, 4000}, {10, 900}}, 1},
      {"ties keep the earlier", 5, {{10, 100}, {10, 100}}, 0},
      {"no reply at all", 0, {{0, 0}, {0, 0}}, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto interfaces = loopbackOnly();
    Lone side(true, "{\"p2p\":1,\"checkPkgSent\":20,\"checkTimeOut\":2000,\"p2pCheckPkgRec\":" +
                        std::to_string(k.checkPkgRec) + "}");
    CallController& c = side.c();
    std::vector<std::pair<std::string, int>> partners;
    for (size_t i = 0; i < k.replies.size(); ++i) partners.emplace_back("192.0.2." + std::to_string(i + 1), 5000);
    c.p2pParseRemoteCandidates(parsed(candidatesJson(partners)));
    c.p2pStartNegotiate();
    for (size_t i = 0; i < partners.size(); ++i) {
      respondFrom(c, static_cast<int>(i), partners[i].first, partners[i].second);
    }
    ASSERT_EQ(c.p2pRespondedCandidates().size(), partners.size());
    advance(c, 1000);
    ASSERT_TRUE(waitUntil([&] { return c.p2pState() == 4; }, kWait));
    // Pass by pass, as the replies of one burst come back.
    for (int r = 0; r < 20; ++r) {
      for (size_t i = 0; i < k.replies.size(); ++i) {
        if (r >= k.replies[i].count) continue;
        echoReplyFrom(c, static_cast<int>(i) * 20 + r, sentAgo(k.replies[i].rttMs), partners[i].first,
                      partners[i].second);
      }
    }
    advance(c, 2000);
    ASSERT_TRUE(waitUntil([&] { return c.p2pState() >= 6; }, kWait));
    if (k.nominated < 0) {
      EXPECT_EQ(c.p2pState(), 8);
      ASSERT_TRUE(waitUntil([&] { return lastP2pEventIs(side.app, 8); }, kWait));
      EXPECT_EQ(p2pEvents(side.app).back(), std::make_pair(8, 3));
    } else {
      EXPECT_EQ(c.p2pState(), 6);
      EXPECT_EQ(c.getP2pAddress(), partners[static_cast<size_t>(k.nominated)].first);
    }
  }
}

TEST_F(P2pClockTest, BurstSequencesAndRepliesFromElsewhere) {
  auto interfaces = loopbackOnly();
  Lone side(true, "{\"p2p\":1,\"checkPkgSent\":20,\"checkTimeOut\":2000,\"p2pCheckPkgRec\":0}");
  CallController& c = side.c();
  c.p2pParseRemoteCandidates(parsed(candidatesJson({{"192.0.2.1", 5000}, {"192.0.2.2", 5000}})));
  c.p2pStartNegotiate();
  for (int i = 0; i < 2; ++i) {
    // From another address than the one asked: not a proof of the candidate.
    respondFrom(c, i, "192.0.2.9", 5000);
    respondFrom(c, i, "192.0.2." + std::to_string(i + 1), 5000);
  }
  ASSERT_EQ(c.p2pRespondedCandidates().size(), 2u);
  advance(c, 1000);
  ASSERT_TRUE(waitUntil([&] { return countDirect(side.peer, kDirectEcho) == 40; }, kWait));
  std::vector<int> seqs;
  for (const auto& s : side.peer.sent())
    if (s.packet->msgType == kYRTPDirect && s.packet->cmd == kDirectEcho) seqs.push_back(s.packet->seq);
  ASSERT_EQ(seqs.size(), 40u);
  EXPECT_EQ(seqs[0], 0);
  EXPECT_EQ(seqs[1], 20);  // pass by pass: candidate 0 owns 0..19, candidate 1 owns 20..39
  EXPECT_EQ(seqs[39], 39);
  // Replies for candidate 0 from a third address, replies with a bad text, and one outside
  // the burst are not counted.
  for (int r = 0; r < 20; ++r) {
    echoReplyFrom(c, r, sentAgo(10), "192.0.2.9", 5000);
  }
  for (const char* text : {"abc", "0", "-5"}) {
    echoReplyFrom(c, 0, text, "192.0.2.1", 5000);
  }
  echoReplyFrom(c, 40, sentAgo(10), "192.0.2.1", 5000);
  // Another call's reply and one carrying this side's own role.
  echoReplyFrom(c, 21, sentAgo(10), "192.0.2.2", 5000, false, kCallId + 1);
  echoReplyFrom(c, 21, sentAgo(10), "192.0.2.2", 5000, true);
  for (const auto& e : c.p2pRespondedCandidates()) EXPECT_EQ(e.echoCount, 0) << e.toString();
  // One good reply for candidate 1 decides.
  echoReplyFrom(c, 25, sentAgo(30), "192.0.2.2", 5000);
  advance(c, 2000);
  ASSERT_TRUE(waitUntil([&] { return c.p2pState() == 6; }, kWait));
  EXPECT_EQ(c.getP2pAddress(), "192.0.2.2");
}

TEST_F(P2pClockTest, StoppedOrFailedAttemptsStayEnded) {
  auto interfaces = loopbackOnly();
  Lone side(true);
  CallController& c = side.c();
  bindOne(c, "192.0.2.1", 5000);
  ASSERT_EQ(c.p2pState(), 3);
  // The network decision stops the attempt before the rating starts: the pending rating and
  // nomination must not bring it back.
  ASSERT_TRUE(c._p2pStopP2P(false));
  advance(c, 1000);
  advance(c, 600);
  EXPECT_FALSE(waitUntil([&] { return c.p2pState() != 7; }, 100));
  EXPECT_EQ(countDirect(side.peer, kDirectEcho), 0);
  EXPECT_TRUE(c.p2pHistory().empty());  // never active, so no record
}

// The end-of-call summary reports the attempt under way and, after the stop, the filed one.
TEST_F(P2pCallTest, SummaryReportsTheDirectPathAttempts) {
  confirm();
  bind();
  activate();
  CallStats stats;
  caller.c().setCallStats(&stats);
  const std::string remote = "127.0.0.1:" + std::to_string(callee.peer.localPort());
  std::vector<P2pAttemptSummary> live = caller.c().p2pAttempts();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].ip, remote);
  EXPECT_EQ(live[0].times[1] - live[0].times[0], 1000);
  EXPECT_EQ(live[0].times[3], 0);
  const std::string text = caller.c().getCallSummary(0, 0, "");
  const std::string p2p = "\"p2p\":{\"enable\":1,\"time\":[" + std::to_string(live[0].times[0]) + "," +
                          std::to_string(live[0].times[1]) + "," + std::to_string(live[0].times[2]) +
                          ",0],\"ip\":\"" + remote + "\",\"type\":0,\"status\":0,\"renegoConfig\":2,\"renegotiate\":[]}";
  EXPECT_NE(text.find(p2p), std::string::npos) << text;
  EXPECT_EQ(text.find(kSession), std::string::npos);
  caller.c().onSocketResetStopP2P();
  std::vector<P2pAttemptSummary> filed = caller.c().p2pAttempts();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0].ip, remote);
  EXPECT_GE(filed[0].times[3], filed[0].times[2]);
  caller.c().setCallStats(nullptr);
}

}  // namespace
}  // namespace rora
