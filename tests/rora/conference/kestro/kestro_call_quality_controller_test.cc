// The meeting quality controller with a fake clock: the bitrate-driven target under the limit,
// the partner limit, slow encoding and slow decoding.
#include "rora/conference/kestro/kestro_call_quality_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

struct Recorder : KestroCallQualityController::Callback {
  void OnRequestVideoQualitySending(QualityId q) override { sending.push_back(q); }
  void OnRequestVideoQualitySendingLimit(QualityId q, int32_t reasons) override { limits.push_back({q, reasons}); }
  void OnRequestVideoQualityReceivingLimit(uint8_t q) override { receiving.push_back(q); }
  std::vector<int> sending;
  std::vector<std::pair<int, int>> limits;
  std::vector<int> receiving;
};

KestroCallQualityController::Profiles table() {
  // ids 0, 1, 2 needing 0, 300 and 800 kbit/s
  KestroCallQualityController::Profiles t(3);
  for (int i = 0; i < 3; ++i) t[i].qualityId = static_cast<uint8_t>(i);
  t[0].bitrate = 0;
  t[1].bitrate = 300;
  t[2].bitrate = 800;
  return t;
}

class QualityControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.AdvanceTimeMillis(1000);
    q.reset(new KestroCallQualityController(&rec));
  }
  // `ms` of once-a-second partner checks with the same requests.
  void partnersFor(int ms, const std::vector<QualityId>& requests) {
    for (int t = 0; t < ms; t += 1000) {
      q->checkAll(stats, requests);
      clock.AdvanceTimeMillis(1000);
    }
  }
  rtc::ScopedFakeClock clock;
  Recorder rec;
  groupcall::PeerStats stats;
  std::unique_ptr<KestroCallQualityController> q;
};

TEST_F(QualityControllerTest, PartnerLimitStartsOffRisesAtOnceAndFallsAfterFifteenSeconds) {
  q->setupConfigs(table(), 30, 20, kNoVideoQuality);
  ASSERT_EQ(rec.limits.size(), 1u);
  EXPECT_EQ(rec.limits[0], std::make_pair(int{kNoVideoQuality}, 2));
  EXPECT_EQ(q->receiveLimit(), 3);
  q->Process();
  EXPECT_EQ(rec.limits.size(), 1u);  // unchanged: nothing reported

  q->checkAll(stats, {2, 1});  // the best request counts, at once
  EXPECT_EQ(q->partnerLimit(), 2);
  q->Process();
  ASSERT_EQ(rec.limits.size(), 2u);
  EXPECT_EQ(rec.limits[1], std::make_pair(2, 1));

  partnersFor(14000, {0});
  EXPECT_EQ(q->partnerLimit(), 2);
  partnersFor(2000, {0});
  EXPECT_EQ(q->partnerLimit(), 0);
  // No requests at all for 15 s: no video.
  partnersFor(16000, {});
  EXPECT_EQ(q->partnerLimit(), kNoVideoQuality);
  q->Process();
  EXPECT_EQ(rec.limits.back(), std::make_pair(int{kNoVideoQuality}, 2));
}

