// Meetings of three KestroMeet processes in the network lab: each process in a home of its own
// behind a NAT, the test group server on the public host, each process driven over its real FIFOs
// by its own chat client. One member's link is slowed, made lossy, loses UDP to the server, moves
// to a new address, dies, or its process is killed; what each member got from each other member is
// read from the frames it rendered and the sound its speaker wrote, and what crossed each home's
// router is counted there.
#include <gtest/gtest.h>
#include <json/value.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/capture_check.h"
#include "tests/support/call_pair/meeting_processes.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/netlab/net_figures.h"
#include "tests/support/netlab/net_lab.h"
#include "tests/support/pcap/pcap_file.h"

namespace testing_support {
namespace {

const std::string kMedia = RORA_MEDIA_DIR;

// Engine configuration in which the members' own encode and decode times do not step their layers
// down: on a machine busy with other tests they would, and the slow-link cases' layers are to follow
// the links alone.
Json::Value layersFollowTheLinksOnly() {
  Json::Value camera;
  camera["temporalNum"] = 1;
  camera["maxEncodeAllowMs"] = 1000;
  camera["maxDecodeAllowMs"] = 1000;
  Json::Value extra;
  extra["groupcall"] = camera;
  return extra;
}
const std::vector<double> kTones = {440, 660, 880};
constexpr int kServerPort = 3478;


// What a member rendered of one partner's camera in a window of time.
using Received = PartnerFrames;

// The level of member from's tone in the last 3 s of member i's speaker file (-200 while shorter):
// the median of its half seconds, so that a second a busy machine's playback starves is no lost
// sound, while a partner not heard is low in every half second.
double lastToneDbfs(const CallProcesses::Side& s, int from) {
  std::vector<int16_t> heard;
  int rate = 0;
  if (!media_tools::readWav(s.speakerWav(), heard, rate) || rate <= 0 || heard.size() <= size_t(rate) * 3)
    return -200.0;
  std::vector<double> levels;
  for (int k = 6; k >= 1; --k) {
    const auto begin = heard.end() - long(rate) / 2 * k;
    levels.push_back(media_tools::toneDbfs(std::vector<int16_t>(begin, begin + rate / 2), rate, kTones[size_t(from)]));
  }
  std::sort(levels.begin(), levels.end());
  return (levels[2] + levels[3]) / 2;
}


using Traffic = LinkTraffic;
// kbit/s of `bytes` over a window (monotonic us).
double kbit(uint64_t bytes, std::pair<int64_t, int64_t> w) { return kbitOver(bytes, w.first, w.second); }

class NetMeetingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = NetLab::skipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    lab_ = std::make_unique<NetLab>();
    ASSERT_TRUE(lab_->ok()) << lab_->error();
    for (double hz : kTones) {
      media_tools::ToneParams t;
      t.toneHz = hz;
      t.seconds = 4;
      wavs_.push_back(dir_.file("tone" + std::to_string(int(hz)) + ".wav"));
      ASSERT_TRUE(media_tools::writeWav(wavs_.back(), media_tools::makeTone(t), t.rate));
    }
  }
  void TearDown() override {
    meeting_.reset();
    server_.stop();
  }
  // Three homes (host, participant 1, participant 2) and the group server on the public host, its
  // UDP and TCP sides on one port.
  void makeHomes(NetLab::Nat a = NetLab::Nat::PortKeeping, NetLab::Nat b = NetLab::Nat::PortKeeping,
                 NetLab::Nat c = NetLab::Nat::PortKeeping) {
    home_[0] = lab_->addHome(a);
    home_[1] = lab_->addHome(b);
    home_[2] = lab_->addHome(c);
    ASSERT_GE(home_[2], 0) << lab_->error();
    server_.runOn(lab_->publicCommand(), NetLab::kPublicHost);
    ASSERT_TRUE(server_.start(TEST_RELAY_PROGRAM, kServerPort, kServerPort, dir_.file("server.pcap"), true))
        << server_.error();
  }
  // SRTP with the packets' own sequence numbers, with `extra` keys on top.
  MeetingProcesses::Options options(const Json::Value& extra = Json::Value(Json::objectValue), int spTcp = 0) {
    MeetingProcesses::Options o;
    o.program = RECORDING_KESTRO_MEET_PATH;
    o.serverJson = server_.serverJson(spTcp);
    o.outDir = dir_.path();
    o.cameraY4m = kMedia + "/pattern_640x360.y4m";
    o.inputWavs = wavs_;
    o.participants = 3;
    o.recordReceivedVideo = false;
    o.env["KESTRO_TEST_DESKTOP"] = "1";
    Json::Value config = CallProcesses::srtpConfig();
    srtpKey_ = config["srtpKey"].asString();
    config["srtpNoSeq"] = 0;
    config["audSrtpNoSeq"] = 0;
    // The file microphones carry no echo to cancel; on a busy machine the echo canceller still
    // dips a partner's tone now and then, which the tone checks would read as lost sound.
    config["audioEchoCancellation"] = false;
    for (const std::string& key : extra.getMemberNames()) config[key] = extra[key];
    o.engineConfig = CallProcesses::compact(config);
    return o;
  }
  // Starts the three processes in their homes, joins them and runs until every member renders
  // both partners' video and hears both tones (the bound only stops a stall).
  // `forwarding`: the server picks each receiver's layers and answers each member's sending, as a
  // group server does.
  void meet(const MeetingProcesses::Options& o, bool forwarding = false) {
    if (forwarding) {
      ASSERT_TRUE(server_.forwardLayers(srtpKey_)) << server_.error();
    }
    meeting_ = std::make_unique<MeetingProcesses>(o);
    for (int i = 0; i < 3; ++i) meeting_->side(i).commandPrefix = lab_->homeCommand(home_[i]);
    ASSERT_TRUE(meeting_->start()) << meeting_->describe();
    ASSERT_TRUE(meeting_->joinAll(40000)) << meeting_->describe();
    const int64_t since = netMonotonicUs();
    auto flowing = [&] {
      const int64_t now = netMonotonicUs();
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (i != j && (partnerFramesIn(meeting_->side(i), id(j), since, now).frames < 10 ||
                         lastToneDbfs(meeting_->side(i), j) <= -45.0))
            return false;
      return true;
    };
    for (int waited = 0; waited < 40000 && !flowing(); waited += 1000)
      ASSERT_TRUE(meeting_->run(1000)) << meeting_->describe();
    ASSERT_TRUE(flowing()) << "the media never flowed between every pair\n" << meeting_->describe();
  }
  int id(int i) const { return meeting_->side(i).userId; }
  // The last meeting state member i reported is "inMeeting".
  bool stillInMeeting(int i) const {
    const std::vector<std::string> states = meeting_->states(i);
    return meeting_->inMeeting(i) && !states.empty() && states.back() == "inMeeting";
  }
  Traffic trafficOf(int i) { return linkTraffic(lab_->counters(home_[i])); }
  // Runs `ms` and returns the window's start and end (monotonic us).
  std::pair<int64_t, int64_t> window(int ms) {
    const int64_t from = netMonotonicUs();
    EXPECT_TRUE(meeting_->run(ms)) << meeting_->describe();
    return {from, netMonotonicUs()};
  }
  void printReceived(const char* phase, int i, int j, const Received& r, double seconds) {
    std::printf("%s: %s from %s: %.1f fps, largest %dx%d, last %dx%d\n", phase, meeting_->side(i).name.c_str(),
                meeting_->side(j).name.c_str(), r.fps(seconds), r.maxWidth, r.maxHeight, r.lastWidth, r.lastHeight);
  }
  // Every member renders every partner's video in the window (more than `minFps`) and hears every
  // partner's tone at its end; `except` is left out as a receiver and as a sender, `soundOnly` only
  // has its sound checked (both ways).
  void expectEveryPairFlows(std::pair<int64_t, int64_t> w, double minFps, const char* phase, int except = -1,
                            int soundOnly = -1) {
    const double seconds = double(w.second - w.first) / 1e6;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        if (i == j || i == except || j == except) continue;
        SCOPED_TRACE(std::string(phase) + ": " + meeting_->side(i).name + " from " + meeting_->side(j).name);
        const Received r = partnerFramesIn(meeting_->side(i), id(j), w.first, w.second);
        printReceived(phase, i, j, r, seconds);
        if (i != soundOnly && j != soundOnly) {
          EXPECT_GT(r.fps(seconds), minFps) << meeting_->describe();
        }
        EXPECT_GT(lastToneDbfs(meeting_->side(i), j), -45.0) << "the partner's tone";
      }
  }
  void startSharing(int sharer, int viewer);
  void leaveAll() {
    for (int i : {2, 1, 0}) {
      if (meeting_->inMeeting(i)) {
        EXPECT_TRUE(meeting_->leave(i)) << meeting_->describe();
      }
    }
    ASSERT_TRUE(meeting_->closeLinks(20000)) << meeting_->describe();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(meeting_->side(i).exitCode, 0) << meeting_->side(i).name;
  }

  TempDir dir_;
  std::unique_ptr<NetLab> lab_;
  int home_[3] = {-1, -1, -1};
  RelayProcess server_;
  std::vector<std::string> wavs_;
  std::unique_ptr<MeetingProcesses> meeting_;
  std::string srtpKey_;  // of the last options()
};

