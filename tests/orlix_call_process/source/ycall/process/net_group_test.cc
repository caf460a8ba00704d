// Group calls of three call processes in the network lab: each process in a home of its own behind
// a NAT, the test group server on the public host, each process driven over its real FIFOs by its
// own chat client (the fixture plays the chat server). Every member plays its own tone for the
// whole call; what each member heard and rendered from each partner is read over windows of the
// call, and what crossed each home's router is counted there.
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/capture_check.h"
#include "tests/support/call_pair/group_process_call.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/netlab/net_figures.h"
#include "tests/support/netlab/net_lab.h"
#include "tests/support/pcap/pcap_file.h"

namespace testing_support {
namespace {

const std::string kMedia = RORA_MEDIA_DIR;
const std::vector<double> kTones = {440, 660, 880};
constexpr int kMembers = 3;

struct Window {
  int64_t fromUs = 0, toUs = 0;
};

// What a member rendered of one partner's video in a window.
using PartnerVideo = PartnerFrames;
PartnerVideo partnerVideo(const CallProcesses::Side& s, int partnerId, const Window& w) {
  return partnerFramesIn(s, partnerId, w.fromUs, w.toUs);
}


// The level (dBFS) of `hz` in what a member's speaker played in a window; -200 without audio there.
double toneIn(const CallProcesses::Side& s, double hz, const Window& w) {
  int64_t inputUs = 0, outputUs = 0;
  if (!CallProcesses::fileTimes(CallProcesses::readText(s.stderrPath()), inputUs, outputUs)) return -200;
  std::vector<int16_t> audio;
  int rate = 0;
  if (!media_tools::readWav(s.speakerWav(), audio, rate) || rate <= 0) return -200;
  const int64_t from = std::max<int64_t>(0, (w.fromUs - outputUs) * rate / 1000000);
  const int64_t to = std::min<int64_t>(int64_t(audio.size()), (w.toUs - outputUs) * rate / 1000000);
  if (to - from < rate / 2) return -200;
  const std::vector<int16_t> part(audio.begin() + from, audio.begin() + to);
  return media_tools::toneDbfs(part, rate, hz);
}


using Traffic = LinkTraffic;

bool isSignal(const CallMessage& m, const char* number) { return m.type == "sendSignal" && m.command == number; }

class NetGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = NetLab::skipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    lab_ = std::make_unique<NetLab>();
    ASSERT_TRUE(lab_->ok()) << lab_->error();
    // One home of each NAT kind: every member reaches the others through the server only.
    const NetLab::Nat kinds[kMembers] = {NetLab::Nat::PortKeeping, NetLab::Nat::PortKeepingFiltered,
                                         NetLab::Nat::PortChanging};
    for (int i = 0; i < kMembers; ++i) {
      home_[i] = lab_->addHome(kinds[i]);
      ASSERT_GE(home_[i], 0) << lab_->error();
    }
  }
  void TearDown() override {
    call_.reset();
    server_.stop();
  }
  // The group server on the public host, UDP and TCP on one port.
  void startServer(const std::string& pcap = "") {
    server_.runOn(lab_->publicCommand(), NetLab::kPublicHost);
    ASSERT_TRUE(server_.start(TEST_RELAY_PROGRAM, 3478, 3478, pcap, true)) << server_.error();
  }
  // Member i's microphone plays kTones[i] for `seconds` (no clicks).
  std::vector<std::string> tones(int seconds) {
    std::vector<std::string> wavs;
    for (int i = 0; i < kMembers; ++i) {
      media_tools::ToneParams t;
      t.toneHz = kTones[size_t(i)];
      t.seconds = seconds;
      t.clickEveryMs = 0;
      wavs.push_back(dir_.file("tone" + std::to_string(i) + ".wav"));
      EXPECT_TRUE(media_tools::writeWav(wavs.back(), media_tools::makeTone(t), t.rate));
    }
    return wavs;
  }
  // `extraConfig`: engine configuration keys on top of SRTP (with the packets' own sequence numbers,
  // so that a capture can tell the protected payloads from clear ones).
  GroupProcessCall::Options options(int seconds, const Json::Value& extraConfig = Json::Value(Json::objectValue)) {
    GroupProcessCall::Options o;
    o.program = ANSWERING_CALL_PROCESS_PATH;
    o.serverJson = server_.serverJson(1);
    o.outDir = dir_.path();
    o.cameraY4m = kMedia + "/pattern_640x360.y4m";
    o.inputWavs = tones(seconds);
    o.members = kMembers;
    o.recordReceivedVideo = false;
    Json::Value config = CallProcesses::srtpConfig();
    srtpKey_ = config["srtpKey"].asString();
    config["srtpNoSeq"] = 0;
    config["audSrtpNoSeq"] = 0;
    for (const std::string& k : extraConfig.getMemberNames()) config[k] = extraConfig[k];
    o.engineConfig = CallProcesses::compact(config);
    return o;
  }
  void connect(const GroupProcessCall::Options& o) {
    call_ = std::make_unique<GroupProcessCall>(o);
    for (int i = 0; i < kMembers; ++i) call_->side(i).commandPrefix = lab_->homeCommand(home_[i]);
    ASSERT_TRUE(call_->start()) << call_->describe();
    ASSERT_TRUE(call_->placeCall(40000)) << call_->describe();
  }
  // Runs the call for `ms` and gives the window it covered.
  Window window(int ms) {
    Window w;
    w.fromUs = netMonotonicUs();
    EXPECT_TRUE(call_->run(ms)) << call_->describe();
    w.toUs = netMonotonicUs();
    return w;
  }
  CallProcesses::Side& member(int i) { return call_->side(i); }
  Traffic trafficOf(int i) { return linkTraffic(lab_->counters(home_[i])); }
  // Every member of `members` rendered every other one's video in the window and heard its tone.
  void expectMediaAmong(const std::vector<int>& members, const Window& w, int minFrames = 10) {
    for (int i : members)
      for (int j : members) {
        if (i == j) continue;
        SCOPED_TRACE(member(i).name + " from " + member(j).name);
        EXPECT_GE(partnerVideo(member(i), member(j).userId, w).frames, minFrames) << call_->describe();
        toneChecks_.push_back({i, j, w, true});
      }
  }
  // Every member of `members` heard every other one's tone in the window (checked by checkTones()).
  void expectTonesAmong(const std::vector<int>& members, const Window& w) {
    for (int i : members)
      for (int j : members)
        if (i != j) toneChecks_.push_back({i, j, w, true});
  }
  // The tones are read once the processes have ended (the speaker file's start time comes then).
  void checkTones() {
    for (const ToneCheck& c : toneChecks_) {
      SCOPED_TRACE(member(c.member).name + " from " + member(c.partner).name + " in the window of " +
                   std::to_string((c.window.toUs - c.window.fromUs) / 1000) + " ms");
      const double level = toneIn(member(c.member), kTones[size_t(c.partner)], c.window);
      if (c.heard)
        EXPECT_GT(level, -45.0) << "the partner's tone";
      else
        EXPECT_LT(level, -50.0) << "a member does not hear itself";
    }
    toneChecks_.clear();
  }
  // Nobody ended the call so far (no end signal, no end-of-call log).
  void expectNobodyEnded() {
    for (int i = 0; i < kMembers; ++i)
      for (const CallMessage& m : member(i).messages)
        EXPECT_FALSE(isSignal(m, "12438") || isSignal(m, "12437") || isSignal(m, "12446"))
            << member(i).name << " ended its call at " << m.atMs << " ms: " << m.command;
  }
  // Every member leaves (the host last) and exits 0 on "bye".
  void leaveAll() {
    for (int i = kMembers - 1; i >= 0; --i) ASSERT_TRUE(call_->leave(i)) << call_->describe();
    ASSERT_TRUE(call_->bye()) << call_->describe();
    for (int i = 0; i < kMembers; ++i) EXPECT_EQ(member(i).exitCode, 0) << member(i).name;
    checkTones();
  }

