// The in-call network decision: the per-packet audio report as scripted packet tables, and the
// per-tick network action on scripted link reports, driven by the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "rora/conference/call_stats.h"
#include "tests/rora/conference/controller/p2p_test_support.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/files.h"

namespace rora {
namespace {

using namespace p2ptest;

class NetworkDecisionTest : public P2pClockTest {};

// Brings a caller's direct path to 192.0.2.1:5000 up from scripted partner packets.
void activateDirect(Lone& side, rtc::ScopedFakeClock& clock) {
  CallController& c = side.c();
  bindOne(c, "192.0.2.1", 5000);
  clock.AdvanceTimeMillis(1000);
  c.wakeTimers();
  ASSERT_TRUE(waitUntil([&] { return countDirect(side.peer, kDirectEcho) == 5; }, kWait));
  answerBurst(c, 5, "192.0.2.1", 5000);
  ASSERT_TRUE(c.isP2pActive());
}

// ---- the audio packet report

TEST_F(NetworkDecisionTest, NewnessFrameTimeAndCongestionNotices) {
  auto interfaces = loopbackOnly();
  Lone side(true, "{\"supportDetectCongestion\":1}");
  CallController& c = side.c();
  const sockaddr_storage relay = v4("127.0.0.1", 9);
  struct Step {
    int advanceMs;
    int seq;
    int frameMs;
    int mark;
    int lastSeq;
    int partnerFrameTime;
    int notices;  // congestion notices sent so far
  } steps[] = {
      {0, 0, 20, 2, 0, 0, 0},        // equal to the reset value: old
      {0, 5, 20, 0, 5, 20, 0},       // the first frame time starts no hold-off
      {0, 6, 20, 2, 6, 20, 1},       // congestion mark: notice, then 2 s hold-off
      {1999, 7, 20, 2, 7, 20, 1},
      {1, 8, 20, 2, 8, 20, 2},
      {0, 8, 60, 0, 8, 20, 2},       // not new: no frame-time change
      {2000, 9, 60, 0, 9, 60, 2},    // larger: 8 s hold-off
      {7999, 10, 60, 2, 10, 60, 2},
      {1, 11, 60, 2, 11, 60, 3},
      {2000, 12, 20, 0, 12, 20, 3},  // smaller: 2 s
      {1999, 13, 20, 2, 13, 20, 3},
      {1, 14, 20, 2, 14, 20, 4},
      {0, 14 - 100000, 40, 0, 14, 20, 4},   // at most 100000 below: old
      {0, 14 - 100001, 40, 0, 14 - 100001, 40, 4},  // further below: the sequence restarted
  };
  int frames = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.seq);
    clock.AdvanceTimeMillis(s.advanceMs);
    c.autoDetectStopP2P(s.mark, s.frameMs, 16000, false, relay, s.seq);
    frames += s.frameMs;
    EXPECT_EQ(c.lastAudioSeq(), s.lastSeq);
    EXPECT_EQ(c.partnerFrameTime(), s.partnerFrameTime);
    EXPECT_EQ(countRelayed(side.peer, 1), s.notices);
  }
  EXPECT_EQ(c.receivedAudioMs(), frames);  // every confirmed packet counts, new or not
}

TEST_F(NetworkDecisionTest, NoNoticeWithoutTheSwitch) {
  auto interfaces = loopbackOnly();
  Lone side(true, "{\"supportDetectCongestion\":0}");
  const sockaddr_storage relay = v4("127.0.0.1", 9);
  side.c().autoDetectStopP2P(0, 20, 16000, false, relay, 1);
  side.c().autoDetectStopP2P(2, 20, 16000, false, relay, 2);
  EXPECT_EQ(countRelayed(side.peer, 1), 0);
}