int64_t wallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The audio RTP packets each sender's stream brought the server between two wall-clock times (us),
// per second: ssrc -> packets per second. From the server's capture (one record per packet received).
std::map<uint32_t, double> audioRates(const std::string& pcap, int64_t fromUs, int64_t toUs, ToolRun* run) {
  std::map<uint32_t, int> counts;
  const auto rows = tsharkFields(pcap, {"udp.port==5004,rtp"}, {"frame.time_epoch", "rtp.ssrc", "udp.dstport"}, run);
  for (const auto& r : rows) {
    if (r.size() < 3 || r[1].empty() || r[2] != "5004") continue;
    const int64_t us = int64_t(std::stod(r[0]) * 1e6);
    if (us < fromUs || us >= toUs) continue;
    ++counts[uint32_t(std::stoul(r[1], nullptr, 0))];
  }
  std::map<uint32_t, double> rates;
  for (const auto& [ssrc, n] : counts) rates[ssrc] = n / (double(toUs - fromUs) / 1e6);
  return rates;
}

// Every member behind a NAT of its own kind: the meeting connects through the server, each member
// renders both partners' video and hears both tones, the media on the wire are SRTP, and every
// process leaves and exits 0.
TEST_F(NetMeetingTest, ThreeMembersBehindNatsMeetWithMediaBothWays) {
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeepingFiltered, NetLab::Nat::PortChanging);
  meet(options());
  const auto w = window(5000);
  expectEveryPairFlows(w, 8.0, "good links");
  for (int i = 0; i < 3; ++i) {
    const Traffic t = trafficOf(i);
    EXPECT_GT(t.upUdp, 100000u) << meeting_->side(i).name << ": " << describe(t);
    EXPECT_GT(t.downUdp, 100000u) << meeting_->side(i).name << ": " << describe(t);
    EXPECT_EQ(t.upTcp + t.downTcp, 0u) << describe(t);
  }
  leaveAll();
  EXPECT_EQ(server_.stop(), 0) << server_.error();
}


