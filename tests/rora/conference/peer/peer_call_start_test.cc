// The start of a one-to-one call: what the media start takes from the configuration and the
// negotiation.
#include <gtest/gtest.h>

#include <string>

#include "tests/rora/conference/peer/peer_call_fixture.h"
#include "tests/support/log_capture.h"

namespace peer_test {
namespace {

using testing_support::waitUntil;

class PeerCallStartTest : public PeerCallTest {};

// The audio bitrate of an audio call: "gccAudioStartBitrate" while audio goes through the
// congestion controller's configuration, else "audioBitrate" at the configured sample rate.
TEST_F(PeerCallStartTest, AudioCallStartsAtTheConfiguredAudioBitrate) {
  struct Case {
    const char* extra;
    int kbps;
  } cases[] = {{",\"gccAudio\":true,\"gccAudioStartBitrate\":28,\"audioBitrate\":20", 28},
               {",\"gccAudio\":false,\"gccAudioStartBitrate\":28,\"audioBitrate\":22", 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    ASSERT_TRUE(connect(false, engineConfig(c.extra)));
    EXPECT_EQ(caller_->audio->getEncodeBitrate(), c.kbps);
    EXPECT_EQ(callee_->audio->getEncodeBitrate(), c.kbps);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// With H.265 allowed on both sides and a partner whose decoder state says it decodes H.265, the
// video of the call starts on H.265; the key-frame period is the configured one.
TEST_F(PeerCallStartTest, PartnerThatDecodesH265GetsH265FromTheStart) {
  testing_support::LogCapture log;
  const std::string engine = engineConfig(",\"vieHevcEncEnable\":2,\"x265Preset\":\"ultrafast\",\"keyFrameIntervalMs\":1500");
  ASSERT_TRUE(dialToIncoming(true, engine));
  callee_->peer.controller().setPartnerHevcDecodeState(1);
  callee_->peer.setCallState(rora::CallController::RINGRING);
  caller_->peer.updateCallerRingring("{}");
  callee_->peer.setCallState(rora::CallController::CONNECTING);
  rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
  ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));
  caller_->peer.setCallState(rora::CallController::CONFIRMED);
  callee_->peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(caller_->app.waitFor("state5") && callee_->app.waitFor("state5"));
  EXPECT_EQ(callee_->peer.encoderCodec(), rora::kCodecIdH265);
  EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);  // its partner's state is still 0
  EXPECT_TRUE(log.any("KeyFrameInterval = 1500")) << log.all();
  EXPECT_TRUE(waitUntil([&] { return caller_->peer.partnerFramesDecoded() >= 10; }, 15000))
      << caller_->peer.partnerFramesDecoded();
}

// A partner on the older congestion control (mode 0, so no audio through it) and a caller on mode
// 1 with audio through it: the caller rebuilds its congestion controller and sessions on what was
// agreed, at its ringing step when it runs on the callee's ring parameters, else when the call
// starts, and the media flow both ways.
TEST_F(PeerCallStartTest, CallerRebuildsCongestionControlOnWhatWasAgreed) {
  struct Case {
    bool video;
    bool ringingStep;  // the caller's ringing step runs on the callee's ring parameters
    const char* callee;
    int mode;  // the agreed congestion-control mode
  } cases[] = {{true, false, ",\"gccMode\":0", 0},   {true, true, ",\"gccMode\":0", 0},
               {false, false, ",\"gccMode\":0", 0},  {false, true, ",\"gccMode\":0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.video ? "video" : "audio") + (c.ringingStep ? ", ringing step" : ", no ringing step") +
                 c.callee);
    realRinging_ = c.ringingStep;
    calleeEngine_ = engineConfig(c.callee);
    testing_support::LogCapture log;
    ASSERT_TRUE(connect(c.video));
    for (Side* side : {caller_.get(), callee_.get()}) {
      EXPECT_EQ(side->peer.controller().getGccMode(), c.mode);
      ASSERT_NE(side->peer.audioSession(), nullptr);
      EXPECT_FALSE(side->peer.audioSession()->hasCongestionController());
      if (c.video) {
        ASSERT_NE(side->peer.congestionController(), nullptr);
        EXPECT_EQ(side->peer.congestionController()->mode(), c.mode);
        EXPECT_NE(side->peer.videoSession(), nullptr);
      } else {
        EXPECT_EQ(side->peer.congestionController(), nullptr);
      }
    }
    const size_t from = speaker_.size();
    double hz = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
          return caller_->peer.callStats()->audioPacketsReceived.sum() > 50 &&
                 callee_->peer.callStats()->audioPacketsReceived.sum() > 50;
        },
        10000))
        << "audio sent " << caller_->peer.callStats()->audioPacketsSent.sum() << " "
        << callee_->peer.callStats()->audioPacketsSent.sum() << " received "
        << caller_->peer.callStats()->audioPacketsReceived.sum() << " "
        << callee_->peer.callStats()->audioPacketsReceived.sum();
    EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, &hz) >= 100; }, 10000));
    EXPECT_NEAR(hz, kToneHz, 100);
    if (c.video) {
      EXPECT_TRUE(waitUntil(
          [&] { return caller_->peer.partnerFramesDecoded() >= 30 && callee_->peer.partnerFramesDecoded() >= 30; },
          15000))
          << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
    }
    // A session made again sends on where the one it replaced stopped: no packet index is used
    // twice under the call's SRTP keys.
    int refused = 0;
    for (const std::string& m : log.messages())
      if (m.find("Failed to protect RTP") != std::string::npos || m.find("Failed to UnprotectRtp") != std::string::npos)
        ++refused;
    EXPECT_EQ(refused, 0);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

}  // namespace
}  // namespace peer_test
