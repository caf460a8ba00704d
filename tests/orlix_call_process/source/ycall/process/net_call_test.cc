// One-to-one calls between two call processes in the network lab: each process in a home of its own
// behind a NAT, the test relay on the public host, each process driven over its real FIFOs by its
// own chat client. What crosses each home's router is counted there (relay or direct, UDP or TCP).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/netlab/net_figures.h"
#include "tests/support/netlab/net_lab.h"

namespace testing_support {
namespace {

const std::string kMedia = RORA_MEDIA_DIR;

// The direct-path lines of a call log, for failure reports.
std::string p2pLines(const std::string& log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    for (const char* key : {"P2P", "p2p", "Cand", "nego", "binding"})
      if (line.find(key) != std::string::npos) {
        out += line.substr(0, 300) + "\n";
        break;
      }
    at = end + 1;
  }
  return out;
}

struct Traffic {
  uint64_t relayUdp = 0, relayTcp = 0, direct = 0;  // bytes both ways
};
Traffic traffic(const NetLab::Counters& c) {
  return {c.upRelayUdpBytes + c.downRelayUdpBytes, c.upRelayTcpBytes + c.downRelayTcpBytes,
          c.upDirectBytes + c.downDirectBytes};
}
Traffic operator-(const Traffic& a, const Traffic& b) {
  return {a.relayUdp - b.relayUdp, a.relayTcp - b.relayTcp, a.direct - b.direct};
}
std::string describe(const Traffic& t) {
  return "relay UDP " + std::to_string(t.relayUdp) + " B, relay TCP " + std::to_string(t.relayTcp) + " B, direct " +
         std::to_string(t.direct) + " B";
}

// The encoder's last step of the quality ladder in a call log after `from` (a size of the log
// read earlier): "bandwidth profile ID res R fps F".
struct ProfileStep {
  int id = 0, res = 0, fps = 0;
};
std::optional<ProfileStep> lastProfileStep(const std::string& log, size_t from) {
  std::optional<ProfileStep> last;
  const std::string key = "bandwidth profile ";
  for (size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + key.size())) {
    ProfileStep p;
    if (std::sscanf(log.c_str() + at, "bandwidth profile %d res %d fps %d", &p.id, &p.res, &p.fps) == 3) last = p;
  }
  return last;
}

class NetCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = NetLab::skipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    lab_ = std::make_unique<NetLab>();
    ASSERT_TRUE(lab_->ok()) << lab_->error();
  }
  void TearDown() override {
    call_.reset();
    relay_.stop();
  }
  // Two homes of the given kinds, the relay on the public host (UDP and TCP on one port).
  void makeHomes(NetLab::Nat caller, NetLab::Nat callee) {
    home_[0] = lab_->addHome(caller);
    home_[1] = lab_->addHome(callee);
    ASSERT_GE(home_[1], 0) << lab_->error();
    relay_.runOn(lab_->publicCommand(), NetLab::kPublicHost);
    ASSERT_TRUE(relay_.start(TEST_RELAY_PROGRAM, 3478, 3478)) << relay_.error();
  }
  TwoProcessCall::Options options() {
    TwoProcessCall::Options o;
    o.program = ANSWERING_CALL_PROCESS_PATH;
    o.serverJson = relay_.serverJson(1);
    o.outDir = dir_.path();
    o.inputWav = kMedia + "/tone440_click.wav";
    o.calleeInputWav = kMedia + "/tone660_click.wav";
    o.cameraY4m = kMedia + "/pattern_640x360.y4m";
    o.recordReceivedVideo = false;
    // The engine's own lines (direct path, relay upkeep) go into each side's call log too.
    Json::Value engine = CallProcesses::srtpConfig();
    engine["appLog"] = 9;
    o.engineConfig = CallProcesses::compact(engine);
    return o;
  }
  // Starts both processes in their homes and places the call.
  void connect(const TwoProcessCall::Options& o) {
    call_ = std::make_unique<TwoProcessCall>(o);
    for (int i = 0; i < 2; ++i) call_->side(i).commandPrefix = lab_->homeCommand(home_[i]);
    ASSERT_TRUE(call_->start()) << call_->describe();
    ASSERT_TRUE(call_->placeCall(40000)) << call_->describe();
  }
  Traffic trafficOf(int side) { return traffic(lab_->counters(home_[side])); }
  // Both sides heard the partner's tone and rendered its video; each exits 0 on "bye" after the
  // caller ends.
  void endAndCheckMedia() {
    ASSERT_TRUE(call_->endCall(0)) << call_->describe();
    ASSERT_TRUE(call_->bye()) << call_->describe();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(call_->side(i).name);
      EXPECT_EQ(call_->side(i).exitCode, 0);
      const CallFigures f = measureSide(*call_, i, "");
      EXPECT_GT(f.framesReceived, 10) << call_->describe();
      EXPECT_GT(f.activeSeconds, 2.0);
      EXPECT_NEAR(f.toneHz, i == 0 ? 660.0 : 440.0, 10.0) << "the partner's tone";
    }
  }

  // Each side ends the call by itself when no media came for "autoHangupTime" (8 s) after `cutMs`:
  // its end-call signal and summary, "onCallAutoHangup" in its log; each exits 0 on "bye".
  void expectAutomaticHangUpOnBothSides(int64_t cutMs) {
    auto endSignal = [](const CallMessage& m) { return m.type == "sendSignal" && m.command == "409"; };
    auto summary = [](const CallMessage& m) { return m.type == "sendSignal" && m.command == "406"; };
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(call_->side(i).name);
      const auto& got = call_->side(i).messages;
      auto end = std::find_if(got.begin(), got.end(), endSignal) != got.end()
                     ? std::optional<CallMessage>(*std::find_if(got.begin(), got.end(), endSignal))
                     : call_->runUntil(i, endSignal, 40000);
      ASSERT_TRUE(end.has_value()) << call_->describe();
      // Eight silent seconds first (the last packets before the cut may still arrive).
      EXPECT_GE(end->atMs - cutMs, 7000) << call_->describe();
      EXPECT_LT(end->atMs - cutMs, 30000);
    }
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(call_->side(i).name);
      // It may have come already, while the other side's end was awaited.
      const auto& got = call_->side(i).messages;
      const bool summarised = std::any_of(got.begin(), got.end(), summary) || call_->runUntil(i, summary, 10000);
      EXPECT_TRUE(summarised) << call_->describe();
      EXPECT_NE(call_->side(i).callLog().find("onCallAutoHangup"), std::string::npos) << call_->describe();
    }
    ASSERT_TRUE(call_->bye()) << call_->describe();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(call_->side(i).exitCode, 0) << call_->side(i).name;
  }
  // Options for a case that waits for the automatic hang-up (each side must end by itself).
  TwoProcessCall::Options hangUpOptions() {
    TwoProcessCall::Options o = options();
    o.forwardEnd = false;
    Json::Value engine;
    CallProcesses::parse(o.engineConfig, engine);
    engine["autoHangupTime"] = 8;
    engine["badConnectionTime"] = 3;
    o.engineConfig = CallProcesses::compact(engine);
    return o;
  }

  TempDir dir_;
  std::unique_ptr<NetLab> lab_;
  int home_[2] = {-1, -1};
  RelayProcess relay_;
  std::unique_ptr<TwoProcessCall> call_;
};

struct PathCase {
  const char* name;
  NetLab::Nat caller, callee;
  bool direct;  // the media end up on the direct path
};

class NetCallPathTest : public NetCallTest, public ::testing::WithParamInterface<PathCase> {};

// The call connects through the relay; where both NATs let a partner's packets in, the direct path
// forms and the media leave the relay; where neither does, the relay keeps carrying them.
TEST_P(NetCallPathTest, MediaTakeTheDirectPathWhereTheNatsAllowIt) {
  const PathCase c = GetParam();
  makeHomes(c.caller, c.callee);
  connect(options());
  ASSERT_TRUE(call_->run(4000)) << call_->describe();
  const Traffic early = trafficOf(0);
  EXPECT_GT(early.relayUdp, 20000u) << "the call starts on the relay: " << describe(early);
  // The negotiation has time; then a window of 6 s tells which path carries the media.
  ASSERT_TRUE(call_->run(8000)) << call_->describe();
  const Traffic before = trafficOf(0);
  const int64_t windowUs = netMonotonicUs();
  ASSERT_TRUE(call_->run(6000)) << call_->describe();
  const Traffic window = trafficOf(0) - before;
  if (c.direct) {
    EXPECT_GT(window.direct, 100000u) << describe(window) << "\n" << p2pLines(call_->side(0).callLog())
                                      << p2pLines(call_->side(1).callLog());
    EXPECT_LT(window.relayUdp, window.direct / 5) << "the media left the relay: " << describe(window);
  } else {
    EXPECT_GT(window.relayUdp, 100000u) << describe(window);
    EXPECT_LT(window.direct, window.relayUdp / 20) << describe(window);
    // Each side gave the direct path up: no binding answered (caller) or the negotiation timed out.
    for (int i = 0; i < 2; ++i) {
      const std::string log = call_->side(i).callLog();
      EXPECT_TRUE(log.find("p2p negotiate failed after") != std::string::npos ||
                  log.find("p2p timeout failed after") != std::string::npos)
          << call_->side(i).name << "\n" << p2pLines(log);
    }
  }
  for (int i = 0; i < 2; ++i) EXPECT_GT(partnerFramesSince(call_->side(i), windowUs), 15) << call_->side(i).name;
  endAndCheckMedia();
}

