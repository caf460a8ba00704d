/*
 * Drives VideoRtpRtcp through fakes of its two interfaces and checks how bandwidth estimates
 * become a send target and how low targets or missing RTCP suspend video. A test feeds in an
 * estimate or runs one of the periodic checks; the results land as plain fields in the fakes or
 * are read from the session. Time moves through advance(), so timers are stepped to the
 * millisecond. Order matters: limits and parameters go in before the estimate they should act on,
 * and the first timeout check only sets the starting point.
 */
#include "rora/media_session/video_rtp_rtcp.h"

#include <gtest/gtest.h>

#include "tests/rora/ycommon/clock_fixture.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

// Setters keep the last value and getters hand back what the test stored, so sendSideBps still 0
// means no send-side estimate was set.
class FakeLinks : public VideoRtpRtcp::Links {
 public:
  void setEncoderTarget(uint32_t bps, uint8_t, int64_t) override { encoderBps = bps; }
  void setPacingRates(int kbps, int maxKbps, int) override {
    pacingKbps = kbps;
    pacingMaxKbps = maxKbps;
  }
  uint32_t nackBitrateBps() override { return nackBps; }
  uint32_t availableBandwidthBps() override { return availableBps; }
  void setSendSideEstimate(uint32_t bps) override { sendSideBps = bps; }
  void setPayloadTypeOverride(int pt) override { payloadOverride = pt; }
  float congestionWindowFillRatio() override { return fillRatio; }
  float fillRatio = 0.0f;
  uint32_t encoderBps = 0, nackBps = 0, availableBps = 300000, sendSideBps = 0;
  int pacingKbps = 0, pacingMaxKbps = 0, payloadOverride = 0;
};

class FakeCallback : public VideoRtpRtcp::Callback {
 public:
  void onSendVideoRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override {}
  void onSendVideoRtcp(const uint8_t*, size_t) override {}
  void onKeyFrameRequest(uint32_t) override {}
  void onVideoRtt(int64_t) override {}
  void onVideoNetworkChanged(uint32_t, uint8_t, int64_t, float) override {}
  // Hands back the target it replaces; the first call gives 0.
  uint32_t onVideoTargetBitrate(uint32_t bps) override {
    const uint32_t previous = targetBps;
    targetBps = bps;
    return previous;
  }
  void onBandwidthProfile(const BandwidthProfilePtr& p) override { profileId = p->id; }
  void onVideoSuspended(bool s, int) override {
    suspended = s;
    ++suspendCalls;
  }
  uint32_t targetBps = 0;
  int profileId = 0, suspendCalls = 0;
  bool suspended = false;
};

class VideoTargetBitrateTest : public FakeEngineClockTest {
 protected:
  VideoTargetBitrateTest() {
    VideoRtpRtcp::BweParams p;
    p.subtractNackOverhead = false;
    p.holdThresholdKbps = 0;
    session_.setBweParams(p);
    session_.setBitrateLimit(200, 300, 1500);
  }
  void freshRtcp() { session_.setLastRtcpTimeMs(currentTimeMs()); }
  FakeLinks links_;
  FakeCallback cb_;
  // Declared after links_ and cb_ because it takes their addresses: it is built last and destroyed
  // first.
  VideoRtpRtcp session_{&links_, &cb_};
};

TEST_F(VideoTargetBitrateTest, ClampOverrideAndFixed) {
  // The estimate is clamped to 200..1500 kbit/s: 50000 rises to 200, 3000000 falls to 1500, or to
  // an override of 800. With the estimate off the fixed 200 holds whatever comes in.
  struct Case {
    bool bwe;
    int overrideKbps;
    uint32_t estimateBps;
    int targetKbps;
  } cases[] = {
      {true, 0, 50000, 200},   {true, 800, 3000000, 800}, {true, 0, 3000000, 1500},
      {true, 0, 700000, 700},  {false, 0, 3000000, 200},  {false, 0, 10000, 200},
  };
  for (const Case& c : cases) {
    session_.enableBwEstimate(c.bwe, 200);
    session_.setMaxBitrateOverride(c.overrideKbps);
    freshRtcp();
    session_.onNetworkChanged(c.estimateBps, 0, 50);
    EXPECT_EQ(session_.currentTargetKbps(), c.targetKbps) << c.estimateBps;
    EXPECT_EQ(links_.encoderBps, c.targetKbps * 1000u);
    EXPECT_EQ(cb_.targetBps, c.targetKbps * 1000u);
  }
}