  struct ToneCheck {
    int member, partner;
    Window window;
    bool heard;  // false: must not be heard
  };
  std::vector<ToneCheck> toneChecks_;
  TempDir dir_;
  std::unique_ptr<NetLab> lab_;
  int home_[kMembers] = {-1, -1, -1};
  RelayProcess server_;
  std::string srtpKey_;  // of the last options()
  std::unique_ptr<GroupProcessCall> call_;
};

// Three good links behind three kinds of NAT: the call connects through the server, every member
// hears every partner's tone (and not its own) and decodes every partner's picture, and the
// server's capture reads as SRTP both ways.
TEST_F(NetGroupTest, AllMembersBehindNatsExchangeProtectedMedia) {
  ASSERT_NO_FATAL_FAILURE(startServer(dir_.file("server.pcap")));
  GroupProcessCall::Options o = options(40);
  o.recordReceivedVideo = true;
  ASSERT_NO_FATAL_FAILURE(connect(o));
  ASSERT_TRUE(call_->run(4000)) << call_->describe();
  const Traffic before[kMembers] = {trafficOf(0), trafficOf(1), trafficOf(2)};
  const Window w = window(6000);
  expectMediaAmong({0, 1, 2}, w);
  for (int i = 0; i < kMembers; ++i) {
    SCOPED_TRACE(member(i).name);
    const Traffic t = trafficOf(i) - before[i];
    EXPECT_GT(t.upUdp, 50000u) << describe(t);
    EXPECT_GT(t.downUdp, 100000u) << describe(t);
    EXPECT_EQ(t.tcp(), 0u) << describe(t);
    toneChecks_.push_back({i, i, w, false});
  }
  leaveAll();
  for (int i = 0; i < kMembers; ++i) {
    SCOPED_TRACE(member(i).name);
    const GroupFigures f = measureGroupSide(*call_, i, kMedia + "/pattern_640x360.y4m", kTones);
    for (const PartnerFigures& p : f.partners) {
      SCOPED_TRACE("from " + p.name);
      EXPECT_GT(p.frames, 30);
      EXPECT_GT(p.psnrFrames, 10);
      EXPECT_GE(p.psnrDb, 30.0);
    }
  }
  EXPECT_EQ(server_.stop(), 0) << server_.error();
  const CaptureFindings c = readSrtpCapture(dir_.file("server.pcap"));
  ASSERT_FALSE(c.toolMissing()) << "tshark is listed in deps/ and must be installed";
  ASSERT_EQ(c.run.exitCode, 0) << c.run.errors;
  ASSERT_GT(c.rows, 300u);
  EXPECT_TRUE(c.malformed.empty()) << "malformed: " << c.malformed.front();
  EXPECT_TRUE(c.badRtp.empty()) << c.badRtp.front();
  EXPECT_GT(c.video, 100);
  EXPECT_GT(c.videoForbiddenBit, c.video / 4) << "video payloads look like plain H.264";
  EXPECT_GT(c.audioFirstBytes.size(), 10u) << "audio payloads look like plain Opus frames";
}