// Participant 2's link slows to 500 kbit/s with 60 ms each way: its sound stays whole both ways
// and the other two keep their video of each other. The link opens again: every member renders
// every partner at the size it had and the slow member sends at the rate and the top layer it had.
TEST_F(NetMeetingTest, AMemberOnASlowLinkIsHeardBothWaysAndClimbsBackWhenItOpens) {
  makeHomes();
  meet(options(layersFollowTheLinksOnly()), true);
  const int slow = 2;
  const Traffic t0 = trafficOf(slow);
  const auto before = window(5000);
  const int sentBefore = server_.sentLayer(id(slow));
  const Traffic tb = trafficOf(slow) - t0;
  const double upBefore = kbit(tb.upUdp, before);
  expectEveryPairFlows(before, 8.0, "before");
  Received got[2];
  for (int j = 0; j < 2; ++j) got[j] = partnerFramesIn(meeting_->side(slow), id(j), before.first, before.second);

  ASSERT_TRUE(lab_->shape(home_[slow], {500, 60, 0})) << lab_->error();
  // Time for the senders and the receive side to settle, then a window of 8 s.
  ASSERT_TRUE(meeting_->run(12000)) << meeting_->describe();
  const Traffic s0 = trafficOf(slow);
  const NetLab::RateStats r0 = lab_->rateStats(home_[slow]);
  const auto slowWindow = window(8000);
  const Traffic ts = trafficOf(slow) - s0;
  const NetLab::RateStats r1 = lab_->rateStats(home_[slow]);
  const double upSlow = kbit(ts.upUdp, slowWindow), downSlow = kbit(ts.downUdp, slowWindow);
  std::printf("slow link: up %.0f kbit/s (%.0f before; %llu of %llu dropped), down %.0f kbit/s (%llu of %llu dropped)\n",
              upSlow, upBefore, (unsigned long long)(r1.upDropped - r0.upDropped),
              (unsigned long long)(r1.upSentPackets - r0.upSentPackets + r1.upDropped - r0.upDropped), downSlow,
              (unsigned long long)(r1.downDropped - r0.downDropped),
              (unsigned long long)(r1.downSentPackets - r0.downSentPackets + r1.downDropped - r0.downDropped));
  expectEveryPairFlows(slowWindow, 3.0, "slow link", -1, slow);

  ASSERT_TRUE(lab_->shape(home_[slow], {0, 0, 0})) << lab_->error();
  // Both ways climb back at their own pace (the member's estimate, the server's estimate of the
  // member's link): each second, until the member sends the layer it had and renders both
  // partners at the size it had (or 40 s have passed).
  for (int s = 0; s < 40; ++s) {
    const auto second = window(1000);
    bool back = server_.sentLayer(id(slow)) == sentBefore;
    for (int j = 0; j < 2; ++j)
      back = back && partnerFramesIn(meeting_->side(slow), id(j), second.first, second.second).modeArea() ==
                         got[j].modeArea();
    if (back) break;
  }
  const Traffic o0 = trafficOf(slow);
  const auto openWindow = window(6000);
  const Traffic to = trafficOf(slow) - o0;
  const double upOpen = kbit(to.upUdp, openWindow);
  const int sentOpen = server_.sentLayer(id(slow));
  std::printf("opened: up %.0f kbit/s, down %.0f kbit/s; top layer sent %d (%d before)\n", upOpen,
              kbit(to.downUdp, openWindow), sentOpen, sentBefore);
  EXPECT_GE(sentBefore, 0);
  EXPECT_EQ(sentOpen, sentBefore) << "its sending did not climb back to its layer";
  expectEveryPairFlows(openWindow, 8.0, "opened");
  EXPECT_GT(upOpen, 0.8 * upBefore) << "its sending did not climb back";
  for (int j = 0; j < 2; ++j) {
    const Received r = partnerFramesIn(meeting_->side(slow), id(j), openWindow.first, openWindow.second);
    EXPECT_EQ(r.modeArea(), got[j].modeArea()) << "the size from " << meeting_->side(j).name << " did not climb back";
  }
  leaveAll();
}