TEST_F(NetworkDecisionTest, SilentDirectPathStopsAfterFiveSecondsActive) {
  struct Case {
    int activeMs;
    bool stopsAt25;
  } cases[] = {{5000, true}, {4999, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.activeMs);
    auto interfaces = loopbackOnly();
    Lone side(true);
    CallController& c = side.c();
    activateDirect(side, clock);
    const sockaddr_storage relay = v4("127.0.0.1", 9), partner = v4("192.0.2.1", 5000);
    int seq = 1;
    c.autoDetectStopP2P(0, 20, 16000, true, partner, seq++);  // a direct packet arms the count
    clock.AdvanceTimeMillis(k.activeMs);
    for (int i = 0; i < 24; ++i) c.autoDetectStopP2P(0, 20, 16000, false, relay, seq++);
    EXPECT_TRUE(c.isP2pActive());
    c.autoDetectStopP2P(0, 20, 16000, false, relay, seq++);
    EXPECT_EQ(c.isP2pActive(), !k.stopsAt25);
    if (k.stopsAt25) {
      EXPECT_EQ(countDirect(side.peer, kDirectPath, 2), 0);  // the partner is not told
      EXPECT_EQ(countRelayed(side.peer, 2), 0);
      continue;
    }
    // The count stays at 25: more relayed packets change nothing until a direct one resets it.
    clock.AdvanceTimeMillis(10000);
    for (int i = 0; i < 30; ++i) c.autoDetectStopP2P(0, 20, 16000, false, relay, seq++);
    EXPECT_TRUE(c.isP2pActive());
    c.autoDetectStopP2P(0, 20, 16000, true, partner, seq++);
    for (int i = 0; i < 25; ++i) c.autoDetectStopP2P(0, 20, 16000, false, relay, seq++);
    EXPECT_FALSE(c.isP2pActive());
  }
}

TEST_F(NetworkDecisionTest, FollowsThePartnerToAnotherServerOfTheCall) {
  auto interfaces = loopbackOnly();
  Lone side(true, "{}", "{\"numPktNotSameIp\":3,\"thresholdBadSwitch\":30}");
  CallController& c = side.c();
  YRTPServerInfo a, b;
  a.parseRtpAddress("127.0.0.1:7001", ':');
  a.parseRtcpAddress("127.0.0.1:7001", ':');
  a.token = 1;
  b.parseRtpAddress("127.0.0.1:7002", ':');
  b.parseRtcpAddress("127.0.0.1:7002", ':');
  b.token = 2;
  c.addCallServer(a, true);
  c.addCallServer(b, true);
  c.setCurrentServer(a);
  const sockaddr_storage fromA = v4("127.0.0.1", 7001), fromB = v4("127.0.0.1", 7002), other = v4("127.0.0.1", 7003);
  int seq = 1;
  c.autoDetectStopP2P(0, 20, 16000, false, fromB, seq++);
  c.autoDetectStopP2P(0, 20, 16000, false, fromB, seq++);
  c.autoDetectStopP2P(0, 20, 16000, false, fromA, seq++);  // back to the current one: count restarts
  c.autoDetectStopP2P(0, 20, 16000, false, fromB, seq++);
  c.autoDetectStopP2P(0, 20, 16000, false, fromB, seq - 1);  // old packets do not count
  c.autoDetectStopP2P(0, 20, 16000, false, fromB, seq++);
  EXPECT_EQ(c.otherSourcePackets(), 2);
  EXPECT_EQ(c.currentServer().token, 1);
  c.autoDetectStopP2P(0, 20, 16000, false, fromB, seq++);
  EXPECT_EQ(c.currentServer().token, 2);
  EXPECT_EQ(c.switchCount(), 1);
  auto states = side.app.events("onCallAudioState");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].value, 10);  // first audio
  EXPECT_EQ(states[1].value, 16);  // the partner's server
  // Until a packet from the new server arrives, nothing more is counted; a source that is no
  // server of the call is counted but has nothing to move to.
  for (int i = 0; i < 5; ++i) c.autoDetectStopP2P(0, 20, 16000, false, fromA, seq++);
  EXPECT_EQ(c.currentServer().token, 2);
  c.autoDetectStopP2P(0, 20, 16000, false, fromB, seq++);
  for (int i = 0; i < 5; ++i) c.autoDetectStopP2P(0, 20, 16000, false, other, seq++);
  EXPECT_EQ(c.currentServer().token, 2);
  EXPECT_EQ(c.switchCount(), 1);
}

TEST_F(NetworkDecisionTest, EarlyAndFirstAudioOncePerCall) {
  struct Case {
    bool caller;
    int state;
    int platform;
    std::string engine;
    std::vector<int> events;
  } cases[] = {
      {true, CallController::RINGRING, 2, "{}", {12, 10}},
      {true, CallController::RINGRING, 0, "{}", {10}},  // partner platform still unknown
      {true, CallController::RINGRING, 2, "{\"noNeedAnswer\":false}", {10}},
      {false, CallController::CONNECTING, 0, "{}", {11, 10}},
      {false, CallController::CONNECTING, 0, "{\"startAudioInConnecting\":0}", {10}},
      {false, CallController::INCOMING, 0, "{}", {10}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.state) + k.engine);
    FakeCallApp app;
    FakePeer peer(&app);
    peer.prepareCall(k.caller, 11, 22, kCallId, kSession, k.engine, "{}");
    CallController& c = peer.controller();
    c.setPartnerPlatform(k.platform);
    c.setCallState(k.caller ? CallController::CALLING : CallController::INCOMING);
    c.setCallState(k.state);
    clock.AdvanceTimeMillis(1500);
    const sockaddr_storage relay = v4("127.0.0.1", 9);
    for (int seq = 1; seq <= 3; ++seq) c.autoDetectStopP2P(0, 20, 16000, false, relay, seq);
    std::vector<int> events;
    for (const auto& e : app.events("onCallAudioState")) events.push_back(e.value);
    EXPECT_EQ(events, k.events);
    EXPECT_EQ(c.receivedAudioMs(), 0);    // counted only while confirmed
  }
}