// One member's link drops to 500 kbit/s with 60 ms each way. `Phase` runs the call with good links,
// then with the slow link, and prints what each member received from each partner.
struct SlowLinkFigures {
  int fullHeight[kMembers][kMembers] = {};  // over good links
  PartnerVideo narrow[kMembers][kMembers];
  double upKbit = 0, downKbit = 0;          // offered by and toward the slow member
  int sentLayer[kMembers] = {-1, -1, -1};    // the top spatial layer each member sent at the window's end
  uint64_t upDropped = 0, upPackets = 0, downDropped = 0, downPackets = 0;  // at its link's rate limit
};
constexpr int kSlow = 2;

class NetGroupSlowLinkTest : public NetGroupTest {
 protected:
  void narrowLink(SlowLinkFigures& f, Window& narrow) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    // The members' own encode and decode times may not step their layers down: on a machine busy with
    // other tests they would, and the layers here are to follow the links alone.
    Json::Value camera;
    camera["temporalNum"] = 1;
    camera["maxEncodeAllowMs"] = 1000;
    camera["maxDecodeAllowMs"] = 1000;
    Json::Value extra;
    extra["groupcall"] = camera;
    const GroupProcessCall::Options o = options(90, extra);
    // The server picks each receiver's layers and answers each member's sending, as a group
    // server does (a server copying every packet to everyone would also copy every sender's padding).
    ASSERT_TRUE(server_.forwardLayers(srtpKey_)) << server_.error();
    ASSERT_NO_FATAL_FAILURE(connect(o));
    ASSERT_TRUE(call_->run(4000)) << call_->describe();
    const Window good = window(4000);
    for (int i = 0; i < kMembers; ++i)
      for (int j = 0; j < kMembers; ++j)
        if (i != j) f.fullHeight[i][j] = partnerVideo(member(i), member(j).userId, good).maxHeight;
    ASSERT_GT(f.fullHeight[0][1], 0) << call_->describe();
    ASSERT_TRUE(lab_->shape(home_[kSlow], {500, 60, 0})) << lab_->error();
    ASSERT_TRUE(call_->run(15000)) << call_->describe();
    const Traffic t0 = trafficOf(kSlow);
    const NetLab::RateStats r0 = lab_->rateStats(home_[kSlow]);
    narrow = window(8000);
    const Traffic t = trafficOf(kSlow) - t0;
    const NetLab::RateStats r = lab_->rateStats(home_[kSlow]);
    for (int i = 0; i < kMembers; ++i) f.sentLayer[i] = server_.sentLayer(member(i).userId);
    const double seconds = double(narrow.toUs - narrow.fromUs) / 1e6;
    f.upKbit = double(t.upUdp) * 8 / 1000 / seconds;
    f.downKbit = double(t.downUdp) * 8 / 1000 / seconds;
    f.upDropped = r.upDropped - r0.upDropped;
    f.upPackets = r.upSentPackets - r0.upSentPackets + f.upDropped;
    f.downDropped = r.downDropped - r0.downDropped;
    f.downPackets = r.downSentPackets - r0.downSentPackets + f.downDropped;
    std::printf("slow member: up %.0f kbit/s offered (%llu of %llu dropped), down %.0f kbit/s (%llu of %llu dropped)\n",
                f.upKbit, (unsigned long long)f.upDropped, (unsigned long long)f.upPackets, f.downKbit,
                (unsigned long long)f.downDropped, (unsigned long long)f.downPackets);
    std::printf("top layers sent: %d %d %d\n", f.sentLayer[0], f.sentLayer[1], f.sentLayer[2]);
    for (int i = 0; i < kMembers; ++i)
      for (int j = 0; j < kMembers; ++j) {
        if (i == j) continue;
        f.narrow[i][j] = partnerVideo(member(i), member(j).userId, narrow);
        std::printf("  %s from %s: %d frames, up to %d lines (%d on good links)\n", member(i).name.c_str(),
                    member(j).name.c_str(), f.narrow[i][j].frames, f.narrow[i][j].maxHeight, f.fullHeight[i][j]);
      }
  }
};

