// One-to-one calls between two call processes in the network lab: each process in a home of its own
// behind a NAT, the test relay on the public host, each process driven over its real FIFOs by its
// own chat client. What crosses each home's router is counted there (relay or direct, UDP or TCP).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdio>
#include <map>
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
#include "tests/support/pcap/pcap_file.h"
#include "tests/support/stage_trace.h"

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

// The lines of a call log with any of `keys`, for failure reports.
std::string linesWith(const std::string& log, std::initializer_list<const char*> keys) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    for (const char* key : keys)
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

// What the caller's link carried up to a moment: offered bytes (before the rate limit), packets
// passed and dropped by it.
struct LinkSample {
  int64_t us;
  uint64_t offeredBytes, passed, dropped;
};

// One line per second of the samples' window: what the caller offered its link and what the link
// dropped, the caller's last estimate, its key frames and steps of the quality ladder, and the
// longest a frame took from the encoder to its last packet's send (a large frame paced out).
std::string windowBySecond(const std::vector<LinkSample>& samples, const StageTrace& trace) {
  std::string out;
  // The wire's offset: the one that maps the most sends onto encoder outputs, tried from the outputs
  // in the second before the first send.
  const std::map<uint32_t, long long> none;
  const auto marks = [&](const char* stage) -> const std::map<uint32_t, long long>& {
    const auto it = trace.marks.find(stage);
    return it == trace.marks.end() ? none : it->second;
  };
  const std::map<uint32_t, long long>&encodedUs = marks("encoded"), &sentUs = marks("sent");
  uint32_t offset = 0;
  size_t mapped = 0;
  if (!sentUs.empty()) {
    long long firstUs = LLONG_MAX;
    uint32_t firstTs = 0;
    for (const auto& [ts, us] : sentUs)
      if (us < firstUs) firstUs = us, firstTs = ts;
    for (const auto& [ts, us] : encodedUs) {
      if (us > firstUs || us < firstUs - 1000000) continue;
      size_t n = 0;
      for (const auto& sent : sentUs) n += encodedUs.count(sent.first - (firstTs - ts));
      if (n > mapped) mapped = n, offset = firstTs - ts;
    }
  }
  // The notes in the order they were written, each at the time of the mark before it.
  struct Note {
    long long us;
    std::string name;
    long long value;
  };
  std::vector<Note> notes;
  for (const auto& [name, values] : trace.notes) {
    const std::vector<long long>& times = trace.noteTimes.at(name);
    for (size_t n = 0; n < values.size(); ++n) notes.push_back({times[n], name, (long long)values[n]});
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.us < b.us; });
  const int64_t from = samples.front().us;
  size_t k = 0;
  long long estimate = -1;
  for (int second = 0; from + (second + 1) * int64_t{1000000} <= samples.back().us; ++second) {
    const int64_t start = from + second * int64_t{1000000}, stop = start + 1000000;
    const LinkSample& first = samples[k];
    while (k + 1 < samples.size() && samples[k + 1].us <= stop) ++k;
    const LinkSample& last = samples[k];
    int keyFrames = 0;
    std::string steps;
    for (const Note& n : notes) {
      if (n.us >= stop) break;
      if (n.name == "estimate_kbps") estimate = n.value;
      if (n.us < start) continue;
      if (n.name == "key_frame") ++keyFrames;
      if (n.name == "profile_id") steps += " step " + std::to_string(n.value);
    }
    int64_t longestMs = 0;
    for (const auto& [ts, sentAt] : sentUs) {
      const auto encoded = encodedUs.find(ts - offset);
      if (sentAt >= start && sentAt < stop && encoded != encodedUs.end())
        longestMs = std::max<int64_t>(longestMs, (sentAt - encoded->second) / 1000);
    }
    const double seconds = double(last.us - first.us) / 1e6;
    char line[200];
    std::snprintf(line, sizeof line,
                  "  %2d s: offered %4.0f kbit/s, passed %3llu, dropped %3llu; estimate %lld kbit/s, %d key "
                  "frame(s), longest frame send %lld ms%s\n",
                  12 + second, seconds > 0 ? double(last.offeredBytes - first.offeredBytes) * 8 / 1000 / seconds : 0.0,
                  (unsigned long long)(last.passed - first.passed), (unsigned long long)(last.dropped - first.dropped),
                  estimate, keyFrames, (long long)longestMs, steps.c_str());
    out += line;
  }
  return out;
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
  // `pcap`: the relay writes what it relays there.
  void makeHomes(NetLab::Nat caller, NetLab::Nat callee, const std::string& pcap = "") {
    home_[0] = lab_->addHome(caller);
    home_[1] = lab_->addHome(callee);
    ASSERT_GE(home_[1], 0) << lab_->error();
    relay_.runOn(lab_->publicCommand(), NetLab::kPublicHost);
    ASSERT_TRUE(relay_.start(TEST_RELAY_PROGRAM, 3478, 3478, pcap)) << relay_.error();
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
  // Starts both processes in their homes and places the call. `aboveTheLoad`: both run at a raised
  // nice value, as the relay and the link's stages run at a raised priority: other work on the
  // machine does not starve their threads (a process held back a second sends its packets late in
  // a burst, which its partner's congestion control rightly reads as a delay on the path).
  void connect(const TwoProcessCall::Options& o, bool aboveTheLoad = false) {
    call_ = std::make_unique<TwoProcessCall>(o);
    for (int i = 0; i < 2; ++i) {
      call_->side(i).commandPrefix = lab_->homeCommand(home_[i]);
      // The caller's estimate, steps and frame times, for failure reports.
      if (i == 0 && !callerTrace_.empty()) call_->side(0).env["RORA_STAGE_TRACE"] = callerTrace_;
      if (aboveTheLoad) call_->side(i).commandPrefix.insert(call_->side(i).commandPrefix.end(), {"nice", "-n", "-10"});
    }
    ASSERT_TRUE(call_->start()) << call_->describe();
    ASSERT_TRUE(call_->placeCall(40000)) << call_->describe();
  }
  std::string callerTrace_;  // empty: none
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
  callerTrace_ = dir_.file("caller_stages.txt");
  connect(o);
  ASSERT_TRUE(call_->run(12000)) << call_->describe();
  NetLab::Counters c0 = lab_->counters(home_[0]);
  NetLab::RateStats r0 = lab_->rateStats(home_[0]);
  std::vector<LinkSample> samples{{netMonotonicUs(), c0.upRelayUdpBytes, r0.upSentPackets, r0.upDropped}};
  while (samples.back().us - samples.front().us < 8000000) {
    ASSERT_TRUE(call_->run(250)) << call_->describe();
    const NetLab::Counters c = lab_->counters(home_[0]);
    const NetLab::RateStats r = lab_->rateStats(home_[0]);
    samples.push_back({netMonotonicUs(), c.upRelayUdpBytes, r.upSentPackets, r.upDropped});
  }
  const LinkSample& w0 = samples.front();
  const LinkSample& w1 = samples.back();
  const double slowKbit = double(w1.offeredBytes - w0.offeredBytes) * 8 / (double(w1.us - w0.us) / 1000);
  const uint64_t sent = w1.passed - w0.passed, dropped = w1.dropped - w0.dropped;
  const std::string bySecond = windowBySecond(samples, readStageTrace(callerTrace_));
  // Offered IP bytes against the rate limit's own count; 5 % for the window's edges and bursts.
  EXPECT_LT(slowKbit, 630.0) << "what the caller offered its 600 kbit/s link, second by second:\n" << bySecond;
  // Well used already 12 s in (net_congestion_test holds the floors of each rate case).
  EXPECT_GT(slowKbit, 360.0) << "what the caller offered its 600 kbit/s link, second by second:\n" << bySecond;
  // The climb to the link can overshoot the 100 ms queue once in these 8 s. The looped clip's cut
  // gives a large frame every 4 s, paced out at 2.5 times the estimate; the estimate backs off after
  // it, climbs again (by up to 17 % a second once the throughput leaves the range of the last
  // maximum) and passes the link, and the next large frame overflows the full queue. After the
  // back-off the resends of what was lost (up to the target again within a second) and the key
  // frames the callee asks for keep the queue overflowing for a second or two: one such episode
  // drops 20 to 55 packets (2 to 5 % of the window), more often on a busy machine. More than 6 % is
  // more than one episode; the report shows the seconds.
  EXPECT_LT(double(dropped), 0.06 * double(sent + dropped))
      << dropped << " of " << sent + dropped << " dropped; second by second:\n" << bySecond;
  // Step 7 is the highest whose video rate (600 kbit/s) fits the link; audio and headers need room too.
  const std::string slowLog = call_->side(0).callLog();
  const std::optional<ProfileStep> down = lastProfileStep(slowLog, 0);
  ASSERT_TRUE(down.has_value()) << "no step of the quality ladder in the caller's log";
  EXPECT_GE(down->id, 2);
  EXPECT_LE(down->id, 7) << "the step under a 600 kbit/s link";
  EXPECT_EQ(down->res, down->id <= 3 ? 240 : 360) << "step " << down->id;

  ASSERT_TRUE(lab_->shape(home_[0], {5000, 40, 0})) << lab_->error();
  // Near the last known maximum the estimate climbs additively, a packet per response time, so the
  // climb to the top step takes about ten seconds; a busy machine may take longer.
  int waitedMs = 0;
  while (waitedMs < 30000) {
    ASSERT_TRUE(call_->run(1000)) << call_->describe();
    waitedMs += 1000;
    const std::optional<ProfileStep> step = lastProfileStep(call_->side(0).callLog(), slowLog.size());
    if (waitedMs >= 9000 && step && step->id == 9) break;
  }
  NetLab::Counters c2 = lab_->counters(home_[0]);
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  NetLab::Counters c3 = lab_->counters(home_[0]);
  const double openKbit = double(c3.upRelayUdpBytes - c2.upRelayUdpBytes) * 8 / 5000;
  const std::optional<ProfileStep> up = lastProfileStep(call_->side(0).callLog(), slowLog.size());
  ASSERT_TRUE(up.has_value()) << "no step after the link opened (last before: " << down->id << ")";
  EXPECT_EQ(up->id, 9) << "the step of the 800 kbit/s maximum, " << waitedMs / 1000 << " s after the link opened";
  EXPECT_EQ(up->res, 360);
  EXPECT_EQ(up->fps, 24);
  EXPECT_GT(openKbit, slowKbit * 1.2) << "sent after the link opened against " << slowKbit << " kbit/s before";
  std::printf("bottleneck: %.0f kbit/s sent at 600 kbit/s (%llu of %llu dropped, step %d); %.0f kbit/s at 5 Mbit/s "
              "(step %d after %d s)\n",
              slowKbit, (unsigned long long)dropped, (unsigned long long)(sent + dropped), down->id, openKbit, up->id,
              waitedMs / 1000);
  endAndCheckMedia();
}

