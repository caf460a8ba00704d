// The media figures a real call samples into its statistics record each period: queue sizes,
// timing and coding figures, the audio processing levels, the early-call estimate, the echo
// metrics, the H.265 decode health, the bandwidth of the call's transport, the partner channel's
// buffer; and what the receive path counts of the relay's answers
// and of the partner's first binding checks.
#include <gtest/gtest.h>

#include "platform/rtp/remote_bitrate_estimators.h"
#include "rora/common/hevc_switch.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/congestion_controller/receive_side_congestion_controller.h"
#include "tests/rora/conference/peer/peer_call_fixture.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

class PeerStatsTest : public PeerCallTest {};

// A larger picture than the fixture's, so that a decode takes whole milliseconds.
constexpr int kLargeWidth = 640;
constexpr int kLargeHeight = 360;

TEST_F(PeerStatsTest, VideoCallSamplesQueueTimingAndCodingFigures) {
  writeY4m(y4m_, 120, kLargeWidth, kLargeHeight);
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 30; }, 15000));
  const rora::CallStats& callee = *callee_->peer.callStats();
  // Copies of the figures the controller's tick samples, taken in turn with it.
  auto in = [&] { return callee_->peer.controller().sampledMedia(); };
  auto out = [&] { return caller_->peer.controller().sampledMedia(); };
  // Each figure is sampled once a period; the render buffer is not always holding a frame.
  EXPECT_TRUE(waitUntil([&] { return in().renderQueueSize > 0; }, 20000));
  // Decode times are whole milliseconds and a fast machine decodes this size in less on average:
  // the window's slowest decode (a key frame) shows the figure arrives.
  EXPECT_TRUE(waitUntil([&] { return in().videoDecodeMaxTime > 0; }, 10000));
  const rora::MediaStats decoded = in();
  EXPECT_GE(decoded.videoDecodeMaxTime, decoded.videoDecodeTime);
  EXPECT_TRUE(waitUntil([&] { return in().videoDelayEstimate > 0; }, 10000));
  // The delay also feeds the record's delay counter.
  EXPECT_GT(callee.videoDelay.last(), 0);
  EXPECT_GT(callee.videoDelay.count(), 0);
  // The sender's side: its encode resolution, the audio encode time (us), the processing levels.
  EXPECT_EQ(out().encodeResolution, kLargeHeight);
  EXPECT_TRUE(waitUntil([&] { return out().audioEncodeTime > 0; }, 10000));
  const rora::MediaStats encoded = out();
  EXPECT_GE(encoded.audioEncodeMaxTime, encoded.audioEncodeTime);
  EXPECT_TRUE(waitUntil([&] { return out().microphoneInputLevel > 0; }, 10000));
  EXPECT_EQ(out().reservedVideoStat1, 0);
  EXPECT_EQ(out().reservedVideoStat2, 0);
  // The partner channel's quality score, also collected in the record's float counter.
  EXPECT_TRUE(waitUntil([&] { return in().partnerAudioQuality > 1.0f; }, 10000));
  EXPECT_GT(callee.partnerAudioQuality.count(), 0);
  EXPECT_LE(callee.partnerAudioQuality.max(), 4.5f);
  // The H.264 call decodes; the H.265 decoder is there and nothing turned it off.
  EXPECT_TRUE(waitUntil([&] { return in().hevcDecodeHealthy == 1; }, 10000));
  rora::hevcDisabled.exchange(1);
  EXPECT_TRUE(waitUntil([&] { return in().hevcDecodeHealthy == 0; }, 10000));
  rora::hevcDisabled = 0;  // the switch is process-wide; the next test starts clean
}