// The slow member's audio stays whole both ways, and the two others keep their media.
TEST_F(NetGroupSlowLinkTest, AMemberOnASlowLinkKeepsItsAudioWhole) {
  SlowLinkFigures f;
  Window narrow;
  ASSERT_NO_FATAL_FAILURE(narrowLink(f, narrow));
  EXPECT_GT(f.upKbit, 100.0);
  EXPECT_GT(f.downKbit, 100.0);
  expectTonesAmong({0, 1, 2}, narrow);
  expectMediaAmong({0, 1}, narrow);
  leaveAll();
}

// The slow member's own sending steps down to what its link carries (below its top layer, while the
// two others send theirs) and what it receives fits the link (little dropped at the bottleneck
// either way), its video keeps coming both ways, the two others keep receiving each other at full
// size, and when the link opens again the slow member climbs back: it sends its top layer again and
// receives its partners at full size.
TEST_F(NetGroupSlowLinkTest, TheSlowMemberGetsWhatItsLinkCarriesAndClimbsBack) {
  SlowLinkFigures f;
  Window narrow;
  ASSERT_NO_FATAL_FAILURE(narrowLink(f, narrow));
  expectMediaAmong({0, 1, 2}, narrow, 5);
  EXPECT_LT(f.upKbit, 530.0);
  constexpr int kTopLayer = 2;  // the camera's three layers
  EXPECT_LT(f.sentLayer[kSlow], kTopLayer) << "the slow member's own sending";
  for (int i : {0, 1}) EXPECT_EQ(f.sentLayer[i], kTopLayer) << member(i).name << "'s own sending";
  EXPECT_LT(double(f.upDropped), 0.05 * double(f.upPackets)) << f.upDropped << " of " << f.upPackets;
  EXPECT_LT(double(f.downDropped), 0.05 * double(f.downPackets)) << f.downDropped << " of " << f.downPackets;
  // The layers its link carries: never above what it had on a good link, and (above) with little
  // dropped at the link; when the partners' top layers fit the link together, the top.
  for (int j : {0, 1}) EXPECT_LE(f.narrow[kSlow][j].maxHeight, f.fullHeight[kSlow][j]) << "the layer its link carries";
  for (int i : {0, 1}) {
    const int j = 1 - i;
    SCOPED_TRACE(member(i).name + " from " + member(j).name);
    EXPECT_GE(f.narrow[i][j].frames, 40);
    EXPECT_EQ(f.narrow[i][j].maxHeight, f.fullHeight[i][j]);
  }
  ASSERT_TRUE(lab_->shape(home_[kSlow], {0, 0, 0})) << lab_->error();
  // Both ways climb back at their own pace (the sender's estimate, the server's estimate of the
  // member's link): each second, until the member sends its top layer and receives its partners
  // at full size again.
  int sent = -1;
  int back[2] = {0, 0};
  for (int s = 0; s < 40 && (sent < kTopLayer || back[0] != f.fullHeight[kSlow][0] || back[1] != f.fullHeight[kSlow][1]);
       ++s) {
    const Window second = window(1000);
    sent = server_.sentLayer(member(kSlow).userId);
    for (int j : {0, 1}) back[j] = partnerVideo(member(kSlow), member(j).userId, second).lastHeight;
  }
  EXPECT_EQ(sent, kTopLayer) << "the slow member's sending did not climb back within 40 s";
  const Window open = window(5000);
  for (int j : {0, 1}) {
    SCOPED_TRACE(member(kSlow).name + " from " + member(j).name);
    const PartnerVideo v = partnerVideo(member(kSlow), member(j).userId, open);
    EXPECT_GE(v.frames, 30);
    EXPECT_EQ(v.lastHeight, f.fullHeight[kSlow][j]);
  }
  leaveAll();
}