INSTANTIATE_TEST_SUITE_P(
    Nats, NetCallPathTest,
    ::testing::Values(PathCase{"BothPortKeeping", NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping, true},
                      // The port-changing side's binding requests reach the port-keeping side from a
                      // port it never announced: the type-2 candidate.
                      PathCase{"PortKeepingAndPortChanging", NetLab::Nat::PortKeeping, NetLab::Nat::PortChanging, true},
                      PathCase{"BothPortChanging", NetLab::Nat::PortChanging, NetLab::Nat::PortChanging, false}),
    [](const ::testing::TestParamInfo<PathCase>& p) { return std::string(p.param.name); });

// The link of the caller's home dies both ways in the call: each side ends the call by itself when
// no media came for "autoHangupTime" seconds (its end-call signal and summary), and exits 0 on "bye".
TEST_F(NetCallTest, ADeadLinkEndsTheCallOnBothSidesByTheAutomaticHangUp) {
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping);
  connect(hangUpOptions());
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  ASSERT_TRUE(lab_->partition(home_[0], true)) << lab_->error();
  expectAutomaticHangUpOnBothSides(call_->elapsedMs());
}

// The relay's UDP port is unreachable from both homes from the start: the call falls back to the
// relay's TCP side and carries audio and video over it.
TEST_F(NetCallTest, BlockedUdpToTheRelayFallsBackToItsTcpSide) {
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(lab_->blockUdpToPublic(home_[i], true)) << lab_->error();
  TwoProcessCall::Options o = options();
  o.settings = R"({"p2p":0})";
  connect(o);
  ASSERT_TRUE(call_->run(6000)) << call_->describe();
  const Traffic before = trafficOf(0);
  const int64_t windowUs = netMonotonicUs();
  ASSERT_TRUE(call_->run(6000)) << call_->describe();
  const Traffic window = trafficOf(0) - before;
  EXPECT_GT(window.relayTcp, 100000u) << describe(window);
  for (int i = 0; i < 2; ++i) EXPECT_GT(partnerFramesSince(call_->side(i), windowUs), 15) << call_->side(i).name;
  endAndCheckMedia();
}

// UDP to the relay stops in the call. The relay's TCP side is only tried while no relay answered
// the call's set-up, so the call's servers hold the UDP relay alone and nothing can take the call
// over: no media come, and each side ends the call by the automatic hang-up (end signal and
// summary) and exits 0 on "bye". Never a silent call that stays up.
TEST_F(NetCallTest, UdpBlockedInTheCallEndsItByTheAutomaticHangUp) {
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping);
  TwoProcessCall::Options o = hangUpOptions();
  o.settings = R"({"p2p":0})";
  connect(o);
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  const Traffic early = trafficOf(0);
  EXPECT_GT(early.relayUdp, 20000u) << describe(early);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(lab_->blockUdpToPublic(home_[i], true)) << lab_->error();
  const Traffic before = trafficOf(0);
  expectAutomaticHangUpOnBothSides(call_->elapsedMs());
  const Traffic after = trafficOf(0) - before;
  EXPECT_EQ(after.relayTcp, 0u) << "the relay's TCP side is not among the call's servers: " << describe(after);
}

// 5 % loss each way and 30 ms of jitter on the caller's link: both tones heard, video keeps
// decoding on both sides to the end.
TEST_F(NetCallTest, LossAndJitterKeepBothTonesAndTheVideo) {
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping);
  ASSERT_TRUE(lab_->setLoss(home_[0], 5)) << lab_->error();
  ASSERT_TRUE(lab_->shape(home_[0], {0, 30, 30})) << lab_->error();
  TwoProcessCall::Options o = options();
  o.settings = R"({"p2p":0})";
  connect(o);
  ASSERT_TRUE(call_->run(10000)) << call_->describe();
  const int64_t windowUs = netMonotonicUs();
  ASSERT_TRUE(call_->run(6000)) << call_->describe();
  for (int i = 0; i < 2; ++i) EXPECT_GT(partnerFramesSince(call_->side(i), windowUs), 15) << call_->side(i).name;
  endAndCheckMedia();
}