// While the callee rings, the early-call estimator's estimate stands for the send figures and no
// remote estimate exists; the callee of a video call has no audio estimate, that of an audio call
// takes the estimator's.
TEST_F(PeerStatsTest, EarlyCallFiguresWhileTheCalleeRings) {
  for (const bool video : {true, false}) {
    SCOPED_TRACE(video);
    ASSERT_TRUE(dialToIncoming(video));
    callee_->peer.setCallState(rora::CallController::RINGRING);
    ASSERT_TRUE(callee_->peer.isEarlyCallEstimating());
    // The ringing ticks sample the figures.
    const int lines = callee_->app.statsJson.load();
    ASSERT_TRUE(waitUntil([&] { return callee_->app.statsJson.load() >= lines + 2; }, 10000));
    ASSERT_TRUE(callee_->peer.isEarlyCallEstimating());
    const rora::MediaStats m = callee_->peer.controller().sampledMedia();
    EXPECT_EQ(m.remoteBwEstimate, 0);
    if (video) {
      EXPECT_GT(m.sendBwEstimate, 0);
      EXPECT_EQ(m.sendVideoBitrate, m.sendBwEstimate);
      EXPECT_EQ(m.audioSendBwEstimate, 0);
    } else {
      EXPECT_GT(m.audioSendBwEstimate, 0);
      EXPECT_EQ(m.sendBwEstimate, 0);
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
}

// With "feedFpsToBwe" each period gives the receive-side estimator the frame rate of the profile
// that the partner's rate (at most "maxBitrate") reaches; a one-rung ladder reaches its rung at any
// rate. Without it the estimator keeps its own 30.
TEST_F(PeerStatsTest, FeedFpsToBweGivesTheReceiveEstimatorTheProfilesFrameRate) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(connect(true, engineConfig(std::string(",\"feedFpsToBwe\":") + (on ? "true" : "false") +
                                           ",\"bwProfiles\":[{\"id\":3,\"bitrate\":300,\"fps\":12}]")));
    ASSERT_EQ(caller_->peer.congestionController()->mode(), 1);
    auto* wrapping = static_cast<webrtc::cc::WrappingBitrateEstimator*>(
        caller_->peer.congestionController()->GetRemoteBitrateEstimator(false));
    auto frameRate = [&] {
      return static_cast<webrtc::RemoteBitrateEstimatorSingleStream*>(wrapping->current_estimator())
          ->rate_settings()
          .frame_rate;
    };
    const int lines = caller_->app.statsJson.load();
    ASSERT_TRUE(waitUntil([&] { return caller_->app.statsJson.load() >= lines + 3; }, 15000));
    if (on)
      EXPECT_TRUE(waitUntil([&] { return frameRate() == 12; }, 10000)) << frameRate();
    else
      EXPECT_EQ(frameRate(), 30);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
}

// With the camera stopped the video send estimate is what the congestion controller's target
// leaves beside the audio that is sent: it follows the padding limit the stop sets (the audio
// maximum and a small share of the video maximum), not the video target from before the stop.
TEST_F(PeerStatsTest, StoppedCameraSendEstimateIsTheControllersTargetLessTheAudioSent) {
  ASSERT_TRUE(connect(true, engineConfig(",\"gccAudioPaddingRatio\":0.01")));
  rora::Peer& peer = caller_->peer;
  auto m = [&] { return peer.controller().sampledMedia(); };
  ASSERT_TRUE(waitUntil([&] { return peer.videoSession()->currentTargetKbps() >= 300; }, 15000));
  peer.stopCapture(true);
  ASSERT_TRUE(peer.controller().isLocalVideoOff());
  const rora::RoraConfig& c = peer.engineConfig();
  const int limitKbps = c.gccAudioMaxBitrate + static_cast<int>(c.maxBitrate * c.gccAudioPaddingRatio);
  EXPECT_TRUE(waitUntil([&] { return m().sendBwEstimate > 0 && m().sendBwEstimate <= limitKbps; }, 20000))
      << m().sendBwEstimate << " " << limitKbps;
  EXPECT_EQ(m().sendVideoBitrate, 0);
}

// The engine-wide timing figures start afresh with each call: an audio call after a video call
// carries no encode or decode time of the video call before it.
TEST_F(PeerStatsTest, EachCallStartsTheTimingFiguresAfresh) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.renderedFrames() >= 10; }, 15000));
  EXPECT_GT(rora::VideoGlobalStats::encodeTime.sampleCount(), 0);
  EXPECT_GT(rora::VideoGlobalStats::decodeTime.sampleCount(), 0);
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  ASSERT_TRUE(connect(false));
  const int lines = caller_->app.statsJson.load();
  ASSERT_TRUE(waitUntil([&] { return caller_->app.statsJson.load() >= lines + 2; }, 10000));
  EXPECT_EQ(rora::VideoGlobalStats::encodeTime.sampleCount(), 0);
  EXPECT_EQ(rora::VideoGlobalStats::decodeTime.sampleCount(), 0);
  const rora::MediaStats m = caller_->peer.controller().sampledMedia();
  EXPECT_EQ(m.videoEncodeDelayTime, 0);
  EXPECT_EQ(m.videoEncodeDelayMaxTime, 0);
  EXPECT_EQ(m.videoDecodeTime, 0);
  EXPECT_EQ(m.videoDecodeMaxTime, 0);
}