// The texts of the events of one kind in a call's statistics file, in their order.
std::vector<std::string> statEvents(const std::string& path, int kind) {
  std::vector<std::string> texts;
  const std::string text = CallProcesses::readText(path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    Json::Value line;
    // An event: [2,[time,[kind,"text"]]].
    if (CallProcesses::parse(text.substr(at, end - at), line) && line.isArray() && line.size() == 2 &&
        line[0].isInt() && line[0].asInt() == 2 && line[1].isArray() && line[1].size() == 2 &&
        line[1][1].isArray() && line[1][1].size() == 2 && line[1][1][0].isInt() && line[1][1][0].asInt() == kind &&
        line[1][1][1].isString())
      texts.push_back(line[1][1][1].asString());
    at = end + 1;
  }
  return texts;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

double wallSeconds() {
  return double(std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count()) /
         1e6;
}

// The frame time (ms) the caller's audio packets had in the relay's capture in a window of wall
// seconds: the most common RTP timestamp step between packets in a row, against the step of its
// 20 ms packets (`step20`, 0: learnt from this window, returned through it).
int callerFrameTimeMs(const std::string& pcap, double fromS, double toS, int& step20) {
  std::map<int, int> steps;
  long long lastTs = -1, lastSeq = -1;
  for (const auto& r : tsharkFields(pcap, {"udp.port==5004,rtp"},
                                    {"frame.time_epoch", "udp.srcport", "rtp.seq", "rtp.timestamp"})) {
    if (r.size() < 4 || r[0].empty() || r[2].empty() || r[3].empty() || r[1] != "41000") continue;
    const double t = std::stod(r[0]);
    const long long seq = std::stoll(r[2]), ts = std::stoll(r[3]);
    if (t >= fromS && t < toS && lastSeq >= 0 && seq == lastSeq + 1 && ts > lastTs) ++steps[int(ts - lastTs)];
    lastSeq = seq;
    lastTs = ts;
  }
  int best = 0, count = 0;
  for (const auto& e : steps)
    if (e.second > count) best = e.first, count = e.second;
  if (best == 0) return 0;
  if (step20 == 0) step20 = best;
  return 20 * best / step20;
}

// An audio call whose caller's link narrows to 20 kbit/s: the audio estimate falls to its minimum,
// and the caller's encoder lengthens its frames, 20 -> 40 -> 60 ms (the call's maximum; at once to 60
// when the congestion window is full too), each change once in its statistics file (event 56); when
// the link opens, the frames shorten step by step back to 20 ms. A steady tone has no voice
// activity: "audioNoVoiceFrameSize" 20 keeps the silent-frame length out of it. Both processes
// run above the machine's other work: a process held back for most of a second (seen under
// load) sends its audio late in a burst, its congestion window fills and the frames lengthen
// again, rightly for a path that delays that much, but not what this test is about.
TEST_F(NetCallTest, AudioFramesLengthenUnderABottleneckAndShortenWhenItOpens) {
  const std::string pcap = dir_.file("relay.pcap");
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping, pcap);
  TwoProcessCall::Options o = options();
  o.video = false;
  o.settings = R"({"p2p":0,"logDebug":1})";
  Json::Value engine;
  CallProcesses::parse(o.engineConfig, engine);
  engine["audioNoVoiceFrameSize"] = 20;
  engine["maxFT"] = 60;
  o.engineConfig = CallProcesses::compact(engine);
  connect(o, true);
  ASSERT_TRUE(call_->run(6000)) << call_->describe();
  const double openS = wallSeconds();
  ASSERT_TRUE(call_->run(3000)) << call_->describe();
  const double slowS = wallSeconds();
  ASSERT_TRUE(lab_->shape(home_[0], {20, 40, 0})) << lab_->error();
  const std::string statLog = call_->side(0).statLogPath();
  auto last = [&] {
    const std::vector<std::string> e = statEvents(statLog, 56);
    return e.empty() ? std::string() : e.back();
  };
  // Polled: the steps take their time on a busy machine.
  for (int waited = 0; waited < 40000 && last() != "60"; waited += 1000)
    ASSERT_TRUE(call_->run(1000)) << call_->describe();
  const std::vector<std::string> slow = statEvents(statLog, 56);
  // Step by step, or at once when the congestion window is full as well: each change once.
  EXPECT_TRUE(joined(slow) == "40 60" || joined(slow) == "60") << "under the bottleneck: " << joined(slow);
  ASSERT_TRUE(call_->run(4000)) << call_->describe();
  const double slowEndS = wallSeconds();
  EXPECT_EQ(statEvents(statLog, 56), slow) << "nothing more while the link stays narrow";

  ASSERT_TRUE(lab_->shape(home_[0], {5000, 40, 0})) << lab_->error();
  for (int waited = 0; waited < 40000 && last() != "20"; waited += 1000)
    ASSERT_TRUE(call_->run(1000)) << call_->describe();
  ASSERT_TRUE(call_->run(3000)) << call_->describe();
  const double endS = wallSeconds();
  const std::vector<std::string> all = statEvents(statLog, 56);
  EXPECT_EQ(joined(std::vector<std::string>(all.begin() + std::min(all.size(), slow.size()), all.end())), "40 20")
      << "after the link opened, each change once: " << joined(all);
  ASSERT_TRUE(call_->endCall(0)) << call_->describe();
  ASSERT_TRUE(call_->bye()) << call_->describe();
  ASSERT_EQ(relay_.stop(), 0) << relay_.error();

  // What the encoder really sent, as the relay carried it.
  int step20 = 0;
  EXPECT_EQ(callerFrameTimeMs(pcap, openS, slowS, step20), 20) << "before the bottleneck";
  ASSERT_GT(step20, 0);
  EXPECT_EQ(callerFrameTimeMs(pcap, slowEndS - 4, slowEndS, step20), 60) << "late under the bottleneck";
  EXPECT_EQ(callerFrameTimeMs(pcap, endS - 3, endS, step20), 20) << "after the link opened";
}