// ---- the per-tick decision on scripted link reports

// Reports a send-side loss per second that makes the audio level 5, 2 or 1.
class LinkPeer : public FakePeer {
 public:
  explicit LinkPeer(FakeCallApp* app) : FakePeer(app) {}
  ~LinkPeer() override { stopThreads(); }
  void setLevel(int level) { level_ = level; }
  void getMediaStats(StreamStats& ar, StreamStats& as, StreamStats&, StreamStats&) override {
    seq_ += 50;
    received_ += 50;
    ar.highestSeq = seq_;
    ar.packets = received_;
    const int level = level_;
    as.fractionLost = level == 5 ? 0 : level == 2 ? 81 : 255;
    ar.fractionLost = level == 1 ? 255 : 0;
  }
  void fillCallStats() override {
    stats.media.audioPacketPerSec = 50;
    stats.media.inputAudioBw = stats.media.outputAudioBw = 2000;
  }
  CallStats stats;

 private:
  std::atomic<int> level_{5};
  uint32_t seq_ = 1000, received_ = 0;
};

class TickApp : public FakeCallApp {
 public:
  void onCallStatsJson(const std::string&) override {
    std::lock_guard<std::mutex> g(mutex_);
    ++ticks_;
    changed_.notify_all();
  }
  void newCall() {
    clear();
    std::lock_guard<std::mutex> g(mutex_);
    ticks_ = 0;
  }
  bool waitForTicks(int n) {
    std::unique_lock<std::mutex> l(mutex_);
    return changed_.wait_for(l, std::chrono::seconds(10), [&] { return ticks_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int ticks_ = 0;
};

const std::string kQuietEngine =
    "\"newRating\":true,\"allowNoDown\":true,\"dependPartnerDown\":false,\"lossPkgRatePoor\":101,"
    "\"manualControlPkt\":false,\"autoHangupTime\":1000,\"badConnectionTime\":1000";

class NetworkTickTest : public P2pClockTest {
 protected:
  void start(const std::string& engineKeys, const std::string& callKeys) {
    peer.reset(new LinkPeer(&app));
    peer->prepareCall(true, 11, 22, kCallId, kSession, "{" + kQuietEngine + engineKeys + "}",
                      "{\"timeInitStat\":0,\"rangeRating\":[1.5,2.5,3.5],\"p2p\":1,\"checkPkgSent\":5" + callKeys + "}");
    c().setCallStats(&peer->stats);
    c().setCallState(CallController::CALLING);
    c().setCallState(CallController::CONFIRMED);
  }
  void TearDown() override {
    if (peer) c().setCallState(CallController::DISCONNECT);
  }
  CallController& c() { return peer->controller(); }
  void ticks(int n, int level) {
    peer->setLevel(level);
    for (int i = 0; i < n; ++i) {
      clock.AdvanceTimeMillis(1000);
      c().wakeTimers();
      ASSERT_TRUE(app.waitForTicks(++tickCount));
      ASSERT_EQ(c().audioLevel(), level);
    }
  }
  void twoCallServers() {
    for (int port : {7001, 7002}) {
      YRTPServerInfo s;
      s.parseRtpAddress("127.0.0.1:" + std::to_string(port), ':');
      s.parseRtcpAddress("127.0.0.1:" + std::to_string(port), ':');
      s.token = port;
      c().addCallServer(s, true);
    }
    c().setCurrentServer(c().callServers()[0]);
  }

  ScopedInterfaces interfaces_ = loopbackOnly();
  TickApp app;
  std::unique_ptr<LinkPeer> peer;
  int tickCount = 0;
};

TEST_F(NetworkTickTest, PoorLinkStopsTheDirectPathWhenResetTimeIsOff) {
  start("", ",\"voipResetTime\":0,\"p2pReNegotiate\":1");
  bindOne(c(), "192.0.2.1", 5000);
  ticks(1, 5);  // the rating starts a second later
  ASSERT_TRUE(waitUntil([&] { return countDirect(*peer, kDirectEcho) == 5; }, kWait));
  answerBurst(c(), 5, "192.0.2.1", 5000);
  ASSERT_TRUE(c().isP2pActive());
  EXPECT_EQ(c().decideNetworkAction(), 4);
  ticks(4, 2);
  EXPECT_TRUE(c().isP2pActive());
  ticks(1, 2);  // five poor ticks in a row
  EXPECT_FALSE(c().isP2pActive());
  EXPECT_EQ(countDirect(*peer, kDirectPath, 2), 3);
  EXPECT_EQ(countRelayed(*peer, 2), 3);

  // The caller restarts after more than 15 ticks at level 5 once the 10 s hold-off is over.
  ticks(15, 5);
  EXPECT_EQ(c().p2pState(), 7);
  ticks(1, 5);
  EXPECT_EQ(c().p2pState(), 2);
  EXPECT_EQ(countRelayed(*peer, 3), 1);
  EXPECT_EQ(c().p2pNegotiationCount(), 2);
}

TEST_F(NetworkTickTest, SwitchActionPingsOrMovesOn) {
  struct Case {
    int testBefSwitch;
    int pings;
    int audioState;
  } cases[] = {{1, 2, -1}, {0, 0, 15}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.testBefSwitch);
    tickCount = 0;
    app.newCall();
    start(",\"testBefSwitch\":" + std::to_string(k.testBefSwitch), ",\"voipResetTime\":3,\"p2p\":0");
    c().setNumServers(1);
    twoCallServers();
    ticks(4, 5);  // the 5 s action hold-off of the call start
    EXPECT_EQ(c().decideNetworkAction(), 5);  // no in-call echo: the server is not good
    ticks(2, 2);
    EXPECT_EQ(peer->countSent(kYRTPCmdP2p, 11), 0);
    ticks(1, 2);  // three poor ticks reach "voipResetTime"
    EXPECT_EQ(peer->countSent(kYRTPCmdP2p, 11), k.pings);
    if (k.audioState >= 0) {
      ASSERT_EQ(app.count("onCallAudioState"), 1);
      EXPECT_EQ(app.events("onCallAudioState")[0].value, k.audioState);
      EXPECT_EQ(c().currentServer().token, 7002);
    }
    ticks(3, 2);  // held off for 5 s
    EXPECT_EQ(peer->countSent(kYRTPCmdP2p, 11), k.pings);
    c().setCallState(CallController::DISCONNECT);
  }
}

TEST_F(NetworkTickTest, NoActionWhileRoaming) {
  start("", ",\"voipResetTime\":3,\"p2p\":0");
  c().setNumServers(1);
  twoCallServers();
  ticks(2, 2);
  c().setRoaming(true);
  ticks(6, 2);
  EXPECT_EQ(peer->countSent(kYRTPCmdP2p, 11), 0);
  c().setRoaming(false);
  ticks(3, 2);
  EXPECT_EQ(peer->countSent(kYRTPCmdP2p, 11), 2);
}

TEST_F(NetworkTickTest, RecoveryTimeOfTheLastSwitch) {
  start("", ",\"voipResetTime\":0,\"p2p\":0");
  twoCallServers();
  ticks(2, 5);
  c().switchCurrentServer(1, true);
  ticks(3, 2);  // still poor: not recovered
  auto records = c().serverSwitchRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, 16);
  EXPECT_EQ(records[0].extra, 1);
  EXPECT_EQ(records[0].value, 0);
  ticks(1, 5);
  records = c().serverSwitchRecords();
  EXPECT_EQ(records[0].value, 4);  // seconds from the switch to the first good tick
  ticks(2, 5);
  EXPECT_EQ(c().serverSwitchRecords()[0].value, 4);  // measured once
}

// Without fallback servers the caller decides on the relay: the callee chooses while the current
// one still answers its echoes well, the caller tests its echo servers when it does not.
TEST_F(NetworkTickTest, CallerChoiceOfTheRelay) {
  for (bool echoGood : {true, false}) {
    SCOPED_TRACE(echoGood ? "current relay good" : "current relay poor");
    tickCount = 0;
    app.newCall();
    TestRelay current, other;
    // The test answers the current relay's echoes itself, at once, so their round trips do not
    // depend on when the fake clock moves on.
    current.dropNext(TestRelay::Kind::Echo, -1);
    size_t answered = 0;
    auto answerEchoes = [&] {
      auto sent = peer->sent();
      for (; answered < sent.size(); ++answered) {
        const auto& e = sent[answered];
        if (!echoGood || e.how != "current" || e.packet->cmd != kYRTPCmdEcho) continue;
        auto reply = YRTPPacket::create();
        const auto bytes = bytesOf(e.packet);
        YRTPServerInfo s = c().currentServer();
        ASSERT_TRUE(reply->parseFrom(bytes.data(), bytes.size(), s.rtpAddress));
        c().handleYRTPMessage(reply, currentTimeMs());
      }
    };
    peer.reset(new LinkPeer(&app));
    peer->prepareCall(true, 11, 22, kCallId, kSession, "{" + kQuietEngine + ",\"selectServer2Side\":0}",
                      "{\"timeInitStat\":0,\"rangeRating\":[1.5,2.5,3.5],\"p2p\":0,\"voipResetTime\":3,"
                      "\"checkPkgSent\":4}");
    c().setCallStats(&peer->stats);
    testing_support::TempDir dir;
    const std::string statFile = dir.file("call.stat");
    c().setStatFilename(statFile);
    c().addServersFromJson("[" + current.serverJson(20, 18, 900) + "," + other.serverJson(20, 15, 900) + "]");
    c().setCallState(CallController::CALLING);
    ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, kWait));
    c().setCallState(CallController::CONFIRMED);
    c().setNumServers(0);
    ASSERT_EQ(c().echoServers().size(), 2u);
    for (int i = 0; i < 5; ++i) {
      ticks(1, 5);
      answerEchoes();
    }
    EXPECT_EQ(c().isInCallEchoGood(), echoGood);
    other.clearReceived();
    for (int i = 0; i < 3; ++i) {
      ticks(1, 2);
      answerEchoes();
    }
    if (echoGood) {
      EXPECT_EQ(c().decideNetworkAction(), 2);
      ASSERT_EQ(app.count("onCallChangeYRTP"), 1);
      EXPECT_EQ(app.events("onCallChangeYRTP")[0].text, " ");  // result 0 and empty texts
    } else {
      EXPECT_EQ(app.count("onCallChangeYRTP"), 0);
      EXPECT_TRUE(other.waitForCount(TestRelay::Kind::Echo, 4, kWait));  // the echo pass of the choice
      ServerList offered = c().offeredServers();
      ASSERT_EQ(offered.size(), 3u);
      EXPECT_EQ(offered[0].rtpAddressText(), current.udpAddress());
      EXPECT_EQ(offered[2].rtpAddressText(), other.udpAddress());
    }
    // The statistics file records the choice once: event 38 when the callee chooses, 36 when
    // the caller tests its echo servers.
    c().closeStatLog();
    std::vector<std::string> lines;
    {
      std::istringstream in(testing_support::readFile(statFile));
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    auto events = [&](int kind) {
      int n = 0;
      for (const auto& l : lines)
        if (l.find(",[" + std::to_string(kind) + ",\"\"]]]") != std::string::npos && l.rfind("[2,[", 0) == 0) ++n;
      return n;
    };
    EXPECT_EQ(events(38), echoGood ? 1 : 0);
    EXPECT_EQ(events(36), echoGood ? 0 : 1);
    c().setCallState(CallController::DISCONNECT);
  }
}