// Audio RTP packets each sender's stream had in the server's capture per second of a window
// (wall-clock seconds, as the capture's times), by sender (its SSRC is its user id).
std::map<uint32_t, double> audioRates(const std::string& pcap, double fromS, double toS) {
  std::map<uint32_t, double> rates;
  for (const auto& r : tsharkFields(pcap, {"udp.port==5004,rtp"}, {"frame.time_epoch", "rtp.ssrc"})) {
    if (r.size() < 2 || r[0].empty() || r[1].empty()) continue;
    const double t = std::stod(r[0]);
    if (t >= fromS && t < toS) rates[uint32_t(std::stoul(r[1], nullptr, 16))] += 1;
  }
  for (auto& e : rates) e.second /= (toS - fromS);
  return rates;
}
double wallSeconds() {
  return double(std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count()) / 1e6;
}

// 10 % loss each way on one member's link: every tone stays audible, video keeps decoding both ways,
// the lossy member asks for retransmissions and its partners send video again, nobody's call ends,
// and no sender's audio packet rate falls (the frame length stays). A steady tone has no voice
// activity: after 5 s the default configuration sends it in 120 ms frames ("audioNoVoiceFrameSize"),
// with or without loss; 20 keeps the 20 ms frames here, so that only the loss could change them.
TEST_F(NetGroupTest, LossTowardOneMemberKeepsTheTonesAndTheVideo) {
  ASSERT_NO_FATAL_FAILURE(startServer(dir_.file("server.pcap")));
  Json::Value frames;
  frames["audioNoVoiceFrameSize"] = 20;
  ASSERT_NO_FATAL_FAILURE(connect(options(60, frames)));
  ASSERT_TRUE(call_->run(3000)) << call_->describe();
  const double cleanFrom = wallSeconds();
  ASSERT_TRUE(call_->run(4000)) << call_->describe();
  const double cleanTo = wallSeconds();
  const int lossy = 1;
  ASSERT_TRUE(lab_->setLoss(home_[lossy], 10)) << lab_->error();
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  const double lossFrom = wallSeconds();
  const Window w = window(8000);
  const double lossTo = wallSeconds();
  expectMediaAmong({0, 1, 2}, w);
  expectNobodyEnded();
  leaveAll();
  // The figures of each member's end-of-call log.
  Json::Value summary[kMembers];
  for (int i = 0; i < kMembers; ++i) {
    const auto& got = member(i).messages;
    auto log = std::find_if(got.begin(), got.end(), [](const CallMessage& m) { return isSignal(m, "12446"); });
    ASSERT_NE(log, got.end()) << member(i).name;
    ASSERT_TRUE(CallProcesses::parse(log->data["data"].asString(), summary[i])) << log->text;
    std::printf("%s: NACKAudSend %d NACKAud %d NACKVidSend %d NACKVid %d TotalAudioLoss %d\n", member(i).name.c_str(),
                summary[i]["NACKAudSend"].asInt(), summary[i]["NACKAud"].asInt(),
                summary[i]["Video"]["NACKVidSend"].asInt(), summary[i]["Video"]["NACKVid"].asInt(),
                summary[i]["TotalAudioLoss"].asInt());
  }
  // The lossy member asks for what it lost ("NACKAud", "NACKVid": requests sent); its partners
  // send audio and video again ("NACKAudSend", "NACKVidSend": packets sent again).
  EXPECT_GT(summary[lossy]["NACKAud"].asInt(), 20) << "audio retransmission requests of the lossy member";
  EXPECT_GT(summary[lossy]["Video"]["NACKVid"].asInt(), 20) << "video retransmission requests";
  for (int i : {0, 2}) {
    EXPECT_GT(summary[i]["NACKAudSend"].asInt(), 10) << member(i).name << " retransmitted audio";
    EXPECT_GT(summary[i]["Video"]["NACKVidSend"].asInt(), 0) << member(i).name << " retransmitted video";
  }

  EXPECT_EQ(server_.stop(), 0) << server_.error();
  const std::map<uint32_t, double> clean = audioRates(dir_.file("server.pcap"), cleanFrom, cleanTo);
  const std::map<uint32_t, double> lossyRates = audioRates(dir_.file("server.pcap"), lossFrom, lossTo);
  for (int i = 0; i < kMembers; ++i) {
    SCOPED_TRACE(member(i).name);
    const uint32_t ssrc = uint32_t(member(i).userId);
    const double before = clean.count(ssrc) ? clean.at(ssrc) : 0, during = lossyRates.count(ssrc) ? lossyRates.at(ssrc) : 0;
    std::printf("%s: audio %.1f packets/s forwarded before the loss, %.1f with it\n", member(i).name.c_str(), before,
                during);
    EXPECT_GT(before, 40.0) << "20 ms frames";
    // The lossy member's own packets cross its lossy link: 10 % fewer reach the server.
    EXPECT_GT(during, 0.75 * before);
  }
}

