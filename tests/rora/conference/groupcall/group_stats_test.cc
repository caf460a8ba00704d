/*
 * Checks the call statistics log and the per-tick statistics through exact output texts and worked
 * numbers. The log tests write records to a temporary file and compare it byte for byte, so
 * spacing, rounding and escaping are part of the contract. The statistics tests set counters on a
 * PeerStats and its shared PartnerStats records, then run a tick: beginTick derives losses, delays
 * and counts, and collect builds the texts and clears the interval values. Derived fields are
 * therefore read between those two calls, and the JSON and log lines after collect. Tests of rates
 * move a fake clock, so they do not depend on real time.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/rtc/time_utils.h"
#include "rora/common/utils.h"
#include "rora/conference/groupcall/call_stat_log.h"
#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/conference/groupcall/peer_stats.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace {

using namespace rora::groupcall;

using testing_support::readFile;

// Gives each test its own existing, empty file. mkstemp both picks the name and creates the file;
// the descriptor is closed at once because CallStatLog opens the file by its path.
class StatLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to be a writable array, not a pointer to a literal: mkstemp replaces the X
    // characters in place, and path_ is copied from it only afterwards.
    char tmpl[] = "/tmp/rora_statlog_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = tmpl;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_F(StatLogTest, LineFormats) {
  CallStatLog log;
  ASSERT_TRUE(log.open(path_));
  EXPECT_TRUE(log.isEnabled());
  ClientInfo host;
  host.userId = 1234;
  host.os = "Linux 6.1";
  host.version = "3.1.0";
  host.address = "10.1.2.3";
  host.device = "laptop";
  host.networkType = 1;
  ClientInfo partner;
  partner.role = 0;
  partner.userId = 99;
  EXPECT_GT(log.writeMember(host), 0);
  EXPECT_GT(log.writeMember(partner), 0);
  // The largest 32-bit unsigned value: printed as signed it would come out as -1.
  EXPECT_GT(log.writeUInt(12, 3, 4294967295u), 0);
  // The text holds two quotes and one backslash; each must gain a backslash in the file, or the
  // line would stop being valid JSON.
  EXPECT_GT(log.writeString(13, 4, "device \"USB\" mic\\1"), 0);
  // The expected line shows 0.20, which is (10 - 8) / 10, and 50, which is 400 / 8. The all-zero
  // record after it must give 0.00 and 0 instead of dividing by zero.
  EXPECT_GT(log.writeFloat(EchoRecord{5, 10, 8, 400}), 0);
  EXPECT_GT(log.writeFloat(EchoRecord{6, 0, 0, 0}), 0);
  EXPECT_GT(log.writeInts(11, 23, 47), 0);
  // Own and partners lines arrive complete, with their newline, and appear in the file unchanged.
  EXPECT_GT(log.writeOwnLine("[5,[0,[]]]\n"), 0);
  EXPECT_GT(log.writePartnersLine("[6,[1,[]]]\n"), 0);
  // The log is closed before the file is read, so the comparison does not depend on any buffering
  // of the writes.
  ASSERT_TRUE(log.close());
  EXPECT_FALSE(log.isEnabled());
  const std::string expected =
      "[4,[[1234,\"Linux 6.1\", \"host\", 2],[\"3.1.0\"],[\"10.1.2.3\"],[\"laptop\"],[1]]]\n"
      "[4,[[99,\"Unknown OS\", \"partner\", 2],[\"\"],[\"0.0.0.0\"],[\"\"],[-1]]]\n"
      "[2,[12,[3,4294967295]]]\n"
      "[2,[13,[4,\"device \\\"USB\\\" mic\\\\1\"]]]\n"
      "[7,[5,[0.20,50]]]\n"
      "[7,[6,[0.00,0]]]\n"
      "[10,[11,[23,47]]]\n"
      "[5,[0,[]]]\n"
      "[6,[1,[]]]\n";
  const std::string text = readFile(path_);
  EXPECT_EQ(text, expected);
  // Every line is JSON.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Json::Value v;
    EXPECT_TRUE(rora::parseJson(line, v)) << line;
  }
}

// Walks the log through never opened, open, closed and failed to open. Writing returns the number
// of bytes, or -1 when nothing was written.
TEST_F(StatLogTest, WithoutFileWritersFail) {
  testing_support::LogCapture capture;
  CallStatLog log;
  EXPECT_FALSE(log.isEnabled());
  EXPECT_EQ(log.writeUInt(1, 2, 3), -1);
  EXPECT_EQ(log.writeInts(1, 2, 3), -1);
  // Must stay ahead of the plain write below: the capture accumulates, and this shows that the
  // typed writers fail silently while write() logs its failure.
  EXPECT_FALSE(capture.has("write log fail"));
  EXPECT_EQ(log.write("x"), -1);
  EXPECT_TRUE(capture.has("write log fail"));
  ASSERT_TRUE(log.open(path_));
  // Empty text counts as a failure even with the file open.
  EXPECT_EQ(log.write(""), -1);
  EXPECT_EQ(log.write("abc"), 3);
  EXPECT_TRUE(log.close());
  EXPECT_EQ(log.write("abc"), -1);
  EXPECT_FALSE(log.open("/nonexistent-dir/x/y.log"));
  EXPECT_TRUE(capture.has("create call statistic log: failed"));
  EXPECT_FALSE(log.isEnabled());
}

// The second open comes without a close in between; it must still start the file anew, leaving
// only what was written after it.
TEST_F(StatLogTest, ReopenTruncates) {
  CallStatLog log;
  ASSERT_TRUE(log.open(path_));
  log.write("first\n");
  ASSERT_TRUE(log.open(path_));
  log.write("second\n");
  log.close();
  EXPECT_EQ(readFile(path_), "second\n");
}

// A partner that is here keeps its record; one that left and came back gets a fresh one, the only
// record of its id (looked up by the media gates and the summary).
TEST(GroupStatsTest, APartnerRecordIsAddedOnceAndReplacedAfterTheLeave) {
  PeerStats stats;
  auto first = std::make_shared<PartnerStats>(8);
  EXPECT_TRUE(stats.addPartner(first));
  EXPECT_TRUE(stats.addPartner(std::make_shared<PartnerStats>(9)));
  EXPECT_FALSE(stats.addPartner(std::make_shared<PartnerStats>(8)));
  // Compares the pointers, so it shows that the refused duplicate did not displace the record
  // already held.
  EXPECT_EQ(stats.findPartner(8), first);

  // Clearing the flag is what a leave amounts to here: the record stays in the list, but its id
  // may now be taken by a new one.
  first->active.store(false);
  auto back = std::make_shared<PartnerStats>(8);
  EXPECT_TRUE(stats.addPartner(back));
  EXPECT_EQ(stats.findPartner(8), back);
  EXPECT_TRUE(stats.findPartner(8)->isActive());
  const auto all = stats.partners();
  // Two records, not three: the new one replaced the old one and still comes before partner 9.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->id, 8u);
  EXPECT_EQ(all[1]->id, 9u);
}

// Of the ids tried, 2 and 10 have a counterpart and the others give -1. The row for 4 shows that a
// result of the mapping is not itself a valid input.
TEST(GroupStatsTest, DecoderCodecIds) {
  const int codecs[][2] = {{2, 4}, {10, 5}, {0, -1}, {11, -1}, {4, -1}};
  for (const auto& c : codecs) EXPECT_EQ(decoderCodecIdOf(c[0]), c[1]) << c[0];
}

// The rows fit one rule: an unmapped time is stale, and a mapped one is stale once medianRtt / 2 +
// diffMs is more than 50 ms away from zero. For example 140 / 2 - 20 = 50 is still good, 142 / 2 -
// 20 = 51 is not, and 0 - 51 shows that the distance counts in both directions.
TEST(GroupStatsTest, ServerTimeIsAskedAgainWhenTheRoundTripMovedIt) {
  const struct {
    bool mapped;
    int medianRtt, diffMs;
    bool stale;
  } cases[] = {{false, 0, 0, true},     {true, 40, -20, false}, {true, 140, -20, false}, {true, 142, -20, true},
               {true, 140, -70, false}, {true, 0, -51, true},   {true, 100, 0, false}, {true, 102, 0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(serverTimeStale(c.mapped, c.medianRtt, c.diffMs), c.stale) << c.medianRtt << " " << c.diffMs;
}

// The first and last values are lost and recovered, each divided by received + lost: 10 / 100 =
// 0.1 and 5 / 100 = 0.05. Ratios keep four decimals (1 / 3 gives 0.3333), and an empty block gives
// zeros instead of a division by zero.
TEST(GroupStatsTest, LossRatioOfAReceiveBlock) {
  struct Case {
    int received, lost, recovered;
    const char* json;
  } cases[] = {{90, 10, 5, "[0.1,0,0.05]"},
               {0, 0, 0, "[0,0,0]"},
               {2, 1, 0, "[0.3333,0,0]"},
               {0, 7, 7, "[1,0,1]"}};
  for (const auto& c : cases) {
    ReceiveBlock b;
    b.received.set(c.received);
    b.lost.set(c.lost);
    b.recovered.set(c.recovered);
    EXPECT_EQ(b.lossRatioJson().serialize(), c.json);
  }
}

// The setting acts as a starting tick, not a length: with 5, ticks 1 to 4 write nothing and every
// tick tried from 5 on writes. -1 turns the lines off.
TEST(GroupStatsTest, FileLinesFollowMaxLogDuration) {
  struct Case {
    int maxLogDuration;
    int firstTickWriting;  // 0: none
  } cases[] = {{0, 1}, {5, 5}, {-1, 0}, {1, 1}, {-2, 0}};  // -2: a tick never reached
  for (const auto& c : cases) {
    for (int tick = 1; tick <= 8; ++tick) {
      bool expected = c.firstTickWriting && tick >= c.firstTickWriting;
      EXPECT_EQ(PeerStats::writesFileLines(c.maxLogDuration, tick), expected) << c.maxLogDuration << " " << tick;
    }
  }
  // The meeting compares signed: -2 is reached at once.
  EXPECT_TRUE(PeerStats::writesFileLines(-2, 1, true));
  // -1 stays off in the signed comparison too, so it is a case of its own and not just a very
  // large threshold.
  EXPECT_FALSE(PeerStats::writesFileLines(-1, 1, true));
  EXPECT_FALSE(PeerStats::writesFileLines(5, 4, true));
}

// Ticks count from 1 although the loop starts at 0, so with a threshold of 5 only the last two of
// the six passes write to the file. The JSON text is returned on every pass, whether or not the
// file gets lines.
TEST(GroupStatsTest, TickWritesThreeLinesWhenAllowed) {
  char tmpl[] = "/tmp/rora_tick_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  CallStatLog log;
  ASSERT_TRUE(log.open(tmpl));
  PeerStats stats;
  NetworkTotals io;
  for (int tick = 0; tick < 6; ++tick) {
    stats.beginTick(io);
    std::string json = stats.finishTick(&log, 5, 11, 22);
    EXPECT_FALSE(json.empty());
    EXPECT_EQ(json.back(), '\n');
  }
  log.close();
  std::string text = readFile(tmpl);
  // Removed before the size assertion, which would leave the test early and the file behind.
  std::remove(tmpl);
  // Ticks 5 and 6: own line, video line, CPU line each.
  std::istringstream lines(text);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 6u);
  // Entries 0 to 2 belong to tick 5 and entries 3 to 5 to tick 6. For the own line only the record
  // type is compared.
  EXPECT_EQ(all[0].substr(0, 3), "[5,");
  EXPECT_EQ(all[1].substr(0, 7), "[6,[5,[");
  EXPECT_EQ(all[2], "[10,[5,[11,22]]]");
  EXPECT_EQ(all[5], "[10,[6,[11,22]]]");
}

// The full text for one partner with id 77 and no data. Keys are in byte order, so a new field
// belongs at its sorted place, and fractional fields print 0.0 where integers print 0. The newline
// sits in an ordinary literal because a raw string would keep the backslash and the n as two
// characters.
const char kFreshStatsJson[] =
    R"({"agcAdaptiveGainDb":0.0,"audioBitrate":0,"audioDelayEstimate":0,"audioEncodeTime":0,)"
    R"("audioFecBwDown":0,"audioFecBwUp":0,"audioInputLevel":0,"audioNackBwUpload":0,"audioNackPktUpload":0,)"
    R"("audioOutputLevel":0,"audioPacketPerSec":0,)"
    R"("audioRtcpPacketRate":0,"audioRtt":0,"audioUpPacketRate":0,"callQuality":0,"captureFps":0,)"
    R"("captureHeight":0,"captureWidth":0,"congestionRatio":0.0,"encodeFps":0,"encodeQueueSize":0,)"
    R"("inputAudioBw":0,"inputBw":0,"inputBwWithHeader":0,"inputVideoBw":0,)"
    R"("layerVideoEncodeDelayAvgTimesUs":[0,0,0,0,0],"layerVideoEncodeDelayMaxTimesUs":[0,0,0,0,0],)"
    R"("limiterAudioLevel":0.0,"localFTime":0,"microphoneInputLevel":0,"outputAudioBw":0,"outputBw":0,)"
    R"("outputBwWithHeader":0,"outputKeyFrameSize":0,"outputNormalFrameSize":0,"outputVideoBw":0,)"
    R"("partners":[{"audioDelayEstimate":0,"audioPacketLoss":0,"callQuality":0,"decodeQueueSize":0,"id":77,)"
    R"("inputAudioBw":0,"inputVideoBw":0,"partnerFTime":0,"renderQueueSize":0,"targetSpatialId":0,)"
    R"("totalAudioNack":0,"totalVideoNack":0,"video.cameraState":0,"video.state":0,"videoDecodeAvgTime":0,)"
    R"("videoDelayEstimate":0,"videoExpectPacketPerSec":0,"videoFps":0,"videoHeight":0,"videoNoSignal":0,)"
    R"("videoPacketPerSec":0,"videoQuality":0,"videoRetransmitPacketPerSec":0,"videoWidth":0}],"playoutFps":0,)"
    R"("recordFps":0,"remoteAudioLoss":0,"remoteBwEstimate":0,"remoteVideoJitter":0,"remoteVideoLoss":0,)"
    R"("rtpServer":"null","sendBwEstimate":0,"sendQuality":0,"sendVideoBitrate":0,"speechLevelWithMargin":0.0,)"
    R"("targetSpatialId":0,"targetTemporalId":0,"totalAudioLoss":0,"totalAudioNack":0,"totalVideoNack":0,)"
    R"("vidDecCodecId":0,"vidEncCodecId":0,"vidKeyFrameDecode":0,"vidKeyFrameEncode":0,"videoDelayEstimate":0,)"
    R"("videoEncodeDelayAvgTime":0,"videoEncodeDelayMaxTime":0,"videoEncodeTime":0,"videoNackBwUpload":0,)"
    R"("videoNackPktUpload":0,"videoPacketPerSec":0,"videoRetransmitPacketPerSec":0,"videoRtcpPacketRate":0,)"
    R"("videoRtt":0,"videoUpPacketRate":0})"
    "\n";

TEST(GroupStatsTest, FreshStatisticsTexts) {
  PeerStats s;
  s.addPartner(std::make_shared<PartnerStats>(77));
  NetworkTotals io;
  s.beginTick(io);
  s.collect();
  EXPECT_EQ(s.lastStatsJson(), kFreshStatsJson);
  // After the first tick the own line carries 0 as its second number, while the video line below
  // already carries 1.
  EXPECT_EQ(s.lastOwnLine(),
            "[5,[0,[[0,0],[0.00,0.00,0.00],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0,0],"
            "[0,0,0,0,0],[[77,[[0,0],[0.00,0.00,0.00],[0,0,0,0],[0,0],[0,0,0],[0,1,0],[0,0,0,0],[0,0,0]]]],"
            "[0,0],[0,0.00,0.00,0.00]]]]\n");
  EXPECT_EQ(s.lastVideoLine(),
            "[6,[1,[[0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0],[0,0,0],[0,0,0,0,0],[0,0,0],[0,0,0.00,0],"
            "[0,0,0,0,0],[[77,[[0,0],[0,0,0,0],[0,0],[0,0,0],[0,0,0,0,0,0,0],[0,0,0,1],[0,0,0],[0,0]]]]]]]\n");
}

// Two ticks are needed because interval losses are differences: the first tick only sets the
// baseline, the second measures against it.
TEST(GroupStatsTest, UpdateDerivesLossDelaysAndNoSignal) {
  PeerStats s;
  auto a = std::make_shared<PartnerStats>(1);
  auto b = std::make_shared<PartnerStats>(2);
  s.addPartner(a);
  s.addPartner(b);
  // Fractions are scaled by 255 and truncated: 51 * 100 / 255 = 20, and 255 gives 100.
  s.audioFractionLost.set(51);  // 20 %
  s.videoFractionLost.set(255);
  s.rtcpVideoJitter.set(33);
  NetworkTotals io;
  io.inputBw.set(1000);
  io.outputBwWithHeader.set(2000);

  a->audioRx.expected.set(100);
  a->audioRx.received.set(100);
  b->audioRx.expected.set(50);
  b->audioRx.received.set(50);
  s.beginTick(io);  // first tick: no interval loss yet
  EXPECT_EQ(a->audioLostInInterval, 0);
  s.collect();

  a->audioRx.expected.set(150);
  // Since the first tick, 50 more were expected and 40 more received, so 10 were lost. For the
  // other partner it is 10 against 8, so 2, which makes 12 in all.
  a->audioRx.received.set(140);  // 10 lost
  b->audioRx.expected.set(60);
  b->audioRx.received.set(58);  // 2 lost
  // 25 * 100 / 255 is 9.8, reported as 9; the average of 25 and 75 is 50, or 19.6, reported as 19.
  a->audioFractionLost.set(25);
  b->audioFractionLost.set(75);  // average 50 -> 19 %
  a->audioDelayEstimate.set(120);
  b->audioDelayEstimate.set(80);
  a->videoDelayEstimate.add(40);
  b->videoDelayEstimate.add(90);
  a->videoState.set(2);
  a->videoRx.expected.set(30);
  s.beginTick(io);
  EXPECT_EQ(s.network->inputBw.get(), 1000);
  EXPECT_EQ(s.remoteAudioLoss.get(), 20);
  EXPECT_EQ(s.remoteVideoLoss.get(), 100);
  EXPECT_EQ(s.remoteVideoJitter.get(), 33);
  EXPECT_EQ(a->audioLostInInterval, 10);
  EXPECT_EQ(b->audioLostInInterval, 2);
  EXPECT_EQ(a->audioPacketLoss.get(), 9);
  EXPECT_EQ(s.audioLoss.lostInInterval.get(), 12);
  EXPECT_EQ(s.audioLoss.averageLoss.get(), 19);
  // The sum of the latest counters, 140 + 58, not of the growth in this interval.
  EXPECT_EQ(s.audioLoss.totalReceived.get(), 198);
  // Own delays take the largest partner value, not the average: 120 out of 120 and 80, and 90 out
  // of 40 and 90.
  EXPECT_EQ(s.audioDelayEstimate.get(), 120);
  EXPECT_EQ(s.videoDelayEstimate.get(), 90);
  EXPECT_EQ(a->videoExpectPacketPerSec, 30);
  EXPECT_FLOAT_EQ(a->videoNoSignal.lockedAverage(), 0.5f);
  // Both ticks count as without audio although audioRx advanced; nothing in this test feeds
  // audioPacketPerSec.
  EXPECT_EQ(a->noAudioTicks, 2);
  s.collect();
  // Per-interval values are cleared by collect.
  EXPECT_EQ(a->audioLostInInterval, 0);
  EXPECT_EQ(a->videoExpectPacketPerSec, 0);
  Json::Value v;
  ASSERT_TRUE(rora::parseJson(s.lastStatsJson(), v));
  EXPECT_EQ(v["inputBw"].asInt(), 1000);
  EXPECT_EQ(v["outputBwWithHeader"].asInt(), 2000);
  EXPECT_EQ(v["totalAudioLoss"].asInt(), 12);
  EXPECT_EQ(v["partners"][0]["videoNoSignal"].asInt(), 0);
  ASSERT_TRUE(rora::parseJson(s.lastOwnLine(), v));
  ASSERT_TRUE(rora::parseJson(s.lastVideoLine(), v));
}

// The texts carry rates divided by 128 with integer division, and collecting takes the rate,
// leaving the counter at zero.
TEST(GroupStatsTest, RatesAreTakenAndDividedBy128) {
  rtc::ScopedFakeClock clock;
  PeerStats s;
  auto p = std::make_shared<PartnerStats>(5);
  s.addPartner(p);
  // Twelve steps of 100 ms cover more than a second of fake time.
  for (int i = 0; i < 12; ++i) {
    s.inputVideoBw.add(12800);
    p->inputAudioBw.add(2560);
    clock.AdvanceTimeMillis(100);
  }
  ASSERT_GT(s.inputVideoBw.rate(), 0);
  // Read before the tick, since collecting resets it. Comparing with this value avoids tying the
  // test to the exact rate the counter reports.
  const int rate = s.inputVideoBw.rate();
  const int partnerRate = p->inputAudioBw.rate();
  ASSERT_GT(partnerRate, 0);
  NetworkTotals io;
  s.beginTick(io);
  s.collect();
  Json::Value v;
  ASSERT_TRUE(rora::parseJson(s.lastStatsJson(), v));
  EXPECT_EQ(v["inputVideoBw"].asInt(), rate / 128);
  EXPECT_EQ(v["partners"][0]["inputAudioBw"].asInt(), partnerRate / 128);
  EXPECT_EQ(s.inputVideoBw.rate(), 0);
  EXPECT_EQ(p->inputAudioBw.rate(), 0);
}

// Each tick counts the partners whose audio arrived since the one before; earlier audio does not
// count.
TEST(GroupStatsTest, EachTickCountsThePartnersWithAudioInIt) {
  rtc::ScopedFakeClock clock;
  PeerStats s;
  auto a = std::make_shared<PartnerStats>(1);
  auto b = std::make_shared<PartnerStats>(2);
  auto gone = std::make_shared<PartnerStats>(3);
  s.addPartner(a);
  s.addPartner(b);
  s.addPartner(gone);
  // It is fed the same packets as the others, so a count of 2 instead of 3 shows that inactive
  // partners are skipped.
  gone->active = false;
  NetworkTotals io;
  for (int i = 0; i < 12; ++i) {
    a->audioPacketPerSec.add(1);
    b->audioPacketPerSec.add(1);
    gone->audioPacketPerSec.add(1);
    clock.AdvanceTimeMillis(100);
  }
  s.beginTick(io);
  EXPECT_EQ(s.partnersWithAudio.load(), 2);
  s.collect();
  // Only one partner is fed now; the count of 1 shows that the other's earlier packets do not
  // carry over.
  for (int i = 0; i < 12; ++i) {
    a->audioPacketPerSec.add(1);
    clock.AdvanceTimeMillis(100);
  }
  s.beginTick(io);
  EXPECT_EQ(s.partnersWithAudio.load(), 1);
  s.collect();
  clock.AdvanceTimeMillis(1200);
  s.beginTick(io);
  EXPECT_EQ(s.partnersWithAudio.load(), 0);
}

TEST(GroupStatsTest, InactivePartnersAreLeftOut) {
  PeerStats s;
  auto a = std::make_shared<PartnerStats>(1);
  auto b = std::make_shared<PartnerStats>(2);
  a->decodedKeyFrames.set(3);
  b->decodedKeyFrames.set(4);
  s.addPartner(a);
  s.addPartner(b);
  // Deactivated after being added: the record is still registered, and must be left out by the
  // collection itself.
  b->active = false;
  NetworkTotals io;
  s.beginTick(io);
  s.collect();
  Json::Value v;
  ASSERT_TRUE(rora::parseJson(s.lastStatsJson(), v));
  ASSERT_EQ(v["partners"].size(), 1u);
  EXPECT_EQ(v["partners"][0]["id"].asInt(), 1);
  // Only the active partner's 3 key frames count; with the inactive one it would be 7.
  EXPECT_EQ(v["vidKeyFrameDecode"].asInt(), 3);
  // A partner's entry in these lines opens with its id followed by two brackets. The search for
  // partner 1 below shows that the pattern does occur in the video line, so its absence for
  // partner 2 means something.
  EXPECT_EQ(s.lastOwnLine().find("[2,[["), std::string::npos);
  EXPECT_EQ(s.lastVideoLine().find("[2,[["), std::string::npos);
  EXPECT_NE(s.lastVideoLine().find("[1,[["), std::string::npos);
}

// Recent qualities come newest first, so three out of 1, 2, 3, 4 are 4, 3, 2. DownBitrate is
// lowest, average and highest: 100, 200, 300. The delay is an average too, (50 + 70) / 2 = 60.
TEST(GroupStatsTest, PartnerSummary) {
  PartnerStats p(42);
  for (int i = 0; i < 6; ++i) p.qualityStats[i].set(i + 1);
  p.videoQualityStats[3].set(9);
  for (int q : {1, 2, 3, 4}) p.addRecentQuality(q);
  p.audioRx.received.set(90);
  p.audioRx.lost.set(10);
  p.audioRx.recovered.set(5);
  p.bufFlushes.set(2);
  p.downBitrate.add(100);
  p.downBitrate.add(300);
  p.vidRxTotalPkt.set(1000);
  p.vidDecodedPkt.set(990);
  p.decodedKeyFrames.set(7);
  p.renderWidth.set(640);
  p.renderHeight.set(360);
  p.videoNoSignal.add(1.0f);
  p.videoNoSignal.add(0.0f);
  p.videoDelayEstimate.add(50);
  p.videoDelayEstimate.add(70);
  EXPECT_EQ(p.summaryJson(3).serialize(),
            R"({"Id":42,"QualityStats":[1,2,3,4,5,6],"VideoQualityStats":[0,0,0,9],"QualityLast":[4,3,2],)"
            R"("Audio":{"RxPktStats":[0.1,0,0.05],"BufFlushes":2},"Video":{"RxPktStats":[0,0,0],)"
            R"("DownBitrate":[100,200,300],"VidRxTotalPkt":1000,"VidDecodedPkt":990,"VidDecodedKeyFrame":7,)"
            R"("RenderWidth":640,"RenderHeight":360,"VidNoSignal":0.5,"VidDelay":60}})");
  // Asking for more than is stored returns what there is, without padding.
  EXPECT_EQ(p.recentQualities(10), (std::vector<int>{4, 3, 2, 1}));
  // Adds more than the limit to show that the history stays capped however many are asked for.
  for (int i = 0; i < PartnerStats::kRecentQualityLimit + 10; ++i) p.addRecentQuality(i);
  EXPECT_EQ(p.recentQualities(1000).size(), size_t(PartnerStats::kRecentQualityLimit));
}

}  // namespace
