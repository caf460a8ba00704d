// The group call quality controller on a fake clock: the share-screen tables and their bitrate
// range, the bitrate hysteresis (raise after 3000 ms, drop after 500 ms), the limits with their
// reason bits, stable and slow encoding and decoding.
#include "rora/conference/groupcall/group_call_quality_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

struct Recorder : GroupCallQualityController::Callback {
  void OnRequestVideoQualitySending(QualityId q) override { sending.push_back(q); }
  void OnRequestVideoQualitySendingLimit(QualityId q, int32_t reasons) override { limits.push_back({q, reasons}); }
  void OnRequestVideoQualityReceivingLimit(uint8_t level) override { receiving.push_back(level); }
  std::vector<int> sending;
  std::vector<std::pair<int, int>> limits;
  std::vector<int> receiving;
};

GroupVideoProfile defaultScreenSection() { return GroupRoraConfig().gcShrScreen; }

// `count` rows, ids 0..count-1, each needing 100 kbit/s more than the one before.
QualityTable ladder(int count) {
  QualityTable t;
  for (int i = 0; i < count; ++i) {
    QualityRow r;
    r.qualityId = static_cast<QualityId>(i);
    r.bitrate = 100 * i;
    r.bitrateKbps = 100 * i + 50;
    t.push_back(r);
  }
  return t;
}

TEST(ShareScreenQualityTableTest, DefaultSectionGivesTheControllerAndServerRows) {
  const GroupVideoProfile section = defaultScreenSection();
  ASSERT_EQ(section.kind, 2);
  ASSERT_EQ(section.temporalNum, 1);
  ASSERT_EQ(section.layers.size(), 2u);
  struct Row {
    int id, min, required, width, height;
  };
  struct Case {
    bool accumulate;
    std::vector<Row> rows;
  };
  for (const Case& c : {Case{true, {{0, 100, 500, 0, 864}, {3, 1000, 2000, 0, 1080}}},
                        Case{false, {{0, 500, 500, 0, 864}, {3, 1500, 1500, 0, 1080}}}}) {
    const QualityTable t = buildShareScreenQualityTable(section, c.accumulate, 0, 1080);
    ASSERT_EQ(t.size(), c.rows.size()) << c.accumulate;
    for (size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(t[i].qualityId, c.rows[i].id);
      EXPECT_EQ(t[i].bitrate, c.rows[i].min);
      EXPECT_EQ(t[i].bitrateKbps, c.rows[i].required);
      EXPECT_EQ(t[i].width, c.rows[i].width);
      EXPECT_EQ(t[i].height, c.rows[i].height);
    }
  }
  const QualityTable controller = buildShareScreenQualityTable(section, true, 0, 1080);
  const QualityBitrateRange all = qualityTableRange(controller, 0.0f);
  EXPECT_EQ(all.minKbps, 100);
  EXPECT_EQ(all.maxKbps, 2000);
  // One quality's range: its own row, and the first row for an id the table does not hold.
  EXPECT_EQ(qualityTableRange(controller, 0.5f, 3).maxKbps, 3000);
  EXPECT_EQ(qualityTableRange(controller, 0.0f, 0).maxKbps, 500);
  EXPECT_EQ(qualityTableRange(controller, 0.0f, 7).maxKbps, 500);
  EXPECT_EQ(qualityTableRange(QualityTable(), 0.0f).maxKbps, 0);
}

TEST(ShareScreenQualityTableTest, TemporalRowsAddUpAndOtherCallTypes) {
  GroupVideoProfile s = defaultScreenSection();
  s.temporalNum = 2;
  // Two temporal rows per layer: w = 500/2, 500, 1500/2, 1500.
  const QualityTable t = buildShareScreenQualityTable(s, true, 1000, 1000);
  ASSERT_EQ(t.size(), 4u);
  const int ids[] = {0, 1, 3, 4};
  const int required[] = {250, 750, 1500, 3000};
  const int minimum[] = {100, 350, 1250, 2000};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].qualityId, ids[i]);
    EXPECT_EQ(t[i].bitrateKbps, required[i]);
    EXPECT_EQ(t[i].bitrate, minimum[i]);
  }
  EXPECT_EQ(t[0].width, 800);
  s.temporalNum = 1;
  s.kind = 1;  // the previous layer's bitrate on top, sizes 0
  const QualityTable one = buildShareScreenQualityTable(s, true, 0, 1080);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1].bitrateKbps, 2000);
  EXPECT_EQ(one[1].height, 0);
  s.temporalNum = 0;
  EXPECT_TRUE(buildShareScreenQualityTable(s, true, 0, 1080).empty());
}

class GroupQualityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.AdvanceTimeMillis(1000);
    q = std::make_unique<GroupCallQualityController>(&rec);
  }
  void advance(int ms) { clock.AdvanceTimeMillis(ms); }
  // Once-a-second checks for `ms`.
  void checksFor(int ms, const std::vector<QualityId>* requests = nullptr) {
    for (int t = 0; t < ms; t += 1000) {
      if (requests) q->checkQuality(stats, *requests);
      else q->checkQuality(stats);
      advance(1000);
    }
  }
  void setupScreenTable() {
    q->setupConfigs(buildShareScreenQualityTable(defaultScreenSection(), true, 0, 1080), 60, 60);
  }
  // Sends quality 3 of the default screen table.
  void raiseToThree() {
    q->onBitrateChanged(2000000);
    advance(3000);
    q->Process();
    ASSERT_EQ(q->currentQuality(), 3);
    rec.sending.clear();
    rec.limits.clear();
  }
  rtc::ScopedFakeClock clock;
  Recorder rec;
  groupcall::PeerStats stats;
  std::unique_ptr<GroupCallQualityController> q;
};

TEST_F(GroupQualityTest, NothingHappensBeforeTheTable) {
  q->onBitrateChanged(5000000);
  advance(5000);
  q->Process();
  stats.avgEncodeTimeMs.store(500);
  checksFor(5000);
  EXPECT_TRUE(rec.sending.empty());
  EXPECT_TRUE(rec.limits.empty());
  EXPECT_EQ(q->currentQuality(), 0);
}

TEST_F(GroupQualityTest, RaiseWaitsThreeSecondsOfProcessing) {
  setupScreenTable();
  EXPECT_EQ(q->currentQuality(), 0);
  EXPECT_EQ(q->currentLimit(), 3);
  EXPECT_EQ(q->receiveLimit(), 3);
  q->Process();
  EXPECT_TRUE(rec.limits.empty());  // the group form reports nothing at set-up
  q->onBitrateChanged(1000000);     // exactly the row's minimum reaches it
  EXPECT_EQ(q->bitrateKbps(), 1000u);
  advance(2999);
  q->Process();
  EXPECT_EQ(q->currentQuality(), 0);
  // Reports at the current quality do not stop the waiting raise.
  q->onBitrateChanged(100000);
  advance(1);
  q->Process();
  EXPECT_EQ(q->currentQuality(), 3);
  EXPECT_EQ(rec.sending, (std::vector<int>{3}));
}

TEST_F(GroupQualityTest, DropWaitsHalfASecondOfReportsBelow) {
  setupScreenTable();
  raiseToThree();
  q->onBitrateChanged(999000);
  advance(499);
  q->onBitrateChanged(999000);
  EXPECT_EQ(q->currentQuality(), 3);
  advance(1);
  q->onBitrateChanged(999000);  // at once, without Process
  EXPECT_EQ(q->currentQuality(), 0);
  EXPECT_EQ(rec.sending, (std::vector<int>{0}));
  // A report back at the current quality in between does not restart the hold.
  raiseToThree();
  q->onBitrateChanged(500000);
  advance(300);
  q->onBitrateChanged(1500000);
  advance(300);
  q->onBitrateChanged(500000);
  EXPECT_EQ(q->currentQuality(), 0);
}

TEST_F(GroupQualityTest, OwnerLimitAppliesAtTheNextProcessWithItsReason) {
  setupScreenTable();
  raiseToThree();
  q->setPartnerLimit(0);
  EXPECT_EQ(q->currentQuality(), 3);
  q->Process();
  EXPECT_EQ(rec.limits, (std::vector<std::pair<int, int>>{{0, GroupCallQualityController::kOwnerDown}}));
  EXPECT_EQ(rec.sending, (std::vector<int>{0}));
  q->setPartnerLimit(3);
  q->Process();
  EXPECT_EQ(rec.limits.back(), std::make_pair(3, int{GroupCallQualityController::kOwnerUp}));
  // Level 0 (no video) ranks below every id: the group sends its lowest quality.
  q->setPartnerLimit(kNoVideoQuality);
  EXPECT_EQ(q->ownerLimit(), kNoVideoQuality);
  q->Process();
  EXPECT_EQ(q->currentLimit(), 0);
  EXPECT_EQ(rec.limits.back(), std::make_pair(0, int{GroupCallQualityController::kOwnerDown}));
  // A raise above the limit waits for the limit.
  q->onBitrateChanged(2000000);
  advance(3000);
  q->Process();
  EXPECT_EQ(q->currentQuality(), 0);
}

TEST_F(GroupQualityTest, PartnersRaiseAtOnceAndLowerAfterFiveSeconds) {
  q->setupConfigs(ladder(3), 60, 60);
  const std::vector<QualityId> low{1, 0, 1};
  const std::vector<QualityId> high{2};
  const std::vector<QualityId> none;
  checksFor(4000, &low);
  q->checkQuality(stats, low);  // 4 s of asking for less
  EXPECT_EQ(q->partnersLimit(), 2);
  advance(900);
  q->checkQuality(stats, low);
  EXPECT_EQ(q->partnersLimit(), 2);  // 4.9 s
  advance(100);
  q->checkQuality(stats, low);
  EXPECT_EQ(q->partnersLimit(), 1);
  q->Process();
  EXPECT_EQ(rec.limits.back(), std::make_pair(1, int{GroupCallQualityController::kPartnerDown}));
  q->checkQuality(stats, high);
  EXPECT_EQ(q->partnersLimit(), 2);
  q->Process();
  EXPECT_EQ(rec.limits.back(), std::make_pair(2, int{GroupCallQualityController::kPartnerUp}));
  // No requests change nothing in the group form.
  checksFor(20000, &none);
  EXPECT_EQ(q->partnersLimit(), 2);
}