// UDP between one member and the server is blocked from the start: that member reaches the server
// over the server list's TCP copy and carries media over it; the others stay on UDP.
TEST_F(NetGroupTest, AMemberWithoutUdpReachesTheServerOverTcp) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  const int blocked = 2;
  ASSERT_TRUE(lab_->blockUdpToPublic(home_[blocked], true)) << lab_->error();
  Json::Value tcp;
  tcp["supportTCP"] = 1;
  tcp["timeTryTCP"] = 1;
  ASSERT_NO_FATAL_FAILURE(connect(options(40, tcp)));
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  const Traffic before[kMembers] = {trafficOf(0), trafficOf(1), trafficOf(2)};
  const Window w = window(6000);
  for (int i = 0; i < kMembers; ++i) {
    SCOPED_TRACE(member(i).name);
    const Traffic t = trafficOf(i) - before[i];
    if (i == blocked) {
      EXPECT_GT(t.upTcp, 50000u) << describe(t);
      EXPECT_GT(t.downTcp, 100000u) << describe(t);
    } else {
      EXPECT_GT(t.udp(), 150000u) << describe(t);
      EXPECT_EQ(t.tcp(), 0u) << describe(t);
    }
  }
  expectMediaAmong({0, 1, 2}, w);
  leaveAll();
}

// A member's address moves in the call: its home's outer address (the old mappings gone), or its
// own address on its home network. The server and the others keep its media both ways (after an
// outer move the member asks nothing: the server follows its packets to their new source).
class NetGroupMoveTest : public NetGroupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NetGroupMoveTest, AMemberMovingToANewAddressKeepsItsMedia) {
  const bool outer = GetParam();
  ASSERT_NO_FATAL_FAILURE(startServer());
  ASSERT_NO_FATAL_FAILURE(connect(options(50)));
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  const int moving = 1;
  if (outer)
    ASSERT_FALSE(lab_->changePublicAddress(home_[moving]).empty()) << lab_->error();
  else
    ASSERT_FALSE(lab_->changeHostAddress(home_[moving]).empty()) << lab_->error();
  ASSERT_TRUE(call_->run(10000)) << call_->describe();
  const Traffic before = trafficOf(moving);
  const Window w = window(6000);
  const Traffic t = trafficOf(moving) - before;
  EXPECT_GT(t.upUdp, 50000u) << describe(t);
  EXPECT_GT(t.downUdp, 100000u) << describe(t);
  expectMediaAmong({0, 1, 2}, w);
  expectNobodyEnded();
  leaveAll();
}