// The two echo-canceller metrics are read only with "aecStats"; without it they stay 0.
TEST_F(PeerStatsTest, EchoMetricsOnlyWithAecStats) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(connect(false, engineConfig(on ? ",\"aecStats\":true" : ",\"aecStats\":false")));
    const int lines = caller_->app.statsJson.load();
    ASSERT_TRUE(waitUntil([&] { return caller_->app.statsJson.load() >= lines + 3; }, 15000));
    const rora::MediaStats m = caller_->peer.controller().sampledMedia();
    if (on) {
      EXPECT_TRUE(m.echoReturnLoss != 0 || m.echoReturnLossEnhancement != 0);
    } else {
      EXPECT_EQ(m.echoReturnLoss, 0);
      EXPECT_EQ(m.echoReturnLossEnhancement, 0);
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
}

// The bandwidth figures are the meters of the transport that carries the call: the UDP call
// socket, or the relay's TCP connection once the relay leaves the UDP init unanswered. Each
// statistics line is one sample: its payload rates are within its with-header rates.
TEST_F(PeerStatsTest, BandwidthFiguresAreThoseOfTheTransportThatCarriesTheCall) {
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp);
    TestRelay tcpRelay;
    std::string engine = engineConfig();
    if (tcp) {
      relay_.dropNext(TestRelay::Kind::Init, -1);
      tcpRelay.dropNext(TestRelay::Kind::Init, 0);
      engine = engineConfig(",\"tcpServers\":\"[{\\\"rtp\\\":\\\"" + tcpRelay.tcpAddress() + "\\\"}]\"");
    }
    // Without the direct path, which would take the media off the relay.
    ASSERT_TRUE(connect(false, engine, "{\"p2p\":0}"));
    ASSERT_EQ(caller_->peer.controller().isTcpTransport(), tcp);
    ASSERT_EQ(callee_->peer.controller().isTcpTransport(), tcp);
    for (Side* side : {caller_.get(), callee_.get()}) {
      Json::Value line;
      // An audio call: tens of kbit/s, not the trickle of signalling on an idle socket (a line
      // sampled while the call starts may show less).
      auto flowing = [&] {
        line = parseJson(side->app.lastStats());
        return line["outputBw"].asInt() >= 8 && line["inputBw"].asInt() >= 8;
      };
      EXPECT_TRUE(waitUntil(flowing, 10000)) << side->app.lastStats();
      EXPECT_LE(line["outputBw"].asInt(), line["outputBwWithHeader"].asInt());
      EXPECT_LE(line["inputBw"].asInt(), line["inputBwWithHeader"].asInt());
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    caller_.reset();
    callee_.reset();
  }
}

// The partner channel's jitter buffer: its preferred size is the configured minimum delay and it
// holds audio while the partner's packets arrive.
TEST_F(PeerStatsTest, PartnerChannelBufferFigures) {
  ASSERT_TRUE(connect(false, engineConfig(",\"minAudioDelayMs\":150")));
  for (Side* side : {caller_.get(), callee_.get()}) {
    auto m = [&] { return side->peer.controller().sampledMedia(); };
    EXPECT_TRUE(waitUntil([&] { return m().audioPreferredBufferMs == 150; }, 10000)) << m().audioPreferredBufferMs;
    EXPECT_TRUE(waitUntil([&] { return m().audioBufferMs >= 100; }, 10000)) << m().audioBufferMs;
  }
}

// The relay answers the pings of both sides; the answers are counted as such, and nothing of a
// relayed call is malformed.
TEST_F(PeerStatsTest, PingAnswersAreNotMalformedPackets) {
  ASSERT_TRUE(connect(false, engineConfig(), "{\"p2p\":0}"));
  // The first ping leaves 6 s after the relay's init answer.
  ASSERT_TRUE(waitUntil(
      [&] { return caller_->peer.pingAnswerPackets() > 0 && callee_->peer.pingAnswerPackets() > 0; }, 15000));
  EXPECT_GT(relay_.count(testing_support::TestRelay::Kind::Ping), 1);
  EXPECT_EQ(caller_->peer.malformedPackets(), 0);
  EXPECT_EQ(callee_->peer.malformedPackets(), 0);
}

// The caller confirms first and starts its binding checks while the callee still connects: the
// callee, whose confirmed call has not taken the caller's candidates yet, answers them.
TEST_F(PeerStatsTest, BindingChecksBeforeThePartnerConfirmsAreAnswered) {
  const auto calleeAnswersFirstChecks = [&] {
    return waitUntil([&] { return !caller_->peer.controller().p2pRespondedCandidates().empty(); }, 5000);
  };
  ASSERT_TRUE(connect(false, engineConfig(), "", calleeAnswersFirstChecks))
      << "refused by the callee: " << callee_->peer.refusedSourcePackets();
  EXPECT_EQ(callee_->peer.refusedSourcePackets(), 0);
  EXPECT_TRUE(waitUntil(
      [&] { return caller_->peer.controller().isP2pActive() && callee_->peer.controller().isP2pActive(); }, 15000));
}

}  // namespace
}  // namespace peer_test