// With one member on the 500 kbit/s link, what the slow member sends steps down under its link
// rate with little loss at the bottleneck, its link drops little of what it is sent (it gets the
// layers it carries, no larger than on a good link), it renders both partners and they render it, and the two
// others keep receiving each other at the size they had.
TEST_F(NetMeetingTest, AMemberOnASlowLinkStepsDownAndLeavesTheOthersAtFullQuality) {
  makeHomes();
  meet(options(layersFollowTheLinksOnly()), true);
  const int slow = 2;
  const auto before = window(5000);
  Received good[2];
  for (int i = 0; i < 2; ++i) good[i] = partnerFramesIn(meeting_->side(i), id(1 - i), before.first, before.second);
  ASSERT_TRUE(lab_->shape(home_[slow], {500, 60, 0})) << lab_->error();
  ASSERT_TRUE(meeting_->run(12000)) << meeting_->describe();
  const NetLab::RateStats r0 = lab_->rateStats(home_[slow]);
  const Traffic t0 = trafficOf(slow);
  const auto w = window(8000);
  const NetLab::RateStats r1 = lab_->rateStats(home_[slow]);
  const uint64_t upSent = r1.upSentPackets - r0.upSentPackets, upDropped = r1.upDropped - r0.upDropped;
  const uint64_t downSent = r1.downSentPackets - r0.downSentPackets, downDropped = r1.downDropped - r0.downDropped;
  EXPECT_LT(kbit((trafficOf(slow) - t0).upUdp, w), 500.0) << "what the slow member offered its link";
  EXPECT_LT(double(upDropped), 0.05 * double(upSent + upDropped));
  EXPECT_LT(double(downDropped), 0.05 * double(downSent + downDropped));
  for (int i = 0; i < 2; ++i) {
    const Received r = partnerFramesIn(meeting_->side(i), id(1 - i), w.first, w.second);
    EXPECT_EQ(r.modeArea(), good[i].modeArea()) << meeting_->side(i).name;
    const Received atSlow = partnerFramesIn(meeting_->side(slow), id(i), w.first, w.second);
    EXPECT_GT(atSlow.frames, 0);
    // The layers its link carries (the drops at the link are checked above): never above what it
    // had on a good link; the top when the partners' top layers fit the link together.
    EXPECT_LE(atSlow.modeArea(), partnerFramesIn(meeting_->side(slow), id(i), before.first, before.second).modeArea());
  }
  expectEveryPairFlows(w, 3.0, "slow link");
  leaveAll();
}