// The caller's video RTP in the relay's capture: per packet its wall time, payload type and size.
struct VideoPacket {
  double t = 0;
  int payloadType = 0;
  int bytes = 0;
};
std::vector<VideoPacket> callerVideo(const std::string& pcap) {
  std::vector<VideoPacket> out;
  for (const auto& r :
       tsharkFields(pcap, {"udp.port==5006,rtp"}, {"frame.time_epoch", "udp.srcport", "rtp.p_type", "udp.length"})) {
    if (r.size() < 4 || r[0].empty() || r[2].empty() || r[3].empty() || r[1] != "41000") continue;
    out.push_back({std::stod(r[0]), std::stoi(r[2]), std::stoi(r[3])});
  }
  return out;
}
// Kbit/s and the packets of each payload type in a window of wall seconds.
double videoKbit(const std::vector<VideoPacket>& v, double fromS, double toS) {
  double bytes = 0;
  for (const VideoPacket& p : v)
    if (p.t >= fromS && p.t < toS) bytes += p.bytes;
  return bytes * 8 / 1000 / (toS - fromS);
}
std::map<int, int> payloadTypes(const std::vector<VideoPacket>& v, double fromS, double toS) {
  std::map<int, int> types;
  for (const VideoPacket& p : v)
    if (p.t >= fromS && p.t < toS) ++types[p.payloadType];
  return types;
}
std::string describe(const std::map<int, int>& types) {
  std::string out;
  for (const auto& e : types) out += "PT " + std::to_string(e.first) + ": " + std::to_string(e.second) + " ";
  return out;
}