TEST_F(VideoTargetBitrateTest, NackOverheadAndPacing) {
  VideoRtpRtcp::BweParams p;
  p.holdThresholdKbps = 0;
  session_.setBweParams(p);
  // Retransmissions come off the estimate before the clamp: 500000 - 60000 gives 440, 220000 -
  // 60000 gives 160 and rises to 200. An estimate below the overhead must also end at the minimum,
  // not wrap as an unsigned difference.
  links_.nackBps = 60000;
  struct Case {
    uint32_t estimateBps;
    int targetKbps;
  } cases[] = {{220000, 200}, {500000, 440}, {40000, 200}};
  for (const Case& c : cases) {
    session_.onNetworkChanged(c.estimateBps, 0, 50);
    EXPECT_EQ(session_.currentTargetKbps(), c.targetKbps);
  }
  links_.nackBps = 0;
  session_.onNetworkChanged(301000, 0, 50);
  EXPECT_EQ(links_.pacingKbps, 301);
  // Two and a half times the estimate, cut to whole kbit/s: 752.5 becomes 752.
  EXPECT_EQ(links_.pacingMaxKbps, 752);
}

TEST_F(VideoTargetBitrateTest, HoldAtThresholdAfterStablePeriod) {
  VideoRtpRtcp::BweParams p;
  p.subtractNackOverhead = false;
  session_.setBweParams(p);
  session_.setBitrateLimit(30, 300, 1500);
  freshRtcp();
  session_.onNetworkChanged(300000, 0, 10);
  advance(10000);
  freshRtcp();
  session_.onNetworkChanged(100000, 0, 10);
  EXPECT_EQ(session_.currentTargetKbps(), 150);
  // The hold is still on 2000 ms after the drop and gone at 3001 ms.
  advance(2000);
  freshRtcp();
  session_.onNetworkChanged(100000, 0, 10);
  EXPECT_EQ(session_.currentTargetKbps(), 150);
  advance(1001);
  freshRtcp();
  session_.onNetworkChanged(100000, 0, 10);
  EXPECT_EQ(session_.currentTargetKbps(), 100);
}

// A cleared session forgets the stable period behind the hold: a low estimate goes through.
TEST_F(VideoTargetBitrateTest, ClearForgetsTheStablePeriodBehindTheHold) {
  VideoRtpRtcp::BweParams p;
  p.subtractNackOverhead = false;
  session_.setBweParams(p);
  session_.setBitrateLimit(30, 300, 1500);
  freshRtcp();
  session_.onNetworkChanged(300000, 0, 10);
  advance(10000);
  // Same drop as in the test above; without the clear it would be held at 150.
  session_.clear();
  freshRtcp();
  session_.onNetworkChanged(100000, 0, 10);
  EXPECT_EQ(session_.currentTargetKbps(), 100);
  EXPECT_EQ(session_.lowLossPercent(), 2);
  session_.setLossThresholds(4, 30, 0, 0);
  session_.clear();
  EXPECT_EQ(session_.lowLossPercent(), 4) << "the settings stay";
  EXPECT_EQ(session_.highLossPercent(), 30);
}

TEST_F(VideoTargetBitrateTest, RtcpTimeoutHalvesEstimateDownToMinimum) {
  session_.checkRtcpTimeout();  // first call only records the time
  EXPECT_EQ(links_.sendSideBps, 0u);
  session_.onNetworkChanged(1000000, 0, 10);
  advance(3001);
  session_.checkRtcpTimeout();
  EXPECT_EQ(links_.sendSideBps, 500000u);
  session_.onNetworkChanged(300000, 0, 10);
  // No RTCP has come since, so the estimate is halved again: 150000 lies under the 200 kbit/s
  // minimum and becomes 200000.
  session_.checkRtcpTimeout();
  EXPECT_EQ(links_.sendSideBps, 200000u);
  EXPECT_FALSE(session_.isSuspended());
}