TEST_F(NetworkTickTest, QualityStepsUpAfterFifteenGoodUplinkSeconds) {
  peer.reset(new LinkPeer(&app));
  peer->prepareCall(true, 11, 22, kCallId, kSession, "{" + kQuietEngine + "}",
                    "{\"timeInitStat\":0,\"rangeRating\":[1.5,2.5,3.5],\"dynamicFptime\":1}");
  c().setCallStats(&peer->stats);
  c().setAudioFrameTime(40);  // the call starts at level 1
  c().setCallState(CallController::CALLING);
  c().setCallState(CallController::CONFIRMED);
  ASSERT_EQ(c().dynamicQualityLevel(), 1);
  ticks(14, 5);
  EXPECT_EQ(c().goodUplinkSeconds(), 14);
  EXPECT_EQ(c().dynamicQualityLevel(), 1);
  ticks(1, 5);
  EXPECT_EQ(c().dynamicQualityLevel(), 2);
  EXPECT_EQ(peer->countCalls("adjustFpTime 20"), 1);
}

TEST_F(NetworkDecisionTest, FinalRecordIncludesTheRunningAttempt) {
  auto interfaces = loopbackOnly();
  Lone side(true);
  activateDirect(side, clock);
  clock.AdvanceTimeMillis(3000);
  side.c().p2pRecordPhase(true);
  auto history = side.c().p2pHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].endTime - history[0].activeStart, 3000);
  EXPECT_EQ(history[0].activeStart - history[0].negotiateStart, 1000);
  EXPECT_EQ(history[0].candidate.addressText(), "192.0.2.1:5000");
}

}  // namespace
}  // namespace rora