// The callee's RTCP stops reaching the caller (a rule of its router drops RTCP alone): the caller
// halves its video rate each check without reports, and with a minimum of 30 kbit/s it falls under
// the suspension threshold (60 kbit/s): after 3 s there, every video frame goes out as payload
// type 101, and the statistics file notes the suspension once (event 28; the suspend check of the
// video's own share may note it first). When the reports come back, video resumes under its
// codec's payload type (event 29).
TEST_F(NetCallTest, LostPartnerReportsHalveTheVideoAndSuspendIt) {
  const std::string pcap = dir_.file("relay.pcap");
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeeping, pcap);
  TwoProcessCall::Options o = options();
  o.settings = R"({"p2p":0,"logDebug":1})";
  Json::Value engine;
  CallProcesses::parse(o.engineConfig, engine);
  engine["minBitrate"] = 30;
  // The REMB-mode controller: its send side takes the halved estimate (the send-side modes follow
  // their own feedback, which stops with the reports too).
  engine["gccMode"] = 0;
  // The suspension of the time-out is off unless the threshold is configured.
  engine["vieSuspendBwKbit"] = 60;
  engine["vieSuspendTimeMs"] = 3000;
  o.engineConfig = CallProcesses::compact(engine);
  connect(o);
  ASSERT_TRUE(call_->run(10000)) << call_->describe();
  const double blockS = wallSeconds();
  ASSERT_TRUE(lab_->blockRtcpFromPublic(home_[0], true)) << lab_->error();
  const std::string statLog = call_->side(0).statLogPath();
  for (int waited = 0; waited < 40000 && statEvents(statLog, 28).empty(); waited += 1000)
    ASSERT_TRUE(call_->run(1000)) << call_->describe();
  const double suspendS = wallSeconds();
  EXPECT_EQ(joined(statEvents(statLog, 28)), "0") << "the caller's video suspended once, by the time-out";
  ASSERT_TRUE(call_->run(8000)) << call_->describe();
  const double suspendedS = wallSeconds();
  EXPECT_EQ(statEvents(statLog, 28).size(), 1u);
  EXPECT_TRUE(statEvents(statLog, 29).empty()) << "no resume while the reports stay away";

  ASSERT_TRUE(lab_->blockRtcpFromPublic(home_[0], false)) << lab_->error();
  for (int waited = 0; waited < 30000 && statEvents(statLog, 29).empty(); waited += 1000)
    ASSERT_TRUE(call_->run(1000)) << call_->describe();
  EXPECT_EQ(statEvents(statLog, 29).size(), 1u) << "resumed once when the reports came back";
  ASSERT_TRUE(call_->run(4000)) << call_->describe();
  const double endS = wallSeconds();
  ASSERT_TRUE(call_->endCall(0)) << call_->describe();
  ASSERT_TRUE(call_->bye()) << call_->describe();
  ASSERT_EQ(relay_.stop(), 0) << relay_.error();

  const std::vector<VideoPacket> video = callerVideo(pcap);
  const std::map<int, int> before = payloadTypes(video, blockS - 5, blockS);
  ASSERT_FALSE(before.empty()) << "no video from the caller in the capture";
  EXPECT_EQ(before.count(101), 0u) << describe(before);
  const double beforeKbit = videoKbit(video, blockS - 4, blockS);
  const double halvedKbit = videoKbit(video, suspendS - 3, suspendS);
  EXPECT_LT(halvedKbit, beforeKbit / 2) << "the video rate before the suspension against " << beforeKbit << " kbit/s";
  const std::map<int, int> suspended = payloadTypes(video, suspendedS - 3, suspendedS);
  ASSERT_FALSE(suspended.empty()) << "suspended video still sends its frames";
  EXPECT_EQ(suspended.size(), 1u) << describe(suspended);
  EXPECT_EQ(suspended.begin()->first, 101)
      << describe(suspended) << "\n" << linesWith(call_->side(0).callLog(), {"BWE", "suspend", "bandwidth profile"});
  const std::map<int, int> resumed = payloadTypes(video, endS - 2, endS);
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(resumed.count(101), 0u) << "resumed video carries its codec's payload type: " << describe(resumed);
}

}  // namespace
}  // namespace testing_support