// 10 % loss each way on participant 2's link (or on every member's): every member still hears every
// partner and renders every partner's video, nobody's meeting ends, and each sender's audio keeps
// its packet rate at the server (less what its own link loses).
class NetMeetingLossTest : public NetMeetingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NetMeetingLossTest, TenPercentLossKeepsTheSoundAndVideo) {
  const bool everyone = GetParam();
  makeHomes();
  meet(options());
  const int lossy = 2;
  ASSERT_TRUE(meeting_->run(3000)) << meeting_->describe();
  const int64_t lossFromUs = wallUs();
  for (int i = 0; i < 3; ++i) {
    if (everyone || i == lossy) {
      ASSERT_TRUE(lab_->setLoss(home_[i], 10)) << lab_->error();
    }
  }
  ASSERT_TRUE(meeting_->run(8000)) << meeting_->describe();
  const int64_t lateFromUs = wallUs();
  const auto w = window(6000);
  const int64_t lateToUs = wallUs();
  expectEveryPairFlows(w, 3.0, "10 % loss");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(stillInMeeting(i)) << meeting_->side(i).name << " left the meeting";
  }
  leaveAll();
  EXPECT_EQ(server_.stop(), 0) << server_.error();
  // Each sender's audio packet rate at the server: the three seconds before the loss against the
  // last window with it (the lossy member's own stream loses a tenth on its way up).
  ToolRun run;
  const auto before = audioRates(dir_.file("server.pcap"), lossFromUs - 3000000, lossFromUs, &run);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const auto late = audioRates(dir_.file("server.pcap"), lateFromUs, lateToUs, &run);
  ASSERT_EQ(before.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting_->side(i).name);
    const uint32_t ssrc = uint32_t(id(i));
    const double b = before.count(ssrc) ? before.at(ssrc) : 0, l = late.count(ssrc) ? late.at(ssrc) : 0;
    std::printf("%s's audio at the server: %.1f packets/s before the loss, %.1f with it\n",
                meeting_->side(i).name.c_str(), b, l);
    EXPECT_GT(b, 10.0);
    EXPECT_GT(l, (everyone || i == lossy ? 0.75 : 0.85) * b) << "the sender's audio packet rate fell under the loss";
  }
}

INSTANTIATE_TEST_SUITE_P(Loss, NetMeetingLossTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "TowardsEveryMember" : "TowardsOneMember");
                         });

// UDP between participant 1 and the server is dropped from the start: it reaches the server over
// the TCP copy of the server list's entry and carries its media there; the others stay on UDP.
TEST_F(NetMeetingTest, AMemberWithoutUdpToTheServerMeetsOverItsTcpSide) {
  makeHomes();
  const int blocked = 1;
  ASSERT_TRUE(lab_->blockUdpToPublic(home_[blocked], true)) << lab_->error();
  Json::Value tcp;
  tcp["supportTCP"] = 1;
  tcp["timeTryTCP"] = 1;
  meet(options(tcp, 1));
  const Traffic before[3] = {trafficOf(0), trafficOf(1), trafficOf(2)};
  const auto w = window(6000);
  expectEveryPairFlows(w, 8.0, "blocked UDP");
  for (int i = 0; i < 3; ++i) {
    const Traffic t = trafficOf(i) - before[i];
    SCOPED_TRACE(meeting_->side(i).name + ": " + describe(t));
    if (i == blocked) {
      EXPECT_GT(t.upTcp, 100000u);
      EXPECT_GT(t.downTcp, 100000u);
    } else {
      EXPECT_GT(t.upUdp, 100000u);
      EXPECT_GT(t.downUdp, 100000u);
      EXPECT_EQ(t.upTcp + t.downTcp, 0u);
    }
  }
  leaveAll();
}

// Participant 1 moves in the meeting: its home's outer address (the old mappings gone), or its
// own address on its home network. Its meeting goes on: the server and the others keep its media
// and it keeps theirs.
class NetMeetingMoveTest : public NetMeetingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NetMeetingMoveTest, AMemberMovingToANewAddressKeepsItsMedia) {
  const bool outer = GetParam();
  // The mover's NAT gives every new mapping a new port: the server sees it come from elsewhere. After
  // a host move the member asks for the change of address; after an outer move it asks nothing (its
  // own address stays) and the server follows its packets to their new source.
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortChanging);
  meet(options());
  const int mover = 1;
  if (outer)
    ASSERT_FALSE(lab_->changePublicAddress(home_[mover]).empty()) << lab_->error();
  else
    ASSERT_FALSE(lab_->changeHostAddress(home_[mover]).empty()) << lab_->error();
  ASSERT_TRUE(meeting_->run(10000)) << meeting_->describe();
  const Traffic before[3] = {trafficOf(0), trafficOf(1), trafficOf(2)};
  const auto w = window(6000);
  for (int i = 0; i < 3; ++i)
    std::printf("after the move: %s: %s\n", meeting_->side(i).name.c_str(), describe(trafficOf(i) - before[i]).c_str());
  const Traffic t = trafficOf(mover) - before[mover];
  EXPECT_GT(t.upUdp, 100000u) << describe(t);
  EXPECT_GT(t.downUdp, 100000u) << describe(t);
  expectEveryPairFlows(w, 8.0, outer ? "outer address moved" : "host address moved");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(stillInMeeting(i)) << meeting_->side(i).name << " left the meeting";
  }
  leaveAll();
}