TEST_F(VideoTargetBitrateTest, RtcpTimeoutSuspendsAndResumes) {
  session_.setBitrateLimit(30, 50, 1500);
  session_.checkRtcpTimeout();
  advance(3001);
  session_.checkRtcpTimeout();  // below timer starts
  EXPECT_FALSE(session_.isSuspended());
  advance(3000);
  session_.checkRtcpTimeout();
  EXPECT_TRUE(session_.isSuspended());
  EXPECT_EQ(links_.payloadOverride, 101);
  EXPECT_TRUE(cb_.suspended);
  session_.onNetworkChanged(200000, 0, 10);
  session_.checkRtcpTimeout();  // 100 kbit/s: above timer starts
  advance(2999);
  // Each check halves the estimate while RTCP stays away, so it is set again to keep the target at
  // 100 kbit/s.
  session_.onNetworkChanged(200000, 0, 10);
  session_.checkRtcpTimeout();
  EXPECT_TRUE(session_.isSuspended());
  advance(1);
  session_.onNetworkChanged(200000, 0, 10);
  session_.checkRtcpTimeout();
  EXPECT_FALSE(session_.isSuspended());
  EXPECT_EQ(links_.payloadOverride, 0);
}

TEST_F(VideoTargetBitrateTest, LegacyPartnerNeverSuspended) {
  session_.setBitrateLimit(30, 50, 1500);
  session_.setLegacyPartner(true);
  session_.checkRtcpTimeout();
  // Each round is longer than the 3000 ms that suspends an ordinary partner, so only the legacy
  // flag keeps video on.
  for (int i = 0; i < 10; ++i) {
    advance(3001);
    session_.checkRtcpTimeout();
  }
  EXPECT_FALSE(session_.isSuspended());
  EXPECT_EQ(cb_.suspendCalls, 0);
}

TEST_F(VideoTargetBitrateTest, SuspendCheckFollowsMinimumAndFillRatio) {
  session_.checkSuspendResume(false, false);
  session_.onNetworkChanged(100000, 0, 10);  // below the 200 kbit/s minimum
  session_.checkSuspendResume(true, false);   // skipped while video runs
  session_.checkSuspendResume(false, false);
  advance(3000);
  session_.checkSuspendResume(false, false);
  EXPECT_TRUE(session_.isSuspended());
  EXPECT_EQ(links_.payloadOverride, 0);  // the owner is only informed
  session_.onNetworkChanged(400000, 0, 10);
  links_.fillRatio = 0.5f;
  session_.checkSuspendResume(true, true);
  // Longer than the 3000 ms a resume takes, so the fill ratio of 0.5 alone holds it back; with 0.3
  // the timer starts at the next check.
  advance(4000);
  session_.checkSuspendResume(true, true);
  EXPECT_TRUE(session_.isSuspended());  // window too full: above timer never runs
  links_.fillRatio = 0.3f;
  session_.checkSuspendResume(true, true);
  advance(3000);
  session_.checkSuspendResume(true, true);
  EXPECT_FALSE(session_.isSuspended());
}

TEST_F(VideoTargetBitrateTest, FailedProfileListKeepsBuiltInAndRedacts) {
  testing_support::LogCapture logs;
  // An empty list counts as a failed load. The key's value must not reach the log on that path.
  session_.loadBandwidthProfiles(R"({"srtpKey":"s3cr3t","bwProfiles":[]})", {}, nullptr);
  EXPECT_TRUE(logs.any("Invalid bandwidth profile:"));
  EXPECT_TRUE(logs.has("Use default bandwidth profile"));
  EXPECT_TRUE(logs.has("Total video profile:16, min:1, max:16, limit:16"));
  EXPECT_FALSE(logs.any("s3cr3t"));
}

}  // namespace
}  // namespace rora