INSTANTIATE_TEST_SUITE_P(Moves, NetGroupMoveTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "OuterAddress" : "HostAddress");
                         });

// One member's link dies in the call: after "autoHangupTime" seconds without media its engine
// raises the automatic hang-up, which the group session leaves to the user: the member stays in
// the call, and its end-of-call log carries the hang-up once it was raised (not before). The two
// others keep their media.
struct HangUpCase {
  const char* name;
  int silentMs;  // from the cut to the member's leaving
  bool raised;
};

class NetGroupHangUpTest : public NetGroupTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(NetGroupHangUpTest, ADeadLinkRaisesTheAutomaticHangUpAndTheOthersGoOn) {
  const HangUpCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startServer());
  Json::Value hangup;
  hangup["autoHangupTime"] = 6;
  ASSERT_NO_FATAL_FAILURE(connect(options(50, hangup)));
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  const int dead = 2;
  ASSERT_TRUE(lab_->partition(home_[dead], true)) << lab_->error();
  if (c.silentMs > 5000) {
    ASSERT_TRUE(call_->run(c.silentMs - 5000)) << call_->describe();
    const Window w = window(5000);
    expectMediaAmong({0, 1}, w);
    EXPECT_LT(partnerVideo(member(0), member(dead).userId, w).frames, 2);
  } else {
    ASSERT_TRUE(call_->run(c.silentMs)) << call_->describe();
  }
  expectNobodyEnded();

  ASSERT_TRUE(call_->leave(dead)) << call_->describe();
  ASSERT_TRUE(call_->leave(1)) << call_->describe();
  ASSERT_TRUE(call_->leave(0)) << call_->describe();
  for (int i = 0; i < kMembers; ++i) {
    SCOPED_TRACE(member(i).name);
    const auto& got = member(i).messages;
    auto log = std::find_if(got.begin(), got.end(), [](const CallMessage& m) { return isSignal(m, "12446"); });
    ASSERT_NE(log, got.end()) << call_->describe();
    Json::Value summary;
    ASSERT_TRUE(CallProcesses::parse(log->data["data"].asString(), summary)) << log->text;
    const int raised = i == dead && c.raised ? 1 : 0;
    EXPECT_EQ(summary["AutoHangup"].asInt(), raised) << log->text;
    EXPECT_EQ(log->data["status"].asInt() % 10, raised) << "the call quality's hang-up digit: " << log->text;
  }
  ASSERT_TRUE(call_->bye()) << call_->describe();
  for (int i = 0; i < kMembers; ++i) EXPECT_EQ(member(i).exitCode, 0) << member(i).name;
  checkTones();
}

INSTANTIATE_TEST_SUITE_P(HangUp, NetGroupHangUpTest,
                         ::testing::Values(HangUpCase{"BeforeTheHangUpTime", 2500, false},
                                           HangUpCase{"AfterTheHangUpTime", 11000, true}),
                         [](const ::testing::TestParamInfo<HangUpCase>& p) { return std::string(p.param.name); });

// One member's process is killed in the call: the two others keep their media and hear each
// other, then leave and exit 0 on "bye".
TEST_F(NetGroupTest, AKilledMemberLeavesTheOthersInTheCall) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  ASSERT_NO_FATAL_FAILURE(connect(options(40)));
  ASSERT_TRUE(call_->run(5000)) << call_->describe();
  const int killed = 2;
  member(killed).gone = true;
  member(killed).child.kill(9);
  ASSERT_TRUE(call_->run(4000)) << call_->describe();
  const Window w = window(6000);
  expectMediaAmong({0, 1}, w);
  EXPECT_LT(partnerVideo(member(0), member(killed).userId, w).frames, 2);
  expectNobodyEnded();
  ASSERT_TRUE(call_->leave(1)) << call_->describe();
  ASSERT_TRUE(call_->leave(0)) << call_->describe();
  call_->bye();
  EXPECT_EQ(member(0).exitCode, 0);
  EXPECT_EQ(member(1).exitCode, 0);
  EXPECT_EQ(member(killed).exitCode, 128 + 9);
  checkTones();
}

}  // namespace
}  // namespace testing_support