TEST_F(GroupQualityTest, SlowEncodingLowersTheLimitBelowTheSentQuality) {
  setupScreenTable();
  raiseToThree();
  stats.avgEncodeTimeMs.store(61);
  checksFor(3000);
  EXPECT_EQ(q->encodeLimit(), 3);
  q->checkQuality(stats);  // 3 s
  EXPECT_EQ(q->encodeLimit(), 0);
  q->Process();
  EXPECT_EQ(rec.limits, (std::vector<std::pair<int, int>>{{0, GroupCallQualityController::kEncodeDown}}));
  EXPECT_EQ(rec.sending, (std::vector<int>{0}));
  // Sending row 0 with the limit at row 0: nothing more.
  checksFor(10000);
  EXPECT_EQ(q->encodeLimit(), 0);
  q->Process();
  EXPECT_EQ(rec.limits.size(), 1u);
}

TEST_F(GroupQualityTest, StableEncodingRaisesAfter15_30_45And60SecondsAtMostFourTimes) {
  q->setupConfigs(ladder(6), 60, 60);
  stats.avgEncodeTimeMs.store(100);
  checksFor(4000);  // slow for 3 s: row 0 (the sent quality is row 0)
  ASSERT_EQ(q->encodeLimit(), 0);
  stats.avgEncodeTimeMs.store(10);
  std::vector<int> raisedAt;
  int elapsed = 0;
  QualityId last = q->encodeLimit();
  for (; elapsed <= 300000; elapsed += 1000) {
    q->checkQuality(stats);
    if (q->encodeLimit() != last) {
      raisedAt.push_back(elapsed);
      last = q->encodeLimit();
    }
    advance(1000);
  }
  // Each wait starts at the check after the previous raise.
  EXPECT_EQ(raisedAt, (std::vector<int>{15000, 46000, 92000, 153000}));
  EXPECT_EQ(q->encodeLimit(), 4);  // never the fifth raise to 5
  q->Process();
  EXPECT_EQ(rec.limits.back().second & GroupCallQualityController::kEncodeUp, GroupCallQualityController::kEncodeUp);
}

// The check lowers the level of what arrives from the partners, whatever was asked of them.
TEST_F(GroupQualityTest, SlowDecodingLowersTheReceiveLevel) {
  setupScreenTable();
  auto partner = std::make_shared<groupcall::PartnerStats>(8);
  partner->videoQuality.store(3);  // asked for
  partner->receiveQualityLevel.set(1);
  partner->videoDecodeAvgTime = 70;
  stats.addPartner(partner);
  checksFor(10000);
  EXPECT_TRUE(rec.receiving.empty());  // top level received 1: nothing to lower
  partner->receiveQualityLevel.set(3);
  q->checkQuality(stats);
  EXPECT_EQ(rec.receiving, (std::vector<int>{2}));
  EXPECT_EQ(q->receiveLimit(), 2);
  partner->videoDecodeAvgTime = 10;
  checksFor(15000);
  q->checkQuality(stats);
  EXPECT_EQ(rec.receiving, (std::vector<int>{2, 3}));
}

// A partner's key-frame requests or heavy streams can keep the times high for as long as it likes:
// checks closer together than a second give a line a second each, with the count held back.
TEST_F(GroupQualityTest, HighEncodeAndDecodeTimesAreLoggedAtMostOnceASecond) {
  setupScreenTable();
  auto partner = std::make_shared<groupcall::PartnerStats>(8);
  partner->videoDecodeAvgTime = 70;
  stats.addPartner(partner);
  stats.avgEncodeTimeMs.store(100);
  testing_support::LogCapture log(rtc::LS_WARNING);
  for (int t = 0; t < 3000; t += 300) {  // ten checks, 0 to 2700 ms
    q->checkQuality(stats);
    advance(300);
  }
  for (const std::string kind : {"High encode time detected: ", "High decode time detected: "}) {
    std::vector<std::string> lines;
    for (const std::string& m : log.messages())
      if (m.rfind(kind, 0) == 0) lines.push_back(m);
    ASSERT_EQ(lines.size(), 3u) << log.all();  // at 0, 1200 and 2400 ms
    EXPECT_EQ(lines[0].find("more since the last line"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" (3 more since the last line)"), std::string::npos) << lines[1];
  }
}

TEST(GroupQualityDeathTest, NullCallbackIsFatal) {
  EXPECT_DEATH(GroupCallQualityController(nullptr), "Check failed: callback_");
}

}  // namespace
}  // namespace rora