INSTANTIATE_TEST_SUITE_P(Moves, NetMeetingMoveTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "OuterAddress" : "HostAddress");
                         });

// Participant 2's link dies both ways: after "autoHangupTime" seconds without media its engine
// raises the automatic hang-up (again every second) and its process logs it; the member stays in
// the meeting until its chat client ends it. The other two keep their media and hear each other.
TEST_F(NetMeetingTest, ADeadLinkRaisesTheAutomaticHangUpAndTheOthersGoOn) {
  makeHomes();
  Json::Value hangup;
  hangup["autoHangupTime"] = 8;
  meet(options(hangup));
  const int dead = 2;
  ASSERT_TRUE(lab_->partition(home_[dead], true)) << lab_->error();
  const int64_t cutMs = meeting_->elapsedMs();
  // The engine's hang-up reaches the meeting window through the meeting manager.
  auto raisedCount = [&] {
    const std::string err = CallProcesses::readText(meeting_->side(dead).stderrPath());
    int n = 0;
    for (size_t at = err.find("KestroMeet test: autoHangup"); at != std::string::npos;
         at = err.find("KestroMeet test: autoHangup", at + 1))
      ++n;
    return n;
  };
  auto raised = [&] { return raisedCount() > 0; };
  // Not before the silent seconds are up.
  ASSERT_TRUE(meeting_->run(6000)) << meeting_->describe();
  EXPECT_FALSE(raised()) << "raised before autoHangupTime";
  int64_t raisedMs = -1;
  for (int waited = 0; waited < 30000 && raisedMs < 0; waited += 500) {
    ASSERT_TRUE(meeting_->run(500)) << meeting_->describe();
    if (raised()) raisedMs = meeting_->elapsedMs();
  }
  ASSERT_GE(raisedMs, 0) << "no automatic hang-up\n" << meeting_->describe();
  EXPECT_GE(raisedMs - cutMs, 7000);
  EXPECT_LT(raisedMs - cutMs, 25000);
  const int first = raisedCount();
  const auto w = window(5000);
  expectEveryPairFlows(w, 8.0, "one link dead", dead);
  EXPECT_GE(raisedCount(), first + 3) << "raised again every second while the link stays dead";
  EXPECT_TRUE(stillInMeeting(dead)) << "the engine's hang-up ended the meeting by itself";
  ASSERT_TRUE(lab_->partition(home_[dead], false)) << lab_->error();
  leaveAll();
}

// Participant 2's process is killed: the other two keep their meeting and their media, the server
// tells them it went, and they leave and exit 0 at the end.
TEST_F(NetMeetingTest, AKilledMemberLeavesTheOthersInTheirMeeting) {
  makeHomes();
  meet(options());
  const int killed = 2;
  ASSERT_EQ(::kill(meeting_->side(killed).child.pid(), SIGKILL), 0);
  // Its chat client is gone with it: the pipes are no longer read.
  meeting_->side(killed).chat.reset();
  ASSERT_TRUE(meeting_->run(2000)) << meeting_->describe();
  const auto w = window(6000);
  expectEveryPairFlows(w, 8.0, "one member killed", killed);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(stillInMeeting(i)) << meeting_->side(i).name << " left the meeting";
  }
  for (int i : {1, 0}) EXPECT_TRUE(meeting_->leave(i)) << meeting_->describe();
  meeting_->closeLinks(20000);
  EXPECT_EQ(meeting_->side(killed).exitCode, 128 + SIGKILL);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(meeting_->side(i).exitCode, 0) << meeting_->side(i).name;
}

// The host removes participant 2 and only the chat server's signal reaches it (the host's engine
// asks the server nothing): participant 2 leaves, and its end request (its own token and room id)
// reaches the server through its NAT, as its link is, and while its own host refuses its UDP sends
// to the server from 0.3 s before the signal until 0.5 s after it, with the UDP retry path off and
// on. Its media stop and the other two go on.
enum class RemovedSends { AsTheyAre, RefusedAWhile, RefusedAWhileWithRetry };

class NetMeetingRemovalTest : public NetMeetingTest, public ::testing::WithParamInterface<RemovedSends> {};

