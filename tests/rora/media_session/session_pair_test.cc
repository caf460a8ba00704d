// Two audio and two video sessions back to back over lossy links with SRTP, on the real
// congestion controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/rora/media_session/session_pair.h"
#include "tests/support/log_capture.h"

namespace media_test {
namespace {

// Audio every 20 ms and video at 30 frames per second (a key frame first) from `from`.
void startMedia(SessionPair& pair, Endpoint& from, bool audio, bool video, uint32_t* audioIndex) {
  if (audio) pair.sim().Every(20, [&from, audioIndex]() { from.sendAudioFrame((*audioIndex)++); });
  if (video) {
    auto frames = std::make_shared<int>(0);
    pair.sim().Every(33, [&from, frames]() { from.sendVideoFrame((*frames)++ % 60 == 0, from.frameBytesForTarget()); });
  }
}

TEST(SessionPairTest, AudioArrivesCompleteWithNackOverLossAndReorder) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    SessionPair pair({.mode = mode, .lossRate = 0.05, .reorderRate = 0.05});
    uint32_t sent = 0;
    startMedia(pair, pair.a(), true, false, &sent);
    pair.sim().RunFor(6000);
    const uint32_t total = sent;
    pair.sim().RunFor(1000);  // retransmissions of the last frames
    ASSERT_GT(pair.link(true).stats().dropped_loss, 0);
    EXPECT_FALSE(pair.b().audioNacked.empty());
    EXPECT_EQ(pair.b().unprotectFailures, 0);
    std::set<uint32_t> got(pair.b().audioFrames.begin(), pair.b().audioFrames.end());
    // A frame is lost for good only when its retransmission is lost too; the tail may lack a
    // frame whose gap was never seen.
    int missing = 0;
    for (uint32_t i = 0; i + 5 < total; ++i) missing += got.count(i) ? 0 : 1;
    EXPECT_LE(missing, 2) << "of " << total;
    EXPECT_GT(static_cast<int>(pair.link(true).stats().dropped_loss), missing + 3);
    // In arrival order the frames run forward except for the late and the re-sent ones.
    int backwards = 0;
    for (size_t i = 1; i < pair.b().audioFrames.size(); ++i)
      backwards += pair.b().audioFrames[i] < pair.b().audioFrames[i - 1] ? 1 : 0;
    EXPECT_LE(backwards, static_cast<int>(pair.b().audioNacked.size()) + static_cast<int>(total / 10));
    EXPECT_GT(pair.a().audioReports + pair.b().audioReports, 0);
  }
}

TEST(SessionPairTest, KeyFrameRequestsReachTheVideoSender) {
  SessionPair pair({.mode = 0});
  uint32_t none = 0;
  startMedia(pair, pair.a(), false, true, &none);
  pair.sim().RunFor(1000);
  struct Case {
    webrtc::KeyFrameRequestMethod method;
    const char* name;
  };
  for (const Case& c : {Case{webrtc::kKeyFrameReqPliRtcp, "PLI"}, Case{webrtc::kKeyFrameReqFirRtcp, "FIR"}}) {
    SCOPED_TRACE(c.name);
    const int before = pair.a().keyFrameRequests;
    pair.b().videoModule().SetKeyFrameRequestMethod(c.method);
    pair.b().video().requestKeyFrame();
    pair.sim().RunFor(200);
    EXPECT_EQ(pair.a().keyFrameRequests, before + 1);
  }
}

TEST(SessionPairTest, RtcpTimeoutHalvesTheTargetDownToTheMinimum) {
  SessionPair pair({.mode = 0});
  uint32_t none = 0;
  startMedia(pair, pair.a(), false, true, &none);
  pair.sim().RunFor(3000);
  Endpoint& a = pair.a();
  ASSERT_GT(a.networkChanges, 0);
  a.blockRtcpIn = true;
  pair.sim().RunFor(2000);
  a.video().checkRtcpTimeout();  // still fresh: nothing
  const size_t before = a.targets.size();
  pair.sim().RunFor(1100);
  int estimateKbps = a.video().bitrateInfo().estimateKbps;
  ASSERT_GT(estimateKbps, 400);
  for (int step = 0; step < 6; ++step) {
    a.video().checkRtcpTimeout();
    ASSERT_GT(a.targets.size(), before);
    const int expected = std::max(estimateKbps / 2, 200);
    EXPECT_NEAR(static_cast<int>(a.targets.back() / 1000), expected, 1) << "step " << step;
    estimateKbps = a.video().bitrateInfo().estimateKbps;
    EXPECT_NEAR(estimateKbps, expected, 1);
    pair.sim().RunFor(500);
  }
  EXPECT_EQ(a.targets.back(), 200000u);
  EXPECT_TRUE(a.suspensions.empty());  // the default minimum stays above the suspend threshold
}

