/*
 * Drives RoraStatsMonitor with a fake clock and checks which observer callbacks it makes, how long
 * a condition must last first, and how the callbacks' return values steer it. The fixture holds
 * one statistics record that the tests alter between ticks, and an observer that counts calls.
 * Other tests cover the HEVC switch, which sets a process-wide flag, and the loading of the
 * monitor's limits from JSON. The static recording check needs no monitor object: it works on a
 * fake device and a flag that the caller keeps between calls.
 */
#include "rora/conference/stats_monitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/common/hevc_switch.h"

namespace {

using rora::MediaStats;
using rora::RoraStatsMonitor;

// Counts calls and answers with preset results. A 0 from onEncoderUsageHigh puts the monitor in
// its lowered state, without which no low report follows. A false from
// OnReportSendingPacketHasError means unhandled, so no quiet gap begins.
struct Observer : RoraStatsMonitor::RoraStatsObserver {
  int onEncoderUsageHigh() override {
    ++encoderHigh;
    return encoderHighResult;
  }
  int onEncoderUsageLow() override {
    ++encoderLow;
    return encoderLowResult;
  }
  int onPartnerDecoderUsageHigh() override {
    ++partnerHigh;
    return 0;
  }
  int onPartnerDecoderUsageLow() override {
    ++partnerLow;
    return 0;
  }
  void OnReportPartnerAudioFrameSizeChanged(int ms) override { frameTimes.push_back(ms); }
  bool OnReportSendingPacketHasError() override {
    ++sendingErrors;
    return sendingResult;
  }
  int encoderHigh = 0, encoderLow = 0, partnerHigh = 0, partnerLow = 0, sendingErrors = 0;
  int encoderHighResult = 0, encoderLowResult = 0;
  bool sendingResult = true;
  std::vector<int> frameTimes;
};

class StatsMonitorTest : public ::testing::Test {
 protected:
  StatsMonitorTest() {
    // These values pass the gates of the usage checks: a call time above 5 and codec id 4. The
    // decode time of 10 is below the partner limit, which keeps that side silent in the encoder
    // tests.
    stats.callTimeSec = 10;
    stats.vidEncCodecId = 4;
    stats.partnerVideoDecodeTime = 10;
  }
  // One statistics tick per second.
  void ticks(RoraStatsMonitor& m, int n) {
    for (int i = 0; i < n; ++i) {
      // The sample comes before the clock moves, so n ticks span n - 1 seconds from first sample
      // to last. A 3 s limit therefore needs 4 ticks.
      m.onStats(&stats);
      clock.AdvanceTimeMillis(1000);
    }
  }
  rtc::ScopedFakeClock clock;
  MediaStats stats;
  Observer observer;
};

TEST_F(StatsMonitorTest, EncoderHighThenLowAtMostFiveTimes) {
  RoraStatsMonitor m{RoraStatsMonitor::Config()};
  m.setObserver(&observer);
  stats.videoEncodeTime = 50;
  ticks(m, 3);
  EXPECT_EQ(observer.encoderHigh, 0);
  ticks(m, 1);  // 3 s above 40 ms
  // Reporting at 3 s drops the start time and the high sample at 4 s sets a new one, so the second
  // report comes at 7 s, not at 6 s.
  EXPECT_EQ(observer.encoderHigh, 1);
  ticks(m, 3);  // timers restarted: the next report needs another 3 s
  EXPECT_EQ(observer.encoderHigh, 1);
  ticks(m, 1);
  EXPECT_EQ(observer.encoderHigh, 2);

  stats.videoEncodeTime = 40;  // not above
  // Low samples start at 8 s, so 15 s are reached at 23 s, on the 16th tick.
  ticks(m, 15);
  EXPECT_EQ(observer.encoderLow, 0);
  ticks(m, 1);  // 15 s at or below the threshold
  EXPECT_EQ(observer.encoderLow, 1);
  // The low report (0) cleared the lowered state: a high report is needed again each time.
  for (int round = 0; round < 8; ++round) {
    // A round holds enough ticks for one high and one low report. Rounds 1 to 4 bring the low
    // count from 1 to its allowance of 5; later rounds add only high reports, which gives 2 + 8 =
    // 10.
    stats.videoEncodeTime = 60;
    ticks(m, 4);
    stats.videoEncodeTime = 10;
    ticks(m, 17);
  }
  EXPECT_EQ(observer.encoderLow, 5);
  EXPECT_EQ(observer.encoderHigh, 10);
  EXPECT_EQ(observer.partnerHigh, 0);
}

TEST_F(StatsMonitorTest, EncoderHighNotLoweredNeverReportsLow) {
  observer.encoderHighResult = 1;
  RoraStatsMonitor m{RoraStatsMonitor::Config()};
  m.setObserver(&observer);
  stats.videoEncodeTime = 50;
  ticks(m, 4);
  EXPECT_EQ(observer.encoderHigh, 1);
  stats.videoEncodeTime = 5;
  // 40 ticks cover the 15 s low limit more than twice, so only the unlowered state can hold the
  // report back.
  ticks(m, 40);
  EXPECT_EQ(observer.encoderLow, 0);
}

// A high-usage limit of 0 or less (from the configuration text) is reached at once, but only while
// the times are above the threshold: a fast encoder or decoder is never reported.
TEST_F(StatsMonitorTest, ALimitOfZeroOrLessReportsOnlyWhileAboveTheThreshold) {
  for (int limit : {0, -5}) {
    SCOPED_TRACE(limit);
    RoraStatsMonitor::Config config;
    config.encoderObserverTimeHighUsage = limit;
    config.partnerDecoderObserverTimeHighUsage = limit;
    Observer o;
    o.encoderHighResult = 1;  // not lowered: no low reports in between
    RoraStatsMonitor m{config};
    m.setObserver(&o);
    stats.videoEncodeTime = 10;
    stats.partnerVideoDecodeTime = 10;
    ticks(m, 10);
    EXPECT_EQ(o.encoderHigh, 0);
    EXPECT_EQ(o.partnerHigh, 0);
    // 41 is just above the default threshold of 40. With no time to wait, each of the three ticks
    // reports.
    stats.videoEncodeTime = 41;
    stats.partnerVideoDecodeTime = 41;
    ticks(m, 3);
    EXPECT_EQ(o.encoderHigh, 3);
    EXPECT_EQ(o.partnerHigh, 3);
  }
}

TEST_F(StatsMonitorTest, UsageChecksNeedX264AndFiveSeconds) {
  struct Case {
    int codec;
    int callTime;
  } cases[] = {{5, 10}, {1, 10}, {4, 5}};
  // Codec ids 5 and 1 fail the codec gate, and a call time of exactly 5 is still too early. The
  // ticks leave callTimeSec alone, so 30 of them outlast the 3 s and 5 s limits without opening
  // the gate.
  for (const auto& c : cases) {
    Observer o;
    RoraStatsMonitor m{RoraStatsMonitor::Config()};
    m.setObserver(&o);
    stats.vidEncCodecId = c.codec;
    stats.callTimeSec = c.callTime;
    stats.videoEncodeTime = 100;
    stats.partnerVideoDecodeTime = 100;
    ticks(m, 30);
    EXPECT_EQ(o.encoderHigh + o.encoderLow + o.partnerHigh + o.partnerLow, 0) << c.codec << " " << c.callTime;
  }
}

TEST_F(StatsMonitorTest, PartnerDecoderUsesItsOwnLimits) {
  RoraStatsMonitor m{RoraStatsMonitor::Config()};
  m.setObserver(&observer);
  stats.partnerVideoDecodeTime = 45;
  ticks(m, 5);
  EXPECT_EQ(observer.partnerHigh, 0);
  ticks(m, 1);  // 5 s
  EXPECT_EQ(observer.partnerHigh, 1);
  stats.partnerVideoDecodeTime = 0;
  // Low samples run from 6 s, so the 20 s limit is met at 26 s, on the 21st tick. A decode time of
  // 0 counts as low.
  ticks(m, 21);
  EXPECT_EQ(observer.partnerLow, 1);
  EXPECT_EQ(observer.encoderHigh, 0);
}

TEST_F(StatsMonitorTest, PartnerFrameTime) {
  RoraStatsMonitor m{RoraStatsMonitor::Config()};
  m.setObserver(&observer);
  // A value is reported when it differs from the last accepted one. 50 and 0 are not accepted and
  // do not replace the remembered 60, so the 60 after 50 is no change.
  for (int ft : {20, 20, 60, 50, 60, 0, 120, 20}) {
    stats.partnerFTime = ft;
    m.onStats(&stats);
  }
  EXPECT_EQ(observer.frameTimes, (std::vector<int>{20, 60, 120, 20}));
}

TEST_F(StatsMonitorTest, SendingErrorsThenQuietGap) {
  RoraStatsMonitor m{RoraStatsMonitor::Config()};
  m.setObserver(&observer);
  // Adds to running totals because the monitor judges the growth between samples: 30 failed
  // against 100 sent is 0.3, above the limit of 0.25.
  auto tickWith = [&](int sent, int failed) {
    stats.totalSentPackets += sent;
    stats.totalSendFailedPackets += failed;
    m.onStats(&stats);
    clock.AdvanceTimeMillis(1000);
  };
  tickWith(0, 0);  // first sample
  for (int i = 0; i < 3; ++i) tickWith(100, 30);
  EXPECT_EQ(observer.sendingErrors, 0);
  tickWith(100, 30);  // bad for 3 s
  EXPECT_EQ(observer.sendingErrors, 1);
  // The report came at 4 s, so the gap runs to 19 s and the ticks at 5 to 18 s stay silent despite
  // a ratio of 0.9. The six ticks after them, 19 to 24 s, leave room for just one more report.
  for (int i = 0; i < 14; ++i) tickWith(100, 90);  // quiet for 15 s
  EXPECT_EQ(observer.sendingErrors, 1);
  for (int i = 0; i < 6; ++i) tickWith(100, 90);
  EXPECT_EQ(observer.sendingErrors, 2);
  // A ratio at the threshold is not bad.
  Observer o2;
  // The totals carried over contain a much higher share of failures, but a new monitor uses its
  // first sample as the baseline and then sees 25 / 100 = 0.25 per tick.
  RoraStatsMonitor m2{RoraStatsMonitor::Config()};
  m2.setObserver(&o2);
  for (int i = 0; i < 10; ++i) {
    stats.totalSentPackets += 100;
    stats.totalSendFailedPackets += 25;
    m2.onStats(&stats);
    clock.AdvanceTimeMillis(1000);
  }
  EXPECT_EQ(o2.sendingErrors, 0);
}

TEST_F(StatsMonitorTest, UnhandledSendingErrorIsReportedAgain) {
  observer.sendingResult = false;
  RoraStatsMonitor m{RoraStatsMonitor::Config()};
  m.setObserver(&observer);
  for (int i = 0; i < 12; ++i) {
    stats.totalSentPackets += 100;
    stats.totalSendFailedPackets += 50;
    m.onStats(&stats);
    clock.AdvanceTimeMillis(1000);
  }
  // 12 ticks span 11 s, less than the 15 s gap, so a second report shows that no gap was started.
  EXPECT_GE(observer.sendingErrors, 2);
}

TEST_F(StatsMonitorTest, NoObserverNoCallsAndNullStats) {
  RoraStatsMonitor m{RoraStatsMonitor::Config()};
  m.onStats(nullptr);
  stats.videoEncodeTime = 90;
  ticks(m, 10);
  m.setObserver(&observer);
  m.clearObserver();
  ticks(m, 10);
  EXPECT_EQ(observer.encoderHigh, 0);
}

TEST_F(StatsMonitorTest, HevcSwitchAfterKeyFrameFailures) {
  // The flag is global, so it is cleared here against values left by other tests and again at the
  // end for those that follow.
  rora::hevcDisabled.store(0);
  RoraStatsMonitor m{RoraStatsMonitor::Config()};
  stats.vidDecCodecId = 5;
  stats.hevcKeyFrameDecodeFail1 = 0;
  stats.hevcKeyFrameDecodeFail2 = 0;
  m.onStats(&stats);
  EXPECT_EQ(rora::hevcDisabled.load(), 0);
  stats.vidDecCodecId = 4;
  stats.hevcKeyFrameDecodeFail1 = 1;
  m.onStats(&stats);
  EXPECT_EQ(rora::hevcDisabled.load(), 0);
  // Both conditions now hold: decoder codec id 5 and a failure count above the default limit of 0.
  // No observer is set, so the switch does not depend on one.
  stats.vidDecCodecId = 5;
  m.onStats(&stats);
  EXPECT_EQ(rora::hevcDisabled.load(), 1);
  rora::hevcDisabled.store(0);
}

TEST(StatsMonitorConfigTest, LoadConfig) {
  RoraStatsMonitor::Config c;
  RoraStatsMonitor::loadConfig(c, R"({"CheckSendingStatus":{"DropRatioThreshold":0.5}})");
  RoraStatsMonitor::Config d;
  EXPECT_FLOAT_EQ(c.checkSendingStatusDropRatioThreshold, 0.5f);
  EXPECT_EQ(c.checkSendingStatusGapTimeMs, d.checkSendingStatusGapTimeMs);
  EXPECT_EQ(c.encoderObserverTimeHighUsage, 3000);

  // Loading changes c in place, so what this text does not validly set survives: the ratio stays
  // 0.5 because its section is an array, and the quoted 60 leaves the threshold at 40. Enable
  // takes false as well as 1.
  RoraStatsMonitor::loadConfig(c, R"({"Encoder":{"Enable":false,"AvgDelayThresholdMs":"60","ObserverTimeLowUsage":9000},)"
                                  R"("PartnerDecoder":{"CallbackLowUsageCounterAllow":2},"Decoder":{"MaxDecKeyFail":3,"Enable":1},)"
                                  R"("CheckSendingStatus":[1]})");
  EXPECT_EQ(c.encoderEnable, 0);
  EXPECT_EQ(c.encoderAvgDelayThresholdMs, 40);
  EXPECT_EQ(c.encoderObserverTimeLowUsage, 9000);
  EXPECT_EQ(c.partnerDecoderCallbackLowUsageCounterAllow, 2);
  EXPECT_EQ(c.decoderMaxDecKeyFail, 3);
  EXPECT_EQ(c.decoderEnable, 1);
  EXPECT_FLOAT_EQ(c.checkSendingStatusDropRatioThreshold, 0.5f);
  for (const char* text : {"", "not json", "[1]"}) {
    RoraStatsMonitor::Config e;
    RoraStatsMonitor::loadConfig(e, text);
    EXPECT_EQ(e.encoderAvgDelayThresholdMs, 40);
  }
  // Defaults in record order.
  EXPECT_EQ(d.encoderEnable, 1);
  EXPECT_EQ(d.encoderObserverTimeLowUsage, 15000);
  EXPECT_EQ(d.encoderCallbackLowUsageCounterAllow, 5);
  EXPECT_EQ(d.partnerDecoderObserverTimeHighUsage, 5000);
  EXPECT_EQ(d.partnerDecoderObserverTimeLowUsage, 20000);
  EXPECT_EQ(d.decoderMaxDecKeyFail, 0);
  EXPECT_EQ(d.checkSendingStatusObserverTimeMs, 3000);
  EXPECT_EQ(d.checkSendingStatusGapTimeMs, 15000);
  EXPECT_FLOAT_EQ(d.checkSendingStatusDropRatioThreshold, 0.25f);
}

// checkRecordActive uses the device through its method names alone, so no common base class is
// needed. The last durations asked for are kept to show which limits were passed.
struct FakeDevice {
  bool stalled = false, playoutInactive = false, silent = false;
  int error = 0;
  int lastStalledMs = 0, lastSilentMs = 0;
  bool isRecordStalled(int ms) {
    lastStalledMs = ms;
    return stalled;
  }
  bool checkPlayoutNotActive(int) { return playoutInactive; }
  bool isRecordSilentFor(int ms) {
    lastSilentMs = ms;
    return silent;
  }
  int getLastDeviceError() { return error; }
};

TEST(CheckRecordActiveTest, LastingFaultReportedEverySecondTick) {
  rora::RoraConfig config;
  FakeDevice device;
  bool reported = false;
  device.silent = true;
  std::vector<int> codes;
  // The flag travels between calls: a fault seen while it is false gives the code and sets it, and
  // the next call gives 0 and clears it.
  for (int i = 0; i < 3; ++i) codes.push_back(RoraStatsMonitor::checkRecordActive(&device, config, reported));
  EXPECT_EQ(codes, (std::vector<int>{-24, 0, -24}));
  EXPECT_EQ(device.lastStalledMs, 2000);
  EXPECT_EQ(device.lastSilentMs, 7000);
  device.silent = false;
  EXPECT_EQ(RoraStatsMonitor::checkRecordActive(&device, config, reported), 0);
  EXPECT_FALSE(reported);

  struct Case {
    int error;
    int offSwitch;
    int code;
  } cases[] = {{5, 0, -25}, {6, 0, -26}, {7, 0, -24}, {-1, 0, -24}, {5, 1, -24}};
  // Errors 5 and 6 have codes of their own and others give -24, as does 5 once
  // offSwitchAudioDevice is 1. A new flag makes each case a first sighting.
  for (const auto& c : cases) {
    FakeDevice d;
    d.playoutInactive = true;
    d.error = c.error;
    config.offSwitchAudioDevice = c.offSwitch;
    bool r = false;
    EXPECT_EQ(RoraStatsMonitor::checkRecordActive(&d, config, r), c.code) << c.error;
    EXPECT_TRUE(r);
  }
}

}  // namespace