TEST_P(NetMeetingRemovalTest, ARemovedMemberEndsItsSessionWithTheServer) {
  const RemovedSends sends = GetParam();
  const bool refuse = sends != RemovedSends::AsTheyAre;
  makeHomes(NetLab::Nat::PortKeeping, NetLab::Nat::PortKeepingFiltered, NetLab::Nat::PortChanging);
  Json::Value extra(Json::objectValue);
  if (sends == RemovedSends::RefusedAWhileWithRetry) extra["enableRetryUdpIO"] = true;
  MeetingProcesses::Options o = options(extra);
  o.debugLog = true;  // the manager's lines
  meet(o);
  const int removed = 2;
  const size_t outBefore = CallProcesses::readText(meeting_->side(removed).stdoutPath()).size();
  if (refuse) {
    ASSERT_TRUE(lab_->refuseUdpSendsToPublic(home_[removed], true)) << lab_->error();
    ASSERT_TRUE(meeting_->run(300)) << meeting_->describe();
  }
  meeting_->removeByHostSignal(removed);
  if (refuse) {
    ASSERT_TRUE(meeting_->run(500)) << meeting_->describe();
    ASSERT_TRUE(lab_->refuseUdpSendsToPublic(home_[removed], false)) << lab_->error();
  }
  ASSERT_TRUE(meeting_->waitFree(removed)) << meeting_->describe();
  const std::string out = CallProcesses::readText(meeting_->side(removed).stdoutPath()).substr(outBefore);
  EXPECT_NE(out.find("Local kicked by host"), std::string::npos) << out;
  EXPECT_EQ(out.find("onMeetingEnded (rora)"), std::string::npos) << "a removal notice came from the server";
  for (int waited = 0; waited < 3000 && server_.ownEndRequests(id(removed), 0) < 1; waited += 100)
    ASSERT_TRUE(meeting_->run(100));
  EXPECT_EQ(server_.ownEndRequests(id(removed), 0), 1);
  EXPECT_EQ(server_.endRequests(id(removed), 0), 1);
  EXPECT_EQ(server_.endRequests(id(removed), 2), 0) << "the host's engine asked for the removal";
  // Participant 2's media stop; the other two go on.
  ASSERT_TRUE(meeting_->run(3000)) << meeting_->describe();
  const Traffic before = trafficOf(removed);
  const auto w = window(4000);
  expectEveryPairFlows(w, 8.0, "after the removal", removed);
  const Traffic after = trafficOf(removed) - before;
  EXPECT_LT(after.upUdp + after.upTcp, 4000u) << describe(after);
  for (int i : {0, 1}) {
    EXPECT_LT(lastToneDbfs(meeting_->side(i), removed), -50.0) << meeting_->side(i).name << " still hears it";
    EXPECT_TRUE(stillInMeeting(i)) << meeting_->side(i).name << " left the meeting";
  }
  leaveAll();
}

INSTANTIATE_TEST_SUITE_P(Sends, NetMeetingRemovalTest,
                         ::testing::Values(RemovedSends::AsTheyAre, RemovedSends::RefusedAWhile,
                                           RemovedSends::RefusedAWhileWithRetry),
                         [](const ::testing::TestParamInfo<RemovedSends>& p) {
                           return std::string(p.param == RemovedSends::AsTheyAre       ? "AsTheyAre"
                                              : p.param == RemovedSends::RefusedAWhile ? "RefusedAWhile"
                                                                                       : "RefusedAWhileWithRetry");
                         });

// The sharer's "share" act, run until it shares and the viewer is shown its share.
void NetMeetingTest::startSharing(int sharer, int viewer) {
  ASSERT_TRUE(meeting_->act(sharer, "share"));
  ASSERT_TRUE(meeting_->waitForLine(sharer, "KestroMeet test: sharing 1", 20000)) << meeting_->describe();
  const std::string shown = "KestroMeet test: partnerShare " + std::to_string(meeting_->shareStreamOf(sharer)) + " 1";
  ASSERT_TRUE(meeting_->waitForLine(viewer, shown, 20000)) << meeting_->describe();
}

// Participant 1 shares its screen while the viewer, participant 2, is on a 500 kbit/s link: the
// share reaches the viewer and keeps decoding the shared picture; with the parameter set, what
// comes down to the viewer also fits its link (little loss at its bottleneck).
class NetMeetingShareTest : public NetMeetingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NetMeetingShareTest, AShareToAViewerOnASlowLink) {
  const bool fitsLink = GetParam();
  makeHomes();
  MeetingProcesses::Options o = options();
  o.recordReceivedVideo = true;
  meet(o, fitsLink);
  const int sharer = 1, viewer = 2;
  ASSERT_TRUE(lab_->shape(home_[viewer], {500, 60, 0})) << lab_->error();
  const int stream = meeting_->shareStreamOf(sharer);
  ASSERT_NO_FATAL_FAILURE(startSharing(sharer, viewer));
  ASSERT_TRUE(meeting_->run(8000)) << meeting_->describe();
  const ShareFigures early = measureShare(meeting_->side(viewer), stream);
  const NetLab::RateStats r0 = lab_->rateStats(home_[viewer]);
  ASSERT_TRUE(meeting_->run(8000)) << meeting_->describe();
  const NetLab::RateStats r1 = lab_->rateStats(home_[viewer]);
  const ShareFigures late = measureShare(meeting_->side(viewer), stream);
  const uint64_t sent = r1.downSentPackets - r0.downSentPackets, dropped = r1.downDropped - r0.downDropped;
  std::printf("the share at the slow viewer: %d frames of %dx%d (%d 8 s before), %.1f dB; %llu of %llu dropped\n",
              late.frames, late.width, late.height, early.frames, late.psnrDb, (unsigned long long)dropped,
              (unsigned long long)(sent + dropped));
  EXPECT_GT(late.frames, early.frames + 4) << "the share stopped reaching the viewer";
  EXPECT_GE(late.psnrDb, 25.0) << "the shared picture is the synthetic screen";
  if (fitsLink) {
    EXPECT_LT(double(dropped), 0.10 * double(sent + dropped)) << "what the viewer receives does not fit its link";
  }
  ASSERT_TRUE(meeting_->act(sharer, "stopShare"));
  ASSERT_TRUE(meeting_->waitForLine(sharer, "KestroMeet test: sharing 0")) << meeting_->describe();
  leaveAll();
}

