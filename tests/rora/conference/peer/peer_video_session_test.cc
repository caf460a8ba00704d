// What the peer hands its video session in a call and reads of it: the coding module's FEC
// requests, the receive-side estimate and the network-type ceiling.
#include "tests/rora/conference/peer/peer_call_fixture.h"

namespace peer_test {
namespace {

using testing_support::waitUntil;

class PeerVideoSessionTest : public PeerCallTest {
 protected:
  void endCall() {
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
};

webrtc::FecProtectionParams fecParams(int rate, int frames) {
  webrtc::FecProtectionParams p;
  p.fec_rate = rate;
  p.max_fec_frames = frames;
  p.use_uep_protection = true;
  p.fec_mask_type = webrtc::kFecMaskBursty;
  return p;
}

// The call's video session hands a protection request to its RTP module and answers what the
// module sends.
TEST_F(PeerVideoSessionTest, TheSessionsProtectionRequestReachesItsRtpModule) {
  ASSERT_TRUE(connect(true));
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 5; }, 10000));
  rora::VideoRtpRtcp* session = peer.videoSession();
  ASSERT_NE(session, nullptr);
  webrtc::RtpRtcp* module = session->rtpRtcpModule();
  ASSERT_NE(module, nullptr);
  const webrtc::FecProtectionParams delta = fecParams(30, 3), key = fecParams(60, 1);
  constexpr uint32_t kUnset = 0xFFFFFFFF;
  uint32_t video = kUnset, nack = kUnset, fec = kUnset;
  webrtc::FecProtectionParams gotDelta, gotKey;
  session->setProtection(&delta, &key, &video, &nack, &fec);
  module->FecParameters(&gotDelta, &gotKey);
  EXPECT_EQ(gotDelta.fec_rate, 30);
  EXPECT_EQ(gotDelta.max_fec_frames, 3);
  EXPECT_TRUE(gotDelta.use_uep_protection);
  EXPECT_EQ(gotDelta.fec_mask_type, webrtc::kFecMaskBursty);
  EXPECT_EQ(gotKey.fec_rate, 60);
  EXPECT_EQ(gotKey.max_fec_frames, 1);
  // The answer is the module's send rates: no FEC packets are made and nothing was resent.
  EXPECT_NE(video, kUnset);
  EXPECT_EQ(nack, 0u);
  EXPECT_EQ(fec, 0u);
  endCall();
}

// "videoFec" always ends off, even when set: the coding module's request leaves the module and
// the out-values alone.
TEST_F(PeerVideoSessionTest, WithoutVideoFecTheProtectionRequestIsIgnored) {
  ASSERT_TRUE(connect(true, engineConfig(",\"videoFec\":true")));
  ASSERT_FALSE(caller_->peer.engineConfig().videoFec);
  rora::Peer& peer = caller_->peer;
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 5; }, 10000));
  rora::VideoRtpRtcp* session = peer.videoSession();
  ASSERT_NE(session, nullptr);
  const webrtc::FecProtectionParams delta = fecParams(30, 3), key = fecParams(60, 1);
  uint32_t video = 7, nack = 7, fec = 7;
  peer.onProtectionRequest(&delta, &key, &video, &nack, &fec);
  webrtc::FecProtectionParams gotDelta, gotKey;
  session->rtpRtcpModule()->FecParameters(&gotDelta, &gotKey);
  EXPECT_EQ(gotDelta.fec_rate, 0);
  EXPECT_EQ(gotKey.fec_rate, 0);
  EXPECT_EQ(video, 7u);
  EXPECT_EQ(nack, 7u);
  EXPECT_EQ(fec, 7u);
  endCall();
}

// "remoteBwEstimate" is the receive-side estimate of the partner's video, not the send estimate:
// a side that gets no video has none, its partner, which gets video, has one.
TEST_F(PeerVideoSessionTest, RemoteEstimateIsTheReceiveSideEstimateOfThePartnersVideo) {
  calleeAudioOnlyAnswer_ = true;  // the callee's camera stays off: the caller receives no video
  ASSERT_TRUE(connect(true, engineConfig(",\"gccMode\":0")));
  ASSERT_EQ(caller_->peer.congestionController()->mode(), 0);
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 10; }, 10000));
  rora::MediaStats received, sending;
  EXPECT_TRUE(waitUntil(
      [&] {
        received = callee_->peer.controller().sampledMedia();
        sending = caller_->peer.controller().sampledMedia();
        return received.remoteBwEstimate > 0 && sending.sendBwEstimate > 0;
      },
      20000))
      << received.remoteBwEstimate << " " << sending.sendBwEstimate;
  EXPECT_EQ(caller_->peer.partnerFramesDecoded(), 0);
  EXPECT_EQ(sending.remoteBwEstimate, 0);
  // The callee's figure is what its receive-side estimator holds (kbit/s).
  webrtc::RemoteBitrateEstimator* estimator =
      callee_->peer.congestionController()->GetRemoteBitrateEstimator(false);
  ASSERT_NE(estimator, nullptr);
  // The estimate moves: compare within a window in which it held still.
  uint32_t before = 0, after = 0;
  int figure = -1;
  EXPECT_TRUE(waitUntil(
      [&] {
        std::vector<uint32_t> ssrcs;
        if (!estimator->LatestEstimate(&ssrcs, &before)) return false;
        figure = callee_->peer.videoSession()->bitrateInfo().remoteEstimateKbps;
        estimator->LatestEstimate(&ssrcs, &after);
        return before == after;
      },
      10000));
  EXPECT_GT(before, 0u);
  EXPECT_EQ(figure, static_cast<int>(before / 1000));
  endCall();
}

// Both sides on network type 1: no ceiling. Otherwise the video target stays under
// "mobileNwMaxBitrate" on both sides, once each knows the partner's type from its reports.
TEST_F(PeerVideoSessionTest, UnlessBothNetworksAreType1TheVideoTargetIsCapped) {
  const struct {
    int calleeType, cap;
  } cases[] = {{1, 0}, {2, 420}, {0, 420}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calleeType);
    ASSERT_TRUE(connect(true, engineConfig(",\"mobileNwMaxBitrate\":420"), "", [&] {
      callee_->app.networkType = c.calleeType;
      return true;
    }));
    rora::VideoRtpRtcp* callerVideo = caller_->peer.videoSession();
    rora::VideoRtpRtcp* calleeVideo = callee_->peer.videoSession();
    ASSERT_NE(callerVideo, nullptr);
    ASSERT_NE(calleeVideo, nullptr);
    EXPECT_TRUE(waitUntil(
        [&] {
          return caller_->peer.controller().partnerNetworkType() == c.calleeType &&
                 callee_->peer.controller().partnerNetworkType() == 1 &&
                 callerVideo->networkBitrateCapKbps() == c.cap && calleeVideo->networkBitrateCapKbps() == c.cap;
        },
        15000))
        << caller_->peer.controller().partnerNetworkType() << " " << callee_->peer.controller().partnerNetworkType()
        << " " << callerVideo->networkBitrateCapKbps() << " " << calleeVideo->networkBitrateCapKbps();
    EXPECT_EQ(callee_->peer.controller().thisNetworkType(), c.calleeType);
    if (c.cap > 0) {
      // The next network update brings the target under the ceiling (the start bitrate is 800).
      EXPECT_TRUE(waitUntil(
          [&] {
            const int kbps = callerVideo->currentTargetKbps();
            return kbps > 0 && kbps <= c.cap;
          },
          15000))
          << callerVideo->currentTargetKbps();
    }
    endCall();
    caller_.reset();
    callee_.reset();
  }
}

}  // namespace
}  // namespace peer_test