// The caller's address moves in the call: its home's outer address (the old mappings gone), or the
// host's own address on its home network. The call goes on, media both ways: after a host move by
// the caller's change of address, after an outer move (the caller's own address stays, so it asks
// nothing) by the relay following the caller's packets to their new source.
class NetCallMoveTest : public NetCallTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NetCallMoveTest, TheCallerMovingToANewAddressKeepsTheCall) {
  const bool outer = GetParam();
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping);
  TwoProcessCall::Options o = options();
  o.settings = R"({"p2p":0})";
  connect(o);
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  if (outer)
    ASSERT_FALSE(lab_->changePublicAddress(home_[0]).empty()) << lab_->error();
  else
    ASSERT_FALSE(lab_->changeHostAddress(home_[0]).empty()) << lab_->error();
  ASSERT_TRUE(call_->run(12000)) << call_->describe();
  const Traffic before = trafficOf(0);
  const int64_t windowUs = netMonotonicUs();
  ASSERT_TRUE(call_->run(6000)) << call_->describe();
  const Traffic window = trafficOf(0) - before;
  EXPECT_GT(window.relayUdp + window.relayTcp, 100000u) << describe(window);
  for (int i = 0; i < 2; ++i)
    EXPECT_GT(partnerFramesSince(call_->side(i), windowUs), 15) << call_->side(i).name << "\n" << call_->describe();
  endAndCheckMedia();
}

INSTANTIATE_TEST_SUITE_P(Moves, NetCallMoveTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "OuterAddress" : "HostAddress");
                         });

// A 600 kbit/s link with 40 ms each way at the caller: what it sends settles at the link rate with
// little loss at the bottleneck, and the encoder steps down the quality ladder to a step under the
// link. When the link opens to 5 Mbit/s, the sender climbs back to the step of its configured
// maximum video rate (800 kbit/s: step 9, 360 lines, 24 fps) and sends more than it could before.
TEST_F(NetCallTest, ABottleneckIsFollowedDownWithLittleLoss) {
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping);
  ASSERT_TRUE(lab_->shape(home_[0], {600, 40, 0})) << lab_->error();
  TwoProcessCall::Options o = options();
  o.settings = R"({"p2p":0})";
  connect(o);
  ASSERT_TRUE(call_->run(12000)) << call_->describe();
  NetLab::Counters c0 = lab_->counters(home_[0]);
  NetLab::RateStats r0 = lab_->rateStats(home_[0]);
  ASSERT_TRUE(call_->run(8000)) << call_->describe();
  NetLab::Counters c1 = lab_->counters(home_[0]);
  NetLab::RateStats r1 = lab_->rateStats(home_[0]);
  const double slowKbit = double(c1.upRelayUdpBytes - c0.upRelayUdpBytes) * 8 / 8000;
  const uint64_t sent = r1.upSentPackets - r0.upSentPackets, dropped = r1.upDropped - r0.upDropped;
  // Offered IP bytes against the rate limit's own count; 5 % for the window's edges and bursts.
  EXPECT_LT(slowKbit, 630.0) << "what the caller offered its 600 kbit/s link";
  // Well used already 12 s in (net_congestion_test holds the floors of each rate case).
  EXPECT_GT(slowKbit, 360.0) << "what the caller offered its 600 kbit/s link";
  // The climb to the link can overshoot the 100 ms queue once in these 8 s (up to 4 % dropped, as
  // in net_congestion_test's floors).
  EXPECT_LT(double(dropped), 0.04 * double(sent + dropped)) << dropped << " of " << sent + dropped;
  // Step 7 is the highest whose video rate (600 kbit/s) fits the link; audio and headers need room too.
  const std::string slowLog = call_->side(0).callLog();
  const std::optional<ProfileStep> down = lastProfileStep(slowLog, 0);
  ASSERT_TRUE(down.has_value()) << "no step of the quality ladder in the caller's log";
  EXPECT_GE(down->id, 2);
  EXPECT_LE(down->id, 7) << "the step under a 600 kbit/s link";
  EXPECT_EQ(down->res, down->id <= 3 ? 240 : 360) << "step " << down->id;

  ASSERT_TRUE(lab_->shape(home_[0], {5000, 40, 0})) << lab_->error();
  ASSERT_TRUE(call_->run(12000)) << call_->describe();
  NetLab::Counters c2 = lab_->counters(home_[0]);
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  NetLab::Counters c3 = lab_->counters(home_[0]);
  const double openKbit = double(c3.upRelayUdpBytes - c2.upRelayUdpBytes) * 8 / 5000;
  const std::optional<ProfileStep> up = lastProfileStep(call_->side(0).callLog(), slowLog.size());
  ASSERT_TRUE(up.has_value()) << "no step after the link opened (last before: " << down->id << ")";
  EXPECT_EQ(up->id, 9) << "the step of the 800 kbit/s maximum";
  EXPECT_EQ(up->res, 360);
  EXPECT_EQ(up->fps, 24);
  EXPECT_GT(openKbit, slowKbit * 1.2) << "sent after the link opened against " << slowKbit << " kbit/s before";
  std::printf("bottleneck: %.0f kbit/s sent at 600 kbit/s (%llu of %llu dropped, step %d); %.0f kbit/s at 5 Mbit/s "
              "(step %d)\n",
              slowKbit, (unsigned long long)dropped, (unsigned long long)(sent + dropped), down->id, openKbit, up->id);
  endAndCheckMedia();
}

}  // namespace
}  // namespace testing_support