TEST_F(QualityControllerTest, TargetFollowsTheBitrateUnderTheLimit) {
  q->setupConfigs(table(), 30, 20, 2);
  struct Case {
    uint32_t bps;
    int expected;  // the entry chosen
  };
  for (const Case& k : {Case{500000, 1}, Case{250000, 0}, Case{2000000, 2}}) {
    KestroCallQualityController c(&rec);
    c.setupConfigs(table(), 30, 20, 2);
    rec.sending.clear();
    c.onBitrateChanged(k.bps);
    clock.AdvanceTimeMillis(1000);
    c.Process();
    EXPECT_EQ(c.currentTarget(), k.expected) << k.bps;
  }
  // An increase waits 1000 ms; a decrease applies at once.
  rec.sending.clear();
  q->onBitrateChanged(900000);
  clock.AdvanceTimeMillis(999);
  q->Process();
  EXPECT_EQ(q->currentTarget(), 0);
  clock.AdvanceTimeMillis(1);
  q->Process();
  EXPECT_EQ(q->currentTarget(), 2);
  q->onBitrateChanged(100000);
  EXPECT_EQ(q->currentTarget(), 0);
  EXPECT_EQ(rec.sending, (std::vector<int>{2, 0}));
  // A forced increase above the limit does nothing: the mute limit caps it, the partners' limit
  // stays.
  q->setMuteLimit(1);
  EXPECT_EQ(q->muteLimit(), 1);
  EXPECT_EQ(q->partnerLimit(), 2);
  q->Process();
  EXPECT_EQ(rec.limits.back(), std::make_pair(1, 0x20));
  q->onPartnerQualityRequest(2);
  EXPECT_EQ(q->currentTarget(), 0);
  q->onPartnerQualityRequest(1);
  EXPECT_EQ(q->currentTarget(), 1);
}

TEST_F(QualityControllerTest, SlowEncodingLowersTheLimitStableEncodingRaisesIt) {
  q->setupConfigs(table(), 30, 20, 2);
  q->onBitrateChanged(2000000);
  clock.AdvanceTimeMillis(1000);
  q->Process();
  ASSERT_EQ(q->currentTarget(), 2);
  stats.avgEncodeTimeMs.store(50);
  for (int i = 0; i < 4; ++i) {
    q->checkEncodeAndDecode(stats);
    clock.AdvanceTimeMillis(1000);
  }
  EXPECT_EQ(q->encodeLimit(), 1);
  q->Process();
  EXPECT_EQ(q->currentTarget(), 1);
  EXPECT_EQ(rec.limits.back(), std::make_pair(1, 8));
  stats.avgEncodeTimeMs.store(10);
  for (int i = 0; i <= 15; ++i) {
    q->checkEncodeAndDecode(stats);
    clock.AdvanceTimeMillis(1000);
  }
  EXPECT_EQ(q->encodeLimit(), 2);
}

TEST_F(QualityControllerTest, SlowDecodingLowersTheReceiveLimit) {
  q->setupConfigs(table(), 30, 20, 2);
  auto p = std::make_shared<groupcall::PartnerStats>(8);
  p->videoDecodeAvgTime = 45;
  // What arrives from the partner (the meeting's statistics give it as its video quality too).
  p->receiveQualityLevel.set(3);
  p->videoQuality.store(3);
  stats.addPartner(p);
  for (int i = 0; i < 4; ++i) {
    q->checkEncodeAndDecode(stats);
    clock.AdvanceTimeMillis(1000);
  }
  EXPECT_EQ(rec.receiving, (std::vector<int>{2}));
  p->videoDecodeAvgTime = 5;
  for (int i = 0; i <= 15; ++i) {
    q->checkEncodeAndDecode(stats);
    clock.AdvanceTimeMillis(1000);
  }
  EXPECT_EQ(rec.receiving, (std::vector<int>{2, 3}));
}

TEST(QualityControllerDeathTest, NullCallbackIsFatal) {
  EXPECT_DEATH(KestroCallQualityController(nullptr), "Check failed: callback_");
}

// Quality ids are signed in the log lines: no video reads -1.
TEST_F(QualityControllerTest, LogLinesShowNoVideoAsMinusOne) {
  testing_support::LogCapture log;
  q->setupConfigs(table(), 30, 20, 2);
  partnersFor(16000, {});
  q->Process();
  ASSERT_EQ(q->currentTarget(), kNoVideoQuality);
  q->checkAll(stats, {1});
  EXPECT_TRUE(log.has("Increase limit send quality id by partner request: -1 --> 1")) << log.all();
  q->Process();
  q->onPartnerQualityRequest(1);
  EXPECT_TRUE(log.has("Force increase video quality id by partner: -1 --> 1")) << log.all();
  EXPECT_EQ(q->currentTarget(), 1);
}

}  // namespace
}  // namespace rora