// A new limit without a start (a sending quality limit without the fast form): the meeting's
// session keeps its last estimate, so an RTCP time-out right after halves that, not 0; the other
// form starts from 0 and falls to the minimum at once.
TEST(SessionPairTest, ALimitWithoutAStartKeepsTheEstimateOnlyInTheMeetingForm) {
  for (const bool meeting : {false, true}) {
    SCOPED_TRACE(meeting ? "meeting" : "one-to-one");
    SessionPair pair({.mode = 0, .meetingVideo = meeting});
    uint32_t none = 0;
    startMedia(pair, pair.a(), false, true, &none);
    pair.sim().RunFor(3000);
    Endpoint& a = pair.a();
    a.blockRtcpIn = true;
    pair.sim().RunFor(3100);
    const int before = a.video().bitrateInfo().estimateKbps;
    ASSERT_GT(before, 400);
    a.video().setBitrateLimit(200, 0, 1500);
    EXPECT_EQ(a.video().bitrateInfo().estimateKbps, meeting ? before : 0);
    a.video().checkRtcpTimeout();
    ASSERT_FALSE(a.targets.empty());
    EXPECT_NEAR(static_cast<int>(a.targets.back() / 1000), meeting ? before / 2 : 200, 1);
  }
}

TEST(SessionPairTest, RtcpTimeoutSuspendsAndResumesAtTheThresholds) {
  testing_support::LogCapture log;
  SessionPair pair({.mode = 0});
  uint32_t none = 0;
  startMedia(pair, pair.a(), false, true, &none);
  pair.sim().RunFor(3000);
  Endpoint& a = pair.a();
  Endpoint& b = pair.b();
  a.video().setBitrateLimit(30, 600, 1500);  // the controller's floor too
  a.blockRtcpIn = true;
  pair.sim().RunFor(3100);
  int64_t firstBelowMs = -1;
  pair.sim().Every(500, [&]() {
    a.video().checkRtcpTimeout();
    if (firstBelowMs < 0 && !a.targets.empty() && a.targets.back() < 60000) firstBelowMs = pair.sim().NowMs();
  });
  pair.sim().RunFor(6000);
  ASSERT_EQ(a.suspensions, std::vector<bool>{true});
  ASSERT_GE(firstBelowMs, 0);
  const int64_t belowFor = a.suspensionTimesMs[0] - firstBelowMs;
  EXPECT_GE(belowFor, 3000);
  EXPECT_LE(belowFor, 3500);
  EXPECT_TRUE(log.any("suspend video"));
  // Every frame now carries the suspended marker, and the partner stops asking for packets.
  const uint32_t suspendedFrom = a.videoTimestamp();
  b.videoPackets.clear();
  pair.sim().RunFor(1000);
  int marked = 0;
  for (const auto& p : b.videoPackets) {
    if (static_cast<int32_t>(p.timestamp - suspendedFrom) <= 0) continue;
    EXPECT_EQ(p.payloadType, rora::VideoRtpRtcp::kSuspendedPayloadType);
    ++marked;
  }
  EXPECT_GT(marked, 10);
  EXPECT_FALSE(b.video().nackEnabled());
  uint16_t missing = 1;
  EXPECT_FALSE(b.video().sendNack(&missing, 1));

  // A minimum above the threshold keeps the halved estimate there: video resumes after 3 s.
  a.video().updateBitrateLimit(130, 1500);
  const int64_t raisedMs = pair.sim().NowMs();
  pair.sim().RunFor(4000);
  ASSERT_EQ(a.suspensions, (std::vector<bool>{true, false}));
  EXPECT_GE(a.suspensionTimesMs[1] - raisedMs, 3000);
  EXPECT_LE(a.suspensionTimesMs[1] - raisedMs, 3600);
  const uint32_t resumedFrom = a.videoTimestamp();
  b.videoPackets.clear();
  pair.sim().RunFor(1000);
  int plain = 0;
  for (const auto& p : b.videoPackets) {
    if (static_cast<int32_t>(p.timestamp - resumedFrom) <= 0) continue;
    EXPECT_NE(p.payloadType, rora::VideoRtpRtcp::kSuspendedPayloadType);
    ++plain;
  }
  EXPECT_GT(plain, 10);
  EXPECT_TRUE(b.video().nackEnabled());
  EXPECT_TRUE(log.any("Re-enable video NACK"));
}

}  // namespace
}  // namespace media_test