INSTANTIATE_TEST_SUITE_P(Share, NetMeetingShareTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "FitsTheViewersLink" : "ReachesTheViewer");
                         });

// Participant 1 shares its screen and its own host refuses its UDP sends to the server for 3 s:
// each share packet sent then fails at once, yet the share's failure line comes at most once a
// second, each line counting the failures it stands for. Once the sends pass again the share goes
// on reaching the viewer.
TEST_F(NetMeetingTest, ASharerWhoseSendsAreRefusedReportsTheFailuresOnceASecond) {
  makeHomes();
  MeetingProcesses::Options o = options();
  o.recordReceivedVideo = true;
  meet(o);
  const int sharer = 1, viewer = 2;
  const int stream = meeting_->shareStreamOf(sharer);
  ASSERT_NO_FATAL_FAILURE(startSharing(sharer, viewer));
  ASSERT_TRUE(meeting_->run(3000)) << meeting_->describe();
  const std::string stdoutPath = meeting_->side(sharer).stdoutPath();
  const size_t outBefore = CallProcesses::readText(stdoutPath).size();
  const int64_t fromUs = netMonotonicUs();
  ASSERT_TRUE(lab_->refuseUdpSendsToPublic(home_[sharer], true)) << lab_->error();
  ASSERT_TRUE(meeting_->run(3000)) << meeting_->describe();
  ASSERT_TRUE(lab_->refuseUdpSendsToPublic(home_[sharer], false)) << lab_->error();
  const std::string out = CallProcesses::readText(stdoutPath).substr(outBefore);
  const double seconds = double(netMonotonicUs() - fromUs) / 1e6;
  // The share peer's lines: the camera's sends write the same text from their own source, which
  // the line's site column tells apart.
  int lines = 0;
  uint64_t failures = 0;
  std::string firstLines;  // the first ten, for the failure messages
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) {
    if (line.find("share_screen_peer.cc:") == std::string::npos ||
        line.find("Fail to send RTP video packet:") == std::string::npos)
      continue;
    if (++lines <= 10) firstLines += line + "\n";
    ++failures;
    const size_t more = line.rfind(" (");
    if (more != std::string::npos && line.find(" more since the last line)", more) != std::string::npos)
      failures += std::stoull(line.substr(more + 2));
  }
  std::printf("refused sends for %.1f s: %d share failure lines for %llu failed packets\n", seconds, lines,
              (unsigned long long)failures);
  EXPECT_GE(lines, 1) << out;
  EXPECT_LE(lines, int(seconds) + 1) << firstLines;
  EXPECT_GT(failures, uint64_t(lines)) << "the lines do not count the failures left unlogged\n" << firstLines;

  ASSERT_TRUE(meeting_->run(3000)) << meeting_->describe();
  const ShareFigures early = measureShare(meeting_->side(viewer), stream);
  ASSERT_TRUE(meeting_->run(5000)) << meeting_->describe();
  const ShareFigures late = measureShare(meeting_->side(viewer), stream);
  std::printf("the share at the viewer after the refusal: %d frames (%d 5 s before), %.1f dB\n", late.frames,
              early.frames, late.psnrDb);
  EXPECT_GT(late.frames, early.frames + 4) << "the share stopped reaching the viewer";
  EXPECT_GE(late.psnrDb, 25.0) << "the shared picture is the synthetic screen";
  ASSERT_TRUE(meeting_->act(sharer, "stopShare"));
  ASSERT_TRUE(meeting_->waitForLine(sharer, "KestroMeet test: sharing 0")) << meeting_->describe();
  leaveAll();
}

}  // namespace
}  // namespace testing_support
